/*
 * Turns the outcome of a backup or verification run into the text and flags its caller reports.
 * Both builders are pure functions over the per-set or per-group results and a RunCallState: they
 * make no server calls and share no state. Each fills the pane lines and the report text side by
 * side while looping over the results, and gathers flags on the way. Those flags and the call
 * state then choose one final text, which is returned apart from the report so that the caller can
 * add the decoded error and join the pieces.
 */
#include "engine/resultsummary.h"

#include "interfaces/kvrcodes.h"

// These constants have external linkage only because the included header declares them extern; a
// namespace-scope const would otherwise be local to this file.
const char* const kBackupCancelledText = "Backup was cancelled by user.";
const char* const kVerifyCancelledText = "Verification was cancelled by user.";
const char* const kBackupNotAllConfirmedText =
    "Backup of storage groups completed, but the status of one or more storage groups is unknown or their "
    "verification failed. Please check the backup report for more information.";
const char* const kVerifyNotAllConfirmedText =
    "Verification of storage groups completed, but the server did not name a verified backup for one or more "
    "storage groups. Please check the backup report for more information.";

namespace {

// Matched as an exact, case-sensitive substring of the error detail, so any change to this wording
// stops the hint from being added.
const char kEse317[] = "Error returned from an ESE function call (317)";
const char kEse317Hint[] = "The database is not mounted or does not exist.";

QString lit(const char* text) { return QString::fromLatin1(text); }

} // namespace

RunSummary BuildBackupSummary(const std::vector<const KVR_BACKUP_RESULT*>& results, const RunCallState& state)
{
    RunSummary out;
    const QString header = lit("*****BACKUP RESULT SUMMARY*****\n");
    out.lines << QString() << header;
    // An alias for the report, so appending to s changes out directly.
    QString& s = out.report;
    s = header;

    // The flags are independent: one failed and one unknown entry set both, and the final choice
    // lets the failure win.
    bool allOk = true;
    bool notConfirmed = false; // unknown, or backed up but not verified
    HRESULT warning = S_OK;
    bool hasDetail = false;
    bool anyResult = false;

    // A null slot is skipped without touching a flag, so it affects the outcome only when no slot
    // holds a result.
    for (size_t k = 0; k < results.size(); ++k) {
        const KVR_BACKUP_RESULT* result = results[k];
        if (!result)
            continue;
        // The number is the position in the run, not a count of printed sets: with a null first
        // slot, the second is still headed #2.
        const QString setLine = QString::asprintf("Backup group set #%d:\n", int(k + 1));
        out.lines << setLine;
        s += lit("\r\n") + setLine;
        anyResult = true;
        // A set result that names nothing confirms nothing.
        if (result->entries.empty())
            notConfirmed = true;
        for (const KVR_SG_BACKUP_RESULT& entry : result->entries) {
            // Tested before unnamed entries are skipped, so their error text still brings up the
            // detail section.
            if (!entry.errorText.isEmpty() || !entry.errorDetail.isEmpty())
                hasDetail = true;
            // An entry without a group is not listed here, but its failure
            // still counts: the run must not be reported a success.
            const char* statusText = "Failed";
            if (entry.status == S_OK) {
                statusText = "OK";
            } else if (entry.status == KVR_E_BACKUP_STATUS_UNKNOWN) {
                statusText = "Unknown";
                notConfirmed = true;
            } else if (entry.status == KVR_E_BACKUP_OK_VERIFY_FAILED) {
                statusText = "Backup OK, verification failed";
                notConfirmed = true;
            } else {
                allOk = false;
            }
            if (entry.groupName.isEmpty())
                continue;
            // The %ls conversions take UTF-16, so names outside ASCII survive; a percent sign in a
            // name is harmless because it is an argument, not part of the format.
            const QString line = QString::asprintf("Backup SG [%ls]: %ls\n", qUtf16Printable(entry.groupName),
                                                   qUtf16Printable(lit(statusText)));
            out.lines << line;
            s += line;
        }
        out.lines << QString();
        s += lit("\r\n");
        // Keeps the first warning other than S_OK in set order; later ones are dropped.
        if (warning == S_OK)
            warning = result->warning;
    }

    if (hasDetail) {
        const QString detailHeader = lit("*****BACKUP DETAIL SUMMARY*****\n");
        out.lines << detailHeader;
        s += detailHeader;
        for (size_t k = 0; k < results.size(); ++k) {
            const KVR_BACKUP_RESULT* result = results[k];
            if (!result)
                continue;
            const QString setLine = QString::asprintf("Backup group set #%d: \n", int(k + 1));
            out.lines << setLine;
            s += setLine;
            if (result->entries.empty()) {
                out.lines << lit("No detail.");
                s += lit("\r\n") + lit("No detail.");
            }
            for (const KVR_SG_BACKUP_RESULT& entry : result->entries) {
                // Unlike the status list above, this section also prints unnamed entries, under a
                // placeholder, so their errors are not lost.
                const QString name = entry.groupName.isEmpty()
                                         ? lit("Backup Unknown SG")
                                         : QString::asprintf("Backup SG [%ls]", qUtf16Printable(entry.groupName));
                if (!entry.errorText.isEmpty()) {
                    const QString line = QString::asprintf("%ls Error: %ls\n", qUtf16Printable(name),
                                                           qUtf16Printable(entry.errorText));
                    out.lines << line;
                    s += line;
                }
                if (!entry.errorDetail.isEmpty()) {
                    const QString line = QString::asprintf("%ls Error Detail: %ls\n", qUtf16Printable(name),
                                                           qUtf16Printable(entry.errorDetail));
                    out.lines << line;
                    s += line;
                    if (entry.errorDetail.contains(lit(kEse317))) {
                        out.lines << lit(kEse317Hint);
                        s += lit("\r\n") + lit(kEse317Hint);
                    }
                }
                if (entry.errorText.isEmpty() && entry.errorDetail.isEmpty()) {
                    const QString line = QString::asprintf("%ls OK\n", qUtf16Printable(name));
                    out.lines << line;
                    s += line;
                }
            }
            s += lit("\r\n");
            out.lines << QString();
        }
    }

    // Covers an empty vector as well as one holding only nulls: without any result, success cannot
    // be claimed.
    if (!anyResult)
        notConfirmed = true;

    // Only the last two outcomes below append this text; a refused, failed or cancelled run drops
    // the warning.
    QString warningText;
    if (warning == KVR_W_DREVLIN_SNAPSHOT)
        warningText = lit("\r\n\r\nWarning: Snapshot backups of drevlin directory drives might not be successfully "
                          "completed, please check the backup report for more information.");
    else if (warning != S_OK)
        warningText = lit("\r\n\r\nWarning: Not all databases in the storage group are backed up because one or "
                          "more of its databases are dismounted.");

    // The order is the precedence. A cancelled run whose listed groups are all OK still gets the
    // cancelled text and status 0, and a failed call outranks a cancellation.
    if (!state.refusal.isEmpty()) {
        out.finalText = lit("Backup failed.\n\n") + state.refusal;
    } else if (state.callFailed) {
        out.finalText = lit("Backup failed.");
        // Set in this branch alone, since only a failed call leaves an error for the caller to
        // decode.
        out.appendError = true;
    } else if (state.cancelled) {
        out.finalText = lit(kBackupCancelledText);
    } else if (!allOk) {
        out.finalText = lit("Failed to backup the storage group, please check the backup report for more information.");
    } else if (notConfirmed) {
        out.finalText = lit(kBackupNotAllConfirmedText) + warningText;
    } else {
        out.finalText = lit("Backup of storage groups successfully completed.") + warningText;
        // Stays true with a warning: S_OK gives status 1, while a warning gives status 0 with
        // fullSuccess still set.
        out.fullSuccess = true;
    }
    // A warning keeps the success, but the report says the run was not clean.
    out.status = out.fullSuccess && warning == S_OK ? 1 : 0;
    return out;
}

