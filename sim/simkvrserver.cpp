/*
 * Plays the part of a product server for one simulated host, taking its answers from a Lab shared
 * with other objects. A method passes enter() first and then works on its own copy of the host, so
 * a change made by another call meanwhile does not show halfway through an answer. Changes go back
 * through the Lab's updateHost() or its report functions, not through that copy. Records handed
 * out are allocated per call, and their pointers are stored only on success. Calls about backups
 * may look past this host to others in the lab, while calls about the Exchange configuration or
 * free space stay with this one.
 */
#include "sim/simkvrserver.h"
#include "sim/simdrevlinpath.h"

#include "interfaces/kvroldbackup.h"
#include "platform/win/win.h"
#include "platform/win/winpath.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

SimKvrServer::SimKvrServer(std::shared_ptr<Lab> lab, QString host)
    : m_lab(std::move(lab))
    , m_host(std::move(host))
{
}

HRESULT SimKvrServer::QueryInterface(const IID& iid, void** out)
{
    // The object's own interfaces are tried first. Only E_NOINTERFACE passes on to
    // QueryOtherInterface(); success or any other failure is returned as it stands.
    const HRESULT hr = QueryOwnInterface<IKvrServer>(this, IID_IKvrServer, iid, out);
    return hr == E_NOINTERFACE ? QueryOtherInterface(iid, out) : hr;
}

HRESULT SimKvrServer::enter(const char* method)
{
    // Cleared before the first possible return, so that a failure without a description does not
    // carry the text of an earlier call on this thread.
    ClearErrorInfo();
    const std::optional<LabHost> host = m_lab->host(m_host);
    if (!host)
        return RPC_S_SERVER_UNAVAILABLE_HR; // the host left the lab
    // The method string is the key under which the lab looks up the fault, so the literal a method
    // passes must stay in step with the name the fault is set for.
    const std::optional<LabFault> fault = host->fault(QString::fromLatin1(method));
    if (!fault)
        return S_OK;
    // Sleep without holding the lab, so other calls (Cancel) go on meanwhile.
    if (fault->delayMs > 0)
        QThread::msleep(static_cast<unsigned long>(fault->delayMs));
    // A fault with S_OK is a pure delay: the call goes on, and a description set with it is not
    // used. Any other code ends the call, even a success code such as S_FALSE, because the callers
    // compare with S_OK.
    if (fault->hr == S_OK)
        return S_OK;
    if (!fault->description.isEmpty())
        SetErrorInfo(fault->description);
    return fault->hr;
}

HRESULT SimKvrServer::enter(
    const char* method, std::optional<LabHost>* host, std::initializer_list<const void*> required)
{
    if (const HRESULT hr = enter(method); hr != S_OK)
        return hr;
    // The pointer checks come after the fault, so a call with a null out pointer still gets the
    // fault's code when one is set.
    return checkedHost(host, required);
}

HRESULT SimKvrServer::checkedHost(std::optional<LabHost>* host, std::initializer_list<const void*> required) const
{
    // With a null pointer the function returns before *host is filled. Callers may therefore
    // dereference the host only after S_OK.
    for (const void* p : required)
        if (!p)
            return E_POINTER;
    // Read again: the host may have changed while the fault's delay ran.
    *host = m_lab->host(m_host);
    return *host ? S_OK : RPC_S_SERVER_UNAVAILABLE_HR;
}

HRESULT SimKvrServer::notImplemented(const char* method)
{
    // The fault plays first, so a test can make even a reserved method wait or fail with a code
    // other than E_NOTIMPL.
    const HRESULT hr = enter(method);
    return hr != S_OK ? hr : E_NOTIMPL;
}

HRESULT SimKvrServer::saveFailed(const QString& error)
{
    SetErrorInfo(error);
    return E_FAIL;
}

HRESULT SimKvrServer::ProbeLegacyServer(const QString& server)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("ProbeLegacyServer", &h); hr != S_OK)
        return hr;
    // The configured probe result is itself the HRESULT of the call; the server argument plays no
    // part in it.
    return h->legacyProbe;
}

HRESULT SimKvrServer::GetInterfaceVersion(LONG* version)
{
    std::optional<LabHost> host;
    if (const HRESULT hr = enter("GetInterfaceVersion", &host, {version}); hr != S_OK)
        return hr;
    *version = host->interfaceVersion;
    return S_OK;
}

