#pragma once
// Deletion of backups by rule: what can be deleted, the request, and what
// the server deleted (or would delete, in a preview).

#include "interfaces/kvrrequests.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct KVR_SNAPSHOT_NAME_LIST {    // _KVR_SNAPSHOT_NAME_LIST
    QStringList names;             // 0x00 count, 0x04 array
};

struct KVR_DELETE_VOLUME {         // _KVR_DELETE_VOLUME
    QString drive;                 // 0x00
    std::vector<KVR_SNAPSHOT_NAME_LIST> lists; // 0x04 count, 0x08 array; by management group
};

struct KVR_DELETE_SG_INFO {        // _KVR_DELETE_SG_INFO
    QString name;                  // 0x00
    std::vector<KVR_DELETE_VOLUME> volumes; // 0x04 count, 0x08 array
    QString logDrive;              // 0x0C
    std::vector<KVR_SNAPSHOT_NAME_LIST> logLists; // 0x10 count, 0x14 array
    QStringList restoreLogSnapshots; // 0x18 count, 0x1C array
    QString drevlinDrive;          // 0x20
    std::vector<KVR_SNAPSHOT_NAME_LIST> drevlinLists; // 0x24 count, 0x28 array
    QStringList restoreDrevlinSnapshots; // 0x2C count, 0x30 array
};

struct KVR_DELETE_SG_SET {         // _KVR_DELETE_SG_SET
    std::vector<KVR_DELETE_SG_INFO> groups; // 0x00 count, 0x04 array
};

struct KVR_DELETE_BACKUP_INFO {    // _KVR_DELETE_BACKUP_INFO
    QString serverName;            // 0x00
    QString globalDrevlinDrive;    // 0x04
    std::vector<KVR_SNAPSHOT_NAME_LIST> globalDrevlinLists; // 0x08 count, 0x0C array
    QStringList restoreOpSnapshots; // 0x10 count, 0x14 array
    std::vector<KVR_DELETE_SG_SET> sets; // 0x18 count, 0x1C array
};

struct KVR_DELETE_SET {            // _KVR_DELETE_SET
    std::optional<KVR_BACKUP_REQUEST> settings; // 0x00  the worker writes their report name
    QStringList dbDrives;          // 0x04 count, 0x08 array
    QStringList logDrives;         // 0x0C count, 0x10 array
};

struct KVR_DELETE_REQUEST {        // _KVR_DELETE_REQUEST
    QString globalDrevlinDir;      // 0x00  null when none
    std::vector<KVR_DELETE_SET> sets; // 0x04 count, 0x08 array
};

enum KVR_DELETE_RESULT_KIND : quint32 {
    KVR_DELETE_RESULT_SNAPSHOT = 0,
    KVR_DELETE_RESULT_DREVLIN_DIR = 1,
};

struct KVR_DELETE_RESULT {         // _KVR_DELETE_RESULT
    quint32 kind = KVR_DELETE_RESULT_SNAPSHOT; // 0x00
    QString name;                  // 0x04  snapshot name or directory path
    QString reservedStr08;         // 0x08
    QString reservedStr0C;         // 0x0C
    QStringList driveLetters;      // 0x10 count, 0x18 array
    quint32 error = 0;             // 0x14  non-zero = this item failed
};

struct KVR_DELETE_RESULTS {        // _KVR_DELETE_RESULTS
    std::vector<KVR_DELETE_RESULT> results; // 0x00 count, 0x04 array
};

void FreeDeleteBackupInfo(KVR_DELETE_BACKUP_INFO*& info);
void FreeDeleteRequest(KVR_DELETE_REQUEST*& request);
void FreeDeleteResults(KVR_DELETE_RESULTS*& results);
