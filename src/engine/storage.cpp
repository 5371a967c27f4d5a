/*
 * Answers storage questions about an Exchange host from its configuration records and decides
 * whether a backup or a restore has the room it needs. One walk over a group's disks feeds both
 * the disk-id and the LUN-name lists, and the LUN text is built on the latter. Paths are matched
 * to disks by longest root, which the temporary-folder check uses to compare volumes. The backup
 * check is an object that visits the selected groups, asks the server and adds up logs per Drevlin
 * LUN, showing boxes as it goes; the restore checks return their boxes instead. Sizes are in KB
 * throughout.
 */
#include "engine/storage.h"

#include "engine/servererror.h"
#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrcodes.h"
#include "platform/win/messagebox.h"
#include "platform/win/winpath.h"

#include <algorithm>

namespace {

constexpr DWORD kNoDisk = KVR_DISK_ID_LOCAL;
constexpr unsigned kRefusal = MB_OK | MB_ICONEXCLAMATION;
constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION;

// Each log takes 5 MB; 1 MB more stays for the Drevlin file itself.
quint64 KbNeededFor(quint64 logs) { return logs * 5120 + 1024; }

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The colon turns the character into a drive such as "E:", so WinPath alone decides what counts as
// a letter.
bool IsDriveLetter(QChar c) { return WinPath::DriveIndex(QString(c) + QLatin1Char(':')) >= 0; }

bool IsSingleLetter(const QString& s) { return s.size() == 1 && IsDriveLetter(s.at(0)); }

// A root as the re-rooting compares it: longer roots end with a backslash,
// short ones stand for the root of their drive letter (none without one).
QString RerootForm(const QString& root)
{
    // The closing backslash keeps a prefix test honest: "E:\mnt\" does not match "E:\mnt2\a.edb",
    // while "E:\mnt" would.
    if (root.size() > 3)
        return root.endsWith(QLatin1Char('\\')) ? root : root + QLatin1Char('\\');
    // "E", "E:" and "E:\" all come out as "E:\". An empty result tells RerootPath to refuse.
    if (root.isEmpty() || !IsDriveLetter(root.at(0)))
        return QString();
    return QString(root.at(0)) + QStringLiteral(":\\");
}

// The volume a host path lies on: the disk holding it when the host's disk
// list knows one, else the root of its drive letter.
QString VolumeOf(const QString& path, const KVR_DISK_LIST* disks)
{
    // An index of 0 or more also proves that disks is not null, since the search gives -1 without
    // a list; the access below relies on that.
    const int index = FindDiskIndexForPath(path, disks);
    if (index >= 0)
        return disks->disks[size_t(index)].root;
    const int drive = WinPath::DriveIndex(path);
    if (drive >= 0)
        return QString(QChar(u'A' + drive)) + QStringLiteral(":\\");
    // With neither a known disk nor a drive, the first character stands for the volume; an empty
    // path gives an empty one.
    return path.left(1);
}

// The disks a group uses, as the collections walk them: each database's
// EDB disk (ids 0 and -1 skipped), then with all the log and system disks
// (-1 skipped).
template <class Visit>
void WalkGroupDisks(const KVR_STORAGE_GROUP& group, bool all, Visit visit)
{
    // A disk shared by several databases, or by databases and logs, is visited once for each use,
    // so the visitors themselves drop duplicates.
    for (const KVR_DATABASE& db : group.databases)
        if (db.edbDiskId != 0 && db.edbDiskId != kNoDisk)
            visit(db.edbDiskId, db.edbRoot);
    if (!all)
        return;
    if (group.logDiskId != kNoDisk)
        visit(group.logDiskId, group.logRoot);
    if (group.systemDiskId != kNoDisk)
        visit(group.systemDiskId, group.systemRoot);
}

// The box for a failed server call; read at once, while the thread still
// holds the call's error information.
StorageBox ServerErrorBox(const QString& text, HRESULT hr) { return {text + decodeLastServerError(hr), kRefusal}; }

// --- the Drevlin check's walk ---------------------------------------------

class DrevlinWalk {
public:
    // The groups, the selection, the show function and logCount are held by reference, so the
    // caller's objects must outlive the walk. The server name in the Exchange record wins over the
    // connection's, which serves when the record has none.
    DrevlinWalk(const StorageConnection& connection, const std::vector<DWORD>& selected,
                const KVR_EXCHANGE_INFO& info, const StorageShow& show, DWORD& logCount)
        : m_server(connection.server),
          m_serverName(info.serverName.isEmpty() ? connection.serverName : info.serverName),
          m_groups(info.storageGroups), m_selected(selected), m_show(show), m_logCount(logCount),
          m_done(m_groups.size(), 0)
    {
    }

