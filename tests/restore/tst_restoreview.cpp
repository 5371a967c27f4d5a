// The restore tab against a lab catalogue: the tree, the details and the
// database check boxes, the refusals of Restore and Test Restore in the
// program's order, the commands (hidden ones too) and their refusals while
// an operation runs, and restores that run to the end in the status dialog,
// from a backup the backup tab has just made.

#include "app/mainframe.h"
#include "backup/kovarinview.h"
#include "connectionedit.h"
#include "platform/registry/profile.h"
#include "platform/win/messagebox.h"
#include "restore/delsinglebackdlg.h"
#include "restore/restoresourcedlg.h"
#include "restore/restoreview.h"
#include "sim/lab.h"
#include "support/exchangefixture.h"
#include "support/modaldriver.h"
#include "support/msgresponder.h"
#include "support/frametabtest.h"
#include "support/simtesthelpers.h"
#include "ui/infodlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

namespace Id = RestoreViewId;

// Backup puts its XML file and logs under this directory unless a caller passes another. A second
// group that reuses a snapshot name needs kDir2, as in singleDeletion, because the XML path is
// built from directory and name alone.
const QString kDir1 = QStringLiteral("M:\\Drevlin\\SG1");
const QString kDir2 = QStringLiteral("N:\\Drevlin\\SG2");

// These texts are spelled out here, unlike the RestoreRequestText constants, which come from the
// program's own header. A change of wording in the program must therefore be repeated here, or the
// tests that expect these boxes fail.
const QString kSelect = QStringLiteral("Please select a backup set by double clicking it.");
const QString kBusyRestore = QStringLiteral("Please complete the existing operation before starting this restore.");
const QString kBusyTest = QStringLiteral("Please complete the existing operation before starting this test.");
const QString kBusyPending = QStringLiteral("Please complete the pending operation before starting this operation.");
const QString kPressF5 = QStringLiteral("Please press F5 (refresh) when current running operation completes.");
// This text and the next serve twice: as the beginning of the closing message box and as a line of
// the status dialog's text.
const QString kRestoreDone = QStringLiteral("Restore of storage group completed successfully.");
const QString kTestDone = QStringLiteral("Test Storage Group Restore Successfully Completed.");

// A backup of the catalogue by name and states.
LabBackup Backup(const QString& name, quint32 dbState = KVR_VERIFY_PASSED, quint32 logState = KVR_VERIFY_PASSED,
                 const QString& dir = kDir1, quint32 kind = KVR_BACKUP_SNAPSHOT)
{
    // The name alone decides both identifiers: "b" gives the snapshot exchsnap__b, which is the
    // tree text, and the file M:\Drevlin\SG1\Drevlin__b.xml. The expected strings throughout the
    // tests are built on this pattern.
    LabBackup b;
    b.entry.kind = kind;
    b.entry.dbVerifyState = dbState;
    b.entry.logVerifyState = logState;
    b.entry.snapshotName = QStringLiteral("exchsnap__") + name;
    b.entry.drevlinFile = dir + QStringLiteral("\\Drevlin__") + name + QStringLiteral(".xml");
    // Two logs per backup give the "Log Name - 1" and "Log Name - 2" rows in details_data, which
    // show the file name without its directory.
    b.logs.paths = {dir + QStringLiteral("\\E0000001.log"), dir + QStringLiteral("\\E0000002.log")};
    // The date row of the details does not come from this time: details_data expects "Backup Date
    // and Time=b", the part of the snapshot name after its prefix.
    b.taken = QDateTime(QDate(2026, 6, 1), QTime(10, 0));
    return b;
}

// SG1 with two databases, SG2 with one.
KVR_EXCHANGE_INFO TwoGroups()
{
    // Two databases in SG1 are what the row states "3,3" and the line "Restore total 2 databases"
    // rest on. The EDB, STM and log paths expected in details_data are the builder's own, derived
    // from the group and database names.
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("SG1")).databases({QStringLiteral("Mailbox Store (SG1)"), QStringLiteral("Public Store (SG1)")});
    e.group(QStringLiteral("SG2")).databases({QStringLiteral("Mailbox Store (SG2)")});
    return e.build();
}

// The restore LUN keys of a group's databases.
std::function<void(LabHost&)> LunKeys(const QString& group, const QList<int>& keys)
{
    // Captured by value, because the function runs later, inside setUp, and must not depend on the
    // caller's arguments still being alive.
    return [group, keys](LabHost& h) {
        // The group has to exist in the host's Exchange information, as the result is used without
        // a check.
        KVR_STORAGE_GROUP* g = FindNamed(h.exchange->storageGroups, group);
        // The databases from TwoGroups are replaced, so there is one database per key, named DB1,
        // DB2 and so on.
        g->databases.clear();
        for (int i = 0; i < keys.size(); ++i) {
            KVR_DATABASE db;
            db.name = QStringLiteral("DB%1").arg(i + 1);
            db.edbPath = QStringLiteral("M:\\SG1\\DB%1.edb").arg(i + 1);
            // Databases with equal keys share a LUN and are checked and cleared together. A key of
            // -1 gives a row whose state cannot be changed; see databaseChecks_data.
            db.restoreLunKey = keys[i];
            g->databases.push_back(db);
        }
    };
}

} // namespace

// Drives the restore tab of a real frame over a simulated server. A test describes the lab with
// SETUP, loads the tree with ACTIVATE, picks a backup with choose and then presses a button or
// sends a command. Message boxes have to be announced to m_boxes before the step that raises them,
// and NO_BOX_PROBLEMS afterwards checks that what came was what was announced.
class TestRestoreView : public FrameTabTest {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tree_data();
    void tree();
    void groupsBeyondSixteen();
    void details_data();
    void details();
    void databaseChecks_data();
    void databaseChecks();
    void restoreRefusals_data();
    void restoreRefusals();
    void requestFromTheView_data();
    void requestFromTheView();
    void commandsRefusedWhileRunning_data();
    void commandsRefusedWhileRunning();
    void deleteAndRegroupRules_data();
    void deleteAndRegroupRules();
    void singleDeletion();
    void hiddenCommands();
    void sourceDirectoryModes_data();
    void sourceDirectoryModes();
    void exchange55AndVssForm_data();
    void exchange55AndVssForm();
    void anotherServersBackups();
    void restoreRunsWhileTheTreeChanges();
    void backupThenRestore();
    void commandStates_data();
    void commandStates();
    void firstActivationWhileRunning();
    void helpIds_data();
    void helpIds();

private:
    // The extra function completes the lab before the frame opens. With vss false the host is of
    // the ESE kind and the connection is not in VSS mode.
    void setUp(const KVR_EXCHANGE_INFO& info, const std::function<void(HostBuilder&)>& extra = {}, bool vss = true);
    void activate();
    // Reads the view's own tree, so this and the helpers built on it need a finished setUp; before
    // that m_view is null.
    CStateTreeCtrl* treeCtrl() const { return m_view->m_treeGroups; }
    // Null as long as no catalogue has been listed. Tests use that to tell a tree that was not
    // loaded from one that is loaded but has no groups.
    HTREEITEM server() const { return treeCtrl()->GetRootItem(); }
    // Null when the tree is empty or has no such group.
    HTREEITEM group(const QString& name) const;
    // The backup item whose text is the snapshot name (or "backlogs__...").
    HTREEITEM backup(const QString& group, const QString& text) const;
    // Selects the item and double-clicks it, as the user chooses a backup.
    void choose(const QString& group, const QString& text);
    // The whole tree as one string, so that a single comparison covers order, texts and images.
    QString treeDump() const;
    // The rows come back as "heading=value" strings in display order.
    QStringList detailRows() const { return DetailRows(*m_view->m_listDetails); }
    // One number per database row, joined by commas: 2 is cleared, 3 is checked and 4 is fixed.
    QString rowStates() const;
    template <class T>
    T* control(int id) const
    {
        // Gives null when the id has no control or the control is of another type. Callers use the
        // result directly, so the type named must match the form.
        return qobject_cast<T*>(m_view->Control(id));
    }
    // Returned as a QPointer, so a caller's copy turns null if the dialog is destroyed while the
    // test still holds it.
    QPointer<CInfoDlg> dialog() const { return m_view->m_pStatusDlg.data(); }
    // Presses Restore, or Test Restore with its dialog answered by `onDialog`
    // (OK when none is given); the status dialog it opened, if any.
    QPointer<CInfoDlg> press(bool test, const ModalDriver::Action& onDialog = {});

    // Borrowed from the frame by setUp and reset in cleanup before the harness goes down.
    CRestoreView* m_view = nullptr;
    // Has to be set before SETUP, which copies it into the connection state.
    bool m_bExchange55 = false; // the next setUp's connection
};

void TestRestoreView::initTestCase() {}

// Qt Test runs this before each data row as well as before each function, so every row starts with
// a new harness and none sees the changes of the one before.
void TestRestoreView::init()
{
    startHarness();
    m_bExchange55 = false;
}

