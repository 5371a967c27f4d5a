// The operation status dialog: its states and refusals, the status pane,
// the offers made at close, and whole runs against the lab from Start to
// Close.

#include "app/mainframe.h"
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
#include "platform/win/messagebox.h"
#include "ui/textprogressctrl.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

const QString kServer = QStringLiteral("EXCH01");
const QString kReportFolder = QStringLiteral("C:\\Program Files\\Kovarin For Exchange\\Report");
const QString kBackupDone = QStringLiteral("Backup of storage groups successfully completed.");
const QString kCancelQuestion = QStringLiteral(
    "Warning: It is not recommended to cancel an operation that already started. You might encounter unknown issues "
    "after you cancel a running operation.\n\nAre you sure that you want to cancel this operation?");
const QString kNotFinished = QStringLiteral("Operation is not finished yet, please wait.");
const QString kPitQuestion = QStringLiteral("Warning: A Point-In-Time restore is selected. All data after that time "
                                            "will be lost.\n\nAre you sure that you want to start the Point-In-Time "
                                            "restore?");
const QString kMoveQuestion = QStringLiteral("Warning: You are changing the location of database files. The databases "
                                             "in the storage group will be taken offline during the move.\n\nDo you "
                                             "want to continue?");
const QString kRelaunch = QStringLiteral("You should re-launch Kovarin in order to run Kovarin operation correctly.");

QString ReconnectQuestion()
{
    return QString::asprintf("Kovarin server has detected that the MSCS failover occurred for virtual server %ls, and "
                             "the connection to this virtual server has been lost.\n\nYou should reconnect to this "
                             "virtual server in order to run Kovarin operations correctly.\n\nDo you want to reconnect "
                             "to virtual server %ls?",
                             qUtf16Printable(kServer), qUtf16Printable(kServer));
}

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
const QString kRenameFailed55 = QStringLiteral(
    "Failed to update the failed restore Drevlin directory.\n\nThe most recent backup is not valid to use for restore. "
    "Please try to use NON most recent backup set to restore your databases, or contact customer support for "
    "assistant.");
const QString kRenameDone = QStringLiteral("Updating the failed restore Drevlin directory completed successfully.");

// SG1 and SG2 share a volume; SG3 stands alone.
KVR_EXCHANGE_INFO ThreeGroups()
{
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("SG1")).volumes({1, 2}).databases({QStringLiteral("Mailbox Store (SG1)")});
    e.group(QStringLiteral("SG2")).volumes({2}).databases({QStringLiteral("Mailbox Store (SG2)")});
    e.group(QStringLiteral("SG3")).volumes({3}).databases({QStringLiteral("Public Store (SG3)")});
    return e.build();
}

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
    auto record = std::make_unique<KVR_NOTIFY_MESSAGE>();
    record->text = text;
    record->status = status;
    PostMessage(dlg.windowHandle(), msg, w, l, std::move(record));
    QCoreApplication::sendPostedEvents();
}

// The run's start without a worker, to feed the dialog messages by hand.
class OpenInfoDlg : public CInfoDlg {
public:
    using CInfoDlg::BeginOperation;
};

} // namespace

class TestInfoDlg : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusLineEnds_data();
    void statusLineEnds();
    void appendingKeepsTheFocusAndTheLoop();
    void closeBeforeStartAsksNothing();
    void startRefusals_data();
    void startRefusals();
    void backupRunsFromStartToClose();
    void cancelQuestion_data();
    void cancelQuestion();
    void closeWaitsForTheWorkerThread();
    void closingDuringTheFinalBoxIsSafe();
    void offersAtClose_data();
    void offersAtClose();
    void renameInformation_data();
    void renameInformation();
    void clusterMoveReconnectsBeforeTheSink();
    void clockAndReportNames();
    void copyFollowsTheSelection();
    void linesQueuedBeforeTheLastStepKeepTheirPlace();
    void recordsAreCopied();

