// Deleting backups by rule: the dialog's tree and lists over a lab
// catalogue, the numbers it refuses, the request of each rule, the
// questions, the progress dialog's outcome and its runs, and a preview
// followed by the deletion it previewed, end to end against the lab.

#include "backup/deleteallcomponents.h"
#include "backup/deletedlg.h"
#include "connection/serverconnection.h"
#include "connectionedit.h"
#include "engine/kvrmessages.h"
#include "engine/quillfenthread.h"
#include "platform/win/messagebox.h"
#include "sim/lab.h"
#include "support/exchangefixture.h"
#include "support/modaldriver.h"
#include "support/msgresponder.h"
#include "support/simconnection.h"
#include "support/nullkvrserver.h"
#include "support/simtesthelpers.h"
#include "ui/statectrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

const QString kServer = QStringLiteral("EXCH01");
const QString kReportFolder = QStringLiteral("D:\\Reports");
const QString kShare = QStringLiteral("\\\\EXCH01\\KovarinReport\\");
const QString kDeleteQuestion = QStringLiteral("Are you sure you want to delete those backup data sets?");
const QString kAllQuestion =
    QStringLiteral("This will delete all backups in specified management group. Are you sure you want to do this?");
const QString kNewestQuestion = QStringLiteral("Backups older than the specified number of days may include the newest "
                                               "backup of a management group. Are you sure you want to delete them?");
const QString kBadCount = QStringLiteral("The number of backups to keep must be a whole number from 1 to 253.");
const QString kBadDays = QStringLiteral("The age of the backups to delete must be a number of days greater than 0.");
const QString kSuccess = QStringLiteral("Backup deletion completed successfully.");
// Set numbers shown in the tree follow from this count. SG1 and SG2 form set #1 and SG3 is set #2,
// so ExtraNN is set NN + 2: Extra14 is set #16 (index 15) and Extra17 is set #19 (index 18). The
// numbers expected in the test tables rest on this.
constexpr int kExtraGroups = 17; // sets past index 15

// SG1 and SG2 share volume 2 (set #1: SG1 on E: with logs on F:, SG2 on
// F:); SG3 stands alone on G:; then Extra01.. each a set of its own.
KVR_EXCHANGE_INFO Exchange()
{
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("SG1")).volumes({1, 2});
    e.group(QStringLiteral("SG2")).volumes({2});
    e.group(QStringLiteral("SG3")).volumes({3});
    for (int i = 1; i <= kExtraGroups; ++i)
        e.group(QString::asprintf("Extra%02d", i));
    KVR_EXCHANGE_INFO info = e.build();
    // The server-wide directory on H: stands apart from the directories of the groups.
    // requestPerRule expects it unchanged as globalDrevlinDir in the request, whichever rule is
    // used.
    info.drevlinDir = QStringLiteral("H:\\Drevlin");
    return info;
}

// The clock is read once, on the first call, and kept for the whole process. The catalogue and the
// expected names are built at different moments, and both must come out with the same time stamp
// to the second. Reading the clock on each call would make the names drift apart.
QDateTime DaysAgo(double days)
{
    static const QDateTime now = QDateTime::currentDateTime();
    // Ages are turned into seconds, so fractions of a day work: 10 days become -864000 seconds,
    // half a day -43200.
    return now.addSecs(qint64(-days * 86400));
}

QString Stamp(const QDateTime& t) { return t.toString(QStringLiteral("MM-dd-yyyy_HH.mm.ss")); }
// The suffix carries the management group: "__Daily", "__Weekly" or "__Monthly", and an empty one
// for Standard. The storage group is not part of the name, so backups of SG1 and SG2 of the same
// age get one and the same snapshot name. The preview test relies on this when it counts 3
// snapshots for two groups.
QString SnapName(double daysAgo, const char* suffix)
{
    return QStringLiteral("exchsnap__EXCH01_") + Stamp(DaysAgo(daysAgo)) + QLatin1String(suffix);
}

// Set #1 has five Daily backups 10..6 days old, two Weekly, one Monthly
// and two Standard; SG3 has 17 Standard and a Monthly one.
void Catalogue(HostBuilder& h)
{
    // Both groups get backups at identical times, as if each backup had taken the whole set. That
    // gives ten per group: 1 Monthly, 2 Weekly, 5 Daily and 2 Standard, which is the row count
    // expected for a volume node. Within a management group the oldest is added first, and the
    // expected rows use that order.
    for (const char* g : {"SG1", "SG2"}) {
        const QString group = QLatin1String(g);
        const QString dir = QStringLiteral("F:\\Drevlin\\") + group;
        h.snapshot(group, dir, DaysAgo(40), KVR_MGMT_MONTHLY);
        h.snapshot(group, dir, DaysAgo(20), KVR_MGMT_WEEKLY);
        h.snapshot(group, dir, DaysAgo(13), KVR_MGMT_WEEKLY);
        for (int d = 10; d >= 6; --d)
            h.snapshot(group, dir, DaysAgo(d), KVR_MGMT_DAILY);
        h.snapshot(group, dir, DaysAgo(2), KVR_MGMT_STANDARD);
        h.snapshot(group, dir, DaysAgo(1), KVR_MGMT_STANDARD);
    }
    h.snapshot(QStringLiteral("SG3"), QStringLiteral("G:\\Drevlin\\SG3"), DaysAgo(60), KVR_MGMT_MONTHLY);
    // The loop runs from 30 down to 14 days, which makes the 17 Standard backups. Changing either
    // bound changes the row counts and the untouched-catalogue checks that expect 17.
    for (int d = 30; d > 13; --d)
        h.snapshot(QStringLiteral("SG3"), QStringLiteral("G:\\Drevlin\\SG3"), DaysAgo(d), KVR_MGMT_STANDARD);
}

// Names come back in catalogue order, oldest first as Catalogue adds them. A null group gives an
// empty list, so a lookup that found nothing shows up as a failed comparison in the caller and not
// as a crash.
QStringList Names(const LabCatalogueGroup* g, quint32 mgmt)
{
    QStringList names;
    if (g) {
        for (const LabBackup& b : g->backups)
            if (b.entry.managementGroup == mgmt)
                names << b.entry.snapshotName;
    }
    return names;
}

// Four columns are folded into one text per row, such as "name|G:\: <DB>|SG3|1", so that a failed
// comparison prints the whole row.
QStringList RowTexts(const CStateListCtrl* list)
{
    QStringList rows;
    for (int r = 0; r < list->GetItemCount(); ++r)
        rows << QStringList{list->GetItemText(r, 0), list->GetItemText(r, 1), list->GetItemText(r, 2),
                            list->GetItemText(r, 3)}
                    .join(u'|');
    return rows;
}

// State image 3 is a checked row and 2 an unchecked one. The names come in row order, so the
// expected lists must be written in that order too.
QStringList CheckedGroups(const CDeleteAllComponents& dlg)
{
    QStringList names;
    for (int r = 0; r < dlg.GroupList()->GetItemCount(); ++r)
        if (dlg.GroupList()->GetStateImage(r) == 3)
            names << dlg.GroupList()->GetItemText(r, 0);
    return names;
}

// Walks down from the server node, matching the text of one child per path entry; the first match
// wins. When an entry is not found the item becomes null and stays null for the rest of the path,
// so callers test the result. An empty path gives the server node itself.
QTreeWidgetItem* ItemAt(CDeleteAllComponents& dlg, const QStringList& path)
{
    QTreeWidgetItem* item = dlg.ComponentTree()->topLevelItem(0);
    for (const QString& text : path) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; item && i < item->childCount() && !next; ++i)
            if (item->child(i)->text(0) == text)
                next = item->child(i);
        item = next;
    }
    return item;
}

