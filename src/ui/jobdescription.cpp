/*
 * Turns backup, restore and configuration requests into the plain text lines that tell the user
 * what a run will do. Each describing function walks its records from top to bottom and appends to
 * one list, so the order of the statements is the order of the text. The backup description also
 * returns the task table and the counts of groups, databases and sets, taken from the same
 * selection as the text so that they agree. Small helpers keep numbers within the range of their
 * format, split an age into days and smaller units, and treat an empty string as a value that was
 * not given. Nothing is kept between calls.
 */
#include "ui/jobdescription.h"

#include "engine/backupsets.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

QString lit(const char* text) { return QString::fromLatin1(text); }

// The number the server is given: the stored value truncated toward zero.
long truncated(float value)
{
    // NaN and infinity become 0, because converting them to an integer is undefined.
    if (!std::isfinite(value))
        return 0;
    // Truncation drops the fraction on either side of zero: 2.7 gives 2 and -2.7 gives -2.
    const double t = std::trunc(double(value));
    // The limits are those of a 32-bit long. The test runs on the double before the cast, since
    // casting an out-of-range value is undefined.
    if (t >= 2147483647.0)
        return 2147483647L;
    // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit long
    // as a literal.
    if (t <= -2147483648.0)
        return -2147483647L - 1;
    return long(t);
}

void appendThrottling(QStringList& lines, DWORD ioCount)
{
    // A count of zero means no throttling, so the pause line is left out altogether.
    if (ioCount == 0) {
        lines << lit("ESEUTIL throttling is not enabled or supported.");
        return;
    }
    lines << lit("ESEUTIL throttling is enabled.");
    // The count is unsigned but %d takes an int, so larger values are capped at INT_MAX instead of
    // printing as negative.
    lines << QString::asprintf("Pause/throttle: 1000 ms per %d I/O's.", int(std::min<DWORD>(ioCount, INT_MAX)));
}

// Returns null for a value outside the four known groups; the caller then leaves the line out.
const char* managementGroupName(DWORD group)
{
    switch (group) {
    case KVR_MGMT_STANDARD:
        return "Standard";
    case KVR_MGMT_DAILY:
        return "Daily";
    case KVR_MGMT_WEEKLY:
        return "Weekly";
    case KVR_MGMT_ALL:
        return "All";
    default:
        return nullptr;
    }
}

void appendDeletionByAge(QStringList& lines, float value)
{
    // Minutes and seconds are printed only when one of them is not zero: 1.5 reads as 1 days 12
    // hours, while 1.3 reads as 1 days 7 hours 12 minutes 0 seconds.
    const KvrAgeParts age = SplitAgeInDays(double(value));
    if (age.minutes == 0 && age.seconds == 0)
        lines << QString::asprintf("The oldest snapshot older than %.0f days %.0f hours will be deleted.", age.days,
                                   double(age.hours));
    else
        lines << QString::asprintf(
            "The oldest snapshot older than %.0f days %.0f hours %.0f minutes %.0f seconds will be deleted.", age.days,
            double(age.hours), double(age.minutes), double(age.seconds));
}

bool isSet(const QString& s) { return !s.isEmpty(); }

// A path counts as changed only when both the old and the new one are given and they differ by
// more than letter case. An empty new path therefore means no change, and C:\Logs against c:\logs
// is no change either.
bool differs(const QString& path, const QString& newPath)
{
    return isSet(path) && isSet(newPath) && path.compare(newPath, Qt::CaseInsensitive) != 0;
}

} // namespace

KvrAgeParts SplitAgeInDays(double days)
{
    KvrAgeParts parts;
    // A value that is not finite leaves the parts as they were constructed; rounding and the int
    // casts below need a real number.
    if (!std::isfinite(days))
        return parts;
    // Counted in whole seconds while a double holds them exactly; the
    // float the server is given (1.3 is 1.29999995...) then reads as meant.
    constexpr double kSecondsPerDay = 86400;
    constexpr double kExactSeconds = 9007199254740992.0; // 2^53
    // Rounding to the nearest second absorbs the float's error: 1.3 arrives slightly low, about
    // 112319.996 seconds, and becomes 112320.
    const double seconds = std::round(days * kSecondsPerDay);
    // From this size on the seconds are no longer exact, so only whole days are filled in and the
    // smaller parts keep their initial values.
    if (std::fabs(seconds) >= kExactSeconds) {
        parts.days = std::floor(days);
        return parts;
    }
    // Using floor keeps the remainder between 0 and 86399 even for a negative age: -0.5 days gives
    // -1 day and 12 hours. For 112320 seconds it gives 1 day with 25920 left, which then splits
    // into 7 hours, 12 minutes and 0 seconds.
    parts.days = std::floor(seconds / kSecondsPerDay);
    double rest = seconds - parts.days * kSecondsPerDay;
    parts.hours = int(rest / 3600);
    rest -= parts.hours * 3600.0;
    parts.minutes = int(rest / 60);
    parts.seconds = int(rest - parts.minutes * 60.0);
    return parts;
}

