/*
 * Edits one policy at a time, either the default one or that of a volume picked in the tree.
 * Selecting an item copies its policy into the fields, and a save takes the fields back through
 * ValidatePolicy and SavePolicy into the sheet's record, which the sheet then stores. The page
 * remembers the edited object by host and volume name and finds its policy through EditedPolicy,
 * as the record can be replaced. m_bChanged marks edits not yet stored, and m_bSelecting silences
 * the selection handler while the code itself changes the tree.
 */
#include "ui/fractspacepolicysettingsdlg.h"

#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "ui/fractspacefilersettingsdlg.h"
#include "ui/fractspacepropertysheet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedLayout>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Stands in both names while the default policy is selected. What decides is m_bDefaultSelected,
// so a host or volume that really bears this name is still told apart.
const QString kDefaultName = QStringLiteral("Default");
constexpr int kRetainMax = 256;

// Blank or unreadable text gives 0, which lies below every range ValidatePolicy tests, so it is
// refused there without a case of its own.
int NumberIn(const QLineEdit* edit)
{
    bool ok = false;
    const int n = edit->text().trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

CFractSpacePolicySettingsDlg::CFractSpacePolicySettingsDlg(CFractSpacePropertySheet* sheet)
    : CPropertyPage(QStringLiteral("Policy Settings"), kHelpId), m_pSheet(sheet)
{
    setObjectName(QStringLiteral("page530"));
    m_pTree = new QTreeWidget(this);
    m_pTree->setObjectName(QStringLiteral("tree1316"));
    m_pTree->setHeaderHidden(true);
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pTree->setMinimumWidth(200);

    m_pAutoDelete = new QCheckBox(
        QStringLiteral("&Delete backups that include LUNs which have less than 100% overwrite reservation."), this);
    m_pAutoDelete->setObjectName(QStringLiteral("check1307"));
    auto makeEdit = [this](const char* name, int max) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMaximumWidth(60);
        // This only limits the digits: 99 allows two and 256 allows three. A typed 300 still fits,
        // so the range checks are needed as well.
        edit->setMaxLength(max > 99 ? 3 : 2);
        return edit;
    };
    m_pDeleteTrigger = makeEdit("edit1309", 99);
    m_pRetain = makeEdit("edit1306", kRetainMax);
    m_pDisableTrigger = makeEdit("edit1313", 99);

    auto* deleteGroup = new QGroupBox(QStringLiteral("Automatic deletion of backups"), this);
    deleteGroup->setObjectName(QStringLiteral("group1305"));
    auto* triggerLabel = new QLabel(QStringLiteral("&Trigger point for overwrite reserve utilization"), this);
    // The buddy gets the focus when the label's mnemonic is pressed. The letters D, T, U, P and S
    // are each used once on this page, and a new control needs another one.
    triggerLabel->setBuddy(m_pDeleteTrigger);
    auto* percent1 = new QLabel(QStringLiteral("%"), this);
    auto* retainLabel = new QLabel(QStringLiteral("N&umber of most recent backups to retain"), this);
    retainLabel->setBuddy(m_pRetain);
    auto* dg = new QGridLayout(deleteGroup);
    dg->addWidget(m_pAutoDelete, 0, 0, 1, 3);
    dg->addWidget(triggerLabel, 1, 0);
    dg->addWidget(m_pDeleteTrigger, 1, 1);
    dg->addWidget(percent1, 1, 2);
    dg->addWidget(retainLabel, 2, 0);
    dg->addWidget(m_pRetain, 2, 1);
    dg->setColumnStretch(0, 1);
    m_autoDeleteControls = {deleteGroup, m_pDeleteTrigger, triggerLabel, m_pRetain, retainLabel, percent1};

    auto* dismountGroup = new QGroupBox(QStringLiteral("Automatically dismount databases"), this);
    dismountGroup->setObjectName(QStringLiteral("group1308"));
    auto* dismountText = new QLabel(QStringLiteral("Dismount databases and transaction logs that are located on LUNs "
                                                   "that have less than 100 % overwrite reservation."),
                                    this);
    dismountText->setWordWrap(true);
    auto* dismountLabel = new QLabel(QStringLiteral("Trigger &point for overwrite reserve utilization"), this);
    dismountLabel->setBuddy(m_pDisableTrigger);
    auto* percent2 = new QLabel(QStringLiteral("%"), this);
    auto* mg = new QGridLayout(dismountGroup);
    mg->addWidget(dismountText, 0, 0, 1, 3);
    mg->addWidget(dismountLabel, 1, 0);
    mg->addWidget(m_pDisableTrigger, 1, 1);
    mg->addWidget(percent2, 1, 2);
    mg->setColumnStretch(0, 1);

    m_pApplyDefault = new QCheckBox(QStringLiteral("Apply default policy to &selected object in the left window"), this);
    m_pApplyDefault->setObjectName(QStringLiteral("check1311"));
    // The default policy's own title takes the place of the check box.
    m_pDefaultStatic = new QLabel(QStringLiteral("Configure Default Policy"), this);
    m_pDefaultStatic->setObjectName(QStringLiteral("static1326"));
    auto* swap = new QStackedLayout;
    swap->addWidget(m_pApplyDefault);
    swap->addWidget(m_pDefaultStatic);
    // With StackAll the layout hides neither widget, so which of the two is seen depends on the
    // setVisible calls in SelectDefaultPolicy and onCurrentItemChanged. Those calls have to stay
    // in pairs.
    swap->setStackingMode(QStackedLayout::StackAll);

    auto* right = new QVBoxLayout;
    right->addLayout(swap);
    right->addWidget(deleteGroup);
    right->addWidget(dismountGroup);
    right->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_pTree, 2);
    layout->addLayout(right, 3);

    // The tree is not in this list, so another object can still be picked while the fields are
    // disabled.
    m_policyControls = {m_pAutoDelete, m_pDeleteTrigger, m_pRetain, m_pDisableTrigger, m_pApplyDefault,
                        deleteGroup, dismountGroup, triggerLabel, retainLabel, percent1, percent2,
                        dismountLabel, dismountText};

    connect(m_pTree, &QTreeWidget::currentItemChanged, this, &CFractSpacePolicySettingsDlg::onCurrentItemChanged);
    connect(m_pTree, &QTreeWidget::customContextMenuRequested, this, &CFractSpacePolicySettingsDlg::onContextMenu);
    // Only what the user types counts as a change, not the fields being shown.
    for (QLineEdit* e : {m_pDeleteTrigger, m_pRetain, m_pDisableTrigger})
        connect(e, &QLineEdit::textEdited, this, &CFractSpacePolicySettingsDlg::onEdited);
    // Unlike toggled, clicked is not sent when setChecked is called from code, so loading a policy
    // into the boxes does not count as an edit.
    connect(m_pAutoDelete, &QCheckBox::clicked, this, &CFractSpacePolicySettingsDlg::onAutoDeleteClicked);
    connect(m_pApplyDefault, &QCheckBox::clicked, this, &CFractSpacePolicySettingsDlg::onApplyDefaultClicked);
}

