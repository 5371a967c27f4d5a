#pragma once
// Expansion of the arguments of the command after an operation: the
// variables $ExchSnapshot, $InfoSnapshot, $DrevlinName and $DrevlinPath
// (bare or in double quotes, any case) take values from the run's results;
// other words are left out.
//
// The values come from the server and the line runs on a host, so a value
// with a double quote or a control character is refused (naming the
// variable and the value), a value with blanks is quoted, and a value over
// its limit is refused rather than cut.

#include "interfaces/kvrrequests.h"

#include <QString>

#include <vector>

constexpr int kMaxSnapshotNameLength = 259;
constexpr int kMaxDrevlinValueLength = 359;

struct ExpandedArguments {
    bool ok = false;    // false: do not run; error says why
    QString arguments;  // O: each value followed by one blank
    QString error;      // E
};

// The arguments after the blank repair of the line: line breaks become
// blanks, runs of blanks are reduced. False (and error set) when more than
// one blank still separates two words.
bool RepairCommandArguments(const QString& raw, QString* repaired, QString* error);

// A backup run: one result per run set in order; null = the set did not
// run (a cancel). Snapshot variables walk the sets, the Drevlin variables
// share one cursor over every entry of every set.
ExpandedArguments ExpandBackupArguments(const QString& arguments, const std::vector<const KVR_BACKUP_RESULT*>& results);

// A verification run: one entry per storage group of the configuration,
// verified = its verification call succeeded (unselected groups are not
// verified). Each variable walks the verified backups group by group.
struct VerifiedGroup {
    bool verified = false;
    const KVR_VERIFY_RESULT* result = nullptr;
};
ExpandedArguments ExpandVerifyArguments(const QString& arguments, const std::vector<VerifiedGroup>& groups);
