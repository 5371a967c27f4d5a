// The long operations of the simulated server: backups, verifications,
// restores, configuration and deletion by rule, with their events.

#include "sim/simkvrserver.h"

HRESULT SimKvrServer::Backup(KVR_BACKUP_REQUEST* request, KVR_BACKUP_RESULT** result,
    KVR_BACKUP_REQUEST* componentRequest, KVR_EXCHANGE_INFO* exchangeInfo)
{
    return notImplemented("Backup");
}

HRESULT SimKvrServer::Restore(KVR_RESTORE_REQUEST* request) { return notImplemented("Restore"); }

HRESULT SimKvrServer::Configure(
    KVR_EXCHANGE_INFO* info, KVR_NOTIFICATION_SETTINGS* notification, const QString& reportName)
{
    return notImplemented("Configure");
}

HRESULT SimKvrServer::Verify(const QString& server, const QString& verificationComputer, const QString& storageGroup,
    LONG count, const QString& reportName, KVR_VERIFY_RESULT** result, BOOL notExchange55, DWORD managementGroup,
    BOOL farlinkUpdate, BOOL verifyLogs, BOOL runCommand, const QString& mountDir, BOOL noMountPointSwitch,
    DWORD throttleCount)
{
    return notImplemented("Verify");
}

HRESULT SimKvrServer::Cancel() { return notImplemented("Cancel"); }

HRESULT SimKvrServer::DeleteBackups(KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component,
    const QString& reportName, BOOL preview, KVR_DELETE_RESULTS** results)
{
    return notImplemented("DeleteBackups");
}
