/*
 * Tests the application object from its command line switches and single-instance check to
 * settings problems and quitting during a run. The instance tests use a temporary runtime folder
 * and keep one order: CheckSingleInstance takes the lock, StartInstanceServer opens the socket,
 * ExitInstance ends both. For a true second process the test program starts itself again with an
 * environment variable set, and main() then runs runSecondInstance instead of the tests. Message
 * boxes are answered by a responder or a hook, so no test waits for a user.
 */
#include "app/kovarinapp.h"
#include "app/mainframe.h"
#include "connection/clientsettings.h"
#include "connectionedit.h"
#include "engine/quillfenthread.h"
#include "msgresponder.h"
#include "platform/win/messagebox.h"
#include "sim/lab.h"
#include "sim/simworld.h"
#include "support/exchangefixture.h"
#include "support/labbuilder.h"
#include "support/scratchregistry.h"
#include "support/simtesthelpers.h"
#include "ui/infodlg.h"

#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>

namespace {
const QString kServer = QStringLiteral("EXCH01");
const QString kQuitQuestion = QStringLiteral(
    "Please close all active windows before closing Kovarin.\nClosing Kovarin before all operations are completed "
    "may result in unexpected error.\n\nDo you want to continue?");
const QString kCancelledLine = QStringLiteral("Operation is cancelled by user.");

// Whatever a test left of its run is cancelled and waited for before the
// lab goes, so no worker outlives its test.
struct RunGuard {
    // Weak, so the guard does not keep the worker alive; expired() then tells that its last owner
    // has let go.
    std::weak_ptr<CQuillfenThread> worker;
    ~RunGuard()
    {
        // A run that is being cancelled can still show boxes. They are answered here so that the
        // wait below is not held up by one.
        MsgResponder boxes;
        boxes.answerAll(IDOK);
        if (const auto w = worker.lock())
            w->Cancel();
        // qWaitFor keeps the event loop turning, so work the run needs from this thread still gets
        // done. After 30 seconds the guard warns and goes on.
        if (!QTest::qWaitFor([this] { return worker.expired(); }, 30000))
            qWarning("a run was still going after its test");
        UnregisterSimWorld();
    }
};
} // namespace

namespace {
// Points the runtime folder elsewhere for one test.
class RuntimeFolder {
public:
    // Both members are read before the body overwrites the variable, and m_had keeps an unset
    // variable apart from an empty one.
    explicit RuntimeFolder(const QString& path)
        : m_saved(qgetenv("XDG_RUNTIME_DIR")), m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", path.toLocal8Bit());
    }
    ~RuntimeFolder()
    {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray m_saved;
    bool m_had;
};
} // namespace

class TestKovarinApp : public QObject {
    Q_OBJECT
private slots:
    void switches_data();
    void switches();
    void secondStartRaisesTheFirst();
    void instanceSocketIsInThePrivateFolder();
    void failedListenSaysSo();
    void deadInstanceLockIsTakenAtOnce_data();
    void deadInstanceLockIsTakenAtOnce();
    void moveToLocalDiskStaysOn();
    void damagedSettingsFileIsNamedAndKept();
    void quitWhileARunGoes_data();
    void quitWhileARunGoes();
};

void TestKovarinApp::switches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("mailbox");

    QTest::newRow("none") << QStringList{} << true << false << false;
    QTest::newRow("slash any case") << QStringList{"/RestoreArchive"} << true << true << false;
    QTest::newRow("dash lower") << QStringList{"-mailboxrestore"} << true << false << true;
    QTest::newRow("both") << QStringList{"/MAILBOXRESTORE", "-restoreArchive"} << true << true << true;
    // Words without a prefix are left alone, even when they spell a switch.
    QTest::newRow("plain word ignored") << QStringList{"restorearchive", "report.txt"} << true << false << false;
    // A switch has to match as a whole: "/restore" is only the beginning of "/RestoreArchive", and
    // it makes the parse fail instead of being ignored.
    QTest::newRow("unknown prefixed word") << QStringList{"/restore"} << false << false << false;
    QTest::newRow("bare prefix") << QStringList{"-"} << false << false << false;
}

