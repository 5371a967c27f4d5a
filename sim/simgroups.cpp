// Moving a backup data set into another management group: the backup the
// record names and every backup sharing its snapshot take the new group and
// the name suffix that goes with it, in one update of the host's catalogue.
//
// The record names its backup as a deletion reads it: the snapshot name or
// Drevlin file in 0x00 or 0x04, its sharing backups by their Drevlin paths.
// The current group the program sends must be the one the catalogue holds;
// a server that moved a backup it misread would rename it wrongly.

#include "interfaces/kvrrequests.h"
#include "sim/simkvrserver.h"

#include <QSet>

namespace {

const char* const kGroupSuffixes[] = {"", "__Daily", "__Weekly", "__Monthly"};

bool Is(const QString& value, const QString& wanted)
{
    return !wanted.isEmpty() && value.compare(wanted, Qt::CaseInsensitive) == 0;
}

// The lower-case snapshot names the record stands for on the host.
QSet<QString> SnapshotsNamed(const LabHost& h, const KVR_SNAPSHOT_BACKUP_INFO& info)
{
    QSet<QString> names;
    for (const LabCatalogueGroup& g : h.catalogue) {
        for (const LabBackup& b : g.backups) {
            const KVR_DREVLIN_BACKUP& e = b.entry;
            if (e.kind == KVR_BACKUP_LOG_FOLDER || e.snapshotName.isEmpty())
                continue;
            bool named = Is(e.snapshotName, info.reservedStr00) || Is(e.snapshotName, info.reservedStr04)
                         || Is(e.drevlinFile, info.reservedStr00) || Is(e.drevlinFile, info.reservedStr04);
            for (const KVR_SHARING_BACKUP& s : info.sharing)
                named = named || Is(e.drevlinFile, s.drevlinPath);
            if (named)
                names.insert(e.snapshotName.toLower());
        }
    }
    return names;
}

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
            if (b.entry.kind == KVR_BACKUP_LOG_FOLDER || !snapshots.contains(b.entry.snapshotName.toLower()))
                continue;
            b.entry.managementGroup = quint32(newGroup);
            b.entry.snapshotName = Renamed(b.entry.snapshotName, newGroup);
            ++moved;
        }
    }
    return moved;
}

struct RecordHost {
    QString host;
    QSet<QString> snapshots;
};

// The host whose catalogue of Exchange server `server` holds the backups the
// record names: `self` first, then the others of the lab.
std::optional<RecordHost> FindRecord(const Lab& lab, const QString& self, const QString& server,
                                     const KVR_SNAPSHOT_BACKUP_INFO& info)
{
    QStringList names = lab.hostNames();
    names.removeIf([&](const QString& n) { return n.compare(self, Qt::CaseInsensitive) == 0; });
    names.prepend(self);
    for (const QString& name : names) {
        const std::optional<LabHost> h = lab.host(name);
        if (!h)
            continue;
        const bool named = h->exchange && !h->exchange->serverName.isEmpty();
        if (!Is(named ? h->exchange->serverName : h->name, server))
            continue;
        if (QSet<QString> snapshots = SnapshotsNamed(*h, info); !snapshots.isEmpty())
            return RecordHost{name, std::move(snapshots)};
    }
    return std::nullopt;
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

    const std::optional<RecordHost> found = FindRecord(*m_lab, m_host, server.trimmed(), *info);
    if (!found) {
        SetErrorInfo(QStringLiteral("No backup of Exchange server %1 known to computer %2 is the one the record names.")
                         .arg(server, self->computerName()));
        return E_FAIL;
    }
    const std::optional<LabHost> h = m_lab->host(found->host);
    if (!h)
        return RPC_S_SERVER_UNAVAILABLE_HR; // the host left the lab meanwhile
    for (const LabCatalogueGroup& g : h->catalogue) {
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
    if (!m_lab->updateHost(found->host, move, &error))
        return saveFailed(error);
    // Another program may have removed it between the read and the update.
    if (moved == 0) {
        SetErrorInfo(QStringLiteral("The backup data set left computer %1 before its management group changed.")
                         .arg(h->computerName()));
        return E_FAIL;
    }
    return S_OK;
}