void CFractSpacePolicySettingsDlg::DoDataExchange(CDataExchange* pDX)
{
    // An empty page (no record) has nothing to exchange or to refuse.
    if (!m_bBuilt)
        return;
    DDX_Check(pDX, m_pAutoDelete, m_bAutoDelete);
    DDX_Text(pDX, m_pDeleteTrigger, m_nDeleteTrigger);
    // Each range check follows the exchange of its own field, so that on a save it tests the
    // number just read and not the one from before.
    DDV_MinMaxInt(pDX, m_nDeleteTrigger, 1, 99);
    DDX_Text(pDX, m_pRetain, m_nRetain);
    DDV_MinMaxInt(pDX, m_nRetain, 1, kRetainMax);
    DDX_Text(pDX, m_pDisableTrigger, m_nDisableTrigger);
    DDV_MinMaxInt(pDX, m_nDisableTrigger, 1, 99);
    DDX_Check(pDX, m_pApplyDefault, m_bApplyDefault);
}

BOOL CFractSpacePolicySettingsDlg::OnInitDialog()
{
    m_bChanged = false;
    SetModified(0);
    if (!m_pSheet || !m_pSheet->Settings()) {
        enablePolicyControls(false);
        m_pTree->setEnabled(false);
        ShowServiceUnreachable();
        return TRUE_;
    }
    m_pTree->setEnabled(true);
    // Must be set before the default policy is shown, because DoDataExchange does nothing until
    // then and the fields would stay blank.
    m_bBuilt = true;
    BuildPolicyTree();
    SelectDefaultPolicy();
    return TRUE_;
}

