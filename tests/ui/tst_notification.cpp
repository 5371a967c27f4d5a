// The notification sheet against a lab host: what it reads, what it writes
// back (and what it must not), the switch rules, and the test e-mail the
// host records.

#include "modaldriver.h"
#include "msgresponder.h"
#include "platform/win/messagebox.h"
#include "simconnection.h"
#include "ui/emailpage.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// The expected texts below spell this name out, so a change here has to be made in kReadFailed and
// in the literal messages of the rows too.
const QString kServer = QStringLiteral("EXCH01");
// The start of the read error box. Rows add the error code and the host's text to it, or compare
// only this prefix.
const QString kReadFailed = QStringLiteral("Failed to get email notification settings from Kovarin on server EXCH01");
const QString kNoServer = QStringLiteral("Invalid Kovarin sever pointer.");
const char* const kAccounts = "Software\\Microsoft\\Internet Account Manager";

// The baseline that setUpLab() puts on the host. Each call builds a fresh value, so comparing the
// host's settings with stored() shows whether a test wrote anything. The switches for e-mail,
// syslog and Vantrel are on here, so an unwanted write of cleared boxes would show.
KVR_NOTIFICATION_SETTINGS stored()
{
    KVR_NOTIFICATION_SETTINGS n;
    n.smtpServer = QStringLiteral("mail.corp.example");
    n.from = QStringLiteral("Backup Robot<robot@corp.example>");
    n.to = QStringLiteral("admins@corp.example");
    n.subject = QStringLiteral("Nightly");
    n.sendEmail = 1;
    n.verboseResults = 1;
    n.attachReport = 0;
    n.onlyOnFailure = 0;
    n.exchangeServer = kServer;
    n.logToSyslog = 1;
    n.sendVantrel = 1;
    n.vantrelOnFailureOnly = 1;
    return n;
}

// Creates the key when it is missing and writes one string value under HKEY_CURRENT_USER. The
// checks return from this helper only, so a failure is recorded but does not stop the calling
// test.
void setAccountValue(const QString& key, const char* name, const QString& value)
{
    HKEY k = nullptr;
    QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    QCOMPARE(RegSetValueEx(k, QString::fromLatin1(name), REG_SZ, value), ERROR_SUCCESS);
    RegCloseKey(k);
}

} // namespace

class TestNotification : public QObject {
    Q_OBJECT

    std::unique_ptr<SimConnection> m_sim;

    // Builds a new lab for one test. The baseline settings go in first so that extra can replace
    // single fields or add faults, and connecting comes last so that the connection meets a
    // finished host.
    void setUpLab(const std::function<void(HostBuilder&)>& extra = {})
    {
        m_sim = std::make_unique<SimConnection>();
        HostBuilder& host = m_sim->host(kServer);
        host.with([](LabHost& h) { h.notification = stored(); });
        // A default argument leaves the std::function empty, and calling an empty one throws.
        if (extra)
            extra(host);
        QVERIFY2(m_sim->connect(kServer), qPrintable(m_sim->error()));
    }
    // Returns a copy of the host as it is now. Call it again after an action, because a copy taken
    // earlier does not follow later writes.
    LabHost host() const { return *m_sim->lab().host(kServer); }

    // The page alone in its sheet, as the frame's command shows it.
    struct Sheet {
        // Members are built in the order they are declared, so sheet and page both exist before
        // AddPage() takes the page's address.
        explicit Sheet(CServerConnection* conn) : page(conn) { sheet.AddPage(&page); }
        CPropertySheet sheet{QStringLiteral("Auto Notification Settings")};
        CEmailPage page;
        bool ok()
        {
            // A refused OK shows only as a sheet that is still visible. The caller then has to
            // close it with Cancel.
            sheet.PressButton(PSBTN_OK);
            return !sheet.isVisible();
        }
    };

private Q_SLOTS:
    // QtTest runs this after each data row, so no row sees settings or recorded mails from the one
    // before.
    void cleanup() { m_sim.reset(); }

