#pragma once
// The main window: the tabbed views, the menus and commands, and the one
// connection to the server, which it owns and hands to every window.

#include "connection/serverconnection.h"
#include "platform/classlib/cmdrouter.h"
#include "platform/win/win.h"

#include <QMainWindow>
#include <QString>

class QTabWidget;
class QSplitter;
class QLabel;
class CWelcomeView;
class CKovarinView;
class CRestoreView;
class CDocTreeView;
class CDocView;

// Command ids of the menus, toolbar and accelerators.
namespace Cmd {
constexpr UINT ConfigWizard = 32776;
constexpr UINT BackupWizard = 32777;
constexpr UINT RestoreWizard = 32778;
constexpr UINT ReportDirectory = 32779;
constexpr UINT VerifySettings = 32780;
constexpr UINT Refresh = 32786;
constexpr UINT ConnectAnother = 32787;
constexpr UINT ServerIdentity = 32790;
constexpr UINT MoveToLocalDisk = 32791;
constexpr UINT TabWizard = 32796;
constexpr UINT TabBackup = 32797;
constexpr UINT TabRestore = 32798;
constexpr UINT TabReport = 32799;
constexpr UINT ReportList = 32801;
constexpr UINT ReportView = 32802;
constexpr UINT ToggleSelection = 32807;
constexpr UINT DeleteBackup = 32808;
constexpr UINT Notification = 32809;
constexpr UINT RunCommand = 32813;
constexpr UINT BackupSetting = 32815;
constexpr UINT ConfigWizOption = 32820;
constexpr UINT FractionalSpace = 32822;
constexpr UINT FilePrint = 57607;
constexpr UINT EditCopy = 57634;
constexpr UINT EditFind = 57636;
constexpr UINT AppAbout = 57664;
constexpr UINT AppExit = 57665;
constexpr UINT HelpFinder = 57667;
constexpr UINT ContextHelp = 57669;
constexpr UINT Help = 57670;
constexpr UINT DefaultHelp = 57671;
} // namespace Cmd

class CMainFrame : public QMainWindow, public MessageWindow, public CCmdTarget {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The connection every view and dialog is handed.
    CServerConnection& Connection() { return m_conn; }
    const CServerConnection& Connection() const { return m_conn; }

    CDocView* m_pDocView = nullptr;
    CDocTreeView* m_pDocTreeView = nullptr;

    // Loads the known servers and connects to the stored (or a chosen)
    // server; false ends the program.
    BOOL InitialConnect();
    void OnConnectAnotherServer();

    // --- shared services ---
    void RefreshViews(int which);
    void ShowReportFile(const QString& path);
    void WinHelp(DWORD id, UINT command = 1 /*HELP_CONTEXT*/);
    // The title, the status bar and the commands follow the connection.
    void SetConnectedTitle();

    // --- views and tabs ---
    int ActiveTabId() const;
    int ActivePaneId() const;
    void ActivateTab(int tabId);
    QWidget* GetTabObjectWindow(int id) const;
    CKovarinView* BackupView() const { return m_pBackupView; }
    CRestoreView* RestoreView() const { return m_pRestoreView; }
    CCmdRouter* Router() const { return m_pRouter; }

    // CCmdTarget
    bool OnCmdMsg(UINT id) override;
    bool OnUpdateCmdUI(CCmdUI& ui) override;
    // MessageWindow
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM l, MessagePayload* payload) override;

    static CMainFrame* instance();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    void onServerChanged();
    void createMenus();
    void createToolBar();
    void createClient();

    CServerConnection m_conn;
    CCmdRouter* m_pRouter = nullptr;
    QTabWidget* m_pTabs = nullptr;
    QSplitter* m_pReportSplitter = nullptr;
    CWelcomeView* m_pWelcomeView = nullptr;
    CKovarinView* m_pBackupView = nullptr;
    CRestoreView* m_pRestoreView = nullptr;
    QLabel* m_pStatusMessage = nullptr;
    // The user agreed to quit while operations ran; the window closes once
    // their workers are done.
    bool m_bQuitConfirmed = false;
};

// The frame of the running program (null before it exists).
CMainFrame* AfxGetMainFrame();

