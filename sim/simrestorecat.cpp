// One backup of the catalogue with the backups that share its snapshot:
// what the single deletion and the management-group change show and hand
// back. The record names its backup as those calls read it: the snapshot
// name in 0x00, the Drevlin file in 0x04, and every backup of the same
// snapshot (its own first) as a sharing backup with its Drevlin path.

#include "platform/win/winpath.h"
#include "sim/simkvrserver.h"

#include <QStringList>

namespace {

bool SameText(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

// The catalogue entry the program's copy stands for: the same Drevlin file,
// or without one the same snapshot name, in a group of that name.
bool SameBackup(const KVR_DREVLIN_BACKUP& lab, const KVR_DREVLIN_BACKUP& asked)
{
    if (!asked.drevlinFile.isEmpty())
        return !lab.drevlinFile.isEmpty() && WinPath::Equal(lab.drevlinFile, asked.drevlinFile);
    return SameText(lab.snapshotName, asked.snapshotName);
}

QString LunTextOf(const KVR_STORAGE_GROUP* g)
{
    if (!g)
        return QString();
    QStringList luns;
    for (const KVR_SG_LUN& lun : g->luns) {
        const QString text = lun.filerName.isEmpty() ? lun.volumeName : lun.filerName + QLatin1Char(':') + lun.volumeName;
        // The group's data and logs may lie on one volume: it is named once.
        if (!luns.contains(text, Qt::CaseInsensitive))
            luns << text;
    }
    return luns.join(QStringLiteral(", "));
}

KVR_SHARING_BACKUP SharingOf(const LabHost& h, const QString& group, const KVR_DREVLIN_BACKUP& b)
{
    const KVR_STORAGE_GROUP* g = h.exchange ? FindNamed(h.exchange->storageGroups, group) : nullptr;
    KVR_SHARING_BACKUP s;
    s.groupName = group;
    s.lun = LunTextOf(g);
    s.drevlinPath = b.drevlinFile;
    s.logDisk = g ? g->logRoot : QString();
    return s;
}

} // namespace

std::vector<LabHost> SimKvrServer::selfThenOthers(const LabHost& self) const
{
    std::vector<LabHost> hosts{self};
    for (const QString& name : m_lab->hostNames())
        if (name.compare(m_host, Qt::CaseInsensitive) != 0)
            if (std::optional<LabHost> h = m_lab->host(name))
                hosts.push_back(std::move(*h));
    return hosts;
}

HRESULT SimKvrServer::GetSnapshotBackupInfo(KVR_DREVLIN_SG* group, LONG backupIndex, KVR_SNAPSHOT_BACKUP_INFO** info)
{
    if (info)
        *info = nullptr;
    std::optional<LabHost> self;
    if (const HRESULT hr = enter("GetSnapshotBackupInfo", &self, {group, info}); hr != S_OK)
        return hr;
    if (backupIndex < 0 || size_t(backupIndex) >= group->backups.size()) {
        SetErrorInfo(QStringLiteral("Storage group %1 has no backup number %2.").arg(group->name).arg(backupIndex));
        return E_INVALIDARG;
    }
    const KVR_DREVLIN_BACKUP asked = group->backups[size_t(backupIndex)];
    if (asked.kind == KVR_BACKUP_LOG_FOLDER) {
        SetErrorInfo(QStringLiteral("%1 is a folder of transaction logs, not a snapshot backup.").arg(asked.snapshotName));
        return E_INVALIDARG;
    }

    // Another server's backups can be listed here too.
    const std::vector<LabHost> hosts = selfThenOthers(*self);
    for (const LabHost& h : hosts) {
        const LabCatalogueGroup* cg = FindNamed(h.catalogue, group->name);
        if (!cg)
            continue;
        const auto found = std::find_if(cg->backups.begin(), cg->backups.end(),
                                        [&](const LabBackup& b) { return SameBackup(b.entry, asked); });
        if (found == cg->backups.end())
            continue;
        const KVR_DREVLIN_BACKUP& b = found->entry;
        const KVR_STORAGE_GROUP* g = h.exchange ? FindNamed(h.exchange->storageGroups, cg->name) : nullptr;
        auto* record = new KVR_SNAPSHOT_BACKUP_INFO;
        record->reservedStr00 = b.snapshotName;
        record->reservedStr04 = b.drevlinFile;
        record->lunText = LunTextOf(g);
        record->logLun = g ? g->logRoot : QString();
        record->logLunSnapshot = b.snapshotName;
        record->sharing.push_back(SharingOf(h, cg->name, b));
        for (const LabCatalogueGroup& other : h.catalogue) {
            for (const LabBackup& ob : other.backups) {
                if (&ob == &*found || ob.entry.kind == KVR_BACKUP_LOG_FOLDER
                    || !SameText(ob.entry.snapshotName, b.snapshotName))
                    continue;
                record->sharing.push_back(SharingOf(h, other.name, ob.entry));
            }
        }
        *info = record;
        return S_OK;
    }
    SetErrorInfo(QStringLiteral("The backup %1 of storage group %2 was not found on computer %3.")
                     .arg(asked.snapshotName, group->name, self->computerName()));
    return E_FAIL;
}
