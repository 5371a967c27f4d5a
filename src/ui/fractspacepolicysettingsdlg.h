#pragma once
// "Policy Settings": the default policy and each storage volume's policy in
// a tree of hosts, volumes and LUNs; edits one policy at a time, removes
// hosts and volumes from the service's list, stores through the sheet.

#include "interfaces/kvrfractspace.h"
#include "platform/classlib/propertysheet.h"

class CFractSpacePropertySheet;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class CFractSpacePolicySettingsDlg : public CPropertyPage {
    Q_OBJECT
public:
    static constexpr DWORD kHelpId = 131602;
    // What a tree item stands for (its image).
    enum ItemKind { Root = 0, DefaultPolicy = 1, Host = 2, Volume = 3, Lun = 4 };
    static constexpr int kKindRole = Qt::UserRole;
    static constexpr int kNameRole = Qt::UserRole + 1; // the record's name, as the service spells it

    explicit CFractSpacePolicySettingsDlg(CFractSpacePropertySheet* sheet);

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // The sheet's Apply: validates, then stores; FALSE keeps the page as it is.
    BOOL ValidateAndApply();
    BOOL ValidatePolicy();
    // Writes the fields into the policy being edited and stores; S_OK
    // without a store when nothing is being edited.
    HRESULT SaveAndStore();
    // The sheet read a new record: the fields follow it unless edited.
    void OnSettingsReplaced();

    void BuildPolicyTree();
    void SelectDefaultPolicy();
    void ShowPolicy(const KVR_FS_POLICY& policy);
    // The fields into the policy, its reserved word left as it was.
    bool SavePolicy(KVR_FS_POLICY& policy);
    // In the sheet's current record, by exact names; first match.
    KVR_FS_VOLUME* FindVolume(const QString& host, const QString& volume) const;
    // The policy the fields edit now: the default one, or the selected
    // volume's when a policy applies to it; null for anything else.
    KVR_FS_POLICY* EditedPolicy() const;

    // Delete is offered for hosts and volumes (and refused for the default
    // policy); never for the root or a LUN.
    static bool CanDelete(const QTreeWidgetItem* item);
    // The Delete command on an item, confirmations included.
    void DeleteTreeItem(QTreeWidgetItem* item);
    bool DeleteHost(const QString& host);
    bool DeleteVolume(const QString& host, const QString& volume);

    QTreeWidget* m_pTree = nullptr;
    QCheckBox* m_pAutoDelete = nullptr;      // 1307
    QLineEdit* m_pDeleteTrigger = nullptr;   // 1309
    QLineEdit* m_pRetain = nullptr;          // 1306
    QLineEdit* m_pDisableTrigger = nullptr;  // 1313
    QCheckBox* m_pApplyDefault = nullptr;    // 1311
    QLabel* m_pDefaultStatic = nullptr;      // 1326
    QTreeWidgetItem* m_pDefaultItem = nullptr;

    bool m_bAutoDelete = false;
    int m_nDeleteTrigger = 0;
    int m_nRetain = 0;
    int m_nDisableTrigger = 0;
    bool m_bApplyDefault = false;
    bool m_bChanged = false;
    QString m_strSelectedVolume = QStringLiteral("Default");
    QString m_strSelectedHost = QStringLiteral("Default");
    bool m_bDefaultSelected = false;

private:
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onContextMenu(const QPoint& pos);
    void onEdited();
    void onAutoDeleteClicked();
    void onApplyDefaultClicked();
    // Settles the edits of the object being left; false keeps it selected.
    bool settlePreviousEdits();
    void enablePolicyControls(bool on);
    void enableAutoDeleteControls(bool on);
    void selectQuietly(QTreeWidgetItem* item);
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, ItemKind kind, const QString& name);

    CFractSpacePropertySheet* m_pSheet;
    QList<QWidget*> m_autoDeleteControls;
    QList<QWidget*> m_policyControls;
    bool m_bBuilt = false;
    bool m_bSelecting = false;
};
