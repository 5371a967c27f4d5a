#pragma once
// The restore request of an operation started from the program: which
// backup, the checks that guard a restore or a test restore, the databases
// chosen, and the server's record. Every input is already resolved (the
// selected backup, the frame's settings, the answers the user gave), so the
// restore view and the restore wizard build requests the same way. Nothing
// here shows a window: refusals and questions come back as values.

#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrrequests.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// --- what a tree item of the catalogue stands for ---------------------------

// One backup or log folder of a listed catalogue. The tree item carries the
// row number of its entry (from 1; 0 = an item without a backup), so any
// number of storage groups and backups is told apart.
struct KvrBackupItem {
    int group = -1;          // index in the catalogue
    int backup = -1;         // index in the group
    bool snapshot = false;   // a snapshot backup whose verification state is 0, 1 or 2
    bool dbVerified = false; // its database verification passed
};

class KvrBackupItemTable {
public:
    // Forgets every entry; the next catalogue gets a new id.
    void Reset();
    // The item data of a new entry; 0 when the table cannot take more.
    DWORD Add(const KvrBackupItem& item);
    // Null for 0 or a number the table never gave.
    const KvrBackupItem* Find(DWORD itemData) const;
    // Names the catalogue the entries belong to: never the same for two.
    quint64 Catalogue() const { return m_nCatalogue; }
    size_t Size() const { return m_items.size(); }
    // The most entries one catalogue may list.
    static constexpr size_t kCapacity = 0x7FFFFFFF;

private:
    std::vector<KvrBackupItem> m_items;
    quint64 m_nCatalogue = 0;
};

// --- the selected backup and the world around it ------------------------------

// What the view knows of the backup the user chose.
struct KvrSelectedBackup {
    QString drevlinFile;
    QString snapshotName;
    quint32 dbVerifyState = KVR_VERIFY_NONE;
    bool haveDetail = false;  // the backup detail came
    bool haveLogList = false; // and its log list
    quint64 catalogue = 0;    // the catalogue it was chosen from
};

struct KvrRestoreEnvironment {
    QString exchangeServer;   // the connected server, also for another server's backups
    bool operationRunning = false;
    bool vssMode = false;
    bool exchange55 = false;
    bool archiveMode = false;
    bool mailboxMode = false;
    bool verifyOverride = false;
    quint64 currentCatalogue = 0; // the catalogue listed now
};

// A box for the user: its text and message-box flags; the answer that goes
// on (0: a refusal that never goes on).
struct KvrRestoreBox {
    QString text;
    unsigned flags = 0;
    int proceed = 0;
    bool IsEmpty() const { return text.isEmpty(); }
};

// The refusal of a restore or test restore while an operation runs; empty
// when none runs.
KvrRestoreBox RestoreBusyBox(bool test, const KvrRestoreEnvironment& env);
// The Yes/No question of the archive and mailbox-recovery modes (archive
// when both are set), empty in the normal mode.
KvrRestoreBox RestoreModeQuestion(const KvrRestoreEnvironment& env);
// The refusal when no usable backup is selected: no detail, no Drevlin
// file, no log list (a restore on a VSS-based server needs none), or a
// backup of a catalogue that is no longer listed.
KvrRestoreBox RestoreSelectionBox(bool test, const KvrSelectedBackup& backup, const KvrRestoreEnvironment& env);

// The verification question of a restore: empty for a verified backup.
// `verifyFirst` is what the request asks of the server when the user goes
// on. A backup whose verification failed has its own texts, and with the
// override on it is refused outright.
struct KvrVerificationGate {
    KvrRestoreBox box;
    bool verifyFirst = false;
};
KvrVerificationGate RestoreVerificationGate(quint32 dbVerifyState, bool verifyOverride);

// --- the databases -------------------------------------------------------------

// A database row of the details list: the database's index in the backup
// detail and its state image (2 unchecked, 3 checked, 4 checked and fixed).
struct KvrDatabaseRow {
    int database = -1;
    int state = 0;
};

