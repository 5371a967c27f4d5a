/*
 * Keeps a lab of simulated hosts in memory, backed by lab.json and by a tree of drive folders
 * under the same root. Calls that look up hosts take m_mutex and let refreshLocked reload the file
 * when its stamp has changed; the functions ending in Locked expect that mutex to be held.
 * updateHost also takes the lock file, reloads, edits a copy, saves it and only then puts it in
 * memory. The order is always m_mutex first, then LabFileLock. If the file turns unreadable, the
 * last good hosts are still served but saving is refused. Windows paths become local ones in
 * localPathFor, which the report functions build on.
 */
#include "sim/lab.h"

#include "platform/win/winpath.h"
#include "sim/labjson.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLabFile = QStringLiteral("lab.json");

// The entry of dir called name, matched without case when there is no
// exact match; dir/name when there is none at all.
QString childPath(const QString& dir, const QString& name)
{
    const QString direct = dir + QLatin1Char('/') + name;
    // The exact name wins, which saves a folder listing and settles the case of two entries that
    // differ only in case.
    if (QFileInfo::exists(direct))
        return direct;
    const QStringList entries =
        QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir + QLatin1Char('/') + e;
    return direct;
}

bool isInside(const QString& path, const QString& base)
{
    // The slash matters: without it /lab/CX would count as inside /lab/C.
    return path == base || path.startsWith(base + QLatin1Char('/'));
}

// Saves of every lab in this process queue here as well as on the lock
// file: a lock file keeps other programs out, not this one's threads.
QMutex g_saveMutex;

// A lock whose program has gone is taken over at once (QLockFile sees that
// its process ended), one that names a live program after kStaleLockMs; a
// live save is waited for up to kLockWaitMs.
constexpr int kStaleLockMs = 30000;
// Applies to create and updateHost; open passes 0 and does not wait for the lock file.
constexpr int kLockWaitMs = 10000;

// Holds the process-wide mutex and the lock file for as long as it lives. The mutex member comes
// first, so it is taken before the lock file and released after it. g_saveMutex is not recursive,
// so a thread that holds one of these must not make another.
class LabFileLock {
public:
    LabFileLock(const QString& labFile, int waitMs)
        : m_guard(&g_saveMutex)
        , m_file(labFile)
        , m_lock(labFile + QStringLiteral(".lock"))
    {
        m_lock.setStaleLockTime(kStaleLockMs);
        // waitMs limits only the wait for the lock file. The wait for another thread of this
        // program, in m_guard, has no limit.
        m_locked = m_lock.tryLock(waitMs);
    }

    bool locked() const { return m_locked; }
    // Meant for the case where locked() is false; it turns the lock file's last error into a
    // message for the user.
    QString problem() const
    {
        const QString file = QDir::toNativeSeparators(m_file);
        switch (m_lock.error()) {
        case QLockFile::LockFailedError:
            return QStringLiteral("The lab file %1 is being saved by another program: the change was not saved.").arg(file);
        case QLockFile::PermissionError:
            return QStringLiteral("The lab file %1 cannot be written: its folder does not allow the lock file %2.")
                .arg(file, QDir::toNativeSeparators(m_file + QStringLiteral(".lock")));
        default:
            return QStringLiteral("The lab file %1 cannot be locked for saving.").arg(file);
        }
    }

private:
    QMutexLocker<QMutex> m_guard;
    const QString m_file;
    QLockFile m_lock;
    bool m_locked = false;
};

