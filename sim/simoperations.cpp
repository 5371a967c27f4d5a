// The long operations of the simulated server: backups, verifications,
// restores, configuration and deletion by rule, with their events.
//
// Every operation goes in three turns: it plans, from a copy of the host
// read at its start and the request, what the run will do (as plain data);
// it fires the plan's steps in the order the program's task list expects;
// and only then applies the plan's change to the lab in one atomic update.
// So a run that is cancelled or cut off by a fault changes nothing.
//
// A "Configure" fault whose hr is KVR_S_CIRCULAR_LOGGING_DISABLED does not
// fail the call: the configuration runs and is applied, and the call then
// answers that code (circular logging was switched off).

#include "sim/simkvrserver.h"

#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrdelete.h"
#include "interfaces/kvrevents.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrnotification.h"
#include "interfaces/kvrprogress.h"
#include "interfaces/kvrrequests.h"
#include "platform/win/winpath.h"
#include "sim/simrun.h"
#include "sim/simverify.h"

#include <QDateTime>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// Chooses the branch of steps a backup or restore fires: Vss has steps of its own, while Plain and
// Exchange55 share the ESE steps and differ in the ESE name shown in the texts.
enum class Mode { Plain, Vss, Exchange55 };

Mode ModeOf(const LabHost& h)
{
    if (KvrInitKindIsVss(h.init.kind))
        return Mode::Vss;
    return h.init.kind == KVR_INIT_KIND_EXCHANGE55 ? Mode::Exchange55 : Mode::Plain;
}

const char* Ese(Mode mode) { return mode == Mode::Exchange55 ? "ESE97" : "ESE98"; }

// The format takes %ls, which QString::asprintf reads as UTF-16 text, hence qUtf16Printable. The
// number of %ls must match the number of arguments, as nothing here checks it. A percent sign
// inside an argument is plain text.
QString Fmt(const char* format, const QString& a)
{
    return QString::asprintf(format, qUtf16Printable(a));
}

QString Fmt(const char* format, const QString& a, const QString& b)
{
    return QString::asprintf(format, qUtf16Printable(a), qUtf16Printable(b));
}

