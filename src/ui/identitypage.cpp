/*
 * Reads and changes the account the server runs as: the "RunAs" value under the application id
 * key, the password in the LSA private data and the batch logon right. OnInitDialog takes the
 * account from the registry; OnApply reads the controls through UpdateData and follows one of two
 * paths by m_nAccountChoice. ApplyThisUser checks the input and the credentials, then stores
 * secret, right and "RunAs" in that order, with an Undo record for the steps that fail.
 * ApplyLaunchingUser removes "RunAs" first and the secret second. m_strConfiguredAccount remembers
 * whose password is stored.
 */
#include "ui/identitypage.h"

#include "connection/serverconnection.h"
#include "platform/registry/aregkey.h"
#include "platform/security/accounts.h"
#include "platform/security/lsa.h"
#include "platform/security/sspauth.h"
#include "platform/win/messagebox.h"
#include "ui/accountpickerdlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

const char* const kKovarinAppId = "{626F5A52-BB62-4EC0-A1D0-4A9C1F2CEE03}";

namespace {

const char* const kRunAsValue = "RunAs";
const char* const kBatchLogonRight = "SeBatchLogonRight";
const char* const kNoEntryServer =
    "Cannot find registry entry for Kovarin for Exchange Server.\n\nThe Kovarin server is not installed in this "
    "machine, or is not installed correctly.You might want to reinstall Kovarin for Exchange.";
// Differs from kNoEntryServer only in the lower-case "server". ApplyLaunchingUser shows this one,
// OnInitDialog and ApplyThisUser the other.
const char* const kNoEntryServerLower =
    "Cannot find registry entry for Kovarin for Exchange server.\n\nThe Kovarin server is not installed in this "
    "machine, or is not installed correctly.You might want to reinstall Kovarin for Exchange.";
const char* const kRestartText = "Please restart Kovarin for the change to take effect.";
const char* const kBadFormSlash = "Invalid user account specified.\n\nEnter the user account in 'domain\\user' format "
                                  "or click Browse to select the domain and user name.";
const char* const kBadFormAt = "Invalid user account specified.\n\nEnter the user account in 'domain\\user' or "
                               "'user@domain' format or click Browse to select the domain and user name.";

QString text(const char* s) { return QString::fromLatin1(s); }

// An error of 0 would convert to S_OK and make a failure read as a success, so it becomes E_FAIL.
HRESULT hrOf(DWORD error) { return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error); }

// Reading, storing and deleting the secret go through this name; with another prefix a password
// stored earlier would no longer be found.
QString privateDataName(const QString& appId) { return QStringLiteral("SCM:") + appId; }

} // namespace

const HKEY kKovarinAppIdRoot = HKEY_LOCAL_MACHINE;
QString KovarinAppIdKey() { return QStringLiteral("SOFTWARE\\Classes\\APPID\\") + text(kKovarinAppId); }
QString RunAsPrivateDataName() { return privateDataName(text(kKovarinAppId)); }

// First and last positions are compared to find a repeated separator. "LAB\svc" gives LAB and svc,
// "svc@lab" gives lab and svc. "A\B\c" and "A\b@c" are refused with the slash text, "svc" and
// "a@b@c" with the other one. A refusal sets *message and leaves *domain and *user as they were.
bool SplitRunAsAccount(const QString& account, QString* domain, QString* user, QString* message)
{
    const qsizetype b = account.indexOf(QLatin1Char('\\'));
    const qsizetype b2 = account.lastIndexOf(QLatin1Char('\\'));
    const qsizetype a = account.indexOf(QLatin1Char('@'));
    const qsizetype a2 = account.lastIndexOf(QLatin1Char('@'));
    if (b >= 0 && (b != b2 || a >= 0)) {
        *message = text(kBadFormSlash);
        return false;
    }
    if (b < 0) {
        if (a < 0 || a != a2) {
            *message = text(kBadFormAt);
            return false;
        }
        *user = account.left(a);
        *domain = account.mid(a + 1);
        return true;
    }
    *domain = account.left(b);
    *user = account.mid(b + 1);
    return true;
}

DWORD GetPrincipalSID(const QString& account, SID* sid)
{
    QString domain;
    return LookupAccountName(account, sid, &domain);
}