HRESULT SimKvrServer::Initialize(const QString& server, LONG* kind, QString* host, LONG reserved, BOOL* clustered,
    QString* ownerNode, DWORD* initFlags)
{
    std::optional<LabHost> h;
    // None of the out pointers is listed as required, so each is tested before use below. When
    // enter() fails they keep what the caller had in them; they are filled only when the answer is
    // init.result.
    if (const HRESULT hr = enter("Initialize", &h); hr != S_OK)
        return hr;
    // The out values come back even with a failure: the reconnect path
    // reads them without looking at the result.
    if (kind)
        *kind = h->init.kind;
    if (host)
        *host = h->computerName();
    if (clustered)
        *clustered = h->init.clustered ? 1 : 0;
    // A null clusterCurrentNode means the group has not moved, and init.ownerNode counts. With
    // ownerNode NODE1 and a null current node the answer is NODE1; once the current node is NODE2,
    // it is NODE2. The test is isNull(), so an empty but non-null string would count as a current
    // node.
    if (ownerNode) {
        // The owner is whichever node holds the group now.
        *ownerNode = !h->init.clustered      ? QString()
            : h->clusterCurrentNode.isNull() ? h->init.ownerNode
                                             : h->clusterCurrentNode;
    }
    if (initFlags)
        *initFlags = h->init.initFlags;
    return h->init.result;
}

HRESULT SimKvrServer::CheckClusterGroupOwner(const QString& server, const QString& ownerNode, QString* currentNode)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("CheckClusterGroupOwner", &h); hr != S_OK)
        return hr;
    // Without a cluster there is no owner to compare: the call succeeds and leaves *currentNode
    // untouched.
    if (!h->init.clustered)
        return S_OK;
    // This must follow the same rule as ownerNode in Initialize(). A client that passes back the
    // node it got there then sees S_OK until the group moves.
    const QString current = h->clusterCurrentNode.isNull() ? h->init.ownerNode : h->clusterCurrentNode;
    if (currentNode)
        *currentNode = current;
    // *currentNode is already set here, so the new owner comes along with
    // KVR_E_CLUSTER_GROUP_MOVED. An unknown (null) owner does not count as a move, and node names
    // are compared without regard to case.
    if (!current.isNull() && current.compare(ownerNode, Qt::CaseInsensitive) != 0)
        return KVR_E_CLUSTER_GROUP_MOVED;
    return S_OK;
}

HRESULT SimKvrServer::GetReportFolder(QString* path, QString* computer)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("GetReportFolder", &h, {path}); hr != S_OK)
        return hr;
    // The computer comes back even without a folder, for the set-up page.
    if (computer)
        *computer = h->reportFolderComputer;
    // Only path is required; computer may be null. With this code *path is left as the caller had
    // it.
    if (h->reportFolderPath.isEmpty())
        return KVR_E_NO_REPORT_FOLDER;
    *path = h->reportFolderPath;
    return S_OK;
}

