// The long operations of the simulated server: backups, verifications,
// restores, configuration and deletion by rule, with their events.
//
// Every operation works on a copy of the host read at its start, fires its
// steps in the order the program's task list expects, and only then applies
// its change to the lab in one atomic update. So a run that is cancelled or
// cut off by a fault changes nothing.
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
#include "interfaces/kvrrequests.h"
#include "platform/win/winpath.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

enum class Mode { Plain, Vss, Exchange55 };

Mode ModeOf(const LabHost& h)
{
    switch (h.init.kind) {
    case 3:
    case 4:
        return Mode::Vss;
    case 5:
        return Mode::Exchange55;
    default:
        return Mode::Plain;
    }
}

const char* Ese(Mode mode) { return mode == Mode::Exchange55 ? "ESE97" : "ESE98"; }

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
    const qsizetype dot = rest.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? rest.left(dot) : rest;
}

QString JoinPath(const QString& dir, const QString& name)
{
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
    const bool named = managementGroup == KVR_MGMT_DAILY || managementGroup == KVR_MGMT_WEEKLY ||
        managementGroup == KVR_MGMT_MONTHLY;
    return named ? QStringLiteral("__") + ManagementName(managementGroup) : QString();
}

// The log LUN snapshot taken with a database snapshot.
QString InfoSnapshotOf(const QString& snapshot)
{
    const QLatin1String prefix("exchsnap__");
    return snapshot.startsWith(prefix, Qt::CaseInsensitive) ? QStringLiteral("infosnap__") + snapshot.mid(prefix.size())
                                                              : QStringLiteral("infosnap__") + snapshot;
}

bool IsSnapshot(const LabBackup& b) { return b.entry.kind != KVR_BACKUP_LOG_FOLDER; }

bool InManagementGroup(const LabBackup& b, DWORD managementGroup)
{
    return managementGroup == KVR_MGMT_ALL || b.entry.managementGroup == managementGroup;
}

// What identifies a backup in the catalogue: its Drevlin file, or its
// snapshot name when it has none.
QString KeyOf(const KVR_DREVLIN_BACKUP& e)
{
    return (e.drevlinFile.isEmpty() ? QStringLiteral("snapshot:") + e.snapshotName : e.drevlinFile).toLower();
}

QString ServerNameOf(const LabHost& h)
{
    return h.exchange && !h.exchange->serverName.isEmpty() ? h.exchange->serverName : h.name;
}

LabGroupOutcome OutcomeOf(const LabHost& h, const QString& group) { return h.outcomes.value(group.toLower()); }

QStringList DatabaseNames(const KVR_STORAGE_GROUP* g)
{
    QStringList names;
    if (g) {
        for (const KVR_DATABASE& db : g->databases)
            names << db.name;
    }
    return names;
}

// The letters of the drives a group's databases and logs lie on.
QStringList DriveLettersOf(const KVR_STORAGE_GROUP* g)
{
    QStringList letters;
    if (!g)
        return letters;
    auto add = [&](const QString& path) {
        const int drive = WinPath::DriveIndex(path);
        if (drive < 0)
            return;
        const QString letter(QChar(u'A' + drive));
        if (!letters.contains(letter))
            letters << letter;
    };
    for (const KVR_DATABASE& db : g->databases) {
        add(db.edbPath);
        add(db.stmPath);
    }
    add(g->logPath);
    return letters;
}

// The drives of the LUN that holds a group's Drevlin directory and logs,
// whose snapshot goes with each database snapshot.
QStringList LogLunDrivesOf(const KVR_STORAGE_GROUP* g, const QString& drevlinDir)
{
    QStringList letters;
    for (const QString& path : {drevlinDir, g ? g->logPath : QString()}) {
        const int drive = WinPath::DriveIndex(path);
        if (drive < 0)
            continue;
        const QString letter(QChar(u'A' + drive));
        if (!letters.contains(letter))
            letters << letter;
    }
    return letters;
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
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    QDateTime latest;
    for (const LabCatalogueGroup& g : h.catalogue) {
        for (const LabBackup& b : g.backups) {
            if (b.taken.isValid() && (!latest.isValid() || b.taken > latest))
                latest = b.taken;
        }
    }
    return latest.isValid() && now <= latest ? latest.addSecs(1) : now;
}

// The events of one call, written down before any goes out, so that its
// lines can be spread over its steps (see Run::play).
class Script {
public:
    // A task of the task list: its step event and its boundary line.
    void step(DWORD code, const QString& line) { m_items.push_back({Item::Step, static_cast<LONG>(code), line, S_OK}); }
    // A step event that is not a task of its own (0x196, 0x72).
    void mark(DWORD code) { m_items.push_back({Item::Mark, static_cast<LONG>(code), QString(), S_OK}); }
    void working(const QString& line) { m_items.push_back({Item::Text, KVR_EVENT_STEP_WORKING, line, S_OK}); }
    void event(LONG code, const QString& text, HRESULT status) { m_items.push_back({Item::Text, code, text, status}); }

private:
    friend class Run;
    struct Item {
        enum Kind { Step, Mark, Text } kind;
        LONG code;
        QString text;
        HRESULT status;
    };
    std::vector<Item> m_items;
};

// The text events that move the program's progress bar by one step: the
// boundary and working lines. Lines carrying a rename or failover status
// go to other handlers and move nothing.
bool MovesProgress(LONG code, HRESULT status)
{
    return (code == KVR_EVENT_STEP_ADVANCE || code == KVR_EVENT_STEP_WORKING || code == KVR_EVENT_STEP_ADVANCE_ALT) &&
        status != KVR_E_RESTORE_RENAME_DIR && status != KVR_E_CLUSTER_FAILOVER;
}

// The events of one call, their pauses, and what stops them: a cancel
// request or a fault that strikes after a number of events. Once stopped,
// every later step and event of the call is dropped.
class Run {
public:
    Run(SimEventSource& events, std::atomic<bool>& cancel, const LabFault& later, int stepDelayMs)
        : m_events(events)
        , m_cancel(cancel)
        , m_later(later)
        , m_stepDelayMs(stepDelayMs)
    {
    }

    // A task of the task list: its step event and its line.
    bool step(DWORD code, const QString& line)
    {
        if (!goOn())
            return false;
        if (m_started) {
            pause();
            if (!goOn())
                return false;
        }
        m_started = true;
        return fire(KVR_EVENT_TASK_STEP, QString(), static_cast<HRESULT>(code)) &&
            fire(KVR_EVENT_STEP_ADVANCE, line, S_OK);
    }
    // A step event that is not a task of its own (0x196, 0x72).
    bool mark(DWORD code) { return fire(KVR_EVENT_TASK_STEP, QString(), static_cast<HRESULT>(code)); }
    bool working(const QString& line) { return fire(KVR_EVENT_STEP_WORKING, line, S_OK); }
    bool event(LONG code, const QString& text, HRESULT status) { return fire(code, text, status); }

    // Fires a script so that the call moves the program's progress bar by
    // about `total` steps, the share of the program's progress total this
    // call carries. The server reports work as it goes; a script that has
    // fewer lines gets progress lines at the ends of its steps, spread so
    // that the bar moves step by step instead of stalling and jumping at
    // the end. The last step gets none: its own lines finish the share.
    void play(const Script& script, int total)
    {
        std::vector<int> perStep; // the moving lines of each step
        int before = 0;           // those before the first step
        for (const Script::Item& item : script.m_items) {
            if (item.kind == Script::Item::Step)
                perStep.push_back(1);
            else if (item.kind == Script::Item::Text && MovesProgress(item.code, item.status))
                ++(perStep.empty() ? before : perStep.back());
        }
        const int steps = static_cast<int>(perStep.size());
        const int spread = steps > 1 ? std::max(0, total - perStep.back() - before) : 0;
        int done = 0;
        QString current;
        for (const Script::Item& item : script.m_items) {
            bool ok = true;
            switch (item.kind) {
            case Script::Item::Step:
                if (done > 0 && done < steps)
                    ok = padTo(before + static_cast<int>(static_cast<qint64>(spread) * done / (steps - 1)), current);
                ++done;
                current = item.text;
                ok = ok && step(static_cast<DWORD>(item.code), item.text);
                break;
            case Script::Item::Mark:
                ok = mark(static_cast<DWORD>(item.code));
                break;
            case Script::Item::Text:
                ok = fire(item.code, item.text, item.status);
                break;
            }
            if (!ok)
                break;
        }
    }

