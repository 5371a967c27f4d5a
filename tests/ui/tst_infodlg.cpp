// The operation status dialog: its states and refusals, the status pane,
// the offers made at close, and whole runs against the lab from Start to
// Close.

#include "app/mainframe.h"
#include "connectionedit.h"
#include "engine/kvrmessages.h"
#include "engine/quillfenthread.h"
#include "interfaces/kvrcodes.h"
#include "sim/lab.h"
#include "sim/simworld.h"
#include "support/exchangefixture.h"
#include "support/labbuilder.h"
#include "support/msgresponder.h"
#include "support/scratchregistry.h"
#include "support/simtesthelpers.h"
#include "ui/infodlg.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "ui/textprogressctrl.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QPlainTextEdit>
#include <QToolTip>
#include <QtTest>

#include <algorithm>

namespace {

// The lab host, the connection, the requests and the report path all use this one name, and it
// also appears inside expected questions such as ReconnectQuestion(), so they agree by
// construction.
const QString kServer = QStringLiteral("EXCH01");
const QString kReportFolder = QStringLiteral("C:\\Program Files\\Kovarin For Exchange\\Report");
const QString kBackupDone = QStringLiteral("Backup of storage groups successfully completed.");
// Dialog texts are kept whole, line breaks included, because the tests compare the complete text
// of a box. A changed word in the dialog has to be changed here too.
const QString kCancelQuestion = QStringLiteral(
    "Warning: It is not recommended to cancel an operation that already started. You might encounter unknown issues "
    "after you cancel a running operation.\n\nAre you sure that you want to cancel this operation?");
const QString kNotFinished = QStringLiteral("Operation is not finished yet, please wait.");
// Expected in one case only: the cancel question is answered with Yes after the run has already
// ended, as in the second row of cancelQuestionEndsWithTheRun.
const QString kAlreadyFinished = QStringLiteral("The operation has already finished.");
const QString kCancelledLine = QStringLiteral("Operation is cancelled by user.");
const QString kPitQuestion = QStringLiteral("Warning: A Point-In-Time restore is selected. All data after that time "
                                            "will be lost.\n\nAre you sure that you want to start the Point-In-Time "
                                            "restore?");
const QString kMoveQuestion = QStringLiteral("Warning: You are changing the location of database files. The databases "
                                             "in the storage group will be taken offline during the move.\n\nDo you "
                                             "want to continue?");
const QString kRelaunch = QStringLiteral("You should re-launch Kovarin in order to run Kovarin operation correctly.");

// The server name fills two places in the text, so it is passed twice. With asprintf, %ls takes
// UTF-16 data, which is why the arguments go through qUtf16Printable.
QString ReconnectQuestion()
{
    return QString::asprintf("Kovarin server has detected that the MSCS failover occurred for virtual server %ls, and "
                             "the connection to this virtual server has been lost.\n\nYou should reconnect to this "
                             "virtual server in order to run Kovarin operations correctly.\n\nDo you want to reconnect "
                             "to virtual server %ls?",
                             qUtf16Printable(kServer), qUtf16Printable(kServer));
}

// The notice text joins the LUN letter and the directory, while the warning shows them apart.
// "E\Drevlin\SG1" therefore gives drive "E", which is used twice, and path "\Drevlin\SG1", which
// is used once.
QString RenameWarning(const QString& drive, const QString& path)
{
    return QString::asprintf("Kovarin has found that the most recent backup set for LUN %ls became invalid due to MSCS "
                             "cluster failover during restore!\n\nKovarin server will try to update (rename) the "
                             "corresponding Drevlin directory using the following information:\n\nLUN: %ls\nRelumend "
                             "backup set Drevlin directory: %ls",
                             qUtf16Printable(drive), qUtf16Printable(drive), qUtf16Printable(path));
}

const QString kRenameFailed = QStringLiteral(
    "Failed to update the failed restore Drevlin directory.\n\nThe most recent backup is not valid to use for restore. "
    "Please try to use NON most recent backup set to restore your storage group, or contact customer support for "
    "assistant.");
// Differs from kRenameFailed only in saying "your databases" where the other says "your storage
// group". It is expected when the connection has its Exchange 5.5 flag set.
const QString kRenameFailed55 = QStringLiteral(
    "Failed to update the failed restore Drevlin directory.\n\nThe most recent backup is not valid to use for restore. "
    "Please try to use NON most recent backup set to restore your databases, or contact customer support for "
    "assistant.");
const QString kRenameDone = QStringLiteral("Updating the failed restore Drevlin directory completed successfully.");

// SG1 and SG2 share a volume; SG3 stands alone.
KVR_EXCHANGE_INFO ThreeGroups()
{
    // Volume 2 belongs to both SG1 and SG2, so those two groups form one backup set and SG3 a
    // second one. The order matters as well: a selection of {0, 0, 1} means SG3 alone, and the
    // tests reach SG3 as storageGroups[2].
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("SG1")).volumes({1, 2}).databases({QStringLiteral("Mailbox Store (SG1)")});
    e.group(QStringLiteral("SG2")).volumes({2}).databases({QStringLiteral("Mailbox Store (SG2)")});
    e.group(QStringLiteral("SG3")).volumes({3}).databases({QStringLiteral("Public Store (SG3)")});
    return e.build();
}

// Each call makes a new request, since SetBackupArgs takes the unique_ptr over and one request
// can't serve two dialogs.
std::unique_ptr<KVR_BACKUP_REQUEST> BackupRequest()
{
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = kServer;
    request->managementGroup = KVR_MGMT_DAILY;
    return request;
}

// Hands a message to the dialog as the worker or the sink would.
void Deliver(CInfoDlg& dlg, UINT msg, WPARAM w, LPARAM l, const QString& text = QString(), HRESULT status = S_OK)
{
    // The message carries its text and status in a record that is moved into PostMessage, so the
    // caller keeps nothing to free. The tests call Create() before Deliver(), as the message is
    // addressed to the dialog's window.
    auto record = std::make_unique<KVR_NOTIFY_MESSAGE>();
    record->text = text;
    record->status = status;
    PostMessage(dlg.windowHandle(), msg, w, l, std::move(record));
    // Handles the posted message before returning, so a test can check the dialog's new state on
    // its next line without waiting for the event loop.
    QCoreApplication::sendPostedEvents();
}

// The run's start without a worker, to feed the dialog messages by hand.
class OpenInfoDlg : public CInfoDlg {
public:
    using CInfoDlg::CInfoDlg;
    using CInfoDlg::BeginOperation;
};

} // namespace

