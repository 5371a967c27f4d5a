/*
 * Gathers the answers of the wizard's pages, shows them as a text summary, and on Finish runs the
 * operation or saves it as a job. CollectValues reads the sibling pages into one struct, and
 * BackupWizardChoices turns that struct into the choices the builders take, so the request and the
 * job line start from the same two steps. Storage groups travel apart from that struct: they come
 * straight from the selection page's record and flags. Nothing collected is kept between calls;
 * activation rebuilds the summary and Finish collects again. In both finish paths, returning 0
 * keeps the wizard open and TRUE_ closes it.
 */
#include "backup/backwzpage5.h"

#include "backup/backupsettings.h"
#include "backup/backwzids.h"
#include "backup/backwzpage2.h"
#include "backup/backwzpages.h"
#include "backup/schedpage.h"
#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "platform/security/secretbuffer.h"
#include "platform/win/messagebox.h"
#include "ui/infodlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <new>

namespace {

QString lit(const char* text) { return QString::fromLatin1(text); }

// Null when the page is off the route and also when the sibling at that index has another type.
// Callers test the pointer, so an answer left on a page the user has since routed around is not
// picked up.
template <typename Page>
const Page* onRoute(const CNewWizPage* self, int index)
{
    return self->SiblingOnRoute(index) ? qobject_cast<const Page*>(self->Sibling(index)) : nullptr;
}

} // namespace

int BackupWizardManagementGroup(int choice)
{
    // The page's index runs 0 to 3. Anything outside 1 to 3, a negative index included, becomes
    // Standard, so the result is a real group for any input.
    switch (choice) {
    case 1: return KVR_MGMT_DAILY;
    case 2: return KVR_MGMT_WEEKLY;
    case 3: return KVR_MGMT_ALL;
    default: return KVR_MGMT_STANDARD;
    }
}

// Works on the struct alone and touches no page. The "shown" flags decide whether a page's answer
// counts: with retainShown false, for example, allowPointInTimeOnly = true is ignored and
// retainUpToMinute stays true.
KvrBackupChoices BackupWizardChoices(const KvrBackupWizardValues& v)
{
    KvrBackupChoices c;
    c.verifyOnly = v.verifyOnly;
    // When the delete page was not shown, this is true whatever v.deleting holds, and the rule
    // below falls to by-age whatever v.deleteBy holds.
    c.deleteBackups = v.deleteShown ? v.deleting : true;
    c.deleteRule = v.deleteShown && v.deleteBy == KVR_RETAIN_BY_COUNT ? KVR_RETAIN_BY_COUNT : KVR_RETAIN_BY_AGE;
    c.keepCountText = v.countText;
    c.keepDaysText = v.daysText;
    c.verifyCountText = v.verifyCountText;
    // This must be settled before verifyAfterBackup, which reads it. With skipTruncatedLogs true,
    // verifyAfterBackup comes out true even if v.verifyAfter is false.
    c.skipTruncatedLogs = v.truncatedShown && v.skipTruncated;
    // Logs left out of the backup can only be verified now.
    c.verifyAfterBackup = c.skipTruncatedLogs || !v.verifyAfterShown || v.verifyAfter;
    c.retainUpToMinute = !(v.retainShown && v.allowPointInTimeOnly);
    c.updateFarlink = v.farlinkShown && v.updateFarlink;
    // A backup belongs to one group: "All" is a choice of verification only.
    c.managementGroup = BackupWizardManagementGroup(v.verifyOnly || v.mgmtGroup != 3 ? v.mgmtGroup : 0);
    // Two pages hold a server name, one for verification alone and one for verification after a
    // backup. The mode picks which one counts; the other may hold a different computer.
    c.verificationServer = v.verifyOnly ? v.verifyOnlyServer : v.verifyAfterServer;
    return c;
}

CBackWzPage5::CBackWzPage5(CServerConnection* connection) : m_pConn(connection) {}

BOOL CBackWzPage5::OnInitDialog()
{
    if (!CNewWizPage::OnInitDialog())
        return 0;
    QWidget* content = CreateBigTitlePage(lit(kTitle));
    auto* intro = new QLabel(QStringLiteral("You have chosen the following:"), content);
    intro->setTextFormat(Qt::PlainText);
    m_editSummary = new QPlainTextEdit(content);
    m_editSummary->setObjectName(QStringLiteral("edit1063"));
    m_editSummary->setReadOnly(true);
    m_editSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* outro = new QLabel(QStringLiteral("To close this wizard and start, click Finish."), content);
    outro->setTextFormat(Qt::PlainText);
    if (auto* l = qobject_cast<QVBoxLayout*>(content->layout())) {
        l->addWidget(intro);
        l->addWidget(m_editSummary, 1);
        l->addWidget(outro);
    }
    // Comes after the edit is created: BuildSummary composes the text without it, but can display
    // it only once m_editSummary is set.
    BuildSummary();
    return TRUE_;
}

