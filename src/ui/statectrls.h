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
#include <QTreeWidget>

class KvrImageList;
class QStyledItemDelegate;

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

class CStateTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CStateTreeCtrl(QWidget* parent = nullptr);
    ~CStateTreeCtrl() override;

    // The lists are the owner's and must outlive the control's use of them.
    void SetImageList(const KvrImageList* list, int kind);

    // Inserts as the last child of parent (null: a top-level item). image
    // and selectedImage index the normal list; -1 for none.
    HTREEITEM InsertItem(const QString& text, int image, int selectedImage, HTREEITEM parent = nullptr);
    BOOL DeleteItem(HTREEITEM item);
    void DeleteAllItems();

    HTREEITEM GetRootItem() const;            // the first top-level item
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const;
    BOOL SelectItem(HTREEITEM item);
    BOOL ItemHasChildren(HTREEITEM item) const;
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

signals:
    // After a mouse click anywhere in the viewport (the owner hit-tests the
    // point itself, as the cursor position of the click).
    void nmClick(QPoint viewportPos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    class Delegate;
    friend class Delegate;
    const KvrImageList* m_pNormal = nullptr;
    const KvrImageList* m_pState = nullptr;
    Delegate* m_pDelegate = nullptr;
};

class CStateListCtrl : public QTreeWidget {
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
    BOOL SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    BOOL DeleteItem(int row);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    BOOL SetItemData(int row, quintptr data);
    quintptr GetItemData(int row) const;
    int GetStateImage(int row) const; // 0 = none, -1 for no such row
    BOOL SetStateImage(int row, int state);
    // The first selected row, -1 for none.
    int GetSelectedRow() const;
    BOOL SetSelectedRow(int row);

    int HitTest(QPoint viewportPos, UINT* flags = nullptr) const;

    // The row of the last click on a state image, -1 after a click
    // elsewhere (and before any click).
    int GetLastClickedItem() const { return m_nLastClicked; }

    // The click handler: a click on a row's state image toggles 2 <-> 3
    // (other states stay) and records the row; then nmClick is emitted.
    void OnClick(QPoint viewportPos);

signals:
    // After OnClick has run, so the owner sees the new state.
    void nmClick(QPoint viewportPos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    class Delegate;
    friend class Delegate;
    const KvrImageList* m_pNormal = nullptr;
    const KvrImageList* m_pState = nullptr;
    Delegate* m_pDelegate = nullptr;
    DWORD m_dwExStyle = 0;
    int m_nLastClicked = -1;
};