    // False when the user chose to stop after a failed query; the verdict
    // is then a refusal whatever came before.
    bool run()
    {
        for (size_t g = 0; g < m_groups.size(); ++g) {
            if (m_done[g])
                continue;
            // Marked before the selection test, so checkOwnLun has to let its own first group
            // through in spite of the mark.
            m_done[g] = 1;
            if (!isSelected(g))
                continue;
            const KVR_STORAGE_GROUP& group = m_groups[g];
            if (group.drevlinDir.isEmpty()) {
                refuse(QString::asprintf("The Drevlin directory of storage group %ls is not set, so its free disk "
                                         "space cannot be checked.\n\nPlease re-run Configuration Wizard to set the "
                                         "Drevlin directory of this storage group.",
                                         qUtf16Printable(group.name)));
                // Goes on after a refusal, so one run shows the user the problems of the later
                // groups too.
                continue;
            }
            // The two roots decide who judges: on a shared LUN the server's verdict stands alone,
            // on a separate one the logs of all groups copying there must also fit together.
            const bool goOn = SameText(group.drevlinRoot, group.logRoot) ? checkOnLogLun(group) : checkOwnLun(g);
            if (!goOn)
                return false;
        }
        return true;
    }

    bool passed() const { return m_passed; }

private:
    // Room and SpaceLow are the server's answers. Failed is a query error the user chose to pass
    // over, Stop one where the user declined to go on.
    enum class Answer { Room, SpaceLow, Failed, Stop };

    bool isSelected(size_t g) const { return g < m_selected.size() && m_selected[g] != 0; }

    void refuse(const QString& text)
    {
        m_show({text, kRefusal});
        // Nothing sets this back to true, so a single refusal decides the verdict however the
        // later groups fare.
        m_passed = false;
    }

    // One query. A failure is shown and the user asked whether to go on.
    Answer query(const KVR_STORAGE_GROUP& g, LONG pass, DWORD& logs, quint64& free)
    {
        // Cleared first so that a failed call which writes nothing adds no logs to the caller's
        // sum.
        logs = 0;
        free = 0;
        const HRESULT hr = m_server->QueryDrevlinFreeSpace(m_serverName, g.name, g.logPath, &logs, &free, pass);
        // Tested ahead of the general result so that low space counts as an answer and does not
        // reach the error box and the question below.
        if (hr == KVR_E_DREVLIN_SPACE_LOW)
            return Answer::SpaceLow;
        if (SUCCEEDED(hr))
            return Answer::Room;
        m_show(ServerErrorBox(QStringLiteral("Failed to get free disk space information for Drevlin directory."), hr));
        // A Yes leaves m_passed as it was: a query that failed but was passed over does not by
        // itself refuse the backup.
        const bool goOn = m_show({QStringLiteral("Do you want to continue the backup?"), kQuestion}) == IDYES;
        return goOn ? Answer::Failed : Answer::Stop;
    }

    // The server's own verdict for a group whose Drevlin directory lies on
    // its log LUN.
    bool checkOnLogLun(const KVR_STORAGE_GROUP& g)
    {
        DWORD logs = 0;
        quint64 free = 0;
        const Answer answer = query(g, 0, logs, free);
        if (answer == Answer::SpaceLow)
            refuse(QString::asprintf("There is only %llu KB free disk space available for the Drevlin directory %ls, "
                                     "and it is not enough to complete Kovarin backup.\n\nPlease expand current "
                                     "volume, or re-run Configuration Wizard to set the Drevlin directory to a "
                                     "different volume.",
                                     static_cast<unsigned long long>(free), qUtf16Printable(g.drevlinDir)));
        // True even after a refusal, as the value says whether to go on with the walk, not whether
        // the group passed.
        return answer != Answer::Stop;
    }

