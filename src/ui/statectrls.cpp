/*
 * Draws tree and list rows with a state image, such as a check box, left of the icon, and tells
 * clicks on that image from other clicks. The state and the image numbers live in data roles of an
 * item's first column, and the delegate turns them into pictures from the attached lists at paint
 * time. The same delegate computes the parts of a cell for the hit tests, so the clickable areas
 * follow the layout that is painted. The tree reports a click through nmClick and leaves the state
 * to the receiver, while the list first switches states 2 and 3 itself. Handlers of these signals
 * and of itemChanged may delete items or the control, so the code looks its objects up again after
 * such calls.
 */
#include "ui/statectrls.h"

#include "ui/kvrimagelist.h"

#include "platform/win/displaytext.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>

#include <vector>

namespace {

// Qt::UserRole itself holds the caller's item data, so the roles used here start one above it.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kSelectedImageRole = Qt::UserRole + 3;

// The state cell and a pixel of air before the icon.
constexpr int kStateRoom = KvrImageList::kCellSize + 2;

constexpr int kMaxState = 15; // four bits, as the state images have always had

// The image sits one pixel in from the left and is centred vertically: a 16 pixel image in a row
// 20 high starts 2 pixels down.
QRect StateImageRect(const QRect& cell)
{
    const int s = KvrImageList::kCellSize;
    return QRect(cell.left() + 1, cell.top() + (cell.height() - s) / 2, s, s);
}

// The row under pos, by its y alone, as the first column's index.
QModelIndex RowAt(const QTreeView* view, QPoint pos)
{
    // The x is forced into the span of the columns, so a point right of the last column still
    // finds its row. With 200 pixels of columns scrolled by 30, the span is -30 to 169.
    const QHeaderView* header = view->header();
    const int left = -header->offset();
    const int right = header->length() - header->offset() - 1;
    // Without columns, or with all of them at zero width, there is no x to ask about.
    if (right < left)
        return QModelIndex();
    const QModelIndex index = view->indexAt(QPoint(qBound(left, pos.x(), right), pos.y()));
    return index.isValid() ? index.sibling(index.row(), 0) : QModelIndex();
}

// The cursor is changed only when it differs, as this runs on every mouse move. WA_SetCursor tells
// whether the viewport has a cursor of its own; unsetting it lets the parent's show again.
void SetHandCursor(QWidget* viewport, bool hand)
{
    if (hand) {
        if (!viewport->testAttribute(Qt::WA_SetCursor) || viewport->cursor().shape() != Qt::PointingHandCursor)
            viewport->setCursor(Qt::PointingHandCursor);
    } else if (viewport->testAttribute(Qt::WA_SetCursor)) {
        viewport->unsetCursor();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// CStateItemView

class CStateItemView::Delegate : public QStyledItemDelegate {
public:
    // The view is the delegate's parent and so frees it. The delegate reads the lists through the
    // view on each call and keeps no copy that could go stale.
    explicit Delegate(CStateItemView* view) : QStyledItemDelegate(view), m_view(view) {}

    const KvrImageList* NormalList() const { return m_view->m_pNormal; }
    const KvrImageList* StateList() const { return m_view->m_pState; }
    // Room kept left of the icon for this state; 0 keeps none.
    int StateRoom(int state) const
    {
        // Without a state list there is no room at all. With one, the tree gives room to states
        // above 0 only, the list to every row.
        return m_view->m_pState && (state > 0 || m_view->m_bRoomOnEveryRow) ? kStateRoom : 0;
    }
    // State 2 is cell 2 in the tree (offset 0) and cell 1 in the list (offset -1).
    int StateCell(int state) const { return state + m_view->m_nCellOffset; }

    // Only the first column carries a state; the other columns are laid out as plain cells.
    int RoomFor(const QModelIndex& index) const
    {
        return index.column() == 0 ? StateRoom(index.data(kStateRole).toInt()) : 0;
    }

    // Paints a cell with room in three steps: the background of the state strip, the normal item
    // moved right by the room, and the state image last, so that no background covers it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int room = RoomFor(index);
        if (!room) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The state cell shares the row's selection background, so a
        // selected row reads as one band.
        QStyleOptionViewItem panel(option);
        initStyleOption(&panel, index);
        panel.rect.setWidth(room);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

        // This starts from the option as it was passed in, because the base paint calls
        // initStyleOption itself and would otherwise work on the narrowed panel.
        QStyleOptionViewItem rest(option);
        rest.rect.setLeft(option.rect.left() + room);
        QStyledItemDelegate::paint(painter, rest, index);
        if (const KvrImageList* states = StateList()) {
            const QPixmap cell = states->Cell(StateCell(index.data(kStateRole).toInt()));
            if (!cell.isNull())
                painter->drawPixmap(StateImageRect(option.rect).topLeft(), cell);
        }
    }

    // Adds the same room that paint takes away, or a column sized to its contents would cut the
    // text. The height is raised to the image's, so that a small font does not clip it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (const int room = RoomFor(index)) {
            size.rwidth() += room;
            size.setHeight(qMax(size.height(), KvrImageList::kCellSize));
        }
        return size;
    }