QTreeWidgetItem* CFractSpacePolicySettingsDlg::addItem(QTreeWidgetItem* parent, ItemKind kind, const QString& name)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pTree);
    item->setText(0, VisibleText(name));
    item->setData(0, kKindRole, int(kind));
    // Lookups and deletions use this name, as the shown text has passed through VisibleText and
    // may no longer equal the name in the record.
    item->setData(0, kNameRole, name);
    QStyle::StandardPixmap icon = QStyle::SP_DirIcon;
    switch (kind) {
    case Root: icon = QStyle::SP_DirHomeIcon; break;
    case DefaultPolicy: icon = QStyle::SP_FileDialogDetailedView; break;
    case Host: icon = QStyle::SP_ComputerIcon; break;
    case Volume: icon = QStyle::SP_DriveHDIcon; break;
    case Lun: icon = QStyle::SP_DriveNetIcon; break;
    }
    item->setIcon(0, style()->standardIcon(icon));
    return item;
}

void CFractSpacePolicySettingsDlg::BuildPolicyTree()
{
    // Clearing and refilling the tree can change the current item. Without the guard the handler
    // would run on a half-built tree and could ask about edits.
    const bool was = std::exchange(m_bSelecting, true);
    m_pTree->clear();
    // clear() deletes the items, so the old pointer must not outlive it.
    m_pDefaultItem = nullptr;
    const FractSpaceSettingsPtr settings = m_pSheet ? m_pSheet->Settings() : nullptr;
    QTreeWidgetItem* root = addItem(nullptr, Root, QStringLiteral("Host"));
    m_pDefaultItem = addItem(root, DefaultPolicy, QStringLiteral("Default Policy"));
    if (settings) {
        for (const KVR_FS_HOST& host : settings->hosts) {
            QTreeWidgetItem* hostItem = addItem(root, Host, host.name);
            for (const KVR_FS_VOLUME& volume : host.volumes) {
                QTreeWidgetItem* volumeItem = addItem(hostItem, Volume, volume.name);
                for (const KVR_FS_LUN& lun : volume.luns) {
                    const QString text = JoinMountPoints(lun);
                    if (!text.isEmpty())
                        addItem(volumeItem, Lun, text);
                }
                volumeItem->setExpanded(true);
            }
            hostItem->setExpanded(true);
        }
    }
    root->setExpanded(true);
    m_bSelecting = was;
}

void CFractSpacePolicySettingsDlg::selectQuietly(QTreeWidgetItem* item)
{
    // The former value is put back afterwards, not plain false, so that a call made inside another
    // guarded step leaves that guard up.
    const bool was = std::exchange(m_bSelecting, true);
    m_pTree->setCurrentItem(item);
    m_bSelecting = was;
}

// Since the selection is made quietly, the handler does not run, and this method sets the names,
// the flag, the fields and the title itself. It neither asks about edits nor clears m_bChanged, so
// callers settle those first.
void CFractSpacePolicySettingsDlg::SelectDefaultPolicy()
{
    selectQuietly(m_pDefaultItem);
    m_strSelectedVolume = kDefaultName;
    m_strSelectedHost = kDefaultName;
    m_bDefaultSelected = true;
    if (const FractSpaceSettingsPtr settings = m_pSheet ? m_pSheet->Settings() : nullptr)
        ShowPolicy(settings->defaultPolicy);
    enablePolicyControls(true);
    enableAutoDeleteControls(m_bAutoDelete);
    m_pApplyDefault->setVisible(false);
    m_pDefaultStatic->setVisible(true);
}

void CFractSpacePolicySettingsDlg::ShowPolicy(const KVR_FS_POLICY& policy)
{
    m_bAutoDelete = policy.enableAutoDelete;
    m_nDeleteTrigger = int(policy.deleteTriggerPercent);
    m_nRetain = int(policy.backupsToRetain);
    m_nDisableTrigger = int(policy.disableDatabaseTriggerPercent);
    // Every exchanged member goes to its control here, not just the four set above.
    // m_bApplyDefault is among them, so a caller that changes it must do so before calling
    // ShowPolicy.
    UpdateData(0);
    enableAutoDeleteControls(m_bAutoDelete);
}

