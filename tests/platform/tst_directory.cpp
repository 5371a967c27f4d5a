// Directory objects against a real slapd loaded from tests/data/ldap.

#include "platform/directory/adsi.h"
#include "support/slapdfixture.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Opens LDAP paths through ADsOpenObject and checks the codes, attributes and rows that come back.
// Paths without a host go to the process default server, while host names are looked up in the
// KOVARIN_LDAP_HOSTS variable, so tests steer an open by changing one or the other, and cleanup
// puts both back. Most searches run through rows, which flattens results into sorted text. The
// secure authentication test starts this same executable again with other environment variables,
// and main then takes the probe path instead of running the tests.
const QString kConfig = QStringLiteral("CN=Configuration,DC=test,DC=lab");
const QString kServers = QStringLiteral("CN=Servers,CN=Configuration,DC=test,DC=lab");
// ALPHA carries this serial number and BRAVO carries none, which is why the expected rows pair
// "ALPHA|Version 6.5 ..." with "BRAVO|-".
const QString kAlphaSerial = QStringLiteral("Version 6.5 (Build 7638.2: Service Pack 2)");

QString ldif(const char* name) { return QStringLiteral(KVR_TEST_DATA_DIR "/ldap/") + QLatin1String(name); }

// Codes are compared as text so that a failed QCOMPARE prints a readable value: S_OK becomes
// 0x00000000 and E_FAIL 0x80004005. The cast to unsigned keeps failure codes, which have the top
// bit set, at eight digits.
QString hex(HRESULT hr) { return QStringLiteral("0x%1").arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0')); }

// A port nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The listener is destroyed on return, so the number
    // handed back belongs to a closed socket and a connect to it is refused quickly instead of
    // hanging.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Has to run before ExecuteSearch, since the scope is a setting of the search object and not an
// argument of the query.
void setScope(IDirectorySearch* search, ADS_SCOPEENUM scope)
{
    ADS_SEARCHPREF_INFO pref;
    pref.dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    pref.vValue.dwType = ADSTYPE_INTEGER;
    pref.vValue.Integer = scope;
    QCOMPARE(hex(search->SetSearchPreference(&pref, 1)), hex(S_OK));
}

// Each row as "first|second", a missing column as "-"; any other answer from
// GetColumn shows up as its code, so a comparison points at it.
QStringList rows(IDirectorySearch* search, const QString& filter, const QStringList& attrs, HRESULT* hr)
{
    QStringList out;
    // If ExecuteSearch fails, its code stays in hr and the list comes back empty. Otherwise hr
    // ends up holding the code from closing the handle, so callers check both the rows and hr.
    ADS_SEARCH_HANDLE handle = nullptr;
    *hr = search->ExecuteSearch(filter, attrs, &handle);
    if (FAILED(*hr))
        return out;
    // S_ADS_NOMORE_ROWS is a success code too, so testing with SUCCEEDED would never end the loop;
    // comparing with S_OK does.
    while (search->GetNextRow(handle) == S_OK) {
        QStringList cells;
        for (const QString& attr : attrs) {
            ADS_SEARCH_COLUMN col;
            const HRESULT c = search->GetColumn(handle, attr, &col);
            if (c == S_OK)
                cells << col.values.join(QLatin1Char(';'));
            else if (c == E_ADS_COLUMN_NOT_SET)
                cells << QStringLiteral("-");
            else
                cells << hex(c);
            // The column is released on every pass, including passes where GetColumn reported no
            // value. Several values of one attribute have been joined with ";" by then, so "first"
            // and "second" would read "first;second".
            search->FreeColumn(&col);
        }
        out << cells.join(QLatin1Char('|'));
    }
    *hr = search->CloseSearchHandle(handle);
    // An LDAP server promises no order for its entries, so rows are sorted here and expected lists
    // must be in sorted order as well.
    out.sort();
    return out;
}

} // namespace

class TestDirectory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once before the first test and cleanup after each data row. A
    // slot ending in _data supplies the rows for the slot of the same name without the suffix.
    void initTestCase();
    void cleanup();
    void rootDse_data();
    void rootDse();
    void search_data();
    void search();
    void columns();
    void searchPreferences();
    void openFailures_data();
    void openFailures();
    void serverDown_data();
    void serverDown();
    void serverGoneAfterOpen();
    void secureAuthentication_data();
    void secureAuthentication();
    void demoDirectory();

