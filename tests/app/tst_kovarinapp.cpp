#include "app/kovarinapp.h"
#include "app/mainframe.h"
#include "msgresponder.h"
#include "platform/win/messagebox.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>

class TestKovarinApp : public QObject {
    Q_OBJECT
private slots:
    void switches_data();
    void switches();
    void secondStartRaisesTheFirst();
    void moveToLocalDiskStaysOn();
    void damagedSettingsFileIsNamedAndKept();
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
    QTest::newRow("plain word ignored") << QStringList{"restorearchive", "report.txt"} << true << false << false;
    QTest::newRow("unknown prefixed word") << QStringList{"/restore"} << false << false << false;
    QTest::newRow("bare prefix") << QStringList{"-"} << false << false << false;
}

void TestKovarinApp::switches()
{
    QFETCH(QStringList, args);
    QFETCH(bool, valid);
    QFETCH(bool, archive);
    QFETCH(bool, mailbox);
    args.prepend(QStringLiteral("kovarin"));
    BOOL a = 0, m = 0;
    const auto result = CKovarinApp::ParseSwitches(args, &a, &m);
    QCOMPARE(result == CKovarinApp::SwitchResult::Ok, valid);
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
    frame.showMinimized();
    app.StartInstanceServer();

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVR_TEST_SECOND_INSTANCE"), QStringLiteral("1"));
    second.setProcessEnvironment(env);
    second.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(second.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitCode(), 3);
    QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), QString::fromUtf8(kAlreadyRunningText));
    QTRY_VERIFY(!frame.isMinimized());
    app.ExitInstance();
}

void TestKovarinApp::moveToLocalDiskStaysOn()
{
    CKovarinApp app;
    MsgResponder boxes;
    const QString text = QStringLiteral("Moving Exchange databases back to local disk option enabled.");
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
    QVERIFY(!frame.GetSetClientString(value, 1, QStringLiteral("ConnectedExchServer")));
    QFile f(hive);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), damaged);
    qunsetenv("KOVARIN_REGISTRY_DIR");
}

// The second process: tries to start, prints the box it would show.
static int runSecondInstance(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QString shown;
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
    if (qEnvironmentVariableIsSet("KVR_TEST_SECOND_INSTANCE"))
        return runSecondInstance(argc, argv);
    QApplication qtApp(argc, argv);
    TestKovarinApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kovarinapp.moc"