    void frameCommandShowsThePageAlone();
    // QtTest pairs a slot with the one of the same name ending in _data and runs it once per row,
    // so the two names must stay in step.
    void opening_data();
    void opening();
    void mailAccountDefaults_data();
    void mailAccountDefaults();
    void okAfterAFailedRead_data();
    void okAfterAFailedRead();
    void applyWritesThePageAndTheServerName();
    void applyFailureShowsTheServersError();
    void noServerIsNeverCalled();
    void switchRules_data();
    void switchRules();
    void verboseResultsAreNeverAttached();
    void testEmailIsRecordedByTheHost_data();
    void testEmailIsRecordedByTheHost();
};

// Runs the real command, which blocks while its sheet is open, so the look at the sheet is queued
// on the ModalDriver before the call.
void TestNotification::frameCommandShowsThePageAlone()
{
    setUpLab();
    QString title;
    QStringList pages;
    ModalDriver driver;
    // The lambda only collects. A failed QCOMPARE inside it would leave just the lambda, with the
    // sheet still open, so the comparisons wait until the command has returned.
    driver.onNext([&](QWidget* w) {
        title = w->windowTitle();
        // For any other kind of window the list stays empty, and the comparison of pages below
        // fails.
        if (auto* sheet = qobject_cast<CPropertySheet*>(w))
            for (int i = 0; i < sheet->GetPageCount(); ++i)
                pages << sheet->GetPage(i)->caption();
        // Outside the if on purpose: whatever window came up has to be closed, or the command
        // would not return.
        ModalDriver::click(w, QStringLiteral("Cancel"));
    });
    RunNotificationSheet(m_sim->connection(), nullptr);
    QVERIFY(driver.finished());
    QCOMPARE(title, QStringLiteral("Auto Notification Settings"));
    QCOMPARE(pages, QStringList{"SMTP Mail, Syslog and Vantrel Setup"});
    // Cancel writes nothing.
    QCOMPARE(host().notification.to, stored().to);
}

void TestNotification::opening_data()
{
    QTest::addColumn<QString>("faultMethod");
    // Null and empty differ here. QString() leaves the baseline in place, while "" makes both
    // fields empty on the host.
    QTest::addColumn<QString>("serverFrom"); // replaces the lab's From and Subject when set
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("fields"); // from, smtp, subject, to
    // The last entry is the Vantrel switch, not the e-mail setting onlyOnFailure, which stored()
    // holds at 0.
    QTest::addColumn<QList<bool>>("checks"); // send, syslog, vantrel, on failure only
    QTest::addColumn<QString>("problem");    // the page's note; empty: hidden
    // Whether the page counts as changed right after opening. It does after a full read, so a
    // plain OK then writes, and it does not after a failed one.
    QTest::addColumn<bool>("modified");

    const QList<bool> allOn{true, true, true, true};
    QTest::newRow("all read") << "" << QString() << QStringList()
                              << QStringList{"Backup Robot<robot@corp.example>", "mail.corp.example", "Nightly",
                                             "admins@corp.example"}
                              << allOn << "" << true;
    // Only From and Subject fall back to the page's own texts. The SMTP server and the recipients
    // still come from the host.
    QTest::newRow("empty From and Subject keep the defaults")
        << "" << "" << QStringList()
        << QStringList{"KVRAutoSender", "mail.corp.example", "Kovarin for Exchange", "admins@corp.example"} << allOn
        << "" << true;
    // The two kinds of settings are read by separate calls. With this one failing, sending shows
    // off and the texts are defaults, but the three storage switches still show the host's values.
    // 0x80004005 is E_FAIL, the code opening() gives to the fault.
    QTest::newRow("e-mail settings not read")
        << "GetNotificationSettings" << QString()
        << QStringList{kReadFailed + "\n\nError Code: 0x80004005\n\nThe settings file is locked."}
        << QStringList{"KVRAutoSender", "", "Kovarin for Exchange", ""} << QList<bool>{false, true, true, true}
        << "The e-mail notification settings could not be read from the Kovarin server; the settings shown are "
           "defaults."
        << false;
    // Unknown switches are shown off, never on.
    QTest::newRow("storage switches not read")
        << "GetStorageNotification" << QString() << QStringList()
        << QStringList{"Backup Robot<robot@corp.example>", "mail.corp.example", "Nightly", "admins@corp.example"}
        << QList<bool>{true, false, false, false}
        << "The storage notification settings could not be read from the Kovarin server; the settings shown are "
           "defaults."
        << false;
}