// A test usually calls buildLab() for a simulated server and a connected frame, makes a dialog,
// presses Start through start() and waits with waitForExit(). cleanup() then ends what is left
// over. Tests that need no server skip buildLab() and work on the fixture's own connection.
class TestInfoDlg : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusLineEnds_data();
    void statusLineEnds();
    void appendingKeepsTheFocusAndTheLoop();
    void floodsReachThePaneWhole_data();
    void floodsReachThePaneWhole();
    void closeBeforeStartAsksNothing();
    void startRefusals_data();
    void startRefusals();
    void backupRunsFromStartToClose();
    void heldEnterNeverStarts_data();
    void heldEnterNeverStarts();
    void cancelQuestion_data();
    void cancelQuestion();
    void cancelQuestionEndsWithTheRun_data();
    void cancelQuestionEndsWithTheRun();
    void closeWaitsForTheWorkerThread();
    void closingDuringTheFinalBoxIsSafe();
    void offersAtClose_data();
    void offersAtClose();
    void renameInformation_data();
    void renameInformation();
    void clusterMoveReconnectsBeforeTheSink();
    void clockAndReportNames();
    void editCommandsFollowTheShownPane();
    void opensOverItsWindow();
    void cutTaskRowsShowTheirText();
    void linesQueuedBeforeTheLastStepKeepTheirPlace();
    void recordsAreCopied();

private:
    // A lab with EXCH01 and a frame connected to it.
    void buildLab(int stepDelayMs = 0, const std::function<void(HostBuilder&)>& extra = {});
    // The selection holds one entry per storage group in the order of m_info, 1 for selected and 0
    // for left out. buildLab() has to run first, because the dialog is given the frame's
    // connection.
    std::unique_ptr<CInfoDlg> backupDialog(const std::vector<DWORD>& selection = {1, 1, 1});
    bool waitForExit(CInfoDlg& dlg, int timeoutMs = 20000);
    // Start, with the run's worker remembered: no test leaves it running.
    void start(CInfoDlg& dlg);

    ScratchRegistry m_registry;
    // Weak references, so that remembering a run does not keep its worker alive. An expired entry
    // means the worker object is gone, which is what cleanup() waits for.
    std::vector<std::weak_ptr<CQuillfenThread>> m_workers;
    std::unique_ptr<LabBuilder> m_builder;
    std::shared_ptr<Lab> m_lab;
    // Null until buildLab() has run and again after cleanup().
    std::unique_ptr<CMainFrame> m_frame;
    // The connection of the frame, or one of its own where a test has none.
    CServerConnection m_ownConnection;
    // Decides at the time of the call, so a dialog made after buildLab() gets the frame's
    // connection and one made without a lab gets m_ownConnection. Both belong to the fixture and
    // outlive a dialog on the test's stack.
    CServerConnection* conn() { return m_frame ? &m_frame->Connection() : &m_ownConnection; }
    // Passed to the dialogs by address and also used to fill the lab's host, so what the dialog
    // lists and what the simulated server holds are the same groups.
    KVR_EXCHANGE_INFO m_info;
};

void TestInfoDlg::init()
{
    // Qt Test calls init() before every test and every data row, so a change one test makes to the
    // groups does not reach the next.
    m_info = ThreeGroups();
}

void TestInfoDlg::cleanup()
{
    // A test that failed half way leaves its run behind: it is cancelled
    // here and its boxes answered, or it would run (and show its last box)
    // in the next test.
    bool ended = true;
    {
        // Lives only for this block. The wait below runs the event loop, and a box the ending runs
        // show meanwhile is answered with OK rather than left waiting for a user.
        MsgResponder boxes;
        boxes.answerAll(IDOK);
        for (const auto& ref : m_workers) {
            // A run that is already over has released its worker, so lock() gives null and there
            // is nothing to cancel.
            if (const auto worker = ref.lock())
                worker->Cancel();
        }
        // The result is stored instead of verified here, because a failing QVERIFY returns at once
        // and would skip the teardown below. With no runs remembered, all_of is true for the empty
        // list and the wait ends immediately.
        ended = QTest::qWaitFor(
            [&] { return std::all_of(m_workers.begin(), m_workers.end(), [](const auto& w) { return w.expired(); }); },
            30000);
        m_workers.clear();
    }
    // Taken down in the reverse order of buildLab(): first the frame, whose connection holds a
    // server object of the simulated world, then the world's registration, the lab and its
    // builder.
    m_frame.reset();
    UnregisterSimWorld();
    m_lab.reset();
    m_builder.reset();
    QVERIFY2(ended, "a run was still going after its test");
}

// The click runs the dialog's Start handler before it returns, including any question it asks, so
// the worker can be looked up straight afterwards. A refused start may leave no worker, and then
// nothing is remembered.
void TestInfoDlg::start(CInfoDlg& dlg)
{
    dlg.StartButton()->click();
    if (dlg.HasWorker())
        m_workers.push_back(dlg.WorkerRef());
}

void TestInfoDlg::buildLab(int stepDelayMs, const std::function<void(HostBuilder&)>& extra)
{
    // Kept in a member for as long as the lab, since cleanup() releases it only after m_lab.
    m_builder = std::make_unique<LabBuilder>();
    HostBuilder& host = m_builder->host(kServer);
    host.kind(KVR_INIT_KIND_VSS).drives(QStringLiteral("CDEFGHIJKLMN")).reportFolder(kReportFolder, kServer).exchange(m_info);
    if (stepDelayMs > 0)
        host.stepDelay(stepDelayMs);
    // Runs after the defaults and before the lab is built, so a test can add a fault or a cluster
    // to the host, or override a default, in time for the lab to be made with it.
    if (extra)
        extra(host);
    m_lab = m_builder->buildAndRegister();
    QVERIFY(m_lab);
    m_frame = std::make_unique<CMainFrame>();
    // Only possible once the lab is registered, because CreateSimServer() looks the host up by
    // name. The server pointer is set before the connection's other fields and checked on the next
    // line.
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_pServer = CreateSimServer(kServer); });
    QVERIFY(m_frame->Connection().ServerRef());
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_strServerName = kServer; });
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_bVssMode = 1; }); // what connecting to a kind 4 host gives
    // Stands for the view that marks an operation as running before it opens the dialog. Closing
    // the dialog has to clear this flag, and several tests check that it does, or that it is still
    // set until then.
    m_frame->Connection().SetOperationRunning(1);
}

