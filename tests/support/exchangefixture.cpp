/*
 * Turns chained setter calls into a KVR_EXCHANGE_INFO record for tests. The setters only store
 * choices; paths, disk ids and LUN records are worked out when build() calls make() on the groups
 * in order. Setters may therefore come in any order before build(), except that the last of
 * volumes() and localDisk() wins. build() leaves the builder unchanged, so it can be called again
 * after further changes.
 */
#include "exchangefixture.h"

namespace {

constexpr quint32 kOwnVolumeBase = 1000;

QString driveOf(quint32 key, int groupIndex)
{
    const QChar letter = key >= kOwnVolumeBase ? QChar(u'M' + groupIndex % 14) : QChar(u'E' + (key - 1) % 8);
    return QString(letter) + QStringLiteral(":\\");
}

} // namespace

GroupBuilder::GroupBuilder(ExchangeBuilder* owner, const QString& name)
    : m_owner(owner), m_name(name)
{
}

GroupBuilder& GroupBuilder::volumes(std::initializer_list<quint32> keys) { return volumes(std::vector<quint32>(keys)); }

// An empty list differs from localDisk(): make() then also uses C: and local disk ids, but leaves
// onLocalDisk false.
GroupBuilder& GroupBuilder::volumes(const std::vector<quint32>& keys)
{
    m_keys = keys;
    m_ownVolume = false;
    m_local = false;
    return *this;
}

GroupBuilder& GroupBuilder::localDisk()
{
    m_keys.clear();
    m_ownVolume = false;
    m_local = true;
    return *this;
}

GroupBuilder& GroupBuilder::invalid(bool on)
{
    m_invalid = on;
    return *this;
}

GroupBuilder& GroupBuilder::databases(const QStringList& names)
{
    m_databases = names;
    // The flag lets an empty list mean a group without databases, where make() would otherwise add
    // the default one.
    m_databasesSet = true;
    return *this;
}

GroupBuilder& GroupBuilder::logPath(const QString& path)
{
    m_logPath = path;
    return *this;
}

GroupBuilder& GroupBuilder::systemPath(const QString& path)
{
    m_systemPath = path;
    return *this;
}

GroupBuilder& GroupBuilder::drevlinDir(const QString& path)
{
    m_drevlinDir = path;
    return *this;
}

GroupBuilder& GroupBuilder::farlink(KVR_FARLINK_STATE state)
{
    m_farlink = state;
    return *this;
}

GroupBuilder& GroupBuilder::clustered(bool on)
{
    m_clustered = on;
    return *this;
}

GroupBuilder& GroupBuilder::vld(bool on)
{
    m_vld = on;
    return *this;
}

GroupBuilder& GroupBuilder::group(const QString& name) { return m_owner->group(name); }