private:
    void mapHost(const QString& name, const QString& uri)
    {
        qputenv("KOVARIN_LDAP_HOSTS", (m_hosts + QLatin1Char(',') + name + QLatin1Char('=') + uri).toUtf8());
    }

    // Shared by the tests and left running throughout. A test that stops its server or needs other
    // access rules starts its own fixture, so the rest keep a working one.
    SlapdFixture m_slapd;
    // The base host map, complete once initTestCase has run. mapHost extends it and cleanup writes
    // it back unchanged.
    QString m_hosts;
};

void TestDirectory::initTestCase()
{
    QVERIFY2(m_slapd.start(ldif("servers.ldif")), qPrintable(m_slapd.errorString()));
    // The server must be running before its URI can go into the map. OTHER comes first and points
    // at a closed port, so a lookup that took the first entry instead of matching the name would
    // fail with a server-down code.
    m_hosts = QStringLiteral("OTHER=ldap://127.0.0.1:%1/,TESTDC=%2").arg(closedPort()).arg(m_slapd.uri());
    qputenv("KOVARIN_LDAP_HOSTS", m_hosts.toUtf8());
}

void TestDirectory::cleanup()
{
    // serverDown points the process default at a dead or silent port. Without this reset, the next
    // test that opens a path without a host would go there too.
    SlapdFixture::setProcessDefault(m_slapd.uri(), m_slapd.suffix());
    qputenv("KOVARIN_LDAP_HOSTS", m_hosts.toUtf8());
}

void TestDirectory::rootDse_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<HRESULT>("expectedHr");
    QTest::addColumn<QString>("expected");

    QTest::newRow("configuration context") << "LDAP://rootDSE" << "configurationNamingContext" << S_OK << kConfig;
    QTest::newRow("attribute name without case") << "LDAP://rootDSE" << "CONFIGURATIONNAMINGCONTEXT" << S_OK << kConfig;
    QTest::newRow("default context") << "LDAP://rootDSE" << "defaultNamingContext" << S_OK << "DC=test,DC=lab";
    QTest::newRow("not in the root DSE") << "LDAP://rootDSE" << "serialNumber" << E_ADS_PROPERTY_NOT_FOUND << "";
    // The map spells this host TESTDC, so the lower-case path also shows that host names match
    // without regard to case.
    QTest::newRow("mapped host's root DSE") << "LDAP://testdc/rootDSE" << "configurationNamingContext" << S_OK << kConfig;
    QTest::newRow("object by DN") << "LDAP://CN=ALPHA," + kServers << "serialNumber" << S_OK << kAlphaSerial;
}

void TestDirectory::rootDse()
{
    QFETCH(QString, path);
    QFETCH(QString, attribute);
    QFETCH(HRESULT, expectedHr);
    QFETCH(QString, expected);

    ComPtr<IADs> ads;
    QCOMPARE(hex(ADsOpenObject(path, QString(), QString(), ADS_SECURE_AUTHENTICATION, IID_IADs, ads)), hex(S_OK));
    QVERIFY(ads);
    // Get has one overload for QVariant and one for QString. Both must give the same code, and the
    // same text when the attribute exists; the row that expects E_ADS_PROPERTY_NOT_FOUND checks
    // just the two codes.
    QVariant value;
    QCOMPARE(hex(ads->Get(attribute, &value)), hex(expectedHr));
    QString text;
    QCOMPARE(hex(ads->Get(attribute, &text)), hex(expectedHr));
    if (SUCCEEDED(expectedHr)) {
        QCOMPARE(value.toString(), expected);
        QCOMPARE(text, expected);
    }
}

