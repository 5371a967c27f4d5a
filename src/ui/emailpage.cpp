/*
 * Shows and saves the notification settings for e-mail, syslog and Vantrel on a property page,
 * with a small modal dialog for the advanced e-mail choices. When the page opens, two separate
 * reads from the server fill the members, and m_bSettingsRead and m_bStorageRead record which of
 * them worked. The switches depend on one another, so handlers pull the widgets into the members,
 * apply the rules and push the result back. Apply sends everything in a single settings object;
 * the two read flags and m_bUserChanged decide whether it is sent at all or only after a question.
 */
#include "ui/emailpage.h"

#include "connection/serverconnection.h"
#include "platform/registry/registry.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const char* const kNoServerText = "Invalid Kovarin sever pointer.";
// This sender and the subject below fill empty fields of the test mail only; SendSettings stores
// empty fields as they are.
const char* const kDefaultFrom = "KVRAutoSender";
const char* const kTestSubject = "Kovarin for Exchange Test E-mail";
const char* const kTestBody = "This message is sent automatically from Kovarin for Exchange for testing.\r\nPlease "
                              "don't reply to this autosend email.";
const char* const kAccountsKey = "Software\\Microsoft\\Internet Account Manager";

// A mail account value longer than this many bytes is not taken.
constexpr DWORD kAccountValueBytes = 512;

// The number becomes part of the object name: 1031 gives "edit1031".
QLineEdit* edit(QWidget* page, int id)
{
    auto* e = new QLineEdit(page);
    e->setObjectName(QStringLiteral("edit%1").arg(id));
    return e;
}

QCheckBox* check(QWidget* page, int id, const char* text)
{
    auto* c = new QCheckBox(QString::fromLatin1(text), page);
    c->setObjectName(QStringLiteral("check%1").arg(id));
    return c;
}

// A string value of a key of the current user; empty when absent or too long.
QString accountValue(HKEY key, const char* name)
{
    RegData data;
    DWORD type = 0;
    // Goes in as the size limit for the query; a value that does not fit makes the query fail.
    DWORD size = kAccountValueBytes;
    if (RegQueryValueEx(key, QString::fromLatin1(name), &type, &data, &size) != ERROR_SUCCESS)
        return QString();
    // Both tests are needed: the type can be right while the variant holds something else, and
    // std::get would then throw. A REG_EXPAND_SZ value is returned as stored, with no expansion
    // done here.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || !std::holds_alternative<QString>(data))
        return QString();
    return std::get<QString>(data);
}

} // namespace

// --- the advanced settings ------------------------------------------------

CEmailAdv2Dlg::CEmailAdv2Dlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Advanced Event Notification Settings"));
    // Radio buttons under one parent exclude each other, so checking one clears the other without
    // further code.
    m_pSummary = new QRadioButton(QStringLiteral("Send operation results &summary"), this);
    m_pSummary->setObjectName(QStringLiteral("radio1156"));
    m_pVerbose = new QRadioButton(QStringLiteral("Send &verbose operation results"), this);
    m_pVerbose->setObjectName(QStringLiteral("radio1155"));
    m_pAttach = check(this, 1153, "&Attach the operation report");
    m_pOnlyOnFailure = check(this, 1154, "Send e-mail only on operation &failure");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(m_pSummary), static_cast<QWidget*>(m_pVerbose),
                       static_cast<QWidget*>(m_pAttach), static_cast<QWidget*>(m_pOnlyOnFailure)})
        layout->addWidget(w);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEmailAdv2Dlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // clicked comes from the user's action and not from setChecked, so the UpdateData(0) in
    // OnVerbose does not call these slots again.
    connect(m_pSummary, &QRadioButton::clicked, this, &CEmailAdv2Dlg::OnSummary);
    connect(m_pVerbose, &QRadioButton::clicked, this, &CEmailAdv2Dlg::OnVerbose);
}