// Entry texts go out empty, never null.
QString NonNull(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// Zero-padded, month first: 5 March 2024, 7:08:09 gives "03-05-2024_07.08.09". Such texts do not
// sort by time, so age is judged by LabBackup::taken or by the place in the list and not by the
// name.
QString StampOf(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime c = t.time();
    return QString::asprintf("%02d-%02d-%04d_%02d.%02d.%02d", d.month(), d.day(), d.year(), c.hour(), c.minute(),
        c.second());
}

QString FileNameOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// "...\Drevlin__<stamp>.xml" -> "<stamp>"; empty for any other name.
QString StampOfDrevlinFile(const QString& path)
{
    const QString name = FileNameOf(path);
    const QLatin1String prefix("Drevlin__");
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return {};
    QString rest = name.mid(prefix.size());
    // The stamp has dots of its own, so the last dot has to be the cut: "03-05-2024_07.08.09.xml"
    // gives "03-05-2024_07.08.09", where the first dot would lose the minutes and seconds.
    const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? rest.left(dot) : rest;
}

QString JoinPath(const QString& dir, const QString& name)
{
    // A drive root already ends in a backslash, so one is added just where it is missing: "E:\"
    // and "Logs" give "E:\Logs", and "E:\Data" and "Logs" give "E:\Data\Logs".
    const QString d = WinPath::Normalized(dir);
    return d.endsWith(QLatin1Char('\\')) ? d + name : d + QLatin1Char('\\') + name;
}

QString ManagementName(DWORD managementGroup)
{
    switch (managementGroup) {
    case KVR_MGMT_STANDARD:
        return QStringLiteral("Standard");
    case KVR_MGMT_DAILY:
        return QStringLiteral("Daily");
    case KVR_MGMT_WEEKLY:
        return QStringLiteral("Weekly");
    case KVR_MGMT_MONTHLY:
        return QStringLiteral("Monthly");
    default:
        return QStringLiteral("any");
    }
}

// What a backup's names carry for its management group; standard ones carry none.
QString SuffixOf(DWORD managementGroup)
{
    // The three named groups are tested for explicitly, which keeps ManagementName's fallback
    // "any" out of snapshot names. A weekly backup gets "__Weekly".
    const bool named = managementGroup == KVR_MGMT_DAILY || managementGroup == KVR_MGMT_WEEKLY ||
        managementGroup == KVR_MGMT_MONTHLY;
    return named ? QStringLiteral("__") + ManagementName(managementGroup) : QString();
}

// The log LUN snapshot taken with a database snapshot.
QString InfoSnapshotOf(const QString& snapshot)
{
    // The steps and results derive the log snapshot's name here again from the database snapshot's
    // name, so renaming the one renames the other: "exchsnap__SRV_x" goes with "infosnap__SRV_x".
    const QLatin1String prefix("exchsnap__");
    return snapshot.startsWith(prefix, Qt::CaseInsensitive) ? QStringLiteral("infosnap__") + snapshot.mid(prefix.size())
                                                              : QStringLiteral("infosnap__") + snapshot;
}

// Log folder entries lie in the same lists as snapshots. Retention, deletion by rule and
// verification filter with this, so such entries are neither chosen nor counted among the backups
// to keep.
bool IsSnapshot(const LabBackup& b) { return b.entry.kind != KVR_BACKUP_LOG_FOLDER; }

bool InManagementGroup(const LabBackup& b, DWORD managementGroup)
{
    return managementGroup == KVR_MGMT_ALL || b.entry.managementGroup == managementGroup;
}

// What identifies a backup in the catalogue: its Drevlin file, or its
// snapshot name when it has none.
QString KeyOf(const KVR_DREVLIN_BACKUP& e)
{
    // Lower case makes the comparison ignore case, and the prefix keeps a snapshot name from being
    // taken for a file path. Plans carry these keys and not pointers, because a plan is made from
    // a copy of the host and has to find its entries again in the host being updated.
    return (e.drevlinFile.isEmpty() ? QStringLiteral("snapshot:") + e.snapshotName : e.drevlinFile).toLower();
}

// The outcomes are looked up by lower-cased group name. A group without a planned outcome gets a
// default-constructed one.
LabGroupOutcome OutcomeOf(const LabHost& h, const QString& group) { return h.outcomes.value(group.toLower()); }

// A null group gives an empty list, which is what a group that is in the catalogue but no longer
// in the configuration gets.
QStringList DatabaseNames(const KVR_STORAGE_GROUP* g)
{
    QStringList names;
    if (g) {
        for (const KVR_DATABASE& db : g->databases)
            names << db.name;
    }
    return names;
}

// The letters of the drives the paths lie on, each once.
QStringList DriveLettersOfPaths(const QStringList& paths)
{
    QStringList letters;
    for (const QString& path : paths) {
        // Index 0 stands for A, so 4 becomes "E". A path without a drive gives a negative index
        // and is left out, so an empty log path or streaming file path adds nothing.
        const int drive = WinPath::DriveIndex(path);
        if (drive < 0)
            continue;
        const QString letter(QChar(u'A' + drive));
        if (!letters.contains(letter))
            letters << letter;
    }
    return letters;
}

// The letters of the drives a group's databases and logs lie on.
QStringList DriveLettersOf(const KVR_STORAGE_GROUP* g)
{
    if (!g)
        return {};
    QStringList paths;
    for (const KVR_DATABASE& db : g->databases)
        paths << db.edbPath << db.stmPath;
    paths << g->logPath;
    return DriveLettersOfPaths(paths);
}

// The drives of the LUN that holds a group's Drevlin directory and logs,
// whose snapshot goes with each database snapshot.
QStringList LogLunDrivesOf(const KVR_STORAGE_GROUP* g, const QString& drevlinDir)
{
    return DriveLettersOfPaths({drevlinDir, g ? g->logPath : QString()});
}

// A snapshot as a run's lines name it: once, with the drives of every
// group of the set it holds.
struct SnapshotLine {
    QString name;
    QString newName; // a rename's new name
    QStringList drives;
};

void AddSnapshotLine(
    std::vector<SnapshotLine>& lines, const QString& name, const QString& newName, const QStringList& drives)
{
    for (SnapshotLine& l : lines) {
        // Lines merge when the old and the new name both match. Two groups in one snapshot, one on
        // E and the other on E and F, give one line with E, F. Deletions pass an empty new name,
        // so there the snapshot name alone decides.
        if (l.name.compare(name, Qt::CaseInsensitive) == 0 && l.newName.compare(newName, Qt::CaseInsensitive) == 0) {
            for (const QString& d : drives) {
                if (!l.drives.contains(d))
                    l.drives << d;
            }
            return;
        }
    }
    lines.push_back({name, newName, drives});
}

// "exchsnap__X" -> "exchsnap__X of drive(s) E, F"
QString OnDrives(const SnapshotLine& l)
{
    return l.drives.isEmpty() ? l.name : l.name + QStringLiteral(" of drive(s) ") + l.drives.join(QStringLiteral(", "));
}

// Time stamps only move forward on a host, so two backups taken within
// one second still get names of their own.
QDateTime NextStamp(const LabHost& h)
{
    QDateTime now = QDateTime::currentDateTime();
    // StampOf shows whole seconds, so the milliseconds are dropped before the comparison. With
    // them, two backups within one second would compare as different times and still get the same
    // name.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    QDateTime latest;
    // The search covers the groups of the whole host and not just those being backed up, because a
    // snapshot name carries the server and the stamp but no group.
    for (const LabCatalogueGroup& g : h.catalogue) {
        for (const LabBackup& b : g.backups) {
            if (b.taken.isValid() && (!latest.isValid() || b.taken > latest))
                latest = b.taken;
        }
    }
    // With the newest backup at 10:00:05 and the clock at 10:00:05 or earlier, the answer is
    // 10:00:06. This also holds when the clock was set back, so a stamp can run ahead of the
    // clock.
    return latest.isValid() && now <= latest ? latest.addSecs(1) : now;
}

// Sets the text and yields the code in one expression, so a check can return it directly.
HRESULT Invalid(const QString& description)
{
    SetErrorInfo(description);
    return E_INVALIDARG;
}

HRESULT NoConfiguration(const LabHost& h)
{
    SetErrorInfo(Fmt("The Exchange configuration of computer %ls cannot be read.", h.computerName()));
    return E_FAIL;
}

QString RootOf(const LabHost& h, const QString& path)
{
    // The disk that diskOf finds goes before the drive letter. Without one, "E:\Logs" falls back
    // to "E:\", and a path without a drive has an empty root.
    if (const KVR_DISK* d = h.diskOf(path))
        return WinPath::Normalized(d->root);
    const int drive = WinPath::DriveIndex(path);
    return drive < 0 ? QString() : QString(QChar(u'A' + drive)) + QStringLiteral(":\\");
}

quint32 DiskIdOf(const LabHost& h, const QString& path)
{
    // A path on none of the host's known disks gets the id for local disks, so callers can store
    // the answer without a test.
    const KVR_DISK* d = h.diskOf(path);
    return d ? d->diskId : KVR_DISK_ID_LOCAL;
}

// "C:\Inetpub\mailroot\Queue" moved to the disk "E:\" -> "E:\Inetpub\mailroot\Queue".
QString Reroot(const LabHost& h, const QString& path, const QString& newRoot)
{
    if (path.isEmpty())
        return path;
    // The old root is cut off by its length and the backslashes after it are removed, so JoinPath
    // puts in exactly one. When nothing is left, the path was the root itself and becomes the new
    // root.
    const QString oldRoot = RootOf(h, path);
    QString rest = WinPath::Normalized(path).mid(oldRoot.size());
    while (rest.startsWith(QLatin1Char('\\')))
        rest.remove(0, 1);
    return rest.isEmpty() ? WinPath::Normalized(newRoot) : JoinPath(newRoot, rest);
}

// The oldest entries of a list (oldest first) beyond its newest `keep`.
std::vector<const LabBackup*> AllButNewest(const std::vector<const LabBackup*>& list, size_t keep)
{
    // The list has to be oldest first: five entries with keep 2 give the first three, and keep 0
    // gives the whole list. This return also stops the subtraction below from reaching before the
    // beginning.
    if (list.size() <= keep)
        return {};
    return {list.begin(), list.end() - static_cast<qsizetype>(keep)};
}

// The entries of a list taken more than `days` before t.
std::vector<const LabBackup*> TakenDaysBefore(const std::vector<const LabBackup*>& list, const QDateTime& t, double days)
{
    // Fractions of a day count: 1.5 days are 129,600,000 ms. The limit of a million days keeps the
    // product at 8.64e13, well inside qint64; converting a double beyond its range would be
    // undefined.
    const QDateTime cutoff = t.addMSecs(-static_cast<qint64>(std::min(days, 1e6) * 86400000.0));
    std::vector<const LabBackup*> out;
    for (const LabBackup* b : list) {
        // An entry taken exactly at the cutoff stays, and so does one without a valid time, since
        // its age cannot be told.
        if (b->taken.isValid() && b->taken < cutoff)
            out.push_back(b);
    }
    return out;
}

// The snapshot backups of a catalogue group in a management group, oldest first.
std::vector<const LabBackup*> SnapshotsOf(const LabCatalogueGroup* cg, DWORD managementGroup)
{
    // The pointers lead into the catalogue passed in, so they last as long as that host copy and
    // its lists stay unchanged. The order is that of the list, where ApplyBackup appends new
    // backups at the end. A null group gives no entries.
    std::vector<const LabBackup*> out;
    if (cg) {
        for (const LabBackup& b : cg->backups) {
            if (IsSnapshot(b) && InManagementGroup(b, managementGroup))
                out.push_back(&b);
        }
    }
    return out;
}

// --- Backup ---

// A backup in the catalogue that takes another name.
struct BackupRename {
    QString key;
    QString from;
    QString to;
};

// The names of the backup a call takes.
struct BackupNames {
    QString server;
    // The stamps in the snapshot and Drevlin names are made from this time, and it is also stored
    // in the catalogue entry, so a name and its entry agree.
    QDateTime taken;
    QString recent; // the generic name of the newest Standard backup
    QString snapshot;
    QString infoSnapshot;
    QString drevlinName;
};

// What a backup does for one storage group.
struct GroupBackupPlan {
    QString name;
    QStringList databases;
    QStringList dataDrives;   // of its databases and logs
    QStringList logLunDrives; // of its Drevlin directory and logs
    LabGroupOutcome outcome;
    // Starts as the outcome planned in the lab, may be changed while planning, and ends up in the
    // group's entry of the result.
    HRESULT status = S_OK;
    QString errorText;
    bool recorded = false; // its backup goes into the catalogue
    bool verifyFailed = false;
    QString drevlinDir;
    LabBackup backup;
    std::vector<BackupRename> renames;
    QStringList deleteKeys;
    QStringList deleteNames; // as the run names them, after the renames
    QString retentionNote;   // why no older backup is deleted
};

// The groups of one call share one set of names: they lie in the same snapshot, and their Drevlin
// files have the same file name in different directories.
struct BackupPlan {
    Mode mode = Mode::Plain;
    BackupNames names;
    std::vector<GroupBackupPlan> groups;
    int progress = 0;

    // When no group leaves a backup behind, Backup hands finishRun an empty change and the lab is
    // not written.
    bool changesCatalogue() const
    {
        return std::any_of(groups.begin(), groups.end(), [](const GroupBackupPlan& p) { return p.recorded; });
    }
};

// The groups a request backs up, each once and as the configuration
// spells it; a failure with its error information for a request the
// server refuses.
HRESULT CheckBackupRequest(const LabHost& h, const KVR_BACKUP_REQUEST& request,
    const KVR_BACKUP_REQUEST* componentRequest, QStringList* groups)
{
    // Dereferenced without a test because PlanBackup has already turned away a host without a
    // configuration.
    const KVR_EXCHANGE_INFO& ex = *h.exchange;
    const QString server = ServedName(h);
    const DWORD mgmt = request.managementGroup;
    // A backup is stored under one group, so the limit here is KVR_MGMT_MONTHLY, while
    // verification and deletion accept values up to KVR_MGMT_ALL as a filter.
    if (mgmt > KVR_MGMT_MONTHLY)
        return Invalid(QString::asprintf("A backup belongs to the Standard, Daily, Weekly or Monthly management group; "
                                         "%u is none of them.",
            mgmt));
    // The rule matters when older backups are to be deleted; otherwise its value is ignored. An
    // unusable retentionValue is not refused here: PlanRetention turns it into a note, and the
    // backup still runs.
    if (request.deleteOlderBackups && request.retentionRule != KVR_RETAIN_BY_AGE &&
        request.retentionRule != KVR_RETAIN_BY_COUNT)
        return Invalid(QString::asprintf("The deletion rule %u is not known.", request.retentionRule));

    for (const QString& name : request.groupNames) {
        const KVR_STORAGE_GROUP* g = FindNamed(ex.storageGroups, name);
        if (!g) {
            return Invalid(name.isEmpty() ? QStringLiteral("The backup request holds a storage group without a name.")
                                          : Fmt("Storage group %ls does not exist on Exchange server %ls.", name, server));
        }
        // Names that differ in case alone are one group: "sg1" and "SG1" give one entry in the
        // configuration's spelling. Without this the group would be backed up twice under the same
        // Drevlin file.
        if (!groups->contains(g->name, Qt::CaseInsensitive))
            *groups << g->name;
    }
    if (groups->isEmpty())
        return Invalid(QStringLiteral("The backup request names no storage group."));
    // The names of the backup set must exist, and the groups of the request must be among them.
    // Without a component request both checks fall away.
    if (componentRequest) {
        for (const QString& name : componentRequest->groupNames) {
            if (!FindNamed(ex.storageGroups, name))
                return Invalid(name.isEmpty()
                        ? QStringLiteral("The backup set of the request holds a storage group without a name.")
                        : Fmt("Storage group %ls of the backup set does not exist on Exchange server %ls.", name, server));
        }
        for (const QString& name : *groups) {
            if (!componentRequest->groupNames.contains(name, Qt::CaseInsensitive))
                return Invalid(Fmt("Storage group %ls is not part of the backup set of the request.", name));
        }
    }
    return S_OK;
}

BackupNames NamesOfBackup(const LabHost& h, const KVR_BACKUP_REQUEST& request)
{
    BackupNames n;
    n.server = ServedName(h);
    n.taken = NextStamp(h);
    const QString stamp = StampOf(n.taken);
    n.recent = QStringLiteral("exchsnap__") + n.server + QStringLiteral("__recent");
    // The generic name needs both the Standard group and the recent naming. A Daily backup asked
    // for with recent naming still gets a stamp, as in "exchsnap__SRV_03-05-2024_07.08.09__Daily".
    const bool recent = request.managementGroup == KVR_MGMT_STANDARD && request.naming == KVR_NAMING_RECENT;
    n.snapshot = recent ? n.recent
                        : QStringLiteral("exchsnap__") + n.server + QLatin1Char('_') + stamp + SuffixOf(request.managementGroup);
    // The log LUN's snapshot is named as the database snapshot it goes with.
    n.infoSnapshot = InfoSnapshotOf(n.snapshot);
    // The Drevlin file carries the stamp even when the snapshot has the generic name.
    // RecentRenames depends on this when it later gives that snapshot a time-stamp name.
    n.drevlinName = QStringLiteral("Drevlin__") + stamp + QStringLiteral(".xml");
    return n;
}

// The generic name belongs to the newest Standard backup only: a new one
// gives the one holding it the time-stamp name of its own Drevlin file.
std::vector<BackupRename> RecentRenames(const LabCatalogueGroup* cg, DWORD managementGroup, const BackupNames& names)
{
    std::vector<BackupRename> renames;
    // The request's naming plays no part here: a Standard backup with a time-stamp name of its own
    // also takes the generic name from the backup that holds it.
    if (!cg || managementGroup != KVR_MGMT_STANDARD)
        return renames;
    for (const LabBackup& b : cg->backups) {
        if (b.entry.snapshotName.compare(names.recent, Qt::CaseInsensitive) != 0)
            continue;
        // With the file "Drevlin__03-05-2024_07.08.09.xml", "exchsnap__SRV__recent" becomes
        // "exchsnap__SRV_03-05-2024_07.08.09". If the file name yields no stamp, the time taken
        // serves; with neither, the backup keeps its name.
        QString itsStamp = StampOfDrevlinFile(b.entry.drevlinFile);
        if (itsStamp.isEmpty() && b.taken.isValid())
            itsStamp = StampOf(b.taken);
        if (!itsStamp.isEmpty())
            renames.push_back({KeyOf(b.entry), b.entry.snapshotName,
                QStringLiteral("exchsnap__") + names.server + QLatin1Char('_') + itsStamp});
    }
    return renames;
}

// Which of the group's older backups of the management group (oldest
// first) the request's rule deletes, or why it deletes none.
void PlanRetention(const KVR_BACKUP_REQUEST& request, const QDateTime& taken,
    const std::vector<const LabBackup*>& older, GroupBackupPlan& p)
{
    const double n = request.retentionValue;
    // Stays empty in the branches that set a note, so a plan holds either a reason or a list of
    // backups. AddDeleteOlderSteps relies on that.
    std::vector<const LabBackup*> doomed;
    if (p.verifyFailed || p.status == KVR_E_BACKUP_STATUS_UNKNOWN) {
        // The new backup is not known to be good: the older ones stay
        // until one is.
        p.retentionNote = Fmt(p.verifyFailed ? "The verification of the backup of storage group %ls failed: no "
                                               "older backup is deleted."
                                             : "The state of the backup of storage group %ls is not known: no "
                                               "older backup is deleted.",
            p.name);
    } else if (request.retentionRule == KVR_RETAIN_BY_COUNT) {
        // Written as a negation so that NaN, for which any comparison is false, lands here and not
        // in the conversion to size_t below. From 1 upwards fractions are cut: 3.7 keeps three
        // backups, the new one and two of the older ones.
        if (!(n >= 1)) {
            // Keeping fewer than one would lose every backup.
            p.retentionNote = QString::asprintf("The number of backups to keep (%g) is less than 1: no backup "
                                                "of storage group %ls is deleted.",
                n, qUtf16Printable(p.name));
        } else {
            // The new backup is one of those kept.
            doomed = AllButNewest(older, static_cast<size_t>(std::min(n, 1e9)) - 1);
        }
    } else if (!(n > 0)) {
        // The age form of the same guard: zero, negative values and NaN delete nothing. The backup
        // itself goes on.
        p.retentionNote = QString::asprintf("The age of backups to delete (%g days) is not above 0: no backup "
                                            "of storage group %ls is deleted.",
            n, qUtf16Printable(p.name));
    } else {
        doomed = TakenDaysBefore(older, taken, n);
    }
    // The renames are planned but not yet applied to these entries. The run tells of the rename
    // first, so its deletion lines must show the new name while the key still comes from the entry
    // as it is.
    for (const LabBackup* b : doomed) {
        p.deleteKeys << KeyOf(b->entry);
        QString shown = b->entry.snapshotName;
        for (const BackupRename& r : p.renames) {
            if (r.key == KeyOf(b->entry))
                shown = r.to;
        }
        p.deleteNames << shown;
    }
}

GroupBackupPlan PlanGroupBackup(
    const LabHost& h, const KVR_BACKUP_REQUEST& request, const BackupNames& names, const QString& name)
{
    const KVR_EXCHANGE_INFO& ex = *h.exchange;
    // Not tested for null: the name comes from CheckBackupRequest, which took it from this same
    // configuration.
    const KVR_STORAGE_GROUP* g = FindNamed(ex.storageGroups, name);
    GroupBackupPlan p;
    p.name = name;
    p.databases = DatabaseNames(g);
    p.outcome = OutcomeOf(h, name);
    // The tests below replace S_OK and nothing else, so a failure planned in the lab keeps its own
    // code and text.
    p.status = p.outcome.backupStatus;
    p.errorText = p.outcome.errorText;
    // The Drevlin file goes to the group's Drevlin directory, the one its
    // configuration and the backup's details show. Only a group without
    // one uses a folder of its own under the server-wide directory; every
    // group keeps a file of its own, the key of the backup's detail.
    if (!g->drevlinDir.isEmpty())
        p.drevlinDir = WinPath::Normalized(g->drevlinDir);
    else if (!ex.drevlinDir.isEmpty())
        p.drevlinDir = JoinPath(ex.drevlinDir, name);
    p.dataDrives = DriveLettersOf(g);
    p.logLunDrives = LogLunDrivesOf(g, p.drevlinDir);
    // Without a directory there is no place for the Drevlin file, so this group fails; the other
    // groups of the request go on.
    if (p.drevlinDir.isEmpty() && p.status == S_OK) {
        p.status = E_FAIL;
        p.errorText = Fmt("Storage group %ls has no drevlin directory.", name);
    }
    // The backup was made and just its verification failed, so the group gets a code that still
    // counts as recorded. The lab may also plan that code directly, which is why verifyFailed is
    // read from the status and not set here.
    if (p.status == S_OK && request.verifyAfterBackup && p.outcome.verifyResult != S_OK)
        p.status = KVR_E_BACKUP_OK_VERIFY_FAILED;
    p.verifyFailed = p.status == KVR_E_BACKUP_OK_VERIFY_FAILED;
    // Three states leave a backup in the catalogue: good, good with a failed verification, and
    // unknown. With another status the group returns below without an entry, renames or deletions,
    // so its older backups remain as they are.
    p.recorded = p.status == S_OK || p.status == KVR_E_BACKUP_OK_VERIFY_FAILED ||
        p.status == KVR_E_BACKUP_STATUS_UNKNOWN;
    if (!p.recorded)
        return p;

    KVR_DREVLIN_BACKUP& e = p.backup.entry;
    e.kind = KVR_BACKUP_SNAPSHOT;
    e.managementGroup = request.managementGroup;
    e.snapshotName = names.snapshot;
    e.drevlinFile = JoinPath(p.drevlinDir, names.drevlinName);
    // A backup that was not verified, or whose state is unknown, keeps the entry's default
    // verification states. The outcome holds one verification result, so the logs, when asked for,
    // get the same state as the databases.
    if (request.verifyAfterBackup && p.status != KVR_E_BACKUP_STATUS_UNKNOWN) {
        e.dbVerifyState = p.verifyFailed ? KVR_VERIFY_FAILED : KVR_VERIFY_PASSED;
        if (request.verifyBackedUpLogs)
            e.logVerifyState = e.dbVerifyState;
    }
    p.backup.taken = names.taken;

    const LabCatalogueGroup* cg = FindNamed(h.catalogue, name);
    // Planned before the retention, because PlanRetention reads these renames for the names it
    // shows.
    p.renames = RecentRenames(cg, request.managementGroup, names);
    // The older backups come from the host copy, which does not hold the new one yet. That is why
    // the count rule in PlanRetention subtracts one.
    if (request.deleteOlderBackups)
        PlanRetention(request, names.taken, SnapshotsOf(cg, request.managementGroup), p);
    return p;
}

HRESULT PlanBackup(const LabHost& h, const KVR_BACKUP_REQUEST& request, const KVR_BACKUP_REQUEST* componentRequest,
    BackupPlan* plan)
{
    if (!h.exchange)
        return NoConfiguration(h);
    QStringList groups;
    if (const HRESULT hr = CheckBackupRequest(h, request, componentRequest, &groups); hr != S_OK)
        return hr;
    plan->mode = ModeOf(h);
    // Made once, before the loop. Names made per group could fall on either side of a second, and
    // the groups of one snapshot would then carry different stamps.
    plan->names = NamesOfBackup(h, request);
    int databases = 0;
    for (const QString& name : groups) {
        plan->groups.push_back(PlanGroupBackup(h, request, plan->names, name));
        databases += static_cast<int>(plan->groups.back().databases.size());
    }
    plan->progress = BackupSetProgressShare(
        request, plan->mode == Mode::Vss, static_cast<int>(plan->groups.size()), databases);
    return S_OK;
}

void AddRenameSteps(SimScript& script, const BackupPlan& plan)
{
    // The three steps of this part go out even when there is nothing to rename or create, so the
    // order of steps stays the same from run to run.
    script.step(KVR_STEP_RENAME_RECENT_DREVLIN, QStringLiteral("Renaming most recent drevlin directory before new backup"));
    bool anyRename = false;
    for (const GroupBackupPlan& p : plan.groups) {
        for (const BackupRename& r : p.renames) {
            anyRename = true;
            script.working(Fmt("Storage group %ls: the most recent drevlin directory now belongs to %ls.", p.name, r.to));
        }
    }
    if (!anyRename)
        script.working(QStringLiteral("There is no most recent backup to rename."));
    // A snapshot holds every group of the set on its LUNs: it is renamed,
    // and listed, once, and the log LUN's snapshot with it.
    std::vector<SnapshotLine> renamed;
    // Goes through the groups for the database snapshots first and then again for the log
    // snapshots, so the lines come in two blocks. Both use AddSnapshotLine, but with different
    // drives: those of the databases and logs here, those of the Drevlin directory and logs in the
    // second pass.
    for (const GroupBackupPlan& p : plan.groups) {
        for (const BackupRename& r : p.renames)
            AddSnapshotLine(renamed, r.from, r.to, p.dataDrives);
    }
    for (const GroupBackupPlan& p : plan.groups) {
        for (const BackupRename& r : p.renames)
            AddSnapshotLine(renamed, InfoSnapshotOf(r.from), InfoSnapshotOf(r.to), p.logLunDrives);
    }
    script.step(KVR_STEP_RENAME_RECENT_SNAPSHOT, QStringLiteral("Renaming previous most recent snapshot before new backup"));
    for (const SnapshotLine& l : renamed)
        script.working(Fmt("Renaming snapshot %ls to %ls ...", OnDrives(l), l.newName));
    script.step(KVR_STEP_CREATE_RECENT_DREVLIN, QStringLiteral("Creating new most recent drevlin directory"));
    for (const GroupBackupPlan& p : plan.groups) {
        if (p.recorded)
            script.working(Fmt("Creating drevlin file %ls ...", p.backup.entry.drevlinFile));
    }
}

void AddLogLunSnapshotStep(SimScript& script, const BackupPlan& plan)
{
    // A function of its own because its place depends on the mode: the ESE steps end with it,
    // before the verification, while BackupScript adds it after the verification for VSS.
    script.step(KVR_STEP_SNAPSHOT_LOG_LUN,
        QStringLiteral("Creating a snapshot of the LUN containing drevlin directory and/or the transaction logs"));
    script.working(Fmt("Creating snapshot %ls ...", plan.names.infoSnapshot));
}

void AddEseBackupSteps(SimScript& script, const BackupPlan& plan)
{
    const QString ese = QString::fromLatin1(Ese(plan.mode));
    // The set moves through the steps together, with the groups looped over inside a step, since
    // one snapshot holds them all. Groups that are planned to fail are named here too;
    // BackupScript tells of their failure after these steps.
    script.step(KVR_STEP_ESE_START, Fmt("Starting %ls online backup process", ese));
    for (const GroupBackupPlan& p : plan.groups)
        script.working(Fmt("Storage group %ls: online backup started.", p.name));
    script.step(KVR_STEP_BACKUP_DB_FILES, QStringLiteral("Backing up database files"));
    for (const GroupBackupPlan& p : plan.groups) {
        for (const QString& db : p.databases)
            script.working(Fmt("Backing up database %ls of storage group %ls ...", db, p.name));
    }
    script.step(KVR_STEP_SNAPSHOT_DB, QStringLiteral("Snapshot Database"));
    script.working(Fmt("Creating snapshot %ls ...", plan.names.snapshot));
    script.step(KVR_STEP_ESE_TRUNCATE_LOGS, Fmt("%ls backup and truncate transaction logs", ese));
    for (const GroupBackupPlan& p : plan.groups)
        script.working(Fmt("Backing up and truncating the transaction logs of storage group %ls ...", p.name));
    AddLogLunSnapshotStep(script, plan);
}

void AddVssBackupSteps(SimScript& script, const BackupPlan& plan)
{
    script.step(KVR_STEP_VSS_START, QStringLiteral("Starting VSS online backup process"));
    script.step(KVR_STEP_VSS_METADATA, QStringLiteral("Gathering Exchange writer metadata and starting snapshot set"));
    // As in the ESE branch, one snapshot is created for the set, after the volumes of its groups
    // have been added.
    script.step(KVR_STEP_VSS_ADD_VOLUMES, QStringLiteral("Adding volumes to snapshot set"));
    for (const GroupBackupPlan& p : plan.groups)
        script.working(Fmt("Adding the volumes of storage group %ls ...", p.name));
    script.step(KVR_STEP_VSS_SHADOW_COPY, QStringLiteral("Creating volume shadow copy"));
    script.working(Fmt("Creating snapshot %ls ...", plan.names.snapshot));
}

void AddBackupVerifyStep(SimScript& script, const BackupPlan& plan)
{
    script.step(KVR_STEP_VERIFY_DB, QStringLiteral("Verifying physical integrity of the Exchange database files"));
    for (const GroupBackupPlan& p : plan.groups) {
        // A group without a backup has nothing to verify; its failure was already told before this
        // step.
        if (!p.recorded)
            continue;
        for (const QString& db : p.databases)
            script.working(Fmt("Verifying database %ls of storage group %ls ...", db, p.name));
        // The mark follows the databases of the group it belongs to, and the loop goes on, so one
        // failed group does not keep the next from being verified.
        if (p.verifyFailed) {
            script.mark(KVR_STEP_VERIFY_FAILED);
            script.working(Fmt("Verification of storage group %ls in snapshot %ls failed.", p.name, plan.names.snapshot));
        }
    }
}

void AddDeleteOlderSteps(SimScript& script, const BackupPlan& plan)
{
    script.step(KVR_STEP_DELETE_OLDEST_LOG_SNAPSHOT,
        QStringLiteral("Deleting the oldest snapshot of the LUN containing drevlin directory and/or the transaction logs"));
    // Groups that share a snapshot share its log snapshot too. Collecting the names first gives
    // one deletion line with the drives of those groups together.
    std::vector<SnapshotLine> deleted;
    for (const GroupBackupPlan& p : plan.groups) {
        for (const QString& name : p.deleteNames)
            AddSnapshotLine(deleted, InfoSnapshotOf(name), QString(), p.logLunDrives);
    }
    for (const SnapshotLine& l : deleted)
        script.working(Fmt("Deleting snapshot %ls ...", OnDrives(l)));
    script.step(KVR_STEP_DELETE_OLDEST_SETS, QStringLiteral("Deleting the oldest backup data sets"));
    for (const GroupBackupPlan& p : plan.groups) {
        // A group gets one reason or its list of deletions. The note comes first because a
        // recorded group whose rule could not be used also has an empty list, and "no backup to
        // delete" would hide the reason. An unrecorded group has no note, as its planning ended
        // before the retention.
        if (!p.retentionNote.isEmpty())
            script.working(p.retentionNote);
        else if (!p.recorded)
            script.working(Fmt("The backup of storage group %ls failed: no older backup is deleted.", p.name));
        else if (p.deleteNames.isEmpty())
            script.working(Fmt("Storage group %ls has no backup to delete.", p.name));
        for (const QString& name : p.deleteNames)
            script.working(Fmt("Deleting backup %ls of storage group %ls ...", name, p.name));
    }
}

// The steps of the backup task table, in its order.
SimScript BackupScript(const BackupPlan& plan, const KVR_BACKUP_REQUEST& request)
{
    SimScript script;
    AddRenameSteps(script, plan);
    if (plan.mode != Mode::Vss)
        AddEseBackupSteps(script, plan);
    else
        AddVssBackupSteps(script, plan);
    // Told once the backup steps are through and before the verification, which leaves these
    // groups out.
    for (const GroupBackupPlan& p : plan.groups) {
        if (!p.recorded)
            script.working(Fmt("Backup of storage group %ls failed: %ls", p.name, p.errorText));
    }
    if (request.verifyAfterBackup)
        AddBackupVerifyStep(script, plan);
    // VSS snapshots the log LUN only after the verification.
    if (plan.mode == Mode::Vss)
        AddLogLunSnapshotStep(script, plan);
    if (request.deleteOlderBackups)
        AddDeleteOlderSteps(script, plan);
    script.step(KVR_STEP_BACKUP_COMPLETE, QStringLiteral("Completing Kovarin backup"));
    for (const GroupBackupPlan& p : plan.groups) {
        script.working(p.recorded ? Fmt("Backup of storage group %ls completed (snapshot %ls).", p.name, plan.names.snapshot)
                                  : Fmt("Backup of storage group %ls failed.", p.name));
    }
    script.mark(KVR_STEP_BACKUP_COMPLETE_ALT);
    script.working(QStringLiteral("Kovarin backup completed."));
    return script;
}

// Works on the host as it is at the update, not on the copy the plan came from. Groups are
// therefore found by name and backups by key, and an entry that has gone meanwhile is passed over.
void ApplyBackup(const BackupPlan& plan, LabHost& host)
{
    for (const GroupBackupPlan& p : plan.groups) {
        if (!p.recorded)
            continue;
        LabCatalogueGroup* cg = FindNamed(host.catalogue, p.name);
        if (!cg) {
            // The first backup of a group creates its catalogue entry. Adding to the list may move
            // its elements, so the pointer is taken after the addition.
            host.catalogue.emplace_back().name = p.name;
            cg = &host.catalogue.back();
        }
        for (LabBackup& b : cg->backups) {
            for (const BackupRename& r : p.renames) {
                if (KeyOf(b.entry) == r.key)
                    b.entry.snapshotName = r.to;
            }
        }
        const QSet<QString> doomed(p.deleteKeys.begin(), p.deleteKeys.end());
        std::erase_if(cg->backups, [&](const LabBackup& b) { return doomed.contains(KeyOf(b.entry)); });
        // Has to go at the end: SnapshotsOf, AllButNewest and the backward walk in PlanVerify take
        // the order of the list as the order of age.
        cg->backups.push_back(p.backup);
    }
}

KVR_BACKUP_RESULT* BackupResultOf(const BackupPlan& plan)
{
    // Has an entry for failed groups too, with empty Drevlin texts where no backup was recorded.
    // The object is handed to the caller of Backup, who owns it from then on.
    auto* r = new KVR_BACKUP_RESULT;
    for (const GroupBackupPlan& p : plan.groups) {
        KVR_SG_BACKUP_RESULT entry;
        entry.groupName = p.name;
        entry.errorText = NonNull(p.errorText);
        entry.errorDetail = NonNull(p.outcome.errorDetail);
        entry.status = p.status;
        entry.drevlinPath = p.recorded ? p.drevlinDir : QStringLiteral("");
        entry.drevlinName = p.recorded ? plan.names.drevlinName : QStringLiteral("");
        r->entries.push_back(entry);
        // The first warning among the groups that is not S_OK stands for the whole call; later
        // ones are dropped.
        if (r->warning == S_OK)
            r->warning = p.outcome.warning;
    }
    r->exchSnapshotName = plan.names.snapshot;
    r->infoSnapshotName = plan.names.infoSnapshot;
    return r;
}

// --- Verification ---

struct VerifyPlan {
    QString group;
    QStringList databases;
    LabGroupOutcome outcome;
    bool fails = false;
    std::vector<LabBackup> chosen; // newest first
    QString nothingToVerify;       // the answer when none is chosen
    int progress = 0;
};

HRESULT PlanVerify(const LabHost& h, const QString& storageGroup, LONG count, DWORD managementGroup, VerifyPlan* plan)
{
    if (managementGroup > KVR_MGMT_ALL)
        return Invalid(QString::asprintf("The management group %u is not known.", managementGroup));
    if (count < 1)
        return Invalid(QString::asprintf("The number of snapshots to verify (%d) must be at least 1.", count));
    // It is enough for the group to be in the configuration or in the catalogue. Backups of a
    // group that Exchange no longer has can still be verified, though without database names; a
    // group found in neither is refused.
    const KVR_STORAGE_GROUP* g = h.exchange ? FindNamed(h.exchange->storageGroups, storageGroup) : nullptr;
    const LabCatalogueGroup* cg = FindNamed(h.catalogue, storageGroup);
    if (!g && !cg)
        return Invalid(storageGroup.isEmpty()
                ? QStringLiteral("No storage group was named for the verification.")
                : Fmt("Storage group %ls does not exist on Exchange server %ls.", storageGroup, ServedName(h)));
    plan->group = g ? g->name : cg->name;
    plan->databases = DatabaseNames(g);
    plan->outcome = OutcomeOf(h, plan->group);
    plan->fails = plan->outcome.verifyResult != S_OK;
    if (cg) {
        // Walks from the newest backup, and entries that do not match use up none of the count.
        // With the list S1, S2, L, S3, where L is a log folder entry, a count of 2 chooses S3 and
        // then S2.
        for (auto it = cg->backups.rbegin(); it != cg->backups.rend() && static_cast<LONG>(plan->chosen.size()) < count;
             ++it) {
            if (IsSnapshot(*it) && InManagementGroup(*it, managementGroup))
                plan->chosen.push_back(*it);
        }
    }
    // Having nothing to verify is not refused while planning: the run still takes place and writes
    // its report, and Verify turns this text into its failure afterwards. The progress total stays
    // 0.
    if (plan->chosen.empty()) {
        plan->nothingToVerify = Fmt("Storage group %ls has no backup of the %ls management group to verify.",
            plan->group, ManagementName(managementGroup));
    } else {
        plan->progress = VerifyProgressTotal(
            1, static_cast<int>(plan->databases.size()), static_cast<double>(plan->chosen.size()));
    }
    return S_OK;
}

QString VerifySummary(const VerifyPlan& plan)
{
    return plan.fails ? Fmt("Database verification of storage group %ls failed.", plan.group)
                      : Fmt("Database verification of storage group %ls completed.", plan.group);
}

// The steps of the verification task table, its middle three once per
// snapshot verified.
SimScript VerifyScript(const VerifyPlan& plan)
{
    SimScript script;
    script.step(KVR_STEP_VERIFY_QUERY, QStringLiteral("Querying storage group snapshot backup information"));
    // The script ends after the query step, so neither the middle steps nor the completion step
    // are fired.
    if (plan.chosen.empty()) {
        script.working(plan.nothingToVerify);
        return script;
    }
    script.working(QString::asprintf("Storage group %ls: verifying the %d most recent backup(s).",
        qUtf16Printable(plan.group), static_cast<int>(plan.chosen.size())));
    for (const LabBackup& b : plan.chosen) {
        script.step(KVR_STEP_VERIFY_CONNECT_LUN, QStringLiteral("Connecting LUN in snapshot for database verification"));
        script.working(Fmt("Connecting the LUN in snapshot %ls ...", b.entry.snapshotName));
        script.step(KVR_STEP_VERIFY_INTEGRITY, QStringLiteral("Verifying physical integrity of Exchange database files"));
        for (const QString& db : plan.databases)
            script.working(Fmt("Verifying database %ls in snapshot %ls ...", db, b.entry.snapshotName));
        // The outcome is planned per storage group, so the chosen snapshots fail together or pass
        // together. The disconnect step follows in both cases.
        if (plan.fails) {
            script.mark(KVR_STEP_VERIFY_FAILED);
            script.working(Fmt("Verification of snapshot %ls failed.", b.entry.snapshotName));
        }
        script.step(KVR_STEP_VERIFY_DISCONNECT_LUN,
            QStringLiteral("Disconnecting LUN in snapshot after database verification"));
        script.working(Fmt("Disconnecting the LUN in snapshot %ls ...", b.entry.snapshotName));
    }
    script.step(KVR_STEP_VERIFY_COMPLETE, QStringLiteral("Completing Database verification"));
    script.working(VerifySummary(plan));
    return script;
}

void ApplyVerify(const VerifyPlan& plan, bool logsToo, LabHost& host)
{
    LabCatalogueGroup* group = FindNamed(host.catalogue, plan.group);
    // The group may have left the catalogue since the plan was made; there is then nothing to
    // write to.
    if (!group)
        return;
    // The chosen backups are copies from an earlier reading of the host, so their keys are used to
    // find the matching entries in the current list.
    QSet<QString> keys;
    for (const LabBackup& b : plan.chosen)
        keys.insert(KeyOf(b.entry));
    for (LabBackup& b : group->backups) {
        if (!keys.contains(KeyOf(b.entry)))
            continue;
        b.entry.dbVerifyState = plan.fails ? KVR_VERIFY_FAILED : KVR_VERIFY_PASSED;
        // When the logs were not verified, the result of an earlier log verification stays.
        if (logsToo)
            b.entry.logVerifyState = b.entry.dbVerifyState;
    }
}

KVR_VERIFY_RESULT* VerifyResultOf(const VerifyPlan& plan)
{
    auto* r = new KVR_VERIFY_RESULT;
    // Keeps the order of the plan, newest first. The log snapshot's name is derived and the
    // database names are repeated under the backups, so an entry can be read by itself.
    for (const LabBackup& b : plan.chosen) {
        KVR_VERIFY_BACKUP v;
        v.exchSnapshotName = b.entry.snapshotName;
        v.drevlinFilePath = b.entry.drevlinFile;
        v.drevlinName = FileNameOf(b.entry.drevlinFile);
        v.infoSnapshotName = InfoSnapshotOf(b.entry.snapshotName);
        for (const QString& db : plan.databases) {
            KVR_VERIFY_DATABASE d;
            d.reservedStr00 = db;
            v.databases.push_back(d);
        }
        r->backups.push_back(v);
    }
    return r;
}

// --- Restore ---

struct RestorePlan {
    QString server;
    QString groupName;
    LabBackup backup;
    Mode mode = Mode::Plain;
    // As the backup detail reports it: the program leaves out the LUN
    // restore task by that record's flag.
    bool clustered = false;
    bool laterLogs = false; // the backup has truncated logs to bring back
    LabGroupOutcome outcome;
    QStringList databases;
    QString snapshot;
    QString lunSnapshot;
    bool verifyFailed = false; // the verification before the restore fails
    QString failedOverTo;      // the node the cluster group moved to, if it did
    // After a point-in-time restore the logs that followed the older
    // backups are gone: those can only be restored to their own time.
    QSet<QString> pointInTimeOnly;
    int progress = 0;
};

HRESULT PlanRestore(const LabHost& h, const KVR_RESTORE_REQUEST& request, RestorePlan* plan)
{
    plan->server = ServedName(h);
    size_t index = 0;
    bool found = false;
    for (const LabCatalogueGroup& cg : h.catalogue) {
        for (size_t i = 0; i < cg.backups.size() && !found; ++i) {
            // The file path is what picks the backup. An empty path in the request is ruled out
            // first, so that it cannot match an entry that has no Drevlin file.
            if (!request.drevlinFile.isEmpty() && WinPath::Equal(cg.backups[i].entry.drevlinFile, request.drevlinFile)) {
                plan->groupName = cg.name;
                plan->backup = cg.backups[i];
                index = i;
                found = true;
            }
        }
        if (found)
            break;
    }
    if (!found)
        return Invalid(request.drevlinFile.isEmpty()
                ? QStringLiteral("The restore request names no backup.")
                : Fmt("There is no backup with the drevlin file %ls on Exchange server %ls.", request.drevlinFile,
                      plan->server));

    // Null when the configuration no longer has the group. Its backup can still be restored, but
    // the database names then come from the request alone.
    const KVR_STORAGE_GROUP* g = h.exchange ? FindNamed(h.exchange->storageGroups, plan->groupName) : nullptr;
    plan->mode = ModeOf(h);
    plan->clustered = h.isClustered(g);
    plan->laterLogs = !plan->backup.logFolders.folders.empty();
    plan->outcome = OutcomeOf(h, plan->groupName);
    plan->databases = request.databaseNames.isEmpty() ? DatabaseNames(g) : request.databaseNames;
    // A snapshot named in the request goes before the one in the catalogue; it changes the texts
    // of the run, while the catalogue entry is still the one found by its Drevlin file.
    plan->snapshot = request.snapshotName.isEmpty() ? plan->backup.entry.snapshotName : request.snapshotName;
    plan->lunSnapshot = QStringLiteral("rstsnap__") + plan->server + QLatin1Char('_') + StampOf(NextStamp(h));
    // A bad result planned in the lab counts just when the verification takes place, that is when
    // it is asked for and not overridden. AddRestoreCheckSteps fires the verification step under
    // the same condition, and the two must stay alike.
    plan->verifyFailed =
        request.verifyBeforeRestore && !request.verifyOverride && plan->outcome.verifyResult != S_OK;
    // A failover shows as a current node that differs from the owner node given at initialisation.
    // An empty current node means that none took place.
    const bool moved = h.init.clustered && !h.clusterCurrentNode.isEmpty() &&
        h.clusterCurrentNode.compare(h.init.ownerNode, Qt::CaseInsensitive) != 0;
    if (moved)
        plan->failedOverTo = h.clusterCurrentNode;
    // The backups before this one in the list are the older ones. Restoring the third of five
    // (index 2) to its point in time marks the two at 0 and 1, and the later two stay as they are.
    // A test restore or a failed verification marks none.
    if (!request.testRestore && request.pointInTime && !plan->verifyFailed && index > 0) {
        const LabCatalogueGroup* cg = FindNamed(h.catalogue, plan->groupName);
        for (size_t i = 0; i < index; ++i)
            plan->pointInTimeOnly.insert(KeyOf(cg->backups[i].entry));
    }
    // A restore that stops at its failed verification does no more work.
    plan->progress = plan->verifyFailed ? 0 : RestoreProgressTotal(request, g);
    return S_OK;
}

const QString kRestoreLogLunSnapshot =
    QStringLiteral("Creating a snapshot of the LUN that stores the drevlin and transaction logs");

void AddRestoreLogLunSnapshotStep(SimScript& script, const RestorePlan& plan)
{
    // Reached from two places whose conditions exclude each other: AddRestoreCheckSteps for a VSS
    // point-in-time restore, before the logs are verified, and RestoreScript for the other kinds,
    // after the checks. So a run fires it at most once.
    script.step(KVR_STEP_RESTORE_SNAPSHOT_LOG_LUN, kRestoreLogLunSnapshot);
    script.working(Fmt("Creating snapshot %ls ...", plan.lunSnapshot));
}

// From the start up to the verification of the databases.
void AddRestoreCheckSteps(SimScript& script, const RestorePlan& plan, const KVR_RESTORE_REQUEST& request)
{
    const bool test = request.testRestore;
    const bool pit = request.pointInTime;
    script.step(KVR_STEP_RESTORE_PREPARE,
        test ? QStringLiteral("Preparing to test Kovarin restore") : QStringLiteral("Preparing for Kovarin restore"));
    script.working(Fmt(test ? "Testing the restore of storage group %ls from snapshot %ls."
                            : "Restoring storage group %ls from snapshot %ls.",
        plan.groupName, plan.snapshot));
    script.step(KVR_STEP_RESTORE_INFO, QStringLiteral("Retrieving Kovarin backup information"));
    script.working(Fmt("Reading drevlin file %ls ...", plan.backup.entry.drevlinFile));
    script.step(KVR_STEP_RESTORE_DISMOUNT, QStringLiteral("Verifying and/or dismounting Exchange database stores"));
    for (const QString& db : plan.databases)
        script.working(Fmt(test ? "Checking database %ls ..." : "Dismounting database %ls ...", db));
    if (!test && plan.mode == Mode::Vss && pit)
        AddRestoreLogLunSnapshotStep(script, plan);
    // A point-in-time restore deletes the live logs and brings back no later ones, so the checks
    // of the afterward and live logs are left out for it.
    if (request.verifyLogSequence) {
        script.step(KVR_STEP_RESTORE_VERIFY_BACKED_UP_LOGS, QStringLiteral("Verifying backed up transaction logs"));
        if (!pit) {
            script.step(KVR_STEP_RESTORE_VERIFY_AFTERWARD_LOGS, QStringLiteral("Verifying afterward transaction logs"));
            script.step(KVR_STEP_RESTORE_VERIFY_LIVE_LOGS, QStringLiteral("Verifying transaction logs in live file system"));
        }
        if (!request.skipExhaustiveVerify)
            script.step(KVR_STEP_RESTORE_VERIFY_HEADERS, QStringLiteral("Verifying database headers on LUN in snapshot"));
    }
    // On a failure this is the last check step; RestoreScript then goes on to the completion step
    // and skips the restore itself.
    if (request.verifyBeforeRestore && !request.verifyOverride) {
        script.step(KVR_STEP_RESTORE_VERIFY_DB, QStringLiteral("Verifying physical integrity of Exchange database files"));
        for (const QString& db : plan.databases)
            script.working(Fmt("Verifying database %ls in snapshot %ls ...", db, plan.snapshot));
        if (plan.verifyFailed) {
            script.mark(KVR_STEP_VERIFY_FAILED);
            script.working(Fmt("Verification of snapshot %ls failed: the storage group is not restored.", plan.snapshot));
        }
    }
}

void AddDatabaseLunSteps(SimScript& script, const RestorePlan& plan, const KVR_RESTORE_REQUEST& request)
{
    const bool archive = request.restoreFromArchive;
    const bool mailbox = request.mailboxRecovery;
    // An archive restore, a mailbox recovery and a clustered group do without the LUN restore. An
    // archive restore that is not a mailbox recovery takes a snapshot of the present LUN instead,
    // whether or not the group is clustered.
    if (!archive && !mailbox && !plan.clustered) {
        script.step(KVR_STEP_RESTORE_DB_LUN, QStringLiteral("Restoring LUN that stores the Exchange databases from snapshot"));
        script.working(Fmt("Restoring the database LUN from snapshot %ls ...", plan.snapshot));
    }
    if (archive && !mailbox)
        script.step(KVR_STEP_RESTORE_SNAPSHOT_DB_LUN,
            QStringLiteral("Creating a snapshot of the LUN that stores the Exchange database(s) before recovery"));
}

const QString kDeleteLiveLogs = QStringLiteral("Deleting transaction logs in live file system for point-in-time restore");
const QString kRestoreTruncatedLogs = QStringLiteral("Restoring previously truncated transaction logs");

void AddEseRestoreSteps(SimScript& script, const RestorePlan& plan, const KVR_RESTORE_REQUEST& request)
{
    const QString ese = QString::fromLatin1(Ese(plan.mode));
    // The backed up logs go to a temporary directory first, so the live logs can still be deleted
    // after that without touching them. The truncated logs come back when the restore is not a
    // point-in-time one and the backup has some, so at most one of these two steps is fired.
    script.step(KVR_STEP_RESTORE_ESE_PREPARE, Fmt("Preparing %ls for database recovery", ese));
    AddDatabaseLunSteps(script, plan, request);
    script.step(KVR_STEP_RESTORE_LOGS, QStringLiteral("Restoring transaction logs to temporary directory"));
    script.step(KVR_STEP_RESTORE_UPDATE_HEADERS, QStringLiteral("Updating databases headers"));
    if (request.pointInTime)
        script.step(KVR_STEP_RESTORE_DELETE_LIVE_LOGS, kDeleteLiveLogs);
    else if (plan.laterLogs)
        script.step(KVR_STEP_RESTORE_TRUNCATED_LOGS, kRestoreTruncatedLogs);
    script.step(KVR_STEP_RESTORE_ESE_RECOVERY, Fmt("Beginning %ls database recovery", ese));
}

void AddVssRestoreSteps(SimScript& script, const RestorePlan& plan, const KVR_RESTORE_REQUEST& request)
{
    const bool pit = request.pointInTime;
    script.step(KVR_STEP_RESTORE_VSS_START, QStringLiteral("Starting VSS for database restore"));
    script.step(KVR_STEP_RESTORE_VSS_METADATA, QStringLiteral("Gathering Exchange writer metadata and identifying writer"));
    script.step(KVR_STEP_RESTORE_VSS_PRE, QStringLiteral("VSS pre-restore in progress"));
    AddDatabaseLunSteps(script, plan, request);
    // Has to come before the logs are restored: here they go straight to the group's log
    // directory, and deleting the live logs afterwards would take the restored ones with them. The
    // ESE branch has the opposite order.
    if (pit)
        script.step(KVR_STEP_RESTORE_DELETE_LIVE_LOGS, kDeleteLiveLogs);
    script.step(KVR_STEP_RESTORE_LOGS, QStringLiteral("Restoring transaction logs to storage group log directory"));
    if (!pit && plan.laterLogs)
        script.step(KVR_STEP_RESTORE_TRUNCATED_LOGS, kRestoreTruncatedLogs);
    script.step(KVR_STEP_RESTORE_VSS_POST, QStringLiteral("VSS post-restore in progress"));
    // Without mounting, the VSS branch ends at the post-restore step.
    if (request.mountAfterRestore)
        script.step(KVR_STEP_RESTORE_VSS_RECOVERY, QStringLiteral("Starting database recovery after VSS restore"));
}

// The steps of the restore task table, in its order.
SimScript RestoreScript(const RestorePlan& plan, const KVR_RESTORE_REQUEST& request)
{
    const bool test = request.testRestore;
    const bool pit = request.pointInTime;
    SimScript script;
    AddRestoreCheckSteps(script, plan, request);
    // A test restore and a failed verification go from the checks straight to the completion step,
    // without a step that would change the databases or logs.
    if (!test && !plan.verifyFailed) {
        if (plan.mode != Mode::Vss || !pit)
            AddRestoreLogLunSnapshotStep(script, plan);
        if (plan.mode != Mode::Vss)
            AddEseRestoreSteps(script, plan, request);
        else
            AddVssRestoreSteps(script, plan, request);
        // Two events carry a code of their own besides the text: the first names the new node, the
        // second gives as its text the directory that holds the backup's Drevlin file. A
        // point-in-time restore leaves both out.
        if (!pit && !plan.failedOverTo.isEmpty()) {
            script.event(KVR_EVENT_STEP_WORKING,
                Fmt("The cluster group failed over to node %ls during the restore.", plan.failedOverTo),
                KVR_E_CLUSTER_FAILOVER);
            script.event(KVR_EVENT_STEP_WORKING, WinPath::Parent(plan.backup.entry.drevlinFile), KVR_E_RESTORE_RENAME_DIR);
        }
    }
    script.step(KVR_STEP_RESTORE_COMPLETE,
        test ? QStringLiteral("Completing Kovarin test restore") : QStringLiteral("Completing Kovarin restore"));
    // The failed verification is asked about first, because a test restore can fail its
    // verification too and must not be reported as completed.
    script.working(plan.verifyFailed ? Fmt("The restore of storage group %ls failed.", plan.groupName)
            : test                   ? Fmt("Test restore of storage group %ls completed.", plan.groupName)
                                     : Fmt("Restore of storage group %ls completed.", plan.groupName));
    return script;
}

void ApplyRestore(const RestorePlan& plan, LabHost& host)
{
    // The flag on the older backups is the one change a restore makes to the lab. Entries are
    // matched by key, so backups added since the plan was made are left alone.
    if (LabCatalogueGroup* group = FindNamed(host.catalogue, plan.groupName)) {
        for (LabBackup& b : group->backups) {
            if (plan.pointInTimeOnly.contains(KeyOf(b.entry)))
                b.entry.pointInTimeOnly = 1;
        }
    }
}

// --- Configure ---

// Every new location must be a full path on a drive of the host, and name
// a group and database it has.
HRESULT CheckConfiguration(const LabHost& h, const KVR_EXCHANGE_INFO& info)
{
    const QString server = ServedName(h);
    // An empty new location means that the item stays where it is, so it passes; MoveTo later
    // treats it in the same way.
    auto badPath = [](const QString& path) { return !path.isEmpty() && !WinPath::IsAbsoluteDrivePath(path); };
    auto refuse = [](const QString& path) {
        return Invalid(Fmt("The new location %ls is not a full path on a drive.", path));
    };
    for (const QString& p : {info.newMtaDatabasePath, info.newMtaRunDir}) {
        if (badPath(p))
            return refuse(p);
    }
    for (const KVR_SMTP_VSERVER& v : info.smtpServers) {
        if (badPath(v.newDiskRoot))
            return refuse(v.newDiskRoot);
    }
    for (const KVR_STORAGE_GROUP& g : info.storageGroups) {
        // PlanConfigure has made sure that the host has a configuration before it calls this
        // check.
        const KVR_STORAGE_GROUP* current = FindNamed(h.exchange->storageGroups, g.name);
        if (!current)
            return Invalid(g.name.isEmpty() ? QStringLiteral("The configuration holds a storage group without a name.")
                                            : Fmt("Storage group %ls does not exist on Exchange server %ls.", g.name, server));
        for (const QString& p : {g.newSystemPath, g.newLogPath, g.newDrevlinDir}) {
            if (badPath(p))
                return refuse(p);
        }
        for (const KVR_DATABASE& db : g.databases) {
            if (badPath(db.newEdbPath))
                return refuse(db.newEdbPath);
            if (badPath(db.newStmPath))
                return refuse(db.newStmPath);
            // A database the group does not have is refused just when it comes with a new
            // location. Without one the entry asks for nothing, and MoveGroup finds no match for
            // it.
            const bool known = std::any_of(current->databases.begin(), current->databases.end(),
                [&](const KVR_DATABASE& d) { return d.name.compare(db.name, Qt::CaseInsensitive) == 0; });
            if (!known && (!db.newEdbPath.isEmpty() || !db.newStmPath.isEmpty()))
                return Invalid(Fmt("Database %ls does not exist in storage group %ls.", db.name, g.name));
        }
    }
    return S_OK;
}

struct ConfigurePlan {
    bool circularLoggingOff = false; // the run switches circular logging off
    int progress = 0;
};

HRESULT PlanConfigure(const LabHost& h, const KVR_EXCHANGE_INFO& info, const LabFault& later, ConfigurePlan* plan)
{
    if (!h.exchange)
        return NoConfiguration(h);
    if (const HRESULT hr = CheckConfiguration(h, info); hr != S_OK)
        return hr;
    // The code has this meaning when the fault is due at once. With afterEvents above 0 it is an
    // ordinary fault that cuts off the run, and the configuration is not announced as having
    // switched circular logging off.
    plan->circularLoggingOff = later.afterEvents == 0 && later.hr == KVR_S_CIRCULAR_LOGGING_DISABLED;
    plan->progress = ConfigureProgressTotal(static_cast<int>(info.storageGroups.size()));
    return S_OK;
}

// The steps of the configuration task rows: the Drevlin directories, two
// per storage group, the end.
SimScript ConfigureScript(const KVR_EXCHANGE_INFO& info, const ConfigurePlan& plan)
{
    SimScript script;
    script.step(KVR_STEP_CONFIGURE_DREVLIN, QStringLiteral("Setup drevlin directory"));
    for (const KVR_STORAGE_GROUP& g : info.storageGroups) {
        if (!g.newDrevlinDir.isEmpty())
            script.working(Fmt("Storage group %ls: drevlin directory %ls.", g.name, g.newDrevlinDir));
    }
    // Both steps go out for a group even when nothing of it moves, in keeping with the progress
    // total, which is computed from the number of groups.
    for (const KVR_STORAGE_GROUP& g : info.storageGroups) {
        script.step(KVR_STEP_CONFIGURE_DATABASES, QStringLiteral("Migrate Exchange database files to LUN"));
        for (const KVR_DATABASE& db : g.databases) {
            if (!db.newEdbPath.isEmpty())
                script.working(Fmt("Moving database %ls to %ls ...", db.name, db.newEdbPath));
            if (!db.newStmPath.isEmpty())
                script.working(Fmt("Moving the streaming file of database %ls to %ls ...", db.name, db.newStmPath));
        }
        script.step(KVR_STEP_CONFIGURE_LOGS, QStringLiteral("Migrate Exchange transaction log and system files"));
        if (!g.newLogPath.isEmpty())
            script.working(Fmt("Moving the transaction logs of storage group %ls to %ls ...", g.name, g.newLogPath));
        if (!g.newSystemPath.isEmpty())
            script.working(Fmt("Moving the system files of storage group %ls to %ls ...", g.name, g.newSystemPath));
    }
    if (plan.circularLoggingOff)
        script.working(QStringLiteral("Circular logging has been disabled for the storage group(s)."));
    script.step(KVR_STEP_CONFIGURE_COMPLETE, QStringLiteral("Completing Kovarin configuration"));
    script.working(QStringLiteral("Kovarin configuration completed."));
    return script;
}

// A file moved to a new location, with the root of the disk it is now on;
// false when there is no new location.
bool MoveTo(const LabHost& host, QString& path, QString& root, const QString& to)
{
    if (to.isEmpty())
        return false;
    // The path is set first because its root is then looked up from it. MoveGroup reads the disk
    // id from the new path for the same reason.
    path = WinPath::Normalized(to);
    root = RootOf(host, path);
    return true;
}

void MoveSmtpServer(LabHost& host, KVR_SMTP_VSERVER& mine, const QString& newDiskRoot)
{
    const QString root = WinPath::Normalized(newDiskRoot);
    // The four directories keep their place below the root and change the disk under it. They may
    // have been on different disks before, so each is cut at its own old root.
    mine.queueDir = Reroot(host, mine.queueDir, root);
    mine.badmailDir = Reroot(host, mine.badmailDir, root);
    mine.pickupDir = Reroot(host, mine.pickupDir, root);
    mine.dropDir = Reroot(host, mine.dropDir, root);
    // After the move the directories lie on one disk, so a single lookup of the new root serves
    // the four ids.
    mine.queueDiskId = mine.badmailDiskId = mine.pickupDiskId = mine.dropDiskId = DiskIdOf(host, root);
}

void MoveGroup(LabHost& host, KVR_STORAGE_GROUP& mine, const KVR_STORAGE_GROUP& g)
{
    // Remembers whether anything got a new location. The group's invalidLayout flag is cleared at
    // the end in that case; a request without a move leaves it as it was.
    bool moved = false;
    if (MoveTo(host, mine.systemPath, mine.systemRoot, g.newSystemPath)) {
        mine.systemDiskId = DiskIdOf(host, mine.systemPath);
        moved = true;
    }
    if (MoveTo(host, mine.logPath, mine.logRoot, g.newLogPath)) {
        mine.logDiskId = DiskIdOf(host, mine.logPath);
        moved = true;
    }
    if (MoveTo(host, mine.drevlinDir, mine.drevlinRoot, g.newDrevlinDir)) {
        mine.drevlinDiskId = DiskIdOf(host, mine.drevlinDir);
        moved = true;
    }
    for (const KVR_DATABASE& db : g.databases) {
        for (KVR_DATABASE& d : mine.databases) {
            if (d.name.compare(db.name, Qt::CaseInsensitive) != 0)
                continue;
            if (MoveTo(host, d.edbPath, d.edbRoot, db.newEdbPath)) {
                // A disk id given with the request goes first. 0 means that none was given, and
                // the id is then looked up from the new path.
                d.edbDiskId = db.edbDiskId != 0 ? db.edbDiskId : DiskIdOf(host, d.edbPath);
                moved = true;
            }
            if (MoveTo(host, d.stmPath, d.stmRoot, db.newStmPath))
                moved = true;
        }
    }
    if (moved)
        mine.invalidLayout = 0;
}

void ApplyConfiguration(const KVR_EXCHANGE_INFO& info, LabHost& host)
{
    if (!host.exchange)
        return;
    KVR_EXCHANGE_INFO& ex = *host.exchange;
    // The host's own configuration is changed field by field and not replaced by the one passed
    // in, so items without a new location keep their values.
    MoveTo(host, ex.mtaDatabasePath, ex.mtaDatabaseRoot, info.newMtaDatabasePath);
    MoveTo(host, ex.mtaRunDir, ex.mtaRunRoot, info.newMtaRunDir);
    for (const KVR_SMTP_VSERVER& v : info.smtpServers) {
        if (v.newDiskRoot.isEmpty())
            continue;
        // Virtual servers are matched by their instance and not by a name; an instance the host
        // does not have changes nothing.
        for (KVR_SMTP_VSERVER& mine : ex.smtpServers) {
            if (mine.instance == v.instance)
                MoveSmtpServer(host, mine, v.newDiskRoot);
        }
    }
    // On a host without iSCSI the value in the request is dropped.
    if (ex.iscsiInstalled)
        ex.iscsiDependency = info.iscsiDependency;
    for (const KVR_STORAGE_GROUP& g : info.storageGroups) {
        if (KVR_STORAGE_GROUP* mine = FindNamed(ex.storageGroups, g.name))
            MoveGroup(host, *mine, g);
    }
}

// --- Deletion by rule ---

// Check every rule before anything is chosen: a bad one deletes nothing.
HRESULT CheckDeleteRequest(const LabHost& h, const KVR_DELETE_REQUEST& request)
{
    const QString server = ServedName(h);
    for (const KVR_DELETE_SET& set : request.sets) {
        // A set without settings is passed over here and in PlanDeletion alike, so it is neither
        // refused nor counted.
        if (!set.settings)
            continue;
        const KVR_BACKUP_REQUEST& s = *set.settings;
        const double n = s.retentionValue;
        if (s.managementGroup > KVR_MGMT_ALL)
            return Invalid(QString::asprintf("The management group %u is not known.", s.managementGroup));
        if (s.retentionRule == KVR_RETAIN_BY_COUNT) {
            // 0 is the rule "delete all backups of the management group";
            // anything else below one is not a count.
            if (!(n == 0 || n >= 1))
                return Invalid(QString::asprintf("The number of backups to keep (%g) is not valid.", n));
        } else if (s.retentionRule == KVR_RETAIN_BY_AGE) {
            // The negated comparison also turns away NaN, which would otherwise reach the date
            // arithmetic in TakenDaysBefore.
            if (!(n > 0))
                return Invalid(QString::asprintf("The age of backups to delete (%g days) is not valid.", n));
        } else {
            return Invalid(QString::asprintf("The deletion rule %u is not known.", s.retentionRule));
        }
        for (const QString& name : s.groupNames) {
            // A null name is passed over, as PlanDeletion does too; a name that is empty but not
            // null goes on to the lookup.
            if (name.isNull())
                continue;
            // A group the configuration knows but the catalogue does not is a valid request: it
            // has no backups, so nothing of it is deleted.
            if (!FindNamed(h.catalogue, name) && !(h.exchange && FindNamed(h.exchange->storageGroups, name)))
                return Invalid(Fmt("Storage group %ls does not exist on Exchange server %ls.", name, server));
        }
    }
    return S_OK;
}

// The group is kept beside the key because ApplyDeletion looks for the key within that group's
// list.
struct DoomedBackup {
    QString group;
    QString key;
};

// The sets of a deletion (those with settings), each with the lines of
// every group of it the catalogue has.
struct DeletionSet {
    QString exchangeServer;
    std::vector<QStringList> groupLines;
};

struct DeletePlan {
    std::vector<DeletionSet> sets;
    std::vector<DoomedBackup> doomed;
    // Filled while planning, so a preview gets the same kind of results as a deletion without
    // anything being removed.
    KVR_DELETE_RESULTS results;
};

// One result per snapshot, however many groups it holds, and one per
// Drevlin file.
void AddDeleteResults(KVR_DELETE_RESULTS& results, const LabBackup& b, const QStringList& letters)
{
    // Two groups in the snapshot "exchsnap__A", one on E and one on F, give one snapshot result
    // with the letters E and F, followed by a Drevlin result for each of the two files.
    auto same = std::find_if(results.results.begin(), results.results.end(), [&](const KVR_DELETE_RESULT& x) {
        return x.kind == KVR_DELETE_RESULT_SNAPSHOT && x.name.compare(b.entry.snapshotName, Qt::CaseInsensitive) == 0;
    });
    if (same == results.results.end()) {
        KVR_DELETE_RESULT snap;
        snap.kind = KVR_DELETE_RESULT_SNAPSHOT;
        snap.name = b.entry.snapshotName;
        snap.driveLetters = letters;
        results.results.push_back(snap);
    } else {
        for (const QString& l : letters) {
            if (!same->driveLetters.contains(l))
                same->driveLetters << l;
        }
    }
    if (!b.entry.drevlinFile.isEmpty()) {
        KVR_DELETE_RESULT dir;
        dir.kind = KVR_DELETE_RESULT_DREVLIN_DIR;
        dir.name = b.entry.drevlinFile;
        results.results.push_back(dir);
    }
}

// The lab keeps no snapshots of restores or of Drevlin drives apart from
// the backups, so only backup sets can be chosen.
DeletePlan PlanDeletion(const LabHost& h, const KVR_DELETE_REQUEST& request, bool preview, const QDateTime& now)
{
    DeletePlan plan;
    for (const KVR_DELETE_SET& set : request.sets) {
        if (!set.settings)
            continue;
        const KVR_BACKUP_REQUEST& s = *set.settings;
        DeletionSet& planned = plan.sets.emplace_back();
        planned.exchangeServer = s.exchangeServer;
        for (const QString& name : s.groupNames) {
            // Names that are null or have no catalogue entry add no lines, and so no place in the
            // run at which a cancel request is heard.
            const LabCatalogueGroup* cg = name.isNull() ? nullptr : FindNamed(h.catalogue, name);
            if (!cg)
                continue;
            QStringList& lines = planned.groupLines.emplace_back();
            const KVR_STORAGE_GROUP* g = h.exchange ? FindNamed(h.exchange->storageGroups, name) : nullptr;
            const QStringList letters = DriveLettersOf(g);
            const std::vector<const LabBackup*> candidates = SnapshotsOf(cg, s.managementGroup);
            // CheckDeleteRequest let through two rules, so whatever is not by count is by age. By
            // count, 0 chooses the whole list and 2.9 keeps two. The upper limit keeps a huge
            // value within what the conversion to size_t can hold.
            const std::vector<const LabBackup*> chosen = s.retentionRule == KVR_RETAIN_BY_COUNT
                ? AllButNewest(candidates, static_cast<size_t>(std::min<double>(s.retentionValue, 1e9)))
                : TakenDaysBefore(candidates, now, s.retentionValue);
            for (const LabBackup* b : chosen) {
                // Two sets may choose the same backup, for instance one that keeps three and one
                // that deletes by age. It is then listed, counted and put into the results once,
                // under the set that came first.
                if (std::any_of(plan.doomed.begin(), plan.doomed.end(),
                        [&](const DoomedBackup& d) { return d.key == KeyOf(b->entry) && d.group == cg->name; }))
                    continue;
                plan.doomed.push_back({cg->name, KeyOf(b->entry)});
                AddDeleteResults(plan.results, *b, letters);
                lines << Fmt(preview ? "Backup %ls of storage group %ls would be deleted."
                                     : "Deleting backup %ls of storage group %ls ...",
                    b->entry.snapshotName, cg->name);
            }
        }
    }
    return plan;
}

// The lines of a deletion, a cancel request heard between its sets and
// groups. Returns the Exchange server of the first set the run reached.
QString FireDeletion(SimRun& run, const DeletePlan& plan, bool preview)
{
    run.working(preview ? QStringLiteral("Finding the backups to delete ...") : QStringLiteral("Deleting backups ..."));
    QString reportServer;
    for (const DeletionSet& set : plan.sets) {
        if (!run.goOn())
            continue;
        // Taken from a set the run has reached. If the run was stopped before the first one, or
        // the sets name no server, the text stays empty and DeleteBackups uses the host's own
        // name.
        if (reportServer.isEmpty())
            reportServer = set.exchangeServer;
        for (const QStringList& lines : set.groupLines) {
            if (!run.goOn())
                continue;
            for (const QString& line : lines)
                run.working(line);
        }
    }
    // A run that was stopped must not state a total, since its deletions are not applied.
    if (run.goOn()) {
        run.working(QString::asprintf(preview ? "%d backup(s) would be deleted." : "%d backup(s) deleted.",
            static_cast<int>(plan.doomed.size())));
    }
    return reportServer;
}

void ApplyDeletion(const DeletePlan& plan, LabHost& host)
{
    // Looks up the group and the key again in the current host, so a backup that another call
    // deleted meanwhile is simply not found.
    for (const DoomedBackup& d : plan.doomed) {
        if (LabCatalogueGroup* cg = FindNamed(host.catalogue, d.group))
            std::erase_if(cg->backups, [&](const LabBackup& b) { return KeyOf(b.entry) == d.key; });
    }
}

} // namespace

