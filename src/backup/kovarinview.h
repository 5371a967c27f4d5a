#pragma once
// The Backup and Verification tab: the connected server's storage groups
// and databases in a check-box tree with their details beside it, and the
// operation controls that back up or verify the checked groups at once.
// The restore view derives from it and replaces the six virtual steps.

#include "backup/backuprequest.h"
#include "backup/exchangegrouptree.h"
#include "engine/backupsets.h"
#include "interfaces/kvrexchange.h"
#include "platform/classlib/cmdrouter.h"
#include "platform/classlib/ddx.h"
#include "ui/kvrimagelist.h"
#include "ui/resizableformview.h"
#include "ui/statectrls.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class CInfoDlg;
class CServerConnection;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QFrame;
class QKeyEvent;
class QMenu;
class QAbstractButton;

// Control ids of the backup form (template 101).
namespace KovarinViewId {
constexpr int Tree = 1000;
constexpr int Details = 1001;
constexpr int BackupNow = 1002;
constexpr int AdvancedOptions = 1003;
constexpr int VerifyServerLabel = 1013;
constexpr int Schedule = 1015;
constexpr int KeepCountLabel = 1025;
constexpr int VerifyAfterBackup = 1077;
constexpr int DeleteBackups = 1110;
constexpr int KeepCount = 1111;
constexpr int KeepDays = 1112;
constexpr int VerifyCount = 1113;
constexpr int VerifyCountLabel = 1115;
constexpr int VerifyServer = 1116;
constexpr int BackupMode = 1144;
constexpr int VerifyMode = 1146;
constexpr int Separator = 1147;
constexpr int MgmtGroupLabel = 1176;
constexpr int MgmtGroup = 1174;
constexpr int RunCommand = 1193;
constexpr int OptionsFrame = 1217;
constexpr int AfterOperationLabel = 1218;
constexpr int UpdateFarlink = 1222;
constexpr int TopLabel = 1248;
constexpr int OlderThan = 1284;
constexpr int InExcessOf = 1285;
constexpr int Icon = 132;
constexpr int DaysLabel = -1;
} // namespace KovarinViewId

// Commands of the view and its popup menu.
namespace KovarinViewCmd {
constexpr UINT Properties = 32775;
constexpr UINT Connect = 32785;
constexpr UINT Refresh = 32786;
constexpr UINT Select = 32803;
constexpr UINT Deselect = 32804;
constexpr UINT Toggle = 32807;
constexpr UINT DeleteBackupSets = 32808;
} // namespace KovarinViewCmd

class CKovarinView : public CResizableFormView, public CCmdTarget, public CDialogDX {
    Q_OBJECT
public:
    // The backup form (template 101) with the operation controls.
    explicit CKovarinView(CServerConnection* connection, QWidget* parent = nullptr);
    ~CKovarinView() override;

    // --- the six steps the restore view replaces ---
    virtual DWORD OnHelpHitTest(QPoint viewPos);
    virtual BOOL LoadTree();
    virtual void ShowItemDetails(DWORD itemData);
    virtual void InitControls();
    virtual void SetupAnchors();
    virtual void ShowContextMenu(QPoint globalPos);

    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitialUpdate() override;
    // The frame calls this when the view's tab becomes the current one.
    virtual void OnActivateView(BOOL activate);

    // Reloads the tree and the stored operation settings (F5, the frame).
    virtual void Refresh();
    // A verification sheet chose this computer: the field shows it.
    virtual void SetVerificationServer(const QString& computer);

    void DeleteAllTreeItems();
    void SetItemCheck(BOOL check, HTREEITEM item, DWORD itemData, BOOL propagate);
    void ApplyVolumeSetRule(BOOL check, HTREEITEM item, DWORD itemData);

    // --- commands (the operation controls and the menus) ---
    void OnBackupNow();
    void OnAdvancedOptions();
    void OnSchedule();
    void OnBackupMode();
    void OnVerifyMode();
    void OnDeleteClicked();
    void OnRuleDays();
    void OnRuleCount();
    void OnProperties();
    void OnConnect();
    void OnRefresh();
    void OnDeleteBackupSets();
    void OnSelect();
    void OnDeselect();
    void OnToggleSelection();

    // --- helpers of Backup Now ---
    // The request of the current choices; FALSE after a refusal, which has
    // shown its message.
    BOOL BuildBackupRequest(std::unique_ptr<KVR_BACKUP_REQUEST>& request, QString& computer, QString& program,
                            QString& arguments);
    // One flag per storage group of the record, in tree order; FALSE (with
    // "Data does not match!") when the tree and the record disagree.
    BOOL GetSelectedGroups(std::vector<DWORD>& selected, BOOL& anyChecked);
    // TRUE when a VLD disk refuses the operation (message shown).
    BOOL CheckVldDisks();
    // TRUE to go on past the partial-Farlink warning.
    BOOL WarnPartialFarlink(const std::vector<DWORD>& selected);

    // CCmdTarget: both walk the view's commands.
    bool OnCmdMsg(UINT id) override;
    bool OnUpdateCmdUI(CCmdUI& ui) override;
    // One command of the view: what it runs (nothing: known, but does
    // nothing here) and whether it is enabled now.
    struct ViewCommand {
        UINT id;
        std::function<void()> run;
        std::function<bool()> enabled;
    };
    virtual std::vector<ViewCommand> Commands();