private:
    // A lab with EXCH01 and a frame connected to it.
    void buildLab(int stepDelayMs = 0, const std::function<void(HostBuilder&)>& extra = {});
    std::unique_ptr<CInfoDlg> backupDialog(const std::vector<DWORD>& selection = {1, 1, 1});
    bool waitForExit(CInfoDlg& dlg, int timeoutMs = 20000);

    ScratchRegistry m_registry;
    std::unique_ptr<LabBuilder> m_builder;
    std::shared_ptr<Lab> m_lab;
    std::unique_ptr<CMainFrame> m_frame;
    KVR_EXCHANGE_INFO m_info;
};

void TestInfoDlg::init()
{
    m_info = ThreeGroups();
}

void TestInfoDlg::cleanup()
{
    m_frame.reset();
    UnregisterSimWorld();
    m_lab.reset();
    m_builder.reset();
}

void TestInfoDlg::buildLab(int stepDelayMs, const std::function<void(HostBuilder&)>& extra)
{
    m_builder = std::make_unique<LabBuilder>();
    HostBuilder& host = m_builder->host(kServer);
    host.kind(4).drives(QStringLiteral("CDEFGHIJKLMN")).reportFolder(kReportFolder, kServer).exchange(m_info);
    if (stepDelayMs > 0)
        host.stepDelay(stepDelayMs);
    if (extra)
        extra(host);
    m_lab = m_builder->buildAndRegister();
    QVERIFY(m_lab);
    m_frame = std::make_unique<CMainFrame>();
    m_frame->m_pServer = CreateSimServer(kServer);
    QVERIFY(m_frame->m_pServer);
    m_frame->m_strServerName = kServer;
    m_frame->m_bVssMode = 1; // what connecting to a kind 4 host gives
    m_frame->m_bOperationRunning = 1;
}

std::unique_ptr<CInfoDlg> TestInfoDlg::backupDialog(const std::vector<DWORD>& selection)
{
    auto dlg = std::make_unique<CInfoDlg>();
    dlg->SetOperationType(KVR_OP_BACKUP);
    dlg->SetBackupArgs(&m_info, selection, BackupRequest(), false, QString(), QString(), QString());
    dlg->Create();
    return dlg;
}

bool TestInfoDlg::waitForExit(CInfoDlg& dlg, int timeoutMs)
{
    return QTest::qWaitFor([&] { return dlg.CurrentState() == CInfoDlg::State::Finished; }, timeoutMs);
}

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
    QCOMPARE(CInfoDlg::NormaliseStatusText(text, code), normalised);

    CInfoDlg dlg;
    dlg.SetOperationType(KVR_OP_DELETE); // nothing but the first line
    dlg.OnInitDialog();
    const QString before = dlg.StatusText();
    dlg.AppendStatusText(text, code);
    QString shown = normalised;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(dlg.StatusText(), before + shown);
    QCoreApplication::processEvents();
    QCOMPARE(dlg.StatusPane()->toPlainText() + QStringLiteral("\n"), before + shown + QStringLiteral("\n"));
}

void TestInfoDlg::appendingKeepsTheFocusAndTheLoop()
{
    CInfoDlg dlg;
    dlg.SetOperationType(KVR_OP_DELETE);
    dlg.Create();
    dlg.ShowTaskPane(false);
    dlg.activateWindow();
    dlg.StartButton()->setFocus();
    QTRY_VERIFY(dlg.StartButton()->hasFocus());

    bool ranMeanwhile = false;
    QTimer::singleShot(0, &dlg, [&] { ranMeanwhile = true; });
    for (int i = 0; i < 1000; ++i)
        dlg.AppendStatusText(QStringLiteral("line %1").arg(i), 0);
    QVERIFY2(!ranMeanwhile, "appending ran the event loop");
    QTRY_VERIFY(dlg.StatusPane()->toPlainText().endsWith(QLatin1String("line 999\n")));
    QVERIFY(dlg.StartButton()->hasFocus());
}

