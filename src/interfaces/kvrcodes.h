#pragma once
// Result codes of the product server that the program tells apart.

#include "platform/com/com.h"

constexpr HRESULT KVR_E_NOT_CONFIGURED = MakeHr(0xC0041303);
constexpr HRESULT KVR_E_SERVER_NOT_INSTALLED = MakeHr(0xC0041305);
constexpr HRESULT KVR_E_DREVLIN_SPACE_LOW = MakeHr(0xC004135E);
constexpr HRESULT KVR_E_RESTORE_LOG_PATH = MakeHr(0xC004136D);
// A "success" that carries the failure bit: circular logging was switched off.
constexpr HRESULT KVR_S_CIRCULAR_LOGGING_DISABLED = MakeHr(0xC0041372);
constexpr HRESULT KVR_E_RESTORE_RENAME_DIR = MakeHr(0xC004137F);
constexpr HRESULT KVR_E_CLUSTER_FAILOVER = MakeHr(0xC0041380);
constexpr HRESULT KVR_E_EXCH2000_SP2_UNSUPPORTED = MakeHr(0xC004138E);
constexpr HRESULT KVR_E_BACKUP_STATUS_UNKNOWN = MakeHr(0xC004139E);
constexpr HRESULT KVR_E_CORVATH_VERSION = MakeHr(0xC00413A1);
constexpr HRESULT KVR_E_CORVATH_NOT_INSTALLED = MakeHr(0xC00413AF);
constexpr HRESULT KVR_W_DREVLIN_SNAPSHOT = MakeHr(0xC00413B1);
constexpr HRESULT KVR_E_NO_RUN_COMMAND = MakeHr(0xC00413B6);
constexpr HRESULT KVR_E_EXCH55_UNSUPPORTED = MakeHr(0xC00413D2);
constexpr HRESULT KVR_E_CORVATH_VERSION_2 = MakeHr(0xC00413D7);
constexpr HRESULT KVR_E_VSS_PROVIDER_MISSING = MakeHr(0xC00413E1);
constexpr HRESULT KVR_E_VSS_PROVIDER_VERSION = MakeHr(0xC00413E2);
constexpr HRESULT KVR_E_EXCH2000_SP_LEVEL = MakeHr(0xC0041426);
constexpr HRESULT KVR_E_EXCH55_SP_LEVEL = MakeHr(0xC0041427);
constexpr HRESULT KVR_E_ESEUTIL_NOT_FOUND = MakeHr(0xC0041430);
constexpr HRESULT KVR_W_VERIFY_SETTINGS = MakeHr(0xC0041431);
constexpr HRESULT KVR_E_ESEUTIL_NOT_FOUND_2 = MakeHr(0xC0041433);
constexpr HRESULT KVR_E_CLUSTER_GROUP_MOVED = MakeHr(0xC004146A);
constexpr HRESULT KVR_E_CORVATH_VALIDATION = MakeHr(0xC0041471);
constexpr HRESULT KVR_E_MIGRATION_SPACE = MakeHr(0xC0041474);
constexpr HRESULT KVR_E_MOUNT_POINT_SETTINGS = MakeHr(0xC004147C);
constexpr HRESULT KVR_E_MOUNT_POINT_SETTINGS_2 = MakeHr(0xC004147D);
constexpr HRESULT KVR_E_EXCHANGE_VERIFY = MakeHr(0xC004147E);
constexpr HRESULT KVR_E_BACKUP_OK_VERIFY_FAILED = MakeHr(0xC0041482);
// The server's distinct answer to GetReportFolder when no report folder has
// been set up yet; every other failure is a real error.
constexpr HRESULT KVR_E_NO_REPORT_FOLDER = MakeHr(0xC0041490);

// IsHostDirectory: the path names no directory; the path is no absolute
// drive path of the host.
constexpr HRESULT KVR_S_NOT_DIRECTORY = S_FALSE;
constexpr HRESULT KVR_E_HOST_PATH = MakeHr(0xC00414A0);

// The directory's invalid-name answer (rights to read the configuration).
constexpr HRESULT KVR_HR_DS_INVALID_DN = MakeHr(0x80072032);

