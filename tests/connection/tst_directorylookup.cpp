// The Exchange server list filled from a real slapd and, for a
// local Exchange 5.5, from the registry.

#include "connection/serverconnection.h"
#include "msgresponder.h"
#include "platform/registry/registry.h"
#include "slapdfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSaKey = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\MSExchangeSA\\Parameters");
// This is the parent of kSaKey. The 5.5 test looks for both after the lookup, so a lookup that
// created the key, or only the upper part of its path, would fail there.
const QString kSaService = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\MSExchangeSA");
const QString kBindFailed = QStringLiteral("Cannot bind to the domain for getting exchange server.");
const QString kSp2 = QStringLiteral("Version 6.5 (Build 7638.2: Service Pack 2)");

// KVR_TEST_DATA_DIR has to expand to a string literal, because it is joined with "/ldap/" at
// compile time.
QString ldif(const QString& name) { return QStringLiteral(KVR_TEST_DATA_DIR "/ldap/") + name; }

// A port nothing listens on.
quint16 closedPort()
{
    // Port 0 makes the system pick a free port. The number is read before the probe is destroyed
    // on return, and that destruction closes the listener, so later connections find nobody there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Flattens each entry to "name|serialNumber" in list order, so one QCOMPARE covers content, order
// and repeated names. An entry with an empty serial number keeps its bar, as in "ALPHA|".
QStringList listed(const CServerConnection& conn)
{
    QStringList out;
    for (const KVR_EXCHANGE_NAME& e : conn.m_lstExchangeServers)
        out << e.name + QLatin1Char('|') + e.serialNumber;
    return out;
}

// Opens the key for reading and does not create it, so the check cannot itself bring about what it
// tests for. Any failure to open counts as absent.
bool keyExists(const QString& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// "Name=Value" pairs as REG_SZ values of one HKLM key.
bool writeValues(const QString& path, const QStringList& values)
{
    // Creates the key if it is not there yet, so a row with an empty value list still gets a key.
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const QString& pair : values) {
        // The split is at the first '=', so a value may contain further ones. "Server=" gives the
        // name "Server" with empty data, which differs from leaving the pair out.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Once one write fails, the short circuit skips the remaining ones, but the loop still
        // ends normally and the key is closed.
        ok = ok && RegSetValueEx(key, pair.left(eq), REG_SZ, RegData(pair.mid(eq + 1))) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
}

} // namespace

class TestDirectoryLookup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void loadExchangeServers_data();
    void loadExchangeServers();
    void loadExchange55Servers_data();
    void loadExchange55Servers();

private:
    // Holds the registry for the whole run. The directory is shared by all rows, and init()
    // empties it before each one.
    QTemporaryDir m_registry;
};

void TestDirectoryLookup::initTestCase()
{
    QVERIFY(m_registry.isValid());
    // Both variables must be set before the first lookup. The computer name has to match the
    // "ADMINPC=" entry that loadExchange55Servers() puts in KOVARIN_LDAP_HOSTS.
    qputenv("KOVARIN_REGISTRY_DIR", m_registry.path().toLocal8Bit());
    qputenv("KOVARIN_COMPUTERNAME", "ADMINPC");
}

void TestDirectoryLookup::init()
{
    // QtTest calls init() before each data row, so keys written by one row are gone for the next.
    // removeRecursively() also deletes the directory itself, and KOVARIN_REGISTRY_DIR still names
    // that path, so it is made again.
    QDir(m_registry.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_registry.path()));
}