    // viewOption: the view's item option; cell: the index's visual rect.
    CellParts Parts(const QStyleOptionViewItem& viewOption, const QRect& cell, const QModelIndex& index) const
    {
        // The option is filled while it still has the whole cell; only then is its left edge moved
        // past the state room, as paint does, before the style is asked where the text goes.
        QStyleOptionViewItem opt(viewOption);
        opt.rect = cell;
        initStyleOption(&opt, index);
        CellParts parts;
        const int room = RoomFor(index);
        if (room)
            parts.state = QRect(cell.left(), cell.top(), room, cell.height());
        opt.rect.setLeft(cell.left() + room);

        const QWidget* widget = opt.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        // One pixel more than the focus frame margin is the space Qt's common style leaves on
        // either side of item text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // The label is as wide as its text, not as the column: 50 pixels of text with a margin of
        // 3 make 56, cut to 40 if the text rectangle has only 40. Empty text gives an empty label.
        const int textWidth = opt.text.isEmpty() ? 0 : opt.fontMetrics.horizontalAdvance(opt.text) + 2 * margin;
        parts.label = QRect(text.left(), cell.top(), qBound(0, textWidth, text.width()), cell.height());
        // The icon part reaches up to the text, so the gap between the two belongs to the icon.
        if (opt.features & QStyleOptionViewItem::HasDecoration)
            parts.icon = QRect(opt.rect.left(), cell.top(), qMax(0, text.left() - opt.rect.left()), cell.height());
        return parts;
    }

protected:
    // The icon comes from the attached list, so attaching a list later
    // shows the pictures of items inserted before.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base fills in the text and the decoration first; the steps below replace them and
        // would be overwritten if they ran earlier.
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = VisibleText(option->text); // server names: no direction controls at work
        if (index.column() != 0)
            return;
        const KvrImageList* normal = NormalList();
        if (!normal)
            return;
        const bool selected = option->state & QStyle::State_Selected;
        // The selected image is used only when one was stored, else the normal one. Rows of the
        // list store none when inserted, so they look the same in both cases.
        QVariant image = index.data(selected ? kSelectedImageRole : kImageRole);
        if (!image.isValid())
            image = index.data(kImageRole);
        const int cell = image.isValid() ? image.toInt() : -1;
        // A negative number or one past the end of the list adds no icon, which makes -1 usable as
        // "no image".
        if (cell < 0 || cell >= normal->GetImageCount())
            return;
        option->icon = normal->Icon(cell);
        option->features |= QStyleOptionViewItem::HasDecoration;
        const int s = KvrImageList::kCellSize;
        // An icon is never drawn larger than a cell of the list, and an option without a usable
        // size gets the full cell.
        option->decorationSize = QSize(qMin(option->decorationSize.width(), s), qMin(option->decorationSize.height(), s));
        if (option->decorationSize.isEmpty())
            option->decorationSize = QSize(s, s);
    }

