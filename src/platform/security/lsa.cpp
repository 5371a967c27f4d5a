/*
 * Keeps sealed secrets and account rights in one JSON file whose path the account provider names.
 * A caller opens a policy handle, passes it to each store, retrieve or rights call, which checks
 * the access bits it was opened with, and closes it at the end. Changes go through modifyStore,
 * which locks, reads, edits and replaces the file; reads take no lock, because a replacement by
 * rename shows them either the whole old file or the whole new one. Secrets are encrypted under a
 * key derived from a per-user key file kept apart from the store, so the store cannot be read back
 * without that file.
 */
#include "platform/security/lsa.h"

#include "platform/security/accounts.h"
#include "platform/win/lockfile.h"
#include "platform/win/win.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What a policy handle points to. It holds just the access asked for at opening, which checkPolicy
// compares with what each call needs.
struct LsaPolicyObject {
    DWORD access = 0;
};

namespace {

constexpr int kLockWaitMs = 5000;
// A lock file older than this counts as left behind and may be taken over, so work done under the
// lock has to stay well below 30 seconds.
constexpr int kStaleLockMs = 30000;
// The rights that can be granted. LsaAddAccountRights refuses other names, so a new right has to
// be added here first.
const char* const kRights[] = {"SeBatchLogonRight", "SeServiceLogonRight", "SeInteractiveLogonRight",
                               "SeNetworkLogonRight", "SeDenyBatchLogonRight"};

// Makes threads of this process queue before they try the lock file, which guards against other
// processes. It is not recursive: a change passed to modifyStore must not call modifyStore again.
QMutex g_storeMutex;

NTSTATUS statusForErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return STATUS_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return STATUS_DISK_FULL;
    default: return STATUS_UNSUCCESSFUL;
    }
}

// Without a provider each checked call fails as if the server were down, even on a handle opened
// while there was one.
NTSTATUS faultOf(const char* function)
{
    const std::shared_ptr<IAccountProvider> provider = AccountProvider();
    return provider ? provider->fault(QString::fromLatin1(function)) : RPC_NT_SERVER_UNAVAILABLE;
}

NTSTATUS checkPolicy(LSA_HANDLE policy, DWORD needed, const char* function)
{
    if (!policy)
        return STATUS_INVALID_HANDLE;
    // All needed bits must be present, not just one: a handle opened with POLICY_LOOKUP_NAMES
    // alone cannot remove rights, which also takes POLICY_CREATE_ACCOUNT.
    if ((policy->access & needed) != needed)
        return STATUS_ACCESS_DENIED;
    return faultOf(function);
}

QString storeFile()
{
    const std::shared_ptr<IAccountProvider> provider = AccountProvider();
    return provider ? provider->securityStoreFile() : QString();
}

// A folder of our own for private files: made owner-only when we make it.
int makePrivateFolder(const QString& folder)
{
    // An existing folder keeps its mode; only one made here is set to 0700.
    if (QFileInfo(folder).isDir())
        return 0;
    if (!QDir().mkpath(folder))
        return errno ? errno : EACCES;
    return ::chmod(QFile::encodeName(folder).constData(), 0700) == 0 ? 0 : errno;
}

bool readAll(int fd, QByteArray* out)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            return true;
        if (n < 0) {
            // A signal may interrupt the read before any data arrives; that is no failure, so it
            // is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        out->append(chunk, n);
    }
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped: of 5000
    // bytes with 4096 taken, the next call offers the last 904.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

// A new owner-only file beside path with these bytes, synced; its name, or
// empty with *error set.
QString writeTemporary(const QString& path, const unsigned char* data, std::size_t size, int* error)
{
    // Placed in the target's own folder, since rename and link work only within one file system.
    QByteArray name = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(name.data()); // mode 0600
    if (fd < 0) {
        *error = errno;
        return QString();
    }
    // The bytes are synced before the file gets its final name; otherwise a crash could leave that
    // name on an empty or partial file. errno is saved on the next line, before close can change
    // it.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, data, size) && ::fsync(fd) == 0;
    *error = ok ? 0 : errno;
    // close stands on the left of the && so that it runs even after an earlier failure and the
    // descriptor is not leaked.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        // No error recorded so far means that close itself failed, so its errno is the one to
        // report.
        if (*error == 0)
            *error = errno;
        ::unlink(name.constData());
        return QString();
    }
    return QFile::decodeName(name);
}

// Makes a new directory entry last through a crash. Failure is ignored, because the file is
// already in place by then.
void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