HRESULT SimKvrServer::beginOperation(const char* method, const QString& runName, LabFault* later)
{
    *later = LabFault{};
    {
        // A request left from another run must not stop this one; one that
        // came between two calls of this run stops the next of them.
        std::lock_guard lock(m_cancelMutex);
        // Runs are told apart by their report name. When the name changes, the old request is
        // dropped; when it is the same, the call counts as the next part of the same run and the
        // request stays.
        if (runName != m_cancelRun) {
            m_cancelRequested = false;
            m_cancelRun = runName;
        }
    }
    ClearErrorInfo();
    const std::optional<LabHost> h = m_lab->host(m_host);
    if (!h)
        return RPC_S_SERVER_UNAVAILABLE_HR;
    const std::optional<LabFault> fault = h->fault(QString::fromLatin1(method));
    const bool circular = fault && qstrcmp(method, "Configure") == 0 && fault->hr == KVR_S_CIRCULAR_LOGGING_DISABLED;
    // Both kinds leave here as S_OK with the fault in *later. The run gets a fault that is due
    // after some events, and PlanConfigure reads the circular logging code from it. The delay is
    // served here because these calls do not go on to enter.
    if (fault && (fault->afterEvents > 0 || circular)) {
        if (fault->delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(fault->delayMs));
        *later = *fault;
        return S_OK;
    }
    return enter(method);
}

