// Deleting one backup data set: the backup the record names and every
// backup sharing its snapshot go from the host's catalogue in one update.
//
// The record names its backup by the fields the program hands back
// unread: its snapshot name or Drevlin file in 0x00 or 0x04. Its sharing
// backups are found by their Drevlin paths and, as the server snapshots a
// LUN once for all its groups, by the snapshot name they share. With 0x28
// set the older backups of the group in other management groups lose their
// up-to-the-minute restore: only a point-in-time restore remains for them.

#include "sim/simkvrserver.h"

#include <QSet>

namespace {

bool SameText(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

// Whether a backup is one the record names directly.
bool Named(const KVR_SNAPSHOT_BACKUP_INFO& info, const QString& group, const KVR_DREVLIN_BACKUP& b)
{
    for (const QString& key : {info.reservedStr00, info.reservedStr04})
        if (SameText(key, b.snapshotName) || SameText(key, b.drevlinFile))
            return true;
    for (const KVR_SHARING_BACKUP& other : info.sharing)
        if (SameText(other.drevlinPath, b.drevlinFile) && (other.groupName.isEmpty() || SameText(other.groupName, group)))
            return true;
    return false;
}

struct Doomed {
    QSet<QString> snapshots; // lower case
};

// What the record deletes from the host's catalogue.
Doomed Pick(const LabHost& h, const KVR_SNAPSHOT_BACKUP_INFO& info)
{
    Doomed d;
    for (const LabCatalogueGroup& g : h.catalogue)
        for (const LabBackup& b : g.backups)
            if (b.entry.kind != KVR_BACKUP_LOG_FOLDER && Named(info, g.name, b.entry) && !b.entry.snapshotName.isEmpty())
                d.snapshots.insert(b.entry.snapshotName.toLower());
    return d;
}

bool Goes(const Doomed& d, const LabBackup& b)
{
    return b.entry.kind != KVR_BACKUP_LOG_FOLDER && d.snapshots.contains(b.entry.snapshotName.toLower());
}

void Apply(LabHost& h, const Doomed& plan, bool dropOthers, int* removed)
{
    *removed = 0;
    for (LabCatalogueGroup& g : h.catalogue) {
        std::optional<LabBackup> last;
        std::vector<LabBackup> kept;
        for (LabBackup& b : g.backups) {
            if (Goes(plan, b)) {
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
    std::vector<QString> hosts{m_host};
    for (const QString& name : m_lab->hostNames())
        if (name.compare(m_host, Qt::CaseInsensitive) != 0)
            hosts.push_back(name);
    for (const QString& name : hosts) {
        const std::optional<LabHost> h = m_lab->host(name);
        if (!h)
            continue;
        const QString served = h->exchange && !h->exchange->serverName.isEmpty() ? h->exchange->serverName : h->name;
        if (!SameText(served, server.trimmed()))
            continue;
        const Doomed plan = Pick(*h, *info);
        if (plan.snapshots.isEmpty())
            continue;
        int removed = 0;
        QString error;
        const bool dropOthers = info->dropUpToMinuteOthers != 0;
        if (!m_lab->updateHost(name, [&](LabHost& host) { Apply(host, Pick(host, *info), dropOthers, &removed); },
                               &error))
            return saveFailed(error);
        if (removed == 0) {
            // Another program deleted it between our read and the update.
            SetErrorInfo(QStringLiteral("The backup data set was deleted meanwhile from computer %1.")
                             .arg(h->computerName()));
            return E_FAIL;
        }
        return S_OK;
    }
    SetErrorInfo(QStringLiteral("The backup data set was not found among the backups of Exchange server %1 on computer "
                                "%2.")
                     .arg(server, self->computerName()));
    return E_FAIL;
}