// Also runs after a failed test. What endHarness reports as a problem fails the row even if its
// own checks passed.
void TestRestoreView::cleanup()
{
    m_view = nullptr;
    const QString problems = endHarness();
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

// Builds the lab host, opens the frame on it and then puts the connection into the state a
// connected user would have. The order matters: the lab has to be complete before the frame opens,
// and the connection exists only once there is a frame.
void TestRestoreView::setUp(const KVR_EXCHANGE_INFO& info, const std::function<void(HostBuilder&)>& extra, bool vss)
{
    // The share name here and the report share set on the connection below belong together: both
    // name KovarinReport on the same server.
    HostBuilder& host = serverHost(info)
                            .kind(vss ? KVR_INIT_KIND_VSS : KVR_INIT_KIND_ESE)
                            .share(QStringLiteral("KovarinReport"), kReportFolder);
    // Runs on the same builder, so a test can add backups, shares or further hosts to the basic
    // server.
    if (extra)
        extra(host);
    openFrame();
    // A failed check inside openFrame returns from openFrame only. Without this test setUp would
    // go on and use a frame that may not be there.
    if (QTest::currentTestFailed())
        return;
    // Server object, names and modes are set in a single edit, so the connection does not pass
    // through a state in which the name and the server object disagree.
    EditState(m_frame->Connection(), [&](CConnectionState& st) {
        st.m_pServer = CreateSimServer(kServer);
        st.m_strServerName = kServer;
        st.m_strServerComputer = kServer;
        // The reports tab reloads with every view and reads the share.
        st.m_strReportShare = QStringLiteral("\\\\EXCH01\\KovarinReport\\");
        // Has to agree with the host kind chosen above, since both are derived from the same
        // argument.
        st.m_bVssMode = vss;
        st.m_bExchange55 = m_bExchange55;
    });
    QVERIFY(m_frame->Connection().ServerRef());
    // EXCH02 is a known server in all tests, but it has a catalogue of its own only in
    // anotherServersBackups.
    m_frame->Connection().m_lstExchangeServers = {{kServer, QStringLiteral("6.5.7638")},
                                                  {QStringLiteral("EXCH02"), QStringLiteral("6.5.7638")}};
    m_view = m_frame->RestoreView();
    QVERIFY(m_view);
    // The tests use the form's controls directly, which requires the view's first update to have
    // run.
    QVERIFY(m_view->m_bInitialUpdateDone);
}

// Shows the tab, makes the window active and then activates the view, which is the step that loads
// the catalogue. A message box or dialog caused by loading must be announced before this is
// called.
void TestRestoreView::activate()
{
    showTab(m_view);
    // As in setUp, a failure in showTab ends only showTab, so it has to be asked for here.
    if (QTest::currentTestFailed())
        return;
    // activateWindow is merely a request to the window system; the wait makes sure it has been
    // granted before the view is activated and the tests send keys.
    m_frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
    // A further call loads again if the first one could not; firstActivationWhileRunning relies on
    // this.
    m_view->OnActivateView(TRUE_);
}

// Walks the groups below the server item and returns the first whose text matches exactly. With no
// server item the loop does not start and the result is null.
HTREEITEM TestRestoreView::group(const QString& name) const
{
    for (HTREEITEM g = server() ? treeCtrl()->GetChildItem(server()) : nullptr; g; g = treeCtrl()->GetNextSiblingItem(g))
        if (treeCtrl()->GetItemText(g) == name)
            return g;
    return nullptr;
}

// A missing group leads to null just as a missing backup does, because the inner walk then starts
// from null. If two backups had the same text, the first would be returned.
HTREEITEM TestRestoreView::backup(const QString& groupName, const QString& text) const
{
    HTREEITEM g = group(groupName);
    for (HTREEITEM b = g ? treeCtrl()->GetChildItem(g) : nullptr; b; b = treeCtrl()->GetNextSiblingItem(b))
        if (treeCtrl()->GetItemText(b) == text)
            return b;
    return nullptr;
}

// Two steps, as for the user: selecting an item shows it and forgets the earlier choice, and the
// Select command then makes it the backup that Restore works on.
void TestRestoreView::choose(const QString& groupName, const QString& text)
{
    HTREEITEM item = backup(groupName, text);
    // A missing item fails the test with a text such as "SG1/exchsnap__b". The return leaves only
    // this helper, so the caller runs on until its next check.
    QVERIFY2(item, qPrintable(groupName + QLatin1Char('/') + text));
    treeCtrl()->SelectItem(item);
    // Acts on the current tree item, hence after SelectItem.
    m_view->OnCmdMsg(RestoreViewCmd::Select);
}

// Brings the view to the point where its status dialog waits for Start. Message boxes on the way
// are left to m_boxes, so callers announce them first.
QPointer<CInfoDlg> TestRestoreView::press(bool test, const ModalDriver::Action& onDialog)
{
    // Restore has no options dialog of its own, so the status dialog can be asked for as soon as
    // the click returns; onDialog is not used here.
    if (!test) {
        control<QPushButton>(Id::Restore)->click();
        return dialog();
    }
    // The answer must be in place before the click, because the click does not return until the
    // modal dialog has been closed.
    ModalDriver driver;
    driver.onNext(onDialog ? onDialog : [](QWidget* w) { ModalDriver::click(w, QStringLiteral("OK")); });
    control<QPushButton>(Id::TestRestore)->click();
    // If the options dialog did not come up, null is returned rather than a status dialog that may
    // be left from an earlier press.
    if (!driver.finished())
        return nullptr;
    return dialog();
}

// Writes server{group[backup:image,...] group[...]}. One verified backup in SG1 and an empty SG2
// give EXCH01{SG1[exchsnap__b:31] SG2[]}, where 31 is the item's image index.
QString TestRestoreView::treeDump() const
{
    // An unlisted tree gives an empty string, whereas a listed server without groups gives
    // "EXCH01{}".
    if (!server())
        return QString();
    QStringList groups;
    for (HTREEITEM g = treeCtrl()->GetChildItem(server()); g; g = treeCtrl()->GetNextSiblingItem(g)) {
        QStringList items;
        for (HTREEITEM b = treeCtrl()->GetChildItem(g); b; b = treeCtrl()->GetNextSiblingItem(b))
            items << treeCtrl()->GetItemText(b) + QLatin1Char(':') + QString::number(treeCtrl()->GetItemImage(b));
        groups << treeCtrl()->GetItemText(g) + QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return treeCtrl()->GetItemText(server()) + QLatin1Char('{') + groups.join(QLatin1Char(' ')) + QLatin1Char('}');
}

// Takes the states from the view's own list of database rows, so two checked databases read "3,3"
// whatever other rows the details show.
QString TestRestoreView::rowStates() const
{
    QStringList states;
    for (const KvrDatabaseRow& row : m_view->DatabaseRows())
        states << QString::number(row.state);
    return states.join(QLatin1Char(','));
}

// --- the tree and the details -------------------------------------------------

void TestRestoreView::tree_data()
{
    // A comma-separated list of backup names. Each one is either a key of the state table in
    // tree() or the word "folder", which makes a log folder.
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<bool>("history");
    QTest::addColumn<QString>("expected");
    // The image tells the verification result: 31 both passed, 28 database not verified, 30
    // database failed, 29 log failed, and 2 for a state outside the known values. SG2[] is a
    // catalogued group without backups.
    QTest::newRow("verification states")
        << "passed,none,failed,logfailed,unknown" << false
        << "EXCH01{SG1[exchsnap__passed:31,exchsnap__none:28,exchsnap__failed:30,exchsnap__logfailed:29,"
           "exchsnap__unknown:2] SG2[]}";
    // Log folders are hidden until the history option is turned on, so the group shows one backup
    // of two.
    QTest::newRow("log folders are left out") << "passed,folder" << false << "EXCH01{SG1[exchsnap__passed:31] SG2[]}";
    // The folder appears as backlogs__folder although Backup gave it the name exchsnap__folder:
    // its tree text has a prefix of its own.
    QTest::newRow("log folders in the history")
        << "passed,folder" << true << "EXCH01{SG1[exchsnap__passed:31,backlogs__folder:14] SG2[]}";
    // Here SG2 is not catalogued either, so the server item stands alone.
    QTest::newRow("no backups at all") << "" << false << "EXCH01{}";
}

void TestRestoreView::tree()
{
    QFETCH(QString, catalogue);
    QFETCH(bool, history);
    QFETCH(QString, expected);
    // Each name says the backup's database and log verification states.
    const QHash<QString, QPair<quint32, quint32>> states = {{QStringLiteral("passed"), {1, 1}},
                                                           {QStringLiteral("none"), {0, 1}},
                                                           {QStringLiteral("failed"), {2, 1}},
                                                           {QStringLiteral("logfailed"), {1, 2}},
                                                           {QStringLiteral("unknown"), {7, 1}}};
    // Capturing by reference is enough, since setUp runs the function before it returns.
    SETUP(TwoGroups(), [&](HostBuilder& h) {
        for (const QString& name : catalogue.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // The log folder carries the states 0 and 0, because nothing was verified for it, and
            // is marked by its kind.
            if (name == QLatin1String("folder"))
                h.backup(QStringLiteral("SG1"), Backup(name, 0, 0, kDir1, KVR_BACKUP_LOG_FOLDER));
            else
                h.backup(QStringLiteral("SG1"), Backup(name, states[name].first, states[name].second));
        }
        // Adds the group without a backup. It is skipped for the empty catalogue, so that the last
        // row tests a server with no groups at all.
        if (!catalogue.isEmpty())
            h.catalogueGroup(QStringLiteral("SG2"));
    });
    ACTIVATE();
    NO_BOX_PROBLEMS();
    // Loaded also holds for an empty catalogue: the flag says that loading took place, not that
    // something was found.
    QVERIFY(m_view->m_bTreeLoaded);
    // The key turns the option on and lists the catalogue again, so the tree is compared only
    // afterwards.
    if (history) {
        m_boxes->expect(QStringLiteral("Display restore history option enabled."));
        QTest::keyClick(m_view, Qt::Key_H, Qt::AltModifier | Qt::ShiftModifier);
        NO_BOX_PROBLEMS();
    }
    QCOMPARE(treeDump(), expected);
    // A log folder and a backup of an unknown state are not restorable items.
    for (const QString& text : {QStringLiteral("backlogs__folder"), QStringLiteral("exchsnap__unknown")}) {
        // Most rows contain neither item, and for those the check is skipped.
        if (HTREEITEM item = backup(QStringLiteral("SG1"), text)) {
            const KvrBackupItem* entry = m_view->ItemOf(treeCtrl()->GetItemData(item));
            QVERIFY(entry);
            QVERIFY(!entry->snapshot);
        }
    }
    // Server and group items stand for no backup.
    if (server())
        QCOMPARE(m_view->ItemOf(treeCtrl()->GetItemData(server())), nullptr);
    // The lookup works from the item data, so a group's data must not be mistaken for that of a
    // backup.
    if (HTREEITEM g = group(QStringLiteral("SG1")))
        QCOMPARE(m_view->ItemOf(treeCtrl()->GetItemData(g)), nullptr);
}

// Checks that the item data keeps group numbers apart beyond sixteen groups, and that choosing a
// backup finds the record of its own group.
void TestRestoreView::groupsBeyondSixteen()
{
    // With four bits for the group, SG18's backup would read as SG2's.
    ExchangeBuilder e(kServer);
    for (int i = 1; i <= 20; ++i)
        e.group(QStringLiteral("SG%1").arg(i));
    SETUP(e.build(), [](HostBuilder& h) {
        // Both the name and the directory carry the group number, so a backup taken from the wrong
        // group shows in the selected text as well as in the XML path.
        for (int i = 1; i <= 20; ++i)
            h.backup(QStringLiteral("SG%1").arg(i),
                     Backup(QStringLiteral("b%1").arg(i), 1, 1, QStringLiteral("M:\\Drevlin\\SG%1").arg(i)));
    });
    ACTIVATE();
    NO_BOX_PROBLEMS();
    QCOMPARE(treeCtrl()->GetChildItem(server()) ? server()->childCount() : 0, 20);
    // The pairs 1 and 17, and 2 and 18, differ by sixteen and would be equal in four bits: 18 - 16
    // = 2. Group 20 is the last one in the tree.
    for (int i : {1, 2, 17, 18, 20}) {
        const QString g = QStringLiteral("SG%1").arg(i);
        choose(g, QStringLiteral("exchsnap__b%1").arg(i));
        NO_BOX_PROBLEMS();
        // The text shown to the user and the file path are kept separately by the view, so both
        // are compared.
        QCOMPARE(m_view->m_strSelectedBackup, QStringLiteral("%1, exchsnap__b%2").arg(g).arg(i));
        QCOMPARE(m_view->m_strDrevlinFile, QStringLiteral("M:\\Drevlin\\SG%1\\Drevlin__b%1.xml").arg(i));
        // Compares the row with the view's own record and, on the next line, the record with the
        // expected group; together they tie the details to the right group.
        QVERIFY(detailRows().contains(QStringLiteral("SG Log Path=") + m_view->m_pBackupDetail->logPath));
        QCOMPARE(m_view->m_pBackupDetail->name, g);
    }
}

// The kind tells details() how to alter the backup. The rows are the complete details list in
// order, and restoreType is 0 for up to the minute and 1 for point in time.
void TestRestoreView::details_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("states");
    QTest::addColumn<int>("restoreType");
    QTest::addColumn<bool>("upToMinuteEnabled");
    QTest::addColumn<quint32>("subsequent");
    // Nine rows shared by all cases. Their number matters below, where a row is addressed by its
    // distance from the end of this list.
    const QStringList dbRows = {
        "Database Name - 1=Mailbox Store (SG1)", "Database Name - 2=Public Store (SG1)",
        "EDB Path - 1=M:\\SG1\\Mailbox Store (SG1).edb", "STM Path - 1=M:\\SG1\\Mailbox Store (SG1).stm",
        "EDB Path - 2=M:\\SG1\\Public Store (SG1).edb", "STM Path - 2=M:\\SG1\\Public Store (SG1).stm",
        "SG Log Path=M:\\SG1\\Logs", "Log Name - 1=E0000001.log", "Log Name - 2=E0000002.log"};
    // The third row, index 2, is the management group, which the other cases replace by position.
    // Inserting a row before it means changing that index as well.
    QStringList head = {"Name=exchsnap__b", "Backup Date and Time=b", "Backup Management Group=Monthly",
                        "Drevlin Path=M:\\Drevlin\\SG1\\Drevlin__b.xml", "Database Verification=Succeeded",
                        "Log Verification=Succeeded"};
    QTest::newRow("monthly, verified") << "monthly" << (head + dbRows + QStringList{"Backup Server=EXCH01"}) << "3,3" << 0
                                       << true << 0u;
    // A backup that sets no management group shows as Standard, so this head also serves the two
    // log folder cases.
    QStringList pit = head;
    pit[2] = "Backup Management Group=Standard";
    // Such a backup cannot be rolled forward, so its databases cannot be picked one by one and the
    // view starts with point in time selected.
    QTest::newRow("point-in-time only: every row fixed, up-to-the-minute off")
        << "pit" << (pit + dbRows + QStringList{"Backup Server=EXCH01"}) << "4,4" << 1 << false << 0u;
    QStringList folders = dbRows;
    folders << "Subsequent log folder - 1=M:\\Drevlin\\SG1\\backlogs1"
            << "Subsequent number of backup logs - 1=2"
            << "Subsequent number of truncated logs - 1=5"
            << "Subsequent log folder - 2=M:\\Drevlin\\SG1\\backlogs2"
            << "Subsequent number of backup logs - 2=1"
            << "Subsequent number of truncated logs - 2=0"
            << "EDB Header Path=M:\\SG1\\header.edb"
            << "Backup Server=EXCH01";
    // The count of 8 is made of the first folder's 2 backed-up logs and 5 truncated ones, numbers
    // 3 to 7 inclusive, and the second folder's single log.
    QTest::newRow("later log folders and header") << "folders" << (pit + folders) << "3,3" << 0 << true << 8u;
    QStringList backwards = folders;
    // Index 9 + 2 = 11 is the truncated count of the first folder, the third row after the
    // database and log rows.
    backwards[dbRows.size() + 2] = "Subsequent number of truncated logs - 1=0";
    // With 7 as first and 3 as last, a plain last - first + 1 would give -3. The range counts as 0
    // instead, which leaves 2 + 0 + 1 = 3 logs.
    QTest::newRow("a truncated range that runs backwards counts no logs")
        << "backwards" << (pit + backwards) << "3,3" << 0 << true << 3u;
}

// Chooses one backup, compares the details, row states, restore type and log count derived from
// it, and then checks that selecting another item undoes them.
void TestRestoreView::details()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, rows);
    QFETCH(QString, states);
    QFETCH(int, restoreType);
    QFETCH(bool, upToMinuteEnabled);
    QFETCH(quint32, subsequent);
    SETUP(TwoGroups(), [&](HostBuilder& h) {
        LabBackup b = Backup(QStringLiteral("b"));
        if (kind == QLatin1String("monthly"))
            b.entry.managementGroup = 3;
        if (kind == QLatin1String("pit"))
            b.entry.pointInTimeOnly = 1;
        // Both folder cases have the same folders and differ only in the direction of the first
        // one's truncated range. The second folder sets no range, which is expected to show as 0
        // truncated logs.
        if (kind == QLatin1String("folders") || kind == QLatin1String("backwards")) {
            KVR_LOG_FOLDER f1;
            f1.path = kDir1 + QStringLiteral("\\backlogs1");
            f1.firstTruncated = kind == QLatin1String("folders") ? 3 : 7;
            f1.lastTruncated = kind == QLatin1String("folders") ? 7 : 3;
            f1.logNames = {QStringLiteral("E1.log"), QStringLiteral("E2.log")};
            KVR_LOG_FOLDER f2;
            f2.path = kDir1 + QStringLiteral("\\backlogs2");
            f2.logNames = {QStringLiteral("E3.log")};
            b.logFolders.folders = {f1, f2};
            b.entry.edbHeaderPath = QStringLiteral("M:\\SG1\\header.edb");
        }
        h.backup(QStringLiteral("SG1"), b);
    });
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__b"));
    NO_BOX_PROBLEMS();
    QCOMPARE(detailRows(), rows);
    QCOMPARE(rowStates(), states);
    // The member and the radio buttons are compared separately, because the form could show one
    // type while the view held the other.
    QCOMPARE(m_view->m_nRestoreType, restoreType);
    QCOMPARE(control<QRadioButton>(Id::PointInTime)->isChecked(), restoreType == 1);
    QCOMPARE(control<QRadioButton>(Id::UpToTheMinute)->isEnabled(), upToMinuteEnabled);
    QCOMPARE(m_view->m_nSubsequentLogs, DWORD(subsequent));
    QCOMPARE(control<QLineEdit>(Id::SelectedBackup)->text(), QStringLiteral("SG1, exchsnap__b"));

    // Another item forgets the backup and shows that item's rows only.
    treeCtrl()->SelectItem(group(QStringLiteral("SG1")));
    QCOMPARE(detailRows(), QStringList{QStringLiteral("Name=SG1")});
    QVERIFY(!m_view->m_pBackupDetail && !m_view->m_pLogList && !m_view->m_pLogFolderList);
    QVERIFY(m_view->m_strDrevlinFile.isEmpty());
    // For the point-in-time-only backup this shows that the button was disabled because of the
    // chosen backup and comes back once the backup is forgotten.
    QVERIFY(control<QRadioButton>(Id::UpToTheMinute)->isEnabled());
}

