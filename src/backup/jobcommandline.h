#pragma once
// The command line of the command-line backup program that a scheduled job
// runs: every choice of a backup or verification as switches, in the order
// and form the program reads. The backup view and the backup wizard build
// it here from the same typed inputs as the request of a run started at
// once, so a job does what Backup Now would have done.

#include "backup/backuprequest.h"

#include <QString>
#include <QStringList>

// The command after the operation, as the run-command dialog left it.
struct KvrJobRunCommand {
    QString computer;
    QString program;
    QString arguments;
};

// The job runs unattended under the user's account, so a value from the
// server or the user that could end its quotes is refused rather than
// escaped into a new switch.
struct KvrJobLineInputs {
    KvrBackupChoices choices;
    KvrBackupNumbers numbers;            // validated (ValidateBackupChoices)
    KvrBackupEnvironment environment;
    QStringList groups;                  // the checked storage groups, in record order
    const KvrJobRunCommand* runCommand = nullptr; // none: no command after the operation
};

// The parameters of the job (the program's path excluded) in *parameters;
// or the refusal that names the value that cannot be carried, with
// *parameters left empty.
QString BuildJobParameters(const KvrJobLineInputs& inputs, QString* parameters);

// The text as one quoted argument by the command-line parsing rules:
// every double quote escaped, the backslashes before it and before the
// closing quote doubled.
QString QuoteJobArgument(const QString& text);

// The command-line program and its working folder from the client setting
// that names the folder. The refusal text, or empty with both filled.
QString FindJobProgram(const QString& folder, bool folderRead, QString* program, QString* workingDir);

namespace JobLineText {
inline constexpr const char* kProgramName = "Torvisk.exe";
inline constexpr const char* kNoProgramPath = "Cannot find the Torvisk.exe path from registry.";
inline constexpr const char* kAppendFailed = "Failed to append the path.";
inline constexpr const char* kNoRetentionType = "Please select a valid backup retention type.";
// %ls: the program's full path.
inline constexpr const char* kNoProgram = "The %ls does not exist.";
// %1: what the value is; %2: the value.
inline constexpr const char* kUnsafeValue =
    "The %1 \"%2\" holds a double quote or a control character, which the command line of a scheduled job cannot "
    "carry.\n\nThe job was not created.";
} // namespace JobLineText
