#pragma once
// What the server's events mean: the event codes, and the step codes a
// task-step event carries in its status.

#include "platform/com/com.h"

constexpr LONG KVR_EVENT_STEP_ADVANCE = 1;     // text; a step boundary
constexpr LONG KVR_EVENT_STEP_WORKING = 2;     // text; a step is running
constexpr LONG KVR_EVENT_STEP_ADVANCE_ALT = 3; // handled like 1
constexpr LONG KVR_EVENT_TEXT_INLINE = 100;    // text without a line end
constexpr LONG KVR_EVENT_TASK_STEP = 150;      // status = step code; no text

// The lines the progress bar follows (see kvrprogress.h): a boundary sets
// the bar to the steps so far, a working line counts one more.
constexpr bool KvrIsStepBoundary(LONG code) { return code == KVR_EVENT_STEP_ADVANCE || code == KVR_EVENT_STEP_ADVANCE_ALT; }
constexpr bool KvrIsProgressLine(LONG code) { return KvrIsStepBoundary(code) || code == KVR_EVENT_STEP_WORKING; }

constexpr DWORD KVR_STEP_BACKUP_BASE = 100;
constexpr DWORD KVR_STEP_RESTORE_BASE = 200;
constexpr DWORD KVR_STEP_CONFIGURE_BASE = 300;
constexpr DWORD KVR_STEP_VERIFY_BASE = 400;

// Backup run.
constexpr DWORD KVR_STEP_RENAME_RECENT_DREVLIN = 0x66;
constexpr DWORD KVR_STEP_RENAME_RECENT_SNAPSHOT = 0x67;
constexpr DWORD KVR_STEP_CREATE_RECENT_DREVLIN = 0x68;
constexpr DWORD KVR_STEP_ESE_START = 0x69;
constexpr DWORD KVR_STEP_BACKUP_DB_FILES = 0x6A;
constexpr DWORD KVR_STEP_SNAPSHOT_DB = 0x6B;
constexpr DWORD KVR_STEP_ESE_TRUNCATE_LOGS = 0x6C;
constexpr DWORD KVR_STEP_SNAPSHOT_LOG_LUN = 0x6D;
constexpr DWORD KVR_STEP_VERIFY_DB = 0x6E;
constexpr DWORD KVR_STEP_DELETE_OLDEST_SETS = 0x6F;
constexpr DWORD KVR_STEP_DELETE_OLDEST_LOG_SNAPSHOT = 0x70;
constexpr DWORD KVR_STEP_BACKUP_COMPLETE = 0x71;
constexpr DWORD KVR_STEP_BACKUP_COMPLETE_ALT = 0x72; // shown on the 0x71 row
constexpr DWORD KVR_STEP_VSS_START = 0x73;
constexpr DWORD KVR_STEP_VSS_METADATA = 0x74;
constexpr DWORD KVR_STEP_VSS_ADD_VOLUMES = 0x75;
constexpr DWORD KVR_STEP_VSS_SHADOW_COPY = 0x76;

// Restore run.
constexpr DWORD KVR_STEP_RESTORE_PREPARE = 0xC9;
constexpr DWORD KVR_STEP_RESTORE_INFO = 0xCA;
constexpr DWORD KVR_STEP_RESTORE_DISMOUNT = 0xCB;
constexpr DWORD KVR_STEP_RESTORE_VERIFY_BACKED_UP_LOGS = 0xCC;
constexpr DWORD KVR_STEP_RESTORE_VERIFY_AFTERWARD_LOGS = 0xCD;
constexpr DWORD KVR_STEP_RESTORE_VERIFY_LIVE_LOGS = 0xCE;
constexpr DWORD KVR_STEP_RESTORE_VERIFY_HEADERS = 0xCF;
constexpr DWORD KVR_STEP_RESTORE_VERIFY_DB = 0xD0;
constexpr DWORD KVR_STEP_RESTORE_SNAPSHOT_LOG_LUN = 0xD1;
constexpr DWORD KVR_STEP_RESTORE_ESE_PREPARE = 0xD2;
constexpr DWORD KVR_STEP_RESTORE_DB_LUN = 0xD3;
constexpr DWORD KVR_STEP_RESTORE_LOGS = 0xD4;
constexpr DWORD KVR_STEP_RESTORE_UPDATE_HEADERS = 0xD5;
constexpr DWORD KVR_STEP_RESTORE_DELETE_LIVE_LOGS = 0xD6;
constexpr DWORD KVR_STEP_RESTORE_TRUNCATED_LOGS = 0xD7;
constexpr DWORD KVR_STEP_RESTORE_ESE_RECOVERY = 0xD8;
constexpr DWORD KVR_STEP_RESTORE_COMPLETE = 0xD9;
constexpr DWORD KVR_STEP_RESTORE_SNAPSHOT_DB_LUN = 0xDD;
constexpr DWORD KVR_STEP_RESTORE_VSS_START = 0xDE;
constexpr DWORD KVR_STEP_RESTORE_VSS_METADATA = 0xDF;
constexpr DWORD KVR_STEP_RESTORE_VSS_PRE = 0xE0;
constexpr DWORD KVR_STEP_RESTORE_VSS_POST = 0xE1;
constexpr DWORD KVR_STEP_RESTORE_VSS_RECOVERY = 0xE2;

// Configuration run.
constexpr DWORD KVR_STEP_CONFIGURE_DREVLIN = 0x12D;
constexpr DWORD KVR_STEP_CONFIGURE_DATABASES = 0x12E;
constexpr DWORD KVR_STEP_CONFIGURE_LOGS = 0x12F;
constexpr DWORD KVR_STEP_CONFIGURE_COMPLETE = 0x130;

// Verification-only run.
constexpr DWORD KVR_STEP_VERIFY_QUERY = 0x191;
constexpr DWORD KVR_STEP_VERIFY_CONNECT_LUN = 0x192; // starts each repetition
constexpr DWORD KVR_STEP_VERIFY_INTEGRITY = 0x193;
constexpr DWORD KVR_STEP_VERIFY_DISCONNECT_LUN = 0x194;
constexpr DWORD KVR_STEP_VERIFY_COMPLETE = 0x195;
constexpr DWORD KVR_STEP_VERIFY_FAILED = 0x196; // no row: marks the current one failed
