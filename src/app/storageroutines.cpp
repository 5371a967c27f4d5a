// The frame's storage routines: the configuration records read in terms of
// disks and LUNs, and the space and folder checks made before a backup or a
// restore. Every path here is a path of the Exchange host.

#include "app/kovarinapp.h"
#include "app/mainframe.h"
#include "interfaces/kvrcodes.h"
#include "platform/win/messagebox.h"
#include "platform/win/winpath.h"
#include "ui/vldlistbox.h"

#include <algorithm>

namespace {

// The disk id of a local disk. The collecting routines leave it out, and GetDiskNameById refuses
// to look it up.
constexpr DWORD kNoDisk = KVR_DISK_ID_LOCAL;

// Each log takes 5 MB; 1 MB more stays for the Drevlin file itself.
quint64 KbNeededFor(quint64 logs) { return logs * 5120 + 1024; }

bool SameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A letter counts when DriveIndex accepts it with a colon added, so the rule for valid drives
// stays in WinPath.
bool IsDriveLetter(QChar c) { return WinPath::DriveIndex(QString(c) + QLatin1Char(':')) >= 0; }

bool IsSingleLetter(const QString& s) { return s.size() == 1 && IsDriveLetter(s.at(0)); }

// A root as the re-rooting compares it: longer roots end with a backslash,
// short ones stand for the root of their drive letter (none without one).
QString RerootForm(const QString& root)
{
    // More than three characters means a folder root and not a plain drive: "E:\Mnt" becomes
    // "E:\Mnt\". The short forms "E", "E:" and "E:\" all become "E:\", with the case of the letter
    // kept.
    if (root.size() > 3)
        return root.endsWith(QLatin1Char('\\')) ? root : root + QLatin1Char('\\');
    if (root.isEmpty() || !IsDriveLetter(root.at(0)))
        return QString();
    return QString(root.at(0)) + QStringLiteral(":\\");
}

// The volume a host path lies on: the disk holding it when the host's disk
// list knows one, else the root of its drive letter.
QString VolumeOf(const QString& path, const KVR_DISK_LIST* disks)
{
    const int index = FindDiskIndexForPath(path, disks);
    if (index >= 0)
        return disks->disks[size_t(index)].root;
    const int drive = WinPath::DriveIndex(path);
    if (drive >= 0)
        return QString(QChar(u'A' + drive)) + QStringLiteral(":\\");
    // With neither a known disk nor a drive letter, only the first character is left to compare;
    // an empty path gives an empty volume.
    return path.left(1);
}

} // namespace

// Lists each storage disk of the group once, in the order databases, log, system; the last two are
// added only when all is set. The output is emptied first, so a null group gives no ids and a
// count of 0.
void CMainFrame::CollectDiskIds(const KVR_STORAGE_GROUP* group, int& count, std::vector<DWORD>& ids, BOOL all)
{
    ids.clear();
    count = 0;
    if (!group)
        return;
    auto add = [&](DWORD id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    };
    for (const KVR_DATABASE& db : group->databases)
        if (db.edbDiskId != 0 && db.edbDiskId != kNoDisk)
            add(db.edbDiskId);
    if (all) {
        if (group->logDiskId != kNoDisk)
            add(group->logDiskId);
        if (group->systemDiskId != kNoDisk)
            add(group->systemDiskId);
    }
    count = int(ids.size());
}

// Makes the same selection as CollectDiskIds, but by root. Duplicates are dropped without regard
// to case, and empty roots are left out. Two volumes that share one disk id therefore give a
// single id there but two names here.
void CMainFrame::CollectLunNames(const KVR_STORAGE_GROUP* group, QStringList& names, BOOL all)
{
    names.clear();
    if (!group)
        return;
    auto add = [&](const QString& root) {
        if (!root.isEmpty() && !names.contains(root, Qt::CaseInsensitive))
            names << root;
    };
    for (const KVR_DATABASE& db : group->databases)
        if (db.edbDiskId != 0 && db.edbDiskId != kNoDisk)
            add(db.edbRoot);
    if (all) {
        if (group->logDiskId != kNoDisk)
            add(group->logRoot);
        if (group->systemDiskId != kNoDisk)
            add(group->systemRoot);
    }
}