void CEmailAdv2Dlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, m_pAttach, m_bAttachReport);
    DDX_Check(pDX, m_pOnlyOnFailure, m_bOnlyOnFailure);
    // The position in this list is the value of m_nResults: 0 for the summary, 1 for verbose.
    // SendSettings passes the same number to the server, so the order must stay.
    DDX_Radio(pDX, {m_pSummary, m_pVerbose}, m_nResults);
}

BOOL CEmailAdv2Dlg::OnInitDialog()
{
    UpdateData(0);
    // Applies the rule of OnVerbose to the loaded state, as no click has happened yet.
    m_pAttach->setEnabled(m_nResults != 1);
    return TRUE_;
}

// The caller sets m_nResults and the two flags beforehand, because they are pushed to the widgets
// here before the dialog shows.
int CEmailAdv2Dlg::DoModal()
{
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Only makes the box available again. A tick that OnVerbose cleared does not come back: attach
// ticked, then verbose, then summary leaves it enabled and empty.
void CEmailAdv2Dlg::OnSummary() { m_pAttach->setEnabled(true); }

void CEmailAdv2Dlg::OnVerbose()
{
    // A verbose report is never attached.
    UpdateData(TRUE_);
    // Set after the widgets were read, so the failure switch keeps the user's choice when
    // everything is pushed back.
    m_nResults = 1;
    m_bAttachReport = false;
    m_pAttach->setEnabled(false);
    UpdateData(0);
}

// The caller reads the members after the dialog closes, so they must take over the widgets' state
// before it does.
void CEmailAdv2Dlg::accept()
{
    if (UpdateData(TRUE_))
        QDialog::accept();
}

// --- the page -------------------------------------------------------------

CEmailPage::CEmailPage(CServerConnection* connection)
    : CPropertyPage(QStringLiteral("SMTP Mail, Syslog and Vantrel Setup")), m_pConnection(connection)
{
    m_pSmtpServer = edit(this, 1031);
    m_pFrom = edit(this, 1032);
    m_pTo = edit(this, 1034);
    m_pSubject = edit(this, 1037);
    m_pSendEmail = check(this, 1226, "&Send e-mail notification");
    m_pSyslog = check(this, 1159, "Log Kovarin events to storage system &syslog");
    m_pVantrel = check(this, 1160, "Send &Vantrel notification");
    m_pVantrelOnFailureOnly = check(this, 1283, "On failure only");
    m_pTestEmail = new QPushButton(QStringLiteral("Send a Test &E-mail"), this);
    m_pTestEmail->setObjectName(QStringLiteral("button1157"));
    m_pAdvanced = new QPushButton(QStringLiteral("&Advanced..."), this);
    m_pAdvanced->setObjectName(QStringLiteral("button1158"));
    m_pReadProblem = new QLabel(this);
    // Plain text keeps QLabel from interpreting the message as markup.
    m_pReadProblem->setTextFormat(Qt::PlainText);
    m_pReadProblem->setWordWrap(true);
    m_pReadProblem->hide();

    auto* mail = new QGroupBox(QStringLiteral("E-mail notification"), this);
    auto* grid = new QGridLayout(mail);
    grid->addWidget(m_pSendEmail, 0, 0, 1, 2);
    // Row 0 holds the send switch. The four fields take rows 1 to 4, the note row 5, and row ends
    // at 6 for the buttons.
    int row = 1;
    for (auto [text, e] : {std::pair{"SMTP se&rver:", m_pSmtpServer}, std::pair{"&From:", m_pFrom},
                           std::pair{"&To:", m_pTo}, std::pair{"S&ubject:", m_pSubject}}) {
        auto* label = new QLabel(QString::fromLatin1(text), mail);
        label->setBuddy(e);
        grid->addWidget(label, row, 0);
        grid->addWidget(e, row++, 1);
    }
    auto* note = new QLabel(QStringLiteral("Note: Text will be added to default subject string."), mail);
    grid->addWidget(note, row++, 1);
    auto* mailButtons = new QHBoxLayout;
    mailButtons->addStretch(1);
    mailButtons->addWidget(m_pTestEmail);
    mailButtons->addWidget(m_pAdvanced);
    grid->addLayout(mailButtons, row, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* storage = new QGroupBox(QStringLiteral("Storage system notification"), this);
    auto* storageLayout = new QGridLayout(storage);
    storageLayout->addWidget(m_pSyslog, 0, 0, 1, 2);
    storageLayout->addWidget(m_pVantrel, 1, 0);
    storageLayout->addWidget(m_pVantrelOnFailureOnly, 1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pReadProblem);
    layout->addWidget(mail);
    layout->addWidget(storage);
    layout->addStretch(1);

    // clicked and textEdited fire for the user's input only. The page can therefore fill its
    // widgets through UpdateData(0) without setting m_bUserChanged.
    connect(m_pSendEmail, &QCheckBox::clicked, this, &CEmailPage::OnSendEmail);
    connect(m_pSyslog, &QCheckBox::clicked, this, &CEmailPage::OnSyslog);
    connect(m_pVantrel, &QCheckBox::clicked, this, &CEmailPage::OnVantrel);
    // No other switch depends on this one, so it needs no rules applied and only marks the page as
    // changed.
    connect(m_pVantrelOnFailureOnly, &QCheckBox::clicked, this, &CEmailPage::Changed);
    for (QLineEdit* e : {m_pFrom, m_pSmtpServer, m_pSubject, m_pTo})
        connect(e, &QLineEdit::textEdited, this, &CEmailPage::Changed);
    connect(m_pAdvanced, &QPushButton::clicked, this, &CEmailPage::OnAdvanced);
    connect(m_pTestEmail, &QPushButton::clicked, this, &CEmailPage::OnSendTestEmail);
}

// The result format, the attachment and the failure-only choice for e-mail are absent because
// their widgets belong to the advanced dialog; OnAdvanced carries them over.
void CEmailPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pFrom, m_strFrom);
    DDX_Text(pDX, m_pSmtpServer, m_strSmtpServer);
    DDX_Text(pDX, m_pSubject, m_strSubject);
    DDX_Text(pDX, m_pTo, m_strTo);
    DDX_Check(pDX, m_pSendEmail, m_bSendEmail);
    DDX_Check(pDX, m_pSyslog, m_bSyslog);
    DDX_Check(pDX, m_pVantrel, m_bVantrel);
    DDX_Check(pDX, m_pVantrelOnFailureOnly, m_bVantrelOnFailureOnly);
}

