#pragma once
// The backup data set a delete or move record names, as the host finds it.
//
// The record names its backup by the fields the program hands back
// unread: its snapshot name or Drevlin file in 0x00 or 0x04. Its sharing
// backups are found by their Drevlin paths (and group, where the record
// gives one) and, as the server snapshots a LUN once for all its groups, by
// the snapshot name they share.

#include "interfaces/kvrcatalogue.h"
#include "sim/lab.h"

#include <QSet>
#include <QString>

#include <optional>

// The lower-case snapshot names the record stands for in the host's
// catalogue.
QSet<QString> SnapshotsNamed(const LabHost& host, const KVR_SNAPSHOT_BACKUP_INFO& info);

// Whether a backup (never a log folder) belongs to one of the snapshots.
bool InSnapshots(const QSet<QString>& snapshots, const LabBackup& backup);

struct NamedBackupSet {
    QString hostName; // as the lab names the host
    LabHost host;
    QSet<QString> snapshots;
};

// The host whose catalogue of Exchange server `server` holds the backups
// the record names: `self` first, then the others of the lab.
std::optional<NamedBackupSet> FindNamedBackupSet(const Lab& lab, const QString& self, const QString& server,
                                                 const KVR_SNAPSHOT_BACKUP_INFO& info);
