/*
 * Turns a backup, verify, restore or configuration job into an ordered list of steps, and turns
 * such a list into numbered display rows. The table functions choose steps from the request flags
 * and from the VSS and Exchange variant. The row functions number a step by its place in the
 * table, so the order of the push_back calls is both the order and the numbering shown. A row for
 * a step carries the step's code beside its text, which keeps a link to the step even though its
 * number changes with the options. No state is kept between calls.
 */
#include "ui/tasklist.h"

#include <algorithm>

namespace {

// No configuration holds this many sets or groups; a larger count is a
// caller's fault and must not make the list grow without bound.
constexpr int kMaxBlocks = 1024;

QString lit(const char* text) { return QString::fromLatin1(text); }

KvrTask task(DWORD code, const char* name) { return KvrTask{lit(name), code}; }

// Makes a caller's count usable as a loop bound: -3 becomes 0 and gives no blocks, 5000 becomes
// 1024.
int blocks(int count) { return std::clamp(count, 0, kMaxBlocks); }

// The number is the one shown, so callers pass a 1-based value. In QString::asprintf, %ls takes a
// UTF-16 string, which is what qUtf16Printable supplies; the pointer is valid only within this
// statement.
KvrTaskRow taskRow(int number, const KvrTask& t)
{
    KvrTaskRow row;
    row.text = QString::asprintf("Task %d : %ls", number, qUtf16Printable(t.name));
    row.code = t.code;
    return row;
}

// Leaves the code at the default of KvrTaskRow, because a header belongs to no single step.
KvrTaskRow headerRow(const QString& text)
{
    KvrTaskRow row;
    row.text = text;
    return row;
}

// Shared by the two places in BuildRestoreTasks that can list this step, so the wording is the
// same wherever it lands.
const char* const kSnapshotLogLun = "Creating a snapshot of the LUN that stores the drevlin and transaction logs";

} // namespace

// Three renaming and creation steps come first and the completion step last; the middle depends on
// vss. With no options set, both variants give 9 steps: 3 + 5 + 1 without VSS, and 3 + 4 + the log
// LUN snapshot + 1 with it. Verification adds one step and deletion of older backups adds two, for
// 12 at most.
KvrTaskTable BackupTaskTable(const KVR_BACKUP_REQUEST& request, bool vss, bool exchange55)
{
    KvrTaskTable t;
    t.push_back(task(KVR_STEP_RENAME_RECENT_DREVLIN, "Renaming most recent drevlin directory before new backup"));
    t.push_back(task(KVR_STEP_RENAME_RECENT_SNAPSHOT, "Renaming previous most recent snapshot before new backup"));
    t.push_back(task(KVR_STEP_CREATE_RECENT_DREVLIN, "Creating new most recent drevlin directory"));
    // Built once because the two variants list it at different points. The tests on vss are
    // opposites, so it is added exactly once.
    const KvrTask logLun = task(KVR_STEP_SNAPSHOT_LOG_LUN,
                                "Creating a snapshot of the LUN containing drevlin directory and/or the transaction logs");
    if (!vss) {
        // The Exchange version changes only the wording; the step code stays the same. The VSS
        // branch does not look at exchange55.
        t.push_back(task(KVR_STEP_ESE_START, exchange55 ? "Starting ESE97 online backup process"
                                                        : "Starting ESE98 online backup process"));
        t.push_back(task(KVR_STEP_BACKUP_DB_FILES, "Backing up database files"));
        t.push_back(task(KVR_STEP_SNAPSHOT_DB, "Snapshot Database"));
        t.push_back(task(KVR_STEP_ESE_TRUNCATE_LOGS, exchange55 ? "ESE97 backup and truncate transaction logs"
                                                                : "ESE98 backup and truncate transaction logs"));
        t.push_back(logLun);
    } else {
        t.push_back(task(KVR_STEP_VSS_START, "Starting VSS online backup process"));
        t.push_back(task(KVR_STEP_VSS_METADATA, "Gathering Exchange writer metadata and starting snapshot set"));
        t.push_back(task(KVR_STEP_VSS_ADD_VOLUMES, "Adding volumes to snapshot set"));
        t.push_back(task(KVR_STEP_VSS_SHADOW_COPY, "Creating volume shadow copy"));
    }
    if (request.verifyAfterBackup)
        t.push_back(task(KVR_STEP_VERIFY_DB, "Verifying physical integrity of the Exchange database files"));
    // VSS snapshots the log LUN only after the verification.
    if (vss)
        t.push_back(logLun);
    if (request.deleteOlderBackups) {
        t.push_back(task(KVR_STEP_DELETE_OLDEST_LOG_SNAPSHOT,
                         "Deleting the oldest snapshot of the LUN containing drevlin directory and/or the transaction logs"));
        t.push_back(task(KVR_STEP_DELETE_OLDEST_SETS, "Deleting the oldest backup data sets"));
    }
    t.push_back(task(KVR_STEP_BACKUP_COMPLETE, "Completing Kovarin backup"));
    return t;
}