void TestInfoDlg::closeBeforeStartAsksNothing()
{
    buildLab();
    MsgResponder boxes;
    auto dlg = backupDialog();
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Ready);
    QCOMPARE(dlg->CloseButton()->text(), QStringLiteral("&Close"));
    dlg->CloseButton()->click();
    QVERIFY(!dlg->isVisible());
    QCOMPARE(m_frame->m_bOperationRunning, 0);
    QVERIFY(!dlg->HasWorker());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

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
    if (kind == QLatin1String("noServer"))
        m_frame->m_pServer = nullptr;

    CInfoDlg dlg;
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
    dlg.StartButton()->click();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    if (!runs) {
        QCOMPARE(dlg.CurrentState(), CInfoDlg::State::Ready);
        QVERIFY(dlg.StartButton()->isEnabled());
        QVERIFY(dlg.WorkerRef().expired() || !dlg.WorkerRef().lock()->HasEnded());
        return;
    }
    QCOMPARE(dlg.CurrentState(), CInfoDlg::State::Running);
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
    dlg->StartButton()->click();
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
    QCOMPARE(m_frame->m_bOperationRunning, 0);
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
    buildLab(40);
    auto dlg = backupDialog({0, 0, 1});
    MsgResponder boxes;
    dlg->StartButton()->click();
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);

    boxes.expect(kCancelQuestion, answer);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);

    if (answer == IDYES)
        boxes.answerAll(IDOK); // cancelled before or during the server's call
    else
        boxes.expect(kBackupDone);
    QVERIFY(waitForExit(*dlg));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    if (answer == IDYES) {
        const QString last = boxes.shown().last();
        QVERIFY2(last == QLatin1String("Backup was cancelled by user.") || last.startsWith(QLatin1String("Backup failed.")),
                 qPrintable(last));
    }
    QCOMPARE(dlg->StatusText().contains(QLatin1String("Operation is cancelled by user.")), answer == IDYES);
    QCOMPARE(m_frame->m_bOperationRunning, 1); // only Close clears it
}

