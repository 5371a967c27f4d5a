// The backup tab against a lab: the tree of storage groups and databases,
// the check rules, the details list, the operation controls and their
// stored settings, and Backup Now / Verify Now from the refusals up to a
// finished run.

#include "app/mainframe.h"
#include "connection/clientsettings.h"
#include "connectionedit.h"
#include "backup/kovarinview.h"
#include "engine/storage.h"
#include "platform/win/messagebox.h"
#include "sim/lab.h"
#include "support/exchangefixture.h"
#include "support/modaldriver.h"
#include "support/msgresponder.h"
#include "support/frametabtest.h"
#include "support/simtesthelpers.h"
#include "platform/registry/aregkey.h"
#include "ui/infodlg.h"
#include "ui/msgcheckdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

namespace Id = KovarinViewId;

const QString kOther = QStringLiteral("EXCH02");

// The expected texts are written out in full instead of being taken from the product, so a changed
// wording of a box shows up as a failure. A change made there on purpose has to be made here as
// well.
const QString kBusy = QStringLiteral("Please complete the existing operation before starting this backup.");
const QString kBusyConnect =
    QStringLiteral("Please complete the existing operation before connecting to another server.");
const QString kNoRecord = QStringLiteral("Invalid Exchange database structure.");
const QString kNotInitialised = QStringLiteral("Kovarin server is not initialized!");
const QString kLoadFailed = QStringLiteral("Failed to get Exchange information.");
const QString kClusterUnknown =
    QStringLiteral("Unable to determine Exchange virtual server group status before Kovarin operation.");
// The node names are those of the "clusterMoved" row: the connection remembers NODEA as the owner
// while the lab's cluster gives NODEB.
const QString kClusterMoved = QStringLiteral(
    "Kovarin has detected that Exchange virtual server EXCH01 group was moved from cluster node NODEA to node "
    "NODEB.\n\nYou should reconnect to this virtual server in order to run Kovarin operations correctly.\n\nDo you "
    "want to reconnect to virtual server EXCH01?");
const QString kRelaunch = QStringLiteral("You should re-launch Kovarin in order to run Kovarin operation correctly.");
const QString kStoreQuestion = QStringLiteral(
    "Kovarin detected that Microsoft Exchange Information Store service was not running when Kovarin started. Please "
    "make sure the Exchange services are running before starting the backup. (Press F5 to check the current status "
    "of the Exchange services.)\n\nDo you want to continue?");
const QString kBadCount = QStringLiteral("Invalid number of snapshots to keep after the backup.\n\n"
                                        "Enter a number of backups from 1 to 254.");
// The common ending of the three age refusals below. It has to stay above them: objects at
// namespace scope are initialised in the order of their definitions, and the three are built from
// it.
const QString kDaysAllowed = QStringLiteral("\n\nEnter the age as a positive number of days, such as 7 or 0.5.");
const QString kBadDays = QStringLiteral("You cannot delete backup in 0 days old.") + kDaysAllowed;
const QString kNegativeDays = QStringLiteral("The age of the backups to delete cannot be negative.") + kDaysAllowed;
const QString kDaysNotANumber = QStringLiteral("The age of the backups to delete is not a number.") + kDaysAllowed;
const QString kBadVerifyCount = QStringLiteral("Invalid number of snapshots to run database verification.\n\n"
                                               "Enter a number of backups from 1 to 254.");
const QString kShortAgeQuestion = QStringLiteral(
    "Backups older than 9 seconds will be deleted after this backup, which is likely to include the previous backup "
    "of each selected storage group.\n\nDo you want to continue?");
const QString kNothingChecked = QStringLiteral("Please select Storage Groups to backup.");
const QString kMismatch = QStringLiteral("Data does not match!");
// Only the beginning of the space message. The rows append the amount and the folder they expect,
// and reloadWhileAStepWaits uses the beginning alone to recognise the box.
const QString kSpaceLow = QStringLiteral("There is only");
const QString kPartialFarlink = QStringLiteral(
    "Warning: Not all LUNs selected to be backed up or to be verified are configured for Farlink replication.\n\n"
    "You should configure Farlink replication for all LUNs hosting Exchange databases and Kovarin Drevlin "
    "directory.\n\nDo you want to continue?");
const QString kBackupDone = QStringLiteral("Backup of storage groups successfully completed.");
const QString kVerifyDone = QStringLiteral("Verification of storage group snapshot successfully completed.");

QString VldDrevlin(const QString& dir)
{
    // In QString::asprintf %ls takes UTF-16 text, which is what qUtf16Printable gives, so a name
    // passes without a detour through an 8-bit encoding.
    return QString::asprintf("Drevlin Directory(%ls) is located on VLD type virtual disk.\nVLD type virtual disks are "
                             "not supported with this version of Kovarin For Exchange.",
                             qUtf16Printable(dir));
}

QString VldGroup(const QString& name)
{
    return QString::asprintf("Storage Group '%ls' is located on VLD type virtual disk.\nVLD type virtual disks are "
                             "not supported with this version of Kovarin For Exchange.",
                             qUtf16Printable(name));
}

QString VolumeSetQuestion(const QString& name)
{
    return QString::asprintf("It is recommended to backup all storage groups which reside in the same volume at the "
                             "same time.\n\nClick 'YES' to proceed with your selection.\n\nClick 'NO' to unselect all "
                             "storage groups in the same volume as the storage group %ls.",
                             qUtf16Printable(name));
}

QString TooManySets(int n)
{
    return QString::asprintf("The selected storage groups form %d backup sets. One operation can back up at most 4 "
                             "backup sets; please select fewer storage groups.",
                             n);
}

QString ConnectQuestion(const QString& name)
{
    return QString::asprintf("Are you sure that you want to connect to Exchange server %ls now?",
                             qUtf16Printable(name));
}

// SG1, SG2 and SG3 form one volume set (SG1 on vol 1, SG2 on vols 1 and 2,
// SG3 on vol 2); SG4 stands alone on vol 3. Drives: vol 1 E:, 2 F:, 3 G:.
KVR_EXCHANGE_INFO VolumeSets()
{
    // SG1 and SG3 have no volume in common. They belong to one set just because SG2 lies on both
    // volumes, so these groups also test that a set is followed through a member and not merely
    // compared in pairs.
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("SG1")).volumes({1}).databases(
        {QStringLiteral("Mailbox Store (SG1)"), QStringLiteral("Public Store (SG1)")});
    e.group(QStringLiteral("SG2")).volumes({1, 2}).databases({QStringLiteral("Mailbox Store (SG2)")});
    e.group(QStringLiteral("SG3")).volumes({2}).databases({QStringLiteral("Mailbox Store (SG3)")});
    e.group(QStringLiteral("SG4")).volumes({3}).databases({QStringLiteral("Mailbox Store (SG4)")});
    return e.build();
}

// n groups, each on a volume of its own: n backup sets.
KVR_EXCHANGE_INFO SeparateGroups(int n)
{
    ExchangeBuilder e(kServer);
    // Volume i belongs to group i alone, so no two groups are joined and the number of sets equals
    // n. The tests ask for 4, the most that one operation takes, and for 5, one too many.
    for (int i = 1; i <= n; ++i)
        e.group(QStringLiteral("SG%1").arg(i)).volumes({quint32(i)});
    return e.build();
}

void StoreDword(const QString& name, DWORD value)
{
    // A QCOMPARE that fails in a helper marks the test as failed but returns from the helper
    // alone; the calling test runs on to its next check.
    CARegKey key;
    QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey)), LONG(ERROR_SUCCESS));
    QCOMPARE(key.SetDWORDValue(name, value), LONG(ERROR_SUCCESS));
}

void StoreString(const QString& name, const QString& value)
{
    CARegKey key;
    QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey)), LONG(ERROR_SUCCESS));
    QCOMPARE(key.SetStringValue(name, value), LONG(ERROR_SUCCESS));
}

// Writes a map of values: QString values as strings, numbers as DWORDs.
void Store(const QVariantMap& values)
{
    // The type of the variant decides the registry type: QStringLiteral("2.5") is written as a
    // string and 12u as a DWORD. A number meant as text therefore has to be given as a QString.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            StoreString(it.key(), it.value().toString());
        else
            StoreDword(it.key(), it.value().toUInt());
    }
}

std::optional<DWORD> StoredDword(const QString& name)
{
    CARegKey key;
    // A missing key, a missing value and a read that fails for another reason all come back as
    // nullopt, so a caller cannot tell them apart.
    DWORD value = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey)) != ERROR_SUCCESS
        || key.QueryDWORDValue(name, &value) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<QString> StoredString(const QString& name)
{
    CARegKey key;
    QString value;
    if (key.Open(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey)) != ERROR_SUCCESS
        || key.QueryStringValue(name, value) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// What the registry holds for the request's write-back values: "absent",
// a number, or a quoted string.
QString StoredWriteBack(const QString& name)
{
    // The DWORD is tried first and the string second, and the quotes keep the type visible in the
    // result: a DWORD 7 reads 7, while the text 7 reads "7". A value written with the wrong type
    // thus fails the comparison.
    if (const auto d = StoredDword(name))
        return QString::number(*d);
    if (const auto s = StoredString(name))
        return QLatin1Char('"') + *s + QLatin1Char('"');
    return QStringLiteral("absent");
}

// The values that an accepted Backup Now or Verify Now may write. Refusal tests expect them all to
// be still absent, and storedSettings uses them to show that reading leaves the registry alone.
const QStringList kWriteBackValues = {QStringLiteral("KeepLastNSnapshotOpt"), QStringLiteral("KeepLastNSnapshot"),
                                      QStringLiteral("KeepLastNSnapshotOlder"), QStringLiteral("VerifyLastNSnapshot")};

} // namespace

// Drives the real frame and view against a simulated host. For each test init starts the harness,
// setUp makes the host and a frame that looks connected, activate brings the first load, and
// cleanup ends the harness and reports what went wrong. Message boxes are answered from
// expectations, which must be queued before the action that shows them.
class TestKovarinView : public FrameTabTest {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void treeOfTheServers();
    void groupRows_data();
    void groupRows();
    void indexesBeyondAByte();
    void loadFailures_data();
    void loadFailures();
    void serverNodeChecksSelectableGroups();
    void volumeSetFollows_data();
    void volumeSetFollows();
    void mouseAndSpaceToggle();
    void rowsThatNeverToggle_data();
    void rowsThatNeverToggle();
    void selectAndDeselect_data();
    void selectAndDeselect();
    void details_data();
    void details();
    void knownServersAreFoundByName();
    void farlinkCheckBox_data();
    void farlinkCheckBox();
    void storedSettings_data();
    void storedSettings();
    void controlStates_data();
    void controlStates();
    void formMnemonicsComeFirst_data();
    void formMnemonicsComeFirst();
    void backupNowRefusals_data();
    void backupNowRefusals();
    void partialFarlinkWarning_data();
    void partialFarlinkWarning();
    void requestFromTheControls_data();
    void requestFromTheControls();
    void backupAndVerifyRuns();
    void reloadWhileAStepWaits_data();
    void reloadWhileAStepWaits();
    void connectToKnownServer_data();
    void connectToKnownServer();
    void exchange55FirstActivation_data();
    void exchange55FirstActivation();
    void helpHitTest_data();
    void helpHitTest();

private:
    // A lab with EXCH01 holding the record, and a frame connected to it
    // (not yet activated: the view has had its first update only).
    void setUp(const KVR_EXCHANGE_INFO& info, const std::function<void(HostBuilder&)>& extra = {});
    // Shows the backup tab and activates the view for the first time.
    void activate();

    CStateTreeCtrl* tree() const { return m_view->m_treeGroups; }
    HTREEITEM childWhere(HTREEITEM parent, const std::function<bool(HTREEITEM)>& match) const;
    HTREEITEM serverNode() const;
    HTREEITEM allServers() const;
    HTREEITEM group(const QString& name) const;
    HTREEITEM known(const QString& name) const;
    // "root", "all", "server", "group:SG1", "db:SG1:0", "known:EXCH02".
    HTREEITEM find(const QString& key) const;
    // State images as the tests read them: 1 is unchecked and 2 checked, for groups and the server
    // node; 3 is a database of a checked group; 4 is a row that cannot be checked, or a database
    // whose group is not checked; 0 is a row without a state. A missing item gives -1, so a test
    // can compare it like the others.
    int stateOf(HTREEITEM item) const { return item ? tree()->GetItemStateImage(item) : -1; }
    // "SG1=2[3,3] SG2=1[4] ...": every group row with its databases.
    QString groupStates() const;
    // Every item's state image, in tree order.
    QList<int> allStates() const;
    // Stands for a user's click on the row: it selects the item and then toggles the selection, so
    // the item stays selected afterwards.
    void toggle(HTREEITEM item);
    QStringList detailRows() const { return DetailRows(*m_view->m_listDetails); }
    QWidget* control(int id) const { return m_view->Control(id); }
    template <class T>
    T* control(int id) const
    {
        // A control of another class gives a null pointer here just as a missing one does.
        return qobject_cast<T*>(m_view->Control(id));
    }
    // Presses Backup Now / Verify Now.
    void pressBackupNow() { control<QPushButton>(Id::BackupNow)->click(); }

    // A modal window no step drives would hang the run: after a while it is
    // closed and the test fails.
    void watchModal();
    QTimer m_modalWatch;
    // A QPointer, so that a window deleted between two ticks reads as null and is not compared by
    // a stale address.
    QPointer<QWidget> m_watchedModal;
    // Counts how long the same modal window has been in front; it restarts when another one, or
    // none, is found.
    QElapsedTimer m_modalSince;
    // Class and title of the window that had to be closed. cleanup fails the test when this is not
    // empty.
    QString m_strayModal;

    // Belongs to the frame, is set by setUp and is cleared again by cleanup before the harness
    // ends.
    CKovarinView* m_view = nullptr;
};

void TestKovarinView::initTestCase()
{
    // Connected once for the whole run; init and cleanup start and stop the timer around each
    // test.
    QObject::connect(&m_modalWatch, &QTimer::timeout, this, &TestKovarinView::watchModal);
    m_modalWatch.setInterval(200);
}