// The info record may be null: the group lines, sets and counts then stay empty and the rest comes
// from the request. The selection runs parallel to the record's storage groups, with a nonzero
// entry marking a chosen group. Both kinds of run share the part up to the management group; a
// verification returns early with its own task table.
KvrBackupJob DescribeBackupJob(const KVR_EXCHANGE_INFO* info, const std::vector<DWORD>& selection,
                               const KVR_BACKUP_REQUEST& request, bool verifyOnly, const QString& commandHost,
                               const QString& commandPath, const QString& commandArguments, bool exchange55,
                               bool vss)
{
    KvrBackupJob job;
    QStringList& lines = job.lines;
    // The request's server name wins; the record's name is used only when the request has none.
    const QString server = !isSet(request.exchangeServer) && info ? info->serverName : request.exchangeServer;
    const QString kind = lit(verifyOnly ? "VERIFICATION" : "BACKUP");

    lines << QString();
    lines << QString::asprintf("******%ls OVERALL JOB DESCRIPTION*******\n", qUtf16Printable(kind));
    lines << QString::asprintf("%lsServer: %ls", qUtf16Printable(lit(verifyOnly ? "" : "Backup ")),
                               qUtf16Printable(server));

    if (info) {
        // Both formats take the same arguments in the same order (verb, number, name), so a change
        // to one must be made to the other.
        const char* format = exchange55 ? "%ls Database %d: %ls" : "%ls Storage Group %d: %ls";
        const QString verb = lit(verifyOnly ? "Verify" : "Backup");
        for (size_t i = 0; i < info->storageGroups.size(); ++i) {
            // Groups past the end of a short selection count as not chosen, which also keeps the
            // index in range.
            if (i >= selection.size() || selection[i] == 0)
                continue;
            const KVR_STORAGE_GROUP& g = info->storageGroups[i];
            const int databases = int(std::min<size_t>(g.databases.size(), INT_MAX / 2));
            // The printed number counts chosen groups, not positions in the record: a selection of
            // 0, 1, 1 prints the second and third groups as 1 and 2.
            ++job.groups;
            lines << QString::asprintf(format, qUtf16Printable(verb), job.groups, qUtf16Printable(g.name));
            lines << QString::asprintf("There are %d Database(s)", databases);
            // The sum is formed in 64 bits and capped at INT_MAX, so the total cannot overflow.
            job.databases = int(std::min<qint64>(qint64(job.databases) + databases, INT_MAX));
        }
    }

    // The same grouping as the worker's, so the rows and totals match its calls.
    std::vector<RunSet> runSets;
    if (info)
        runSets = SelectBackupSets(GroupBackupSets(*info), selection);
    // Set before the early return for a verification, so the set count is filled in for both kinds
    // of run.
    job.sets = int(runSets.size());

    lines << QString();
    if (const char* name = managementGroupName(request.managementGroup))
        lines << QString::asprintf("Backup Management Group: %ls", qUtf16Printable(lit(name)));

    if (verifyOnly) {
        job.tasks = VerifyTaskTable();
        lines << lit("This is an operation which will only run database physical integrity verification.");
        // For a verification the retention value is a number of snapshots, whatever the retention
        // rule says; 3.7 prints as 3.
        lines << QString::asprintf("The most %ld recent snapshots will be verified", truncated(request.retentionValue));
        lines << QString::asprintf("The verification will be run on computer %ls.",
                                   qUtf16Printable(request.verificationComputer));
        appendThrottling(lines, request.throttleIoCount);
        return job;
    }

    job.tasks = BackupTaskTable(request, vss, exchange55);
    lines << (request.naming == KVR_NAMING_UNIQUE ? lit("Backup will use the time stamp naming convention.\n")
                                                  : lit("Backup will use the non unique naming convention.\n"));
    // The flag says skip while the sentence says back up, so a set flag prints No.
    lines << (request.skipTruncatedLogs ? lit("Backup transaction logs which will be truncated by Exchange: No")
                                        : lit("Backup transaction logs which will be truncated by Exchange: Yes"));
    lines << (isSet(request.mountPointDir)
                  ? QString::asprintf("Verification mount point directory %ls.", qUtf16Printable(request.mountPointDir))
                  : lit("Verification mount point directory (none)."));
    lines << (request.updateFarlink ? lit("Update Farlink after operation.") : lit("No Farlink update after operation."));
    // Host and path are both needed. With either one empty the text says No, and arguments on
    // their own are ignored.
    if (isSet(commandHost) && isSet(commandPath)) {
        lines << lit("Run Command After Operation: Yes") << lit("Run Command Host Name:") << commandHost
              << lit("Command Path:") << commandPath << lit("Command Arguments:") << commandArguments;
    } else {
        lines << lit("Run Command After Operation: No");
    }

    lines << QString();
    for (size_t k = 0; k < runSets.size(); ++k) {
        lines << QString::asprintf("Backup List #%d: ", int(k) + 1);
        // The record is used here without a null check because the sets are filled only when it
        // exists. The group numbers index its storage groups.
        for (int g : runSets[k].groups)
            lines << QString::asprintf("    %ls", qUtf16Printable(info->storageGroups[size_t(g)].name));
        lines << QString();
    }

    if (request.verifyAfterBackup) {
        lines << lit("The snapshot will be verified after backup.");
        lines << QString::asprintf("The verification will be run on computer %ls.",
                                   qUtf16Printable(request.verificationComputer));
        appendThrottling(lines, request.throttleIoCount);
    } else {
        lines << lit("The snapshot will not be verified after backup");
    }

    // This line is left out for exchange55, whichever way the flag is set.
    if (!exchange55)
        lines << (request.verifyBackedUpLogs ? lit("The backed up transaction logs will be verified.")
                                             : lit("The backed up transaction logs will not be verified."));

    // The retention rule decides the unit of the retention value: by count it is a number of
    // snapshots, cut to a whole number, and under any other rule it is an age in days with a
    // fraction.
    if (request.deleteOlderBackups) {
        if (request.retentionRule == KVR_RETAIN_BY_COUNT)
            lines << QString::asprintf("The oldest snapshot in excess of %ld will be deleted.",
                                       truncated(request.retentionValue));
        else
            appendDeletionByAge(lines, request.retentionValue);
        // The flag is negative, so when it is set the answer printed is No.
        lines << (request.noRetainUpToMinute
                      ? lit("Retain up-to-minute restore ability for older backup in other backup management groups: No.")
                      : lit("Retain up-to-minute restore ability for older backup in other backup management groups: Yes."));
    } else {
        lines << lit("No older backups will be deleted after backup is complete.");
    }
    return job;
}

