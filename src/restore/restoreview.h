#pragma once
// The Restore tab: the backups the server finds for an Exchange server, by
// storage group, with the selected backup's details and its databases as
// check boxes, and the options Restore and Test Restore run with. It shares
// the backup view's tree, details list, images and anchoring, on a form of
// its own without the backup options.

#include "backup/kovarinview.h"
#include "interfaces/kvrcatalogue.h"
#include "restore/restorerequest.h"

#include <QString>

class QShortcut;

// Control ids of the restore form (template 165).
namespace RestoreViewId {
constexpr int Tree = 1000;
constexpr int Details = 1001;
constexpr int FrameLine = 1004;
constexpr int TempFolderLabel = 1005;
constexpr int VerifyServerLabel = 1013;
constexpr int InfoIcon = 1025;
constexpr int Mount = 1052;
constexpr int Restore = 1055;
constexpr int SelectedBackup = 1073;
constexpr int TempFolder = 1075;
constexpr int VerifyServer = 1116;
constexpr int TestRestore = 1119;
constexpr int SelectedLabel = 1133;
constexpr int KeepTempFiles = 1143;
constexpr int UpToTheMinute = 1221;
constexpr int PointInTime = 1222;
constexpr int Instruction = 1247;
constexpr int VerifyLogSequence = 1279;
constexpr int Exhaustive = 1280;
constexpr int Icon = 132;
} // namespace RestoreViewId

// Commands of the restore view, its popup menu and its keys.
namespace RestoreViewCmd {
constexpr UINT Properties = 32775;
constexpr UINT DeleteBackup = 32782;
constexpr UINT Refresh = 32786;
constexpr UINT ShowHistory = 32792;     // Alt+Shift+H
constexpr UINT ToggleOverride = 32793;  // Alt+Shift+9
constexpr UINT ForceUpToMinute = 32794; // Alt+Shift+P
constexpr UINT Select = 32803;
constexpr UINT Deselect = 32804;
constexpr UINT Toggle = 32807;
constexpr UINT DeleteBackupSets = 32808;
constexpr UINT AnotherServer = 32812;   // Alt+Shift+R
constexpr UINT ChangeMgmtGroup = 32814;
} // namespace RestoreViewCmd

// State images of the database rows.
namespace RestoreRowState {
constexpr int Unchecked = 2;
constexpr int Checked = 3;
constexpr int Fixed = 4; // checked; a click does not change it
} // namespace RestoreRowState

// Item data of a details row that stands for a database.
constexpr quintptr KVR_DATABASE_ROW_DATA = 0xFFFF0000;

class CRestoreView : public CKovarinView {
    Q_OBJECT
public:
    explicit CRestoreView(CServerConnection* connection, QWidget* parent = nullptr);
    ~CRestoreView() override;

    // --- the base's steps ---
    DWORD OnHelpHitTest(QPoint viewPos) override;
    BOOL LoadTree() override;
    void ShowItemDetails(DWORD itemData) override;
    void InitControls() override;
    void SetupAnchors() override;
    void ShowContextMenu(QPoint globalPos) override;

    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitialUpdate() override;
    void OnActivateView(BOOL activate) override;
    // The frame's reload (and F5, and the history command): the catalogue
    // of m_strLoadServer again; nothing without one.
    void Refresh() override;
    // The verification computer the settings sheet chose (field 1116).
    void SetVerificationServer(const QString& computer) override;

    // --- the tree and the details ---
    // Loads the catalogue into m_pDrevlinInfo; false when none came.
    bool LoadBackupSets();
    void OnSelectBackup();
    void OnTreeSelChanged();
    void LoadBackupDetails(const QString& drevlinFile, bool pointInTimeOnly, DWORD itemData);
    void OnDetailsClick();
    void DisablePointInTime(bool disable);
    void SetPointInTimeOnly(bool pointInTimeOnly);
    void OnVerifyLogSequenceClicked();

    // --- commands ---
    void OnRestore();
    void OnTestRestore();
    void OnDeleteBackup();
    void OnChangeManagementGroup();
    void OnDeleteBackupSets();
    void OnRestoreFromAnotherServer();
    void OnRefreshCommand();
    void OnShowHistory();
    void OnToggleVerifyOverride();
    void OnForceUpToTheMinute();

    std::vector<ViewCommand> Commands() override;