void TestKovarinView::watchModal()
{
    // The timer also fires inside the event loop of a modal window, which is why it can reach a
    // window while the test itself is stuck in the call that opened it.
    QWidget* modal = QApplication::activeModalWidget();
    // With no modal window, or a different one from the last tick, the clock starts anew. Several
    // windows in a row therefore do not add up to the limit.
    if (!modal || modal != m_watchedModal) {
        m_watchedModal = modal;
        m_modalSince.start();
        return;
    }
    // The limit is 15 seconds for one window, looked at every 200 ms. A test that wants a modal
    // window to stay open longer would have it closed under it.
    if (m_modalSince.elapsed() < 15000)
        return;
    // The description is taken before the window is closed, since it may be deleted as a result.
    m_strayModal = modal->metaObject()->className() + QStringLiteral(" \"") + modal->windowTitle() + QLatin1Char('"');
    // Forgetting the window gives it a new period: if it does not go away, the next tick starts
    // the clock again and closes it once more later.
    m_watchedModal = nullptr;
    // reject ends the exec loop of a dialog with a cancel result, so the waiting code goes on as
    // if the user had cancelled. Other windows have no such result and are merely closed.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

void TestKovarinView::init()
{
    m_strayModal.clear();
    // The watch runs before the harness starts, so a window that appears during start-up is
    // covered too.
    m_modalWatch.start();
    startHarness();
}

void TestKovarinView::cleanup()
{
    // The watch is stopped and the harness ended before anything is checked, because a failing
    // QVERIFY2 leaves the function at once and would skip whatever came after it.
    m_modalWatch.stop();
    m_view = nullptr;
    const QString problems = endHarness();
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    QVERIFY2(m_strayModal.isEmpty(), qPrintable(QStringLiteral("a modal window nobody expected: ") + m_strayModal));
}

void TestKovarinView::setUp(const KVR_EXCHANGE_INFO& info, const std::function<void(HostBuilder&)>& extra)
{
    // The host is VSS by default. The extra step runs after that and before the frame opens, so a
    // test can add faults, drives or a cluster in time for the first load.
    HostBuilder& host = serverHost(info).kind(KVR_INIT_KIND_VSS);
    if (extra)
        extra(host);
    openFrame();
    // Checks that fail inside openFrame return from openFrame alone, so the outcome is asked for
    // here before the frame is used.
    if (QTest::currentTestFailed())
        return;
    // The connection is filled in by hand instead of going through the connect command. That
    // leaves the view with its first update done and nothing loaded, the state the load tests
    // start from.
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_pServer = CreateSimServer(kServer); });
    QVERIFY(m_frame->Connection().ServerRef());
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_strServerName = kServer; });
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_bVssMode = 1; }); // what connecting to a kind 4 host gives
    // The connected server is listed too and comes first, so under "All Servers" EXCH01 gets item
    // data 1 and EXCH02 gets 2.
    m_frame->Connection().m_lstExchangeServers = {{kServer, QStringLiteral("6.5.7638")}, {kOther, QStringLiteral("6.0.6249")}};
    m_view = m_frame->BackupView();
    QVERIFY(m_view);
    QVERIFY(m_view->m_bInitialUpdateDone);
}

void TestKovarinView::activate()
{
    // The tab is shown before the view is activated, so the controls are visible when a test sends
    // them clicks or asks for their places.
    showTab(m_view);
    if (QTest::currentTestFailed())
        return;
    m_view->OnActivateView(TRUE_);
}

HTREEITEM TestKovarinView::childWhere(HTREEITEM parent, const std::function<bool(HTREEITEM)>& match) const
{
    // A null parent gives no children and so a null result. The finders below can therefore be
    // chained: known() on a tree without "All Servers" returns null and does not crash.
    for (HTREEITEM c = parent ? tree()->GetChildItem(parent) : nullptr; c; c = tree()->GetNextSiblingItem(c))
        if (match(c))
            return c;
    return nullptr;
}

HTREEITEM TestKovarinView::serverNode() const
{
    // The connected server is known by its item data. Its name is no use here, as it changes when
    // the view connects to another server.
    return childWhere(tree()->GetRootItem(), [this](HTREEITEM c) { return tree()->GetItemData(c) == KVR_SERVER_NODE_DATA; });
}

HTREEITEM TestKovarinView::allServers() const
{
    return childWhere(tree()->GetRootItem(),
                      [this](HTREEITEM c) { return tree()->GetItemText(c) == QLatin1String("All Servers"); });
}

HTREEITEM TestKovarinView::group(const QString& name) const
{
    // The search includes the blank and the bracket that follow the name, so SG1 does not find
    // "SG10 (...)" in the test with 256 groups.
    return childWhere(serverNode(),
                      [&](HTREEITEM c) { return tree()->GetItemText(c).startsWith(name + QStringLiteral(" (")); });
}

HTREEITEM TestKovarinView::known(const QString& name) const
{
    return childWhere(allServers(), [&](HTREEITEM c) { return tree()->GetItemText(c) == name; });
}

HTREEITEM TestKovarinView::find(const QString& key) const
{
    // A key without a colon leaves one part, so parts[1] is read just for the prefixes that bring
    // a name. Names that contain a colon cannot be looked up this way.
    const QStringList parts = key.split(QLatin1Char(':'));
    if (key == QLatin1String("root"))
        return tree()->GetRootItem();
    if (key == QLatin1String("all"))
        return allServers();
    if (key == QLatin1String("server"))
        return serverNode();
    if (parts[0] == QLatin1String("group"))
        return group(parts[1]);
    if (parts[0] == QLatin1String("known"))
        return known(parts[1]);
    if (parts[0] == QLatin1String("db")) {
        HTREEITEM g = group(parts[1]);
        // The index is held against the child count, so a database that is not there gives null,
        // as any unknown key does.
        return g && parts[2].toInt() < g->childCount() ? g->child(parts[2].toInt()) : nullptr;
    }
    return nullptr;
}

QString TestKovarinView::groupStates() const
{
    // Puts all groups and databases in one string, so a single comparison also catches a change in
    // a row the test did not touch. Without a server node the string is empty.
    QStringList out;
    HTREEITEM server = serverNode();
    for (HTREEITEM g = server ? tree()->GetChildItem(server) : nullptr; g; g = tree()->GetNextSiblingItem(g)) {
        QStringList dbs;
        for (HTREEITEM d = tree()->GetChildItem(g); d; d = tree()->GetNextSiblingItem(d))
            dbs << QString::number(stateOf(d));
        // The label counts up to its first blank, which drops the LUN description. The groups
        // compared this way therefore need names without blanks.
        out << tree()->GetItemText(g).section(QLatin1Char(' '), 0, 0) + QLatin1Char('=') + QString::number(stateOf(g))
                   + QLatin1Char('[') + dbs.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return out.join(QLatin1Char(' '));
}

QList<int> TestKovarinView::allStates() const
{
    // Takes in rows without a check box as well. Comparing two such lists makes sense as long as
    // no row was added or removed in between.
    QList<int> out;
    for (HTREEITEM i = tree()->GetRootItem(); i; i = tree()->GetNextItemInOrder(i))
        out << stateOf(i);
    return out;
}

void TestKovarinView::toggle(HTREEITEM item)
{
    // OnToggleSelection works on the selected item and takes no argument, so the selection has to
    // come first. If the item is null, the check returns from this helper and the test goes on
    // with nothing toggled.
    QVERIFY(item);
    tree()->SelectItem(item);
    m_view->OnToggleSelection();
}

// --- the tree -------------------------------------------------------------

void TestKovarinView::treeOfTheServers()
{
    SETUP(VolumeSets());
    // Before the first activation only the root is there.
    HTREEITEM root = tree()->GetRootItem();
    QVERIFY(root);
    QCOMPARE(tree()->topLevelItemCount(), 1);
    QCOMPARE(root->childCount(), 0);
    ACTIVATE();
    QVERIFY(m_view->m_bTreeLoaded);

    // The second pass runs on the tree that the Refresh at the end of the first one rebuilt, so
    // both loads are held to the same checks.
    for (int pass = 0; pass < 2; ++pass) {
        // Read again in each pass, because a reload makes new items and a pointer from before it
        // may no longer be valid.
        root = tree()->GetRootItem();
        QCOMPARE(tree()->topLevelItemCount(), 1);
        QCOMPARE(tree()->GetItemText(root), QStringLiteral("Microsoft Exchange Servers"));
        QVERIFY(tree()->IsItemBold(root));
        QCOMPARE(tree()->GetItemImage(root), 23);
        QCOMPARE(tree()->GetItemData(root), DWORD(0));
        QCOMPARE(tree()->GetItemStateImage(root), 0);
        QVERIFY(root->isExpanded());

        // "All Servers" first, the connected server last.
        QCOMPARE(root->childCount(), 2);
        HTREEITEM all = root->child(0);
        QCOMPARE(tree()->GetItemText(all), QStringLiteral("All Servers"));
        QCOMPARE(tree()->GetItemImage(all), 33);
        QCOMPARE(tree()->GetItemData(all), DWORD(0));
        QCOMPARE(tree()->GetItemStateImage(all), 0);
        QCOMPARE(all->childCount(), 2);
        for (int i = 0; i < 2; ++i) {
            HTREEITEM k = all->child(i);
            QCOMPARE(tree()->GetItemText(k), m_frame->Connection().m_lstExchangeServers[size_t(i)].name);
            QCOMPARE(tree()->GetItemImage(k), 32);
            // The number is the place in the server list counted from 1, which keeps 0 for the
            // root and "All Servers".
            QCOMPARE(tree()->GetItemData(k), DWORD(i + 1));
            QCOMPARE(tree()->GetItemStateImage(k), 0);
        }

        HTREEITEM server = root->child(1);
        QCOMPARE(server, serverNode());
        QCOMPARE(tree()->GetItemText(server), kServer);
        QCOMPARE(tree()->GetItemImage(server), 13);
        QCOMPARE(tree()->GetItemStateImage(server), 1);
        // The constant is written out here on purpose. It has the layout of a group row,
        // 0xFFF00000 with an index byte and a database byte, with both bytes at 0xFF. That is why
        // no group may use index 0xFF.
        QCOMPARE(tree()->GetItemData(server), DWORD(0xFFF0FFFF));
        QVERIFY(server->isExpanded());
        QCOMPARE(server->childCount(), 4);
        // SG1 to SG3 are one set through their shared volumes, and SG4 is the other.
        QCOMPARE(m_view->m_nBackupSets, 2);

        // A reload rebuilds the same tree, never a second copy, and drops
        // the checks.
        toggle(group(QStringLiteral("SG4")));
        QCOMPARE(stateOf(group(QStringLiteral("SG4"))), 2);
        // The group is looked up by name again after this call; the item that was toggled before
        // it belongs to the old tree.
        m_view->Refresh();
        QCOMPARE(stateOf(group(QStringLiteral("SG4"))), 1);
    }
    NO_BOX_PROBLEMS();
}

void TestKovarinView::groupRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("selectable");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("image");
    QTest::addColumn<bool>("mixedLun"); // described "Invalid Mixed LUN"

    QTest::newRow("valid, one LUN on volume 1") << "Valid" << 0 << true << 1 << 4 << false;
    // An invalid layout replaces the LUN description with a fixed text and takes the check box
    // away, as state 4 shows.
    QTest::newRow("invalid layout") << "Bad" << 1 << false << 4 << 0 << true;
    QTest::newRow("local disk") << "Local" << 2 << false << 4 << 10 << false;
    // A group without LUN records shares image 10 with the local disk above, but it keeps its
    // check box. Being local, not the lack of LUNs, is what rules a group out.
    QTest::newRow("no LUN records, not local") << "NoLun" << 3 << true << 1 << 10 << false;
    QTest::newRow("several LUNs") << "Several" << 4 << true << 1 << 11 << false;
    QTest::newRow("shared volume, no databases") << "SharedA" << 5 << true << 1 << 8 << false;
    QTest::newRow("shared volume") << "SharedB" << 6 << true << 1 << 8 << false;
    // Volume 9 gives the same image 8 as the groups on volume 5, while volume 1 gives 4, so the
    // image stops following the volume number at some point.
    QTest::newRow("volume key capped") << "Big" << 7 << true << 1 << 8 << false;
    // Both defects at once: the image is that of an invalid group, but the text is the usual LUN
    // description and not "Invalid Mixed LUN".
    QTest::newRow("invalid on a local disk") << "LocalBad" << 8 << false << 4 << 0 << false;
}

void TestKovarinView::groupRows()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(bool, selectable);
    QFETCH(int, state);
    QFETCH(int, image);
    QFETCH(bool, mixedLun);

    // Every row builds the whole record and looks at one group in it. The order of these calls is
    // therefore the index column of the table, and a new group belongs at the end.
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("Valid")).volumes({1}).databases({QStringLiteral("Mailbox A"), QStringLiteral("Public A")});
    e.group(QStringLiteral("Bad")).invalid();
    e.group(QStringLiteral("Local")).localDisk();
    e.group(QStringLiteral("NoLun")).volumes(std::vector<quint32>{});
    e.group(QStringLiteral("Several")).volumes({3, 4});
    e.group(QStringLiteral("SharedA")).volumes({5}).databases({});
    e.group(QStringLiteral("SharedB")).volumes({5});
    e.group(QStringLiteral("Big")).volumes({9});
    e.group(QStringLiteral("LocalBad")).localDisk().invalid();
    const KVR_EXCHANGE_INFO info = e.build();
    SETUP(info);
    ACTIVATE();

    HTREEITEM server = serverNode();
    QVERIFY(server);
    QCOMPARE(server->childCount(), int(info.storageGroups.size()));
    HTREEITEM item = server->child(index);
    const KVR_STORAGE_GROUP& g = info.storageGroups[size_t(index)];
    QCOMPARE(g.name, name);

    // Apart from the fixed text for an invalid layout, the expected text comes from
    // GetLunDescription itself. The test shows that the row uses that function, not what the
    // function should say.
    QString description = QStringLiteral("Invalid Mixed LUN");
    if (!mixedLun) {
        int ignored = 0;
        GetLunDescription(&g, ignored, description);
    }
    QCOMPARE(tree()->GetItemText(item),
             QString::asprintf("%ls (%ls)", qUtf16Printable(name), qUtf16Printable(description)));
    const DWORD marker = selectable ? 0xFFF00000 : 0xEEE00000;
    // The item data is a marker, the group's index in the second byte and 0xFF in the lowest byte
    // for "the group itself". "Local" at index 2 cannot be selected, so its data is 0xEEE002FF;
    // "Valid" at index 0 has 0xFFF000FF.
    QCOMPARE(tree()->GetItemData(item), DWORD(marker | DWORD(index) << 8 | 0xFF));
    QCOMPARE(tree()->GetItemStateImage(item), state);
    QCOMPARE(tree()->GetItemImage(item), image);

    QCOMPARE(item->childCount(), int(g.databases.size()));
    for (int j = 0; j < item->childCount(); ++j) {
        HTREEITEM db = item->child(j);
        QCOMPARE(tree()->GetItemText(db), g.databases[size_t(j)].name);
        QCOMPARE(tree()->GetItemImage(db), 9);
        QCOMPARE(tree()->GetItemStateImage(db), 4);
        // Databases have the 0xFFF marker even under a group that cannot be selected: the first
        // database of "Bad", index 1, has 0xFFF00100. Whether a row can be checked must not be
        // read from a database's marker.
        QCOMPARE(tree()->GetItemData(db), DWORD(0xFFF00000 | DWORD(index) << 8 | DWORD(j)));
    }
    NO_BOX_PROBLEMS();
}