// Checks the group rows given by name, as clicks do (the set comes along).
void Check(CDeleteAllComponents& dlg, const QStringList& groups)
{
    // The state image is read again for each row, because a click on one group may already have
    // checked a later one. With "SG1" and "SG2" both given, the click on SG1 brings SG2 along, and
    // SG2 is then skipped.
    for (int r = 0; r < dlg.GroupList()->GetItemCount(); ++r) {
        if (groups.contains(dlg.GroupList()->GetItemText(r, 0)) && dlg.GroupList()->GetStateImage(r) != 3) {
            // The image has to change before the handler is called: the handler gets just the row
            // number, and it is the new state of that row which spreads to the rest of the set.
            dlg.GroupList()->SetStateImage(r, 3);
            dlg.OnGroupListClick(r);
        }
    }
}

void ChooseMgmt(CDeleteAllComponents& dlg, const QString& text)
{
    // The text must match an entry of the combo. findText gives -1 for an unknown one, and that
    // would clear the selection instead of choosing something.
    dlg.MgmtCombo()->setCurrentIndex(dlg.MgmtCombo()->findText(text));
    dlg.OnMgmtChanged();
}

// The lab's server, whose deletions fail for the first item of the kinds
// given; everything else (the events above all) is the lab's.
class FailingDeletes : public NullKvrServer {
public:
    // Takes over the reference to the real server and holds it as long as the wrapper lives. The
    // two flags say which kinds of item are to fail; with both false the wrapper passes the
    // results through unchanged.
    FailingDeletes(ComPtr<IKvrServer> inner, bool snapshot, bool drevlinDir)
        : m_inner(std::move(inner)), m_snapshot(snapshot), m_drevlinDir(drevlinDir)
    {
    }
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        // The wrapper answers for its own interface and for IUnknown, so a caller asking for the
        // server keeps talking to the wrapper. Other interfaces come straight from the inner
        // server, and calls through them do not pass through here.
        if (iid == IID_IKvrServer || iid == IID_IUnknown)
            return NullKvrServer::QueryInterface(iid, out);
        return m_inner->QueryInterface(iid, out);
    }
    HRESULT Cancel() override { return m_inner->Cancel(); }
    HRESULT DeleteBackups(KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component, const QString& reportName,
                          BOOL preview, KVR_DELETE_RESULTS** results) override
    {
        // The inner server does the work first and its answer is changed afterwards. An item
        // reported as failed here has therefore gone through the lab's normal deletion; only the
        // reported error differs.
        const HRESULT hr = m_inner->DeleteBackups(request, component, reportName, preview, results);
        // Anything but S_OK goes back as it came, and so does a call without results, since there
        // are no items to mark.
        if (hr != S_OK || !results || !*results)
            return hr;
        // Working copies of the flags are used up in the loop, while the members stay as they are,
        // so each call fails the first item again.
        bool snapshot = m_snapshot, dir = m_drevlinDir;
        for (KVR_DELETE_RESULT& r : (*results)->results) {
            // The reference picks the flag for the kind of this item, and clearing it at the end
            // of the step means that only the first item of a kind can fail. With snapshot true
            // and drevlinDir false, the items snapshot, snapshot, directory get the errors 5,
            // unchanged, unchanged.
            bool& fail = r.kind == KVR_DELETE_RESULT_SNAPSHOT ? snapshot : dir;
            if (fail)
                r.error = 5;
            fail = false;
        }
        return hr;
    }

private:
    ComPtr<IKvrServer> m_inner;
    bool m_snapshot;
    bool m_drevlinDir;
};

// QString compares a null string equal to an empty one, and join prints both as nothing. Spelling
// out the null slot lets the request test tell a slot left null for an unchecked group from one
// holding an empty name.
QString NullAware(const QStringList& list)
{
    QStringList out;
    for (const QString& s : list)
        out << (s.isNull() ? QStringLiteral("<null>") : s);
    return out.join(u',');
}

} // namespace

// Qt Test calls init and cleanup around each data row, so every row gets a lab and connection of
// its own. A test usually builds the lab, opens the dialog or a CDeleteDlg over the simulated
// connection, queues the message boxes it expects and then compares texts and catalogue. Deletions
// run on worker threads, so tests record those workers in m_workers, and cleanup waits for them
// before it takes the connection away.
class TestDeleteBackups : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void treeShowsTheCatalogue_data();
    void treeShowsTheCatalogue();
    void groupsOfASetGoTogether();
    void retainOption_data();
    void retainOption();
    void ruleAllAsksWhenChosen_data();
    void ruleAllAsksWhenChosen();
    void refusedNumbersNeverReachTheServer_data();
    void refusedNumbersNeverReachTheServer();
    void requestPerRule_data();
    void requestPerRule();
    void questionsPerRule_data();
    void questionsPerRule();
    void outcomeTexts_data();
    void outcomeTexts();
    void reportPath_data();
    void reportPath();
    void previewThenDeleteRemovesWhatWasPreviewed();
    void cancelDuringPreview();
    void failuresOfEachKind_data();
    void failuresOfEachKind();
    void everyWorkerExitEndsTheRun_data();
    void everyWorkerExitEndsTheRun();
    void deleteWaitsForThePreviewsWorker();
    void commandRefusedWhileRunning();

private:
    // The optional callback gets the host after the standard catalogue is in place and before the
    // lab is built, which is the point where a test can add a fault to a server call.
    void buildLab(const std::function<void(HostBuilder&)>& extra = {});
    std::unique_ptr<CDeleteAllComponents> openDialog();
    std::unique_ptr<KVR_DELETE_BACKUP_INFO> deletable();
    // Keep the newest 2 Daily backups of both groups of the first set.
    KvrDeleteBuild keepTwoDaily(const KVR_DELETE_BACKUP_INFO& backups) const;
    bool waitForWorkers();

    std::unique_ptr<SimConnection> m_sim;
    // A member because openDialog and deletable pass its address on. It has to outlast the dialogs
    // that the tests hold as locals.
    KVR_EXCHANGE_INFO m_info;
    // Weak references, so that watching a worker does not keep it alive. An entry expires once the
    // last owner has let go of the thread, and that is what waitForWorkers looks for.
    std::vector<std::weak_ptr<CQuillfenThread>> m_workers;
};

void TestDeleteBackups::init()
{
    m_info = Exchange();
    m_sim = std::make_unique<SimConnection>();
}

void TestDeleteBackups::cleanup()
{
    // The order matters: workers may still be calling into the simulated server, so they are
    // waited for before the simulation goes. The verdict comes last because QVERIFY2 returns on
    // failure, and an earlier one would skip the reset.
    const bool ended = waitForWorkers();
    m_sim.reset();
    QVERIFY2(ended, "a run was still going after its test");
}

bool TestDeleteBackups::waitForWorkers()
{
    // A worker that ends late can still raise a message box. Nobody is there to close it at this
    // point, so each one is answered with OK, or the wait would hang on it.
    MsgResponder boxes;
    boxes.answerAll(IDOK);
    // With no workers recorded the condition holds at once, as all_of is true for an empty range.
    // Otherwise events are processed while waiting, for up to 30 seconds. A run that depends on
    // messages to this thread could not finish during a blocking wait.
    const bool ended = QTest::qWaitFor(
        [&] { return std::all_of(m_workers.begin(), m_workers.end(), [](const auto& w) { return w.expired(); }); },
        30000);
    // Cleared after a timeout as well, so that one stuck worker is reported for its own test and
    // not again for the next.
    m_workers.clear();
    return ended;
}

