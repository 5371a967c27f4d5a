#pragma once
// Stand-in for the accounts this computer knows: its own local accounts and
// those of the domain it belongs to, name lookups to SIDs, and the list the
// account picker shows. The accounts live in the simulated world, which
// registers a provider; the program sees only these functions.

#include "platform/com/com.h"
#include "platform/net/netshare.h" // SID

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Win32 codes of account lookups and logons.
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_SUCH_USER = 1317;
constexpr DWORD ERROR_NONE_MAPPED = 1332;
constexpr DWORD ERROR_NO_SUCH_DOMAIN = 1355;
constexpr DWORD ERROR_ACCOUNT_LOCKED_OUT = 1909;

// What a password check answers besides S_OK and E_FAIL.
constexpr HRESULT SEC_E_LOGON_DENIED = MakeHr(0x8009030C);
constexpr HRESULT KVR_E_NO_SUCH_USER = HRESULT_FROM_WIN32(ERROR_NO_SUCH_USER);
constexpr HRESULT KVR_E_ACCOUNT_LOCKED_OUT = HRESULT_FROM_WIN32(ERROR_ACCOUNT_LOCKED_OUT);

struct SECURITY_ACCOUNT {
    QString name;         // the logon name, without its domain
    QString fullName;
    QString sid;          // "S-1-5-21-..."
    QString passwordHash; // Argon2id, in the form crypto_pwhash_str writes
    bool locked = false;
};

struct SECURITY_DOMAIN {
    QString name;    // NetBIOS name ("KOVARLAB")
    QString dnsName; // "kovarlab.example"; may be empty
    bool reachable = true;
};

// What the simulated world implements.
class IAccountProvider {
public:
    virtual ~IAccountProvider() = default;
    // The accounts of this computer.
    virtual std::vector<SECURITY_ACCOUNT> localAccounts() const = 0;
    // The domain this computer belongs to; none for a workgroup computer.
    virtual std::optional<SECURITY_DOMAIN> domain() const = 0;
    virtual std::vector<SECURITY_ACCOUNT> domainAccounts() const = 0;
    // The file in which this computer keeps its private data and account
    // rights; empty when it has none.
    virtual QString securityStoreFile() const = 0;
    // The status a call of the named function ("LsaStorePrivateData", ...)
    // is made to fail with; 0 for none.
    virtual DWORD fault(const QString& function) const { return 0; }
};

void SetAccountProvider(std::shared_ptr<IAccountProvider> provider);
std::shared_ptr<IAccountProvider> AccountProvider();

// Where an account's domain part points: this computer (empty, "." or the
// computer's name), the domain (its NetBIOS or DNS name, no case), or
// neither.
enum class AccountScope { Local, Domain, Unknown };
AccountScope ScopeOfDomain(const QString& domain);

// The account of a domain and user name. nullopt with *hr: KVR_E_NO_SUCH_USER
// for an unknown account or domain, E_FAIL when the domain cannot be reached
// or there is no provider.
std::optional<SECURITY_ACCOUNT> FindAccount(const QString& domain, const QString& user, HRESULT* hr);

// The SID and the domain of an account name in any of the forms
// "DOMAIN\user", ".\user", "user@domain" and "user" (this computer first,
// then the domain). ERROR_NONE_MAPPED when no account has the name.
DWORD LookupAccountName(const QString& account, SID* sid, QString* domain);

// An account as the picker lists it: the name to store and who it is.
struct PICKED_ACCOUNT {
    QString account; // "COMPUTER\user" or "DOMAIN\user"
    QString name;
    QString fullName;
    QString folder;  // the computer or the domain
};
// This computer's accounts, then the domain's when it can be reached.
// E_FAIL when there is no provider.
HRESULT EnumPickableAccounts(std::vector<PICKED_ACCOUNT>* accounts);
