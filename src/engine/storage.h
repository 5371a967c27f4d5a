#pragma once
// The configuration records read in storage terms: the disks and LUNs a
// storage group uses, a path moved from one disk root to another, and the
// space and folder checks made before a backup or a restore. Every path is
// a path of the Exchange host; none is ever looked up on this machine.
// Nothing here shows a window: the checks hand back the boxes the user must
// see, and the callers show them.

#include "engine/backupsets.h"
#include "interfaces/ikvrserver.h"
#include "interfaces/kvrexchange.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct KVR_LOG_LIST;

// A box for the user: its text and its message-box flags (MB_...).
struct StorageBox {
    QString text;
    unsigned flags = 0;
    friend bool operator==(const StorageBox&, const StorageBox&) = default;
};

// Shows a box and gives the button pressed. A check that asks mid-way
// goes through it for every box, so the user sees them in the order the
// check meets them.
using StorageShow = std::function<int(const StorageBox&)>;

// What a check decided: the boxes to show in order, then the Yes/No
// question, when there is one, whose Yes passes; without one, passed.
struct StorageVerdict {
    std::vector<StorageBox> boxes;
    std::optional<StorageBox> question;
    bool passed = true;
};

// The connected server as the checks see it. The caller runs the cluster
// check first, as that may reconnect and replace the server; the checks
// keep their own reference. A check that must ask a missing server refuses
// without a box.
struct StorageConnection {
    ComPtr<IKvrServer> server;
    QString serverName;
    bool vssMode = false;
    bool exchange55 = false;
};

// The longest host path a routine hands out; a longer result is refused.
constexpr int kMaxHostPath = 359;

// The distinct disk ids of the group's databases (0 and -1 skipped), in
// database order; with all, then the log and system disk ids.
void CollectDiskIds(const KVR_STORAGE_GROUP* group, int& count, std::vector<DWORD>& ids, BOOL all);
// The same walk over the LUN roots (compared without case).
void CollectLunNames(const KVR_STORAGE_GROUP* group, QStringList& names, BOOL all);
// The group's LUN text for the trees: image 4 and "Invalid..." for an
// invalid layout, else 1 and "<type> <root>, [<log root>], ...".
void GetLunDescription(const KVR_STORAGE_GROUP* group, int& image, QString& text);
// The full backup sets of the record (the engine's one grouping); any
// number of sets. Returns the count.
int GroupBackupSets(const KVR_EXCHANGE_INFO* info, int& setCount, std::vector<BackupSet>& sets);
// FALSE and "Unknown" for id -1, no list or no such disk; else the root.
BOOL GetDiskNameById(DWORD diskId, const KVR_DISK_LIST* disks, QString& name);
// Moves a path from one disk root to another: the old root is replaced
// once, at the front, compared without case. FALSE when the path does not
// start with the old root, holds it a second time, or the result would be
// longer than kMaxHostPath; out is then "".
BOOL RerootPath(const QString& path, const QString& oldRoot, const QString& newRoot, QString& out);
// " <root>;" for every other disk with the same disk id, in list order.
void GetDiskGroupPeers(int diskIndex, const KVR_DISK_LIST* disks, QString& peers);

// The drive number (0..25) of a host path, or with a disk list the disk id
// of the storage-system disk it names (-1 for none or a local disk). A null
// path gives -1 and the refusal to show.
int PathGetDriveNumber_UniqueID(const QString& path, const KVR_DISK_LIST* disks, std::optional<StorageBox>& refusal);
// The index of the disk whose root the path lies at or below (the longest
// such root, without case), -1 for none.
int FindDiskIndexForPath(const QString& path, const KVR_DISK_LIST* disks);

// Before a backup: the Drevlin directories of the selected groups have room
// for their logs. selected holds one flag per storage group (missing = not
// selected); logCount gets the logs summed for the last Drevlin LUN of its
// own (at most 0xFFFFFFFF). Every box goes through show, and a failed query
// asks there whether to go on. False refuses.
bool CheckDrevlinFreeSpace(const StorageConnection& connection, const std::vector<DWORD>& selected, DWORD& logCount,
                           const KVR_EXCHANGE_INFO* info, const StorageShow& show);
// Before a restore: the temporary folder is usable and not on a LUN the
// restore overwrites; the refusal, or none. Volumes are decided from the
// host's disk list (the longest root the path lies under); without one, by
// drive.
std::optional<StorageBox> CheckRestoreTempPath(const StorageConnection& connection, const KVR_STORAGE_GROUP* detail,
                                               const QString& tempFolder, const KVR_DISK_LIST* disks = nullptr);
// Before a restore: room for the logs. restoreKind 1 = point-in-time,
// 0 = up-to-the-minute.
StorageVerdict CheckRestoreFreeSpace(const StorageConnection& connection, const KVR_STORAGE_GROUP* detail,
                                     const QString& tempFolder, const QString& drevlinFile, const KVR_LOG_LIST* logs,
                                     DWORD subsequentLogs, DWORD restoreKind);