// The user can go back, change an answer and return, so the text is composed again on each
// activation; the one made in OnInitDialog would be out of date.
void CBackWzPage5::OnSetActive() { BuildSummary(); }

// The When page is the one whose Next leads here, on every route, so Back needs no test.
LRESULT CBackWzPage5::OnWizardBack() { return BackWzTemplate::When; }

QStringList CBackWzPage5::CheckedGroups() const
{
    // The selection page is looked up without a route test, unlike the pages read through onRoute.
    // An empty list therefore means no page, no record or no checked group, and callers cannot
    // tell these apart.
    const auto* selection = qobject_cast<const CBackWzPage2*>(Sibling(BackWzIndex::Selection));
    if (!selection || !selection->m_pExchangeInfo)
        return QStringList();
    return SelectedGroupNames(*selection->m_pExchangeInfo, selection->m_pSelected);
}

// Starts from the struct's defaults and overwrites them page by page, so a page off the route
// leaves its defaults in place. Radio indexes become flags here, and their sense differs by page:
// index 0 is "yes" for delete, verify after and Farlink, while index 1 sets the flag for retain,
// truncated logs and the command.
KvrBackupWizardValues CBackWzPage5::CollectValues() const
{
    KvrBackupWizardValues v;
    if (const auto* mode = onRoute<CBackWzPage21>(this, BackWzIndex::Mode)) {
        v.verifyOnly = mode->m_nMode == 1;
        v.verifyCountText = mode->m_strVerifyCount;
    }
    if (const auto* server = onRoute<CBackWzPage21B>(this, BackWzIndex::VerifyServer))
        v.verifyOnlyServer = server->m_strVerifyServer;
    if (const auto* group = onRoute<CBackWzPage22>(this, BackWzIndex::MgmtGroup))
        v.mgmtGroup = group->m_nMgmtGroup;
    // The stored naming is set first, and the naming page replaces it when it is on the route. A
    // run that skips that page thus still carries a definite naming into Environment.
    v.naming = int(StoredBackupNaming());
    if (const auto* naming = onRoute<CBackWzPage23>(this, BackWzIndex::Naming))
        v.naming = naming->m_nNaming == 0 ? KVR_NAMING_UNIQUE : KVR_NAMING_RECENT;
    if (const auto* del = onRoute<CBackWzPage3>(this, BackWzIndex::Delete)) {
        v.deleteShown = true;
        v.deleting = del->m_nDelete == 0;
        v.deleteBy = del->m_nDeleteBy;
        v.daysText = del->m_strDays;
        v.countText = del->m_strCount;
    }
    if (const auto* retain = onRoute<CBackWzPage3B>(this, BackWzIndex::Retain)) {
        v.retainShown = true;
        v.allowPointInTimeOnly = retain->m_nRetain == 1;
    }
    if (const auto* truncated = onRoute<CBackWzPage3B1>(this, BackWzIndex::Truncated)) {
        // Being on the route is not enough: without a connection in VSS mode this is false, and
        // BackupWizardChoices then ignores skipTruncated.
        v.truncatedShown = m_pConn && m_pConn->VssMode();
        v.skipTruncated = truncated->m_nTruncated == 1;
    }
    if (const auto* verify = onRoute<CBackWzPage31>(this, BackWzIndex::VerifyAfter)) {
        v.verifyAfterShown = true;
        v.verifyAfter = verify->m_nVerifyAfter == 0;
        v.verifyAfterServer = verify->m_strVerifyServer;
    }
    if (const auto* farlink = onRoute<CBackWzPage31B>(this, BackWzIndex::Farlink)) {
        v.farlinkShown = true;
        v.updateFarlink = farlink->m_nFarlink == 0;
    }
    if (const auto* command = onRoute<CBackWzPage32>(this, BackWzIndex::RunCommand)) {
        // The strings are copied even when no command is chosen, and may then be answers from an
        // earlier pass through the page. Readers must test runCommand before using them.
        v.runCommand = command->m_nRunCommand == 1;
        v.command = {command->m_strCmdHost, command->m_strCmdPath, command->m_strCmdArgs};
    }
    return v;
}