void TestKovarinView::indexesBeyondAByte()
{
    // Makes 256 groups, the first with 256 databases, one more of each than the byte can number
    // once 0xFF is taken.
    ExchangeBuilder e(kServer);
    QStringList databases;
    for (int j = 0; j < 256; ++j)
        databases << QStringLiteral("DB%1").arg(j);
    e.group(QStringLiteral("SG0")).volumes({1}).databases(databases);
    // All groups lie on volume 1 and form one set, so checking a single one further down must
    // reach the last row.
    for (int i = 1; i < 256; ++i)
        e.group(QStringLiteral("SG%1").arg(i)).volumes({1});
    SETUP(e.build());
    ACTIVATE();

    // An index is a byte and 0xFF names the group row: what would need it
    // is left out, so no row reads as the server node or as a group.
    HTREEITEM server = serverNode();
    QVERIFY(server);
    // SG0 to SG254 are shown. SG255 would get 0xFFF0FFFF as its data, the same value as the server
    // node.
    QCOMPARE(server->childCount(), 255);
    QCOMPARE(server->child(0)->childCount(), 255);
    int serverNodes = 0;
    for (HTREEITEM i = tree()->GetRootItem(); i; i = tree()->GetNextItemInOrder(i)) {
        const DWORD d = tree()->GetItemData(i);
        // The comparison adds 1 for each match, so the sum shows that exactly one row passes for
        // the server node.
        serverNodes += d == KVR_SERVER_NODE_DATA;
        if (i->parent() == server)
            QVERIFY(KvrItemData::IsGroupRow(d));
        else if (i->parent() && i->parent()->parent() == server)
            QVERIFY(KvrItemData::IsDatabaseRow(d));
    }
    QCOMPARE(serverNodes, 1);

    // The rows do not cover the record, so nothing is backed up from it.
    toggle(group(QStringLiteral("SG1")));
    // SG1 was toggled and SG254 is checked with it, so the set is followed up to the last row
    // shown.
    QCOMPARE(stateOf(group(QStringLiteral("SG254"))), 2);
    // The tree has 255 group rows and the record 256 groups. Backup Now compares the two and
    // refuses, because a group left out of the tree could not have been chosen.
    m_boxes->expect(kMismatch);
    pressBackupNow();
    NO_BOX_PROBLEMS();
    QVERIFY(!m_view->m_pStatusDlg);
    QVERIFY(!m_frame->Connection().OperationRunning());
}

void TestKovarinView::loadFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("afterGoodLoad");
    QTest::newRow("no server") << "noServer" << false;
    QTest::newRow("the record cannot be read") << "exchangeInfo" << false;
    QTest::newRow("the record cannot be read at a refresh") << "exchangeInfo" << true;
    QTest::newRow("no server at a refresh") << "noServer" << true;
}

void TestKovarinView::loadFailures()
{
    QFETCH(QString, failure);
    QFETCH(bool, afterGoodLoad);
    const bool noServer = failure == QLatin1String("noServer");
    SETUP(VolumeSets(), [&](HostBuilder& host) {
        // Only a first load that has to fail gets the fault at the start. The refresh rows need a
        // good load before it and add the fault to the running lab further down.
        if (!noServer && !afterGoodLoad)
            host.fault(QStringLiteral("GetExchangeInfo"), E_FAIL, QStringLiteral("The store is offline."));
    });
    if (noServer && !afterGoodLoad)
        EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_pServer = nullptr; });
    // These rows load once without trouble, so that the checks further down show that old data is
    // really dropped and was not simply missing from the start.
    if (afterGoodLoad) {
        ACTIVATE();
        QVERIFY(m_view->m_pExchangeInfo);
        QVERIFY(serverNode());
        QVERIFY(m_view->m_nBackupSets > 0);
        if (noServer) {
            EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_pServer = nullptr; });
            m_boxes->expect(kNotInitialised);
        } else {
            QString error;
            // Changes the host that is already in use. The fault goes straight into the map under
            // a lower-case key, where the builder above is given the name in mixed case.
            QVERIFY2(lab().updateHost(kServer,
                                       [](LabHost& h) {
                                           h.faults.insert(QStringLiteral("getexchangeinfo"),
                                                           LabFault{E_FAIL, 0, QStringLiteral("The store is offline."),
                                                                    0, 0});
                                       },
                                       &error),
                     qPrintable(error));
            m_boxes->expectPrefix(kLoadFailed);
        }
        m_view->Refresh();
    } else {
        if (noServer)
            m_boxes->expect(kNotInitialised);
        else
            m_boxes->expectPrefix(kLoadFailed);
        ACTIVATE();
        // A failed first load leaves the tree marked as not loaded, which is what lets the next
        // activation try again.
        QVERIFY(!m_view->m_bTreeLoaded);
    }
    NO_BOX_PROBLEMS();
    if (!noServer)
        QVERIFY2(m_boxes->shown().last().contains(QLatin1String("The store is offline.")),
                 qPrintable(m_boxes->shown().last()));

    // No record is held, nor its backup sets; the tree keeps the root and
    // the known servers.
    QVERIFY(!m_view->m_pExchangeInfo);
    QVERIFY(!m_view->m_pDiskList);
    QCOMPARE(m_view->m_nBackupSets, 0);
    QVERIFY(!serverNode());
    // The one child left is "All Servers". Its entries come from the connection's list and not
    // from the record, so they survive the failed load.
    QCOMPARE(tree()->GetRootItem()->childCount(), 1);
    QCOMPARE(allServers()->childCount(), 2);
    if (noServer) {
        // Nothing to back up without a server: the button waits for one.
        QVERIFY(!m_view->BackupNowButton()->isEnabled());
    } else {
        // With a server but no record the button stays usable, and pressing it answers with a
        // refusal. Without a server the button is disabled instead.
        m_boxes->expect(kNoRecord);
        pressBackupNow();
    }
    QVERIFY(!m_view->m_pStatusDlg);
    NO_BOX_PROBLEMS();

    if (noServer) {
        // The next first-time activation (or refresh) tries again.
        EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_pServer = CreateSimServer(kServer); });
        // After an earlier good load the retry is a Refresh. After a failed first load another
        // activation has to do it, as it would when the user comes back to the tab.
        if (afterGoodLoad)
            m_view->Refresh();
        else
            m_view->OnActivateView(TRUE_);
        QVERIFY(m_view->m_bTreeLoaded);
        QVERIFY(m_view->m_pExchangeInfo);
        QCOMPARE(serverNode()->childCount(), 4);
        QCOMPARE(tree()->GetRootItem()->childCount(), 2);
        NO_BOX_PROBLEMS();
    }
}

// --- checking -------------------------------------------------------------

void TestKovarinView::serverNodeChecksSelectableGroups()
{
    // Mixes groups that can be checked with an invalid and a local one, and includes a group
    // without databases, which can be checked all the same.
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("A")).volumes({1}).databases({QStringLiteral("A1"), QStringLiteral("A2")});
    e.group(QStringLiteral("Empty")).volumes({2}).databases({});
    e.group(QStringLiteral("Bad")).invalid().databases({QStringLiteral("B1")});
    e.group(QStringLiteral("Local")).localDisk().databases({QStringLiteral("L1")});
    e.group(QStringLiteral("C")).volumes({3}).databases({QStringLiteral("C1")});
    SETUP(e.build());
    ACTIVATE();
    QCOMPARE(groupStates(), QStringLiteral("A=1[4,4] Empty=1[] Bad=4[4] Local=4[4] C=1[4]"));

    toggle(serverNode());
    QCOMPARE(stateOf(serverNode()), 2);
    // Bad and Local keep state 4, and so do their databases. A group without databases shows an
    // empty list in brackets.
    QCOMPARE(groupStates(), QStringLiteral("A=2[3,3] Empty=2[] Bad=4[4] Local=4[4] C=2[3]"));

    toggle(serverNode());
    QCOMPARE(stateOf(serverNode()), 1);
    QCOMPARE(groupStates(), QStringLiteral("A=1[4,4] Empty=1[] Bad=4[4] Local=4[4] C=1[4]"));

    // With one group checked on its own first.
    toggle(group(QStringLiteral("C")));
    // C is already checked when the server node is toggled. The node sets all groups to one state
    // and does not flip each of them, so C must stay checked.
    toggle(serverNode());
    QCOMPARE(groupStates(), QStringLiteral("A=2[3,3] Empty=2[] Bad=4[4] Local=4[4] C=2[3]"));
    toggle(serverNode());
    QCOMPARE(groupStates(), QStringLiteral("A=1[4,4] Empty=1[] Bad=4[4] Local=4[4] C=1[4]"));
    // Checking and unchecking the server node asks nothing.
    QVERIFY(m_boxes->shown().isEmpty());
    NO_BOX_PROBLEMS();
}

void TestKovarinView::volumeSetFollows_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("afterAnswer");
    // The answer decides about the rest of the set, not about the clicked group: SG2 is unchecked
    // either way. Yes leaves SG1 and SG3 checked, and No takes them off as well.
    QTest::newRow("yes keeps the others") << int(IDYES) << "SG1=2[3,3] SG2=1[4] SG3=2[3] SG4=1[4]";
    QTest::newRow("no unchecks the set") << int(IDNO) << "SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]";
}

void TestKovarinView::volumeSetFollows()
{
    QFETCH(int, answer);
    QFETCH(QString, afterAnswer);
    SETUP(VolumeSets());
    ACTIVATE();

    // Checking one group checks its set, asking nothing.
    toggle(group(QStringLiteral("SG1")));
    // SG3 is checked although it shares no volume with SG1; SG2 is the link between them. SG4 is
    // on a volume of its own and stays as it was.
    QCOMPARE(groupStates(), QStringLiteral("SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]"));
    QVERIFY(m_boxes->shown().isEmpty());

    // Unchecking one asks once, naming the clicked group.
    m_boxes->expect(VolumeSetQuestion(QStringLiteral("SG2")), answer);
    toggle(group(QStringLiteral("SG2")));
    QCOMPARE(groupStates(), afterAnswer);
    // One question for the set, even though two other members of it are checked.
    QCOMPARE(m_boxes->shown().size(), 1);
    NO_BOX_PROBLEMS();

    if (answer == IDYES) {
        // SG1 is still checked, so unchecking SG3 asks again; after that
        // SG1 is the only one of its set and goes without a question.
        m_boxes->expect(VolumeSetQuestion(QStringLiteral("SG3")), IDYES);
        toggle(group(QStringLiteral("SG3")));
        QCOMPARE(groupStates(), QStringLiteral("SG1=2[3,3] SG2=1[4] SG3=1[4] SG4=1[4]"));
        toggle(group(QStringLiteral("SG1")));
        QCOMPARE(groupStates(), QStringLiteral("SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]"));
        // Two questions in all, for SG2 and for SG3. Unchecking SG1 as the last member added none.
        QCOMPARE(m_boxes->shown().size(), 2);
    }

    // A group alone on its volume neither pulls nor asks.
    toggle(group(QStringLiteral("SG4")));
    QCOMPARE(groupStates(), QStringLiteral("SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=2[3]"));
    toggle(group(QStringLiteral("SG4")));
    QCOMPARE(groupStates(), QStringLiteral("SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]"));
    NO_BOX_PROBLEMS();
}

void TestKovarinView::mouseAndSpaceToggle()
{
    SETUP(VolumeSets());
    ACTIVATE();
    CStateTreeCtrl* t = tree();
    // A Qt item view gets its mouse events through the viewport, so clicks go there with viewport
    // coordinates, while key presses further down go to the tree itself.
    QWidget* viewport = t->viewport();

    HTREEITEM sg1 = group(QStringLiteral("SG1"));
    const QRect r = t->GetItemRect(sg1);
    QVERIFY(r.isValid());
    // Eight pixels into the row should be on the state image. HitTest confirms it before the
    // click, so a changed layout fails at this check and not as a click that mysteriously does
    // nothing.
    const QPoint onState(r.left() + 8, r.center().y());
    UINT flags = 0;
    QCOMPARE(t->HitTest(onState, &flags), sg1);
    QVERIFY(flags & TVHT_ONITEMSTATEICON);

    // A click on the state image checks the group and its set.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onState);
    QCOMPARE(groupStates(), QStringLiteral("SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]"));

    // A click on the label selects and toggles nothing.
    const QPoint onLabel(r.right() - 4, r.center().y());
    QCOMPARE(t->HitTest(onLabel, &flags), sg1);
    QVERIFY(!(flags & TVHT_ONITEMSTATEICON));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onLabel);
    QCOMPARE(t->GetSelectedItem(), sg1);
    QCOMPARE(groupStates(), QStringLiteral("SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]"));

    // The Space key toggles the selected item while the tree has the focus.
    m_frame->activateWindow();
    t->setFocus();
    // Window activation and focus arrive through the event loop, so the test waits for them. A key
    // sent earlier might find the tree without focus.
    QTRY_VERIFY(t->hasFocus());
    // The whole set is checked at this point, so unchecking SG1 asks about it. No clears all three
    // groups, and the second press of the key then checks them again without a question.
    m_boxes->expect(VolumeSetQuestion(QStringLiteral("SG1")), IDNO);
    QTest::keyClick(t, Qt::Key_Space);
    QCOMPARE(groupStates(), QStringLiteral("SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]"));
    QTest::keyClick(t, Qt::Key_Space);
    QCOMPARE(groupStates(), QStringLiteral("SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]"));
    NO_BOX_PROBLEMS();

    // A click on a database's state image changes nothing.
    t->Expand(sg1);
    // The group was expanded just before, because a row inside a collapsed group has no rectangle
    // to click on.
    HTREEITEM db = find(QStringLiteral("db:SG1:0"));
    const QRect dr = t->GetItemRect(db);
    const QPoint dbState(dr.left() + 8, dr.center().y());
    QCOMPARE(t->HitTest(dbState, &flags), db);
    QVERIFY(flags & TVHT_ONITEMSTATEICON);
    // Databases only show the state of their group. The whole tree is compared, so a click that
    // toggled the group instead would be noticed.
    const QList<int> before = allStates();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, dbState);
    QCOMPARE(allStates(), before);
    NO_BOX_PROBLEMS();
}

void TestKovarinView::rowsThatNeverToggle_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("checkGroupFirst");
    QTest::newRow("database row") << "db:SG1:0" << false;
    // Here the database shows state 3 and not 4. It must not pull its group's check away either.
    QTest::newRow("database row of a checked group") << "db:SG1:1" << true;
    QTest::newRow("invalid group") << "group:Bad" << false;
    QTest::newRow("local group") << "group:Local" << false;
    QTest::newRow("database of an invalid group") << "db:Bad:0" << false;
    QTest::newRow("root") << "root" << false;
    QTest::newRow("All Servers") << "all" << false;
    QTest::newRow("known server") << "known:EXCH02" << false;
}

void TestKovarinView::rowsThatNeverToggle()
{
    QFETCH(QString, key);
    QFETCH(bool, checkGroupFirst);
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("SG1")).volumes({1}).databases({QStringLiteral("DB1"), QStringLiteral("DB2")});
    e.group(QStringLiteral("Bad")).invalid();
    e.group(QStringLiteral("Local")).localDisk();
    SETUP(e.build());
    ACTIVATE();
    if (checkGroupFirst)
        toggle(group(QStringLiteral("SG1")));
    HTREEITEM item = find(key);
    QVERIFY(item);
    // The item stays selected for all four attempts below: the direct call, then Select, Deselect
    // and Toggle as commands. Each is compared with the same list, so a change that a later step
    // would undo is still seen.
    tree()->SelectItem(item);
    const QList<int> before = allStates();
    m_view->OnToggleSelection();
    QCOMPARE(allStates(), before);
    m_view->OnCmdMsg(KovarinViewCmd::Select);
    QCOMPARE(allStates(), before);
    m_view->OnCmdMsg(KovarinViewCmd::Deselect);
    QCOMPARE(allStates(), before);
    m_view->OnCmdMsg(KovarinViewCmd::Toggle);
    QCOMPARE(allStates(), before);
    NO_BOX_PROBLEMS();
}