void SyncFolder(const QString& dir)
{
    // Best effort: if the folder cannot be opened, the save still counts as done and only its
    // durability after a crash is less certain.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The temporary files of saves of lab.json ("lab.json.XXXXXX").
void RemoveStraySaves(const QString& root)
{
    // Six characters are required after the last dot, so the lock file lab.json.lock, with four,
    // is left alone.
    static const QRegularExpression stray(QStringLiteral("^lab\\.json\\.[A-Za-z0-9]{6}$"));
    const QStringList names =
        QDir(root).entryList({QStringLiteral("lab.json.*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (stray.match(name).hasMatch())
            QFile::remove(root + QLatin1Char('/') + name);
}

// A date and time of the lab ("taken", "at"), or a text holding the
// server's stamps (MM-dd-yyyy_HH.mm.ss in snapshot names and paths), with
// every date moved by `days`; the time of day stays.
QString MoveDates(const QString& text, qint64 days)
{
    // Recognises the ISO form by its shape: in 2026-01-28T10:05:00 there is a dash at index 4, a T
    // at index 10, and 19 characters in all. A text that only looks like a date falls through to
    // the stamp search.
    if (text.size() >= 19 && text.at(4) == QLatin1Char('-') && text.at(10) == QLatin1Char('T')) {
        QDateTime t = QDateTime::fromString(text, Qt::ISODate);
        if (t.isValid()) {
            t.setDate(t.date().addDays(days));
            // Milliseconds are written only when there are some, so a date without them keeps its
            // short form.
            return t.toString(t.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
        }
    }
    // With days = 10, a name ending in 01-28-2026_10.05.00 comes out ending in
    // 02-07-2026_10.05.00. Month and day swap places when the QDate is made, because the stamp
    // puts the month first.
    static const QRegularExpression stamp(QStringLiteral("(\\d\\d)-(\\d\\d)-(\\d{4})_(\\d\\d\\.\\d\\d\\.\\d\\d)"));
    QString out;
    qsizetype done = 0;
    for (QRegularExpressionMatchIterator it = stamp.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QDate day(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        // Digits that form no real day, such as 13-40-2026, are passed over. `done` does not move,
        // so they are copied unchanged with the next piece of text.
        if (!day.isValid())
            continue;
        const QDate moved = day.addDays(days);
        out += text.mid(done, m.capturedStart() - done);
        out += QString::asprintf("%02d-%02d-%04d_", moved.month(), moved.day(), moved.year()) + m.captured(4);
        done = m.capturedEnd();
    }
    // A match ends at 1 or later, so 0 means no stamp was moved and the text can be returned as it
    // came.
    return done == 0 ? text : out + text.mid(done);
}

// Walks arrays and objects to any depth and rebuilds them, since Qt's JSON values are copies.
// Strings go through MoveDates; numbers, booleans and nulls come back unchanged, and so do the
// keys.
QJsonValue MoveDatesIn(const QJsonValue& v, qint64 days)
{
    if (v.isString())
        return MoveDates(v.toString(), days);
    if (v.isArray()) {
        QJsonArray a;
        for (const QJsonValue& e : v.toArray())
            a.append(MoveDatesIn(e, days));
        return a;
    }
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = MoveDatesIn(it.value(), days);
        return o;
    }
    return v;
}

// The hosts of a lab with the dates of their catalogues and command runs
// moved; nothing else of a host (its comment, its settings) changes.
QJsonValue MoveHostDates(const QJsonValue& hosts, qint64 days)
{
    // A value of the wrong kind is passed on as it is, so that opening the lab can report it.
    if (!hosts.isArray())
        return hosts;
    QJsonArray out;
    for (const QJsonValue& h : hosts.toArray()) {
        QJsonObject host = h.toObject();
        for (const QString& key : {QStringLiteral("catalogue"), QStringLiteral("commandRuns")})
            if (host.contains(key))
                host[key] = MoveDatesIn(host.value(key), days);
        // An entry that is not an object is kept, not replaced by the empty object toObject() made
        // of it.
        out.append(h.isObject() ? QJsonValue(host) : h);
    }
    return out;
}

} // namespace

// Share names are compared without case. The pointer leads into `shares` and holds only while that
// list is not changed; null means there is no such share.
const LabShare* LabHost::findShare(const QString& netname) const
{
    for (const LabShare& s : shares)
        if (s.name.compare(netname, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const KVR_DISK* LabHost::diskOf(const QString& windowsPath) const
{
    if (windowsPath.isEmpty())
        return nullptr;
    QStringList roots;
    for (const KVR_DISK& d : disks.disks)
        roots << d.root;
    // The roots were collected in the order of the disks, so the index found among them is also
    // the index of the disk. The longest root wins, so a disk mounted in a folder is preferred to
    // the drive that holds the folder.
    const int index = WinPath::LongestPrefix(windowsPath, roots);
    return index >= 0 ? &disks.disks[size_t(index)] : nullptr;
}

// A described disk comes first. Without one, a drive letter the host has is enough: D:\Data gives
// D:\. The result is empty when neither fits.
QString LabHost::diskRootOf(const QString& windowsPath) const
{
    if (const KVR_DISK* d = diskOf(windowsPath))
        return d->root;
    const int drive = WinPath::DriveIndex(windowsPath);
    if (drive < 0 || !hasDrive(QChar(u'A' + drive)))
        return QString();
    return QString(QChar(u'A' + drive)) + QStringLiteral(":\\");
}

quint64 LabHost::freeKbOfRoot(const QString& root) const
{
    // A root without a figure of its own gets the default, so callers always receive a number.
    for (auto it = freeSpaceKb.begin(); it != freeSpaceKb.end(); ++it)
        if (WinPath::Equal(it.key(), root))
            return it.value();
    return kDefaultFreeKb;
}

std::optional<LabFault> LabHost::fault(const QString& method) const { return FaultOf(faults, method); }

// Takes an absolute path with a drive letter apart: d:\Reports\.\x.txt gives D and the parts
// Reports and x.txt, and C: alone gives C and no parts. Either output pointer may be null, and
// both outputs are left untouched when the result is false.
bool SplitDrivePath(const QString& windowsPath, QChar* drive, QStringList* components)
{
    const QString p = windowsPath;
    if (p.size() < 2 || p.at(1) != QLatin1Char(':'))
        return false;
    const QChar letter = p.at(0).toUpper();
    if (letter < QLatin1Char('A') || letter > QLatin1Char('Z'))
        return false;
    if (p.size() > 2 && p.at(2) != QLatin1Char('\\') && p.at(2) != QLatin1Char('/'))
        return false; // "C:dir" is relative to the drive's current folder
    QStringList out;
    // Both kinds of slash separate, and doubled or trailing ones add no empty part.
    const QStringList parts = p.mid(2).split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        // Going up is refused, not resolved, because the parts are later joined below the drive's
        // folder and could climb out of it.
        if (part == QLatin1String(".."))
            return false;
        // Control characters and those Windows forbids in names are refused. The colon is among
        // them, so a second one after the drive letter fails too.
        for (QChar c : part)
            if (c.unicode() < 32 || QStringLiteral("<>:\"|?*").contains(c))
                return false;
        out << part;
    }
    if (drive)
        *drive = letter;
    if (components)
        *components = out;
    return true;
}

Lab::Lab(QString root) : m_root(std::move(root)) {}

QString Lab::fileName() const { return m_root + QLatin1Char('/') + kLabFile; }

// Describes the open file when fd is given, otherwise whatever now carries the name. When stat
// fails the result is a default stamp.
Lab::FileStamp Lab::stampOf(const QString& file, int fd)
{
    struct stat st;
    if ((fd >= 0 ? ::fstat(fd, &st) : ::stat(QFile::encodeName(file).constData(), &st)) != 0)
        return FileStamp();
    // Size and time alone could agree for two quick saves. Each save puts a new file in place by
    // rename, so the inode and the change time help to tell them apart.
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

std::shared_ptr<Lab> Lab::open(const QString& dir, QString* error)
{
    std::shared_ptr<Lab> lab(new Lab(QDir(dir).absolutePath()));
    QMutexLocker lock(&lab->m_mutex);
    {
        // A save cut short (the program killed while writing) leaves its
        // temporary file behind. Only under the lock is none of them a
        // save in progress; when another program holds it, a later start
        // tidies up.
        LabFileLock fileLock(lab->fileName(), 0);
        if (fileLock.locked())
            RemoveStraySaves(lab->m_root);
    }
    // Reading needs no lock file: saves replace lab.json by rename, so the file opened here is
    // whole, either the old one or the new one.
    if (!lab->loadLocked(error))
        return nullptr;
    return lab;
}

// Members are assigned only after the whole file has been parsed, so a failure leaves the hosts
// and the stamp as they were. refreshLocked depends on this to go on serving the old state.
bool Lab::loadLocked(QString* error)
{
    const QString file = fileName();
    QFile f(file);
    if (!f.exists()) {
        if (error)
            *error = QStringLiteral("The lab file %1 cannot be used: it does not exist.").arg(QDir::toNativeSeparators(file));
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The lab file %1 cannot be used: %2.").arg(QDir::toNativeSeparators(file), f.errorString());
        return false;
    }
    // The stamp of the file read, not of one saved over it meanwhile.
    const FileStamp stamp = stampOf(file, f.handle());
    const QByteArray bytes = f.readAll();
    std::vector<LabHost> hosts;
    QJsonObject top;
    if (!ParseLab(file, bytes, &hosts, &top, error))
        return false;
    m_hosts = std::move(hosts);
    // The hosts live in m_hosts; the other top-level values stay in m_top so that saveLocked can
    // write them back.
    top.remove(QStringLiteral("hosts"));
    m_top = top;
    m_stamp = stamp;
    // A good read lifts the ban on saving that an earlier bad one set.
    m_broken.clear();
    return true;
}

// Const readers call this too, hence the cast below. With `force` the file is read even if the
// stamp is the same. A missing file, whose size is negative, never counts as unchanged, so it is
// looked for again on each call.
void Lab::refreshLocked(bool force) const
{
    const FileStamp now = stampOf(fileName());
    if (!force && now.size >= 0 && now == m_stamp)
        return;
    QString error;
    if (const_cast<Lab*>(this)->loadLocked(&error))
        return;
    // Keep serving the state we have; never write over what was put there.
    m_broken = error;
    // The bad file's stamp is kept so that it is not parsed again on every call, only once it has
    // changed.
    m_stamp = now;
}

// Writes the given hosts but does not touch m_hosts; the caller takes them over once this returns
// true. The caller must hold m_mutex and a LabFileLock.
bool Lab::saveLocked(const std::vector<LabHost>& hosts, QString* error)
{
    // Set when the file on disk could not be read. Saving now would overwrite what somebody may
    // still want to repair.
    if (!m_broken.isEmpty()) {
        if (error)
            *error = m_broken + QStringLiteral(" The change was not saved.");
        return false;
    }
    QJsonArray list;
    for (const LabHost& h : hosts)
        list.append(WriteLabHost(h));
    // Starting from m_top keeps top-level values this code does not know about.
    QJsonObject top = m_top;
    top[QStringLiteral("version")] = 1;
    top[QStringLiteral("hosts")] = list;

    const QString file = fileName();
    // The data goes to a temporary file, and commit() renames it over lab.json. If a step fails,
    // the old file is still there in full.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(top).toJson(QJsonDocument::Indented)) < 0 ||
        !f.commit()) {
        if (error)
            *error = QStringLiteral("The lab file %1 cannot be written: %2.").arg(QDir::toNativeSeparators(file), f.errorString());
        return false;
    }
    // The rename is only durable once the folder is.
    SyncFolder(m_root);
    // Remembering the stamp of our own save keeps the next refresh from reading the file back.
    m_stamp = stampOf(file);
    return true;
}

std::shared_ptr<Lab> Lab::create(const QString& dir, const std::vector<LabHost>& hosts, QString* error)
{
    std::shared_ptr<Lab> lab(new Lab(QDir(dir).absolutePath()));
    {
        QMutexLocker lock(&lab->m_mutex);
        if (!QDir().mkpath(lab->m_root)) {
            if (error)
                *error = QStringLiteral("Cannot create the lab folder %1.").arg(QDir::toNativeSeparators(lab->m_root));
            return nullptr;
        }
        // Each letter gets a folder: drives CD of host EXCH01 become hosts/EXCH01/drives/C and
        // hosts/EXCH01/drives/D. They are made before lab.json is written, so a saved lab has its
        // drives.
        for (const LabHost& h : hosts)
            for (QChar d : h.drives)
                if (!QDir().mkpath(lab->m_root + QStringLiteral("/hosts/") + h.name + QStringLiteral("/drives/") + d)) {
                    if (error)
                        *error = QStringLiteral("Cannot create the drive folders of host %1 in %2.").arg(h.name, lab->m_root);
                    return nullptr;
                }
        LabFileLock fileLock(lab->fileName(), kLockWaitMs);
        if (!fileLock.locked()) {
            if (error)
                *error = fileLock.problem();
            return nullptr;
        }
        // This object has not read anything, so m_broken is empty and a lab.json already in the
        // folder is replaced.
        if (!lab->saveLocked(hosts, error))
            return nullptr;
    }
    // Runs after the block has released both locks, because open() makes a LabFileLock of its own
    // and would wait forever on g_saveMutex. The lab returned is thus read back from the file just
    // written.
    return open(dir, error);
}

QString Lab::defaultLocation()
{
    const QString env = qEnvironmentVariable("KOVARIN_LAB");
    if (!env.isEmpty())
        return env;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/kovarin/lab");
}

bool Lab::installDefault(const QString& sourceDir, const QString& targetDir, QString* error)
{
    auto failWith = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QDir target(targetDir);
    // lab.json is written last, so its presence means an earlier install was completed. An
    // interrupted one lacks it and is done again from the start.
    if (QFileInfo::exists(target.filePath(kLabFile)))
        return true;
    const QDir source(sourceDir);
    if (!QFileInfo::exists(source.filePath(kLabFile)))
        return failWith(QStringLiteral("The lab %1 holds no lab.json.").arg(QDir::toNativeSeparators(sourceDir)));
    if (!QDir().mkpath(targetDir))
        return failWith(QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(targetDir)));

    auto copyOne = [&](const QString& from, const QString& to) {
        // QFile::copy does not overwrite, so a file left by an interrupted install has to go
        // first.
        QFile::remove(to);
        if (!QFile::copy(from, to))
            return failWith(QStringLiteral("Cannot copy %1 to %2.").arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
        // The copy takes over the source's permissions. A read-only source would otherwise give a
        // lab that cannot be changed.
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
        return true;
    };
    QDirIterator it(sourceDir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString rel = source.relativeFilePath(from);
        // Skips only the top-level lab.json, which is handled after the loop; a file of that name
        // deeper down is copied like the rest.
        if (rel == kLabFile)
            continue;
        const QString to = target.filePath(rel);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(to))
                return failWith(QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(to)));
        } else if (!QDir().mkpath(QFileInfo(to).path()) || !copyOne(from, to)) {
            return false;
        }
    }

    const QString from = source.filePath(kLabFile);
    const QString to = target.filePath(kLabFile);
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("Cannot read %1: %2.").arg(QDir::toNativeSeparators(from), in.errorString()));
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
    const QJsonValue datesFrom = doc.object().value(QStringLiteral("datesFrom"));
    // A lab that is not JSON is copied as it is; opening it says what is wrong.
    if (!doc.isObject() || datesFrom.isUndefined())
        return copyOne(from, to);
    const QDate day = QDate::fromString(datesFrom.toString(), Qt::ISODate);
    if (!day.isValid())
        return failWith(QStringLiteral("The lab file %1 cannot be copied: \"datesFrom\" must be a day like \"2024-03-05\".")
                            .arg(QDir::toNativeSeparators(from)));
    QJsonObject top = doc.object();
    // Removed so that the installed lab does not claim dates that have already been moved.
    top.remove(QStringLiteral("datesFrom"));
    // If datesFrom is 2024-03-05 and today is 2024-03-15, catalogue and command run dates move ten
    // days later. A backup taken the day before datesFrom then appears as taken yesterday.
    top[QStringLiteral("hosts")] = MoveHostDates(top.value(QStringLiteral("hosts")), day.daysTo(QDate::currentDate()));
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(top).toJson(QJsonDocument::Indented)) < 0 ||
        !out.commit())
        return failWith(QStringLiteral("Cannot write %1: %2.").arg(QDir::toNativeSeparators(to), out.errorString()));
    SyncFolder(targetDir);
    return true;
}