void TestDirectory::search_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("scope");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("attrs");
    QTest::addColumn<QStringList>("expected");

    // rows prints cells in the order of this list, so the name comes before the bar and the serial
    // number after it.
    const QStringList serverAttrs{"name", "serialNumber"};
    const QStringList bothServers{"ALPHA|" + kAlphaSerial, "BRAVO|-"};
    const QString category = QStringLiteral("(objectCategory=msExchExchangeServer)");

    QTest::newRow("configuration subtree") << "LDAP://" + kConfig << int(ADS_SCOPE_SUBTREE) << category
                                           << serverAttrs << bothServers;
    QTest::newRow("category without case") << "LDAP://" + kConfig << int(ADS_SCOPE_SUBTREE)
                                           << "(objectCategory=MSEXCHEXCHANGESERVER)" << serverAttrs << bothServers;
    // msExchExchange is the beginning of msExchExchangeServer, so a category test done by prefix
    // would wrongly return both servers here. The row expects none.
    QTest::newRow("category is not a prefix") << "LDAP://" + kConfig << int(ADS_SCOPE_SUBTREE)
                                              << "(objectCategory=msExchExchange)" << serverAttrs << QStringList();
    // ALPHA and BRAVO sit under CN=Servers, two levels below the configuration context. A
    // one-level search from the top looks at direct children and so misses them; the next row
    // starts at CN=Servers and finds both.
    QTest::newRow("one level stops short") << "LDAP://" + kConfig << int(ADS_SCOPE_ONELEVEL) << category
                                           << serverAttrs << QStringList();
    QTest::newRow("one level of the servers") << "LDAP://" + kServers << int(ADS_SCOPE_ONELEVEL) << category
                                              << serverAttrs << bothServers;
    QTest::newRow("base object") << "LDAP://CN=ALPHA," + kServers << int(ADS_SCOPE_BASE) << category << serverAttrs
                                 << QStringList{"ALPHA|" + kAlphaSerial};
    // With a host and no DN, the search starts at the default context, DC=test,DC=lab. That lies
    // above the configuration context, so STRAY turns up in addition to the two servers found from
    // kConfig.
    QTest::newRow("host: its default context") << "LDAP://testdc" << int(ADS_SCOPE_SUBTREE) << category
                                               << serverAttrs
                                               << (bothServers + QStringList{
                                                       "STRAY|Version 6.0 (Build 6249.4: Service Pack 3)"});
    QTest::newRow("host: computers") << "LDAP://TESTDC" << int(ADS_SCOPE_SUBTREE) << "(objectClass=Computer)"
                                     << QStringList{"rdn", "serialNumber"}
                                     << QStringList{"OLDBOX|Version 5.5 (Build 2653.23: Service Pack 4)"};
    QTest::newRow("host and DN") << "LDAP://TestDC/" + kConfig << int(ADS_SCOPE_SUBTREE) << category << serverAttrs
                                 << bothServers;
}

void TestDirectory::search()
{
    QFETCH(QString, path);
    QFETCH(int, scope);
    QFETCH(QString, filter);
    QFETCH(QStringList, attrs);
    QFETCH(QStringList, expected);

    ComPtr<IDirectorySearch> search;
    QCOMPARE(hex(ADsOpenObject(path, QString(), QString(), ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, search)),
             hex(S_OK));
    // The scope is set for every row, so no row here depends on the default scope of a new search
    // object.
    setScope(search.get(), static_cast<ADS_SCOPEENUM>(scope));
    HRESULT hr = E_FAIL;
    expected.sort();
    QCOMPARE(rows(search.get(), filter, attrs, &hr), expected);
    QCOMPARE(hex(hr), hex(S_OK));
}