void TestKovarinView::selectAndDeselect_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("selectOn");
    QTest::addColumn<bool>("deselectOn");
    QTest::newRow("unchecked group") << "group:SG4" << false << true << false;
    QTest::newRow("checked group") << "group:SG4" << true << false << true;
    QTest::newRow("unchecked server node") << "server" << false << true << false;
    QTest::newRow("checked server node") << "server" << true << false << true;
    QTest::newRow("database row") << "db:SG4:0" << false << false << false;
    // The database shows the state of a checked group but offers neither command; only the group
    // row or the server node does.
    QTest::newRow("database row of a checked group") << "db:SG4:0" << true << false << false;
    QTest::newRow("invalid group") << "group:Bad" << false << false << false;
    QTest::newRow("known server") << "known:EXCH01" << false << false << false;
    QTest::newRow("nothing selected") << "" << false << false << false;
}

void TestKovarinView::selectAndDeselect()
{
    QFETCH(QString, key);
    QFETCH(bool, checked);
    QFETCH(bool, selectOn);
    QFETCH(bool, deselectOn);
    KVR_EXCHANGE_INFO info = VolumeSets();
    // A copy of SG4, so it lies on the same volume. As an invalid group it can never be checked,
    // and unchecking SG4 must therefore not raise the volume question; no box is expected here.
    KVR_STORAGE_GROUP bad = info.storageGroups[3];
    bad.name = QStringLiteral("Bad");
    bad.invalidLayout = 1;
    info.storageGroups.push_back(bad);
    SETUP(info);
    ACTIVATE();
    // A database cannot be checked itself, so its row checks the group above it and then selects
    // the database.
    const QString itemKey = key.startsWith(QLatin1String("db:")) ? QStringLiteral("group:SG4") : key;
    if (checked)
        toggle(find(itemKey));
    // An empty key means no selection at all, which is different from a key that finds nothing;
    // the check below lets just the first case pass.
    HTREEITEM item = key.isEmpty() ? nullptr : find(key);
    QVERIFY(key.isEmpty() || item);
    tree()->SelectItem(item);

    // Asks the view in the way a menu does before it opens. The return value says that the view
    // handles the command, and "enabled" says whether it can be used now.
    CCmdUI select;
    select.id = KovarinViewCmd::Select;
    QVERIFY(m_view->OnUpdateCmdUI(select));
    QCOMPARE(select.enabled, selectOn);
    CCmdUI deselect;
    deselect.id = KovarinViewCmd::Deselect;
    QVERIFY(m_view->OnUpdateCmdUI(deselect));
    QCOMPARE(deselect.enabled, deselectOn);

    // The commands do exactly what their update says they can.
    const int state = stateOf(item);
    m_view->OnCmdMsg(KovarinViewCmd::Deselect);
    // With nothing selected stateOf gives -1 both before and after, so the same comparison serves
    // for that row.
    QCOMPARE(stateOf(item), deselectOn ? 1 : state);
    m_view->OnCmdMsg(KovarinViewCmd::Select);
    // Select runs after Deselect. An item that started out checked has just been unchecked, so
    // Select applies to it as well, and both kinds end at 2.
    QCOMPARE(stateOf(item), selectOn || deselectOn ? 2 : state);
    NO_BOX_PROBLEMS();
}

// --- details --------------------------------------------------------------

void TestKovarinView::details_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<QStringList>("rows"); // after the "Name" row

    // The groups are numbered from 1 in the order of the record, and an invalid group is listed
    // like the others.
    QTest::newRow("server node") << "server" << false
                                 << QStringList{"Storage Group -1=SG1", "Storage Group -2=SG2", "Storage Group -3=SG3",
                                                "Storage Group -4=SG4", "Storage Group -5=Bad"};
    QTest::newRow("group on two LUNs") << "group:SG2" << false
                                       << QStringList{"LUN Filer -1=FILER01", "LUN Volume -1=vol1",
                                                      "LUN Filer -2=FILER01", "LUN Volume -2=vol2",
                                                      "Farlink Configured=No", "Log Path=F:\\SG2\\Logs",
                                                      "System Path=F:\\Sys\\SG2", "Drevlin Directory=F:\\Drevlin\\SG2"};
    // SG3's first LUN has a null filer name and an empty volume name. Both must read N/A.
    QTest::newRow("missing names, partial Farlink")
        << "group:SG3" << false
        << QStringList{"LUN Filer -1=N/A", "LUN Volume -1=N/A", "Farlink Configured=Partial", "Log Path=F:\\SG3\\Logs",
                       "System Path=F:\\SG3\\Logs", "Drevlin Directory=F:\\Drevlin\\SG3"};
    QTest::newRow("fully replicated") << "group:SG4" << false
                                      << QStringList{"LUN Filer -1=FILER01", "LUN Volume -1=vol3",
                                                     "Farlink Configured=Yes", "Log Path=G:\\SG4\\Logs",
                                                     "System Path=G:\\SG4\\Logs", "Drevlin Directory=G:\\Drevlin\\SG4"};
    QTest::newRow("invalid group") << "group:Bad" << false
                                   << QStringList{"LUN Filer -1=FILER01", "LUN Volume -1=vol3",
                                                  "Farlink Configured=No", "Log Path=G:\\Bad\\Logs",
                                                  "System Path=G:\\Bad\\Logs", "Drevlin Directory=G:\\Drevlin\\Bad"};
    QTest::newRow("database") << "db:SG1:1" << false
                              << QStringList{"EDB File Path=E:\\SG1\\Public Store (SG1).edb",
                                             "STM File Path=E:\\SG1\\Public Store (SG1).stm"};
    // With the Exchange 5.5 flag set, the same database has no STM row.
    QTest::newRow("database on Exchange 5.5") << "db:SG1:1" << true
                                              << QStringList{"EDB File Path=E:\\SG1\\Public Store (SG1).edb"};
    QTest::newRow("known server") << "known:EXCH02" << false << QStringList{"Version=6.0.6249"};
    QTest::newRow("root") << "root" << false << QStringList{};
    QTest::newRow("All Servers") << "all" << false << QStringList{};
}

void TestKovarinView::details()
{
    QFETCH(QString, key);
    QFETCH(bool, exchange55);
    QFETCH(QStringList, rows);
    KVR_EXCHANGE_INFO info = VolumeSets();
    // A system path of its own for SG2; the other groups have it equal to the log path, so this
    // row would show the two being mixed up.
    info.storageGroups[1].systemPath = QStringLiteral("F:\\Sys\\SG2");
    info.storageGroups[2].luns[0].filerName = QString();
    info.storageGroups[2].luns[0].volumeName = QStringLiteral("");
    info.storageGroups[2].farlinkState = KVR_FARLINK_PARTIAL;
    info.storageGroups[3].farlinkState = KVR_FARLINK_ALL;
    // Made from SG4, so the LUN rows show the same filer and volume. The copy is taken after SG4's
    // Farlink state was set, so the state has to be put back to none.
    KVR_STORAGE_GROUP bad = info.storageGroups[3];
    bad.name = QStringLiteral("Bad");
    bad.invalidLayout = 1;
    bad.farlinkState = KVR_FARLINK_NONE;
    bad.logPath = QStringLiteral("G:\\Bad\\Logs");
    bad.systemPath = bad.logPath;
    bad.drevlinDir = QStringLiteral("G:\\Drevlin\\Bad");
    info.storageGroups.push_back(bad);
    SETUP(info);
    ACTIVATE();
    // Set after the activation, so the form is still the ordinary one. The details are made when
    // an item is selected and already see the new flag.
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_bExchange55 = exchange55; });

    HTREEITEM item = find(key);
    QVERIFY(item);
    tree()->SelectItem(item);
    QCOMPARE(detailRows(), QStringList{QStringLiteral("Name=") + tree()->GetItemText(item)} + rows);
    QCOMPARE(m_view->m_listDetails->GetColumnCount(), 2);
    // A plain report: the label starts at the row's left edge, with no
    // room kept for a check box.
    CStateListCtrl* list = m_view->m_listDetails;
    const QRect first = list->visualItemRect(list->topLevelItem(0));
    UINT flags = 0;
    // HitTest returns the row number, 0 for the first row. Three pixels from the edge must already
    // count as label.
    QCOMPARE(list->HitTest(QPoint(first.left() + 3, first.center().y()), &flags), 0);
    QCOMPARE(flags, LVHT_ONITEMLABEL);

    // No selection, no rows.
    tree()->SelectItem(nullptr);
    // Clearing the selection must empty the list, or the rows of the last item would appear to
    // belong to nothing.
    QCOMPARE(m_view->m_listDetails->GetItemCount(), 0);
    NO_BOX_PROBLEMS();
}

void TestKovarinView::knownServersAreFoundByName()
{
    SETUP(VolumeSets());
    ACTIVATE();
    // The list changes after the load: each item still stands for its own
    // server.
    m_frame->Connection().m_lstExchangeServers.insert(m_frame->Connection().m_lstExchangeServers.begin(),
                                         KVR_EXCHANGE_NAME{QStringLiteral("AAA01"), QStringLiteral("9.9")});
    HTREEITEM other = known(kOther);
    // The item still carries 2, but AAA01 now stands first in the list and the second place
    // belongs to EXCH01. Looking up by number would show version 6.5.7638, and looking up by name
    // gives 6.0.6249.
    QCOMPARE(tree()->GetItemData(other), DWORD(2));
    tree()->SelectItem(other);
    QCOMPARE(detailRows(), QStringList({QStringLiteral("Name=EXCH02"), QStringLiteral("Version=6.0.6249")}));

    CCmdUI ui;
    ui.id = KovarinViewCmd::Connect;
    QVERIFY(m_view->OnUpdateCmdUI(ui));
    QVERIFY(ui.enabled);
    // The question must name EXCH02, which shows that the command uses the same lookup as the
    // details. No is enough, as the connecting itself has a test of its own.
    m_boxes->expect(ConnectQuestion(kOther), IDNO);
    m_view->OnCmdMsg(KovarinViewCmd::Connect);
    NO_BOX_PROBLEMS();
    QCOMPARE(m_frame->Connection().ServerName(), kServer);

    // A server gone from the list: no version, nothing to connect to.
    m_frame->Connection().m_lstExchangeServers.erase(m_frame->Connection().m_lstExchangeServers.begin() + 2);
    // The erased entry was the third one, EXCH02. Selecting another row first makes the return to
    // it a real change of selection, so that its details are filled in again.
    tree()->SelectItem(known(kServer));
    tree()->SelectItem(other);
    QCOMPARE(detailRows(), QStringList({QStringLiteral("Name=EXCH02")}));
    QVERIFY(m_view->OnUpdateCmdUI(ui));
    QVERIFY(!ui.enabled);
    // The command is sent although its update has just disabled it. It must do nothing, and no box
    // is expected.
    m_view->OnCmdMsg(KovarinViewCmd::Connect);

    // Groups are never servers to connect to.
    tree()->SelectItem(group(QStringLiteral("SG1")));
    QVERIFY(m_view->OnUpdateCmdUI(ui));
    QVERIFY(!ui.enabled);
    NO_BOX_PROBLEMS();
}

void TestKovarinView::farlinkCheckBox_data()
{
    QTest::addColumn<int>("groupState");
    QTest::addColumn<int>("drevlinOnFarlink");
    QTest::addColumn<bool>("enabled");
    // One replicated group, or the Drevlin directory alone, is enough to offer the update. Only
    // when neither is there does the box stay off.
    QTest::newRow("no Farlink anywhere") << int(KVR_FARLINK_NONE) << 0 << false;
    QTest::newRow("a group partly replicated") << int(KVR_FARLINK_PARTIAL) << 0 << true;
    QTest::newRow("a group fully replicated") << int(KVR_FARLINK_ALL) << 0 << true;
    QTest::newRow("the Drevlin directory only") << int(KVR_FARLINK_NONE) << 1 << true;
}

void TestKovarinView::farlinkCheckBox()
{
    QFETCH(int, groupState);
    QFETCH(int, drevlinOnFarlink);
    QFETCH(bool, enabled);
    KVR_EXCHANGE_INFO info = VolumeSets();
    info.storageGroups[2].farlinkState = quint32(groupState);
    info.drevlinOnFarlink = drevlinOnFarlink;
    SETUP(info);
    ACTIVATE();
    auto* box = control<QCheckBox>(Id::UpdateFarlink);
    QVERIFY(box);
    QCOMPARE(box->isEnabled(), enabled);
    // The box starts out checked whenever it can be used and unchecked when it cannot, and the
    // member follows it. A disabled box thus does not leave a request for an update behind.
    QCOMPARE(box->isChecked(), enabled);
    QCOMPARE(m_view->m_bUpdateFarlink, enabled ? 1 : 0);
    NO_BOX_PROBLEMS();
}

// --- operation controls ---------------------------------------------------

void TestKovarinView::storedSettings_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("atRefresh");
    QTest::addColumn<QString>("keepCount");
    QTest::addColumn<QString>("keepDays");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("verifyCount");

    // Keeps the C++ type of each value, which Store later uses to choose between a DWORD and a
    // string.
    const auto map = [](std::initializer_list<std::pair<const char*, QVariant>> values) {
        QVariantMap m;
        for (const auto& [name, value] : values)
            m.insert(QString::fromLatin1(name), value);
        return m;
    };
    // Each case runs twice with the same expectations: stored before the view is made, and stored
    // while it is open and read at a refresh.
    for (bool atRefresh : {false, true}) {
        const QByteArray when = atRefresh ? " at a refresh" : " at the first update";
        // The defaults are 8 backups, 7 days, deletion by age and 5 backups to verify. The rows
        // below fall back to them for each value that cannot be used.
        QTest::newRow("nothing stored" + when) << QVariantMap{} << atRefresh << "8" << "7" << 0 << "5";
        QTest::newRow("stored values" + when)
            << map({{"KeepLastNSnapshot", 12u}, {"KeepLastNSnapshotOlder", QStringLiteral("2.5")},
                    {"KeepLastNSnapshotOpt", 1u}, {"VerifyLastNSnapshot", 3u}})
            << atRefresh << "12" << "2.5" << 1 << "3";
        QTest::newRow("zero counts" + when)
            << map({{"KeepLastNSnapshot", 0u}, {"KeepLastNSnapshotOlder", QStringLiteral("0")},
                    {"VerifyLastNSnapshot", 0u}})
            << atRefresh << "8" << "7" << 0 << "5";
        // Counts end at 254, so 300 and 255 both fall back to the default. The rule has to be 0 or
        // 1, so 5 becomes 0, and a text that is no number gives 7 days.
        QTest::newRow("counts too large" + when)
            << map({{"KeepLastNSnapshot", 300u}, {"KeepLastNSnapshotOlder", QStringLiteral("abc")},
                    {"KeepLastNSnapshotOpt", 5u}, {"VerifyLastNSnapshot", 255u}})
            << atRefresh << "8" << "7" << 0 << "5";
        QTest::newRow("negative days" + when) << map({{"KeepLastNSnapshotOlder", QStringLiteral("-3")}}) << atRefresh
                                              << "8" << "7" << 0 << "5";
        // Ages a request could not carry are not offered either.
        QTest::newRow("days beyond a float" + when) << map({{"KeepLastNSnapshotOlder", QStringLiteral("1e39")}})
                                                    << atRefresh << "8" << "7" << 0 << "5";
        // 1e-50 is above 0 as a double but becomes 0 as a float, and 1e39 in the row before is
        // more than a float can hold.
        QTest::newRow("days that round to 0" + when) << map({{"KeepLastNSnapshotOlder", QStringLiteral("1e-50")}})
                                                     << atRefresh << "8" << "7" << 0 << "5";
        QTest::newRow("the largest counts" + when)
            << map({{"KeepLastNSnapshot", 254u}, {"VerifyLastNSnapshot", 254u}}) << atRefresh << "254" << "7" << 0
            << "254";
    }
}

