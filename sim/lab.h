#pragma once
// A lab is a folder that holds the simulated world:
//
//   <lab>/lab.json                       hosts and their state
//   <lab>/hosts/<HOST>/drives/<L>/...    each host's drives as real folders
//
// lab.json: {"version": 1, "hosts": [ {host}, ... ]}. A lab of another
// version is refused; one without "version" is read as version 1. Every key
// of a host is optional except "name"; a missing key takes the default in
// brackets. HRESULTs and flags are numbers or hex strings ("0x800706BA").
//
//   name                    the host's computer name (unique without case)
//   productServerInstalled  [true]  false: creation gives REGDB_E_CLASSNOTREG
//   reachable               [true]  false: creation gives 0x800706BA, no shares
//   creationFailure         [0]     every creation fails with this code
//   legacyProbe             [E_NOTIMPL] ProbeLegacyServer's answer (S_OK = old server)
//   interfaceVersion        [5]
//   init: {kind [4], result [0], host [name], clustered [false],
//          ownerNode [null], initFlags [0]}
//   cluster: {currentNode}  the node that owns the group now; it differing
//                           from the owner the program holds = group moved
//   reportFolder: {path [null], computer [null]}
//   drives                  ["C"] drive letters that exist (["C","D"] or "CD")
//   shares: [{name, path, remark, permissions, maxUses,
//             acl: null | [{name | sid, access [GENERIC_ALL], mode ["set"]}]}]
//   denyShareOperations     [false] share calls answer ERROR_ACCESS_DENIED
//   oldBackups              first-version backups (KVR_OLD_BACKUP_INFO fields)
//   faults: {"<Method>": {hr, status, description, delayMs, afterEvents}}
//           a call of <Method> ("*" = every method) waits delayMs, then fails
//           with hr (IKvrServer methods) or status (NetShareGetInfo,
//           NetShareAdd, NetShareDel) when that is non-zero; with
//           afterEvents > 0 an operation first fires that many events and
//           then fails (a disconnect mid-run)
//   exchange                the Exchange configuration (KVR_EXCHANGE_INFO
//                           fields by their names; null = not readable)
//   disks                   the host's disks (KVR_DISK fields)
//   catalogue: [{group, backups: [{...KVR_DREVLIN_BACKUP fields, backupServer,
//               logs: [...], logFolders: [...], taken}]}]
//   outcomes: {"<group>": {backupStatus, errorText, errorDetail, warning,
//              verifyResult, pendingLogs [20]}}  what an operation on the
//              group answers; pendingLogs: the logs a backup of the group
//              copies into its Drevlin directory
//   freeSpaceKb: {"<disk root>": KB}  free space per disk root (matched
//                           without case, trailing backslash or not); a root
//                           not listed has 52428800 (50 GB)
//   restoreLogFlag          [0] the flag QueryRestoreFreeSpace answers
//   runCommand: {computer, program, arguments}  the stored command settings
//   commandRuns: [{server, reportName, path, arguments, at}] commands the
//                           host was asked to run (never executed here)
//   verification: {eseutilPath [C:\Program Files\Exchsrvr\bin\eseutil.exe],
//                  esefilePath [C:\Exchsrvr\bin\esefile.exe], host [name],
//                  mountDir, useDriveLetter [1], build [700], throttle [0],
//                  throttleCount [0], result [0]}  the host's settings as a
//                           verification computer; an empty tool path answers
//                           KVR_E_ESEUTIL_NOT_FOUND; result: what
//                           GetVerificationSettings answers, the outs filled
//   verificationRuns: [{server, storageGroup, snapshots, mountDir,
//                       useDriveLetter, throttleCount, at}] verifications
//                           run on this host as verification computer
//   administrators          [null] accounts ("DOMAIN\\user") the product server
//                           takes as administrators; storing the command
//                           settings refuses any other caller (E_ACCESSDENIED)
//   services                names IsServiceInstalled answers 1 for
//   notification: {smtpServer, from, to, subject, sendEmail, verboseResults,
//                  attachReport, onlyOnFailure, exchangeServer, logToSyslog,
//                  sendVantrel, vantrelOnFailureOnly}  the stored notification
//                           settings (KVR_NOTIFICATION_SETTINGS fields)
//   testMails: [{smtpServer, from, to, subject, body, attachment, at}] the
//                           test e-mails the host was asked to send (kept
//                           here, never sent)
//   stepDelayMs             [0] pause between an operation's steps
//   monitor                 the storage monitoring service (sim/labmonitor.h)
//
// Beside "hosts" at the top:
//   security                this computer's accounts, its domain and its
//                           security store (sim/simaccounts.h)
//   thisComputer: {programFolder}  the folder, relative to the lab, that
//                           holds this computer's copy of the command-line
//                           backup program (what scheduled jobs start)
//
// Keys this version does not know are kept as they are when the lab is
// saved, at every level: the top, a host, and every object inside one.
//
// A lab meant to be copied (the demo) may say at the top
//   datesFrom: "yyyy-MM-dd"
// the day its catalogue's dates count back from. installDefault then moves
// every date of the copy's catalogues and command runs ("taken", "at", and
// the MM-dd-yyyy_HH.mm.ss stamps inside names and paths) by whole days, so
// that day becomes the day of the copy, and leaves the key out.
//
// Saves take <lab>/lab.json.lock, so two programs on one lab never lose an
// update; one whose owner has gone is taken over at once.

