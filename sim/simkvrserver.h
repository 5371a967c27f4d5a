#pragma once
// The product server of one simulated host. Every call first clears the
// thread's error information, then plays the host's fault for that method
// (delay, failure code, description), then answers from the lab's state.
// Calls may come from several threads at once; the state lives in the Lab,
// which serialises them.

#include "interfaces/ikvrserver.h"
#include "sim/lab.h"
#include "sim/simevents.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

class SimRun;

// The Exchange server a host serves: its record's name, or the host's own
// name when the record names none (or the Exchange store cannot be read).
QString ServedName(const LabHost& h);

class SimKvrServer : public ComObject<IKvrServer> {
public:
    SimKvrServer(std::shared_ptr<Lab> lab, QString host);

    // The host the object was created on, as the lab spells it.
    QString hostName() const { return m_host; }

    HRESULT QueryInterface(const IID& iid, void** out) override;

    HRESULT Backup(KVR_BACKUP_REQUEST* request, KVR_BACKUP_RESULT** result, KVR_BACKUP_REQUEST* componentRequest,
        KVR_EXCHANGE_INFO* exchangeInfo) override;
    HRESULT GetOldBackupInfo(const QString& server, KVR_OLD_BACKUP_INFO** info, LONG reserved) override;
    HRESULT RenameOldBackups(const QString& server, KVR_OLD_BACKUP_INFO* info) override;
    HRESULT Initialize(const QString& server, LONG* kind, QString* host, LONG reserved, BOOL* clustered,
        QString* ownerNode, DWORD* initFlags) override;
    HRESULT Reserved7() override;
    HRESULT Reserved8() override;
    HRESULT Restore(KVR_RESTORE_REQUEST* request) override;
    HRESULT GetExchangeInfo(
        const QString& server, KVR_EXCHANGE_INFO** info, LONG mode, KVR_DISK_LIST** disks, LONG reserved) override;
    HRESULT Configure(
        KVR_EXCHANGE_INFO* info, KVR_NOTIFICATION_SETTINGS* notification, const QString& reportName) override;
    HRESULT GetDrevlinInfo(
        const QString& server, KVR_DREVLIN_INFO** info, const QString& otherDrevlinDir, LONG forDirectoryList) override;
    HRESULT GetBackupDetail(const QString& drevlinFile, QString* backupServer, KVR_STORAGE_GROUP** detail,
        KVR_LOG_LIST** logs, KVR_LOG_FOLDER_LIST** logFolders, const QString& connectedServer) override;
    HRESULT Reserved14() override;
    HRESULT ProbeLegacyServer(const QString& server) override;
    HRESULT Reserved16() override;
    HRESULT Reserved17() override;
    HRESULT SetVerificationSettings(const QString& server, const QString& toolPath, LONG eseutil, DWORD initFlags,
        const QString& mountDir, BOOL useDriveLetter) override;
    HRESULT GetVerificationSettings(QString* host, QString* toolPath, LONG eseutil, DWORD initFlags, QString* mountDir,
        BOOL* useDriveLetter, DWORD* build, BOOL* throttling, DWORD* throttleCount) override;
    HRESULT SetEseutilThrottling(BOOL on, DWORD count) override;
    HRESULT Reserved21() override;
    HRESULT Reserved22() override;
    HRESULT Reserved23() override;
    HRESULT Verify(const QString& server, const QString& verificationComputer, const QString& storageGroup, LONG count,
        const QString& reportName, KVR_VERIFY_RESULT** result, BOOL notExchange55, DWORD managementGroup,
        BOOL farlinkUpdate, BOOL verifyLogs, BOOL runCommand, const QString& mountDir, BOOL noMountPointSwitch,
        DWORD throttleCount) override;
    HRESULT Cancel() override;
    HRESULT QueryRestoreFreeSpace(const QString& tempFolder, const QString& logPath, const QString& drevlinFile,
        quint64* tempFreeKb, quint64* logFreeKb, LONG* mustHoldLogs) override;
    HRESULT QueryDrevlinFreeSpace(const QString& server, const QString& storageGroup, const QString& logPath,
        DWORD* logCount, quint64* freeKb, LONG pass) override;
    HRESULT GetDrevlinInfoFromPath(
        const QString& server, const QString& drevlinDir, KVR_DREVLIN_INFO** info, LONG archiveMode) override;
    HRESULT Reserved29() override;
    HRESULT RenameRestoreDrevlinDir(const QString& server, const QString& driveLetter, const QString& path) override;
    HRESULT GetInterfaceVersion(LONG* version) override;
    HRESULT GetStorageNotification(
        const QString& server, BOOL* syslog, BOOL* vantrel, BOOL* vantrelOnFailureOnly) override;
    HRESULT IsHostDirectory(const QString& path) override;
    HRESULT GetNotificationSettings(KVR_NOTIFICATION_SETTINGS** settings) override;
    HRESULT SetNotificationSettings(KVR_NOTIFICATION_SETTINGS* settings) override;
    HRESULT GetReportFolder(QString* path, QString* computer) override;
    HRESULT SetReportFolder(const QString& path) override;
    HRESULT WriteReport(const QString& server, const QString& text, const QString& reportName, LONG kind, LONG status,
        LONG summary) override;
    HRESULT SendTestMail(
        KVR_NOTIFICATION_SETTINGS* settings, const QString& attachment, const QString& body, LONG reserved) override;
    HRESULT GetDeletableBackups(
        KVR_EXCHANGE_INFO* info, KVR_DELETE_BACKUP_INFO** backups, KVR_DISK_LIST** disks) override;
    HRESULT GetSnapshotBackupInfo(KVR_DREVLIN_SG* group, LONG backupIndex, KVR_SNAPSHOT_BACKUP_INFO** info) override;
    HRESULT DeleteBackupDataSet(KVR_SNAPSHOT_BACKUP_INFO* info, const QString& server) override;
    HRESULT GetRunCommand(QString* computer, QString* program, QString* arguments) override;
    HRESULT SetRunCommand(const QString& program, const QString& arguments) override;
    HRESULT Reserved45() override;
    HRESULT Reserved46() override;
    HRESULT RunCommand(
        const QString& server, const QString& reportName, const QString& path, const QString& arguments) override;
    HRESULT ChangeManagementGroup(
        KVR_SNAPSHOT_BACKUP_INFO* info, LONG newGroup, LONG currentGroup, const QString& server) override;
    HRESULT DeleteBackups(KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component, const QString& reportName,
        BOOL preview, KVR_DELETE_RESULTS** results) override;
    HRESULT CheckClusterGroupOwner(const QString& server, const QString& ownerNode, QString* currentNode) override;
    HRESULT IsServiceInstalled(const QString& service, BOOL* installed) override;
    HRESULT Reserved52() override;
    HRESULT CheckMigrationSpace(KVR_EXCHANGE_INFO* info, KVR_DISK_LIST* disks) override;

private:
    ~SimKvrServer() override = default;