CIdentityPage::CIdentityPage(CServerConnection* connection, QWidget* parent)
    : CPropertyPage(QStringLiteral("Server Identity"), 0, parent), m_pConnection(connection)
{
    auto* launching = new QRadioButton(QStringLiteral("The &launching user"), this);
    launching->setObjectName(QStringLiteral("radio1134"));
    auto* thisUser = new QRadioButton(QStringLiteral("&This user"), this);
    thisUser->setObjectName(QStringLiteral("radio1135"));
    // The order matters: index 0 is the launching user and 1 this user, the same values as
    // m_nAccountChoice and the ids in the button group.
    m_choice = {launching, thisUser};
    auto* group = new QButtonGroup(this);
    group->addButton(launching, 0);
    group->addButton(thisUser, 1);

    const AccountFields fields = CreateAccountFields(this);
    m_pUser = fields.account;
    m_pUser->setMinimumWidth(260);
    m_pPassword = fields.password;
    m_pConfirm = fields.confirm;
    m_pBrowse = fields.browse;
    ResetPasswordFields();

    auto* userLabel = new QLabel(QStringLiteral("&User:"), this);
    userLabel->setBuddy(m_pUser);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password:"), this);
    passwordLabel->setBuddy(m_pPassword);
    auto* confirmLabel = new QLabel(QStringLiteral("&Confirm password:"), this);
    confirmLabel->setBuddy(m_pConfirm);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 0, 0, 0);
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(m_pUser, 0, 1);
    grid->addWidget(m_pBrowse, 0, 2);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(m_pPassword, 1, 1);
    grid->addWidget(confirmLabel, 2, 0);
    grid->addWidget(m_pConfirm, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(launching);
    layout->addSpacing(6);
    layout->addWidget(thisUser);
    layout->addLayout(grid);
    layout->addStretch(1);

    connect(launching, &QRadioButton::clicked, this, &CIdentityPage::OnLaunchingUser);
    connect(thisUser, &QRadioButton::clicked, this, &CIdentityPage::OnThisUser);
    // textEdited fires for typing but not for setText, so filling in the masks or the account from
    // code does not mark the page changed; OnBrowse calls SetModified itself.
    for (QLineEdit* edit : {m_pUser, m_pPassword, m_pConfirm})
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
    connect(m_pBrowse, &QPushButton::clicked, this, &CIdentityPage::OnBrowse);
}

void CIdentityPage::DoDataExchange(CDataExchange* pDX)
{
    // The password edits are read only by GetPasswordToUse: no member keeps
    // a copy of a password.
    DDX_Radio(pDX, m_choice, m_nAccountChoice);
    DDX_Text(pDX, m_pUser, m_strUser);
}

BOOL CIdentityPage::OnInitDialog()
{
    bool registryMissing = false;
    {
        // Read only: opening the page never makes or changes the key.
        CARegKey key;
        // A key that does not exist is an ordinary state and leaves the choice at the launching
        // user. Another open error shows the box and keeps the account fields disabled until a
        // radio button is clicked.
        const LONG rc = key.Open(kKovarinAppIdRoot, KovarinAppIdKey(), KEY_READ);
        if (rc == ERROR_SUCCESS) {
            QString account;
            if (key.QueryStringValue(text(kRunAsValue), account, true) == ERROR_SUCCESS) {
                m_nAccountChoice = 1;
                m_strUser = account;
                m_strConfiguredAccount = account;
            }
        } else if (rc != ERROR_FILE_NOT_FOUND) {
            KvrMessageBox(text(kNoEntryServer));
            registryMissing = true;
        }
    }
    // m_nAccountChoice and m_strUser have to be set by now: nothing after this call carries them
    // into the controls.
    const BOOL result = CPropertyPage::OnInitDialog();
    EnableAccountFields(m_nAccountChoice == 1 && !registryMissing ? TRUE_ : 0);
    return result;
}

void CIdentityPage::OnLaunchingUser() { EnableAccountFields(0); }
void CIdentityPage::OnThisUser() { EnableAccountFields(TRUE_); }

void CIdentityPage::EnableAccountFields(BOOL enable)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_pUser, m_pPassword, m_pConfirm, m_pBrowse})
        w->setEnabled(enable != 0);
}

void CIdentityPage::OnBrowse()
{
    std::vector<PICKED_ACCOUNT> accounts;
    const HRESULT hr = EnumPickableAccounts(&accounts);
    if (FAILED(hr)) {
        ClearErrorInfo();
        m_pConnection->ShowServerError(QStringLiteral("Failed to open the user browser"), hr);
        return;
    }
    CAccountPickerDlg picker(std::move(accounts), this);
    if (picker.exec() != QDialog::Accepted || picker.m_strAccount.isEmpty())
        return;
    m_strUser = picker.m_strAccount;
    m_pUser->setText(m_strUser);
    SetModified();
}

