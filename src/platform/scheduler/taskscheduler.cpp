/*
 * Keeps scheduled jobs as JSON files, one per job, in a folder of the user; it stores and
 * describes them and does not run them. CreateTaskScheduler prepares the folder, and the scheduler
 * it returns finds or creates items by name. An item is edited in memory and reaches the disk only
 * in Save, which checks a newly set account, takes the folder lock, makes sure the name is still
 * free and replaces the file in one step. Readers take no lock, because that replacement never
 * shows them half a file.
 */
#include "platform/scheduler/taskscheduler.h"

#include "platform/scheduler/schedulerfaults.h"
#include "platform/security/accounts.h"
#include "platform/security/sspauth.h"
#include "platform/win/lockfile.h"
#include "platform/win/win.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

#include <optional>
#include <vector>

// A work item file is one JSON object:
//   "format": "kovarin-task", "version": 1,
//   "applicationName", "parameters", "workingDirectory", "comment",
//   "account" (the name only): strings,
//   "flags": number,
//   "triggers": one object per trigger with every TASK_TRIGGER field under
//   its member's name, dates and times as plain numbers (beginYear,
//   beginMonth, beginDay, startHour, ...).
// Object keys come out sorted, so the same item always gives the same bytes.

namespace {

const QString kFormat = QStringLiteral("kovarin-task");
constexpr int kVersion = 1;
const QString kSuffix = QStringLiteral(".job");
// Does not end in the job suffix, so entries() never takes the lock file for a job.
const QString kLockName = QStringLiteral(".tasks.lock");
constexpr int kLockWaitMs = 10000;
constexpr int kStaleLockMs = 30000;
// One MiB, checked before a file is read, so that an oversized file is not loaded into memory.
constexpr qint64 kMaxItemBytes = 1 << 20;
constexpr int kMaxNameChars = 200;
// Needed besides the limit in characters, because file systems count bytes: 200 letters of two
// UTF-8 bytes each, plus ".job", make 404 bytes.
constexpr int kMaxFileNameBytes = 255;

// Not a work item: "The data is invalid."
constexpr HRESULT kNotAnItem = HRESULT_FROM_WIN32(13);
// These wrap Win32 error numbers in an HRESULT, so 3 becomes 0x80070003, and callers see the same
// codes whichever Qt class reported the failure.
constexpr HRESULT kPathNotFound = HRESULT_FROM_WIN32(3);
constexpr HRESULT kCannotOpen = HRESULT_FROM_WIN32(4);
constexpr HRESULT kSharingViolation = HRESULT_FROM_WIN32(32);
constexpr HRESULT kDiskFull = HRESULT_FROM_WIN32(112);
constexpr HRESULT kWriteFault = HRESULT_FROM_WIN32(29);

// ---- faults

struct Fault {
    HRESULT hr = S_OK;
    int nth = 0; // 0: every call
};

// Guards g_faults, since faults may be set on one thread and taken on another.
QMutex g_faultMutex;
QHash<QString, Fault> g_faults;

// ---- the item's contents

struct TaskData {
    QString program;
    QString parameters;
    QString workingDir;
    QString comment;
    // The name only. The password is a member of CTaskItem and so cannot get into serialize.
    QString account;
    DWORD flags = 0;
    std::vector<TASK_TRIGGER> triggers;
};

// Ties a JSON key to a member. serialize and parse walk the same tables, so they cannot disagree
// about a field. parse demands each key, though: adding a row makes existing files without that
// key unreadable.
struct WordField {
    const char* key;
    WORD TASK_TRIGGER::*member;
};
const WordField kWordFields[] = {
    {"beginYear", &TASK_TRIGGER::beginYear},         {"beginMonth", &TASK_TRIGGER::beginMonth},
    {"beginDay", &TASK_TRIGGER::beginDay},           {"endYear", &TASK_TRIGGER::endYear},
    {"endMonth", &TASK_TRIGGER::endMonth},           {"endDay", &TASK_TRIGGER::endDay},
    {"startHour", &TASK_TRIGGER::startHour},         {"startMinute", &TASK_TRIGGER::startMinute},
    {"daysInterval", &TASK_TRIGGER::daysInterval},   {"weeksInterval", &TASK_TRIGGER::weeksInterval},
    {"daysOfTheWeek", &TASK_TRIGGER::daysOfTheWeek}, {"months", &TASK_TRIGGER::months},
};
// Kept apart from the 16-bit fields, because parse allows these values up to 0xFFFFFFFF.
struct DwordField {
    const char* key;
    DWORD TASK_TRIGGER::*member;
};
const DwordField kDwordFields[] = {{"flags", &TASK_TRIGGER::flags}, {"days", &TASK_TRIGGER::days}};

struct StringField {
    const char* key;
    QString TaskData::*member;
};
const StringField kStringFields[] = {
    {"applicationName", &TaskData::program}, {"parameters", &TaskData::parameters},
    {"workingDirectory", &TaskData::workingDir}, {"comment", &TaskData::comment},
    {"account", &TaskData::account},
};

QByteArray serialize(const TaskData& data)
{
    QJsonObject top;
    top[QStringLiteral("format")] = kFormat;
    top[QStringLiteral("version")] = kVersion;
    for (const StringField& f : kStringFields)
        top[QLatin1String(f.key)] = data.*f.member;
    // Written as double, since an int cannot hold values above 0x7FFFFFFF; a double represents
    // each 32-bit number exactly.
    top[QStringLiteral("flags")] = double(data.flags);
    QJsonArray triggers;
    for (const TASK_TRIGGER& t : data.triggers) {
        QJsonObject o;
        for (const WordField& f : kWordFields)
            o[QLatin1String(f.key)] = int(t.*f.member);
        for (const DwordField& f : kDwordFields)
            o[QLatin1String(f.key)] = double(t.*f.member);
        o[QStringLiteral("triggerType")] = int(t.triggerType);
        triggers.append(o);
    }
    top[QStringLiteral("triggers")] = triggers;
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// A whole number from 0 to max.
bool readNumber(const QJsonValue& v, double max, double* out)
{
    // A missing key arrives as an undefined value and fails here, just like a string or null.
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range is tested first, because casting a double too large for qint64 is undefined. The
    // cast then drops any fraction: 2.5 becomes 2, differs from the original and is refused.
    if (d < 0 || d > max || d != double(qint64(d)))
        return false;
    *out = d;
    return true;
}

// All or nothing: one missing, mistyped or too large field rejects the whole file. It checks
// widths, not meaning, so month 13 gets through here and would only be caught by validTrigger.
// Unknown keys are ignored and disappear with the next Save.
std::optional<TaskData> parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    if (top.value(QStringLiteral("format")).toString() != kFormat
        || top.value(QStringLiteral("version")) != QJsonValue(kVersion))
        return std::nullopt;
    TaskData data;
    for (const StringField& f : kStringFields) {
        const QJsonValue v = top.value(QLatin1String(f.key));
        if (!v.isString())
            return std::nullopt;
        data.*f.member = v.toString();
    }
    double n = 0;
    if (!readNumber(top.value(QStringLiteral("flags")), 0xFFFFFFFFu, &n))
        return std::nullopt;
    data.flags = DWORD(n);
    const QJsonValue triggers = top.value(QStringLiteral("triggers"));
    // Keeps indexes and the count within a WORD, the type the ITask methods use.
    if (!triggers.isArray() || triggers.toArray().size() > 0xFFFF)
        return std::nullopt;
    for (const QJsonValue& tv : triggers.toArray()) {
        if (!tv.isObject())
            return std::nullopt;
        const QJsonObject o = tv.toObject();
        TASK_TRIGGER t;
        for (const WordField& f : kWordFields) {
            if (!readNumber(o.value(QLatin1String(f.key)), 0xFFFF, &n))
                return std::nullopt;
            t.*f.member = WORD(n);
        }
        for (const DwordField& f : kDwordFields) {
            if (!readNumber(o.value(QLatin1String(f.key)), 0xFFFFFFFFu, &n))
                return std::nullopt;
            t.*f.member = DWORD(n);
        }
        // The last type is the upper limit, so the cast below yields a named value.
        if (!readNumber(o.value(QStringLiteral("triggerType")), TASK_TIME_TRIGGER_MONTHLYDATE, &n))
            return std::nullopt;
        t.triggerType = TASK_TRIGGER_TYPE(int(n));
        data.triggers.push_back(t);
    }
    return data;
}

// Guards SetTrigger, the one way to change an existing trigger. Only the fields of the trigger's
// own type are examined, which lets the page keep unused settings of the other types.
bool validTrigger(const TASK_TRIGGER& t)
{
    if (!QDate::isValid(t.beginYear, t.beginMonth, t.beginDay) || t.startHour > 23 || t.startMinute > 59)
        return false;
    // The end date is examined only when its flag is set; otherwise it may hold zeros or
    // leftovers.
    if ((t.flags & TASK_TRIGGER_FLAG_HAS_END_DATE) && !QDate::isValid(t.endYear, t.endMonth, t.endDay))
        return false;
    switch (t.triggerType) {
    case TASK_TIME_TRIGGER_ONCE: return true;
    case TASK_TIME_TRIGGER_DAILY: return t.daysInterval >= 1;
    // Refuses bits beyond the seven weekdays, but an empty set passes, as do empty days and months
    // below. DescribeTrigger has words for these cases.
    case TASK_TIME_TRIGGER_WEEKLY: return t.weeksInterval >= 1 && (t.daysOfTheWeek & ~0x7Fu) == 0;
    case TASK_TIME_TRIGGER_MONTHLYDATE: return (t.days & ~0x7FFFFFFFu) == 0 && (t.months & ~TASK_ALL_MONTHS) == 0;
    }
    return false;
}

// ---- names and files

bool usableName(const QString& name)
{
    // The length is counted in UTF-16 units. Refusing a final dot also rules out "." and "..".
    if (name.isEmpty() || name.size() > kMaxNameChars || name.endsWith(QLatin1Char('.'))
        || name.endsWith(QLatin1Char(' ')))
        return false;
    // With both slashes refused, a name joined to the folder cannot point outside it.
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || QStringView(u"\\/:*?\"<>|").contains(c))
            return false;
    // The name has to come back from the file system as it went in, and fit.
    const QString fileName = name + kSuffix;
    // A lone surrogate, for one, changes on its way through the encoding; the file would then be
    // listed under another name than the one asked for.
    const QByteArray encoded = QFile::encodeName(fileName);
    return encoded.size() <= kMaxFileNameBytes && QFile::decodeName(encoded) == fileName;
}