HRESULT SimKvrServer::SetReportFolder(const QString& path)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("SetReportFolder", &h); hr != S_OK)
        return hr;
    // The computer stored with an earlier folder is kept; the host's computer name is used only
    // when none is stored yet.
    const QString computer = h->reportFolderComputer.isEmpty() ? h->computerName() : h->reportFolderComputer;
    QChar drive;
    QStringList parts;
    // At most 259 characters pass, which together with the terminating null make up the 260 of
    // Windows' MAX_PATH. SplitDrivePath() also yields the drive and the folder names used below,
    // so it has to run before the drive check.
    if (path.size() >= 260 || !SplitDrivePath(path, &drive, &parts)) {
        // Both values go into one arg() call, which replaces the markers in a single pass. With
        // chained calls, a typed path containing %2 would have the computer name put into it.
        SetErrorInfo(QStringLiteral("The path \"%1\" is not a valid folder path on computer %2. "
                                    "Enter a full path on one of its drives, such as C:\\Reports.")
                         .arg(path, computer));
        return E_INVALIDARG;
    }
    if (!h->hasDrive(drive)) {
        SetErrorInfo(QStringLiteral("Drive %1: does not exist on computer %2.").arg(drive).arg(computer));
        // Error 15 becomes 0x8007000F.
        return HRESULT_FROM_WIN32(15); // ERROR_INVALID_DRIVE
    }
    // The simulated path is mapped to a real local folder, which is created before the setting is
    // stored, so a path that cannot be created is not recorded. If the save fails afterwards, the
    // new folder stays on disk.
    const QString local = m_lab->localPathFor(m_host, path);
    if (local.isEmpty() || !QDir().mkpath(local)) {
        SetErrorInfo(QStringLiteral("Cannot create the folder %1 on computer %2.").arg(path, computer));
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    // The path is rebuilt from its parts rather than stored as typed, so its separators are
    // uniform: drive C with the parts Data and Reports gives C:\Data\Reports, and no parts at all
    // gives C:\.
    const QString stored = QString(drive) + QStringLiteral(":\\") + parts.join(QLatin1Char('\\'));
    QString error;
    const bool saved = m_lab->updateHost(
        m_host,
        [&](LabHost& host) {
            host.reportFolderPath = stored;
            host.reportFolderComputer = computer;
        },
        &error);
    return saved ? S_OK : saveFailed(error);
}

// First-version backups belong to the Exchange server they were taken of.
static bool OwnsOldBackups(const LabHost& h, const QString& server)
{
    // Without a record, or with one that names no server, the backups count as those of the host's
    // own name. Only the caller's name is trimmed, not the stored one.
    const QString owner = h.oldBackups && !h.oldBackups->serverName.isEmpty() ? h.oldBackups->serverName : h.name;
    return server.trimmed().compare(owner, Qt::CaseInsensitive) == 0;
}

HRESULT SimKvrServer::GetOldBackupInfo(const QString& server, KVR_OLD_BACKUP_INFO** info, LONG reserved)
{
    // Cleared before enter(), which can already return with a fault, so the caller finds null
    // after any failure. The other calls that hand out records do the same.
    if (info)
        *info = nullptr;
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("GetOldBackupInfo", &h, {info}); hr != S_OK)
        return hr;
    // No old backups, or those of another server, is not an error: the caller gets S_OK and a
    // default record carrying the name it asked for. The caller takes over the record, as nothing
    // here keeps the pointer.
    auto* record = new KVR_OLD_BACKUP_INFO;
    if (h->oldBackups && OwnsOldBackups(*h, server))
        *record = *h->oldBackups;
    if (record->serverName.isEmpty())
        record->serverName = server;
    *info = record;
    return S_OK;
}

HRESULT SimKvrServer::RenameOldBackups(const QString& server, KVR_OLD_BACKUP_INFO* info)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("RenameOldBackups", &h, {info}); hr != S_OK)
        return hr;
    // Tested before the owner, so repeating a finished rename succeeds whatever server is named.
    if (!h->oldBackups)
        return S_OK; // nothing left to rename
    if (!OwnsOldBackups(*h, server)) {
        SetErrorInfo(QStringLiteral("No Kovarin 1.0 backups of Exchange server %1 were found on computer %2.")
                         .arg(server, h->computerName()));
        return E_INVALIDARG;
    }
    QString error;
    // The record and the kind change in one update, so Initialize() does not go on announcing old
    // backups that are gone. Kinds other than the two tested stay as they are.
    const bool saved = m_lab->updateHost(
        m_host,
        [](LabHost& host) {
            host.oldBackups.reset();
            // With nothing left to rename the server reports its mode alone.
            if (host.init.kind == KVR_INIT_KIND_ESE_OLD_BACKUPS)
                host.init.kind = KVR_INIT_KIND_ESE;
            else if (host.init.kind == KVR_INIT_KIND_VSS_OLD_BACKUPS)
                host.init.kind = KVR_INIT_KIND_VSS;
        },
        &error);
    return saved ? S_OK : saveFailed(error);
}

QString ServedName(const LabHost& h)
{
    return h.exchange && !h.exchange->serverName.isEmpty() ? h.exchange->serverName : h.name;
}