// Opens the sheet once per row and checks texts, switches, the note about a failed read and the
// changed state together, because one failed call affects them all.
void TestNotification::opening()
{
    QFETCH(QString, faultMethod);
    QFETCH(QString, serverFrom);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, fields);
    QFETCH(QList<bool>, checks);
    QFETCH(QString, problem);
    QFETCH(bool, modified);
    setUpLab([&](HostBuilder& h) {
        // The text given to the fault is what the expected box ends with, after the error code.
        if (!faultMethod.isEmpty())
            h.fault(faultMethod, E_FAIL, QStringLiteral("The settings file is locked."));
        // isNull() and not isEmpty(), or the row with empty strings would leave the baseline
        // untouched.
        if (!serverFrom.isNull())
            h.with([&](LabHost& lh) { lh.notification.from = lh.notification.subject = serverFrom; });
    });
    // The page reads while the sheet opens, so the expected boxes must be registered before that.
    MsgResponder responder;
    for (const QString& box : boxes)
        responder.expect(box);
    Sheet s(m_sim->connection());
    s.sheet.open();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    CEmailPage& p = s.page;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QStringList{p.m_pFrom->text(), p.m_pSmtpServer->text(), p.m_pSubject->text(), p.m_pTo->text()}),
             fields);
    QCOMPARE((QList<bool>{p.m_pSendEmail->isChecked(), p.m_pSyslog->isChecked(), p.m_pVantrel->isChecked(),
                          p.m_pVantrelOnFailureOnly->isChecked()}),
             checks);
    // isVisible() is true only when the parents are visible too, so this has to be checked while
    // the sheet is open.
    QCOMPARE(p.m_pReadProblem->isVisible(), !problem.isEmpty());
    if (!problem.isEmpty())
        QCOMPARE(p.m_pReadProblem->text(), problem);
    QCOMPARE(bool(p.IsModified()), modified);
    // The test button follows the send switch: a row that opens with sending off must find it
    // disabled.
    QCOMPARE(p.m_pTestEmail->isEnabled(), checks[0]);
    s.sheet.PressButton(PSBTN_CANCEL);
}

void TestNotification::mailAccountDefaults_data()
{
    QTest::addColumn<QString>("serverSmtp");
    QTest::addColumn<QStringList>("account"); // SMTP Server, POP3 Server, SMTP Display Name, SMTP Email Address
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("smtp");
    QTest::addColumn<QString>("from");

    QTest::newRow("account fills the empty SMTP server and From")
        << "" << QStringList{"smtp.corp.example", "", "Ann Admin", "ann@corp.example"} << "" << "smtp.corp.example"
        << "Ann Admin<ann@corp.example>";
    // Without a display name the address keeps its angle brackets.
    QTest::newRow("address without a name") << "" << QStringList{"smtp.corp.example", "", "", "ann@corp.example"}
                                            << "" << "smtp.corp.example" << "<ann@corp.example>";
    // A POP3 server is reported in a box but not used for sending, so the SMTP field stays empty.
    // With no address in the account, From stays the host's.
    QTest::newRow("only a POP3 server") << "" << QStringList{"", "pop.corp.example", "", ""}
                                        << "A POP3 Server is found on registry with name: pop.corp.example" << ""
                                        << "Backup Robot<robot@corp.example>";
    // An SMTP server on the host keeps the account out altogether, From included.
    QTest::newRow("the server's SMTP server wins")
        << "mail.corp.example" << QStringList{"smtp.corp.example", "", "Ann Admin", "ann@corp.example"} << ""
        << "mail.corp.example" << "Backup Robot<robot@corp.example>";
}

