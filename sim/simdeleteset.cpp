// Deleting one backup data set: the backup the record names and every
// backup sharing its snapshot go from the host's catalogue in one update.
// With 0x28 set the older backups of the group in other management groups
// lose their up-to-the-minute restore: only a point-in-time restore
// remains for them.

#include "sim/simbackupset.h"
#include "sim/simkvrserver.h"

namespace {

void Apply(LabHost& h, const QSet<QString>& doomed, bool dropOthers, int* removed)
{
    *removed = 0;
    for (LabCatalogueGroup& g : h.catalogue) {
        std::optional<LabBackup> last;
        std::vector<LabBackup> kept;
        for (LabBackup& b : g.backups) {
            if (InSnapshots(doomed, b)) {
                if (!last || b.taken > last->taken)
                    last = b;
                ++*removed;
            } else {
                kept.push_back(std::move(b));
            }
        }
        g.backups = std::move(kept);
        if (!dropOthers || !last)
            continue;
        for (LabBackup& b : g.backups)
            if (b.entry.managementGroup != last->entry.managementGroup && b.taken.isValid() && b.taken < last->taken)
                b.entry.pointInTimeOnly = 1;
    }
}

} // namespace

HRESULT SimKvrServer::DeleteBackupDataSet(KVR_SNAPSHOT_BACKUP_INFO* info, const QString& server)
{
    std::optional<LabHost> self;
    if (const HRESULT hr = enter("DeleteBackupDataSet", &self, {info}); hr != S_OK)
        return hr;

    // The catalogue of the server the record's backup belongs to: this
    // host's, or another's whose backups are listed here.
    if (const std::optional<NamedBackupSet> found = FindNamedBackupSet(*m_lab, m_host, server.trimmed(), *info)) {
        int removed = 0;
        QString error;
        const bool dropOthers = info->dropUpToMinuteOthers != 0;
        const auto remove = [&](LabHost& host) { Apply(host, SnapshotsNamed(host, *info), dropOthers, &removed); };
        if (!m_lab->updateHost(found->hostName, remove, &error))
            return saveFailed(error);
        if (removed == 0) {
            // Another program deleted it between our read and the update.
            SetErrorInfo(QStringLiteral("The backup data set was deleted meanwhile from computer %1.")
                             .arg(found->host.computerName()));
            return E_FAIL;
        }
        return S_OK;
    }
    SetErrorInfo(QStringLiteral("The backup data set was not found among the backups of Exchange server %1 on computer "
                                "%2.")
                     .arg(server, self->computerName()));
    return E_FAIL;
}