    // Between the items of a step: false once the run has to stop.
    bool goOn()
    {
        // The call that stops for a cancel request uses it up.
        if (m_stop == S_OK && m_cancel.exchange(false)) {
            m_stop = E_ABORT;
            m_stopText = QStringLiteral("The operation was cancelled.");
            m_lines << m_stopText;
        }
        return m_stop == S_OK;
    }
    bool stopped() const { return m_stop != S_OK; }
    const QStringList& lines() const { return m_lines; }
    void addLine(const QString& line) { m_lines << line; }

    // Every event of the call delivered; a stop's description set as the
    // calling thread's error information. Returns the stop's code.
    HRESULT end()
    {
        m_events.flush();
        if (m_stop != S_OK && !m_stopText.isEmpty())
            SetErrorInfo(m_stopText);
        return m_stop;
    }

private:
    bool fire(LONG code, const QString& text, HRESULT status)
    {
        if (m_stop != S_OK)
            return false;
        m_events.fire(code, text, status);
        if (code != KVR_EVENT_TASK_STEP)
            m_lines << text;
        if (MovesProgress(code, status))
            ++m_moved;
        if (m_later.afterEvents > 0 && ++m_fired >= m_later.afterEvents) {
            // The connection drops here.
            m_stop = m_later.hr != S_OK ? m_later.hr : RPC_E_DISCONNECTED;
            m_stopText = m_later.description;
            return false;
        }
        return true;
    }

    // Progress lines of the running step until `target` lines have moved
    // the bar.
    bool padTo(int target, const QString& step)
    {
        const int missing = target - m_moved;
        for (int k = 1; k <= missing; ++k) {
            if (!working(QString::asprintf("%ls: %d%% done.", qUtf16Printable(step), k * 100 / (missing + 1))))
                return false;
        }
        return true;
    }

    void pause()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_cancel.load()) {
            const qint64 left = m_stepDelayMs - timer.elapsed();
            if (left <= 0)
                break;
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 10)));
        }
    }

    SimEventSource& m_events;
    std::atomic<bool>& m_cancel;
    const LabFault m_later;
    const int m_stepDelayMs;
    bool m_started = false;
    int m_fired = 0;
    int m_moved = 0;
    HRESULT m_stop = S_OK;
    QString m_stopText;
    QStringList m_lines;
};

// The share of one backup set in the program's progress total: per group
// and per database, one set's constants.
int BackupProgressShare(const KVR_BACKUP_REQUEST& request, bool vss, int groups, int databases)
{
    int perGroup = vss ? 6 : 10;
    int perDatabase = vss ? 0 : 3;
    if (request.verifyAfterBackup) {
        perGroup += 3;
        perDatabase += 1;
    }
    if (request.deleteOlderBackups)
        perGroup += 2;
    return perGroup * groups + perDatabase * databases + (request.deleteOlderBackups ? 2 : 0) + (vss ? 27 : 11);
}

// The program's progress total of a restore; `databases` are those the
// request restores, `groupDatabases` those of the group's record.
int RestoreProgressTotal(const KVR_RESTORE_REQUEST& request, qsizetype databases, qsizetype groupDatabases)
{
    int total = request.verifyLogSequence ? 8 : 2;
    total += request.pointInTime ? 1 : 2;
    if (!request.restoreFromArchive)
        total += request.mailboxRecovery ? -1 : 3;
    if (request.testRestore)
        total += request.checkCurrentLogs ? 1 : 0;
    else
        total += 8 + static_cast<int>(databases) + (request.pointInTime ? 0 : 1);
    if (request.verifyBeforeRestore && !request.verifyOverride)
        total += 3 + static_cast<int>(groupDatabases);
    return total;
}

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

// The disk a host path lies on: the one with the longest root above it.
const KVR_DISK* DiskOf(const LabHost& h, const QString& path)
{
    const KVR_DISK* best = nullptr;
    for (const KVR_DISK& d : h.disks.disks) {
        if (!d.root.isEmpty() && WinPath::StartsWith(path, d.root) &&
            (!best || WinPath::Normalized(d.root).size() > WinPath::Normalized(best->root).size()))
            best = &d;
    }
    return best;
}

QString RootOf(const LabHost& h, const QString& path)
{
    if (const KVR_DISK* d = DiskOf(h, path))
        return WinPath::Normalized(d->root);
    const int drive = WinPath::DriveIndex(path);
    return drive < 0 ? QString() : QString(QChar(u'A' + drive)) + QStringLiteral(":\\");
}

quint32 DiskIdOf(const LabHost& h, const QString& path)
{
    const KVR_DISK* d = DiskOf(h, path);
    return d ? d->diskId : KVR_DISK_ID_LOCAL;
}

// "C:\Inetpub\mailroot\Queue" moved to the disk "E:\" -> "E:\Inetpub\mailroot\Queue".
QString Reroot(const LabHost& h, const QString& path, const QString& newRoot)
{
    if (path.isEmpty())
        return path;
    const QString oldRoot = RootOf(h, path);
    QString rest = WinPath::Normalized(path).mid(oldRoot.size());
    while (rest.startsWith(QLatin1Char('\\')))
        rest.remove(0, 1);
    return rest.isEmpty() ? WinPath::Normalized(newRoot) : JoinPath(newRoot, rest);
}

} // namespace