void TestDirectory::columns()
{
    ComPtr<IDirectorySearch> search;
    QCOMPARE(hex(ADsOpenObject("LDAP://" + kConfig, {}, {}, ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, search)),
             hex(S_OK));
    ADS_SEARCH_HANDLE h = nullptr;
    QCOMPARE(hex(search->ExecuteSearch("(cn=ALPHA)", QStringList{"description", "serialNumber"}, &h)), hex(S_OK));
    ADS_SEARCH_COLUMN col;
    // ExecuteSearch leaves the handle before the first row, so a column can't be read until
    // GetNextRow has returned S_OK once.
    QCOMPARE(hex(search->GetColumn(h, "serialNumber", &col)), hex(E_ADS_COLUMN_NOT_SET)); // no row yet

    QCOMPARE(hex(search->GetNextRow(h)), hex(S_OK));
    QCOMPARE(hex(search->GetColumn(h, "description", &col)), hex(S_OK));
    QCOMPARE(col.values, (QStringList{"first", "second"}));
    QCOMPARE(col.dwNumValues, DWORD(2));
    // Only the attributes asked for come back.
    QCOMPARE(hex(search->GetColumn(h, "name", &col)), hex(E_ADS_COLUMN_NOT_SET));
    // col still held the two descriptions from the earlier read. The failed GetColumn has to empty
    // it, or a caller that ignored the code would take old values for this attribute.
    QVERIFY(col.values.isEmpty());
    // distinguishedName and ADsPath are there although the query named neither. They are compared
    // without case because DN spelling may differ between the path and the server's answer.
    QCOMPARE(hex(search->GetColumn(h, "distinguishedName", &col)), hex(S_OK));
    QCOMPARE(col.values.value(0).compare("CN=ALPHA," + kServers, Qt::CaseInsensitive), 0);
    QCOMPARE(hex(search->GetColumn(h, "ADsPath", &col)), hex(S_OK));
    QCOMPARE(col.values.value(0).compare("LDAP://CN=ALPHA," + kServers, Qt::CaseInsensitive), 0);

    QCOMPARE(hex(search->GetNextRow(h)), hex(S_ADS_NOMORE_ROWS));
    // Reading past the end is repeatable: the second call gives S_ADS_NOMORE_ROWS again. At that
    // position no row is current, so columns are unset until GetFirstRow moves back to the start
    // of the same result.
    QCOMPARE(hex(search->GetNextRow(h)), hex(S_ADS_NOMORE_ROWS));
    QCOMPARE(hex(search->GetColumn(h, "serialNumber", &col)), hex(E_ADS_COLUMN_NOT_SET));
    QCOMPARE(hex(search->GetFirstRow(h)), hex(S_OK));
    QCOMPARE(hex(search->GetColumn(h, "serialNumber", &col)), hex(S_OK));
    QCOMPARE(col.values, QStringList{kAlphaSerial});
    QCOMPARE(hex(search->CloseSearchHandle(h)), hex(S_OK));
    // Closing ends the handle's life, and a second close is reported with E_ADS_BAD_PARAMETER
    // instead of being ignored.
    QCOMPARE(hex(search->CloseSearchHandle(h)), hex(E_ADS_BAD_PARAMETER));

    // Every attribute when none are named.
    QCOMPARE(hex(search->ExecuteSearch("(cn=BRAVO)", nullptr, DWORD(-1), &h)), hex(S_OK));
    QCOMPARE(hex(search->GetNextRow(h)), hex(S_OK));
    QCOMPARE(hex(search->GetColumn(h, "name", &col)), hex(S_OK));
    QCOMPARE(col.values, QStringList{"BRAVO"});
    QCOMPARE(hex(search->GetColumn(h, "serialNumber", &col)), hex(E_ADS_COLUMN_NOT_SET));
    QCOMPARE(hex(search->CloseSearchHandle(h)), hex(S_OK));

    // The handle starts out as a non-null address so that the check below proves the failed
    // ExecuteSearch cleared it. The filter lacks its value and closing bracket.
    h = reinterpret_cast<ADS_SEARCH_HANDLE>(&col);
    QCOMPARE(hex(search->ExecuteSearch("(objectCategory=", QStringList{"name"}, &h)), hex(HR_DS_FILTER_UNKNOWN));
    QVERIFY(!h);
}

