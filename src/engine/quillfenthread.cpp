/*
 * Runs one long server operation (backup, verification, restore, configuration or deletion) on a
 * detached thread and reports it to a window by messages. A Start method claims the object, stores
 * the inputs and launches ThreadMain, which calls the matching Run method, releases what the run
 * held and posts the exited message last. Backup and verification share one ending, which sends
 * the summary, writes the report and may run a follow-up command. Cancel may come from another
 * thread in the meantime: it sets a flag the worker polls between server calls and also tells the
 * server.
 */
#include "engine/quillfenthread.h"

#include "engine/backupsets.h"
#include "engine/kovarevent.h"
#include "engine/kvrmessages.h"
#include "engine/resultsummary.h"
#include "engine/viewids.h"
#include "engine/servererror.h"
#include "interfaces/kvrcodes.h"
#include "platform/win/messagebox.h"

#include <QDebug>
#include <QSet>

#include <chrono>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>

namespace {

const char kCancelledLine[] = "Operation is cancelled by user.";
const char kNoGroupLine[] = "No storage group found.";
const char kNoServerText[] = "Invalid Kovarin server interface pointer.";
const char kCommandSkippedText[] = "Operation is cancelled by user. The command did not run after operation.";

QString lit(const char* text) { return QString::fromLatin1(text); }

// N of a verification: the stored count truncated toward zero.
LONG TruncatedCount(float value)
{
    // A NaN or an infinity has no integer value, and converting one is undefined in C++, so it
    // becomes 0.
    if (!std::isfinite(value))
        return 0;
    // The limits are tested on a double, which holds both exactly; a float cannot hold 2147483647.
    // So 3.9 gives 3, -3.9 gives -3 and 3e9 gives 2147483647.
    const double t = std::trunc(double(value));
    if (t >= 2147483647.0)
        return 2147483647;
    // The lower limit is written as a difference because 2147483648 does not fit a 32-bit int.
    if (t <= -2147483648.0)
        return LONG(-2147483647 - 1);
    return LONG(t);
}

// The server hands out results as raw pointers that must go back through their own free function;
// as a deleter it runs on each path out of a run.
struct BackupResultDeleter {
    void operator()(KVR_BACKUP_RESULT* p) const { FreeBackupResult(p); }
};
struct VerifyResultDeleter {
    void operator()(KVR_VERIFY_RESULT* p) const { FreeVerifyResult(p); }
};
using BackupResultPtr = std::unique_ptr<KVR_BACKUP_RESULT, BackupResultDeleter>;
using VerifyResultPtr = std::unique_ptr<KVR_VERIFY_RESULT, VerifyResultDeleter>;

// A set's groups that its result does not name were not confirmed by the
// server: they go into the summary as unknown, so that a result without them
// (or no result at all) never reads as a backup of them.
void AddUnconfirmedGroups(BackupResultPtr& result, const QStringList& groups)
{
    // Names are compared case-folded, so an entry for "SG1" also confirms a requested "sg1".
    QSet<QString> named;
    if (result) {
        // An entry without a name confirms nothing, so the group it may have meant is still added
        // as unknown below.
        for (const KVR_SG_BACKUP_RESULT& entry : result->entries)
            if (!entry.groupName.isEmpty())
                named.insert(entry.groupName.toCaseFolded());
    }
    // Asked for A and B and answered for A alone, the result keeps its entry for A and gains one
    // for B with KVR_E_BACKUP_STATUS_UNKNOWN.
    for (const QString& group : groups) {
        const QString key = group.toCaseFolded();
        if (named.contains(key))
            continue;
        // Remembering the key keeps a group that is listed twice from getting two entries.
        named.insert(key);
        // With no result at all an empty one is started here; it is released through
        // FreeBackupResult like one from the server.
        if (!result)
            result.reset(new KVR_BACKUP_RESULT);
        KVR_SG_BACKUP_RESULT entry;
        entry.groupName = group;
        entry.status = KVR_E_BACKUP_STATUS_UNKNOWN;
        entry.errorText = QString::asprintf("The server answered the backup without a result for storage group %ls.",
                                            qUtf16Printable(group));
        result->entries.push_back(std::move(entry));
    }
}

} // namespace

// What a backup or verification gathers for the shared ending. Each failure overwrites lastError
// and lastErrorInfo together, so they describe the latest failing set or group, and the summary
// decides whether they are shown.
struct CQuillfenThread::Outcome {
    bool verify = false;
    RunCallState state;
    HRESULT lastError = S_OK;
    std::optional<QString> lastErrorInfo;
    // Filled by a verification; a backup leaves it empty, since its summary is built from the
    // results themselves.
    std::vector<VerifiedGroupLine> verifiedLines;
};

// The object has to be owned by a shared_ptr from the start, because StartThread calls
// shared_from_this.
std::shared_ptr<CQuillfenThread> CQuillfenThread::Create(HWND notifyWindow, const QString& reportName,
                                                         ComPtr<IKvrServer> server)
{
    return std::shared_ptr<CQuillfenThread>(new CQuillfenThread(std::move(notifyWindow), reportName,
                                                                std::move(server)));
}

CQuillfenThread::CQuillfenThread(HWND notifyWindow, const QString& reportName, ComPtr<IKvrServer> server)
    : m_window(std::move(notifyWindow)), m_reportName(reportName), m_server(std::move(server))
{
}

CQuillfenThread::~CQuillfenThread() = default;

// Affects the closing text of a plain restore and the service check after a configuration. Set it
// before starting, so that the worker is sure to see it.
void CQuillfenThread::SetExchange55(bool exchange55) { m_exchange55 = exchange55; }

