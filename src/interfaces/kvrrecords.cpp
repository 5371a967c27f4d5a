// The release routine of each record kind. The records own their strings
// and arrays, so releasing one is deleting it; what the routines add is that
// the owner's pointer is null afterwards.

#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrdelete.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrnotification.h"
#include "interfaces/kvroldbackup.h"
#include "interfaces/kvrrequests.h"

namespace {
template <class T>
void release(T*& record)
{
    delete record;
    record = nullptr;
}
} // namespace

void FreeExchangeInfo(KVR_EXCHANGE_INFO*& info) { release(info); }
void FreeDiskList(KVR_DISK_LIST*& list) { release(list); }
void FreeBackupRequest(KVR_BACKUP_REQUEST*& request) { release(request); }
void FreeRestoreRequest(KVR_RESTORE_REQUEST*& request) { release(request); }
void FreeBackupResult(KVR_BACKUP_RESULT*& result) { release(result); }
void FreeVerifyResult(KVR_VERIFY_RESULT*& result) { release(result); }
void FreeDrevlinInfo(KVR_DREVLIN_INFO*& info) { release(info); }
void FreeBackupDetail(KVR_STORAGE_GROUP*& detail) { release(detail); }
void FreeLogList(KVR_LOG_LIST*& list) { release(list); }
void FreeLogFolderList(KVR_LOG_FOLDER_LIST*& list) { release(list); }
void FreeSnapshotBackupInfo(KVR_SNAPSHOT_BACKUP_INFO*& info) { release(info); }
void FreeOldBackupInfo(KVR_OLD_BACKUP_INFO*& info) { release(info); }
void FreeDeleteBackupInfo(KVR_DELETE_BACKUP_INFO*& info) { release(info); }
void FreeDeleteRequest(KVR_DELETE_REQUEST*& request) { release(request); }
void FreeDeleteResults(KVR_DELETE_RESULTS*& results) { release(results); }
void FreeNotificationSettings(KVR_NOTIFICATION_SETTINGS*& settings) { release(settings); }
