#pragma once
// The storage monitoring service: its fractional space reservation settings
// (policies, and what it sees of every storage volume that holds Exchange
// LUNs) and its interface.

#include "platform/com/com.h"

#include <QString>

#include <array>
#include <vector>

// The state every entry of the settings may carry: the user deleted it.
constexpr DWORD KVR_FS_STATE_DELETED = 2;
// "Not available" in the reserve figures of a volume.
constexpr LONG KVR_FS_PERCENT_NA = -1;
constexpr quint64 KVR_FS_BYTES_NA = ~quint64(0);

struct KVR_FS_POLICY {                      // _KVR_FS_POLICY (20 bytes)
    bool enableAutoDelete = false;          // 0x00
    DWORD deleteTriggerPercent = 0;         // 0x04  1..99
    DWORD backupsToRetain = 0;              // 0x08  1..256
    DWORD reserved = 0;                     // 0x0C  passed back unchanged
    DWORD disableDatabaseTriggerPercent = 0; // 0x10  1..99
    friend bool operator==(const KVR_FS_POLICY&, const KVR_FS_POLICY&) = default;
};

struct KVR_FS_MOUNT_POINT { // _KVR_FS_MOUNT_POINT (8 bytes)
    QString path;           // 0x00  drive letter or mount point path
    DWORD state = 0;        // 0x04
    friend bool operator==(const KVR_FS_MOUNT_POINT&, const KVR_FS_MOUNT_POINT&) = default;
};

struct KVR_FS_LUN {         // _KVR_FS_LUN (20 bytes)
    QString name;           // 0x00
    DWORD opaque04 = 0;     // 0x04  passed back unchanged
    DWORD state = 0;        // 0x08
    std::vector<KVR_FS_MOUNT_POINT> mountPoints; // 0x0C count, 0x10 array
    friend bool operator==(const KVR_FS_LUN&, const KVR_FS_LUN&) = default;
};

struct KVR_FS_VOLUME {                       // _KVR_FS_VOLUME (88 bytes)
    QString name;                            // 0x00
    DWORD state = 0;                         // 0x04
    DWORD policyApplies = 0;                 // 0x08  1 = a policy applies
    LONG fractionalReservePercent = KVR_FS_PERCENT_NA; // 0x0C
    DWORD snapshotAutoDelete = 0;            // 0x10  1 = the storage system's own auto-delete is on
    DWORD opaque14 = 0;                      // 0x14  passed back unchanged
    quint64 usedReserveBytes = KVR_FS_BYTES_NA;      // 0x18
    quint64 availableReserveBytes = KVR_FS_BYTES_NA; // 0x20
    LONG reserveAvailablePercent = KVR_FS_PERCENT_NA; // 0x28
    KVR_FS_POLICY policy;                    // 0x2C
    std::array<DWORD, 4> opaque40{};         // 0x40  passed back unchanged
    std::vector<KVR_FS_LUN> luns;            // 0x50 count, 0x54 array
    friend bool operator==(const KVR_FS_VOLUME&, const KVR_FS_VOLUME&) = default;
};

struct KVR_FS_HOST {        // _KVR_FS_HOST (16 bytes)
    QString name;           // 0x00
    DWORD state = 0;        // 0x04
    std::vector<KVR_FS_VOLUME> volumes; // 0x08 count, 0x0C array
    friend bool operator==(const KVR_FS_HOST&, const KVR_FS_HOST&) = default;
};

struct KVR_FRACTIONAL_SPACE_SETTINGS { // _KVR_FRACTIONAL_SPACE_SETTINGS
    KVR_FS_POLICY defaultPolicy;       // 0x00
    std::array<DWORD, 4> opaque14{};   // 0x14  passed back unchanged
    std::vector<KVR_FS_HOST> hosts;    // 0x24 count, 0x28 array
    friend bool operator==(const KVR_FRACTIONAL_SPACE_SETTINGS&, const KVR_FRACTIONAL_SPACE_SETTINGS&) = default;
};

void FreeFractionalSpaceSettings(KVR_FRACTIONAL_SPACE_SETTINGS*& settings);

extern const CLSID CLSID_KovarService;
extern const IID IID_IKovarService;

// The service's name in the service control manager.
inline constexpr const char* kKovarServiceName = "KovarService";

class IKovarService : public IUnknown {
public:
    // 3: S_OK hands over a record the caller owns and frees.
    virtual HRESULT GetFractSpacePolicies(KVR_FRACTIONAL_SPACE_SETTINGS** settings) = 0;
    // 4: stores the whole record, deleted entries included.
    virtual HRESULT SetFractSpacePolicies(const KVR_FRACTIONAL_SPACE_SETTINGS* settings) = 0;
    // 5: not called by the program; keeps its slot.
    virtual HRESULT Reserved5() = 0;
    // 6: FALSE while the service is still starting.
    virtual HRESULT IsReady(BOOL* ready) = 0;
};
