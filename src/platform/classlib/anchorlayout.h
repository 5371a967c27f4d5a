#pragma once
// Anchoring: each control keeps its distance to anchor points given in
// percent of its parent's size. A control anchored to two different points
// stretches between them; one anchored to a single point keeps its size and
// moves with it. Resizable dialogs and form views both place their controls
// through CAnchorSet.

#include <QLayout>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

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

// The anchored controls of one parent. Rectangles are in the parent's
// coordinates; a control may sit inside an unanchored container of the
// parent.
class CAnchorSet {
public:
    struct Entry {
        QPointer<QWidget> control;
        QRect designRect; // where it was designed
        AnchorMargins margins;
    };

    // keepDesigned: a control never becomes smaller, or moves further up or
    // left, than its design rectangle.
    explicit CAnchorSet(bool keepDesigned = false) : m_bKeepDesigned(keepDesigned) {}

    // Anchors the control (again, if it is anchored already) with its
    // design rectangle and the margins that rectangle has in a parent of
    // `basis`.
    Entry& Anchor(QWidget* control, const QRect& designRect, const QSize& basis, ANCHOR topLeft,
                  ANCHOR bottomRight = ANCHOR_NONE);
    // The margins again, each from its design rectangle in a parent of `basis`.
    void Rebase(const QSize& basis);
    Entry* Find(const QWidget* control);
    void Remove(const QWidget* control);
    void Clear() { m_entries.clear(); }

    // Where the entry goes in a parent of `size`; never a negative size.
    QRect Place(const Entry& entry, const QSize& size) const;
    // Moves every control still inside `parent` to its place for `size`,
    // offset by `origin`, with one repaint for the whole pass.
    void Apply(QWidget* parent, const QSize& size, QPoint origin = QPoint(0, 0)) const;

private:
    std::vector<Entry> m_entries;
    bool m_bKeepDesigned;
};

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
    struct Item {
        QLayoutItem* item = nullptr;
        bool anchored = false; // false: added through addItem
    };
    std::vector<Item> m_items;
    CAnchorSet m_anchors;
    QSize m_design{0, 0};
};