// Shows the message itself, so callers simply return on false. The same text covers a missing
// connection, a failed cluster check and a missing server object.
bool CEmailPage::ServerReady()
{
    // The check may reconnect to the group's new node: the server is read after it.
    if (m_pConnection && m_pConnection->CheckClusterGroup() && m_pConnection->Server())
        return true;
    KvrMessageBox(QString::fromLatin1(kNoServerText));
    return false;
}

// The caller has to free the settings object the server hands out, so both the failure branch and
// the end of the method do it.
void CEmailPage::ReadServerSettings()
{
    if (!ServerReady())
        return;
    KVR_NOTIFICATION_SETTINGS* settings = nullptr;
    const HRESULT hr = m_pConnection->Server()->GetNotificationSettings(&settings);
    if (FAILED(hr)) {
        FreeNotificationSettings(settings);
        m_pConnection->ShowServerError(
            QString::asprintf("Failed to get email notification settings from Kovarin on server %ls",
                              qUtf16Printable(m_pConnection->ServerName())),
            hr);
        return;
    }
    // Success without an object leaves m_bSettingsRead false, so the page treats the settings as
    // unread.
    if (!settings)
        return;
    // An empty string from the server does not replace the member. If the SMTP server is still
    // empty afterwards, OnInitDialog looks for a mail account.
    for (auto [from, to] : {std::pair{&settings->from, &m_strFrom}, std::pair{&settings->smtpServer, &m_strSmtpServer},
                            std::pair{&settings->subject, &m_strSubject}, std::pair{&settings->to, &m_strTo}}) {
        if (!from->isEmpty())
            *to = *from;
    }
    m_bSendEmail = settings->sendEmail != 0;
    // Anything other than 1 becomes 0, the summary, so the value is always a valid position for
    // the radio buttons: 7 from the server shows as summary.
    m_nResults = settings->verboseResults == 1 ? 1 : 0;
    m_bAttachReport = settings->attachReport != 0;
    m_bOnlyOnFailure = settings->onlyOnFailure != 0;
    m_bSettingsRead = true;
    // Comes last because the pairs above point into this object.
    FreeNotificationSettings(settings);
}