std::unique_ptr<CInfoDlg> TestInfoDlg::backupDialog(const std::vector<DWORD>& selection)
{
    // The operation type and the arguments go in before Create(), as the first status lines and
    // the task list are built from them. The dialog comes back shown and in the Ready state, not
    // started.
    auto dlg = std::make_unique<CInfoDlg>(&m_frame->Connection());
    dlg->SetOperationType(KVR_OP_BACKUP);
    dlg->SetBackupArgs(&m_info, selection, BackupRequest(), false, QString(), QString(), QString());
    dlg->Create();
    return dlg;
}

bool TestInfoDlg::waitForExit(CInfoDlg& dlg, int timeoutMs)
{
    // Finished is the state after Finishing, when the worker's final box has been answered and its
    // thread is done. The wait keeps the event loop running, which the run needs to deliver its
    // messages. A timeout gives false, so callers wrap the call in QVERIFY.
    return QTest::qWaitFor([&] { return dlg.CurrentState() == CInfoDlg::State::Finished; }, timeoutMs);
}

// The rows fix three rules. Any number of returns before a line feed becomes one "\r\n"; returns
// with no line feed after them are dropped, so "a\r\rb" gives "ab"; and code 0 adds a line end
// while code 100 adds none. An empty text with code 0 is thus still a line of its own.
void TestInfoDlg::statusLineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("line feed") << "a\nb" << 0 << "a\r\nb\r\n";
    QTest::newRow("doubled return") << "a\r\r\nb" << 0 << "a\r\nb\r\n";
    QTest::newRow("tripled return") << "a\r\r\r\nb" << 0 << "a\r\nb\r\n";
    QTest::newRow("windows line end") << "a\r\nb" << 0 << "a\r\nb\r\n";
    QTest::newRow("two returns vanish") << "a\r\rb" << 0 << "ab\r\n";
    QTest::newRow("inline") << "50%" << 100 << "50%";
    QTest::newRow("inline keeps its own line end") << "done\n" << 100 << "done\r\n";
    QTest::newRow("empty line") << "" << 0 << "\r\n";
}

void TestInfoDlg::statusLineEnds()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, normalised);
    // The static function is checked by itself first, so a wrong result is told apart from a fault
    // in how the dialog stores or shows the text.
    QCOMPARE(CInfoDlg::NormaliseStatusText(text, code), normalised);

    CInfoDlg dlg(conn());
    dlg.SetOperationType(KVR_OP_DELETE); // nothing but the first line
    dlg.OnInitDialog();
    const QString before = dlg.StatusText();
    dlg.AppendStatusText(text, code);
    // The dialog keeps its text with plain line feeds, so the "\r\n" of the normalised form is
    // reduced before comparing: "a\r\nb\r\n" is expected as "a\nb\n".
    QString shown = normalised;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(dlg.StatusText(), before + shown);
    // StatusText() has the line at once, but the pane is filled from the event loop, so one round
    // of events is needed before the pane can be compared.
    QCoreApplication::processEvents();
    QCOMPARE(dlg.StatusPane()->toPlainText() + QStringLiteral("\n"), before + shown + QStringLiteral("\n"));
}

void TestInfoDlg::appendingKeepsTheFocusAndTheLoop()
{
    CInfoDlg dlg(conn());
    dlg.SetOperationType(KVR_OP_DELETE);
    dlg.Create();
    dlg.ShowTaskPane(false);
    dlg.activateWindow();
    dlg.StartButton()->setFocus();
    QTRY_VERIFY(dlg.StartButton()->hasFocus());

    bool ranMeanwhile = false;
    // A probe: a zero timer fires as soon as the event loop runs. If it is still false after a
    // thousand appends, none of them processed events, which could have let a click or a message
    // in halfway through.
    QTimer::singleShot(0, &dlg, [&] { ranMeanwhile = true; });
    for (int i = 0; i < 1000; ++i)
        dlg.AppendStatusText(QStringLiteral("line %1").arg(i), 0);
    QVERIFY2(!ranMeanwhile, "appending ran the event loop");
    // The pane catches up only when the event loop runs, so this has to wait, and the focus is
    // checked after that because filling the pane is what might take it.
    QTRY_VERIFY(dlg.StatusPane()->toPlainText().endsWith(QLatin1String("line 999\n")));
    QVERIFY(dlg.StartButton()->hasFocus());
}

void TestInfoDlg::floodsReachThePaneWhole_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("code");
    // Each row stresses another kind of backlog: 6000 lines of 97 characters plus a line end make
    // 588000 characters, the next row is a single line of 150000, and the last is 4000 pieces of
    // 41 with no line end between them, 164000 in one line.
    QTest::newRow("many lines") << 6000 << 97 << 0;
    QTest::newRow("one endless line") << 1 << 150000 << 0;
    QTest::newRow("inline pieces") << 4000 << 41 << int(KVR_EVENT_TEXT_INLINE);
}

void TestInfoDlg::floodsReachThePaneWhole()
{
    // Shown a slice per turn, in order, nothing lost or doubled where the
    // waiting text is cut.
    QFETCH(int, count);
    QFETCH(int, length);
    QFETCH(int, code);
    CInfoDlg dlg(conn());
    dlg.SetOperationType(KVR_OP_DELETE);
    dlg.Create();
    dlg.ShowTaskPane(false);
    QString expected = dlg.StatusText();
    for (int i = 0; i < count; ++i) {
        // Each piece starts with its own number, so a lost, doubled or misplaced slice changes the
        // text. Piece 27 reads "000027 " followed by the letter b, as 27 % 26 is 1. The prefix
        // takes 7 characters, so a row's length must not be less than that.
        QString text = QString::number(i).rightJustified(6, u'0') + u' ';
        text += QString(length - text.size(), QChar(u'a' + i % 26));
        dlg.AppendStatusText(text, code);
        expected += text;
        if (code != KVR_EVENT_TEXT_INLINE)
            expected += u'\n';
    }
    // The dialog's own copy is complete right after the appends, before the pane has shown it all;
    // the pane is compared only when no text is pending any more.
    QCOMPARE(dlg.StatusText(), expected);
    QVERIFY(QTest::qWaitFor([&] { return !dlg.StatusTextPending(); }, 20000));
    QCOMPARE(dlg.StatusPane()->toPlainText(), expected);
}

void TestInfoDlg::closeBeforeStartAsksNothing()
{
    buildLab();
    // No box is expected here, so a question asked at Close would turn up in problems().
    MsgResponder boxes;
    auto dlg = backupDialog();
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Ready);
    QCOMPARE(dlg->CloseButton()->text(), QStringLiteral("&Close"));
    dlg->CloseButton()->click();
    QVERIFY(!dlg->isVisible());
    // buildLab() set this flag to 1, so the check proves that Close clears it even when nothing
    // was started.
    QVERIFY(!m_frame->Connection().OperationRunning());
    QVERIFY(!dlg->HasWorker());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