HRESULT SimKvrServer::beginOperation(const char* method, const QString& runName, LabFault* later,
    std::optional<LabHost>* host, std::initializer_list<const void*> required)
{
    if (const HRESULT hr = beginOperation(method, runName, later); hr != S_OK)
        return hr;
    // The host is fetched after the fault and its delay have been played, so planning starts from
    // the state after the wait.
    return checkedHost(host, required);
}

void SimKvrServer::writeRunReport(const RunReport& report, const QStringList& lines) const
{
    // Without a report name, or without lines, there is no report. The text gets a line end after
    // its last line too, so the next one appended to the same report starts on a line of its own.
    if (report.name.isEmpty() || lines.isEmpty())
        return;
    QString error;
    // A report that cannot be written does not fail the operation.
    m_lab->appendReport(m_host, report.category, report.server, report.name,
        lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), &error);
}

HRESULT SimKvrServer::finishRun(SimRun& run, const RunReport& report, const std::function<void(LabHost&)>& change,
    const char* unsavedFormat)
{
    // A run that was cancelled or cut off still writes the lines it got to, but its change is left
    // out and its own code is the answer.
    if (run.stopped()) {
        writeRunReport(report, run.lines());
        return run.end();
    }
    QString error;
    // An empty change counts as saved and leaves the lab alone. The format for a failed save is
    // then not used, which is why Verify can pass null for both when it has nothing to verify.
    const bool saved = !change || m_lab->updateHost(m_host, change, &error);
    if (!saved)
        run.addLine(Fmt(unsavedFormat, error));
    // Comes after the save so that a failed save has its line in the report as well.
    writeRunReport(report, run.lines());
    run.end();
    return saved ? S_OK : saveFailed(error);
}