// Writes a default mail account to the registry and opens the sheet, which takes values from it
// only when the host's SMTP server is empty.
void TestNotification::mailAccountDefaults()
{
    QFETCH(QString, serverSmtp);
    QFETCH(QStringList, account);
    QFETCH(QString, box);
    QFETCH(QString, smtp);
    QFETCH(QString, from);
    setUpLab([&](HostBuilder& h) { h.with([&](LabHost& lh) { lh.notification.smtpServer = serverSmtp; }); });
    const QString accounts = QString::fromLatin1(kAccounts);
    // The account is found in two steps: this value names it, and its settings lie in the key
    // Accounts\Work below.
    setAccountValue(accounts, "Default Mail Account", QStringLiteral("Work"));
    const QString key = accounts + QStringLiteral("\\Accounts\\Work");
    // Same order as the row's account column, as the loop goes through both with one index.
    const char* const names[] = {"SMTP Server", "POP3 Server", "SMTP Display Name", "SMTP Email Address"};
    // An empty entry is not written at all, so it stands for a value the account does not have.
    for (int i = 0; i < 4; ++i)
        if (!account[i].isEmpty())
            setAccountValue(key, names[i], account[i]);
    MsgResponder responder;
    if (!box.isEmpty())
        responder.expect(box);
    Sheet s(m_sim->connection());
    s.sheet.open();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(s.page.m_pSmtpServer->text(), smtp);
    QCOMPARE(s.page.m_pFrom->text(), from);
    s.sheet.PressButton(PSBTN_CANCEL);
}

void TestNotification::okAfterAFailedRead_data()
{
    QTest::addColumn<QString>("faultMethod");
    QTest::addColumn<bool>("userChanges");
    QTest::addColumn<int>("answer"); // to the question; 0: none asked
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("written");

    // Either failing call has to protect the settings in the same way, so each one gets the same
    // three rows: OK without a change, and a change answered with No and with Yes.
    for (const char* method : {"GetNotificationSettings", "GetStorageNotification"}) {
        // A QByteArray, so that the row name can be put together with +.
        const QByteArray m(method);
        QTest::newRow(m + ", plain OK") << QString::fromLatin1(method) << false << 0 << true << false;
        // No refuses the OK: the sheet stays open with the typed text and nothing is written.
        QTest::newRow(m + ", changed, No") << QString::fromLatin1(method) << true << int(IDNO) << false << false;
        QTest::newRow(m + ", changed, Yes") << QString::fromLatin1(method) << true << int(IDYES) << true << true;
    }
}

// After a failed read the page shows defaults, and saving those would overwrite good settings on
// the host. An untouched page therefore closes without writing, and a changed one asks first.
void TestNotification::okAfterAFailedRead()
{
    QFETCH(QString, faultMethod);
    QFETCH(bool, userChanges);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, written);
    // The fault has no text of its own here, so the box is compared by its prefix only.
    setUpLab([&](HostBuilder& h) { h.fault(faultMethod, E_FAIL); });
    MsgResponder responder;
    // Only the failed e-mail read brings up a box. A failed storage read is told by the note on
    // the page.
    if (faultMethod == QLatin1String("GetNotificationSettings"))
        responder.expectPrefix(kReadFailed);
    // Both real answers are nonzero, so 0 can mean that no question is expected.
    if (answer)
        responder.expect(QStringLiteral("The notification settings could not be read from the Kovarin server, so "
                                        "saving writes the settings shown here over all of the server's "
                                        "notification settings.\n\nDo you want to save them?"),
                         answer);
    Sheet s(m_sim->connection());
    s.sheet.open();
    if (userChanges) {
        s.page.m_pTo->setText(QStringLiteral("new@corp.example"));
        // setText() does not send textEdited, which Qt keeps for typing by the user. The signal is
        // sent by hand so that the page takes the new text as the user's change.
        Q_EMIT s.page.m_pTo->textEdited(s.page.m_pTo->text());
    }
    QCOMPARE(s.ok(), closes);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    const KVR_NOTIFICATION_SETTINGS now = host().notification;
    if (written) {
        QCOMPARE(now.to, QStringLiteral("new@corp.example"));
    } else {
        // The server's settings, switches included, are as they were.
        QCOMPARE(now.to, stored().to);
        // These are 1 on the host but shown off after the matching failed read, so a write of the
        // page's defaults would turn them to 0.
        QCOMPARE(now.sendEmail, 1);
        QCOMPARE(now.logToSyslog, 1);
        QCOMPARE(now.sendVantrel, 1);
    }
    if (!closes)
        s.sheet.PressButton(PSBTN_CANCEL);
}