// Every entry of the folder that holds a job name, as (name, path).
std::vector<std::pair<QString, QString>> entries(const QString& folder)
{
    // Hidden and System bring in names with a leading dot, broken links and special files. They
    // occupy a name too, so they have to be seen when a new job looks for a free one.
    std::vector<std::pair<QString, QString>> out;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Name);
    // The size test skips a file called just ".job", which would have an empty name. "Backup.job"
    // gives "Backup".
    for (const QString& e : names)
        if (e.endsWith(kSuffix) && e.size() > kSuffix.size())
            out.emplace_back(e.chopped(kSuffix.size()), dir.filePath(e));
    return out;
}

// The entry holding the name, without case, be it an item or not; empty
// when none does. The name is only ever compared, never made into a path.
QString findEntry(const QString& folder, const QString& name)
{
    // Where two entries differ only in case, the first in the folder's sorted order is taken.
    for (const auto& [entryName, path] : entries(folder))
        if (entryName.compare(name, Qt::CaseInsensitive) == 0)
            return path;
    return QString();
}

HRESULT readItem(const QString& path, TaskData* out)
{
    // exists() follows links and is false for a broken one; the extra link test lets that case
    // fall through to kNotAnItem, since the name is in fact taken.
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink())
        return SCHED_E_NOT_FOUND;
    // A link could lead the rewrite out of the folder.
    if (fi.isSymLink() || !fi.isFile() || fi.size() > kMaxItemBytes)
        return kNotAnItem;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.error() == QFileDevice::PermissionsError ? E_ACCESSDENIED : kCannotOpen;
    std::optional<TaskData> data = parse(file.readAll());
    // The caller's data is replaced only after a complete parse; on an error it stays as it was.
    if (!data)
        return kNotAnItem;
    *out = std::move(*data);
    return S_OK;
}