// Works in two steps: one value names the default account, and that name is the subkey under
// Accounts holding its data. An account called 00000001 is read from ...\Internet Account
// Manager\Accounts\00000001. A missing key or name ends the search quietly and leaves the members
// alone.
void CEmailPage::LoadMailAccountDefaults()
{
    const QString accounts = QString::fromLatin1(kAccountsKey);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, accounts, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const QString account = accountValue(key, "Default Mail Account");
    // Closed before the variable is reused for the account's own key, or the first handle would be
    // lost.
    RegCloseKey(key);
    if (account.isEmpty())
        return;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, accounts + QStringLiteral("\\Accounts\\") + account, KEY_READ, &key)
        != ERROR_SUCCESS)
        return;
    const QString smtp = accountValue(key, "SMTP Server");
    if (!smtp.isEmpty()) {
        m_strSmtpServer = smtp;
    } else if (const QString pop3 = accountValue(key, "POP3 Server"); !pop3.isEmpty()) {
        // A POP3 server is for fetching mail and cannot serve as the SMTP server, so it is only
        // mentioned and the field stays empty.
        KvrMessageBox(QString::asprintf("A POP3 Server is found on registry with name: %ls", qUtf16Printable(pop3)));
    }
    const QString name = accountValue(key, "SMTP Display Name");
    const QString address = accountValue(key, "SMTP Email Address");
    RegCloseKey(key);
    // Gives the form name<address>; without a display name only <address> remains. Without an
    // address From is not touched, since a name alone is no sender.
    if (!address.isEmpty())
        m_strFrom = name + QLatin1Char('<') + address + QLatin1Char('>');
}

// The send switch itself is not in the list, so the user can always turn the fields back on with
// it.
void CEmailPage::EnableEmailFields(BOOL enable)
{
    for (QWidget* w : {static_cast<QWidget*>(m_pAdvanced), static_cast<QWidget*>(m_pFrom),
                       static_cast<QWidget*>(m_pSmtpServer), static_cast<QWidget*>(m_pSubject),
                       static_cast<QWidget*>(m_pTo), static_cast<QWidget*>(m_pTestEmail)})
        w->setEnabled(enable != 0);
}

// The last text is also chosen when both reads worked, but the label is hidden then, so it is not
// seen. Called after each change of the flags: once the page is filled and again after a save.
void CEmailPage::ShowReadProblem()
{
    const char* what = !m_bSettingsRead && !m_bStorageRead ? "The notification settings"
                       : !m_bSettingsRead                  ? "The e-mail notification settings"
                                                           : "The storage notification settings";
    m_pReadProblem->setText(QString::asprintf("%s could not be read from the Kovarin server; the settings shown "
                                              "are defaults.",
                                              what));
    m_pReadProblem->setVisible(!m_bSettingsRead || !m_bStorageRead);
}

