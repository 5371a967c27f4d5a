#include "engine/commandargs.h"

bool RepairCommandArguments(const QString& raw, QString* repaired, QString*)
{
    *repaired = raw;
    return true;
}
ExpandedArguments ExpandBackupArguments(const QString&, const std::vector<const KVR_BACKUP_RESULT*>&) { return {}; }
ExpandedArguments ExpandVerifyArguments(const QString&, const std::vector<VerifiedGroup>&) { return {}; }