NTSTATUS CIdentityPage::RetrieveRunAsPassword(const QString& appId, SecretBuffer& out)
{
    // Cleared on entry and again after a failed read, so a failure leaves an empty buffer and not
    // an older password.
    out.clear();
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = LsaOpenPolicy(QString(), POLICY_GET_PRIVATE_INFORMATION, &policy);
    if (status != STATUS_SUCCESS)
        return status;
    status = LsaRetrievePrivateData(policy, privateDataName(appId), &out);
    LsaClose(policy);
    if (status != STATUS_SUCCESS)
        out.clear();
    return status;
}

DWORD CIdentityPage::AddAccountRight(const QString& account, const QString& right, SID* sidOut, bool* added)
{
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = LsaOpenPolicy(QString(), POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy);
    if (status != STATUS_SUCCESS)
        return LsaNtStatusToWinError(status);
    SID sid;
    if (const DWORD error = GetPrincipalSID(account, &sid); error != 0) {
        LsaClose(policy);
        ShowError(QStringLiteral("GetPrincipalSID call failed"), error);
        return error;
    }
    // The rights are listed before the grant, because afterwards the new right could not be told
    // from one held before. An account that already has the right gives *added false, and
    // UndoStore then leaves the right in place.
    QStringList held;
    LsaEnumerateAccountRights(policy, sid, &held);
    status = LsaAddAccountRights(policy, sid, {right});
    LsaClose(policy);
    if (status != STATUS_SUCCESS)
        return LsaNtStatusToWinError(status);
    if (sidOut)
        *sidOut = sid;
    if (added)
        *added = !held.contains(right);
    return 0;
}

// Fills undo as it goes, so that UndoStore reverts just the steps that were done. If the right
// cannot be granted it calls UndoStore itself, which is why ApplyThisUser returns on an error here
// without undoing anything.
DWORD CIdentityPage::StoreRunAsPassword(const QString& appId, const QString& account, const SecretBuffer& password,
                                        Undo& undo)
{
    undo.name = privateDataName(appId);
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = LsaOpenPolicy(QString(), POLICY_CREATE_SECRET | POLICY_GET_PRIVATE_INFORMATION, &policy);
    if (status != STATUS_SUCCESS)
        return LsaNtStatusToWinError(status);
    // The password it replaces, so a later failure can put it back.
    undo.hadSecret = LsaRetrievePrivateData(policy, undo.name, &undo.previous) == STATUS_SUCCESS;
    status = LsaStorePrivateData(policy, undo.name, &password);
    LsaClose(policy);
    if (status != STATUS_SUCCESS)
        return LsaNtStatusToWinError(status);
    undo.stored = true;
    if (const DWORD error = AddAccountRight(account, text(kBatchLogonRight), &undo.sid, &undo.rightAdded);
        error != 0) {
        ShowError(QStringLiteral("Failed to set up service account rights."), error);
        UndoStore(undo);
        return error;
    }
    return 0;
}

// The two steps are tried independently, and a step that succeeds clears its flag, so a right that
// cannot be removed does not keep the password from being put back. A flag still set at the end
// brings the error box, also when the policy could not be opened.
void CIdentityPage::UndoStore(Undo& undo)
{
    LSA_HANDLE policy = nullptr;
    NTSTATUS status =
        LsaOpenPolicy(QString(), POLICY_CREATE_SECRET | POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy);
    if (status == STATUS_SUCCESS) {
        if (undo.rightAdded) {
            status = LsaRemoveAccountRights(policy, undo.sid, false, {text(kBatchLogonRight)});
            undo.rightAdded = status != STATUS_SUCCESS;
        }
        if (undo.stored) {
            // Storing null deletes the entry, which is the way back when no secret was found
            // before; an entry already gone counts as done.
            const NTSTATUS s =
                LsaStorePrivateData(policy, undo.name, undo.hadSecret ? &undo.previous : nullptr);
            undo.stored = s != STATUS_SUCCESS && s != STATUS_OBJECT_NAME_NOT_FOUND;
            // The error of the removed right stays in status unless this step failed too; then the
            // later error is the one shown.
            if (undo.stored)
                status = s;
        }
        LsaClose(policy);
    }
    undo.previous.clear();
    if (undo.rightAdded || undo.stored)
        ShowError(QStringLiteral("Failed to restore the previous Kovarin RunAs password and account rights."),
                  LsaNtStatusToWinError(status));
}