// The kind picks how the dialog is set up, the boxes are the texts expected on Start, each
// answered with No, and the last column tells whether the run begins. The pairs show where a
// question is due: a point in time asks unless it is a test restore, and a new log path asks while
// a new Drevlin directory does not.
void TestInfoDlg::startRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("runs");
    QTest::newRow("no server") << "noServer" << QStringList{QStringLiteral("Kovarin server is not initialized.")}
                               << false;
    QTest::newRow("point in time declined") << "pit" << QStringList{kPitQuestion} << false;
    QTest::newRow("test restore at a point in time asks nothing") << "pitTest" << QStringList{} << true;
    QTest::newRow("no configuration") << "noConfig" << QStringList{QStringLiteral("Invalid Exchange Info structure")}
                                      << false;
    QTest::newRow("moving files declined") << "move" << QStringList{kMoveQuestion} << false;
    QTest::newRow("Drevlin only asks nothing") << "drevlinOnly" << QStringList{} << true;
}

void TestInfoDlg::startRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, boxes);
    QFETCH(bool, runs);
    buildLab();
    // Removed only after buildLab(), which itself insists on a server.
    if (kind == QLatin1String("noServer"))
        EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_pServer = nullptr; });

    CInfoDlg dlg(conn());
    // Matches both "pit" and "pitTest"; they differ only in the testRestore field.
    if (kind.startsWith(QLatin1String("pit"))) {
        auto request = std::make_unique<KVR_RESTORE_REQUEST>();
        request->exchangeServer = kServer;
        request->pointInTime = 1;
        request->testRestore = kind == QLatin1String("pitTest");
        dlg.SetOperationType(KVR_OP_RESTORE);
        dlg.SetRestoreLogs(&m_info.storageGroups[0], nullptr, nullptr);
        dlg.SetRestoreRequest(std::move(request), QStringLiteral("EXCH01_SG1__Daily"));
    } else if (kind == QLatin1String("noServer")) {
        dlg.SetOperationType(KVR_OP_BACKUP);
        dlg.SetBackupArgs(&m_info, {1, 0, 0}, BackupRequest(), false, {}, {}, {});
    } else {
        // A copy that ends with this block, before Start is pressed, so the run of the
        // "drevlinOnly" row has to work from what the dialog took over in SetConfigureArgs.
        KVR_EXCHANGE_INFO config = m_info;
        if (kind == QLatin1String("move"))
            config.storageGroups[2].newLogPath = QStringLiteral("K:\\Logs\\SG3");
        if (kind == QLatin1String("drevlinOnly"))
            config.storageGroups[2].newDrevlinDir = QStringLiteral("K:\\Drevlin\\SG3");
        dlg.SetOperationType(KVR_OP_CONFIGURE);
        dlg.SetConfigureArgs(kind == QLatin1String("noConfig") ? nullptr : &config, nullptr);
    }
    dlg.Create();

    MsgResponder responder;
    for (const QString& box : boxes)
        responder.expect(box, IDNO);
    start(dlg);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    if (!runs) {
        QCOMPARE(dlg.CurrentState(), CInfoDlg::State::Ready);
        // A refusal must leave the dialog as it was, Ready with Start enabled, so the user can try
        // again.
        QVERIFY(dlg.StartButton()->isEnabled());
        QVERIFY(dlg.WorkerRef().expired() || !dlg.WorkerRef().lock()->HasEnded());
        return;
    }
    QCOMPARE(dlg.CurrentState(), CInfoDlg::State::Running);
    // These rows are about the start alone, so whatever box ends the run is simply accepted. The
    // wait after it keeps the dialog, which is on the stack, alive until the run is over.
    MsgResponder finalBoxes;
    finalBoxes.answerAll(IDOK);
    QVERIFY(waitForExit(dlg));
}

void TestInfoDlg::backupRunsFromStartToClose()
{
    buildLab();
    auto dlg = backupDialog();
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Backup Status"));
    QVERIFY(dlg->StatusText().startsWith(QLatin1String("Kovarin for Exchange\n")));
    QVERIFY(dlg->StatusText().contains(QLatin1String("Backup List #2: ")));
    // Two backup sets: {SG1, SG2} and {SG3}, each under its header.
    QCOMPARE(dlg->TaskList()->item(0, 1)->text(), QStringLiteral("Backup set #1"));

    MsgResponder boxes;
    boxes.expect(kBackupDone);
    start(*dlg);
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);
    QVERIFY(!dlg->StartButton()->isEnabled());
    QCOMPARE(dlg->CloseButton()->text(), QStringLiteral("&Cancel"));
    QVERIFY(dlg->ClockText()->isVisible());
    QVERIFY(waitForExit(*dlg));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    // Every task row ended green; the headers carry no icon.
    const auto& rows = dlg->TaskMarker().Rows();
    QCOMPARE(dlg->TaskList()->rowCount(), int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        // Code 0 marks a header row such as "Backup set #1", which has no task behind it and so no
        // result to check.
        if (rows[i].code == 0)
            continue;
        QVERIFY2(rows[i].image == KVR_IMAGE_DONE && !rows[i].failed, qPrintable(rows[i].text));
        QVERIFY(!dlg->TaskList()->item(i, 0)->icon().isNull());
    }
    QCOMPARE(dlg->Progress()->GetPos(), dlg->ProgressModel().RangeUpper());
    QVERIFY(dlg->CloseButton()->isEnabled());
    QCOMPARE(dlg->CloseButton()->text(), QStringLiteral("&Close"));

    const QString file = m_lab->reportFile(kServer, QStringLiteral("Backup"), kServer, dlg->ReportName(), nullptr);
    QVERIFY2(QFile::exists(file), qPrintable(file));

    // Enter after the run starts nothing new.
    const auto worker = dlg->WorkerRef();
    dlg->OnOK();
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Finished);
    QVERIFY(dlg->WorkerRef().lock() == worker.lock());

    dlg->CloseButton()->click();
    QVERIFY(!dlg->isVisible());
    QVERIFY(!m_frame->Connection().OperationRunning());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestInfoDlg::heldEnterNeverStarts_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("on Start Now") << "start";
    QTest::newRow("on the task list (the default button)") << "tasks";
}