bool CQuillfenThread::BeginStart()
{
    // The exchange claims the object in one step: of two competing starts one gets false and goes
    // on, the other gets true and leaves the first run's inputs untouched. Nothing below clears
    // the flag, so a finished run, or one whose thread could not start, cannot be started again
    // either.
    if (m_started.exchange(true)) {
        qWarning("CQuillfenThread: a worker runs one operation; the second start is ignored");
        return false;
    }
    // A Cancel from before the start is forgotten. One that comes after this line counts, even if
    // the thread has not begun yet.
    m_cancelled = false;
    return true;
}

// Stores what the worker needs, so info may go away once this returns. A null info is accepted:
// the run then finds no groups and ends with the refusal line. A null request is accepted too and
// is reported by the worker as E_POINTER.
void CQuillfenThread::StartBackupOrVerify(const KVR_EXCHANGE_INFO* info, std::vector<DWORD> selection,
                                          std::unique_ptr<KVR_BACKUP_REQUEST> request, bool verifyOnly,
                                          QString host, QString path, QString arguments, bool notExchange55)
{
    if (!BeginStart())
        return;
    try {
        if (info)
            m_info = *info;
    } catch (const std::bad_alloc&) {
        // The failure is not thrown at the caller. The worker sees the flag and ends the run with
        // an out-of-memory text and the usual closing messages.
        m_inputFailed = true;
    }
    m_selection = std::move(selection);
    m_backupRequest = std::move(request);
    m_verifyOnly = verifyOnly;
    m_commandHost = std::move(host);
    m_commandPath = std::move(path);
    m_commandArguments = std::move(arguments);
    m_notExchange55 = notExchange55;
    // A verification starts under this kind as well; m_verifyOnly separates the two later.
    StartThread(RunKind::Backup);
}

// A null request is not refused here: RunRestore reports it, so the window still gets its closing
// messages.
void CQuillfenThread::StartRestore(std::unique_ptr<KVR_RESTORE_REQUEST> request)
{
    if (!BeginStart())
        return;
    m_restoreRequest = std::move(request);
    StartThread(RunKind::Restore);
}

void CQuillfenThread::StartConfigure(const KVR_EXCHANGE_INFO& info, const KVR_NOTIFICATION_SETTINGS* notification)
{
    if (!BeginStart())
        return;
    // If the second copy throws, m_info is already filled. That is why RunConfigure tests
    // m_inputFailed and not just m_info.
    try {
        m_info = info;
        if (notification)
            m_notification = *notification;
    } catch (const std::bad_alloc&) {
        m_inputFailed = true;
    }
    StartThread(RunKind::Configure);
}

// The results slot is shared with the caller. The worker fills it before it sends the thread end,
// so the caller can read it when that message arrives. With a null slot the worker frees the
// results itself.
void CQuillfenThread::StartDeleteBackups(const KVR_DELETE_REQUEST& request, KVR_DELETE_COMPONENT component,
                                         bool preview, std::shared_ptr<std::unique_ptr<KVR_DELETE_RESULTS>> results)
{
    if (!BeginStart())
        return;
    try {
        m_deleteRequest = request;
    } catch (const std::bad_alloc&) {
        m_inputFailed = true;
    }
    m_deleteComponent = component;
    m_preview = preview;
    m_deleteResults = std::move(results);
    StartThread(RunKind::Delete);
}

// Must come after the inputs are stored: starting a thread makes earlier writes visible to it,
// which is why the Run methods read them without a lock.
void CQuillfenThread::StartThread(RunKind kind)
{
    try {
        // The thread's own reference keeps the worker alive until it ends.
        std::thread([self = shared_from_this(), kind] { self->ThreadMain(kind); }).detach();
    } catch (const std::system_error&) {
        FailStart(kind);
    }
}

// Each Run method comes back here, also after an early ending, so the cleanup and the exited
// message are written once for all kinds.
void CQuillfenThread::ThreadMain(RunKind kind)
{
    switch (kind) {
    case RunKind::Backup: RunBackupOrVerify(); break;
    case RunKind::Restore: RunRestore(); break;
    case RunKind::Configure: RunConfigure(); break;
    case RunKind::Delete: RunDeleteBackups(); break;
    }
    // Others may hold the worker longer than its run lasts, so the requests and the shared results
    // slot are let go now instead of in the destructor.
    m_backupRequest.reset();
    m_restoreRequest.reset();
    m_deleteResults.reset();
    // The reference is moved out under the lock but released after it. Cancel then finds either a
    // usable server, of which it takes its own reference, or null. Releasing a COM object can be a
    // remote call, and Cancel must not wait for it at the mutex.
    ComPtr<IKvrServer> server;
    {
        std::lock_guard<std::mutex> lock(m_serverMutex);
        server = std::move(m_server);
    }
    server.reset();
    // Set after the server is released and before the message goes out, so a window handling the
    // message finds the run already marked as ended.
    m_ended = true;
    PostThreadExited();
}

// No thread could be started: end the run from here, without a box (the
// caller is the window's own thread) and without sending.
void CQuillfenThread::FailStart(RunKind kind)
{
    QString text;
    KvrThreadEnd end = KvrThreadEnd::RunFailed;
    switch (kind) {
    case RunKind::Backup:
        text = lit(m_verifyOnly ? "Database verification failed." : "Backup failed.");
        // A backup ends with BackupDone whether it worked or not, as it does in RunBackup; the
        // texts tell the outcome.
        end = m_verifyOnly ? KvrThreadEnd::RunFailed : KvrThreadEnd::BackupDone;
        break;
    case RunKind::Restore: text = lit("Restore failed."); break;
    case RunKind::Configure: text = lit("Failed to configure Exchange for running Kovarin."); break;
    case RunKind::Delete:
        text = lit(m_preview ? "Failed to preview backup deletion." : "Failed to delete backups.");
        end = KvrThreadEnd::DeletionFailed;
        break;
    }
    // The system error's own code is not passed to this method; the text reports a lack of
    // resources as E_OUTOFMEMORY.
    text += decodeServerError(E_OUTOFMEMORY, std::nullopt);
    NotifyText(text);
    // Posted, because a message sent to a window of the same thread would run its handler right
    // here, inside the Start call.
    NotifyThreadEnd(end, true);
    // A deletion reports no last step when it runs on its thread either.
    if (kind != RunKind::Delete)
        NotifyLastTaskStep(true);
    m_ended = true;
    PostThreadExited();
}

