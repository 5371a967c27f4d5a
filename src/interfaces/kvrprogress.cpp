/*
 * Turns request options and counts of groups, databases and sets into the number of progress lines
 * to expect. Counts are clamped first, summed in 64 bits with fixed amounts per option, and the
 * sum is clamped last, so negative or huge counts still give a total from 1 to INT_MAX / 100.
 */
#include "interfaces/kvrprogress.h"

#include <algorithm>
#include <climits>

namespace {

// The bar's range is T x 100 in an int.
constexpr qint64 kMaxTotal = INT_MAX / 100;

int boundedTotal(qint64 total) { return int(std::clamp<qint64>(total, 1, kMaxTotal)); }

qint64 nonNegative(qint64 n) { return std::clamp<qint64>(n, 0, kMaxTotal); }

// The lines of `sets` backup sets holding these groups and databases.
qint64 backupShares(const KVR_BACKUP_REQUEST& request, bool vss, qint64 groups, qint64 databases, qint64 sets)
{
    qint64 perGroup = vss ? 6 : 10;
    qint64 perDatabase = vss ? 0 : 3;
    if (request.verifyAfterBackup) {
        perGroup += 3;
        perDatabase += 1;
    }
    if (request.deleteOlderBackups)
        perGroup += 2;
    // Linear in the three counts with no constant term, so the sets' shares add up to the run's
    // total less KVR_BACKUP_PROGRESS_OWN, as long as no clamp cuts in. Without vss, with
    // verification, 2 groups, 5 databases and 1 set give 13 * 2 + 4 * 5 + 11 = 57.
    return perGroup * groups + perDatabase * databases + (request.deleteOlderBackups ? 2 * sets : 0) +
           sets * (vss ? 27 : 11);
}

} // namespace

int BackupProgressTotal(const KVR_BACKUP_REQUEST& request, bool vss, int groups, int databases, int sets)
{
    return boundedTotal(backupShares(request, vss, nonNegative(groups), nonNegative(databases), nonNegative(sets)) +
                        KVR_BACKUP_PROGRESS_OWN);
}

int BackupSetProgressShare(const KVR_BACKUP_REQUEST& request, bool vss, int groups, int databases)
{
    return boundedTotal(backupShares(request, vss, nonNegative(groups), nonNegative(databases), 1));
}

long VerifyRepeatCount(double repeat)
{
    if (!(repeat >= 1)) // NaN too
        return 1;
    // Checked before the cast, since converting a double that is out of range is undefined.
    if (repeat >= double(INT_MAX))
        return long(INT_MAX);
    return long(repeat);
}

int VerifyProgressTotal(int groups, int databases, double repeat)
{
    const qint64 times = std::min<qint64>(VerifyRepeatCount(repeat), kMaxTotal);
    return boundedTotal((nonNegative(databases) * 3 + nonNegative(groups) * 3) * times);
}

int RestoreProgressTotal(const KVR_RESTORE_REQUEST& request, const KVR_STORAGE_GROUP* group)
{
    const qint64 groupDatabases = group ? nonNegative(qint64(group->databases.size())) : 0;
    const qint64 databases =
        request.databaseNames.isEmpty() ? groupDatabases : nonNegative(qint64(request.databaseNames.size()));
    qint64 total = request.verifyLogSequence ? 8 : 2;
    total += request.pointInTime ? 1 : 2;
    // At least 3 has been added by now, so the -1 leaves no less than 2.
    if (!request.restoreFromArchive)
        total += request.mailboxRecovery ? -1 : 3;
    if (request.testRestore)
        total += request.checkCurrentLogs ? 1 : 0;
    else
        total += 8 + databases + (request.pointInTime ? 0 : 1);
    // Counts the group's whole database list, even when the request names only some of it.
    if (request.verifyBeforeRestore && !request.verifyOverride)
        total += 3 + groupDatabases;
    return boundedTotal(total);
}

int ConfigureProgressTotal(int groups) { return boundedTotal(2 + 5 * nonNegative(groups)); }