private:
    CStateItemView* m_view;
};

CStateItemView::CStateItemView(QWidget* parent, bool roomOnEveryRow, int cellOffset)
    : QTreeWidget(parent), m_bRoomOnEveryRow(roomOnEveryRow), m_nCellOffset(cellOffset)
{
    m_pDelegate = new Delegate(this);
    setItemDelegate(m_pDelegate);
    setIconSize(QSize(KvrImageList::kCellSize, KvrImageList::kCellSize));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, moves arrive only while a button is held, and the hand cursor would not
    // appear on hovering.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

CStateItemView::~CStateItemView() = default;

// Stores the pointer, so the list has to outlive its use here; null takes the list away.
void CStateItemView::AttachImageList(const KvrImageList* list, bool stateList)
{
    (stateList ? m_pState : m_pNormal) = list;
    // Room, icon width and row height all depend on the lists, so a repaint alone would keep the
    // old layout.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// An item that was never given a state reads as 0, as does a null item.
int CStateItemView::ItemState(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kStateRole).toInt() : 0;
}

// Accepts 0 to 15 and refuses anything else, or a null item, with false. Setting the state an item
// already has succeeds without a change signal; this includes 0 on an item never marked.
bool CStateItemView::SetItemState(QTreeWidgetItem* item, int state)
{
    if (!item || state < 0 || state > kMaxState)
        return false;
    if (item->data(0, kStateRole).toInt() != state)
        item->setData(0, kStateRole, state);
    // The item must not be touched here: a handler of the change may have deleted it.
    return true;
}

// The cell is the index's visual rectangle, passed in because the callers need it themselves. The
// option brings the view's font and icon size, on which the text and icon areas depend.
CStateItemView::CellParts CStateItemView::PartsOf(const QModelIndex& index, const QRect& cell) const
{
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    return m_pDelegate->Parts(opt, cell, index);
}

void CStateItemView::UpdateHandCursor(QPoint viewportPos)
{
    SetHandCursor(viewport(), IsOnStateImage(viewportPos));
}

void CStateItemView::mouseMoveEvent(QMouseEvent* e)
{
    // Done before the base call, which can run handlers of the view's signals.
    UpdateHandCursor(e->position().toPoint());
    QTreeWidget::mouseMoveEvent(e);
}

bool CStateItemView::viewportEvent(QEvent* e)
{
    // No move follows once the pointer has left, so the hand is taken off here.
    if (e->type() == QEvent::Leave)
        SetHandCursor(viewport(), false);
    return QTreeWidget::viewportEvent(e);
}

// ---------------------------------------------------------------------------
// CStateTreeCtrl

// A state 0 item takes no room for the state image; state n draws cell n.
CStateTreeCtrl::CStateTreeCtrl(QWidget* parent) : CStateItemView(parent, false, 0)
{
    setColumnCount(1);
    setHeaderHidden(true);
    // Long names scroll rather than being cut.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

CStateTreeCtrl::~CStateTreeCtrl() = default;

void CStateTreeCtrl::SetImageList(const KvrImageList* list, int kind)
{
    // Other kinds are ignored, and the lists already attached stay.
    if (kind == TVSIL_NORMAL || kind == TVSIL_STATE)
        AttachImageList(list, kind == TVSIL_STATE);
}

HTREEITEM CStateTreeCtrl::InsertItem(const QString& text, int image, int selectedImage, HTREEITEM parent)
{
    // A parent from another tree is refused before anything is allocated.
    if (parent && parent->treeWidget() != this)
        return nullptr;
    // The item is filled before it joins the tree, so its first values raise no itemChanged. It
    // starts without a state, and a null parent puts it at the end of the top level.
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, Qt::UserRole, uint(0));
    item->setData(0, kImageRole, image);
    item->setData(0, kSelectedImageRole, selectedImage);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

bool CStateTreeCtrl::DeleteItem(HTREEITEM item)
{
    if (!item || item->treeWidget() != this)
        return false;
    // The destructor of QTreeWidgetItem takes the item out of its tree and deletes its children
    // too, so handles to any of them are dead afterwards.
    delete item;
    return true;
}

void CStateTreeCtrl::DeleteAllItems()
{
    clear();
}

HTREEITEM CStateTreeCtrl::GetRootItem() const
{
    return topLevelItem(0);
}

HTREEITEM CStateTreeCtrl::GetChildItem(HTREEITEM item) const
{
    return item && item->treeWidget() == this && item->childCount() > 0 ? item->child(0) : nullptr;
}

HTREEITEM CStateTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    if (!item || item->treeWidget() != this)
        return nullptr;
    // Top-level items have no parent item and are counted by the tree itself. In both cases the
    // index after the last one gives null: the last of three asks for index 3.
    if (QTreeWidgetItem* parent = item->parent())
        return parent->child(parent->indexOfChild(item) + 1);
    return topLevelItem(indexOfTopLevelItem(item) + 1);
}

HTREEITEM CStateTreeCtrl::GetParentItem(HTREEITEM item) const
{
    return item ? item->parent() : nullptr;
}

HTREEITEM CStateTreeCtrl::GetSelectedItem() const
{
    // This asks for the selection, not the current item, since an item can be current without
    // being selected.
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

bool CStateTreeCtrl::SelectItem(HTREEITEM item)
{
    // Null clears both the selection and the current item; clearing the selection alone would
    // leave the keyboard position on the old item.
    if (!item) {
        clearSelection();
        setCurrentItem(nullptr);
        return true;
    }
    if (item->treeWidget() != this)
        return false;
    setCurrentItem(item);
    scrollToItem(item);
    return true;
}

bool CStateTreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    return item && item->childCount() > 0;
}

void CStateTreeCtrl::Expand(HTREEITEM item)
{
    if (item && item->treeWidget() == this)
        item->setExpanded(true);
}

QString CStateTreeCtrl::GetItemText(HTREEITEM item) const
{
    return item ? item->text(0) : QString();
}

void CStateTreeCtrl::SetItemText(HTREEITEM item, const QString& text)
{
    if (item)
        item->setText(0, text);
}

DWORD CStateTreeCtrl::GetItemData(HTREEITEM item) const
{
    // An item whose data was never set gives 0, so a caller cannot tell that from a stored 0.
    return item ? item->data(0, Qt::UserRole).toUInt() : 0;
}

void CStateTreeCtrl::SetItemData(HTREEITEM item, DWORD data)
{
    if (item)
        item->setData(0, Qt::UserRole, uint(data));
}

int CStateTreeCtrl::GetItemImage(HTREEITEM item) const
{
    if (!item)
        return -1;
    // A stored image of -1 and no stored image at all both come back as -1.
    const QVariant image = item->data(0, kImageRole);
    return image.isValid() ? image.toInt() : -1;
}

void CStateTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage)
{
    if (!item)
        return;
    item->setData(0, kImageRole, image);
    item->setData(0, kSelectedImageRole, selectedImage);
}

