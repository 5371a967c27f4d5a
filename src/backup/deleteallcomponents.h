#pragma once
// Deleting backups by rule: the "Delete backups" dialog, its "Advanced
// Options" page, and the pure part they share with the deletion progress
// dialog (what a tree node stands for, the checks of the typed numbers and
// the deletion request built from the choices).
//
// The dialog asks the server what can be deleted, shows it as a tree of
// components with the snapshots of the selected node, and runs a preview or
// a deletion of the chosen rule in the progress dialog. Opened from the
// frame, the backup view and the restore view:
//
//     CDeleteAllComponents dlg(connection, parent);
//     dlg.SetExchangeInfo(info); // the caller keeps the record
//     dlg.DoModal();

#include "interfaces/ikvrserver.h"
#include "interfaces/kvrdelete.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrrequests.h"
#include "platform/classlib/propertysheet.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class CServerConnection;
class CStateListCtrl;
class CStateTreeCtrl;
class KvrImageList;
class QButtonGroup;
class QComboBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

// The frame's "Delete Backup" command: refused while an operation runs,
// then the dialog over a configuration record of its own.
void RunDeleteBackupsCommand(CServerConnection* connection, QWidget* parent);

// --- the pure part -----------------------------------------------------------

// Owning handles of the deletion records, released by their one routine.
struct KvrDeleteRequestRelease {
    void operator()(KVR_DELETE_REQUEST* p) const { FreeDeleteRequest(p); }
};
struct KvrDeleteBackupInfoRelease {
    void operator()(KVR_DELETE_BACKUP_INFO* p) const { FreeDeleteBackupInfo(p); }
};
struct KvrDiskListRelease {
    void operator()(KVR_DISK_LIST* p) const { FreeDiskList(p); }
};
using KvrDeleteRequestPtr = std::unique_ptr<KVR_DELETE_REQUEST, KvrDeleteRequestRelease>;
using KvrDeleteBackupInfoPtr = std::unique_ptr<KVR_DELETE_BACKUP_INFO, KvrDeleteBackupInfoRelease>;
using KvrDiskListPtr = std::unique_ptr<KVR_DISK_LIST, KvrDiskListRelease>;

// What a node of the component tree stands for. Indexes are plain ints
// (-1 = every one), so no index can stand for "all" or for another item.
struct KvrDeleteNode {
    enum class Kind { Root, GroupSet, GlobalDrevlin, RestoreOperation };
    enum class Part { Everything, Volumes, Logs, RestoreLogs, Drevlin, RestoreDrevlin };
    Kind kind = Kind::Root;
    Part part = Part::Everything;
    int set = -1;
    int group = -1;
    int volume = -1;
    int mgmt = -1; // management group of a list: 0 Standard, 1 Daily, 2 Weekly, 3 Monthly
    bool operator==(const KvrDeleteNode&) const = default;
};

// A storage group of the catalogue: its set and its place in the set.
struct KvrDeleteGroupRef {
    int set = 0;
    int group = 0;
    bool operator==(const KvrDeleteGroupRef&) const = default;
};

enum class KvrDeleteRule {
    KeepNewest = 0, // delete the oldest in excess of N
    All = 1,        // every backup of the management group
    OlderThan = 2,  // older than N days
};

// The choices of the dialog, as its controls hold them.
struct KvrDeleteChoices {
    bool restoreSnapshots = false; // the snapshots of LUNs created during restore
    KVR_DELETE_COMPONENT component = KVR_DELETE_BACKUP_SETS; // the component combo
    KvrDeleteRule rule = KvrDeleteRule::KeepNewest;
    QString countText = QStringLiteral("7");
    QString daysText = QStringLiteral("7");
    DWORD managementGroup = KVR_MGMT_STANDARD; // KVR_MGMT_GROUP, KVR_MGMT_ALL included
    bool deleteByGroups = false;
    bool retainUpToMinute = true;
    std::vector<KvrDeleteGroupRef> checked; // in list order
};

// The numbers a rule may carry: a count is a whole number 1..253, an age a
// finite number of days above 0. Anything else, "0", "abc", "-3", "nan" or
// "0.0", is refused rather than read as "keep none" or "older than 0 days".
constexpr int kKvrDeleteMaxCount = 253;
std::optional<int> KvrParseDeleteCount(const QString& text);
std::optional<double> KvrParseDeleteDays(const QString& text);

