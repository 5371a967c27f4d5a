#include "engine/backupsets.h"

std::vector<BackupSet> GroupBackupSets(const KVR_EXCHANGE_INFO&) { return {}; }
std::vector<RunSet> SelectBackupSets(const std::vector<BackupSet>&, const std::vector<DWORD>&) { return {}; }
bool IsPartialSet(const RunSet&, const std::vector<BackupSet>&) { return false; }
HRESULT BuildComponentRequest(const KVR_EXCHANGE_INFO*, const KVR_BACKUP_REQUEST&, const BackupSet&,
                              std::unique_ptr<KVR_BACKUP_REQUEST>* out)
{
    out->reset();
    return E_NOTIMPL;
}
QString TooManyBackupSetsText(int) { return {}; }