    // Interfaces beyond IKvrServer (the event source) answer here.
    HRESULT QueryOtherInterface(const IID& iid, void** out);
    // S_OK = go on with the call; anything else is the call's answer.
    HRESULT enter(const char* method);
    // enter(), then the checks every answering call makes before it reads
    // the lab: E_POINTER when one of `required` is null, then the host's copy
    // into *host (RPC_S_SERVER_UNAVAILABLE_HR when the host left the lab).
    HRESULT enter(const char* method, std::optional<LabHost>* host, std::initializer_list<const void*> required = {});
    // Those checks alone, for a call whose fault has already played.
    HRESULT checkedHost(std::optional<LabHost>* host, std::initializer_list<const void*> required) const;
    // This host (as read) first, then every other host of the lab: the
    // catalogues a call may find another server's backups in.
    std::vector<LabHost> selfThenOthers(const LabHost& self) const;
    HRESULT notImplemented(const char* method);
    // Fails the call with a description when the lab cannot store a change.
    static HRESULT saveFailed(const QString& error);

    const std::shared_ptr<Lab> m_lab;
    const QString m_host;
    // The connection point of this object and the sim's event thread.
    SimEventSource m_events;
    // Set by Cancel (any thread); a running operation stops at its next step.
    // A request belongs to the run (its report name) of the last operation
    // begun: kept for that run's next call, dropped when another run begins.
    std::atomic<bool> m_cancelRequested{false};
    std::mutex m_cancelMutex;
    QString m_cancelRun;

    // Helpers of the operations (simoperations.cpp) go below this line.
    // Starts a long operation of the run runName (its report name): drops a
    // cancel request of another run, then plays the method's fault as
    // enter() does, except one that strikes later (after a number of events,
    // or Configure's circular logging answer after the run), which goes to
    // *later for the run to play.
    HRESULT beginOperation(const char* method, const QString& runName, LabFault* later);
    // beginOperation(), then the pointer and host checks of enter().
    HRESULT beginOperation(const char* method, const QString& runName, LabFault* later,
        std::optional<LabHost>* host, std::initializer_list<const void*> required);
    // Where a run's lines go: <category> [<server>]\<name>.txt in the
    // host's report folder; no report without a name.
    struct RunReport {
        QString category;
        QString server;
        QString name;
    };
    void writeRunReport(const RunReport& report, const QStringList& lines) const;
    // The end of a run whose events have been played: unless it stopped,
    // change (when given) is applied to the host in one update, a failure
    // to save adding the line unsavedFormat (%ls: the cause); the run's
    // lines go to its report and its events are delivered. S_OK, the
    // stop's code, or the failure to save.
    HRESULT finishRun(SimRun& run, const RunReport& report, const std::function<void(LabHost&)>& change,
        const char* unsavedFormat);
};