NTSTATUS readStore(const QString& file, QJsonObject* top)
{
    *top = QJsonObject();
    // O_NOFOLLOW refuses a store path whose last part is a symbolic link.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A missing file is an empty store, not an error, so the first write needs no separate setup.
    if (fd < 0)
        return errno == ENOENT ? STATUS_SUCCESS : statusForErrno(errno);
    QByteArray bytes;
    const bool ok = readAll(fd, &bytes);
    const int error = errno;
    ::close(fd);
    if (!ok)
        return statusForErrno(error);
    if (bytes.trimmed().isEmpty())
        return STATUS_SUCCESS;
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    // Text that does not parse, or whose top level is not an object, is reported and not treated
    // as empty; modifyStore then stops and a damaged store is not overwritten.
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return STATUS_INTERNAL_DB_CORRUPTION;
    *top = doc.object();
    return STATUS_SUCCESS;
}

NTSTATUS writeStore(const QString& file, const QJsonObject& top)
{
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Indented);
    int error = 0;
    const QString temp = writeTemporary(file, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                        std::size_t(bytes.size()), &error);
    if (temp.isEmpty())
        return statusForErrno(error);
    // rename replaces the old store in one step. If it fails, the old file stays as it was and the
    // temporary is removed.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData()) != 0) {
        error = errno;
        ::unlink(QFile::encodeName(temp).constData());
        return statusForErrno(error);
    }
    syncFolder(QFileInfo(file).absolutePath());
    return STATUS_SUCCESS;
}

// Reads the store as it is on disk now, applies change and writes it back
// when it changed, all under the store's lock.
NTSTATUS modifyStore(const std::function<NTSTATUS(QJsonObject&, bool& changed)>& change)
{
    const QString file = storeFile();
    if (file.isEmpty())
        return STATUS_UNSUCCESSFUL;
    QMutexLocker guard(&g_storeMutex);
    if (const int error = makePrivateFolder(QFileInfo(file).absolutePath()))
        return statusForErrno(error);
    // The lock is a separate file because the store itself is replaced at each write, so a lock
    // tied to it would stay with the old file.
    const QString lockPath = file + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    lock.setStaleLockTime(kStaleLockMs);
    if (!TryLockFile(lock, lockPath, kLockWaitMs))
        return lock.error() == QLockFile::LockFailedError ? STATUS_SHARING_VIOLATION
               : lock.error() == QLockFile::PermissionError ? STATUS_ACCESS_DENIED
                                                            : STATUS_UNSUCCESSFUL;
    // Reading has to come after locking: a copy read earlier could miss another process's change,
    // and writing it back would undo that change.
    QJsonObject top;
    if (const NTSTATUS s = readStore(file, &top); s != STATUS_SUCCESS)
        return s;
    bool changed = false;
    // A failing change leaves the file untouched, whatever it has already done to top, which is
    // only a copy in memory.
    if (const NTSTATUS s = change(top, changed); s != STATUS_SUCCESS)
        return s;
    if (!changed)
        return STATUS_SUCCESS;
    top[QStringLiteral("version")] = 1;
    return writeStore(file, top);
}