struct KvrDatabaseChoice {
    // The checked databases' names in list order; as many as are checked.
    QStringList names;
    bool anyUnchecked = false;
    // Fewer databases than the backup holds: the restore is up-to-the-minute.
    bool partOfGroup = false;
};
// Rows naming no database of the detail are skipped.
KvrDatabaseChoice ChooseRestoreDatabases(const KVR_STORAGE_GROUP& detail, const std::vector<KvrDatabaseRow>& rows);

// The LUN rule of the check boxes: the rows that flip with the clicked row
// (same restore LUN key, not fixed), in list order, the clicked row left out.
std::vector<int> RowsSharingLun(const KVR_STORAGE_GROUP& detail, const std::vector<KvrDatabaseRow>& rows,
                                int clickedRow);

// --- the record ------------------------------------------------------------------

struct KvrRestoreChoices {
    bool test = false;
    int restoreType = 0;     // 0 up-to-the-minute, 1 point-in-time
    QString tempFolder;
    QString verificationServer;
    bool verifyLogSequence = true;
    bool exhaustiveVerify = true;
    bool keepTempFiles = false;
    bool mountAfterRestore = true;
    bool verifyFirst = false;       // the gate's answer, or the test dialog's box
    bool checkCurrentLogs = false;  // the test dialog's box
    KvrDatabaseChoice databases;    // a restore only; none = the whole group
};

// The record for a selection that passed the checks. Throws std::bad_alloc
// when memory runs out.
std::unique_ptr<KVR_RESTORE_REQUEST> BuildRestoreRequestRecord(const KvrSelectedBackup& backup,
                                                               const KvrRestoreChoices& choices,
                                                               const KvrRestoreEnvironment& env);

// The texts of the test restore dialog.
QString TestRestoreSnapshotText(const QString& selectedBackup, bool pointInTime);
QString TestRestoreVerifyCheckText(const QString& verificationServer);

namespace RestoreRequestText {
inline constexpr const char* kBusyRestore = "Please complete the existing operation before starting this restore.";
inline constexpr const char* kBusyTest = "Please complete the existing operation before starting this test.";
inline constexpr const char* kMailboxQuestion =
    "This is a restore for mailbox recovery operation.\n\nDo you want to continue?";
inline constexpr const char* kArchiveQuestion = "This is a restore from archive operation.\n\nDo you want to continue?";
inline constexpr const char* kSelectBackup = "Please select a backup set by double clicking it.";
inline constexpr const char* kNotVerified =
    "This backup has not been verified. Snapshot verification is required in order to restore the backup.\n\n"
    "Do you wish to verify this snapshot for the restore procedure?";
inline constexpr const char* kNotVerifiedOverride =
    "This backup has not been verified.\nWARNING: An unverified backup may contain an image of an Exchange database "
    "that is physically corrupt. If the backup contains physical database corruption, this corruption will persist "
    "in the restored database.\n\nDo you want to continue using this snapshot for the restore procedure?";
inline constexpr const char* kVerifyFailed =
    "The database verification of this backup failed. The backup can be restored only after its snapshot passes "
    "a new verification.\n\nDo you wish to verify this snapshot again for the restore procedure?";
inline constexpr const char* kVerifyFailedOverride =
    "The database verification of this backup failed. A backup that failed its verification is never restored "
    "without a new verification, whatever the verification override says.\n\nChoose another backup, or turn the "
    "verification override off to verify this snapshot again.";
inline constexpr const char* kNoDatabaseQuestion =
    "There is no database in the storage group backup set that was selected to be restored.\n\nDo you want to "
    "restore all the databases in this storage group?";
inline constexpr const char* kPartialRestore =
    "You have selected to restore only some of the databases in a storage group.\n\nThis operation requires "
    "dismounting all database in the storage group before the restored databases are recovered.";
inline constexpr const char* kOutOfMemoryRecord = "Unable to allocate restore input parameter. Out of Memory.";
inline constexpr const char* kOutOfMemoryNames = "Unable to allocate memory for the restore input parameter.";
} // namespace RestoreRequestText
