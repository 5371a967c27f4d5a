#pragma once
// The worker of one operation: backup, verification, restore, configuration
// and deletion runs on a thread of their own. It reports to its window only
// through the registered messages and its own message boxes.
//
// The worker owns what its run reads (its own server reference, copies of
// the records, the requests handed to it), and its thread holds the worker,
// so a dialog may drop its reference at any time. The last thing a run does
// is post notifyThreadExited; the window may let go of the run after it.

#include "engine/commandargs.h"
#include "interfaces/ikvrserver.h"
#include "interfaces/kvrdelete.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrnotification.h"
#include "interfaces/kvrrequests.h"
#include "platform/com/com.h"
#include "platform/win/win.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// wParam of notifyThreadEnd. The polarity differs by run kind.
enum class KvrThreadEnd : WPARAM {
    BackupDone = 1,        // a backup run always ends with 1
    RunSucceeded = 0,      // verification, restore, configuration
    RunFailed = 1,
    DeletionFailed = 0,    // deletion and its preview
    DeletionSucceeded = 1,
};

// Kind of the report a run writes (WriteReport's kind).
enum KvrReportKind : LONG {
    KVR_REPORT_BACKUP = 1, // backup and verification
    KVR_REPORT_RESTORE = 2,
    KVR_REPORT_CONFIGURATION = 3,
};

class CQuillfenThread : public std::enable_shared_from_this<CQuillfenThread> {
public:
    static std::shared_ptr<CQuillfenThread> Create(HWND notifyWindow, const QString& reportName,
                                                   ComPtr<IKvrServer> server);
    ~CQuillfenThread();
    CQuillfenThread(const CQuillfenThread&) = delete;
    CQuillfenThread& operator=(const CQuillfenThread&) = delete;

    void SetExchange55(bool exchange55);

    // Each start method runs once per worker; a second start is ignored.
    // info may be null (no configuration: the run fails).
    void StartBackupOrVerify(const KVR_EXCHANGE_INFO* info, std::vector<DWORD> selection,
                             std::unique_ptr<KVR_BACKUP_REQUEST> request, bool verifyOnly, QString host,
                             QString path, QString arguments, bool notExchange55);
    void StartRestore(std::unique_ptr<KVR_RESTORE_REQUEST> request);
    void StartConfigure(const KVR_EXCHANGE_INFO& info, const KVR_NOTIFICATION_SETTINGS* notification);
    // The results are filled before notifyThreadEnd is sent.
    void StartDeleteBackups(const KVR_DELETE_REQUEST& request, KVR_DELETE_COMPONENT component, bool preview,
                            std::shared_ptr<std::unique_ptr<KVR_DELETE_RESULTS>> results);

    // GUI thread, any time: the run stops after the current server call.
    void Cancel();
    // The run has made its last use of anything shared; notifyThreadExited follows.
    bool HasEnded() const { return m_ended.load(); }

    // The message senders. Texts always go with code 0.
    void NotifyText(const QString& text, LPARAM code = 0);
    void NotifyThreadEnd(KvrThreadEnd result, bool post);
    void NotifyLastTaskStep(bool failed);
    void NotifyRefreshView(int view);
    void NotifyCurrentSGofEse(int index);

    // text += the decoded error; then a plain box with it, or a posted line.
    // errorInfo is the description the failing call left, if any.
    void FormatErrorText(QString& text, HRESULT hr, const std::optional<QString>& errorInfo, bool showBox);

private:
    enum class RunKind { Backup, Restore, Configure, Delete };

    CQuillfenThread(HWND notifyWindow, const QString& reportName, ComPtr<IKvrServer> server);

    bool BeginStart();
    void StartThread(RunKind kind);
    void ThreadMain(RunKind kind);
    void FailStart(RunKind kind);

    void RunBackupOrVerify();
    void RunBackup();
    void RunVerify();
    void RunRestore();
    void RunConfigure();
    void RunDeleteBackups();

    struct Outcome;
    void FinishBackupOrVerify(const Outcome& outcome, const std::vector<const KVR_BACKUP_RESULT*>& backupResults,
                              const std::vector<VerifiedGroup>* verifyGroups);
    // Returns the command step's error text E (empty when none).
    QString RunCommandStep(bool verify, LONG status, const std::vector<const KVR_BACKUP_RESULT*>& backupResults,
                           const std::vector<VerifiedGroup>* verifyGroups);
    bool RunCommandAfterOperation(const QString& host, const QString& path, const QString& arguments,
                                  QString& error, bool& errorPosted);
    // False when the server did not write it; the first failure of a run is
    // posted and kept in m_reportError.
    bool WriteReport(const QString& server, const QString& text, LONG kind, LONG status, LONG summary);
    void EndBeforeAnyCall(const QString& text, KvrThreadEnd end);
    void PostThreadExited();

    const HWND m_window;
    const QString m_reportName;
    // Let go by the thread before its exit; Cancel reads it meanwhile.
    ComPtr<IKvrServer> m_server;
    mutable std::mutex m_serverMutex;
    std::atomic<bool> m_exchange55{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_ended{false};
    bool m_inputFailed = false; // a copy of the run's input could not be made
    QString m_reportError;      // the run's first failed report write, decoded

    // Backup and verification.
    std::optional<KVR_EXCHANGE_INFO> m_info;
    std::vector<DWORD> m_selection;
    std::unique_ptr<KVR_BACKUP_REQUEST> m_backupRequest;
    bool m_verifyOnly = false;
    QString m_commandHost;
    QString m_commandPath;
    QString m_commandArguments;
    bool m_notExchange55 = false;

    // Restore.
    std::unique_ptr<KVR_RESTORE_REQUEST> m_restoreRequest;

    // Configuration (m_info holds the configuration record).
    std::optional<KVR_NOTIFICATION_SETTINGS> m_notification;

    // Deletion.
    std::optional<KVR_DELETE_REQUEST> m_deleteRequest;
    KVR_DELETE_COMPONENT m_deleteComponent = KVR_DELETE_BACKUP_SETS;
    bool m_preview = false;
    std::shared_ptr<std::unique_ptr<KVR_DELETE_RESULTS>> m_deleteResults;
};