RunSummary BuildVerifySummary(const std::vector<VerifiedGroupLine>& groups, const RunCallState& state)
{
    RunSummary out;
    const QString header = QString::asprintf("****%ls RESULT SUMMARY*****", qUtf16Printable(lit("VERIFICATION")));
    out.lines << QString() << header;
    out.report = header;
    // A success that names no verified backup confirms nothing.
    bool notConfirmed = false;
    for (const VerifiedGroupLine& group : groups) {
        const char* statusText = "Failed";
        // A group that is not ok reads Failed whatever confirmed says, and sets no flag here: the
        // failure text below depends on state.callFailed.
        if (group.ok && group.confirmed) {
            statusText = "OK";
        } else if (group.ok) {
            statusText = "Unknown";
            notConfirmed = true;
        }
        const QString line = QString::asprintf("%ls SG [%ls]: %ls", qUtf16Printable(lit("Verification")),
                                               qUtf16Printable(group.name), qUtf16Printable(lit(statusText)));
        out.lines << line;
        out.report += lit("\r\n") + line;
    }
    // Lines here are joined by a break in front, so the report ends without one. The backup report
    // already ends in a line break and leaves this separator empty.
    out.finalSeparator = lit("\r\n");
    if (!state.refusal.isEmpty()) {
        out.finalText = lit("Database verification failed.\n\n") + state.refusal;
    } else if (state.callFailed) {
        out.finalText = lit("Database verification failed.");
        out.appendError = true;
    } else if (state.cancelled) {
        out.finalText = lit(kVerifyCancelledText);
    } else if (notConfirmed || groups.empty()) {
        // An empty list also lands here: when no verification call was made and nothing else
        // explains it, success is not reported.
        out.finalText = lit(kVerifyNotAllConfirmedText);
    } else {
        out.finalText = lit("Verification of storage group snapshot successfully completed.");
        out.fullSuccess = true;
    }
    out.status = out.fullSuccess ? 1 : 0;
    return out;
}
