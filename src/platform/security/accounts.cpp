/*
 * Resolves account names against the lists of a registered provider; lookups fail when none is
 * registered. A domain part is first sorted into this computer, the joined domain or neither, and
 * that choice decides which list is searched. FindAccount takes the parts already split and
 * reports an unreachable domain apart from an unknown user, while LookupAccountName splits the
 * name itself and gives one code for both. Nothing is cached here, so each call asks the provider
 * again.
 */
#include "platform/security/accounts.h"

#include "platform/win/providerslot.h"
#include "platform/win/win.h"

namespace {
ProviderSlot<IAccountProvider> g_provider;

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The first match wins, ignoring case. An empty user name matches nothing, so "KOVARLAB\" finds no
// account even if the list holds a nameless entry.
std::optional<SECURITY_ACCOUNT> findIn(const std::vector<SECURITY_ACCOUNT>& list, const QString& user)
{
    for (const SECURITY_ACCOUNT& a : list)
        if (!user.isEmpty() && same(a.name, user))
            return a;
    return std::nullopt;
}
} // namespace

void SetAccountProvider(std::shared_ptr<IAccountProvider> provider) { g_provider.set(std::move(provider)); }
std::shared_ptr<IAccountProvider> AccountProvider() { return g_provider.get(); }

AccountScope ScopeOfDomain(const QString& domain)
{
    if (domain.isEmpty() || domain == QLatin1String(".") || IsThisComputer(domain))
        return AccountScope::Local;
    const std::shared_ptr<IAccountProvider> provider = AccountProvider();
    const std::optional<SECURITY_DOMAIN> d = provider ? provider->domain() : std::nullopt;
    // Compares names only. A domain that cannot be reached still counts as Domain, so callers test
    // reachable themselves.
    if (d && (same(domain, d->name) || (!d->dnsName.isEmpty() && same(domain, d->dnsName))))
        return AccountScope::Domain;
    return AccountScope::Unknown;
}

std::optional<SECURITY_ACCOUNT> FindAccount(const QString& domain, const QString& user, HRESULT* hr)
{
    const std::shared_ptr<IAccountProvider> provider = AccountProvider();
    if (!provider) {
        *hr = E_FAIL;
        return std::nullopt;
    }
    std::optional<SECURITY_ACCOUNT> found;
    switch (ScopeOfDomain(domain)) {
    case AccountScope::Local: found = findIn(provider->localAccounts(), user); break;
    case AccountScope::Domain:
        if (!provider->domain()->reachable) {
            *hr = E_FAIL;
            return std::nullopt;
        }
        found = findIn(provider->domainAccounts(), user);
        break;
    // Leaves found empty, so a foreign domain ends in the same KVR_E_NO_SUCH_USER as a missing
    // user.
    case AccountScope::Unknown: break;
    }
    *hr = found ? S_OK : KVR_E_NO_SUCH_USER;
    return found;
}

DWORD LookupAccountName(const QString& account, SID* sid, QString* domain)
{
    const std::shared_ptr<IAccountProvider> provider = AccountProvider();
    if (!provider)
        return ERROR_NONE_MAPPED;
    QString dom, user;
    const qsizetype slash = account.indexOf(QLatin1Char('\\'));
    const qsizetype at = account.lastIndexOf(QLatin1Char('@'));
    if (slash >= 0) {
        dom = account.left(slash);
        user = account.mid(slash + 1);
    } else if (at >= 0) {
        user = account.left(at);
        dom = account.mid(at + 1);
    } else {
        user = account;
    }
    const auto answer = [&](const SECURITY_ACCOUNT& a, bool local) {
        if (sid)
            sid->text = a.sid;
        if (domain)
            *domain = local ? LocalComputerName() : provider->domain()->name;
        return DWORD(ERROR_SUCCESS);
    };
    // Only a name without a domain part goes on from the local list to the domain's: "ann" may try
    // both, while ".\ann" ends with ERROR_NONE_MAPPED after the first.
    const bool bare = slash < 0 && at < 0;
    const AccountScope scope = bare ? AccountScope::Local : ScopeOfDomain(dom);
    if (scope == AccountScope::Local) {
        if (const auto a = findIn(provider->localAccounts(), user))
            return answer(*a, true);
        if (!bare)
            return ERROR_NONE_MAPPED;
    } else if (scope == AccountScope::Unknown) {
        return ERROR_NONE_MAPPED;
    }
    const std::optional<SECURITY_DOMAIN> d = provider->domain();
    if (!d || !d->reachable)
        return ERROR_NONE_MAPPED;
    if (const auto a = findIn(provider->domainAccounts(), user))
        return answer(*a, false);
    return ERROR_NONE_MAPPED;
}

HRESULT EnumPickableAccounts(std::vector<PICKED_ACCOUNT>* accounts)
{
    accounts->clear();
    const std::shared_ptr<IAccountProvider> provider = AccountProvider();
    if (!provider)
        return E_FAIL;
    const QString computer = LocalComputerName();
    for (const SECURITY_ACCOUNT& a : provider->localAccounts())
        accounts->push_back({computer + QLatin1Char('\\') + a.name, a.name, a.fullName, computer});
    const std::optional<SECURITY_DOMAIN> d = provider->domain();
    // An unreachable domain shortens the list but is no error; the result is still S_OK.
    if (d && d->reachable) {
        for (const SECURITY_ACCOUNT& a : provider->domainAccounts())
            accounts->push_back({d->name + QLatin1Char('\\') + a.name, a.name, a.fullName, d->name});
    }
    return S_OK;
}
