#pragma once
// The main window and the hub of the program: the tabbed views, menus and
// commands, and the shared state of the server connection.

#include "engine/backupsets.h"
#include "interfaces/ikvrserver.h"
#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrexchange.h"
#include "platform/classlib/cmdrouter.h"
#include "platform/win/win.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QTabWidget;
class QSplitter;
class QLabel;
class CWelcomeView;
class CKovarinView;
class CRestoreView;
class CDocTreeView;
class CDocView;
class CVLDListBox;

// A known Exchange server and its version text.
struct KVR_EXCHANGE_NAME {   // _KVR_EXCHANGE_NAME
    QString name;
    QString serialNumber;    // version text
};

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

// Tab and pane ids of the tab window.
namespace Tab {
constexpr int Wizards = 2;
constexpr int Backup = 3;
constexpr int Restore = 8;
constexpr int Reports = 10;
constexpr int ReportTreePane = 5;
constexpr int ReportViewPane = 7;
} // namespace Tab

class CMainFrame : public QMainWindow, public MessageWindow, public CCmdTarget {
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // --- connection state (shared with every area) ---
    ComPtr<IKvrServer> m_pServer;
    std::vector<KVR_EXCHANGE_NAME> m_lstExchangeServers;
    QString m_strServerName;
    QString m_strServerComputer;
    QString m_strReportShare;
    QString m_strVerificationServer;
    QString m_strMountPointDir;
    QString m_strClusterOwnerNode;
    BOOL m_bOperationRunning = 0;
    BOOL m_bVssMode = 0;
    BOOL m_bExchange55 = 0;
    BOOL m_bCluster = 0;
    DWORD m_dwInitFlags = 0;
    BOOL m_bVerifyOverride = 0;
    DWORD m_nServerBuild = 0;
    DWORD m_nThrottleIoCount = 0;
    BOOL m_bThrottleEnabled = 0;
    BOOL m_bNoMountPointSwitch = 1;
    // Set while ConnectServer runs.
    bool m_bConnecting = false;

    CDocView* m_pDocView = nullptr;
    CDocTreeView* m_pDocTreeView = nullptr;

    // --- server connection ---
    BOOL InitialConnect();
    void LoadExchangeServers();
    void LoadExchange55Servers();
    // Inserts before the first entry whose name compares greater (case
    // sensitive), so equal names keep their arrival order; returns the position.
    int InsertExchangeName(const KVR_EXCHANGE_NAME& entry);
    BOOL ConnectServer(const QString& server, BOOL startup);
    BOOL ReconnectServer(const QString& server, BOOL startup);
    // At start-up, after `failed` was refused: the connect dialog, whose
    // choice is stored for the next start unless it is `failed` again.
    void OfferAnotherServer(const QString& failed);
    void OnConnectAnotherServer();
    BOOL CheckClusterGroup();
    void WarnSnapshotAutoDelete();
    // The start-up check of the storage snapshot auto-deletion; true when it
    // ran.
    virtual bool RunSnapshotAutoDeleteCheck();
    void OfferSnapshotNameUpgrade(const QString& server);
    BOOL GetLocalComputerName(QString& name);
    void CheckVerificationSetup();
    // Creates a server object on a host; the frame's one creation path.
    HRESULT CreateServerObject(const QString& host, ComPtr<IKvrServer>& out);

    // --- errors ---
    void ShowServerError(const QString& text, HRESULT hr);
    BOOL ShowVerifyServerError(HRESULT hr, const QString& server);

    // --- client settings ---
    BOOL GetSetClientString(QString& value, BOOL write, const QString& valueName);
    BOOL GetSetClientDword(DWORD* value, BOOL write, const QString& valueName);

    // --- report share and drive shares ---
    void SetupReportDirectory();
    // 1 created, -1 already pointed there, kReportShareKeptOld the user kept
    // the old location (the server was pointed back at it), 0 failure.
    int EnsureReportShare(const QString& computer, const QString& folder);
    static constexpr int kReportShareKeptOld = 2;
    BOOL EnsureDriveShare(int driveIndex);
    BOOL CreateShare(const QString& name, const QString& path, const QString& computer);
    BOOL GetCurrentUserName(QString& user, QString& domain);
    void OnReportDirectorySetting();
    // Runs the report directory sheet; true when it ended with OK.
    bool RunReportDirectorySheet(bool setupMode, const QString& computer);
    void BuildReportShare(const QString& computer);