// A fully read page counts as changed, so OK writes it without any sign of typing.
void TestNotification::applyWritesThePageAndTheServerName()
{
    // The name is cleared on the host first. Finding it there afterwards proves that the page
    // filled it in and did not merely leave it.
    setUpLab([](HostBuilder& h) { h.with([](LabHost& lh) { lh.notification.exchangeServer.clear(); }); });
    Sheet s(m_sim->connection());
    s.sheet.open();
    // Syslog off takes Vantrel with it.
    s.page.m_pSyslog->click();
    // Separators, quotes and angle brackets have to reach the host exactly as typed.
    s.page.m_pTo->setText(QStringLiteral("ops@corp.example; \"x\" <y@corp.example>"));
    MsgResponder responder;
    QVERIFY(s.ok());
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    const KVR_NOTIFICATION_SETTINGS n = host().notification;
    QCOMPARE(n.to, QStringLiteral("ops@corp.example; \"x\" <y@corp.example>"));
    QCOMPARE(n.exchangeServer, kServer);
    QCOMPARE(n.smtpServer, stored().smtpServer);
    QCOMPARE(n.sendEmail, 1);
    // The test does not touch verbose results or the failure-only setting, so their stored values
    // 1 and 0 must survive the write.
    QCOMPARE(n.verboseResults, 1u);
    QCOMPARE(n.onlyOnFailure, 0);
    // The baseline is 1, 1, 1. The single click on syslog brings all three to 0.
    QCOMPARE(QList<int>({n.logToSyslog, n.sendVantrel, n.vantrelOnFailureOnly}), QList<int>({0, 0, 0}));
}

// A refused write must keep the sheet open and show the host's reason, so that the user can see
// why and try again.
void TestNotification::applyFailureShowsTheServersError()
{
    setUpLab([](HostBuilder& h) {
        // E_ACCESSDENIED appears in the box as 0x80070005, followed by the text given here.
        h.fault(QStringLiteral("SetNotificationSettings"), E_ACCESSDENIED,
                QStringLiteral("Only administrators of EXCH01 may change the notification settings."));
    });
    Sheet s(m_sim->connection());
    s.sheet.open();
    MsgResponder responder;
    responder.expect(QStringLiteral("Failed to save email notification settings to Kovarin on server EXCH01\n\nError "
                                    "Code: 0x80070005\n\nOnly administrators of EXCH01 may change the notification "
                                    "settings."));
    QVERIFY(!s.ok());
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    s.sheet.PressButton(PSBTN_CANCEL);
}

void TestNotification::noServerIsNeverCalled()
{
    // Opened without a server: the defaults, no call.
    setUpLab();
    // Clears only the pointer in the connection's state. The lab stays, so host() can still be
    // asked below.
    EditState(*m_sim->connection(), [](CConnectionState& st) { st.m_pServer = nullptr; });
    {
        // The block ends this responder and its sheet before the second half sets up its own.
        MsgResponder responder;
        responder.expect(kNoServer);
        Sheet s(m_sim->connection());
        s.sheet.open();
        QCOMPARE(s.page.m_pTo->text(), QString());
        QVERIFY(!s.page.SettingsRead() && !s.page.StorageRead());
        QVERIFY(s.ok()); // nothing read, nothing changed: nothing to write
        QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    }

    // The server goes while the sheet is open: Apply and the test e-mail refuse.
    EditState(*m_sim->connection(), [](CConnectionState& st) { st.m_pServer = CreateSimServer(kServer); });
    // This sheet opens with a server and reads everything, so its OK does try to write, unlike the
    // one above.
    Sheet s(m_sim->connection());
    s.sheet.open();
    EditState(*m_sim->connection(), [](CConnectionState& st) { st.m_pServer = nullptr; });
    MsgResponder responder;
    // One box for the click on the test button and one for OK.
    responder.expect(kNoServer).expect(kNoServer);
    s.page.m_pTestEmail->click();
    QVERIFY(!s.ok());
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    // The refused test e-mail must not have reached the host either.
    QVERIFY(host().testMails.empty());
    s.sheet.PressButton(PSBTN_CANCEL);
}