HRESULT writeError(const QSaveFile& file, const QString& folder)
{
    switch (file.error()) {
    case QFileDevice::PermissionsError: return E_ACCESSDENIED;
    case QFileDevice::ResourceError: return kDiskFull;
    // An open error does not tell its cause, so the folder decides: if it is there, access was
    // refused, otherwise the path is gone.
    case QFileDevice::OpenError: return QFileInfo(folder).isDir() ? E_ACCESSDENIED : kPathNotFound;
    default: return kWriteFault;
    }
}

// Changes of the folder's entries, one process at a time.
class FolderLock {
public:
    // Takes the lock on construction and gives it back when the object goes out of scope. The
    // object exists even when locking failed, so result() has to be checked before anything is
    // changed.
    explicit FolderLock(const QString& folder)
        : m_path(folder + QLatin1Char('/') + kLockName), m_lock(m_path)
    {
        m_lock.setStaleLockTime(kStaleLockMs);
        // Checked before locking, so that a missing folder gets its own code; Delete depends on
        // telling the two apart.
        if (!QFileInfo(folder).isDir())
            m_hr = kPathNotFound;
        else if (!TryLockFile(m_lock, m_path, kLockWaitMs))
            m_hr = m_lock.error() == QLockFile::LockFailedError  ? kSharingViolation
                   : m_lock.error() == QLockFile::PermissionError ? E_ACCESSDENIED
                                                                   : E_FAIL;
    }
    HRESULT result() const { return m_hr; }

private:
    // Must stay declared before m_lock, which is constructed from it.
    QString m_path;
    QLockFile m_lock;
    HRESULT m_hr = S_OK;
};