void TestDirectory::searchPreferences()
{
    ComPtr<IDirectorySearch> search;
    QCOMPARE(hex(ADsOpenObject("LDAP://TESTDC", {}, {}, ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, search)),
             hex(S_OK));
    // Three entries in one call cover three outcomes: a valid limit, a preference that isn't
    // supported, and a known preference whose value has the wrong type.
    ADS_SEARCHPREF_INFO prefs[3];
    prefs[0].dwSearchPref = ADS_SEARCHPREF_SIZE_LIMIT;
    prefs[0].vValue.dwType = ADSTYPE_INTEGER;
    prefs[0].vValue.Integer = 2;
    prefs[1].dwSearchPref = ADS_SEARCHPREF_ASYNCHRONOUS;
    prefs[1].vValue.dwType = ADSTYPE_BOOLEAN;
    prefs[2].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
    prefs[2].vValue.dwType = ADSTYPE_CASE_IGNORE_STRING;
    // S_ADS_ERRORSOCCURRED is a success code, so SUCCEEDED alone would hide the two rejected
    // entries. The dwStatus of each entry tells which ones were taken.
    QCOMPARE(hex(search->SetSearchPreference(prefs, 3)), hex(S_ADS_ERRORSOCCURRED));
    QCOMPARE(prefs[0].dwStatus, ADS_STATUS_S_OK);
    QCOMPARE(prefs[1].dwStatus, ADS_STATUS_INVALID_SEARCHPREF);
    QCOMPARE(prefs[2].dwStatus, ADS_STATUS_INVALID_SEARCHPREFVALUE);

    // The valid preference applies; a size limit keeps the rows that fitted.
    HRESULT hr = E_FAIL;
    // The default context holds three matches, ALPHA, BRAVO and STRAY, so a limit of 2 cuts one
    // off and still ends with S_OK. The rejected scope entry leaves the default in force; it
    // reaches below one level, or the two servers would not be found.
    const QStringList found = rows(search.get(), "(objectCategory=msExchExchangeServer)", {"name"}, &hr);
    QCOMPARE(hex(hr), hex(S_OK));
    QCOMPARE(found.size(), 2);
}

void TestDirectory::openFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("asSearch");
    QTest::addColumn<HRESULT>("expectedHr");
    QTest::addColumn<QString>("user");

    // The missing object is reported by the open itself, for a search object as well as for IADs,
    // so a caller learns of it before running any query.
    QTest::newRow("missing object") << "LDAP://CN=Nobody," + kConfig << true << HR_DS_NO_SUCH_OBJECT << QString();
    QTest::newRow("missing object as IADs") << "LDAP://CN=Nobody," + kConfig << false << HR_DS_NO_SUCH_OBJECT << QString();
    QTest::newRow("outside the directory") << "LDAP://DC=elsewhere,DC=example" << true << HR_DS_NO_SUCH_OBJECT << QString();
    QTest::newRow("missing object on a host") << "LDAP://TESTDC/CN=Nobody,DC=test,DC=lab" << true
                                              << HR_DS_NO_SUCH_OBJECT << QString();
    // Malformed names get a syntax code of their own and are not reported as missing objects. Here
    // the empty part lies between the two commas.
    QTest::newRow("empty RDN") << "LDAP://CN=x,,DC=test,DC=lab" << true << HR_DS_INVALID_DN_SYNTAX << QString();
    QTest::newRow("no attribute type") << "LDAP://=x,DC=test,DC=lab" << true << HR_DS_INVALID_DN_SYNTAX << QString();
    QTest::newRow("bad DN on a host") << "LDAP://TESTDC/CN=x,," << true << HR_DS_INVALID_DN_SYNTAX << QString();
    QTest::newRow("lower-case provider") << "ldap://rootDSE" << false << E_ADS_BAD_PATHNAME << QString();
    QTest::newRow("other provider") << "WinNT://TESTDC" << true << E_ADS_BAD_PATHNAME << QString();
    QTest::newRow("no slashes") << "LDAP:rootDSE" << false << E_ADS_BAD_PATHNAME << QString();
    QTest::newRow("empty host") << "LDAP:///rootDSE" << false << E_ADS_BAD_PATHNAME << QString();
    // Without a SASL mechanism a given user is a simple bind, checked by the server.
    QTest::newRow("wrong credentials") << "LDAP://rootDSE" << false << HR_LOGON_FAILURE
                                       << "CN=Nobody,DC=test,DC=lab";
}