// The key of this user's secrets; made when missing and create is set.
NTSTATUS loadKey(WipedBytes& key, bool create)
{
    const QString path = SecretKeyFile();
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only storing a secret passes create. When reading, a new key could not open anything sealed
    // before, so a missing key is reported instead.
    if (fd < 0 && errno == ENOENT && create) {
        if (const int error = makePrivateFolder(QFileInfo(path).absolutePath()))
            return statusForErrno(error);
        WipedBytes fresh(crypto_secretbox_KEYBYTES);
        randombytes_buf(fresh.data(), fresh.size());
        int error = 0;
        // The key is written in full under a temporary name and then linked into place, so another
        // program never finds a half-written key under the final name.
        const QString temp = writeTemporary(path, fresh.data(), fresh.size(), &error);
        if (temp.isEmpty())
            return statusForErrno(error);
        // link() never replaces a key another program made meanwhile.
        const QByteArray tempNative = QFile::encodeName(temp);
        const int linked = ::link(tempNative.constData(), native.constData());
        error = errno;
        ::unlink(tempNative.constData());
        // EEXIST means another program was first. Its key is the one opened below and the fresh
        // one is dropped, so both programs seal under the same key.
        if (linked != 0 && error != EEXIST)
            return statusForErrno(error);
        syncFolder(QFileInfo(path).absolutePath());
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    // ENOENT here means there is no key to open existing secrets with, which counts as a damaged
    // store.
    if (fd < 0)
        return errno == ENOENT ? STATUS_INTERNAL_DB_CORRUPTION : statusForErrno(errno);
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t n = ::read(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // Tries one byte past the end to prove the length is exact. With a 32-byte key, a 31-byte file
    // leaves done short and a 33-byte file yields an extra byte; both are refused.
    unsigned char extra = 0;
    const bool exact = done == key.size() && ::read(fd, &extra, 1) == 0;
    ::close(fd);
    return exact ? STATUS_SUCCESS : STATUS_INTERNAL_DB_CORRUPTION;
}

// The key a secret is sealed under: this user's key mixed with the
// secret's name, so a sealed value moved under another name does not open.
NTSTATUS sealingKey(const QString& keyName, bool create, WipedBytes& key)
{
    // The library has to be set up before loadKey draws random bytes and before the callers
    // encrypt or decrypt, which they do only after this function succeeds.
    if (!EnsureSodium())
        return STATUS_UNSUCCESSFUL;
    WipedBytes master(crypto_secretbox_KEYBYTES);
    if (const NTSTATUS s = loadKey(master, create); s != STATUS_SUCCESS)
        return s;
    const QByteArray name = keyName.toUtf8();
    // A keyed hash: the secret's name is the message and the user's key is the hash key. The same
    // name always gives the same sealing key, so nothing further needs storing.
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(name.constData()),
                       std::size_t(name.size()), master.data(), master.size());
    return STATUS_SUCCESS;
}

// Looks at the prefix only; the rest of the SID is not checked.
bool validSid(const SID& sid) { return sid.text.startsWith(QLatin1String("S-1-"), Qt::CaseInsensitive); }

// Compares with case, so "sebatchlogonright" is not known.
bool knownRight(const QString& right)
{
    for (const char* r : kRights)
        if (right == QLatin1String(r))
            return true;
    return false;
}

// Upper case makes "s-1-5-21-7" and "S-1-5-21-7" share one entry in the store.
QString sidKey(const SID& sid) { return sid.text.toUpper(); }

// Changes the rights an account holds; an account left with none is
// removed from the store.
NTSTATUS modifyRights(const SID& account, const std::function<NTSTATUS(QJsonArray& held)>& change)
{
    return modifyStore([&](QJsonObject& top, bool& changed) -> NTSTATUS {
        QJsonObject all = top.value(QStringLiteral("rights")).toObject();
        const QJsonArray before = all.value(sidKey(account)).toArray();
        QJsonArray held = before;
        if (const NTSTATUS s = change(held); s != STATUS_SUCCESS)
            return s;
        // Granting a right that is already held leaves the array equal, so modifyStore skips the
        // write.
        changed = held != before;
        if (held.isEmpty())
            all.remove(sidKey(account));
        else
            all[sidKey(account)] = held;
        top[QStringLiteral("rights")] = all;
        return STATUS_SUCCESS;
    });
}

} // namespace

QString SecretKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kovarin/lsa.key");
}

// The access asked for is recorded without being judged; a call that lacks a bit fails later, in
// checkPolicy. On success the caller owns the handle and must pass it to LsaClose once.
NTSTATUS LsaOpenPolicy(const QString& systemName, DWORD desiredAccess, LSA_HANDLE* policy)
{
    if (!policy)
        return STATUS_INVALID_PARAMETER;
    *policy = nullptr;
    QString system = systemName;
    // Accepts the computer name with or without leading backslashes: "\\PC" becomes "PC", and a
    // name of backslashes alone means this computer.
    while (system.startsWith(QLatin1Char('\\')))
        system.remove(0, 1);
    if (!system.isEmpty() && !IsThisComputer(system))
        return RPC_NT_SERVER_UNAVAILABLE;
    if (!AccountProvider())
        return RPC_NT_SERVER_UNAVAILABLE;
    if (const NTSTATUS s = faultOf("LsaOpenPolicy"); s != STATUS_SUCCESS)
        return s;
    *policy = new LsaPolicyObject{desiredAccess};
    return STATUS_SUCCESS;
}

NTSTATUS LsaClose(LSA_HANDLE policy)
{
    if (!policy)
        return STATUS_INVALID_HANDLE;
    // The pointer is dead from here on. Callers must drop their copy, since checkPolicy can only
    // recognise a null handle.
    delete policy;
    return STATUS_SUCCESS;
}