void TestKovarinView::storedSettings()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, atRefresh);
    QFETCH(QString, keepCount);
    QFETCH(QString, keepDays);
    QFETCH(int, rule);
    QFETCH(QString, verifyCount);
    if (!atRefresh)
        Store(stored);
    SETUP(VolumeSets());
    ACTIVATE();
    if (atRefresh) {
        // Shows that the view started from the defaults, so whatever is seen after the refresh
        // must come from the values stored in between.
        QCOMPARE(m_view->m_strKeepCount, QStringLiteral("8"));
        Store(stored);
        m_frame->RefreshViews(Tab::Backup);
    }
    QCOMPARE(m_view->m_strKeepCount, keepCount);
    QCOMPARE(m_view->m_strKeepDays, keepDays);
    QCOMPARE(m_view->m_nDeleteRule, rule);
    QCOMPARE(m_view->m_strVerifyCount, verifyCount);
    // The controls show them.
    QCOMPARE(m_view->m_comboKeepCount->currentText(), keepCount);
    // The list begins at 1, so a count stands one place lower: 12 is at index 11. An index of -1
    // would mean that the text was set without choosing an entry.
    QCOMPARE(m_view->m_comboKeepCount->currentIndex(), keepCount.toInt() - 1);
    QCOMPARE(m_view->m_comboKeepDays->currentText(), keepDays);
    QCOMPARE(m_view->m_comboVerifyCount->currentText(), verifyCount);
    QCOMPARE(m_view->m_comboVerifyCount->currentIndex(), verifyCount.toInt() - 1);
    QCOMPARE(m_view->m_btnInExcessOf->isChecked(), rule == 1);
    QCOMPARE(m_view->m_btnOlderThan->isChecked(), rule == 0);
    // Reading never writes.
    for (const QString& name : kWriteBackValues) {
        const bool wasStored = stored.contains(name);
        // Checks presence only: a value that was absent must not be created with a default by
        // being read.
        QCOMPARE(StoredWriteBack(name) != QLatin1String("absent"), wasStored);
    }
    NO_BOX_PROBLEMS();
}

void TestKovarinView::controlStates_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("deletion");
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("enabled"); // "+" enabled, "-" disabled, per id

    // At most one of the three inputs is on: 1111, the count, for rule 1; 1112, the age, for rule
    // 0; 1113 when verifying. 1284 and 1285 are the two rule buttons, which depend on the delete
    // box 1110.
    QTest::newRow("backup, delete by age") << false << true << 0 << false << "1111- 1112+ 1113- 1284+ 1285+ 1110+ 1077+";
    QTest::newRow("backup, delete by count") << false << true << 1 << false
                                             << "1111+ 1112- 1113- 1284+ 1285+ 1110+ 1077+";
    QTest::newRow("backup, no deletion") << false << false << 0 << false << "1111- 1112- 1113- 1284- 1285- 1110+ 1077+";
    QTest::newRow("backup, no deletion, by count")
        << false << false << 1 << false << "1111- 1112- 1113- 1284- 1285- 1110+ 1077+";
    // Skipping truncated logs takes the choice about verification away, so 1077 is off even in a
    // backup.
    QTest::newRow("backup, skip truncated logs") << false << true << 0 << true
                                                 << "1111- 1112+ 1113- 1284+ 1285+ 1110+ 1077-";
    QTest::newRow("backup, no deletion, skip truncated logs")
        << false << false << 1 << true << "1111- 1112- 1113- 1284- 1285- 1110+ 1077-";
    QTest::newRow("verify") << true << true << 0 << false << "1111- 1112- 1113+ 1284- 1285- 1110- 1077-";
    QTest::newRow("verify, by count") << true << true << 1 << false << "1111- 1112- 1113+ 1284- 1285- 1110- 1077-";
    QTest::newRow("verify, no deletion") << true << false << 0 << false << "1111- 1112- 1113+ 1284- 1285- 1110- 1077-";
    QTest::newRow("verify, skip truncated logs") << true << true << 0 << true
                                                 << "1111- 1112- 1113+ 1284- 1285- 1110- 1077-";
    QTest::newRow("verify, no deletion, skip truncated logs")
        << true << false << 0 << true << "1111- 1112- 1113+ 1284- 1285- 1110- 1077-";
}

void TestKovarinView::controlStates()
{
    QFETCH(bool, verify);
    QFETCH(bool, deletion);
    QFETCH(int, rule);
    QFETCH(bool, skip);
    QFETCH(QString, enabled);
    SETUP(VolumeSets());
    ACTIVATE();
    auto* chkVerify = control<QCheckBox>(Id::VerifyAfterBackup);
    auto* chkDelete = control<QCheckBox>(Id::DeleteBackups);
    QVERIFY(chkVerify && chkDelete);

    // As a user would: the rule, then the deletion box, with "verify the
    // new backup" cleared so that forcing it shows.
    QVERIFY(chkDelete->isChecked());
    // The rule is chosen before the deletion box is cleared, because clearing it disables both
    // radio buttons and a click would then do nothing.
    control<QRadioButton>(rule ? Id::InExcessOf : Id::OlderThan)->click();
    QCOMPARE(m_view->m_nDeleteRule, rule);
    if (!deletion) {
        chkDelete->click();
        QCOMPARE(m_view->m_bDeleteBackups, 0);
        // Clearing the deletion box also clears the choice about the up-to-the-minute restore.
        QCOMPARE(m_view->m_bRetainUpToMinute, 0);
    }
    chkVerify->click();
    QVERIFY(!chkVerify->isChecked());
    // Set directly in the member, since the choice belongs to the Advanced Options dialog. The
    // switch of mode that follows has to bring the controls in line with it.
    m_view->m_bSkipTruncatedLogs = skip;

    // Through the other mode and back to the row's mode.
    for (int target : {verify ? 0 : 1, verify ? 1 : 0}) {
        control<QRadioButton>(target ? Id::VerifyMode : Id::BackupMode)->click();
        QCOMPARE(m_view->m_nOperation, target);
        // The box was unchecked by hand above. With the option on, each switch of mode must check
        // it again and lock it, in the mode passed through as well as in the last one.
        if (skip) {
            QVERIFY(chkVerify->isChecked());
            QVERIFY(!chkVerify->isEnabled());
            QCOMPARE(m_view->m_bVerifyAfterBackup, 1);
        }
    }

    for (const QString& entry : enabled.split(QLatin1Char(' '))) {
        // An entry is the control's id followed by one sign, so "1111-" means that control 1111
        // must be disabled.
        const int id = entry.chopped(1).toInt();
        const bool on = entry.endsWith(QLatin1Char('+'));
        QVERIFY2(control(id), qPrintable(entry));
        QVERIFY2(control(id)->isEnabled() == on, qPrintable(entry));
    }
    // Without the option, passing through the other mode must not undo what the user cleared.
    QCOMPARE(chkVerify->isChecked(), skip);
    // Advanced Options belongs to a backup; the command follows either run.
    QCOMPARE(control(Id::AdvancedOptions)->isEnabled(), !verify);
    QVERIFY(control(Id::RunCommand)->isEnabled());
    // Schedule makes a job of either run.
    QVERIFY(control(Id::Schedule)->isEnabled());
    QCOMPARE(control<QPushButton>(Id::BackupNow)->text(),
             verify ? QStringLiteral("&Verify Now...") : QStringLiteral("&Backup Now..."));

    QComboBox* mgmt = m_view->m_comboMgmtGroup;
    QStringList entries;
    // Each entry is compared with its stored number. "All" is fourth in the list but carries 4 and
    // not its index 3, so the number must be read from the entry and not worked out from its
    // place.
    for (int i = 0; i < mgmt->count(); ++i)
        entries << mgmt->itemText(i) + QLatin1Char(' ') + QString::number(mgmt->itemData(i).toInt());
    QStringList expected{QStringLiteral("Standard 0"), QStringLiteral("Daily 1"), QStringLiteral("Weekly 2")};
    if (verify)
        expected << QStringLiteral("All 4");
    QCOMPARE(entries, expected);
    QCOMPARE(mgmt->currentIndex(), 0);
    NO_BOX_PROBLEMS();
}

void TestKovarinView::formMnemonicsComeFirst_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("focusOn"); // "tree", "days" (the days combo) or "tabs"
    QTest::addColumn<QString>("letters"); // pressed with Alt, in turn
    // "rule:N", "mode:N", "farlink:N", "focus:ID" (after every press, one
    // per letter), "menu:TITLE", "box:TEXT" (a message box the press shows).
    QTest::addColumn<QStringList>("expect");

    QTest::newRow("Alt+O from the tree") << false << "tree" << "O" << QStringList{"rule:0", "focus:1284"};
    QTest::newRow("Alt+O while typing the age") << false << "days" << "O" << QStringList{"rule:0", "focus:1284"};
    QTest::newRow("Alt+K, the Farlink box") << false << "tree" << "K" << QStringList{"farlink:0", "focus:1222"};
    QTest::newRow("Alt+V switches to verifying") << false << "tree" << "V" << QStringList{"mode:1", "focus:1146"};
    // Two controls answer to V while verifying: the mode button and the action button, whose text
    // is then "&Verify Now...". Each press moves the focus on to the next one, and neither press
    // may start a run.
    QTest::newRow("Alt+V twice while verifying")
        << true << "tree" << "VV" << QStringList{"mode:1", "focus:1146", "focus:1002"};
    QTest::newRow("Alt+M, the label's combo") << false << "tree" << "M" << QStringList{"focus:1174"};
    QTest::newRow("Alt+F is the File menu's") << false << "tree" << "F" << QStringList{"menu:&File"};
    // No program folder is stored in this test, so the box about the missing path is the sign that
    // Schedule was pressed and the Help menu was not opened.
    QTest::newRow("Alt+H presses Schedule before the Help menu")
        << false << "tree" << "H" << QStringList{"box:Cannot find the Torvisk.exe path from registry."};
    // The focus is on the tab bar, outside the form. The rule stays at 1, as the test set it, and
    // the Options menu opens.
    QTest::newRow("outside the form Alt+O is the menu's")
        << false << "tabs" << "O" << QStringList{"rule:1", "menu:&Options"};
}

void TestKovarinView::formMnemonicsComeFirst()
{
    QFETCH(bool, verify);
    QFETCH(QString, focusOn);
    QFETCH(QString, letters);
    QFETCH(QStringList, expect);
    KVR_EXCHANGE_INFO info = VolumeSets();
    info.storageGroups[3].farlinkState = KVR_FARLINK_ALL; // the Farlink box is enabled
    SETUP(info);
    ACTIVATE();
    m_frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
    // Counting, so that Alt+O shows; the days combo is then disabled, so a
    // row that types in it keeps the age rule.
    if (focusOn != QLatin1String("days"))
        control<QRadioButton>(Id::InExcessOf)->click();
    if (verify)
        control<QRadioButton>(Id::VerifyMode)->click();
    // Checked at the start, so that "farlink:0" after Alt+K is a real change.
    QCOMPARE(m_view->m_bUpdateFarlink, 1);
    // A known text in the age field, compared again at the end, shows whether a letter was typed
    // into it.
    m_view->m_comboKeepDays->setEditText(QStringLiteral("7"));

    QWidget* start = focusOn == QLatin1String("tree")   ? static_cast<QWidget*>(tree())
                   : focusOn == QLatin1String("days") ? static_cast<QWidget*>(m_view->m_comboKeepDays)
                                                      : qobject_cast<QTabWidget*>(m_frame->centralWidget())->tabBar();
    start->setFocus();
    QTRY_VERIFY(start->hasFocus());

    // The boxes have to be expected before the key is pressed. The text is everything after the
    // first colon, so it may contain colons itself.
    for (const QString& e : expect.filter(QRegularExpression(QStringLiteral("^box:"))))
        m_boxes->expect(e.section(QLatin1Char(':'), 1));
    QStringList focusSeen;
    QString menu;
    for (const QChar letter : letters) {
        // Sent to whatever has the focus at that moment, since the press before may have moved it.
        // The letters are ASCII capitals, for which the character code equals the Qt key code.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(letter.unicode()), Qt::AltModifier);
        // An open menu would take the following keys and keep the focus. Its title is noted and it
        // is closed before the focus is read.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            if (auto* m = qobject_cast<QMenu*>(popup))
                menu = m->title();
            popup->close();
        }
        focusSeen << QStringLiteral("focus:") + QString::number(GetDlgCtrlID(QApplication::focusWidget()));
    }

    for (const QString& e : expect) {
        const QString what = e.section(QLatin1Char(':'), 0, 0);
        const QString value = e.section(QLatin1Char(':'), 1);
        if (what == QLatin1String("rule")) {
            QCOMPARE(control<QRadioButton>(value.toInt() ? Id::InExcessOf : Id::OlderThan)->isChecked(), true);
            // The age field can be used under the age rule only, which ties the button's state to
            // its effect on the form.
            QCOMPARE(m_view->m_comboKeepDays->isEnabled(), value == QLatin1String("0"));
        } else if (what == QLatin1String("mode")) {
            QCOMPARE(m_view->m_nOperation, value.toInt());
        } else if (what == QLatin1String("farlink")) {
            QCOMPARE(control<QCheckBox>(Id::UpdateFarlink)->isChecked(), value == QLatin1String("1"));
        } else if (what == QLatin1String("menu")) {
            QCOMPARE(menu, value);
        }
    }
    // Focus entries are compared as a list because there is one for each press, and their order
    // matters.
    const QStringList focusExpected = expect.filter(QRegularExpression(QStringLiteral("^focus:")));
    if (!focusExpected.isEmpty())
        QCOMPARE(focusSeen, focusExpected);
    // A row that names no menu also claims that none opened.
    if (expect.filter(QRegularExpression(QStringLiteral("^menu:"))).isEmpty())
        QCOMPARE(menu, QString());
    // The letter is never typed into the age.
    QCOMPARE(m_view->m_comboKeepDays->currentText(), QStringLiteral("7"));
    QVERIFY(!m_view->m_pStatusDlg);
    NO_BOX_PROBLEMS();
}