void TestInfoDlg::closeWaitsForTheWorkerThread()
{
    buildLab(20);
    auto dlg = backupDialog({0, 0, 1});
    MsgResponder boxes;
    // While the worker shows its final box its thread still runs: the
    // dialog must not be closable yet.
    CInfoDlg::State stateDuringBox = CInfoDlg::State::Ready;
    bool closeEnabledDuringBox = true;
    boxes.setObserver([&](const QString& text, unsigned) {
        if (text == kBackupDone) {
            stateDuringBox = dlg->CurrentState();
            closeEnabledDuringBox = dlg->CloseButton()->isEnabled();
        }
    });
    boxes.expect(kBackupDone);
    dlg->StartButton()->click();
    QVERIFY(waitForExit(*dlg));
    QCOMPARE(stateDuringBox, CInfoDlg::State::Finishing);
    QVERIFY(!closeEnabledDuringBox);

    // The Finishing branch of Close itself, driven by hand.
    CInfoDlg late;
    late.SetOperationType(KVR_OP_BACKUP);
    late.SetBackupArgs(&m_info, {0, 0, 1}, BackupRequest(), false, {}, {}, {});
    late.Create();
    late.StartButton()->click();
    Deliver(late, RegisterKvrMessages().lastTaskStep, 0, 0);
    QCOMPARE(late.CurrentState(), CInfoDlg::State::Finishing);
    boxes.expect(kNotFinished);
    QTest::keyClick(&late, Qt::Key_Escape);
    QVERIFY(late.isVisible());
    boxes.expect(kNotFinished);
    QVERIFY(!late.close());
    boxes.expect(kBackupDone);
    QVERIFY(waitForExit(late));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestInfoDlg::closingDuringTheFinalBoxIsSafe()
{
    buildLab();
    auto* dlg = backupDialog({0, 0, 1}).release();
    std::weak_ptr<CQuillfenThread> worker;
    QString reportName = dlg->ReportName();
    MsgResponder boxes;
    boxes.setObserver([&](const QString& text, unsigned) {
        if (text == kBackupDone && dlg) {
            worker = dlg->WorkerRef();
            delete dlg; // the main window closing, say
            dlg = nullptr;
        }
    });
    boxes.expect(kBackupDone);
    dlg->StartButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return dlg == nullptr; }, 20000));
    // The worker finishes its run on its own and goes with its thread.
    QVERIFY(QTest::qWaitFor([&] { return worker.expired(); }, 20000));
    const QString file = m_lab->reportFile(kServer, QStringLiteral("Backup"), kServer, reportName, nullptr);
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QVERIFY(m_frame->m_pServer);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestInfoDlg::offersAtClose_data()
{
    QTest::addColumn<bool>("failover");
    QTest::addColumn<int>("reconnect"); // the answer to every reconnect question
    QTest::addColumn<bool>("renameFails");
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<QStringList>("boxes");
    const QString warning = RenameWarning(QStringLiteral("E"), QStringLiteral("\\Drevlin\\SG1"));
    QTest::newRow("failover only, declined") << true << int(IDNO) << false << false
                                             << QStringList{ReconnectQuestion(), kRelaunch};
    QTest::newRow("rename after a failover, reconnected")
        << true << int(IDYES) << false << false << QStringList{ReconnectQuestion(), ReconnectQuestion(), warning, kRenameDone};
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
    QCOMPARE(dlg->FailoverSeen(), failover);
    // Neither notice is status text.
    QVERIFY(!dlg->StatusText().contains(QLatin1String("Drevlin\\SG1")));

    m_frame->m_bExchange55 = exchange55;
    MsgResponder responder;
    for (const QString& box : boxes)
        responder.expect(box, box == ReconnectQuestion() ? reconnect : IDOK);
    dlg->CloseButton()->click();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QVERIFY(!dlg->isVisible());
}

void TestInfoDlg::renameInformation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");
    QTest::newRow("from the LUN's root") << "E\\Drevlin\\SG1" << true;
    QTest::newRow("full path on that drive") << "EE:\\Drevlin\\SG1" << true;
    QTest::newRow("longest") << QStringLiteral("E\\") + QString(357, QChar(u'd')) << true;
    QTest::newRow("one too long") << QStringLiteral("E\\") + QString(358, QChar(u'd')) << false;
    QTest::newRow("no drive letter") << "1\\not a drive" << false;
    QTest::newRow("letter only") << "E" << false;
    QTest::newRow("root only") << "E\\" << false;
    QTest::newRow("another drive") << "EC:\\Windows" << false;
    QTest::newRow("climbs out") << "E\\Drevlin\\..\\..\\Windows" << false;
    QTest::newRow("forward slash") << "E\\Drevlin/SG1" << false;
    QTest::newRow("wildcard") << "E\\Drevlin\\*" << false;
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
    QCOMPARE(dlg->RenameInfo(), kept ? text : QString());
    QCOMPARE(dlg->StatusText().contains(QLatin1String("is not valid and was ignored")), !kept);
    if (kept)
        return;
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
    m_frame->m_bCluster = 1;
    m_frame->m_strClusterOwnerNode = QStringLiteral("NODE1");
    const IKvrServer* before = m_frame->m_pServer.get();
    auto dlg = backupDialog({0, 0, 1});
    MsgResponder boxes;
    boxes.setObserver([](const QString&, unsigned) {});
    boxes.expectPrefix(QStringLiteral("Kovarin has detected that Exchange virtual server EXCH01 group was moved"),
                       IDYES);
    boxes.expect(kBackupDone);
    dlg->StartButton()->click();
    QCOMPARE(dlg->CurrentState(), CInfoDlg::State::Running);
    QVERIFY(m_frame->m_pServer.get() != before);
    QCOMPARE(m_frame->m_bOperationRunning, 1);
    QVERIFY(waitForExit(*dlg));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    for (const KvrTaskRow& row : dlg->TaskMarker().Rows())
        QVERIFY2(row.code == 0 || row.image == KVR_IMAGE_DONE, qPrintable(row.text));
}