void TestDirectory::openFailures()
{
    QFETCH(QString, path);
    QFETCH(bool, asSearch);
    QFETCH(HRESULT, expectedHr);
    QFETCH(QString, user);

    // out points at itself, so it is certainly not null before the call. The check after the
    // failed open then shows that the output was cleared.
    void* out = &out;
    // The password is the same in every row. It matters where a user is given; with an empty user
    // the open goes on to the path, which is why those rows get path or object codes and not a
    // logon failure.
    QCOMPARE(hex(ADsOpenObject(path, user, "wrong", ADS_SECURE_AUTHENTICATION, asSearch ? IID_IDirectorySearch : IID_IADs,
                               &out)),
             hex(expectedHr));
    QVERIFY(!out);
    // An interface the object does not have.
    QCOMPARE(hex(ADsOpenObject("LDAP://rootDSE", {}, {}, ADS_SECURE_AUTHENTICATION, IID_IConnectionPoint, &out)),
             hex(E_NOINTERFACE));
    QVERIFY(!out);
}

void TestDirectory::serverDown_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("server"); // closed, silent
    QTest::addColumn<bool>("asDefault");

    QTest::newRow("default server refuses") << "LDAP://rootDSE" << "closed" << true;
    QTest::newRow("default server refuses a DN") << "LDAP://" + kConfig << "closed" << true;
    QTest::newRow("mapped host refuses") << "LDAP://DOWNDC" << "closed" << false;
    QTest::newRow("default server never answers") << "LDAP://rootDSE" << "silent" << true;
    QTest::newRow("mapped host never answers") << "LDAP://DOWNDC/" + kConfig << "silent" << false;
}

void TestDirectory::serverDown()
{
    QFETCH(QString, path);
    QFETCH(QString, server);
    QFETCH(bool, asDefault);

    // A listener that accepts and never answers: the call must give up.
    QTcpServer silent;
    // The silent listener is opened for "closed" rows too, where it goes unused. As no event loop
    // handles its connections, a client can connect and then waits for a reply that never comes.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server == "silent" ? silent.serverPort() : closedPort();
    const QString uri = QStringLiteral("ldap://127.0.0.1:%1/").arg(port);
    if (asDefault)
        SlapdFixture::setProcessDefault(uri, "DC=test,DC=lab");
    else
        mapHost("DOWNDC", uri);

    QElapsedTimer timer;
    timer.start();
    ComPtr<IDirectorySearch> search;
    QCOMPARE(hex(ADsOpenObject(path, {}, {}, ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, search)),
             hex(HR_DS_SERVER_DOWN));
    // A refused connection fails at once, while a silent server is noticed only by a time limit
    // inside the open. 15 seconds is an upper bound for the test and leaves room for a slow
    // machine.
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!search);
    DWORD code = 0;
    QString text, provider;
    // The extended error describes the last failure, so it is read before any other directory
    // call. Only its presence is checked, because the number and text depend on how the connection
    // failed.
    QCOMPARE(hex(ADsGetLastError(&code, &text, &provider)), hex(S_OK));
    QVERIFY(code != 0);
    QVERIFY(!text.isEmpty());
}

void TestDirectory::serverGoneAfterOpen()
{
    SlapdFixture gone;
    SlapdFixture::Options options;
    // Keeps m_slapd as the process default, so stopping this server affects paths through GONEDC
    // and nothing else.
    options.makeDefault = false;
    QVERIFY2(gone.start(ldif("servers.ldif"), options), qPrintable(gone.errorString()));
    mapHost("GONEDC", gone.uri());

    ComPtr<IDirectorySearch> search;
    QCOMPARE(hex(ADsOpenObject("LDAP://GONEDC", {}, {}, ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, search)),
             hex(S_OK));
    ComPtr<IADs> rootDse;
    QCOMPARE(hex(ADsOpenObject("LDAP://GONEDC/rootDSE", {}, {}, ADS_SECURE_AUTHENTICATION, IID_IADs, rootDse)),
             hex(S_OK));
    // Both objects were opened while the server was up. Stopping it now means the failures below
    // come from using an object: neither the search nor the root DSE read may answer from what was
    // fetched at open time.
    gone.stop();

    ADS_SEARCH_HANDLE h = nullptr;
    QCOMPARE(hex(search->ExecuteSearch("(objectCategory=msExchExchangeServer)", QStringList{"name"}, &h)),
             hex(HR_DS_SERVER_DOWN));
    QVERIFY(!h);
    QString value;
    QCOMPARE(hex(rootDse->Get("configurationNamingContext", &value)), hex(HR_DS_SERVER_DOWN));
}

