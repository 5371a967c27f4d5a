#pragma once
// Resizable dialogs: each child keeps its distance to anchor points given
// in percent of the dialog's size. A control anchored to two different
// points stretches between them; one anchored to a single point keeps its
// size and moves with it. The dialog gets a size grip, cannot shrink below
// the size it was laid out at, and can keep its placement in the per-user
// profile.

#include "platform/classlib/cmdrouter.h"

#include <QDialog>
#include <QLayout>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QSizeGrip;

// Anchor points, (x, y) in percent of the parent's size.
struct ANCHOR {
    int x = -1;
    int y = -1;
    friend bool operator==(const ANCHOR&, const ANCHOR&) = default;
};
constexpr ANCHOR ANCHOR_NONE{-1, -1}; // as a second anchor: the same as the first
constexpr ANCHOR ANCHOR_TOP_LEFT{0, 0};
constexpr ANCHOR ANCHOR_TOP_CENTER{50, 0};
constexpr ANCHOR ANCHOR_TOP_RIGHT{100, 0};
constexpr ANCHOR ANCHOR_MIDDLE_LEFT{0, 50};
constexpr ANCHOR ANCHOR_MIDDLE_CENTER{50, 50};
constexpr ANCHOR ANCHOR_MIDDLE_RIGHT{100, 50};
constexpr ANCHOR ANCHOR_BOTTOM_LEFT{0, 100};
constexpr ANCHOR ANCHOR_BOTTOM_CENTER{50, 100};
constexpr ANCHOR ANCHOR_BOTTOM_RIGHT{100, 100};

// Margins of a rectangle laid out in a parent of size `size`: each edge's
// distance to its anchor point (integer arithmetic, truncating). A top-left
// ANCHOR_NONE counts as ANCHOR_TOP_LEFT.
struct AnchorMargins {
    ANCHOR topLeft;
    ANCHOR bottomRight; // never ANCHOR_NONE once computed
    QPoint topLeftMargin;
    QPoint bottomRightMargin;
};
AnchorMargins ComputeAnchorMargins(const QRect& rect, const QSize& size, ANCHOR topLeft, ANCHOR bottomRight);
// The rectangle in a parent of the new size; edges are exclusive on the
// right and bottom (left + width).
QRect ApplyAnchorMargins(const AnchorMargins& margins, const QSize& size);

// A layout that places each item by its anchors. Items are added with the
// rectangle they have at the layout's design size; the design size is the
// layout's minimum size.
class CAnchorLayout : public QLayout {
public:
    explicit CAnchorLayout(QWidget* parent = nullptr);
    ~CAnchorLayout() override;

    // The size the rectangles below were designed for.
    void setDesignSize(const QSize& size);
    QSize designSize() const { return m_design; }
    void addAnchored(QWidget* widget, const QRect& designRect, ANCHOR topLeft, ANCHOR bottomRight = ANCHOR_NONE);

    // QLayout
    void addItem(QLayoutItem* item) override; // unanchored: top-left, keeps its size hint
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item = nullptr;
        bool anchored = false; // false: added through addItem
        QRect designRect;
        ANCHOR topLeft;
        ANCHOR bottomRight;
        AnchorMargins margins; // from designRect at the design size
    };
    std::vector<Entry> m_entries;
    QSize m_design{0, 0};
};

// The dialog base. A derived dialog builds its controls, places them with
// SetDesignSize and AddAnchor, and calls InitResizable once it is laid out.
class CResizableDialog : public QDialog {
    Q_OBJECT
public:
    explicit CResizableDialog(QWidget* parent = nullptr);
    ~CResizableDialog() override;

    // Design size of the client area and each control's place in it.
    void SetDesignSize(const QSize& size);
    void AddAnchor(QWidget* control, const QRect& designRect, ANCHOR topLeft, ANCHOR bottomRight = ANCHOR_NONE);
    // Size grip on, minimum tracking size = the design size.
    void InitResizable(bool sizeGrip = true);
    void ShowSizeGrip(bool show);
    // Placement kept in the profile section `section` (entry "WindowPlacement",
    // "left,top,width,height,maximized" of the normal client rectangle).
    // Restores it when there is one and it is sound and on a screen; saved
    // again when the dialog closes. An empty section turns saving off.
    void EnableSaveRestore(const QString& section);

    // Dialog units of the dialog's font to pixels, rounded as the class
    // library does; each edge is converted, so adjacent rectangles stay
    // adjacent.
    QRect DluRect(int x, int y, int width, int height) const;
    QSize DluSize(int width, int height) const;

    // The hooks the program adds: a context menu and the edit commands.
    // Each is empty here. A context menu event reaches OnContextMenu with the
    // dialog's own control under the point (or the dialog) and the global
    // point, (-1, -1) from the keyboard; the Copy and Select All shortcuts
    // (dialog and children) reach the edit hooks, Copy only when
    // OnUpdateEditCopy leaves it enabled.
    static constexpr UINT ID_EDIT_COPY = 57634;
    static constexpr UINT ID_EDIT_SELECT_ALL = 57642;
    virtual void OnContextMenu(QWidget* window, QPoint globalPos);
    virtual void OnEditCopy();
    virtual void OnUpdateEditCopy(CCmdUI* ui);
    virtual void OnEditSelectAll();

    CAnchorLayout* AnchorLayout() const { return m_layout; }

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeGrip();
    void savePlacement();

    CAnchorLayout* m_layout = nullptr;
    QSizeGrip* m_grip = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_selectAll = nullptr;
    QString m_placementSection;
};