// Ignores case and surrounding blanks; -1 means no such host. The index is good only until the
// next reload, which may bring a different list.
int Lab::indexOfLocked(const QString& name) const
{
    const QString n = name.trimmed();
    for (size_t i = 0; i < m_hosts.size(); ++i)
        if (m_hosts[i].name.compare(n, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

QStringList Lab::hostNames() const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    QStringList names;
    for (const LabHost& h : m_hosts)
        names << h.name;
    return names;
}

// An absent key gives an undefined value. "hosts" is absent as well, since loadLocked takes it out
// of m_top.
QJsonValue Lab::topValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    return m_top.value(key);
}

// Returns a copy, which stays usable after the mutex is released. Changing it does not change the
// lab; updateHost does that.
std::optional<LabHost> Lab::host(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    const int i = indexOfLocked(name);
    if (i < 0)
        return std::nullopt;
    return m_hosts[i];
}

// `change` runs with m_mutex and the save lock held, so it must not update this or another lab:
// that call would wait for a lock this thread already has.
bool Lab::updateHost(const QString& name, const std::function<void(LabHost&)>& change, QString* error)
{
    QMutexLocker lock(&m_mutex);
    LabFileLock fileLock(fileName(), kLockWaitMs);
    if (!fileLock.locked()) {
        if (error)
            *error = fileLock.problem();
        return false;
    }
    // Another program may have saved since this one last read, within the
    // same tick of the file clock: change what is on disk now.
    refreshLocked(true);
    // Looked up after the forced reload, which may have moved or dropped the host.
    const int i = indexOfLocked(name);
    if (i < 0) {
        if (error)
            *error = QStringLiteral("The lab has no host %1.").arg(name);
        return false;
    }
    // The edit is made on a copy, so when the save fails, memory still agrees with what was last
    // read.
    std::vector<LabHost> next = m_hosts;
    change(next[i]);
    if (!saveLocked(next, error))
        return false;
    m_hosts = std::move(next);
    return true;
}

QString Lab::hostFolderLocked(const LabHost& host) const
{
    // The folder may differ in case from the host's name in lab.json; childPath finds it all the
    // same.
    return childPath(m_root + QStringLiteral("/hosts"), host.name);
}

// Empty for an unknown host. For a known one the path is returned even if the folder does not
// exist.
QString Lab::hostFolder(const QString& host) const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked();
    const int i = indexOfLocked(host);
    return i < 0 ? QString() : hostFolderLocked(m_hosts[i]);
}