// The group record may be null: its name and cluster state then read as unknown, and the database
// list holds just the names in the request. Several lines begin or end with a line feed of their
// own, so one entry can span more than one line of text.
QStringList DescribeRestoreJob(const KVR_RESTORE_REQUEST& request, const KVR_STORAGE_GROUP* group,
                               const QString& snapshotName, const QString& reportName, bool exchange55)
{
    QStringList lines;
    const QString unknown = lit("unknown");

    lines << QString::asprintf("\n****%s RESTORE JOB DESCRIPTION*****\n", request.testRestore ? "TEST" : "");
    if (request.restoreFromArchive)
        lines << lit("**RESTORE FROM ARCHIVE**\n");
    if (request.mailboxRecovery)
        lines << lit("**RESTORE FOR MAILBOX RECOVERY**\n");

    QStringList databases = request.databaseNames;
    // A request that names no databases stands for the whole group, so the names are taken from
    // the record.
    if (databases.isEmpty() && group) {
        for (const KVR_DATABASE& db : group->databases)
            databases << db.name;
    }

    const QString groupName = group ? group->name : unknown;
    lines << QString::asprintf("Restore Server: %ls", qUtf16Printable(request.exchangeServer));
    lines << QString::asprintf(exchange55 ? "Restore %ls" : "Restore Storage Group: %ls", qUtf16Printable(groupName));
    lines << QString::asprintf("Restore snapshot name: %ls", qUtf16Printable(snapshotName));
    // Without names the count is the record's; without the record nobody knows it.
    if (request.databaseNames.isEmpty() && !group)
        lines << lit("Restore total unknown databases");
    else
        lines << QString::asprintf("Restore total %ld databases", long(databases.size()));
    // The nested choice tests for a missing record first, because the cluster flag can be read
    // only when there is one.
    const QString system = !group ? unknown : group->clustered ? lit("MSCS") : lit("Non MSCS");
    lines << QString::asprintf("Restore in an %ls system.", qUtf16Printable(system));

    // The report name doubles as the time stamp of the restore, on a line below its label.
    lines << QString() << lit("Restore Time Stamp: ") << reportName << QString();

    for (qsizetype i = 0; i < databases.size(); ++i)
        lines << QString::asprintf("Restore Database - %ld: %ls", long(i + 1), qUtf16Printable(databases.at(i)));

    lines << (request.pointInTime ? lit("\nThis is a Point-in-Time restore!\nAll data after that time will be lost!")
                                  : lit("\nThis is not a Point-in-Time restore."));

    if (request.testRestore) {
        lines << lit("\nThis is a test logs only restore, not data will be restored!");
        // The check of the current logs is mentioned only for a test restore; otherwise the flag
        // has no effect on the text.
        if (request.checkCurrentLogs)
            lines << (exchange55 ? lit("\nCurrent live log will be checked.\nAll databases in this database group "
                                       "will be dismounted temporarily.")
                                 : lit("\nCurrent live log will be checked.\nAll stores in this storage group will be "
                                       "dismounted temporarily."));
    } else {
        lines << lit("\nThis is not a test restore.");
    }

    lines << (request.verifyLogSequence
                  ? lit("\nTransaction log sequences and database metadata will be verified before restore.")
                  : lit("\nTransaction log sequences and database metadata will not be verified before restore."));
    // Another negative flag: when it is set, the exhaustive verification will not run.
    lines << (request.skipExhaustiveVerify ? lit("Exhaustive verification will not run before restore.")
                                           : lit("Exhaustive verification will run before restore."));

    // A request that asks for no verification is described as having a verified snapshot. The
    // override is looked at only when verification is asked for, and its warning then replaces the
    // lines that announce the verification and its computer.
    if (!request.verifyBeforeRestore) {
        lines << lit("The snapshot has been verified.");
    } else {
        lines << lit("\nThe physical integrity of the databases stored on LUN in snapshot have not been verified.");
        if (request.verifyOverride) {
            lines << lit("WARNING: Database verification before restore was overridden.");
        } else {
            lines << lit("The snapshot will be verified before restore.");
            lines << QString::asprintf("The verification will be run on computer %ls.",
                                       qUtf16Printable(request.verificationComputer));
        }
    }
    return lines;
}