#include "interfaces/ikvrserver.h"
#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrnotification.h"
#include "interfaces/kvroldbackup.h"
#include "platform/com/com.h"
#include "sim/labmonitor.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct LabFault {
    HRESULT hr = S_OK;     // server methods
    DWORD status = 0;      // share functions
    QString description;   // empty = no error information
    int delayMs = 0;
    int afterEvents = 0;   // > 0: an operation fails after this many events
};

// One backup in the host's catalogue, with what GetBackupDetail gives for it.
struct LabBackup {
    KVR_DREVLIN_BACKUP entry;
    QString backupServer;  // null = the host's Exchange server name
    KVR_LOG_LIST logs;
    KVR_LOG_FOLDER_LIST logFolders;
    QDateTime taken;
    QJsonObject extra{}; // as loaded; the keys this version does not know are saved back
};

struct LabCatalogueGroup {
    QString name;
    std::vector<LabBackup> backups; // oldest first
    QJsonObject extra{}; // as loaded
};

// What an operation on one storage group answers.
struct LabGroupOutcome {
    HRESULT backupStatus = S_OK; // the entry status of a backup
    QString errorText;
    QString errorDetail;
    HRESULT warning = S_OK;      // the result warning of its backup set
    HRESULT verifyResult = S_OK; // a verification of the group
    quint32 pendingLogs = 20;    // logs a backup copies into the Drevlin directory
};

struct LabRunCommandSettings {
    QString computer;
    QString program;
    QString arguments;
};

// The host's settings as a verification computer.
struct LabVerificationSettings {
    // null = the default path, empty = none stored
    QString eseutilPath;
    QString esefilePath;
    QString host;        // null = the host's computer name
    QString mountDir;
    quint32 useDriveLetter = 1;
    quint32 build = 700;
    quint32 throttle = 0;
    quint32 throttleCount = 0;
    HRESULT result = S_OK;
};

// A verification that ran on this host for an Exchange server.
struct LabVerificationRun {
    QString server;
    QString storageGroup;
    QStringList snapshots;
    QString mountDir;
    quint32 useDriveLetter = 1;
    quint32 throttleCount = 0;
    QDateTime at;
    QJsonObject extra{}; // as loaded
};

// A command the host was asked to run; the sim records it and runs nothing.
struct LabCommandRun {
    QString server;
    QString reportName;
    QString path;
    QString arguments;
    QDateTime at;
    QJsonObject extra{}; // as loaded
};

// A test e-mail the host was asked to send; the sim keeps it and sends nothing.
struct LabTestMail {
    QString smtpServer;
    QString from;
    QString to;
    QString subject;
    QString body;
    QString attachment;
    QDateTime at;
    QJsonObject extra{}; // as loaded
};