// Maps D:\reports\a.txt on EXCH01 to hosts/EXCH01/drives/D/Reports/a.txt when a folder Reports is
// there; parts not found keep the spelling given, so the result can name a file still to be made.
// It is empty for a malformed path, an unknown host, a drive the host lacks, or a link that leads
// off the drive.
QString Lab::localPathFor(const QString& host, const QString& windowsPath) const
{
    QChar drive;
    QStringList parts;
    if (!SplitDrivePath(windowsPath, &drive, &parts))
        return QString();
    QString base;
    {
        QMutexLocker lock(&m_mutex);
        refreshLocked();
        const int i = indexOfLocked(host);
        if (i < 0 || !m_hosts[i].hasDrive(drive))
            return QString();
        base = childPath(childPath(hostFolderLocked(m_hosts[i]), QStringLiteral("drives")), QString(drive));
    }
    QString path = base;
    QString deepestExisting;
    // Each part is matched without case inside the folder found so far. The deepest path that
    // exists is noted, because only an existing path has a canonical form to check.
    for (const QString& part : parts) {
        path = childPath(path, part);
        if (QFileInfo::exists(path))
            deepestExisting = path;
    }
    // A link inside the drive must not lead out of it.
    if (!deepestExisting.isEmpty()) {
        // The base is resolved too, since the lab itself may lie behind a link and the two paths
        // would then not compare.
        const QString canonBase = QFileInfo(base).canonicalFilePath();
        if (!isInside(QFileInfo(deepestExisting).canonicalFilePath(), canonBase))
            return QString();
    }
    return path;
}

