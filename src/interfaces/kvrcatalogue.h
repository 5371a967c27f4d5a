#pragma once
// The backup catalogue: what the server knows of the backups of each
// storage group, the detail of one backup, and the backups sharing its
// snapshots.

#include "interfaces/kvrexchange.h"
#include "interfaces/kvroldbackup.h"

#include <QString>
#include <QStringList>

#include <vector>

enum KVR_BACKUP_KIND : quint32 {
    KVR_BACKUP_LOG_FOLDER = 0, // logs backed up after a snapshot backup
    KVR_BACKUP_SNAPSHOT = 1,   // any other value
};

enum KVR_VERIFY_STATE : quint32 {
    KVR_VERIFY_NONE = 0,
    KVR_VERIFY_PASSED = 1,
    KVR_VERIFY_FAILED = 2,
};

// A group's backup count at or above this is invalid (the position travels
// in 26 bits of a tree item).
constexpr quint32 KVR_MAX_BACKUP_COUNT = 0x4000000;

struct KVR_DREVLIN_BACKUP {        // _KVR_DREVLIN_BACKUP
    quint32 kind = KVR_BACKUP_SNAPSHOT; // 0x00  KVR_BACKUP_KIND
    quint32 pointInTimeOnly = 0;   // 0x04
    quint32 dbVerifyState = KVR_VERIFY_NONE;  // 0x08  KVR_VERIFY_STATE
    quint32 logVerifyState = KVR_VERIFY_NONE; // 0x0C
    quint32 managementGroup = 0;   // 0x10  KVR_MGMT_GROUP 0..3
    QString snapshotName;          // 0x14  "exchsnap__..."
    QString drevlinFile;           // 0x18  the key of GetBackupDetail
    QString edbHeaderPath;         // 0x1C
};

struct KVR_DREVLIN_SG {            // _KVR_DREVLIN_SG
    QString name;                  // 0x00
    std::vector<KVR_DREVLIN_BACKUP> backups; // 0x04 count, 0x08 array
};

struct KVR_DREVLIN_INFO {          // _KVR_DREVLIN_INFO
    QString serverName;            // 0x00
    std::vector<KVR_DREVLIN_SG> groups; // 0x04 count, 0x08 array
};

struct KVR_LOG_LIST {              // _KVR_LOG_LIST
    QStringList paths;             // 0x00 count, 0x04 array
};

struct KVR_LOG_FOLDER {            // _KVR_LOG_FOLDER
    QString reservedStr00;         // 0x00
    quint32 firstTruncated = 0;    // 0x04  0 with 0x08 = 0: none
    quint32 lastTruncated = 0;     // 0x08
    QString path;                  // 0x0C
    QStringList logNames;          // 0x10 count, 0x14 array
    QString reservedStr18;         // 0x18
    QString reservedStr1C;         // 0x1C
};

struct KVR_LOG_FOLDER_LIST {       // _KVR_LOG_FOLDER_LIST
    std::vector<KVR_LOG_FOLDER> folders; // 0x00 count, 0x04 array
};

struct KVR_SHARING_BACKUP {        // _KVR_SHARING_BACKUP
    QString groupName;             // 0x00  database name for Exchange 5.5
    QString lun;                   // 0x04
    QString drevlinPath;           // 0x08
    QString logDisk;               // 0x0C
    quint32 reserved10 = 0;        // 0x10
    QString reservedStr14;         // 0x14
};

struct KVR_SNAPSHOT_BACKUP_INFO {  // _KVR_SNAPSHOT_BACKUP_INFO
    QString reservedStr00;         // 0x00
    QString reservedStr04;         // 0x04
    QString lunText;               // 0x08
    QStringList reservedList10;    // 0x0C count, 0x10 array
    QStringList reservedList18;    // 0x14 count, 0x18 array
    QString reservedStr1C;         // 0x1C
    QString logLun;                // 0x20
    QString logLunSnapshot;        // 0x24
    quint32 dropUpToMinuteOthers = 0; // 0x28  set by the program before a deletion
    std::vector<KVR_SHARING_BACKUP> sharing; // 0x2C count, 0x30 array
};

void FreeDrevlinInfo(KVR_DREVLIN_INFO*& info);
// The detail group is released whole, like every storage group.
void FreeBackupDetail(KVR_STORAGE_GROUP*& detail);
void FreeLogList(KVR_LOG_LIST*& list);
void FreeLogFolderList(KVR_LOG_FOLDER_LIST*& list);
void FreeSnapshotBackupInfo(KVR_SNAPSHOT_BACKUP_INFO*& info);