void TestRestoreView::databaseChecks_data()
{
    // One restore LUN key per database; the number of keys is the number of databases in the
    // group.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("clicks"); // database rows clicked, in turn
    QTest::addColumn<QString>("states");
    QTest::addColumn<bool>("pointInTimeEnabled");
    // One click clears both rows, since a LUN is restored as a whole. With no database checked the
    // whole group is meant, so point in time stays available.
    QTest::newRow("one of two on one LUN: both follow") << QList<int>{5, 5} << QList<int>{0} << "2,2" << true;
    // Different keys make the rows independent, so only the second one is cleared. A point-in-time
    // restore needs the whole group, and two of three is not that.
    QTest::newRow("three LUNs, one cleared: part of the group") << QList<int>{1, 2, 3} << QList<int>{1} << "3,2,3"
                                                                << false;
    QTest::newRow("three LUNs, all cleared: none is all") << QList<int>{1, 2, 3} << QList<int>{0, 1, 2} << "2,2,2"
                                                          << true;
    // The second click on the same row restores the first state, and with it the choice of point
    // in time.
    QTest::newRow("cleared and checked again") << QList<int>{1, 2, 3} << QList<int>{1, 1} << "3,3,3" << true;
    // The click on the fixed row has no effect. The click on the second row clears the third too,
    // as both have key 2. The fixed database is still included, so this is part of the group and
    // not none of it.
    QTest::newRow("a fixed row stays") << QList<int>{-1, 2, 2} << QList<int>{0, 1} << "4,2,2" << false;
    // Database 6 counts from zero and is therefore the seventh in the expected states.
    QTest::newRow("eight databases, seven checked") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << QList<int>{6}
                                                    << "3,3,3,3,3,3,2,3" << false;
}

