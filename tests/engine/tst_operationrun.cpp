// Operations from start to thread exit against the simulated server: the
// worker, the server's events through the sink, the lab's catalogue and
// the report file, as the status dialog will drive them.

#include "engine/kovarevent.h"
#include "engine/quillfenthread.h"
#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrrecord.h"
#include "interfaces/kvrrequests.h"
#include "sim/lab.h"
#include "sim/simworld.h"
#include "support/exchangefixture.h"
#include "support/labbuilder.h"
#include "support/msgresponder.h"
#include "support/recordingwindow.h"

#include <QFile>
#include <QStringDecoder>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString kServer = QStringLiteral("EXCH01");
const QString kReportFolder = QStringLiteral("C:\\Program Files\\Kovarin For Exchange\\Report");

// SG1 and SG2 share a volume; SG3 stands alone.
KVR_EXCHANGE_INFO ThreeGroups()
{
    // The order of the groups matters: selections such as {1, 0, 1} and indexes such as
    // storageGroups[2] count from SG1 at 0. Volume 2 is the one that ties SG1 and SG2 together.
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("SG1")).volumes({1, 2});
    e.group(QStringLiteral("SG2")).volumes({2});
    e.group(QStringLiteral("SG3")).volumes({3});
    return e.build();
}

// Answers a null string when the file cannot be opened, so a contains check on the result fails
// rather than passes. The whole file is decoded in one call, so the decoder needs no state between
// calls.
QString ReadReport(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QStringDecoder decode(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    return decode(f.readAll());
}

// Counts the backups of all groups of the host, and 0 when the lab does not know the host. The
// host is fetched anew on each call, so a count taken after a run shows what the run left behind.
size_t BackupCount(const Lab& lab)
{
    size_t n = 0;
    if (const std::optional<LabHost> host = lab.host(kServer))
        for (const LabCatalogueGroup& g : host->catalogue)
            n += g.backups.size();
    return n;
}

} // namespace

class TestOperationRun : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void backupOfPartAndWholeSets();
    void verificationAfterBackup();
    void commandAfterBackupIsRecordedOnItsHost();
    void restoreOfTheNewBackup();
    void configurationMovesTheLogs();
    void cancelThroughTheServer_data();
    void cancelThroughTheServer();
    void cancelBetweenCallsOfARun_data();
    void cancelBetweenCallsOfARun();

private:
    // Advises the sink on a server object (a new one when none is given),
    // starts the worker on it and waits for the thread to exit. The worker
    // and this helper let go at once, as a dialog may.
    bool runOperation(const QString& reportName, const std::function<void(CQuillfenThread&)>& start,
                      ComPtr<IKvrServer> server = {});
    bool runBackup(const std::vector<DWORD>& selection, std::unique_ptr<KVR_BACKUP_REQUEST> request, bool verifyOnly,
                   const QString& reportName, const QString& cmdHost = {}, const QString& cmdPath = {},
                   const QString& cmdArgs = {});
    // A backup of SG3 the test builds on, its messages then forgotten.
    bool backupSG3First(const QString& reportName);

    std::unique_ptr<LabBuilder> m_builder;
    std::shared_ptr<Lab> m_lab;
    std::unique_ptr<RecordingWindow> m_window;
    // Handed to the worker by address, so it is a member and outlives the run.
    KVR_EXCHANGE_INFO m_info;
};

// Builds a new lab for each row, so the backups and command runs of one test do not show up in the
// next.
void TestOperationRun::init()
{
    m_info = ThreeGroups();
    m_builder = std::make_unique<LabBuilder>();
    // The drive letters include G, to which configurationMovesTheLogs moves the logs of SG3.
    m_builder->host(kServer).kind(KVR_INIT_KIND_VSS).drives(QStringLiteral("CDEFGHIJKLMN")).reportFolder(kReportFolder, kServer)
        .exchange(m_info);
    m_builder->host(QStringLiteral("CMDHOST")).reportFolder(QStringLiteral("C:\\Reports"), QStringLiteral("CMDHOST"));
    m_lab = m_builder->buildAndRegister();
    QVERIFY(m_lab);
    m_window = std::make_unique<RecordingWindow>();
}

void TestOperationRun::cleanup()
{
    m_window.reset();
    UnregisterSimWorld();
    m_lab.reset();
    m_builder.reset();
}