void TestInfoDlg::clockAndReportNames()
{
    CInfoDlg dlg;
    dlg.SetOperationType(KVR_OP_DELETE);
    dlg.OnInitDialog();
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
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d(_\\d+)?$"))
                .match(first)
                .hasMatch());
}

void TestInfoDlg::copyFollowsTheSelection()
{
    CInfoDlg dlg;
    dlg.SetOperationType(KVR_OP_DELETE);
    dlg.OnInitDialog();
    dlg.AppendStatusText(QStringLiteral("Backup SG [SG1]: OK"), 0);
    CCmdUI ui;
    dlg.OnUpdateEditCopy(&ui);
    QVERIFY(!ui.enabled);
    dlg.OnEditSelectAll();
    dlg.OnUpdateEditCopy(&ui);
    QVERIFY(ui.enabled);
    QVERIFY(dlg.StatusPane()->textCursor().selectedText().contains(QLatin1String("Backup SG [SG1]: OK")));
}

void TestInfoDlg::linesQueuedBeforeTheLastStepKeepTheirPlace()
{
    // Lines are taken in by the thousand and shown later; a step boundary
    // handled after the last step would pull the full bar back.
    OpenInfoDlg dlg;
    dlg.SetOperationType(KVR_OP_CONFIGURE);
    dlg.SetConfigureArgs(&m_info, nullptr);
    dlg.Create();
    dlg.BeginOperation();
    const KvrMessages& m = RegisterKvrMessages();
    for (int i = 0; i < 500; ++i) {
        auto record = std::make_unique<KVR_NOTIFY_MESSAGE>();
        record->text = QStringLiteral("step %1").arg(i);
        PostMessage(dlg.windowHandle(), m.notifyText, 0, i % 2 ? KVR_EVENT_STEP_ADVANCE : KVR_EVENT_STEP_WORKING,
                    std::move(record));
    }
    PostMessage(dlg.windowHandle(), m.lastTaskStep, 0, 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dlg.ProgressModel().Position(), dlg.ProgressModel().RangeUpper());
    QCOMPARE(dlg.Progress()->GetPos(), dlg.ProgressModel().RangeUpper());
    QTRY_VERIFY(!dlg.StatusTextPending());
    QVERIFY(dlg.StatusPane()->toPlainText().endsWith(QLatin1String("step 498\nstep 499\n")));
    QCOMPARE(dlg.CurrentState(), CInfoDlg::State::Finishing);
}

void TestInfoDlg::recordsAreCopied()
{
    // A view may reload (and free) its records while the dialog is open.
    CInfoDlg dlg;
    {
        KVR_EXCHANGE_INFO info = ThreeGroups();
        auto request = std::make_unique<KVR_RESTORE_REQUEST>();
        request->exchangeServer = kServer;
        dlg.SetOperationType(KVR_OP_RESTORE);
        dlg.SetRestoreLogs(&info.storageGroups[2], nullptr, nullptr);
        dlg.SetRestoreRequest(std::move(request), QStringLiteral("EXCH01_SG3__Daily"));
        info.storageGroups.clear();
    }
    dlg.OnInitDialog();
    const QString text = dlg.StatusText();
    QVERIFY(text.contains(QLatin1String("Restore Storage Group: SG3")));
    QVERIFY(text.contains(QLatin1String("Restore Database - 1: Public Store (SG3)")));
}

QTEST_MAIN(TestInfoDlg)
#include "tst_infodlg.moc"