void TestNotification::switchRules_data()
{
    // Each row is a single click on a page where stored() has all three boxes on, so the click
    // always turns a box off.
    QTest::addColumn<QString>("click"); // object name
    QTest::addColumn<QList<bool>>("checked"); // syslog, vantrel, on failure only
    QTest::addColumn<QList<bool>>("enabled"); // vantrel, on failure only
    // Switching syslog off clears and disables everything below it.
    QTest::newRow("syslog off") << "check1159" << QList<bool>{false, false, false} << QList<bool>{false, false};
    // Vantrel itself stays enabled so that it can be turned on again. Only the box that depends on
    // it is disabled.
    QTest::newRow("Vantrel off") << "check1160" << QList<bool>{true, false, false} << QList<bool>{true, false};
    QTest::newRow("on failure only off") << "check1283" << QList<bool>{true, true, false} << QList<bool>{true, true};
}

void TestNotification::switchRules()
{
    QFETCH(QString, click);
    QFETCH(QList<bool>, checked);
    QFETCH(QList<bool>, enabled);
    setUpLab();
    Sheet s(m_sim->connection());
    s.sheet.open();
    CEmailPage& p = s.page;
    // click() and not setChecked(), so that the box acts as it does for a user.
    p.findChild<QCheckBox*>(click)->click();
    QCOMPARE((QList<bool>{p.m_pSyslog->isChecked(), p.m_pVantrel->isChecked(), p.m_pVantrelOnFailureOnly->isChecked()}),
             checked);
    QCOMPARE((QList<bool>{p.m_pVantrel->isEnabled(), p.m_pVantrelOnFailureOnly->isEnabled()}), enabled);
    s.sheet.PressButton(PSBTN_CANCEL);
}

// Works on the dialog alone, without a lab and without showing it. That is why it checks enabled
// and checked states and never visibility.
void TestNotification::verboseResultsAreNeverAttached()
{
    CEmailAdv2Dlg dlg;
    dlg.m_nResults = 0;
    dlg.m_bAttachReport = true;
    // The members are set first, because OnInitDialog() fills the controls from them.
    dlg.OnInitDialog();
    QVERIFY(dlg.m_pAttach->isEnabled() && dlg.m_pAttach->isChecked());
    dlg.m_pVerbose->click();
    QVERIFY(!dlg.m_pAttach->isEnabled());
    QVERIFY(!dlg.m_pAttach->isChecked());
    // Going back to the summary offers the attachment again but does not restore the old check
    // mark, so the user has to choose it anew.
    dlg.m_pSummary->click();
    QVERIFY(dlg.m_pAttach->isEnabled());
    QVERIFY(!dlg.m_pAttach->isChecked());
    // accept() copies the controls back to the members. m_bAttachReport began as true and must
    // come out false.
    dlg.accept();
    QCOMPARE(dlg.m_nResults, 0);
    QVERIFY(!dlg.m_bAttachReport);

    // Opened on verbose results, attaching is not offered.
    CEmailAdv2Dlg verbose;
    verbose.m_nResults = 1;
    verbose.OnInitDialog();
    QVERIFY(verbose.m_pVerbose->isChecked());
    QVERIFY(!verbose.m_pAttach->isEnabled());
}

