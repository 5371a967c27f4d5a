/*
 * Stands in for the system's share functions with a map of shares that a test fills and inspects.
 * A get, add or delete is logged first, then checked against the injected failures, and only then
 * touches the map. The test keeps the pointer from install() to reach the same object that the
 * code under test calls.
 */
#include "fakeshares.h"

#include "platform/win/win.h"

FakeShares::~FakeShares() = default;

std::shared_ptr<FakeShares> FakeShares::install(const QStringList& hosts)
{
    auto fake = std::make_shared<FakeShares>(hosts);
    SetNetShareProvider(fake);
    return fake;
}

void FakeShares::uninstall() { SetNetShareProvider(nullptr); }

SHARE_INFO_502 FakeShares::share(const QString& name, const QString& path, const QString& remark,
                                 std::optional<ACL> dacl)
{
    SHARE_INFO_502 info;
    info.netname = name;
    info.type = STYPE_DISKTREE;
    info.remark = remark;
    info.permissions = ACCESS_ALL;
    info.path = path;
    if (dacl)
        info.securityDescriptor = SECURITY_DESCRIPTOR{dacl};
    return info;
}

// Upper-casing both parts makes lookups ignore case, while the stored record keeps the spelling it
// was given.
QString FakeShares::key(const QString& host, const QString& name) { return host.toUpper() + QLatin1Char('\\') + name.toUpper(); }

// Replaces a share of the same name without logging, and accepts hosts that hasHost() doesn't
// know.
void FakeShares::put(const QString& host, const SHARE_INFO_502& info) { m_shares.insert(key(host, info.netname), info); }

std::optional<SHARE_INFO_502> FakeShares::find(const QString& host, const QString& name) const
{
    const auto it = m_shares.constFind(key(host, name));
    if (it == m_shares.constEnd())
        return std::nullopt;
    return *it;
}

void FakeShares::fail(Op op, const QString& name, NET_API_STATUS status, int times, int skip)
{
    m_failures.append({op, name, status, times, skip});
}

// The earliest matching entry that is neither spent nor still skipping decides. With skip 1 and
// times 1, the first call goes through, the second fails and the third goes through again. A
// skipping entry lets later entries answer the same call, and a negative times is never counted
// down.
NET_API_STATUS FakeShares::injected(Op op, const QString& name) const
{
    for (Failure& f : m_failures) {
        if (f.op != op || f.times == 0 || (!f.name.isEmpty() && f.name.compare(name, Qt::CaseInsensitive) != 0))
            continue;
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        if (f.times > 0)
            --f.times;
        return f.status;
    }
    return NERR_Success;
}

bool FakeShares::hasHost(const QString& host) const { return m_hosts.contains(host, Qt::CaseInsensitive); }

NET_API_STATUS FakeShares::getShare(const QString& host, const QString& netname, SHARE_INFO_502* info) const
{
    calls << QStringLiteral("get %1 %2").arg(host, netname);
    // An injected status comes before the lookup, so it also hides a missing share; info is left
    // untouched on failure.
    if (const NET_API_STATUS status = injected(Get, netname))
        return status;
    const auto found = find(host, netname);
    if (!found)
        return NERR_NetNameNotFound;
    *info = *found;
    return NERR_Success;
}

// parmErr is never written, even when the call fails.
NET_API_STATUS FakeShares::addShare(const QString& host, const SHARE_INFO_502& info, DWORD* parmErr)
{
    calls << QStringLiteral("add %1 %2 %3").arg(host, info.netname, info.path);
    if (const NET_API_STATUS status = injected(Add, info.netname))
        return status;
    if (find(host, info.netname))
        return NERR_DuplicateShare;
    put(host, info);
    return NERR_Success;
}

NET_API_STATUS FakeShares::deleteShare(const QString& host, const QString& netname)
{
    calls << QStringLiteral("del %1 %2").arg(host, netname);
    if (const NET_API_STATUS status = injected(Del, netname))
        return status;
    if (m_shares.remove(key(host, netname)) == 0)
        return NERR_NetNameNotFound;
    return NERR_Success;
}