int CStateTreeCtrl::GetItemStateImage(HTREEITEM item) const
{
    return ItemState(item);
}

// The result of SetItemState is dropped: a state outside 0 to 15 leaves the item as it was,
// without notice.
void CStateTreeCtrl::SetItemStateImage(HTREEITEM item, int state)
{
    SetItemState(item, state);
}

void CStateTreeCtrl::SetItemBold(HTREEITEM item, bool bold)
{
    if (!item)
        return;
    if (bold) {
        QFont f = font();
        f.setBold(true);
        item->setFont(0, f);
    } else {
        // Removing the role, rather than storing a font that is not bold, lets the item follow the
        // view's font again.
        item->setData(0, Qt::FontRole, QVariant());
    }
}

bool CStateTreeCtrl::IsItemBold(HTREEITEM item) const
{
    if (!item)
        return false;
    // Only a font stored on the item counts; a view whose own font is bold does not make its items
    // bold.
    const QVariant f = item->data(0, Qt::FontRole);
    return f.isValid() && f.value<QFont>().bold();
}

HTREEITEM CStateTreeCtrl::HitTest(QPoint viewportPos, UINT* flags) const
{
    // The row is found by y alone, and the x is then tested against the parts from left to right.
    // The item is therefore returned for clicks beside it too, and the flag tells where the point
    // was.
    UINT hit = TVHT_NOWHERE;
    HTREEITEM item = nullptr;
    const QModelIndex index = RowAt(this, viewportPos);
    if (index.isValid()) {
        item = itemFromIndex(index);
        const QRect cell = visualRect(index);
        const CellParts parts = PartsOf(index, cell);
        const int x = viewportPos.x();
        // The cell begins after the indentation. With an indentation of 20 and a cell at 40, x 20
        // to 39 is the button of an item with children, and anything further left is indent.
        // Without an icon, the space before the text counts as label.
        if (x < cell.left())
            hit = (item->childCount() > 0 && x >= cell.left() - indentation()) ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        else if (!parts.state.isEmpty() && x <= parts.state.right())
            hit = TVHT_ONITEMSTATEICON;
        else if (x < parts.label.left())
            hit = parts.icon.isEmpty() ? TVHT_ONITEMLABEL : TVHT_ONITEMICON;
        else if (x <= parts.label.right())
            hit = TVHT_ONITEMLABEL;
        else
            hit = TVHT_ONITEMRIGHT;
    }
    if (flags)
        *flags = hit;
    return item;
}

