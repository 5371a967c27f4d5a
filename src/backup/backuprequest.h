#pragma once
// The backup request of an operation started from the program: what the
// user chose, checked and turned into the server's record. Its inputs are
// already resolved (texts of the fields, the frame's settings, registry
// values), so the backup view and the backup wizard build requests the
// same way. Nothing here shows a window or touches the registry.

#include "interfaces/kvrrequests.h"

#include <QString>

#include <memory>
#include <optional>

// What the user chose on the operation controls.
struct KvrBackupChoices {
    bool verifyOnly = false;        // verify existing backups instead of backing up
    bool deleteBackups = true;      // delete older backups after the backup
    int deleteRule = KVR_RETAIN_BY_AGE; // KVR_RETENTION_RULE
    QString keepCountText;          // backups to keep (rule by count)
    QString keepDaysText;           // age in days (rule by age)
    QString verifyCountText;        // backups to verify (verify only)
    bool verifyAfterBackup = true;
    bool skipTruncatedLogs = false;
    bool retainUpToMinute = true;
    bool updateFarlink = true;
    int managementGroup = -1;       // KVR_MGMT_GROUP of the chosen entry, -1 none
    QString verificationServer;
};

// The settings of the frame and the registry that go into the request.
struct KvrBackupEnvironment {
    QString exchangeServer;         // the configuration record's server name
    bool vssMode = false;           // only then may truncated logs be skipped
    bool noMountPointSwitch = true;
    QString mountPointDir;          // used only when longer than one character
    bool throttleEnabled = false;
    DWORD throttleIoCount = 0;
    DWORD naming = KVR_NAMING_RECENT; // UseRecent
};

// The validated numbers of the choices.
struct KvrBackupNumbers {
    int keepCount = 0;
    double keepDays = 0;
    int verifyCount = 0;
    float requestNumber = 8;        // what the request's number field gets
};

// The registry values an accepted request writes back: only values that
// were checked and used.
struct KvrBackupWriteBack {
    std::optional<DWORD> verifyLastNSnapshot;    // VerifyLastNSnapshot
    std::optional<DWORD> keepLastNSnapshotOpt;   // KeepLastNSnapshotOpt
    std::optional<DWORD> keepLastNSnapshot;      // KeepLastNSnapshot
    std::optional<QString> keepLastNSnapshotOlder; // KeepLastNSnapshotOlder
};

// The C run-time's readings of a number field, whatever the locale: an
// integer from leading blanks, a sign and digits ("12x" is 12); a decimal
// number likewise, with fraction and exponent. Text that is not a number
// reads as 0; an integer outside int's range saturates.
int KvrParseInt(const QString& text);
double KvrParseDouble(const QString& text);

// True for an age in days that a request by age may carry.
bool KvrIsUsableKeepDays(const QString& text);

// Checks the choices in the program's order; the refusal text of the first
// check that fails, or empty with *numbers filled. Each refusal says what
// the field takes. A missing management group gives noGroupText, when
// given, instead of the request's own text.
QString ValidateBackupChoices(const KvrBackupChoices& choices, KvrBackupNumbers* numbers,
                              const char* noGroupText = nullptr);

// For validated choices, the Yes/No question the user must answer Yes to
// before the request is made, or empty. An age under one day would delete
// the groups' previous backups, so it is named and asked about.
QString BackupConfirmationQuestion(const KvrBackupChoices& choices, const KvrBackupNumbers& numbers);

// An age under one day in words, to the nearest second: "9 seconds",
// "2 hours 24 minutes", "less than a second".
QString DescribeAgeUnderADay(double days);

// The request for validated choices (group names and the fields the worker
// fills stay empty). Throws std::bad_alloc when memory runs out.
std::unique_ptr<KVR_BACKUP_REQUEST> BuildBackupRequestRecord(const KvrBackupChoices& choices,
                                                             const KvrBackupNumbers& numbers,
                                                             const KvrBackupEnvironment& environment);

// The values to write back for validated choices.
KvrBackupWriteBack BackupWriteBack(const KvrBackupChoices& choices, const KvrBackupNumbers& numbers);

// The refusal and question texts.
namespace BackupRequestText {
inline constexpr const char* kBadKeepCount = "Invalid number of snapshots to keep after the backup.\n\n"
                                             "Enter a number of backups from 1 to 254.";
inline constexpr const char* kBadVerifyCount = "Invalid number of snapshots to run database verification.\n\n"
                                               "Enter a number of backups from 1 to 254.";
// The age refusals name what is wrong with the text, then what it takes.
inline constexpr const char* kKeepDaysZero = "You cannot delete backup in 0 days old.";
inline constexpr const char* kKeepDaysNotANumber = "The age of the backups to delete is not a number.";
inline constexpr const char* kKeepDaysNegative = "The age of the backups to delete cannot be negative.";
inline constexpr const char* kKeepDaysTooSmall = "The age of the backups to delete is too close to 0 days.";
inline constexpr const char* kKeepDaysTooLarge = "The age of the backups to delete is too large.";
inline constexpr const char* kKeepDaysAllowed = "\n\nEnter the age as a positive number of days, such as 7 or 0.5.";
inline constexpr const char* kKeepDaysAllowedMost =
    "\n\nEnter the age as a positive number of days, at most 3.4e38.";
inline constexpr const char* kNoManagementGroup = "Please select a valid backup management group.";
inline constexpr const char* kNothingSelected = "Please select Storage Groups to backup.";
// %ls: the age in words.
inline constexpr const char* kShortAgeQuestion =
    "Backups older than %ls will be deleted after this backup, which is likely to include the previous backup of "
    "each selected storage group.\n\nDo you want to continue?";
} // namespace BackupRequestText