namespace {

// Reports of all labs go through here, so two appends never interleave.
QMutex g_reportMutex;

// A name that becomes one component of a report's path, and nothing else.
bool IsReportNamePart(const QString& name)
{
    // Two dots in a row are refused anywhere in the name, so a..b fails as well as the parent
    // folder itself.
    if (name.trimmed().isEmpty() || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("\\/<>:\"|?*").contains(c))
            return false;
    return true;
}

// CR LF for every line end (CR LF, LF or CR alone), and one at the end of
// a text that has none.
QString WindowsLines(const QString& text)
{
    QString out;
    // Leaves some room for the added CR characters; a text with many short lines just makes the
    // string grow.
    out.reserve(text.size() + text.size() / 32 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
            // CR LF is one line end, so its LF is skipped: "a\r\nb\rc" gives three lines, not
            // four.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            out += c;
        }
    }
    // An empty text stays empty and gets no line end.
    if (!out.isEmpty() && !out.endsWith(QLatin1String("\r\n")))
        out += QLatin1String("\r\n");
    return out;
}

} // namespace

// Works out where a report belongs without creating anything: with report folder D:\Reports,
// category Backup and server EXCH01 it is D:\Reports\Backup [EXCH01]\name.txt, turned into a local
// path. An empty result means failure, with the reason in *error.
QString Lab::reportFile(const QString& host, const QString& category, const QString& server,
                        const QString& reportName, QString* error) const
{
    auto failWith = [&](const QString& text) {
        if (error)
            *error = text;
        return QString();
    };
    const std::optional<LabHost> h = this->host(host);
    if (!h)
        return failWith(QStringLiteral("The lab has no host %1.").arg(host));
    if (h->reportFolderPath.isEmpty())
        return failWith(QStringLiteral("Computer %1 has no report folder.").arg(h->computerName()));
    // The parts are checked one by one before they are joined. Afterwards a backslash inside a
    // name could not be told from a folder separator.
    for (const QString& part : {category, server, reportName})
        if (!IsReportNamePart(part))
            return failWith(QStringLiteral("\"%1\" cannot be part of a report file name on computer %2.")
                                .arg(part, h->computerName()));
    const QString windowsPath = h->reportFolderPath + QStringLiteral("\\%1 [%2]\\%3.txt").arg(category, server, reportName);
    const QString local = localPathFor(host, windowsPath);
    if (local.isEmpty())
        return failWith(QStringLiteral("The report file %1 cannot be written on computer %2.").arg(windowsPath, h->computerName()));
    return local;
}