bool CIdentityPage::PasswordUntouched() const
{
    // The text alone is not enough, since someone may type asterisks as the real password. setText
    // clears the modified flag and typing sets it, so such an entry still counts as typed.
    return m_pPassword->text() == text(kAsterisks) && m_pConfirm->text() == text(kAsterisks)
           && !m_pPassword->isModified() && !m_pConfirm->isModified();
}

BOOL CIdentityPage::GetPasswordToUse(SecretBuffer& out)
{
    if (PasswordUntouched()) {
        RetrieveRunAsPassword(text(kKovarinAppId), out);
        return TRUE_;
    }
    // Reading the first edit is enough: ApplyThisUser has already compared it with the
    // confirmation.
    return out.assign(m_pPassword->text()) ? TRUE_ : 0;
}

void CIdentityPage::ShowError(const QString& message, DWORD error)
{
    // The LSA leaves no error information; an earlier call's must not show.
    ClearErrorInfo();
    m_pConnection->ShowServerError(message, hrOf(error));
}

void CIdentityPage::ResetPasswordFields()
{
    for (QLineEdit* edit : {m_pPassword, m_pConfirm})
        edit->setText(text(kAsterisks));
}

BOOL CIdentityPage::OnApply()
{
    // UpdateData runs DoDataExchange, so the choice and the user name are current before the path
    // is picked. The base class's OnApply runs only after the path succeeded.
    if (!UpdateData(TRUE_))
        return 0;
    const bool applied = m_nAccountChoice == 1 ? ApplyThisUser() : ApplyLaunchingUser();
    return applied ? CPropertyPage::OnApply() : 0;
}

bool CIdentityPage::ApplyLaunchingUser()
{
    QString account;
    {
        // Opened for reading first, in a scope of its own: with no account configured the Apply
        // ends here without asking for write access. The account is kept because the rollback and
        // the revoke offer need it after the value is deleted.
        CARegKey key;
        if (key.Open(kKovarinAppIdRoot, KovarinAppIdKey(), KEY_READ) != ERROR_SUCCESS
            || key.QueryStringValue(text(kRunAsValue), account, true) != ERROR_SUCCESS)
            return true; // already the launching user
    }
    CARegKey key;
    if (key.Open(kKovarinAppIdRoot, KovarinAppIdKey(), KEY_READ | KEY_WRITE) != ERROR_SUCCESS) {
        KvrMessageBox(text(kNoEntryServerLower));
        return false;
    }
    if (key.DeleteValue(text(kRunAsValue)) != ERROR_SUCCESS) {
        KvrMessageBox(QStringLiteral("Failed to delete RunAs registry key."));
        return false;
    }
    // Without "RunAs" the password has no use: it goes too, or "RunAs"
    // comes back so nothing is left half changed.
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = LsaOpenPolicy(QString(), POLICY_CREATE_SECRET, &policy);
    if (status == STATUS_SUCCESS) {
        status = LsaStorePrivateData(policy, RunAsPrivateDataName(), nullptr);
        LsaClose(policy);
    }
    if (status != STATUS_SUCCESS && status != STATUS_OBJECT_NAME_NOT_FOUND) {
        key.SetStringValue(text(kRunAsValue), account);
        ShowError(QStringLiteral("Failed to delete the Kovarin RunAs password."), LsaNtStatusToWinError(status));
        return false;
    }
    key.Close();
    // Null means that no account is configured, so a later change to "This user" asks for a
    // password even if the same name is entered again.
    m_strConfiguredAccount.clear();
    OfferRevokeRight(account);
    KvrMessageBox(text(kRestartText));
    return true;
}

