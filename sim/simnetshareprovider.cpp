/*
 * Serves the share functions for the lab's hosts out of the lab's state, and maps Windows paths on
 * those hosts to local ones. Reading, adding and deleting a share begin with reach, which turns an
 * unreachable host, a planned fault or denied access into a status and otherwise hands over a copy
 * of the host. Changes are checked on that copy for an early answer and then decided inside
 * updateHost on the current state. The host and path lookups do not go through reach, so they play
 * no faults and ignore denied access.
 */
#include "sim/simnetshareprovider.h"

#include "platform/win/win.h"

#include <QFileInfo>
#include <QThread>

namespace {

ACL ToAcl(const std::vector<LabAce>& aces)
{
    ACL acl;
    for (const LabAce& ace : aces) {
        EXPLICIT_ACCESS e;
        e.permissions = ace.access;
        // Mode texts other than "grant" and "deny", an empty one included, become SET_ACCESS, and
        // FromAcl writes that back as "set".
        e.mode = ace.mode == QLatin1String("grant") ? ACCESS_MODE::GRANT_ACCESS
                 : ace.mode == QLatin1String("deny") ? ACCESS_MODE::DENY_ACCESS
                                                     : ACCESS_MODE::SET_ACCESS;
        // The SID wins when an entry has both; the name is then dropped, so a trip through ToAcl
        // and FromAcl keeps the SID alone.
        if (!ace.sid.isEmpty()) {
            e.trustee.form = TRUSTEE_FORM::TRUSTEE_IS_SID;
            e.trustee.sid.text = ace.sid;
        } else {
            e.trustee.form = TRUSTEE_FORM::TRUSTEE_IS_NAME;
            e.trustee.name = ace.name;
        }
        acl.entries.push_back(e);
    }
    return acl;
}

std::vector<LabAce> FromAcl(const ACL& acl)
{
    std::vector<LabAce> aces;
    for (const EXPLICIT_ACCESS& e : acl.entries) {
        LabAce ace;
        ace.access = e.permissions;
        ace.mode = e.mode == ACCESS_MODE::GRANT_ACCESS ? QStringLiteral("grant")
                   : e.mode == ACCESS_MODE::DENY_ACCESS ? QStringLiteral("deny")
                                                        : QStringLiteral("set");
        if (e.trustee.form == TRUSTEE_FORM::TRUSTEE_IS_SID)
            ace.sid = e.trustee.sid.text;
        else
            ace.name = e.trustee.name;
        aces.push_back(ace);
    }
    return aces;
}

} // namespace

SimNetShareProvider::SimNetShareProvider(std::shared_ptr<Lab> lab) : m_lab(std::move(lab)) {}

std::optional<LabHost> SimNetShareProvider::reach(const QString& host, const char* function,
                                                  NET_API_STATUS* status) const
{
    std::optional<LabHost> h = m_lab->host(host);
    if (!h || !h->reachable) {
        *status = ERROR_BAD_NETPATH;
        return std::nullopt;
    }
    // The fault comes before the access check: one with a status hides ERROR_ACCESS_DENIED, and
    // one with status 0 is a mere delay.
    if (const std::optional<LabFault> fault = h->fault(QString::fromLatin1(function))) {
        if (fault->delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(fault->delayMs));
        if (fault->status != 0) {
            *status = fault->status;
            return std::nullopt;
        }
    }
    if (h->denyShareOperations) {
        *status = ERROR_ACCESS_DENIED;
        return std::nullopt;
    }
    *status = NERR_Success;
    return h;
}

bool SimNetShareProvider::hasHost(const QString& host) const
{
    const std::optional<LabHost> h = m_lab->host(host);
    return h && h->reachable;
}