namespace {

// Whether a host serves that Exchange server (see ServedName).
bool Serves(const LabHost& h, const QString& server)
{
    const QString s = server.trimmed();
    // Once the Exchange record names a server, only that name matches and the host's own name no
    // longer does. Otherwise either the lab name or the computer name will do.
    if (h.exchange && !h.exchange->serverName.isEmpty())
        return s.compare(h.exchange->serverName, Qt::CaseInsensitive) == 0;
    return s.compare(h.name, Qt::CaseInsensitive) == 0 || s.compare(h.computerName(), Qt::CaseInsensitive) == 0;
}

// The host serving that Exchange server: self first, then the lab's others.
std::optional<LabHost> FindServing(const Lab& lab, const LabHost& self, const QString& server)
{
    if (Serves(self, server))
        return self;
    // Names and hosts are read in separate calls, so a host can leave the lab in between; the
    // empty optional is then skipped. The first match in the order of hostNames() wins.
    for (const QString& name : lab.hostNames())
        if (std::optional<LabHost> h = lab.host(name); h && Serves(*h, server))
            return h;
    return std::nullopt;
}

// What this program writes into the records comes back empty from the server.
void ClearClientFields(KVR_STORAGE_GROUP& g)
{
    g.newSystemPath.clear();
    g.newLogPath.clear();
    g.newDrevlinDir.clear();
    g.systemMustShareLogDisk = 0;
    g.workMark = 0;
    for (KVR_DATABASE& db : g.databases) {
        db.newEdbPath.clear();
        db.newStmPath.clear();
        db.changed = 0;
        db.lunNumber = 0;
    }
}

// Meant for a copy about to be handed out, not for the lab's own record. It covers the groups and
// their databases through the overload above.
void ClearClientFields(KVR_EXCHANGE_INFO& info)
{
    info.newMtaDatabasePath.clear();
    info.newMtaRunDir.clear();
    for (KVR_SMTP_VSERVER& smtp : info.smtpServers)
        smtp.newDiskRoot.clear();
    for (KVR_STORAGE_GROUP& g : info.storageGroups)
        ClearClientFields(g);
}

// The host's catalogue; with dir, only the backups whose Drevlin file lies
// in it (groups left without backups are dropped).
KVR_DREVLIN_INFO* NewCatalogue(const LabHost& h, const QString& dir)
{
    // The caller owns the result and must release it with FreeDrevlinInfo() if it does not pass it
    // on.
    auto* info = new KVR_DREVLIN_INFO;
    info->serverName = h.exchange ? h.exchange->serverName : h.name;
    for (const LabCatalogueGroup& group : h.catalogue) {
        KVR_DREVLIN_SG sg;
        sg.name = group.name;
        // A backup without a Drevlin file cannot lie in any folder, so it appears only when dir is
        // empty.
        for (const LabBackup& b : group.backups)
            if (dir.isEmpty() || (!b.entry.drevlinFile.isEmpty() && WinPath::StartsWith(b.entry.drevlinFile, dir)))
                sg.backups.push_back(b.entry);
        // Without dir, groups that have no backups stay in the list. With dir, an empty groups
        // list is how the callers recognise that the folder holds nothing for this server.
        if (dir.isEmpty() || !sg.backups.empty())
            info->groups.push_back(std::move(sg));
    }
    return info;
}

// S_OK when the host's Exchange configuration is readable and it runs that
// server; else the failure with its error information.
HRESULT CheckServedExchange(const LabHost& h, const QString& server)
{
    // This has to come before Serves(), which would also accept a host without an Exchange record
    // by its own name. After S_OK the callers dereference h.exchange without a further test.
    if (!h.exchange) {
        SetErrorInfo(QStringLiteral("The Exchange configuration of computer %1 cannot be read.").arg(h.computerName()));
        return E_FAIL;
    }
    if (!Serves(h, server)) {
        SetErrorInfo(QStringLiteral("Exchange server %1 does not run on computer %2.").arg(server, h.computerName()));
        return E_FAIL;
    }
    return S_OK;
}

// The checks of a call about the host's Exchange server that takes a 0 or 1
// option (a request kind, a pass): the option, then the served server.
HRESULT CheckServedCall(const LabHost& h, const QString& server, LONG option, const char* unknownOption)
{
    if (option != 0 && option != 1) {
        // unknownOption is a printf format and must contain exactly one %ld, hence the cast to
        // long.
        SetErrorInfo(QString::asprintf(unknownOption, static_cast<long>(option)));
        return E_INVALIDARG;
    }
    return CheckServedExchange(h, server);
}

} // namespace