void TestDirectory::secureAuthentication_data()
{
    QTest::addColumn<QByteArray>("mechanism");
    QTest::addColumn<DWORD>("flags");
    QTest::addColumn<HRESULT>("expectedHr");

    // The configuration context is hidden from anonymous readers.
    QTest::newRow("no mechanism: anonymous") << QByteArray() << ADS_SECURE_AUTHENTICATION << HR_DS_NO_SUCH_OBJECT;
    QTest::newRow("configured mechanism") << QByteArray("EXTERNAL") << ADS_SECURE_AUTHENTICATION << S_OK;
    // The same mechanism as the row before, without the flag: the bind is then anonymous, the
    // hidden context can't be seen, and the server answers as if the object did not exist.
    QTest::newRow("mechanism but no secure flag") << QByteArray("EXTERNAL") << DWORD(0) << HR_DS_NO_SUCH_OBJECT;
    QTest::newRow("unknown mechanism") << QByteArray("NO-SUCH-MECH") << ADS_SECURE_AUTHENTICATION
                                       << HR_DS_AUTH_UNKNOWN;
}

void TestDirectory::secureAuthentication()
{
    QFETCH(QByteArray, mechanism);
    QFETCH(DWORD, flags);
    QFETCH(HRESULT, expectedHr);

    SlapdFixture secure;
    SlapdFixture::Options options;
    options.makeDefault = false;
    options.anonymousRead = false;
    // SASL EXTERNAL takes the client's identity from the connection itself, and over a local
    // socket that is the identity of the calling process. A plain TCP connection would give it
    // nothing to use.
    options.localSocket = true;
    QVERIFY2(secure.start(ldif("servers.ldif"), options), qPrintable(secure.errorString()));

    // libldap reads the mechanism once per process: probe from a child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LDAPSASL_MECH", QString::fromLatin1(mechanism));
    env.insert("KOVARIN_LDAP_HOSTS", "SECUREDC=" + secure.socketUri());
    env.insert("KVR_DIRECTORY_PROBE", "LDAP://SECUREDC/" + kConfig);
    env.insert("KVR_DIRECTORY_PROBE_FLAGS", QString::number(flags));
    QProcess child;
    child.setProcessEnvironment(env);
    // The child is this test program. KVR_DIRECTORY_PROBE in its environment makes main call
    // probe, so it runs one search and not the whole suite.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    // The probe exits with 0 even when the open fails, so another exit code means it broke down.
    // The result under test is in the output: the code on the first line, then one line per row.
    QCOMPARE(child.exitCode(), 0);
    QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.takeFirst(), hex(expectedHr));
    if (SUCCEEDED(expectedHr))
        QCOMPARE(lines, (QStringList{"ALPHA|" + kAlphaSerial, "BRAVO|-"}));
}