void CQuillfenThread::Cancel()
{
    // The flag comes before the server call: when the server gives up and the worker's call
    // returns E_ABORT, the worker must already see m_cancelled, or it would record the abort as a
    // failure.
    m_cancelled = true;
    ComPtr<IKvrServer> server;
    {
        std::lock_guard<std::mutex> lock(m_serverMutex);
        // A second reference keeps the server alive for the call below even if the worker drops
        // its own at that moment, and the call is made without holding the lock.
        server = m_server;
    }
    // Null once the run has let go of its server, or when none was given; the flag alone is set
    // then.
    if (server)
        server->Cancel();
}

// --- messages ---------------------------------------------------------------

void CQuillfenThread::NotifyText(const QString& text, LPARAM code)
{
    // Each line gets its own record, which the message takes over. An empty text is posted like
    // any other; callers put one before the cancel line.
    auto record = std::make_unique<KVR_NOTIFY_MESSAGE>();
    record->text = text;
    record->status = S_OK;
    PostMessage(m_window, RegisterKvrMessages().notifyText, 0, code, std::move(record));
}

// Posting returns at once. Sending waits until the window has handled the message, which a
// deletion relies on before it opens a box.
void CQuillfenThread::NotifyThreadEnd(KvrThreadEnd result, bool post)
{
    const UINT message = RegisterKvrMessages().notifyThreadEnd;
    if (post)
        PostMessage(m_window, message, static_cast<WPARAM>(result), 0);
    else
        SendMessage(m_window, message, static_cast<WPARAM>(result), 0);
}

void CQuillfenThread::NotifyLastTaskStep(bool failed)
{
    PostMessage(m_window, RegisterKvrMessages().lastTaskStep, failed ? 1 : 0, 0);
}

void CQuillfenThread::NotifyRefreshView(int view)
{
    PostMessage(m_window, RegisterKvrMessages().notifyRefreshView, static_cast<WPARAM>(view), 0);
}

void CQuillfenThread::NotifyCurrentSGofEse(int index)
{
    PostMessage(m_window, RegisterKvrMessages().notifyCurrentSGofEse, 0, static_cast<LPARAM>(index));
}

void CQuillfenThread::PostThreadExited() { PostMessage(m_window, RegisterKvrMessages().notifyThreadExited, 0, 0); }

// Appends to text in place, so the caller keeps the full wording for its report or final box.
void CQuillfenThread::FormatErrorText(QString& text, HRESULT hr, const std::optional<QString>& errorInfo,
                                      bool showBox)
{
    // The frame's decoder, directory-rights hint included: the worker's
    // calls can fail for want of those rights just as the frame's can.
    text += decodeServerError(hr, errorInfo);
    // The text goes to one place, the box or the pane. The box holds this thread until it is
    // closed, so callers send their closing messages before asking for it.
    if (showBox)
        KvrMessageBox(text, MB_OK);
    else
        NotifyText(text);
}

// Needs m_server, which the Run methods check before they get this far. It is read without the
// lock because the worker itself is the one that clears it, after the Run method has returned.
bool CQuillfenThread::WriteReport(const QString& server, const QString& text, LONG kind, LONG status, LONG summary)
{
    // COM keeps error info per thread until it is taken. Clearing it first keeps an older text
    // from being read as this call's, and it is taken straight after the call, before another one
    // can replace it. The other server calls here follow the same pattern.
    ClearErrorInfo();
    const HRESULT hr = m_server->WriteReport(server, text, m_reportName, kind, status, summary);
    const std::optional<QString> info = TakeErrorInfo();
    // Any success code will do for a report, while backup, verification and restore accept S_OK
    // alone.
    if (SUCCEEDED(hr))
        return true;
    // A missing report must not pass unnoticed: the pane gets it once per
    // run, and the run's final text carries it.
    if (m_reportError.isEmpty()) {
        QString failure =
            QString::asprintf("The report \"%ls.txt\" could not be written.", qUtf16Printable(m_reportName));
        FormatErrorText(failure, hr, info, false);
        // Besides keeping the text, this marks the failure as told: later ones still return false
        // but post nothing more.
        m_reportError = failure;
    }
    return false;
}

// --- backup and verification -------------------------------------------------

// A run that cannot make its server call still ends like every other run.
void CQuillfenThread::EndBeforeAnyCall(const QString& text, KvrThreadEnd end)
{
    // No report is written on this path, since the server that would write it may be what is
    // missing. The box comes last because it blocks the thread, and by then the window has its
    // closing messages.
    NotifyText(text);
    NotifyThreadEnd(end, true);
    NotifyLastTaskStep(true);
    KvrMessageBox(text, MB_OK);
}

