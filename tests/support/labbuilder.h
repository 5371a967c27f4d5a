#pragma once
// Builds a lab in a temporary folder, in code:
//
//   LabBuilder b;
//   b.host("EXCH01").kind(KVR_INIT_KIND_VSS).reportFolder("D:\\R", "EXCH01").drives("CD")
//    .fault("GetReportFolder", E_FAIL, "desc");
//   auto lab = b.buildAndRegister();
//
// A new host starts as a reachable, set-up current server (VSS, drive C).
// The folder lives as long as the builder.

#include "sim/lab.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

class LabBuilder;

class HostBuilder {
public:
    HostBuilder& installed(bool on = true);
    HostBuilder& reachable(bool on = true);
    HostBuilder& creationFailure(HRESULT hr);
    HostBuilder& legacyProbe(HRESULT hr);
    HostBuilder& interfaceVersion(LONG version);
    HostBuilder& kind(LONG kind);
    HostBuilder& initResult(HRESULT hr);
    HostBuilder& initHost(const QString& computer);
    HostBuilder& initFlags(DWORD flags);
    // Clustered, owned by ownerNode; currentNode empty = still ownerNode.
    HostBuilder& cluster(const QString& ownerNode, const QString& currentNode = QString());
    // The folder is created on the host's drive when the drive exists.
    HostBuilder& reportFolder(const QString& path, const QString& computer = QString());
    HostBuilder& noReportFolder(const QString& computer = QString());
    HostBuilder& drives(const QString& letters);
    // The share's folder is created on the host when its drive exists.
    HostBuilder& share(const QString& name, const QString& path, const QString& remark = QString(),
                       std::optional<std::vector<LabAce>> acl = std::nullopt);
    HostBuilder& denyShareOperations(bool on = true);
    HostBuilder& oldBackups(const KVR_OLD_BACKUP_INFO& info);
    HostBuilder& fault(const QString& method, HRESULT hr, const QString& description = QString(), int delayMs = 0);
    // Any fault, afterEvents included.
    HostBuilder& fault(const QString& method, const LabFault& fault);
    HostBuilder& netFault(const QString& function, DWORD status, int delayMs = 0);
    HostBuilder& exchange(const KVR_EXCHANGE_INFO& info);
    HostBuilder& noExchange();
    HostBuilder& disks(const std::vector<KVR_DISK>& disks);
    // Appends a backup to the group's catalogue (the group is made when new,
    // in the order of first mention).
    HostBuilder& backup(const QString& group, const LabBackup& backup);
    // A snapshot backup taken at `taken`, named as the server names them:
    // "exchsnap__<host>_<MM-dd-yyyy_HH.mm.ss>" with "__Daily", "__Weekly" or
    // "__Monthly" for those management groups, its Drevlin file
    // "<drevlinDir>\Drevlin__<MM-dd-yyyy_HH.mm.ss>.xml".
    HostBuilder& snapshot(const QString& group, const QString& drevlinDir, const QDateTime& taken,
                          quint32 managementGroup = 0);
    // A catalogue group without backups.
    HostBuilder& catalogueGroup(const QString& group);
    HostBuilder& outcome(const QString& group, const LabGroupOutcome& outcome);
    // The free KB of a disk root (a root listed again is replaced).
    HostBuilder& freeSpace(const QString& root, quint64 kb);
    // The flag QueryRestoreFreeSpace answers.
    HostBuilder& restoreLogFlag(LONG flag);
    HostBuilder& runCommand(const QString& computer, const QString& program, const QString& arguments = QString());
    HostBuilder& services(const QStringList& names);
    HostBuilder& stepDelay(int ms);
    // A folder or a file in the host's drive tree ("D:\Reports\a.txt").
    HostBuilder& folder(const QString& windowsPath);
    HostBuilder& file(const QString& windowsPath, const QByteArray& content);
    // Any other change to the host's state.
    HostBuilder& with(const std::function<void(LabHost&)>& change);

    // Goes on with another host of the same lab.
    HostBuilder& host(const QString& name);

private:
    friend class LabBuilder;
    HostBuilder(LabBuilder* owner, const QString& name);

    LabBuilder* m_owner;
    LabHost m_state;
    QStringList m_folders;
    std::vector<std::pair<QString, QByteArray>> m_files;
};

class LabBuilder {
public:
    LabBuilder();
    ~LabBuilder();
    LabBuilder(const LabBuilder&) = delete;
    LabBuilder& operator=(const LabBuilder&) = delete;

    // The host of that name (case ignored), made when new.
    HostBuilder& host(const QString& name);

    // Writes the lab and opens it; null (and a test failure message in
    // error()) when that fails.
    std::shared_ptr<Lab> build();
    // build(), then RegisterSimWorld with the lab.
    std::shared_ptr<Lab> buildAndRegister();

    QString dir() const;
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<HostBuilder>> m_hosts;
    QString m_error;
};