QRect CStateTreeCtrl::GetItemRect(HTREEITEM item) const
{
    if (!item || item->treeWidget() != this)
        return QRect();
    const QModelIndex index = indexFromItem(item, 0);
    const QRect cell = visualRect(index);
    // An item inside a collapsed parent has no visible rectangle.
    if (!cell.isValid())
        return QRect();
    const CellParts parts = PartsOf(index, cell);
    // The result ends at the last part that is not empty, so the blank rest of the column is left
    // out. A cell at 40 whose label ends at 119 gives a width of 80; with no parts the width is 0.
    int right = cell.left() - 1;
    for (const QRect& r : {parts.state, parts.icon, parts.label})
        if (!r.isEmpty())
            right = qMax(right, r.right());
    return QRect(cell.left(), cell.top(), right - cell.left() + 1, cell.height());
}

HTREEITEM CStateTreeCtrl::GetNextItemInOrder(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    if (HTREEITEM child = GetChildItem(item))
        return child;
    if (HTREEITEM next = GetNextSiblingItem(item))
        return next;
    if (HTREEITEM parent = GetParentItem(item))
        return GetNextSiblingItem(parent);
    return nullptr;
}

// Each state change reaches the owner's itemChanged handlers, which may
// delete items: the walks hold persistent indexes and pass over what is gone.
void CStateTreeCtrl::SetChildrenState(HTREEITEM parent, int state, int descendantState, BOOL keepFour)
{
    if (!parent || parent->treeWidget() != this)
        return;
    // All children are noted before the first change, so items that a handler adds meanwhile are
    // not visited.
    std::vector<QPersistentModelIndex> children;
    for (int i = 0; i < parent->childCount(); ++i)
        children.emplace_back(indexFromItem(parent->child(i)));
    for (const QPersistentModelIndex& index : children) {
        QTreeWidgetItem* child = itemFromIndex(index);
        // With keepFour a child in state 4 is passed over together with its whole subtree. For
        // states 4 and 2 and a call with 3 and 1, the first child stays and the second becomes 3,
        // its descendants 1.
        if (!child || (keepFour && GetItemStateImage(child) == 4))
            continue;
        SetItemStateImage(child, state);
        // The child is looked up again because the change above may have deleted it; null makes
        // the call return at once.
        SetDescendantsState(itemFromIndex(index), descendantState);
    }
}