void CQuillfenThread::RunBackupOrVerify()
{
    const QString failure = lit(m_verifyOnly ? "Database verification failed." : "Backup failed.");
    const KvrThreadEnd failedEnd = m_verifyOnly ? KvrThreadEnd::RunFailed : KvrThreadEnd::BackupDone;
    QString early;
    if (!m_server) {
        early = failure + lit("\n\n") + lit(kNoServerText);
    } else if (m_inputFailed) {
        early = failure + decodeServerError(E_OUTOFMEMORY, std::nullopt);
    } else if (!m_backupRequest) {
        early = failure + decodeServerError(E_POINTER, std::nullopt);
    }
    if (!early.isEmpty()) {
        EndBeforeAnyCall(early, failedEnd);
        return;
    }

    // The server hears of a command when both path and host are given; arguments may be empty.
    // FinishBackupOrVerify repeats this test before it runs the command.
    m_backupRequest->runCommand = !m_commandPath.isEmpty() && !m_commandHost.isEmpty() ? 1 : 0;
    if (m_verifyOnly)
        RunVerify();
    else
        RunBackup();
}

// Makes one server call per selected set. A refusal or an early cancel skips the calls but not the
// shared ending, so such a run still gets its summary and report.
void CQuillfenThread::RunBackup()
{
    Outcome outcome;
    KVR_BACKUP_REQUEST& request = *m_backupRequest;

    // fullSets is built from the info alone, runSets from it and the selection. A run set's
    // fullSetIndex leads back to its full set, which is how a partly selected set is recognised
    // and completed.
    std::vector<BackupSet> fullSets;
    std::vector<RunSet> runSets;
    if (m_info) {
        fullSets = GroupBackupSets(*m_info);
        runSets = SelectBackupSets(fullSets, m_selection);
    }
    // One slot per run set. A slot stays null when its set is skipped or not reached, and the null
    // is passed on to the summary.
    std::vector<BackupResultPtr> results(runSets.size());

    if (runSets.empty()) {
        NotifyText(lit(kNoGroupLine));
        outcome.state.refusal = lit(kNoGroupLine);
    } else if (const QString tooMany = TooManyBackupSetsText(int(runSets.size())); !tooMany.isEmpty()) {
        NotifyText(tooMany);
        outcome.state.refusal = tooMany;
    } else if (m_cancelled) {
        NotifyText(QString());
        NotifyText(lit(kCancelledLine));
        outcome.state.cancelled = true;
    } else {
        request.reportName = m_reportName;
        // The sets run one after another. A failed set does not stop the next one; a cancel does.
        for (size_t k = 0; k < runSets.size(); ++k) {
            const RunSet& runSet = runSets[k];
            QStringList names;
            for (int g : runSet.groups)
                names << m_info->storageGroups[size_t(g)].name;
            // The same request object serves all sets, so its group list is replaced on each pass
            // while the other fields carry over.
            request.groupNames = names;

            // Stays null for a set that is selected whole. For a partial one it becomes a second
            // request that goes to the server beside the main one.
            std::unique_ptr<KVR_BACKUP_REQUEST> component;
            bool prepared = true;
            if (IsPartialSet(runSet, fullSets)) {
                const HRESULT hr =
                    BuildComponentRequest(&*m_info, request, fullSets[size_t(runSet.fullSetIndex)], &component);
                if (FAILED(hr)) {
                    // Backing up only part of a shared set without telling the
                    // server about the rest would break the set: skip it.
                    if (hr == E_FAIL)
                        NotifyText(lit("Unexpected group count error."));
                    // No call is made for this set, but it is recorded like a failed one. The old
                    // error info is cleared so that an earlier set's text is not appended to this
                    // code.
                    outcome.state.callFailed = true;
                    outcome.lastError = hr;
                    outcome.lastErrorInfo.reset();
                    prepared = false;
                }
            }
            if (prepared) {
                ClearErrorInfo();
                KVR_BACKUP_RESULT* raw = nullptr;
                const HRESULT hr = m_server->Backup(&request, &raw, component.get(), &*m_info);
                std::optional<QString> info = TakeErrorInfo();
                // Ownership is taken before hr is looked at, because a result that comes back with
                // a failing call has to be freed and summed up too.
                results[k].reset(raw);
                // Other codes need no added entries: they leave the run marked as failed here or
                // as cancelled below.
                if (hr == S_OK)
                    AddUnconfirmedGroups(results[k], names);
                // A call the user's cancel stopped has not failed: the run was cancelled.
                if (hr != S_OK && !(hr == E_ABORT && m_cancelled)) {
                    // E_ABORT without a cancel from the user lands here like any other failure.
                    outcome.state.callFailed = true;
                    outcome.lastError = hr;
                    outcome.lastErrorInfo = std::move(info);
                }
            }
            // Tested after the last set as well, so a cancel during the final call marks the run
            // as cancelled even if that call returned S_OK.
            if (m_cancelled) {
                NotifyText(QString());
                NotifyText(lit(kCancelledLine));
                outcome.state.cancelled = true;
                break;
            }
        }
    }

    // Posted before the summary, so the window learns that the server's part is over without
    // waiting for the report, the command or the box.
    NotifyThreadEnd(KvrThreadEnd::BackupDone, true);

    // Plain pointers for the shared ending; results keeps the ownership and lives until that
    // ending has returned.
    std::vector<const KVR_BACKUP_RESULT*> view;
    view.reserve(results.size());
    for (const BackupResultPtr& r : results)
        view.push_back(r.get());
    FinishBackupOrVerify(outcome, view, nullptr);
}