// Sends real mouse clicks to the check images, so that the list's hit test and the rule for
// databases on one LUN are both exercised.
void TestRestoreView::databaseChecks()
{
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, clicks);
    QFETCH(QString, states);
    QFETCH(bool, pointInTimeEnabled);
    SETUP(TwoGroups(), [&](HostBuilder& h) {
        // Replaces the databases on the host before the frame opens, so the view reads the new
        // keys along with everything else.
        h.with(LunKeys(QStringLiteral("SG1"), keys));
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b")));
    });
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__b"));
    NO_BOX_PROBLEMS();
    CStateListCtrl* list = m_view->m_listDetails;
    // The hit test and the clicks need rows laid out in a list of sensible size.
    list->resize(600, 400);
    for (int database : clicks) {
        // Database rows stand among other details, so they are found by their item data, the base
        // value plus the database's index, and not by their position.
        int row = -1;
        for (int r = 0; r < list->GetItemCount(); ++r)
            if (list->GetItemData(r) == KVR_DATABASE_ROW_DATA + quintptr(database))
                row = r;
        QVERIFY(row >= 0);
        // Mouse positions are given in viewport coordinates, so a row that is scrolled out of view
        // could not be hit.
        list->scrollToItem(list->topLevelItem(row));
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        // The state image is the first thing of the row's first cell.
        QPoint p(rect.left() + 4, rect.center().y());
        UINT flags = 0;
        // Looks through the first 40 pixels for a point that the list itself reports as the state
        // image of this row. If none is found, the point 4 pixels from the left edge is used.
        for (int x = rect.left(); x < rect.left() + 40; ++x) {
            if (list->HitTest(QPoint(x, rect.center().y()), &flags) == row && (flags & LVHT_ONITEMSTATEICON)) {
                p.setX(x);
                break;
            }
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
    }
    QCOMPARE(rowStates(), states);
    QCOMPARE(control<QRadioButton>(Id::PointInTime)->isEnabled(), pointInTimeEnabled);
    // With part of the group chosen the view has to be on up to the minute, since the other type
    // is not available.
    if (!pointInTimeEnabled)
        QCOMPARE(m_view->m_nRestoreType, 0);
}

// --- Restore and Test Restore --------------------------------------------------

void TestRestoreView::restoreRefusals_data()
{
    // A comma-separated list of words that restoreRefusals turns into preparations. Rows with two
    // conditions show which check comes first, because only the first one's box may appear.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("test");
    QTest::addColumn<QStringList>("boxes"); // expected in order; "?text" is answered No / Cancel
    const QString notVerified = QString::fromLatin1(RestoreRequestText::kNotVerified);
    // This warning comes when the backup is chosen and not when Restore is pressed, which is why
    // it stands first in the box lists below.
    const QString failedWarning = QStringLiteral(
        "WARNING: The database verification for this backup failed. It is not recommended to restore this backup.");
    QTest::newRow("running") << "running" << false << QStringList{kBusyRestore};
    QTest::newRow("test while running") << "running" << true << QStringList{kBusyTest};
    QTest::newRow("nothing selected") << "none" << false << QStringList{kSelect};
    QTest::newRow("a group selected") << "group" << true << QStringList{kSelect};
    // A reload frees the records behind the chosen backup, so Restore must ask for a new
    // selection.
    QTest::newRow("after F5 the old choice is gone") << "reload" << false << QStringList{kSelect};
    QTest::newRow("connected to another server since") << "otherserver" << false << QStringList{kSelect};
    // The busy message alone would not prove that the choice survived, as that check comes first;
    // restoreRefusals also looks at the backup's record after the reconnection.
    QTest::newRow("reconnected to the same server: still chosen")
        << "sameserver,running" << false << QStringList{kBusyRestore};
    QTest::newRow("running comes before the archive question") << "running,archive" << false << QStringList{kBusyRestore};
    QTest::newRow("archive question, No") << "archive" << false
                                          << QStringList{"?" + QString::fromLatin1(RestoreRequestText::kArchiveQuestion)};
    // Nothing is chosen here, yet the question is what appears, and No ends the attempt before the
    // missing selection is noticed.
    QTest::newRow("archive question comes before the selection")
        << "archive,none" << false << QStringList{"?" + QString::fromLatin1(RestoreRequestText::kArchiveQuestion)};
    QTest::newRow("unverified, Cancel") << "unverified" << false << QStringList{"?" + notVerified};
    // The override changes the wording for an unverified backup but still asks.
    QTest::newRow("unverified, override on, No")
        << "unverified,override" << false << QStringList{"?" + QString::fromLatin1(RestoreRequestText::kNotVerifiedOverride)};
    QTest::newRow("failed, Cancel") << "failed" << false
                                    << QStringList{failedWarning, "?" + QString::fromLatin1(RestoreRequestText::kVerifyFailed)};
    // A failed verification is treated more strictly: with the override on there is a message and
    // no way to go on.
    QTest::newRow("failed, override on: refused without a question")
        << "failed,override" << false
        << QStringList{failedWarning, QString::fromLatin1(RestoreRequestText::kVerifyFailedOverride)};
    // The opposite answer is covered in requestFromTheView_data, where Yes restores the whole
    // group.
    QTest::newRow("no database checked, No")
        << "nodatabase" << false << QStringList{"?" + QString::fromLatin1(RestoreRequestText::kNoDatabaseQuestion)};
    // Needs the ESE server, because the temporary folder field is disabled for VSS and Exchange
    // 5.5.
    QTest::newRow("VSS-less server: no temporary folder")
        << "ese,notemp" << false << QStringList{"Invalid temporary path for restore."};
}

// Prepares the situation, presses the button once and checks that the expected boxes came, that no
// status dialog opened and that neither the running flag nor the choice changed.
void TestRestoreView::restoreRefusals()
{
    QFETCH(QString, situation);
    QFETCH(bool, test);
    QFETCH(QStringList, boxes);
    // After the split, contains compares whole words, so "none" does not match "nodatabase" and
    // "notemp" does not match "none".
    const QStringList s = situation.split(QLatin1Char(','));
    const bool ese = s.contains(QLatin1String("ese"));
    SETUP(TwoGroups(), [&](HostBuilder& h) {
        // The database state is 0 for unverified, 2 for failed and 1 otherwise; the log state
        // stays at passed.
        const quint32 state = s.contains(QLatin1String("unverified")) ? 0 : s.contains(QLatin1String("failed")) ? 2 : 1;
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b"), state));
    }, !ese);
    ACTIVATE();
    // Announces the warning that choosing will raise and takes it off the list, so the loop
    // further down announces only the boxes of the button itself.
    if (s.contains(QLatin1String("failed")))
        m_boxes->expect(boxes.takeFirst());
    if (!s.contains(QLatin1String("none")) && !s.contains(QLatin1String("group")))
        choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__b"));
    NO_BOX_PROBLEMS();
    if (s.contains(QLatin1String("group")))
        treeCtrl()->SelectItem(group(QStringLiteral("SG1")));
    // Sent through the frame's router, the way F5 arrives, and not directly to the view.
    if (s.contains(QLatin1String("reload")))
        m_frame->Router()->route(Cmd::Refresh);
    if (s.contains(QLatin1String("otherserver")) || s.contains(QLatin1String("sameserver"))) {
        // The lower-case spelling is deliberate input: exch01 must count as the same server as
        // EXCH01. The server object is new in both cases, so it is the name that decides whether
        // the choice is kept.
        const QString name = s.contains(QLatin1String("otherserver")) ? QStringLiteral("EXCH02") : QStringLiteral("exch01");
        EditState(m_frame->Connection(), [&](CConnectionState& st) {
            st.m_pServer = CreateSimServer(kServer);
            st.m_strServerName = name;
        });
        QCOMPARE(m_view->m_pBackupDetail != nullptr, s.contains(QLatin1String("sameserver")));
    }
    if (s.contains(QLatin1String("archive")))
        m_view->m_bRestoreArchiveMode = true;
    // The settings are read as a copy, changed and handed back; changing the copy alone would have
    // no effect.
    if (s.contains(QLatin1String("override"))) {
        CVerificationSettings v = m_frame->Connection().Verification();
        v.m_bVerifyOverride = true;
        m_frame->Connection().SetVerification(v);
    }
    // Values from the base upwards mark database rows. The states are set directly, without going
    // through a mouse click.
    if (s.contains(QLatin1String("nodatabase")))
        for (int r = 0; r < m_view->m_listDetails->GetItemCount(); ++r)
            if (m_view->m_listDetails->GetItemData(r) >= KVR_DATABASE_ROW_DATA)
                m_view->m_listDetails->SetStateImage(r, RestoreRowState::Unchecked);
    if (s.contains(QLatin1String("notemp")))
        control<QLineEdit>(Id::TempFolder)->clear();
    // Comes after the other preparations, because a refresh during an operation is refused with a
    // message of its own.
    if (s.contains(QLatin1String("running")))
        m_frame->Connection().SetOperationRunning(true);
    for (const QString& box : boxes) {
        // The two verification questions offer OK and Cancel, the others Yes and No, so the
        // refusing answer depends on the text. mid(1) drops the leading question mark.
        const bool okCancel = box.mid(1) == QString::fromLatin1(RestoreRequestText::kNotVerified)
                           || box.mid(1) == QString::fromLatin1(RestoreRequestText::kVerifyFailed);
        if (box.startsWith(QLatin1Char('?')))
            m_boxes->expect(box.mid(1), okCancel ? IDCANCEL : IDNO);
        else
            m_boxes->expect(box);
    }
    const QString selectedBefore = m_view->m_strSelectedBackup;
    control<QPushButton>(test ? Id::TestRestore : Id::Restore)->click();
    NO_BOX_PROBLEMS();
    QVERIFY(!dialog());
    // A refused restore must not set the running flag, and a refusal caused by a running operation
    // must not clear it either.
    QCOMPARE(m_frame->Connection().OperationRunning(), s.contains(QLatin1String("running")));
    QCOMPARE(m_view->m_strSelectedBackup, selectedBefore);
}