void CStateTreeCtrl::SetDescendantsState(HTREEITEM item, int state)
{
    if (!item || item->treeWidget() != this)
        return;
    // The item's own subtree only: a walk that ran on into later siblings
    // would re-mark groups the caller means to keep (an invalid group
    // checked, a valid one dimmed).
    std::vector<QPersistentModelIndex> pending;
    // Children are pushed last to first, so the first is handled first. For A with child A1, and
    // then B, the order is A, A1, B. The starting item keeps its own state.
    for (int i = item->childCount() - 1; i >= 0; --i)
        pending.emplace_back(indexFromItem(item->child(i)));
    while (!pending.empty()) {
        const QPersistentModelIndex index = pending.back();
        pending.pop_back();
        QTreeWidgetItem* next = itemFromIndex(index);
        if (!next)
            continue;
        SetItemStateImage(next, state);
        // The change may have deleted it.
        if (!(next = itemFromIndex(index)))
            continue;
        for (int i = next->childCount() - 1; i >= 0; --i)
            pending.emplace_back(indexFromItem(next->child(i)));
    }
}

bool CStateTreeCtrl::IsOnStateImage(QPoint viewportPos) const
{
    UINT flags = 0;
    HitTest(viewportPos, &flags);
    return flags & TVHT_ONITEMSTATEICON;
}

void CStateTreeCtrl::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // Clicking a check box does not select its item.
        m_bStatePress = IsOnStateImage(e->position().toPoint());
        // The base never sees this press, so neither the selection nor the current item changes.
        // The flag tells the release and the moves that follow to stay away from the base as well.
        if (m_bStatePress) {
            e->accept();
            return;
        }
    }
    QTreeWidget::mousePressEvent(e);
}

void CStateTreeCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    // The position is taken first, while the event has not yet been handed on.
    const QPoint pos = e->position().toPoint();
    const bool left = e->button() == Qt::LeftButton;
    // The base is not given the release of a press it did not see. The click is still reported
    // below, at the place of the release.
    if (left && m_bStatePress) {
        m_bStatePress = false;
        e->accept();
    } else {
        // Handlers called from the base may delete this control; after that no member may be
        // touched and no signal sent.
        QPointer<CStateTreeCtrl> alive(this);
        QTreeWidget::mouseReleaseEvent(e);
        if (!alive)
            return;
    }
    if (left)
        Q_EMIT nmClick(pos);
}

void CStateTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && IsOnStateImage(e->position().toPoint())) {
        // The second click of a double click on a check box is one more
        // click (its release reports it), never an expansion.
        m_bStatePress = true;
        e->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(e);
}

void CStateTreeCtrl::mouseMoveEvent(QMouseEvent* e)
{
    // While a state press is held, moves are kept from the base, which would treat them as
    // dragging over items and could change the selection.
    if (!m_bStatePress) {
        CStateItemView::mouseMoveEvent(e);
        return;
    }
    UpdateHandCursor(e->position().toPoint());
    e->accept();
}

// ---------------------------------------------------------------------------
// CStateListCtrl