void TestDirectoryLookup::loadExchangeServers_data()
{
    QTest::addColumn<QString>("directory"); // an LDIF, or "closed" / "silent"
    QTest::addColumn<bool>("anonymousRead");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("boxes");

    // The order is case-sensitive: capitals come before small letters, so "beta" follows "EXCH9",
    // and "EXCH10" precedes "EXCH9" because '1' sorts before '9'. The three "alpha" entries must
    // keep the order in which the directory returned them, so the sort has to be stable.
    QTest::newRow("servers in name order, repeated names in arrival order")
        << "lookup-servers.ldif" << true
        << QStringList{"ALPHA|",
                       "Alpha|Version 6.0 (Build 6249.4: Service Pack 3)",
                       "Beta|" + kSp2,
                       "DEEP|deep",
                       "EXCH10|ten",
                       "EXCH9|nine",
                       "alpha|first alpha",
                       "alpha|second alpha",
                       "alpha|third alpha",
                       "beta|" + kSp2}
        << QStringList();
    QTest::newRow("no servers") << "lookup-empty.ldif" << true << QStringList() << QStringList();
    // The root DSE answers, the configuration does not: no message.
    QTest::newRow("configuration hidden") << "lookup-servers.ldif" << false << QStringList() << QStringList();
    // A refused connection and one that never answers must look the same to the user: one box and
    // an empty list. The anonymousRead column plays no part in these two rows.
    QTest::newRow("directory refuses") << "closed" << true << QStringList() << QStringList{kBindFailed};
    QTest::newRow("directory never answers") << "silent" << true << QStringList() << QStringList{kBindFailed};
}

void TestDirectoryLookup::loadExchangeServers()
{
    QFETCH(QString, directory);
    QFETCH(bool, anonymousRead);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, boxes);

    // Both servers live until the end of the function, so whichever the row uses is still up while
    // the lookup runs.
    SlapdFixture slapd;
    QTcpServer silent; // accepts and never answers
    if (directory == "closed") {
        SlapdFixture::setProcessDefault(QStringLiteral("ldap://127.0.0.1:%1/").arg(closedPort()), "DC=test,DC=lab");
    } else if (directory == "silent") {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        SlapdFixture::setProcessDefault(QStringLiteral("ldap://127.0.0.1:%1/").arg(silent.serverPort()),
                                        "DC=test,DC=lab");
    } else {
        SlapdFixture::Options options;
        options.anonymousRead = anonymousRead;
        QVERIFY2(slapd.start(ldif(directory), options), qPrintable(slapd.errorString()));
    }

    CServerConnection conn;
    MsgResponder responder;
    // The expected boxes are registered before the call, because they come up while
    // LoadExchangeServers() is running.
    for (const QString& box : boxes)
        responder.expect(box);
    QElapsedTimer timer;
    timer.start();
    conn.LoadExchangeServers();
    // This matters most for the silent row, where the lookup has to give up by itself. The check
    // is reached only once the call has returned.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(listed(conn), expected);
}