void TestInfoDlg::heldEnterNeverStarts()
{
    QFETCH(QString, focus);
    buildLab();
    auto dlg = backupDialog();
    // The casts give both branches of the conditional one common type, as a button pointer and a
    // table pointer do not convert to each other.
    QWidget* target = focus == QLatin1String("start") ? static_cast<QWidget*>(dlg->StartButton())
                                                      : static_cast<QWidget*>(dlg->TaskList());
    // The repeats of an Enter held since the window that opened the dialog.
    for (int i = 0; i < 3; ++i) {
        // The last argument marks the event as an auto-repeat. The press sent further down lacks
        // it, and that is the only difference between a key that must be ignored and one that must
        // start the run.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(target, &repeat);
    }
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Ready);

    MsgResponder boxes;
    boxes.expect(kBackupDone);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);
    QVERIFY(waitForExit(*dlg));
    dlg->CloseButton()->click();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestInfoDlg::cancelQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("no keeps the run going") << int(IDNO);
    QTest::newRow("yes cancels") << int(IDYES);
}

void TestInfoDlg::cancelQuestion()
{
    QFETCH(int, answer);
    // The delay of 100 ms per step keeps the run going long enough for the question to be asked
    // and answered in the middle of it.
    buildLab(100);
    auto dlg = backupDialog({0, 0, 1});
    MsgResponder boxes;
    start(*dlg);
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);
    // Under way, so that a cancel stops it on a task.
    QTRY_VERIFY_WITH_TIMEOUT(dlg->TaskMarker().CurrentRow() >= 1, 10000);

    boxes.expect(kCancelQuestion, answer);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY(dlg->isVisible());
    // Even after a Yes the state is still Running: cancelling is a request to the worker, and the
    // dialog changes state only when the worker comes to its end.
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);

    if (answer == IDYES)
        boxes.answerAll(IDOK); // cancelled before or during the server's call
    else
        boxes.expect(kBackupDone);
    QVERIFY(waitForExit(*dlg));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    if (answer == IDYES) {
        // Which text ends a cancelled run depends on whether the cancel arrived between two calls
        // to the server or during one, so both are accepted.
        const QString last = boxes.shown().last();
        QVERIFY2(last == QLatin1String("Backup was cancelled by user.") || last.startsWith(QLatin1String("Backup failed.")),
                 qPrintable(last));
    }
    QCOMPARE(dlg->StatusText().contains(kCancelledLine), answer == IDYES);
    QVERIFY(m_frame->Connection().OperationRunning()); // only Close clears it
    if (answer != IDYES)
        return;

    // The cancelled run shows where it stopped: the tasks before are done,
    // the one it stopped on failed, the rest never ran; the bar is not full.
    const auto& rows = dlg->TaskMarker().Rows();
    // The marker stays on the row where the run stopped. If that is row 2, rows 0 and 1 must be
    // done, row 2 failed, and row 3 onwards pending with an empty icon cell. The check below that
    // it is not the last row makes sure at least one pending row exists.
    const int stopped = dlg->TaskMarker().CurrentRow();
    QVERIFY(stopped < int(rows.size()) - 1);
    for (int i = 0; i < int(rows.size()); ++i) {
        const int image = i < stopped ? KVR_IMAGE_DONE : i == stopped ? KVR_IMAGE_FAILED : KVR_IMAGE_PENDING;
        QVERIFY2(rows[size_t(i)].image == image, qPrintable(rows[size_t(i)].text));
        QCOMPARE(dlg->TaskList()->item(i, 0)->icon().isNull(), image == KVR_IMAGE_PENDING);
    }
    QVERIFY(dlg->ProgressModel().Position() < dlg->ProgressModel().RangeUpper());
    QCOMPARE(dlg->Progress()->GetPos(), dlg->ProgressModel().Position());
}

void TestInfoDlg::cancelQuestionEndsWithTheRun_data()
{
    QTest::addColumn<bool>("realBox");
    QTest::newRow("the open question goes") << true;
    QTest::newRow("a Yes after the end cancels nothing") << false;
}

void TestInfoDlg::cancelQuestionEndsWithTheRun()
{
    QFETCH(bool, realBox);
    buildLab(20);
    auto dlg = backupDialog({0, 0, 1});
    QStringList shown;
    bool closedByItself = false;
    // Replaces the message boxes for this test. It refers to local variables, so it has to be
    // removed before they go out of scope.
    SetMessageBoxHook([&](const QString& text, const QString&, unsigned) {
        shown << text;
        if (text != kCancelQuestion)
            return IDOK;
        // Waits inside the question, with the event loop running, until the state leaves Running,
        // and then answers Yes. The answer thus comes too late on purpose, and the dialog has to
        // say the operation has already finished instead of cancelling.
        if (!realBox) {
            // The user answers only after the run has ended.
            const bool ended =
                QTest::qWaitFor([&] { return dlg->CurrentState() != CInfoDlg::State::Running; }, 20000);
            return ended ? IDYES : IDNO;
        }
        // A real box, left open; should it stay, Yes is pressed after a while.
        QMessageBox box;
        box.setText(text);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // A way out if the box is never closed: after 20 seconds it answers Yes, which leaves
        // closedByItself false and fails the test instead of hanging it. The box is the timer's
        // context, so the timer goes away with it.
        QTimer::singleShot(20000, &box, [&] { box.done(QMessageBox::Yes); });
        const int answer = box.exec();
        // Nobody presses a button in this test, so a No can only mean that the dialog closed its
        // question when the run ended.
        closedByItself = answer == QMessageBox::No;
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    });
    start(*dlg);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    const bool exited = waitForExit(*dlg);
    // Taken out before the first QVERIFY, since a failing check returns and would leave a hook
    // pointing at dead variables.
    SetMessageBoxHook({});
    QVERIFY(exited);

    QVERIFY(!dlg->CancelRequested());
    QVERIFY(!dlg->StatusText().contains(kCancelledLine));
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first(), kCancelQuestion);
    QVERIFY2(shown.contains(kBackupDone), qPrintable(shown.join(QLatin1Char('|'))));
    QCOMPARE(shown.contains(kAlreadyFinished), !realBox);
    // With the real box there are two: the question and the final message. With the late Yes there
    // is a third, saying the operation has already finished.
    QCOMPARE(shown.size(), realBox ? 2 : 3);
    if (realBox)
        QVERIFY(closedByItself);
}

