/*
 * Gives tests a complete server object in which every server call fails with E_NOTIMPL, so a
 * derived class overrides just the calls its test needs. QueryInterface is the exception and
 * really works, which lets the object be handed out as an IKvrServer. No call reads its arguments,
 * writes an output or keeps state, so the calls may come in any order and do not affect each
 * other.
 */
#pragma once
// A server object whose every method answers E_NOTIMPL; tests derive from it
// and answer the calls they are about.

#include "interfaces/ikvrserver.h"

// Reference counting is not defined here and comes from ComObject. The number in a ReservedN name
// is its zero-based place in the interface, counting the three IUnknown methods as 0 to 2: Backup
// is 3, Initialize 6 and Reserved7 is 7. Keep the declarations in this order so the numbers stay
// readable.
class NullKvrServer : public ComObject<IKvrServer> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        // Passes the object's own interface and its IID to the shared helper; a derived class that
        // adds no interface needs no override.
        return QueryOwnInterface<IKvrServer>(this, IID_IKvrServer, iid, out);
    }
    // E_NOTIMPL is a failure code, so FAILED() is true for it. The result pointer is not set, and
    // a caller must not read it after this answer.
    HRESULT Backup(KVR_BACKUP_REQUEST* request, KVR_BACKUP_RESULT** result, KVR_BACKUP_REQUEST* componentRequest, KVR_EXCHANGE_INFO* exchangeInfo) override { return E_NOTIMPL; }
    HRESULT GetOldBackupInfo(const QString& server, KVR_OLD_BACKUP_INFO** info, LONG reserved) override { return E_NOTIMPL; }
    HRESULT RenameOldBackups(const QString& server, KVR_OLD_BACKUP_INFO* info) override { return E_NOTIMPL; }
    // A test that needs a successful connection has to override this and fill the outputs itself,
    // since kind, host, clustered, ownerNode and initFlags keep whatever the caller put in them.
    HRESULT Initialize(const QString& server, LONG* kind, QString* host, LONG reserved, BOOL* clustered, QString* ownerNode, DWORD* initFlags) override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Restore(KVR_RESTORE_REQUEST* request) override { return E_NOTIMPL; }
    HRESULT GetExchangeInfo(const QString& server, KVR_EXCHANGE_INFO** info, LONG mode, KVR_DISK_LIST** disks, LONG reserved) override { return E_NOTIMPL; }
    HRESULT Configure(KVR_EXCHANGE_INFO* info, KVR_NOTIFICATION_SETTINGS* notification, const QString& reportName) override { return E_NOTIMPL; }
    HRESULT GetDrevlinInfo(const QString& server, KVR_DREVLIN_INFO** info, const QString& otherDrevlinDir, LONG forDirectoryList) override { return E_NOTIMPL; }
    // Nothing is allocated for detail, logs or logFolders, so the caller has nothing to release
    // after the failure.
    HRESULT GetBackupDetail(const QString& drevlinFile, QString* backupServer, KVR_STORAGE_GROUP** detail, KVR_LOG_LIST** logs, KVR_LOG_FOLDER_LIST** logFolders, const QString& connectedServer) override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    // There is no output parameter, so the HRESULT is the whole answer; a test about legacy
    // servers overrides this with the code it wants.
    HRESULT ProbeLegacyServer(const QString& server) override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT Reserved17() override { return E_NOTIMPL; }
    HRESULT SetVerificationSettings(const QString& server, const QString& toolPath, LONG eseutil, DWORD initFlags, const QString& mountDir, BOOL useDriveLetter) override { return E_NOTIMPL; }
    HRESULT GetVerificationSettings(QString* host, QString* toolPath, LONG eseutil, DWORD initFlags, QString* mountDir, BOOL* useDriveLetter, DWORD* build, BOOL* throttling, DWORD* throttleCount) override { return E_NOTIMPL; }
    HRESULT SetEseutilThrottling(BOOL on, DWORD count) override { return E_NOTIMPL; }
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    // An override in a test must repeat this whole parameter list; marking it override makes the
    // compiler catch a difference.
    HRESULT Verify(const QString& server, const QString& verificationComputer, const QString& storageGroup, LONG count, const QString& reportName, KVR_VERIFY_RESULT** result, BOOL notExchange55, DWORD managementGroup, BOOL farlinkUpdate, BOOL verifyLogs, BOOL runCommand, const QString& mountDir, BOOL noMountPointSwitch, DWORD throttleCount) override { return E_NOTIMPL; }
    HRESULT Cancel() override { return E_NOTIMPL; }
    // The free-space outputs stay unwritten, which is a failed query and not a report of zero KB.
    HRESULT QueryRestoreFreeSpace(const QString& tempFolder, const QString& logPath, const QString& drevlinFile, quint64* tempFreeKb, quint64* logFreeKb, LONG* mustHoldLogs) override { return E_NOTIMPL; }
    HRESULT QueryDrevlinFreeSpace(const QString& server, const QString& storageGroup, const QString& logPath, DWORD* logCount, quint64* freeKb, LONG pass) override { return E_NOTIMPL; }
    HRESULT GetDrevlinInfoFromPath(const QString& server, const QString& drevlinDir, KVR_DREVLIN_INFO** info, LONG archiveMode) override { return E_NOTIMPL; }
    HRESULT Reserved29() override { return E_NOTIMPL; }
    HRESULT RenameRestoreDrevlinDir(const QString& server, const QString& driveLetter, const QString& path) override { return E_NOTIMPL; }
    HRESULT GetInterfaceVersion(LONG* version) override { return E_NOTIMPL; }
    HRESULT GetStorageNotification(const QString& server, BOOL* syslog, BOOL* vantrel, BOOL* vantrelOnFailureOnly) override { return E_NOTIMPL; }
    HRESULT IsHostDirectory(const QString& path) override { return E_NOTIMPL; }
    HRESULT GetNotificationSettings(KVR_NOTIFICATION_SETTINGS** settings) override { return E_NOTIMPL; }
    HRESULT SetNotificationSettings(KVR_NOTIFICATION_SETTINGS* settings) override { return E_NOTIMPL; }
    HRESULT GetReportFolder(QString* path, QString* computer) override { return E_NOTIMPL; }
    // Stores nothing, so a set followed by GetReportFolder does not return the path; a test of
    // that round trip overrides both.
    HRESULT SetReportFolder(const QString& path) override { return E_NOTIMPL; }
    HRESULT WriteReport(const QString& server, const QString& text, const QString& reportName, LONG kind, LONG status, LONG summary) override { return E_NOTIMPL; }
    HRESULT SendTestMail(KVR_NOTIFICATION_SETTINGS* settings, const QString& attachment, const QString& body, LONG reserved) override { return E_NOTIMPL; }
    HRESULT GetDeletableBackups(KVR_EXCHANGE_INFO* info, KVR_DELETE_BACKUP_INFO** backups, KVR_DISK_LIST** disks) override { return E_NOTIMPL; }
    HRESULT GetSnapshotBackupInfo(KVR_DREVLIN_SG* group, LONG backupIndex, KVR_SNAPSHOT_BACKUP_INFO** info) override { return E_NOTIMPL; }
    HRESULT DeleteBackupDataSet(KVR_SNAPSHOT_BACKUP_INFO* info, const QString& server) override { return E_NOTIMPL; }
    HRESULT GetRunCommand(QString* computer, QString* program, QString* arguments) override { return E_NOTIMPL; }
    HRESULT SetRunCommand(const QString& program, const QString& arguments) override { return E_NOTIMPL; }
    HRESULT Reserved45() override { return E_NOTIMPL; }
    HRESULT Reserved46() override { return E_NOTIMPL; }
    HRESULT RunCommand(const QString& server, const QString& reportName, const QString& path, const QString& arguments) override { return E_NOTIMPL; }
    HRESULT ChangeManagementGroup(KVR_SNAPSHOT_BACKUP_INFO* info, LONG newGroup, LONG currentGroup, const QString& server) override { return E_NOTIMPL; }
    // The preview flag is not looked at: a preview fails just like a real deletion, and results
    // stays unset.
    HRESULT DeleteBackups(KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component, const QString& reportName, BOOL preview, KVR_DELETE_RESULTS** results) override { return E_NOTIMPL; }
    HRESULT CheckClusterGroupOwner(const QString& server, const QString& ownerNode, QString* currentNode) override { return E_NOTIMPL; }
    // Fails without touching installed, which differs from succeeding with FALSE for a service
    // that is absent.
    HRESULT IsServiceInstalled(const QString& service, BOOL* installed) override { return E_NOTIMPL; }
    HRESULT Reserved52() override { return E_NOTIMPL; }
    HRESULT CheckMigrationSpace(KVR_EXCHANGE_INFO* info, KVR_DISK_LIST* disks) override { return E_NOTIMPL; }
};