// --- Backup Now -----------------------------------------------------------

void TestKovarinView::backupNowRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("boxes"); // a trailing "..." compares the last one by its start
    QTest::addColumn<bool>("runs");

    // Several rows carry a second problem on purpose and expect a single box, which fixes the
    // order of the checks. Here the store is down as well, but the running operation is reported
    // first and nothing else is asked.
    QTest::newRow("operation running, store not running") << "running" << QStringList{kBusy} << false;
    QTest::newRow("no record") << "noRecord" << QStringList{kNoRecord} << false;
    QTest::newRow("store not running, No") << "storeNo" << QStringList{kStoreQuestion} << false;
    QTest::newRow("store not running, Yes, then VLD")
        << "storeYes" << QStringList{kStoreQuestion, VldDrevlin(QStringLiteral("H:\\Drevlin"))} << false;
    QTest::newRow("server's Drevlin directory on VLD, bad count")
        << "serverVld" << QStringList{VldDrevlin(QStringLiteral("H:\\Drevlin"))} << false;
    QTest::newRow("checked group's Drevlin directory on VLD")
        << "groupDrevlinVld" << QStringList{VldDrevlin(QStringLiteral("G:\\Drevlin\\SG4"))} << false;
    QTest::newRow("checked group on VLD disks") << "groupVld" << QStringList{VldGroup(QStringLiteral("SG4"))} << false;
    // The VLD disks belong to SG4 while SG1's set is checked. The check passes over SG4 and the
    // age of 0 is reported, which proves that the disks were not the reason.
    QTest::newRow("unchecked group on VLD disks, days 0") << "uncheckedVld" << QStringList{kBadDays} << false;
    QTest::newRow("count 0, nothing checked") << "count:0" << QStringList{kBadCount} << false;
    QTest::newRow("count 255") << "count:255" << QStringList{kBadCount} << false;
    QTest::newRow("days 0, nothing checked") << "days:0" << QStringList{kBadDays} << false;
    QTest::newRow("days -1") << "days:-1" << QStringList{kNegativeDays} << false;
    QTest::newRow("days not a number") << "days:abc" << QStringList{kDaysNotANumber} << false;
    QTest::newRow("days under a second's worth, No") << "shortAge:No" << QStringList{kShortAgeQuestion} << false;
    QTest::newRow("days under a second's worth, Yes") << "shortAge:Yes" << QStringList{kShortAgeQuestion} << true;
    QTest::newRow("verify count 0") << "verifyCount:0" << QStringList{kBadVerifyCount} << false;
    QTest::newRow("nothing checked") << "nothing" << QStringList{kNothingChecked} << false;
    // The drives are short of space too, but the number of sets is looked at first.
    QTest::newRow("five backup sets, space low") << "fiveSets" << QStringList{TooManySets(5)} << false;
    QTest::newRow("four backup sets go on") << "fourSets" << QStringList{} << true;
    QTest::newRow("tree and record out of step") << "mismatch" << QStringList{kMismatch} << false;
    QTest::newRow("Drevlin space low")
        << "spaceLow"
        << QStringList{kSpaceLow + QStringLiteral(" 100 KB free disk space available for the Drevlin directory "
                                                  "G:\\Drevlin\\SG4...")}
        << false;
    // The amount is 50 GB in KB: 50 x 1024 x 1024 = 52428800. So the folder has plenty free and is
    // refused because of the logs waiting to be copied.
    QTest::newRow("Drevlin space too low for the pending logs")
        << "spaceLogs"
        << QStringList{kSpaceLow + QStringLiteral(" 52428800 KB free disk space available for the Drevlin directory "
                                                  "G:\\Drevlin\\SG4...")}
        << false;
    QTest::newRow("Drevlin directory on a LUN of its own, space low")
        << "spaceOwnLun"
        << QStringList{kSpaceLow + QStringLiteral(" 100 KB free disk space available for the Drevlin directory "
                                                  "H:\\Drevlin\\SG4...")}
        << false;
    // The same shortage as in the row "Drevlin space low", but in verify mode, where it must not
    // stop the run.
    QTest::newRow("Drevlin space is not asked when verifying") << "spaceLowVerify" << QStringList{} << true;
    QTest::newRow("cluster group moved before the space check, not reconnected")
        << "clusterMoved" << QStringList{kClusterMoved, kRelaunch} << false;
}

void TestKovarinView::backupNowRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, boxes);
    QFETCH(bool, runs);
    // The kind may carry a value after a colon, as in "count:255" or "shortAge:Yes"; without a
    // colon the value is empty.
    const QString what = kind.section(QLatin1Char(':'), 0, 0);
    const QString value = kind.section(QLatin1Char(':'), 1);

    KVR_EXCHANGE_INFO info = what == QLatin1String("fiveSets")   ? SeparateGroups(5)
                           : what == QLatin1String("fourSets") ? SeparateGroups(4)
                                                               : VolumeSets();
    if (what == QLatin1String("running") || what == QLatin1String("storeNo") || what == QLatin1String("storeYes"))
        info.storeRunning = 0;
    // The VLD folder is set for the store rows too. After No it must not be mentioned, and after
    // Yes it is the next box, so the two rows show where the question stands.
    if (what == QLatin1String("storeNo") || what == QLatin1String("storeYes") || what == QLatin1String("serverVld")) {
        info.drevlinDir = QStringLiteral("H:\\Drevlin");
        info.drevlinLunType = KVR_LUN_VLD;
    }
    if (what == QLatin1String("groupDrevlinVld"))
        info.storageGroups[3].drevlinLunType = KVR_LUN_VLD;
    if (what == QLatin1String("groupVld") || what == QLatin1String("uncheckedVld"))
        info.storageGroups[3].onVldDisks = 1;
    // The folder and its root are changed together, so that SG4's Drevlin directory lies on a
    // drive that holds nothing else of the group.
    if (what == QLatin1String("spaceOwnLun")) {
        info.storageGroups[3].drevlinDir = QStringLiteral("H:\\Drevlin\\SG4");
        info.storageGroups[3].drevlinRoot = QStringLiteral("H:\\");
    }
    // "spaceLowVerify" begins with the same word and gets the small drives as well, otherwise that
    // row would prove nothing.
    const bool spaceLow = what.startsWith(QLatin1String("spaceLow")) || what == QLatin1String("fiveSets");
    SETUP(info, [&](HostBuilder& host) {
        if (spaceLow)
            host.freeSpace(QStringLiteral("G:\\"), 100).freeSpace(QStringLiteral("E:\\"), 100);
        if (what == QLatin1String("spaceOwnLun"))
            host.freeSpace(QStringLiteral("H:\\"), 100);
        if (what == QLatin1String("spaceLogs")) {
            // 20000 logs of 5 MB come to 100000 MB, almost twice the free space that the expected
            // message names.
            LabGroupOutcome many;
            many.pendingLogs = 20000; // 5 MB each: more than the 50 GB the disk has
            host.outcome(QStringLiteral("SG4"), many);
        }
        if (what == QLatin1String("noRecord"))
            host.fault(QStringLiteral("GetExchangeInfo"), E_FAIL);
        if (what == QLatin1String("clusterMoved"))
            host.cluster(QStringLiteral("NODEA"), QStringLiteral("NODEB"));
    });
    // The first load already reports the missing record. That box belongs to the activation and is
    // dealt with before the press that is being tested.
    if (what == QLatin1String("noRecord"))
        m_boxes->expectPrefix(kLoadFailed);
    ACTIVATE();
    NO_BOX_PROBLEMS();

    // The choices, as a user makes them.
    if (what == QLatin1String("count")) {
        control<QRadioButton>(Id::InExcessOf)->click();
        m_view->m_comboKeepCount->setEditText(value);
    } else if (what == QLatin1String("days")) {
        m_view->m_comboKeepDays->setEditText(value);
    } else if (what == QLatin1String("shortAge")) {
        m_view->m_comboKeepDays->setEditText(QStringLiteral("0.0001"));
    } else if (what == QLatin1String("serverVld")) {
        control<QRadioButton>(Id::InExcessOf)->click();
        // A second problem next to the VLD folder: the count of 0 must not be the one reported.
        m_view->m_comboKeepCount->setEditText(QStringLiteral("0"));
    } else if (what == QLatin1String("uncheckedVld")) {
        m_view->m_comboKeepDays->setEditText(QStringLiteral("0"));
    } else if (what == QLatin1String("verifyCount") || what == QLatin1String("spaceLowVerify")) {
        control<QRadioButton>(Id::VerifyMode)->click();
        // "spaceLowVerify" brings no value and keeps the count that the form shows.
        if (!value.isEmpty())
            m_view->m_comboVerifyCount->setEditText(value);
    }
    if (what == QLatin1String("fiveSets") || what == QLatin1String("fourSets")) {
        toggle(serverNode());
    } else if (what == QLatin1String("uncheckedVld") || what == QLatin1String("mismatch")) {
        toggle(group(QStringLiteral("SG1")));
    } else if (what != QLatin1String("nothing") && what != QLatin1String("count") && what != QLatin1String("days")
               && what != QLatin1String("noRecord")) {
        // Kinds that must be refused before the selection matters, or because of an empty one,
        // check nothing. All others need a checked group, or they would stop at the request to
        // select one.
        toggle(group(QStringLiteral("SG4")));
    }
    // Takes a group row away behind the view's back, so the tree has one group fewer than the
    // record.
    if (what == QLatin1String("mismatch"))
        QVERIFY(tree()->DeleteItem(group(QStringLiteral("SG4"))));
    if (what == QLatin1String("running"))
        m_frame->Connection().SetOperationRunning(1);
    // Set after the load, so that the cluster question comes from pressing the button and not from
    // the activation.
    if (what == QLatin1String("clusterMoved")) {
        EditState(m_frame->Connection(), [](CConnectionState& st) {
            st.m_bCluster = true;
            st.m_strClusterOwnerNode = QStringLiteral("NODEA");
        });
    }
    // In the "running" row this is already set. A refusal must leave it as it was: neither release
    // another operation's hold nor take one.
    const BOOL runningBefore = m_frame->Connection().OperationRunning();

    // Boxes are queued in the order they must appear. The two questions with a Yes row and a No
    // row get that answer and the rest get OK, which for the cluster question means not
    // reconnecting; the advice to start the program again follows.
    for (const QString& box : boxes) {
        if (box.endsWith(QLatin1String("...")))
            m_boxes->expectPrefix(box.chopped(3));
        else
            m_boxes->expect(box, box == kStoreQuestion       ? (what == QLatin1String("storeYes") ? IDYES : IDNO)
                                 : box == kShortAgeQuestion ? (value == QLatin1String("Yes") ? IDYES : IDNO)
                                                            : IDOK);
    }
    pressBackupNow();
    NO_BOX_PROBLEMS();

    if (runs) {
        // The press opens the dialog in its Ready state and already counts as a running operation.
        // Closing it without a start has to release that, or the next operation would be refused.
        QVERIFY(m_view->m_pStatusDlg);
        QCOMPARE(m_view->m_pStatusDlg->CurrentState(), CInfoDlg::State::Ready);
        QVERIFY(m_frame->Connection().OperationRunning());
        m_view->m_pStatusDlg->CloseButton()->click();
        QVERIFY(!m_frame->Connection().OperationRunning());
        NO_BOX_PROBLEMS();
        return;
    }
    QVERIFY(!m_view->m_pStatusDlg);
    QCOMPARE(m_frame->Connection().OperationRunning(), runningBefore);
    // A refused press must not store the choices that were on the form at that moment.
    for (const QString& name : kWriteBackValues)
        QVERIFY2(StoredWriteBack(name) == QLatin1String("absent"), qPrintable(name));
}

void TestKovarinView::partialFarlinkWarning_data()
{
    QTest::addColumn<int>("sg4State");     // SG4 is always checked
    QTest::addColumn<int>("setState");     // SG1 to SG3
    QTest::addColumn<bool>("setChecked");
    QTest::addColumn<int>("drevlinOnFarlink");
    QTest::addColumn<bool>("updateOff");   // the user clears 1222
    QTest::addColumn<int>("storedNoWarn"); // -1 none
    QTest::addColumn<QString>("button");   // empty: the warning is not shown
    QTest::addColumn<bool>("tick");
    QTest::addColumn<int>("noWarnAfter");  // -1 none

    const int all = KVR_FARLINK_ALL, partial = KVR_FARLINK_PARTIAL, none = KVR_FARLINK_NONE;
    // The warning depends on the checked groups and on the Drevlin directory. Here SG4 is the one
    // partly replicated, and Yes with the box ticked stores 1.
    QTest::newRow("a checked group partly replicated, Yes with the box")
        << partial << none << false << 1 << false << -1 << "Yes" << true << 1;
    // The box counts with No as well: the backup stops, but the wish not to see the warning again
    // is still stored.
    QTest::newRow("a checked group without Farlink, No with the box")
        << none << all << true << 1 << false << -1 << "No" << true << 1;
    // All groups are fully replicated, and the Drevlin directory alone is enough for the warning.
    // Answering without a tick writes 0, so the value exists afterwards.
    QTest::newRow("all replicated, Drevlin not on Farlink, No")
        << all << all << true << 0 << false << -1 << "No" << false << 0;
    QTest::newRow("stored 0 still warns, Yes") << partial << none << false << 1 << false << 0 << "Yes" << false << 0;
    QTest::newRow("all replicated and the Drevlin directory too")
        << all << all << true << 1 << false << -1 << "" << false << -1;
    // SG1 to SG3 are partly replicated but not checked, so they give no reason to warn.
    QTest::newRow("an unchecked group does not count")
        << all << partial << false << 1 << false << -1 << "" << false << -1;
    QTest::newRow("no Farlink update") << partial << none << false << 1 << true << -1 << "" << false << -1;
    QTest::newRow("told not to show again") << partial << none << false << 1 << false << 1 << "" << false << 1;
}

