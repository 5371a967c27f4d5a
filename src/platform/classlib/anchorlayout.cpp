/*
 * Places widgets by anchor points given in percent of their parent's size. Anchoring turns a
 * design rectangle into margins against a basis size; a resize adds those margins to the same
 * percentages of the new size. Placed geometry never feeds back into the margins, so rounding does
 * not build up over many resizes. CAnchorSet holds the entries and moves the widgets, while
 * CAnchorLayout owns the layout items and runs its set from setGeometry.
 */
#include "platform/classlib/anchorlayout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

int clampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The share of `size` at `percent`; 64-bit so odd percentages cannot overflow.
int64_t share(int size, int percent)
{
    // Truncates toward zero: 50 percent of 333 is 166.
    return static_cast<int64_t>(size) * percent / 100;
}

// Exclusive edges, 64-bit so that no sum of odd values can overflow.
int64_t rightEdge(const QRect& r) { return static_cast<int64_t>(r.x()) + r.width(); }
int64_t bottomEdge(const QRect& r) { return static_cast<int64_t>(r.y()) + r.height(); }
// Edges that have crossed give length 0, not a negative one.
int sideLength(int64_t from, int64_t to) { return static_cast<int>(std::clamp<int64_t>(to - from, 0, INT_MAX)); }

// Where `w` sits in `parent`'s coordinates; `parent` is `w` or an ancestor.
QPoint offsetIn(const QWidget* parent, const QWidget* w)
{
    return w == parent ? QPoint(0, 0) : w->mapTo(parent, QPoint(0, 0));
}

} // namespace

// ---- anchor maths ----------------------------------------------------------

AnchorMargins ComputeAnchorMargins(const QRect& rect, const QSize& size, ANCHOR topLeft, ANCHOR bottomRight)
{
    if (topLeft == ANCHOR_NONE)
        topLeft = ANCHOR_TOP_LEFT;
    // With one point for both corners, both edges shift by the same amount on a resize, which is
    // what keeps the size fixed.
    if (bottomRight == ANCHOR_NONE)
        bottomRight = topLeft;
    const int64_t left = rect.x();
    const int64_t top = rect.y();

    AnchorMargins m;
    m.topLeft = topLeft;
    m.bottomRight = bottomRight;
    m.topLeftMargin = QPoint(clampToInt(left - share(size.width(), topLeft.x)),
                             clampToInt(top - share(size.height(), topLeft.y)));
    // A control at x 10, 80 wide, in a parent 200 wide, anchored top left and top right, gets a
    // left margin of 10 and a right margin of 90 - 200 = -110.
    m.bottomRightMargin = QPoint(clampToInt(rightEdge(rect) - share(size.width(), bottomRight.x)),
                                 clampToInt(bottomEdge(rect) - share(size.height(), bottomRight.y)));
    return m;
}

QRect ApplyAnchorMargins(const AnchorMargins& m, const QSize& size)
{
    const ANCHOR br = m.bottomRight == ANCHOR_NONE ? m.topLeft : m.bottomRight;
    const int left = clampToInt(share(size.width(), m.topLeft.x) + m.topLeftMargin.x());
    const int top = clampToInt(share(size.height(), m.topLeft.y) + m.topLeftMargin.y());
    const int64_t right = share(size.width(), br.x) + m.bottomRightMargin.x();
    const int64_t bottom = share(size.height(), br.y) + m.bottomRightMargin.y();
    // The example above in a parent 300 wide: left 10, right 300 - 110 = 190, width 180. In a
    // small parent the edges can cross and the size turns negative; Place corrects that.
    return QRect(left, top, clampToInt(right - left), clampToInt(bottom - top));
}

// ---- CAnchorSet ------------------------------------------------------------

CAnchorSet::Entry& CAnchorSet::Anchor(QWidget* control, const QRect& designRect, const QSize& basis,
                                      ANCHOR topLeft, ANCHOR bottomRight)
{
    // Anchoring a known control again overwrites its entry, so there is one entry per live
    // control. The returned reference points into the vector and is good only until entries are
    // added or removed.
    Entry* entry = Find(control);
    if (!entry) {
        m_entries.push_back(Entry{control, QRect(), AnchorMargins()});
        entry = &m_entries.back();
    }
    entry->designRect = designRect;
    entry->margins = ComputeAnchorMargins(designRect, basis, topLeft, bottomRight);
    return *entry;
}

void CAnchorSet::Rebase(const QSize& basis)
{
    // Works from the design rectangle, not from where the control is now, so it can be repeated
    // with any basis.
    for (Entry& e : m_entries)
        e.margins = ComputeAnchorMargins(e.designRect, basis, e.margins.topLeft, e.margins.bottomRight);
}

CAnchorSet::Entry* CAnchorSet::Find(const QWidget* control)
{
    // Entries of deleted widgets hold null, so a search for null would otherwise match one of
    // them.
    if (!control)
        return nullptr;
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [control](const Entry& e) { return e.control == control; });
    return it == m_entries.end() ? nullptr : &*it;
}

void CAnchorSet::Remove(const QWidget* control)
{
    // Unlike in Find, null matches here and drops the entries whose widgets are gone.
    std::erase_if(m_entries, [control](const Entry& e) { return e.control == control; });
}

