#pragma once
// Stand-in for the network share and share-security functions the program
// calls on a remote computer, at information level 502, and for UNC paths.
// The shares live on simulated hosts that a provider (the simulated world)
// registers; the program sees only these functions.

#include "platform/com/com.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

using NET_API_STATUS = DWORD;

constexpr DWORD NERR_Success = 0;
constexpr DWORD STYPE_DISKTREE = 0;
constexpr DWORD ACCESS_ALL = 0x7F;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD DACL_SECURITY_INFORMATION = 0x4;
constexpr DWORD NO_INHERITANCE = 0;

// Status codes of the share functions beyond those in platform/win/win.h.
constexpr DWORD NERR_DuplicateShare = 2118;
constexpr DWORD ERROR_INVALID_LEVEL_NET = 124;
constexpr DWORD ERROR_WRITE_FAULT_NET = 29;
constexpr DWORD ERROR_NONE_MAPPED_NET = 1332;
constexpr DWORD ERROR_INVALID_SID_NET = 1337;

// The field NetShareAdd names in *parmErr with ERROR_INVALID_PARAMETER.
constexpr DWORD SHI_NETNAME_PARMNUM = 1;
constexpr DWORD SHI_TYPE_PARMNUM = 3;
constexpr DWORD SHI_REMARK_PARMNUM = 4;
constexpr DWORD SHI_PERMISSIONS_PARMNUM = 5;
constexpr DWORD SHI_MAX_USES_PARMNUM = 6;
constexpr DWORD SHI_PATH_PARMNUM = 8;
constexpr DWORD SHI_PASSWD_PARMNUM = 9;
constexpr DWORD SHI_FILE_SD_PARMNUM = 501;
constexpr int NNLEN = 80;          // longest share name
constexpr int MAXCOMMENTSZ = 256;  // longest remark

// A security identifier in its text form ("S-1-5-32-544").
struct SID {
    QString text;
    friend bool operator==(const SID&, const SID&) = default;
};
inline bool EqualSid(const SID& a, const SID& b) { return a.text.compare(b.text, Qt::CaseInsensitive) == 0; }

extern const SID kSidEveryone;       // S-1-1-0
extern const SID kSidAdministrators; // S-1-5-32-544

enum class ACCESS_MODE { SET_ACCESS = 2, GRANT_ACCESS = 1, DENY_ACCESS = 3 };
enum class TRUSTEE_FORM { TRUSTEE_IS_SID = 0, TRUSTEE_IS_NAME = 1 };

struct TRUSTEE {
    TRUSTEE_FORM form = TRUSTEE_FORM::TRUSTEE_IS_NAME;
    QString name; // "DOMAIN\user" when by name
    SID sid;      // when by SID
};

struct EXPLICIT_ACCESS {
    DWORD permissions = 0;
    ACCESS_MODE mode = ACCESS_MODE::SET_ACCESS;
    DWORD inheritance = NO_INHERITANCE;
    TRUSTEE trustee;
};

// An access list: its explicit entries in order.
struct ACL {
    std::vector<EXPLICIT_ACCESS> entries;
};

struct SECURITY_DESCRIPTOR {
    std::optional<ACL> dacl; // none = no list at all
};

struct SHARE_INFO_502 {
    QString netname;
    DWORD type = STYPE_DISKTREE;
    QString remark;
    DWORD permissions = 0;
    LONG maxUses = -1;
    DWORD currentUses = 0;
    QString path; // the folder on the host, a Windows path
    QString password;
    std::optional<SECURITY_DESCRIPTOR> securityDescriptor;
};

// Win32 / network status codes: NERR_Success, ERROR_ACCESS_DENIED,
// NERR_NetNameNotFound, NERR_UnknownDevDir, NERR_DuplicateShare,
// ERROR_BAD_NETPATH (no such host), ERROR_INVALID_LEVEL (not 502),
// ERROR_INVALID_PARAMETER (with *parmErr naming the bad field).
// The server may be given as "NAME" or "\\NAME"; empty = this computer.
NET_API_STATUS NetShareGetInfo(const QString& server, const QString& netname, DWORD level, SHARE_INFO_502* info);
NET_API_STATUS NetShareAdd(const QString& server, DWORD level, const SHARE_INFO_502& info, DWORD* parmErr);
NET_API_STATUS NetShareDel(const QString& server, const QString& netname, DWORD reserved);

// The access list of the share "\\computer\share" (object type: a share).
// Returns a Win32 status; *dacl is empty when the share carries no list.
DWORD GetNamedSecurityInfo(const QString& objectName, DWORD securityInfo, std::optional<ACL>* dacl);

// Builds a new list from explicit entries (the old list, if any, first;
// an entry that sets access replaces the old entries of its trustee).
// ERROR_NONE_MAPPED for an empty trustee name, ERROR_INVALID_SID for a SID
// that is not in "S-1-..." form.
DWORD SetEntriesInAcl(const std::vector<EXPLICIT_ACCESS>& entries, const ACL* oldAcl, ACL* newAcl);

// Resolves "\\host\share\rest" (backslashes, case-insensitive host and
// share, doubled separators tolerated) to a local path inside the host's
// folder. Empty when the host or share is unknown or the rest would leave
// the share's folder.
QString ResolveUncPath(const QString& unc);

// What the simulated world implements for its hosts.
class INetShareProvider {
public:
    virtual ~INetShareProvider() = default;
    virtual bool hasHost(const QString& host) const = 0;
    virtual NET_API_STATUS getShare(const QString& host, const QString& netname, SHARE_INFO_502* info) const = 0;
    virtual NET_API_STATUS addShare(const QString& host, const SHARE_INFO_502& info, DWORD* parmErr) = 0;
    virtual NET_API_STATUS deleteShare(const QString& host, const QString& netname) = 0;
    // The local folder that a Windows path on the host maps to (empty when
    // the drive does not exist on the host).
    virtual QString localPathFor(const QString& host, const QString& windowsPath) const = 0;
    // The Windows path a share stands for, for reading files through it;
    // empty when there is no such share. Managing shares may be denied to
    // the user while reading through them is not.
    virtual QString sharePath(const QString& host, const QString& netname) const
    {
        SHARE_INFO_502 info;
        return getShare(host, netname, &info) == NERR_Success ? info.path : QString();
    }
    // The computers that can be reached, for the computer browser.
    virtual QStringList hosts() const { return {}; }
};

// The provider in force (the program's main wires the simulated world's).
void SetNetShareProvider(std::shared_ptr<INetShareProvider> provider);
std::shared_ptr<INetShareProvider> NetShareProvider();

// The provider's computers, sorted and without duplicates, case ignored.
QStringList NetEnumComputers();

// The local folders of a host's drives, by drive index, for a folder
// browser, which shows this machine's folders: only when the host is this
// computer and its drives can be reached from here; else empty.
QStringList BrowsableDriveFolders(const QString& host);
// The host's path for a local folder inside one of those drives, else empty.
QString HostPathOf(const QString& localFolder, const QStringList& roots);
