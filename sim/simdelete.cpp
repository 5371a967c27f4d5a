// What the host could delete by rule, from its catalogue. The lists hold
// exactly what DeleteBackups (simoperations) chooses from: the snapshot
// backups of each management group, oldest first. The lab keeps no
// snapshots of restores or of Drevlin LUNs apart from the backups, so those
// lists stay empty.

#include "interfaces/kvrdelete.h"
#include "platform/win/winpath.h"
#include "sim/simkvrserver.h"

#include <memory>

namespace {

constexpr quint32 kListCount = 4; // Standard, Daily, Weekly, Monthly

// Storage groups whose LUN records share a volume key are one set: the
// server snapshots them together.
std::vector<std::vector<size_t>> GroupSets(const std::vector<KVR_STORAGE_GROUP>& groups)
{
    const auto share = [&](size_t a, size_t b) {
        for (const KVR_SG_LUN& x : groups[a].luns)
            for (const KVR_SG_LUN& y : groups[b].luns)
                if (x.volumeKey == y.volumeKey)
                    return true;
        return false;
    };
    std::vector<char> placed(groups.size(), 0);
    std::vector<std::vector<size_t>> sets;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (placed[g])
            continue;
        placed[g] = 1;
        std::vector<size_t> set{g};
        for (size_t i = 0; i < set.size(); ++i) {
            for (size_t h = 0; h < groups.size(); ++h) {
                if (!placed[h] && share(set[i], h)) {
                    placed[h] = 1;
                    set.push_back(h);
                }
            }
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

std::vector<KVR_SNAPSHOT_NAME_LIST> ListsOf(const LabCatalogueGroup* cat)
{
    std::vector<KVR_SNAPSHOT_NAME_LIST> lists(kListCount);
    if (!cat)
        return lists;
    for (const LabBackup& b : cat->backups) {
        if (b.entry.kind != KVR_BACKUP_LOG_FOLDER && b.entry.managementGroup < kListCount)
            lists[b.entry.managementGroup].names << b.entry.snapshotName;
    }
    return lists;
}

KVR_DELETE_SG_INFO GroupInfo(const LabHost& h, const KVR_STORAGE_GROUP& g)
{
    KVR_DELETE_SG_INFO info;
    info.name = g.name;
    const std::vector<KVR_SNAPSHOT_NAME_LIST> lists = ListsOf(FindNamed(h.catalogue, g.name));
    QStringList roots;
    for (const KVR_DATABASE& db : g.databases) {
        const QString root = h.diskRootOf(db.edbPath);
        if (root.isEmpty() || roots.contains(root, Qt::CaseInsensitive))
            continue;
        roots << root;
        info.volumes.push_back({root, lists});
    }
    info.logDrive = h.diskRootOf(g.logPath);
    if (!info.logDrive.isEmpty())
        info.logLists = lists;
    info.drevlinDrive = h.diskRootOf(g.drevlinDir);
    if (!info.drevlinDrive.isEmpty())
        info.drevlinLists.resize(kListCount);
    return info;
}

} // namespace

HRESULT SimKvrServer::GetDeletableBackups(KVR_EXCHANGE_INFO* info, KVR_DELETE_BACKUP_INFO** backups,
    KVR_DISK_LIST** disks)
{
    Q_UNUSED(info); // the host's own configuration counts
    if (backups)
        *backups = nullptr;
    if (disks)
        *disks = nullptr;
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("GetDeletableBackups", &h, {backups, disks}); hr != S_OK)
        return hr;
    if (!h->exchange) {
        SetErrorInfo(QString::asprintf("The Exchange configuration of %ls cannot be read.", qUtf16Printable(h->name)));
        return E_FAIL;
    }
    const KVR_EXCHANGE_INFO& ex = *h->exchange;
    auto out = std::make_unique<KVR_DELETE_BACKUP_INFO>();
    out->serverName = ServedName(*h);
    if (!ex.drevlinDir.isEmpty()) {
        out->globalDrevlinDrive = h->diskRootOf(ex.drevlinDir);
        out->globalDrevlinLists.resize(kListCount);
    }
    for (const std::vector<size_t>& set : GroupSets(ex.storageGroups)) {
        KVR_DELETE_SG_SET s;
        for (size_t g : set)
            s.groups.push_back(GroupInfo(*h, ex.storageGroups[g]));
        out->sets.push_back(std::move(s));
    }
    auto list = std::make_unique<KVR_DISK_LIST>(h->disks);
    *backups = out.release();
    *disks = list.release();
    return S_OK;
}