KvrBackupEnvironment CBackWzPage5::Environment(const KvrBackupWizardValues& values) const
{
    const auto* selection = qobject_cast<const CBackWzPage2*>(Sibling(BackWzIndex::Selection));
    KvrBackupEnvironment e = ConnectionBackupEnvironment(
        m_pConn, selection && selection->m_pExchangeInfo ? selection->m_pExchangeInfo->serverName : QString());
    // Set after the connection's settings are read, so the wizard's choice replaces whatever
    // naming those settings gave. Any value other than unique becomes recent.
    e.naming = values.naming == KVR_NAMING_UNIQUE ? KVR_NAMING_UNIQUE : KVR_NAMING_RECENT;
    return e;
}

// --- the summary --------------------------------------------------------------

void CBackWzPage5::AddLine(const QString& line)
{
    // The break goes before the line, not after it, so m_strSummary begins with an empty line and
    // ends without one.
    m_strSummary += QStringLiteral("\r\n") + line;
}

void CBackWzPage5::AddThrottlingLines()
{
    // A missing connection reads the same as throttling switched off, so both end in the "not
    // enabled or supported" line.
    const CVerificationSettings* verify = m_pConn ? &m_pConn->Verification() : nullptr;
    if (verify && verify->m_bThrottleEnabled) {
        AddLine(QStringLiteral("ESEUTIL throttling is enabled."));
        AddLine(QString::asprintf("Pause/throttle: 1000 ms per %d I/O's.", int(verify->m_nThrottleIoCount)));
    } else {
        AddLine(QStringLiteral("ESEUTIL throttling is not enabled or supported."));
    }
}