// Calls the server once per selected group, not per set. Results are indexed by the group's place
// in m_info, so groups that are not selected keep empty entries.
void CQuillfenThread::RunVerify()
{
    Outcome outcome;
    outcome.verify = true;
    const KVR_BACKUP_REQUEST& request = *m_backupRequest;

    const size_t groupCount = m_info ? m_info->storageGroups.size() : 0;
    // A selection shorter than the group list leaves the rest out: with four groups and the
    // selection {1, 0, 2}, groups 0 and 2 are verified.
    auto selected = [&](size_t i) { return i < m_selection.size() && m_selection[i] != 0; };
    bool anySelected = false;
    for (size_t i = 0; i < groupCount; ++i)
        anySelected = anySelected || selected(i);

    // groups points into the objects owned by results, so results has to stay until the command
    // step has expanded its arguments from groups.
    std::vector<VerifyResultPtr> results(groupCount);
    std::vector<VerifiedGroup> groups(groupCount);

    if (!anySelected) {
        NotifyText(lit(kNoGroupLine));
        outcome.state.refusal = lit(kNoGroupLine);
    } else if (m_cancelled) {
        NotifyText(QString());
        NotifyText(lit(kCancelledLine));
        outcome.state.cancelled = true;
    } else {
        const LONG count = TruncatedCount(request.retentionValue);
        int running = 0;
        for (size_t i = 0; i < groupCount; ++i) {
            if (!selected(i))
                continue;
            const QString& groupName = m_info->storageGroups[i].name;
            // Sends the position among the selected groups, not the index i: with groups 1 and 3
            // selected the window gets 0 and then 1.
            NotifyCurrentSGofEse(running);
            ClearErrorInfo();
            KVR_VERIFY_RESULT* raw = nullptr;
            const HRESULT hr = m_server->Verify(
                m_info->serverName, request.verificationComputer, groupName, count, m_reportName, &raw,
                m_notExchange55 ? 1 : 0, request.managementGroup, request.updateFarlink, request.verifyBackedUpLogs,
                request.runCommand, request.mountPointDir.isEmpty() ? QString() : request.mountPointDir,
                request.noMountPointSwitch, request.throttleIoCount);
            std::optional<QString> info = TakeErrorInfo();
            // raw stays usable below, since the pointer merely changes owner here.
            results[i].reset(raw);
            // Success codes other than S_OK do not count as verified.
            groups[i].verified = hr == S_OK;
            groups[i].result = results[i].get();
            // Evaluated once, because a cancel could arrive between the two uses. Read afresh each
            // time, the group might be listed as not verified and yet not be counted as a failed
            // call.
            const bool stoppedByCancel = hr == E_ABORT && m_cancelled;
            // Like a backup set a cancel stopped, the group has no outcome to list.
            if (!stoppedByCancel)
                outcome.verifiedLines.push_back({groupName, hr == S_OK, raw && !raw->backups.empty()});
            if (hr != S_OK && !stoppedByCancel) {
                outcome.state.callFailed = true;
                outcome.lastError = hr;
                outcome.lastErrorInfo = std::move(info);
            }
            // Failed groups are counted too, so the position stays in step with the selection.
            ++running;
            if (m_cancelled) {
                NotifyText(QString());
                NotifyText(lit(kCancelledLine));
                outcome.state.cancelled = true;
                break;
            }
        }
    }

    // With no lines this stays true, so the test below also asks for a refusal and a cancel, both
    // of which can leave the list empty.
    bool confirmed = true;
    for (const VerifiedGroupLine& line : outcome.verifiedLines)
        confirmed = confirmed && line.confirmed;
    const bool failed =
        outcome.state.callFailed || outcome.state.cancelled || !outcome.state.refusal.isEmpty() || !confirmed;
    NotifyThreadEnd(failed ? KvrThreadEnd::RunFailed : KvrThreadEnd::RunSucceeded, true);
    FinishBackupOrVerify(outcome, {}, &groups);
}

// The shared ending, also for refused and cancelled runs. The order matters: pane lines, report,
// command, refresh, last step, and the box at the end, since it blocks this thread until the user
// closes it.
void CQuillfenThread::FinishBackupOrVerify(const Outcome& outcome,
                                           const std::vector<const KVR_BACKUP_RESULT*>& backupResults,
                                           const std::vector<VerifiedGroup>* verifyGroups)
{
    RunSummary summary = outcome.verify ? BuildVerifySummary(outcome.verifiedLines, outcome.state)
                                        : BuildBackupSummary(backupResults, outcome.state);
    for (const QString& line : summary.lines)
        NotifyText(line);

    QString finalText = summary.finalText;
    // The decoded error is appended to finalText and posted to the pane, so the pane, the report
    // and the box all carry it.
    if (summary.appendError)
        FormatErrorText(finalText, outcome.lastError, outcome.lastErrorInfo, false);
    // Without info the request's own server name is used, so a refused run can still be reported.
    // The request exists here, because RunBackupOrVerify has checked it.
    const QString server = m_info ? m_info->serverName : m_backupRequest->exchangeServer;
    // Without its report the run is not clean, and the command after it,
    // which works on that report, does not run.
    const bool written =
        WriteReport(server, summary.report + summary.finalSeparator + finalText, KVR_REPORT_BACKUP, summary.status, 1);
    // Settled before the command step: a failing command leaves it as it is. A report piece lost
    // during that step is caught by testing m_reportError separately.
    const bool clean = summary.fullSuccess && written;

    QString commandError;
    if (clean && !m_commandHost.isEmpty() && !m_commandPath.isEmpty()) {
        // A Cancel that came after the last server call still means: nothing more.
        if (m_cancelled) {
            const QString skipped = lit(kCommandSkippedText);
            NotifyText(skipped);
            // Later pieces of a report are written with summary 0; the text that closes the run
            // itself goes with 1.
            WriteReport(server, lit("\n") + skipped, KVR_REPORT_BACKUP, 0, 0);
        } else {
            commandError = RunCommandStep(outcome.verify, summary.status, backupResults, verifyGroups);
        }
    }
    // Added after the report was written, so the user reads in the box what the report could not
    // say. The failure may come from the main text or from a piece of the command step.
    if (!m_reportError.isEmpty())
        finalText += lit("\r\n\r\n") + m_reportError;
    // Not the opposite of clean: a run with a nonzero status but without full success is not
    // failed, yet its box lacks the information icon.
    const bool failed = summary.status == 0 || !m_reportError.isEmpty();

    NotifyRefreshView(Tab::Restore);
    NotifyLastTaskStep(failed);
    KvrMessageBox(finalText, clean && m_reportError.isEmpty() ? MB_ICONINFORMATION : MB_OK);
    // The command's error gets a box of its own, so the result of the backup or verification
    // before it is shown unchanged.
    if (!commandError.isEmpty())
        KvrMessageBox(commandError, MB_OK);
}

