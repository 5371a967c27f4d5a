#pragma once
// The Exchange server's configuration and the disks of its host, as the
// product server describes them. Client fields are written by this program.

#include "platform/com/com.h"

#include <QString>

#include <vector>

constexpr quint32 KVR_DISK_ID_LOCAL = 0xFFFFFFFF; // local disk or none

enum KVR_LUN_TYPE : quint32 {
    KVR_LUN_VLD = 1,   // "VLD"
    KVR_LUN_LUN = 2,   // "LUN"
    KVR_LUN_VDISK = 3, // any other value: "VDISK"
};

enum KVR_FARLINK_STATE : quint32 {
    KVR_FARLINK_NONE = 0,
    KVR_FARLINK_ALL = 1,
    KVR_FARLINK_PARTIAL = 2,
};

struct KVR_SMTP_VSERVER {          // _KVR_SMTP_VSERVER
    quint32 instance = 0;          // 0x00  shown "[vsi%d]"
    QString queueDir;              // 0x04
    QString badmailDir;            // 0x08
    QString pickupDir;             // 0x0C
    QString dropDir;               // 0x10
    quint32 queueDiskId = 0;       // 0x14
    quint32 badmailDiskId = 0;     // 0x18
    quint32 pickupDiskId = 0;      // 0x1C
    quint32 dropDiskId = 0;        // 0x20
    QString newDiskRoot;           // 0x24  client
};

struct KVR_DATABASE {              // _KVR_DATABASE
    QString reservedStr00;         // 0x00
    QString name;                  // 0x04
    QString edbPath;               // 0x08
    QString stmPath;               // 0x0C  null for Exchange 5.5
    QString newEdbPath;            // 0x10  client
    QString newStmPath;            // 0x14  client
    quint32 reserved18 = 0;        // 0x18
    quint32 reserved1C = 0;        // 0x1C
    quint32 reserved20 = 0;        // 0x20
    quint32 reserved24 = 0;        // 0x24
    QString edbRoot;               // 0x28
    QString stmRoot;               // 0x2C
    BOOL changed = 0;              // 0x30  client
    quint32 reserved34 = 0;        // 0x34
    quint32 reserved38 = 0;        // 0x38
    quint32 reserved3C = 0;        // 0x3C
    LONG restoreLunKey = 0;        // 0x40  equal keys restore together; -1 = fixed on
    quint32 reserved44 = 0;        // 0x44
    QString reservedStr48;         // 0x48
    quint32 edbDiskId = 0;         // 0x4C
    quint32 lunNumber = 0;         // 0x50  client
};

struct KVR_SG_LUN {                // _KVR_SG_LUN
    QString filerName;             // 0x00
    QString volumeName;            // 0x04
    quint32 volumeKey = 0;         // 0x08  groups sharing a key share a volume
    quint32 reserved0C = 0;        // 0x0C
    quint32 reserved10 = 0;        // 0x10
    quint32 lunType = 0;           // 0x14  KVR_LUN_TYPE
};

struct KVR_STORAGE_GROUP {         // _KVR_STORAGE_GROUP
    QString reservedStr00;         // 0x00
    QString name;                  // 0x04
    std::vector<KVR_DATABASE> databases; // 0x08 count, 0x0C array
    QString systemPath;            // 0x10
    QString logPath;               // 0x14
    QString systemRoot;            // 0x18
    QString logRoot;               // 0x1C
    QString newSystemPath;         // 0x20  client
    QString newLogPath;            // 0x24  client
    QString drevlinDir;            // 0x28
    QString drevlinRoot;           // 0x2C
    QString newDrevlinDir;         // 0x30  client
    BOOL invalidLayout = 0;        // 0x34  "Invalid Mixed LUN"
    BOOL onLocalDisk = 0;          // 0x38
    BOOL drevlinOnStorage = 0;     // 0x3C
    BOOL logOnStorage = 0;         // 0x40
    BOOL systemOnStorage = 0;      // 0x44
    quint32 reserved48 = 0;        // 0x48
    quint32 drevlinDiskId = 0;     // 0x4C
    quint32 logDiskId = 0;         // 0x50
    quint32 systemDiskId = 0;      // 0x54
    quint32 reserved58 = 0;        // 0x58
    quint32 reserved5C = 0;        // 0x5C
    BOOL drevlinInvalid = 0;       // 0x60
    BOOL logInvalid = 0;           // 0x64
    BOOL systemMustShareLogDisk = 0; // 0x68  client: placement mark
    QString reservedStr6C;         // 0x6C
    BOOL workMark = 0;             // 0x70  client; the set grouping keeps its own marks instead
    BOOL clustered = 0;            // 0x74  MSCS
    quint32 drevlinLunType = 0;    // 0x78  KVR_LUN_TYPE
    quint32 logLunType = 0;        // 0x7C
    quint32 systemLunType = 0;     // 0x80
    std::vector<KVR_SG_LUN> luns;  // 0x84 count, 0x88 array
    quint32 farlinkState = KVR_FARLINK_NONE; // 0x8C  KVR_FARLINK_STATE
    BOOL onVldDisks = 0;           // 0x90
};

