/*
 * Serves registry calls from JSON files: a handle resolves to a hive file, a key path and access
 * rights, and a fresh RegistryHive then works on that file. Reads load the whole file without a
 * lock. Changes go through modify, which locks, loads again, runs a callback and stores only if
 * the callback reports a change. When loading or storing fails, the caller gets a status code and
 * a sentence is kept in shared state for RegistryProblem and TakeRegistryProblem. Separate mutexes
 * guard the writers, that shared state and the set of open handles.
 */
#include "platform/registry/registry.h"

#include "platform/win/lockfile.h"
#include "platform/win/win.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <unordered_set>

#include <unistd.h>

// Holds no open file, only where to look. An open handle therefore stays with the hive file chosen
// when it was opened, even if SetRegistryRoot changes the folder later.
struct RegKeyObject {
    QString hiveFile;
    QString path; // normalised, original case
    REGSAM access = 0;
};

namespace {

// Win32 codes only this file hands out.
constexpr LONG kInvalidHandle = 6; // ERROR_INVALID_HANDLE

// The two bits together are 6. KEY_READ (0x20019) has neither of them and KEY_WRITE (0x20006) has
// both.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// A lock file whose writer is gone is taken over at once; one that names a
// live writer becomes stale after this long, and a live writer is waited for
// up to kLockWaitMs.
constexpr int kStaleLockMs = 30000;
constexpr int kLockWaitMs = 10000;

// Writers in this process queue here as well as on the lock file, so two
// threads never hold one QLockFile path at the same time.
QMutex g_writeMutex;

// Guards the root folder and the three problem strings below. It is taken inside g_writeMutex when
// modify records a problem, so code holding it must not start a write.
QMutex g_stateMutex;
QString g_root;
QString g_problem;
QString g_problemFile;
// The text TakeRegistryProblem gave out last; it is compared with g_problem so that a repeated
// failure is not reported again.
QString g_problemTaken;

// Guards the set of live handles. A handle is looked up here before it is dereferenced, so a stale
// pointer is turned away without being read.
QMutex g_handleMutex;
std::unordered_set<RegKeyObject*> g_handles;

enum class Problem { Unreadable, Unwritable };

void recordProblem(const QString& file, const QString& cause, Problem kind = Problem::Unreadable)
{
    // Both places are filled by one arg call, so a percent sign with a digit in the file name is
    // not taken for a placeholder.
    const QString text =
        kind == Problem::Unreadable
            ? QStringLiteral("The registry file \"%1\" %2. The file was left unchanged; "
                             "the settings in it are not used until it is repaired or removed.")
                  .arg(QDir::toNativeSeparators(file), cause)
            : QStringLiteral("The registry file \"%1\" %2. The file was left unchanged.")
                  .arg(QDir::toNativeSeparators(file), cause);
    QMutexLocker lock(&g_stateMutex);
    g_problem = text;
    g_problemFile = file;
}

// Called after a successful load. Only a problem of this same file is dropped, so reading one hive
// does not hide trouble in another. Resetting g_problemTaken lets the same problem be reported
// anew if it comes back.
void clearProblemFor(const QString& file)
{
    QMutexLocker lock(&g_stateMutex);
    if (g_problemFile == file) {
        g_problem.clear();
        g_problemFile.clear();
        g_problemTaken.clear();
    }
}

// What the system said, as the Win32 code the caller tells apart.
struct SystemCause {
    int error;
    LONG code;
};
const SystemCause kSystemCauses[] = {
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOENT, ERROR_PATH_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
};

// Translates errno through the table; a number not listed there gives the caller's fallback, such
// as ERROR_WRITE_FAULT.
LONG codeForErrno(int error, LONG otherwise)
{
    for (const SystemCause& c : kSystemCauses) {
        if (c.error == error)
            return c.code;
    }
    return otherwise;
}

QString systemText(int error)
{
    const QString text = error ? qt_error_string(error) : QString();
    return text.isEmpty() ? QStringLiteral("unknown cause") : text;
}

// Qt's file classes keep the system's error only as its text.
LONG codeForFileError(const QString& errorString, LONG otherwise)
{
    // Works backwards by comparing the text with the system's text for each listed errno. A
    // message Qt worded itself matches none of them and gives the fallback.
    for (const SystemCause& c : kSystemCauses) {
        if (errorString == qt_error_string(c.error))
            return c.code;
    }
    return otherwise;
}

// Folded names serve as map keys, which makes lookups ignore case; the spelling to be saved is
// kept beside them.
QString fold(const QString& s) { return s.toCaseFolded(); }

// Drops leading, trailing and doubled backslashes, so "\A\\B\" becomes "A\B". Without this one key
// could be stored under several spellings.
QString normalisePath(const QString& path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

// An empty base stands for a predefined root and an empty sub for the base key itself; neither may
// leave a stray backslash.
QString joinPath(const QString& base, const QString& sub)
{
    const QString rel = normalisePath(sub);
    if (base.isEmpty())
        return rel;
    if (rel.isEmpty())
        return base;
    return base + QLatin1Char('\\') + rel;
}

QString typeName(DWORD type)
{
    switch (type) {
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    default: return QString();
    }
}

DWORD typeFromName(const QString& name)
{
    if (name == QLatin1String("REG_SZ"))
        return REG_SZ;
    if (name == QLatin1String("REG_EXPAND_SZ"))
        return REG_EXPAND_SZ;
    if (name == QLatin1String("REG_DWORD"))
        return REG_DWORD;
    return REG_NONE;
}

// Types other than the three handled here fail, so setValue never lets in a value that store has
// no type name for.
bool dataFitsType(DWORD type, const RegData& data)
{
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return std::holds_alternative<QString>(data);
    if (type == REG_DWORD)
        return std::holds_alternative<DWORD>(data);
    return false;
}

// Counts UTF-16 units plus the terminating null: "abc" takes (3 + 1) * 2 = 8 bytes.
DWORD byteSize(const RegData& data)
{
    if (const auto* s = std::get_if<QString>(&data))
        return static_cast<DWORD>((s->size() + 1) * 2);
    return 4;
}

QString rootName(HKEY root) { return RegistryRootName(root); }
} // namespace

QString RegistryRootName(HKEY root)
{
    if (root == HKEY_LOCAL_MACHINE)
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    if (root == HKEY_CURRENT_USER)
        return QStringLiteral("HKEY_CURRENT_USER");
    if (root == HKEY_CLASSES_ROOT)
        return QStringLiteral("HKEY_CLASSES_ROOT");
    return QString();
}

namespace {
// What a handle stands for at the time of the call.
struct Target {
    QString hiveFile;
    QString path;
    REGSAM access = 0;
};

// Predefined roots are recognised by value first, because their pointers are made-up numbers that
// must not be dereferenced. They map to the empty path with full access. For other handles the
// fields are copied under the mutex, so the caller can go on working if another thread closes the
// handle.
LONG resolve(HKEY key, Target* out)
{
    const QString name = rootName(key);
    if (!name.isEmpty()) {
        *out = {RegistryHiveFile(key), QString(), KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    QMutexLocker lock(&g_handleMutex);
    if (!key || g_handles.find(key) == g_handles.end())
        return kInvalidHandle;
    *out = {key->hiveFile, key->path, key->access};
    return ERROR_SUCCESS;
}

// The object belongs to the handle set from here on; RegCloseKey takes it out and deletes it.
HKEY newHandle(const QString& hiveFile, const QString& path, REGSAM access)
{
    auto* h = new RegKeyObject{hiveFile, path, access};
    QMutexLocker lock(&g_handleMutex);
    g_handles.insert(h);
    return h;
}

bool wantsWrite(REGSAM access) { return (access & kWriteRights) != 0; }

} // namespace

// ---------------------------------------------------------------------------
// One hive file

struct RegistryHive::Data {
    // The name keeps its original spelling for the file, while the map key is folded.
    struct Value {
        QString name;
        DWORD type = REG_NONE;
        RegData data;
    };
    struct Key {
        QString path;
        QMap<QString, Value> values; // by folded name
    };
    QMap<QString, Key> keys; // by folded path; the root key "" is implicit
    QJsonObject other;       // top-level members that are not ours, kept as found

    // The pointer leads into the map, so it must not be kept across a change to the map.
    Key* find(const QString& path)
    {
        auto it = keys.find(fold(path));
        return it == keys.end() ? nullptr : &*it;
    }
    // The root path counts as existing even when the file has no entry for it.
    bool exists(const QString& path) { return path.isEmpty() || find(path); }
    // Adds the key and its missing parents.
    Key& ensure(const QString& path)
    {
        // Builds the path one part at a time. For "A\B\C" it adds "A", "A\B" and "A\B\C" where
        // missing, and leaves existing keys with their values and spelling.
        QString sofar;
        for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            sofar = sofar.isEmpty() ? part : sofar + QLatin1Char('\\') + part;
            if (!find(sofar))
                keys.insert(fold(sofar), Key{sofar, {}});
        }
        // For a path with parts the loop has made sure of the entry. Only the empty path can be
        // missing here, and it then gets an explicit root entry to hold values.
        auto it = keys.find(fold(path));
        if (it == keys.end())
            it = keys.insert(QString(), Key{});
        return *it;
    }
};

RegistryHive::RegistryHive(const QString& filePath) : m_filePath(filePath) {}

// A missing file is not read-only, since otherwise a hive could never be created.
bool RegistryHive::isReadOnly() const
{
    const QFileInfo fi(m_filePath);
    if (!fi.exists())
        return false;
    const QFile::Permissions perms = fi.permissions();
    // Root may write anything, so the owner bits of our own file decide;
    // for someone else's file the effective user bit does.
    if (fi.ownerId() == static_cast<uint>(::geteuid()))
        return !(perms & QFile::WriteOwner);
    return !(perms & QFile::WriteUser);
}

// Fills data from the file, checking every key and value before reporting success. A missing file
// is an empty hive. On failure data may be partly filled and must not be used; modify stops there,
// which keeps a damaged file from being overwritten.
LONG RegistryHive::load(Data& data)
{
    data = Data{};
    QFile file(m_filePath);
    if (!file.exists())
        return ERROR_SUCCESS;
    if (!file.open(QIODevice::ReadOnly)) {
        recordProblem(m_filePath, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        return codeForFileError(file.errorString(), ERROR_READ_FAULT);
    }
    const QByteArray bytes = file.readAll();
    // An empty file is an error, unlike a missing one: treating it as an empty hive would let the
    // next write replace it.
    if (bytes.trimmed().isEmpty()) {
        recordProblem(m_filePath, QStringLiteral("is empty, probably cut short"));
        return ERROR_INVALID_DATA;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError) {
        recordProblem(m_filePath, QStringLiteral("is not valid JSON (%1 at byte %2)").arg(err.errorString()).arg(err.offset));
        return ERROR_INVALID_DATA;
    }
    auto bad = [this](const QString& cause) {
        recordProblem(m_filePath, cause);
        return ERROR_INVALID_DATA;
    };
    if (!doc.isObject())
        return bad(QStringLiteral("does not hold a JSON object"));
    QJsonObject top = doc.object();
    // Taking "keys" out leaves just the foreign members in top, which store later writes back.
    const QJsonValue keysValue = top.take(QStringLiteral("keys"));
    // A bare {} passes as an empty hive. An object with other members but no "keys" is refused, as
    // it may not be a hive at all.
    if (keysValue.isUndefined() && !top.isEmpty())
        return bad(QStringLiteral("has no \"keys\" member"));
    if (!keysValue.isUndefined() && !keysValue.isObject())
        return bad(QStringLiteral("has a \"keys\" member that is not an object"));
    data.other = top;

    const QJsonObject keys = keysValue.toObject();
    // Duplicates are tracked apart from data.keys, because ensure also adds parents there. With
    // "A\B" and "a" in the file, "A\B" sorts first and creates "A"; the later "a" is then the real
    // entry for it, not a duplicate.
    QSet<QString> seen;
    for (auto k = keys.begin(); k != keys.end(); ++k) {
        const QString path = normalisePath(k.key());
        if (!k.value().isObject())
            return bad(QStringLiteral("has a key \"%1\" that is not an object").arg(k.key()));
        if (seen.contains(fold(path)))
            return bad(QStringLiteral("has two keys \"%1\" that differ only in case").arg(k.key()));
        Data::Key key{path, {}};
        const QJsonObject values = k.value().toObject();
        for (auto v = values.begin(); v != values.end(); ++v) {
            const QString where = QStringLiteral("value \"%1\" of key \"%2\"").arg(v.key(), k.key());
            if (!v.value().isObject())
                return bad(QStringLiteral("has a %1 that is not an object").arg(where));
            const QJsonObject o = v.value().toObject();
            const DWORD type = typeFromName(o.value(QStringLiteral("type")).toString());
            const QJsonValue d = o.value(QStringLiteral("data"));
            Data::Value value{v.key(), type, {}};
            if (type == REG_SZ || type == REG_EXPAND_SZ) {
                if (!d.isString())
                    return bad(QStringLiteral("has a %1 whose data is not a string").arg(where));
                value.data = d.toString();
            } else if (type == REG_DWORD) {
                // A missing or non-numeric data member gives -1. The range tests come before the
                // cast, since converting an out-of-range double to DWORD is undefined. The last
                // comparison refuses fractions: 1.5 casts to 1, which differs.
                const double n = d.toDouble(-1);
                if (!d.isDouble() || n < 0 || n > 4294967295.0 || n != static_cast<double>(static_cast<DWORD>(n)))
                    return bad(QStringLiteral("has a %1 whose data is not a number from 0 to 4294967295").arg(where));
                value.data = static_cast<DWORD>(n);
            } else {
                return bad(QStringLiteral("has a %1 of unknown type \"%2\"")
                               .arg(where, o.value(QStringLiteral("type")).toVariant().toString()));
            }
            if (key.values.contains(fold(v.key())))
                return bad(QStringLiteral("has two values \"%1\" in key \"%2\" that differ only in case").arg(v.key(), k.key()));
            key.values.insert(fold(v.key()), value);
        }
        seen.insert(fold(path));
        data.ensure(path);
        // Replaces the empty key that ensure has just put there, or one made earlier as a parent,
        // with the key read from the file and its spelling.
        data.keys.insert(fold(path), key);
    }
    clearProblemFor(m_filePath);
    return ERROR_SUCCESS;
}

// Writes the whole hive to a temporary file that replaces the old one only at commit, so readers
// without a lock see either the old or the new content. The caller must hold the write lock.
LONG RegistryHive::store(const Data& data)
{
    QJsonObject keys;
    for (const Data::Key& key : data.keys) {
        QJsonObject values;
        for (const Data::Value& v : key.values) {
            QJsonObject o;
            o.insert(QStringLiteral("type"), typeName(v.type));
            if (const auto* s = std::get_if<QString>(&v.data))
                o.insert(QStringLiteral("data"), *s);
            else
                o.insert(QStringLiteral("data"), static_cast<qint64>(std::get<DWORD>(v.data)));
            values.insert(v.name, o);
        }
        keys.insert(key.path, values);
    }
    // Starting from the foreign members keeps them in the file across a rewrite.
    QJsonObject top = data.other;
    top.insert(QStringLiteral("keys"), keys);

    QSaveFile file(m_filePath);
    const auto failed = [&](const QString& cause, LONG code) {
        recordProblem(m_filePath, QStringLiteral("cannot be written (%1)").arg(cause), Problem::Unwritable);
        return code;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString(), codeForFileError(file.errorString(), ERROR_WRITE_FAULT));
    // Written on the descriptor, not through QIODevice: a write cut short
    // (a disk that fills up) would be committed as a whole file there, and
    // the system's reason is kept here as its number.
    const QByteArray bytes = QJsonDocument(top).toJson(QJsonDocument::Indented);
    const int fd = file.handle();
    qint64 done = 0;
    int error = fd < 0 ? EBADF : 0;
    // One write may take only part of the bytes, so the loop goes on from done. An EINTR failure
    // leaves error at 0 and is tried again. A result of 0 is turned into EIO, as the loop would
    // otherwise never end.
    while (!error && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0 || errno != EINTR)
            error = n == 0 ? EIO : errno;
    }
    // A disk that allocates late says it is full only here.
    if (!error && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    // Cancelling leaves the old hive file in place, so a failed write loses nothing that was
    // stored before.
    if (error) {
        file.cancelWriting();
        return failed(systemText(error), codeForErrno(error, ERROR_WRITE_FAULT));
    }
    if (!file.commit())
        return failed(file.errorString(), codeForFileError(file.errorString(), ERROR_WRITE_FAULT));
    return ERROR_SUCCESS;
}

// The one path for all changes. The callback gets freshly loaded data and sets changed when it
// altered something; an error from it, such as a missing value in deleteValue, ends the call
// without a write. The callback must not call modify itself, because g_writeMutex is not recursive
// and the thread would wait for itself.
LONG RegistryHive::modify(const std::function<LONG(Data&, bool& changed)>& change)
{
    // Checked before the folder and lock file are touched, so a read-only hive is refused without
    // waiting or leaving files behind.
    if (isReadOnly())
        return ERROR_ACCESS_DENIED;
    // Declared before the QLockFile, so it is destroyed after it: the lock file is released before
    // the next thread in this process gets its turn.
    QMutexLocker guard(&g_writeMutex);
    const QString folder = QFileInfo(m_filePath).absolutePath();
    if (!QDir().mkpath(folder)) {
        const int error = errno;
        recordProblem(m_filePath,
                      QStringLiteral("cannot be created: the folder \"%1\" cannot be made (%2)")
                          .arg(QDir::toNativeSeparators(folder), systemText(error)),
                      Problem::Unwritable);
        return codeForErrno(error, ERROR_WRITE_FAULT);
    }
    const QString lockPath = m_filePath + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    lock.setStaleLockTime(kStaleLockMs);
    if (!TryLockFile(lock, lockPath, kLockWaitMs)) {
        const int error = errno;
        // LockFailedError means that someone else holds the lock, which is reported apart from
        // being unable to create the lock file.
        if (lock.error() == QLockFile::LockFailedError) {
            recordProblem(m_filePath,
                          QStringLiteral("is being written by another program (lock file \"%1\")")
                              .arg(QDir::toNativeSeparators(lockPath)),
                          Problem::Unwritable);
            return ERROR_SHARING_VIOLATION;
        }
        // The lock file cannot be made: the folder is read-only, or the
        // disk is full when its contents are written.
        const LONG code = codeForErrno(error, lock.error() == QLockFile::PermissionError ? ERROR_ACCESS_DENIED
                                                                                        : ERROR_WRITE_FAULT);
        recordProblem(m_filePath,
                      QStringLiteral("cannot be locked for writing: the lock file \"%1\" cannot be made (%2)")
                          .arg(QDir::toNativeSeparators(lockPath), systemText(error)),
                      Problem::Unwritable);
        return code;
    }
    // Another process may have changed the file, or its permissions, since
    // we last looked: always work on what is on disk now.
    if (isReadOnly())
        return ERROR_ACCESS_DENIED;
    Data data;
    if (const LONG rc = load(data); rc != ERROR_SUCCESS)
        return rc;
    bool changed = false;
    if (const LONG rc = change(data, changed); rc != ERROR_SUCCESS)
        return rc;
    // Skipping the store when nothing changed leaves the file and its modification time alone.
    return changed ? store(data) : ERROR_SUCCESS;
}

// Looks without a lock first, so opening an existing key never waits for a writer. Only a missing
// key with mayCreate set goes on to modify.
LONG RegistryHive::openKey(const QString& rawPath, bool mayCreate, bool wantWrite, DWORD* disposition)
{
    const QString path = normalisePath(rawPath);
    Data data;
    if (const LONG rc = load(data); rc != ERROR_SUCCESS)
        return rc;
    if (data.exists(path)) {
        // Write access to a read-only hive is refused already at the open, not only at the first
        // write.
        if (wantWrite && isReadOnly())
            return ERROR_ACCESS_DENIED;
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    if (!mayCreate)
        return ERROR_FILE_NOT_FOUND;
    bool created = false;
    const LONG rc = modify([&](Data& now, bool& changed) {
        // Checked again under the lock, because another process may have created the key since the
        // first look. In that case created stays false and the disposition says the key was
        // opened.
        if (!now.exists(path)) {
            now.ensure(path);
            changed = created = true;
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegistryHive::setValue(const QString& rawPath, const QString& name, DWORD type, const RegData& value)
{
    if (!dataFitsType(type, value))
        return ERROR_INVALID_PARAMETER;
    const QString path = normalisePath(rawPath);
    return modify([&](Data& data, bool& changed) {
        // A key another process removed meanwhile comes back rather than lose the write.
        Data::Key& key = data.ensure(path);
        auto it = key.values.find(fold(name));
        if (it == key.values.end()) {
            key.values.insert(fold(name), Data::Value{name, type, value});
        } else {
            // Writing the same type and data again returns with changed still false, so the file
            // is not rewritten. The name keeps its first spelling when a value is overwritten.
            if (it->type == type && it->data == value)
                return ERROR_SUCCESS;
            it->type = type;
            it->data = value;
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

// Loads the hive and looks up key and value by folded name; a missing key and a missing value give
// the same code.
LONG RegistryHive::queryValue(const QString& rawPath, const QString& name, DWORD* type, RegData* out, DWORD* size)
{
    if (out && !size)
        return ERROR_INVALID_PARAMETER;
    const QString path = normalisePath(rawPath);
    Data data;
    if (const LONG rc = load(data); rc != ERROR_SUCCESS)
        return rc;
    Data::Key* key = data.find(path);
    if (!key)
        return ERROR_FILE_NOT_FOUND;
    auto it = key->values.constFind(fold(name));
    if (it == key->values.constEnd())
        return ERROR_FILE_NOT_FOUND;
    const DWORD needed = byteSize(it->data);
    if (type)
        *type = it->type;
    if (!out) {
        if (size)
            *size = needed;
        return ERROR_SUCCESS;
    }
    // For "abc" 8 bytes are needed, so a caller offering 6 gets ERROR_MORE_DATA and 8 in size. The
    // type has been filled in by then.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    *out = it->data;
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegistryHive::deleteValue(const QString& rawPath, const QString& name)
{
    const QString path = normalisePath(rawPath);
    return modify([&](Data& data, bool& changed) {
        Data::Key* key = data.find(path);
        // The error makes modify return without storing. QMap's remove gives the number of entries
        // removed, so 0 means there was no such value.
        if (!key || !key->values.remove(fold(name)))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

// ---------------------------------------------------------------------------
// The Win32-shaped calls

static LONG openOrCreate(HKEY root, const QString& path, REGSAM access, HKEY* result, DWORD* disposition,
                         bool mayCreate)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // The new path is relative to the given handle. With a handle on "A" and the path "B", the key
    // opened is "A\B" in the same hive file.
    Target base;
    if (const LONG rc = resolve(root, &base); rc != ERROR_SUCCESS)
        return rc;
    if (base.hiveFile.isEmpty())
        return kInvalidHandle;
    const QString full = joinPath(base.path, path);
    // Creating needs the right on the parent handle. Without it the hive is asked only to open, so
    // an existing key still opens, and a missing one is reported below as ERROR_ACCESS_DENIED
    // instead of not found.
    const bool parentMayCreate = (base.access & KEY_CREATE_SUB_KEY) != 0;
    RegistryHive hive(base.hiveFile);
    LONG rc = hive.openKey(full, mayCreate && parentMayCreate, wantsWrite(access), disposition);
    if (rc == ERROR_FILE_NOT_FOUND && mayCreate && !parentMayCreate)
        rc = ERROR_ACCESS_DENIED;
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = newHandle(base.hiveFile, full, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY root, const QString& path, DWORD options, REGSAM access, HKEY* result, DWORD* disposition)
{
    return openOrCreate(root, path, access, result, disposition, true);
}

LONG RegOpenKeyEx(HKEY root, const QString& path, REGSAM access, HKEY* result)
{
    return openOrCreate(root, path, access, result, nullptr, false);
}

LONG RegCloseKey(HKEY key)
{
    // The predefined roots own no object, so closing one succeeds and changes nothing.
    if (!rootName(key).isEmpty())
        return ERROR_SUCCESS;
    QMutexLocker lock(&g_handleMutex);
    auto it = g_handles.find(key);
    if (!key || it == g_handles.end())
        return kInvalidHandle;
    // Removed from the set before the delete, both under the mutex, so no other thread can find
    // the handle while it is being freed.
    g_handles.erase(it);
    delete key;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const QString& name, DWORD type, const RegData& data)
{
    Target t;
    if (const LONG rc = resolve(key, &t); rc != ERROR_SUCCESS)
        return rc;
    // This tests the rights the handle was opened with; whether the file itself may be written is
    // tested later in modify.
    if (!(t.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return RegistryHive(t.hiveFile).setValue(t.path, name, type, data);
}

LONG RegQueryValueEx(HKEY key, const QString& name, DWORD* type, RegData* data, DWORD* size)
{
    Target t;
    if (const LONG rc = resolve(key, &t); rc != ERROR_SUCCESS)
        return rc;
    // A handle opened with KEY_WRITE alone fails here, since 0x20006 lacks the query bit; reading
    // as well takes KEY_READ | KEY_WRITE.
    if (!(t.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    return RegistryHive(t.hiveFile).queryValue(t.path, name, type, data, size);
}

LONG RegDeleteValue(HKEY key, const QString& name)
{
    Target t;
    if (const LONG rc = resolve(key, &t); rc != ERROR_SUCCESS)
        return rc;
    if (!(t.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return RegistryHive(t.hiveFile).deleteValue(t.path, name);
}

// ---------------------------------------------------------------------------
// Root folder and problems

QString RegistryRoot()
{
    {
        // The lock covers only the look at g_root; the block ends before the environment is read.
        QMutexLocker lock(&g_stateMutex);
        if (!g_root.isEmpty())
            return g_root;
    }
    const QString env = qEnvironmentVariable("KOVARIN_REGISTRY_DIR");
    if (!env.isEmpty())
        return env;
    return XdgStateHome() + QStringLiteral("/kovarin/registry");
}

void SetRegistryRoot(const QString& folder)
{
    QMutexLocker lock(&g_stateMutex);
    g_root = folder;
}

QString RegistryHiveFile(HKEY root)
{
    const QString name = rootName(root);
    // Only predefined roots have a file of their own. Opened handles carry theirs in the key
    // object.
    if (name.isEmpty())
        return QString();
    return QDir(RegistryRoot()).filePath(name + QStringLiteral(".json"));
}

QString RegistryProblem()
{
    QMutexLocker lock(&g_stateMutex);
    return g_problem;
}

QString TakeRegistryProblem()
{
    QMutexLocker lock(&g_stateMutex);
    // Compares texts, so a problem with a different file or cause is given out even right after
    // another one.
    if (g_problem.isEmpty() || g_problem == g_problemTaken)
        return QString();
    g_problemTaken = g_problem;
    return g_problem;
}

void ClearRegistryProblem()
{
    QMutexLocker lock(&g_stateMutex);
    g_problem.clear();
    g_problemFile.clear();
    g_problemTaken.clear();
}
