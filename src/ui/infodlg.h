#pragma once
// The operation status dialog: every long operation runs through it. A
// starter gives it the run's request and shows it; nothing runs until the
// user presses Start. The server's events and the worker's notices arrive
// as registered messages; the task list, the progress bar and the status
// pane follow them.
//
// The dialog copies the records it describes when it is set up and hands
// the request to the worker at Start, so no starter has to keep anything
// alive. The worker's thread keeps the worker; the dialog can close only
// after the worker has said that its thread is done with everything shared.

#include "engine/kovarevent.h"
#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrnotification.h"
#include "interfaces/kvrrequests.h"
#include "platform/classlib/resizabledialog.h"
#include "platform/win/win.h"
#include "ui/statustext.h"
#include "ui/tasklist.h"

#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class CServerConnection;
class CQuillfenThread;
class CTextProgressCtrl;
class QLabel;
class QPushButton;
class QPlainTextEdit;
class QTableWidget;
class QPainter;
class QHelpEvent;
struct KvrPrintInfo;

enum KVR_OPERATION {
    KVR_OP_BACKUP = 1,
    KVR_OP_RESTORE = 2,
    KVR_OP_CONFIGURE = 3,
    KVR_OP_DELETE = 4,
};

// Control ids of the dialog's template.
namespace InfoDlgId {
constexpr int Start = 1;
constexpr int Close = 2;
constexpr int Print = 1131;
constexpr int SwitchPane = 1168;
constexpr int StatusPane = 1024;
constexpr int TaskList = 1169;
constexpr int Progress = 1162;
constexpr int PaneTitle = 1132;
constexpr int TopLine = 1004;
constexpr int BottomLine = 1005;
constexpr int ClockLabel = 1164;
constexpr int Clock = 1163;
} // namespace InfoDlgId

class CInfoDlg : public CResizableDialog, public MessageWindow {
    Q_OBJECT
public:
    // The run goes to the connection's server; the connection outlives the
    // dialog (the frame owns both).
    explicit CInfoDlg(CServerConnection* connection, QWidget* parent = nullptr);
    // The deletion dialogs' constructor (their own template).
    CInfoDlg(UINT templateId, CServerConnection* connection, QWidget* parent);
    ~CInfoDlg() override;

    // Every status dialog that exists, oldest first (GUI thread only).
    static QList<CInfoDlg*> OpenDialogs();

    // The program is quitting and the user has agreed to end the runs: a
    // running operation is cancelled without the cancel question, and the
    // dialog closes by itself (without the offers made at close) once its
    // worker's thread is done, so the report is written before the program
    // ends. True when nothing of this dialog's run is left.
    bool EndForQuit();
    // EndForQuit on every open dialog; the ones whose run is still ending
    // (each emits endedForQuit, or goes, when it is done).
    static QList<QPointer<CInfoDlg>> EndAllForQuit();
    // Some open dialog's worker may still run.
    static bool AnyRunLeft();
    // The worker's thread may still run (and may still show a box).
    bool RunLeft() const { return m_state == State::Running || m_state == State::Finishing; }
    bool CancelRequested() const { return m_bCancelRequested; }

signals:
    // After EndForQuit: the run is over and the dialog has closed.
    void endedForQuit();

public:
    // The explicit state of the dialog (the buttons only show it).
    enum class State {
        Ready,     // before Start: Start enabled, "&Close"
        Running,   // Start disabled, "&Cancel"
        Finishing, // last step seen, the worker thread not yet done: "&Close" disabled
        Finished,  // the worker thread is done: "&Close"
    };
    State CurrentState() const { return m_state; }

    // --- set-up: before the dialog is shown ---
    void SetOperationType(KVR_OPERATION type) { m_nOperationType = type; }
    KVR_OPERATION OperationType() const { return m_nOperationType; }
    void SetBackupArgs(const KVR_EXCHANGE_INFO* info, std::vector<DWORD> selection,
                       std::unique_ptr<KVR_BACKUP_REQUEST> request, bool verifyOnly, const QString& host,
                       const QString& path, const QString& arguments);
    void SetRestoreRequest(std::unique_ptr<KVR_RESTORE_REQUEST> request, const QString& snapshotName);
    // The group record names the group, its databases and its cluster flag;
    // later log folders add a task. Nothing here shows the log list itself.
    void SetRestoreLogs(const KVR_STORAGE_GROUP* group, const KVR_LOG_LIST* logs,
                        const KVR_LOG_FOLDER_LIST* laterLogs);
    void SetConfigureArgs(const KVR_EXCHANGE_INFO* info, const KVR_NOTIFICATION_SETTINGS* notification);