void TestInfoDlg::closeWaitsForTheWorkerThread()
{
    buildLab(20);
    auto dlg = backupDialog({0, 0, 1});
    MsgResponder boxes;
    // While the worker shows its final box its thread still runs: the
    // dialog must not be closable yet.
    CInfoDlg::State stateDuringBox = CInfoDlg::State::Ready;
    // Both variables start with values the checks below reject, so the test also fails if the
    // observer never saw the final box.
    bool closeEnabledDuringBox = true;
    boxes.setObserver([&](const QString& text, unsigned) {
        if (text == kBackupDone) {
            stateDuringBox = dlg->CurrentState();
            closeEnabledDuringBox = dlg->CloseButton()->isEnabled();
        }
    });
    boxes.expect(kBackupDone);
    start(*dlg);
    QVERIFY(waitForExit(*dlg));
    QCOMPARE(stateDuringBox, CInfoDlg::State::Finishing);
    QVERIFY(!closeEnabledDuringBox);

    // The Finishing branch of Close itself, driven by hand.
    CInfoDlg late(conn());
    late.SetOperationType(KVR_OP_BACKUP);
    late.SetBackupArgs(&m_info, {0, 0, 1}, BackupRequest(), false, {}, {}, {});
    late.Create();
    start(late);
    // Sends the last-step message by hand while this dialog's worker is still busy, which puts the
    // dialog into Finishing early and leaves time to try closing it. Both Escape and close() must
    // be refused with the same box.
    Deliver(late, RegisterKvrMessages().lastTaskStep, 0, 0);
    QCOMPARE(late.CurrentState(), CInfoDlg::State::Finishing);
    boxes.expect(kNotFinished);
    QTest::keyClick(&late, Qt::Key_Escape);
    QVERIFY(late.isVisible());
    boxes.expect(kNotFinished);
    QVERIFY(!late.close());
    boxes.expect(kBackupDone);
    // The dialog is on the stack, so its real run has to end before the function returns.
    QVERIFY(waitForExit(late));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestInfoDlg::closingDuringTheFinalBoxIsSafe()
{
    buildLab();
    // Released from its unique_ptr because the observer below deletes the dialog itself; a smart
    // pointer would delete it a second time.
    auto* dlg = backupDialog({0, 0, 1}).release();
    std::weak_ptr<CQuillfenThread> worker;
    // Copied at the beginning, as the dialog no longer exists when the report file is looked up.
    QString reportName = dlg->ReportName();
    MsgResponder boxes;
    boxes.setObserver([&](const QString& text, unsigned) {
        if (text == kBackupDone && dlg) {
            // Has to be taken before the delete, as the reference is reached through the dialog.
            // Being weak, it does not prolong the worker's life, so its expiry shows that the
            // worker went by itself.
            worker = dlg->WorkerRef();
            delete dlg; // the main window closing, say
            dlg = nullptr;
        }
    });
    boxes.expect(kBackupDone);
    start(*dlg);
    QVERIFY(QTest::qWaitFor([&] { return dlg == nullptr; }, 20000));
    // The worker finishes its run on its own and goes with its thread.
    QVERIFY(QTest::qWaitFor([&] { return worker.expired(); }, 20000));
    const QString file = m_lab->reportFile(kServer, QStringLiteral("Backup"), kServer, reportName, nullptr);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QVERIFY(m_frame->Connection().ServerRef());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestInfoDlg::offersAtClose_data()
{
    QTest::addColumn<bool>("failover");
    QTest::addColumn<int>("reconnect"); // the answer to every reconnect question
    QTest::addColumn<bool>("renameFails");
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<QStringList>("boxes");
    // The letter and the directory that the notice "E\Drevlin\SG1" must be split into.
    const QString warning = RenameWarning(QStringLiteral("E"), QStringLiteral("\\Drevlin\\SG1"));
    QTest::newRow("failover only, declined") << true << int(IDNO) << false << false
                                             << QStringList{ReconnectQuestion(), kRelaunch};
    QTest::newRow("rename after a failover, reconnected")
        << true << int(IDYES) << false << false << QStringList{ReconnectQuestion(), ReconnectQuestion(), warning, kRenameDone};
    // Without a new connection the rename cannot be done, so declining leads to the relaunch
    // advice, and the user still gets both the warning and the failure text.
    QTest::newRow("rename, reconnect declined: still warned")
        << false << int(IDNO) << false << false << QStringList{ReconnectQuestion(), kRelaunch, warning, kRenameFailed};
    QTest::newRow("rename fails") << false << int(IDYES) << true << false
                                  << QStringList{ReconnectQuestion(), warning, kRenameFailed};
    QTest::newRow("rename not tried on 5.5") << false << int(IDNO) << false << true
                                             << QStringList{ReconnectQuestion(), kRelaunch, warning, kRenameFailed55};
}

void TestInfoDlg::offersAtClose()
{
    QFETCH(bool, failover);
    QFETCH(int, reconnect);
    QFETCH(bool, renameFails);
    QFETCH(bool, exchange55);
    QFETCH(QStringList, boxes);
    // Read off the expected boxes: a failover alone gives two, the question and its follow-up, and
    // each row with a rename gives at least three.
    const bool rename = boxes.size() > 2;
    buildLab(0, [&](HostBuilder& host) {
        if (renameFails)
            host.fault(QStringLiteral("RenameRestoreDrevlinDir"), E_FAIL, QStringLiteral("The directory is in use."));
    });
    auto dlg = backupDialog();
    const KvrMessages& m = RegisterKvrMessages();
    if (failover)
        Deliver(*dlg, m.notifyClusterFailover, 0, 4, QStringLiteral("failover"), KVR_E_CLUSTER_FAILOVER);
    if (rename)
        Deliver(*dlg, m.notifyRestoreRenameDir, 0, 4, QStringLiteral("E\\Drevlin\\SG1"), KVR_E_RESTORE_RENAME_DIR);
    // The rename notice alone must not count as a failover, although it leads to a reconnect
    // question as well.
    QCOMPARE(dlg->FailoverSeen(), failover);
    // Neither notice is status text.
    QVERIFY(!dlg->StatusText().contains(QLatin1String("Drevlin\\SG1")));

    // Set after the dialog was opened, just before Close, so it is the connection's state at
    // closing time that counts.
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_bExchange55 = exchange55; });
    MsgResponder responder;
    for (const QString& box : boxes)
        responder.expect(box, box == ReconnectQuestion() ? reconnect : IDOK);
    dlg->CloseButton()->click();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QVERIFY(!dlg->isVisible());
}

