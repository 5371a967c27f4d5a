/*
 * Turns a delete or move record into the snapshots it stands for: Named() picks the backups the
 * record points at, and their snapshot names then let InSnapshots() take in the others sharing
 * them. FindNamedBackupSet() tries this host by host and returns the first match with its own copy
 * of the host. The delete and move calls work out the names again inside their update, as the
 * catalogue may have changed since.
 */
#include "sim/simbackupset.h"

#include "sim/simkvrserver.h"

namespace {

// An empty first text matches nothing, so a blank record field cannot select backups whose own
// field is blank.
bool SameText(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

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

} // namespace

// If groups A and B share snapshot "S1" and the record gives only A's Drevlin file, the result is
// {"s1"}, which covers B's backup too.
QSet<QString> SnapshotsNamed(const LabHost& host, const KVR_SNAPSHOT_BACKUP_INFO& info)
{
    QSet<QString> names;
    for (const LabCatalogueGroup& g : host.catalogue)
        for (const LabBackup& b : g.backups)
            if (b.entry.kind != KVR_BACKUP_LOG_FOLDER && !b.entry.snapshotName.isEmpty() && Named(info, g.name, b.entry))
                names.insert(b.entry.snapshotName.toLower());
    return names;
}

bool InSnapshots(const QSet<QString>& snapshots, const LabBackup& backup)
{
    return backup.entry.kind != KVR_BACKUP_LOG_FOLDER && snapshots.contains(backup.entry.snapshotName.toLower());
}

std::optional<NamedBackupSet> FindNamedBackupSet(const Lab& lab, const QString& self, const QString& server,
                                                 const KVR_SNAPSHOT_BACKUP_INFO& info)
{
    QStringList names = lab.hostNames();
    // Removed in any letter case before going in front, so that this host is not searched twice.
    names.removeIf([&](const QString& n) { return n.compare(self, Qt::CaseInsensitive) == 0; });
    names.prepend(self);
    for (const QString& name : names) {
        std::optional<LabHost> h = lab.host(name);
        if (!h)
            continue;
        const QString served = ServedName(*h);
        if (!SameText(served, server))
            continue;
        // The names must be collected before the host is moved into the result.
        if (QSet<QString> snapshots = SnapshotsNamed(*h, info); !snapshots.isEmpty())
            return NamedBackupSet{name, std::move(*h), std::move(snapshots)};
    }
    return std::nullopt;
}