    // Initialisation; runs once, before the dialog is first shown (the
    // starters call it through Create or DoModal).
    bool OnInitDialog();
    // Modeless: initialise, show, centre.
    bool Create();
    int DoModal();

    // --- the buttons ---
    void OnOK();     // Start
    void OnCancel(); // Esc and button 2
    void OnClose();
    void OnSwitchPane();
    void OnPrintReport();

    // The status pane. Line ends become "\r\n"; code 100 appends inline.
    virtual void AppendStatusText(const QString& text, int code);
    // The pane's text so far ("\n" line ends), including what is still
    // waiting to be shown.
    QString StatusText();
    // Shows what is waiting at once (the pane does so by itself once per
    // event-loop turn).
    void FlushStatusText();
    bool StatusTextPending() const;
    void ShowTaskPane(bool task);
    bool TaskPaneShown() const { return m_bTaskPane; }

    // Resizable-dialog hooks.
    void OnContextMenu(QWidget* window, QPoint globalPos) override;
    void OnEditCopy() override;
    void OnUpdateEditCopy(CCmdUI* ui) override;
    void OnEditSelectAll() override;

    // The timers (also driven directly by tests).
    static constexpr int kClockTimer = 0x1000;
    static constexpr int kCreepTimer = 0x1001;
    void OnTimer(int id);

    // Printing, shared with the deletion dialogs.
    static void PrintPageTitle(QPainter& dc, const QString& title);
    static void PrintPageFooter(QPainter& dc, const KvrPrintInfo& info);

    // MessageWindow; its handle, not the widget's native window.
    using MessageWindow::windowHandle;
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l, MessagePayload* payload) override;

    // What tests and the deletion dialogs read.
    QPushButton* StartButton() const { return m_pStart; }
    QPushButton* CloseButton() const { return m_pClose; }
    QTableWidget* TaskList() const { return m_ctrlTaskList; }
    QPlainTextEdit* StatusPane() const { return m_ctrlStatus; }
    CTextProgressCtrl* Progress() const { return m_ctrlProgress; }
    QLabel* ClockText() const { return m_pClockText; }
    const KvrTaskMarker& TaskMarker() const { return m_marker; }
    const KvrProgressModel& ProgressModel() const { return m_progress; }
    const QString& ReportName() const { return m_strReportName; }
    const QString& RenameInfo() const { return m_strRenameInfo; }
    bool FailoverSeen() const { return m_bFailover; }
    bool HasWorker() const { return static_cast<bool>(m_pWorker); }
    std::weak_ptr<CQuillfenThread> WorkerRef() const { return m_pWorker; }

    // A report name for a run starting now: the local time, unique within
    // the process even for two runs in the same second.
    static QString MakeReportName();
    // The pane's line-end rules, as AppendStatusText applies them.
    static QString NormaliseStatusText(const QString& text, int code);
    // The offer made after a restore rename notice; public for the
    // deletion dialogs.
    BOOL OfferReconnect();
    void OfferRenameDrevlinDir();
    static BOOL OfferReconnectTo(CServerConnection* connection);
    static void OfferRenameDrevlinDirTo(CServerConnection* connection, const QString& renameInfo);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Stops the timers, unadvises the sink and lets go of the worker.
    virtual void OnDestroy();

    // The handlers of the registered messages.
    virtual void OnNotifyText(const QString& text, LONG code);
    virtual void OnNotifyThreadEnd(WPARAM result);
    virtual void OnNotifyThreadExited();
    virtual void OnTaskProgressStep(DWORD code);
    virtual void OnLastTaskStep(bool failed);
    void OnNotifyRefreshView(int view);
    void OnNotifyRestoreRenameDir(const KVR_NOTIFY_MESSAGE* record);
    void OnNotifyClusterFailover();
    void OnNotifyCurrentSG(int index);

    // Advises the sink on the frame's current server (again when the
    // server object changed since); false when it failed (already shown).
    bool AdviseSink();
    void UnadviseSink();
    // The deletion dialogs drive the same states with their own controls.
    void SetRunState(State state) { setState(state); }
    void BeginOperation();
    void ComputeProgressTotal();
    void FillTaskList();
    void DescribeBackupJob();
    void DescribeRestoreJob();
    void DescribeConfigureJob();

    CServerConnection* m_pConn = nullptr;
    std::shared_ptr<CQuillfenThread> m_pWorker;
    CKovarEventConnection m_sink;
    ComPtr<IKvrServer> m_pAdvisedServer;