    // --- state (the names the other areas and the tests read) ---
    CStateTreeCtrl* m_treeGroups = nullptr;
    CStateListCtrl* m_listDetails = nullptr;
    QComboBox* m_comboKeepCount = nullptr;
    QComboBox* m_comboKeepDays = nullptr;
    QComboBox* m_comboVerifyCount = nullptr;
    QComboBox* m_comboMgmtGroup = nullptr;
    QRadioButton* m_btnOlderThan = nullptr;
    QRadioButton* m_btnInExcessOf = nullptr;
    bool m_bDeleteBackups = true;
    bool m_bVerifyAfterBackup = true;
    bool m_bSkipTruncatedLogs = false;
    int m_nOperation = 0;  // 0 back up, 1 verify existing backups
    int m_nDeleteRule = 0; // KVR_RETAIN_BY_AGE / KVR_RETAIN_BY_COUNT
    QString m_strKeepCount = QStringLiteral("8");
    QString m_strKeepDays = QStringLiteral("8");
    QString m_strVerifyCount = QStringLiteral("5");
    QString m_strVerifyServer;
    bool m_bRunCommand = false;
    bool m_bUpdateFarlink = true;
    bool m_bRetainUpToMinute = true;
    bool m_bWarnRetainOff = true;
    bool m_bTreeLoaded = false;
    bool m_bHasOperationControls = true;
    KvrImageList m_imlItems;
    KvrImageList m_imlStates;
    CServerConnection* m_pConn = nullptr;
    KVR_EXCHANGE_INFO* m_pExchangeInfo = nullptr;
    KVR_DISK_LIST* m_pDiskList = nullptr;
    // The full backup sets of the record (any number; a run refuses more
    // than KVR_MAX_BACKUP_SETS selected ones).
    std::vector<BackupSet> m_lstBackupSets;
    int m_nBackupSets = 0;
    QPointer<CInfoDlg> m_pStatusDlg;
    std::vector<DWORD> m_pSelected;

    // The widgets of the form by id (null for an id the form lacks).
    QWidget* Control(int id) const { return GetDlgItem(Form(), id); }
    QPushButton* BackupNowButton() const { return m_btnBackupNow; }

    // Texts the view shows.
    static const char* const kRootText;      // "Microsoft Exchange Servers"
    static const char* const kAllServersText; // "All Servers"
    static const char* const kNotConnectedText;

protected:
    void followConnection();
    bool IsServerConnected() const;
    // Commands of the view in a popup menu ({0, nullptr}: a separator), each
    // enabled as the view's command states say.
    struct MenuEntry {
        UINT id;
        const char* text;
    };
    void AddMenuEntries(QMenu& menu, std::initializer_list<MenuEntry> entries);
    // The restore view's form (template 165): tree and details only; the
    // operation controls' values are not used.
    CKovarinView(UINT templateId, CServerConnection* connection, QWidget* parent);

    // The operation controls' enabled states for the current mode.
    void ApplyModeControlStates();
    void ApplyDeleteRuleStates();
    void FillMgmtGroupCombo(bool verifyMode);
    // Reads the stored operation settings into the members (clamped).
    void LoadStoredSettings();
    KvrBackupChoices CurrentChoices() const;
    KvrBackupEnvironment CurrentEnvironment() const;
    // The command after the operation from the run-command dialog; false
    // when the user cancelled it.
    bool AskRunCommand(QString& computer, QString& program, QString& arguments);
    // The values of accepted choices, for the form's next start.
    void WriteBackChoices(const KvrBackupChoices& choices, const KvrBackupNumbers& numbers);
    // The known server an "All Servers" item stands for, by its name; -1
    // for none.
    int KnownServerIndex(HTREEITEM item) const;
    void OnTreeClick(QPoint viewportPos);
    void OnTreeSelChanged();
    void contextMenuEvent(QContextMenuEvent* e) override;
    // What's-this mode: a click anywhere on the form asks the help hit test.
    bool event(QEvent* e) override;

    UINT m_nTemplateId = 101;
    HTREEITEM m_hRoot = nullptr;
    QPushButton* m_btnBackupNow = nullptr;
    QPushButton* m_btnAdvanced = nullptr;
    QPushButton* m_btnSchedule = nullptr;
    QCheckBox* m_chkDelete = nullptr;
    QCheckBox* m_chkVerify = nullptr;
    QCheckBox* m_chkRunCommand = nullptr;
    QCheckBox* m_chkFarlink = nullptr;
    QRadioButton* m_radBackup = nullptr;
    QRadioButton* m_radVerify = nullptr;
    QLineEdit* m_editVerifyServer = nullptr;
    QLabel* m_lblTop = nullptr;

    // While a step of the view holds tree items or the record across a
    // modal window, a reload waits and runs once the step has ended; one
    // asked for during a load is answered by that load.
    class BusyScope {
    public:
        explicit BusyScope(CKovarinView* view, bool answersReloads = false);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CKovarinView* m_view;
        bool m_bAnswers;
    };
    int m_nBusy = 0;
    bool m_bReloadPending = false;
    virtual void RunPendingReload();

private:
    bool m_bNotConnectedPending = false;
    void InsertKnownServers();
    // Without a server the tree says so and keeps only the known servers.
    void ShowNotConnected();
    // The record, its disk list and its backup sets, released together.
    void ReleaseRecord();
    // The Exchange 5.5 texts and geometry are applied once, however often
    // the first load is tried.
    bool m_bExchange55Applied = false;

    // While the focus is in the form, Alt and a control's letter act on that
    // control at once, before the menu bar sees the key, as in a dialog.
    class FormMnemonics;
    FormMnemonics* m_pMnemonics = nullptr;
    bool HandleFormMnemonic(QWidget* focus, QKeyEvent* e);
    static void DropWindowMnemonic(QAbstractButton* button);

    // The selection of the tree; false when the tree and the record differ.
    bool CollectSelection(std::vector<DWORD>& selected, bool& anyChecked) const;
    // The shared rules over the tree, the record and its backup sets.
    CExchangeGroupTree Groups() const;
    void createForm();
    void createOperationControls();
};
