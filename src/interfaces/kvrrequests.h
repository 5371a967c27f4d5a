#pragma once
// Requests a view or wizard builds for an operation, and the results the
// server returns for them. A request belongs to its builder until the run
// starts; from then on the worker owns it.

#include "platform/com/com.h"

#include <QString>
#include <QStringList>

#include <vector>

enum KVR_RETENTION_RULE : DWORD {
    KVR_RETAIN_BY_AGE = 0,   // delete older than N days
    KVR_RETAIN_BY_COUNT = 1, // keep the newest N
};

enum KVR_NAMING : DWORD {
    KVR_NAMING_UNIQUE = 0, // time-stamp names
    KVR_NAMING_RECENT = 1, // the newest takes the generic "recent" name
};

enum KVR_MGMT_GROUP : DWORD {
    KVR_MGMT_STANDARD = 0,
    KVR_MGMT_DAILY = 1,
    KVR_MGMT_WEEKLY = 2,
    KVR_MGMT_MONTHLY = 3,
    KVR_MGMT_ALL = 4, // requests only
};

struct KVR_BACKUP_REQUEST {        // _KVR_BACKUP_REQUEST
    QString exchangeServer;        // 0x00
    QString verificationComputer;  // 0x04
    QString reportName;            // 0x08  written by the worker
    float retentionValue = 0;      // 0x0C  N (count, days, or snapshots to verify)
    DWORD retentionRule = KVR_RETAIN_BY_AGE; // 0x10  KVR_RETENTION_RULE
    BOOL verifyAfterBackup = 0;    // 0x14
    BOOL skipTruncatedLogs = 0;    // 0x18
    BOOL verifyBackedUpLogs = 0;   // 0x1C
    BOOL deleteOlderBackups = 0;   // 0x20
    DWORD naming = KVR_NAMING_UNIQUE; // 0x24  KVR_NAMING; in deletion settings: delete
                                   //       backups holding databases of the selected groups
    BOOL noRetainUpToMinute = 0;   // 0x28
    BOOL updateFarlink = 0;        // 0x2C
    BOOL runCommand = 0;           // 0x30  written by the worker
    BOOL noMountPointSwitch = 0;   // 0x34
    QString mountPointDir;         // 0x38  null = none
    DWORD throttleIoCount = 0;     // 0x3C  0 = off
    DWORD managementGroup = KVR_MGMT_STANDARD; // 0x40  KVR_MGMT_GROUP
    QStringList groupNames;        // 0x44 count, 0x48 names (entries may be null)
};

struct KVR_RESTORE_REQUEST {       // _KVR_RESTORE_REQUEST
    QString exchangeServer;        // 0x00
    QString drevlinFile;           // 0x04
    QString tempFolder;            // 0x08
    BOOL pointInTime = 0;          // 0x0C
    BOOL testRestore = 0;          // 0x10
    BOOL checkCurrentLogs = 0;     // 0x14
    QString verificationComputer;  // 0x18
    BOOL verifyBeforeRestore = 0;  // 0x1C
    BOOL verifyOverride = 0;       // 0x20
    BOOL keepTempFiles = 0;        // 0x24
    BOOL mountAfterRestore = 0;    // 0x28
    QString reportName;            // 0x2C  written by the worker
    DWORD alwaysOne = 1;           // 0x30
    BOOL mailboxRecovery = 0;      // 0x34
    BOOL restoreFromArchive = 0;   // 0x38
    BOOL skipExhaustiveVerify = 0; // 0x3C
    BOOL verifyLogSequence = 0;    // 0x40
    QString snapshotName;          // 0x44
    QStringList databaseNames;     // 0x48 count (0 = whole group), 0x4C names
};

struct KVR_SG_BACKUP_RESULT {      // _KVR_SG_BACKUP_RESULT
    QString groupName;             // 0x00  null = entry without a group
    QString errorText;             // 0x04  empty when none
    quint32 reserved08 = 0;        // 0x08
    QString errorDetail;           // 0x0C  empty when none
    HRESULT status = S_OK;         // 0x10
    QString drevlinPath;           // 0x14  "$DrevlinPath"
    QString drevlinName;           // 0x18  "$DrevlinName"
};

struct KVR_BACKUP_RESULT {         // _KVR_BACKUP_RESULT
    std::vector<KVR_SG_BACKUP_RESULT> entries; // 0x00 count, 0x04 array
    HRESULT warning = S_OK;        // 0x08  KVR_W_DREVLIN_SNAPSHOT or other non-zero
    QString exchSnapshotName;      // 0x0C  "$ExchSnapshot"
    QString infoSnapshotName;      // 0x10  "$InfoSnapshot"
};

struct KVR_VERIFY_DATABASE {       // _KVR_VERIFY_DATABASE
    QString reservedStr00;         // 0x00
    QString reservedStr04;         // 0x04
    QString reservedStr08;         // 0x08
    quint32 reserved0C = 0;        // 0x0C
    quint32 reserved10 = 0;        // 0x10
    quint32 reserved14 = 0;        // 0x14
    QString reservedStr18;         // 0x18
};

struct KVR_VERIFY_BACKUP {         // _KVR_VERIFY_BACKUP
    quint32 reserved00 = 0;        // 0x00
    quint32 reserved04 = 0;        // 0x04
    QString exchSnapshotName;      // 0x08  "$ExchSnapshot"
    QString drevlinFilePath;       // 0x0C  its folder is "$DrevlinPath"
    QString drevlinName;           // 0x10  "$DrevlinName"
    QString infoSnapshotName;      // 0x14  "$InfoSnapshot"
    QString reservedStr18;         // 0x18
    quint32 reserved1C = 0;        // 0x1C
    quint32 reserved20 = 0;        // 0x20
    std::vector<KVR_VERIFY_DATABASE> databases; // 0x24 count, 0x28 array
};

struct KVR_VERIFY_RESULT {         // _KVR_VERIFY_RESULT
    quint32 reserved00 = 0;        // 0x00  integers, never strings
    quint32 reserved04 = 0;        // 0x04
    quint32 reserved08 = 0;        // 0x08
    quint32 reserved0C = 0;        // 0x0C
    QString reservedStr10;         // 0x10
    QString reservedStr14;         // 0x14
    QString reservedStr18;         // 0x18
    std::vector<KVR_VERIFY_BACKUP> backups; // 0x1C count, 0x20 array
};

// One release routine per kind; each nulls the caller's pointer, so a
// second release finds null and does nothing.
void FreeBackupRequest(KVR_BACKUP_REQUEST*& request);
void FreeRestoreRequest(KVR_RESTORE_REQUEST*& request);
void FreeBackupResult(KVR_BACKUP_RESULT*& result);
void FreeVerifyResult(KVR_VERIFY_RESULT*& result);