bool CFractSpacePolicySettingsDlg::SavePolicy(KVR_FS_POLICY& policy)
{
    // The fields are read and checked as a whole before the policy is touched, so a refused number
    // leaves the record as it was.
    if (!UpdateData(TRUE_))
        return false;
    policy.enableAutoDelete = m_bAutoDelete;
    policy.deleteTriggerPercent = DWORD(m_nDeleteTrigger);
    policy.backupsToRetain = DWORD(m_nRetain);
    policy.disableDatabaseTriggerPercent = DWORD(m_nDisableTrigger);
    return true;
}

// The result points into the sheet's record, so writing through it changes that record. If two
// hosts share a name and the first lacks the volume, the search goes on to the second. The state
// is not tested, so an entry marked deleted is still found.
KVR_FS_VOLUME* CFractSpacePolicySettingsDlg::FindVolume(const QString& host, const QString& volume) const
{
    const FractSpaceSettingsPtr settings = m_pSheet ? m_pSheet->Settings() : nullptr;
    if (!settings)
        return nullptr;
    for (KVR_FS_HOST& h : settings->hosts) {
        if (h.name != host)
            continue;
        for (KVR_FS_VOLUME& v : h.volumes)
            if (v.name == volume)
                return &v;
    }
    return nullptr;
}

KVR_FS_POLICY* CFractSpacePolicySettingsDlg::EditedPolicy() const
{
    const FractSpaceSettingsPtr settings = m_pSheet ? m_pSheet->Settings() : nullptr;
    if (!settings)
        return nullptr;
    if (m_bDefaultSelected)
        return &settings->defaultPolicy;
    // Looked up in the record as it is now: a reload may have replaced it.
    KVR_FS_VOLUME* volume = FindVolume(m_strSelectedHost, m_strSelectedVolume);
    return volume && volume->policyApplies == 1 ? &volume->policy : nullptr;
}

void CFractSpacePolicySettingsDlg::enablePolicyControls(bool on)
{
    for (QWidget* w : std::as_const(m_policyControls))
        w->setEnabled(on);
}

void CFractSpacePolicySettingsDlg::enableAutoDeleteControls(bool on)
{
    if (!m_pAutoDelete->isEnabled())
        return;
    for (QWidget* w : std::as_const(m_autoDeleteControls))
        w->setEnabled(on);
}

// Has to run before the selected names and m_bDefaultSelected change, because EditedPolicy and the
// question both take the object being left from them. Returns true when there was nothing to
// settle, when the user drops the edits, or when they were written and handed over for storing.
bool CFractSpacePolicySettingsDlg::settlePreviousEdits()
{
    KVR_FS_POLICY* policy = m_bChanged ? EditedPolicy() : nullptr;
    // Cleared early, so that answering No or having no policy to write drops the edits. It is set
    // again below if the fields are refused.
    m_bChanged = false;
    if (!policy)
        return true;
    const QString what = m_bDefaultSelected
        ? QStringLiteral("the default policy")
        : QStringLiteral("volume %1 of host %2").arg(m_strSelectedVolume, m_strSelectedHost);
    const QString question =
        QStringLiteral("The policy of %1 has been changed.\n\nDo you want to store the changes?").arg(what);
    if (KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        SetModified(0);
        return true;
    }
    if (!ValidatePolicy() || !SavePolicy(*policy)) {
        m_bChanged = true;
        return false;
    }
    // No result is looked at here, unlike in SaveAndStore, so the selection moves on without
    // knowing how the store ended.
    m_pSheet->PostStore();
    SetModified(0);
    return true;
}