bool Lab::appendReport(const QString& host, const QString& category, const QString& server,
                       const QString& reportName, const QString& text, QString* error)
{
    const QString file = reportFile(host, category, server, reportName, error);
    if (file.isEmpty())
        return false;
    // Held from here to the end, so the size test and the write belong together. Otherwise two
    // first appends could both find an empty file and both write the mark.
    QMutexLocker lock(&g_reportMutex);
    if (!QDir().mkpath(QFileInfo(file).path())) {
        if (error)
            *error = QStringLiteral("Cannot create the report folder %1.").arg(QDir::toNativeSeparators(QFileInfo(file).path()));
        return false;
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = QStringLiteral("Cannot write the report %1: %2.").arg(QDir::toNativeSeparators(file), f.errorString());
        return false;
    }
    QByteArray bytes;
    // The byte order mark belongs only at the very start, so it is added when the file is still
    // empty. The encoder below writes none by default.
    if (f.size() == 0)
        bytes.append("\xFF\xFE", 2);
    QStringEncoder encode(QStringEncoder::Utf16LE);
    bytes.append(encode(WindowsLines(text)));
    // flush() hands over what QFile has buffered, so a full disk is reported here and not lost
    // when the file closes.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        if (error)
            *error = QStringLiteral("Cannot write the report %1: %2.").arg(QDir::toNativeSeparators(file), f.errorString());
        return false;
    }
    return true;
}