KvrTaskTable VerifyTaskTable()
{
    return {
        task(KVR_STEP_VERIFY_QUERY, "Querying storage group snapshot backup information"),
        task(KVR_STEP_VERIFY_CONNECT_LUN, "Connecting LUN in snapshot for database verification"),
        task(KVR_STEP_VERIFY_INTEGRITY, "Verifying physical integrity of Exchange database files"),
        task(KVR_STEP_VERIFY_DISCONNECT_LUN, "Disconnecting LUN in snapshot after database verification"),
        task(KVR_STEP_VERIFY_COMPLETE, "Completing Database verification"),
    };
}

// Builds the steps in three parts: preparation and checks, the restore itself, and completion. A
// test restore skips the middle part, so without any verification it has 4 steps. A plain restore
// without VSS, point-in-time, archive, mailbox, cluster, later logs or verification has 10: 3 to
// prepare, 6 to restore, 1 to complete. Both group and laterLogs may be null.
KvrTaskTable BuildRestoreTasks(const KVR_RESTORE_REQUEST& request, bool vss, bool exchange55,
                               const KVR_STORAGE_GROUP* group, const KVR_LOG_FOLDER_LIST* laterLogs)
{
    const bool test = request.testRestore != 0;
    const bool pit = request.pointInTime != 0;
    const bool archive = request.restoreFromArchive != 0;
    const bool mailbox = request.mailboxRecovery != 0;
    // Without the record the group counts as not clustered, as most are.
    const bool clustered = group && group->clustered;
    const bool hasLaterLogs = laterLogs && !laterLogs->folders.empty();

    KvrTaskTable t;
    t.push_back(task(KVR_STEP_RESTORE_PREPARE, test ? "Preparing to test Kovarin restore" : "Preparing for Kovarin restore"));
    t.push_back(task(KVR_STEP_RESTORE_INFO, "Retrieving Kovarin backup information"));
    t.push_back(task(KVR_STEP_RESTORE_DISMOUNT, "Verifying and/or dismounting Exchange database stores"));
    // A point-in-time VSS restore lists the log LUN snapshot here, ahead of the verification
    // steps. Every other real restore lists it later, under the exact opposite condition, so it
    // appears once and never twice.
    if (!test && vss && pit)
        t.push_back(task(KVR_STEP_RESTORE_SNAPSHOT_LOG_LUN, kSnapshotLogLun));
    // The header check is nested here, so skipExhaustiveVerify has no effect unless the log
    // sequence is verified. A point-in-time restore omits the checks of afterward and live logs.
    if (request.verifyLogSequence) {
        t.push_back(task(KVR_STEP_RESTORE_VERIFY_BACKED_UP_LOGS, "Verifying backed up transaction logs"));
        if (!pit) {
            t.push_back(task(KVR_STEP_RESTORE_VERIFY_AFTERWARD_LOGS, "Verifying afterward transaction logs"));
            t.push_back(task(KVR_STEP_RESTORE_VERIFY_LIVE_LOGS, "Verifying transaction logs in live file system"));
        }
        if (!request.skipExhaustiveVerify)
            t.push_back(task(KVR_STEP_RESTORE_VERIFY_HEADERS, "Verifying database headers on LUN in snapshot"));
    }
    // This check also applies to a test restore; the override suppresses it even when verification
    // was requested.
    if (request.verifyBeforeRestore && !request.verifyOverride)
        t.push_back(task(KVR_STEP_RESTORE_VERIFY_DB, "Verifying physical integrity of Exchange database files"));

    if (!test) {
        // Appends the database LUN step at the point of the call, since the ESE and VSS paths need
        // it at different positions. A plain restore lists the LUN restore unless the group is
        // clustered, an archive restore lists a snapshot instead, clustered or not, and a mailbox
        // recovery lists neither, even from an archive.
        auto databaseLun = [&] {
            if (!archive && !mailbox) {
                if (!clustered)
                    t.push_back(task(KVR_STEP_RESTORE_DB_LUN, "Restoring LUN that stores the Exchange databases from snapshot"));
            } else if (archive && !mailbox) {
                t.push_back(task(KVR_STEP_RESTORE_SNAPSHOT_DB_LUN,
                                 "Creating a snapshot of the LUN that stores the Exchange database(s) before recovery"));
            }
        };
        // This step and the next are prepared up front because each path places them differently
        // relative to the restoring of logs.
        const KvrTask deleteLive = task(KVR_STEP_RESTORE_DELETE_LIVE_LOGS,
                                        "Deleting transaction logs in live file system for point-in-time restore");
        const KvrTask truncated = task(KVR_STEP_RESTORE_TRUNCATED_LOGS, "Restoring previously truncated transaction logs");

        if (!vss || !pit)
            t.push_back(task(KVR_STEP_RESTORE_SNAPSHOT_LOG_LUN, kSnapshotLogLun));
        if (!vss) {
            t.push_back(task(KVR_STEP_RESTORE_ESE_PREPARE, exchange55 ? "Preparing ESE97 for database recovery"
                                                                      : "Preparing ESE98 for database recovery"));
            databaseLun();
            t.push_back(task(KVR_STEP_RESTORE_LOGS, "Restoring transaction logs to temporary directory"));
            t.push_back(task(KVR_STEP_RESTORE_UPDATE_HEADERS, "Updating databases headers"));
            // Point-in-time wins over later logs: the two steps exclude each other, and with
            // neither condition nothing is added.
            if (pit)
                t.push_back(deleteLive);
            else if (hasLaterLogs)
                t.push_back(truncated);
            t.push_back(task(KVR_STEP_RESTORE_ESE_RECOVERY, exchange55 ? "Beginning ESE97 database recovery"
                                                                       : "Beginning ESE98 database recovery"));
        } else {
            t.push_back(task(KVR_STEP_RESTORE_VSS_START, "Starting VSS for database restore"));
            t.push_back(task(KVR_STEP_RESTORE_VSS_METADATA, "Gathering Exchange writer metadata and identifying writer"));
            t.push_back(task(KVR_STEP_RESTORE_VSS_PRE, "VSS pre-restore in progress"));
            databaseLun();
            // The deletion must be listed before the logs are restored, because this path restores
            // them straight into the storage group's log directory. The ESE path uses a temporary
            // directory and lists the deletion afterwards.
            if (pit)
                t.push_back(deleteLive);
            t.push_back(task(KVR_STEP_RESTORE_LOGS, "Restoring transaction logs to storage group log directory"));
            if (!pit && hasLaterLogs)
                t.push_back(truncated);
            t.push_back(task(KVR_STEP_RESTORE_VSS_POST, "VSS post-restore in progress"));
            // Only the VSS path makes its recovery step depend on mounting; the ESE path lists
            // recovery regardless.
            if (request.mountAfterRestore)
                t.push_back(task(KVR_STEP_RESTORE_VSS_RECOVERY, "Starting database recovery after VSS restore"));
        }
    }
    t.push_back(task(KVR_STEP_RESTORE_COMPLETE, test ? "Completing Kovarin test restore" : "Completing Kovarin restore"));
    return t;
}