struct LabAce {
    QString name; // trustee by name ("DOMAIN\user"), or
    QString sid;  // trustee by SID ("S-1-5-32-544")
    DWORD access = 0x10000000; // GENERIC_ALL
    QString mode = QStringLiteral("set"); // set, grant, deny
    QJsonObject extra{}; // as loaded; the keys this version does not know are saved back
};

struct LabShare {
    QString name;
    QString path; // Windows path on the host
    QString remark;
    DWORD permissions = 0x7F;
    LONG maxUses = -1;
    std::optional<std::vector<LabAce>> acl; // none = the share has no list
    QJsonObject extra{}; // as loaded
};

struct LabInit {
    LONG kind = KVR_INIT_KIND_VSS;
    HRESULT result = S_OK;
    QString host; // null = the host's name
    bool clustered = false;
    QString ownerNode;
    DWORD initFlags = 0;
};

struct LabHost {
    QString name;
    bool productServerInstalled = true;
    bool reachable = true;
    HRESULT creationFailure = S_OK;
    HRESULT legacyProbe = MakeHr(0x80004001); // E_NOTIMPL: a current server
    LONG interfaceVersion = 5;
    LabInit init;
    QString clusterCurrentNode; // null = not known
    QString reportFolderPath;   // null = no report folder yet
    QString reportFolderComputer;
    QString drives = QStringLiteral("C");
    std::vector<LabShare> shares;
    bool denyShareOperations = false;
    std::optional<KVR_OLD_BACKUP_INFO> oldBackups;
    QHash<QString, LabFault> faults; // keyed by lower-case method name
    std::optional<KVR_EXCHANGE_INFO> exchange;
    KVR_DISK_LIST disks;
    std::vector<LabCatalogueGroup> catalogue;
    QHash<QString, LabGroupOutcome> outcomes; // keyed by lower-case group name
    LabRunCommandSettings runCommand;
    std::vector<LabCommandRun> commandRuns;
    // The accounts ("DOMAIN\\user", no case) the product server takes as
    // administrators; none = every caller.
    std::optional<QStringList> administrators;
    LabVerificationSettings verification;
    std::vector<LabVerificationRun> verificationRuns;
    QStringList services;
    KVR_NOTIFICATION_SETTINGS notification;
    std::vector<LabTestMail> testMails;
    int stepDelayMs = 0;
    // Free KB per disk root, keyed as written; see freeKbAt().
    QMap<QString, quint64> freeSpaceKb;
    LONG restoreLogFlag = 0;
    std::optional<LabMonitor> monitor; // none = no monitoring service
    // The host as loaded: what this version does not know, here and in the
    // objects inside it, is saved back.
    QJsonObject extra;

    static constexpr quint64 kDefaultFreeKb = 52428800; // 50 GB

    bool hasDrive(QChar letter) const { return drives.contains(letter.toUpper(), Qt::CaseInsensitive); }
    // The computer name Initialize returns.
    QString computerName() const { return init.host.isNull() ? name : init.host; }
    const LabShare* findShare(const QString& netname) const;
    // The disk a Windows path lies on: the one with the longest root at or
    // above it; null for none.
    const KVR_DISK* diskOf(const QString& windowsPath) const;
    // The root of the disk that holds a Windows path: the longest disk root
    // it lies at or below, else its drive root when the host has the drive;
    // empty for neither.
    QString diskRootOf(const QString& windowsPath) const;
    // The free KB listed for a disk root, else kDefaultFreeKb.
    quint64 freeKbOfRoot(const QString& root) const;
    std::optional<LabFault> fault(const QString& method) const;
    // A group counts as clustered when its record says so or the host is a
    // cluster: the backup detail and the restore answer alike.
    bool isClustered(const KVR_STORAGE_GROUP* group) const { return (group && group->clustered) || init.clustered; }
};