// What a request built from the choices is, or why there is none (the
// text to show; nothing goes to the server then).
struct KvrDeleteBuild {
    KvrDeleteRequestPtr request;
    KVR_DELETE_COMPONENT component = KVR_DELETE_BACKUP_SETS;
    QString refusal;
};

// The refusal for the typed numbers of the chosen rule, or empty.
QString KvrValidateDeleteNumbers(const KvrDeleteChoices& choices);
// Checks the choices (numbers first) and builds the request: one set per
// checked set in list order, each with its settings, its checked groups'
// names and their distinct database and log drives.
KvrDeleteBuild KvrBuildDeleteRequest(const KVR_EXCHANGE_INFO& exchange, const KVR_DELETE_BACKUP_INFO& backups,
                                     const KvrDeleteChoices& choices);
// The Yes/No questions a deletion of the request asks, in order; every
// one must be answered Yes. A request that may delete the newest backup of
// a group is confirmed twice: one by age with both questions here, one of
// every backup of a group when that rule is chosen and here.
std::vector<QString> KvrDeleteQuestions(const KVR_DELETE_REQUEST& request, KVR_DELETE_COMPONENT component);
// Asks them; true when every one was answered Yes.
bool KvrConfirmDeletion(const KVR_DELETE_REQUEST& request, KVR_DELETE_COMPONENT component);

// One row of the component list.
struct KvrDeleteListRow {
    QString snapshot;
    QString drive;
    QString groupName;
    int number = 0; // from 1 within its block
    bool operator==(const KvrDeleteListRow&) const = default;
};
// The rows the component list shows for a node.
std::vector<KvrDeleteListRow> KvrDeleteNodeRows(const KVR_DELETE_BACKUP_INFO& backups,
                                                const KVR_EXCHANGE_INFO* exchange, const KVR_DISK_LIST* disks,
                                                const KvrDeleteNode& node);
// The name of a management-group list (index 0 Standard .. 3 Monthly).
QString KvrDeleteListName(int mgmt);

// --- the windows --------------------------------------------------------------

namespace DeleteAllId {
constexpr int BackupsRadio = 1204;
constexpr int RestoreSnapshotsRadio = 1205;
constexpr int GroupList = 1206;
constexpr int DeleteButton = 1207;
constexpr int CloseButton = 1208;
constexpr int PreviewButton = 1209;
constexpr int ComponentCombo = 1210;
constexpr int MgmtCombo = 1211;
constexpr int KeepNewestRadio = 1212;
constexpr int CountCombo = 1213;
constexpr int RulesBox = 1215;
constexpr int AllRadio = 1095;
constexpr int OlderThanRadio = 1288;
constexpr int DaysCombo = 1289;
constexpr int Advanced = 1158;
constexpr int ShowHide = 1269;
constexpr int ComponentTree = 1177;
constexpr int ComponentList = 1155;
} // namespace DeleteAllId

// The "Advanced Options" page.
class CDeleteAdvancedOption : public CPropertyPage {
    Q_OBJECT
public:
    explicit CDeleteAdvancedOption(bool exchange55, QWidget* parent = nullptr);

    bool m_bDeleteByGroups = false;
    bool m_bRetainUpToMinute = true;
    bool m_bRetainEnabled = true;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    QCheckBox* RetainCheck() const { return m_chkRetain; }

private:
    QCheckBox* m_chkByGroups = nullptr;
    QCheckBox* m_chkRetain = nullptr;
};

class CDeleteAllComponents : public QDialog {
    Q_OBJECT
public:
    // Runs against the connection's server; the connection outlives the dialog.
    explicit CDeleteAllComponents(CServerConnection* connection, QWidget* parent = nullptr);
    ~CDeleteAllComponents() override;

    // The caller's configuration record (not copied, kept by the caller
    // until DoModal returns); without one the dialog loads nothing.
    void SetExchangeInfo(const KVR_EXCHANGE_INFO* info);
    // Initialises, loads and runs; "&Close" ends it with IDOK.
    int DoModal();

    // --- what the buttons do (public for tests) ---
    bool OnInitDialog();
    // Asks the server again; the choices stay as they are.
    void Load();
    void OnDelete();
    void OnPreview();
    void OnAdvanced();
    void OnShowHide();
    void OnBackupsRadio();
    void OnRestoreSnapshotsRadio();
    void OnRule(KvrDeleteRule rule);
    void OnComponentChanged();
    void OnMgmtChanged();
    // After the list has toggled a row's check.
    void OnGroupListClick(int row);
    void OnTreeSelChanged();

