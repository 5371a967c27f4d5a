#pragma once
// The client settings a backup or verification starts from and writes back,
// the connection's settings that go into its request, and the check a
// backup makes on the connected server before it runs: one of each for the
// Backup tab and the backup wizard.

#include "backup/backuprequest.h"

#include "interfaces/kvrexchange.h"

#include <QString>

#include <vector>

class CServerConnection;

// The stored choices, each replaced by its default when unusable.
struct KvrStoredBackupSettings {
    int deleteRule = KVR_RETAIN_BY_AGE; // KeepLastNSnapshotOpt
    int keepCount = 8;                  // KeepLastNSnapshot, 1..254
    QString keepDays = QStringLiteral("7"); // KeepLastNSnapshotOlder, an age a request takes
    int verifyCount = 5;                // VerifyLastNSnapshot, 1..254
};
KvrStoredBackupSettings LoadStoredBackupSettings();

// UseRecent: KVR_NAMING_RECENT unless it says unique names.
DWORD StoredBackupNaming();

// Writes the values an accepted request gives back.
void StoreBackupWriteBack(const KvrBackupWriteBack& values);

// Before a backup of the selected groups: the cluster check (which may
// reconnect), then the Drevlin free-space check on the server it leaves,
// each showing its own messages. False: the backup must not run.
bool CheckBackupStorage(CServerConnection* connection, const std::vector<DWORD>& selected,
                        const KVR_EXCHANGE_INFO* info);

// The connection's settings for a request to the record's server; naming
// as stored.
KvrBackupEnvironment ConnectionBackupEnvironment(const CServerConnection* connection, const QString& exchangeServer);