// Server values come first, and the mail account is consulted only when they leave no SMTP server.
// SetModified is called here directly rather than through Changed, so m_bUserChanged still tells
// whether the user did something.
BOOL CEmailPage::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    ReadServerSettings();
    if (m_strSmtpServer.isEmpty())
        LoadMailAccountDefaults();
    UpdateData(0);
    EnableEmailFields(m_bSendEmail ? TRUE_ : 0);
    // Asks for the server without ServerReady, which has already run and shown its message in
    // ReadServerSettings. With no server m_bStorageRead is not set here.
    if (m_pConnection && m_pConnection->Server()) {
        BOOL syslog = 0, vantrel = 0, onFailureOnly = 0;
        const HRESULT hr =
            m_pConnection->Server()->GetStorageNotification(m_pConnection->ServerName(), &syslog, &vantrel, &onFailureOnly);
        m_bStorageRead = SUCCEEDED(hr);
        // Unknown switches stay off, so nothing is switched on by a plain OK.
        m_bSyslog = m_bStorageRead && syslog;
        m_bVantrel = m_bStorageRead && vantrel;
        m_bVantrelOnFailureOnly = m_bStorageRead && onFailureOnly;
    }
    // Must come before ApplySwitchRules, which begins by reading the widgets and would otherwise
    // replace the values just loaded with the old state of the boxes.
    UpdateData(0);
    ApplySwitchRules();
    ShowReadProblem();
    // With everything read, OK and Apply always send what the page shows.
    if (m_bSettingsRead && m_bStorageRead)
        SetModified();
    return TRUE_;
}

// Vantrel needs syslog, and its failure-only switch needs Vantrel. Testing in that order lets one
// change run through: with all three on, clearing syslog clears and disables the other two.
// Ticking syslog again enables Vantrel but leaves it off.
void CEmailPage::ApplySwitchRules()
{
    UpdateData(TRUE_);
    if (!m_bSyslog)
        m_bVantrel = false;
    if (!m_bVantrel)
        m_bVantrelOnFailureOnly = false;
    m_pVantrel->setEnabled(m_bSyslog);
    m_pVantrelOnFailureOnly->setEnabled(m_bVantrel);
    UpdateData(0);
}

void CEmailPage::Changed()
{
    // Tells the user's edits from the SetModified call made on loading. SendSettings relies on it
    // when a read has failed, and nothing here resets it.
    m_bUserChanged = true;
    SetModified();
}

void CEmailPage::OnSendEmail()
{
    // The box has already changed when the click arrives, so the member must be refreshed before
    // it decides about the fields.
    UpdateData(TRUE_);
    EnableEmailFields(m_bSendEmail ? TRUE_ : 0);
    Changed();
}

void CEmailPage::OnSyslog()
{
    // Reads the widgets itself, so no UpdateData is needed before it.
    ApplySwitchRules();
    Changed();
}

void CEmailPage::OnVantrel()
{
    ApplySwitchRules();
    Changed();
}

void CEmailPage::OnAdvanced()
{
    // The dialog works on copies, so Cancel drops even what OnVerbose changed in them. OK only
    // updates the page's members; the server gets them with the next Apply.
    CEmailAdv2Dlg dlg(this);
    dlg.m_nResults = m_nResults;
    dlg.m_bAttachReport = m_bAttachReport;
    dlg.m_bOnlyOnFailure = m_bOnlyOnFailure;
    if (dlg.DoModal() != IDOK)
        return;
    m_nResults = dlg.m_nResults;
    m_bAttachReport = dlg.m_bAttachReport;
    m_bOnlyOnFailure = dlg.m_bOnlyOnFailure;
    Changed();
}