    // --- storage routines (storageroutines.cpp) ---
    // Paths in these routines are paths of the Exchange host; none is ever
    // looked up on this machine.
    // The distinct disk ids of the group's databases (0 and -1 skipped), in
    // database order; with all, then the log and system disk ids.
    void CollectDiskIds(const KVR_STORAGE_GROUP* group, int& count, std::vector<DWORD>& ids, BOOL all);
    // The same walk over the LUN roots (compared without case).
    void CollectLunNames(const KVR_STORAGE_GROUP* group, QStringList& names, BOOL all);
    // The group's LUN text for the trees: image 4 and "Invalid..." for an
    // invalid layout, else 1 and "<type> <root>, [<log root>], ...".
    void GetLunDescription(const KVR_STORAGE_GROUP* group, int& image, QString& text);
    // The full backup sets of the record (the engine's one grouping); any
    // number of sets. Returns the count.
    int GroupBackupSets(const KVR_EXCHANGE_INFO* info, int& setCount, std::vector<BackupSet>& sets);
    // FALSE and "Unknown" for id -1, no list or no such disk; else the root.
    BOOL GetDiskNameById(DWORD diskId, const KVR_DISK_LIST* disks, QString& name);
    // Moves a path from one disk root to another: the old root is replaced
    // once, at the front, compared without case. FALSE when the path does
    // not start with the old root, holds it a second time, or the result
    // would be longer than kMaxHostPath; out is then "".
    static constexpr int kMaxHostPath = 359;
    BOOL RerootPath(const QString& path, const QString& oldRoot, const QString& newRoot, QString& out);
    // Fills the LUN list with the host's disks; row data = disk index.
    void FillLunListBox(const KVR_DISK_LIST* disks, CVLDListBox* list, QString& firstRoot, BOOL showTags,
                        BOOL warnFewLuns);
    // " <root>;" for every other disk with the same disk id, in list order.
    void GetDiskGroupPeers(int diskIndex, const KVR_DISK_LIST* disks, QString& peers);
    // Before a backup: the Drevlin directories of the selected groups have
    // room for their logs. selected holds one flag per storage group
    // (missing = not selected); logCount gets the logs summed for the last
    // Drevlin LUN of its own (at most 0xFFFFFFFF). FALSE refuses (the
    // messages have been shown).
    BOOL CheckDrevlinFreeSpace(const std::vector<DWORD>& selected, DWORD& logCount, const KVR_EXCHANGE_INFO* info);
    // Before a restore: the temporary folder is usable and not on a LUN the
    // restore overwrites. Volumes are decided from the host's disk list
    // (the longest root the path lies under); without one, by drive.
    BOOL CheckRestoreTempPath(const KVR_STORAGE_GROUP* detail, const QString& tempFolder,
                              const KVR_DISK_LIST* disks = nullptr);
    // Before a restore: room for the logs. restoreKind 1 = point-in-time,
    // 0 = up-to-the-minute.
    BOOL CheckRestoreFreeSpace(const KVR_STORAGE_GROUP* detail, const QString& tempFolder, const QString& drevlinFile,
                               const KVR_LOG_LIST* logs, DWORD subsequentLogs, DWORD restoreKind);

    // --- shared services ---
    void RefreshViews(int which);
    void PumpMessages();
    void ShowReportFile(const QString& path);
    void WinHelp(DWORD id, UINT command = 1 /*HELP_CONTEXT*/);
    void SetConnectedTitle();

    // --- views and tabs ---
    int ActiveTabId() const;
    int ActivePaneId() const;
    void ActivateTab(int tabId);
    QWidget* GetTabObjectWindow(int id) const;
    CKovarinView* BackupView() const { return m_pBackupView; }
    CRestoreView* RestoreView() const { return m_pRestoreView; }
    CCmdRouter* Router() const { return m_pRouter; }

    // Commands that refuse while an operation runs; true when refused.
    bool RefuseWhileRunning(const QString& text);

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
    void createMenus();
    void createToolBar();
    void createClient();
    void showHelpForActive();
    bool clientStringRead(const QString& valueName, QString* value);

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

// The drive number (0..25) of a host path, or with a disk list the disk id
// of the storage-system disk it names (-1 for none, a local disk, or a null
// path, which is also reported).
int PathGetDriveNumber_UniqueID(const QString& path, const KVR_DISK_LIST* disks);
// The index of the disk whose root the path lies at or below (the longest
// such root, without case), -1 for none.
int FindDiskIndexForPath(const QString& path, const KVR_DISK_LIST* disks);

// The frame of the running program (null before it exists).
CMainFrame* AfxGetMainFrame();

// The client settings key and its values.
extern const char* const kClientKey;