void TestRestoreView::requestFromTheView_data()
{
    // Words separated by commas, as in restoreRefusals_data, but here each combination must end
    // with an open status dialog.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("lines"); // lines the status pane must hold
    QTest::newRow("whole group, point in time")
        << "pit" << QStringList{"Restore Storage Group: SG1", "Restore total 2 databases", "This is a Point-in-Time restore!",
                                "This is not a test restore.", "The snapshot has been verified."};
    // Point in time is chosen first and one database is cleared afterwards, so the restore falls
    // back to up to the minute. The remaining database is number 1 in the description although it
    // is the second of the group.
    QTest::newRow("one of two: up to the minute")
        << "pit,one" << QStringList{"Restore total 1 databases", "Restore Database - 1: Public Store (SG1)",
                                    "This is not a Point-in-Time restore."};
    // Clearing both rows and answering Yes has the same result as leaving both checked.
    QTest::newRow("none checked and Yes: the whole group") << "none" << QStringList{"Restore total 2 databases"};
    QTest::newRow("unverified and OK: verified first")
        << "unverified" << QStringList{"The physical integrity of the databases stored on LUN in snapshot have not been verified."};
    QTest::newRow("archive mode") << "archive" << QStringList{"**RESTORE FROM ARCHIVE**"};
    QTest::newRow("test restore, point in time")
        << "test,pit" << QStringList{"****TEST RESTORE JOB DESCRIPTION*****", "This is a Point-in-Time restore!",
                                     "This is a test logs only restore, not data will be restored!"};
    QTest::newRow("clustered group") << "clustered" << QStringList{"Restore in an MSCS system."};
    // The description is worded differently for this version, "Restore SG1". No temporary folder
    // is written to the profile in this case, and no box is expected about it.
    QTest::newRow("Exchange 5.5: no temporary folder checks")
        << "ex55" << QStringList{"Restore SG1", "Restore total 2 databases"};
    // The folder D:\Temp comes from the profile and must still be there after the run.
    QTest::newRow("ESE server, temporary folder kept")
        << "ese" << QStringList{"Restore Storage Group: SG1", "This is not a Point-in-Time restore."};
}

// Follows the choices on the form into the job description: it sets up the form, presses the
// button and searches the status dialog's text for the expected lines.
void TestRestoreView::requestFromTheView()
{
    QFETCH(QString, how);
    QFETCH(QStringList, lines);
    const QStringList h = how.split(QLatin1Char(','));
    // Both cases run on a host of the ESE kind, but only "ese" gets a temporary folder.
    const bool ese = h.contains(QLatin1String("ese")) || h.contains(QLatin1String("ex55"));
    m_bExchange55 = h.contains(QLatin1String("ex55"));
    ExchangeBuilder e(kServer);
    e.exchange55(m_bExchange55);
    e.group(QStringLiteral("SG1"))
        .databases({QStringLiteral("Mailbox Store (SG1)"), QStringLiteral("Public Store (SG1)")})
        .clustered(h.contains(QLatin1String("clustered")));
    SETUP(e.build(), [&](HostBuilder& host) {
        host.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b"), h.contains(QLatin1String("unverified")) ? 0 : 1));
        // The temporary folder of the ESE case lies on drive D, which this share exposes.
        host.share(QStringLiteral("D$"), QStringLiteral("D:\\"));
    }, !ese);
    // Written after the frame has opened and before the view is activated; the field is expected
    // to show it afterwards.
    if (h.contains(QLatin1String("ese")))
        WriteProfileString(QStringLiteral("Relumen"), QStringLiteral("Temp folder"), QStringLiteral("D:\\Temp"));
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__b"));
    NO_BOX_PROBLEMS();
    if (h.contains(QLatin1String("ese")))
        QCOMPARE(control<QLineEdit>(Id::TempFolder)->text(), QStringLiteral("D:\\Temp"));
    // Has to come before database rows are cleared, because with part of the group chosen the
    // button is not available.
    if (h.contains(QLatin1String("pit")))
        control<QRadioButton>(Id::PointInTime)->click();
    if (h.contains(QLatin1String("archive"))) {
        m_view->m_bRestoreArchiveMode = true;
        m_boxes->expect(QString::fromLatin1(RestoreRequestText::kArchiveQuestion), IDYES);
    }
    // Finds the row by the database's index in the item data and sets its state without a click.
    auto setRow = [&](int database, int state) {
        for (int r = 0; r < m_view->m_listDetails->GetItemCount(); ++r)
            if (m_view->m_listDetails->GetItemData(r) == KVR_DATABASE_ROW_DATA + quintptr(database))
                m_view->m_listDetails->SetStateImage(r, state);
    };
    if (h.contains(QLatin1String("one")))
        setRow(0, RestoreRowState::Unchecked);
    if (h.contains(QLatin1String("none"))) {
        setRow(0, RestoreRowState::Unchecked);
        setRow(1, RestoreRowState::Unchecked);
        m_boxes->expect(QString::fromLatin1(RestoreRequestText::kNoDatabaseQuestion), IDYES);
    }
    // Pressing Restore with point in time selected and part of the group checked raises this
    // message, after which the restore goes on as up to the minute.
    if (h.contains(QLatin1String("one")))
        m_boxes->expect(QString::fromLatin1(RestoreRequestText::kPartialRestore));
    if (h.contains(QLatin1String("unverified")))
        m_boxes->expect(QString::fromLatin1(RestoreRequestText::kNotVerified), IDOK);
    // The function is used only in the test restore case. It has to close the dialog, since the
    // button click returns only then.
    QPointer<CInfoDlg> dlg = press(h.contains(QLatin1String("test")), [](QWidget* w) {
        auto* dlg = qobject_cast<CTestRestoreDlg*>(w);
        QVERIFY(dlg);
        // The dialog repeats the choice with the restore type added. Checking the current logs
        // makes no sense for a point in time, so that box must be disabled.
        QCOMPARE(dlg->SnapshotEdit()->text(), QStringLiteral("SG1, exchsnap__b, Point in Time"));
        QVERIFY(!dlg->CheckCurrentLogCheck()->isEnabled());
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    NO_BOX_PROBLEMS();
    QVERIFY(dlg);
    // The operation counts as running from the moment the dialog opens, before Start is pressed.
    QVERIFY(m_frame->Connection().OperationRunning());
    const QString text = dlg->StatusText();
    for (const QString& line : lines)
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral("\n---\n") + text));
    // Point in time was clicked earlier in this case, so the value 0 shows that the type was
    // really changed.
    if (h.contains(QLatin1String("one")))
        QCOMPARE(m_view->m_nRestoreType, 0);
    // Only a server that uses the temporary folder keeps it for the next time.
    QCOMPARE(GetProfileString(QStringLiteral("Relumen"), QStringLiteral("Temp folder")),
             h.contains(QLatin1String("ese")) ? QStringLiteral("D:\\Temp") : QString());
    // Closing without a start must release the running flag, or later operations would be refused.
    dlg->CloseButton()->click();
    QVERIFY(!m_frame->Connection().OperationRunning());
}

// --- the other commands -------------------------------------------------------

void TestRestoreView::commandsRefusedWhileRunning_data()
{
    // Commands that change or replace the catalogue get the pending message, while the two that
    // would only list it again get the advice to press F5 later.
    QTest::addColumn<UINT>("command");
    QTest::addColumn<QString>("text");
    QTest::newRow("delete") << RestoreViewCmd::DeleteBackup << kBusyPending;
    QTest::newRow("change management group") << RestoreViewCmd::ChangeMgmtGroup << kBusyPending;
    QTest::newRow("delete by rule") << RestoreViewCmd::DeleteBackupSets << kBusyPending;
    QTest::newRow("another server's backups") << RestoreViewCmd::AnotherServer << kBusyPending;
    QTest::newRow("refresh") << RestoreViewCmd::Refresh << kPressF5;
    QTest::newRow("history") << RestoreViewCmd::ShowHistory << kPressF5;
}