    // A Drevlin LUN of its own: every selected group whose Drevlin directory
    // lies on it copies its logs there. The sum is kept wide: the server's
    // counts could wrap a DWORD and pass the test.
    bool checkOwnLun(size_t first)
    {
        const KVR_STORAGE_GROUP& group = m_groups[first];
        m_logCount = 0;
        quint64 lunLogs = 0;
        quint64 lunFree = 0;
        bool spaceShown = false;
        // Starting at first is enough: run has already marked all the groups before it.
        for (size_t h = first; h < m_groups.size(); ++h) {
            if ((h != first && m_done[h]) || !isSelected(h))
                continue;
            const KVR_STORAGE_GROUP& peer = m_groups[h];
            // A group without a directory is refused at its own turn.
            if (peer.drevlinDir.isEmpty() || !SameText(peer.drevlinRoot, group.drevlinRoot))
                continue;
            m_done[h] = 1;
            // Possible for a later peer but not for the first group, which run sends here because
            // its two roots differ. Such a peer gets the server's verdict, and its logs stay out
            // of this LUN's sum.
            if (SameText(peer.drevlinRoot, peer.logRoot)) {
                if (!checkOnLogLun(peer))
                    return false;
                continue;
            }
            DWORD logs = 0;
            quint64 free = 0;
            const Answer answer = query(peer, 1, logs, free);
            if (answer == Answer::Stop)
                return false;
            // The peers share one LUN, so the free figures are not added up: the latest answered
            // query counts, and a failed one leaves the earlier figure in place.
            if (answer != Answer::Failed)
                lunFree = free;
            if (answer == Answer::SpaceLow) {
                refuse(QString::asprintf("There is only %llu KB free disk space available for the Drevlin directory "
                                         "%ls, and it is not enough for copying %lu logs to this directory.\n\nPlease "
                                         "expand current volume, or re-run Configuration Wizard to set the Drevlin "
                                         "directory to a different volume.",
                                         static_cast<unsigned long long>(free), qUtf16Printable(peer.drevlinDir),
                                         static_cast<unsigned long>(logs)));
                // Holds back the box about the total below, so the user is not told twice that
                // this LUN is short.
                spaceShown = true;
            }
            lunLogs += logs;
            // Brought up to date inside the loop, so a stop at a later peer leaves the caller the
            // sum so far. The wide sum is capped instead of wrapping: 0x100000001 logs are handed
            // out as 0xFFFFFFFF.
            m_logCount = DWORD(std::min<quint64>(lunLogs, 0xFFFFFFFFu));
        }
        // Catches groups that fit one by one but not together. With 1,000,000 KB free, 100 logs
        // need 513,024 KB and 150 need 769,024 KB, yet the 250 together need 1,281,024 KB and are
        // refused. A free figure of 0 skips the test, as when every query for this LUN failed.
        if (!spaceShown && lunFree != 0 && lunFree < KbNeededFor(lunLogs))
            refuse(QString::asprintf("There is only %llu KB free disk space available for the Drevlin directory %ls, "
                                     "and it is not enough for copying totally %lu logs to this directory.\n\nPlease "
                                     "expand current volume, or re-run Configuration Wizard to set the Drevlin "
                                     "directory to a different volume, or select less storage groups to backup at "
                                     "this time.",
                                     static_cast<unsigned long long>(lunFree), qUtf16Printable(group.drevlinDir),
                                     static_cast<unsigned long>(lunLogs)));
        return true;
    }

    const ComPtr<IKvrServer> m_server;
    const QString m_serverName;
    const std::vector<KVR_STORAGE_GROUP>& m_groups;
    const std::vector<DWORD>& m_selected;
    const StorageShow& m_show;
    DWORD& m_logCount;
    // One mark per group, so that a group handled as a peer is not checked again at its own turn.
    // It must stay declared after m_groups: members are initialised in declaration order and its
    // size comes from there.
    std::vector<char> m_done;
    bool m_passed = true;
};

} // namespace

// Ids keep the order in which they are first met. Databases on disks 7, 7 and 9 with logs on 7 and
// the system path on 12 give 7, 9, 12 with all, and 7, 9 without. A null group gives an empty list
// and a count of 0.
void CollectDiskIds(const KVR_STORAGE_GROUP* group, int& count, std::vector<DWORD>& ids, BOOL all)
{
    ids.clear();
    count = 0;
    if (!group)
        return;
    WalkGroupDisks(*group, all, [&](DWORD id, const QString&) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    });
    count = int(ids.size());
}

void CollectLunNames(const KVR_STORAGE_GROUP* group, QStringList& names, BOOL all)
{
    names.clear();
    if (!group)
        return;
    WalkGroupDisks(*group, all, [&](DWORD, const QString& root) {
        // Roots that differ just in case are one LUN, shown in the spelling met first. A disk
        // without a root is left out here, though CollectDiskIds still lists its id.
        if (!root.isEmpty() && !names.contains(root, Qt::CaseInsensitive))
            names << root;
    });
}