// Runs after the change is complete, so an account that no longer resolves or a policy that does
// not open costs only the offer, and the return is silent. The question appears only if the right
// is held, with No as the default button.
void CIdentityPage::OfferRevokeRight(const QString& account)
{
    SID sid;
    if (GetPrincipalSID(account, &sid) != 0)
        return;
    LSA_HANDLE policy = nullptr;
    if (LsaOpenPolicy(QString(), POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, &policy) != STATUS_SUCCESS)
        return;
    QStringList held;
    LsaEnumerateAccountRights(policy, sid, &held);
    if (held.contains(text(kBatchLogonRight))
        && KvrMessageBox(QString::asprintf("The user account %ls keeps the right to log on as a batch job.\n\nDo you "
                                           "want to revoke this right?",
                                           qUtf16Printable(account)),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
               == IDYES) {
        const NTSTATUS status = LsaRemoveAccountRights(policy, sid, false, {text(kBatchLogonRight)});
        if (status != STATUS_SUCCESS)
            ShowError(QStringLiteral("Failed to revoke the service account rights."), LsaNtStatusToWinError(status));
    }
    LsaClose(policy);
}

bool CIdentityPage::ApplyThisUser()
{
    // Up to StoreRunAsPassword nothing has been changed, so these early returns need no undo.
    if (m_strUser.isEmpty()) {
        KvrMessageBox(QStringLiteral("Please enter a user name"));
        m_pUser->setFocus();
        return false;
    }
    if (m_pPassword->text() != m_pConfirm->text()) {
        KvrMessageBox(QStringLiteral("The passwords do not match."));
        m_pPassword->setFocus();
        return false;
    }
    // The stored password belongs to the account configured before.
    if (PasswordUntouched()
        && (m_strConfiguredAccount.isNull() || m_strUser.compare(m_strConfiguredAccount, Qt::CaseInsensitive) != 0)) {
        // Case does not matter in the comparison: with "LAB\svc" configured, "lab\SVC" may keep
        // the masked password, while another name has to bring its own.
        KvrMessageBox(QStringLiteral("Please enter the password of the user account."));
        m_pPassword->setFocus();
        return false;
    }
    QString domain, user, message;
    if (!SplitRunAsAccount(m_strUser, &domain, &user, &message)) {
        KvrMessageBox(message, MB_OK | MB_ICONERROR);
        m_pUser->setFocus();
        return false;
    }
    SecretBuffer password;
    if (!GetPasswordToUse(password)) {
        KvrMessageBox(QStringLiteral("The password is too long."));
        return false;
    }
    const HRESULT hr = CSSPAuth().CheckCredentials(domain, user, password);
    // A denied logon or an unknown user ends the Apply. E_FAIL leaves the decision to the user,
    // and it has to be tested before FAILED, which it satisfies as well; another failure is shown
    // and ends the Apply.
    if (hr == SEC_E_LOGON_DENIED || hr == KVR_E_NO_SUCH_USER) {
        KvrMessageBox(QStringLiteral("Bad user name or password."));
        return false;
    }
    if (hr == E_FAIL) {
        if (KvrMessageBox(QStringLiteral("Failed to verify the user account.\n\nDo you want to use this user account "
                                         "anyway?"),
                          MB_YESNO | MB_ICONQUESTION)
            != IDYES)
            return false;
    } else if (FAILED(hr)) {
        ClearErrorInfo();
        m_pConnection->ShowServerError(QStringLiteral("Failed to verify the user account."), hr);
        return false;
    }

    // The password and the right first, "RunAs" last: the server is never
    // set to run as an account it has no password or right for.
    Undo undo;
    if (const DWORD error = StoreRunAsPassword(text(kKovarinAppId), m_strUser, password, undo); error != 0) {
        ShowError(QStringLiteral("Failed to set the Kovarin RunAs password."), error);
        return false;
    }
    CARegKey key;
    // Create instead of Open, because the key may not exist yet; OnInitDialog accepts that state.
    // From here to the written value each failure has to call UndoStore, since the password and
    // the right are already in place.
    if (key.Create(kKovarinAppIdRoot, KovarinAppIdKey()) != ERROR_SUCCESS) {
        KvrMessageBox(text(kNoEntryServer));
        UndoStore(undo);
        return false;
    }
    if (key.SetStringValue(text(kRunAsValue), m_strUser) != ERROR_SUCCESS) {
        KvrMessageBox(QStringLiteral("Failed to setup RunAs registry key."));
        UndoStore(undo);
        return false;
    }
    key.Close();
    // Past the last step that can fail, the old password is no longer needed, so it is cleared now
    // and not left until undo goes out of scope.
    undo.previous.clear();
    m_strConfiguredAccount = m_strUser;
    ResetPasswordFields();
    KvrMessageBox(text(kRestartText));
    return true;
}

void RunServerIdentitySheet(CServerConnection* connection, QWidget* parent)
{
    if (connection->RefuseWhileRunning(QString::fromLatin1(CServerConnection::kBusyOperationText)))
        return;
    CPropertySheet sheet(QStringLiteral("Local Kovarin Server Properties"), parent);
    CIdentityPage page(connection);
    sheet.AddPage(&page);
    sheet.DoModal();
}