// Every row keeps the state image's room while a state list is attached, so
// the columns stay aligned and a click there still names the row; state n
// draws cell n - 1.
CStateListCtrl::CStateListCtrl(QWidget* parent) : CStateItemView(parent, true, -1)
{
    // The list starts without columns, and SetItemText refuses every column until InsertColumn has
    // added it.
    setColumnCount(0);
    setHeaderHidden(false);
    header()->setStretchLastSection(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view then measures one row for all. This fits because the state room does not depend on
    // a row's state here.
    setUniformRowHeights(true);
}

CStateListCtrl::~CStateListCtrl() = default;

void CStateListCtrl::SetImageList(const KvrImageList* list, int kind)
{
    // Normal and small share one place, so the list attached last is the one shown.
    if (kind == LVSIL_NORMAL || kind == LVSIL_SMALL || kind == LVSIL_STATE)
        AttachImageList(list, kind == LVSIL_STATE);
}

void CStateListCtrl::SetExtendedStyle(DWORD style)
{
    // The whole style is kept, but only the full row bit has an effect here.
    m_dwExStyle = style;
    setSelectionBehavior((style & LVS_EX_FULLROWSELECT) ? QAbstractItemView::SelectRows
                                                        : QAbstractItemView::SelectItems);
}

int CStateListCtrl::InsertColumn(int column, const QString& heading, int width)
{
    if (column < 0)
        return -1;
    const int count = columnCount();
    // A position past the end appends: asking for 7 with two columns inserts at, and returns, 2.
    column = qMin(column, count);

    // Headings and widths are saved first because Qt adds the new column at the end, and both then
    // have to be put back in their new order.
    QStringList headings;
    QList<int> widths;
    for (int c = 0; c < count; ++c) {
        headings << headerItem()->text(c);
        widths << header()->sectionSize(c);
    }
    headings.insert(column, heading);
    widths.insert(column, qMax(0, width));

    setColumnCount(count + 1);
    if (column < count) {
        for (int r = 0; r < topLevelItemCount(); ++r) {
            QTreeWidgetItem* item = topLevelItem(r);
            // Texts move one place to the right, from the last column down so that none is
            // overwritten before it is copied. Inserting at 1 into three columns copies 2 to 3,
            // then 1 to 2, and empties 1. Only texts move: state, image and item data stay with
            // column 0.
            for (int c = count; c > column; --c)
                item->setText(c, item->text(c - 1));
            item->setText(column, QString());
        }
    }
    setHeaderLabels(headings);
    for (int c = 0; c <= count; ++c)
        header()->resizeSection(c, widths[c]);
    return column;
}

int CStateListCtrl::GetColumnCount() const
{
    return columnCount();
}

int CStateListCtrl::InsertItem(int row, const QString& text, int image)
{
    if (row < 0)
        return -1;
    // A row past the end appends, and the return value is the row really used. As in the tree, the
    // item is filled before it is inserted, so no itemChanged is raised.
    row = qMin(row, topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, Qt::UserRole, qulonglong(0));
    item->setData(0, kImageRole, image);
    insertTopLevelItem(row, item);
    return row;
}

bool CStateListCtrl::SetItemText(int row, int column, const QString& text)
{
    QTreeWidgetItem* item = topLevelItem(row);
    // A negative or too large row gives a null item. The column is checked apart, because an item
    // would accept text for a column that the list does not have.
    if (!item || column < 0 || column >= columnCount())
        return false;
    item->setText(column, text);
    return true;
}

QString CStateListCtrl::GetItemText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount())
        return QString();
    return item->text(column);
}

bool CStateListCtrl::DeleteItem(int row)
{
    if (row < 0 || row >= topLevelItemCount())
        return false;
    // Taking the item out hands its ownership to the caller, so it is deleted here. Later rows
    // move up by one, so a loop that deletes several has to run from the last row.
    delete takeTopLevelItem(row);
    return true;
}

bool CStateListCtrl::DeleteAllItems()
{
    // The columns and their headings stay; only the rows go.
    clear();
    return true;
}

int CStateListCtrl::GetItemCount() const
{
    return topLevelItemCount();
}

bool CStateListCtrl::SetItemData(int row, quintptr data)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return false;
    // Stored as 64 bits, so a value the size of a pointer comes back whole. What it points to is
    // not freed with the row.
    item->setData(0, Qt::UserRole, qulonglong(data));
    return true;
}