void GetLunDescription(const KVR_STORAGE_GROUP* group, int& image, QString& text)
{
    QStringList names;
    // Works for a null group too: the list is then empty and the text below is plain "Invalid".
    CollectLunNames(group, names, TRUE_);
    // No record says nothing sound about its layout.
    if (!group || group->invalidLayout) {
        image = 4;
        if (names.isEmpty()) {
            text = QStringLiteral("Invalid");
            return;
        }
        const QString list = QString::asprintf("Invalid %ls", qUtf16Printable(names.join(QStringLiteral(", "))));
        text = QString::asprintf("%ls %ls", qUtf16Printable(QString()), qUtf16Printable(list));
        return;
    }
    image = 1;
    QString type;
    if (!group->luns.empty()) {
        // The first LUN's type stands for the whole group, and a value other than the two named is
        // shown as VDISK. Without LUN records the type stays empty.
        switch (group->luns.front().lunType) {
        case KVR_LUN_VLD: type = QStringLiteral("VLD"); break;
        case KVR_LUN_LUN: type = QStringLiteral("LUN"); break;
        default: type = QStringLiteral("VDISK"); break;
        }
    }
    QStringList shown;
    for (const QString& name : std::as_const(names)) {
        const bool isLogRoot = !group->logRoot.isEmpty() && SameText(name, group->logRoot);
        shown << QString::asprintf(isLogRoot ? "[%ls]" : "%ls", qUtf16Printable(name));
    }
    text = QString::asprintf("%ls %ls", qUtf16Printable(type), qUtf16Printable(shown.join(QStringLiteral(", "))));
}

int GroupBackupSets(const KVR_EXCHANGE_INFO* info, int& setCount, std::vector<BackupSet>& sets)
{
    // The grouping itself is done by the one-argument overload; a null record counts as one
    // without sets.
    sets = info ? GroupBackupSets(*info) : std::vector<BackupSet>{};
    setCount = int(sets.size());
    return setCount;
}

BOOL GetDiskNameById(DWORD diskId, const KVR_DISK_LIST* disks, QString& name)
{
    name = QStringLiteral("Unknown");
    // The local id is turned away before the search, as disks in the list may carry it and the
    // first of them would lend its root to all the others.
    if (diskId == kNoDisk || !disks)
        return 0;
    for (const KVR_DISK& disk : disks->disks) {
        // Several disks can share an id, as GetDiskGroupPeers expects; the first in list order
        // gives the name.
        if (disk.diskId == diskId) {
            name = disk.root;
            return TRUE_;
        }
    }
    return 0;
}

BOOL RerootPath(const QString& path, const QString& oldRoot, const QString& newRoot, QString& out)
{
    // Cleared before path is read, so out must not be the same string as path or either root.
    out.clear();
    if (IsSingleLetter(oldRoot) && IsSingleLetter(newRoot)) {
        // With two bare letters just the first character changes: "E" to "F" turns "E:\db\a.edb"
        // into "F:\db\a.edb". The length stays the same, so checking the input's length is enough.
        if (WinPath::DriveIndex(path) != WinPath::DriveIndex(oldRoot + QLatin1Char(':')) || path.size() > kMaxHostPath)
            return 0;
        out = newRoot + path.mid(1);
        return TRUE_;
    }
    const QString from = RerootForm(oldRoot);
    const QString to = RerootForm(newRoot);
    if (from.isEmpty() || to.isEmpty())
        return 0;

    QString result;
    if (SameText(path, from.chopped(1))) {
        // The root itself, written without its backslash: so is the result,
        // except that a drive root keeps it ("F:" alone would be relative).
        result = to.size() > 3 ? to.chopped(1) : to;
    } else {
        // Only at the front, and only once: a root holds a colon, so a second
        // one inside the path means the path is not what it seems.
        if (!path.startsWith(from, Qt::CaseInsensitive) || path.indexOf(from, 1, Qt::CaseInsensitive) >= 0)
            return 0;
        // Both forms end with a backslash, so the join needs none: moving "E:\mnt\db\a.edb" from
        // "E:\mnt" to "F" gives "F:\" plus "db\a.edb".
        result = to + path.mid(from.size());
    }
    // The result is built aside and checked before it is handed out, so a refusal leaves out empty
    // rather than holding a path that is too long.
    if (result.size() > kMaxHostPath)
        return 0;
    out = result;
    return TRUE_;
}