KVR_STORAGE_GROUP GroupBuilder::make(int index, bool exchange55) const
{
    std::vector<quint32> keys = m_keys;
    if (m_ownVolume)
        keys = {kOwnVolumeBase + quint32(index)};
    const bool onStorage = !m_local && !keys.empty();
    const quint32 lunType = m_vld ? KVR_LUN_VLD : KVR_LUN_LUN;

    const QString dataDrive = onStorage ? driveOf(keys.front(), index) : QStringLiteral("C:\\");
    const QString logDrive = onStorage ? driveOf(keys.back(), index) : QStringLiteral("C:\\");
    const quint32 dataDisk = onStorage ? keys.front() : KVR_DISK_ID_LOCAL;
    const quint32 logDisk = onStorage ? keys.back() : KVR_DISK_ID_LOCAL;

    KVR_STORAGE_GROUP g;
    g.name = m_name;
    g.systemPath = m_systemPath.isEmpty() ? logDrive + m_name + QStringLiteral("\\Logs") : m_systemPath;
    g.logPath = m_logPath.isEmpty() ? logDrive + m_name + QStringLiteral("\\Logs") : m_logPath;
    g.drevlinDir = m_drevlinDir.isEmpty() ? logDrive + QStringLiteral("Drevlin\\") + m_name : m_drevlinDir;
    // A root is the first three characters, such as "E:\", so an overriding path must start with a
    // drive letter, a colon and a backslash. The disk ids below come from the volume keys,
    // whatever path was given.
    g.systemRoot = g.systemPath.left(3);
    g.logRoot = g.logPath.left(3);
    g.drevlinRoot = g.drevlinDir.left(3);
    g.invalidLayout = m_invalid;
    g.onLocalDisk = m_local;
    g.drevlinOnStorage = onStorage;
    g.logOnStorage = onStorage;
    g.systemOnStorage = onStorage;
    g.drevlinDiskId = logDisk;
    g.logDiskId = logDisk;
    g.systemDiskId = logDisk;
    g.clustered = m_clustered;
    g.drevlinLunType = onStorage ? lunType : 0;
    g.logLunType = g.drevlinLunType;
    g.systemLunType = g.drevlinLunType;
    g.farlinkState = m_farlink;
    g.onVldDisks = onStorage && m_vld;

    for (quint32 key : keys) {
        KVR_SG_LUN lun;
        lun.filerName = QStringLiteral("FILER01");
        lun.volumeName = QStringLiteral("vol%1").arg(key);
        lun.volumeKey = key;
        lun.lunType = lunType;
        g.luns.push_back(lun);
    }

    const QStringList names = m_databasesSet ? m_databases : QStringList{m_name + QStringLiteral(" Store")};
    LONG lunKey = 0;
    for (const QString& name : names) {
        KVR_DATABASE db;
        db.name = name;
        db.edbPath = dataDrive + m_name + QLatin1Char('\\') + name + QStringLiteral(".edb");
        db.edbRoot = dataDrive;
        if (!exchange55) {
            db.stmPath = dataDrive + m_name + QLatin1Char('\\') + name + QStringLiteral(".stm");
            db.stmRoot = dataDrive;
        }
        db.edbDiskId = dataDisk;
        db.restoreLunKey = lunKey++;
        g.databases.push_back(db);
    }
    return g;
}

ExchangeBuilder::ExchangeBuilder(const QString& serverName)
    : m_server(serverName)
{
}

ExchangeBuilder::~ExchangeBuilder() = default;

GroupBuilder& ExchangeBuilder::group(const QString& name)
{
    for (auto& g : m_groups) {
        if (g->m_name == name)
            return *g;
    }
    // Callers keep references to groups while more are added; holding them by pointer keeps those
    // references valid when the vector grows. The constructor is private, so std::make_unique
    // could not call it.
    m_groups.push_back(std::unique_ptr<GroupBuilder>(new GroupBuilder(this, name)));
    return *m_groups.back();
}

ExchangeBuilder& ExchangeBuilder::exchange55(bool on)
{
    m_exchange55 = on;
    return *this;
}

ExchangeBuilder& ExchangeBuilder::serverDrevlinDir(const QString& path)
{
    m_serverDrevlinDir = path;
    return *this;
}

KVR_EXCHANGE_INFO ExchangeBuilder::build() const
{
    KVR_EXCHANGE_INFO info;
    info.serverName = m_server;
    info.storeRunning = 1;
    if (!m_serverDrevlinDir.isEmpty()) {
        info.drevlinDir = m_serverDrevlinDir;
        info.drevlinRoot = m_serverDrevlinDir.left(3);
        info.drevlinOnStorage = 1;
        info.drevlinLunType = KVR_LUN_LUN;
    }
    if (m_exchange55) {
        info.mtaDatabasePath = QStringLiteral("C:\\exchsrvr\\mtadata");
        info.mtaRunDir = QStringLiteral("C:\\exchsrvr\\mtadata");
        info.mtaDatabaseRoot = QStringLiteral("C:\\");
        info.mtaRunRoot = QStringLiteral("C:\\");
    }
    // The position sets the key and drive of a group that has its own volume, so mentioning a new
    // group earlier moves the later ones.
    for (size_t i = 0; i < m_groups.size(); ++i)
        info.storageGroups.push_back(m_groups[i]->make(int(i), m_exchange55));
    return info;
}

KVR_EXCHANGE_INFO* ExchangeBuilder::buildNew() const { return new KVR_EXCHANGE_INFO(build()); }

std::shared_ptr<KVR_EXCHANGE_INFO> ExchangeBuilder::buildShared() const
{
    return std::shared_ptr<KVR_EXCHANGE_INFO>(buildNew(), [](KVR_EXCHANGE_INFO* p) { FreeExchangeInfo(p); });
}