void TestDeleteBackups::buildLab(const std::function<void(HostBuilder&)>& extra)
{
    HostBuilder& host = m_sim->host(kServer);
    host.kind(KVR_INIT_KIND_VSS)
        .drives(QStringLiteral("CDEFGHIJKLMNOPQRSTUVWXYZ"))
        .reportFolder(kReportFolder, kServer)
        .share(QStringLiteral("KovarinReport"), kReportFolder)
        .exchange(m_info);
    Catalogue(host);
    if (extra)
        extra(host);
    // The lab has to be built before anything connects to it. The check macros work by returning
    // from the function, which is why this helper returns nothing.
    QVERIFY2(m_sim->build(), qPrintable(m_sim->error()));
    m_sim->connect(kServer, [&](CConnectionState& st) {
        // The report share and the VSS mode are set by hand in the connection state, matching the
        // share and kind given to the host above. The share ends in a backslash here; reportPath
        // covers the other endings.
        st.m_strReportShare = kShare;
        st.m_bVssMode = true;
    });
    QVERIFY(m_sim->connection()->ServerRef());
}

std::unique_ptr<CDeleteAllComponents> TestDeleteBackups::openDialog()
{
    auto dlg = std::make_unique<CDeleteAllComponents>(m_sim->connection());
    // The data is handed over before OnInitDialog, which the tests call themselves because the
    // dialog is not run modally here. The caller owns the dialog and drives it through its
    // controls.
    dlg->SetExchangeInfo(&m_info);
    dlg->OnInitDialog();
    dlg->show();
    return dlg;
}

KvrDeleteBuild TestDeleteBackups::keepTwoDaily(const KVR_DELETE_BACKUP_INFO& backups) const
{
    KvrDeleteChoices c;
    // The pairs are zero-based set and group indexes: {0, 0} is SG1 and {0, 1} is SG2. Each has
    // five Daily backups 10 to 6 days old, so keeping 2 dooms those of 10, 9 and 8 days. That is 3
    // snapshots, and 6 directories over the two groups.
    c.checked = {{0, 0}, {0, 1}};
    c.managementGroup = KVR_MGMT_DAILY;
    c.countText = QStringLiteral("2");
    return KvrBuildDeleteRequest(m_info, backups, c);
}

std::unique_ptr<KVR_DELETE_BACKUP_INFO> TestDeleteBackups::deletable()
{
    KVR_DELETE_BACKUP_INFO* info = nullptr;
    KVR_DISK_LIST* disks = nullptr;
    const HRESULT hr = m_sim->connection()->Server()->GetDeletableBackups(&m_info, &info, &disks);
    // The disk list is not needed by the tests, and it is released before the result is looked at
    // so that both ways out have freed it. The backup information goes to the caller; null means
    // that the call did not return S_OK.
    FreeDiskList(disks);
    if (hr != S_OK)
        return nullptr;
    return std::unique_ptr<KVR_DELETE_BACKUP_INFO>(info);
}

// --- the tree and the lists ---

void TestDeleteBackups::treeShowsTheCatalogue_data()
{
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("firstRows"); // snapshot|drive|group|number
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QString>("mgmt"); // the group combo afterwards
    QTest::addColumn<bool>("restoreMode");

    const QString sg3Standard1 = SnapName(30, "");
    QTest::newRow("more than 15 backups in one list")
        << QStringList{"Storage Groups #2", "SG3", "Database Volume #1", "Standard"} << 17
        << QStringList{sg3Standard1 + "|G:\\: <DB>|SG3|1"} << QStringList{"SG3"} << "Standard" << false;
    QTest::newRow("Monthly is shown and chosen")
        << QStringList{"Storage Groups #2", "SG3", "Database Volume #1", "Monthly"} << 1
        << QStringList{SnapName(60, "__Monthly") + "|G:\\: <DB>|SG3|1"} << QStringList{"SG3"} << "Monthly" << false;
    // The path names SG1 alone, yet both groups of the set are expected to be checked, because
    // groups sharing a volume are deleted together. Choosing a Daily node also moves the
    // management group combo to Daily.
    QTest::newRow("a log list names its group")
        << QStringList{"Storage Groups #1", "SG1", "Logs", "Daily"} << 5
        << QStringList{SnapName(10, "__Daily") + "|F:\\ <LOG>|SG1|1", SnapName(9, "__Daily") + "|F:\\ <LOG>|SG1|2"}
        << QStringList{"SG1", "SG2"} << "Daily" << false;
    // A volume node lists every list of the volume, each numbered from 1.
    QTest::newRow("a volume node")
        << QStringList{"Storage Groups #1", "SG2", "Database Volume #1"} << 10
        << QStringList{SnapName(2, "") + "|F:\\: <DB>|SG2|1", SnapName(1, "") + "|F:\\: <DB>|SG2|2",
                       SnapName(10, "__Daily") + "|F:\\: <DB>|SG2|1"}
        << QStringList{"SG1", "SG2"} << "Standard" << false;
    // The number works out as 2 + 17 = 19, the last set. No backups were made for the extra
    // groups, so the list stays empty while the group is still checked.
    QTest::newRow("a set past index 15 checks only its own group")
        << QStringList{QString::asprintf("Storage Groups #%d", 2 + kExtraGroups)} << 0 << QStringList{}
        << QStringList{QString::asprintf("Extra%02d", kExtraGroups)} << "Standard" << false;
    // Set #16 has index 15, the value where the set number could be taken for a marker meaning all
    // sets. It must select Extra14 alone, since 14 + 2 is 16.
    QTest::newRow("set 16 is not every set")
        << QStringList{"Storage Groups #16"} << 0 << QStringList{} << QStringList{"Extra14"} << "Standard" << false;
    QTest::newRow("restore logs switch to restore snapshots")
        << QStringList{"Storage Groups #1", "SG1", "Restore Logs"} << 0 << QStringList{}
        << QStringList{} /* every group */ << "Standard" << true;
    QTest::newRow("restore operation snapshots")
        << QStringList{"Restore Operation Snapshot"} << 0 << QStringList{} << QStringList{} << "Standard" << true;
}