NTSTATUS LsaStorePrivateData(LSA_HANDLE policy, const QString& keyName, const SecretBuffer* data)
{
    if (const NTSTATUS s = checkPolicy(policy, POLICY_CREATE_SECRET, "LsaStorePrivateData"); s != STATUS_SUCCESS)
        return s;
    if (keyName.isEmpty())
        return STATUS_INVALID_PARAMETER;
    // Null data deletes the secret. No key is needed for that, so a secret can be removed even
    // when the key file is lost or damaged.
    if (!data) {
        return modifyStore([&](QJsonObject& top, bool& changed) -> NTSTATUS {
            QJsonObject secrets = top.value(QStringLiteral("privateData")).toObject();
            if (!secrets.contains(keyName))
                return STATUS_OBJECT_NAME_NOT_FOUND;
            secrets.remove(keyName);
            top[QStringLiteral("privateData")] = secrets;
            changed = true;
            return STATUS_SUCCESS;
        });
    }
    // Sealing is finished before modifyStore takes the lock, so the lock is held only for the file
    // work.
    WipedBytes key(crypto_secretbox_KEYBYTES);
    if (const NTSTATUS s = sealingKey(keyName, true, key); s != STATUS_SUCCESS)
        return s;
    // Two bytes for each UTF-16 unit: a password of 8 units gives 16 bytes here and, with the
    // 16-byte tag, a box of 32.
    WipedBytes plain(std::size_t(data->size()) * 2);
    data->toUtf16Le(plain.data());
    // Drawn anew at every store. The key for a name stays the same, and using a nonce twice under
    // one key would break the encryption.
    QByteArray nonce(crypto_secretbox_NONCEBYTES, Qt::Uninitialized);
    randombytes_buf(nonce.data(), std::size_t(nonce.size()));
    QByteArray box(qsizetype(plain.size() + crypto_secretbox_MACBYTES), Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(box.data()), plain.data(), plain.size(),
                          reinterpret_cast<const unsigned char*>(nonce.constData()), key.data());
    QJsonObject sealed;
    // JSON strings cannot carry raw bytes, so both parts are kept as Base64.
    sealed[QStringLiteral("nonce")] = QString::fromLatin1(nonce.toBase64());
    sealed[QStringLiteral("box")] = QString::fromLatin1(box.toBase64());
    return modifyStore([&](QJsonObject& top, bool& changed) -> NTSTATUS {
        QJsonObject secrets = top.value(QStringLiteral("privateData")).toObject();
        secrets[keyName] = sealed;
        top[QStringLiteral("privateData")] = secrets;
        changed = true;
        return STATUS_SUCCESS;
    });
}

NTSTATUS LsaRetrievePrivateData(LSA_HANDLE policy, const QString& keyName, SecretBuffer* data)
{
    if (const NTSTATUS s = checkPolicy(policy, POLICY_GET_PRIVATE_INFORMATION, "LsaRetrievePrivateData");
        s != STATUS_SUCCESS)
        return s;
    if (!data || keyName.isEmpty())
        return STATUS_INVALID_PARAMETER;
    // From here on, a failure before the final assignment leaves data empty and not holding an
    // earlier secret.
    data->clear();
    const QString file = storeFile();
    if (file.isEmpty())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    QJsonObject top;
    if (const NTSTATUS s = readStore(file, &top); s != STATUS_SUCCESS)
        return s;
    const QJsonObject secrets = top.value(QStringLiteral("privateData")).toObject();
    if (!secrets.contains(keyName))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    const QJsonObject sealed = secrets.value(keyName).toObject();
    const QByteArray nonce = QByteArray::fromBase64(sealed.value(QStringLiteral("nonce")).toString().toLatin1());
    const QByteArray box = QByteArray::fromBase64(sealed.value(QStringLiteral("box")).toString().toLatin1());
    // A box of exactly the tag's size is valid, being a sealed empty secret. The lower bound also
    // keeps the subtraction that sizes plain from wrapping round.
    if (nonce.size() != crypto_secretbox_NONCEBYTES || box.size() < qsizetype(crypto_secretbox_MACBYTES))
        return STATUS_INTERNAL_DB_CORRUPTION;
    WipedBytes key(crypto_secretbox_KEYBYTES);
    if (const NTSTATUS s = sealingKey(keyName, false, key); s != STATUS_SUCCESS)
        return s;
    WipedBytes plain(std::size_t(box.size()) - crypto_secretbox_MACBYTES);
    // Decryption also verifies the tag, so a changed box, another user's key or a value sealed
    // under a different name fails here instead of giving garbage.
    if (crypto_secretbox_open_easy(plain.data(), reinterpret_cast<const unsigned char*>(box.constData()),
                                   std::size_t(box.size()), reinterpret_cast<const unsigned char*>(nonce.constData()),
                                   key.data())
        != 0)
        return STATUS_INTERNAL_DB_CORRUPTION;
    if (plain.size() % 2 != 0)
        return STATUS_INTERNAL_DB_CORRUPTION;
    // A secret too long for the buffer is refused, not cut short: 40 bytes need a capacity of at
    // least 20 units.
    if (qsizetype(plain.size() / 2) > data->capacity())
        return STATUS_BUFFER_TOO_SMALL;
    data->assignUtf16Le(plain.data(), plain.size());
    return STATUS_SUCCESS;
}

NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, const SID& account, const QStringList& rights)
{
    if (const NTSTATUS s = checkPolicy(policy, POLICY_CREATE_ACCOUNT, "LsaAddAccountRights"); s != STATUS_SUCCESS)
        return s;
    if (!validSid(account) || rights.isEmpty())
        return STATUS_INVALID_PARAMETER;
    // All names are checked before anything is changed, so one unknown right rejects the whole
    // call and none of the others is granted.
    for (const QString& r : rights)
        if (!knownRight(r))
            return STATUS_NO_SUCH_PRIVILEGE;
    return modifyRights(account, [&](QJsonArray& held) {
        // Looks in held as it grows, so a right listed twice in the request is added once.
        for (const QString& r : rights)
            if (!held.contains(r))
                held.append(r);
        return STATUS_SUCCESS;
    });
}

NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, const SID& account, bool allRights, const QStringList& rights)
{
    if (const NTSTATUS s = checkPolicy(policy, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, "LsaRemoveAccountRights");
        s != STATUS_SUCCESS)
        return s;
    // The list may be empty only with allRights, which ignores it.
    if (!validSid(account) || (!allRights && rights.isEmpty()))
        return STATUS_INVALID_PARAMETER;
    return modifyRights(account, [&](QJsonArray& held) {
        // An account with no rights gives an error, but removing a right it lacks while it holds
        // others succeeds without a write.
        if (held.isEmpty())
            return STATUS_OBJECT_NAME_NOT_FOUND;
        QJsonArray kept;
        for (const QJsonValue& v : std::as_const(held))
            if (!allRights && !rights.contains(v.toString()))
                kept.append(v);
        // An empty result makes modifyRights drop the account's entry.
        held = kept;
        return STATUS_SUCCESS;
    });
}

NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, const SID& account, QStringList* rights)
{
    if (const NTSTATUS s = checkPolicy(policy, POLICY_LOOKUP_NAMES, "LsaEnumerateAccountRights"); s != STATUS_SUCCESS)
        return s;
    if (!rights || !validSid(account))
        return STATUS_INVALID_PARAMETER;
    rights->clear();
    const QString file = storeFile();
    QJsonObject top;
    if (!file.isEmpty())
        if (const NTSTATUS s = readStore(file, &top); s != STATUS_SUCCESS)
            return s;
    for (const QJsonValue& v : top.value(QStringLiteral("rights")).toObject().value(sidKey(account)).toArray())
        *rights << v.toString();
    // An empty list and an account missing from the store look the same to the caller: both give
    // STATUS_OBJECT_NAME_NOT_FOUND.
    return rights->isEmpty() ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_SUCCESS;
}

DWORD LsaNtStatusToWinError(NTSTATUS status)
{
    switch (status) {
    case STATUS_SUCCESS: return ERROR_SUCCESS;
    case STATUS_ACCESS_DENIED: return ERROR_ACCESS_DENIED;
    case STATUS_OBJECT_NAME_NOT_FOUND: return ERROR_FILE_NOT_FOUND;
    case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
    case STATUS_INVALID_HANDLE: return 6; // ERROR_INVALID_HANDLE
    case STATUS_BUFFER_TOO_SMALL: return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_SHARING_VIOLATION: return ERROR_SHARING_VIOLATION;
    case STATUS_NO_SUCH_PRIVILEGE: return 1313; // ERROR_NO_SUCH_PRIVILEGE
    case STATUS_DISK_FULL: return ERROR_DISK_FULL;
    case STATUS_INTERNAL_DB_CORRUPTION: return 1358; // ERROR_INTERNAL_DB_CORRUPTION
    case RPC_NT_SERVER_UNAVAILABLE: return RPC_S_SERVER_UNAVAILABLE;
    // STATUS_UNSUCCESSFUL ends here too, so file errors that statusForErrno has no closer status
    // for reach Win32 callers as 317.
    default: return 317; // ERROR_MR_MID_NOT_FOUND: no mapping
    }
}
