/*
 * Finds the account, turns the password into UTF-8 in memory that is wiped on return, and lets
 * libsodium verify it against the stored hash.
 */
#include "platform/security/sspauth.h"

#include "platform/security/accounts.h"

#include <sodium.h>

HRESULT CSSPAuth::CheckCredentials(const QString& domain, const QString& user, const SecretBuffer& password)
{
    if (!EnsureSodium())
        return E_FAIL;
    HRESULT hr = S_OK;
    const std::optional<SECURITY_ACCOUNT> account = FindAccount(domain, user, &hr);
    if (!account)
        return hr;
    const QByteArray hash = account->passwordHash.toLatin1();
    // The size must stay below the limit to leave room for the terminating NUL in the array below.
    if (!hash.startsWith("$argon2id$") || hash.size() >= crypto_pwhash_STRBYTES)
        return E_FAIL;
    // A UTF-16 unit becomes at most three UTF-8 bytes.
    WipedBytes utf8(std::size_t(password.size()) * 3 + 1);
    // A surrogate pair takes four bytes for two units, so the buffer always suffices and -1 can
    // only mean malformed UTF-16.
    const qsizetype n = password.toUtf8(utf8.data(), qsizetype(utf8.size()));
    if (n < 0)
        return SEC_E_LOGON_DENIED;
    // Zero filling supplies the NUL that the verify call relies on.
    char stored[crypto_pwhash_STRBYTES] = {};
    memcpy(stored, hash.constData(), std::size_t(hash.size()));
    const bool matches = crypto_pwhash_argon2id_str_verify(stored, reinterpret_cast<const char*>(utf8.data()),
                                                           static_cast<unsigned long long>(n))
                         == 0;
    // A locked account is refused whatever the password, as a logon is.
    if (account->locked)
        return KVR_E_ACCOUNT_LOCKED_OUT;
    return matches ? S_OK : SEC_E_LOGON_DENIED;
}