// "DOMAIN\user", ".\user" or "user"; an empty account is the system's.
bool validAccount(const QString& account)
{
    if (account.isEmpty())
        return true;
    // At most one backslash, with text on both sides. For "A\b" the slash is at 1 and 2 < 3 holds;
    // "\b" fails with the slash at 0, "A\" because nothing follows, and "A\b\c" on the second
    // slash.
    const qsizetype slash = account.indexOf(QLatin1Char('\\'));
    if (slash < 0)
        return true;
    return slash > 0 && slash + 1 < account.size() && account.indexOf(QLatin1Char('\\'), slash + 1) < 0;
}

HRESULT checkAccount(const QString& account, const SecretBuffer& password)
{
    const qsizetype slash = account.indexOf(QLatin1Char('\\'));
    const QString domain = slash < 0 ? QString() : account.left(slash);
    const QString user = slash < 0 ? account : account.mid(slash + 1);
    CSSPAuth auth;
    const HRESULT hr = auth.CheckCredentials(domain, user, password);
    // Two refusals get the scheduler's own codes; other results, success included, go back
    // unchanged.
    if (hr == SEC_E_LOGON_DENIED)
        return SCHED_E_LOGON_FAILURE;
    if (hr == KVR_E_NO_SUCH_USER)
        return SCHED_E_NO_SUCH_ACCOUNT;
    return hr;
}

// An item between its file and its editor. The setters change only m_data, Save is the single
// method that touches the disk, and dropping the item without it loses the changes.
class CTaskItem final : public ITask {
public:
    // path: the item's own file, empty for an item not saved yet.
    CTaskItem(QString folder, QString name, QString path, TaskData data)
        : m_folder(std::move(folder)), m_name(std::move(name)), m_path(std::move(path)), m_data(std::move(data))
    {
    }

    QString GetName() const override { return m_name; }