// Holds only the steps repeated for each storage group. ConfigureTaskRows adds the single setup
// and completion steps around them.
KvrTaskTable ConfigureTaskTable()
{
    return {
        task(KVR_STEP_CONFIGURE_DATABASES, "Migrate Exchange database files to LUN"),
        task(KVR_STEP_CONFIGURE_LOGS, "Migrate Exchange transaction log and system files"),
    };
}

// Repeats the whole table for each set and restarts the numbering at 1. A 9-step table with 2 sets
// gives 20 rows, headers included; with 1 set it gives 9, and with 0 or fewer none.
std::vector<KvrTaskRow> BackupTaskRows(const KvrTaskTable& table, int sets)
{
    std::vector<KvrTaskRow> rows;
    if (table.empty())
        return rows;
    const int n = blocks(sets);
    for (int s = 1; s <= n; ++s) {
        // A single set needs no header to tell it from others.
        if (n != 1)
            rows.push_back(headerRow(QString::asprintf("Backup set #%d", s)));
        for (size_t e = 0; e < table.size(); ++e)
            rows.push_back(taskRow(int(e) + 1, table[e]));
    }
    return rows;
}

// Unlike the backup rows, a header is written even for a single group, because it also carries the
// repeat count.
std::vector<KvrTaskRow> VerifyTaskRows(const KvrTaskTable& table, int groups, double repeat, bool exchange55)
{
    std::vector<KvrTaskRow> rows;
    if (table.empty())
        return rows;
    const long times = VerifyRepeatCount(repeat);
    // Both formats must take the same arguments in the same order, an int and then a long, since
    // one asprintf call serves them.
    const char* format = exchange55 ? "Verify Database #%d (repeat %ld times)" : "Verify Storage Group #%d (repeat %ld times)";
    const int n = blocks(groups);
    for (int b = 1; b <= n; ++b) {
        rows.push_back(headerRow(QString::asprintf(format, b, times)));
        for (size_t e = 0; e < table.size(); ++e)
            rows.push_back(taskRow(int(e) + 1, table[e]));
    }
    return rows;
}

