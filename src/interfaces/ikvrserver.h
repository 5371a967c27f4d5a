/*
 * Fixes the binary contract between the client and the product server. Calls go to the server
 * through one abstract COM interface, which answers with an HRESULT and fills out pointers, and
 * events come back through a second, smaller one. Several calls build on each other: a record
 * fetched by one is the input of another, and the tests on the Initialize kind tell a client how
 * the server backs up. Client and server must agree on the order of the methods and on the
 * constant values.
 */
#pragma once
// The product server's main interface, in slot order. Out strings are
// QString pointers (a null QString = none returned); records come back
// allocated by the server and are freed by the caller with the one release
// routine of their kind.

#include "interfaces/kvrcodes.h"
#include "platform/com/com.h"

#include <QString>

// Names alone are enough here, as the records are passed by pointer. Code that reads a record's
// fields needs its full definition.
struct KVR_BACKUP_REQUEST;
struct KVR_BACKUP_RESULT;
struct KVR_RESTORE_REQUEST;
struct KVR_EXCHANGE_INFO;
struct KVR_DISK_LIST;
struct KVR_NOTIFICATION_SETTINGS;
struct KVR_DREVLIN_INFO;
struct KVR_STORAGE_GROUP;
struct KVR_LOG_LIST;
struct KVR_LOG_FOLDER_LIST;
struct KVR_VERIFY_RESULT;
struct KVR_DELETE_BACKUP_INFO;
struct KVR_DREVLIN_SG;
struct KVR_SNAPSHOT_BACKUP_INFO;
struct KVR_DELETE_REQUEST;
struct KVR_DELETE_RESULTS;
struct KVR_OLD_BACKUP_INFO;

extern const CLSID CLSID_KvrServer;
extern const IID IID_IKvrServer;

constexpr LONG KVR_SERVER_INTERFACE_VERSION = 5;

// The kind Initialize answers: how the server backs up, and whether it
// still holds backups of the product's first version, whose snapshots need
// new names before this version can use them.
constexpr LONG KVR_INIT_KIND_ESE = 1;             // online backup through ESE98
constexpr LONG KVR_INIT_KIND_ESE_OLD_BACKUPS = 2; // ESE, first-version backups to rename
constexpr LONG KVR_INIT_KIND_VSS_OLD_BACKUPS = 3; // VSS, first-version backups to rename
constexpr LONG KVR_INIT_KIND_VSS = 4;             // backup through VSS
constexpr LONG KVR_INIT_KIND_EXCHANGE55 = 5;      // Exchange 5.5 (ESE97)

// Independent of the next test: kind 3 answers true to both, kind 4 just to this one, kind 2 just
// to the next, and kinds 1 and 5 to neither. Exchange 5.5 therefore does not count as VSS.
constexpr bool KvrInitKindIsVss(LONG kind) { return kind == KVR_INIT_KIND_VSS || kind == KVR_INIT_KIND_VSS_OLD_BACKUPS; }
constexpr bool KvrInitKindHasOldBackups(LONG kind)
{
    return kind == KVR_INIT_KIND_ESE_OLD_BACKUPS || kind == KVR_INIT_KIND_VSS_OLD_BACKUPS;
}

// The tool of the verification settings calls (their `eseutil` argument).
constexpr LONG KVR_TOOL_ESEFILE = 0;
constexpr LONG KVR_TOOL_ESEUTIL = 1;
// The first server build with eseutil throttling.
constexpr DWORD KVR_THROTTLING_BUILD = 652;

// Which part of a backup a deletion run removes.
enum KVR_DELETE_COMPONENT : int {
    // These values cross the interface as plain integers, so renumbering them would make a server
    // built with the old ones delete something else.
    KVR_DELETE_BACKUP_SETS = 0,
    KVR_DELETE_RESTORE_SNAPSHOTS = 1,
    KVR_DELETE_DREVLIN_SNAPSHOTS = 2,
};