// The order counts. The sink is advised before the worker starts, or the first steps would go
// unheard, and it is unadvised only after the thread's exit has arrived. True means that the run
// came to its end, not that the operation succeeded; the callers check that through boxes, signals
// and report.
bool TestOperationRun::runOperation(const QString& reportName, const std::function<void(CQuillfenThread&)>& start,
                                    ComPtr<IKvrServer> server)
{
    // A server is created only when the caller gave none; otherwise the second half of the
    // condition is not evaluated.
    if (!server && CoCreateInstanceEx(CLSID_KvrServer, kServer, IID_IKvrServer, server) != S_OK) {
        qWarning("no server object for %s", qPrintable(kServer));
        return false;
    }
    // Being local, the connection unadvises in its destructor when the function returns early.
    CKovarEventConnection sink;
    if (sink.Advise(server, m_window->windowHandle()) != S_OK) {
        qWarning("the sink could not be advised");
        return false;
    }
    auto worker = CQuillfenThread::Create(m_window->windowHandle(), reportName, server);
    server = nullptr; // the worker's own reference carries the run
    start(*worker);
    // Dropped while the run may still be going: the worker has to stay alive on its own until its
    // thread exits.
    worker.reset();
    // qWaitFor runs the event loop, and that is what delivers the posted messages to the window,
    // the exit among them.
    if (!QTest::qWaitFor([this] { return m_window->received(QStringLiteral("exited")); }, 20000)) {
        qWarning("the worker's thread did not exit");
        return false;
    }
    sink.Unadvise();
    return true;
}

// The lambda moves the request into the worker, so it may be called only once. runOperation does
// so before it returns, which is why capturing by reference is enough.
bool TestOperationRun::runBackup(const std::vector<DWORD>& selection, std::unique_ptr<KVR_BACKUP_REQUEST> request,
                                 bool verifyOnly, const QString& reportName, const QString& cmdHost,
                                 const QString& cmdPath, const QString& cmdArgs)
{
    return runOperation(reportName, [&](CQuillfenThread& worker) {
        worker.StartBackupOrVerify(&m_info, selection, std::move(request), verifyOnly, cmdHost, cmdPath, cmdArgs,
                                   true);
    });
}

// Prepares a test with one backup in the catalogue. Its box texts are not checked and a true
// result does not prove the backup good; the test that follows finds out when it uses it. The
// responder ends with this function, before the test sets up its own.
bool TestOperationRun::backupSG3First(const QString& reportName)
{
    MsgResponder boxes;
    boxes.answerAll(1);
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = kServer;
    const bool ran = runBackup({0, 0, 1}, std::move(request), false, reportName);
    // Otherwise the steps and signals of this backup would mix with those of the run under test.
    m_window->messages.clear();
    return ran;
}

void TestOperationRun::backupOfPartAndWholeSets()
{
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Backup of storage groups successfully completed."));
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = kServer;
    request->managementGroup = KVR_MGMT_DAILY;
    const QString report = QStringLiteral("12-19-2026_05.00.00");

    // SG1 alone of its set {SG1, SG2}, and SG3 whole: two backup sets.
    QVERIFY(runBackup({1, 0, 1}, std::move(request), false, report));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    // The server's steps all came before the worker's thread end, one
    // complete task sequence per set.
    const std::vector<DWORD> steps = m_window->steps();
    QVERIFY(!steps.empty());
    // The values 0x66 and 0x71 stand at the two ends of a set's sequence here: the run opens with
    // the first, and the second comes twice, once for each of the two sets.
    QCOMPARE(steps.front(), DWORD(0x66));
    QCOMPARE(std::count(steps.begin(), steps.end(), DWORD(0x71)), 2);
    // Looks for the position of the last step among all messages. The -1 would pass the comparison
    // below if there were no step, but the check that steps is not empty has ruled that out.
    int lastStep = -1;
    for (size_t i = 0; i < m_window->messages.size(); ++i)
        if (m_window->messages[i].kind == QLatin1String("step"))
            lastStep = int(i);
    QVERIFY(lastStep < m_window->indexOf(QStringLiteral("end")));
    // A backup that went well still ends its thread with 1; the outcome shows in "last", where 0
    // means not failed.
    QCOMPARE(m_window->signals_(),
             QStringList({QStringLiteral("end:1"), QStringLiteral("refresh:8"), QStringLiteral("last:0"),
                          QStringLiteral("exited")}));

    // The catalogue has the new Daily snapshots of SG1 and SG3, not SG2.
    const std::optional<LabHost> host = m_lab->host(kServer);
    QVERIFY(host);
    QStringList backedUp;
    for (const LabCatalogueGroup& g : host->catalogue)
        for (const LabBackup& b : g.backups)
            if (b.entry.snapshotName.endsWith(QLatin1String("__Daily")))
                backedUp << g.name;
    // The order of the groups does not matter here, but the number does: a group backed up twice
    // would appear twice in the list.
    backedUp.sort();
    QCOMPARE(backedUp, QStringList({QStringLiteral("SG1"), QStringLiteral("SG3")}));

    // The report holds the server's lines and the program's summary.
    const QString file = m_lab->reportFile(kServer, QStringLiteral("Backup"), kServer, report, nullptr);
    const QString text = ReadReport(file);
    QVERIFY2(text.contains(QLatin1String("*****BACKUP RESULT SUMMARY*****")), qPrintable(file));
    QVERIFY(text.contains(QLatin1String("Backup SG [SG1]: OK")));
    QVERIFY(text.contains(QLatin1String("Backup SG [SG3]: OK")));
    QVERIFY(text.contains(QLatin1String("Backup of storage groups successfully completed.")));
}

