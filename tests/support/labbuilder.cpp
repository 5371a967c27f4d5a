/*
 * Collects the description of simulated hosts through chained calls and turns it into a Lab on
 * disk. A HostBuilder fills a LabHost and keeps two lists beside it, the folders and files to
 * create. LabBuilder::build() passes copies of the host states to Lab::create(), then asks the new
 * lab where each Windows path lies locally and creates the folders and files there. Nothing is
 * written before build(), and changes made to a builder afterwards don't reach a lab already
 * built.
 */
#include "support/labbuilder.h"

#include "platform/win/winpath.h"
#include "sim/simworld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

HostBuilder::HostBuilder(LabBuilder* owner, const QString& name) : m_owner(owner) { m_state.name = name; }

HostBuilder& HostBuilder::installed(bool on) { m_state.productServerInstalled = on; return *this; }
HostBuilder& HostBuilder::reachable(bool on) { m_state.reachable = on; return *this; }
HostBuilder& HostBuilder::creationFailure(HRESULT hr) { m_state.creationFailure = hr; return *this; }
HostBuilder& HostBuilder::legacyProbe(HRESULT hr) { m_state.legacyProbe = hr; return *this; }
HostBuilder& HostBuilder::interfaceVersion(LONG version) { m_state.interfaceVersion = version; return *this; }
HostBuilder& HostBuilder::kind(LONG kind) { m_state.init.kind = kind; return *this; }
HostBuilder& HostBuilder::initResult(HRESULT hr) { m_state.init.result = hr; return *this; }
HostBuilder& HostBuilder::initHost(const QString& computer) { m_state.init.host = computer; return *this; }
HostBuilder& HostBuilder::initFlags(DWORD flags) { m_state.init.initFlags = flags; return *this; }
HostBuilder& HostBuilder::drives(const QString& letters) { m_state.drives = letters.toUpper(); return *this; }
HostBuilder& HostBuilder::denyShareOperations(bool on) { m_state.denyShareOperations = on; return *this; }
HostBuilder& HostBuilder::oldBackups(const KVR_OLD_BACKUP_INFO& info) { m_state.oldBackups = info; return *this; }
HostBuilder& HostBuilder::folder(const QString& windowsPath) { m_folders << windowsPath; return *this; }
HostBuilder& HostBuilder::host(const QString& name) { return m_owner->host(name); }

// An empty currentNode means that the cluster currently runs on ownerNode.
HostBuilder& HostBuilder::cluster(const QString& ownerNode, const QString& currentNode)
{
    m_state.init.clustered = true;
    m_state.init.ownerNode = ownerNode;
    m_state.clusterCurrentNode = currentNode.isEmpty() ? ownerNode : currentNode;
    return *this;
}

HostBuilder& HostBuilder::reportFolder(const QString& path, const QString& computer)
{
    m_state.reportFolderPath = path;
    m_state.reportFolderComputer = computer;
    // Listed so that build() also creates the directory; share() does the same with its path.
    m_folders << path;
    return *this;
}

// Clears only the setting: a path listed by an earlier reportFolder() call is still created by
// build().
HostBuilder& HostBuilder::noReportFolder(const QString& computer)
{
    m_state.reportFolderPath = QString();
    m_state.reportFolderComputer = computer;
    return *this;
}

HostBuilder& HostBuilder::share(const QString& name, const QString& path, const QString& remark,
                                std::optional<std::vector<LabAce>> acl)
{
    LabShare s;
    s.name = name;
    s.path = path;
    s.remark = remark;
    s.acl = std::move(acl);
    m_state.shares.push_back(s);
    m_folders << path;
    return *this;
}

// Faults are keyed by the lower-cased name, so the caller's spelling of the method doesn't matter.
// netFault() uses the same map but sets status instead of hr, so a method and a function with the
// same name would share a key.
HostBuilder& HostBuilder::fault(const QString& method, HRESULT hr, const QString& description, int delayMs)
{
    LabFault f;
    f.hr = hr;
    f.description = description;
    f.delayMs = delayMs;
    m_state.faults.insert(method.toLower(), f);
    return *this;
}

HostBuilder& HostBuilder::fault(const QString& method, const LabFault& fault)
{
    m_state.faults.insert(method.toLower(), fault);
    return *this;
}

HostBuilder& HostBuilder::exchange(const KVR_EXCHANGE_INFO& info) { m_state.exchange = info; return *this; }
HostBuilder& HostBuilder::noExchange() { m_state.exchange.reset(); return *this; }
HostBuilder& HostBuilder::disks(const std::vector<KVR_DISK>& disks) { m_state.disks.disks = disks; return *this; }
HostBuilder& HostBuilder::services(const QStringList& names) { m_state.services = names; return *this; }
HostBuilder& HostBuilder::stepDelay(int ms) { m_state.stepDelayMs = ms; return *this; }

// Adds an empty group unless one exists under that name, ignoring case; the first spelling is
// kept.
HostBuilder& HostBuilder::catalogueGroup(const QString& group)
{
    for (const LabCatalogueGroup& g : m_state.catalogue)
        if (g.name.compare(group, Qt::CaseInsensitive) == 0)
            return *this;
    LabCatalogueGroup g;
    g.name = group;
    m_state.catalogue.push_back(g);
    return *this;
}

HostBuilder& HostBuilder::backup(const QString& group, const LabBackup& backup)
{
    // Makes sure the group exists, so the loop below has an entry to add the backup to.
    catalogueGroup(group);
    for (LabCatalogueGroup& g : m_state.catalogue)
        if (g.name.compare(group, Qt::CaseInsensitive) == 0)
            g.backups.push_back(backup);
    return *this;
}