quintptr CStateListCtrl::GetItemData(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? quintptr(item->data(0, Qt::UserRole).toULongLong()) : 0;
}

int CStateListCtrl::GetStateImage(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    // -1 means there is no such row, which keeps it apart from a row in state 0.
    return item ? ItemState(item) : -1;
}

bool CStateListCtrl::SetStateImage(int row, int state)
{
    return SetItemState(topLevelItem(row), state);
}

int CStateListCtrl::GetSelectedRow() const
{
    int first = -1;
    // Qt promises no row order for the selected items, so the lowest row is searched for.
    for (QTreeWidgetItem* item : selectedItems()) {
        const int row = indexOfTopLevelItem(item);
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    return first;
}

int CStateListCtrl::HitTest(QPoint viewportPos, UINT* flags) const
{
    UINT hit = LVHT_NOWHERE;
    int row = -1;
    // Unlike in the tree, the point has to lie on a column: right of the last one it hits nothing
    // and the row is -1.
    const QModelIndex index = indexAt(viewportPos);
    if (index.isValid() && !index.parent().isValid()) {
        row = index.row();
        // Only the first column has parts; a click elsewhere in the row counts as its label, and
        // so does the blank space after the first column's text.
        if (index.column() != 0) {
            hit = LVHT_ONITEMLABEL;
        } else {
            const CellParts parts = PartsOf(index, visualRect(index));
            const int x = viewportPos.x();
            if (!parts.state.isEmpty() && x <= parts.state.right())
                hit = LVHT_ONITEMSTATEICON;
            else if (!parts.icon.isEmpty() && x <= parts.icon.right())
                hit = LVHT_ONITEMICON;
            else
                hit = LVHT_ONITEMLABEL;
        }
    }
    if (flags)
        *flags = hit;
    return row;
}

void CStateListCtrl::OnClick(QPoint viewportPos)
{
    // A click on the state image switches 3 to 2 and 2 to 3 and leaves other states alone, but the
    // row is remembered in either case. Both are done before nmClick, so its receivers find the
    // new state and row.
    UINT flags = 0;
    const int row = HitTest(viewportPos, &flags);
    if (row != -1 && (flags & LVHT_ONITEMSTATEICON)) {
        const int state = GetStateImage(row);
        if (state == 3)
            SetStateImage(row, 2);
        else if (state == 2)
            SetStateImage(row, 3);
        m_nLastClicked = row;
    } else {
        m_nLastClicked = -1;
    }
    Q_EMIT nmClick(viewportPos);
}

void CStateListCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const bool left = e->button() == Qt::LeftButton;
    // The base runs first and its handlers may delete the control, hence the guard. The place of
    // the release alone decides what was clicked.
    QPointer<CStateListCtrl> alive(this);
    QTreeWidget::mouseReleaseEvent(e);
    if (alive && left)
        OnClick(pos);
}

bool CStateListCtrl::IsOnStateImage(QPoint viewportPos) const
{
    UINT flags = 0;
    HitTest(viewportPos, &flags);
    return flags == LVHT_ONITEMSTATEICON;
}

bool CStateListCtrl::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonDblClick: {
        // A double click on a check box is two clicks on it, not an
        // activation of the row: the second press is an ordinary press and
        // its release toggles again.
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton && IsOnStateImage(me->position().toPoint())) {
            // The press copies the position, buttons and modifiers of the double click. For a box
            // in state 3, the first release gives 2 and the second 3 again.
            QMouseEvent press(QEvent::MouseButtonPress, me->position(), me->scenePosition(), me->globalPosition(),
                              me->button(), me->buttons(), me->modifiers(), me->pointingDevice());
            mousePressEvent(&press);
            e->accept();
            // Returning here keeps the double click from the base, which would report it as such.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return CStateItemView::viewportEvent(e);
}