HRESULT SimKvrServer::Reserved7() { return notImplemented("Reserved7"); }

HRESULT SimKvrServer::Reserved8() { return notImplemented("Reserved8"); }

HRESULT SimKvrServer::GetExchangeInfo(
    const QString& server, KVR_EXCHANGE_INFO** info, LONG mode, KVR_DISK_LIST** disks, LONG reserved)
{
    if (info)
        *info = nullptr;
    if (disks)
        *disks = nullptr;
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("GetExchangeInfo", &h, {info, disks}); hr != S_OK)
        return hr;
    // mode is only checked to be 0 or 1; both values get the same answer.
    if (const HRESULT hr = CheckServedCall(*h, server, mode, "The Exchange information request %ld is not known.");
        hr != S_OK)
        return hr;
    // Copied from the host's record, so clearing the client's fields leaves the lab unchanged.
    auto* record = new KVR_EXCHANGE_INFO(*h->exchange);
    ClearClientFields(*record);
    auto* list = new KVR_DISK_LIST(h->disks);
    // Use and owner are reset on the copy as well: each disk goes out as not in use and with owner
    // group -1, whatever the lab holds. The two pointers are stored only after this, so the caller
    // gets both records or neither.
    for (KVR_DISK& d : list->disks) {
        d.inUse = 0;
        d.ownerGroup = -1;
    }
    *info = record;
    *disks = list;
    return S_OK;
}

HRESULT SimKvrServer::GetDrevlinInfo(
    const QString& server, KVR_DREVLIN_INFO** info, const QString& otherDrevlinDir, LONG forDirectoryList)
{
    if (info)
        *info = nullptr;
    std::optional<LabHost> self;
    if (const HRESULT hr = enter("GetDrevlinInfo", &self, {info}); hr != S_OK)
        return hr;
    // The typed folder is checked against the connected host, even though the catalogue may come
    // from another host found below.
    if (!otherDrevlinDir.isEmpty())
        if (const HRESULT hr = CheckTypedDrevlinDir(*self, otherDrevlinDir); hr != S_OK)
            return hr;
    const std::optional<LabHost> h = FindServing(*m_lab, *self, server);
    if (!h) {
        SetErrorInfo(QStringLiteral("No backups of Exchange server %1 are known on computer %2.")
                         .arg(server, self->computerName()));
        return E_FAIL;
    }
    KVR_DREVLIN_INFO* record = NewCatalogue(*h, otherDrevlinDir);
    // An empty catalogue is a failure only when a folder was given; without one the caller gets a
    // record that may have no groups. On the failure path the record has not been handed over, so
    // it must be freed here.
    if (!otherDrevlinDir.isEmpty() && record->groups.empty()) {
        FreeDrevlinInfo(record);
        SetErrorInfo(QStringLiteral("The folder %1 holds no backups of Exchange server %2.").arg(otherDrevlinDir, server));
        return E_FAIL;
    }
    *info = record;
    return S_OK;
}