void CBackWzPage5::BuildSummary()
{
    // AddLine only appends, so without this each activation would add a second summary below the
    // first.
    m_strSummary.clear();
    const KvrBackupWizardValues v = CollectValues();
    const bool old = m_pConn && m_pConn->Exchange55();
    // This is the same test OnWizardFinish uses, so the first line names the path Finish will
    // take. A When page off the route means running at once in both.
    const auto* when = onRoute<CBackWzPage4>(this, BackWzIndex::When);
    AddLine(when && when->m_nWhen == 1 ? QStringLiteral("This is a schedule job")
                                       : QStringLiteral("Backup will take place immediately."));
    const auto* selection = qobject_cast<const CBackWzPage2*>(Sibling(BackWzIndex::Selection));
    const KVR_EXCHANGE_INFO* info = selection ? selection->m_pExchangeInfo : nullptr;
    if (info) {
        // QString::asprintf reads %ls as UTF-16, which is what qUtf16Printable supplies; the two
        // must be kept together in each of these lines, since the compiler may not catch a
        // mismatch.
        AddLine(QString::asprintf("Backup Server: %ls", qUtf16Printable(info->serverName)));
        // Flags and groups are parallel by index, but the flags are empty until the selection page
        // accepts a Next, hence both bounds. With three groups and flags 1, 0, 1, the groups at 0
        // and 2 are listed.
        for (size_t i = 0; i < selection->m_pSelected.size() && i < info->storageGroups.size(); ++i) {
            if (!selection->m_pSelected[i])
                continue;
            const KVR_STORAGE_GROUP& g = info->storageGroups[i];
            AddLine(QString::asprintf(old ? "Backup Database: %ls" : "Backup Storage Group: %ls",
                                      qUtf16Printable(g.name)));
            AddLine(QString::asprintf("There are %d Database(s)", int(g.databases.size())));
        }
    }
    AddLine(QString());
    if (v.verifyOnly) {
        AddLine(QStringLiteral("Database verification only!"));
        AddLine(QString::asprintf("The last %ls snapshots will be verified.", qUtf16Printable(v.verifyCountText)));
        AddLine(QString::asprintf("The verification will be run on computer %ls.",
                                  qUtf16Printable(v.verifyOnlyServer)));
        if (!old)
            AddLine(QStringLiteral("The backed up transaction logs will be verified."));
        AddThrottlingLines();
    } else {
        // Decisions are tested on c, where one choice may have forced another, while the texts and
        // server names are printed from v. If truncated logs are skipped, the summary reports
        // verification after the backup although v.verifyAfter may be false.
        const KvrBackupChoices c = BackupWizardChoices(v);
        if (!c.deleteBackups)
            AddLine(QStringLiteral("No older backups will be deleted after backup is complete."));
        else if (c.deleteRule == KVR_RETAIN_BY_COUNT)
            AddLine(QString::asprintf("The oldest backup set in excess of %ls will be deleted.",
                                      qUtf16Printable(v.countText)));
        else
            AddLine(QString::asprintf("The backup set older than %ls days will be deleted.",
                                      qUtf16Printable(v.daysText)));
        // The retain answer is listed only with deletion on and its page on the route; otherwise
        // the question was never put to the user.
        if (c.deleteBackups && v.retainShown)
            AddLine(v.allowPointInTimeOnly ? QStringLiteral("Retain up-to-minute restore ability for older backup in "
                                                            "other backup management groups: No.")
                                           : QStringLiteral("Retain up-to-minute restore ability for older backup in "
                                                            "other backup management groups: Yes."));
        if (!c.verifyAfterBackup) {
            AddLine(QStringLiteral("The snapshot will not be verified after backup"));
        } else {
            AddLine(QStringLiteral("The snapshot will be verified after backup."));
            AddLine(QString::asprintf("The verification will be run on computer %ls.",
                                      qUtf16Printable(v.verifyAfterServer)));
            if (!old)
                AddLine(QStringLiteral("The backed up transaction logs will be verified after backup."));
            AddThrottlingLines();
        }
        AddLine(v.naming == KVR_NAMING_RECENT ? QStringLiteral("Most recent backup will have generic name with recent.")
                                              : QStringLiteral("Most recent backup will have unique name with time "
                                                               "stamp."));
        AddLine(c.skipTruncatedLogs ? QStringLiteral("Backup transaction logs which will be truncated by Exchange: No")
                                    : QStringLiteral("Backup transaction logs which will be truncated by Exchange: Yes"));
    }
    static const char* const kGroups[] = {"Standard", "Daily", "Weekly", "All"};
    // The bounds guard the array index below: a value outside 0 to 3 drops the line instead of
    // reading past kGroups.
    if (v.mgmtGroup >= 0 && v.mgmtGroup <= 3) {
        // Repeats the rule in BackupWizardChoices, so the shown group matches the one used: 3 in a
        // backup prints "Standard", while 3 in a verification prints "All". Change both together.
        const int shown = v.verifyOnly || v.mgmtGroup != 3 ? v.mgmtGroup : 0;
        AddLine(QString::asprintf("Backup/Verification Management Group: %s", kGroups[shown]));
    }
    if (v.farlinkShown)
        AddLine(v.updateFarlink ? QStringLiteral("Update Farlink after operation.")
                                : QStringLiteral("No Farlink update after operation."));
    if (v.runCommand) {
        AddLine(QStringLiteral("Run Command After Operation: Yes"));
        AddLine(QStringLiteral("Run Command Host Name:"));
        AddLine(v.command.computer);
        AddLine(QStringLiteral("Command Path:"));
        AddLine(v.command.program);
        AddLine(QStringLiteral("Command Arguments:"));
        AddLine(v.command.arguments);
    } else {
        AddLine(QStringLiteral("Run Command After Operation: No"));
    }
    // The replacement works on a copy, because QString::replace edits in place and m_strSummary is
    // to keep its "\r\n" breaks.
    if (m_editSummary)
        m_editSummary->setPlainText(QString(m_strSummary).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// --- the finish -------------------------------------------------------------------

BOOL CBackWzPage5::OnWizardFinish()
{
    // Collected once and handed down, so the request or job line is built from one snapshot of the
    // pages.
    const KvrBackupWizardValues values = CollectValues();
    const auto* when = onRoute<CBackWzPage4>(this, BackWzIndex::When);
    return when && when->m_nWhen == 1 ? ScheduleLater(values) : RunNow(values);
}

QString CBackWzPage5::BuildBackupRequest(const KvrBackupWizardValues& values,
                                         std::unique_ptr<KVR_BACKUP_REQUEST>& request) const
{
    // Emptied first, so a refusal never leaves the caller holding an earlier request.
    request.reset();
    const KvrBackupChoices choices = BackupWizardChoices(values);
    KvrBackupNumbers numbers;
    if (QString refusal = ValidateBackupChoices(choices, &numbers); !refusal.isEmpty())
        return refusal;
    try {
        // If this throws bad_alloc the assignment has not happened and request stays null. The
        // empty string returned then means "no refusal", so callers must test the pointer as well.
        request = BuildBackupRequestRecord(choices, numbers, Environment(values));
    } catch (const std::bad_alloc&) {
        if (m_pConn)
            m_pConn->ShowServerError(QStringLiteral("Failed to initialize the backup data."), E_OUTOFMEMORY);
    }
    return QString();
}

QString CBackWzPage5::BuildJobLine(const KvrBackupWizardValues& values, QString* parameters) const
{
    parameters->clear();
    KvrJobLineInputs line;
    line.choices = BackupWizardChoices(values);
    // The check also fills line.numbers with the parsed values, so it has to pass before the line
    // is composed.
    if (QString refusal = ValidateBackupChoices(line.choices, &line.numbers); !refusal.isEmpty())
        return refusal;
    line.environment = Environment(values);
    line.groups = CheckedGroups();
    // Points into the caller's values without copying; the line inputs are local and are gone
    // before values can be.
    if (values.runCommand)
        line.runCommand = &values.command;
    return BuildJobParameters(line, parameters);
}

// Each check that can stop the run comes before the running flag is set, so the early returns have
// no flag to clear.
BOOL CBackWzPage5::RunNow(const KvrBackupWizardValues& values)
{
    const auto* selection = qobject_cast<const CBackWzPage2*>(Sibling(BackWzIndex::Selection));
    if (!m_pConn || !selection || !selection->m_pExchangeInfo) {
        KvrMessageBox(QStringLiteral("Invalid Exchange database structure."));
        return 0;
    }
    const KVR_EXCHANGE_INFO* info = selection->m_pExchangeInfo;
    // storeRunning is the state held in the record, not a fresh query. The user may therefore
    // continue, for instance after starting the service in the meantime.
    if (!info->storeRunning
        && KvrMessageBox(lit(m_pConn->Exchange55() ? kStoreNotRunning55 : kStoreNotRunning),
                         MB_YESNO | MB_ICONQUESTION)
               != IDYES)
        return 0;
    if (m_pConn->RefuseWhileRunning(QString::fromLatin1(CServerConnection::kBusyOperationText)))
        return 0;
    std::unique_ptr<KVR_BACKUP_REQUEST> request;
    if (const QString refusal = BuildBackupRequest(values, request); !refusal.isEmpty()) {
        KvrMessageBox(refusal);
        return 0;
    }
    // No refusal but no request either: memory ran out and the error has been shown, so the wizard
    // closes without opening the dialog.
    if (!request)
        return TRUE_;

    // The dialog copies the record and the selection: nothing of the wizard
    // has to outlive it.
    CInfoDlg dlg(m_pConn, window());
    dlg.SetOperationType(KVR_OP_BACKUP);
    const KvrJobRunCommand& command = values.command;
    // Ownership of the request passes to the dialog here, and request is null afterwards. The
    // command strings are blanked unless a command was chosen, since values.command may hold
    // earlier answers.
    dlg.SetBackupArgs(info, selection->m_pSelected, std::move(request), values.verifyOnly,
                      values.runCommand ? command.computer : QString(), values.runCommand ? command.program : QString(),
                      values.runCommand ? command.arguments : QString());
    m_pConn->SetOperationRunning(true);
    dlg.DoModal();
    // The flag set before the modal call is cleared here, except when RunLeft is true; then it
    // stays set after this function returns.
    if (!dlg.RunLeft())
        m_pConn->SetOperationRunning(false);
    return TRUE_;
}

// The order is program, parameters, password, job. The password is taken only when the rest is
// ready, so a refusal before that never copies it out of the edit.
BOOL CBackWzPage5::ScheduleLater(const KvrBackupWizardValues& values)
{
    const auto* when = onRoute<CBackWzPage4>(this, BackWzIndex::When);
    if (!when)
        return 0;
    QString folder, program, workingDir;
    const bool folderRead = GetSetClientString(folder, 0, QStringLiteral("SchedExePath"));
    if (const QString refusal = FindJobProgram(folder, folderRead, &program, &workingDir); !refusal.isEmpty()) {
        KvrMessageBox(refusal);
        return 0;
    }
    QString parameters;
    if (const QString refusal = BuildJobLine(values, &parameters); !refusal.isEmpty()) {
        KvrMessageBox(refusal);
        return 0;
    }
    SecretBuffer password;
    if (!when->TakePassword(&password)) {
        KvrMessageBox(lit(CSchedPage1::kPasswordsDiffer));
        return 0;
    }
    // The start is the next noon after m_clock's time. The group goes through BackupWizardChoices,
    // so "All" left over from a verification becomes Standard for a backup job too.
    const KvrJobSpec job{program, parameters, workingDir, NextNoon(m_clock()),
                         BackupWizardChoices(values).managementGroup,
                         when->m_strRunAs};
    const KvrJobOutcome outcome =
        ScheduleJobWithPages(m_pConn, this, job, password, when->m_strJobName, when->m_bReplaceJob, m_showPages);
    // A job that was not saved, or whose pages were cancelled, leaves the
    // wizard open with every choice for another try.
    return outcome == KvrJobOutcome::Kept || outcome == KvrJobOutcome::SetupFailed ? TRUE_ : 0;
}
