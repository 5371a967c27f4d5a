#pragma once
// How far a run's progress bar goes: the number of progress lines (step
// boundaries and working lines) the status dialog expects of a run, and so
// the number the server's run reports. The dialog sets its bar's range
// from these; the simulated server spreads its lines to reach them.

#include "interfaces/kvrexchange.h"
#include "interfaces/kvrrequests.h"

// Each total is at least 1, and small enough that total x 100 fits an int.
// groups and databases: the listed groups and the sum of their databases.
int BackupProgressTotal(const KVR_BACKUP_REQUEST& request, bool vss, int groups, int databases, int sets);
// One backup set's part of that total: the lines one Backup call reports.
// The total over a run is the sum of its sets' shares and
// KVR_BACKUP_PROGRESS_OWN lines of the program's own.
int BackupSetProgressShare(const KVR_BACKUP_REQUEST& request, bool vss, int groups, int databases);
constexpr int KVR_BACKUP_PROGRESS_OWN = 2;
// repeat: the snapshots verified per group, N of the verification.
int VerifyProgressTotal(int groups, int databases, double repeat);
// N as the run's rows show it and its total counts it: truncated, at least
// 1, at most what an int holds.
long VerifyRepeatCount(double repeat);
// group may be null (its database count then counts as 0).
int RestoreProgressTotal(const KVR_RESTORE_REQUEST& request, const KVR_STORAGE_GROUP* group);
int ConfigureProgressTotal(int groups);