HRESULT SimKvrServer::GetBackupDetail(const QString& drevlinFile, QString* backupServer, KVR_STORAGE_GROUP** detail,
    KVR_LOG_LIST** logs, KVR_LOG_FOLDER_LIST** logFolders, const QString& connectedServer)
{
    if (detail)
        *detail = nullptr;
    if (logs)
        *logs = nullptr;
    if (logFolders)
        *logFolders = nullptr;
    std::optional<LabHost> self;
    if (const HRESULT hr = enter("GetBackupDetail", &self, {backupServer, detail, logs, logFolders}); hr != S_OK)
        return hr;

    // Backups of another server can be listed here too (another Drevlin
    // directory), so the search goes on past this host's catalogue.
    for (const LabHost& h : selfThenOthers(*self)) {
        for (const LabCatalogueGroup& group : h.catalogue) {
            for (const LabBackup& b : group.backups) {
                // An empty name on either side must not match; otherwise an empty argument could
                // find a backup that has no Drevlin file.
                if (drevlinFile.isEmpty() || b.entry.drevlinFile.isEmpty() || !WinPath::Equal(b.entry.drevlinFile, drevlinFile))
                    continue;
                auto* sg = new KVR_STORAGE_GROUP;
                sg->name = group.name;
                // The group may be gone from the current configuration, or the host may have no
                // readable one. The detail then keeps its default values and the catalogue's group
                // name; otherwise the configured group replaces it completely.
                const KVR_STORAGE_GROUP* g = h.exchange ? FindNamed(h.exchange->storageGroups, group.name) : nullptr;
                if (g)
                    *sg = *g;
                ClearClientFields(*sg);
                // Set after the copy, which would overwrite it. g may be null here, for a group
                // that is no longer configured.
                sg->clustered = h.isClustered(g) ? 1 : 0;
                *backupServer = b.backupServer.isNull() ? ServedName(h) : b.backupServer;
                *detail = sg;
                *logs = new KVR_LOG_LIST(b.logs);
                *logFolders = new KVR_LOG_FOLDER_LIST(b.logFolders);
                // The first match ends the search, so a file listed on several hosts is answered
                // from this one if it is here.
                return S_OK;
            }
        }
    }
    SetErrorInfo(QStringLiteral("The Drevlin file %1 was not found on computer %2.").arg(drevlinFile, self->computerName()));
    return E_FAIL;
}

HRESULT SimKvrServer::Reserved14() { return notImplemented("Reserved14"); }

HRESULT SimKvrServer::Reserved16() { return notImplemented("Reserved16"); }

HRESULT SimKvrServer::Reserved17() { return notImplemented("Reserved17"); }

HRESULT SimKvrServer::Reserved21() { return notImplemented("Reserved21"); }

HRESULT SimKvrServer::Reserved22() { return notImplemented("Reserved22"); }

HRESULT SimKvrServer::Reserved23() { return notImplemented("Reserved23"); }

HRESULT SimKvrServer::QueryRestoreFreeSpace(const QString& tempFolder, const QString& logPath,
    const QString& drevlinFile, quint64* tempFreeKb, quint64* logFreeKb, LONG* mustHoldLogs)
{
    // The out values are set even when the call fails.
    for (quint64* kb : {tempFreeKb, logFreeKb})
        if (kb)
            *kb = 0;
    if (mustHoldLogs)
        *mustHoldLogs = 0;
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("QueryRestoreFreeSpace", &h, {tempFreeKb, logFreeKb, mustHoldLogs}); hr != S_OK)
        return hr;
    // A path that is not absolute and one on an unknown disk both end as an empty root, and so get
    // the same failure. The log path is checked first, so its error wins when both paths are
    // wrong.
    const QString logRoot = WinPath::IsAbsoluteDrivePath(logPath) ? h->diskRootOf(logPath) : QString();
    if (logRoot.isEmpty()) {
        SetErrorInfo(QStringLiteral("The transaction log path \"%1\" was not found on computer %2.")
                         .arg(logPath, h->computerName()));
        return KVR_E_RESTORE_LOG_PATH;
    }
    QString tempRoot;
    // The temporary folder is optional: an empty one succeeds and reports 0 KB free. One that is
    // given must lie on a disk of the host.
    if (!tempFolder.isEmpty()) {
        tempRoot = WinPath::IsAbsoluteDrivePath(tempFolder) ? h->diskRootOf(tempFolder) : QString();
        if (tempRoot.isEmpty()) {
            SetErrorInfo(QStringLiteral("The temporary folder \"%1\" was not found on computer %2.")
                             .arg(tempFolder, h->computerName()));
            return MakeHr(0x80070003); // ERROR_PATH_NOT_FOUND
        }
    }
    *tempFreeKb = tempRoot.isEmpty() ? 0 : h->freeKbOfRoot(tempRoot);
    *logFreeKb = h->freeKbOfRoot(logRoot);
    *mustHoldLogs = h->restoreLogFlag;
    return S_OK;
}