void TestDirectoryLookup::loadExchange55Servers_data()
{
    QTest::addColumn<QString>("directory");   // an LDIF for ADMINPC, or "closed"
    QTest::addColumn<QStringList>("before");  // the list as the directory left it
    QTest::addColumn<bool>("keyPresent");
    QTest::addColumn<QStringList>("values");  // of the MSExchangeSA key
    QTest::addColumn<QStringList>("expected");

    const QStringList site{"Server=EXCH55", "Site=FIRST"};
    // The lengths are chosen to outgrow small fixed buffers: 300 characters would not fit in one
    // of 256.
    const QString longServer(250, QLatin1Char('L'));
    const QString longSite(300, QLatin1Char('S'));

    // The three computers are merged into a list that already holds ALPHA and ZULU. "exch55c"
    // lands after "ZULU" because small letters sort after capitals, and REGBOX stays out because
    // the registry is used only when the directory yields no computers.
    QTest::newRow("computers, in order among the listed; registry unused")
        << "lookup-computers.ldif" << QStringList{"ALPHA|a", "ZULU|z"} << true << QStringList{"Server=REGBOX"}
        << QStringList{"ALPHA|a", "EXCH55A|Version 5.5 (Build 2448.4: Service Pack 3)",
                       "EXCH55B|Version 5.5 (Build 2653.23: Service Pack 4)", "ZULU|z", "exch55c|"};
    // The site ends up in the serial number, with a leading space: " (Site: FIRST)". Without a
    // Site value the serial number is empty, as the MIDDLE row shows.
    QTest::newRow("no computers: registry") << "lookup-empty.ldif" << QStringList() << true << site
                                            << QStringList{"EXCH55| (Site: FIRST)"};
    QTest::newRow("directory down: registry") << "closed" << QStringList() << true << site
                                              << QStringList{"EXCH55| (Site: FIRST)"};
    // Servers found elsewhere do not stand in for this routine's own.
    QTest::newRow("registry entry in order among the listed")
        << "closed" << QStringList{"ALPHA|a", "ZULU|z"} << true << QStringList{"Server=MIDDLE"}
        << QStringList{"ALPHA|a", "MIDDLE|", "ZULU|z"};
    // Server decides whether there is an entry at all. If it is empty or missing, a Site value
    // alone adds nothing.
    QTest::newRow("empty server") << "lookup-empty.ldif" << QStringList() << true
                                  << QStringList{"Server=", "Site=FIRST"} << QStringList();
    QTest::newRow("no server value") << "lookup-empty.ldif" << QStringList() << true << QStringList{"Site=FIRST"}
                                     << QStringList();
    QTest::newRow("key missing") << "closed" << QStringList{"ALPHA|a"} << false << QStringList()
                                 << QStringList{"ALPHA|a"};
    // With keyPresent false, the values go to another service's key, so a Server value found there
    // must not be picked up.
    QTest::newRow("key missing beside other keys")
        << "lookup-empty.ldif" << QStringList() << false << QStringList{"Server=ELSEWHERE"} << QStringList();
    QTest::newRow("long values read whole")
        << "closed" << QStringList() << true << QStringList{"Server=" + longServer, "Site=" + longSite}
        << QStringList{longServer + "| (Site: " + longSite + ")"};
}

void TestDirectoryLookup::loadExchange55Servers()
{
    QFETCH(QString, directory);
    QFETCH(QStringList, before);
    QFETCH(bool, keyPresent);
    QFETCH(QStringList, values);
    QFETCH(QStringList, expected);

    SlapdFixture slapd;
    // The closed port is the default, and a row with an LDIF replaces it with the address of its
    // own slapd.
    QString uri = QStringLiteral("ldap://127.0.0.1:%1/").arg(closedPort());
    if (directory != "closed") {
        SlapdFixture::Options options;
        // The fixture is kept from becoming the process default, so the lookup has to reach it
        // through the host entry for ADMINPC set below.
        options.makeDefault = false;
        QVERIFY2(slapd.start(ldif(directory), options), qPrintable(slapd.errorString()));
        uri = slapd.uri();
    }
    // Set anew for every row, so an address from an earlier row cannot linger.
    qputenv("KOVARIN_LDAP_HOSTS", ("ADMINPC=" + uri).toUtf8());

    if (keyPresent) {
        QVERIFY(writeValues(kSaKey, values));
    } else if (!values.isEmpty()) {
        // Another service's key in the same hive.
        QVERIFY(writeValues(QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\Other\\Parameters"), values));
    }

    CServerConnection conn;
    // Reverses listed(): the name is the part before the first bar and the serial number is
    // everything after it. The rows give these entries already sorted.
    for (const QString& row : before)
        conn.m_lstExchangeServers.push_back({row.section('|', 0, 0), row.section('|', 1)});
    // No box is expected in any row, not even with the directory down, unlike in
    // loadExchangeServers().
    MsgResponder responder;
    QElapsedTimer timer;
    timer.start();
    conn.LoadExchange55Servers();
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(listed(conn), expected);
    // The lookup must leave the registry as it was. In particular, it must not create the key when
    // looking for it.
    QCOMPARE(keyExists(kSaKey), keyPresent);
    QCOMPARE(keyExists(kSaService), keyPresent);
}

QTEST_MAIN(TestDirectoryLookup)
#include "tst_directorylookup.moc"