HRESULT SimKvrServer::Backup(KVR_BACKUP_REQUEST* request, KVR_BACKUP_RESULT** result,
    KVR_BACKUP_REQUEST* componentRequest, KVR_EXCHANGE_INFO* exchangeInfo)
{
    Q_UNUSED(exchangeInfo); // the host's own configuration counts
    if (result)
        *result = nullptr;
    LabFault later;
    std::optional<LabHost> h;
    // The request may be null at this point: the run name is needed by beginOperation, which is
    // also where the required pointers are handed over for checking.
    const QString runName = request ? request->reportName : QString();
    if (const HRESULT hr = beginOperation("Backup", runName, &later, &h, {request, result}); hr != S_OK)
        return hr;
    BackupPlan plan;
    // A refused request returns before the run exists, so it fires no steps and writes no report.
    // The other operations plan ahead of their run in the same way.
    if (const HRESULT hr = PlanBackup(*h, *request, componentRequest, &plan); hr != S_OK)
        return hr;

    SimRun run(m_events, m_cancelRequested, later, h->stepDelayMs);
    run.play(BackupScript(plan, *request), plan.progress);

    const RunReport report{QStringLiteral("Backup"),
        request->exchangeServer.isEmpty() ? plan.names.server : request->exchangeServer, request->reportName};
    // The change captures the plan by reference. That holds because finishRun uses it before this
    // function returns.
    std::function<void(LabHost&)> change;
    if (plan.changesCatalogue())
        change = [&plan](LabHost& host) { ApplyBackup(plan, host); };
    if (const HRESULT hr = finishRun(run, report, change, "The backup catalogue cannot be saved: %ls"); hr != S_OK)
        return hr;
    *result = BackupResultOf(plan);
    // The call succeeds even when groups failed: their codes are in the entries of the result, so
    // a caller has to look at each of them.
    return S_OK;
}

