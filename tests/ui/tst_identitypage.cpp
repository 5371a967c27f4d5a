// "Server Identity" in its sheet, over a lab with accounts: what opening
// reads, what Apply writes and in which order, and that a failure part way
// leaves the configuration as it was.

#include "accountlab.h"
#include "app/mainframe.h"
#include "connection/serverconnection.h"
#include "modaldriver.h"
#include "msgresponder.h"
#include "platform/registry/aregkey.h"
#include "platform/security/accounts.h"
#include "platform/security/lsa.h"
#include "platform/win/messagebox.h"
#include "ui/accountpickerdlg.h"
#include "ui/identitypage.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Box texts are compared whole, so spacing and line breaks count too. Changing a wording in the
// program means changing it here or in the data row that spells it out.
const QString kRestart = QStringLiteral("Please restart Kovarin for the change to take effect.");
const QString kBad = QStringLiteral("Bad user name or password.");
const QString kUseAnyway =
    QStringLiteral("Failed to verify the user account.\n\nDo you want to use this user account anyway?");
const QString kNoEntry = QStringLiteral(
    "Cannot find registry entry for Kovarin for Exchange Server.\n\nThe Kovarin server is not installed in this "
    "machine, or is not installed correctly.You might want to reinstall Kovarin for Exchange.");
const QString kFormSlash = QStringLiteral("Invalid user account specified.\n\nEnter the user account in "
                                          "'domain\\user' format or click Browse to select the domain and user name.");
const QString kFormAt = QStringLiteral("Invalid user account specified.\n\nEnter the user account in 'domain\\user' "
                                       "or 'user@domain' format or click Browse to select the domain and user name.");
const QString kSvcPw = QStringLiteral("Svc-Pw-7q!x");
const QString kOtherPw = QStringLiteral("Other-Pw-3z#k");

// Null covers both a key that cannot be opened and a key without the value. Tests that must tell
// these apart also ask keyExists().
QString runAs()
{
    CARegKey key;
    QString value;
    if (key.Open(kKovarinAppIdRoot, KovarinAppIdKey()) != ERROR_SUCCESS
        || key.QueryStringValue(QStringLiteral("RunAs"), value, true) != ERROR_SUCCESS)
        return QString();
    return value;
}

// Uses Open and not Create, so that asking does not itself make the key whose absence the tests
// check.
bool keyExists()
{
    CARegKey key;
    return key.Open(kKovarinAppIdRoot, KovarinAppIdKey()) == ERROR_SUCCESS;
}

