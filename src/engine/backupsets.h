#pragma once
// Backup sets: storage groups whose LUN records share a volume key are
// snapshotted together. The backup view, the worker and the job
// description all group through these routines, so they always agree.
// Nothing here writes to the configuration record.

#include "interfaces/kvrexchange.h"
#include "interfaces/kvrrequests.h"

#include <memory>
#include <vector>

// The most backup sets one operation may hold.
constexpr int KVR_MAX_BACKUP_SETS = 4;

// Indexes into KVR_EXCHANGE_INFO::storageGroups.
using BackupSet = std::vector<int>;

// The full sets: groups sharing a volume key, transitively. Sets come in
// the order of their first group, each set in the order of discovery.
std::vector<BackupSet> GroupBackupSets(const KVR_EXCHANGE_INFO& info);

// A set of one run: the selected groups of one full set.
struct RunSet {
    BackupSet groups;
    int fullSetIndex = -1;
};

// The run sets of a selection (one flag per storage group, non-zero =
// selected; missing flags count as not selected), in full-set order. Full
// sets with no selected group give no run set.
std::vector<RunSet> SelectBackupSets(const std::vector<BackupSet>& fullSets, const std::vector<DWORD>& selection);

// True when the run set holds only some groups of its full set, so the
// server must be told about the whole set with a component request.
bool IsPartialSet(const RunSet& runSet, const std::vector<BackupSet>& fullSets);

// The request that describes a whole full set for a partly selected run
// set: the server name from the configuration, the run's settings copied
// (retention, verify after backup, truncated logs, deletion, naming,
// up-to-the-minute, Farlink, mount-point switch, mount directory, throttle,
// management group), verification computer, report name, log verification
// and run-command left empty, and the names of every group of the set.
// E_FAIL without a configuration or for an empty set (the caller posts
// "Unexpected group count error."); *out is null on failure.
HRESULT BuildComponentRequest(const KVR_EXCHANGE_INFO* info, const KVR_BACKUP_REQUEST& request,
                              const BackupSet& fullSet, std::unique_ptr<KVR_BACKUP_REQUEST>* out);

// The refusal shown when a selection forms more run sets than one
// operation may hold; empty when the count is allowed.
QString TooManyBackupSetsText(int runSetCount);
