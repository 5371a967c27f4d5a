// The security stand-ins: the private data store, account rights, name
// lookups and the password check, over a lab that holds accounts.

#include "accountlab.h"
#include "platform/security/accounts.h"
#include "platform/security/lsa.h"
#include "platform/security/sspauth.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sodium.h>

#include <sys/stat.h>

namespace {

// The one secret name that the helpers and tests share. retrieveFailures() also asks for other
// names, to show that a sealed value belongs to the name it was stored under.
const QString kName = QStringLiteral("SCM:{626F5A52-BB62-4EC0-A1D0-4A9C1F2CEE03}");

// Masks st_mode with 0777, so the file type and the set-id and sticky bits drop out and the result
// compares directly with an octal literal such as 0600. A path that cannot be examined gives -1,
// which equals no mode, so a missing file fails the comparison instead of passing for one with no
// rights.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// Runs one whole open, store and close cycle on a fresh handle, so no handle is carried from one
// call to the next. The default access is the one right that storing needs. If the open fails, its
// status is returned and there is no handle to close.
NTSTATUS store(const QString& name, const QString& password, DWORD access = POLICY_CREATE_SECRET)
{
    LSA_HANDLE policy = nullptr;
    NTSTATUS s = LsaOpenPolicy(QString(), access, &policy);
    if (s != STATUS_SUCCESS)
        return s;
    SecretBuffer secret;
    secret.assign(password);
    s = LsaStorePrivateData(policy, name, &secret);
    LsaClose(policy);
    return s;
}

// Counterpart of store(). Once the policy is open, whatever the buffer holds is copied to
// *password even when the call fails, which lets callers check that a failure left the buffer
// empty. Only a failed open leaves *password as it was. The capacity is counted in UTF-16 units,
// and a small one provokes STATUS_BUFFER_TOO_SMALL.
NTSTATUS retrieve(const QString& name, QString* password, qsizetype capacity = SecretBuffer::kMaxChars,
                  DWORD access = POLICY_GET_PRIVATE_INFORMATION)
{
    LSA_HANDLE policy = nullptr;
    NTSTATUS s = LsaOpenPolicy(QString(), access, &policy);
    if (s != STATUS_SUCCESS)
        return s;
    SecretBuffer secret(capacity);
    s = LsaRetrievePrivateData(policy, name, &secret);
    LsaClose(policy);
    *password = QString(reinterpret_cast<const QChar*>(secret.data()), secret.size());
    return s;
}

} // namespace

// Tests the security calls against real files and accounts that a lab sets up. Qt Test runs init()
// and cleanup() around each test function and each data row, so every row starts from the same
// accounts and an empty store, and damage done in one row does not reach the next. The _data()
// functions supply the rows and the function of the same name runs them. Most tests go through
// store() and retrieve(); those that need particular access rights or several calls on one handle
// open the policy themselves.
class TestSecurity : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountLab> m_lab;