NET_API_STATUS SimNetShareProvider::getShare(const QString& host, const QString& netname,
                                             SHARE_INFO_502* info) const
{
    NET_API_STATUS status = NERR_Success;
    const std::optional<LabHost> h = reach(host, "NetShareGetInfo", &status);
    if (!h)
        return status;
    const LabShare* share = h->findShare(netname);
    if (!share)
        return NERR_NetNameNotFound;
    *info = SHARE_INFO_502{};
    info->netname = share->name;
    info->type = STYPE_DISKTREE;
    info->remark = share->remark;
    info->permissions = share->permissions;
    info->maxUses = share->maxUses;
    info->path = share->path;
    // A share without a stored list leaves dacl untouched, which keeps it apart from an empty
    // list. Windows treats the two as opposites: no DACL lets everyone in, an empty one nobody.
    SECURITY_DESCRIPTOR sd;
    if (share->acl)
        sd.dacl = ToAcl(*share->acl);
    info->securityDescriptor = sd;
    return NERR_Success;
}

NET_API_STATUS SimNetShareProvider::addShare(const QString& host, const SHARE_INFO_502& info, DWORD* parmErr)
{
    NET_API_STATUS status = NERR_Success;
    const std::optional<LabHost> h = reach(host, "NetShareAdd", &status);
    if (!h)
        return status;
    if (h->findShare(info.netname))
        return NERR_DuplicateShare;
    // The path is translated to a local one and must be an existing directory there; an empty
    // translation or a plain file is refused.
    const QString local = m_lab->localPathFor(host, info.path);
    if (local.isEmpty() || !QFileInfo(local).isDir())
        return NERR_UnknownDevDir;
    LabShare share;
    share.name = info.netname;
    share.path = info.path;
    share.remark = info.remark;
    share.permissions = info.permissions;
    share.maxUses = info.maxUses;
    if (info.securityDescriptor && info.securityDescriptor->dacl)
        share.acl = FromAcl(*info.securityDescriptor->dacl);
    bool duplicate = false;
    const bool saved = m_lab->updateHost(
        host,
        [&](LabHost& state) {
            // Checked again under the lab's lock: another thread may have won.
            duplicate = state.findShare(share.name) != nullptr;
            if (!duplicate)
                state.shares.push_back(share);
        },
        nullptr);
    // Looked at before saved, so a lost race is reported as a duplicate whatever the save
    // returned.
    if (duplicate)
        return NERR_DuplicateShare;
    return saved ? NERR_Success : ERROR_WRITE_FAULT_NET;
}

NET_API_STATUS SimNetShareProvider::deleteShare(const QString& host, const QString& netname)
{
    NET_API_STATUS status = NERR_Success;
    const std::optional<LabHost> h = reach(host, "NetShareDel", &status);
    if (!h)
        return status;
    if (!h->findShare(netname))
        return NERR_NetNameNotFound;
    // Set by the update and not by the copy: it stays false when another thread deleted the share
    // after the check above, and the caller then hears that the share is not there.
    bool found = false;
    const bool saved = m_lab->updateHost(
        host,
        [&](LabHost& state) {
            found = std::erase_if(state.shares, [&](const LabShare& s) {
                return s.name.compare(netname, Qt::CaseInsensitive) == 0;
            }) > 0;
        },
        nullptr);
    if (!found)
        return NERR_NetNameNotFound;
    return saved ? NERR_Success : ERROR_WRITE_FAULT_NET;
}

QString SimNetShareProvider::localPathFor(const QString& host, const QString& windowsPath) const
{
    return hasHost(host) ? m_lab->localPathFor(host, windowsPath) : QString();
}

QString SimNetShareProvider::sharePath(const QString& host, const QString& netname) const
{
    // Reads the lab directly, so a fault planned for NetShareGetInfo neither delays nor fails this
    // lookup.
    const std::optional<LabHost> h = m_lab->host(host);
    if (!h || !h->reachable)
        return QString();
    const LabShare* share = h->findShare(netname);
    return share ? share->path : QString();
}

QStringList SimNetShareProvider::hosts() const
{
    // An unreachable host is not on the network, as hasHost says.
    QStringList names;
    for (const QString& name : m_lab->hostNames())
        if (hasHost(name))
            names << name;
    return names;
}