// Verification needs a snapshot in the catalogue, so the test makes a backup first and then
// selects the same group.
void TestOperationRun::verificationAfterBackup()
{
    QVERIFY(backupSG3First(QStringLiteral("12-19-2026_05.01.00")));

    MsgResponder boxes;
    boxes.expect(QStringLiteral("Verification of storage group snapshot successfully completed."));
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = kServer;
    request->retentionValue = 1.9f; // one snapshot
    request->verifyBackedUpLogs = 1;
    QVERIFY(runBackup({0, 0, 1}, std::move(request), true, QStringLiteral("12-19-2026_05.02.00")));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    const std::vector<DWORD> steps = m_window->steps();
    QCOMPARE(steps, std::vector<DWORD>({0x191, 0x192, 0x193, 0x194, 0x195}));
    // The number after "sg" is the position among the selected groups. SG3 has index 2 in the
    // configuration but is the only one selected, so it is reported as 0. Unlike a backup, a good
    // verification ends its thread with 0.
    QCOMPARE(m_window->signals_(),
             QStringList({QStringLiteral("sg:0"), QStringLiteral("end:0"), QStringLiteral("refresh:8"),
                          QStringLiteral("last:0"), QStringLiteral("exited")}));
}

void TestOperationRun::commandAfterBackupIsRecordedOnItsHost()
{
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Backup of storage groups successfully completed."));
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = kServer;
    const QString report = QStringLiteral("12-19-2026_05.03.00");
    // The host is registered as CMDHOST and named here in lower case, so host names must be
    // matched without regard to case.
    QVERIFY(runBackup({0, 0, 1}, std::move(request), false, report, QStringLiteral("cmdhost"),
                      QStringLiteral("C:\\Scripts\\archive.cmd"), QStringLiteral("$ExchSnapshot \"$DrevlinPath\"")));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    const std::optional<LabHost> host = m_lab->host(QStringLiteral("CMDHOST"));
    QVERIFY(host);
    QCOMPARE(host->commandRuns.size(), size_t(1));
    const LabCommandRun& run = host->commandRuns.front();
    QCOMPARE(run.path, QStringLiteral("C:\\Scripts\\archive.cmd"));
    QCOMPARE(run.reportName, report);
    // The snapshot name lower-cased, the Drevlin folder quoted.
    QVERIFY2(run.arguments.startsWith(QLatin1String("\"exchsnap__exch01_")), qPrintable(run.arguments));
    // The closing quote of the first argument, one blank and the opening quote of the second: both
    // values are quoted and kept apart.
    QVERIFY2(run.arguments.contains(QLatin1String("\" \"")), qPrintable(run.arguments));
    // The texts are joined first, so the sentence is found wherever it falls among the messages.
    // It shows the host as the user typed it.
    QVERIFY(m_window->texts().join(QString()).contains(QLatin1String("was saved under Run Command [EXCH01] on host cmdhost")));
    // The report copy lies in the command host's report folder.
    QVERIFY(QFile::exists(m_lab->reportFile(QStringLiteral("CMDHOST"), QStringLiteral("Run Command"), kServer, report, nullptr)));
}