void TestNotification::testEmailIsRecordedByTheHost_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("smtp");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("sentFrom"); // empty: nothing recorded
    QTest::addColumn<QString>("sentSubject");

    QTest::newRow("page's texts") << "Robot<r@corp.example>" << "Check" << "mail.corp.example" << "a@corp.example"
                                  << "Test message sent." << "Robot<r@corp.example>" << "Check";
    // The fallbacks are put into the mail only. The test mail's default subject also differs from
    // the one the page shows on opening.
    QTest::newRow("empty From and Subject") << "" << "" << "mail.corp.example" << "a@corp.example"
                                            << "Test message sent." << "KVRAutoSender"
                                            << "Kovarin for Exchange Test E-mail";
    // An address is text to send, whatever it looks like.
    QTest::newRow("address that looks like a command")
        << "" << "" << "mail.corp.example" << "$(rm -rf /); <b>x</b>@corp.example" << "Test message sent."
        << "KVRAutoSender" << "Kovarin for Exchange Test E-mail";
    // 0x80070057 is E_INVALIDARG. A refused mail leaves no record, which the empty sentFrom stands
    // for.
    QTest::newRow("server refuses") << "" << "" << "" << "a@corp.example"
                                    << "Failed to send a test email.\n\nError Code: 0x80070057\n\nNo SMTP server is "
                                       "given, so computer EXCH01 cannot send the e-mail."
                                    << "" << "";
}

// Sends a test e-mail with the texts on the page and compares what the host recorded, first in
// memory and then as read back from disk.
void TestNotification::testEmailIsRecordedByTheHost()
{
    QFETCH(QString, from);
    QFETCH(QString, subject);
    QFETCH(QString, smtp);
    QFETCH(QString, to);
    QFETCH(QString, box);
    QFETCH(QString, sentFrom);
    QFETCH(QString, sentSubject);
    setUpLab();
    Sheet s(m_sim->connection());
    s.sheet.open();
    CEmailPage& p = s.page;
    // Typed after opening, since opening fills these fields from the host.
    p.m_pFrom->setText(from);
    p.m_pSubject->setText(subject);
    p.m_pSmtpServer->setText(smtp);
    p.m_pTo->setText(to);
    MsgResponder responder;
    responder.expect(box);
    // One second of slack here and one at the upper end keep rounding of the recorded time from
    // failing the test.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    p.m_pTestEmail->click();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    // The page's own fields stay as typed.
    QCOMPARE(p.m_pFrom->text(), from);
    QCOMPARE(p.m_pSubject->text(), subject);

    const std::vector<LabTestMail> mails = host().testMails;
    QCOMPARE(int(mails.size()), sentFrom.isEmpty() ? 0 : 1);
    if (!sentFrom.isEmpty()) {
        QCOMPARE(mails[0].from, sentFrom);
        QCOMPARE(mails[0].subject, sentSubject);
        // The recipient text must arrive unchanged, also for the row full of shell and HTML
        // characters.
        QCOMPARE(mails[0].to, to);
        QCOMPARE(mails[0].smtpServer, smtp);
        QCOMPARE(mails[0].body, QStringLiteral("This message is sent automatically from Kovarin for Exchange for "
                                               "testing.\r\nPlease don't reply to this autosend email."));
        QVERIFY(mails[0].at >= before && mails[0].at <= QDateTime::currentDateTime().addSecs(1));
        // Kept in lab.json, where a user or another program finds it.
        QString error;
        // A second Lab opened on the same folder reads the files again, so this checks what was
        // saved and not what m_sim holds in memory.
        const std::shared_ptr<Lab> reread = Lab::open(m_sim->lab().root(), &error);
        QVERIFY2(reread, qPrintable(error));
        const std::vector<LabTestMail> kept = reread->host(kServer)->testMails;
        QCOMPARE(int(kept.size()), 1);
        QCOMPARE(kept[0].to, to);
        QCOMPARE(kept[0].body, mails[0].body);
        // The time must come back equal, so saving may not drop any of the precision the record
        // has in memory.
        QCOMPARE(kept[0].at, mails[0].at);
    }
    // The settings themselves are not touched by a test e-mail.
    QCOMPARE(host().notification.to, stored().to);
    s.sheet.PressButton(PSBTN_CANCEL);
}

// Supplies main() with an application object, which widgets need. The .moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestNotification)
#include "tst_notification.moc"
