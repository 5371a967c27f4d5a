#pragma once
// "Server Identity": whether the Kovarin server on this computer runs as the
// launching user or as a given account, with that account's password and
// its right to log on as a batch job. Shown alone in the sheet "Local
// Kovarin Server Properties".
//
// Opening only reads. Apply for an account stores the password and grants
// the right first and writes "RunAs" last, undoing what it did when a later
// step fails; going back to the launching user removes "RunAs" and the
// stored password and offers to revoke the right. The stored password is
// read only during Apply, into a buffer that is wiped afterwards.

#include "platform/classlib/propertysheet.h"
#include "platform/net/netshare.h" // SID
#include "platform/registry/registry.h"
#include "platform/security/lsa.h"
#include "platform/security/secretbuffer.h"

#include <QList>
#include <QString>

class CServerConnection;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The server's application id, its key and the private data name of its
// run-as password. The key is the machine's own class registration (what
// the classes root shows of the local machine), so only a user who may
// change this computer's settings can change it.
extern const char* const kKovarinAppId;
extern const HKEY kKovarinAppIdRoot;
QString KovarinAppIdKey();
QString RunAsPrivateDataName();

// The domain and user the account check is made for, from the account as
// typed ("domain\user", ".\user", "user@domain"); false with *message (the
// box's text) for a form that is refused. The account itself stays as typed.
bool SplitRunAsAccount(const QString& account, QString* domain, QString* user, QString* message);

// The account's SID on this computer; 0 or the Win32 error.
DWORD GetPrincipalSID(const QString& account, SID* sid);

class CIdentityPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CIdentityPage(CServerConnection* connection, QWidget* parent = nullptr);

    static constexpr const char* kAsterisks = "***************";

    int m_nAccountChoice = 0; // 0 the launching user, 1 this user
    QString m_strUser;

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void DoDataExchange(CDataExchange* pDX) override;

    void OnLaunchingUser();
    void OnThisUser();
    void EnableAccountFields(BOOL enable);
    void OnBrowse();

    // 0 or the status of the failing call; out is empty on failure.
    static NTSTATUS RetrieveRunAsPassword(const QString& appId, SecretBuffer& out);
    // What StoreRunAsPassword changed, for putting it back.
    struct Undo {
        QString name; // of the private data
        bool stored = false;
        bool hadSecret = false;
        SecretBuffer previous;
        bool rightAdded = false;
        SID sid;
    };
    // The stored password, then the right; a right that cannot be granted
    // puts the previous password back. 0 or the Win32 error.
    DWORD StoreRunAsPassword(const QString& appId, const QString& account, const SecretBuffer& password, Undo& undo);
    // 0 or the Win32 error; *added says whether the account lacked it.
    DWORD AddAccountRight(const QString& account, const QString& right, SID* sid = nullptr, bool* added = nullptr);
    // The password typed, or the stored one when neither edit was touched.
    // FALSE when there is none to use.
    BOOL GetPasswordToUse(SecretBuffer& out);

    QList<QRadioButton*> m_choice;
    QLineEdit* m_pUser = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pConfirm = nullptr;
    QPushButton* m_pBrowse = nullptr;

private:
    bool ApplyLaunchingUser();
    bool ApplyThisUser();
    void UndoStore(Undo& undo);
    void OfferRevokeRight(const QString& account);
    void ShowError(const QString& text, DWORD error);
    void ResetPasswordFields();
    bool PasswordUntouched() const;

    CServerConnection* m_pConnection;
    // "RunAs" as it was at opening or after the last Apply; null for the
    // launching user.
    QString m_strConfiguredAccount;
};

// Runs the sheet "Local Kovarin Server Properties" with the page, unless an
// operation runs.
void RunServerIdentitySheet(CServerConnection* connection, QWidget* parent);
