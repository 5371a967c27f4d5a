// Moving a backup data set into another management group: the backup the
// record names and every backup sharing its snapshot take the new group and
// the name suffix that goes with it, in one update of the host's catalogue.
//
// The record names its backup as a deletion reads it. The current group
// the program sends must be the one the catalogue holds; a server that
// moved a backup it misread would rename it wrongly.

#include "interfaces/kvrrequests.h"
#include "sim/simbackupset.h"
#include "sim/simkvrserver.h"

namespace {

const char* const kGroupSuffixes[] = {"", "__Daily", "__Weekly", "__Monthly"};

QString Renamed(const QString& snapshot, LONG group)
{
    QString base = snapshot;
    for (const char* suffix : kGroupSuffixes)
        if (*suffix && base.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            base.chop(qsizetype(qstrlen(suffix)));
    return base + QLatin1String(kGroupSuffixes[group]);
}

// Moves every backup of the snapshots; how many moved.
int Move(LabHost& h, const QSet<QString>& snapshots, LONG newGroup)
{
    int moved = 0;
    for (LabCatalogueGroup& g : h.catalogue) {
        for (LabBackup& b : g.backups) {
            if (!InSnapshots(snapshots, b))
                continue;
            b.entry.managementGroup = quint32(newGroup);
            b.entry.snapshotName = Renamed(b.entry.snapshotName, newGroup);
            ++moved;
        }
    }
    return moved;
}

} // namespace

HRESULT SimKvrServer::ChangeManagementGroup(
    KVR_SNAPSHOT_BACKUP_INFO* info, LONG newGroup, LONG currentGroup, const QString& server)
{
    std::optional<LabHost> self;
    if (const HRESULT hr = enter("ChangeManagementGroup", &self, {info}); hr != S_OK)
        return hr;
    const auto valid = [](LONG g) { return g >= LONG(KVR_MGMT_STANDARD) && g <= LONG(KVR_MGMT_MONTHLY); };
    if (!valid(newGroup) || !valid(currentGroup) || newGroup == currentGroup) {
        SetErrorInfo(QStringLiteral("Management group %1 cannot replace management group %2.")
                         .arg(newGroup)
                         .arg(currentGroup));
        return E_INVALIDARG;
    }

    const std::optional<NamedBackupSet> found = FindNamedBackupSet(*m_lab, m_host, server.trimmed(), *info);
    if (!found) {
        SetErrorInfo(QStringLiteral("No backup of Exchange server %1 known to computer %2 is the one the record names.")
                         .arg(server, self->computerName()));
        return E_FAIL;
    }
    for (const LabCatalogueGroup& g : found->host.catalogue) {
        for (const LabBackup& b : g.backups) {
            if (found->snapshots.contains(b.entry.snapshotName.toLower()) && LONG(b.entry.managementGroup) != currentGroup) {
                SetErrorInfo(QStringLiteral("The backup %1 is in management group %2, not in management group %3.")
                                 .arg(b.entry.snapshotName)
                                 .arg(b.entry.managementGroup)
                                 .arg(currentGroup));
                return E_INVALIDARG;
            }
        }
    }
    int moved = 0;
    QString error;
    const auto move = [&](LabHost& host) { moved = Move(host, SnapshotsNamed(host, *info), newGroup); };
    if (!m_lab->updateHost(found->hostName, move, &error))
        return saveFailed(error);
    // Another program may have removed it between the read and the update.
    if (moved == 0) {
        SetErrorInfo(QStringLiteral("The backup data set left computer %1 before its management group changed.")
                         .arg(found->host.computerName()));
        return E_FAIL;
    }
    return S_OK;
}