private Q_SLOTS:
    // Runs once, before the first init(). The name is what "." stands for in account names: the
    // lookup rows expect ".\admin" to be found in ADMINPC, and the credential rows reach the same
    // account as "adminpc".
    void initTestCase() { qputenv("KOVARIN_COMPUTERNAME", "ADMINPC"); }

    void init()
    {
        m_lab = std::make_unique<AccountLab>();
        // The trailing true marks an account as locked, as the "locked" rows of
        // checkCredentials_data() expect. The svc password mixes characters that take one, two,
        // three and four bytes in UTF-8, the last being a surrogate pair in UTF-16, so a slip in
        // the conversion shows up as a refused logon.
        m_lab->local(QStringLiteral("admin"), QStringLiteral("local-pw"))
            .local(QStringLiteral("gone"), QStringLiteral("gone-pw"), true)
            .domain(QStringLiteral("CORP"), QStringLiteral("corp.example"))
            .domainAccount(QStringLiteral("svc"), QStringLiteral("Svc pass w\u00f6rd \u6f22\U0001F511"))
            .domainAccount(QStringLiteral("locked"), QStringLiteral("locked-pw"), true);
        // Tests that change the lab afterwards, such as labFaults() and checkCannotRun(), call
        // build() again after the change.
        QVERIFY(m_lab->build());
    }
    // Without this, the assignment in init() would construct the new lab while the old one still
    // existed, because the right-hand side is evaluated first. Qt Test calls cleanup() after a
    // failed test as well.
    void cleanup() { m_lab.reset(); }

    // What goes in comes out, and nothing of it is readable in any file.
    void secretRoundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("Plain-Password-1");
        QTest::newRow("non-ascii and a surrogate pair") << QStringLiteral("p\u00e4ss \u6f22\u5b57 \U0001F511!");
        // Fills the buffer to its last character, which catches an off-by-one error in either
        // direction of the trip.
        QTest::newRow("longest") << QString(SecretBuffer::kMaxChars, QLatin1Char('x'));
        // An empty password is a stored secret like the others: retrieving it must succeed, not
        // report that the name was not found.
        QTest::newRow("empty") << QString();
    }
    void secretRoundTrip()
    {
        QFETCH(QString, password);
        QCOMPARE(store(kName, password), STATUS_SUCCESS);
        QString back;
        QCOMPARE(retrieve(kName, &back), STATUS_SUCCESS);
        // QString treats null and empty as equal, so the empty row passes whichever of the two
        // comes back.
        QCOMPARE(back, password);

        // The modes must match exactly: the owner alone may read and write the store and the key,
        // and the owner alone may enter the store's folder. A looser or a stricter mode fails.
        QCOMPARE(modeOf(m_lab->storeFile()), 0600);
        QCOMPARE(modeOf(QFileInfo(m_lab->storeFile()).absolutePath()), 0700);
        QCOMPARE(modeOf(SecretKeyFile()), 0600);
        // The added slash makes this a test for being inside the folder; without it a sibling
        // whose name merely begins with the same text would match too. The next check keeps the
        // key out of the lab folder.
        QVERIFY(SecretKeyFile().startsWith(m_lab->configFolder() + QLatin1Char('/')));
        QVERIFY(!SecretKeyFile().startsWith(m_lab->labFolder()));
        // Very short text is skipped, since an empty string is found in any content and a few
        // characters could turn up by chance. An empty result from fileContaining() means that no
        // file held the password.
        if (password.size() >= 4)
            QCOMPARE(m_lab->fileContaining(password), QString());
        // No temporary file is left beside the store or the key.
        QStringList beside = QDir(QFileInfo(m_lab->storeFile()).absolutePath()).entryList(QDir::Files);
        // The lock file may stay behind or not; removeAll() accepts both. Anything else beside the
        // store, such as a half-written copy, fails the comparison.
        beside.removeAll(QStringLiteral("security.json.lock"));
        QCOMPARE(beside, QStringList{QStringLiteral("security.json")});
        // The key's folder is held to a stricter rule than the store's: the key must be the only
        // file in it, with no lock file allowed for.
        QCOMPARE(QDir(QFileInfo(SecretKeyFile()).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("lsa.key")});
    }

    void storeReplacesAndDeletes()
    {
        QCOMPARE(store(kName, QStringLiteral("first")), STATUS_SUCCESS);
        QCOMPARE(store(kName, QStringLiteral("second")), STATUS_SUCCESS);
        QString back;
        QCOMPARE(retrieve(kName, &back), STATUS_SUCCESS);
        QCOMPARE(back, QStringLiteral("second"));
        // store() always passes a buffer, so deleting, which is asked for by a null secret, needs
        // a handle opened here. Create-secret access is enough for it.
        LSA_HANDLE policy = nullptr;
        QCOMPARE(LsaOpenPolicy(QString(), POLICY_CREATE_SECRET, &policy), STATUS_SUCCESS);
        QCOMPARE(LsaStorePrivateData(policy, kName, nullptr), STATUS_SUCCESS);
        // Deleting is not silent when there is nothing to delete: the second call reports the
        // missing name.
        QCOMPARE(LsaStorePrivateData(policy, kName, nullptr), STATUS_OBJECT_NAME_NOT_FOUND);
        LsaClose(policy);
        QCOMPARE(retrieve(kName, &back), STATUS_OBJECT_NAME_NOT_FOUND);
        // back still held "second" before the failed retrieve, so an empty string here shows that
        // the old value was not left in place.
        QVERIFY(back.isEmpty());
    }

    // A secret that cannot be opened as it was sealed is never handed out.
    void retrieveFailures_data()
    {
        // Each damage text selects a branch in retrieveFailures(). The statuses keep three cases
        // apart: a name that was never stored, a store or key that cannot be used, and a sound
        // secret that does not fit the caller's buffer.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<NTSTATUS>("status");
        QTest::newRow("no such secret") << "other name" << STATUS_OBJECT_NAME_NOT_FOUND;
        // A lost key must not be reported as a missing secret: the entry is still in the store, it
        // just cannot be opened.
        QTest::newRow("key file gone") << "remove key" << STATUS_INTERNAL_DB_CORRUPTION;
        QTest::newRow("another key") << "new key" << STATUS_INTERNAL_DB_CORRUPTION;
        QTest::newRow("moved under another name") << "move" << STATUS_INTERNAL_DB_CORRUPTION;
        QTest::newRow("sealed text changed") << "flip" << STATUS_INTERNAL_DB_CORRUPTION;
        QTest::newRow("buffer too small") << "small" << STATUS_BUFFER_TOO_SMALL;
        QTest::newRow("store not JSON") << "garbage" << STATUS_INTERNAL_DB_CORRUPTION;
    }
    // Stores a good secret, damages one thing, and then retrieves. The intact store is read into
    // memory first, so that the branches which edit it change only the part they mean to and write
    // the rest back as it was.
    void retrieveFailures()
    {
        QFETCH(QString, damage);
        QFETCH(NTSTATUS, status);
        QCOMPARE(store(kName, QStringLiteral("secret-one")), STATUS_SUCCESS);
        QString name = kName;
        qsizetype capacity = SecretBuffer::kMaxChars;
        QFile file(m_lab->storeFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject secrets = top.value(QStringLiteral("privateData")).toObject();
        const auto writeBack = [&](const QByteArray& bytes) {
            QFile out(m_lab->storeFile());
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
        };
        // The store stays as it is here; only the name asked for differs.
        if (damage == QLatin1String("other name")) {
            name = QStringLiteral("SCM:{other}");
        } else if (damage == QLatin1String("remove key")) {
            QVERIFY(QFile::remove(SecretKeyFile()));
        } else if (damage == QLatin1String("new key")) {
            // The entry for kName stays sealed under the removed key while the new key file is
            // well formed, so the failure must come from opening the secret and not from reading
            // the key.
            QVERIFY(QFile::remove(SecretKeyFile()));
            QCOMPARE(store(QStringLiteral("unrelated"), QStringLiteral("x")), STATUS_SUCCESS); // makes a new key
        } else if (damage == QLatin1String("move")) {
            name = QStringLiteral("SCM:{moved}");
            // The sealed value is copied unchanged, with the right key still in place. Its name is
            // the only thing that differs, so the refusal shows that the name is bound into what
            // was sealed.
            secrets[name] = secrets.value(kName);
            top[QStringLiteral("privateData")] = secrets;
            writeBack(QJsonDocument(top).toJson());
        } else if (damage == QLatin1String("flip")) {
            QJsonObject sealed = secrets.value(kName).toObject();
            QByteArray box = QByteArray::fromBase64(sealed.value(QStringLiteral("box")).toString().toLatin1());
            // Flipping the lowest bit of the last byte, after decoding, keeps the length and gives
            // valid Base64 again. The entry is still well formed, so only the check made on
            // opening can notice the change.
            box[box.size() - 1] = char(box[box.size() - 1] ^ 1);
            sealed[QStringLiteral("box")] = QString::fromLatin1(box.toBase64());
            // QJsonObject hands out copies, so an inner edit counts only once it has been put back
            // at each level: sealed into secrets, secrets into top.
            secrets[kName] = sealed;
            top[QStringLiteral("privateData")] = secrets;
            writeBack(QJsonDocument(top).toJson());
        } else if (damage == QLatin1String("small")) {
            // The stored text "secret-one" has 10 characters, so a buffer for 4 cannot take it.
            // The answer must be an error, not the first four characters.
            capacity = 4;
        } else if (damage == QLatin1String("garbage")) {
            writeBack("{ not json");
        } else if (damage == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(QFile::setPermissions(m_lab->storeFile(), QFileDevice::WriteOwner));
        }
        // Starts non-empty so that the isEmpty() check below means something: retrieve() has to
        // have replaced the text with an empty buffer.
        QString back = QStringLiteral("untouched");
        QCOMPARE(retrieve(name, &back, capacity), status);
        QVERIFY(back.isEmpty());
        if (damage == QLatin1String("garbage")) {
            // A store that cannot be read is never written over.
            QCOMPARE(store(kName, QStringLiteral("again")), STATUS_INTERNAL_DB_CORRUPTION);
            QFile again(m_lab->storeFile());
            QVERIFY(again.open(QIODevice::ReadOnly));
            // Compares the bytes as well as the status, because a refused store must also leave
            // the damaged file as it was found.
            QCOMPARE(again.readAll(), QByteArray("{ not json"));
        }
    }

    // Each call needs its own access to the policy object.
    void policyAccess_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<DWORD>("granted");
        QTest::addColumn<NTSTATUS>("status");
        const DWORD all = POLICY_ALL_ACCESS;
        // The DWORD() casts are needed because Qt Test compares the type of each streamed value
        // with the type of its column when the row is built.
        QTest::newRow("store without create-secret") << "store" << DWORD(POLICY_GET_PRIVATE_INFORMATION)
                                                     << STATUS_ACCESS_DENIED;
        QTest::newRow("store") << "store" << DWORD(POLICY_CREATE_SECRET) << STATUS_SUCCESS;
        QTest::newRow("retrieve without get-private") << "retrieve" << DWORD(POLICY_CREATE_SECRET)
                                                      << STATUS_ACCESS_DENIED;
        QTest::newRow("add right without create-account") << "add" << DWORD(POLICY_LOOKUP_NAMES)
                                                          << STATUS_ACCESS_DENIED;
        QTest::newRow("add right") << "add" << DWORD(POLICY_CREATE_ACCOUNT) << STATUS_SUCCESS;
        QTest::newRow("enumerate without lookup") << "enumerate" << DWORD(POLICY_CREATE_ACCOUNT)
                                                  << STATUS_ACCESS_DENIED;
        QTest::newRow("remove without lookup") << "remove" << DWORD(POLICY_CREATE_ACCOUNT) << STATUS_ACCESS_DENIED;
        // Opened with all access, since the row before it shows that create-account access alone
        // does not allow removing.
        QTest::newRow("remove") << "remove" << all << STATUS_SUCCESS;
    }
    // Makes sure that a secret and an account right exist before the limited handle is opened.
    // Retrieving, enumerating and removing then have something to find, so a refusal comes from
    // the access granted and not from missing data.
    void policyAccess()
    {
        QFETCH(QString, call);
        QFETCH(DWORD, granted);
        QFETCH(NTSTATUS, status);
        const SID sid{QStringLiteral("S-1-5-21-1-2-3-1001")};
        QCOMPARE(store(kName, QStringLiteral("pw")), STATUS_SUCCESS);
        {
            LSA_HANDLE full = nullptr;
            QCOMPARE(LsaOpenPolicy(QString(), POLICY_ALL_ACCESS, &full), STATUS_SUCCESS);
            QCOMPARE(LsaAddAccountRights(full, sid, {QStringLiteral("SeBatchLogonRight")}), STATUS_SUCCESS);
            LsaClose(full);
        }
        LSA_HANDLE policy = nullptr;
        QCOMPARE(LsaOpenPolicy(QString(), granted, &policy), STATUS_SUCCESS);
        SecretBuffer secret;
        secret.assign(QStringLiteral("pw2"));
        QStringList rights;
        // No row expects this status, so a call that was never made could not pass for a result.
        NTSTATUS got = STATUS_UNSUCCESSFUL;
        if (call == QLatin1String("store"))
            got = LsaStorePrivateData(policy, kName, &secret);
        else if (call == QLatin1String("retrieve"))
            got = LsaRetrievePrivateData(policy, kName, &secret);
        else if (call == QLatin1String("add"))
            got = LsaAddAccountRights(policy, sid, {QStringLiteral("SeServiceLogonRight")});
        else if (call == QLatin1String("enumerate"))
            got = LsaEnumerateAccountRights(policy, sid, &rights);
        else
            got = LsaRemoveAccountRights(policy, sid, true, {});
        // Closed before the comparison, because a failing QCOMPARE returns at once and would leave
        // the handle open.
        LsaClose(policy);
        QCOMPARE(got, status);
    }

    // One handle with all access is kept throughout, so the results depend on the order of the
    // calls: each enumeration checks what the calls before it left behind.
    void accountRights()
    {
        const SID sid{QStringLiteral("S-1-5-21-1-2-3-1001")};
        const SID other{QStringLiteral("S-1-5-21-1-2-3-1002")};
        LSA_HANDLE policy = nullptr;
        QCOMPARE(LsaOpenPolicy(QString(), POLICY_ALL_ACCESS, &policy), STATUS_SUCCESS);
        QStringList rights;
        QCOMPARE(LsaEnumerateAccountRights(policy, sid, &rights), STATUS_OBJECT_NAME_NOT_FOUND);
        QCOMPARE(LsaAddAccountRights(policy, sid, {QStringLiteral("SeBatchLogonRight")}), STATUS_SUCCESS);
        // The first right is already held. Adding it again succeeds and must not list it twice, as
        // the enumeration below checks.
        QCOMPARE(LsaAddAccountRights(policy, sid, {QStringLiteral("SeBatchLogonRight"),
                                                   QStringLiteral("SeServiceLogonRight")}),
                 STATUS_SUCCESS);
        QCOMPARE(LsaAddAccountRights(policy, sid, {QStringLiteral("SeMadeUpRight")}), STATUS_NO_SUCH_PRIVILEGE);
        // A SID has to be in its S-1-... text form; an account name in its place is refused and is
        // not looked up.
        QCOMPARE(LsaAddAccountRights(policy, SID{QStringLiteral("corp\\svc")}, {QStringLiteral("SeBatchLogonRight")}),
                 STATUS_INVALID_PARAMETER);
        QCOMPARE(LsaEnumerateAccountRights(policy, sid, &rights), STATUS_SUCCESS);
        // Both refused calls above must have left no trace: the list holds just the two valid
        // rights.
        QCOMPARE(rights, QStringList({QStringLiteral("SeBatchLogonRight"), QStringLiteral("SeServiceLogonRight")}));
        QCOMPARE(LsaEnumerateAccountRights(policy, other, &rights), STATUS_OBJECT_NAME_NOT_FOUND);
        // SIDs compare without case, as the system writes them either way.
        QCOMPARE(LsaRemoveAccountRights(policy, SID{sid.text.toLower()}, false, {QStringLiteral("SeBatchLogonRight")}),
                 STATUS_SUCCESS);
        QCOMPARE(LsaEnumerateAccountRights(policy, sid, &rights), STATUS_SUCCESS);
        QCOMPARE(rights, QStringList{QStringLiteral("SeServiceLogonRight")});
        // With the flag set to true the list of rights may be empty, and all rights of the account
        // go. Afterwards the account is indistinguishable from one that never had any, so
        // enumerating and removing both report that it was not found.
        QCOMPARE(LsaRemoveAccountRights(policy, sid, true, {}), STATUS_SUCCESS);
        QCOMPARE(LsaEnumerateAccountRights(policy, sid, &rights), STATUS_OBJECT_NAME_NOT_FOUND);
        QCOMPARE(LsaRemoveAccountRights(policy, sid, true, {}), STATUS_OBJECT_NAME_NOT_FOUND);
        LsaClose(policy);
    }

    // Faults are data: the lab makes a function fail and nothing changes.
    void labFaults_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<NTSTATUS>("status");
        QTest::newRow("open") << "LsaOpenPolicy" << STATUS_ACCESS_DENIED;
        QTest::newRow("store") << "LsaStorePrivateData" << STATUS_DISK_FULL;
        QTest::newRow("add right") << "LsaAddAccountRights" << STATUS_ACCESS_DENIED;
    }
    // The fault is added to the lab that init() has already built, hence the second build(). For
    // the store and add rows the open must still succeed, which shows that a fault hits only the
    // function it names.
    void labFaults()
    {
        QFETCH(QString, function);
        QFETCH(NTSTATUS, status);
        QVERIFY(m_lab->fault(function, status).build());
        LSA_HANDLE policy = nullptr;
        const NTSTATUS opened = LsaOpenPolicy(QString(), POLICY_ALL_ACCESS, &policy);
        if (function == QLatin1String("LsaOpenPolicy")) {
            QCOMPARE(opened, status);
            // A failed open must leave the handle null, so there is nothing to close before
            // returning.
            QVERIFY(!policy);
            return;
        }
        QCOMPARE(opened, STATUS_SUCCESS);
        SecretBuffer secret;
        secret.assign(QStringLiteral("pw"));
        const NTSTATUS got = function == QLatin1String("LsaStorePrivateData")
                                 ? LsaStorePrivateData(policy, kName, &secret)
                                 : LsaAddAccountRights(policy, SID{QStringLiteral("S-1-5-21-9-1000")},
                                                       {QStringLiteral("SeBatchLogonRight")});
        LsaClose(policy);
        QCOMPARE(got, status);
        // The lab is fresh and this test has stored nothing before, so a store file could only
        // come from the call that was made to fail.
        QVERIFY(!QFile::exists(m_lab->storeFile()));
    }

    // The domain column holds the short name even where the account is asked for by DNS name,
    // because the lookup reports one form whichever way it was asked.
    void lookupAccountName_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<DWORD>("error");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("sameAs"); // another form of the same account
        QTest::newRow("domain\\user") << "CORP\\svc" << DWORD(0) << "CORP" << "svc@corp.example";
        QTest::newRow("dns domain\\user") << "corp.example\\svc" << DWORD(0) << "CORP" << "CORP\\svc";
        QTest::newRow("upn, netbios domain") << "svc@CORP" << DWORD(0) << "CORP" << "CORP\\svc";
        QTest::newRow(".\\user") << ".\\admin" << DWORD(0) << "ADMINPC" << "ADMINPC\\admin";
        QTest::newRow("bare local") << "admin" << DWORD(0) << "ADMINPC" << ".\\admin";
        QTest::newRow("bare domain") << "svc" << DWORD(0) << "CORP" << "CORP\\svc";
        // admin exists only on the computer. A name qualified with the domain must not fall back
        // to the local account.
        QTest::newRow("local name in the domain") << "CORP\\admin" << ERROR_NONE_MAPPED << "" << "";
        QTest::newRow("unknown domain") << "OTHER\\svc" << ERROR_NONE_MAPPED << "" << "";
        QTest::newRow("empty") << "" << ERROR_NONE_MAPPED << "" << "";
    }
    void lookupAccountName()
    {
        QFETCH(QString, account);
        QFETCH(DWORD, error);
        QFETCH(QString, domain);
        QFETCH(QString, sameAs);
        SID sid;
        QString found;
        QCOMPARE(LookupAccountName(account, &sid, &found), error);
        // The outputs are checked only after a successful lookup; nothing is asked of them on
        // failure.
        if (error != 0)
            return;
        QCOMPARE(found, domain);
        QVERIFY(sid.text.startsWith(QLatin1String("S-1-5-21-")));
        SID other;
        // Looks the account up by its other spelling and expects the same SID, for example "svc"
        // and "CORP\svc". The null pointer shows that a caller may leave out the domain name.
        QCOMPARE(LookupAccountName(sameAs, &other, nullptr), DWORD(0));
        QCOMPARE(other.text, sid.text);
    }

    // Domain and user names match in any case, while passwords must match exactly. An unknown user
    // or domain has its own code, apart from a wrong password.
    void checkCredentials_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<HRESULT>("hr");
        const QString svcPw = QStringLiteral("Svc pass w\u00f6rd \u6f22\U0001F511");
        QTest::newRow("domain, right") << "CORP" << "svc" << svcPw << S_OK;
        QTest::newRow("dns domain, right") << "corp.example" << "SVC" << svcPw << S_OK;
        QTest::newRow("netbios name in another case") << "corp" << "svc" << svcPw << S_OK;
        // Differs from the right password only in the case of its first letter.
        QTest::newRow("domain, wrong") << "CORP" << "svc" << "svc pass w\u00f6rd \u6f22\U0001F511" << SEC_E_LOGON_DENIED;
        QTest::newRow("domain, empty") << "CORP" << "svc" << "" << SEC_E_LOGON_DENIED;
        QTest::newRow("local by dot") << "." << "admin" << "local-pw" << S_OK;
        QTest::newRow("local by computer") << "adminpc" << "admin" << "local-pw" << S_OK;
        // The trailing space counts, so the password must not be trimmed before it is compared.
        QTest::newRow("local, wrong") << "." << "admin" << "local-pw " << SEC_E_LOGON_DENIED;
        QTest::newRow("unknown user") << "CORP" << "nobody" << "x" << KVR_E_NO_SUCH_USER;
        QTest::newRow("local account asked of the domain") << "CORP" << "admin" << "local-pw" << KVR_E_NO_SUCH_USER;
        QTest::newRow("unknown domain") << "ELSEWHERE" << "svc" << svcPw << KVR_E_NO_SUCH_USER;
        QTest::newRow("locked, right") << "CORP" << "locked" << "locked-pw" << KVR_E_ACCOUNT_LOCKED_OUT;
        // Gives the same code as the row with the right password: a locked account is reported as
        // locked whether or not the password matches.
        QTest::newRow("locked, wrong") << "CORP" << "locked" << "nope" << KVR_E_ACCOUNT_LOCKED_OUT;
        QTest::newRow("locked local") << "." << "gone" << "gone-pw" << KVR_E_ACCOUNT_LOCKED_OUT;
    }
    void checkCredentials()
    {
        QFETCH(QString, domain);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(HRESULT, hr);
        SecretBuffer secret;
        QVERIFY(secret.assign(password));
        QCOMPARE(CSSPAuth().CheckCredentials(domain, user, secret), hr);
    }

    // The check cannot be made: E_FAIL, never a verdict on the password.
    void checkCannotRun_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("domain unreachable") << "unreachable";
        QTest::newRow("no provider") << "none";
        QTest::newRow("hash of another kind") << "argon2i";
    }
    void checkCannotRun()
    {
        QFETCH(QString, setup);
        QString user = QStringLiteral("svc");
        // Declares CORP again with false as the last argument, which makes the domain unreachable
        // while the account and its password stay right.
        if (setup == QLatin1String("unreachable")) {
            QVERIFY(m_lab->domain(QStringLiteral("CORP"), QStringLiteral("corp.example"), false).build());
        } else if (setup == QLatin1String("none")) {
            SetAccountProvider(nullptr);
        } else {
            char hash[crypto_pwhash_STRBYTES] = {};
            // Hashes the very password that is checked below, so a verifier that accepted this
            // kind of hash would answer S_OK. The length 2 is that of "pw", and the minimum limits
            // keep the hashing quick.
            QCOMPARE(crypto_pwhash_argon2i_str(hash, "pw", 2, crypto_pwhash_argon2i_OPSLIMIT_MIN,
                                               crypto_pwhash_argon2i_MEMLIMIT_MIN),
                     0);
            // A provider with fixed data for a single domain account. It goes around the lab, so
            // the hash can be one of the test's own choosing.
            struct Argon2i : IAccountProvider {
                QString hash;
                std::vector<SECURITY_ACCOUNT> localAccounts() const override { return {}; }
                std::optional<SECURITY_DOMAIN> domain() const override { return SECURITY_DOMAIN{"CORP", "", true}; }
                std::vector<SECURITY_ACCOUNT> domainAccounts() const override
                {
                    return {SECURITY_ACCOUNT{"svc", "", "S-1-5-21-1-1000", hash, false}};
                }
                QString securityStoreFile() const override { return QString(); }
            };
            auto provider = std::make_shared<Argon2i>();
            provider->hash = QString::fromLatin1(hash);
            SetAccountProvider(provider);
        }
        SecretBuffer secret;
        secret.assign(QStringLiteral("pw"));
        // All three setups must end in E_FAIL. SEC_E_LOGON_DENIED would tell the caller that the
        // password is wrong when it was never properly checked.
        QCOMPARE(CSSPAuth().CheckCredentials(QStringLiteral("CORP"), user, secret), E_FAIL);
    }

    void secretBufferBounds()
    {
        SecretBuffer small(3);
        QVERIFY(small.assign(QStringLiteral("abc")));
        // Four characters do not fit in three. The call fails and also clears the "abc" from
        // before, so the buffer holds neither the old text nor a cut-off new one.
        QVERIFY(!small.assign(QStringLiteral("abcd")));
        QVERIFY(small.isEmpty());
        // A lone surrogate is no text that could be a password.
        SecretBuffer odd;
        // Written as raw units because the middle one is half of a surrogate pair. assign() takes
        // any units that fit; the fault only shows in toUtf8(), which returns -1.
        const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
        QVERIFY(odd.assign(lone, 3));
        unsigned char out[16];
        QCOMPARE(odd.toUtf8(out, sizeof out), qsizetype(-1));
        QVERIFY(odd.assign(QStringLiteral("\u00e9\U0001F511")));
        // The first character takes two bytes in UTF-8 and the second, a surrogate pair, takes
        // four, which makes 6. The count includes no terminating null.
        QCOMPARE(odd.toUtf8(out, sizeof out), qsizetype(6));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 6), QStringLiteral("\u00e9\U0001F511").toUtf8());
        // One byte short of the 6 needed: the conversion reports -1, not a partial length.
        QCOMPARE(odd.toUtf8(out, 5), qsizetype(-1));
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestSecurity)
#include "tst_security.moc"
