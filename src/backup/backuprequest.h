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
// check that fails, or empty with *numbers filled.
QString ValidateBackupChoices(const KvrBackupChoices& choices, KvrBackupNumbers* numbers);

// The request for validated choices (group names and the fields the worker
// fills stay empty). Throws std::bad_alloc when memory runs out.
std::unique_ptr<KVR_BACKUP_REQUEST> BuildBackupRequestRecord(const KvrBackupChoices& choices,
                                                             const KvrBackupNumbers& numbers,
                                                             const KvrBackupEnvironment& environment);

// The values to write back for validated choices.
KvrBackupWriteBack BackupWriteBack(const KvrBackupChoices& choices, const KvrBackupNumbers& numbers);

// The refusal texts.
namespace BackupRequestText {
inline constexpr const char* kBadKeepCount = "Invalid number of snapshots to keep after the backup.";
inline constexpr const char* kBadKeepDays = "You cannot delete backup in 0 days old.";
inline constexpr const char* kBadVerifyCount = "Invalid number of snapshots to run database verification.";
inline constexpr const char* kNoManagementGroup = "Please select a valid backup management group.";
inline constexpr const char* kNothingSelected = "Please select Storage Groups to backup.";
} // namespace BackupRequestText
