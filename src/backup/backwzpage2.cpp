/*
 * The wizard page on which the storage groups are chosen. OnInitDialog builds a tree and a details
 * list, and LoadTree fetches the Exchange record and fills the tree from it. Clicks and menu
 * commands change the check marks through a CExchangeGroupTree, which Groups() sets up over the
 * page's tree, record and backup sets. OnWizardNext turns the marks into m_pSelected, and
 * OnDestroyPage drops all of this with the window.
 */
#include "backup/backwzpage2.h"

#include "backup/backwzids.h"
#include "connection/serverconnection.h"
#include "engine/storage.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "ui/resizableformview.h"
#include "ui/statectrls.h"
#include "ui/viewservices.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace {

const char* const kSubtitle = "Select the storage groups of the Exchange server to back up or verify.";
const char* const kSubtitle55 = "Select the databases in a Directory or Information Store to back up or verify. ";
// The ampersand makes C the access key. The label passes the focus on to the tree, its buddy.
const char* const kInstruction = "&Check the check boxes for the storage groups that you want to back up or verify.";
const char* const kInstruction55 =
    "&Check the check boxes for the Directory or Information Store that you want to back up or verify.";
const char* const kRootText = "Microsoft Exchange Servers";
const char* const kNoRecordText = "Invalid Exchange database structure.";
const char* const kNothingChecked = "Please select Storage Groups to backup.";
const char* const kNothingChecked55 = "Please select Databases to backup.";

QString lit(const char* text) { return QString::fromLatin1(text); }

} // namespace

CBackWzPage2::CBackWzPage2(CServerConnection* connection) : m_pConn(connection) {}

// The page owns the record it got from GetExchangeInfo, so it frees it here as well as in
// OnDestroyPage and before a reload.
CBackWzPage2::~CBackWzPage2() { FreeExchangeInfo(m_pExchangeInfo); }

bool CBackWzPage2::Exchange55() const { return m_pConn && m_pConn->Exchange55(); }

// Built anew for each use from the members as they stand, since LoadTree replaces the record and
// OnDestroyPage clears the tree pointer. Code that may run without a window tests m_treeGroups
// before calling this.
CExchangeGroupTree CBackWzPage2::Groups() const
{
    return CExchangeGroupTree(m_treeGroups, m_pExchangeInfo, m_lstBackupSets, Exchange55());
}

// --- creation ---------------------------------------------------------------

BOOL CBackWzPage2::OnInitDialog()
{
    if (!CNewWizPage::OnInitDialog())
        return 0;
    const bool ex55 = Exchange55();
    CreateHeader(lit(kTitle), lit(ex55 ? kSubtitle55 : kSubtitle));

    auto* instruction = new QLabel(lit(ex55 ? kInstruction55 : kInstruction), this);
    instruction->setTextFormat(Qt::PlainText);
    instruction->setWordWrap(true);
    instruction->setObjectName(QStringLiteral("static%1").arg(BackWzPage2Id::Instruction));
    SetDlgCtrlID(instruction, BackWzPage2Id::Instruction);

    m_treeGroups = new CStateTreeCtrl(this);
    m_treeGroups->setObjectName(QStringLiteral("tree%1").arg(BackWzPage2Id::Tree));
    m_treeGroups->setAccessibleName(QStringLiteral("Exchange servers"));
    SetDlgCtrlID(m_treeGroups, BackWzPage2Id::Tree);
    instruction->setBuddy(m_treeGroups);

    m_listDetails = new CStateListCtrl(this);
    m_listDetails->setObjectName(QStringLiteral("list%1").arg(BackWzPage2Id::Details));
    m_listDetails->setAccessibleName(QStringLiteral("Details"));
    SetDlgCtrlID(m_listDetails, BackWzPage2Id::Details);

    auto* panes = new QHBoxLayout;
    panes->setSpacing(8);
    panes->addWidget(m_treeGroups, 1);
    panes->addWidget(m_listDetails, 1);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 10, 24, 8);
    body->setSpacing(6);
    body->addWidget(instruction);
    body->addLayout(panes, 1);
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout()))
        outer->addLayout(body, 1);
    // Laying out now gives the list its width before the columns are sized from it. A width of 300
    // gives columns of 140 and 150, and the last one stretches over the remainder.
    if (layout())
        layout()->activate();

    m_listDetails->SetExtendedStyle(m_listDetails->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    const int width = m_listDetails->width();
    m_listDetails->InsertColumn(0, QStringLiteral("Item"), width / 2 - 10);
    m_listDetails->InsertColumn(1, QStringLiteral("Detail"), width / 2);
    m_listDetails->header()->setStretchLastSection(true);

    connect(m_treeGroups, &CStateTreeCtrl::nmClick, this, [this](QPoint pos) { Groups().Click(pos); });
    // A double click on a row's text; one on its check box is a click.
    connect(m_treeGroups, &QTreeWidget::itemDoubleClicked, this,
            [this] { Groups().Toggle(m_treeGroups->GetSelectedItem(), KvrToggle::Either); });
    // The details list already exists here, so a selection change raised while LoadTree fills the
    // tree has somewhere to show its rows.
    connect(m_treeGroups, &QTreeWidget::itemSelectionChanged, this, &CBackWzPage2::OnTreeSelChanged);

    CWaitCursor wait;
    // The result is not needed: LoadTree reports its own failures, and the page opens regardless,
    // with just the root row in the tree.
    LoadTree();
    return TRUE_;
}

