#pragma once
// Check-box tree and list: the state image of each item (its "check box")
// is drawn from the owner's state image list and means what the owner
// decides. The controls add a hand cursor over the state image, hit tests
// that tell the state image from the rest of a row, and, for the list, a
// click that toggles a row between unchecked (2) and checked (3).
//
// Cell convention (one state bitmap serves both): a tree item with state
// image n draws cell n; a list row with state image n draws cell n - 1.
// State 0 draws nothing. A tree item with state 0 takes no room for it; a
// list with a state image list keeps the room on every row, so its columns
// stay aligned.

#include "platform/win/win.h"

#include <QPoint>
#include <QRect>
#include <QTreeWidget>

class KvrImageList;

using HTREEITEM = QTreeWidgetItem*;

// Hit-test flags of the tree.
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;

// Hit-test flags of the list.
constexpr UINT LVHT_NOWHERE = 0x0001;
constexpr UINT LVHT_ONITEMICON = 0x0002;
constexpr UINT LVHT_ONITEMLABEL = 0x0004;
constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;

// Image list kinds of SetImageList.
constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;
constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVSIL_STATE = 2;

// Extended list style: select whole rows.
constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;

// What the tree and the list share: a QTreeWidget whose delegate draws each
// item's state image from the owner's list, and the hand cursor over it.
class CStateItemView : public QTreeWidget {
    Q_OBJECT
public:
    ~CStateItemView() override;

signals:
    // After a mouse click in the viewport: anywhere for the tree, which
    // leaves the hit test of the point to its owner; for the list after its
    // toggle (OnClick), so the owner sees the new state.
    void nmClick(QPoint viewportPos);

protected:
    // roomOnEveryRow: the state image's room is kept on every row while a
    // state list is attached, not just on rows with a state. State n draws
    // cell n + cellOffset of the state list.
    CStateItemView(QWidget* parent, bool roomOnEveryRow, int cellOffset);

    // The lists are the owner's and must outlive the control's use of them.
    void AttachImageList(const KvrImageList* list, bool stateList);
    // The state image index of an item (0 = none).
    static int ItemState(const QTreeWidgetItem* item);
    // False for a state out of range.
    static bool SetItemState(QTreeWidgetItem* item, int state);

    // Where the parts of an item's first cell lie, in viewport coordinates.
    struct CellParts {
        QRect state; // empty when the item shows no state cell
        QRect icon;  // empty without an icon
        QRect label; // the text itself, not the rest of the cell
    };
    // `cell`: the index's visual rectangle.
    CellParts PartsOf(const QModelIndex& index, const QRect& cell) const;

    // The hand cursor's test.
    virtual bool IsOnStateImage(QPoint viewportPos) const = 0;
    void UpdateHandCursor(QPoint viewportPos);
    void mouseMoveEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    class Delegate;
    friend class Delegate;
    Delegate* m_pDelegate = nullptr;
    const KvrImageList* m_pNormal = nullptr;
    const KvrImageList* m_pState = nullptr;
    bool m_bRoomOnEveryRow;
    int m_nCellOffset;
};

class CStateTreeCtrl : public CStateItemView {
    Q_OBJECT
public:
    explicit CStateTreeCtrl(QWidget* parent = nullptr);
    ~CStateTreeCtrl() override;

    void SetImageList(const KvrImageList* list, int kind);

    // Inserts as the last child of parent (null: a top-level item). image
    // and selectedImage index the normal list; -1 for none.
    HTREEITEM InsertItem(const QString& text, int image, int selectedImage, HTREEITEM parent = nullptr);
    bool DeleteItem(HTREEITEM item);
    void DeleteAllItems();

    HTREEITEM GetRootItem() const;            // the first top-level item
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const;
    bool SelectItem(HTREEITEM item);
    bool ItemHasChildren(HTREEITEM item) const;
    void Expand(HTREEITEM item);

    QString GetItemText(HTREEITEM item) const;
    void SetItemText(HTREEITEM item, const QString& text);
    DWORD GetItemData(HTREEITEM item) const;
    void SetItemData(HTREEITEM item, DWORD data);
    int GetItemImage(HTREEITEM item) const;
    void SetItemImage(HTREEITEM item, int image, int selectedImage);
    // The state image index (0 = none).
    int GetItemStateImage(HTREEITEM item) const;
    void SetItemStateImage(HTREEITEM item, int state);
    void SetItemBold(HTREEITEM item, bool bold);
    bool IsItemBold(HTREEITEM item) const;

    // The item under a point of the viewport and what part of it is hit.
    HTREEITEM HitTest(QPoint viewportPos, UINT* flags = nullptr) const;
    // The item's rectangle in viewport coordinates (state image included).
    QRect GetItemRect(HTREEITEM item) const;

    // First child, else next sibling, else the parent's next sibling, else
    // null. Never climbs more than one level.
    HTREEITEM GetNextItemInOrder(HTREEITEM item) const;
    // Every child of parent, unless keepFour and its state is 4, gets state
    // and its own subtree descendantState.
    void SetChildrenState(HTREEITEM parent, int state, int descendantState, BOOL keepFour);
    // Every item below item (its subtree only) gets state.
    void SetDescendantsState(HTREEITEM item, int state);

protected:
    bool IsOnStateImage(QPoint viewportPos) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // A left press on a state image is the tree's own: the view's
    // selection, drag and expansion handling never see it or its release.
    bool m_bStatePress = false;
};

class CStateListCtrl : public CStateItemView {
    Q_OBJECT
public:
    explicit CStateListCtrl(QWidget* parent = nullptr);
    ~CStateListCtrl() override;

    void SetImageList(const KvrImageList* list, int kind);
    void SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const { return m_dwExStyle; }

    // Columns: insert at index with a heading and a width in pixels.
    int InsertColumn(int column, const QString& heading, int width);
    int GetColumnCount() const;

    // Rows are indexes from 0. InsertItem puts a row at index (clamped to
    // the end) and returns its index, -1 on failure.
    int InsertItem(int row, const QString& text, int image = -1);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    bool DeleteItem(int row);
    bool DeleteAllItems();
    int GetItemCount() const;
    bool SetItemData(int row, quintptr data);
    quintptr GetItemData(int row) const;
    int GetStateImage(int row) const; // 0 = none, -1 for no such row
    bool SetStateImage(int row, int state);
    // The first selected row, -1 for none.
    int GetSelectedRow() const;

    int HitTest(QPoint viewportPos, UINT* flags = nullptr) const;

    // The row of the last click on a state image, -1 after a click
    // elsewhere (and before any click).
    int GetLastClickedItem() const { return m_nLastClicked; }

    // The click handler: a click on a row's state image toggles 2 <-> 3
    // (other states stay) and records the row; then nmClick is emitted.
    void OnClick(QPoint viewportPos);

protected:
    bool IsOnStateImage(QPoint viewportPos) const override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    DWORD m_dwExStyle = 0;
    int m_nLastClicked = -1;
};