void TestOperationRun::restoreOfTheNewBackup()
{
    QVERIFY(backupSG3First(QStringLiteral("12-19-2026_05.04.00")));

    ComPtr<IKvrServer> server;
    QCOMPARE(CoCreateInstanceEx(CLSID_KvrServer, kServer, IID_IKvrServer, server), S_OK);
    KVR_DREVLIN_INFO* catalogue = nullptr;
    QCOMPARE(server->GetDrevlinInfo(kServer, &catalogue, QString(), 0), S_OK);
    // Takes over the raw record at once, because a failed check below returns from the test and
    // would otherwise leave it unfreed.
    auto owned = AdoptRecord(catalogue, &FreeDrevlinInfo);
    const KVR_DREVLIN_BACKUP* newest = nullptr;
    // Takes the last backup in SG3's list. The pointer leads into the record that owned holds, so
    // owned has to live until the request has been filled from it. It stays null when SG3 has no
    // backup.
    for (const KVR_DREVLIN_SG& g : catalogue->groups)
        if (g.name == QLatin1String("SG3") && !g.backups.empty())
            newest = &g.backups.back();
    QVERIFY(newest);

    auto request = std::make_unique<KVR_RESTORE_REQUEST>();
    request->exchangeServer = kServer;
    request->drevlinFile = newest->drevlinFile;
    request->snapshotName = newest->snapshotName;
    request->verifyLogSequence = 1;
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Restore of storage group completed successfully. "));
    // Passes on the server object whose catalogue was read, so runOperation advises its sink on
    // that one and creates none.
    QVERIFY(runOperation(
        QStringLiteral("12-19-2026_05.05.00"),
        [&](CQuillfenThread& worker) { worker.StartRestore(std::move(request)); }, server));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    const std::vector<DWORD> steps = m_window->steps();
    QVERIFY(!steps.empty());
    QCOMPARE(steps.front(), DWORD(0xC9));
    QCOMPARE(steps.back(), DWORD(0xD9));
    QCOMPARE(m_window->signals_(),
             QStringList({QStringLiteral("end:0"), QStringLiteral("refresh:8"), QStringLiteral("last:0"),
                          QStringLiteral("exited")}));
    const QString text = ReadReport(
        m_lab->reportFile(kServer, QStringLiteral("Restore"), kServer, QStringLiteral("12-19-2026_05.05.00"), nullptr));
    QVERIFY(text.contains(QLatin1String("RESTORE RESULT SUMMARY")));
}

void TestOperationRun::configurationMovesTheLogs()
{
    // A copy carries the planned path, so m_info keeps the configuration that the lab was built
    // from.
    KVR_EXCHANGE_INFO planned = m_info;
    planned.storageGroups[2].newLogPath = QStringLiteral("G:\\Logs\\SG3");
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Configuration of Microsoft Exchange for use with Kovarin successfully completed.\n\n"
                                "Please make a backup immediately. The previously created backups might not be valid "
                                "after the configuration change."));
    QVERIFY(runOperation(QStringLiteral("12-19-2026_05.06.00"),
                         [&](CQuillfenThread& worker) { worker.StartConfigure(planned, nullptr); }));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    const std::vector<DWORD> steps = m_window->steps();
    // The pair 0x12E, 0x12F comes three times, as many times as there are groups, although only
    // SG3 gets a new path.
    QCOMPARE(steps, std::vector<DWORD>({0x12D, 0x12E, 0x12F, 0x12E, 0x12F, 0x12E, 0x12F, 0x130}));
    const std::optional<LabHost> host = m_lab->host(kServer);
    QVERIFY(host && host->exchange);
    // The planned path has become the current one, and the plan is cleared so that it is not
    // carried out again.
    QCOMPARE(host->exchange->storageGroups[2].logPath, QStringLiteral("G:\\Logs\\SG3"));
    QVERIFY(host->exchange->storageGroups[2].newLogPath.isEmpty());
}

void TestOperationRun::cancelThroughTheServer_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("finalText");
    QTest::newRow("backup") << false << QStringLiteral("Backup was cancelled by user.");
    QTest::newRow("verification") << true << QStringLiteral("Verification was cancelled by user.");
}