    HRESULT SetApplicationName(const QString& program) override { return set(&TaskData::program, program); }
    HRESULT GetApplicationName(QString* program) const override { return get(&TaskData::program, program); }
    HRESULT SetParameters(const QString& parameters) override { return set(&TaskData::parameters, parameters); }
    HRESULT GetParameters(QString* parameters) const override { return get(&TaskData::parameters, parameters); }
    HRESULT SetWorkingDirectory(const QString& folder) override { return set(&TaskData::workingDir, folder); }
    HRESULT GetWorkingDirectory(QString* folder) const override { return get(&TaskData::workingDir, folder); }
    HRESULT SetComment(const QString& comment) override { return set(&TaskData::comment, comment); }
    HRESULT GetComment(QString* comment) const override { return get(&TaskData::comment, comment); }

    HRESULT SetAccountInformation(const QString& account, const SecretBuffer& password) override
    {
        if (!validAccount(account))
            return E_INVALIDARG;
        // An empty account needs no check, so a password kept from an earlier call is wiped and
        // the state is settled at once.
        if (account.isEmpty()) {
            m_password.clear();
            m_account = AccountState::Verified;
        } else {
            // A password that cannot be taken over ends the call before the account name and state
            // change. On success the state becomes Pending whatever it was, which is also the way
            // out of Refused.
            if (!m_password.assign(password))
                return E_INVALIDARG;
            m_account = AccountState::Pending;
        }
        m_data.account = account;
        return S_OK;
    }
    HRESULT GetAccountInformation(QString* account) const override { return get(&TaskData::account, account); }

    HRESULT SetFlags(DWORD flags) override
    {
        m_data.flags = flags;
        return S_OK;
    }
    HRESULT GetFlags(DWORD* flags) const override
    {
        if (!flags)
            return E_POINTER;
        *flags = m_data.flags;
        return S_OK;
    }

    HRESULT CreateTrigger(WORD* index) override
    {
        if (!index)
            return E_POINTER;
        // The count can reach 0xFFFF and no more; one further trigger would make GetTriggerCount
        // wrap round to 0.
        if (m_data.triggers.size() >= 0xFFFF)
            return E_OUTOFMEMORY;
        // Adds a default trigger that has not been through validTrigger; the caller is expected to
        // fill it with SetTrigger.
        m_data.triggers.emplace_back();
        *index = WORD(m_data.triggers.size() - 1);
        return S_OK;
    }
    HRESULT SetTrigger(WORD index, const TASK_TRIGGER& trigger) override
    {
        if (index >= m_data.triggers.size() || !validTrigger(trigger))
            return E_INVALIDARG;
        m_data.triggers[index] = trigger;
        return S_OK;
    }
    HRESULT GetTrigger(WORD index, TASK_TRIGGER* trigger) const override
    {
        if (!trigger)
            return E_POINTER;
        if (index >= m_data.triggers.size())
            return E_INVALIDARG;
        *trigger = m_data.triggers[index];
        return S_OK;
    }
    WORD GetTriggerCount() const override { return WORD(m_data.triggers.size()); }