void TestRestoreView::commandsRefusedWhileRunning()
{
    QFETCH(UINT, command);
    QFETCH(QString, text);
    SETUP(TwoGroups(), [](HostBuilder& h) { h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b"))); });
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__b"));
    NO_BOX_PROBLEMS();
    // A copy of the host taken before the command, so the later comparison is not made against the
    // same changed object.
    const std::optional<LabHost> before = lab().host(kServer);
    // Set after the backup has been chosen, so that loading and choosing take place undisturbed.
    m_frame->Connection().SetOperationRunning(true);
    m_boxes->expect(text);
    // True means the command was handled; a refusal counts as handled too.
    QVERIFY(m_view->OnCmdMsg(command));
    NO_BOX_PROBLEMS();
    // The chosen backup and its records are all still there.
    QCOMPARE(m_view->m_strSelectedBackup, QStringLiteral("SG1, exchsnap__b"));
    QVERIFY(m_view->m_pBackupDetail);
    // The lab is asked for the host again, so the count reflects what the command did or did not
    // do.
    QCOMPARE(lab().host(kServer)->catalogue.front().backups.size(), before->catalogue.front().backups.size());
    m_frame->Connection().SetOperationRunning(false);
}

void TestRestoreView::deleteAndRegroupRules_data()
{
    // The item is either the word "group" or the exact tree text of a backup.
    QTest::addColumn<UINT>("command");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("boxes"); // "?" answered No
    QTest::newRow("delete a group") << RestoreViewCmd::DeleteBackup << "group"
                                    << QStringList{"Please select a backup to delete"};
    QTest::newRow("change a group") << RestoreViewCmd::ChangeMgmtGroup << "group"
                                    << QStringList{"Please select a backup to change its backup management group."};
    QTest::newRow("delete log folder") << RestoreViewCmd::DeleteBackup << "backlogs__folder"
                                       << QStringList{"You cannot delete Backup logs!"};
    QTest::newRow("change log folder") << RestoreViewCmd::ChangeMgmtGroup << "backlogs__folder"
                                       << QStringList{"You cannot change retention level of log!"};
    // A name that ends in __recent marks the newest backup, which can be neither deleted nor moved
    // to another group.
    QTest::newRow("delete the most recent") << RestoreViewCmd::DeleteBackup << "exchsnap__b__recent"
                                            << QStringList{"You cannot delete most recent snapshot."};
    QTest::newRow("change the most recent")
        << RestoreViewCmd::ChangeMgmtGroup << "exchsnap__b__recent"
        << QStringList{"You cannot change the backup management group of the most recent backup. You can change it "
                       "after you create a new backup."};
    // With a group name after __recent the backup was once the newest. Deleting it is possible,
    // but only after a question, which is answered No here.
    QTest::newRow("delete one that was recent, No")
        << RestoreViewCmd::DeleteBackup << "exchsnap__b__recent__Daily"
        << QStringList{"?It is not recommended to delete the most recent backup.\n\nAre you sure you want to continue?"};
}

// Selects one item, sends the command and checks that the right refusal came and that the
// catalogue still has its three entries.
void TestRestoreView::deleteAndRegroupRules()
{
    QFETCH(UINT, command);
    QFETCH(QString, item);
    QFETCH(QStringList, boxes);
    SETUP(TwoGroups(), [](HostBuilder& h) {
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b__recent__Daily")));
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("folder"), 0, 0, kDir1, KVR_BACKUP_LOG_FOLDER));
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b__recent")));
    });
    ACTIVATE();
    // The log folder has to be visible before it can be selected, so the history is turned on for
    // all rows.
    m_boxes->expect(QStringLiteral("Display restore history option enabled."));
    m_view->OnCmdMsg(RestoreViewCmd::ShowHistory);
    // A backup is chosen first, so that the rules are tested while the view holds one.
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__b__recent__Daily"));
    NO_BOX_PROBLEMS();
    QVERIFY(m_view->m_pBackupDetail);
    // The item is selected but not chosen: the commands work on the tree's current item and not on
    // the backup picked for restore.
    treeCtrl()->SelectItem(item == QLatin1String("group") ? group(QStringLiteral("SG1")) : backup(QStringLiteral("SG1"), item));
    // Entries with a question mark are answered No; the rest are plain messages.
    for (const QString& box : boxes)
        box.startsWith(QLatin1Char('?')) ? void(m_boxes->expect(box.mid(1), IDNO)) : void(m_boxes->expect(box));
    QVERIFY(m_view->OnCmdMsg(command));
    NO_BOX_PROBLEMS();
    QCOMPARE(lab().host(kServer)->catalogue.front().backups.size(), size_t(3));
}