HRESULT SimKvrServer::Verify(const QString& server, const QString& verificationComputer, const QString& storageGroup,
    LONG count, const QString& reportName, KVR_VERIFY_RESULT** result, BOOL notExchange55, DWORD managementGroup,
    BOOL farlinkUpdate, BOOL verifyLogs, BOOL runCommand, const QString& mountDir, BOOL noMountPointSwitch,
    DWORD throttleCount)
{
    Q_UNUSED(notExchange55);
    Q_UNUSED(farlinkUpdate);
    Q_UNUSED(runCommand);
    if (result)
        *result = nullptr;
    LabFault later;
    std::optional<LabHost> h;
    if (const HRESULT hr = beginOperation("Verify", reportName, &later, &h, {result}); hr != S_OK)
        return hr;
    VerifyPlan plan;
    if (const HRESULT hr = PlanVerify(*h, storageGroup, count, managementGroup, &plan); hr != S_OK)
        return hr;
    QString verifier;
    // Settled before the run starts, so a verification computer that cannot be used fails the call
    // without any step being fired.
    if (const HRESULT hr = ResolveVerificationHost(*m_lab, *h, verificationComputer, &verifier); hr != S_OK)
        return hr;

    SimRun run(m_events, m_cancelRequested, later, h->stepDelayMs);
    run.play(VerifyScript(plan), plan.progress);

    const RunReport report{QStringLiteral("Backup"), server.isEmpty() ? ServedName(*h) : server, reportName};
    // The run has been played and gets its report before the call fails. If it was stopped on the
    // way, the code of the stopped run is returned instead.
    if (plan.chosen.empty()) {
        if (const HRESULT hr = finishRun(run, report, nullptr, nullptr); hr != S_OK)
            return hr;
        SetErrorInfo(plan.nothingToVerify);
        return E_FAIL;
    }
    const bool logsToo = verifyLogs != 0;
    const auto change = [&](LabHost& host) { ApplyVerify(plan, logsToo, host); };
    if (const HRESULT hr = finishRun(run, report, change, "The verification results cannot be saved: %ls"); hr != S_OK)
        return hr;
    // Written after the results are in the catalogue, so a run that was stopped or could not be
    // saved leaves no record. It is kept under the verifier, which need not be the host whose
    // backups were verified.
    LabVerificationRun record;
    record.server = report.server;
    record.storageGroup = plan.group;
    for (const LabBackup& b : plan.chosen)
        record.snapshots << b.entry.snapshotName;
    record.mountDir = mountDir;
    record.useDriveLetter = noMountPointSwitch ? 1 : 0;
    record.throttleCount = throttleCount;
    record.at = QDateTime::currentDateTime();
    if (QString error; !RecordVerificationRun(*m_lab, verifier, record, &error))
        return saveFailed(error);
    *result = VerifyResultOf(plan);
    // A failed verification gives the caller both the result, set just above, and a failure code.
    // The error text planned in the lab goes before the general summary.
    if (plan.fails) {
        SetErrorInfo(plan.outcome.errorText.isEmpty() ? VerifySummary(plan) : plan.outcome.errorText);
        return plan.outcome.verifyResult;
    }
    return S_OK;
}

