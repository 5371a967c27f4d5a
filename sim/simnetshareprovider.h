#pragma once
// The shares of the lab's hosts, as the share functions see them. Shares
// are kept in lab.json; a host that is unreachable has none.

#include "platform/net/netshare.h"
#include "sim/lab.h"

#include <memory>

class SimNetShareProvider : public INetShareProvider {
public:
    explicit SimNetShareProvider(std::shared_ptr<Lab> lab);

    bool hasHost(const QString& host) const override;
    NET_API_STATUS getShare(const QString& host, const QString& netname, SHARE_INFO_502* info) const override;
    NET_API_STATUS addShare(const QString& host, const SHARE_INFO_502& info, DWORD* parmErr) override;
    NET_API_STATUS deleteShare(const QString& host, const QString& netname) override;
    QString localPathFor(const QString& host, const QString& windowsPath) const override;
    QString sharePath(const QString& host, const QString& netname) const override;
    QStringList hosts() const override;

private:
    // The host when it can be reached, else null with *status set;
    // plays the host's fault for the share function named.
    std::optional<LabHost> reach(const QString& host, const char* function, NET_API_STATUS* status) const;

    std::shared_ptr<Lab> m_lab;
};
