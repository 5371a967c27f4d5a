#pragma once
// Expansion of the arguments of the command after an operation: the
// variables $ExchSnapshot, $InfoSnapshot, $DrevlinName and $DrevlinPath
// (bare or in double quotes, any case) take values from the run's results;
// other words are left out.
//
// The values come from the server and the line runs on a host's shell, so
// every value is quoted (backslashes before the closing quote doubled), a
// value with a double quote, %, !, a line separator or a control character
// is refused (naming the variable and the value), and a value over its
// limit is refused rather than cut.

#include "interfaces/kvrrequests.h"

#include <QString>

#include <vector>

constexpr int kMaxSnapshotNameLength = 259;
constexpr int kMaxDrevlinValueLength = 359;

struct ExpandedArguments {
    bool ok = false;    // false: do not run; error says why
    QString arguments;  // O: each value quoted, followed by one blank
    QString error;      // E
};

// Whether the arguments name a variable as the expansion finds one: a word
// of its own, bare or in double quotes, in any case.
bool HasCommandVariable(const QString& arguments);

// The arguments after the blank repair of the line: line breaks of every
// kind and tabs become blanks, runs of blanks are reduced. False (and error set) when more than
// one blank still separates two words.
bool RepairCommandArguments(const QString& raw, QString* repaired, QString* error);

// Every use of a variable takes the value at its cursor, wrapping at the
// end; positions without the value (a set that did not run, an entry or a
// backup lacking it) are passed over, each at most once per use, and a
// variable with no value anywhere adds nothing. The server is not called.

// A backup run: one result per run set in order; null = the set did not
// run (a cancel). Snapshot variables walk the sets, the Drevlin variables
// share one cursor over every entry of every set.
ExpandedArguments ExpandBackupArguments(const QString& arguments, const std::vector<const KVR_BACKUP_RESULT*>& results);

// A verification run: one entry per storage group of the configuration,
// verified = its verification call succeeded (unselected groups are not
// verified). Each variable walks the backups of the verified groups, group
// by group; $DrevlinPath is the folder of the backup's Drevlin file.
struct VerifiedGroup {
    bool verified = false;
    const KVR_VERIFY_RESULT* result = nullptr;
};
ExpandedArguments ExpandVerifyArguments(const QString& arguments, const std::vector<VerifiedGroup>& groups);