void CMainFrame::GetLunDescription(const KVR_STORAGE_GROUP* group, int& image, QString& text)
{
    QStringList names;
    CollectLunNames(group, names, TRUE_);
    // No record says nothing sound about its layout.
    if (!group || group->invalidLayout) {
        image = 4;
        if (names.isEmpty()) {
            text = QStringLiteral("Invalid");
            return;
        }
        const QString list = QString::asprintf("Invalid %ls", qUtf16Printable(names.join(QStringLiteral(", "))));
        // The type slot is empty here, so the text starts with a space, as in " Invalid E:\, F:\".
        text = QString::asprintf("%ls %ls", qUtf16Printable(QString()), qUtf16Printable(list));
        return;
    }
    image = 1;
    QString type;
    // The first LUN speaks for the whole group, and a type other than VLD or LUN reads as VDISK.
    // Without LUN records the type stays empty.
    if (!group->luns.empty()) {
        switch (group->luns.front().lunType) {
        case KVR_LUN_VLD: type = QStringLiteral("VLD"); break;
        case KVR_LUN_LUN: type = QStringLiteral("LUN"); break;
        default: type = QStringLiteral("VDISK"); break;
        }
    }
    QStringList shown;
    for (const QString& name : std::as_const(names)) {
        // A root shared by databases and logs is in the list only once, so it appears once, in
        // brackets.
        const bool isLogRoot = !group->logRoot.isEmpty() && SameText(name, group->logRoot);
        shown << QString::asprintf(isLogRoot ? "[%ls]" : "%ls", qUtf16Printable(name));
    }
    text = QString::asprintf("%ls %ls", qUtf16Printable(type), qUtf16Printable(shown.join(QStringLiteral(", "))));
}

// Forwards to the free function of the same name; the leading :: is needed because the member's
// name hides it. Null info gives an empty list. The count is handed back both through setCount and
// as the result.
int CMainFrame::GroupBackupSets(const KVR_EXCHANGE_INFO* info, int& setCount, std::vector<BackupSet>& sets)
{
    sets = info ? ::GroupBackupSets(*info) : std::vector<BackupSet>{};
    setCount = int(sets.size());
    return setCount;
}

// On failure name holds "Unknown", so a caller can show it without testing the result. When
// several volumes share the id, the first one in the list gives the name.
BOOL CMainFrame::GetDiskNameById(DWORD diskId, const KVR_DISK_LIST* disks, QString& name)
{
    name = QStringLiteral("Unknown");
    if (diskId == kNoDisk || !disks)
        return 0;
    for (const KVR_DISK& disk : disks->disks) {
        if (disk.diskId == diskId) {
            name = disk.root;
            return TRUE_;
        }
    }
    return 0;
}

// Moves a path from one root to another: "E:\Db\priv.edb" taken from "E:\" to "F:\Mnt" gives
// "F:\Mnt\Db\priv.edb". Whenever the result is 0, out is empty. A path that would exceed
// kMaxHostPath is refused and not cut.
BOOL CMainFrame::RerootPath(const QString& path, const QString& oldRoot, const QString& newRoot, QString& out)
{
    out.clear();
    // With a bare letter on both sides only the first character is replaced. The length cannot
    // change then, so testing the old path is enough.
    if (IsSingleLetter(oldRoot) && IsSingleLetter(newRoot)) {
        if (WinPath::DriveIndex(path) != WinPath::DriveIndex(oldRoot + QLatin1Char(':')) || path.size() > kMaxHostPath)
            return 0;
        out = newRoot + path.mid(1);
        return TRUE_;
    }
    // A mix such as "E" and "F:\Mnt" also ends up here, and RerootForm brings both sides to one
    // shape. An empty form means there is no usable root.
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
        // Both roots end with a backslash, so the remainder joins on without one being added or
        // lost.
        result = to + path.mid(from.size());
    }
    if (result.size() > kMaxHostPath)
        return 0;
    out = result;
    return TRUE_;
}