void TestDeleteBackups::treeShowsTheCatalogue()
{
    QFETCH(QStringList, path);
    QFETCH(int, rows);
    QFETCH(QStringList, firstRows);
    QFETCH(QStringList, checked);
    QFETCH(QString, mgmt);
    QFETCH(bool, restoreMode);
    buildLab();
    MsgResponder boxes;
    auto dlg = openDialog();
    QTreeWidgetItem* root = dlg->ComponentTree()->topLevelItem(0);
    QVERIFY(root);
    QCOMPARE(root->text(0), kServer);
    // One node per set, then the server-wide Drevlin and the restore snapshots.
    QCOMPARE(root->childCount(), 2 + kExtraGroups + 2);
    QCOMPARE(ItemAt(*dlg, {"Storage Groups #1"})->childCount(), 2);

    QTreeWidgetItem* item = ItemAt(*dlg, path);
    QVERIFY2(item, qPrintable(path.join(u'/')));
    // Making the item current is enough to drive the dialog: the lists, the checked groups and the
    // combo read below have all followed from this selection.
    dlg->ComponentTree()->setCurrentItem(item);
    const QStringList shown = RowTexts(dlg->ComponentList());
    QCOMPARE(shown.size(), rows);
    // Only the leading rows are compared in full; the size check above covers the rest. A row with
    // no expected texts compares two empty lists.
    QCOMPARE(shown.mid(0, firstRows.size()), firstRows);
    // In restore mode the whole group list is checked and locked, and the option to keep logs for
    // recovery up to the minute is off. The checked and mgmt columns of such data rows are not
    // read.
    if (restoreMode) {
        QVERIFY(dlg->RestoreSnapshotsRadio()->isChecked());
        QCOMPARE(CheckedGroups(*dlg).size(), dlg->GroupList()->GetItemCount());
        QVERIFY(!dlg->GroupList()->isEnabled());
        QVERIFY(!dlg->RetainEnabled() && !dlg->RetainUpToMinute());
    } else {
        QCOMPARE(CheckedGroups(*dlg), checked);
        QCOMPARE(dlg->MgmtCombo()->currentText(), mgmt);
    }
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestDeleteBackups::groupsOfASetGoTogether()
{
    buildLab();
    MsgResponder boxes;
    auto dlg = openDialog();
    Check(*dlg, {"SG2"});
    QCOMPARE(CheckedGroups(*dlg), (QStringList{"SG1", "SG2"}));
    Check(*dlg, {"SG3"});
    QCOMPARE(CheckedGroups(*dlg), (QStringList{"SG1", "SG2", "SG3"}));
    // Unchecking one group of a set unchecks the set.
    dlg->GroupList()->SetStateImage(0, 2);
    dlg->OnGroupListClick(0);
    QCOMPARE(CheckedGroups(*dlg), QStringList{"SG3"});
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestDeleteBackups::retainOption_data()
{
    // Steps are applied in order: "mgmt:" and a name chooses a management group, "drevlin" chooses
    // the second component entry, and any other text picks the keep-newest rule. The two flags are
    // kept apart because the option can be looked at both for being available and for being on.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("on");
    QTest::newRow("all groups") << QStringList{"mgmt:All"} << false << false;
    QTest::newRow("back to Daily") << QStringList{"mgmt:All", "mgmt:Daily"} << true << true;
    QTest::newRow("Drevlin only") << QStringList{"drevlin"} << false << false;
    QTest::newRow("Drevlin only, then a group") << QStringList{"drevlin", "mgmt:Weekly"} << true << true;
    // The management group remains All here. Picking the keep-newest rule is what makes the option
    // available again and switches it back on.
    QTest::newRow("keep newest again under All") << QStringList{"mgmt:All", "rule0"} << true << true;
}

void TestDeleteBackups::retainOption()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, enabled);
    QFETCH(bool, on);
    buildLab();
    MsgResponder boxes;
    auto dlg = openDialog();
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("mgmt:"))) {
            // The prefix "mgmt:" has five characters, so "mgmt:Daily" leaves "Daily".
            ChooseMgmt(*dlg, step.mid(5));
        } else if (step == QLatin1String("drevlin")) {
            dlg->ComponentCombo()->setCurrentIndex(1);
            dlg->OnComponentChanged();
        } else {
            dlg->OnRule(KvrDeleteRule::KeepNewest);
        }
    }
    QCOMPARE(dlg->RetainEnabled(), enabled);
    QCOMPARE(dlg->RetainUpToMinute(), on);

    // The "Advanced Options" page shows the same and hands back its choice.
    ModalDriver driver;
    // The handler must be registered before the click below, because the click opens a modal page
    // and does not return until that page is closed. The handler compares the page with the state
    // seen in the dialog, ticks the other option and leaves with OK.
    driver.onNext([&](QWidget* modal) {
        auto* retain = modal->findChild<QCheckBox*>(QStringLiteral("retainUpToMinute"));
        auto* byGroups = modal->findChild<QCheckBox*>(QStringLiteral("deleteByGroups"));
        QVERIFY(retain && byGroups);
        QCOMPARE(retain->isEnabled(), enabled);
        QCOMPARE(retain->isChecked(), on);
        byGroups->setChecked(true);
        ModalDriver::click(modal, QStringLiteral("OK"));
    });
    dlg->AdvancedButton()->click();
    // A failed check inside the handler only leaves the handler, so the test asks separately
    // whether the driver got through.
    QVERIFY(driver.finished());
    QVERIFY(dlg->DeleteByGroups());
    QCOMPARE(dlg->Choices().retainUpToMinute, on);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestDeleteBackups::ruleAllAsksWhenChosen_data()
{
    QTest::addColumn<bool>("fromRestoreMode");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("staysAll");
    QTest::newRow("chosen, Yes") << false << IDYES << true;
    QTest::newRow("chosen, No") << false << IDNO << false;
    QTest::newRow("back from restore snapshots, Yes") << true << IDYES << true;
    QTest::newRow("back from restore snapshots, No") << true << IDNO << false;
}

void TestDeleteBackups::ruleAllAsksWhenChosen()
{
    QFETCH(bool, fromRestoreMode);
    QFETCH(int, answer);
    QFETCH(bool, staysAll);
    buildLab();
    auto dlg = openDialog();
    MsgResponder boxes;
    if (fromRestoreMode) {
        // There the rule deletes the restores' snapshots and asks nothing.
        dlg->RestoreSnapshotsRadio()->click();
        dlg->RuleRadio(KvrDeleteRule::All)->click();
        QVERIFY(boxes.shown().isEmpty());
        // In restore mode the rule was chosen without a question, so the question is made up for
        // when the user returns to backups. Its wording differs from the one asked when the rule
        // is picked directly.
        boxes.expect(QStringLiteral("Delete all backups in specified management group is selected. Are you sure you "
                                    "want leave this option selected?"),
                     answer);
        dlg->BackupsRadio()->click();
    } else {
        boxes.expect(kAllQuestion, answer);
        dlg->RuleRadio(KvrDeleteRule::All)->click();
    }
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Answering No falls back to the keep-newest rule, and the count box becomes usable again with
    // it. Answering Yes leaves the count box disabled, since deleting all backups needs no number.
    QCOMPARE(dlg->Choices().rule, staysAll ? KvrDeleteRule::All : KvrDeleteRule::KeepNewest);
    QCOMPARE(dlg->RuleRadio(KvrDeleteRule::All)->isChecked(), staysAll);
    QCOMPARE(dlg->CountCombo()->isEnabled(), !staysAll);
}

// --- the numbers ---

void TestDeleteBackups::refusedNumbersNeverReachTheServer_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    const int keep = int(KvrDeleteRule::KeepNewest);
    const int older = int(KvrDeleteRule::OlderThan);
    QTest::newRow("keep 0") << keep << "0" << kBadCount;
    QTest::newRow("keep abc") << keep << "abc" << kBadCount;
    QTest::newRow("keep -3") << keep << "-3" << kBadCount;
    // One above the upper limit of 253. The rows with "2.5" and "7x" make sure that the whole text
    // has to be a whole number, not just its beginning.
    QTest::newRow("keep 254") << keep << "254" << kBadCount;
    QTest::newRow("keep 2.5") << keep << "2.5" << kBadCount;
    QTest::newRow("keep 7x") << keep << "7x" << kBadCount;
    QTest::newRow("keep nothing") << keep << "" << kBadCount;
    QTest::newRow("older than 0") << older << "0" << kBadDays;
    QTest::newRow("older than 0.0") << older << "0.0" << kBadDays;
    QTest::newRow("older than abc") << older << "abc" << kBadDays;
    QTest::newRow("older than -1") << older << "-1" << kBadDays;
    // Neither nan nor inf is a usable age. A plain test for greater than 0 would turn away nan, as
    // comparisons with it are false, but would let inf through.
    QTest::newRow("older than nan") << older << "nan" << kBadDays;
    QTest::newRow("older than inf") << older << "inf" << kBadDays;
    // The age travels as a float, so the check has to hold after the conversion. 1e-60 is positive
    // as a double but lies below the smallest float, about 1.4e-45, and becomes 0. 1e60 lies above
    // the largest float, about 3.4e38, and becomes infinite.
    QTest::newRow("older than 1e-60 (0 as a float)") << older << "1e-60" << kBadDays;
    QTest::newRow("older than 1e60 (infinite as a float)") << older << "1e60" << kBadDays;
}