void CFractSpacePolicySettingsDlg::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (m_bSelecting || !current || !m_bBuilt)
        return;
    if (!settlePreviousEdits()) {
        // The user stays on the object whose edits did not pass.
        selectQuietly(previous);
        return;
    }
    // The tick belongs to the object just left and must not carry over to the next. The member is
    // reset along with the box, since ShowPolicy would otherwise put the old tick back.
    m_bApplyDefault = false;
    m_pApplyDefault->setChecked(false);
    m_bDefaultSelected = false;
    m_pDefaultStatic->setVisible(false);
    m_pApplyDefault->setVisible(true);
    switch (current->data(0, kKindRole).toInt()) {
    case DefaultPolicy:
        enablePolicyControls(true);
        SelectDefaultPolicy();
        return;
    case Root:
    case Host:
        // Nothing is edited while the root or a host is selected.
        m_strSelectedVolume.clear();
        // With both names cleared, EditedPolicy no longer leads to the volume selected before, so
        // an Apply now writes nothing to it.
        m_strSelectedHost.clear();
        enablePolicyControls(false);
        return;
    case Volume:
    case Lun: {
        // Policies are kept per volume, so a LUN item stands for its parent volume and edits made
        // there apply to all LUNs of that volume.
        QTreeWidgetItem* volumeItem = current->data(0, kKindRole).toInt() == Lun ? current->parent() : current;
        QTreeWidgetItem* hostItem = volumeItem ? volumeItem->parent() : nullptr;
        if (!hostItem)
            return;
        m_strSelectedVolume = volumeItem->data(0, kNameRole).toString();
        m_strSelectedHost = hostItem->data(0, kNameRole).toString();
        KVR_FS_VOLUME* volume = FindVolume(m_strSelectedHost, m_strSelectedVolume);
        // The same test as in EditedPolicy. If the two differed, the fields could be open for a
        // policy that is never written, or closed for one that is.
        if (volume && volume->policyApplies == 1) {
            enablePolicyControls(true);
            ShowPolicy(volume->policy);
        } else {
            // The fields are only disabled and keep the numbers of the policy shown last, which
            // are not this volume's.
            enablePolicyControls(false);
        }
        return;
    }
    default: enablePolicyControls(false); return;
    }
}

void CFractSpacePolicySettingsDlg::onEdited()
{
    m_bChanged = true;
    SetModified(TRUE_);
}

void CFractSpacePolicySettingsDlg::onAutoDeleteClicked()
{
    m_bChanged = true;
    SetModified(TRUE_);
    // Read straight from the box, because UpdateData would also range-check numbers the user may
    // not have finished typing.
    m_bAutoDelete = m_pAutoDelete->isChecked();
    enableAutoDeleteControls(m_bAutoDelete);
}

void CFractSpacePolicySettingsDlg::onApplyDefaultClicked()
{
    m_bChanged = true;
    SetModified(TRUE_);
    // Must come before ShowPolicy, which writes this member back to the box and would otherwise
    // undo the click.
    m_bApplyDefault = m_pApplyDefault->isChecked();
    enablePolicyControls(true);
    const FractSpaceSettingsPtr settings = m_pSheet ? m_pSheet->Settings() : nullptr;
    // Ticking copies the default figures into the fields, and a save writes them into the volume's
    // own policy. The tick itself is not saved, so later changes to the default do not follow.
    // Clearing the box leaves the copied figures in place.
    if (m_bApplyDefault && settings)
        ShowPolicy(settings->defaultPolicy);
    m_pApplyDefault->setChecked(m_bApplyDefault);
}