    // The choices as the controls hold them now.
    KvrDeleteChoices Choices() const;
    // The request of the last run (null before one).
    const KVR_DELETE_REQUEST* LastRequest() const { return m_pRequest.get(); }
    // The node an item of the tree stands for (the root for none).
    KvrDeleteNode NodeOf(const QTreeWidgetItem* item) const;
    // The tree's item for a node, null when it has none.
    QTreeWidgetItem* ItemOf(const KvrDeleteNode& node) const;

    CStateListCtrl* GroupList() const { return m_listGroups; }
    CStateTreeCtrl* ComponentTree() const { return m_tree; }
    CStateListCtrl* ComponentList() const { return m_listComponents; }
    QComboBox* ComponentCombo() const { return m_comboComponent; }
    QComboBox* MgmtCombo() const { return m_comboMgmt; }
    QComboBox* CountCombo() const { return m_comboCount; }
    QComboBox* DaysCombo() const { return m_comboDays; }
    QRadioButton* RuleRadio(KvrDeleteRule rule) const;
    QRadioButton* BackupsRadio() const { return m_radioBackups; }
    QRadioButton* RestoreSnapshotsRadio() const { return m_radioRestore; }
    QPushButton* DeleteButton() const { return m_btnDelete; }
    QPushButton* PreviewButton() const { return m_btnPreview; }
    QPushButton* CloseButton() const { return m_btnClose; }
    QPushButton* AdvancedButton() const { return m_btnAdvanced; }
    bool RetainEnabled() const { return m_bRetainEnabled; }
    bool RetainUpToMinute() const { return m_bRetainUpToMinute; }
    bool DeleteByGroups() const { return m_bDeleteByGroups; }

signals:
    // A preview or deletion dialog is about to run (tests drive it).
    void runStarting(bool preview);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void buildControls();
    void fillTree();
    void fillGroupList();
    void showNodeRows(const KvrDeleteNode& node);
    void setBackupTexts(bool backups);
    void enterBackupState(bool drevlinOnly);
    void enterRestoreSnapshotState();
    void setRetain(bool enabled, bool on);
    void setMgmtCombo(DWORD mgmt);
    void buildAndRun(bool preview);
    void run(bool preview);

    CServerConnection* m_pConn = nullptr;
    const KVR_EXCHANGE_INFO* m_pExchangeInfo = nullptr;
    KvrDeleteBackupInfoPtr m_pBackupInfo;
    KvrDiskListPtr m_pDiskList;
    KvrDeleteRequestPtr m_pRequest;
    KVR_DELETE_COMPONENT m_lastComponent = KVR_DELETE_BACKUP_SETS;
    bool m_bInitialised = false;
    bool m_bLoaded = false;
    bool m_bVssMode = false;
    bool m_bExchange55 = false;

    bool m_bRetainUpToMinute = true;
    bool m_bRetainEnabled = true;
    bool m_bDeleteByGroups = false;
    bool m_bComponentsShown = false;
    KvrDeleteRule m_rule = KvrDeleteRule::KeepNewest;
    std::vector<KvrDeleteGroupRef> m_rows; // the group list's rows

    std::unique_ptr<KvrImageList> m_images;
    QRadioButton* m_radioBackups = nullptr;
    QRadioButton* m_radioRestore = nullptr;
    CStateListCtrl* m_listGroups = nullptr;
    QComboBox* m_comboComponent = nullptr;
    QComboBox* m_comboMgmt = nullptr;
    QPushButton* m_btnAdvanced = nullptr;
    QGroupBox* m_boxRules = nullptr;
    QRadioButton* m_radioKeep = nullptr;
    QRadioButton* m_radioAll = nullptr;
    QRadioButton* m_radioOlder = nullptr;
    QComboBox* m_comboCount = nullptr;
    QComboBox* m_comboDays = nullptr;
    QPushButton* m_btnShowHide = nullptr;
    CStateTreeCtrl* m_tree = nullptr;
    CStateListCtrl* m_listComponents = nullptr;
    QPushButton* m_btnPreview = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnClose = nullptr;
    QWidget* m_componentsArea = nullptr;
};