void TestDeleteBackups::refusedNumbersNeverReachTheServer()
{
    QFETCH(int, rule);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    buildLab();
    auto dlg = openDialog();
    int runs = 0;
    connect(dlg.get(), &CDeleteAllComponents::runStarting, this, [&] { ++runs; });
    Check(*dlg, {"SG1"});
    dlg->RuleRadio(KvrDeleteRule(rule))->click();
    ChooseMgmt(*dlg, QStringLiteral("Daily"));
    (rule == int(KvrDeleteRule::KeepNewest) ? dlg->CountCombo() : dlg->DaysCombo())->setEditText(text);

    MsgResponder boxes;
    // Two refusals are queued because Preview and Delete are each clicked once, and both have to
    // check the number by themselves.
    boxes.expect(refusal).expect(refusal);
    dlg->PreviewButton()->click();
    dlg->DeleteButton()->click();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Three independent signs that nothing happened: no run was started, no request was kept, and
    // the five Daily backups are still there.
    QCOMPARE(runs, 0);
    QVERIFY(!dlg->LastRequest());
    QCOMPARE(Names(FindNamed(m_sim->lab().host(kServer)->catalogue, QStringLiteral("SG1")), KVR_MGMT_DAILY).size(), 5);
    QString why;
    // The name "x" merely completes the path. What counts is the folder around it, which must not
    // exist when no run has written a report.
    const QString report = m_sim->lab().reportFile(kServer, QStringLiteral("Delete Snapshot"), kServer, QStringLiteral("x"), &why);
    QVERIFY2(!report.isEmpty(), qPrintable(why));
    QVERIFY(!QFileInfo(report).dir().exists());
}

// --- the request ---

void TestDeleteBackups::requestPerRule_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<int>("component");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("mgmt");
    QTest::addColumn<bool>("byGroups");
    QTest::addColumn<bool>("retain");
    QTest::addColumn<QStringList>("checked");
    // Expected: per set "names;db drives;log drives", then the settings.
    QTest::addColumn<QStringList>("sets");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("retention");
    QTest::addColumn<int>("sentComponent");

    const int keep = int(KvrDeleteRule::KeepNewest), all = int(KvrDeleteRule::All),
              older = int(KvrDeleteRule::OlderThan);
    const int sets = KVR_DELETE_BACKUP_SETS, drevlin = KVR_DELETE_DREVLIN_SNAPSHOTS,
              restore = KVR_DELETE_RESTORE_SNAPSHOTS;
    // SG1 has volumes on E: and F:, and SG2 shares F:, so the set lists F: once among the database
    // drives. The logs of both groups are on F:. With two of two groups checked, both name slots
    // are filled.
    QTest::newRow("keep the newest 2 Daily of a set")
        << false << sets << keep << "2" << int(KVR_MGMT_DAILY) << false << true << QStringList{"SG1", "SG2"}
        << QStringList{"SG1,SG2;E:\\,F:\\;F:\\"} << 2.0 << int(KVR_RETAIN_BY_COUNT) << sets;
    // The set's name slots: one per group of the set, the unchecked null.
    QTest::newRow("one group of a set, Monthly")
        << false << sets << keep << "1" << int(KVR_MGMT_MONTHLY) << false << true << QStringList{"SG2"}
        << QStringList{"SG2,<null>;F:\\;F:\\"} << 1.0 << int(KVR_RETAIN_BY_COUNT) << sets;
    // Deleting everything is sent as keeping a count of 0, so no number has to be typed. SG1 and
    // SG2 go out as one set and SG3 as a second one, in catalogue order.
    QTest::newRow("all of every group, two sets")
        << false << sets << all << "" << int(KVR_MGMT_ALL) << true << false << QStringList{"SG1", "SG2", "SG3"}
        << QStringList{"SG1,SG2;E:\\,F:\\;F:\\", "SG3;G:\\;G:\\"} << 0.0 << int(KVR_RETAIN_BY_COUNT) << sets;
    // A fraction is accepted for an age though not for a count. 7.5 is exact in a float, so the
    // value comes back from the request without rounding.
    QTest::newRow("older than seven and a half days")
        << false << sets << older << "7.5" << int(KVR_MGMT_WEEKLY) << false << true << QStringList{"SG3"}
        << QStringList{"SG3;G:\\;G:\\"} << 7.5 << int(KVR_RETAIN_BY_AGE) << sets;
    QTest::newRow("Drevlin only")
        << false << drevlin << keep << "3" << int(KVR_MGMT_STANDARD) << false << false << QStringList{"SG3"}
        << QStringList{"SG3;G:\\;G:\\"} << 3.0 << int(KVR_RETAIN_BY_COUNT) << drevlin;
    // The component choice still says backup sets, but restore mode takes precedence and the
    // request is sent for restore snapshots.
    QTest::newRow("restore snapshots")
        << true << sets << keep << "4" << int(KVR_MGMT_STANDARD) << false << false << QStringList{"SG3"}
        << QStringList{"SG3;G:\\;G:\\"} << 4.0 << int(KVR_RETAIN_BY_COUNT) << restore;
}

void TestDeleteBackups::requestPerRule()
{
    QFETCH(bool, restore);
    QFETCH(int, component);
    QFETCH(int, rule);
    QFETCH(QString, number);
    QFETCH(int, mgmt);
    QFETCH(bool, byGroups);
    QFETCH(bool, retain);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, sets);
    QFETCH(double, value);
    QFETCH(int, retention);
    QFETCH(int, sentComponent);
    buildLab();
    const auto backups = deletable();
    QVERIFY(backups);

    KvrDeleteChoices c;
    c.restoreSnapshots = restore;
    c.component = KVR_DELETE_COMPONENT(component);
    c.rule = KvrDeleteRule(rule);
    // Both number fields get the same text, so a data row needs one number and the rule decides
    // which field is read.
    c.countText = number;
    c.daysText = number;
    c.managementGroup = DWORD(mgmt);
    c.deleteByGroups = byGroups;
    c.retainUpToMinute = retain;
    // Names are turned into pairs of set and group index by searching the server's answer, so the
    // table does not depend on how the server orders its sets.
    for (size_t s = 0; s < backups->sets.size(); ++s)
        for (size_t g = 0; g < backups->sets[s].groups.size(); ++g)
            if (checked.contains(backups->sets[s].groups[g].name))
                c.checked.push_back({int(s), int(g)});

    const KvrDeleteBuild built = KvrBuildDeleteRequest(m_info, *backups, c);
    // A build without a request carries the reason in its refusal text, which is printed here when
    // the check fails.
    QVERIFY2(built.request, qPrintable(built.refusal));
    QCOMPARE(int(built.component), sentComponent);
    QCOMPARE(built.request->globalDrevlinDir, QStringLiteral("H:\\Drevlin"));
    QStringList got;
    for (const KVR_DELETE_SET& set : built.request->sets) {
        QVERIFY(set.settings);
        const KVR_BACKUP_REQUEST& s = *set.settings;
        got << NullAware(s.groupNames) + u';' + set.dbDrives.join(u',') + u';' + set.logDrives.join(u',');
        QCOMPARE(s.exchangeServer, kServer);
        QCOMPARE(double(s.retentionValue), value);
        QCOMPARE(int(s.retentionRule), retention);
        QCOMPARE(s.managementGroup, DWORD(mgmt));
        QCOMPARE(s.naming, DWORD(byGroups ? 1 : 0));
        // This setting is stored the other way round from the choice: retaining gives 0, not
        // retaining gives 1.
        QCOMPARE(s.noRetainUpToMinute, retain ? 0 : 1);
        QCOMPARE(s.deleteOlderBackups, 1);
        QCOMPARE(s.verifyAfterBackup, 0);
        QVERIFY(s.reportName.isNull());
    }
    // Comparing the complete list also proves that sets without a checked group are left out: the
    // lab has 19 sets, while a row expects one or two.
    QCOMPARE(got, sets);
}