HRESULT SimKvrServer::QueryDrevlinFreeSpace(const QString& server, const QString& storageGroup, const QString& logPath,
    DWORD* logCount, quint64* freeKb, LONG pass)
{
    // The out values are set even when the call fails.
    if (logCount)
        *logCount = 0;
    if (freeKb)
        *freeKb = 0;
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("QueryDrevlinFreeSpace", &h, {logCount, freeKb}); hr != S_OK)
        return hr;
    // This check also guarantees that h->exchange is set, which the next step relies on. Passes 0
    // and 1 are measured alike.
    if (const HRESULT hr = CheckServedCall(*h, server, pass, "The free space check pass %ld is not known."); hr != S_OK)
        return hr;
    const KVR_STORAGE_GROUP* g = FindNamed(h->exchange->storageGroups, storageGroup);
    if (!g) {
        SetErrorInfo(QStringLiteral("Storage group \"%1\" was not found on Exchange server %2.").arg(storageGroup, server));
        return E_FAIL;
    }
    // The disk measured is the one of the group's configured Drevlin directory; the logPath
    // argument does not enter into it.
    const QString root = WinPath::IsAbsoluteDrivePath(g->drevlinDir) ? h->diskRootOf(g->drevlinDir) : QString();
    if (root.isEmpty()) {
        SetErrorInfo(QStringLiteral("The Drevlin directory \"%1\" of storage group %2 is not on a disk of computer %3.")
                         .arg(g->drevlinDir, g->name, h->computerName()));
        return E_FAIL;
    }
    // Outcomes are looked up by the lower-case group name, so entries must be stored under such
    // keys. A group without an entry gets the default pendingLogs of LabGroupOutcome.
    const auto outcome = h->outcomes.constFind(g->name.toLower());
    *logCount = outcome == h->outcomes.constEnd() ? LabGroupOutcome{}.pendingLogs : outcome->pendingLogs;
    *freeKb = h->freeKbOfRoot(root);
    // Each log takes 5 MB, and 1 MB stays free for the Drevlin file itself.
    const quint64 need = quint64(*logCount) * 5120 + 1024;
    // Exactly the needed space is enough. The count and the free space are already set, so the
    // caller has both figures with the low-space code too.
    return *freeKb < need ? KVR_E_DREVLIN_SPACE_LOW : S_OK;
}

HRESULT SimKvrServer::GetDrevlinInfoFromPath(
    const QString& server, const QString& drevlinDir, KVR_DREVLIN_INFO** info, LONG archiveMode)
{
    if (info)
        *info = nullptr;
    std::optional<LabHost> self;
    if (const HRESULT hr = enter("GetDrevlinInfoFromPath", &self, {info}); hr != S_OK)
        return hr;
    // Unlike in GetDrevlinInfo(), the folder is not optional here and is checked whatever it
    // contains.
    if (const HRESULT hr = CheckTypedDrevlinDir(*self, drevlinDir); hr != S_OK)
        return hr;
    const std::optional<LabHost> h = FindServing(*m_lab, *self, server);
    KVR_DREVLIN_INFO* record = h ? NewCatalogue(*h, drevlinDir) : nullptr;
    // A server nobody serves and a folder without its backups give the same failure, so record can
    // be null at this point.
    if (!record || record->groups.empty()) {
        FreeDrevlinInfo(record);
        SetErrorInfo(QStringLiteral("The folder %1 holds no backups of Exchange server %2.").arg(drevlinDir, server));
        return E_FAIL;
    }
    *info = record;
    return S_OK;
}

HRESULT SimKvrServer::Reserved29() { return notImplemented("Reserved29"); }

HRESULT SimKvrServer::RenameRestoreDrevlinDir(const QString& server, const QString& driveLetter, const QString& path)
{
    std::optional<LabHost> self;
    if (const HRESULT hr = enter("RenameRestoreDrevlinDir", &self); hr != S_OK)
        return hr;
    // The lab keeps no Drevlin directories of its own, so a well-formed
    // rename of a served server simply succeeds.
    const bool letter = driveLetter.size() == 1 && driveLetter.at(0).isLetter() && driveLetter.at(0).unicode() < 128;
    if (!letter || path.trimmed().isEmpty()) {
        SetErrorInfo(QStringLiteral("\"%1\" and \"%2\" do not name a Drevlin directory on a LUN.").arg(driveLetter, path));
        return E_INVALIDARG;
    }
    if (!FindServing(*m_lab, *self, server)) {
        SetErrorInfo(QStringLiteral("Computer %1 does not serve Exchange server %2.").arg(self->computerName(), server));
        return E_FAIL;
    }
    return S_OK;
}