bool CBackWzPage2::LoadTree()
{
    m_imlItems.Create(KvrBitmap::TreeItems, this);
    m_imlStates.Create(KvrBitmap::StateImages, this);
    m_treeGroups->SetImageList(&m_imlItems, TVSIL_NORMAL);
    m_treeGroups->SetImageList(&m_imlStates, TVSIL_STATE);
    HTREEITEM root = m_treeGroups->InsertItem(lit(kRootText), KvrTreeImage::Root, KvrTreeImage::Root);
    m_treeGroups->SetItemData(root, 0);
    m_treeGroups->SetItemBold(root, true);

    // The order matters: the cluster check may reconnect, so the server pointer is tested after
    // it.
    if (!m_pConn || !m_pConn->CheckClusterGroup() || !m_pConn->Server()) {
        KvrMessageBox(QStringLiteral("Kovarin server is not initialized!"));
        return false;
    }
    // GetExchangeInfo overwrites the pointer, so an earlier record must be freed first or it would
    // leak. The backup sets were derived from that record and go with it.
    FreeExchangeInfo(m_pExchangeInfo);
    m_lstBackupSets.clear();
    m_nBackupSets = 0;
    KVR_DISK_LIST* disks = nullptr;
    const HRESULT hr = m_pConn->Server()->GetExchangeInfo(m_pConn->ServerName(), &m_pExchangeInfo, 0, &disks, 0);
    // The page never looks at the disks.
    FreeDiskList(disks);
    // A call that succeeds without giving a record counts as a failure too and is reported as
    // E_FAIL. A record left by a failed call is freed.
    if (FAILED(hr) || !m_pExchangeInfo) {
        FreeExchangeInfo(m_pExchangeInfo);
        m_pConn->ShowServerError(QStringLiteral("Failed to get Exchange structure."), FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    // Must come before InsertServer, because Groups() hands these sets to the tree helper.
    GroupBackupSets(m_pExchangeInfo, m_nBackupSets, m_lstBackupSets);

    HTREEITEM server = Groups().InsertServer(root, m_pConn->ServerName());
    m_bFarlinkPresent = FarlinkPresent(*m_pExchangeInfo);
    m_treeGroups->Expand(root);
    m_treeGroups->Expand(server);
    return true;
}

void CBackWzPage2::OnDestroyPage()
{
    // The window's controls go with it; a new window loads again.
    if (m_treeGroups)
        disconnect(m_treeGroups, nullptr, this, nullptr);
    // The signals are cut before the pointers are cleared. Otherwise a selection change during the
    // tree's destruction would reach OnTreeSelChanged, which uses m_treeGroups without a test.
    m_treeGroups = nullptr;
    m_listDetails = nullptr;
    m_pSelected.clear();
    FreeExchangeInfo(m_pExchangeInfo);
    m_lstBackupSets.clear();
    m_nBackupSets = 0;
}

// --- the rows ---------------------------------------------------------------

void CBackWzPage2::OnTreeSelChanged()
{
    HTREEITEM item = m_treeGroups->GetSelectedItem();
    ShowDetails(item ? m_treeGroups->GetItemData(item) : 0);
}

void CBackWzPage2::ShowDetails(DWORD itemData)
{
    // Cleared before the selection is tested, so losing the selection leaves an empty list and not
    // the previous row's details.
    m_listDetails->DeleteAllItems();
    HTREEITEM item = m_treeGroups->GetSelectedItem();
    if (!item)
        return;
    AddDetailRow(*m_listDetails, QStringLiteral("Name"), m_treeGroups->GetItemText(item));
    Groups().AppendDetailRows(*m_listDetails, itemData, Exchange55());
}

void CBackWzPage2::OnSelectItem()
{
    // Check only ever sets the mark, unlike the double click's Either, so choosing Select on a
    // checked row does not clear it.
    if (m_treeGroups)
        Groups().Toggle(m_treeGroups->GetSelectedItem(), KvrToggle::Check);
}

void CBackWzPage2::OnDeselectItem()
{
    if (m_treeGroups)
        Groups().Toggle(m_treeGroups->GetSelectedItem(), KvrToggle::Uncheck);
}

void CBackWzPage2::contextMenuEvent(QContextMenuEvent* e)
{
    // A menu opened from the keyboard has no mouse position; (-1, -1) marks that case for
    // ContextMenuPoint.
    ShowContextMenu(e->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : e->globalPos());
    e->accept();
}

void CBackWzPage2::ShowContextMenu(QPoint globalPos)
{
    if (!m_treeGroups || !Groups().ContextMenuPoint(globalPos))
        return;
    QMenu menu(this);
    menu.setTitle(QStringLiteral("Exchange Servers List"));
    connect(menu.addAction(QStringLiteral("&Select")), &QAction::triggered, this, &CBackWzPage2::OnSelectItem);
    connect(menu.addAction(QStringLiteral("&Deslect")), &QAction::triggered, this, &CBackWzPage2::OnDeselectItem);
    ShowPopupMenu(&menu, globalPos);
}

// --- the routes -------------------------------------------------------------

LRESULT CBackWzPage2::OnWizardNext()
{
    // Returning -1 keeps the wizard on this page, so each refusal below shows its message and
    // stays. The record is tested first because the later checks dereference it.
    if (!m_pExchangeInfo || !m_treeGroups) {
        KvrMessageBox(lit(kNoRecordText));
        return -1;
    }
    // Collected into a local list, so a refused attempt leaves the members read by later pages as
    // they were.
    std::vector<DWORD> selected;
    bool any = false;
    if (!Groups().CollectSelection(m_treeGroups->GetRootItem(), selected, any)) {
        KvrMessageBox(QStringLiteral("Data does not match!"));
        return -1;
    }
    if (!any) {
        KvrMessageBox(lit(Exchange55() ? kNothingChecked55 : kNothingChecked));
        return -1;
    }
    // An empty text means the selection is accepted; otherwise the text itself is the message to
    // show.
    if (const QString refusal = VldRefusal(*m_pExchangeInfo, selected); !refusal.isEmpty()) {
        KvrMessageBox(refusal);
        return -1;
    }
    // Only an accepted selection reaches the later pages.
    m_bFarlinkWarning = m_bFarlinkPresent && PartialFarlink(*m_pExchangeInfo, selected);
    // Moved last, because VldRefusal and PartialFarlink still read the list and a moved-from
    // vector no longer has dependable contents.
    m_pSelected = std::move(selected);
    // The route is a template id, here 248, and not the page's list index, which is 2.
    return BackWzTemplate::Mode;
}

LRESULT CBackWzPage2::OnWizardBack() { return BackWzTemplate::Welcome; }