private:
    void buildControls();
    void buildTaskList();
    // The buttons and the timers.
    void connectControls();
    void applyRows(const std::vector<int>& rows);
    void scrollTaskList();
    void setState(State state);
    void endDialog();
    void requestCancel();
    // The cancel question goes once there is nothing left to cancel.
    void dismissCancelQuestion();
    void closeAfterQuit();
    bool showTaskToolTip(QHelpEvent* help);

    // Controls.
    QPlainTextEdit* m_ctrlStatus = nullptr;
    QTableWidget* m_ctrlTaskList = nullptr;
    CTextProgressCtrl* m_ctrlProgress = nullptr;
    QPushButton* m_pStart = nullptr;
    QPushButton* m_pClose = nullptr;
    QPushButton* m_pPrint = nullptr;
    QPushButton* m_pSwitch = nullptr;
    QLabel* m_pPaneTitle = nullptr;
    QLabel* m_pClockLabel = nullptr;
    QLabel* m_pClockText = nullptr;

    // Set-up.
    QString m_strRenameInfo; // drive letter + Drevlin directory, empty = none
    bool m_bFailover = false;
    QString m_strReportName;
    KVR_OPERATION m_nOperationType = KVR_OP_BACKUP;
    std::optional<KVR_NOTIFICATION_SETTINGS> m_notification;
    std::optional<KVR_EXCHANGE_INFO> m_configureInfo;
    std::optional<KVR_EXCHANGE_INFO> m_backupInfo;
    std::vector<DWORD> m_selection;
    std::unique_ptr<KVR_BACKUP_REQUEST> m_pBackupRequest;
    bool m_bVerifyOnly = false;
    QString m_strCommandPath;
    QString m_strCommandArgs;
    QString m_strCommandHost;
    std::optional<KVR_STORAGE_GROUP> m_restoreGroup;
    std::optional<KVR_LOG_FOLDER_LIST> m_laterLogs;
    QString m_strSnapshotName;
    std::unique_ptr<KVR_RESTORE_REQUEST> m_pRestoreRequest;
    QFont m_statusFont;

    // Run state.
    State m_state = State::Ready;
    bool m_bInitialised = false;
    bool m_bStarted = false;
    bool m_bThreadExited = false;
    bool m_bCancelRequested = false; // the worker was told to cancel
    bool m_bAskingCancel = false;
    bool m_bQuitting = false;
    bool m_bClosedForQuit = false;
    bool m_bVssMode = false;
    bool m_bExchange55 = false;
    KvrElapsedClock m_clock;
    KvrProgressModel m_progress;
    KvrTaskMarker m_marker;
    int m_nBackupSets = 0;
    int m_nGroups = 0;
    int m_nDatabases = 0;
    bool m_bTaskPane = true;
    KvrTaskTable m_tasks;
    struct ShownRow {
        int image = -1; // none shown yet
        bool selected = false;
    };
    std::vector<ShownRow> m_shownRows; // what the list view shows of each row
    std::vector<int> m_dirtyRows;      // rows the marker changed since
    std::vector<bool> m_rowDirty;
    // The marker's rows, the bar and the scroll position onto the screen.
    void showTaskState();
    QTimer m_clockTimer;
    QTimer m_creepTimer; // polls; creeps kCreepIntervalMs after the last "working" line
    static constexpr int kCreepPollMs = 250;
    static constexpr int kCreepIntervalMs = 2500;
    bool m_bCreeping = false;
    QElapsedTimer m_creepClock;

    // The server's lines and the text they make wait here and reach the
    // pane once per event-loop turn.
    KvrStatusText m_statusText;
    void flushStatusText(int budgetMs); // -1: everything
    // Handles queued lines; true when none is left.
    bool DrainTextQueue(int budgetMs);
    static QEvent::Type FlushEventType();
    void scheduleFlush();
    void flushTurn();
    bool m_bFlushPosted = false;
    QElapsedTimer m_lastTurn;
    bool m_bScrollTasks = false;
};