    HRESULT Save() override
    {
        if (const HRESULT hr = TakeTaskSchedulerFault("Save"); FAILED(hr))
            return hr;
        // An account that failed its check is not written later without a
        // new password either.
        if (m_account == AccountState::Refused)
            return m_refused;
        // The credentials are checked at the first Save after they were set. Once verified they
        // are not asked for again, even if writing the file fails further down.
        if (m_account == AccountState::Pending) {
            const HRESULT hr = checkAccount(m_data.account, m_password);
            // Wiped whatever the outcome, so the password is kept no longer than this one check.
            m_password.clear();
            if (FAILED(hr)) {
                // The code is remembered, and later calls return it without asking again until
                // SetAccountInformation supplies new credentials.
                m_account = AccountState::Refused;
                m_refused = hr;
                return hr;
            }
            m_account = AccountState::Verified;
        }

        // Made before locking, so other processes wait only for the name check and the write.
        const QByteArray bytes = serialize(m_data);
        // Held to the end of the function: without it, another process could claim the name
        // between the check and the commit.
        const FolderLock lock(m_folder);
        if (FAILED(lock.result()))
            return lock.result();
        // NewWorkItem has looked for the name already, but reserved nothing. The answer that
        // counts is this one, found under the lock.
        const QString holder = findEntry(m_folder, m_name);
        QString target = m_path;
        if (target.isEmpty()) {
            if (!holder.isEmpty())
                return SCHED_E_FILE_EXISTS;
            target = QDir(m_folder).filePath(m_name + kSuffix);
        } else if (!holder.isEmpty() && holder != target) {
            // An item with a file may overwrite that file and no other. If its file has been
            // deleted meanwhile and the name is free, there is no holder and the file is written
            // anew.
            return SCHED_E_FILE_EXISTS;
        }
        // QSaveFile would follow a link and replace the file it points to, possibly outside the
        // folder.
        if (QFileInfo(target).isSymLink())
            return E_ACCESSDENIED;
        // The bytes go to a temporary file that commit renames over the target. If a step fails,
        // the || chain stops and the old file remains whole.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            return writeError(file, m_folder);
        // Set only after the commit, so a new item whose first save failed still counts as new.
        // Later saves recognise their own file by this path.
        m_path = target;
        return S_OK;
    }

private:
    // Pending waits for Save to check the password, Refused blocks saving, and Verified lets it
    // through. New and loaded items start as Verified, as no password has been given that could be
    // checked.
    enum class AccountState { Verified, Pending, Refused };

    HRESULT set(QString TaskData::*member, const QString& value)
    {
        m_data.*member = value;
        return S_OK;
    }
    HRESULT get(QString TaskData::*member, QString* value) const
    {
        if (!value)
            return E_POINTER;
        *value = m_data.*member;
        return S_OK;
    }

    QString m_folder;
    QString m_name;
    // The file this item may overwrite; empty until a new item has been saved.
    QString m_path;
    TaskData m_data;
    SecretBuffer m_password;
    AccountState m_account = AccountState::Verified;
    // Has a meaning only in the state Refused.
    HRESULT m_refused = S_OK;
};

// Keeps the folder and no list of jobs. Each call looks at the folder again and so sees what other
// processes have done.
class CTaskScheduler final : public ITaskScheduler {
public:
    explicit CTaskScheduler(QString folder) : m_folder(std::move(folder)) {}

    HRESULT Activate(const QString& name, std::unique_ptr<ITask>* task) override
    {
        if (const HRESULT hr = TakeTaskSchedulerFault("Activate"); FAILED(hr))
            return hr;
        if (!task)
            return E_POINTER;
        task->reset();
        // The lookup ignores case, but the item keeps the caller's spelling: "backup" opens
        // Backup.job, GetName returns "backup", and Save still writes to Backup.job.
        const QString path = findEntry(m_folder, name);
        if (path.isEmpty())
            return SCHED_E_NOT_FOUND;
        TaskData data;
        if (const HRESULT hr = readItem(path, &data); FAILED(hr))
            return hr;
        *task = std::make_unique<CTaskItem>(m_folder, name, path, std::move(data));
        return S_OK;
    }

    // Creates the item in memory only. Nothing appears in the folder before its Save, which may
    // still find the name taken by then.
    HRESULT NewWorkItem(const QString& name, std::unique_ptr<ITask>* task) override
    {
        if (const HRESULT hr = TakeTaskSchedulerFault("NewWorkItem"); FAILED(hr))
            return hr;
        if (!task)
            return E_POINTER;
        task->reset();
        if (!usableName(name))
            return SCHED_E_INVALID_NAME;
        if (!findEntry(m_folder, name).isEmpty())
            return SCHED_E_FILE_EXISTS;
        *task = std::make_unique<CTaskItem>(m_folder, name, QString(), TaskData());
        return S_OK;
    }