// Writes what is about to run to the report and the pane, runs it, and returns the error text for
// the caller's box, empty if there was none. When the arguments cannot be expanded, the command
// does not run and the expansion's error is returned.
QString CQuillfenThread::RunCommandStep(bool verify, LONG status,
                                        const std::vector<const KVR_BACKUP_RESULT*>& backupResults,
                                        const std::vector<VerifiedGroup>* verifyGroups)
{
    const QString server = m_info ? m_info->serverName : QString();
    QString text = verify ? QString::asprintf("\n\nRun Command After Verification Host: %ls",
                                              qUtf16Printable(m_commandHost))
                          : QString::asprintf("\nRun Command After Backup Host: %ls", qUtf16Printable(m_commandHost));
    text += QString::asprintf("\nCommand Path: %ls\nCommand Arguments: ", qUtf16Printable(m_commandPath));
    text += QLatin1Char('"') + m_commandArguments + QLatin1Char('"');
    WriteReport(server, text, KVR_REPORT_BACKUP, status, 0);
    NotifyText(text);

    QString error;
    // Some errors have already gone to the pane through FormatErrorText, others are just set as
    // text. The flag tells them apart, so each is posted once.
    bool errorPosted = false;
    bool ran = false;
    if (m_commandArguments.isEmpty()) {
        ran = RunCommandAfterOperation(m_commandHost, m_commandPath, m_commandArguments, error, errorPosted);
    } else {
        const ExpandedArguments expanded = verify && verifyGroups
                                               ? ExpandVerifyArguments(m_commandArguments, *verifyGroups)
                                               : ExpandBackupArguments(m_commandArguments, backupResults);
        if (expanded.ok)
            ran = RunCommandAfterOperation(m_commandHost, m_commandPath, expanded.arguments, error, errorPosted);
        else
            error = expanded.error;
    }

    if (!error.isEmpty()) {
        if (!errorPosted)
            NotifyText(error);
        WriteReport(server, error, KVR_REPORT_BACKUP, 0, 0);
    }
    // ran means that a server was asked to run the command, even if that call then failed; in that
    // case error is filled as well.
    if (ran) {
        const QString saved = lit("\nReport file ") + QLatin1Char('"') + m_reportName + lit(".txt") +
                              QLatin1Char('"') +
                              QString::asprintf(" was saved under Run Command [%ls] on host %ls.\n",
                                                qUtf16Printable(server), qUtf16Printable(m_commandHost));
        WriteReport(server, saved, KVR_REPORT_BACKUP, 0, 0);
        NotifyText(saved);
    }
    return error;
}