HRESULT SimKvrServer::beginOperation(const char* method, const QString& runName, LabFault* later)
{
    *later = LabFault{};
    {
        // A request left from another run must not stop this one; one that
        // came between two calls of this run stops the next of them.
        std::lock_guard lock(m_cancelMutex);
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
    return checkedHost(host, required);
}

void SimKvrServer::writeRunReport(
    const QString& category, const QString& server, const QString& reportName, const QStringList& lines) const
{
    if (reportName.isEmpty() || lines.isEmpty())
        return;
    QString error;
    // A report that cannot be written does not fail the operation.
    m_lab->appendReport(m_host, category, server, reportName, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
        &error);
}

HRESULT SimKvrServer::Backup(KVR_BACKUP_REQUEST* request, KVR_BACKUP_RESULT** result,
    KVR_BACKUP_REQUEST* componentRequest, KVR_EXCHANGE_INFO* exchangeInfo)
{
    Q_UNUSED(exchangeInfo); // the host's own configuration counts
    if (result)
        *result = nullptr;
    LabFault later;
    std::optional<LabHost> h;
    const QString runName = request ? request->reportName : QString();
    if (const HRESULT hr = beginOperation("Backup", runName, &later, &h, {request, result}); hr != S_OK)
        return hr;
    if (!h->exchange)
        return NoConfiguration(*h);
    const KVR_EXCHANGE_INFO& ex = *h->exchange;
    const QString server = ServerNameOf(*h);
    const DWORD mgmt = request->managementGroup;
    if (mgmt > KVR_MGMT_MONTHLY)
        return Invalid(QString::asprintf("A backup belongs to the Standard, Daily, Weekly or Monthly management group; "
                                         "%u is none of them.",
            mgmt));
    if (request->deleteOlderBackups && request->retentionRule != KVR_RETAIN_BY_AGE &&
        request->retentionRule != KVR_RETAIN_BY_COUNT)
        return Invalid(QString::asprintf("The deletion rule %u is not known.", request->retentionRule));

    QStringList groups;
    for (const QString& name : request->groupNames) {
        const KVR_STORAGE_GROUP* g = FindNamed(ex.storageGroups, name);
        if (!g) {
            return Invalid(name.isEmpty() ? QStringLiteral("The backup request holds a storage group without a name.")
                                          : Fmt("Storage group %ls does not exist on Exchange server %ls.", name, server));
        }
        if (!groups.contains(g->name, Qt::CaseInsensitive))
            groups << g->name;
    }
    if (groups.isEmpty())
        return Invalid(QStringLiteral("The backup request names no storage group."));
    if (componentRequest) {
        for (const QString& name : componentRequest->groupNames) {
            if (!FindNamed(ex.storageGroups, name))
                return Invalid(name.isEmpty()
                        ? QStringLiteral("The backup set of the request holds a storage group without a name.")
                        : Fmt("Storage group %ls of the backup set does not exist on Exchange server %ls.", name, server));
        }
        for (const QString& name : groups) {
            if (!componentRequest->groupNames.contains(name, Qt::CaseInsensitive))
                return Invalid(Fmt("Storage group %ls is not part of the backup set of the request.", name));
        }
    }

    const Mode mode = ModeOf(*h);
    const QDateTime taken = NextStamp(*h);
    const QString stamp = StampOf(taken);
    const QString suffix = SuffixOf(mgmt);
    const QString recentName = QStringLiteral("exchsnap__") + server + QStringLiteral("__recent");
    const bool recent = mgmt == KVR_MGMT_STANDARD && request->naming == KVR_NAMING_RECENT;
    const QString snapshot = recent ? recentName : QStringLiteral("exchsnap__") + server + QLatin1Char('_') + stamp + suffix;
    // The log LUN's snapshot is named as the database snapshot it goes with.
    const QString infoSnapshot = InfoSnapshotOf(snapshot);
    const QString drevlinName = QStringLiteral("Drevlin__") + stamp + QStringLiteral(".xml");

    struct Rename {
        QString key;
        QString from;
        QString to;
    };
    struct GroupPlan {
        QString name;
        const KVR_STORAGE_GROUP* group = nullptr;
        QStringList databases;
        LabGroupOutcome outcome;
        HRESULT status = S_OK;
        QString errorText;
        bool recorded = false;
        bool verifyFailed = false;
        QString drevlinDir;
        LabBackup backup;
        std::vector<Rename> renames;
        QStringList deleteKeys;
        QStringList deleteNames;
        QString retentionNote;
    };
    std::vector<GroupPlan> plans;
    for (const QString& name : groups) {
        GroupPlan p;
        const KVR_STORAGE_GROUP* g = FindNamed(ex.storageGroups, name);
        p.name = name;
        p.group = g;
        p.databases = DatabaseNames(g);
        p.outcome = OutcomeOf(*h, name);
        p.status = p.outcome.backupStatus;
        p.errorText = p.outcome.errorText;
        // The Drevlin file goes to the group's Drevlin directory, the one
        // its configuration and the backup's details show. Only a group
        // without one uses a folder of its own under the server-wide
        // directory; every group keeps a file of its own, the key of the
        // backup's detail.
        if (!g->drevlinDir.isEmpty())
            p.drevlinDir = WinPath::Normalized(g->drevlinDir);
        else if (!ex.drevlinDir.isEmpty())
            p.drevlinDir = JoinPath(ex.drevlinDir, name);
        if (p.drevlinDir.isEmpty() && p.status == S_OK) {
            p.status = E_FAIL;
            p.errorText = Fmt("Storage group %ls has no drevlin directory.", name);
        }
        if (p.status == S_OK && request->verifyAfterBackup && p.outcome.verifyResult != S_OK) {
            p.status = KVR_E_BACKUP_OK_VERIFY_FAILED;
            p.verifyFailed = true;
        }
        if (p.status == KVR_E_BACKUP_OK_VERIFY_FAILED)
            p.verifyFailed = true;
        p.recorded = p.status == S_OK || p.status == KVR_E_BACKUP_OK_VERIFY_FAILED ||
            p.status == KVR_E_BACKUP_STATUS_UNKNOWN;
        if (!p.recorded) {
            plans.push_back(p);
            continue;
        }

        KVR_DREVLIN_BACKUP& e = p.backup.entry;
        e.kind = KVR_BACKUP_SNAPSHOT;
        e.managementGroup = mgmt;
        e.snapshotName = snapshot;
        e.drevlinFile = JoinPath(p.drevlinDir, drevlinName);
        if (request->verifyAfterBackup && p.status != KVR_E_BACKUP_STATUS_UNKNOWN) {
            e.dbVerifyState = p.verifyFailed ? KVR_VERIFY_FAILED : KVR_VERIFY_PASSED;
            if (request->verifyBackedUpLogs)
                e.logVerifyState = e.dbVerifyState;
        }
        p.backup.taken = taken;

        const LabCatalogueGroup* cg = FindNamed(h->catalogue, name);
        std::vector<const LabBackup*> candidates; // oldest first, the new one not included
        if (cg) {
            for (const LabBackup& b : cg->backups) {
                // The generic name belongs to the newest Standard backup only.
                if (mgmt == KVR_MGMT_STANDARD && b.entry.snapshotName.compare(recentName, Qt::CaseInsensitive) == 0) {
                    QString itsStamp = StampOfDrevlinFile(b.entry.drevlinFile);
                    if (itsStamp.isEmpty() && b.taken.isValid())
                        itsStamp = StampOf(b.taken);
                    if (!itsStamp.isEmpty())
                        p.renames.push_back({KeyOf(b.entry), b.entry.snapshotName,
                            QStringLiteral("exchsnap__") + server + QLatin1Char('_') + itsStamp});
                }
                if (IsSnapshot(b) && b.entry.managementGroup == mgmt)
                    candidates.push_back(&b);
            }
        }
        if (request->deleteOlderBackups) {
            const double n = request->retentionValue;
            std::vector<const LabBackup*> doomed;
            if (p.verifyFailed || p.status == KVR_E_BACKUP_STATUS_UNKNOWN) {
                // The new backup is not known to be good: the older ones
                // stay until one is.
                p.retentionNote = Fmt(p.verifyFailed ? "The verification of the backup of storage group %ls failed: no "
                                                       "older backup is deleted."
                                                     : "The state of the backup of storage group %ls is not known: no "
                                                       "older backup is deleted.",
                    name);
            } else if (request->retentionRule == KVR_RETAIN_BY_COUNT) {
                if (!(n >= 1)) {
                    // Keeping fewer than one would lose every backup.
                    p.retentionNote = QString::asprintf("The number of backups to keep (%g) is less than 1: no backup "
                                                        "of storage group %ls is deleted.",
                        n, qUtf16Printable(name));
                } else {
                    const size_t keep = static_cast<size_t>(std::min(n, 1e9));
                    const size_t total = candidates.size() + 1;
                    if (total > keep)
                        doomed.assign(candidates.begin(), candidates.begin() + static_cast<qsizetype>(total - keep));
                }
            } else if (!(n > 0)) {
                p.retentionNote = QString::asprintf("The age of backups to delete (%g days) is not above 0: no backup "
                                                    "of storage group %ls is deleted.",
                    n, qUtf16Printable(name));
            } else {
                const QDateTime cutoff = taken.addMSecs(-static_cast<qint64>(std::min(n, 1e6) * 86400000.0));
                for (const LabBackup* b : candidates) {
                    if (b->taken.isValid() && b->taken < cutoff)
                        doomed.push_back(b);
                }
            }
            for (const LabBackup* b : doomed) {
                p.deleteKeys << KeyOf(b->entry);
                QString shown = b->entry.snapshotName;
                for (const Rename& r : p.renames) {
                    if (r.key == KeyOf(b->entry))
                        shown = r.to;
                }
                p.deleteNames << shown;
            }
        }
        plans.push_back(p);
    }

    Script script;
    const QString ese = QString::fromLatin1(Ese(mode));
    script.step(KVR_STEP_RENAME_RECENT_DREVLIN, QStringLiteral("Renaming most recent drevlin directory before new backup"));
    bool anyRename = false;
    for (const GroupPlan& p : plans) {
        for (const Rename& r : p.renames) {
            anyRename = true;
            script.working(Fmt("Storage group %ls: the most recent drevlin directory now belongs to %ls.", p.name, r.to));
        }
    }
    if (!anyRename)
        script.working(QStringLiteral("There is no most recent backup to rename."));
    // A snapshot holds every group of the set on its LUNs: it is renamed,
    // and listed, once, and the log LUN's snapshot with it.
    std::vector<SnapshotLine> renamed;
    for (const GroupPlan& p : plans) {
        for (const Rename& r : p.renames)
            AddSnapshotLine(renamed, r.from, r.to, DriveLettersOf(p.group));
    }
    for (const GroupPlan& p : plans) {
        for (const Rename& r : p.renames)
            AddSnapshotLine(renamed, InfoSnapshotOf(r.from), InfoSnapshotOf(r.to), LogLunDrivesOf(p.group, p.drevlinDir));
    }
    script.step(KVR_STEP_RENAME_RECENT_SNAPSHOT, QStringLiteral("Renaming previous most recent snapshot before new backup"));
    for (const SnapshotLine& l : renamed)
        script.working(Fmt("Renaming snapshot %ls to %ls ...", OnDrives(l), l.newName));
    script.step(KVR_STEP_CREATE_RECENT_DREVLIN, QStringLiteral("Creating new most recent drevlin directory"));
    for (const GroupPlan& p : plans) {
        if (p.recorded)
            script.working(Fmt("Creating drevlin file %ls ...", p.backup.entry.drevlinFile));
    }
    if (mode != Mode::Vss) {
        script.step(KVR_STEP_ESE_START, Fmt("Starting %ls online backup process", ese));
        for (const GroupPlan& p : plans)
            script.working(Fmt("Storage group %ls: online backup started.", p.name));
        script.step(KVR_STEP_BACKUP_DB_FILES, QStringLiteral("Backing up database files"));
        for (const GroupPlan& p : plans) {
            for (const QString& db : p.databases)
                script.working(Fmt("Backing up database %ls of storage group %ls ...", db, p.name));
        }
        script.step(KVR_STEP_SNAPSHOT_DB, QStringLiteral("Snapshot Database"));
        script.working(Fmt("Creating snapshot %ls ...", snapshot));
        script.step(KVR_STEP_ESE_TRUNCATE_LOGS, Fmt("%ls backup and truncate transaction logs", ese));
        for (const GroupPlan& p : plans)
            script.working(Fmt("Backing up and truncating the transaction logs of storage group %ls ...", p.name));
        script.step(KVR_STEP_SNAPSHOT_LOG_LUN,
            QStringLiteral("Creating a snapshot of the LUN containing drevlin directory and/or the transaction logs"));
        script.working(Fmt("Creating snapshot %ls ...", infoSnapshot));
    } else {
        script.step(KVR_STEP_VSS_START, QStringLiteral("Starting VSS online backup process"));
        script.step(KVR_STEP_VSS_METADATA, QStringLiteral("Gathering Exchange writer metadata and starting snapshot set"));
        script.step(KVR_STEP_VSS_ADD_VOLUMES, QStringLiteral("Adding volumes to snapshot set"));
        for (const GroupPlan& p : plans)
            script.working(Fmt("Adding the volumes of storage group %ls ...", p.name));
        script.step(KVR_STEP_VSS_SHADOW_COPY, QStringLiteral("Creating volume shadow copy"));
        script.working(Fmt("Creating snapshot %ls ...", snapshot));
    }
    for (const GroupPlan& p : plans) {
        if (!p.recorded)
            script.working(Fmt("Backup of storage group %ls failed: %ls", p.name, p.errorText));
    }
    if (request->verifyAfterBackup) {
        script.step(KVR_STEP_VERIFY_DB, QStringLiteral("Verifying physical integrity of the Exchange database files"));
        for (const GroupPlan& p : plans) {
            if (!p.recorded)
                continue;
            for (const QString& db : p.databases)
                script.working(Fmt("Verifying database %ls of storage group %ls ...", db, p.name));
            if (p.verifyFailed) {
                script.mark(KVR_STEP_VERIFY_FAILED);
                script.working(Fmt("Verification of storage group %ls in snapshot %ls failed.", p.name, snapshot));
            }
        }
    }
    if (mode == Mode::Vss) {
        script.step(KVR_STEP_SNAPSHOT_LOG_LUN,
            QStringLiteral("Creating a snapshot of the LUN containing drevlin directory and/or the transaction logs"));
        script.working(Fmt("Creating snapshot %ls ...", infoSnapshot));
    }
    if (request->deleteOlderBackups) {
        script.step(KVR_STEP_DELETE_OLDEST_LOG_SNAPSHOT,
            QStringLiteral("Deleting the oldest snapshot of the LUN containing drevlin directory and/or the transaction logs"));
        std::vector<SnapshotLine> deleted;
        for (const GroupPlan& p : plans) {
            for (const QString& name : p.deleteNames)
                AddSnapshotLine(deleted, InfoSnapshotOf(name), QString(), LogLunDrivesOf(p.group, p.drevlinDir));
        }
        for (const SnapshotLine& l : deleted)
            script.working(Fmt("Deleting snapshot %ls ...", OnDrives(l)));
        script.step(KVR_STEP_DELETE_OLDEST_SETS, QStringLiteral("Deleting the oldest backup data sets"));
        for (const GroupPlan& p : plans) {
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
    script.step(KVR_STEP_BACKUP_COMPLETE, QStringLiteral("Completing Kovarin backup"));
    for (const GroupPlan& p : plans) {
        script.working(p.recorded ? Fmt("Backup of storage group %ls completed (snapshot %ls).", p.name, snapshot)
                               : Fmt("Backup of storage group %ls failed.", p.name));
    }
    script.mark(KVR_STEP_BACKUP_COMPLETE_ALT);
    script.working(QStringLiteral("Kovarin backup completed."));

    // The program's progress total over a run of sets is the sum of such
    // shares and 2 of its own.
    int databaseCount = 0;
    for (const GroupPlan& p : plans)
        databaseCount += static_cast<int>(p.databases.size());
    const int progress = BackupProgressShare(*request, mode == Mode::Vss, static_cast<int>(plans.size()), databaseCount);
    Run run(m_events, m_cancelRequested, later, h->stepDelayMs);
    run.play(script, progress);

    const QString reportServer = request->exchangeServer.isEmpty() ? server : request->exchangeServer;
    if (run.stopped()) {
        writeRunReport(QStringLiteral("Backup"), reportServer, request->reportName, run.lines());
        return run.end();
    }

    const bool changes = std::any_of(plans.begin(), plans.end(), [](const GroupPlan& p) { return p.recorded; });
    QString error;
    const bool saved = !changes ||
        m_lab->updateHost(
            m_host,
            [&](LabHost& host) {
                for (const GroupPlan& p : plans) {
                    if (!p.recorded)
                        continue;
                    LabCatalogueGroup* cg = FindNamed(host.catalogue, p.name);
                    if (!cg) {
                        host.catalogue.emplace_back().name = p.name;
                        cg = &host.catalogue.back();
                    }
                    for (LabBackup& b : cg->backups) {
                        for (const Rename& r : p.renames) {
                            if (KeyOf(b.entry) == r.key)
                                b.entry.snapshotName = r.to;
                        }
                    }
                    const QSet<QString> doomed(p.deleteKeys.begin(), p.deleteKeys.end());
                    std::erase_if(cg->backups, [&](const LabBackup& b) { return doomed.contains(KeyOf(b.entry)); });
                    cg->backups.push_back(p.backup);
                }
            },
            &error);
    if (!saved)
        run.addLine(Fmt("The backup catalogue cannot be saved: %ls", error));
    writeRunReport(QStringLiteral("Backup"), reportServer, request->reportName, run.lines());
    run.end();
    if (!saved)
        return saveFailed(error);

    auto* r = new KVR_BACKUP_RESULT;
    for (const GroupPlan& p : plans) {
        KVR_SG_BACKUP_RESULT entry;
        entry.groupName = p.name;
        entry.errorText = NonNull(p.errorText);
        entry.errorDetail = NonNull(p.outcome.errorDetail);
        entry.status = p.status;
        entry.drevlinPath = p.recorded ? p.drevlinDir : QStringLiteral("");
        entry.drevlinName = p.recorded ? drevlinName : QStringLiteral("");
        r->entries.push_back(entry);
        if (r->warning == S_OK)
            r->warning = p.outcome.warning;
    }
    r->exchSnapshotName = snapshot;
    r->infoSnapshotName = infoSnapshot;
    *result = r;
    return S_OK;
}

HRESULT SimKvrServer::Verify(const QString& server, const QString& verificationComputer, const QString& storageGroup,
    LONG count, const QString& reportName, KVR_VERIFY_RESULT** result, BOOL notExchange55, DWORD managementGroup,
    BOOL farlinkUpdate, BOOL verifyLogs, BOOL runCommand, const QString& mountDir, BOOL noMountPointSwitch,
    DWORD throttleCount)
{
    Q_UNUSED(verificationComputer);
    Q_UNUSED(notExchange55);
    Q_UNUSED(farlinkUpdate);
    Q_UNUSED(runCommand);
    Q_UNUSED(mountDir);
    Q_UNUSED(noMountPointSwitch);
    Q_UNUSED(throttleCount);
    if (result)
        *result = nullptr;
    LabFault later;
    std::optional<LabHost> h;
    if (const HRESULT hr = beginOperation("Verify", reportName, &later, &h, {result}); hr != S_OK)
        return hr;
    const QString exchangeServer = ServerNameOf(*h);
    if (managementGroup > KVR_MGMT_ALL)
        return Invalid(QString::asprintf("The management group %u is not known.", managementGroup));
    if (count < 1)
        return Invalid(QString::asprintf("The number of snapshots to verify (%d) must be at least 1.", count));
    const KVR_STORAGE_GROUP* g = h->exchange ? FindNamed(h->exchange->storageGroups, storageGroup) : nullptr;
    const LabCatalogueGroup* cg = FindNamed(h->catalogue, storageGroup);
    if (!g && !cg)
        return Invalid(storageGroup.isEmpty()
                ? QStringLiteral("No storage group was named for the verification.")
                : Fmt("Storage group %ls does not exist on Exchange server %ls.", storageGroup, exchangeServer));
    const QString name = g ? g->name : cg->name;
    const QStringList databases = DatabaseNames(g);
    const LabGroupOutcome outcome = OutcomeOf(*h, name);
    const bool fails = outcome.verifyResult != S_OK;

    std::vector<LabBackup> chosen; // newest first
    if (cg) {
        for (auto it = cg->backups.rbegin(); it != cg->backups.rend() && static_cast<LONG>(chosen.size()) < count; ++it) {
            if (IsSnapshot(*it) && InManagementGroup(*it, managementGroup))
                chosen.push_back(*it);
        }
    }

    Script script;
    const QString reportServer = server.isEmpty() ? exchangeServer : server;
    script.step(KVR_STEP_VERIFY_QUERY, QStringLiteral("Querying storage group snapshot backup information"));
    if (chosen.empty()) {
        const QString text = Fmt("Storage group %ls has no backup of the %ls management group to verify.", name,
            ManagementName(managementGroup));
        script.working(text);
        Run run(m_events, m_cancelRequested, later, h->stepDelayMs);
        run.play(script, 0);
        writeRunReport(QStringLiteral("Backup"), reportServer, reportName, run.lines());
        if (const HRESULT hr = run.end(); hr != S_OK)
            return hr;
        SetErrorInfo(text);
        return E_FAIL;
    }
    script.working(QString::asprintf("Storage group %ls: verifying the %d most recent backup(s).", qUtf16Printable(name),
        static_cast<int>(chosen.size())));
    for (const LabBackup& b : chosen) {
        script.step(KVR_STEP_VERIFY_CONNECT_LUN, QStringLiteral("Connecting LUN in snapshot for database verification"));
        script.working(Fmt("Connecting the LUN in snapshot %ls ...", b.entry.snapshotName));
        script.step(KVR_STEP_VERIFY_INTEGRITY, QStringLiteral("Verifying physical integrity of Exchange database files"));
        for (const QString& db : databases)
            script.working(Fmt("Verifying database %ls in snapshot %ls ...", db, b.entry.snapshotName));
        if (fails) {
            script.mark(KVR_STEP_VERIFY_FAILED);
            script.working(Fmt("Verification of snapshot %ls failed.", b.entry.snapshotName));
        }
        script.step(KVR_STEP_VERIFY_DISCONNECT_LUN,
            QStringLiteral("Disconnecting LUN in snapshot after database verification"));
        script.working(Fmt("Disconnecting the LUN in snapshot %ls ...", b.entry.snapshotName));
    }
    script.step(KVR_STEP_VERIFY_COMPLETE, QStringLiteral("Completing Database verification"));
    const QString summary = fails ? Fmt("Database verification of storage group %ls failed.", name)
                                  : Fmt("Database verification of storage group %ls completed.", name);
    script.working(summary);
    Run run(m_events, m_cancelRequested, later, h->stepDelayMs);
    // The program counts 3 lines per database and 3 more for each snapshot.
    run.play(script, (3 * static_cast<int>(databases.size()) + 3) * static_cast<int>(chosen.size()));
    if (run.stopped()) {
        writeRunReport(QStringLiteral("Backup"), reportServer, reportName, run.lines());
        return run.end();
    }

    QSet<QString> keys;
    for (const LabBackup& b : chosen)
        keys.insert(KeyOf(b.entry));
    QString error;
    const bool saved = m_lab->updateHost(
        m_host,
        [&](LabHost& host) {
            LabCatalogueGroup* group = FindNamed(host.catalogue, name);
            if (!group)
                return;
            for (LabBackup& b : group->backups) {
                if (!keys.contains(KeyOf(b.entry)))
                    continue;
                b.entry.dbVerifyState = fails ? KVR_VERIFY_FAILED : KVR_VERIFY_PASSED;
                if (verifyLogs)
                    b.entry.logVerifyState = b.entry.dbVerifyState;
            }
        },
        &error);
    if (!saved)
        run.addLine(Fmt("The verification results cannot be saved: %ls", error));
    writeRunReport(QStringLiteral("Backup"), reportServer, reportName, run.lines());
    run.end();
    if (!saved)
        return saveFailed(error);

    auto* r = new KVR_VERIFY_RESULT;
    for (const LabBackup& b : chosen) {
        KVR_VERIFY_BACKUP v;
        v.exchSnapshotName = b.entry.snapshotName;
        v.drevlinFilePath = b.entry.drevlinFile;
        v.drevlinName = FileNameOf(b.entry.drevlinFile);
        v.infoSnapshotName = InfoSnapshotOf(b.entry.snapshotName);
        for (const QString& db : databases) {
            KVR_VERIFY_DATABASE d;
            d.reservedStr00 = db;
            v.databases.push_back(d);
        }
        r->backups.push_back(v);
    }
    *result = r;
    if (fails) {
        SetErrorInfo(outcome.errorText.isEmpty() ? summary : outcome.errorText);
        return outcome.verifyResult;
    }
    return S_OK;
}

HRESULT SimKvrServer::Cancel()
{
    if (const HRESULT hr = enter("Cancel"); hr != S_OK)
        return hr;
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
    const QString server = ServerNameOf(*h);

    QString groupName;
    LabBackup backup;
    size_t index = 0;
    bool found = false;
    for (const LabCatalogueGroup& cg : h->catalogue) {
        for (size_t i = 0; i < cg.backups.size() && !found; ++i) {
            if (!request->drevlinFile.isEmpty() && WinPath::Equal(cg.backups[i].entry.drevlinFile, request->drevlinFile)) {
                groupName = cg.name;
                backup = cg.backups[i];
                index = i;
                found = true;
            }
        }
        if (found)
            break;
    }
    if (!found)
        return Invalid(request->drevlinFile.isEmpty()
                ? QStringLiteral("The restore request names no backup.")
                : Fmt("There is no backup with the drevlin file %ls on Exchange server %ls.", request->drevlinFile,
                      server));

    const Mode mode = ModeOf(*h);
    const bool vss = mode == Mode::Vss;
    const QString ese = QString::fromLatin1(Ese(mode));
    const KVR_STORAGE_GROUP* g = h->exchange ? FindNamed(h->exchange->storageGroups, groupName) : nullptr;
    // As the backup detail reports it: the program leaves out the LUN
    // restore task by that record's flag.
    const bool clustered = h->isClustered(g);
    const bool laterLogs = !backup.logFolders.folders.empty();
    const bool test = request->testRestore;
    const bool pit = request->pointInTime;
    const bool archive = request->restoreFromArchive;
    const bool mailbox = request->mailboxRecovery;
    const LabGroupOutcome outcome = OutcomeOf(*h, groupName);
    const QStringList databases = request->databaseNames.isEmpty() ? DatabaseNames(g) : request->databaseNames;
    const QString snapshot = request->snapshotName.isEmpty() ? backup.entry.snapshotName : request->snapshotName;
    const QString lunSnapshot = QStringLiteral("rstsnap__") + server + QLatin1Char('_') + StampOf(NextStamp(*h));

    Script script;
    const QString d1 = QStringLiteral("Creating a snapshot of the LUN that stores the drevlin and transaction logs");
    script.step(KVR_STEP_RESTORE_PREPARE,
        test ? QStringLiteral("Preparing to test Kovarin restore") : QStringLiteral("Preparing for Kovarin restore"));
    script.working(Fmt(test ? "Testing the restore of storage group %ls from snapshot %ls."
                         : "Restoring storage group %ls from snapshot %ls.",
        groupName, snapshot));
    script.step(KVR_STEP_RESTORE_INFO, QStringLiteral("Retrieving Kovarin backup information"));
    script.working(Fmt("Reading drevlin file %ls ...", backup.entry.drevlinFile));
    script.step(KVR_STEP_RESTORE_DISMOUNT, QStringLiteral("Verifying and/or dismounting Exchange database stores"));
    for (const QString& db : databases)
        script.working(Fmt(test ? "Checking database %ls ..." : "Dismounting database %ls ...", db));
    if (!test && vss && pit) {
        script.step(KVR_STEP_RESTORE_SNAPSHOT_LOG_LUN, d1);
        script.working(Fmt("Creating snapshot %ls ...", lunSnapshot));
    }
    if (request->verifyLogSequence) {
        script.step(KVR_STEP_RESTORE_VERIFY_BACKED_UP_LOGS, QStringLiteral("Verifying backed up transaction logs"));
        if (!pit) {
            script.step(KVR_STEP_RESTORE_VERIFY_AFTERWARD_LOGS, QStringLiteral("Verifying afterward transaction logs"));
            script.step(KVR_STEP_RESTORE_VERIFY_LIVE_LOGS, QStringLiteral("Verifying transaction logs in live file system"));
        }
        if (!request->skipExhaustiveVerify)
            script.step(KVR_STEP_RESTORE_VERIFY_HEADERS, QStringLiteral("Verifying database headers on LUN in snapshot"));
    }
    bool verifyFailed = false;
    if (request->verifyBeforeRestore && !request->verifyOverride) {
        script.step(KVR_STEP_RESTORE_VERIFY_DB, QStringLiteral("Verifying physical integrity of Exchange database files"));
        for (const QString& db : databases)
            script.working(Fmt("Verifying database %ls in snapshot %ls ...", db, snapshot));
        if (outcome.verifyResult != S_OK) {
            verifyFailed = true;
            script.mark(KVR_STEP_VERIFY_FAILED);
            script.working(Fmt("Verification of snapshot %ls failed: the storage group is not restored.", snapshot));
        }
    }
    if (!test && !verifyFailed) {
        const bool restoreDbLun = !archive && !mailbox && !clustered;
        const bool snapshotDbLun = archive && !mailbox;
        auto dbLunSteps = [&] {
            if (restoreDbLun) {
                script.step(KVR_STEP_RESTORE_DB_LUN,
                    QStringLiteral("Restoring LUN that stores the Exchange databases from snapshot"));
                script.working(Fmt("Restoring the database LUN from snapshot %ls ...", snapshot));
            }
            if (snapshotDbLun)
                script.step(KVR_STEP_RESTORE_SNAPSHOT_DB_LUN,
                    QStringLiteral("Creating a snapshot of the LUN that stores the Exchange database(s) before recovery"));
        };
        if (!vss || !pit) {
            script.step(KVR_STEP_RESTORE_SNAPSHOT_LOG_LUN, d1);
            script.working(Fmt("Creating snapshot %ls ...", lunSnapshot));
        }
        if (!vss) {
            script.step(KVR_STEP_RESTORE_ESE_PREPARE, Fmt("Preparing %ls for database recovery", ese));
            dbLunSteps();
            script.step(KVR_STEP_RESTORE_LOGS, QStringLiteral("Restoring transaction logs to temporary directory"));
            script.step(KVR_STEP_RESTORE_UPDATE_HEADERS, QStringLiteral("Updating databases headers"));
            if (pit)
                script.step(KVR_STEP_RESTORE_DELETE_LIVE_LOGS,
                    QStringLiteral("Deleting transaction logs in live file system for point-in-time restore"));
            else if (laterLogs)
                script.step(KVR_STEP_RESTORE_TRUNCATED_LOGS, QStringLiteral("Restoring previously truncated transaction logs"));
            script.step(KVR_STEP_RESTORE_ESE_RECOVERY, Fmt("Beginning %ls database recovery", ese));
        } else {
            script.step(KVR_STEP_RESTORE_VSS_START, QStringLiteral("Starting VSS for database restore"));
            script.step(KVR_STEP_RESTORE_VSS_METADATA,
                QStringLiteral("Gathering Exchange writer metadata and identifying writer"));
            script.step(KVR_STEP_RESTORE_VSS_PRE, QStringLiteral("VSS pre-restore in progress"));
            dbLunSteps();
            if (pit)
                script.step(KVR_STEP_RESTORE_DELETE_LIVE_LOGS,
                    QStringLiteral("Deleting transaction logs in live file system for point-in-time restore"));
            script.step(KVR_STEP_RESTORE_LOGS, QStringLiteral("Restoring transaction logs to storage group log directory"));
            if (!pit && laterLogs)
                script.step(KVR_STEP_RESTORE_TRUNCATED_LOGS, QStringLiteral("Restoring previously truncated transaction logs"));
            script.step(KVR_STEP_RESTORE_VSS_POST, QStringLiteral("VSS post-restore in progress"));
            if (request->mountAfterRestore)
                script.step(KVR_STEP_RESTORE_VSS_RECOVERY, QStringLiteral("Starting database recovery after VSS restore"));
        }
        const bool moved = h->init.clustered && !h->clusterCurrentNode.isEmpty() &&
            h->clusterCurrentNode.compare(h->init.ownerNode, Qt::CaseInsensitive) != 0;
        if (!pit && moved) {
            script.event(KVR_EVENT_STEP_WORKING,
                Fmt("The cluster group failed over to node %ls during the restore.", h->clusterCurrentNode),
                KVR_E_CLUSTER_FAILOVER);
            script.event(KVR_EVENT_STEP_WORKING, WinPath::Parent(backup.entry.drevlinFile), KVR_E_RESTORE_RENAME_DIR);
        }
    }
    script.step(KVR_STEP_RESTORE_COMPLETE,
        test ? QStringLiteral("Completing Kovarin test restore") : QStringLiteral("Completing Kovarin restore"));
    const QString summary = verifyFailed ? Fmt("The restore of storage group %ls failed.", groupName)
        : test                           ? Fmt("Test restore of storage group %ls completed.", groupName)
                                         : Fmt("Restore of storage group %ls completed.", groupName);
    script.working(summary);

    // A restore that stops at its failed verification does no more work.
    const int progress = verifyFailed ? 0 : RestoreProgressTotal(*request, databases.size(), DatabaseNames(g).size());
    Run run(m_events, m_cancelRequested, later, h->stepDelayMs);
    run.play(script, progress);

    const QString reportServer = request->exchangeServer.isEmpty() ? server : request->exchangeServer;
    if (run.stopped()) {
        writeRunReport(QStringLiteral("Restore"), reportServer, request->reportName, run.lines());
        return run.end();
    }
    if (verifyFailed) {
        writeRunReport(QStringLiteral("Restore"), reportServer, request->reportName, run.lines());
        run.end();
        SetErrorInfo(outcome.errorText.isEmpty()
                ? Fmt("The verification of snapshot %ls failed; storage group %ls was not restored.", snapshot, groupName)
                : outcome.errorText);
        return outcome.verifyResult;
    }

    // After a point-in-time restore the logs that followed the older
    // backups are gone: those can only be restored to their own time.
    bool saved = true;
    QString error;
    if (!test && pit && index > 0) {
        QSet<QString> older;
        const LabCatalogueGroup* cg = FindNamed(h->catalogue, groupName);
        for (size_t i = 0; i < index; ++i)
            older.insert(KeyOf(cg->backups[i].entry));
        saved = m_lab->updateHost(
            m_host,
            [&](LabHost& host) {
                if (LabCatalogueGroup* group = FindNamed(host.catalogue, groupName)) {
                    for (LabBackup& b : group->backups) {
                        if (older.contains(KeyOf(b.entry)))
                            b.entry.pointInTimeOnly = 1;
                    }
                }
            },
            &error);
        if (!saved)
            run.addLine(Fmt("The backup catalogue cannot be saved: %ls", error));
    }
    writeRunReport(QStringLiteral("Restore"), reportServer, request->reportName, run.lines());
    run.end();
    return saved ? S_OK : saveFailed(error);
}

HRESULT SimKvrServer::Configure(
    KVR_EXCHANGE_INFO* info, KVR_NOTIFICATION_SETTINGS* notification, const QString& reportName)
{
    Q_UNUSED(notification); // stored by SetNotificationSettings before the run
    LabFault later;
    std::optional<LabHost> h;
    if (const HRESULT hr = beginOperation("Configure", reportName, &later, &h, {info}); hr != S_OK)
        return hr;
    if (!h->exchange)
        return NoConfiguration(*h);
    const QString server = ServerNameOf(*h);

    // Every new location must be a full path on a drive of the host.
    auto badPath = [](const QString& path) { return !path.isEmpty() && !WinPath::IsAbsoluteDrivePath(path); };
    auto refuse = [](const QString& path) {
        return Invalid(Fmt("The new location %ls is not a full path on a drive.", path));
    };
    for (const QString& p : {info->newMtaDatabasePath, info->newMtaRunDir}) {
        if (badPath(p))
            return refuse(p);
    }
    for (const KVR_SMTP_VSERVER& v : info->smtpServers) {
        if (badPath(v.newDiskRoot))
            return refuse(v.newDiskRoot);
    }
    for (const KVR_STORAGE_GROUP& g : info->storageGroups) {
        const KVR_STORAGE_GROUP* current = FindNamed(h->exchange->storageGroups, g.name);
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
            const bool known = std::any_of(current->databases.begin(), current->databases.end(),
                [&](const KVR_DATABASE& d) { return d.name.compare(db.name, Qt::CaseInsensitive) == 0; });
            if (!known && (!db.newEdbPath.isEmpty() || !db.newStmPath.isEmpty()))
                return Invalid(Fmt("Database %ls does not exist in storage group %ls.", db.name, g.name));
        }
    }

    Script script;
    script.step(KVR_STEP_CONFIGURE_DREVLIN, QStringLiteral("Setup drevlin directory"));
    for (const KVR_STORAGE_GROUP& g : info->storageGroups) {
        if (!g.newDrevlinDir.isEmpty())
            script.working(Fmt("Storage group %ls: drevlin directory %ls.", g.name, g.newDrevlinDir));
    }
    for (const KVR_STORAGE_GROUP& g : info->storageGroups) {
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
    const bool circular = later.afterEvents == 0 && later.hr == KVR_S_CIRCULAR_LOGGING_DISABLED;
    if (circular)
        script.working(QStringLiteral("Circular logging has been disabled for the storage group(s)."));
    script.step(KVR_STEP_CONFIGURE_COMPLETE, QStringLiteral("Completing Kovarin configuration"));
    script.working(QStringLiteral("Kovarin configuration completed."));
    const int progress = 2 + 5 * static_cast<int>(info->storageGroups.size());
    Run run(m_events, m_cancelRequested, later, h->stepDelayMs);
    run.play(script, progress);
    if (run.stopped()) {
        writeRunReport(QStringLiteral("Config"), server, reportName, run.lines());
        return run.end();
    }

    QString error;
    const bool saved = m_lab->updateHost(
        m_host,
        [&](LabHost& host) {
            if (!host.exchange)
                return;
            KVR_EXCHANGE_INFO& ex = *host.exchange;
            auto move = [&](QString& path, QString& root, const QString& to) {
                if (to.isEmpty())
                    return false;
                path = WinPath::Normalized(to);
                root = RootOf(host, path);
                return true;
            };
            move(ex.mtaDatabasePath, ex.mtaDatabaseRoot, info->newMtaDatabasePath);
            move(ex.mtaRunDir, ex.mtaRunRoot, info->newMtaRunDir);
            for (const KVR_SMTP_VSERVER& v : info->smtpServers) {
                if (v.newDiskRoot.isEmpty())
                    continue;
                for (KVR_SMTP_VSERVER& mine : ex.smtpServers) {
                    if (mine.instance != v.instance)
                        continue;
                    const QString root = WinPath::Normalized(v.newDiskRoot);
                    mine.queueDir = Reroot(host, mine.queueDir, root);
                    mine.badmailDir = Reroot(host, mine.badmailDir, root);
                    mine.pickupDir = Reroot(host, mine.pickupDir, root);
                    mine.dropDir = Reroot(host, mine.dropDir, root);
                    mine.queueDiskId = mine.badmailDiskId = mine.pickupDiskId = mine.dropDiskId = DiskIdOf(host, root);
                }
            }
            if (ex.iscsiInstalled)
                ex.iscsiDependency = info->iscsiDependency;
            for (const KVR_STORAGE_GROUP& g : info->storageGroups) {
                KVR_STORAGE_GROUP* mine = FindNamed(ex.storageGroups, g.name);
                if (!mine)
                    continue;
                bool moved = false;
                if (move(mine->systemPath, mine->systemRoot, g.newSystemPath)) {
                    mine->systemDiskId = DiskIdOf(host, mine->systemPath);
                    moved = true;
                }
                if (move(mine->logPath, mine->logRoot, g.newLogPath)) {
                    mine->logDiskId = DiskIdOf(host, mine->logPath);
                    moved = true;
                }
                if (move(mine->drevlinDir, mine->drevlinRoot, g.newDrevlinDir)) {
                    mine->drevlinDiskId = DiskIdOf(host, mine->drevlinDir);
                    moved = true;
                }
                for (const KVR_DATABASE& db : g.databases) {
                    for (KVR_DATABASE& d : mine->databases) {
                        if (d.name.compare(db.name, Qt::CaseInsensitive) != 0)
                            continue;
                        if (move(d.edbPath, d.edbRoot, db.newEdbPath)) {
                            d.edbDiskId = db.edbDiskId != 0 ? db.edbDiskId : DiskIdOf(host, d.edbPath);
                            moved = true;
                        }
                        if (move(d.stmPath, d.stmRoot, db.newStmPath))
                            moved = true;
                    }
                }
                if (moved)
                    mine->invalidLayout = 0;
            }
        },
        &error);
    if (!saved)
        run.addLine(Fmt("The configuration cannot be saved: %ls", error));
    writeRunReport(QStringLiteral("Config"), server, reportName, run.lines());
    run.end();
    if (!saved)
        return saveFailed(error);
    return circular ? KVR_S_CIRCULAR_LOGGING_DISABLED : S_OK;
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
    if (component != KVR_DELETE_BACKUP_SETS && component != KVR_DELETE_RESTORE_SNAPSHOTS &&
        component != KVR_DELETE_DREVLIN_SNAPSHOTS)
        return Invalid(QString::asprintf("The deletion component %d is not known.", static_cast<int>(component)));
    const QString server = ServerNameOf(*h);

    // Check every rule before anything is chosen: a bad one deletes nothing.
    for (const KVR_DELETE_SET& set : request->sets) {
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
            if (!(n > 0))
                return Invalid(QString::asprintf("The age of backups to delete (%g days) is not valid.", n));
        } else {
            return Invalid(QString::asprintf("The deletion rule %u is not known.", s.retentionRule));
        }
        for (const QString& name : s.groupNames) {
            if (name.isNull())
                continue;
            if (!FindNamed(h->catalogue, name) && !(h->exchange && FindNamed(h->exchange->storageGroups, name)))
                return Invalid(Fmt("Storage group %ls does not exist on Exchange server %ls.", name, server));
        }
    }

    struct Doomed {
        QString group;
        QString key;
    };
    std::vector<Doomed> doomed;
    auto* r = new KVR_DELETE_RESULTS;
    const QDateTime now = QDateTime::currentDateTime();
    QString reportServer;
    Run run(m_events, m_cancelRequested, later, h->stepDelayMs);
    run.working(preview ? QStringLiteral("Finding the backups to delete ...") : QStringLiteral("Deleting backups ..."));
    // The lab keeps no snapshots of restores or of Drevlin drives apart
    // from the backups, so only backup sets can be chosen.
    if (component == KVR_DELETE_BACKUP_SETS) {
        for (const KVR_DELETE_SET& set : request->sets) {
            if (!set.settings || !run.goOn())
                continue;
            const KVR_BACKUP_REQUEST& s = *set.settings;
            if (reportServer.isEmpty())
                reportServer = s.exchangeServer;
            for (const QString& name : s.groupNames) {
                const LabCatalogueGroup* cg = name.isNull() ? nullptr : FindNamed(h->catalogue, name);
                if (!cg || !run.goOn())
                    continue;
                const KVR_STORAGE_GROUP* g = h->exchange ? FindNamed(h->exchange->storageGroups, name) : nullptr;
                const QStringList letters = DriveLettersOf(g);
                std::vector<const LabBackup*> candidates; // oldest first
                for (const LabBackup& b : cg->backups) {
                    if (IsSnapshot(b) && InManagementGroup(b, s.managementGroup))
                        candidates.push_back(&b);
                }
                std::vector<const LabBackup*> chosen;
                if (s.retentionRule == KVR_RETAIN_BY_COUNT) {
                    const size_t keep = static_cast<size_t>(std::min<double>(s.retentionValue, 1e9));
                    if (candidates.size() > keep)
                        chosen.assign(candidates.begin(), candidates.end() - static_cast<qsizetype>(keep));
                } else {
                    const double days = std::min<double>(s.retentionValue, 1e6);
                    const QDateTime cutoff = now.addMSecs(-static_cast<qint64>(days * 86400000.0));
                    for (const LabBackup* b : candidates) {
                        if (b->taken.isValid() && b->taken < cutoff)
                            chosen.push_back(b);
                    }
                }
                for (const LabBackup* b : chosen) {
                    if (std::any_of(doomed.begin(), doomed.end(),
                            [&](const Doomed& d) { return d.key == KeyOf(b->entry) && d.group == cg->name; }))
                        continue;
                    doomed.push_back({cg->name, KeyOf(b->entry)});
                    // One result per snapshot, however many groups it holds.
                    auto same = std::find_if(r->results.begin(), r->results.end(), [&](const KVR_DELETE_RESULT& x) {
                        return x.kind == KVR_DELETE_RESULT_SNAPSHOT &&
                            x.name.compare(b->entry.snapshotName, Qt::CaseInsensitive) == 0;
                    });
                    if (same == r->results.end()) {
                        KVR_DELETE_RESULT snap;
                        snap.kind = KVR_DELETE_RESULT_SNAPSHOT;
                        snap.name = b->entry.snapshotName;
                        snap.driveLetters = letters;
                        r->results.push_back(snap);
                    } else {
                        for (const QString& l : letters) {
                            if (!same->driveLetters.contains(l))
                                same->driveLetters << l;
                        }
                    }
                    if (!b->entry.drevlinFile.isEmpty()) {
                        KVR_DELETE_RESULT dir;
                        dir.kind = KVR_DELETE_RESULT_DREVLIN_DIR;
                        dir.name = b->entry.drevlinFile;
                        r->results.push_back(dir);
                    }
                    run.working(Fmt(preview ? "Backup %ls of storage group %ls would be deleted."
                                            : "Deleting backup %ls of storage group %ls ...",
                        b->entry.snapshotName, cg->name));
                }
            }
        }
    }
    if (run.goOn()) {
        run.working(QString::asprintf(preview ? "%d backup(s) would be deleted." : "%d backup(s) deleted.",
            static_cast<int>(doomed.size())));
    }
    if (reportServer.isEmpty())
        reportServer = server;
    if (run.stopped()) {
        delete r;
        writeRunReport(QStringLiteral("Delete Snapshot"), reportServer, reportName, run.lines());
        return run.end();
    }

    bool saved = true;
    QString error;
    if (!preview && !doomed.empty()) {
        saved = m_lab->updateHost(
            m_host,
            [&](LabHost& host) {
                for (const Doomed& d : doomed) {
                    if (LabCatalogueGroup* cg = FindNamed(host.catalogue, d.group))
                        std::erase_if(cg->backups, [&](const LabBackup& b) { return KeyOf(b.entry) == d.key; });
                }
            },
            &error);
        if (!saved)
            run.addLine(Fmt("The backup catalogue cannot be saved: %ls", error));
    }
    writeRunReport(QStringLiteral("Delete Snapshot"), reportServer, reportName, run.lines());
    run.end();
    if (!saved) {
        delete r;
        return saveFailed(error);
    }
    *results = r;
    return S_OK;
}