QRect CAnchorSet::Place(const Entry& entry, const QSize& size) const
{
    const QRect want = ApplyAnchorMargins(entry.margins, size);
    if (!m_bKeepDesigned)
        return QRect(want.topLeft(), want.size().expandedTo(QSize(0, 0)));
    const QRect& design = entry.designRect;
    // Each edge is held at or beyond its design position. A control designed at x 10 to 90 in a
    // width of 200 and anchored to the right wants -90 to -10 in a width of 100, and stays at 10
    // to 90.
    const int64_t left = std::max(want.x(), design.x());
    const int64_t top = std::max(want.y(), design.y());
    const int64_t right = std::max(rightEdge(want), rightEdge(design));
    const int64_t bottom = std::max(bottomEdge(want), bottomEdge(design));
    return QRect(static_cast<int>(left), static_cast<int>(top), sideLength(left, right), sideLength(top, bottom));
}

void CAnchorSet::Apply(QWidget* parent, const QSize& size, QPoint origin) const
{
    if (!parent)
        return;
    struct Move {
        QWidget* control;
        QRect geometry; // in the control's own parent
    };
    // Targets are worked out for all controls before the first one moves, and a pass that changes
    // nothing returns without touching the parent's update state.
    std::vector<Move> moves;
    moves.reserve(m_entries.size());
    for (const Entry& e : m_entries) {
        QWidget* control = e.control;
        // Deleted or moved elsewhere since: nothing of ours to place.
        if (!control || !parent->isAncestorOf(control))
            continue;
        const QRect r = Place(e, size).translated(origin);
        if (r == QRect(offsetIn(parent, control), control->size()))
            continue;
        // The target is in the coordinates of `parent`, but setGeometry wants those of the
        // control's direct parent. In a container at (20, 30), a target of (50, 40) becomes (30,
        // 10).
        moves.push_back(Move{control, r.translated(-offsetIn(parent, control->parentWidget()))});
    }
    if (moves.empty())
        return;
    // Qt repaints moved and resized widgets itself and clips siblings; one
    // repaint for the whole pass is all that is left to ask for.
    const bool updates = parent->updatesEnabled();
    // Updates the caller had already switched off stay off after the pass.
    if (updates)
        parent->setUpdatesEnabled(false);
    for (const Move& m : moves)
        m.control->setGeometry(m.geometry);
    if (updates)
        parent->setUpdatesEnabled(true);
}

// ---- CAnchorLayout ---------------------------------------------------------

CAnchorLayout::CAnchorLayout(QWidget* parent) : QLayout(parent)
{
    // The design rectangles are client coordinates: no margins of our own.
    setContentsMargins(0, 0, 0, 0);
}

CAnchorLayout::~CAnchorLayout()
{
    // The layout owns its items, and QLayout does not delete them for a subclass. Deleting a
    // QWidgetItem leaves its widget alone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CAnchorLayout::setDesignSize(const QSize& size)
{
    m_design = size.expandedTo(QSize(0, 0));
    // Widgets added earlier get new margins for this size, so it may be set before or after
    // addAnchored.
    m_anchors.Rebase(m_design);
    invalidate();
}

void CAnchorLayout::addAnchored(QWidget* widget, const QRect& designRect, ANCHOR topLeft, ANCHOR bottomRight)
{
    if (!widget)
        return;
    // A widget that came in through addItem keeps its item and becomes anchored; a second item for
    // it would make count() wrong.
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [widget](const Item& i) { return i.item->widget() == widget; });
    if (it == m_items.end()) {
        addChildWidget(widget);
        m_items.push_back(Item{new QWidgetItem(widget), false});
        it = m_items.end() - 1;
    }
    it->anchored = true;
    m_anchors.Anchor(widget, designRect, m_design, topLeft, bottomRight);
    invalidate();
}

void CAnchorLayout::addItem(QLayoutItem* item)
{
    if (!item)
        return;
    m_items.push_back(Item{item, false});
    invalidate();
}

QLayoutItem* CAnchorLayout::itemAt(int index) const
{
    // Qt walks a layout by index until it gets null, so an index past the end is a normal call.
    if (index < 0 || static_cast<size_t>(index) >= m_items.size())
        return nullptr;
    return m_items[static_cast<size_t>(index)].item;
}

QLayoutItem* CAnchorLayout::takeAt(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_items.size())
        return nullptr;
    const Item taken = m_items[static_cast<size_t>(index)];
    m_items.erase(m_items.begin() + index);
    // Without this the set would go on moving a widget that has left the layout. The returned item
    // now belongs to the caller.
    if (taken.anchored)
        m_anchors.Remove(taken.item->widget());
    invalidate();
    return taken.item;
}

int CAnchorLayout::count() const { return static_cast<int>(m_items.size()); }

QSize CAnchorLayout::sizeHint() const { return m_design; }

QSize CAnchorLayout::minimumSize() const { return m_design; }

void CAnchorLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    for (const Item& i : m_items) {
        if (i.anchored)
            continue;
        // Unanchored items all go to the same top-left corner, at their size hint.
        const QRect r(rect.topLeft(), i.item->sizeHint().expandedTo(QSize(0, 0)));
        if (QWidget* w = i.item->widget())
            w->setGeometry(r);
        else
            i.item->setGeometry(r);
    }
    // Widgets are placed directly: the item would bound the size by the
    // size policy, and hidden controls must be in place when shown.
    m_anchors.Apply(parentWidget(), rect.size(), rect.topLeft());
}