    // The entry an item of the tree stands for; null for the server and
    // group items, and for an item of a catalogue no longer listed.
    const KvrBackupItem* ItemOf(DWORD itemData) const { return m_items.Find(itemData); }
    const KvrBackupItemTable& Items() const { return m_items; }
    // The database rows of the details list, in list order.
    std::vector<KvrDatabaseRow> DatabaseRows() const;
    // The selected backup as the request builder takes it.
    KvrSelectedBackup SelectedBackup() const;
    KvrRestoreEnvironment Environment() const;

    // --- state (the names the other areas and the tests read) ---
    QString m_strSelectedBackup;
    QString m_strTempFolder;
    int m_nRestoreType = 0; // 0 up-to-the-minute, 1 point-in-time
    QString m_strVerificationServer;
    bool m_bKeepTempFiles = false;
    bool m_bMountAfterRestore = true;
    bool m_bVerifyLogSequence = true;
    bool m_bExhaustiveVerify = true;
    QString m_strDrevlinFile;
    bool m_bNeedsVerification = false;
    // The server whose backups the view shows.
    QString m_strLoadServer;
    bool m_bPartialRestore = false;
    KVR_DREVLIN_INFO* m_pDrevlinInfo = nullptr;
    KVR_STORAGE_GROUP* m_pBackupDetail = nullptr;
    KVR_LOG_LIST* m_pLogList = nullptr;
    KVR_LOG_FOLDER_LIST* m_pLogFolderList = nullptr;
    QString m_strSnapshotName;
    DWORD m_nSubsequentLogs = 0;
    bool m_bShowHistory = false;
    QString m_strOtherDrevlinDir;
    bool m_bAllowSourcePrompt = false;
    // The program's modes (command-line switches); the frame sets them.
    bool m_bRestoreArchiveMode = false;
    bool m_bMailboxRestoreMode = false;

    static const char* const kInstructionText;
    static const char* const kInstructionText55;

private:
    // A reload put off by a step that held tree items or records: without
    // a server the catalogue goes instead.
    void RunPendingReload() override;

    void createRestoreControls();
    // The selected backup and its detail records, forgotten together.
    void ForgetSelection();
    void ReleaseDetail();
    void ClearTree();
    // Without a server: the tree and the catalogue go, to load again on
    // the next activation.
    void DropCatalogue();
    void ShowSelection();
    // Whether the point-in-time choice may change with the databases.
    bool InSourceMode() const { return m_bRestoreArchiveMode || m_bMailboxRestoreMode; }
    const KVR_DREVLIN_BACKUP* BackupOf(const KvrBackupItem* item) const;
    // Refuses a command while an operation runs; true when refused.
    bool RefuseWhileRunning(const char* text);
    bool StatusDialogBusy() const;
    // The options of the form as a request takes them.
    KvrRestoreChoices RestoreChoices(bool test) const;
    // The request of the choices in a new status dialog, which replaces the
    // previous one.
    void StartStatusDialog(const KvrRestoreChoices& choices, const KvrRestoreEnvironment& env);
    // The delete and change commands up to the record; null after a refusal.
    KVR_SNAPSHOT_BACKUP_INFO* SnapshotInfoForCommand(bool change, HTREEITEM& item, const KvrBackupItem*& entry);
    void addDetailRow(const QString& label, const QString& value, quintptr data = 0, int state = 0);
    void applyControlModes();

    KvrBackupItemTable m_items;
    // The catalogue the selected backup came from (0: none selected).
    quint64 m_nSelectedCatalogue = 0;
    quint32 m_nSelectedVerifyState = KVR_VERIFY_NONE;
    // The connected server when the backup was chosen.
    QString m_strSelectedServer;
    bool m_bModesApplied = false;
    // The archive and mailbox-recovery modes load the first catalogue from
    // a posted call.
    bool m_bActivationPosted = false;
    bool m_bInPostedActivation = false;

    QLabel* m_lblInstruction = nullptr;
    QLineEdit* m_editSelected = nullptr;
    QLineEdit* m_editTempFolder = nullptr;
    QLabel* m_lblTempFolder = nullptr;
    QRadioButton* m_radUpToMinute = nullptr;
    QRadioButton* m_radPointInTime = nullptr;
    QCheckBox* m_chkVerifyLogs = nullptr;
    QCheckBox* m_chkExhaustive = nullptr;
    QCheckBox* m_chkKeepFiles = nullptr;
    QCheckBox* m_chkMount = nullptr;
    QLineEdit* m_editVerification = nullptr;
    QPushButton* m_btnRestore = nullptr;
    QPushButton* m_btnTestRestore = nullptr;
};
