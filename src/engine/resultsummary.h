#pragma once
// The result summaries of backup and verification runs: the lines shown in
// the status pane, the report text, and the final text with what it means
// for the report status, the icon and the command after the operation.

#include "interfaces/kvrrequests.h"
#include "platform/com/com.h"

#include <QString>
#include <QStringList>

#include <vector>

// How the run's server calls went.
struct RunCallState {
    bool cancelled = false;
    bool callFailed = false; // a server call (or its preparation) failed
    QString refusal;         // the run was refused before its calls (already shown)
};

struct RunSummary {
    QStringList lines;       // posted in this order, before the final text
    QString report;          // summary text, the final text not yet added
    QString finalSeparator;  // goes between the report and the final text
    QString finalText;       // F; the caller appends the decoded error when appendError
    bool appendError = false; // F is a failure after a failed call: decode and post it
    bool fullSuccess = false; // information icon; the command after the operation may run
    LONG status = 0;          // report status
};

// One result per run set in order; null = the set has no result (not run).
RunSummary BuildBackupSummary(const std::vector<const KVR_BACKUP_RESULT*>& results, const RunCallState& state);

struct VerifiedGroupLine {
    QString name;
    bool ok = false;        // the call succeeded
    bool confirmed = false; // and its result names at least one verified backup
};
// The groups whose verification call was made, in order.
RunSummary BuildVerifySummary(const std::vector<VerifiedGroupLine>& groups, const RunCallState& state);

// The box texts of a run that the user cancelled without a failed call.
extern const char* const kBackupCancelledText;
extern const char* const kVerifyCancelledText;
// Backups whose status is unknown or whose verification failed.
extern const char* const kBackupNotAllConfirmedText;
// Verification calls that succeeded without naming a verified backup.
extern const char* const kVerifyNotAllConfirmedText;