    HRESULT Delete(const QString& name) override
    {
        if (const HRESULT hr = TakeTaskSchedulerFault("Delete"); FAILED(hr))
            return hr;
        const FolderLock lock(m_folder);
        // A missing folder holds no jobs, so for Delete it amounts to a job that was not found.
        if (FAILED(lock.result()))
            return lock.result() == kPathNotFound ? SCHED_E_NOT_FOUND : lock.result();
        const QString path = findEntry(m_folder, name);
        if (path.isEmpty())
            return SCHED_E_NOT_FOUND;
        // The entry is removed without being read, so a damaged job file can be deleted as well. A
        // directory of that name cannot be removed this way and gives E_ACCESSDENIED.
        QFile file(path);
        if (!file.remove())
            return E_ACCESSDENIED;
        return S_OK;
    }

    HRESULT Enum(QStringList* names) override
    {
        if (!names)
            return E_POINTER;
        names->clear();
        // Entries that do not parse are left out silently, although their names remain taken for
        // NewWorkItem. A missing folder yields an empty list and S_OK.
        for (const auto& [name, path] : entries(m_folder)) {
            TaskData data;
            if (SUCCEEDED(readItem(path, &data)))
                names->append(name);
        }
        std::sort(names->begin(), names->end(), [](const QString& a, const QString& b) {
            // Names that differ only in case compare as 0; the exact comparison then settles their
            // order, so the list comes out the same each time.
            const int c = a.compare(b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        return S_OK;
    }

private:
    QString m_folder;
};

QString isoDate(WORD year, WORD month, WORD day) { return QString::asprintf("%04u-%02u-%02u", year, month, day); }

// "A", "A and B", "A, B and C".
QString joined(const QStringList& items)
{
    // value(0) returns an empty string for an empty list, where first() would not be allowed.
    if (items.size() <= 1)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

// Takes the bit number of daysOfTheWeek, Sunday being 0, and turns it into Qt's numbering, where
// Sunday is 7.
QString dayName(int sundayFirst) { return QLocale::c().dayName(sundayFirst == 0 ? 7 : sundayFirst); }

} // namespace

HRESULT TakeTaskSchedulerFault(const char* step)
{
    QMutexLocker lock(&g_faultMutex);
    const auto it = g_faults.find(QLatin1String(step));
    if (it == g_faults.end())
        return S_OK;
    // A count of 0 marks a lasting fault, which stays until it is replaced or removed.
    if (it->nth == 0)
        return it->hr;
    // Set for the third call, the count drops to 2 and then 1, both returning S_OK; the third call
    // brings it to 0, returns the fault and removes it.
    if (--it->nth > 0)
        return S_OK;
    // Copied first, because erasing the entry invalidates the iterator.
    const HRESULT hr = it->hr;
    g_faults.erase(it);
    return hr;
}

void SetTaskSchedulerFault(const QString& step, HRESULT hr, int nthCall)
{
    QMutexLocker lock(&g_faultMutex);
    // Setting S_OK removes the fault. Any other code replaces an earlier fault of the step and
    // restarts its count; a negative count is treated as 0, meaning each call.
    if (hr == S_OK)
        g_faults.remove(step);
    else
        g_faults.insert(step, Fault{hr, qMax(0, nthCall)});
}

void ClearTaskSchedulerFaults()
{
    QMutexLocker lock(&g_faultMutex);
    g_faults.clear();
}

QString TasksFolder()
{
    // Read on each call, but a scheduler keeps the folder it was created with.
    const QString env = qEnvironmentVariable("KOVARIN_TASKS_DIR");
    if (!env.isEmpty())
        return env;
    return XdgStateHome() + QStringLiteral("/kovarin/tasks");
}

HRESULT CreateTaskScheduler(std::unique_ptr<ITaskScheduler>* scheduler)
{
    if (const HRESULT hr = TakeTaskSchedulerFault("CreateTaskScheduler"); FAILED(hr))
        return hr;
    if (!scheduler)
        return E_POINTER;
    scheduler->reset();
    // Cleaned of doubled and trailing slashes, so the lock path and the job paths built on it have
    // one form.
    const QString folder = QDir::cleanPath(TasksFolder());
    const QFileInfo fi(folder);
    if (!fi.isDir()) {
        // Something that is not a folder occupies the path; it is left alone.
        if (fi.exists())
            return kPathNotFound;
        // mkpath creates missing parents too. The permissions that follow apply only to a folder
        // made here; an existing one keeps its own.
        if (!QDir().mkpath(folder))
            return E_ACCESSDENIED;
        // Job files name accounts and command lines: the user's own.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    *scheduler = std::make_unique<CTaskScheduler>(folder);
    return S_OK;
}

QString DescribeTrigger(const TASK_TRIGGER& t)
{
    const QString at = QString::asprintf("At %02u:%02u", t.startHour, t.startMinute);
    const QString begin = isoDate(t.beginYear, t.beginMonth, t.beginDay);
    QString text;
    QString note;
    switch (t.triggerType) {
    // Returns at once, so an end date flag left over from another type does not show up for a
    // single run.
    case TASK_TIME_TRIGGER_ONCE: return at + QStringLiteral(" on ") + begin;
    case TASK_TIME_TRIGGER_DAILY:
        // Zero reads like 1, so a trigger not filled in yet does not say "every 0 days".
        text = at + (t.daysInterval <= 1 ? QStringLiteral(" every day") : QStringLiteral(" every %1 days").arg(t.daysInterval));
        break;
    case TASK_TIME_TRIGGER_WEEKLY: {
        QStringList days;
        for (int d = 0; d < 7; ++d)
            if (t.daysOfTheWeek & (1u << d))
                days << dayName(d);
        text = at
               + (t.weeksInterval <= 1 ? QStringLiteral(" every week") : QStringLiteral(" every %1 weeks").arg(t.weeksInterval))
               + QStringLiteral(" on ") + (days.isEmpty() ? QStringLiteral("no day") : joined(days));
        break;
    }
    case TASK_TIME_TRIGGER_MONTHLYDATE: {
        QStringList days;
        QStringList shortMonthDays;
        for (int d = 0; d < 31; ++d) {
            if (!(t.days & (1u << d)))
                continue;
            days << QString::number(d + 1);
            // Each month has at least 28 days, so 29 is the first day that can be missing.
            if (d + 1 >= 29)
                shortMonthDays << QString::number(d + 1);
        }
        QStringList months;
        for (int m = 0; m < 12; ++m)
            if (t.months & (1u << m))
                months << QLocale::c().monthName(m + 1);
        const QString which = days.isEmpty()     ? QStringLiteral("no day")
                              : days.size() == 1 ? QStringLiteral("day ") + days.first()
                                                 : QStringLiteral("days ") + joined(days);
        const QString of = t.months == TASK_ALL_MONTHS ? QStringLiteral("every month")
                           : months.isEmpty()          ? QStringLiteral("no month")
                                                       : joined(months);
        text = at + QStringLiteral(" on ") + which + QStringLiteral(" of ") + of;
        // Day 31 alone gives "Months without a day 31 are skipped."; days 15 and 31 give "Day 31
        // is skipped in months without it."; days 30 and 31 give the plural form.
        if (days.size() == 1 && !shortMonthDays.isEmpty())
            note = QStringLiteral(" Months without a day %1 are skipped.").arg(days.first());
        else if (!shortMonthDays.isEmpty())
            note = QStringLiteral(" %1 %2 skipped in months without %3.")
                       .arg(shortMonthDays.size() == 1 ? QStringLiteral("Day ") + shortMonthDays.first()
                                                       : QStringLiteral("Days ") + joined(shortMonthDays),
                            shortMonthDays.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                            shortMonthDays.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        break;
    }
    default: return at + QStringLiteral(", on a schedule of an unknown kind");
    }
    text += QStringLiteral(", starting ") + begin;
    if (t.flags & TASK_TRIGGER_FLAG_HAS_END_DATE)
        text += QStringLiteral(", ending ") + isoDate(t.endYear, t.endMonth, t.endDay);
    // The note begins with its own space and ends with a full stop, so the first sentence gets a
    // full stop only when a note follows.
    if (!note.isEmpty())
        text += QLatin1Char('.') + note;
    return text;
}