// Lists the other volumes that carry the same disk id, each in the form " <F:\>;". The volume
// asked about is left out of its own list. A null disk list or an index out of range gives an
// empty text.
void CMainFrame::GetDiskGroupPeers(int diskIndex, const KVR_DISK_LIST* disks, QString& peers)
{
    peers.clear();
    if (!disks || diskIndex < 0 || size_t(diskIndex) >= disks->disks.size())
        return;
    const DWORD id = disks->disks[size_t(diskIndex)].diskId;
    for (size_t i = 0; i < disks->disks.size(); ++i)
        if (int(i) != diskIndex && disks->disks[i].diskId == id)
            peers += QStringLiteral(" <") + disks->disks[i].root + QStringLiteral(">;");
}

// Refills the list box from the disk list and sets firstRoot to the first listed storage volume
// that can take data, or leaves it empty when there is none. Without a list box or a disk list the
// call ends early, before the warning about too few LUNs.
void CMainFrame::FillLunListBox(const KVR_DISK_LIST* disks, CVLDListBox* list, QString& firstRoot, BOOL showTags,
                                BOOL warnFewLuns)
{
    if (list) {
        list->clear();
        // The rows' tooltips read the list their data indexes.
        list->SetDiskList(disks);
    }
    firstRoot.clear();
    if (!disks || !list)
        return;
    const CKovarinApp* app = AfxGetApp();
    const bool allowLocal = app && app->m_bAllowMoveToLocalDisk;
    // Counts storage volumes before any are skipped, because the warning at the end is about how
    // many exist and not about how many can be chosen.
    int storageDisks = 0;
    for (size_t i = 0; i < disks->disks.size(); ++i) {
        const KVR_DISK& disk = disks->disks[i];
        if (disk.onStorage)
            ++storageDisks;
        // The setting that allows moves to a local disk also lets volumes in use into the list,
        // not just the local ones further down.
        if (disk.inUse && !allowLocal)
            continue;
        const QString& root = disk.root;
        QString text;
        if (disk.onStorage) {
            // The (N/A) formats take only the root and ignore the second argument, which
            // printf-style formatting permits. The other two put the empty second argument after
            // the root and so end with a space. A VLD reads (N/A) even when it is marked usable.
            const char* format = nullptr;
            if (disk.usableDestination) {
                format = disk.lunType == KVR_LUN_VLD   ? "VLD %ls (N/A)"
                         : disk.lunType == KVR_LUN_LUN ? "LUN %ls %ls"
                                                       : "VDISK %ls %ls";
            } else {
                format = disk.lunType == KVR_LUN_VLD   ? "VLD %ls (N/A)"
                         : disk.lunType == KVR_LUN_LUN ? "LUN %ls (N/A)"
                                                       : "VDISK %ls (N/A)";
            }
            text = QString::asprintf(format, qUtf16Printable(root), qUtf16Printable(QString()));
            if (showTags) {
                if (disk.farlink)
                    text += QStringLiteral(" (F/L)");
                if (disk.systemFiles)
                    text += QStringLiteral(" (SYS)");
                if (disk.mountPointRoot)
                    text += QStringLiteral(" (MPRoot)");
            }
            QString peers;
            GetDiskGroupPeers(int(i), disks, peers);
            text += peers;
            // A VLD cannot take data, so it is never offered first.
            if (firstRoot.isEmpty() && disk.usableDestination && disk.lunType != KVR_LUN_VLD)
                firstRoot = root;
        } else {
            if (!allowLocal)
                continue;
            text = QString::asprintf("Local %ls", qUtf16Printable(root));
            if (!disk.usableDestination)
                text += QStringLiteral(" (N/A)");
        }
        auto* item = new QListWidgetItem(text, list);
        // Skipped volumes make the row number differ from the position in the disk list, so the
        // row stores that position. It has a meaning only together with the same list.
        item->setData(Qt::UserRole, int(i));
    }
    if (warnFewLuns && storageDisks < 2)
        KvrMessageBox(QStringLiteral("The minimum number of Data Quellos LUNs to run Kovarin is two. Please create "
                                     "more LUNs using Corvath, then re-run Configuration Wizard."));
}