void GetDiskGroupPeers(int diskIndex, const KVR_DISK_LIST* disks, QString& peers)
{
    peers.clear();
    if (!disks || diskIndex < 0 || size_t(diskIndex) >= disks->disks.size())
        return;
    const DWORD id = disks->disks[size_t(diskIndex)].diskId;
    for (size_t i = 0; i < disks->disks.size(); ++i)
        if (int(i) != diskIndex && disks->disks[i].diskId == id)
            peers += QStringLiteral(" <") + disks->disks[i].root + QStringLiteral(">;");
}

int PathGetDriveNumber_UniqueID(const QString& path, const KVR_DISK_LIST* disks, std::optional<StorageBox>& refusal)
{
    refusal.reset();
    // A null string is refused, but an empty one is not: it counts as a short path without a drive
    // and gives -1 with no box.
    if (path.isNull()) {
        refusal = StorageBox{QStringLiteral("Invalid input (NULL pointer) for PathGetDriveNumber_UniqueID."), MB_OK};
        return -1;
    }
    // Short paths ("E", "E:", "E:\") stand for the root of their drive letter.
    const bool shortPath = path.size() <= 3;
    const int drive = shortPath ? (path.isEmpty() ? -1 : WinPath::DriveIndex(QString(path.at(0)) + QLatin1Char(':')))
                                : WinPath::DriveIndex(path);
    if (!disks)
        return drive;
    for (const KVR_DISK& disk : disks->disks) {
        // A long path must equal a disk's root; one lying below it does not match, unlike in
        // FindDiskIndexForPath. The test for drive >= 0 comes first because -1 turned into a DWORD
        // would be 0xFFFFFFFF and could equal a stored number.
        const bool match = shortPath ? drive >= 0 && disk.driveNumber == DWORD(drive)
                                     : !disk.root.isEmpty() && WinPath::Equal(path, disk.root);
        // The first match ends the search, even when it is a local disk and the answer is -1.
        if (match)
            return disk.onStorage ? int(disk.diskId) : -1;
    }
    return -1;
}

int FindDiskIndexForPath(const QString& path, const KVR_DISK_LIST* disks)
{
    if (!disks || path.isEmpty())
        return -1;
    QStringList roots;
    for (const KVR_DISK& disk : disks->disks)
        roots << disk.root;
    return WinPath::LongestPrefix(path, roots);
}

bool CheckDrevlinFreeSpace(const StorageConnection& connection, const std::vector<DWORD>& selected, DWORD& logCount,
                           const KVR_EXCHANGE_INFO* info, const StorageShow& show)
{
    logCount = 0;
    if (!connection.server)
        return false;
    // Without a record there are no groups to check, so the backup may go ahead; a missing server,
    // tested first, refuses.
    if (!info)
        return true;
    DrevlinWalk walk(connection, selected, *info, show, logCount);
    // The walk has to run before passed() means anything. A stop refuses on its own, whatever was
    // found until then.
    return walk.run() && walk.passed();
}

std::optional<StorageBox> CheckRestoreTempPath(const StorageConnection& connection, const KVR_STORAGE_GROUP* detail,
                                               const QString& tempFolder, const KVR_DISK_LIST* disks)
{
    // In these modes the folder goes unchecked, in step with CheckRestoreFreeSpace, which then
    // sends the server an empty one.
    if (connection.vssMode || connection.exchange55)
        return std::nullopt;
    auto refusal = [](const char* text) { return StorageBox{QString::fromLatin1(text), MB_OK}; };
    if (tempFolder.size() < 3)
        return refusal("Invalid temporary path for restore.");
    if (WinPath::IsDriveRoot(WinPath::Normalized(tempFolder)) || tempFolder.endsWith(QLatin1Char(':')))
        return refusal("Cannot specify a root of drive as temporary path for restore.");
    if (WinPath::DriveIndex(tempFolder) < 0)
        return refusal("Invalid temporary path drive for restore.");
    if (!detail)
        return std::nullopt;
    const QString tempVolume = VolumeOf(tempFolder, disks);
    for (const KVR_DATABASE& db : detail->databases) {
        if (db.edbPath.isEmpty())
            continue;
        if (WinPath::Equal(VolumeOf(db.edbPath, disks), tempVolume))
            return refusal("Temporary path cannot be under the same LUN as the database LUN.");
    }
    return std::nullopt;
}