// The shipped demo directory through the shipped start script.
void TestDirectory::demoDirectory()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString script = QStringLiteral(KVR_SOURCE_DIR "/tools/lib/slapd.sh");
    const QString demo = QStringLiteral(KVR_SOURCE_DIR "/demo/directory.ldif");
    auto runScript = [&](const QString& command, QString* out) {
        QProcess bash;
        // With bash -c, the word after the command becomes $0, so the script is $1, the LDIF file
        // $2 and the work folder $3. Passing paths as arguments, and not inside the command text,
        // keeps spaces in them intact.
        bash.start("bash", {"-c", "source \"$1\" && " + command, "bash", script, demo, work.path()});
        const bool ok = bash.waitForFinished(30000) && bash.exitStatus() == QProcess::NormalExit
                        && bash.exitCode() == 0;
        if (out)
            *out = QString::fromLocal8Bit(bash.readAllStandardOutput()).trimmed();
        if (!ok)
            qWarning() << bash.readAllStandardError();
        return ok;
    };
    QString uri;
    QVERIFY(runScript("kvr_slapd_start \"$2\" \"$3\"", &uri));
    QVERIFY2(uri.startsWith("ldap://127.0.0.1:"), qPrintable(uri));
    // A failed QCOMPARE returns from the function at once, and this guard still stops the server.
    // It is declared after work, so it runs before the temporary folder is deleted.
    auto stopServer = qScopeGuard([&] { runScript("kvr_slapd_stop \"$3\"", nullptr); });
    mapHost("DEMODC", uri);

    ComPtr<IADs> rootDse;
    QCOMPARE(hex(ADsOpenObject("LDAP://DEMODC/rootDSE", {}, {}, ADS_SECURE_AUTHENTICATION, IID_IADs, rootDse)),
             hex(S_OK));
    QString context;
    QCOMPARE(hex(rootDse->Get("configurationNamingContext", &context)), hex(S_OK));
    QCOMPARE(context, QStringLiteral("CN=Configuration,DC=kovarin,DC=lab"));

    ComPtr<IDirectorySearch> search;
    // Follows the way a client finds its servers: read the configuration context from the root
    // DSE, then search below it. The base comes from the server's answer and not from a constant.
    QCOMPARE(hex(ADsOpenObject("LDAP://DEMODC/" + context, {}, {}, ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch,
                               search)),
             hex(S_OK));
    HRESULT hr = E_FAIL;
    QCOMPARE(rows(search.get(), "(objectCategory=msExchExchangeServer)", {"name", "serialNumber"}, &hr),
             (QStringList{"EXCH01|Version 6.5 (Build 7638.2: Service Pack 2)",
                          "EXCH02|Version 6.5 (Build 7638.2: Service Pack 2)",
                          "EXCH55|Version 5.5 (Build 2653.23: Service Pack 4)",
                          "EXCHOLD|Version 6.0 (Build 6249.4: Service Pack 3)"}));
    QCOMPARE(hex(hr), hex(S_OK));

    QCOMPARE(hex(ADsOpenObject("LDAP://DEMODC", {}, {}, ADS_SECURE_AUTHENTICATION, IID_IDirectorySearch, search)),
             hex(S_OK));
    QCOMPARE(rows(search.get(), "(objectClass=Computer)", {"rdn", "serialNumber"}, &hr),
             QStringList{"EXCH55|Version 5.5 (Build 2653.23: Service Pack 4)"});

    // The stop below is part of the test and its result is checked. Dismissing the guard first
    // prevents a second stop at the end of the function.
    stopServer.dismiss();
    QVERIFY(runScript("kvr_slapd_stop \"$3\"", nullptr));
    QCOMPARE(hex(ADsOpenObject("LDAP://DEMODC/rootDSE", {}, {}, ADS_SECURE_AUTHENTICATION, IID_IADs, rootDse)),
             hex(HR_DS_SERVER_DOWN));
}

// The child side of secureAuthentication: one search with the process's
// own libldap configuration, printed as the open's code and the rows.
static int probe()
{
    const QString path = qEnvironmentVariable("KVR_DIRECTORY_PROBE");
    // The parent writes the flags as a decimal number and toUInt reads them back; a missing or
    // unreadable value gives 0, which means no secure flag.
    const DWORD flags = qEnvironmentVariable("KVR_DIRECTORY_PROBE_FLAGS").toUInt();
    ComPtr<IDirectorySearch> search;
    const HRESULT hr = ADsOpenObject(path, {}, {}, flags, IID_IDirectorySearch, search);
    QTextStream out(stdout);
    out << hex(hr) << '\n';
    if (SUCCEEDED(hr)) {
        HRESULT searchHr = E_FAIL;
        for (const QString& row : rows(search.get(), "(objectCategory=msExchExchangeServer)", {"name", "serialNumber"},
                                       &searchHr))
            out << row << '\n';
        // A search that fails after a good open adds its code as an extra line, so the parent's
        // comparison of rows fails and shows the reason.
        if (FAILED(searchHr))
            out << hex(searchHr) << '\n';
    }
    return 0;
}

int main(int argc, char** argv)
{
    // Must come before QTest::qExec; otherwise the child would run the tests itself and start
    // further children. The variable's presence decides, whatever its value.
    if (qEnvironmentVariableIsSet("KVR_DIRECTORY_PROBE"))
        return probe();
    QCoreApplication app(argc, argv);
    TestDirectory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_directory.moc"