// IUnknown fills slots 0 to 2, which is why the numbering below starts at 3. Calls are bound to a
// position, so adding, removing or swapping a method in the middle would send the later calls to
// the wrong one; the Reserved methods hold their places for that reason. A virtual destructor
// would take up slots as well, and lifetime is governed by AddRef and Release.
class IKvrServer : public IUnknown {
public:
    // 3
    virtual HRESULT Backup(KVR_BACKUP_REQUEST* request, KVR_BACKUP_RESULT** result,
                           KVR_BACKUP_REQUEST* componentRequest, KVR_EXCHANGE_INFO* exchangeInfo) = 0;
    // 4, 5
    virtual HRESULT GetOldBackupInfo(const QString& server, KVR_OLD_BACKUP_INFO** info, LONG reserved) = 0;
    // Works on the kind of record GetOldBackupInfo hands out, so that call comes first, and the
    // caller still has to free the record afterwards.
    virtual HRESULT RenameOldBackups(const QString& server, KVR_OLD_BACKUP_INFO* info) = 0;
    // 6
    virtual HRESULT Initialize(const QString& server, LONG* kind, QString* host, LONG reserved, BOOL* clustered,
                               QString* ownerNode, DWORD* initFlags) = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    // 9
    virtual HRESULT Restore(KVR_RESTORE_REQUEST* request) = 0;
    // 10
    virtual HRESULT GetExchangeInfo(const QString& server, KVR_EXCHANGE_INFO** info, LONG mode,
                                    KVR_DISK_LIST** disks, LONG reserved) = 0;
    // 11
    virtual HRESULT Configure(KVR_EXCHANGE_INFO* info, KVR_NOTIFICATION_SETTINGS* notification,
                              const QString& reportName) = 0;
    // 12, 13
    virtual HRESULT GetDrevlinInfo(const QString& server, KVR_DREVLIN_INFO** info, const QString& otherDrevlinDir,
                                   LONG forDirectoryList) = 0;
    // Can hand back three records, each with its own release routine. The detail and the log list
    // have the types that the restore checks in storage.cpp take, and those checks accept null for
    // either.
    virtual HRESULT GetBackupDetail(const QString& drevlinFile, QString* backupServer, KVR_STORAGE_GROUP** detail,
                                    KVR_LOG_LIST** logs, KVR_LOG_FOLDER_LIST** logFolders,
                                    const QString& connectedServer) = 0;
    virtual HRESULT Reserved14() = 0;
    // 15
    virtual HRESULT ProbeLegacyServer(const QString& server) = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT Reserved17() = 0;
    // 18, 19, 20
    virtual HRESULT SetVerificationSettings(const QString& server, const QString& toolPath, LONG eseutil,
                                            DWORD initFlags, const QString& mountDir, BOOL useDriveLetter) = 0;
    // eseutil and initFlags are inputs among the out pointers: the first picks the tool,
    // KVR_TOOL_ESEFILE or KVR_TOOL_ESEUTIL, whose settings are wanted.
    virtual HRESULT GetVerificationSettings(QString* host, QString* toolPath, LONG eseutil, DWORD initFlags,
                                            QString* mountDir, BOOL* useDriveLetter, DWORD* build,
                                            BOOL* throttling, DWORD* throttleCount) = 0;
    // Meant for servers from KVR_THROTTLING_BUILD on; the build to compare comes from
    // GetVerificationSettings.
    virtual HRESULT SetEseutilThrottling(BOOL on, DWORD count) = 0;
    virtual HRESULT Reserved21() = 0;
    virtual HRESULT Reserved22() = 0;
    virtual HRESULT Reserved23() = 0;
    // 24, 25
    virtual HRESULT Verify(const QString& server, const QString& verificationComputer, const QString& storageGroup,
                           LONG count, const QString& reportName, KVR_VERIFY_RESULT** result, BOOL notExchange55,
                           DWORD managementGroup, BOOL farlinkUpdate, BOOL verifyLogs, BOOL runCommand,
                           const QString& mountDir, BOOL noMountPointSwitch, DWORD throttleCount) = 0;
    // Carries no handle or name, so the caller cannot say through it which operation is meant.
    virtual HRESULT Cancel() = 0;
    // 26, 27
    virtual HRESULT QueryRestoreFreeSpace(const QString& tempFolder, const QString& logPath,
                                          const QString& drevlinFile, quint64* tempFreeKb, quint64* logFreeKb,
                                          LONG* mustHoldLogs) = 0;
    // The backup check passes 0 for a Drevlin directory on the group's log LUN and 1 for one on a
    // LUN of its own. It takes KVR_E_DREVLIN_SPACE_LOW as an answer and shows the free space, and
    // for pass 1 the log count, so both must be filled in with that result too.
    virtual HRESULT QueryDrevlinFreeSpace(const QString& server, const QString& storageGroup,
                                          const QString& logPath, DWORD* logCount, quint64* freeKb,
                                          LONG pass) = 0;
    // 28
    virtual HRESULT GetDrevlinInfoFromPath(const QString& server, const QString& drevlinDir,
                                           KVR_DREVLIN_INFO** info, LONG archiveMode) = 0;
    virtual HRESULT Reserved29() = 0;
    // 30, 31
    virtual HRESULT RenameRestoreDrevlinDir(const QString& server, const QString& driveLetter,
                                            const QString& path) = 0;
    // The counterpart of KVR_SERVER_INTERFACE_VERSION. Its own slot matters most: had it moved, a
    // client could not even ask a differing server for its version.
    virtual HRESULT GetInterfaceVersion(LONG* version) = 0;
    // 32
    virtual HRESULT GetStorageNotification(const QString& server, BOOL* syslog, BOOL* vantrel,
                                           BOOL* vantrelOnFailureOnly) = 0;
    // 33: whether a path of the server's host names a directory there:
    // S_OK yes, KVR_S_NOT_DIRECTORY no (a file, or nothing), KVR_E_HOST_PATH
    // for a path that is not an absolute drive path of the host.
    virtual HRESULT IsHostDirectory(const QString& path) = 0;
    // 34, 35
    virtual HRESULT GetNotificationSettings(KVR_NOTIFICATION_SETTINGS** settings) = 0;
    virtual HRESULT SetNotificationSettings(KVR_NOTIFICATION_SETTINGS* settings) = 0;
    // 36, 37, 38
    virtual HRESULT GetReportFolder(QString* path, QString* computer) = 0;
    virtual HRESULT SetReportFolder(const QString& path) = 0;
    virtual HRESULT WriteReport(const QString& server, const QString& text, const QString& reportName, LONG kind,
                                LONG status, LONG summary) = 0;
    // 39
    virtual HRESULT SendTestMail(KVR_NOTIFICATION_SETTINGS* settings, const QString& attachment,
                                 const QString& body, LONG reserved) = 0;
    // 40, 41, 42
    virtual HRESULT GetDeletableBackups(KVR_EXCHANGE_INFO* info, KVR_DELETE_BACKUP_INFO** backups,
                                        KVR_DISK_LIST** disks) = 0;
    // Gives the record for one backup of one group, picked by index. DeleteBackupDataSet and
    // ChangeManagementGroup both take this kind of record, so this call comes before them.
    virtual HRESULT GetSnapshotBackupInfo(KVR_DREVLIN_SG* group, LONG backupIndex,
                                          KVR_SNAPSHOT_BACKUP_INFO** info) = 0;
    virtual HRESULT DeleteBackupDataSet(KVR_SNAPSHOT_BACKUP_INFO* info, const QString& server) = 0;
    // 43, 44
    virtual HRESULT GetRunCommand(QString* computer, QString* program, QString* arguments) = 0;
    // Takes no computer, although GetRunCommand returns one: that part cannot be changed through
    // this call.
    virtual HRESULT SetRunCommand(const QString& program, const QString& arguments) = 0;
    virtual HRESULT Reserved45() = 0;
    virtual HRESULT Reserved46() = 0;
    // 47, 48, 49
    virtual HRESULT RunCommand(const QString& server, const QString& reportName, const QString& path,
                               const QString& arguments) = 0;
    // The new group comes before the current one. Both are LONG, so swapped arguments would
    // compile without a word.
    virtual HRESULT ChangeManagementGroup(KVR_SNAPSHOT_BACKUP_INFO* info, LONG newGroup, LONG currentGroup,
                                          const QString& server) = 0;
    // Handles one component per call, so removing several kinds takes a call for each. The results
    // are a record the caller frees.
    virtual HRESULT DeleteBackups(KVR_DELETE_REQUEST* request, KVR_DELETE_COMPONENT component,
                                  const QString& reportName, BOOL preview, KVR_DELETE_RESULTS** results) = 0;
    // 50, 51
    virtual HRESULT CheckClusterGroupOwner(const QString& server, const QString& ownerNode,
                                           QString* currentNode) = 0;
    virtual HRESULT IsServiceInstalled(const QString& service, BOOL* installed) = 0;
    virtual HRESULT Reserved52() = 0;
    // 53
    virtual HRESULT CheckMigrationSpace(KVR_EXCHANGE_INFO* info, KVR_DISK_LIST* disks) = 0;
};

// The server's outgoing interface: one event with a code, a text and a status.
extern const IID IID__IBrvoKovarEvents;

// Here the direction is reversed: the client implements the interface and the server calls it. It
// derives straight from IUnknown, so its event sits in slot 3.
class _IBrvoKovarEvents : public IUnknown {
public:
    // The text arrives by reference, so a handler that needs it after returning must keep a copy.
    virtual HRESULT OnServerEvent(LONG eventCode, const QString& text, HRESULT status) = 0;
};