std::vector<KvrTaskRow> RestoreTaskRows(const KvrTaskTable& table)
{
    std::vector<KvrTaskRow> rows;
    for (size_t e = 0; e < table.size(); ++e)
        rows.push_back(taskRow(int(e) + 1, table[e]));
    return rows;
}

// Numbers run on across the groups instead of restarting. With 2 steps and 3 groups there are 8
// rows: setup is task 1, group 2 starts at task 4 and completion is task 8. With no groups only
// setup and completion remain; an empty table gives no rows at all.
std::vector<KvrTaskRow> ConfigureTaskRows(const KvrTaskTable& perGroup, int groups)
{
    std::vector<KvrTaskRow> rows;
    if (perGroup.empty())
        return rows;
    int number = 1;
    rows.push_back(taskRow(number++, task(KVR_STEP_CONFIGURE_DREVLIN, "Setup drevlin directory")));
    const int n = blocks(groups);
    for (int g = 1; g <= n; ++g) {
        for (const KvrTask& t : perGroup) {
            KvrTaskRow row;
            row.text = QString::asprintf("Task %d : SG#%d - %ls", number++, g, qUtf16Printable(t.name));
            row.code = t.code;
            rows.push_back(row);
        }
    }
    // The last increment already left number at the next free value, so it is used as it stands.
    rows.push_back(taskRow(number, task(KVR_STEP_CONFIGURE_COMPLETE, "Completing Kovarin configuration")));
    return rows;
}