// The stored password; null when there is none.
QString storedPassword()
{
    LSA_HANDLE policy = nullptr;
    if (LsaOpenPolicy(QString(), POLICY_GET_PRIVATE_INFORMATION, &policy) != STATUS_SUCCESS)
        return QString();
    SecretBuffer secret;
    const NTSTATUS s = LsaRetrievePrivateData(policy, RunAsPrivateDataName(), &secret);
    LsaClose(policy);
    if (s != STATUS_SUCCESS)
        return QString();
    // The buffer's size is taken as a number of UTF-16 units, not bytes. A stored empty password
    // may come out as a null string here, so it is turned into an empty one; null then keeps its
    // single meaning of nothing stored or not readable.
    QString text(reinterpret_cast<const QChar*>(secret.data()), secret.size());
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

// Replaces whatever password is stored. QCOMPARE in a helper marks the test as failed but returns
// from the helper alone, so the calling test runs on after a failure here.
void storePassword(const QString& password)
{
    LSA_HANDLE policy = nullptr;
    QCOMPARE(LsaOpenPolicy(QString(), POLICY_CREATE_SECRET, &policy), STATUS_SUCCESS);
    SecretBuffer secret;
    secret.assign(password);
    QCOMPARE(LsaStorePrivateData(policy, RunAsPrivateDataName(), &secret), STATUS_SUCCESS);
    LsaClose(policy);
}

// Looks the account up by SID, so any spelling that resolves to the same account gives the same
// answer. False also stands for an account that cannot be resolved, as when its domain is
// unreachable.
bool hasBatchRight(const QString& account)
{
    SID sid;
    if (GetPrincipalSID(account, &sid) != 0)
        return false;
    LSA_HANDLE policy = nullptr;
    if (LsaOpenPolicy(QString(), POLICY_LOOKUP_NAMES, &policy) != STATUS_SUCCESS)
        return false;
    QStringList rights;
    LsaEnumerateAccountRights(policy, sid, &rights);
    LsaClose(policy);
    return rights.contains(QStringLiteral("SeBatchLogonRight"));
}

// The server set up to run as the account, as a former Apply leaves it.
void configure(const QString& account, const QString& password)
{
    // Call this before the sheet opens, since the page reads "RunAs" at that moment. The three
    // things written here, value, password and right, are the same three that the tests read back
    // through runAs(), storedPassword() and hasBatchRight().
    CARegKey key;
    QCOMPARE(key.Create(kKovarinAppIdRoot, KovarinAppIdKey()), ERROR_SUCCESS);
    QCOMPARE(key.SetStringValue(QStringLiteral("RunAs"), account), ERROR_SUCCESS);
    storePassword(password);
    SID sid;
    QCOMPARE(GetPrincipalSID(account, &sid), DWORD(0));
    LSA_HANDLE policy = nullptr;
    QCOMPARE(LsaOpenPolicy(QString(), POLICY_CREATE_ACCOUNT, &policy), STATUS_SUCCESS);
    QCOMPARE(LsaAddAccountRights(policy, sid, {QStringLiteral("SeBatchLogonRight")}), STATUS_SUCCESS);
    LsaClose(policy);
}

// The marker for a file that cannot be opened keeps a missing hive distinct from an empty one, so
// a hive created between two calls shows up as a difference.
QByteArray hiveBytes()
{
    QFile f(RegistryHiveFile(kKovarinAppIdRoot));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void typeInto(QLineEdit* edit, const QString& text)
{
    // Clearing first removes the asterisks, which would otherwise stay in front of the typed text.
    // Key clicks are used because they make the edit emit textEdited as a user's typing does;
    // setText would not.
    edit->clear();
    QTest::keyClicks(edit, text);
}

// A box text, or "^prefix" for one whose decoded error follows.
void expectAll(MsgResponder& responder, const QStringList& boxes, int answer)
{
    // Queues the boxes in the order given, all with the same answer. For example "^Failed to set
    // up service account rights." becomes a prefix match on the text after the caret, while an
    // entry without the caret must match in full.
    for (const QString& b : boxes) {
        if (b.startsWith(QLatin1Char('^')))
            responder.expectPrefix(b.mid(1), answer);
        else
            responder.expect(b, answer);
    }
}

// The page keeps a pointer to the connection, so the connection is declared first: members are
// built in this order and destroyed in reverse, and the page is gone before what it points to. The
// page is added in the constructor body, when all three members exist.
struct Sheet {
    Sheet() { sheet.AddPage(&page); }
    CServerConnection conn;
    CPropertySheet sheet{QStringLiteral("Local Kovarin Server Properties")};
    CIdentityPage page{&conn};
};

// "This user" with the account and the password typed in both edits.
void chooseAccount(Sheet& s, const QString& account, const QString& password)
{
    // The click has to come first: with the launching user chosen the edits are disabled, and a
    // disabled edit ignores key events.
    s.page.m_choice[1]->click();
    s.page.m_pUser->setText(account);
    typeInto(s.page.m_pPassword, password);
    typeInto(s.page.m_pConfirm, password);
}

} // namespace

// One lab per data row: init() builds it and cleanup() drops it, so nothing stored by one row
// reaches the next. Tests that need the domain unreachable replace the lab before they open a
// sheet.
class TestIdentityPage : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountLab> m_lab;

    void buildLab(bool domainReachable = true)
    {
        // When a test calls this a second time, the new lab is constructed before the assignment
        // destroys the old one. What the old lab had stored is not carried over by this function.
        m_lab = std::make_unique<AccountLab>();
        m_lab->local(QStringLiteral("admin"), QStringLiteral("Local-Pw-5m"))
            .domain(QStringLiteral("CORP"), QStringLiteral("corp.example"), domainReachable)
            .domainAccount(QStringLiteral("svc"), kSvcPw)
            .domainAccount(QStringLiteral("other"), kOtherPw)
            .domainAccount(QStringLiteral("locked"), QStringLiteral("Locked-Pw-9"), true);
        // A failed check here leaves this helper only, and the test that called it continues.
        QVERIFY(m_lab->build());
    }

private Q_SLOTS:
    // Fixes the computer name once, before the first lab is built, so that browse() can expect
    // "ADMINPC\admin" on whatever machine the tests run.
    void initTestCase() { qputenv("KOVARIN_COMPUTERNAME", "ADMINPC"); }
    void init() { buildLab(); }
    void cleanup() { m_lab.reset(); }

    // The domain and user the check is made for; the account stays as typed.
    void splitAccount_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("domain"); // null: refused
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("message");
        QTest::newRow("domain\\user") << "CORP\\svc" << "CORP" << "svc" << "";
        QTest::newRow("user@domain") << "svc@CORP" << "CORP" << "svc" << "";
        QTest::newRow("dotted upn keeps its domain") << "svc@corp.example.com" << "corp.example.com" << "svc" << "";
        QTest::newRow("dotted domain\\user kept") << "corp.example\\svc" << "corp.example" << "svc" << "";
        QTest::newRow(".\\user") << ".\\admin" << "." << "admin" << "";
        // The refusal text depends on whether the input holds a backslash. "a\b\c" and
        // "CORP\svc@corp" do and get the text that mentions that format alone; "svc@corp@example"
        // and "svc" do not and get the one that offers both formats.
        QTest::newRow("two backslashes") << "a\\b\\c" << QString() << "" << kFormSlash;
        QTest::newRow("backslash and @") << "CORP\\svc@corp" << QString() << "" << kFormSlash;
        QTest::newRow("two @") << "svc@corp@example" << QString() << "" << kFormAt;
        QTest::newRow("no separator") << "svc" << QString() << "" << kFormAt;
    }
    void splitAccount()
    {
        QFETCH(QString, account);
        QFETCH(QString, domain);
        QFETCH(QString, user);
        QFETCH(QString, message);
        QString d, u, m;
        // The null domain of a row stands for a refusal, so isNull() and not isEmpty() decides
        // here. The message is compared in both cases, which also demands that it stays empty on
        // success; domain and user are compared for accepted input alone.
        QCOMPARE(SplitRunAsAccount(account, &d, &u, &m), !domain.isNull());
        QCOMPARE(m, message);
        if (!domain.isNull()) {
            QCOMPARE(d, domain);
            QCOMPARE(u, user);
        }
    }

    // Opening reads and never writes: no key is made, no value changed, and
    // the password edits never show the stored password.
    void opening_data()
    {
        QTest::addColumn<QString>("setup");
        // Index into the page's radio buttons: 0 is the launching user, 1 is "This user".
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("fieldsEnabled");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("no key") << "none" << 0 << "" << false << QStringList();
        QTest::newRow("key without RunAs") << "key" << 0 << "" << false << QStringList();
        QTest::newRow("RunAs set") << "runas" << 1 << "CORP\\svc" << true << QStringList();
        // A hive that cannot be parsed brings one box, after which the page still opens and falls
        // back to the launching user.
        QTest::newRow("hive unreadable") << "corrupt" << 0 << "" << false << QStringList{kNoEntry};
    }
    void opening()
    {
        QFETCH(QString, setup);
        QFETCH(int, choice);
        QFETCH(QString, user);
        QFETCH(bool, fieldsEnabled);
        QFETCH(QStringList, boxes);
        if (setup == QLatin1String("key")) {
            CARegKey key;
            QCOMPARE(key.Create(kKovarinAppIdRoot, KovarinAppIdKey()), ERROR_SUCCESS);
        } else if (setup == QLatin1String("runas")) {
            configure(QStringLiteral("CORP\\svc"), kSvcPw);
        } else if (setup == QLatin1String("corrupt")) {
            // Overwrites the hive file itself, because the registry calls could not produce
            // content that fails to parse.
            QFile f(RegistryHiveFile(kKovarinAppIdRoot));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{ broken");
        }
        // Taken after the setup, so that the setup's own writes do not count as writes made by
        // opening.
        const QByteArray before = hiveBytes();
        MsgResponder responder;
        expectAll(responder, boxes, IDOK);
        {
            // The inner scope destroys the sheet before the hive is compared, so a write made
            // while cancelling or tearing down would be noticed as well as one made on opening.
            Sheet s;
            s.sheet.open();
            QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
            QCOMPARE(s.page.m_choice[choice]->isChecked(), true);
            QCOMPARE(s.page.m_pUser->text(), user);
            for (QWidget* w : std::initializer_list<QWidget*>{s.page.m_pUser, s.page.m_pPassword, s.page.m_pConfirm,
                                                            s.page.m_pBrowse})
                QCOMPARE(w->isEnabled(), fieldsEnabled);
            for (QLineEdit* edit : {s.page.m_pPassword, s.page.m_pConfirm}) {
                // The same asterisks are expected in all four setups, also where no password is
                // stored, so they tell nothing about whether there is one or how long it is.
                QCOMPARE(edit->text(), QStringLiteral("***************"));
                QCOMPARE(edit->echoMode(), QLineEdit::Password);
            }
            // Choosing "This user" opens the fields whatever opening found.
            s.page.m_choice[1]->click();
            QVERIFY(s.page.m_pUser->isEnabled() && s.page.m_pBrowse->isEnabled());
            s.sheet.PressButton(PSBTN_CANCEL);
        }
        QCOMPARE(hiveBytes(), before);
        // True for the two setups that made the key. In the corrupt case Open still fails, which
        // also shows that opening the page did not replace the broken hive with a fresh one.
        QCOMPARE(keyExists(), setup == QLatin1String("key") || setup == QLatin1String("runas"));
    }

    void applyThisUser_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password"); // null: the edits left untouched
        QTest::addColumn<QString>("confirm");  // null: as password
        QTest::addColumn<bool>("domainReachable");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("runAs"); // null: none afterwards; the sheet closed when set

        QTest::newRow("domain\\user") << "CORP\\svc" << kSvcPw << QString() << true << IDOK << QStringList{kRestart}
                                      << "CORP\\svc";
        QTest::newRow("user@domain kept as typed") << "svc@corp.example" << kSvcPw << QString() << true << IDOK
                                                   << QStringList{kRestart} << "svc@corp.example";
        QTest::newRow("dotted domain kept") << "corp.example\\svc" << kSvcPw << QString() << true << IDOK
                                            << QStringList{kRestart} << "corp.example\\svc";
        QTest::newRow(".\\user") << ".\\admin" << "Local-Pw-5m" << QString() << true << IDOK << QStringList{kRestart}
                                 << ".\\admin";
        // Differs from the right password in the case of two letters, S and P, so the check has to
        // be case sensitive to refuse it.
        QTest::newRow("wrong password") << "CORP\\svc" << "svc-pw-7q!x" << QString() << true << IDOK
                                        << QStringList{kBad} << QString();
        QTest::newRow("unknown account") << "CORP\\nobody" << kSvcPw << QString() << true << IDOK << QStringList{kBad}
                                         << QString();
        QTest::newRow("unknown domain") << "ELSEWHERE\\svc" << kSvcPw << QString() << true << IDOK
                                        << QStringList{kBad} << QString();
        // The account's password is the right one here, so the refusal comes from the lock alone.
        // The code is the Win32 error in HRESULT form: 0x775 is 1909, the locked-out error, in the
        // low word under 0x8007.
        QTest::newRow("locked account")
            << "CORP\\locked" << "Locked-Pw-9" << QString() << true << IDOK
            << QStringList{QStringLiteral("Failed to verify the user account.\n\nError Code: 0x80070775\n\nThe "
                                          "referenced account is currently locked out and may not be logged on to.\r\n")}
            << QString();
        QTest::newRow("domain unreachable, not used") << "CORP\\svc" << kSvcPw << QString() << false << IDNO
                                                      << QStringList{kUseAnyway} << QString();
        // Used anyway, the account cannot be looked up for its right: the
        // stored password is taken back and "RunAs" never written.
        QTest::newRow("domain unreachable, used anyway")
            << "CORP\\svc" << kSvcPw << QString() << false << IDYES
            << QStringList{kUseAnyway, QStringLiteral("^GetPrincipalSID call failed\n\nError Code: 0x80070534"),
                           QStringLiteral("^Failed to set up service account rights."),
                           QStringLiteral("^Failed to set the Kovarin RunAs password.")}
            << QString();
        QTest::newRow("passwords differ") << "CORP\\svc" << kSvcPw << "Svc-Pw-7q!y" << true << IDOK
                                          << QStringList{QStringLiteral("The passwords do not match.")} << QString();
        // The asterisks in the password column mean that this edit is left as it was, while the
        // confirmation is cleared and gets "x". Touching one edit is enough for the two to be
        // compared.
        QTest::newRow("only the confirmation changed") << "CORP\\svc" << "***************" << "x" << true << IDOK
                                                       << QStringList{QStringLiteral("The passwords do not match.")}
                                                       << QString();
        QTest::newRow("no user") << "" << kSvcPw << QString() << true << IDOK
                                 << QStringList{QStringLiteral("Please enter a user name")} << QString();
        QTest::newRow("two backslashes") << "CORP\\x\\svc" << kSvcPw << QString() << true << IDOK
                                         << QStringList{kFormSlash} << QString();
        QTest::newRow("no separator") << "svc" << kSvcPw << QString() << true << IDOK << QStringList{kFormAt}
                                      << QString();
        // Nothing stored for a new account: its password must be typed.
        QTest::newRow("new account, password untouched")
            << "CORP\\svc" << QString() << QString() << true << IDOK
            << QStringList{QStringLiteral("Please enter the password of the user account.")} << QString();
    }
    // The lab starts without any configuration, so whatever is found after a refusal can only have
    // come from this Apply. That is what lets one set of checks serve all refused rows.
    void applyThisUser()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, domainReachable);
        QFETCH(int, answer);
        QFETCH(QStringList, boxes);
        QFETCH(QString, runAs);
        // init() has already built a reachable lab; it is replaced before the sheet is made.
        if (!domainReachable)
            buildLab(false);
        Sheet s;
        s.sheet.open();
        s.page.m_choice[1]->click();
        s.page.m_pUser->setText(account);
        if (!password.isNull()) {
            // Typing the asterisks would count as an edit, so that row skips the password field
            // and types into the confirmation alone.
            if (password != QLatin1String("***************"))
                typeInto(s.page.m_pPassword, password);
            typeInto(s.page.m_pConfirm, confirm.isNull() ? password : confirm);
        }
        MsgResponder responder;
        expectAll(responder, boxes, answer);
        s.sheet.PressButton(PSBTN_OK);
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));

        // A refused Apply must keep the sheet open for correction, while a successful one closes
        // it.
        QCOMPARE(s.sheet.isVisible(), runAs.isNull());
        // The scope operator is needed because the fetched variable of the same name hides the
        // helper function.
        QCOMPARE(::runAs(), runAs);
        if (runAs.isNull()) {
            // A refusal leaves nothing behind, not even an empty key.
            QVERIFY(!keyExists());
            QVERIFY(storedPassword().isNull());
            QVERIFY(!hasBatchRight(QStringLiteral("CORP\\svc")));
            QCOMPARE(s.page.m_pUser->text(), account);
            s.sheet.PressButton(PSBTN_CANCEL);
        } else {
            QCOMPARE(storedPassword(), password);
            QVERIFY(hasBatchRight(runAs));
        }
    }

    // The stored password is read when Apply runs, not when the page opens.
    void untouchedPasswordReadAtApply_data()
    {
        QTest::addColumn<QString>("storedAtApply");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("closes");
        // "stale" is stored at opening and the right password before OK. A page that had read the
        // password at opening would check "stale" and show the bad password box, failing this row.
        QTest::newRow("right one stored meanwhile") << kSvcPw << QStringList{kRestart} << true;
        QTest::newRow("stale one") << "stale" << QStringList{kBad} << false;
    }
    void untouchedPasswordReadAtApply()
    {
        QFETCH(QString, storedAtApply);
        QFETCH(QStringList, boxes);
        QFETCH(bool, closes);
        configure(QStringLiteral("CORP\\svc"), QStringLiteral("stale"));
        Sheet s;
        s.sheet.open();
        // Has to stay between opening the sheet and pressing OK, since the moment of reading is
        // what is being tested.
        storePassword(storedAtApply);
        MsgResponder responder;
        expectAll(responder, boxes, IDOK);
        s.sheet.PressButton(PSBTN_OK);
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
        QCOMPARE(!s.sheet.isVisible(), closes);
        // Holds for both rows: the refused one changes nothing, and the accepted one writes the
        // same account again.
        QCOMPARE(runAs(), QStringLiteral("CORP\\svc"));
        QCOMPARE(storedPassword(), storedAtApply);
        if (s.sheet.isVisible())
            s.sheet.PressButton(PSBTN_CANCEL);
    }

    // The account configured with its stored password; the stored password is
    // never reused for another account, typed in another case or not.
    void changedAccountNeedsPassword_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QStringList>("boxes");
        // Both password edits stay untouched. "corp\SVC" counts as the configured account and may
        // use its stored password, yet "RunAs" is afterwards expected in the new spelling.
        QTest::newRow("same account, other case") << "corp\\SVC" << QStringList{kRestart};
        QTest::newRow("another account")
            << "CORP\\other" << QStringList{QStringLiteral("Please enter the password of the user account.")};
    }
    void changedAccountNeedsPassword()
    {
        QFETCH(QString, account);
        QFETCH(QStringList, boxes);
        configure(QStringLiteral("CORP\\svc"), kSvcPw);
        Sheet s;
        s.sheet.open();
        // Sets the user name alone and leaves the asterisks, the state in which the page has to
        // decide whether the stored password may be used.
        s.page.m_pUser->setText(account);
        MsgResponder responder;
        expectAll(responder, boxes, IDOK);
        s.sheet.PressButton(PSBTN_OK);
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
        // Derived from the expected boxes: the restart notice is the sign of a completed Apply.
        // The stored password is the same in both rows, so "RunAs" is what tells them apart.
        const bool applied = boxes == QStringList{kRestart};
        QCOMPARE(runAs(), applied ? account : QStringLiteral("CORP\\svc"));
        QCOMPARE(storedPassword(), kSvcPw);
        QVERIFY(!hasBatchRight(QStringLiteral("CORP\\other")));
        if (s.sheet.isVisible())
            s.sheet.PressButton(PSBTN_CANCEL);
    }

    // From one account to another, a step that fails leaves the old
    // configuration whole: its "RunAs", its password and its right.
    void failMidway_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("boxes");
        // The rows follow the order in which Apply writes: password, then right, then "RunAs". The
        // first step has nothing to undo. The injected disk-full status must reach the user as
        // Win32 error 112, which is 0x70 in the code shown.
        QTest::newRow("password not stored")
            << "LsaStorePrivateData"
            << QStringList{QStringLiteral("Failed to set the Kovarin RunAs password.\n\nError Code: 0x80070070\n\n"
                                          "There is not enough space on the disk.\r\n")};
        // The new password is already stored when the right is refused, so it has to be put back
        // to the old one. The second box belongs to this row for the same error code, 0x80070005,
        // and the checks at the end still demand the old password.
        QTest::newRow("right not granted")
            << "LsaAddAccountRights"
            << QStringList{QStringLiteral("Failed to set up service account rights.\n\nError Code: 0x80070005\n\n"
                                          "Access is denied.\r\n"),
                           QStringLiteral("^Failed to set the Kovarin RunAs password.\n\nError Code: 0x80070005")};
        QTest::newRow("RunAs not written") << "registry"
                                           << QStringList{QStringLiteral("^Failed to create/open the registry key."),
                                                          kNoEntry};
    }
    void failMidway()
    {
        QFETCH(QString, failure);
        QFETCH(QStringList, boxes);
        configure(QStringLiteral("CORP\\svc"), kSvcPw);
        Sheet s;
        s.sheet.open();
        chooseAccount(s, QStringLiteral("CORP\\other"), kOtherPw);
        // The registry is not one of the lab's faults, so its file is made read-only instead. This
        // comes after the sheet has opened and the fields are filled, and the file stays readable
        // for the checks that follow.
        if (failure == QLatin1String("registry"))
            QVERIFY(QFile::setPermissions(RegistryHiveFile(kKovarinAppIdRoot), QFileDevice::ReadOwner));
        else
            QVERIFY(m_lab->fault(failure, failure == QLatin1String("LsaStorePrivateData") ? STATUS_DISK_FULL
                                                                                          : STATUS_ACCESS_DENIED)
                        .build());
        MsgResponder responder;
        expectAll(responder, boxes, IDOK);
        s.sheet.PressButton(PSBTN_OK);
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
        QVERIFY(s.sheet.isVisible());
        // Faults take effect and go away through build(). They are cleared before reading back, so
        // the checks see the real state and not an injected error. Building again keeps what is
        // stored, or the comparisons below could not hold.
        QVERIFY(m_lab->clearFaults().build());
        QCOMPARE(runAs(), QStringLiteral("CORP\\svc"));
        QCOMPARE(storedPassword(), kSvcPw);
        QVERIFY(hasBatchRight(QStringLiteral("CORP\\svc")));
        // In the "RunAs" row the right had been granted before the write failed, so this checks
        // that it was revoked again.
        QVERIFY(!hasBatchRight(QStringLiteral("CORP\\other")));
        s.sheet.PressButton(PSBTN_CANCEL);
    }

    void backToLaunchingUser_data()
    {
        QTest::addColumn<int>("revoke");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("closes");
        QTest::newRow("right revoked") << IDYES << "" << true;
        QTest::newRow("right kept") << IDNO << "" << true;
        // No question about the right is shown in this row. Its IDNO serves the check at the end,
        // which then expects the right to be still there.
        QTest::newRow("password cannot be deleted") << IDNO << "LsaStorePrivateData" << false;
    }
    void backToLaunchingUser()
    {
        QFETCH(int, revoke);
        QFETCH(QString, failure);
        QFETCH(bool, closes);
        configure(QStringLiteral("CORP\\svc"), kSvcPw);
        Sheet s;
        s.sheet.open();
        s.page.m_choice[0]->click();
        QVERIFY(!s.page.m_pUser->isEnabled());
        // Injected after the sheet is open, so it strikes Apply and not the setup. Deleting the
        // password goes through the same call that stores it, hence the fault's name.
        if (!failure.isEmpty())
            QVERIFY(m_lab->fault(failure, STATUS_ACCESS_DENIED).build());
        MsgResponder responder;
        // The question about the right comes after the password has been deleted: when deletion
        // fails, its error is the one box expected, and neither the question nor the restart
        // notice follows.
        if (closes) {
            responder.expect(QStringLiteral("The user account CORP\\svc keeps the right to log on as a batch job.\n\n"
                                            "Do you want to revoke this right?"),
                             revoke);
            responder.expect(kRestart);
        } else {
            responder.expect(QStringLiteral("Failed to delete the Kovarin RunAs password.\n\nError Code: 0x80070005\n\n"
                                            "Access is denied.\r\n"));
        }
        s.sheet.PressButton(PSBTN_OK);
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
        // The first box shown is the question about the right. Its second button, No, must be the
        // default, so that pressing Enter does not revoke a right the account may need elsewhere.
        if (closes)
            QCOMPARE(responder.shownFlags().front() & MB_DEFBUTTON2, MB_DEFBUTTON2);
        QCOMPARE(!s.sheet.isVisible(), closes);
        QVERIFY(m_lab->clearFaults().build());
        QCOMPARE(runAs(), closes ? QString() : QStringLiteral("CORP\\svc"));
        QCOMPARE(storedPassword(), closes ? QString() : kSvcPw);
        // Revoking happens on a Yes alone. In the failed row nothing was asked, and "RunAs", the
        // password and the right all stay as configured.
        QCOMPARE(hasBatchRight(QStringLiteral("CORP\\svc")), revoke != IDYES);
        if (s.sheet.isVisible())
            s.sheet.PressButton(PSBTN_CANCEL);
    }

    // Already the launching user: OK closes without a word or a write.
    void launchingUserUnchanged()
    {
        // No box is queued, and the restart notice in particular must not appear when nothing has
        // changed.
        MsgResponder responder;
        const QByteArray before = hiveBytes();
        Sheet s;
        s.sheet.open();
        s.sheet.PressButton(PSBTN_OK);
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
        QVERIFY(!s.sheet.isVisible());
        // The result tells OK from Cancel, which a closed sheet by itself would not.
        QCOMPARE(s.sheet.result(), int(QDialog::Accepted));
        QCOMPARE(hiveBytes(), before);
        QVERIFY(!keyExists());
    }

    // After setting an account, applying again untouched, and going back,
    // no file the program wrote holds the password in clear text.
    void noPasswordInClearText()
    {
        MsgResponder responder;
        // Answers every box with Yes, which later also covers the question about revoking the
        // right. The texts of the first two boxes are compared further down.
        responder.answerAll(IDYES);
        {
            Sheet s;
            s.sheet.open();
            chooseAccount(s, QStringLiteral("svc@corp.example"), kSvcPw);
            // Apply leaves the sheet open, so the same page can be applied again with its fields
            // untouched.
            s.sheet.PressButton(PSBTN_APPLYNOW);
            QCOMPARE(runAs(), QStringLiteral("svc@corp.example"));
            // The edits show the asterisks again, not what was typed.
            QCOMPARE(s.page.m_pPassword->text(), QStringLiteral("***************"));
            // Applies the account again using the stored password. This is expected to show the
            // restart notice a second time, unlike OK with the launching user unchanged, which
            // shows nothing.
            s.sheet.PressButton(PSBTN_OK);
            QVERIFY(!s.sheet.isVisible());
        }
        QCOMPARE(responder.shown(), QStringList({kRestart, kRestart}));
        QCOMPARE(storedPassword(), kSvcPw);
        // An empty result means that no file of the lab holds the password. It is checked while
        // the password is stored, as the line above has just shown by reading it back, and once
        // more after its deletion.
        QCOMPARE(m_lab->fileContaining(kSvcPw), QString());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_lab->storeFile()).constData(), &st), 0);
        // The mask drops the file type bits. The store, like the key file after it, must be
        // readable and writable by its owner and by nobody else.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(::stat(QFile::encodeName(SecretKeyFile()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        {
            // A new sheet, so that its page reads the applied account from the registry as a later
            // session would.
            Sheet s;
            s.sheet.open();
            s.page.m_choice[0]->click();
            s.sheet.PressButton(PSBTN_OK);
        }
        QVERIFY(storedPassword().isNull());
        QCOMPARE(m_lab->fileContaining(kSvcPw), QString());
    }

    // The frame's command and the route after a failed start both open the
    // page alone in its sheet.
    void frameOpensTheSheet_data()
    {
        QTest::addColumn<bool>("afterFailedStart");
        QTest::newRow("menu command") << false;
        QTest::newRow("after a failed start") << true;
    }
    void frameOpensTheSheet()
    {
        QFETCH(bool, afterFailedStart);
        CMainFrame frame;
        QString caption;
        QStringList pages;
        ModalDriver driver;
        // Set up before the sheet opens, because the call that opens it does not return until the
        // sheet is closed. The handler therefore has to press Cancel itself. A failed QVERIFY
        // inside it leaves the handler, not the test.
        driver.onNext([&](QWidget* w) {
            auto* sheet = qobject_cast<CPropertySheet*>(w);
            QVERIFY(sheet);
            caption = sheet->windowTitle();
            for (int i = 0; i < sheet->GetPageCount(); ++i)
                pages << sheet->GetPage(i)->caption();
            sheet->PressButton(PSBTN_CANCEL);
        });
        if (afterFailedStart)
            Q_EMIT frame.Connection().serverIdentityRequested();
        else
            QVERIFY(frame.Router()->route(Cmd::ServerIdentity));
        // Shows that the handler ran; otherwise caption and pages would still be empty for want of
        // a sheet.
        QVERIFY(driver.finished());
        QCOMPARE(caption, QStringLiteral("Local Kovarin Server Properties"));
        QCOMPARE(pages, QStringList{QStringLiteral("Server Identity")});
    }

    void browse_data()
    {
        QTest::addColumn<bool>("domainReachable");
        QTest::addColumn<QString>("pick"); // empty: Cancel
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("user");
        // The order counts as well, since the lists are compared item by item: the local account
        // first, then the domain's accounts in the order buildLab() adds them. The locked account
        // is listed too.
        const QStringList all{"admin", "svc", "other", "locked"};
        QTest::newRow("local account") << true << "admin" << all << "ADMINPC\\admin";
        QTest::newRow("domain account") << true << "svc" << all << "CORP\\svc";
        QTest::newRow("cancel") << true << "" << all << "typed";
        // An unreachable domain shortens the list to the local account, and picking from it still
        // works.
        QTest::newRow("domain unreachable") << false << "admin" << QStringList{"admin"} << "ADMINPC\\admin";
    }
    void browse()
    {
        QFETCH(bool, domainReachable);
        QFETCH(QString, pick);
        QFETCH(QStringList, listed);
        QFETCH(QString, user);
        if (!domainReachable)
            buildLab(false);
        Sheet s;
        s.sheet.open();
        s.page.m_choice[1]->click();
        // A text no account has, so the cancel row can show that the edit is left alone and the
        // other rows that it is replaced.
        s.page.m_pUser->setText(QStringLiteral("typed"));
        QStringList seen;
        ModalDriver driver;
        driver.onNext([&](QWidget* w) {
            auto* picker = qobject_cast<CAccountPickerDlg*>(w);
            QVERIFY(picker);
            QTreeWidget* list = picker->list();
            // Collects all names and selects the wanted one on the way. With an empty pick no
            // listed account matches, and the picker is then closed with Cancel.
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                seen << list->topLevelItem(i)->text(0);
                if (list->topLevelItem(i)->text(0) == pick)
                    list->setCurrentItem(list->topLevelItem(i));
            }
            ModalDriver::click(w, pick.isEmpty() ? QStringLiteral("Cancel") : QStringLiteral("OK"));
        });
        // Returns once the picker is closed, so the names seen are complete when they are
        // compared.
        s.page.m_pBrowse->click();
        QVERIFY(driver.finished());
        QCOMPARE(seen, listed);
        QCOMPARE(s.page.m_pUser->text(), user);
        s.sheet.PressButton(PSBTN_CANCEL);
    }
};

// Creates the QApplication the widgets need and runs the slots. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestIdentityPage)
#include "tst_identitypage.moc"
