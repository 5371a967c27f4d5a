/*
 * Partitions the configuration's storage groups into sets linked by common volumes, then narrows
 * those sets to what one run selected. The indexes made by GroupBackupSets flow through everything
 * else: SelectBackupSets filters them and remembers which full set each run set came from,
 * IsPartialSet compares the two, and BuildComponentRequest turns a full set back into group names.
 * Indexes and full sets therefore hold only for the configuration they were computed from.
 */
#include "engine/backupsets.h"

namespace {

// Compares every pair of LUNs and stops at the first equal key; a group without LUNs shares with
// nothing and ends up in a set of its own.
bool shareVolume(const KVR_STORAGE_GROUP& a, const KVR_STORAGE_GROUP& b)
{
    for (const KVR_SG_LUN& x : a.luns) {
        for (const KVR_SG_LUN& y : b.luns) {
            if (x.volumeKey == y.volumeKey)
                return true;
        }
    }
    return false;
}

} // namespace

std::vector<BackupSet> GroupBackupSets(const KVR_EXCHANGE_INFO& info)
{
    const auto& groups = info.storageGroups;
    const int count = int(groups.size());
    // Our own marks: the record may be shared with a view or another worker.
    std::vector<char> placed(groups.size(), 0);
    std::vector<BackupSet> sets;

    // Depth first, so each set lists its groups in the order of discovery;
    // an explicit stack keeps deep chains off the call stack.
    struct Frame {
        int group;
        int next;
    };
    for (int g = 0; g < count; ++g) {
        if (placed[g])
            continue;
        placed[g] = 1;
        // The braces make a one-element list holding g; parentheses would make g zeros.
        BackupSet set{g};
        std::vector<Frame> stack{{g, 0}};
        while (!stack.empty()) {
            // This reference must not be used after the push_back below, which may reallocate the
            // stack.
            Frame& top = stack.back();
            if (top.next >= count) {
                stack.pop_back();
                continue;
            }
            // Each frame resumes where it stopped. If group 0 shares with 3, and 3 with 1, frame 0
            // passes over 1, finds 3, and frame 3 then finds 1: the sets are {0, 3, 1} and {2}.
            const int h = top.next++;
            if (placed[h] || !shareVolume(groups[top.group], groups[h]))
                continue;
            placed[h] = 1;
            set.push_back(h);
            stack.push_back({h, 0});
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

std::vector<RunSet> SelectBackupSets(const std::vector<BackupSet>& fullSets, const std::vector<DWORD>& selection)
{
    std::vector<RunSet> runSets;
    for (size_t s = 0; s < fullSets.size(); ++s) {
        RunSet run;
        run.fullSetIndex = int(s);
        for (int g : fullSets[s]) {
            if (g >= 0 && size_t(g) < selection.size() && selection[size_t(g)] != 0)
                run.groups.push_back(g);
        }
        if (!run.groups.empty())
            runSets.push_back(std::move(run));
    }
    return runSets;
}

bool IsPartialSet(const RunSet& runSet, const std::vector<BackupSet>& fullSets)
{
    if (runSet.fullSetIndex < 0 || size_t(runSet.fullSetIndex) >= fullSets.size())
        return false;
    // Comparing sizes is enough because SelectBackupSets only drops groups from the full set;
    // fullSets must be the same list it was given.
    return runSet.groups.size() != fullSets[size_t(runSet.fullSetIndex)].size();
}

HRESULT BuildComponentRequest(const KVR_EXCHANGE_INFO* info, const KVR_BACKUP_REQUEST& request,
                              const BackupSet& fullSet, std::unique_ptr<KVR_BACKUP_REQUEST>* out)
{
    out->reset();
    if (!info || fullSet.empty())
        return E_FAIL;
    // Every index is checked before anything is built, so a bad one leaves *out null.
    for (int g : fullSet) {
        if (g < 0 || size_t(g) >= info->storageGroups.size())
            return E_FAIL;
    }

    auto component = std::make_unique<KVR_BACKUP_REQUEST>();
    component->exchangeServer = info->serverName;
    component->retentionValue = request.retentionValue;
    component->retentionRule = request.retentionRule;
    component->verifyAfterBackup = request.verifyAfterBackup;
    component->skipTruncatedLogs = request.skipTruncatedLogs;
    component->deleteOlderBackups = request.deleteOlderBackups;
    component->naming = request.naming;
    component->noRetainUpToMinute = request.noRetainUpToMinute;
    component->updateFarlink = request.updateFarlink;
    component->noMountPointSwitch = request.noMountPointSwitch;
    component->mountPointDir = request.mountPointDir;
    component->throttleIoCount = request.throttleIoCount;
    component->managementGroup = request.managementGroup;
    for (int g : fullSet)
        component->groupNames.append(info->storageGroups[size_t(g)].name);
    *out = std::move(component);
    return S_OK;
}

QString TooManyBackupSetsText(int runSetCount)
{
    if (runSetCount <= KVR_MAX_BACKUP_SETS)
        return QString();
    return QString::asprintf("The selected storage groups form %d backup sets. One operation can back up at most %d "
                             "backup sets; please select fewer storage groups.",
                             runSetCount, KVR_MAX_BACKUP_SETS);
}