// The entry of a list of named records (storage groups, catalogue groups)
// whose name matches without case; null for an empty name or none.
template <class List>
auto FindNamed(List& list, const QString& name) -> decltype(&*list.begin())
{
    if (name.isEmpty())
        return nullptr;
    for (auto& entry : list) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

class Lab {
public:
    // Loads <dir>/lab.json. Null with *error naming the file and the cause
    // when the file is missing, unreadable, not JSON or holds bad values.
    static std::shared_ptr<Lab> open(const QString& dir, QString* error);
    // Writes a new lab (lab.json and each host's drive folders) and opens it.
    static std::shared_ptr<Lab> create(const QString& dir, const std::vector<LabHost>& hosts, QString* error);

    // $KOVARIN_LAB, else $XDG_DATA_HOME/kovarin/lab (~/.local/share/kovarin/lab).
    static QString defaultLocation();
    // Copies sourceDir into targetDir unless targetDir already holds a
    // lab.json. lab.json is copied last, so an interrupted copy is redone;
    // a "datesFrom" in it moves the copy's dates to the present (above).
    static bool installDefault(const QString& sourceDir, const QString& targetDir, QString* error);

    QString root() const { return m_root; }
    QString fileName() const;
    QStringList hostNames() const;
    // A copy of the host's state (name compared without case). Hold it
    // before walking it: in "for (x : lab->host(n)->catalogue)" the copy is
    // gone before the loop's first turn.
    std::optional<LabHost> host(const QString& name) const;
    // A top-level value of lab.json as it is now (null when absent).
    QJsonValue topValue(const QString& key) const;
    // Applies change to the host as lab.json holds it now (another program
    // may have saved since) and saves the lab, under the lab's lock; on
    // failure nothing changes, in memory or on disk, and *error says why.
    bool updateHost(const QString& name, const std::function<void(LabHost&)>& change, QString* error);

    // Appends text to a report in the host's report folder:
    //   <report folder>\<category> [<server>]\<reportName>.txt
    // (UTF-16LE with a byte order mark), creating the folder and file when
    // needed. As a server on Windows writes it: every line end CR LF, and a
    // text that does not end with one gets one. False with *error when the
    // host has no report folder or the file cannot be written.
    bool appendReport(const QString& host, const QString& category, const QString& server,
                      const QString& reportName, const QString& text, QString* error);
    // The local file of that report (it need not exist yet). Empty with
    // *error when the host has no report folder, or when a name is empty or
    // would lead out of its folder (separators, "..", control characters).
    QString reportFile(const QString& host, const QString& category, const QString& server,
                       const QString& reportName, QString* error) const;

    // The host's own folder, and the local folder a Windows path "X:\a\b"
    // on the host maps to: existing components are matched without case.
    // Empty when the host or drive is unknown, the path is not an absolute
    // drive path, or it would leave the drive (".." or a link pointing out).
    QString hostFolder(const QString& host) const;
    QString localPathFor(const QString& host, const QString& windowsPath) const;

private:
    // What tells one state of lab.json on disk from another.
    struct FileStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // That of the open file fd when fd >= 0, else of the file by its name;
    // size -1 when it is missing.
    static FileStamp stampOf(const QString& file, int fd = -1);

    explicit Lab(QString root);
    bool loadLocked(QString* error);
    // Callers hold the lab's lock (see LabFileLock in lab.cpp).
    bool saveLocked(const std::vector<LabHost>& hosts, QString* error);
    // Reads lab.json again when it changed on disk (always with force); a
    // file that cannot be read leaves the state as it was and saving barred.
    void refreshLocked(bool force = false) const;
    int indexOfLocked(const QString& name) const;
    QString hostFolderLocked(const LabHost& host) const;

    QString m_root;
    mutable QMutex m_mutex;
    mutable std::vector<LabHost> m_hosts;
    // The top level as loaded, for the keys this version does not know.
    mutable QJsonObject m_top;
    // lab.json when last read or written; a change made from outside (an
    // edit during a demo, another program) is read in on the next access.
    mutable FileStamp m_stamp;
    // Set when a later read of lab.json failed: saving would destroy it.
    mutable QString m_broken;
};

// Parses a Windows drive path "X:\rest" (or "X:" alone); false for UNC,
// relative or drive-relative paths and for ".." components.
bool SplitDrivePath(const QString& windowsPath, QChar* drive, QStringList* components);