// Checks that the Drevlin directories of the selected groups have room for a backup. The selected
// vector runs parallel to the group list, and a missing entry counts as not selected. A group
// whose directory is on its log LUN gets the server's own verdict; the others are summed per
// shared LUN. Lack of space is noted in result and checking goes on, while a failed cluster check
// or a user who chooses to stop ends it at once with 0.
BOOL CMainFrame::CheckDrevlinFreeSpace(const std::vector<DWORD>& selected, DWORD& logCount,
                                       const KVR_EXCHANGE_INFO* info)
{
    logCount = 0;
    if (!CheckClusterGroup())
        return 0;
    if (!info)
        return TRUE_;
    // The call may reconnect and replace the server; this check keeps its own.
    const ComPtr<IKvrServer> server = m_pServer;
    const QString serverName = info->serverName.isEmpty() ? m_strServerName : info->serverName;
    const auto& groups = info->storageGroups;
    const size_t n = groups.size();
    auto isSelected = [&](size_t g) { return g < selected.size() && selected[g] != 0; };

    // One query; false when the user chose to stop after a failure.
    auto query = [&](const KVR_STORAGE_GROUP& g, LONG pass, DWORD& logs, quint64& free, HRESULT& hr) {
        logs = 0;
        free = 0;
        hr = server->QueryDrevlinFreeSpace(serverName, g.name, g.logPath, &logs, &free, pass);
        // Low space is an answer and not a failure here: it is left in hr for the caller to judge,
        // and the question about continuing is asked only for other errors.
        if (SUCCEEDED(hr) || hr == KVR_E_DREVLIN_SPACE_LOW)
            return true;
        ShowServerError(QStringLiteral("Failed to get free disk space information for Drevlin directory."), hr);
        return KvrMessageBox(QStringLiteral("Do you want to continue the backup?"), MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
    auto spaceLowOwnVerdict = [&](quint64 free, const QString& dir) {
        KvrMessageBox(QString::asprintf("There is only %llu KB free disk space available for the Drevlin directory "
                                        "%ls, and it is not enough to complete Kovarin backup.\n\nPlease expand "
                                        "current volume, or re-run Configuration Wizard to set the Drevlin directory "
                                        "to a different volume.",
                                        static_cast<unsigned long long>(free), qUtf16Printable(dir)),
                      MB_OK | MB_ICONEXCLAMATION);
    };
    // The server's own verdict for a group whose Drevlin directory lies on
    // its log LUN; false when the user chose to stop.
    auto checkOnLogLun = [&](const KVR_STORAGE_GROUP& g, BOOL& result) {
        DWORD logs = 0;
        quint64 free = 0;
        HRESULT hr = S_OK;
        // The pass value is 0 for a directory on the log LUN and 1 for a directory on a LUN of its
        // own.
        if (!query(g, 0, logs, free, hr))
            return false;
        if (hr == KVR_E_DREVLIN_SPACE_LOW) {
            spaceLowOwnVerdict(free, g.drevlinDir);
            result = 0;
        }
        return true;
    };

    BOOL result = TRUE_;
    // Marks the groups already dealt with, since the inner loop handles later groups on the same
    // LUN ahead of their turn.
    std::vector<char> done(n, 0);
    for (size_t g = 0; g < n; ++g) {
        if (done[g])
            continue;
        done[g] = 1;
        if (!isSelected(g))
            continue;
        const KVR_STORAGE_GROUP& group = groups[g];
        // A missing directory fails the check without ending it, so one run can report several
        // such groups.
        if (group.drevlinDir.isEmpty()) {
            KvrMessageBox(QString::asprintf("The Drevlin directory of storage group %ls is not set, so its free disk "
                                            "space cannot be checked.\n\nPlease re-run Configuration Wizard to set "
                                            "the Drevlin directory of this storage group.",
                                            qUtf16Printable(group.name)),
                          MB_OK | MB_ICONEXCLAMATION);
            result = 0;
            continue;
        }
        const QString lunRoot = group.drevlinRoot;
        if (SameText(lunRoot, group.logRoot)) {
            if (!checkOnLogLun(group, result))
                return 0;
            continue;
        }

        // A Drevlin LUN of its own: every selected group whose Drevlin
        // directory lies on it copies its logs there. The sum is kept wide:
        // the server's counts could wrap a DWORD and pass the test.
        logCount = 0;
        quint64 lunLogs = 0;
        quint64 lunFree = 0;
        bool spaceShown = false;
        // Starts at g, whose done mark is already set, hence the exception for h equal to g. If
        // groups 0 and 2 share a LUN, the turn of group 0 handles both and the outer loop then
        // skips group 2.
        for (size_t h = g; h < n; ++h) {
            if ((h != g && done[h]) || !isSelected(h))
                continue;
            const KVR_STORAGE_GROUP& peer = groups[h];
            // A group without a directory is refused at its own turn.
            if (peer.drevlinDir.isEmpty() || !SameText(peer.drevlinRoot, lunRoot))
                continue;
            done[h] = 1;
            // Unlike group g, a peer on this LUN may also keep its logs there. It then gets the
            // log LUN check and stays out of the sum.
            if (SameText(peer.drevlinRoot, peer.logRoot)) {
                if (!checkOnLogLun(peer, result))
                    return 0;
                continue;
            }
            DWORD logs = 0;
            quint64 free = 0;
            HRESULT hr = S_OK;
            if (!query(peer, 1, logs, free, hr))
                return 0;
            // Each answer describes the same LUN, so a later value replaces the earlier one and is
            // not added to it.
            if (SUCCEEDED(hr) || hr == KVR_E_DREVLIN_SPACE_LOW)
                lunFree = free;
            if (hr == KVR_E_DREVLIN_SPACE_LOW) {
                KvrMessageBox(QString::asprintf(
                                  "There is only %llu KB free disk space available for the Drevlin directory %ls, and "
                                  "it is not enough for copying %lu logs to this directory.\n\nPlease expand current "
                                  "volume, or re-run Configuration Wizard to set the Drevlin directory to a different "
                                  "volume.",
                                  static_cast<unsigned long long>(free), qUtf16Printable(peer.drevlinDir),
                                  static_cast<unsigned long>(logs)),
                              MB_OK | MB_ICONEXCLAMATION);
                result = 0;
                spaceShown = true;
            }
            lunLogs += logs;
            // The caller's count stops at the largest DWORD instead of wrapping.
            logCount = DWORD(std::min<quint64>(lunLogs, 0xFFFFFFFFu));
        }
        // Groups can fit one by one and still not fit together. Two groups of 1000 logs need
        // 5121024 KB each, but 2000 * 5120 + 1024 = 10241024 KB as a pair, so 6000000 KB free
        // fails only here. The test is skipped when a single group has already been reported,
        // which avoids a second message for the same LUN.
        if (!spaceShown && lunFree != 0 && lunFree < KbNeededFor(lunLogs)) {
            KvrMessageBox(QString::asprintf("There is only %llu KB free disk space available for the Drevlin "
                                            "directory %ls, and it is not enough for copying totally %lu logs to this "
                                            "directory.\n\nPlease expand current volume, or re-run Configuration "
                                            "Wizard to set the Drevlin directory to a different volume, or select "
                                            "less storage groups to backup at this time.",
                                            static_cast<unsigned long long>(lunFree), qUtf16Printable(group.drevlinDir),
                                            static_cast<unsigned long>(lunLogs)),
                          MB_OK | MB_ICONEXCLAMATION);
            result = 0;
        }
    }
    return result;
}

// Refuses a temporary folder that is too short, is a drive root, has no valid drive letter, or
// lies on the volume of one of the databases. In VSS and Exchange 5.5 mode nothing is tested, as
// CheckRestoreFreeSpace does not use the folder in those modes either.
BOOL CMainFrame::CheckRestoreTempPath(const KVR_STORAGE_GROUP* detail, const QString& tempFolder,
                                      const KVR_DISK_LIST* disks)
{
    if (m_bVssMode || m_bExchange55)
        return TRUE_;
    auto refuse = [](const char* text) {
        KvrMessageBox(QString::fromLatin1(text));
        return 0;
    };
    if (tempFolder.size() < 3)
        return refuse("Invalid temporary path for restore.");
    if (WinPath::IsDriveRoot(WinPath::Normalized(tempFolder)) || tempFolder.endsWith(QLatin1Char(':')))
        return refuse("Cannot specify a root of drive as temporary path for restore.");
    if (WinPath::DriveIndex(tempFolder) < 0)
        return refuse("Invalid temporary path drive for restore.");
    // Without the group's details there are no database volumes to compare, so the folder passes
    // on its form alone.
    if (!detail)
        return TRUE_;
    const QString tempVolume = VolumeOf(tempFolder, disks);
    for (const KVR_DATABASE& db : detail->databases) {
        if (db.edbPath.isEmpty())
            continue;
        if (WinPath::Equal(VolumeOf(db.edbPath, disks), tempVolume))
            return refuse("Temporary path cannot be under the same LUN as the database LUN.");
    }
    return TRUE_;
}

// Checks the room for the logs a restore copies. In normal mode the backup's logs go to the
// temporary folder and the subsequent ones to the log volume; in snapshot mode, meaning VSS or
// Exchange 5.5, the log volume takes them directly. When the group's details are missing, the user
// decides whether to go on.
BOOL CMainFrame::CheckRestoreFreeSpace(const KVR_STORAGE_GROUP* detail, const QString& tempFolder,
                                       const QString& drevlinFile, const KVR_LOG_LIST* logs, DWORD subsequentLogs,
                                       DWORD restoreKind)
{
    if (!CheckClusterGroup())
        return 0;
    auto askToContinue = [] {
        return KvrMessageBox(QStringLiteral("Do you want to continue the restore operation?"),
                             MB_YESNO | MB_ICONQUESTION) == IDYES
            ? TRUE_
            : 0;
    };
    if (!detail)
        return askToContinue();
    if (detail->logPath.isEmpty()) {
        KvrMessageBox(m_bExchange55
                          ? QStringLiteral("Failed to get transaction log path for the database(s).\n\nInvalid backup "
                                           "data set for current Exchange server. You cannot use this backup to "
                                           "restore the database(s), as the Directory or Information Store might be "
                                           "renamed after the backup.")
                          : QStringLiteral("Failed to get transaction log path for this storage group.\n\nInvalid "
                                           "backup data set for current Exchange server. You cannot use this backup "
                                           "to restore this storage group, as the storage group might be renamed "
                                           "after the backup."));
        return 0;
    }

    const bool snapshotMode = m_bVssMode || m_bExchange55;
    quint64 tempFree = 0;
    quint64 logFree = 0;
    LONG flag = 0;
    // Snapshot mode has no use for a temporary folder, so an empty name is sent and tempFree is
    // not tested below.
    const HRESULT hr = m_pServer->QueryRestoreFreeSpace(snapshotMode ? QString() : tempFolder, detail->logPath,
                                                        drevlinFile, &tempFree, &logFree, &flag);
    if (FAILED(hr)) {
        ShowServerError(QStringLiteral("Failed to get temporary or transaction log path free disk space information."),
                        hr);
        // These two codes end the restore without a question; after any other failure the user may
        // choose to continue.
        if (hr == KVR_E_RESTORE_LOG_PATH || hr == MakeHr(0x80070003))
            return 0;
        return askToContinue();
    }

    // A null list counts as no logs, which still needs 1024 KB. With 10 logs the folder must have
    // 10 * 5120 + 1024 = 52224 KB free.
    const quint64 logCount = logs ? quint64(logs->paths.size()) : 0;
    if (!snapshotMode && tempFree < KbNeededFor(logCount)) {
        KvrMessageBox(QString::asprintf("There is only %llu KB free disk space available for the temp directory %ls, "
                                        "and it is not enough for copying %lu logs to this directory.\n\nPlease "
                                        "select a different temporary directory for restore.",
                                        static_cast<unsigned long long>(tempFree), qUtf16Printable(tempFolder),
                                        static_cast<unsigned long>(logCount)),
                      MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // The number of logs that land on the log volume. With 4 subsequent logs and 10 in the backup
    // it is 4 in normal mode, 14 in snapshot mode with restoreKind 0, and 10 in snapshot mode with
    // any other kind.
    const quint64 placed = !snapshotMode ? quint64(subsequentLogs)
                           : restoreKind == 0 ? quint64(subsequentLogs) + logCount
                                              : logCount;
    // Decides whether too little room refuses the restore or only brings a warning. In VSS mode it
    // refuses for any kind other than 0, and for kind 0 when the server left flag at 0. In the
    // other modes it refuses only when both kind and flag are 0.
    const bool mustHold = m_bVssMode ? (restoreKind != 0 || flag == 0) : (restoreKind == 0 && flag == 0);
    if (mustHold) {
        if (logFree < KbNeededFor(placed)) {
            KvrMessageBox(QString::asprintf("There is only %llu KB free disk space available for the logs at %ls, and "
                                            "it is not enough for copying %ld logs to this directory for restore "
                                            "operation.\n\nPlease try to make more free disk space available for the "
                                            "log volume.",
                                            static_cast<unsigned long long>(logFree), qUtf16Printable(detail->logPath),
                                            static_cast<long>(placed)),
                          MB_OK | MB_ICONEXCLAMATION);
            return 0;
        }
        return TRUE_;
    }
    // Here only a floor of 1024 KB is tested, the amount KbNeededFor gives for no logs, and the
    // restore goes on after the warning.
    if (logFree < 1024) {
        KvrMessageBox(QString::asprintf("There is only %llu KB free disk space available for the logs at %ls, and it "
                                        "is not enough for restore operation.\n\nPlease try to make more free disk "
                                        "space available for the log volume.",
                                        static_cast<unsigned long long>(logFree), qUtf16Printable(detail->logPath)),
                      MB_OK | MB_ICONWARNING);
    }
    return TRUE_;
}

// The meaning of the result depends on disks. Without a list it is the drive index of the path;
// with one it is the disk id of the matching storage volume. A null path, a path that matches
// nothing, and a match that is not on the storage give -1.
int PathGetDriveNumber_UniqueID(const QString& path, const KVR_DISK_LIST* disks)
{
    // An empty path that is not null passes this test without a message, and it ends at -1 as
    // well.
    if (path.isNull()) {
        KvrMessageBox(QStringLiteral("Invalid input (NULL pointer) for PathGetDriveNumber_UniqueID."));
        return -1;
    }
    // Short paths ("E", "E:", "E:\") stand for the root of their drive letter.
    const bool shortPath = path.size() <= 3;
    const int drive = shortPath ? (path.isEmpty() ? -1 : WinPath::DriveIndex(QString(path.at(0)) + QLatin1Char(':')))
                                : WinPath::DriveIndex(path);
    if (!disks)
        return drive;
    for (const KVR_DISK& disk : disks->disks) {
        // Short paths are matched by drive number, while a longer one must equal a whole root. A
        // file below a root does not match here; FindDiskIndexForPath serves that case.
        const bool match = shortPath ? drive >= 0 && disk.driveNumber == DWORD(drive)
                                     : !disk.root.isEmpty() && WinPath::Equal(path, disk.root);
        if (match)
            return disk.onStorage ? int(disk.diskId) : -1;
    }
    return -1;
}

// Gives the position in the disk list of the volume that holds the path, or -1 for a null list or
// an empty path. The roots are gathered in list order with none left out, so a position among them
// is also an index into disks->disks; skipping an entry would shift the result.
int FindDiskIndexForPath(const QString& path, const KVR_DISK_LIST* disks)
{
    if (!disks || path.isEmpty())
        return -1;
    QStringList roots;
    for (const KVR_DISK& disk : disks->disks)
        roots << disk.root;
    return WinPath::LongestPrefix(path, roots);
}