void TestKovarinApp::switches()
{
    QFETCH(QStringList, args);
    QFETCH(bool, valid);
    QFETCH(bool, archive);
    QFETCH(bool, mailbox);
    // The program name comes first, as in QCoreApplication::arguments().
    args.prepend(QStringLiteral("kovarin"));
    BOOL a = 0, m = 0;
    const auto result = CKovarinApp::ParseSwitches(args, &a, &m);
    QCOMPARE(result == CKovarinApp::SwitchResult::Ok, valid);
    // The two flags are compared only after a successful parse; what they hold after a bad switch
    // is left open.
    if (valid) {
        QCOMPARE(bool(a), archive);
        QCOMPARE(bool(m), mailbox);
    }
}

void TestKovarinApp::secondStartRaisesTheFirst()
{
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    CKovarinApp app;
    QVERIFY(app.CheckSingleInstance());
    CMainFrame frame;
    // Minimized, so that being raised by the second start is a change the test can see.
    frame.showMinimized();
    app.StartInstanceServer();

    QProcess second;
    // systemEnvironment() includes the XDG_RUNTIME_DIR set above, so the child looks for the lock
    // and the socket in the same folder as this process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVR_TEST_SECOND_INSTANCE"), QStringLiteral("1"));
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(second.waitForStarted());
    // Polling keeps this process's event loop running, so the first instance can answer the socket
    // while the child is still alive. A blocking wait would stop it from doing so.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    // 3 is what runSecondInstance returns for a refused start; 0 would mean the child took itself
    // for the first copy.
    QCOMPARE(second.exitCode(), 3);
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QString::fromUtf8(kAlreadyRunningText));
    QTRY_VERIFY(!frame.isMinimized());
    app.ExitInstance();
}