// The command goes to this run's own server if host names the Exchange server. Otherwise a second
// server object is made on host, and it must show the expected interface version before it gets
// the command.
bool CQuillfenThread::RunCommandAfterOperation(const QString& host, const QString& path, const QString& arguments,
                                               QString& error, bool& errorPosted)
{
    NotifyText(QString::asprintf("Run Command After Operation Host: %ls", qUtf16Printable(host)));
    NotifyText(lit("Command Path:"));
    NotifyText(path);
    NotifyText(lit("Command Arguments:"));
    NotifyText(arguments);
    error.clear();
    errorPosted = false;

    const QString server = m_info ? m_info->serverName : QString();
    auto runOn = [&](IKvrServer* target) {
        ClearErrorInfo();
        const HRESULT hr = target->RunCommand(server, m_reportName, path, arguments);
        const std::optional<QString> info = TakeErrorInfo();
        if (FAILED(hr)) {
            error = QString::asprintf("Run Command After Operation on %ls failed.", qUtf16Printable(host));
            FormatErrorText(error, hr, info, false);
            errorPosted = true;
        }
        return true;
    };

    // The names are compared as text without regard to case: "MAIL1" matches "mail1", but
    // "mail1.example" does not and takes the path of the second object. An empty server name
    // matches no host here, because the command step needs a host.
    if (host.compare(server, Qt::CaseInsensitive) == 0) {
        if (!m_server) {
            error = lit("Kovarin server is not initialized on server machine.");
            return false;
        }
        return runOn(m_server.get());
    }

    // The texts of a second object that cannot be made or cannot answer.
    auto initFailed = [&](HRESULT code, const std::optional<QString>& info) {
        // The first code is compared whole. The second is a Win32 code, which an HRESULT carries
        // in its low 16 bits: 0x800706BA holds 0x06BA, which is 1722, RPC_S_SERVER_UNAVAILABLE.
        if (code == REGDB_E_CLASSNOTREG)
            error = QString::asprintf("Failed to initialize Kovarin. Verify that Kovarin is installed on computer %ls.",
                                      qUtf16Printable(host));
        else if (HRESULT_CODE(code) == RPC_S_SERVER_UNAVAILABLE)
            error = QString::asprintf("Failed to initialize Kovarin on %ls. Please verify the name of the specified "
                                      "server is correct, and the server is running currently.",
                                      qUtf16Printable(host));
        else
            error = QString::asprintf("Failed to initialize Kovarin on %ls!", qUtf16Printable(host));
        FormatErrorText(error, code, info, false);
        // FormatErrorText has just posted the text, so RunCommandStep must not post it again.
        errorPosted = true;
        return false;
    };

    ComPtr<IKvrServer> other;
    ClearErrorInfo();
    const HRESULT created = CoCreateInstanceEx(CLSID_KvrServer, host, IID_IKvrServer, other);
    const std::optional<QString> createInfo = TakeErrorInfo();
    // A success that brings no object is turned into E_NOINTERFACE, so the text is not decoded
    // from a success code.
    if (FAILED(created) || !other)
        return initFailed(FAILED(created) ? created : E_NOINTERFACE, createInfo);

    // The second object is released when `other` goes, on every path. A
    // probe or version call that fails says nothing of the version: it is
    // the object that cannot answer.
    ClearErrorInfo();
    // A current server answers E_NOTIMPL. Success means an earlier kind of server, and another
    // failure means that it could not answer at all.
    const HRESULT probe = other->ProbeLegacyServer(server);
    const std::optional<QString> probeInfo = TakeErrorInfo();
    if (probe != E_NOTIMPL && FAILED(probe))
        return initFailed(probe, probeInfo);
    if (probe != E_NOTIMPL) {
        error = QString::asprintf("You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier).\n\n"
                                  "Please upgrade your Kovarin for Exchange on %ls.",
                                  qUtf16Printable(host));
        // errorPosted is still false here and in the two version refusals below, which leaves the
        // posting to RunCommandStep.
        return false;
    }
    LONG version = 0;
    ClearErrorInfo();
    const HRESULT versionHr = other->GetInterfaceVersion(&version);
    const std::optional<QString> versionInfo = TakeErrorInfo();
    if (FAILED(versionHr))
        return initFailed(versionHr, versionInfo);
    // Just the equal version goes on. A newer server asks for an upgrade of this machine, an older
    // one for an upgrade of the host.
    if (version > KVR_SERVER_INTERFACE_VERSION) {
        error = lit("You are connecting to a newer version Kovarin server.\n\nPlease upgrade your Kovarin for "
                    "Exchange on this machine.");
        return false;
    }
    if (version < KVR_SERVER_INTERFACE_VERSION) {
        error = QString::asprintf("You are connecting to an earlier version Kovarin server.\n\nPlease upgrade your "
                                  "Kovarin for Exchange on %ls.",
                                  qUtf16Printable(host));
        return false;
    }
    return runOn(other.get());
}

// --- restore, configuration, deletion -----------------------------------------

void CQuillfenThread::RunRestore()
{
    // Allows for a null request, since the failure text is chosen before that case is reported.
    const bool test = m_restoreRequest && m_restoreRequest->testRestore;
    const QString failure = lit(test ? "Test restore failed." : "Restore failed.");
    QString early;
    if (!m_server)
        early = failure + lit("\n\n") + lit(kNoServerText);
    else if (!m_restoreRequest)
        early = failure + decodeServerError(E_POINTER, std::nullopt);
    if (!early.isEmpty()) {
        EndBeforeAnyCall(early, KvrThreadEnd::RunFailed);
        return;
    }

    KVR_RESTORE_REQUEST& request = *m_restoreRequest;
    request.reportName = m_reportName;
    ClearErrorInfo();
    const HRESULT hr = m_server->Restore(&request);
    const std::optional<QString> info = TakeErrorInfo();
    // Another success code does not count as restored; it takes the failure branch at the end and
    // is decoded there.
    const bool ok = hr == S_OK;

    NotifyThreadEnd(ok ? KvrThreadEnd::RunSucceeded : KvrThreadEnd::RunFailed, true);

    QString s = QString::asprintf("\n****%s RESTORE RESULT SUMMARY*****", test ? "TEST" : "");
    NotifyText(s);
    const QString dependentServices = lit("\n\nCheck and start the necessary dependent services.\n\n");

    // The order of the branches decides: a test restore comes before the other flags, and archive
    // comes before mailbox recovery when both are set. The last successful branch is therefore
    // left with mailbox recovery without archive.
    if (ok && test) {
        const QString line = lit("Test Storage Group Restore Successfully Completed.");
        NotifyText(line);
        s += lit("\n") + line;
        NotifyLastTaskStep(false);
        KvrMessageBox(line, MB_ICONINFORMATION);
    } else if (ok && !request.restoreFromArchive && !request.mailboxRecovery) {
        const QString line = lit("Restore of storage group completed successfully. ");
        NotifyText(line);
        NotifyRefreshView(Tab::Restore);
        s += lit("\n") + line;
        NotifyLastTaskStep(false);
        KvrMessageBox(m_exchange55 ? line + dependentServices : line, MB_ICONINFORMATION);
    } else if (ok && request.restoreFromArchive) {
        const QString line = lit("Storage Group Successfully Restored from Archive.");
        NotifyText(line);
        s += lit("\n") + line;
        NotifyLastTaskStep(false);
        KvrMessageBox(line + lit("\n\n") + dependentServices +
                          lit("Please re-launch Kovarin without switch, make a backup immediately."),
                      MB_ICONINFORMATION);
    } else if (ok) {
        const QString line = lit("Storage Group Successfully Restored for Mailbox Recovery.");
        NotifyText(line);
        s += lit("\n") + line;
        NotifyLastTaskStep(false);
        KvrMessageBox(line + lit("\n\n") + dependentServices +
                          lit("Please run mailbox cleanup agent, reconnect the mailbox, and extract the contents of "
                              "the mailbox."),
                      MB_ICONINFORMATION);
    } else {
        // A copy, because FormatErrorText appends the decoded error to it for the box; the report
        // gets the plain failure line.
        QString t = failure;
        NotifyText(t);
        if (!test)
            NotifyRefreshView(Tab::Restore);
        s += lit("\n") + failure;
        NotifyLastTaskStep(true);
        FormatErrorText(t, hr, info, true);
    }

    // Only now: the box above is modal on this thread.
    WriteReport(request.exchangeServer, s, KVR_REPORT_RESTORE, ok ? 1 : 0, 1);
}

