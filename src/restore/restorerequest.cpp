/*
 * Holds the decisions behind a restore or test restore without opening a window. A catalogue
 * listing fills KvrBackupItemTable, whose id ties a selected backup to the listing it came from.
 * The Restore...Box and gate functions return a box to show, or an empty one when nothing stands
 * in the way. ChooseRestoreDatabases() reduces the checked rows to names, and
 * BuildRestoreRequestRecord() combines these with the user's choices and the environment. It
 * repeats none of the checks, so callers must run them first.
 */
#include "restore/restorerequest.h"

#include "platform/win/messagebox.h"

#include <atomic>

namespace {

QString lit(const char* text) { return QString::fromLatin1(text); }

// Catalogue ids are unique in the process, so a table made anew (a second
// view, the wizard) never repeats an id another table gave out.
std::atomic<quint64> g_nextCatalogue{1};

} // namespace

// Call this before adding a listing's entries: a table that was never reset has catalogue id 0,
// which RestoreSelectionBox() refuses. Row numbers start again from 1, so item data from the
// earlier listing must not be looked up afterwards.
void KvrBackupItemTable::Reset()
{
    m_items.clear();
    m_nCatalogue = g_nextCatalogue.fetch_add(1);
}

DWORD KvrBackupItemTable::Add(const KvrBackupItem& item)
{
    if (m_items.size() >= kCapacity)
        return 0;
    m_items.push_back(item);
    // The size after the insertion is the row number: the first entry gets 1, which leaves 0 free
    // to mean no backup. Find() takes the 1 off again.
    return DWORD(m_items.size());
}

const KvrBackupItem* KvrBackupItemTable::Find(DWORD itemData) const
{
    if (itemData == 0 || itemData > m_items.size())
        return nullptr;
    return &m_items[itemData - 1];
}

KvrRestoreBox RestoreBusyBox(bool test, const KvrRestoreEnvironment& env)
{
    if (!env.operationRunning)
        return {};
    return {lit(test ? RestoreRequestText::kBusyTest : RestoreRequestText::kBusyRestore), MB_OK, 0};
}

KvrRestoreBox RestoreModeQuestion(const KvrRestoreEnvironment& env)
{
    if (env.archiveMode)
        return {lit(RestoreRequestText::kArchiveQuestion), MB_YESNO | MB_ICONQUESTION, IDYES};
    if (env.mailboxMode)
        return {lit(RestoreRequestText::kMailboxQuestion), MB_YESNO | MB_ICONQUESTION, IDYES};
    return {};
}

KvrRestoreBox RestoreSelectionBox(bool test, const KvrSelectedBackup& backup, const KvrRestoreEnvironment& env)
{
    // A test restore needs the log list on any server; a real restore needs it only when the
    // server is not in VSS mode.
    const bool needsLogs = test || !env.vssMode;
    // The catalogue ids must match because the backup may have been chosen from a listing that has
    // since been replaced. The test against 0 keeps two unset ids from passing as equal.
    const bool usable = backup.haveDetail && !backup.drevlinFile.isEmpty() && (backup.haveLogList || !needsLogs)
                     && backup.catalogue != 0 && backup.catalogue == env.currentCatalogue;
    if (usable)
        return {};
    return {lit(RestoreRequestText::kSelectBackup), MB_OK, 0};
}

// Any state other than passed or failed is treated as not verified.
KvrVerificationGate RestoreVerificationGate(quint32 dbVerifyState, bool verifyOverride)
{
    using namespace RestoreRequestText;
    if (dbVerifyState == KVR_VERIFY_PASSED)
        return {};
    if (dbVerifyState == KVR_VERIFY_FAILED) {
        // The answer to go on is 0 here, which no button returns, so the override cannot push a
        // failed backup through.
        if (verifyOverride)
            return {{lit(kVerifyFailedOverride), MB_OK | MB_ICONERROR, 0}, true};
        return {{lit(kVerifyFailed), MB_OKCANCEL | MB_ICONERROR, IDOK}, true};
    }
    // No is the default button, so pressing Enter at once does not go on with an unverified
    // backup.
    if (verifyOverride)
        return {{lit(kNotVerifiedOverride), MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2, IDYES}, true};
    return {{lit(kNotVerified), MB_OKCANCEL | MB_ICONQUESTION, IDOK}, true};
}