void TestDeleteBackups::questionsPerRule_data()
{
    QTest::addColumn<int>("retention");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("component");
    QTest::addColumn<QStringList>("questions");
    QTest::newRow("keep the newest") << int(KVR_RETAIN_BY_COUNT) << 2.0 << int(KVR_DELETE_BACKUP_SETS)
                                     << QStringList{kDeleteQuestion};
    // Its second question came when the rule was chosen (ruleAllAsksWhenChosen).
    QTest::newRow("every backup of the group")
        << int(KVR_RETAIN_BY_COUNT) << 0.0 << int(KVR_DELETE_BACKUP_SETS) << QStringList{kDeleteQuestion};
    // An age says nothing about how many backups remain. If the newest one is older than 7 days it
    // would go as well, so a second question is asked, here for Drevlin snapshots too.
    QTest::newRow("by age, which can reach the newest")
        << int(KVR_RETAIN_BY_AGE) << 7.0 << int(KVR_DELETE_DREVLIN_SNAPSHOTS)
        << QStringList{kDeleteQuestion, kNewestQuestion};
    QTest::newRow("restore snapshots are no backups")
        << int(KVR_RETAIN_BY_COUNT) << 0.0 << int(KVR_DELETE_RESTORE_SNAPSHOTS) << QStringList{kDeleteQuestion};
}

void TestDeleteBackups::questionsPerRule()
{
    QFETCH(int, retention);
    QFETCH(double, value);
    QFETCH(int, component);
    QFETCH(QStringList, questions);
    KVR_DELETE_REQUEST request;
    KVR_BACKUP_REQUEST settings;
    settings.retentionRule = DWORD(retention);
    settings.retentionValue = float(value);
    // The questions depend on the settings and the component alone, so one set without any drives
    // is enough and no lab is built.
    request.sets.push_back({settings, {}, {}});
    const std::vector<QString> asked = KvrDeleteQuestions(request, KVR_DELETE_COMPONENT(component));
    QCOMPARE(QStringList(asked.begin(), asked.end()), questions);
}

// --- the progress dialog ---

void TestDeleteBackups::outcomeTexts_data()
{
    QTest::addColumn<bool>("preview");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("results"); // kind:name:error:letters, ...
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("showDelete");

    const QString identified = "The following backup components are identified for deletion:\r\n\r\n";
    QTest::newRow("preview finds nothing")
        << true << true << false << ""
        << "" << "Backup deletion preview completed successfully. There are no backup components identified for deletion."
        << false;
    // The input mixes the kinds on purpose: snapshot, directory, snapshot. The listing must put
    // both snapshots first and the directory after them. Kind 0 is a snapshot and kind 1 a Drevlin
    // directory.
    QTest::newRow("preview lists snapshots and directories")
        << true << true << false << "0:snapA:0:E.F.G,1:F:\\Drevlin\\SG1\\x:0:,0:snapB:0:E"
        << identified + "Snapshot: 'snapA' of driveletter(s) 'E', 'F', 'G'\r\nSnapshot: 'snapB' of driveletter(s) "
                        "'E'\r\nDrevlin directory: 'F:\\Drevlin\\SG1\\x'\r\n"
        << "\r\n'2' snapshots and '1' Drevlin directories were identified for deletion. Click 'Delete' to proceed "
           "with the deletion."
        << true;
    QTest::newRow("deletion succeeds") << false << true << false << "0:snapA:0:E,1:dir:0:" << "" << kSuccess << false;
    QTest::newRow("a snapshot failed")
        << false << true << false << "0:snapA:5:E,1:dir:0:" << ""
        << "Backup deletion operation finished with errors in deleting one or more snapshots. Please check the "
           "reports and event logs for more information."
        << false;
    QTest::newRow("only a Drevlin directory failed")
        << false << true << false << "0:snapA:0:E,1:dir:1:" << ""
        << "Backup deletion operation finished with errors in deleting one or more Drevlin directories. Please check "
           "the reports and event logs for more information."
        << false;
    QTest::newRow("cancelled preview") << true << false << true << "" << "" << "Operation cancelled by user.\r\n"
                                       << false;
    // The results hold a snapshot although the call failed. The listing and the sentence must stay
    // empty, as results of a failed call are not to be described.
    QTest::newRow("the server call failed") << false << false << false << "0:snapA:0:E" << "" << "" << false;
}

void TestDeleteBackups::outcomeTexts()
{
    QFETCH(bool, preview);
    QFETCH(bool, succeeded);
    QFETCH(bool, cancelled);
    QFETCH(QString, results);
    QFETCH(QString, listing);
    QFETCH(QString, sentence);
    QFETCH(bool, showDelete);
    KVR_DELETE_RESULTS r;
    for (const QString& item : results.split(u',', Qt::SkipEmptyParts)) {
        const QStringList f = item.split(u':');
        KVR_DELETE_RESULT one;
        one.kind = f.at(0).toUInt();
        // A directory name contains a colon itself, so fields are counted from both ends.
        // "1:F:\Drevlin\SG1\x:0:" splits into five parts: the first is the kind, the last two are
        // the error and the letters, and the parts between are joined again to "F:\Drevlin\SG1\x".
        one.name = f.mid(1, f.size() - 3).join(u':');
        one.error = f.at(f.size() - 2).toUInt();
        one.driveLetters = f.last().split(u'.', Qt::SkipEmptyParts);
        r.results.push_back(one);
    }
    const KvrDeleteOutcome out = KvrDescribeDeleteOutcome(preview, succeeded, cancelled, &r);
    QCOMPARE(out.listing, listing);
    QCOMPARE(out.sentence, sentence);
    QCOMPARE(out.showDelete, showDelete);
    // The box belongs to a deletion whose server call came through, even when single items failed.
    // Previews, cancelled runs and failed calls do not set it.
    QCOMPARE(out.showBox, succeeded && !preview && !cancelled);
}

void TestDeleteBackups::reportPath_data()
{
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    // The three spellings of the share, with one, no or two trailing backslashes, must lead to
    // this one path with a single separator.
    const QString want = "\\\\EXCH01\\KovarinReport\\Delete Snapshot [EXCH01]\\12-19-2026_14.05.00.txt";
    QTest::newRow("share with its backslash") << "\\\\EXCH01\\KovarinReport\\" << "EXCH01" << want;
    QTest::newRow("share without one") << "\\\\EXCH01\\KovarinReport" << "EXCH01" << want;
    QTest::newRow("share with two") << "\\\\EXCH01\\KovarinReport\\\\" << "EXCH01" << want;
}

void TestDeleteBackups::reportPath()
{
    QFETCH(QString, share);
    QFETCH(QString, server);
    QFETCH(QString, path);
    QCOMPARE(KvrDeleteReportPath(share, server, QStringLiteral("12-19-2026_14.05.00")), path);
}