void TestKovarinView::partialFarlinkWarning()
{
    QFETCH(int, sg4State);
    QFETCH(int, setState);
    QFETCH(bool, setChecked);
    QFETCH(int, drevlinOnFarlink);
    QFETCH(bool, updateOff);
    QFETCH(int, storedNoWarn);
    QFETCH(QString, button);
    QFETCH(bool, tick);
    QFETCH(int, noWarnAfter);

    // -1 in the table means that the value is left out of the registry, which is a different start
    // from a stored 0.
    if (storedNoWarn >= 0)
        StoreDword(QStringLiteral("NoWarnOnPartialFarlink"), DWORD(storedNoWarn));
    KVR_EXCHANGE_INFO info = VolumeSets();
    for (int i = 0; i < 3; ++i)
        info.storageGroups[size_t(i)].farlinkState = quint32(setState);
    info.storageGroups[3].farlinkState = quint32(sg4State);
    info.drevlinOnFarlink = drevlinOnFarlink;
    SETUP(info);
    ACTIVATE();
    // In each row some group or the Drevlin directory is replicated, so the update box must be
    // usable. Otherwise a missing warning could be due to the box alone.
    QVERIFY(control(Id::UpdateFarlink)->isEnabled());
    if (updateOff)
        control<QCheckBox>(Id::UpdateFarlink)->click();
    toggle(group(QStringLiteral("SG4")));
    // Checking SG1 brings SG2 and SG3 with it, so the state given to the three counts as a whole.
    if (setChecked)
        toggle(group(QStringLiteral("SG1")));

    ModalDriver driver(10000);
    QString shownText;
    if (!button.isEmpty()) {
        // The press below does not return until the warning is closed, so the step that answers it
        // has to be set up first; it runs inside the dialog's own event loop.
        driver.onNext([&](QWidget* w) {
            auto* dlg = qobject_cast<CMsgCheckDlg*>(w);
            QVERIFY(dlg);
            // Copied while the dialog exists, as it may be gone once the button was clicked. The
            // comparison is made after the press.
            shownText = dlg->MessageLabel()->text();
            if (tick)
                dlg->CheckBox()->click();
            ModalDriver::click(w, button);
        });
    }
    pressBackupNow();
    QVERIFY2(m_strayModal.isEmpty(), qPrintable(m_strayModal));
    QVERIFY(driver.finished());
    if (!button.isEmpty())
        QCOMPARE(shownText, kPartialFarlink);
    const std::optional<DWORD> noWarn = StoredDword(QStringLiteral("NoWarnOnPartialFarlink"));
    QCOMPARE(noWarn ? int(*noWarn) : -1, noWarnAfter);

    // A row without a warning has an empty button and goes on, just like one answered with Yes.
    const bool goesOn = button != QLatin1String("No");
    QCOMPARE(bool(m_view->m_pStatusDlg), goesOn);
    QCOMPARE(m_frame->Connection().OperationRunning(), goesOn ? 1 : 0);
    // A stop before the write-back leaves the stored choices alone.
    QCOMPARE(StoredWriteBack(QStringLiteral("KeepLastNSnapshotOpt")),
             goesOn ? QStringLiteral("0") : QStringLiteral("absent"));
    if (goesOn)
        m_view->m_pStatusDlg->CloseButton()->click();
    NO_BOX_PROBLEMS();
}

void TestKovarinView::requestFromTheControls_data()
{
    QTest::addColumn<QString>("choices");     // what the user sets
    QTest::addColumn<QString>("environment"); // the frame's settings
    QTest::addColumn<QString>("request");     // the request's fields
    QTest::addColumn<QString>("stored");      // the write-back values afterwards

    // Stored beforehand: KeepLastNSnapshot 20, KeepLastNSnapshotOlder "3",
    // VerifyLastNSnapshot 9.
    QTest::newRow("backup, delete by age, VSS, throttled")
        << "mode=backup delete=1 rule=0 days=2.5 mgmt=1 skip=1 retain=1"
        << "vss=1 throttle=1 io=7 mount=M:\\Mounts noSwitch=0"
        << "number=2.5 rule=0 verifyAfter=1 skip=1 runVerify=1 delete=1 naming=1 noRetain=0 farlink=0 noSwitch=0 "
           "mount=M:\\Mounts io=7 mgmt=1"
        << "Opt=0 Keep=20 Older=\"2.5\" Verify=9";
    // Shows what the environment overrides: without VSS skip=1 becomes 0, with throttling off the
    // count 7 becomes 0, and the one-character folder M is dropped. Deleting by count stores 12
    // and leaves the stored age "3" alone.
    QTest::newRow("backup, delete by count, no VSS, unique names")
        << "mode=backup delete=1 rule=1 count=12 mgmt=2 skip=1 retain=0 useRecent=0"
        << "vss=0 throttle=0 io=7 mount=M noSwitch=1"
        << "number=12 rule=1 verifyAfter=1 skip=0 runVerify=1 delete=1 naming=0 noRetain=1 farlink=0 noSwitch=1 "
           "mount= io=0 mgmt=2"
        << "Opt=1 Keep=12 Older=\"3\" Verify=9";
    // With deletion off the request carries 8, neither the typed 12 nor the stored 20, and the
    // stored count stays at 20. The rule is still written back.
    QTest::newRow("backup without deletion or verification")
        << "mode=backup delete=0 rule=1 count=12 mgmt=0 verifyAfter=0"
        << "vss=1 throttle=0 io=0 mount= noSwitch=1"
        << "number=8 rule=1 verifyAfter=0 skip=0 runVerify=0 delete=0 naming=1 "
           "noRetain=1 farlink=0 noSwitch=1 mount= io=0 mgmt=0"
        << "Opt=1 Keep=20 Older=\"3\" Verify=9";
    // A verify run takes its number from the verify count and verifies although the box for
    // backups is cleared. Entry 3 of the list stands for 4, "All". The rule is not written and
    // stays absent; only the verify count is stored.
    QTest::newRow("verify all, verification after backup cleared")
        << "mode=verify delete=1 rule=0 verify=3 mgmt=3 verifyAfter=0"
        << "vss=1 throttle=1 io=3 mount= noSwitch=1"
        << "number=3 rule=0 verifyAfter=0 skip=0 runVerify=1 delete=1 naming=1 noRetain=0 farlink=0 noSwitch=1 "
           "mount= io=3 mgmt=4"
        << "Opt=absent Keep=20 Older=\"3\" Verify=3";
    QTest::newRow("Farlink update") << "mode=backup delete=1 rule=0 days=7 mgmt=0 farlinkPresent=1"
                                    << "vss=1 throttle=0 io=0 mount= noSwitch=1"
                                    << "number=7 rule=0 verifyAfter=1 skip=0 runVerify=1 delete=1 naming=1 noRetain=0 "
                                       "farlink=1 noSwitch=1 mount= io=0 mgmt=0"
                                    << "Opt=0 Keep=20 Older=\"7\" Verify=9";
}

void TestKovarinView::requestFromTheControls()
{
    QFETCH(QString, choices);
    QFETCH(QString, environment);
    QFETCH(QString, request);
    QFETCH(QString, stored);
    const auto parse = [](const QString& text) {
        QMap<QString, QString> m;
        // Everything after the first equals sign is the value, so "mount=" gives an empty one.
        // Blanks separate the pairs and so cannot be part of a value.
        for (const QString& pair : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            m.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        return m;
    };
    const auto c = parse(choices);
    const auto env = parse(environment);

    // These differ from the defaults 8, 7 and 5. Afterwards it can be seen for each value whether
    // it was written, left alone or replaced by a default.
    StoreDword(QStringLiteral("KeepLastNSnapshot"), 20);
    StoreString(QStringLiteral("KeepLastNSnapshotOlder"), QStringLiteral("3"));
    StoreDword(QStringLiteral("VerifyLastNSnapshot"), 9);
    if (c.contains(QStringLiteral("useRecent")))
        StoreDword(QStringLiteral("UseRecent"), c.value(QStringLiteral("useRecent")).toUInt());
    KVR_EXCHANGE_INFO info = VolumeSets();
    if (c.value(QStringLiteral("farlinkPresent")) == QLatin1String("1")) {
        info.storageGroups[3].farlinkState = KVR_FARLINK_ALL;
        info.drevlinOnFarlink = 1;
    }
    SETUP(info);
    { CVerificationSettings v = m_frame->Connection().Verification(); v.m_strVerificationServer = QStringLiteral("VERIFY01"); m_frame->Connection().SetVerification(v); }
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_bVssMode = env.value(QStringLiteral("vss")).toInt(); });
    { CVerificationSettings v = m_frame->Connection().Verification(); v.m_bThrottleEnabled = env.value(QStringLiteral("throttle")).toInt(); m_frame->Connection().SetVerification(v); }
    { CVerificationSettings v = m_frame->Connection().Verification(); v.m_nThrottleIoCount = env.value(QStringLiteral("io")).toUInt(); m_frame->Connection().SetVerification(v); }
    { CVerificationSettings v = m_frame->Connection().Verification(); v.m_strMountPointDir = env.value(QStringLiteral("mount")); m_frame->Connection().SetVerification(v); }
    { CVerificationSettings v = m_frame->Connection().Verification(); v.m_bNoMountPointSwitch = env.value(QStringLiteral("noSwitch")).toInt(); m_frame->Connection().SetVerification(v); }
    ACTIVATE();
    // The computer was set in the connection before the activation, so the field shows that the
    // form takes it from there.
    QCOMPARE(control<QLineEdit>(Id::VerifyServer)->text(), QStringLiteral("VERIFY01"));
    toggle(group(QStringLiteral("SG4")));

    // The controls, as a user sets them.
    if (c.value(QStringLiteral("verifyAfter")) == QLatin1String("0"))
        control<QCheckBox>(Id::VerifyAfterBackup)->click();
    // Chosen before the deletion box is cleared further down, while the rule buttons can still be
    // clicked.
    control<QRadioButton>(c.value(QStringLiteral("rule")) == QLatin1String("1") ? Id::InExcessOf : Id::OlderThan)
        ->click();
    if (c.contains(QStringLiteral("count")))
        m_view->m_comboKeepCount->setEditText(c.value(QStringLiteral("count")));
    if (c.contains(QStringLiteral("days")))
        m_view->m_comboKeepDays->setEditText(c.value(QStringLiteral("days")));
    if (c.value(QStringLiteral("delete")) == QLatin1String("0"))
        control<QCheckBox>(Id::DeleteBackups)->click();
    if (c.contains(QStringLiteral("retain")))
        m_view->m_bRetainUpToMinute = c.value(QStringLiteral("retain")).toInt(); // Advanced Options
    m_view->m_bSkipTruncatedLogs = c.value(QStringLiteral("skip")).toInt();       // Advanced Options
    if (c.value(QStringLiteral("mode")) == QLatin1String("verify")) {
        control<QRadioButton>(Id::VerifyMode)->click();
        m_view->m_comboVerifyCount->setEditText(c.value(QStringLiteral("verify")));
    }
    // Comes after the choice of mode, because entry 3 exists in verify mode only.
    m_view->m_comboMgmtGroup->setCurrentIndex(c.value(QStringLiteral("mgmt")).toInt());

    std::unique_ptr<KVR_BACKUP_REQUEST> r;
    // Filled with letters, so that finding them empty afterwards proves that the call cleared
    // them.
    QString computer = QStringLiteral("x"), program = QStringLiteral("y"), arguments = QStringLiteral("z");
    QVERIFY(m_view->BuildBackupRequest(r, computer, program, arguments));
    NO_BOX_PROBLEMS();
    QVERIFY(r);
    QVERIFY(computer.isEmpty() && program.isEmpty() && arguments.isEmpty());
    // One entry for each group in the order of the record, with 1 for a checked group. SG4 alone
    // is checked.
    QCOMPARE(m_view->m_pSelected, std::vector<DWORD>({0, 0, 0, 1}));

    QCOMPARE(r->exchangeServer, kServer);
    QCOMPARE(r->verificationComputer, QStringLiteral("VERIFY01"));
    QVERIFY(r->reportName.isEmpty());
    QVERIFY(r->groupNames.isEmpty());
    QCOMPARE(r->runCommand, 0);
    // Each arg call fills the lowest-numbered marker that is left, so the calls must keep the
    // order of the markers. Joining all fields into one text shows all differences of a row at
    // once.
    const QString got =
        QStringLiteral("number=%1 rule=%2 verifyAfter=%3 skip=%4 runVerify=%5 delete=%6 naming=%7 noRetain=%8 "
                       "farlink=%9 noSwitch=%10 mount=%11 io=%12 mgmt=%13")
            .arg(double(r->retentionValue))
            .arg(r->retentionRule)
            .arg(r->verifyAfterBackup)
            .arg(r->skipTruncatedLogs)
            .arg(r->verifyBackedUpLogs)
            .arg(r->deleteOlderBackups)
            .arg(r->naming)
            .arg(r->noRetainUpToMinute)
            .arg(r->updateFarlink)
            .arg(r->noMountPointSwitch)
            .arg(r->mountPointDir)
            .arg(r->throttleIoCount)
            .arg(r->managementGroup);
    QCOMPARE(got, request);

    const QString written = QStringLiteral("Opt=%1 Keep=%2 Older=%3 Verify=%4")
                                .arg(StoredWriteBack(QStringLiteral("KeepLastNSnapshotOpt")),
                                     StoredWriteBack(QStringLiteral("KeepLastNSnapshot")),
                                     StoredWriteBack(QStringLiteral("KeepLastNSnapshotOlder")),
                                     StoredWriteBack(QStringLiteral("VerifyLastNSnapshot")));
    // Building the request is what writes the choices back. No dialog was opened and no run
    // started before this comparison.
    QCOMPARE(written, stored);
}

void TestKovarinView::backupAndVerifyRuns()
{
    // The delay for each step keeps the run going long enough for the reload and the refused press
    // in the middle of it.
    SETUP(VolumeSets(), [](HostBuilder& host) { host.stepDelay(50); });
    ACTIVATE();
    toggle(group(QStringLiteral("SG1")));
    QCOMPARE(groupStates(), QStringLiteral("SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]"));

    pressBackupNow();
    NO_BOX_PROBLEMS();
    // A QPointer, since the test later waits for this dialog to be deleted and has to notice it
    // without touching a dead object.
    QPointer<CInfoDlg> dlg = m_view->m_pStatusDlg.data();
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Ready);
    QVERIFY(m_frame->Connection().OperationRunning());

    // Another Backup Now while the dialog is open is refused.
    m_boxes->expect(kBusy);
    pressBackupNow();
    NO_BOX_PROBLEMS();
    // The refused press must leave the open dialog in place and not put another one there.
    QCOMPARE(m_view->m_pStatusDlg.data(), dlg.data());

    dlg->StartButton()->click();
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);
    // A reload while the run is active: the run keeps its own copies.
    QVERIFY(m_frame->Router()->route(Cmd::Refresh));
    QVERIFY(m_view->m_pExchangeInfo);
    // The reload has dropped all checks while the run continues. Had the run read the tree or the
    // view's record, it would now have nothing to back up.
    QCOMPARE(groupStates(), QStringLiteral("SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]"));
    m_boxes->expect(kBusy);
    // Checks a group first, so that the press meets the running operation and not an empty
    // selection.
    toggle(group(QStringLiteral("SG4")));
    pressBackupNow();
    NO_BOX_PROBLEMS();
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);
    // The box comes up when the run ends, during the wait on the next line, so it is expected
    // before the wait begins.
    m_boxes->expect(kBackupDone);
    QVERIFY(QTest::qWaitFor([&] { return dlg->CurrentState() == CInfoDlg::State::Finished; }, 60000));
    NO_BOX_PROBLEMS();
    dlg->CloseButton()->click();
    QVERIFY(!dlg->isVisible());
    QVERIFY(!m_frame->Connection().OperationRunning());

    // SG1 to SG3 have a new backup, SG4 none.
    const std::optional<LabHost> host = lab().host(kServer);
    QVERIFY(host);
    QStringList backedUp;
    for (const LabCatalogueGroup& g : host->catalogue)
        if (!g.backups.empty())
            backedUp << g.name;
    backedUp.sort();
    // The names are sorted, so the order of the lab's catalogue does not matter. SG4, which was
    // checked during the run, must not be among them.
    QCOMPARE(backedUp, QStringList({QStringLiteral("SG1"), QStringLiteral("SG2"), QStringLiteral("SG3")}));
    // Close has hidden the dialog but not deleted it, so it can still be asked for the name of its
    // report.
    const QString report = lab().reportFile(kServer, QStringLiteral("Backup"), kServer, dlg->ReportName(), nullptr);
    QVERIFY2(QFile::exists(report), qPrintable(report));

    // After Close the next Backup Now replaces the old dialog.
    pressBackupNow();
    NO_BOX_PROBLEMS();
    QVERIFY(m_view->m_pStatusDlg);
    QVERIFY(m_view->m_pStatusDlg.data() != dlg.data());
    // The old dialog is deleted through the event loop and not during the press, so the test waits
    // for the pointer to turn null.
    QTRY_VERIFY(!dlg);
    m_view->m_pStatusDlg->CloseButton()->click();
    QVERIFY(!m_frame->Connection().OperationRunning());

    // Verify Now over the new backups.
    control<QRadioButton>(Id::VerifyMode)->click();
    // SG4 is still checked from the press during the run, so this toggle takes it off again. SG1
    // then brings in its set, the groups that now have a backup to verify.
    toggle(group(QStringLiteral("SG4")));
    toggle(group(QStringLiteral("SG1")));
    QCOMPARE(groupStates(), QStringLiteral("SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]"));
    pressBackupNow();
    NO_BOX_PROBLEMS();
    QPointer<CInfoDlg> verify = m_view->m_pStatusDlg.data();
    QVERIFY(verify);
    QCOMPARE(verify->CurrentState(), CInfoDlg::State::Ready);
    QVERIFY(m_frame->Connection().OperationRunning());
    // The verify count is stored by the press, before the run is started; 5 is the default that
    // the form showed.
    QCOMPARE(StoredWriteBack(QStringLiteral("VerifyLastNSnapshot")), QStringLiteral("5"));
    m_boxes->expect(kVerifyDone);
    verify->StartButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return verify->CurrentState() == CInfoDlg::State::Finished; }, 60000));
    NO_BOX_PROBLEMS();
    QVERIFY(verify->StatusText().contains(QLatin1String("SG3")));
    verify->CloseButton()->click();
    QVERIFY(!m_frame->Connection().OperationRunning());
}