void TestRestoreView::singleDeletion()
{
    SETUP(TwoGroups(), [](HostBuilder& h) {
        // SG1 and SG2 share one snapshot; the older SG1 backup stays.
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("old")));
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("shared")));
        // The same snapshot name under another group and directory is what makes the two backups
        // share a snapshot.
        h.backup(QStringLiteral("SG2"), Backup(QStringLiteral("shared"), 1, 1, kDir2));
        // Added so that the deleted backup is not the most recent one, which would be refused.
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("newest__recent")));
    });
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__shared"));
    NO_BOX_PROBLEMS();
    ModalDriver driver;
    QStringList sharing;
    // Checks what the dialog was given and collects its list. The list is compared after the
    // command has returned, when driver.finished() has shown that the dialog appeared.
    driver.onNext([&](QWidget* w) {
        auto* dlg = qobject_cast<CDelSingleBackDlg*>(w);
        QVERIFY(dlg);
        QCOMPARE(dlg->m_strStorageGroup, QStringLiteral("SG1"));
        QCOMPARE(dlg->m_strSnapshotName, QStringLiteral("exchsnap__shared"));
        for (int i = 0; i < dlg->SharingList()->topLevelItemCount(); ++i)
            sharing << dlg->SharingList()->topLevelItem(i)->text(0);
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    // The two boxes are answered in the order they are announced: the question first, then the
    // result, of which only the beginning is compared.
    m_boxes->expect(QStringLiteral("Are you sure you want to delete this backup data set?"), IDYES);
    m_boxes->expectPrefix(QStringLiteral("The specified snapshot backup was deleted."));
    // The command forgets the chosen backup before anything else.
    QVERIFY(m_view->OnCmdMsg(RestoreViewCmd::DeleteBackup));
    QVERIFY(driver.finished());
    NO_BOX_PROBLEMS();
    // Both groups have to be named, since deleting the snapshot takes SG2's backup as well.
    QCOMPARE(sharing, (QStringList{QStringLiteral("SG1"), QStringLiteral("SG2")}));
    QVERIFY(m_view->m_strSelectedBackup.isEmpty());
    QVERIFY(!m_view->m_pBackupDetail);
    // Gone from lab.json and from the reloaded tree.
    QTRY_COMPARE(treeDump(), QStringLiteral("EXCH01{SG1[exchsnap__old:31,exchsnap__newest__recent:31] SG2[]}"));
    // Opens the lab again from its directory, so the check covers what was saved and not only what
    // is held in memory.
    std::shared_ptr<Lab> reread = Lab::open(lab().root(), nullptr);
    QVERIFY(reread);
    // SG1 was added first and SG2 second. SG1 keeps the old and the newest backup, while SG2 stays
    // in the catalogue with none.
    QCOMPARE(reread->host(kServer)->catalogue.front().backups.size(), size_t(2));
    QVERIFY(reread->host(kServer)->catalogue.back().backups.empty());
}

void TestRestoreView::hiddenCommands()
{
    // A backup limited to point in time is needed for the first key, which lifts just this limit.
    SETUP(TwoGroups(), [](HostBuilder& h) {
        LabBackup b = Backup(QStringLiteral("pit"));
        b.entry.pointInTimeOnly = 1;
        h.backup(QStringLiteral("SG1"), b);
    });
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__pit"));
    NO_BOX_PROBLEMS();
    QCOMPARE(m_view->m_nRestoreType, 1);
    QVERIFY(!control<QRadioButton>(Id::UpToTheMinute)->isEnabled());

    // Alt+Shift+P: up to the minute even for a point-in-time-only backup.
    QTest::keyClick(m_view, Qt::Key_P, Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(m_view->m_nRestoreType, 0);
    QVERIFY(control<QRadioButton>(Id::UpToTheMinute)->isEnabled());
    QVERIFY(control<QRadioButton>(Id::UpToTheMinute)->isChecked());

    // Alt+Shift+9 turns the frame's override on, then off.
    m_boxes->expectPrefix(QStringLiteral("WARNING: Override database verification before restore option enabled."));
    // The first press is expected to show a warning and the second a plain message, so the two
    // boxes differ in text.
    QTest::keyClick(m_view, Qt::Key_9, Qt::AltModifier | Qt::ShiftModifier);
    NO_BOX_PROBLEMS();
    // The setting belongs to the connection and not to the view, so it is read there.
    QVERIFY(m_frame->Connection().Verification().m_bVerifyOverride);
    m_boxes->expect(QStringLiteral("Override database verification before restore option disabled."));
    QTest::keyClick(m_view, Qt::Key_9, Qt::AltModifier | Qt::ShiftModifier);
    NO_BOX_PROBLEMS();
    QVERIFY(!m_frame->Connection().Verification().m_bVerifyOverride);

    // Alt+Shift+R in the archive mode says so and opens nothing.
    m_view->m_bRestoreArchiveMode = true;
    m_boxes->expect(QStringLiteral("Kovarin is currently in archive mode."));
    QTest::keyClick(m_view, Qt::Key_R, Qt::AltModifier | Qt::ShiftModifier);
    NO_BOX_PROBLEMS();

    // The keys belong to the restore tab only.
    m_frame->ActivateTab(Tab::Backup);
    // No box is announced, so if the key took effect here the toggle's message would be reported
    // as a problem.
    QTest::keyClick(m_frame->BackupView(), Qt::Key_9, Qt::AltModifier | Qt::ShiftModifier);
    NO_BOX_PROBLEMS();
    QVERIFY(!m_frame->Connection().Verification().m_bVerifyOverride);
}

void TestRestoreView::sourceDirectoryModes_data()
{
    // True sets the archive mode of the view, false the mailbox recovery mode. Both ask for a
    // source directory but differ in dialog, texts and the question before a restore.
    QTest::addColumn<bool>("archive");
    QTest::newRow("restore from archive") << true;
    QTest::newRow("mailbox recovery") << false;
}

void TestRestoreView::sourceDirectoryModes()
{
    QFETCH(bool, archive);
    // The two backups lie in different directories. Choosing the archive directory must list the
    // second one and leave out the first.
    SETUP(TwoGroups(), [](HostBuilder& h) {
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("own")));
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("archived"), 1, 1, QStringLiteral("Q:\\Archive\\SG1")));
    });
    (archive ? m_view->m_bRestoreArchiveMode : m_view->m_bMailboxRestoreMode) = true;
    const QString cancelled = archive ? QStringLiteral("Restore from archive operation was cancelled!\n\nPlease press F5 "
                                                       "(refresh) to retry.")
                                      : QStringLiteral("Restore for mailbox recovery operation was cancelled!\n\nPlease "
                                                       "press F5 (refresh) to retry.");
    // The first activation asks for the directory; a cancel says how to retry.
    {
        // The inner block ends this driver before the second one for F5 is set up.
        ModalDriver driver;
        driver.onNext([archive](QWidget* w) {
            // Each mode has its own dialog class, although the later step can treat both as
            // CDrevlinSourceDlg.
            QVERIFY(archive ? bool(qobject_cast<CArchiveDlg*>(w)) : bool(qobject_cast<CSingleMailboxDlg*>(w)));
            qobject_cast<QDialog*>(w)->reject();
        });
        m_boxes->expect(cancelled);
        ACTIVATE();
        // The dialog opens once the activation has returned.
        QTRY_VERIFY(driver.finished());
        NO_BOX_PROBLEMS();
        // After a cancel the tree stays empty and counts as not loaded, which leaves F5 as the way
        // to try again.
        QVERIFY(!server());
        QVERIFY(!m_view->m_bTreeLoaded);
    }
    // A reload from elsewhere asks nothing and lists nothing.
    m_frame->RefreshViews(Tab::Restore);
    NO_BOX_PROBLEMS();
    QVERIFY(!server());
    // F5 asks again; the chosen directory's backups are listed.
    ModalDriver driver;
    // Works through the common base class, so the same answer serves both modes.
    driver.onNext([](QWidget* w) {
        auto* dlg = qobject_cast<CDrevlinSourceDlg*>(w);
        QVERIFY(dlg);
        dlg->DirectoryCombo()->setCurrentText(QStringLiteral("Q:\\Archive\\SG1"));
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    m_view->OnCmdMsg(RestoreViewCmd::Refresh);
    // For F5 the dialog runs inside the command, so it is finished when the command returns and no
    // waiting is needed.
    QVERIFY(driver.finished());
    NO_BOX_PROBLEMS();
    // Only groups with a backup in the chosen directory appear, so SG2 is missing here.
    QCOMPARE(treeDump(), QStringLiteral("EXCH01{SG1[exchsnap__archived:31]}"));
    // The mode keeps point in time free of the database choice.
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__archived"));
    NO_BOX_PROBLEMS();
    QCOMPARE(m_view->m_strSelectedBackup, QStringLiteral("SG1, exchsnap__archived"));
    m_boxes->expect(archive ? QString::fromLatin1(RestoreRequestText::kArchiveQuestion)
                            : QString::fromLatin1(RestoreRequestText::kMailboxQuestion),
                    IDYES);
    control<QPushButton>(Id::Restore)->click();
    NO_BOX_PROBLEMS();
    QPointer<CInfoDlg> dlg = dialog();
    QVERIFY(dlg);
    QVERIFY(dlg->StatusText().contains(archive ? QLatin1String("**RESTORE FROM ARCHIVE**")
                                               : QLatin1String("**RESTORE FOR MAILBOX RECOVERY**")));
    dlg->CloseButton()->click();
}

void TestRestoreView::exchange55AndVssForm_data()
{
    // One of three connections. The booleans after it tell whether the log verification row is
    // shown, whether the option to keep temporary files is visible and whether the temporary
    // folder can be edited.
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("logRow");
    QTest::addColumn<bool>("keepShown");
    QTest::addColumn<bool>("tempEnabled");
    QTest::addColumn<QString>("instruction");
    const QString normal = QString::fromLatin1(CRestoreView::kInstructionText);
    // ESE is the one case that uses the temporary folder, so both of its controls are available;
    // VSS and Exchange 5.5 hide the one and disable the other.
    QTest::newRow("ESE") << "ese" << true << true << true << normal;
    QTest::newRow("VSS") << "vss" << true << false << false << normal;
    // Exchange 5.5 also has no log verification row and an instruction text of its own.
    QTest::newRow("Exchange 5.5") << "ex55" << false << false << false
                                  << QString::fromLatin1(CRestoreView::kInstructionText55);
}

void TestRestoreView::exchange55AndVssForm()
{
    QFETCH(QString, server);
    QFETCH(bool, logRow);
    QFETCH(bool, keepShown);
    QFETCH(bool, tempEnabled);
    QFETCH(QString, instruction);
    // Must be known before SETUP, and the Exchange information below is built to agree with it.
    m_bExchange55 = server == QLatin1String("ex55");
    ExchangeBuilder e(kServer);
    e.exchange55(m_bExchange55).group(QStringLiteral("SG1"));
    SETUP(e.build(), [](HostBuilder& h) { h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b"))); },
          server == QLatin1String("vss"));
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__b"));
    NO_BOX_PROBLEMS();
    QCOMPARE(detailRows().contains(QStringLiteral("Log Verification=Succeeded")), logRow);
    // Exchange 5.5 has no STM files, so the filtered list must be empty there and must have
    // entries for the other two.
    QCOMPARE(detailRows().filter(QStringLiteral("STM Path")).isEmpty(), m_bExchange55);
    // isVisible is true only for a control on a shown tab, which ACTIVATE has taken care of.
    QCOMPARE(control<QCheckBox>(Id::KeepTempFiles)->isVisible(), keepShown);
    QCOMPARE(control<QLineEdit>(Id::TempFolder)->isEnabled(), tempEnabled);
    QCOMPARE(control<QLabel>(Id::Instruction)->text(), instruction);
    // The verification computer the settings chose shows in its field.
    m_view->SetVerificationServer(QStringLiteral("VERIFY01"));
    QCOMPARE(control<QLineEdit>(Id::VerifyServer)->text(), QStringLiteral("VERIFY01"));
}

void TestRestoreView::anotherServersBackups()
{
    // Adds a second host with its own group and backup to the same lab. The frame stays connected
    // to the first one.
    SETUP(TwoGroups(), [](HostBuilder& h) {
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("own")));
        ExchangeBuilder other(QStringLiteral("EXCH02"));
        other.group(QStringLiteral("SGX"));
        h.host(QStringLiteral("EXCH02")).drives(kDrives).exchange(other.build())
            .backup(QStringLiteral("SGX"), Backup(QStringLiteral("theirs"), 1, 1, QStringLiteral("M:\\Drevlin\\SGX")));
    });
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__own"));
    NO_BOX_PROBLEMS();
    ModalDriver driver;
    // The dialog must start with the connected server; then the other server and its own backup
    // directory are chosen.
    driver.onNext([](QWidget* w) {
        auto* dlg = qobject_cast<CAlterServerDlg*>(w);
        QVERIFY(dlg);
        QCOMPARE(dlg->ServerCombo()->currentText(), kServer);
        dlg->ServerCombo()->setCurrentText(QStringLiteral("EXCH02"));
        dlg->UseOwnDirCheck()->setChecked(true);
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    QTest::keyClick(m_view, Qt::Key_R, Qt::AltModifier | Qt::ShiftModifier);
    QVERIFY(driver.finished());
    NO_BOX_PROBLEMS();
    // The server whose catalogue is listed is kept apart from the connection, and the root of the
    // tree shows its name.
    QCOMPARE(m_view->m_strLoadServer, QStringLiteral("EXCH02"));
    QCOMPARE(treeDump(), QStringLiteral("EXCH02{SGX[exchsnap__theirs:31]}"));
    // The backup of the previous catalogue is forgotten and cannot be restored.
    QVERIFY(m_view->m_strDrevlinFile.isEmpty());
    // The backup of the first server was chosen before the switch. Without this refusal it could
    // be restored although the tree no longer shows it.
    m_boxes->expect(kSelect);
    control<QPushButton>(Id::Restore)->click();
    NO_BOX_PROBLEMS();
    QVERIFY(!dialog());
}

void TestRestoreView::restoreRunsWhileTheTreeChanges()
{
    SETUP(TwoGroups(), [](HostBuilder& h) {
        // Slows down the simulated steps, so that the run takes some time while the dialog is
        // open.
        h.stepDelay(20);
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("a")));
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b")));
    });
    ACTIVATE();
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__a"));
    // Point in time brings an additional question when Start is pressed, which is announced below.
    control<QRadioButton>(Id::PointInTime)->click();
    control<QPushButton>(Id::Restore)->click();
    NO_BOX_PROBLEMS();
    QPointer<CInfoDlg> dlg = dialog();
    QVERIFY(dlg);
    // Nothing has been restored yet; the dialog holds the request and waits for Start.
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Ready);
    // While the dialog waits for Start the user picks another backup and
    // reloads: the view frees its records, the dialog holds its own.
    choose(QStringLiteral("SG1"), QStringLiteral("exchsnap__b"));
    treeCtrl()->SelectItem(group(QStringLiteral("SG2")));
    m_frame->RefreshViews(Tab::Restore);
    // Proves that the view's record is gone, so what follows can only use the data held by the
    // dialog.
    QVERIFY(!m_view->m_pBackupDetail);
    m_boxes->expect(QStringLiteral("Warning: A Point-In-Time restore is selected. All data after that time will be "
                                   "lost.\n\nAre you sure that you want to start the Point-In-Time restore?"),
                    IDYES);
    m_boxes->expectPrefix(kRestoreDone);
    dlg->StartButton()->click();
    // Start returns before the run is over. qWaitFor keeps the event loop going, so the run can
    // proceed, and gives up after 60 seconds.
    QVERIFY(QTest::qWaitFor([&] { return dlg->CurrentState() == CInfoDlg::State::Finished; }, 60000));
    NO_BOX_PROBLEMS();
    // The job is still that of SG1, although the tree selection has moved to SG2 in the meantime.
    QVERIFY(dlg->StatusText().contains(QLatin1String("Restore Storage Group: SG1")));
    dlg->CloseButton()->click();
    QVERIFY(!m_frame->Connection().OperationRunning());
    // The dialog knows the name of the report and the lab turns it into a path on disk.
    const QString report = lab().reportFile(kServer, QStringLiteral("Restore"), kServer, dlg->ReportName(), nullptr);
    QVERIFY2(QFile::exists(report), qPrintable(report));
}

