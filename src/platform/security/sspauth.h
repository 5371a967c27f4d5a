#pragma once
// The account check: does this password log the account on? In place of an
// in-process authentication exchange, the password is verified against the
// account's Argon2id hash where the account lives (this computer or the
// domain).

#include "platform/com/com.h"
#include "platform/security/secretbuffer.h"

#include <QString>

class CSSPAuth {
public:
    virtual ~CSSPAuth() = default;

    // S_OK when the password is accepted; SEC_E_LOGON_DENIED for a wrong
    // one; KVR_E_NO_SUCH_USER for an account (or domain) nobody knows;
    // KVR_E_ACCOUNT_LOCKED_OUT for a locked account; E_FAIL when the check
    // cannot be made (the domain cannot be reached, the account has no
    // usable hash).
    HRESULT CheckCredentials(const QString& domain, const QString& user, const SecretBuffer& password);
};
