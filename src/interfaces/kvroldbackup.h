#pragma once
// Backups of the product's first version whose snapshots need new names.

#include <QString>
#include <QStringList>

#include <vector>

struct KVR_OLD_BACKUP_SG {         // _KVR_OLD_BACKUP_SG
    QString name;                  // 0x00
    quint32 dbDrive = 0;           // 0x04  drive index, 0 = A:
    QStringList dbSnapshots;       // 0x08 count, 0x0C names
    quint32 logDrive = 0;          // 0x10
    quint32 reserved14 = 0;        // 0x14
    QStringList logSnapshots;      // 0x18 count, 0x1C names
    QStringList restoreLogSnapshots; // 0x20 count, 0x24 names
};

struct KVR_OLD_BACKUP_INFO {       // _KVR_OLD_BACKUP_INFO
    QString serverName;            // 0x00
    quint32 drevlinDrive = 0;      // 0x04
    QStringList drevlinSnapshots;  // 0x08 count, 0x0C names
    QStringList restoreDrevlinSnapshots; // 0x10 count, 0x14 names
    std::vector<KVR_OLD_BACKUP_SG> groups; // 0x18 count, 0x1C array
};

// The one release routine of the record; nulls the caller's pointer.
void FreeOldBackupInfo(KVR_OLD_BACKUP_INFO*& info);