// End to end: keep the newest 2 Daily backups of set #1; the preview lists
// the three oldest Daily snapshots, Delete (the previewed request) removes
// exactly those from lab.json, and each run has a report of its own.
void TestDeleteBackups::previewThenDeleteRemovesWhatWasPreviewed()
{
    buildLab();
    auto dlg = openDialog();
    Check(*dlg, {"SG1"});
    ChooseMgmt(*dlg, QStringLiteral("Daily"));
    dlg->CountCombo()->setEditText(QStringLiteral("2"));
    const KvrDeleteChoices before = dlg->Choices();
    // Of the Daily backups 10, 9, 8, 7 and 6 days old the newest 2 stay, which leaves these three.
    const QStringList doomed{SnapName(10, "__Daily"), SnapName(9, "__Daily"), SnapName(8, "__Daily")};

    MsgResponder boxes;
    // The order is part of the check: the question comes when Delete is clicked and the success
    // box at the end of the deletion. The preview before them is expected to raise no box.
    boxes.expect(kDeleteQuestion, IDYES).expect(kSuccess);
    QString previewText, previewReport, deleteReport, deleteText;
    const KVR_DELETE_REQUEST* previewed = nullptr;
    ModalDriver driver(60000);
    driver.onNext([&](QWidget* modal) {
        auto* run = qobject_cast<CDeleteDlg*>(modal);
        QVERIFY(run);
        m_workers.push_back(run->WorkerRef());
        QVERIFY(QTest::qWaitFor([&] { return !run->Running(); }, 30000));
        previewText = run->StatusLog();
        previewReport = run->RunReportName();
        // The address of the request is remembered while the preview is on screen. Comparing it
        // after the deletion shows that the request was not built anew in between, so the deletion
        // worked on what had been previewed.
        previewed = dlg->LastRequest();
        QVERIFY(run->DeleteButton()->isVisible());
        // A run ends in two steps: Running turns false first, and RunLeft stays true until the
        // worker has exited. Clicking Delete between the two is answered with a request to wait,
        // so both are waited for.
        QVERIFY(QTest::qWaitFor([&] { return !run->RunLeft(); }, 30000));
        run->DeleteButton()->click();
        m_workers.push_back(run->WorkerRef());
        // Running alone is also false before a second run has begun. The run count of 2 makes sure
        // that it is the deletion which has ended.
        QVERIFY(QTest::qWaitFor([&] { return !run->Running() && run->RunCount() == 2; }, 30000));
        deleteText = run->StatusLog();
        deleteReport = run->RunReportName();
        QVERIFY(!run->ReportView()->toPlainText().isEmpty());
        ModalDriver::click(run, QStringLiteral("cancel"));
    });
    dlg->PreviewButton()->click();
    QVERIFY(driver.finished());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    for (const QString& name : doomed)
        QVERIFY2(previewText.contains(QStringLiteral("Snapshot: '%1' of driveletter(s) 'E', 'F'").arg(name)),
                 qPrintable(previewText));
    // Each of the 3 snapshots covers SG1 and SG2, and each group has a directory of its own per
    // backup: 3 times 2 makes 6.
    QVERIFY2(previewText.contains(QStringLiteral("'3' snapshots and '6' Drevlin directories")), qPrintable(previewText));
    QVERIFY(deleteText.startsWith(previewText)); // the preview's lines stay
    QVERIFY(deleteText.endsWith(kSuccess + QStringLiteral("\r\n")));
    QCOMPARE(dlg->LastRequest(), previewed);

    // Fetched after the deletion. The group pointers taken in the loop point into this object, so
    // it has to stay alive while they are used.
    const std::optional<LabHost> host = m_sim->lab().host(kServer);
    // SG2 is checked as well although the test clicked only SG1, since the whole set goes
    // together. The Weekly and Standard counts prove that the other management groups were left
    // alone.
    for (const char* group : {"SG1", "SG2"}) {
        const LabCatalogueGroup* g = FindNamed(host->catalogue, QLatin1String(group));
        QCOMPARE(Names(g, KVR_MGMT_DAILY), (QStringList{SnapName(7, "__Daily"), SnapName(6, "__Daily")}));
        QCOMPARE(Names(g, KVR_MGMT_WEEKLY).size(), 2);
        QCOMPARE(Names(g, KVR_MGMT_STANDARD).size(), 2);
    }
    QCOMPARE(Names(FindNamed(host->catalogue, QStringLiteral("SG3")), KVR_MGMT_STANDARD).size(), 17);
    // What is on disk, not only what the lab holds in memory.
    QString error;
    const auto reread = Lab::open(m_sim->lab().root(), &error);
    QVERIFY2(reread, qPrintable(error));
    QCOMPARE(Names(FindNamed(reread->host(kServer)->catalogue, QStringLiteral("SG2")), KVR_MGMT_DAILY).size(), 2);

    QVERIFY(previewReport != deleteReport);
    for (const QString& name : {previewReport, deleteReport}) {
        QString why;
        const QString file = m_sim->lab().reportFile(kServer, QStringLiteral("Delete Snapshot"), kServer, name, &why);
        QVERIFY2(QFile::exists(file), qPrintable(file + why));
    }
    // The choices stay; the data is the server's again.
    const KvrDeleteChoices after = dlg->Choices();
    // A finished deletion reloads the data, and the dialog has to carry the checked groups, the
    // management group and the count over that reload.
    QVERIFY(after.checked == before.checked);
    QCOMPARE(after.managementGroup, DWORD(KVR_MGMT_DAILY));
    QCOMPARE(after.countText, QStringLiteral("2"));
    QCOMPARE(Names(FindNamed(host->catalogue, QStringLiteral("SG1")), KVR_MGMT_DAILY).size(), 2);
}

void TestDeleteBackups::cancelDuringPreview()
{
    // The call waits long enough for the cancel to come first.
    buildLab([](HostBuilder& h) { h.fault(QStringLiteral("DeleteBackups"), S_OK, QString(), 1500); });
    auto dlg = openDialog();
    Check(*dlg, {"SG3"});
    dlg->CountCombo()->setEditText(QStringLiteral("1"));
    MsgResponder boxes;
    // The first box answers the attempt to close the dialog during the run, the second reports the
    // cancelled preview. Only the beginning of the second is compared.
    boxes.expect(QStringLiteral("Operation is not finished yet, please wait."))
        .expectPrefix(QStringLiteral("Failed to preview backup deletion."));
    QString text;
    ModalDriver driver(60000);
    driver.onNext([&](QWidget* modal) {
        auto* run = qobject_cast<CDeleteDlg*>(modal);
        QVERIFY(run);
        m_workers.push_back(run->WorkerRef());
        QVERIFY(run->CancelButton()->isEnabled());
        // Closing is refused while the run goes on, so the dialog must still be visible on the
        // next line. Cancel is the way to end a preview early.
        run->close();
        QVERIFY(run->isVisible());
        run->CancelButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !run->Running(); }, 30000));
        text = run->StatusLog();
        QVERIFY(!run->DeleteButton()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return !run->RunLeft(); }, 30000));
        ModalDriver::click(run, QStringLiteral("cancel"));
    });
    dlg->PreviewButton()->click();
    QVERIFY(driver.finished());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY2(text.endsWith(QStringLiteral("Operation cancelled by user.\r\n\r\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Cancelling operation...")));
    // Keeping 1 backup would have doomed 16 of the 17. As a preview deletes nothing, the full
    // number must remain.
    QCOMPARE(Names(FindNamed(m_sim->lab().host(kServer)->catalogue, QStringLiteral("SG3")), KVR_MGMT_STANDARD).size(), 17);
}