void CQuillfenThread::RunConfigure()
{
    const QString failure = lit("Failed to configure Exchange for running Kovarin.");
    QString early;
    if (!m_server)
        early = failure + lit("\n\n") + lit(kNoServerText);
    else if (m_inputFailed || !m_info)
        early = failure + decodeServerError(E_OUTOFMEMORY, std::nullopt);
    if (!early.isEmpty()) {
        EndBeforeAnyCall(early, KvrThreadEnd::RunFailed);
        return;
    }

    QString s = lit("\n*****CONFIGURATION RESULT SUMMARY*****\n");
    LONG status = 1;
    ClearErrorInfo();
    const HRESULT r =
        m_server->Configure(&*m_info, m_notification ? &*m_notification : nullptr, m_reportName);
    const std::optional<QString> info = TakeErrorInfo();

    NotifyThreadEnd(r == S_OK ? KvrThreadEnd::RunSucceeded : KvrThreadEnd::RunFailed, true);
    NotifyRefreshView(Tab::AllViews);
    NotifyText(s);

    // Both codes count as done, and the report status stays 1 for both; the box text differs.
    if (r == S_OK || r == KVR_S_CIRCULAR_LOGGING_DISABLED) {
        const QString done =
            lit("Configuration of Microsoft Exchange for use with Kovarin successfully completed.\n\n");
        const QString backupNow = lit("Please make a backup immediately. The previously created backups might not "
                                      "be valid after the configuration change.");
        s += done;
        NotifyText(done);
        // Circular logging was switched off: a success, but the store must restart.
        NotifyLastTaskStep(r != S_OK);
        QString m = done;
        if (r == S_OK)
            m += backupNow;
        else
            m += lit("Circular logging has been disabled for the storage group(s), please restart ") +
                 lit("Microsoft Exchange Information Store service for the changes to take effect.\n\n") + backupNow;
        if (m_exchange55) {
            // The starting value does not decide anything by itself: the hint is added when the
            // call succeeds and installed is still nonzero.
            BOOL installed = 1;
            ClearErrorInfo();
            const HRESULT hr = m_server->IsServiceInstalled(lit("BrevoDrive"), &installed);
            // Taken and dropped: a failed query merely leaves out the hint.
            TakeErrorInfo();
            if (SUCCEEDED(hr) && installed)
                m += lit("\n\nPlease uninstall KVR5.5v1.1.x.");
        }
        KvrMessageBox(m, MB_ICONINFORMATION);
    } else {
        QString t = failure;
        // The report takes the text before the error is appended to t, so the decoded error
        // appears in the box alone.
        s += t;
        status = 0;
        NotifyText(t);
        NotifyLastTaskStep(true);
        FormatErrorText(t, r, info, true);
    }

    // m_info is filled here, as the early test has ended the run otherwise. The report is written
    // after the user has closed the box.
    WriteReport(m_info->serverName, s, KVR_REPORT_CONFIGURATION, status, 1);
}

// Differs from the other runs: its thread end is sent, not posted, no last step is reported, and
// the server writes the report under the name it is given.
void CQuillfenThread::RunDeleteBackups()
{
    NotifyText(QString());
    if (!m_server) {
        NotifyText(lit(kNoServerText));
        // Returns once the window has handled the end, so the dialog is no longer waiting when the
        // box opens.
        NotifyThreadEnd(KvrThreadEnd::DeletionFailed, false);
        KvrMessageBox(lit(kNoServerText), MB_OK);
        return;
    }
    if (m_inputFailed || !m_deleteRequest) {
        // The dialog must leave its waiting state, so it gets its thread end.
        NotifyThreadEnd(KvrThreadEnd::DeletionFailed, false);
        KvrMessageBox(lit("Out of memory for allocating memory for deletion."), MB_OK);
        return;
    }

    KVR_DELETE_REQUEST& request = *m_deleteRequest;
    // The name goes into the settings of the sets that have them, besides being passed to the call
    // itself.
    for (KVR_DELETE_SET& set : request.sets) {
        if (set.settings)
            set.settings->reportName = m_reportName;
    }

    ClearErrorInfo();
    KVR_DELETE_RESULTS* raw = nullptr;
    const HRESULT r = m_server->DeleteBackups(&request, m_deleteComponent, m_reportName, m_preview ? 1 : 0, &raw);
    const std::optional<QString> info = TakeErrorInfo();
    // Done whatever r says, so results that come with a failure are not lost, and before the
    // thread end, so the dialog finds them in the slot.
    if (m_deleteResults)
        m_deleteResults->reset(raw);
    else
        FreeDeleteResults(raw);

    // The server finishes its report after it answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    NotifyRefreshView(Tab::Restore);

    // Success closes without a text or a box; the dialog has the thread end and the results.
    if (r == S_OK) {
        NotifyThreadEnd(KvrThreadEnd::DeletionSucceeded, false);
        return;
    }
    QString t = lit(m_preview ? "Failed to preview backup deletion." : "Failed to delete backups.");
    // A failed preview leaves no line in the pane; its text appears in the box alone.
    if (!m_preview)
        NotifyText(t);
    NotifyThreadEnd(KvrThreadEnd::DeletionFailed, false);
    FormatErrorText(t, r, info, true);
}