HRESULT SimKvrServer::Cancel()
{
    if (const HRESULT hr = enter("Cancel"); hr != S_OK)
        return hr;
    // Leaves a request and does not wait for the run to end. It names no run; beginOperation
    // decides by the run name whether it still holds for the next call.
    m_cancelRequested = true;
    return S_OK;
}

HRESULT SimKvrServer::Restore(KVR_RESTORE_REQUEST* request)
{
    LabFault later;
    std::optional<LabHost> h;
    const QString runName = request ? request->reportName : QString();
    if (const HRESULT hr = beginOperation("Restore", runName, &later, &h, {request}); hr != S_OK)
        return hr;
    RestorePlan plan;
    if (const HRESULT hr = PlanRestore(*h, *request, &plan); hr != S_OK)
        return hr;

    SimRun run(m_events, m_cancelRequested, later, h->stepDelayMs);
    run.play(RestoreScript(plan, *request), plan.progress);

    const RunReport report{QStringLiteral("Restore"),
        request->exchangeServer.isEmpty() ? plan.server : request->exchangeServer, request->reportName};
    // Stays empty unless older backups have to be marked, so an ordinary restore plays its steps
    // and writes its report without changing the catalogue.
    std::function<void(LabHost&)> change;
    if (!plan.pointInTimeOnly.isEmpty())
        change = [&plan](LabHost& host) { ApplyRestore(plan, host); };
    const HRESULT hr = finishRun(run, report, change, "The backup catalogue cannot be saved: %ls");
    // The failed verification is answered after finishRun, so the run has its report by then, and
    // a stop or a failed save is returned ahead of it.
    if (hr != S_OK || !plan.verifyFailed)
        return hr;
    SetErrorInfo(plan.outcome.errorText.isEmpty()
            ? Fmt("The verification of snapshot %ls failed; storage group %ls was not restored.", plan.snapshot,
                  plan.groupName)
            : plan.outcome.errorText);
    return plan.outcome.verifyResult;
}