KvrDatabaseChoice ChooseRestoreDatabases(const KVR_STORAGE_GROUP& detail, const std::vector<KvrDatabaseRow>& rows)
{
    KvrDatabaseChoice choice;
    const int count = int(detail.databases.size());
    for (const KvrDatabaseRow& row : rows) {
        if (row.database < 0 || row.database >= count)
            continue;
        if (row.state == 3 || row.state == 4)
            choice.names << detail.databases[size_t(row.database)].name;
        else if (row.state == 2)
            choice.anyUnchecked = true;
    }
    // With three databases in the backup, two checked names make a partial restore, while three do
    // not. No names at all is not partial either: an empty list stands for the whole group.
    choice.partOfGroup = !choice.names.isEmpty() && choice.names.size() != count;
    return choice;
}

// Returns row indexes, not database indexes. With restore LUN keys 7, 7 and 9 in rows 0 to 2, a
// click on row 0 gives {1} and a click on row 2 gives nothing. An invalid click, or a row without
// a database of the detail, also gives an empty list.
std::vector<int> RowsSharingLun(const KVR_STORAGE_GROUP& detail, const std::vector<KvrDatabaseRow>& rows,
                                int clickedRow)
{
    std::vector<int> peers;
    const int count = int(detail.databases.size());
    if (clickedRow < 0 || clickedRow >= int(rows.size()))
        return peers;
    const KvrDatabaseRow& clicked = rows[size_t(clickedRow)];
    if (clicked.database < 0 || clicked.database >= count)
        return peers;
    const qint32 key = detail.databases[size_t(clicked.database)].restoreLunKey;
    for (int i = 0; i < int(rows.size()); ++i) {
        const KvrDatabaseRow& row = rows[size_t(i)];
        if (i == clickedRow || row.state == 4 || row.database < 0 || row.database >= count)
            continue;
        if (detail.databases[size_t(row.database)].restoreLunKey == key)
            peers.push_back(i);
    }
    return peers;
}

std::unique_ptr<KVR_RESTORE_REQUEST> BuildRestoreRequestRecord(const KvrSelectedBackup& backup,
                                                               const KvrRestoreChoices& choices,
                                                               const KvrRestoreEnvironment& env)
{
    auto request = std::make_unique<KVR_RESTORE_REQUEST>();
    KVR_RESTORE_REQUEST& r = *request;
    const bool test = choices.test;
    r.exchangeServer = env.exchangeServer;
    r.drevlinFile = backup.drevlinFile;
    // Point-in-time needs restoreType 1 and, for a real restore, the whole group: type 1 with two
    // of three databases chosen gives 0. A test restore keeps type 1 whatever the database choice
    // says.
    r.tempFolder = choices.tempFolder;
    // Part of a storage group is always restored up to the minute.
    r.pointInTime = choices.restoreType == 1 && (test || !choices.databases.partOfGroup) ? 1 : 0;
    r.testRestore = test ? 1 : 0;
    r.checkCurrentLogs = test && choices.checkCurrentLogs ? 1 : 0;
    r.verificationComputer = choices.verificationServer;
    r.verifyBeforeRestore = choices.verifyFirst ? 1 : 0;
    r.verifyOverride = env.verifyOverride ? 1 : 0;
    // Keeping temporary files and mounting apply to a real restore only, so a test forces both to
    // 0; checkCurrentLogs above is the reverse.
    r.keepTempFiles = !test && choices.keepTempFiles ? 1 : 0;
    r.mountAfterRestore = !test && choices.mountAfterRestore ? 1 : 0;
    r.alwaysOne = 1;
    r.mailboxRecovery = env.mailboxMode ? 1 : 0;
    r.restoreFromArchive = env.archiveMode ? 1 : 0;
    // The record's flag has the opposite sense of the choice: an exhaustive verification asked for
    // gives 0.
    r.skipExhaustiveVerify = choices.exhaustiveVerify ? 0 : 1;
    r.verifyLogSequence = choices.verifyLogSequence ? 1 : 0;
    r.snapshotName = backup.snapshotName;
    // A test leaves the names empty even if databases were chosen.
    if (!test)
        r.databaseNames = choices.databases.names;
    return request;
}

QString TestRestoreSnapshotText(const QString& selectedBackup, bool pointInTime)
{
    return QString::asprintf(pointInTime ? "%ls, Point in Time" : "%ls, Not Point in Time",
                             qUtf16Printable(selectedBackup));
}

QString TestRestoreVerifyCheckText(const QString& verificationServer)
{
    // The name is the user's text: an ampersand in it is no shortcut.
    QString name = verificationServer;
    // Qt shows "&&" as one ampersand, so "A&B" is displayed unchanged. Only the "&" before "Run"
    // remains a shortcut, which is why the name is escaped before it joins the text.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QString::asprintf("&Run verification on Computer [%ls]", qUtf16Printable(name));
}