// The text is a drive letter followed at once by a path, either from the root ("E" and
// "\Drevlin\SG1") or a full one that must name the same drive ("E" and "E:\Drevlin\SG1").
// "EC:\Windows" is refused because the letter says E and the path says C.
void TestInfoDlg::renameInformation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");
    QTest::newRow("from the LUN's root") << "E\\Drevlin\\SG1" << true;
    QTest::newRow("full path on that drive") << "EE:\\Drevlin\\SG1" << true;
    // The two characters "E\" plus 357 make 359, the longest text that is kept. One more, 360, is
    // refused.
    QTest::newRow("longest") << QStringLiteral("E\\") + QString(357, QChar(u'd')) << true;
    QTest::newRow("one too long") << QStringLiteral("E\\") + QString(358, QChar(u'd')) << false;
    QTest::newRow("no drive letter") << "1\\not a drive" << false;
    QTest::newRow("letter only") << "E" << false;
    QTest::newRow("root only") << "E\\" << false;
    QTest::newRow("another drive") << "EC:\\Windows" << false;
    QTest::newRow("climbs out") << "E\\Drevlin\\..\\..\\Windows" << false;
    QTest::newRow("forward slash") << "E\\Drevlin/SG1" << false;
    QTest::newRow("wildcard") << "E\\Drevlin\\*" << false;
    // U+202E makes the text after it display from right to left, so the path shown in the warning
    // would not read like the one that is used.
    QTest::newRow("direction override") << QStringLiteral("E\\Drev\u202Elin") << false;
    QTest::newRow("line end") << "E\\Drevlin\n\\SG1" << false;
}

void TestInfoDlg::renameInformation()
{
    QFETCH(QString, text);
    QFETCH(bool, kept);
    buildLab();
    auto dlg = backupDialog();
    Deliver(*dlg, RegisterKvrMessages().notifyRestoreRenameDir, 0, 4, text, KVR_E_RESTORE_RENAME_DIR);
    // A refused text is not stored, and the status text says that it was ignored.
    QCOMPARE(dlg->RenameInfo(), kept ? text : QString());
    QCOMPARE(dlg->StatusText().contains(QLatin1String("is not valid and was ignored")), !kept);
    if (kept)
        return;
    // After a refused notice Close must ask nothing. The accepted rows have returned by now, since
    // their boxes at Close are the subject of offersAtClose.
    MsgResponder boxes;
    dlg->CloseButton()->click();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestInfoDlg::clusterMoveReconnectsBeforeTheSink()
{
    // The group moved since the connection: Start reconnects (the running
    // flag of this dialog's own run must not refuse it), and the events of
    // the run come from the new object.
    buildLab(0, [](HostBuilder& host) { host.cluster(QStringLiteral("NODE1"), QStringLiteral("NODE2")); });
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_bCluster = 1; });
    // The node the connection believes to own the group; Start compares such knowledge with the
    // cluster and finds that the group has moved.
    EditState(m_frame->Connection(), [&](CConnectionState& st) { st.m_strClusterOwnerNode = QStringLiteral("NODE1"); });
    // Held, so the new object cannot be given the old one's address.
    const ComPtr<IKvrServer> before = m_frame->Connection().ServerRef();
    auto dlg = backupDialog({0, 0, 1});
    MsgResponder boxes;
    boxes.setObserver([](const QString&, unsigned) {});
    // Only the beginning is compared, which leaves the rest of the question free. It is answered
    // with Yes so that the start goes on with a new connection.
    boxes.expectPrefix(QStringLiteral("Kovarin has detected that Exchange virtual server EXCH01 group was moved"),
                       IDYES);
    boxes.expect(kBackupDone);
    start(*dlg);
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);
    QVERIFY(m_frame->Connection().Server() != before.get());
    // Reconnecting must keep the flag set, as the run it belongs to is only just beginning.
    QVERIFY(m_frame->Connection().OperationRunning());
    QVERIFY(waitForExit(*dlg));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // If the dialog still listened to the old server object, no step events would arrive and the
    // rows would not end as done.
    for (const KvrTaskRow& row : dlg->TaskMarker().Rows())
        QVERIFY2(row.code == 0 || row.image == KVR_IMAGE_DONE, qPrintable(row.text));
}

void TestInfoDlg::clockAndReportNames()
{
    CInfoDlg dlg(conn());
    dlg.SetOperationType(KVR_OP_DELETE);
    dlg.OnInitDialog();
    // Each call stands for one tick of the clock, a second, so no real time passes: 60 ticks show
    // 00:01:00, and the second loop brings the total to 3600, shown as 01:00:00.
    for (int i = 0; i < 60; ++i)
        dlg.OnTimer(CInfoDlg::kClockTimer);
    QCOMPARE(dlg.ClockText()->text(), QStringLiteral("00:01:00"));
    for (int i = 60; i < 3600; ++i)
        dlg.OnTimer(CInfoDlg::kClockTimer);
    QCOMPARE(dlg.ClockText()->text(), QStringLiteral("01:00:00"));

    // Two runs in one second still get two report files.
    const QString first = CInfoDlg::MakeReportName();
    const QString second = CInfoDlg::MakeReportName();
    QVERIFY(first != second);
    // The optional number at the end is what can keep two names apart when they are made within
    // the same second.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d(_\\d+)?$"))
                .match(first)
                .hasMatch());
}