void TestRestoreView::backupThenRestore()
{
    SETUP(TwoGroups(), [](HostBuilder& h) { h.stepDelay(5); });
    // The backup tab makes the backup.
    CKovarinView* backupView = m_frame->BackupView();
    // The tabs are switched through the tab widget, as by the user, without the ACTIVATE step of
    // the other tests.
    auto* tabs = qobject_cast<QTabWidget*>(m_frame->centralWidget());
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    tabs->setCurrentWidget(backupView);
    HTREEITEM sg1 = nullptr;
    // Goes through the whole backup tree in order. Its group texts continue after the name, hence
    // the search for "SG1 (" instead of an exact match.
    for (HTREEITEM s = backupView->m_treeGroups->GetRootItem(); s; s = backupView->m_treeGroups->GetNextItemInOrder(s))
        if (backupView->m_treeGroups->GetItemText(s).startsWith(QLatin1String("SG1 (")))
            sg1 = s;
    QVERIFY(sg1);
    backupView->m_treeGroups->SelectItem(sg1);
    // Selecting the item is not enough: toggling marks the group for the backup that the button
    // starts.
    backupView->OnToggleSelection();
    backupView->BackupNowButton()->click();
    NO_BOX_PROBLEMS();
    QPointer<CInfoDlg> backupDlg = backupView->m_pStatusDlg.data();
    QVERIFY(backupDlg);
    m_boxes->expect(QStringLiteral("Backup of storage groups successfully completed."));
    backupDlg->StartButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return backupDlg->CurrentState() == CInfoDlg::State::Finished; }, 60000));
    NO_BOX_PROBLEMS();
    backupDlg->CloseButton()->click();

    // The restore tab lists it.
    tabs->setCurrentWidget(m_view);
    NO_BOX_PROBLEMS();
    HTREEITEM sg = group(QStringLiteral("SG1"));
    QVERIFY2(sg && sg->childCount() == 1, qPrintable(treeDump()));
    // The backup names itself, so the text is taken from the tree and only its prefix is checked.
    const QString snapshot = treeCtrl()->GetItemText(sg->child(0));
    QVERIFY(snapshot.startsWith(QLatin1String("exchsnap__")));
    choose(QStringLiteral("SG1"), snapshot);
    NO_BOX_PROBLEMS();

    // The real restore runs first and the test restore second, both from the same backup and
    // through the same helper.
    for (const bool test : {false, true}) {
        QPointer<CInfoDlg> dlg = press(test);
        NO_BOX_PROBLEMS();
        QVERIFY(dlg);
        // Announced before Start, because the box appears while the test waits for the run to
        // finish.
        m_boxes->expectPrefix(test ? kTestDone : kRestoreDone);
        dlg->StartButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return dlg->CurrentState() == CInfoDlg::State::Finished; }, 60000));
        NO_BOX_PROBLEMS();
        // The result must stand in the dialog's own text as well as in the message box.
        QVERIFY(dlg->StatusText().contains(test ? kTestDone : kRestoreDone));
        dlg->CloseButton()->click();
        QVERIFY(!m_frame->Connection().OperationRunning());
        // The lab holds the run's report.
        const QString report = lab().reportFile(kServer, QStringLiteral("Restore"), kServer, dlg->ReportName(), nullptr);
        QVERIFY2(QFile::exists(report), qPrintable(report));
        if (!test) {
            // The run's reload forgot the choice: choose it again.
            choose(QStringLiteral("SG1"), snapshot);
            NO_BOX_PROBLEMS();
        }
    }
}

void TestRestoreView::commandStates_data()
{
    QTest::addColumn<QString>("item");
    // A string of five digits in the order given, 1 for enabled. Delete and Change are enabled for
    // a log folder too; it is the command itself that refuses it, as deleteAndRegroupRules shows.
    QTest::addColumn<QString>("enabled"); // Select, Delete, Change, Deselect, Properties
    QTest::newRow("server") << "server" << "00000";
    QTest::newRow("group") << "group" << "00000";
    QTest::newRow("backup") << "exchsnap__b" << "11100";
    QTest::newRow("log folder") << "backlogs__folder" << "11100";
}

void TestRestoreView::commandStates()
{
    QFETCH(QString, item);
    QFETCH(QString, enabled);
    SETUP(TwoGroups(), [](HostBuilder& h) {
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b")));
        h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("folder"), 0, 0, kDir1, KVR_BACKUP_LOG_FOLDER));
    });
    ACTIVATE();
    // Without the history the log folder would have no tree item to select.
    m_boxes->expect(QStringLiteral("Display restore history option enabled."));
    m_view->OnCmdMsg(RestoreViewCmd::ShowHistory);
    NO_BOX_PROBLEMS();
    treeCtrl()->SelectItem(item == QLatin1String("server")  ? server()
                           : item == QLatin1String("group") ? group(QStringLiteral("SG1"))
                                                            : backup(QStringLiteral("SG1"), item));
    QString got;
    // The order has to match the digits in the data table.
    for (UINT id : {RestoreViewCmd::Select, RestoreViewCmd::DeleteBackup, RestoreViewCmd::ChangeMgmtGroup,
                    RestoreViewCmd::Deselect, RestoreViewCmd::Properties}) {
        CCmdUI ui;
        ui.id = id;
        // The view must answer for each of these commands itself, and the enabled flag is read
        // from the object it filled in.
        QVERIFY(m_view->OnUpdateCmdUI(ui));
        got += ui.enabled ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(got, enabled);
}

void TestRestoreView::firstActivationWhileRunning()
{
    SETUP(TwoGroups(), [](HostBuilder& h) { h.backup(QStringLiteral("SG1"), Backup(QStringLiteral("b"))); });
    // Set between opening the frame and the first activation, so the view has not listed anything
    // yet.
    m_frame->Connection().SetOperationRunning(true);
    m_boxes->expect(kPressF5);
    ACTIVATE();
    NO_BOX_PROBLEMS();
    QVERIFY(!server());
    // The flag stays false after the refusal, so the next activation tries again instead of
    // leaving the tree empty.
    QVERIFY(!m_view->m_bTreeLoaded);
    // Once the run is over the next activation lists the catalogue.
    m_frame->Connection().SetOperationRunning(false);
    m_view->OnActivateView(TRUE_);
    NO_BOX_PROBLEMS();
    QVERIFY(m_view->m_bTreeLoaded);
    QCOMPARE(treeDump(), QStringLiteral("EXCH01{SG1[exchsnap__b:31]}"));
}

void TestRestoreView::helpIds_data()
{
    // The help value expected for a point in the middle of the control.
    QTest::addColumn<int>("id");
    QTest::addColumn<uint>("help");
    QTest::newRow("verification label") << Id::VerifyServerLabel << 0x60000u + 1013;
    QTest::newRow("up to the minute") << Id::UpToTheMinute << 0x60000u + 1221;
    QTest::newRow("point in time") << Id::PointInTime << 0x60000u + 1222;
    QTest::newRow("mount") << Id::Mount << 0x60000u + 1052;
    QTest::newRow("verification server") << Id::VerifyServer << 0x60000u + 1116;
    // The tree and the Restore button give the same value, unlike the controls above, whose values
    // differ from one another.
    QTest::newRow("tree") << Id::Tree << 0x200A5u;
    QTest::newRow("restore button") << Id::Restore << 0x200A5u;
}

void TestRestoreView::helpIds()
{
    QFETCH(int, id);
    QFETCH(uint, help);
    SETUP(TwoGroups());
    ACTIVATE();
    QWidget* w = m_view->Control(id);
    QVERIFY(w);
    // The hit test takes a point in the view's coordinates, so the control's centre is mapped to
    // the view, however deeply the control is nested.
    const QPoint at = w->mapTo(m_view, w->rect().center());
    QCOMPARE(uint(m_view->OnHelpHitTest(at)), help);
    // A point outside the view belongs to no control and gives 0.
    QCOMPARE(uint(m_view->OnHelpHitTest(QPoint(-5, -5))), 0u);
}

// Supplies main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestRestoreView)
#include "tst_restoreview.moc"
