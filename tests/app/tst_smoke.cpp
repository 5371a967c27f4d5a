// The README's first command as a user meets it: the shipped binary on a
// fresh home (its own XDG folders, a new copy of the demo world, the demo
// directory served by the run script's slapd), up to the connected main
// window, and a clean exit that leaves the lab readable.

#include "platform/registry/registry.h"
#include "sim/lab.h"
#include "platform/registry/aregkey.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Reaches the shell as $1, from which the script and the demo directory are found.
const QString kSource = QStringLiteral(KVR_SOURCE_DIR);

// Returns the trimmed standard output of the call. A timeout after 60 seconds, a crash and a
// nonzero exit code all set ok to false, and the error output then goes to the test log.
QString RunSlapdScript(const QString& call, const QString& work, bool* ok)
{
    QProcess sh;
    // With bash -c the argument after the script text becomes $0, so kSource is $1 and work is $2
    // inside call. The && keeps call from running when the script could not be sourced.
    sh.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(". \"$1/tools/lib/slapd.sh\" && %1").arg(call),
                                      QStringLiteral("bash"), kSource, work});
    *ok = sh.waitForFinished(60000) && sh.exitStatus() == QProcess::NormalExit && sh.exitCode() == 0;
    if (!*ok)
        qWarning().noquote() << sh.readAllStandardError();
    return QString::fromLocal8Bit(sh.readAllStandardOutput()).trimmed();
}
} // namespace

class TestSmoke : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void startsConnectsAndQuits_data();
    void startsConnectsAndQuits();

private:
    // Holds slapd's working directory and the ldaprc file for the whole run, so it has to outlast
    // the rows that use the server.
    QTemporaryDir m_ldap;
    QString m_uri;
};

void TestSmoke::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(KVR_KOVARIN_BIN)));
    QVERIFY(m_ldap.isValid());
    bool ok = false;
    m_uri = RunSlapdScript(QStringLiteral("kvr_slapd_start \"$1/demo/directory.ldif\" \"$2/slapd\""), m_ldap.path(), &ok);
    QVERIFY2(ok && m_uri.startsWith(QStringLiteral("ldap://")), qPrintable(m_uri));
    // Opening for writing creates an empty file, which LDAPCONF names for the program later.
    QFile rc(m_ldap.filePath(QStringLiteral("ldaprc")));
    QVERIFY(rc.open(QIODevice::WriteOnly));
}

void TestSmoke::cleanupTestCase()
{
    bool ok = false;
    RunSlapdScript(QStringLiteral("kvr_slapd_stop \"$2/slapd\""), m_ldap.path(), &ok);
}

void TestSmoke::startsConnectsAndQuits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("title");
    // Neither row passes a server name; EXCH01 in both titles comes from the registry value stored
    // before the start.
    QTest::newRow("stored server") << QStringList() << QStringLiteral("Kovarin for Exchange - [EXCH01]");
    QTest::newRow("mailbox recovery") << QStringList{QStringLiteral("/MailboxRestore")}
                                      << QStringLiteral("Kovarin for Exchange \"MAILBOX RECOVERY\" - [EXCH01]");
}

void TestSmoke::startsConnectsAndQuits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, title);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.filePath(QStringLiteral("data"));
    const QString state = home.filePath(QStringLiteral("state"));
    const QString runtime = home.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The server a previous session connected to: the start skips the dialog.
    {
        // This process writes the key itself, so its registry is pointed for a moment at the
        // folder below the state directory that the program will use. The old value is put back
        // afterwards.
        const QByteArray saved = qgetenv("KOVARIN_REGISTRY_DIR");
        qputenv("KOVARIN_REGISTRY_DIR", (state + QStringLiteral("/kovarin/registry")).toLocal8Bit());
        SetRegistryRoot(QString());
        CARegKey key;
        QCOMPARE(key.Create(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Brevane\\Kovarin for Exchange\\Client")), 0);
        QCOMPARE(key.SetStringValue(QStringLiteral("ConnectedExchServer"), QStringLiteral("EXCH01")), 0);
        key.Close();
        qputenv("KOVARIN_REGISTRY_DIR", saved);
        SetRegistryRoot(QString());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Values inherited from the caller would lead the program away from the fresh home, so they
    // are removed before its own folders are set.
    for (const char* name : {"KOVARIN_LAB", "KOVARIN_REGISTRY_DIR", "KOVARIN_HELP_FILE", "KOVARIN_LDAP_HOSTS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KOVARIN_DEMO_DIR"), kSource + QStringLiteral("/demo"));
    env.insert(QStringLiteral("LDAPURI"), m_uri);
    env.insert(QStringLiteral("LDAPCONF"), m_ldap.filePath(QStringLiteral("ldaprc")));
    env.insert(QStringLiteral("LDAPSASL_MECH"), QString());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Switches on the info messages of the kovarin.app category; the loop below waits for a
    // "ready: " line in the output.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kovarin.app.info=true"));

    QProcess program;
    program.setProcessEnvironment(env);
    // Standard output and error arrive as one stream, so the ready line is found on either and a
    // failure message shows both.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KVR_KOVARIN_BIN), arguments);
    QVERIFY(program.waitForStarted());

    QByteArray output;
    const QByteArray ready = "ready: " + title.toUtf8();
    QDeadlineTimer deadline(90000);
    // Ends on the ready line, on an early exit or after 90 seconds. The whole output is searched
    // each time because the line may arrive split over two reads.
    while (!output.contains(ready) && program.state() == QProcess::Running && !deadline.hasExpired()) {
        // The short wait lets the loop look at the deadline and the process state again; running
        // out of time here is normal.
        program.waitForReadyRead(200);
        output += program.readAll();
    }
    const bool reached = output.contains(ready);
    if (!reached)
        program.kill();
    else
        program.terminate(); // as the desktop closes it at logout
    // The verdict on the ready line waits until the process has ended, so that its message holds
    // the complete output.
    QVERIFY(program.waitForFinished(60000));
    output += program.readAll();
    QVERIFY2(reached, output.constData());
    // terminate() sends SIGTERM on Unix. Dying from the signal would count as a crash exit, so the
    // program has to turn it into an ordinary exit with code 0.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, output.constData());

    const QString labDir = data + QStringLiteral("/kovarin/lab");
    QFile lab(labDir + QStringLiteral("/lab.json"));
    QVERIFY(lab.open(QIODevice::ReadOnly));
    QJsonParseError error;
    // A file cut off while being written would fail to parse here; Lab::open then checks that the
    // directory can be used as a lab again.
    QVERIFY2(!QJsonDocument::fromJson(lab.readAll(), &error).isNull(), qPrintable(error.errorString()));
    QString problem;
    QVERIFY2(Lab::open(labDir, &problem), qPrintable(problem));
}

// Only the child process shows windows, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestSmoke)
#include "tst_smoke.moc"