QStringList DescribeConfigureJob(const KVR_EXCHANGE_INFO* info, bool exchange55)
{
    QStringList lines;
    // Without a record the list comes back empty, without even the heading.
    if (!info)
        return lines;
    // The format must hold exactly one %ls and no other placeholder, since a single string is
    // passed. The compiler cannot check this, because the format is not a literal here.
    auto line = [&](const char* format, const QString& value) {
        lines << QString::asprintf(format, qUtf16Printable(value));
    };

    lines << QString() << lit("******CONFIGURATION WIZARD JOB DESCRIPTION*******\n");
    if (isSet(info->serverName))
        line("Exchange Server: %ls", info->serverName);
    lines << QString();
    if (isSet(info->drevlinDir))
        lines << lit("Current Global Drevlin Directory:") << info->drevlinDir;
    lines << QString();

    int n = 0;
    for (const KVR_STORAGE_GROUP& g : info->storageGroups) {
        // Counted before the name is tested, so an unnamed group still uses up its number and the
        // next heading keeps its position in the record.
        ++n;
        if (isSet(g.name)) {
            lines << QString::asprintf(exchange55 ? "[Database - %d]" : "[Storage Group - %d]", n);
            lines << QString();
            line("Name: %ls", g.name);
            lines << QString();
        }
        if (isSet(g.drevlinDir))
            line("Current Drevlin Directory Path: %ls", g.drevlinDir);
        // The pattern for the paths below: the current value is shown if known, then either the
        // new value or a line saying that nothing changes. An empty new path is what means no
        // change.
        if (isSet(g.newDrevlinDir))
            line("New Drevlin Directory Path: %ls", g.newDrevlinDir);
        else
            lines << lit("Drevlin Directory Path: no change");
        lines << QString();
        if (isSet(g.systemPath))
            line("Current System Path: %ls", g.systemPath);
        if (isSet(g.newSystemPath))
            line("New System Path: %ls", g.newSystemPath);
        else
            lines << lit("System Path no change");
        lines << QString();
        if (isSet(g.logPath))
            line("Log Path: %ls", g.logPath);
        if (isSet(g.newLogPath))
            line("New Log Path: %ls", g.newLogPath);
        else
            lines << lit("Log Path no change");
        lines << QString();

        // Database numbers start again at 1 in each group.
        int d = 0;
        for (const KVR_DATABASE& db : g.databases) {
            ++d;
            if (isSet(db.name)) {
                lines << QString::asprintf("Database - %d: %ls", d, qUtf16Printable(db.name));
                lines << QString();
            }
            if (isSet(db.edbPath))
                line("EDB File Path: %ls", db.edbPath);
            if (isSet(db.newEdbPath))
                line("New EDB File Path: %ls", db.newEdbPath);
            else
                lines << lit("EDB file path no change");
            lines << QString();
            if (isSet(db.stmPath))
                line("STM File Path: %ls", db.stmPath);
            // With exchange55 a missing new STM path prints nothing, neither the no-change line
            // nor the blank line after it.
            if (isSet(db.newStmPath)) {
                line("New STM File Path: %ls", db.newStmPath);
                lines << QString();
            } else if (!exchange55) {
                lines << lit("STM file path no change") << QString();
            }
        }
        lines << QString();
    }

    long v = 0;
    for (const KVR_SMTP_VSERVER& s : info->smtpServers) {
        ++v;
        // The first number is the position in the list, the second the server's own instance
        // number; the two need not match.
        lines << QString::asprintf("\nSMTP Virtual Server #%ld - [vsi%ld]", v, long(s.instance));
        struct Directory {
            // A reference into the server record of this pass, so the table must not outlive the
            // loop body.
            const QString& path;
            const char* current;
            const char* next;
            const char* same;
        };
        const Directory directories[] = {
            {s.queueDir, "SMTP Queue Directory Path: %ls", "New SMTP Queue Directory Path Disk: %ls",
             "SMTP queue directory path no change"},
            {s.badmailDir, "SMTP Badmail Directory Path: %ls", "New SMTP Badmail Directory Path Disk: %ls",
             "SMTP badmail directory path no change"},
            {s.pickupDir, "SMTP Pickup Directory Path: %ls", "New SMTP Pickup Directory Path Disk: %ls",
             "SMTP pickup directory path no change"},
            {s.dropDir, "SMTP Drop Directory Path: %ls", "New SMTP Drop Directory Path Disk: %ls",
             "SMTP drop directory path no change"},
        };
        for (const Directory& dir : directories) {
            if (isSet(dir.path))
                line(dir.current, dir.path);
            // One new disk root serves all four directories, so either each of them gets a
            // new-path line or none does. Without a root, exchange55 leaves out the no-change
            // lines as well.
            if (isSet(s.newDiskRoot))
                line(dir.next, s.newDiskRoot);
            else if (!exchange55)
                lines << lit(dir.same);
        }
    }

    if (isSet(info->mtaDatabasePath)) {
        lines << QString();
        line("MTA Database Path: %ls", info->mtaDatabasePath);
    }
    if (isSet(info->newMtaDatabasePath))
        line("New MTA Database Path: %ls", info->newMtaDatabasePath);
    else
        lines << lit("MTA database path no change");
    if (isSet(info->mtaRunDir))
        line("MTA Run Directory Path: %ls", info->mtaRunDir);
    if (isSet(info->newMtaRunDir))
        line("New MTA Run Directory Path: %ls", info->newMtaRunDir);
    else
        lines << lit("MTA run directory path no change");
    lines << QString();

    // When the initiator is not installed neither sentence appears, whatever the dependency flag
    // holds.
    if (info->iscsiInstalled)
        lines << (info->iscsiDependency
                      ? lit("Microsoft iSCSI initiator will be added as a dependency of Exchange System Attendant.")
                      : lit("Microsoft iSCSI initiator will be removed from the dependency list of Exchange System "
                            "Attendant, if exists."));
    return lines;
}

// Reads the record without changing it and returns true at the first move it finds, so the order
// of the tests affects only the work done.
bool ConfigurationMovesFiles(const KVR_EXCHANGE_INFO& info)
{
    for (const KVR_STORAGE_GROUP& g : info.storageGroups) {
        for (const KVR_DATABASE& db : g.databases) {
            // The database and its STM file are compared separately, so moving either one is
            // enough. A path retyped in another letter case does not count as a move.
            if (differs(db.edbPath, db.newEdbPath) || differs(db.stmPath, db.newStmPath))
                return true;
        }
        if (differs(g.logPath, g.newLogPath) || differs(g.systemPath, g.newSystemPath))
            return true;
        if (differs(info.mtaDatabasePath, info.newMtaDatabasePath) || differs(info.mtaRunDir, info.newMtaRunDir))
            return true;
        for (const KVR_SMTP_VSERVER& s : info.smtpServers) {
            if (isSet(s.newDiskRoot))
                return true;
        }
    }
    return false;
}