HRESULT SimKvrServer::WriteReport(
    const QString& server, const QString& text, const QString& reportName, LONG kind, LONG status, LONG summary)
{
    if (const HRESULT hr = enter("WriteReport"); hr != S_OK)
        return hr;
    QString category;
    // The category becomes part of the report's location. RunCommand() looks for its source report
    // under "Backup", so that name must stay the same in both places.
    switch (kind) {
    case 1: category = QStringLiteral("Backup"); break;
    case 2: category = QStringLiteral("Restore"); break;
    case 3: category = QStringLiteral("Config"); break;
    default:
        SetErrorInfo(QStringLiteral("The report kind %1 is not known.").arg(kind));
        return E_INVALIDARG;
    }
    QString error;
    if (!m_lab->appendReport(m_host, category, server, reportName, text, &error)) {
        SetErrorInfo(error);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT SimKvrServer::Reserved45() { return notImplemented("Reserved45"); }

HRESULT SimKvrServer::Reserved46() { return notImplemented("Reserved46"); }

HRESULT SimKvrServer::RunCommand(
    const QString& server, const QString& reportName, const QString& path, const QString& arguments)
{
    std::optional<LabHost> self;
    if (const HRESULT hr = enter("RunCommand", &self); hr != S_OK)
        return hr;
    // Tested before anything is recorded, so a blank program leaves no entry in commandRuns.
    if (path.trimmed().isEmpty()) {
        SetErrorInfo(QStringLiteral("No program to run was given to computer %1.").arg(self->computerName()));
        return E_INVALIDARG;
    }
    // Recorded, never executed.
    LabCommandRun run;
    run.server = server;
    run.reportName = reportName;
    run.path = path;
    run.arguments = arguments;
    run.at = QDateTime::currentDateTime();
    QString error;
    // The run is stored before its report is copied, so it stays recorded even if the copy below
    // fails.
    if (!m_lab->updateHost(m_host, [&](LabHost& h) { h.commandRuns.push_back(run); }, &error))
        return saveFailed(error);

    // The run's report goes along, so it can be read on this computer.
    const std::optional<LabHost> source = FindServing(*m_lab, *self, server);
    // From here on, a missing source is no failure: without a serving host or a report file, the
    // recorded run alone makes the call succeed.
    if (!source)
        return S_OK;
    const QString from = m_lab->reportFile(source->name, QStringLiteral("Backup"), server, reportName, nullptr);
    if (from.isEmpty() || !QFileInfo(from).isFile())
        return S_OK;
    QFile in(from);
    // The copy goes under a category of its own, which keeps it apart from the source when this
    // host is also the one that serves the server.
    const QString to = m_lab->reportFile(m_host, QStringLiteral("Run Command"), server, reportName, &error);
    if (to.isEmpty())
        return saveFailed(error);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // copy leaves an earlier report intact.
    QSaveFile out(to);
    // The order matters: the target folder must exist before the output is opened, as QSaveFile
    // does not create it. The first step that fails skips the rest.
    if (!in.open(QIODevice::ReadOnly) || !QDir().mkpath(QFileInfo(to).path()) || !out.open(QIODevice::WriteOnly)
        || out.write(in.readAll()) < 0 || !out.commit()) {
        SetErrorInfo(QStringLiteral("The report %1.txt cannot be copied to computer %2.").arg(reportName, self->computerName()));
        return E_FAIL;
    }
    return S_OK;
}

HRESULT SimKvrServer::IsServiceInstalled(const QString& service, BOOL* installed)
{
    std::optional<LabHost> h;
    // A service the host does not have is a normal answer, S_OK with 0; failure codes are left to
    // the fault, the null pointer and the missing host.
    if (const HRESULT hr = enter("IsServiceInstalled", &h, {installed}); hr != S_OK)
        return hr;
    *installed = h->services.contains(service.trimmed(), Qt::CaseInsensitive) ? 1 : 0;
    return S_OK;
}

HRESULT SimKvrServer::Reserved52() { return notImplemented("Reserved52"); }

HRESULT SimKvrServer::CheckMigrationSpace(KVR_EXCHANGE_INFO* info, KVR_DISK_LIST* disks)
{
    return notImplemented("CheckMigrationSpace");
}