struct KVR_EXCHANGE_INFO {         // _KVR_EXCHANGE_INFO
    QString serverName;            // 0x00
    QString drevlinDir;            // 0x04  server-wide (VSS mode)
    QString drevlinRoot;           // 0x08
    QString mtaDatabasePath;       // 0x0C
    QString mtaRunDir;             // 0x10
    QString newMtaDatabasePath;    // 0x14  client
    QString newMtaRunDir;          // 0x18  client
    QString mtaDatabaseRoot;       // 0x1C
    QString mtaRunRoot;            // 0x20
    std::vector<KVR_SMTP_VSERVER> smtpServers; // 0x24 count, 0x28 array
    QString reservedStr2C;         // 0x2C
    QString reservedStr30;         // 0x30
    BOOL drevlinOnStorage = 0;     // 0x34
    quint32 reserved38 = 0;        // 0x38
    BOOL drevlinOnFarlink = 0;     // 0x3C
    BOOL iscsiInstalled = 0;       // 0x40
    BOOL iscsiDependency = 0;      // 0x44  client: 1 add, 0 remove
    BOOL storeRunning = 0;         // 0x48
    BOOL ex55ResourcesOffline = 0; // 0x4C
    quint32 reserved50 = 0;        // 0x50
    quint32 drevlinLunType = 0;    // 0x54  KVR_LUN_TYPE
    std::vector<KVR_STORAGE_GROUP> storageGroups; // 0x58 count, 0x5C array
};

struct KVR_DISK {                  // _KVR_DISK
    QString root;                  // 0x00  "X:\" or a mount-point path
    quint32 reserved04 = 0;        // 0x04
    quint32 reserved08 = 0;        // 0x08
    BOOL onStorage = 0;            // 0x0C
    BOOL inUse = 0;                // 0x10  client
    LONG ownerGroup = -1;          // 0x14  client, -1 = none
    BOOL farlink = 0;              // 0x18  " (F/L)"
    BOOL systemFiles = 0;          // 0x1C  " (SYS)"
    BOOL usableDestination = 0;    // 0x20
    quint32 lunNumber = 0;         // 0x24  equal = partitions of one LUN
    quint32 reserved28 = 0;        // 0x28
    quint32 reserved2C = 0;        // 0x2C
    quint32 reserved30 = 0;        // 0x30
    quint32 lunType = 0;           // 0x34  KVR_LUN_TYPE
    QString volumeName;            // 0x38
    QString filerName;             // 0x3C
    quint32 reserved40 = 0;        // 0x40
    quint32 diskId = 0;            // 0x44
    quint32 driveNumber = 0;       // 0x48
    BOOL mountPointRoot = 0;       // 0x4C  " (MPRoot)"
    quint32 reserved50 = 0;        // 0x50
};

struct KVR_DISK_LIST {             // _KVR_DISK_LIST
    std::vector<KVR_DISK> disks;   // 0x00 count, 0x04 array
};

// The release routines: they free the whole record and null the caller's
// pointer (the disk list too, so no caller can free it twice).
void FreeExchangeInfo(KVR_EXCHANGE_INFO*& info);
void FreeDiskList(KVR_DISK_LIST*& list);
