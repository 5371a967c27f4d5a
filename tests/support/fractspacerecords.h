#pragma once
// Small builders of the monitoring service's records for tests.

#include "interfaces/kvrfractspace.h"

#include <QStringList>

#include <vector>

inline KVR_FS_POLICY FsPolicy(DWORD trigger, DWORD retain, DWORD disable, bool on = true, DWORD reserved = 0)
{
    return {on, trigger, retain, reserved, disable};
}

inline KVR_FS_LUN FsLun(const QString& name, const QStringList& paths, DWORD state = 0)
{
    KVR_FS_LUN lun;
    lun.name = name;
    lun.state = state;
    for (const QString& p : paths)
        lun.mountPoints.push_back({p, 0});
    return lun;
}

// A volume 40 % reserved with 5120 MB of its reserve in use and 3072 MB free.
inline KVR_FS_VOLUME FsVolume(const QString& name, DWORD applies, const KVR_FS_POLICY& policy,
                              std::vector<KVR_FS_LUN> luns)
{
    constexpr quint64 mb = 1048576;
    KVR_FS_VOLUME v;
    v.name = name;
    v.policyApplies = applies;
    v.fractionalReservePercent = 40;
    v.usedReserveBytes = 5120 * mb;
    v.availableReserveBytes = 3072 * mb;
    v.reserveAvailablePercent = 37;
    v.policy = policy;
    v.luns = std::move(luns);
    return v;
}
