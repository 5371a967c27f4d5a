#pragma once
// The accounts of the computer the program runs on and of its domain, and
// that computer's security store, as the lab holds them. In lab.json, at
// the top:
//
//   security: {
//     accounts: [{name, fullName, sid, passwordHash, locked [false]}]
//                     this computer's own accounts
//     domain: {name, dnsName, reachable [true], accounts: [...]}
//                     the domain it belongs to (absent: a workgroup)
//     faults: {"<LSA function>": status}  a call fails with this status
//   }
//
// passwordHash is Argon2id as crypto_pwhash_str writes it; a missing sid
// is made from the account's name, the same every time. The store of
// private data and rights is <lab>/local/security.json (owner-only).

#include "platform/security/accounts.h"
#include "sim/lab.h"

#include <memory>

class SimAccountProvider : public IAccountProvider {
public:
    explicit SimAccountProvider(std::shared_ptr<Lab> lab);

    std::vector<SECURITY_ACCOUNT> localAccounts() const override;
    std::optional<SECURITY_DOMAIN> domain() const override;
    std::vector<SECURITY_ACCOUNT> domainAccounts() const override;
    QString securityStoreFile() const override;
    DWORD fault(const QString& function) const override;

private:
    QJsonObject security() const;

    std::shared_ptr<Lab> m_lab;
};