// --- Connect, Exchange 5.5, help -----------------------------------------

void TestKovarinView::reloadWhileAStepWaits_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("afterStep"); // the groups when the step has ended
    // SG2 was clicked and is unchecked, the others keep their checks. The answer has to be applied
    // to the rows it was asked about, although a reload was requested in the meantime.
    QTest::newRow("volume-set question, Yes")
        << "volumeSet:yes" << "SG1=2[3,3] SG2=1[4] SG3=2[3] SG4=2[3]";
    QTest::newRow("volume-set question, No") << "volumeSet:no" << "SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=2[3]";
    QTest::newRow("Drevlin space box of Backup Now") << "space" << "SG1=2[3,3] SG2=2[3] SG3=2[3] SG4=1[4]";
    // After a first load nothing is checked, so the expected states are those of a new tree.
    QTest::newRow("cluster check of the first load") << "cluster" << "SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]";
}

void TestKovarinView::reloadWhileAStepWaits()
{
    QFETCH(QString, step);
    QFETCH(QString, afterStep);
    const bool cluster = step == QLatin1String("cluster");
    const bool space = step == QLatin1String("space");
    SETUP(VolumeSets(), [&](HostBuilder& host) {
        // Only E: is small, the drive of volume 1, so checking SG1 is what leads to the space box.
        if (space)
            host.freeSpace(QStringLiteral("E:\\"), 100);
        if (cluster)
            host.fault(QStringLiteral("CheckClusterGroupOwner"), E_FAIL,
                       QStringLiteral("The cluster does not answer."));
    });
    // A reload asked for while the step waits on its box, as a worker's
    // refresh message that arrives then.
    QString trigger;
    // Grows with each box that begins with the trigger, but just the first one asks for a reload.
    // A final value of 1 therefore also proves that the box was shown once.
    int reloadsAsked = 0;
    // The observer is called while a box is waiting for its answer, which puts the reload into the
    // middle of the step.
    m_boxes->setObserver([&](const QString& text, unsigned) {
        if (!trigger.isEmpty() && text.startsWith(trigger) && reloadsAsked++ == 0)
            m_frame->RefreshViews(Tab::Backup);
    });
    const QString unchecked = QStringLiteral("SG1=1[4,4] SG2=1[4] SG3=1[4] SG4=1[4]");

    if (cluster) {
        // Set before the activation, unlike in the refusal test, because here the load itself has
        // to come upon the cluster.
        EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_bCluster = 1; });
        trigger = kClusterUnknown;
        m_boxes->expectPrefix(kClusterUnknown);
        m_boxes->expect(QStringLiteral("Do you want to continue?"), IDYES);
        ACTIVATE();
        NO_BOX_PROBLEMS();
        QCOMPARE(reloadsAsked, 1);
        // The load that was waiting answers the reload: one tree, no
        // second round of questions.
        QTest::qWait(50);
        // The short wait gives a reload left in the queue time to run. It would ask about the
        // cluster again and raise this number above 2.
        QCOMPARE(m_boxes->shown().size(), 2);
        QCOMPARE(tree()->GetRootItem()->childCount(), 2);
        QCOMPARE(groupStates(), afterStep);
        QVERIFY(m_view->m_bTreeLoaded);
        NO_BOX_PROBLEMS();
        return;
    }

    ACTIVATE();
    if (space) {
        toggle(group(QStringLiteral("SG1")));
        trigger = kSpaceLow;
        m_boxes->expectPrefix(kSpaceLow);
        pressBackupNow();
        QVERIFY(!m_view->m_pStatusDlg);
        // The refused backup must give its hold on the connection back, even though a reload was
        // requested while its box was open.
        QVERIFY(!m_frame->Connection().OperationRunning());
    } else {
        toggle(group(QStringLiteral("SG1")));
        toggle(group(QStringLiteral("SG4")));
        // The text is both the sign for the observer and the box to be answered, so the reload is
        // asked for exactly while this question is open.
        trigger = VolumeSetQuestion(QStringLiteral("SG2"));
        m_boxes->expect(trigger, step.endsWith(QLatin1String("yes")) ? IDYES : IDNO);
        toggle(group(QStringLiteral("SG2")));
    }
    NO_BOX_PROBLEMS();
    QCOMPARE(reloadsAsked, 1);
    // The step ends on the rows it started with; the reload follows it.
    QCOMPARE(groupStates(), afterStep);
    // Looked at before and after the reload: a second copy of the servers would show as more than
    // two children.
    QCOMPARE(tree()->GetRootItem()->childCount(), 2);
    // The postponed reload arrives through the event loop and drops the checks, so the test waits
    // until all groups are unchecked.
    QTRY_COMPARE(groupStates(), unchecked);
    QCOMPARE(tree()->GetRootItem()->childCount(), 2);
    QVERIFY(m_view->m_pExchangeInfo);
    NO_BOX_PROBLEMS();
}

void TestKovarinView::connectToKnownServer_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("answer");
    QTest::newRow("declined") << false << int(IDNO);
    // No question is asked in this row, so the answer is a filler. As it is not IDYES, the test
    // ends on the branch where nothing changed.
    QTest::newRow("refused while an operation runs") << true << 0;
    QTest::newRow("accepted") << false << int(IDYES);
}

void TestKovarinView::connectToKnownServer()
{
    QFETCH(bool, running);
    QFETCH(int, answer);
    ExchangeBuilder other(kOther);
    // A single group with a name that EXCH01 does not have, so the tree shows beyond doubt which
    // server it was loaded from.
    other.group(QStringLiteral("SGX")).volumes({4});
    const KVR_EXCHANGE_INFO otherInfo = other.build();
    SETUP(VolumeSets(), [&](HostBuilder& host) {
        host.host(kOther).kind(KVR_INIT_KIND_VSS).drives(kDrives).reportFolder(kReportFolder, kOther).exchange(otherInfo);
    });
    ACTIVATE();
    tree()->SelectItem(known(kOther));
    m_frame->Connection().SetOperationRunning(running);
    if (running)
        m_boxes->expect(kBusyConnect);
    else
        m_boxes->expect(ConnectQuestion(kOther), answer);
    m_view->OnCmdMsg(KovarinViewCmd::Connect);
    NO_BOX_PROBLEMS();
    // Covers the declined and the refused row: name and tree stay as they were, and no box
    // followed the first one.
    if (answer != IDYES) {
        QCOMPARE(m_frame->Connection().ServerName(), kServer);
        QCOMPARE(tree()->GetItemText(serverNode()), kServer);
        QCOMPARE(m_boxes->shown().size(), 1);
        return;
    }
    QCOMPARE(m_frame->Connection().ServerName(), kOther);
    // Accepting connects and loads at once, with no further activation. The tree, the connection
    // and the window title must agree on the new server.
    QVERIFY(m_view->m_bTreeLoaded);
    QCOMPARE(tree()->GetItemText(serverNode()), kOther);
    QCOMPARE(serverNode()->childCount(), 1);
    QVERIFY(group(QStringLiteral("SGX")));
    QCOMPARE(m_frame->windowTitle(), QStringLiteral("Kovarin for Exchange - [EXCH02]"));
}

void TestKovarinView::exchange55FirstActivation_data()
{
    QTest::addColumn<bool>("firstLoadFails");
    QTest::newRow("the first load succeeds") << false;
    QTest::newRow("the first load fails, the next first activation loads") << true;
}

void TestKovarinView::exchange55FirstActivation()
{
    QFETCH(bool, firstLoadFails);
    SETUP(VolumeSets());
    QWidget* top = control(Id::TopLabel);
    auto* verifyAfter = control<QCheckBox>(Id::VerifyAfterBackup);
    auto* verifyMode = control<QRadioButton>(Id::VerifyMode);
    QWidget* count = control(Id::VerifyCount);
    QVERIFY(top && verifyAfter && verifyMode && count);
    // Texts and places are taken before the first activation, since that is what changes them.
    const QString texts[] = {qobject_cast<QLabel*>(top)->text(), verifyAfter->text(), verifyMode->text()};
    const QRect radio = verifyMode->geometry();
    const QRect combo = count->geometry();

    // The flag is set before the activation because the form is adapted then and not when the flag
    // changes.
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_bExchange55 = 1; });
    if (firstLoadFails) {
        EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_pServer = nullptr; });
        m_boxes->expect(kNotInitialised);
    }
    ACTIVATE();
    if (firstLoadFails) {
        // Still a first activation: it loads, and the form is changed once.
        QVERIFY(!m_view->m_bTreeLoaded);
        EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_pServer = CreateSimServer(kServer); });
        // The failed load did not use up the first activation. The sizes checked below would come
        // out wrong if the form had been changed both times.
        m_view->OnActivateView(TRUE_);
        QVERIFY(m_view->m_bTreeLoaded);
    }
    NO_BOX_PROBLEMS();
    // Only checks that the texts have changed, not what they say now.
    QVERIFY(qobject_cast<QLabel*>(top)->text() != texts[0]);
    QVERIFY(verifyAfter->text() != texts[1]);
    QVERIFY(verifyMode->text() != texts[2]);
    // The shorter radio text: the radio narrows and the count follows it.
    QCOMPARE(verifyMode->width(), radio.width() - (radio.width() / 2 - 15));
    // The combo moves left by one and a half times its width: at 40 pixels wide it moves by 60.
    // The radio button loses half its width less 15 pixels, so 200 becomes 115.
    QCOMPARE(count->x(), combo.x() - combo.width() * 3 / 2);
    // Measured after the change and compared again after each resize, so a layout that put one of
    // the two controls back in its old place would be noticed.
    const int gap = count->x() - verifyMode->geometry().right();
    const QString changed[] = {qobject_cast<QLabel*>(top)->text(), verifyAfter->text(), verifyMode->text()};

    // Only the first activation changes them.
    m_view->OnActivateView(TRUE_);
    // A second activation must neither set the texts again nor move the combo by another one and a
    // half widths.
    QCOMPARE(qobject_cast<QLabel*>(top)->text(), changed[0]);
    QCOMPARE(verifyMode->text(), changed[2]);
    QCOMPARE(count->x(), combo.x() - combo.width() * 3 / 2);

    // A resize keeps the move.
    const int y = count->y();
    m_frame->resize(m_frame->width() + 300, m_frame->height() + 200);
    // The layout follows the resize through the event loop. The vertical move tells that it has
    // run, and only then do the horizontal places mean anything.
    QTRY_VERIFY(count->y() != y);
    QCOMPARE(count->x() - verifyMode->geometry().right(), gap);
    QCOMPARE(count->x(), combo.x() - combo.width() * 3 / 2);
    QCOMPARE(verifyMode->width(), radio.width() - (radio.width() / 2 - 15));
    m_frame->resize(m_frame->width() - 300, m_frame->height() - 200);
    // Back at the old size the row returns to its old height, while the moved places stay.
    QTRY_COMPARE(count->y(), y);
    QCOMPARE(count->x() - verifyMode->geometry().right(), gap);
    NO_BOX_PROBLEMS();
}

void TestKovarinView::helpHitTest_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("expected");
    // Controls with a help topic of their own give 0x60000 plus their id, so 1110 gives 0x60456.
    // The tree, Backup Now and the empty form share 0x20065, and a point outside the view gives 0.
    QTest::newRow("delete check box") << "1110" << 0x60000 + 1110;
    QTest::newRow("verify count combo") << "1113" << 0x60000 + 1113;
    QTest::newRow("verification server") << "1116" << 0x60000 + 1116;
    QTest::newRow("tree") << "1000" << 0x20065;
    QTest::newRow("Backup Now") << "1002" << 0x20065;
    QTest::newRow("the form itself") << "form" << 0x20065;
    QTest::newRow("outside the view") << "outside" << 0;
}

void TestKovarinView::helpHitTest()
{
    QFETCH(QString, where);
    QFETCH(int, expected);
    SETUP(VolumeSets());
    ACTIVATE();
    QPoint at;
    if (where == QLatin1String("form")) {
        at = m_view->Form()->mapTo(m_view, QPoint(3, 3));
        // Makes sure that the point is on the bare form. If a control were moved into that corner,
        // the row would silently test the control instead.
        QCOMPARE(m_view->childAt(at), m_view->Form());
    } else if (where == QLatin1String("outside")) {
        // Five pixels past the right edge, in the view's own coordinates.
        at = QPoint(m_view->width() + 5, 5);
    } else {
        QWidget* c = control(where.toInt());
        QVERIFY(c);
        // The centre of the control, converted to the view's coordinates, which are the ones
        // OnHelpHitTest is given throughout this test.
        at = c->mapTo(m_view, c->rect().center());
    }
    QCOMPARE(m_view->OnHelpHitTest(at), DWORD(expected));
    NO_BOX_PROBLEMS();
}

// Widgets, focus and modal windows need a full application object, so this is not the guiless
// variant that the command line test uses.
QTEST_MAIN(TestKovarinView)
#include "tst_kovarinview.moc"