// The user cancels while the server works: the server stops the call with
// E_ABORT, and the run ends as cancelled, not as failed.
void TestOperationRun::cancelThroughTheServer()
{
    QFETCH(bool, verify);
    QFETCH(QString, finalText);
    // There must be something to verify. This runs before the count and before the delay are set,
    // so it is neither counted as new nor slowed down.
    if (verify)
        QVERIFY(backupSG3First(QStringLiteral("12-19-2026_05.07.00")));
    const size_t backupsBefore = BackupCount(*m_lab);
    QString error;
    // Slows each step down to 100 ms, so that a cancel sent on the first step reaches the server
    // while it is still working.
    QVERIFY2(m_lab->updateHost(kServer, [](LabHost& h) { h.stepDelayMs = 100; }, &error), qPrintable(error));

    std::shared_ptr<CQuillfenThread> running;
    // The pointer is empty until the run starts. The first step exchanges it for null, so Cancel
    // is called once and the test's reference to the worker goes with it; later steps find it
    // empty.
    m_window->onMessage = [&](const RecordedMessage& m) {
        if (m.kind == QLatin1String("step") && running)
            std::exchange(running, nullptr)->Cancel();
    };
    MsgResponder boxes;
    boxes.expect(finalText);
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = kServer;
    request->retentionValue = 1.9f;
    const QString report = QStringLiteral("12-19-2026_05.08.00");
    QVERIFY(runOperation(report, [&](CQuillfenThread& worker) {
        // A reference of the test's own, since runOperation drops its reference right after the
        // start.
        running = worker.shared_from_this();
        worker.StartBackupOrVerify(&m_info, {0, 0, 1}, std::move(request), verify, {}, {}, {}, true);
    }));
    // The handler refers to a local variable while the window outlives this function, so it is
    // taken off here.
    m_window->onMessage = {};
    running.reset();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    // Stopped at its first steps, not run to the end.
    QVERIFY(m_window->steps().size() < 4);
    // Starts at the end signal, because a verification sends a group signal before it and a backup
    // does not. A cancelled run ends with 1 and counts as failed in "last", for both kinds.
    QCOMPARE(m_window->signals_().mid(m_window->signals_().indexOf(QStringLiteral("end:1"))),
             QStringList({QStringLiteral("end:1"), QStringLiteral("refresh:8"), QStringLiteral("last:1"),
                          QStringLiteral("exited")}));
    const QStringList texts = m_window->texts();
    QVERIFY(texts.contains(QStringLiteral("Operation is cancelled by user.")));
    for (const QString& t : texts)
        QVERIFY2(!t.contains(QLatin1String("failed")), qPrintable(t));
    const QString text = ReadReport(m_lab->reportFile(kServer, QStringLiteral("Backup"), kServer, report, nullptr));
    QVERIFY2(text.contains(finalText), qPrintable(text));
    // For a verification the count includes the backup made at the start of the test, so it too
    // must stay the same.
    QCOMPARE(BackupCount(*m_lab), backupsBefore);
}

void TestOperationRun::cancelBetweenCallsOfARun_data()
{
    QTest::addColumn<QString>("nextRun");
    QTest::addColumn<HRESULT>("nextHr");
    // The worker had looked for a cancel just before: the server keeps it.
    QTest::newRow("next call of the same run") << QStringLiteral("12-19-2026_05.09.00") << E_ABORT;
    // A cancel that came too late for its run does not stop the next one.
    QTest::newRow("first call of another run") << QStringLiteral("12-19-2026_05.10.00") << S_OK;
}

// Talks to the server without a worker, to control exactly where the cancel falls: after one call
// has returned and before the next begins. The report name tells the server which run a call
// belongs to.
void TestOperationRun::cancelBetweenCallsOfARun()
{
    QFETCH(QString, nextRun);
    QFETCH(HRESULT, nextHr);
    ComPtr<IKvrServer> server;
    QCOMPARE(CoCreateInstanceEx(CLSID_KvrServer, kServer, IID_IKvrServer, server), S_OK);
    KVR_BACKUP_REQUEST request;
    request.exchangeServer = kServer;
    request.groupNames = QStringList{QStringLiteral("SG3")};
    request.reportName = QStringLiteral("12-19-2026_05.09.00");
    // The pointer is reused for the three calls and freed after each, so Backup has to write it on
    // each path, also when it answers E_ABORT.
    KVR_BACKUP_RESULT* result = nullptr;
    QCOMPARE(server->Backup(&request, &result, nullptr, &m_info), S_OK);
    FreeBackupResult(result);

    // No call is running now. The last one was for 05.09.00, so the cancel belongs to that run:
    // the same name next gives E_ABORT, while 05.10.00 goes through with S_OK.
    QCOMPARE(server->Cancel(), S_OK);
    request.reportName = nextRun;
    QCOMPARE(server->Backup(&request, &result, nullptr, &m_info), nextHr);
    FreeBackupResult(result);
    // A cancel stops one call only.
    QCOMPARE(server->Backup(&request, &result, nullptr, &m_info), S_OK);
    FreeBackupResult(result);
}

QTEST_MAIN(TestOperationRun)
#include "tst_operationrun.moc"