// Works on the text of the fields, not on the members, so it can run before UpdateData. It stops
// at the first refusal and puts the focus on that field. All three numbers are checked even when
// automatic deletion is off.
BOOL CFractSpacePolicySettingsDlg::ValidatePolicy()
{
    auto refuse = [](QLineEdit* edit, const QString& text) {
        KvrMessageBox(text);
        edit->setFocus();
        edit->selectAll();
        return BOOL(0);
    };
    int deleteTrigger = NumberIn(m_pDeleteTrigger);
    const int disableTrigger = NumberIn(m_pDisableTrigger);
    const int retain = NumberIn(m_pRetain);
    if (deleteTrigger < 1 || deleteTrigger > 99)
        return refuse(m_pDeleteTrigger,
                      QStringLiteral("Warning: The Backup Deletion Policy Trigger value\n has to be between 1 and 99."));
    if (disableTrigger < 1 || disableTrigger > 99)
        return refuse(m_pDisableTrigger,
                      QStringLiteral("Warning: The Disable DB Policy Trigger value\n has to be between 1 and 99."));
    // Deletion has to start at a lower figure than dismounting. With a disable trigger of 50 and a
    // delete trigger of 60, the latter becomes 49. A disable trigger of 1 leaves no room below it,
    // so 5 becomes 1, and the pair 1 and 1 is accepted as it stands.
    if (disableTrigger <= deleteTrigger && !(disableTrigger == 1 && deleteTrigger == 1)) {
        KvrMessageBox(QStringLiteral("Warning: The Auto-Deletion Policy Trigger value\n cannot be bigger or equal "
                                     "than Disable DB Policy Trigger value.\n Therefore its value has been adjusted "
                                     "to a new maximum value."));
        deleteTrigger = qMax(1, disableTrigger - 1);
        // SavePolicy reads the fields again, so the adjusted number has to be put there to be
        // stored. It stays even if the retain number is refused next.
        m_pDeleteTrigger->setText(QString::number(deleteTrigger));
        SetModified(TRUE_);
    }
    // Blank or unreadable text arrives here as 0 and gets this message, while 300 gets the range
    // message below.
    if (retain == 0)
        return refuse(m_pRetain, QStringLiteral("Warning: The Auto-Deletion Policy Backup Retain Number could not be "
                                                "zero!\n Please enter value bigger or equal 1."));
    // Checked here too: a number the service cannot keep is never stored.
    if (retain < 1 || retain > kRetainMax)
        return refuse(m_pRetain, QString::asprintf("Please enter an integer between %d and %d.", 1, kRetainMax));
    SetModified(TRUE_);
    return TRUE_;
}

HRESULT CFractSpacePolicySettingsDlg::SaveAndStore()
{
    KVR_FS_POLICY* policy = EditedPolicy();
    if (!policy) {
        // A host, or a volume no policy applies to: nothing of it is written.
        m_bChanged = false;
        return S_OK;
    }
    if (!SavePolicy(*policy))
        return E_INVALIDARG;
    // By now the record holds the new figures, whatever the outcome. Unlike PostStore, this call
    // gives a result, and anything other than S_OK is passed on to the caller.
    const HRESULT hr = m_pSheet->ApplyAndWait();
    // Edits that were not stored stay marked, so OK or Apply tries again.
    if (hr == S_OK)
        m_bChanged = false;
    return hr;
}

// Stores even when m_bChanged is false, which is where it differs from OnApply. With no policy
// being edited it succeeds without a store, so a selected host does not block the sheet.
BOOL CFractSpacePolicySettingsDlg::ValidateAndApply()
{
    if (!m_pSheet || !m_pSheet->Settings() || !m_bBuilt)
        return TRUE_;
    if (!EditedPolicy()) {
        m_bChanged = false;
        return TRUE_;
    }
    if (!ValidatePolicy())
        return 0;
    return SaveAndStore() == S_OK ? TRUE_ : 0;
}

BOOL CFractSpacePolicySettingsDlg::OnApply()
{
    // An unchanged page is passed without checking its fields, so figures from the record that lie
    // outside the ranges do not keep the sheet from closing.
    if (!m_bBuilt || !m_pSheet || !m_pSheet->Settings() || !m_bChanged || !EditedPolicy())
        return TRUE_;
    if (!ValidatePolicy())
        return 0;
    return SaveAndStore() == S_OK ? TRUE_ : 0;
}

void CFractSpacePolicySettingsDlg::OnOK()
{
    // Everything OnOK would do is done by OnApply, which can refuse.
}

void CFractSpacePolicySettingsDlg::OnSettingsReplaced()
{
    if (!IsCreated())
        return;
    if (!m_bBuilt) {
        // The first record came after the page opened empty.
        if (!m_pSheet || !m_pSheet->Settings())
            return;
        m_pTree->setEnabled(true);
        m_bBuilt = true;
        BuildPolicyTree();
        SelectDefaultPolicy();
        return;
    }
    // Unsaved edits win over the new record: the fields stay, and a later save writes them into
    // the record of that time, found by name.
    if (m_bChanged)
        return;
    if (m_bDefaultSelected) {
        ShowPolicy(m_pSheet->Settings()->defaultPolicy);
        return;
    }
    const KVR_FS_VOLUME* volume = FindVolume(m_strSelectedHost, m_strSelectedVolume);
    if (volume && volume->policyApplies == 1) {
        enablePolicyControls(true);
        ShowPolicy(volume->policy);
    } else if (!m_strSelectedVolume.isEmpty()) {
        // The volume is gone from the new record or its policy no longer applies. With a host or
        // the root selected the name is empty and the fields are already disabled.
        enablePolicyControls(false);
    }
}