// Tests the values in the edits as they stand, saved or not, and stores nothing.
void CEmailPage::OnSendTestEmail()
{
    UpdateData(TRUE_);
    if (!ServerReady())
        return;
    HRESULT hr = S_OK;
    {
        // The inner block ends the wait cursor before a message box appears; hr is declared
        // outside it for that reason.
        CWaitCursor wait;
        auto* settings = new KVR_NOTIFICATION_SETTINGS;
        settings->sendEmail = 1;
        settings->onlyOnFailure = 0;
        settings->smtpServer = m_strSmtpServer;
        settings->to = m_strTo;
        settings->from = m_strFrom.isEmpty() ? QString::fromLatin1(kDefaultFrom) : m_strFrom;
        settings->subject = m_strSubject.isEmpty() ? QString::fromLatin1(kTestSubject) : m_strSubject;
        hr = m_pConnection->Server()->SendTestMail(settings, QString(), QString::fromLatin1(kTestBody), 1);
        FreeNotificationSettings(settings);
    }
    if (FAILED(hr)) {
        m_pConnection->ShowServerError(QStringLiteral("Failed to send a test email."), hr);
        return;
    }
    KvrMessageBox(QStringLiteral("Test message sent."), MB_OK | MB_ICONINFORMATION);
}

// True means the page may go on, not that something was sent: with a failed read and no edit by
// the user it returns true without calling the server.
bool CEmailPage::SendSettings()
{
    if (!UpdateData(TRUE_))
        return false;
    // What could not be read is not written over the server's settings
    // unless the user changed the page and says so.
    if (!m_bSettingsRead || !m_bStorageRead) {
        if (!m_bUserChanged)
            return true;
        // MB_DEFBUTTON2 puts the default on No, so pressing Enter does not overwrite the server's
        // settings.
        if (KvrMessageBox(QStringLiteral("The notification settings could not be read from the Kovarin server, so "
                                         "saving writes the settings shown here over all of the server's "
                                         "notification settings.\n\nDo you want to save them?"),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return false;
    }
    // Checked after the question, right before the server is used, because the server object may
    // be replaced by the check.
    if (!ServerReady())
        return false;
    auto* settings = new KVR_NOTIFICATION_SETTINGS;
    settings->sendEmail = m_bSendEmail ? 1 : 0;
    settings->onlyOnFailure = m_bOnlyOnFailure ? 1 : 0;
    settings->smtpServer = m_strSmtpServer;
    settings->to = m_strTo;
    settings->from = m_strFrom;
    settings->subject = m_strSubject;
    settings->verboseResults = DWORD(m_nResults);
    settings->attachReport = m_bAttachReport ? 1 : 0;
    // The same name that OnInitDialog passes when it reads the storage switches.
    settings->exchangeServer = m_pConnection->ServerName();
    settings->logToSyslog = m_bSyslog ? 1 : 0;
    settings->sendVantrel = m_bVantrel ? 1 : 0;
    settings->vantrelOnFailureOnly = m_bVantrelOnFailureOnly ? 1 : 0;
    const HRESULT hr = m_pConnection->Server()->SetNotificationSettings(settings);
    // Freed before the result is looked at, so both ways out are covered.
    FreeNotificationSettings(settings);
    if (FAILED(hr)) {
        m_pConnection->ShowServerError(
            QString::asprintf("Failed to save email notification settings to Kovarin on server %ls",
                              qUtf16Printable(m_pConnection->ServerName())),
            hr);
        return false;
    }
    // The server holds what the page shows now.
    m_bSettingsRead = m_bStorageRead = true;
    ShowReadProblem();
    return true;
}

// The base class step runs only after SendSettings agreed; a failure or a No returns 0 instead.
BOOL CEmailPage::OnApply()
{
    if (!SendSettings())
        return 0;
    return CPropertyPage::OnApply();
}

void RunNotificationSheet(CServerConnection* connection, QWidget* parent)
{
    // Declared before the sheet, so the page is destroyed after it; the sheet is given only a
    // pointer. The result of DoModal is not needed, because saving happens in the page's OnApply.
    CEmailPage page(connection);
    CPropertySheet sheet(QStringLiteral("Auto Notification Settings"), parent);
    sheet.AddPage(&page);
    sheet.DoModal();
}