// Derives the snapshot name and the Drevlin file name from the time taken, to the second. The
// storage group isn't part of either name, so snapshots of two groups with the same time and
// management group share a snapshot name. Pass drevlinDir without a trailing backslash, since one
// is added here.
HostBuilder& HostBuilder::snapshot(const QString& group, const QString& drevlinDir, const QDateTime& taken,
                                   quint32 managementGroup)
{
    static const char* const suffixes[] = {"", "__Daily", "__Weekly", "__Monthly"};
    const QString stamp = taken.toString(QStringLiteral("MM-dd-yyyy_HH.mm.ss"));
    LabBackup b;
    b.entry.kind = KVR_BACKUP_SNAPSHOT;
    b.entry.managementGroup = managementGroup;
    // managementGroup indexes the suffixes: 0 adds nothing and 2 adds "__Weekly". The check keeps
    // values of 4 and above from reading past the array; they get no suffix.
    b.entry.snapshotName = QStringLiteral("exchsnap__%1_%2").arg(m_state.name, stamp)
        + QLatin1String(managementGroup < 4 ? suffixes[managementGroup] : "");
    b.entry.drevlinFile = QStringLiteral("%1\\Drevlin__%2.xml").arg(drevlinDir, stamp);
    b.taken = taken;
    return backup(group, b);
}

HostBuilder& HostBuilder::outcome(const QString& group, const LabGroupOutcome& outcome)
{
    m_state.outcomes.insert(group.toLower(), outcome);
    return *this;
}

// The map compares keys exactly, so an equal root in another spelling would stay as a second
// entry. The old one is therefore removed first, and the loop must stop there because erasing
// invalidates its iterator.
HostBuilder& HostBuilder::freeSpace(const QString& root, quint64 kb)
{
    for (auto it = m_state.freeSpaceKb.begin(); it != m_state.freeSpaceKb.end(); ++it) {
        if (WinPath::Equal(it.key(), root)) {
            m_state.freeSpaceKb.erase(it);
            break;
        }
    }
    m_state.freeSpaceKb.insert(root, kb);
    return *this;
}

HostBuilder& HostBuilder::restoreLogFlag(LONG flag) { m_state.restoreLogFlag = flag; return *this; }

HostBuilder& HostBuilder::runCommand(const QString& computer, const QString& program, const QString& arguments)
{
    m_state.runCommand.computer = computer;
    m_state.runCommand.program = program;
    m_state.runCommand.arguments = arguments;
    return *this;
}

HostBuilder& HostBuilder::netFault(const QString& function, DWORD status, int delayMs)
{
    LabFault f;
    f.status = status;
    f.delayMs = delayMs;
    m_state.faults.insert(function.toLower(), f);
    return *this;
}

// Only queued here. build() writes files in the order of these calls, so a later one for the same
// path overwrites the earlier content.
HostBuilder& HostBuilder::file(const QString& windowsPath, const QByteArray& content)
{
    m_files.emplace_back(windowsPath, content);
    return *this;
}

// Gives direct access to the state for settings without a setter of their own. The change runs at
// once, and paths set this way don't enter the lists of folders and files that build() creates.
HostBuilder& HostBuilder::with(const std::function<void(LabHost&)>& change)
{
    change(m_state);
    return *this;
}

LabBuilder::LabBuilder() = default;
LabBuilder::~LabBuilder() = default;

QString LabBuilder::dir() const { return m_dir.path(); }

// Finds a host regardless of case, so a repeated name continues the same description. Hosts are
// held by pointer so that references returned earlier stay valid as more are added.
HostBuilder& LabBuilder::host(const QString& name)
{
    for (auto& h : m_hosts)
        if (h->m_state.name.compare(name, Qt::CaseInsensitive) == 0)
            return *h;
    m_hosts.push_back(std::unique_ptr<HostBuilder>(new HostBuilder(this, name)));
    return *m_hosts.back();
}

// Returns null on failure, with the reason in m_error. Folders and files need the finished lab,
// because only its localPathFor() knows where a host's drives lie. A failure at a file leaves what
// was created before it on disk.
std::shared_ptr<Lab> LabBuilder::build()
{
    std::vector<LabHost> hosts;
    for (const auto& h : m_hosts)
        hosts.push_back(h->m_state);
    std::shared_ptr<Lab> lab = Lab::create(m_dir.path(), hosts, &m_error);
    if (!lab)
        return nullptr;
    for (const auto& h : m_hosts) {
        const QString name = h->m_state.name;
        for (const QString& folder : h->m_folders) {
            const QString local = lab->localPathFor(name, folder);
            // A folder that has no local path is skipped silently, whereas a file in the same
            // position makes the build fail.
            if (!local.isEmpty())
                QDir().mkpath(local);
        }
        for (const auto& [path, content] : h->m_files) {
            const QString local = lab->localPathFor(name, path);
            if (local.isEmpty()) {
                m_error = QStringLiteral("%1 is not a path on a drive of %2").arg(path, name);
                return nullptr;
            }
            // The parent directory is created first because opening a file for writing doesn't
            // create it.
            QDir().mkpath(QFileInfo(local).path());
            QFile f(local);
            // Comparing the count catches a short write as well as an outright error.
            if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
                m_error = QStringLiteral("cannot write %1").arg(local);
                return nullptr;
            }
        }
    }
    return lab;
}

// Registers the lab only once its folders and files are in place; after a failed build nothing is
// registered and the result is null.
std::shared_ptr<Lab> LabBuilder::buildAndRegister()
{
    std::shared_ptr<Lab> lab = build();
    if (lab)
        RegisterSimWorld(lab);
    return lab;
}