StorageVerdict CheckRestoreFreeSpace(const StorageConnection& connection, const KVR_STORAGE_GROUP* detail,
                                     const QString& tempFolder, const QString& drevlinFile, const KVR_LOG_LIST* logs,
                                     DWORD subsequentLogs, DWORD restoreKind)
{
    StorageVerdict verdict;
    // Adds to the boxes already collected and ends the check: callers return its result at once.
    auto refused = [&verdict](const QString& text, unsigned flags) {
        verdict.boxes.push_back({text, flags});
        verdict.passed = false;
        return verdict;
    };
    auto askToContinue = [&verdict] {
        verdict.question = StorageBox{QStringLiteral("Do you want to continue the restore operation?"), kQuestion};
        return verdict;
    };
    if (!connection.server) {
        verdict.passed = false;
        return verdict;
    }
    // Without the group's record there is no log path to ask about, so the user decides.
    if (!detail)
        return askToContinue();
    if (detail->logPath.isEmpty())
        return refused(connection.exchange55
                           ? QStringLiteral("Failed to get transaction log path for the database(s).\n\nInvalid "
                                            "backup data set for current Exchange server. You cannot use this backup "
                                            "to restore the database(s), as the Directory or Information Store might "
                                            "be renamed after the backup.")
                           : QStringLiteral("Failed to get transaction log path for this storage group.\n\nInvalid "
                                            "backup data set for current Exchange server. You cannot use this backup "
                                            "to restore this storage group, as the storage group might be renamed "
                                            "after the backup."),
                       MB_OK);

    const bool snapshotMode = connection.vssMode || connection.exchange55;
    quint64 tempFree = 0;
    quint64 logFree = 0;
    LONG flag = 0;
    const HRESULT hr = connection.server->QueryRestoreFreeSpace(snapshotMode ? QString() : tempFolder,
                                                                detail->logPath, drevlinFile, &tempFree, &logFree,
                                                                &flag);
    if (FAILED(hr)) {
        const StorageBox error = ServerErrorBox(
            QStringLiteral("Failed to get temporary or transaction log path free disk space information."), hr);
        // These two results, the second being the Windows code for a path not found, refuse
        // outright. Any other failure leaves the free space unknown, and the user may still go on.
        if (hr == KVR_E_RESTORE_LOG_PATH || hr == MakeHr(0x80070003))
            return refused(error.text, error.flags);
        verdict.boxes.push_back(error);
        return askToContinue();
    }

    // A missing log list counts as no logs; the temporary folder must then still have the 1024 KB
    // that KbNeededFor adds. With 20 logs it needs 103,424 KB.
    const quint64 logCount = logs ? quint64(logs->paths.size()) : 0;
    if (!snapshotMode && tempFree < KbNeededFor(logCount))
        return refused(QString::asprintf("There is only %llu KB free disk space available for the temp directory "
                                         "%ls, and it is not enough for copying %lu logs to this directory.\n\n"
                                         "Please select a different temporary directory for restore.",
                                         static_cast<unsigned long long>(tempFree), qUtf16Printable(tempFolder),
                                         static_cast<unsigned long>(logCount)),
                       kRefusal);
    // Logs bound for the log volume. With 10 subsequent logs and 20 in the list, a restore through
    // the temporary folder places 10, as the 20 were counted against that folder. In snapshot mode
    // kind 0 places all 30 and other kinds the 20.
    const quint64 placed = !snapshotMode ? quint64(subsequentLogs)
                           : restoreKind == 0 ? quint64(subsequentLogs) + logCount
                                              : logCount;
    const bool mustHold = connection.vssMode ? (restoreKind != 0 || flag == 0) : (restoreKind == 0 && flag == 0);
    if (mustHold) {
        if (logFree < KbNeededFor(placed))
            return refused(QString::asprintf("There is only %llu KB free disk space available for the logs at %ls, "
                                             "and it is not enough for copying %ld logs to this directory for "
                                             "restore operation.\n\nPlease try to make more free disk space "
                                             "available for the log volume.",
                                             static_cast<unsigned long long>(logFree),
                                             qUtf16Printable(detail->logPath), static_cast<long>(placed)),
                           kRefusal);
        return verdict;
    }
    // When the room is not a firm condition, too little of it earns a warning and the check still
    // passes. The limit equals what KbNeededFor asks for no logs at all.
    if (logFree < 1024)
        verdict.boxes.push_back({QString::asprintf("There is only %llu KB free disk space available for the logs at "
                                                   "%ls, and it is not enough for restore operation.\n\nPlease try "
                                                   "to make more free disk space available for the log volume.",
                                                   static_cast<unsigned long long>(logFree),
                                                   qUtf16Printable(detail->logPath)),
                                 MB_OK | MB_ICONWARNING});
    return verdict;
}