bool CFractSpacePolicySettingsDlg::CanDelete(const QTreeWidgetItem* item)
{
    if (!item)
        return false;
    const int kind = item->data(0, kKindRole).toInt();
    return kind == DefaultPolicy || kind == Host || kind == Volume;
}

bool CFractSpacePolicySettingsDlg::DeleteHost(const QString& host)
{
    const FractSpaceSettingsPtr settings = m_pSheet ? m_pSheet->Settings() : nullptr;
    if (!settings)
        return false;
    for (KVR_FS_HOST& h : settings->hosts) {
        if (h.name == host) {
            // The host is marked and not erased, and its volumes keep their own state. The status
            // list passes over a marked host with everything below it. Only the first host of that
            // name is marked.
            h.state = KVR_FS_STATE_DELETED;
            return true;
        }
    }
    return false;
}

bool CFractSpacePolicySettingsDlg::DeleteVolume(const QString& host, const QString& volume)
{
    KVR_FS_VOLUME* v = FindVolume(host, volume);
    if (!v)
        return false;
    v->state = KVR_FS_STATE_DELETED;
    return true;
}

void CFractSpacePolicySettingsDlg::DeleteTreeItem(QTreeWidgetItem* item)
{
    if (!CanDelete(item) || !m_pSheet)
        return;
    const int kind = item->data(0, kKindRole).toInt();
    if (kind == DefaultPolicy) {
        KvrMessageBox(QStringLiteral("Warning! Cannot delete Default Policies"));
        return;
    }
    const QString name = item->data(0, kNameRole).toString();
    // CanDelete has ruled out the root and LUNs, and the default policy has returned above, so an
    // item that is not a host is a volume and its parent is the host.
    const QString host = kind == Host ? name : item->parent()->data(0, kNameRole).toString();
    const QString question =
        kind == Host
            ? QStringLiteral("Do you want to remove host %1 and its volumes from the list of the Kovarin Monitoring "
                             "Service?\n\nThe change is stored at once.")
                  .arg(name)
            : QStringLiteral("Do you want to remove volume %1 of host %2 from the list of the Kovarin Monitoring "
                             "Service?\n\nThe change is stored at once.")
                  .arg(name, host);
    if (KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // Edits of the object that goes go with it; those of another are settled
    // first, as the default policy is shown next.
    const bool editedGoes =
        !m_bDefaultSelected && m_strSelectedHost == host && (kind == Host || m_strSelectedVolume == name);
    // The default policy is never the edited object that goes, even if a host bears the name held
    // in m_strSelectedHost. If the user's other edits are refused, the deletion stops here with
    // nothing marked.
    if (editedGoes)
        m_bChanged = false;
    else if (!settlePreviousEdits())
        return;
    const bool found = kind == Host ? DeleteHost(name) : DeleteVolume(host, name);
    // Deleting the current item makes the tree choose another. The guard keeps that from loading a
    // policy, as the default one is selected right after. The item's children go with it.
    const bool was = std::exchange(m_bSelecting, true);
    delete item;
    m_bSelecting = was;
    SelectDefaultPolicy();
    // Without a match the record was not changed, so there is nothing to store, though the item
    // has left the tree.
    if (found)
        m_pSheet->PostStore();
}

void CFractSpacePolicySettingsDlg::onContextMenu(const QPoint& pos)
{
    QTreeWidgetItem* item = m_pTree->itemAt(pos);
    if (!item)
        return;
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("&Delete"));
    remove->setEnabled(CanDelete(item));
    // exec gives null when the menu is closed without a choice, which never equals the action. The
    // position comes in viewport coordinates, so the viewport maps it to the screen.
    if (menu.exec(m_pTree->viewport()->mapToGlobal(pos)) == remove)
        DeleteTreeItem(item);
}