// The socket a second start talks to is a path in the user's own 0700
// runtime folder, not a name any local user could take in /tmp first.
void TestKovarinApp::instanceSocketIsInThePrivateFolder()
{
    QTemporaryDir runtime;
    RuntimeFolder folder(runtime.path());
    const QString socket = runtime.filePath(QStringLiteral("Kovarin.socket"));
    QCOMPARE(CKovarinApp::InstanceSocketName(), socket);
    QCOMPARE(CKovarinApp::InstanceLockPath(), runtime.filePath(QStringLiteral("Kovarin.lock")));

    CKovarinApp app;
    QVERIFY(app.CheckSingleInstance());
    app.StartInstanceServer();
    struct stat st {};
    // Looks at the file system itself: a socket file at exactly this path shows that the name was
    // taken as a full path.
    QCOMPARE(::stat(QFile::encodeName(socket).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    app.ExitInstance();
}

void TestKovarinApp::failedListenSaysSo()
{
    // Deeper than a socket address can name.
    QTemporaryDir base;
    // The two folder names and the slash between them add 121 characters, already more than the
    // 108 bytes Linux has for a socket path, however short the base is.
    const QString deep = base.filePath(QString(60, QLatin1Char('d')) + QLatin1Char('/') + QString(60, QLatin1Char('e')));
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    RuntimeFolder folder(deep);

    CKovarinApp app;
    // The lock is an ordinary file and not bound by the socket limit, so the start itself still
    // succeeds.
    QVERIFY(app.CheckSingleInstance());
    // Has to be registered before the call that warns. Qt Test fails the test if the message never
    // arrives, so this line is the actual check.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot listen on .*Kovarin\\.socket")));
    app.StartInstanceServer();
    app.ExitInstance();
}

// A lock file its owner left empty or unreadable names nobody: the next
// start takes it instead of calling itself a second copy.
void TestKovarinApp::deadInstanceLockIsTakenAtOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\xff\xfe?\n");
}

void TestKovarinApp::deadInstanceLockIsTakenAtOnce()
{
    QFETCH(QByteArray, content);
    QTemporaryDir runtime;
    RuntimeFolder folder(runtime.path());
    {
        // The inner scope closes the file, so its content is on disk before CheckSingleInstance
        // looks at it.
        QFile lock(CKovarinApp::InstanceLockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content);
    }
    MsgResponder boxes;
    CKovarinApp app;
    // No box is expected up to here, so the check below also covers a wrong "already running"
    // message.
    QVERIFY(app.CheckSingleInstance());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // And it is held now: a second start in this session is refused.
    boxes.expect(QString::fromUtf8(kAlreadyRunningText));
    // This object lives in the same process as the first, so the refusal cannot rest on the
    // process being a different one.
    CKovarinApp second;
    QVERIFY(!second.CheckSingleInstance());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    app.ExitInstance();
}

void TestKovarinApp::moveToLocalDiskStaysOn()
{
    CKovarinApp app;
    MsgResponder boxes;
    const QString text = QStringLiteral("Moving Exchange databases back to local disk option enabled.");
    // Expected twice because the command is no toggle: the second call reports the option as
    // enabled again and leaves it on.
    boxes.expect(text).expect(text);
    app.OnMoveToLocalDisk();
    app.OnMoveToLocalDisk();
    QVERIFY(app.m_bAllowMoveToLocalDisk);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestKovarinApp::damagedSettingsFileIsNamedAndKept()
{
    QTemporaryDir registry;
    qputenv("KOVARIN_REGISTRY_DIR", registry.path().toLocal8Bit());
    const QString hive = registry.filePath(QStringLiteral("HKEY_LOCAL_MACHINE.json"));
    // The JSON breaks off inside open objects, so it cannot be parsed.
    const QByteArray damaged = "{\"keys\": {\"SOFTWARE\": {";
    {
        QFile f(hive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    CKovarinApp app;
    MsgResponder boxes;
    boxes.answerAll(IDOK);
    QVERIFY(app.ReportSettingsProblem());
    QCOMPARE(boxes.shown().size(), 1);
    QVERIFY2(boxes.shown().front().contains(QDir::toNativeSeparators(hive)), qPrintable(boxes.shown().front()));

    // Later writes refuse rather than replace what is there.
    boxes.answerAll(IDOK);
    CMainFrame frame;
    QString value = QStringLiteral("EXCH01");
    QVERIFY(!GetSetClientString(value, 1, QStringLiteral("ConnectedExchServer")));
    QFile f(hive);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: the refused write must not have touched, shortened or reformatted
    // the damaged file.
    QCOMPARE(f.readAll(), damaged);
    qunsetenv("KOVARIN_REGISTRY_DIR");
}

// Both answers go through the same setup and the same close() call; they part only in which box
// follows and in how the run ends.
void TestKovarinApp::quitWhileARunGoes_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("no keeps the program and its run") << int(IDNO);
    QTest::newRow("yes cancels the run and closes once it has ended") << int(IDYES);
}

void TestKovarinApp::quitWhileARunGoes()
{
    QFETCH(int, answer);
    ScratchRegistry registry;
    ExchangeBuilder exchange(kServer);
    exchange.group(QStringLiteral("SG1")).volumes({1}).databases({QStringLiteral("Mailbox Store (SG1)")});
    const KVR_EXCHANGE_INFO info = exchange.build();
    LabBuilder builder;
    // The step delay stretches the simulated backup, so the window can be closed while the run is
    // still going.
    builder.host(kServer)
        .kind(KVR_INIT_KIND_VSS)
        .drives(QStringLiteral("CDEFGH"))
        .reportFolder(QStringLiteral("C:\\Program Files\\Kovarin For Exchange\\Report"), kServer)
        .exchange(info)
        .stepDelay(100);
    const std::shared_ptr<Lab> lab = builder.buildAndRegister();
    QVERIFY(lab);
    RunGuard guard;

    CMainFrame frame;
    // The connection state is filled in by hand in place of a connect: the simulated server, its
    // name and the VSS mode, all before the dialog is created.
    EditState(frame.Connection(), [&](CConnectionState& st) { st.m_pServer = CreateSimServer(kServer); });
    QVERIFY(frame.Connection().ServerRef());
    EditState(frame.Connection(), [&](CConnectionState& st) { st.m_strServerName = kServer; });
    EditState(frame.Connection(), [&](CConnectionState& st) { st.m_bVssMode = 1; });
    frame.show();
    frame.Connection().SetOperationRunning(1); // as Backup Now sets it
    auto* dlg = new CInfoDlg(&frame.Connection(), &frame);
    dlg->SetOperationType(KVR_OP_BACKUP);
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = kServer;
    request->managementGroup = KVR_MGMT_DAILY;
    dlg->SetBackupArgs(&info, {1}, std::move(request), false, {}, {}, {});
    dlg->Create();
    MsgResponder boxes;
    dlg->StartButton()->click();
    // Read only after the click, which is what starts the worker. From here on the guard cancels
    // and waits for the run even if a check below fails.
    guard.worker = dlg->WorkerRef();
    // Waits until the run has reached at least the row with index 1, so that close() meets work in
    // progress and not a run that is yet to start.
    QTRY_VERIFY_WITH_TIMEOUT(dlg->TaskMarker().CurrentRow() >= 1, 10000);

    // No cancel question comes: the quit question was the question.
    bool frameOpenAtLastBox = false;
    // Each box other than the quit question overwrites the flag, so in the end it holds whether
    // the frame was visible at the last of them.
    boxes.setObserver([&](const QString& text, unsigned) {
        if (text != kQuitQuestion)
            frameOpenAtLastBox = frame.isVisible();
    });
    boxes.expect(kQuitQuestion, answer);
    if (answer == IDYES)
        boxes.expectPrefix(QStringLiteral("Backup")); // cancelled, or failed by the cancel
    else
        boxes.expect(QStringLiteral("Backup of storage groups successfully completed."));
    // close() returns false for both answers: No refuses it, and Yes puts it off until the
    // cancelled worker has ended.
    QVERIFY(!frame.close());
    QVERIFY(!boxes.shownFlags().isEmpty());
    // The second button is the default, so an Enter pressed without reading does not cancel a
    // running backup.
    QCOMPARE(boxes.shownFlags().front() & MB_DEFBUTTON2, MB_DEFBUTTON2);

    if (answer == IDNO) {
        // After No the run has to reach its own end, with the success box expected above and no
        // cancel line in the status text.
        QVERIFY(QTest::qWaitFor([&] { return dlg->CurrentState() == CInfoDlg::State::Finished; }, 20000));
        QVERIFY(frame.isVisible());
        QVERIFY(!dlg->StatusText().contains(kCancelledLine));
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!frame.isVisible(), 20000);
    // The window went only once the worker was done: its last box was
    // shown while the program still ran, and its report was written.
    const auto worker = guard.worker.lock();
    // The worker may already be destroyed, in which case the weak reference is empty; that counts
    // as ended too.
    QVERIFY(!worker || worker->HasEnded());
    QVERIFY(frameOpenAtLastBox);
    QVERIFY(!dlg->isVisible());
    QVERIFY(dlg->StatusText().contains(kCancelledLine));
    // The flag was set by hand before the dialog was created, so it is the end of the run that has
    // to clear it.
    QVERIFY(!frame.Connection().OperationRunning());
    const QString report = lab->reportFile(kServer, QStringLiteral("Backup"), kServer, dlg->ReportName(), nullptr);
    QVERIFY2(QFile::exists(report), qPrintable(report));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

// The second process: tries to start, prints the box it would show.
static int runSecondInstance(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QString shown;
    // Installed before CheckSingleInstance, which would otherwise open a real box and leave the
    // child waiting for a click. The text is kept for printing.
    SetMessageBoxHook([&](const QString& text, const QString&, unsigned) {
        shown = text;
        return IDOK;
    });
    CKovarinApp app;
    const BOOL first = app.CheckSingleInstance();
    std::printf("%s\n", shown.toUtf8().constData());
    return first ? 0 : 3;
}

int main(int argc, char** argv)
{
    // Decided before any test object exists: a child that ran the tests would reach
    // secondStartRaisesTheFirst and start a child of its own.
    if (qEnvironmentVariableIsSet("KVR_TEST_SECOND_INSTANCE"))
        return runSecondInstance(argc, argv);
    QApplication qtApp(argc, argv);
    TestKovarinApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kovarinapp.moc"