void TestInfoDlg::editCommandsFollowTheShownPane()
{
    CInfoDlg dlg(conn());
    dlg.SetOperationType(KVR_OP_DELETE);
    dlg.Create();
    dlg.AppendStatusText(QStringLiteral("Backup SG [SG1]: OK"), 0);
    dlg.activateWindow();
    // Focus and key presses go to a widget only in an active window, so the rest of the test
    // depends on this.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    // On the task pane Ctrl+A leaves the hidden report alone.
    QVERIFY(dlg.TaskPaneShown());
    dlg.TaskList()->setFocus();
    QTRY_VERIFY(dlg.TaskList()->hasFocus());
    QTest::keyClick(dlg.TaskList(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!dlg.StatusPane()->textCursor().hasSelection());
    CCmdUI ui;
    dlg.OnUpdateEditCopy(&ui);
    QVERIFY(!ui.enabled);

    dlg.ShowTaskPane(false);
    // The report is shown now but nothing in it is selected, so Copy stays disabled; both the
    // right pane and a selection are needed.
    dlg.OnUpdateEditCopy(&ui);
    QVERIFY(!ui.enabled);
    dlg.OnEditSelectAll();
    dlg.OnUpdateEditCopy(&ui);
    QVERIFY(ui.enabled);
    QVERIFY(dlg.StatusPane()->textCursor().selectedText().contains(QLatin1String("Backup SG [SG1]: OK")));
    // Select All also moves the focus into the report, so the user sees the selection there and
    // the next key goes to it.
    QVERIFY(dlg.StatusPane()->hasFocus());

    // Back on the task pane, the report's selection is not Copy's.
    dlg.ShowTaskPane(true);
    dlg.OnUpdateEditCopy(&ui);
    QVERIFY(!ui.enabled);
}

void TestInfoDlg::opensOverItsWindow()
{
    buildLab();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // As the frame's child the dialog is deleted with it, in cleanup(), so the test doesn't delete
    // it.
    auto* dlg = new CInfoDlg(conn(), m_frame.get()); // the frame's child, as the views make it
    dlg->SetOperationType(KVR_OP_BACKUP);
    dlg->SetBackupArgs(&m_info, {1, 1, 1}, BackupRequest(), false, {}, {}, {});
    dlg->resize(dlg->minimumSizeHint());
    // The frame off the screen's centre, with room for the dialog around it.
    const QSize size = dlg->frameGeometry().size();
    // The frame sits 40 and 30 pixels off the screen's centre. A dialog centred on it needs half
    // its size plus that distance on each side, hence 80 and 60 on the whole size. On a smaller
    // screen the dialog could not be centred over the frame and still fit.
    QVERIFY(size.width() + 80 < screen.width() && size.height() + 60 < screen.height());
    const QPoint centre = screen.center() + QPoint(40, 30);
    // Moving the 240 by 160 rectangle by the centre less (120, 80), half its size, puts its middle
    // on the chosen point.
    m_frame->setGeometry(QRect(QPoint(0, 0), QSize(240, 160)).translated(centre - QPoint(120, 80)));
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    dlg->Create();
    const QPoint offset = dlg->frameGeometry().center() - m_frame->frameGeometry().center();
    // Allows two pixels in total, since the centres are whole numbers and are rounded for odd
    // sizes.
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    QVERIFY(screen.contains(dlg->frameGeometry()));
}

void TestInfoDlg::cutTaskRowsShowTheirText()
{
    buildLab();
    auto dlg = backupDialog(); // two backup sets: short header rows, long task rows
    QTableWidget* list = dlg->TaskList();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    int longest = 0;
    for (int i = 0; i < list->rowCount(); ++i) {
        if (list->item(i, 1)->text().size() > list->item(longest, 1)->text().size())
            longest = i;
    }
    const QString text = list->item(longest, 1)->text();
    // Makes sure the row really is cut off; in a wide enough column there would be no reason for a
    // tooltip and the checks below would say nothing.
    QVERIFY2(list->fontMetrics().horizontalAdvance(text) > list->columnWidth(1), qPrintable(text));

    auto tipOver = [&](int row, int column) {
        QToolTip::hideText();
        // A tooltip may take a moment to vanish. Without this wait the text of the last one could
        // be taken for the answer to the next question.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(the last tooltip stayed)");
        // Brings the row into view first, because the cell's position below is measured in the
        // visible part of the list, where the help event is sent.
        list->scrollToItem(list->item(row, column));
        const QPoint at = list->visualItemRect(list->item(row, column)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipOver(longest, 1), PlainToolTip(text));
    QCOMPARE(tipOver(longest, 0), PlainToolTip(text)); // the row's status cell too
    QCOMPARE(list->item(0, 1)->text(), QStringLiteral("Backup set #1"));
    // The header text fits its column, so no tooltip may appear and the helper returns an empty
    // string.
    QCOMPARE(tipOver(0, 1), QString());
    QToolTip::hideText();
}

void TestInfoDlg::linesQueuedBeforeTheLastStepKeepTheirPlace()
{
    // Lines are taken in by the thousand and shown later; a step boundary
    // handled after the last step would pull the full bar back.
    OpenInfoDlg dlg(conn());
    dlg.SetOperationType(KVR_OP_CONFIGURE);
    dlg.SetConfigureArgs(&m_info, nullptr);
    dlg.Create();
    // Puts the dialog into a run without starting a worker, so the messages below are the only
    // ones it gets.
    dlg.BeginOperation();
    const KvrMessages& m = RegisterKvrMessages();
    for (int i = 0; i < 500; ++i) {
        auto record = std::make_unique<KVR_NOTIFY_MESSAGE>();
        record->text = QStringLiteral("step %1").arg(i);
        // Working and advance codes take turns, 250 of each, so many lines would move the bar if
        // they were handled late.
        PostMessage(dlg.windowHandle(), m.notifyText, 0, i % 2 ? KVR_EVENT_STEP_ADVANCE : KVR_EVENT_STEP_WORKING,
                    std::move(record));
    }
    // Posted last, so it comes behind all 500 lines in the queue. The bar must then be full at
    // once, even while lines are still waiting to be shown, and must stay full.
    PostMessage(dlg.windowHandle(), m.lastTaskStep, 0, 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dlg.ProgressModel().Position(), dlg.ProgressModel().RangeUpper());
    QCOMPARE(dlg.Progress()->GetPos(), dlg.ProgressModel().RangeUpper());
    QTRY_VERIFY(!dlg.StatusTextPending());
    QVERIFY(dlg.StatusPane()->toPlainText().endsWith(QLatin1String("step 498\nstep 499\n")));
    // With no worker there is nothing to end the run, so the dialog stays in Finishing.
    QCOMPARE(dlg.CurrentState(), CInfoDlg::State::Finishing);
}

void TestInfoDlg::recordsAreCopied()
{
    // A view may reload (and free) its records while the dialog is open.
    CInfoDlg dlg(conn());
    {
        KVR_EXCHANGE_INFO info = ThreeGroups();
        auto request = std::make_unique<KVR_RESTORE_REQUEST>();
        request->exchangeServer = kServer;
        dlg.SetOperationType(KVR_OP_RESTORE);
        dlg.SetRestoreLogs(&info.storageGroups[2], nullptr, nullptr);
        dlg.SetRestoreRequest(std::move(request), QStringLiteral("EXCH01_SG3__Daily"));
        // Destroys the group whose address was given to SetRestoreLogs. OnInitDialog() runs only
        // after that, so the names in the status text can come only from the dialog's own copy.
        info.storageGroups.clear();
    }
    dlg.OnInitDialog();
    const QString text = dlg.StatusText();
    QVERIFY(text.contains(QLatin1String("Restore Storage Group: SG3")));
    QVERIFY(text.contains(QLatin1String("Restore Database - 1: Public Store (SG3)")));
}

// Supplies main() with an application object that allows widgets. The include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestInfoDlg)
#include "tst_infodlg.moc"
