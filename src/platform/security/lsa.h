#pragma once
// Stand-in for the Local Security Authority calls the program makes on this
// computer: private data (secrets kept by name) and account rights.
//
// This computer's store is the file the account provider names, owner-only
// (mode 0600, in a 0700 folder). Each secret is sealed there with
// crypto_secretbox under a key of its own file (0600) in the user's
// configuration folder, never beside the store; no secret is written in
// clear text anywhere. The granted rights are kept per account SID. Every
// call re-reads the file; a change is written under a lock file to a new
// file that replaces the old one, so a crash or a second program never
// leaves half a store. A store file that cannot be parsed is never
// overwritten.

#include "platform/com/com.h"
#include "platform/net/netshare.h" // SID
#include "platform/security/secretbuffer.h"

#include <QString>
#include <QStringList>

using NTSTATUS = uint32_t;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = 0xC0000001;
constexpr NTSTATUS STATUS_INVALID_HANDLE = 0xC0000008;
constexpr NTSTATUS STATUS_INVALID_PARAMETER = 0xC000000D;
constexpr NTSTATUS STATUS_ACCESS_DENIED = 0xC0000022;
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = 0xC0000023;
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034;
constexpr NTSTATUS STATUS_SHARING_VIOLATION = 0xC0000043;
constexpr NTSTATUS STATUS_NO_SUCH_PRIVILEGE = 0xC0000060;
constexpr NTSTATUS STATUS_DISK_FULL = 0xC000007F;
constexpr NTSTATUS STATUS_INTERNAL_DB_CORRUPTION = 0xC00000E4;
constexpr NTSTATUS RPC_NT_SERVER_UNAVAILABLE = 0xC0020017;

// Access to the policy object.
constexpr DWORD POLICY_GET_PRIVATE_INFORMATION = 0x00000004;
constexpr DWORD POLICY_CREATE_ACCOUNT = 0x00000010;
constexpr DWORD POLICY_CREATE_SECRET = 0x00000020;
constexpr DWORD POLICY_LOOKUP_NAMES = 0x00000800;
constexpr DWORD POLICY_ALL_ACCESS = 0x000F0FFF;

struct LsaPolicyObject; // opaque
using LSA_HANDLE = LsaPolicyObject*;

// systemName empty (or this computer's name) is the only computer served;
// another gives RPC_NT_SERVER_UNAVAILABLE.
NTSTATUS LsaOpenPolicy(const QString& systemName, DWORD desiredAccess, LSA_HANDLE* policy);
NTSTATUS LsaClose(LSA_HANDLE policy);

// Needs POLICY_CREATE_SECRET. data null deletes the secret
// (STATUS_OBJECT_NAME_NOT_FOUND when there is none).
NTSTATUS LsaStorePrivateData(LSA_HANDLE policy, const QString& keyName, const SecretBuffer* data);
// Needs POLICY_GET_PRIVATE_INFORMATION. STATUS_OBJECT_NAME_NOT_FOUND when
// there is no such secret, STATUS_BUFFER_TOO_SMALL when it does not fit
// *data, STATUS_INTERNAL_DB_CORRUPTION when it cannot be opened (another
// key, a changed file).
NTSTATUS LsaRetrievePrivateData(LSA_HANDLE policy, const QString& keyName, SecretBuffer* data);

// Need POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES (adding: POLICY_CREATE_ACCOUNT).
// Rights are names such as "SeBatchLogonRight"; an unknown one is
// STATUS_NO_SUCH_PRIVILEGE.
NTSTATUS LsaAddAccountRights(LSA_HANDLE policy, const SID& account, const QStringList& rights);
NTSTATUS LsaRemoveAccountRights(LSA_HANDLE policy, const SID& account, bool allRights, const QStringList& rights);
// Needs POLICY_LOOKUP_NAMES. STATUS_OBJECT_NAME_NOT_FOUND when the account
// holds no right.
NTSTATUS LsaEnumerateAccountRights(LSA_HANDLE policy, const SID& account, QStringList* rights);

DWORD LsaNtStatusToWinError(NTSTATUS status);

// The key file: $XDG_CONFIG_HOME/kovarin/lsa.key (~/.config when unset).
QString SecretKeyFile();