HRESULT SimKvrServer::Configure(
    KVR_EXCHANGE_INFO* info, KVR_NOTIFICATION_SETTINGS* notification, const QString& reportName)
{
    Q_UNUSED(notification); // stored by SetNotificationSettings before the run
    LabFault later;
    std::optional<LabHost> h;
    if (const HRESULT hr = beginOperation("Configure", reportName, &later, &h, {info}); hr != S_OK)
        return hr;
    ConfigurePlan plan;
    if (const HRESULT hr = PlanConfigure(*h, *info, later, &plan); hr != S_OK)
        return hr;

    SimRun run(m_events, m_cancelRequested, later, h->stepDelayMs);
    run.play(ConfigureScript(*info, plan), plan.progress);

    const RunReport report{QStringLiteral("Config"), ServedName(*h), reportName};
    const auto change = [info](LabHost& host) { ApplyConfiguration(*info, host); };
    if (const HRESULT hr = finishRun(run, report, change, "The configuration cannot be saved: %ls"); hr != S_OK)
        return hr;
    // By now the configuration is saved; the code tells the caller about circular logging and is
    // not a sign that the run failed.
    return plan.circularLoggingOff ? KVR_S_CIRCULAR_LOGGING_DISABLED : S_OK;
}

HRESULT SimKvrServer::DeleteBackups(KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component,
    const QString& reportName, BOOL preview, KVR_DELETE_RESULTS** results)
{
    if (results)
        *results = nullptr;
    LabFault later;
    std::optional<LabHost> h;
    if (const HRESULT hr = beginOperation("DeleteBackups", reportName, &later, &h, {request, results}); hr != S_OK)
        return hr;
    // Three components are accepted, but a plan is made for backup sets alone. The other two play
    // a run with an empty plan and hand back results without entries.
    if (component != KVR_DELETE_BACKUP_SETS && component != KVR_DELETE_RESTORE_SNAPSHOTS &&
        component != KVR_DELETE_DREVLIN_SNAPSHOTS)
        return Invalid(QString::asprintf("The deletion component %d is not known.", static_cast<int>(component)));
    if (const HRESULT hr = CheckDeleteRequest(*h, *request); hr != S_OK)
        return hr;
    const bool previewOnly = preview != 0;
    DeletePlan plan;
    // The time is read once for the whole request, so the age rules of its sets count back from
    // the same moment.
    if (component == KVR_DELETE_BACKUP_SETS)
        plan = PlanDeletion(*h, *request, previewOnly, QDateTime::currentDateTime());

    SimRun run(m_events, m_cancelRequested, later, h->stepDelayMs);
    QString reportServer = FireDeletion(run, plan, previewOnly);
    if (reportServer.isEmpty())
        reportServer = ServedName(*h);

    std::function<void(LabHost&)> change;
    // A preview plays the run and writes a report like a deletion does, but leaves the change
    // empty, so the catalogue stays as it is. The same goes for a deletion that found no backups.
    if (!previewOnly && !plan.doomed.empty())
        change = [&plan](LabHost& host) { ApplyDeletion(plan, host); };
    const RunReport report{QStringLiteral("Delete Snapshot"), reportServer, reportName};
    if (const HRESULT hr = finishRun(run, report, change, "The backup catalogue cannot be saved: %ls"); hr != S_OK)
        return hr;
    *results = new KVR_DELETE_RESULTS(std::move(plan.results));
    return S_OK;
}