void TestDeleteBackups::failuresOfEachKind_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<bool>("drevlinDir");
    QTest::addColumn<QString>("sentence");
    const QString snapshots = QStringLiteral("Backup deletion operation finished with errors in deleting one or more "
                                             "snapshots. Please check the reports and event logs for more information.");
    QTest::newRow("a snapshot") << true << false << snapshots;
    QTest::newRow("a Drevlin directory")
        << false << true
        << QStringLiteral("Backup deletion operation finished with errors in deleting one or more Drevlin directories. "
                          "Please check the reports and event logs for more information.");
    // When both kinds fail, the sentence about snapshots is the one shown; directories are
    // mentioned only if no snapshot failed.
    QTest::newRow("both") << true << true << snapshots;
    QTest::newRow("none") << false << false << kSuccess;
}

// A deletion whose server answered with failed items, through the dialog.
void TestDeleteBackups::failuresOfEachKind()
{
    QFETCH(bool, snapshot);
    QFETCH(bool, drevlinDir);
    QFETCH(QString, sentence);
    buildLab();
    // Fetched before the failing server is put in place. That wrapper passes on DeleteBackups,
    // Cancel and QueryInterface; its other methods are those of NullKvrServer and do not reach the
    // lab's catalogue.
    auto backups = deletable();
    QVERIFY(backups);
    const auto failing = ComPtr<FailingDeletes>::attach(new FailingDeletes(m_sim->connection()->ServerRef(), snapshot, drevlinDir));
    EditState(*m_sim->connection(), [&](CConnectionState& st) { st.m_pServer = ComPtr<IKvrServer>::share(failing.get()); });
    const KvrDeleteBuild built = keepTwoDaily(*backups);
    QVERIFY(built.request);

    MsgResponder boxes;
    boxes.expect(sentence);
    CDeleteDlg run(m_sim->connection());
    // The dialog gets a bare pointer to the request, so the build result is declared before the
    // dialog and outlives it.
    run.SetRequest(built.request.get(), built.component);
    run.OnInitDialog();
    run.show();
    QVERIFY(QTest::qWaitFor([&] { return !run.Running() && !run.RunLeft(); }, 30000));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY2(run.StatusLog().endsWith(sentence + QStringLiteral("\r\n")), qPrintable(run.StatusLog()));
    QCOMPARE(run.LastOutcome().snapshots, 3);
    QCOMPARE(run.LastOutcome().drevlinDirs, 6);
    // The totals still count the failed items. Exactly one failure per chosen kind is expected,
    // because FailingDeletes marks the first item of a kind and leaves the rest.
    QCOMPARE(run.LastOutcome().failedSnapshots, snapshot ? 1 : 0);
    QCOMPARE(run.LastOutcome().failedDrevlinDirs, drevlinDir ? 1 : 0);
}

void TestDeleteBackups::everyWorkerExitEndsTheRun_data()
{
    QTest::addColumn<bool>("serverFails");
    QTest::newRow("the server call fails") << true;
    QTest::newRow("the thread ends without its thread end") << false;
}

void TestDeleteBackups::everyWorkerExitEndsTheRun()
{
    QFETCH(bool, serverFails);
    buildLab([&](HostBuilder& h) {
        if (serverFails)
            h.fault(QStringLiteral("DeleteBackups"), E_FAIL, QStringLiteral("Locked."));
        else
            h.fault(QStringLiteral("DeleteBackups"), S_OK, QString(), 2000);
    });
    auto backups = deletable();
    QVERIFY(backups);
    KvrDeleteChoices c;
    // Set index 1, group index 0 is SG3, a set with a single group.
    c.checked = {{1, 0}};
    const KvrDeleteBuild built = KvrBuildDeleteRequest(m_info, *backups, c);
    QVERIFY(built.request);

    MsgResponder boxes;
    if (serverFails)
        boxes.expect(QStringLiteral("Failed to open the report file."))
            .expectPrefix(QStringLiteral("Failed to delete backups."));
    else
        boxes.answerAll(IDOK);
    CDeleteDlg run(m_sim->connection());
    run.SetRequest(built.request.get(), built.component);
    run.SetPreview(false);
    run.OnInitDialog();
    run.show();
    m_workers.push_back(run.WorkerRef());
    // The run has started by the time the dialog is shown, without a click on any button.
    QVERIFY(run.Running());
    QVERIFY(!run.CancelButton()->isEnabled()); // a deletion is not cancelled
    if (!serverFails) {
        // The exit message is posted by hand while the server call is still held up for 2000
        // milliseconds, so the dialog learns of the exit before any regular thread end has
        // arrived. It must finish the run on that message alone.
        PostMessage(run.windowHandle(), RegisterKvrMessages().notifyThreadExited, 0, 0);
        QCoreApplication::sendPostedEvents();
    }
    QVERIFY(QTest::qWaitFor([&] { return !run.Running(); }, 30000));
    QVERIFY(run.CancelButton()->isEnabled());
    QCOMPARE(run.CancelButton()->text(), QStringLiteral("Close"));
    // Neither way out may claim success, and the log has to be closed off with an empty line in
    // both.
    QVERIFY(!run.StatusLog().contains(kSuccess));
    QVERIFY2(run.StatusLog().endsWith(QStringLiteral("\r\n\r\n")), qPrintable(run.StatusLog()));
    // The real worker can still be inside the delayed call although the run counts as over. The
    // dialog and the connection must not go away before it has left.
    QVERIFY(QTest::qWaitFor([&] { return !run.RunLeft(); }, 30000));
    if (serverFails)
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

// Between the preview's thread end and its worker's exit a click on Delete
// must not start a run that the old worker's exit would then end.
void TestDeleteBackups::deleteWaitsForThePreviewsWorker()
{
    buildLab();
    auto backups = deletable();
    QVERIFY(backups);
    const KvrDeleteBuild built = keepTwoDaily(*backups);
    QVERIFY(built.request);

    MsgResponder boxes;
    boxes.expect(QStringLiteral("Operation is not finished yet, please wait."));
    CDeleteDlg run(m_sim->connection());
    run.SetRequest(built.request.get(), built.component);
    run.SetPreview(true);
    // Sent from inside the preview's thread end: its worker has not exited yet.
    connect(&run, &CDeleteDlg::runEnded, &run, [&run] {
        if (run.RunCount() == 1)
            run.OnDelete();
    });
    run.OnInitDialog();
    run.show();
    m_workers.push_back(run.WorkerRef());
    QVERIFY(QTest::qWaitFor([&] { return !run.Running() && !run.RunLeft(); }, 30000));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // The refused click has to leave the count at 1; otherwise a second run would have been
    // started in the gap.
    QCOMPARE(run.RunCount(), 1);

    MsgResponder more;
    more.expect(kDeleteQuestion, IDYES).expect(kSuccess);
    // The same button works once the worker has gone, which shows that the refusal above was for
    // that moment only.
    run.DeleteButton()->click();
    m_workers.push_back(run.WorkerRef());
    QVERIFY(QTest::qWaitFor([&] { return !run.Running() && !run.RunLeft(); }, 30000));
    QVERIFY2(more.problems().isEmpty(), qPrintable(more.problems()));
    QVERIFY2(run.StatusLog().endsWith(kSuccess + QStringLiteral("\r\n")), qPrintable(run.StatusLog()));
}

void TestDeleteBackups::commandRefusedWhileRunning()
{
    buildLab();
    m_sim->connection()->SetOperationRunning(true);
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Please complete the pending operation before starting this operation."));
    // The command has to stop at the message. No driver is set up to close a modal dialog, so
    // opening one here would block the test.
    RunDeleteBackupsCommand(m_sim->connection(), nullptr);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    m_sim->connection()->SetOperationRunning(false);
}

// The test class is declared in this source file, so the generated moc code is included after it,
// where the class is known.
QTEST_MAIN(TestDeleteBackups)
#include "tst_deletebackups.moc"
