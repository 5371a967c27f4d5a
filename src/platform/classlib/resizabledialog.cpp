#include "platform/classlib/resizabledialog.h"

#include "platform/registry/profile.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeySequence>
#include <QResizeEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QStringList>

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
    return static_cast<int64_t>(size) * percent / 100;
}

// a * b / c rounded half away from zero, as the class library's MulDiv.
int mulDiv(int a, int b, int c)
{
    const int64_t p = static_cast<int64_t>(a) * b;
    return clampToInt((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

const QString kPlacementEntry = QStringLiteral("WindowPlacement");

// Coordinates beyond this are taken as a damaged value, not a position.
constexpr int kPlacementLimit = 32767;

// "left,top,width,height,maximized" of the normal (restored) client rectangle.
QString formatPlacement(const QRect& r, bool maximized)
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(maximized ? 1 : 0);
}

bool parsePlacement(const QString& text, QRect* rect, bool* maximized)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 5)
        return false;
    int v[5] = {};
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    if (v[2] <= 0 || v[3] <= 0 || v[2] > kPlacementLimit || v[3] > kPlacementLimit)
        return false;
    if (v[0] < -kPlacementLimit || v[0] > kPlacementLimit || v[1] < -kPlacementLimit || v[1] > kPlacementLimit)
        return false;
    if (v[4] != 0 && v[4] != 1)
        return false;
    *rect = QRect(v[0], v[1], v[2], v[3]);
    *maximized = v[4] == 1;
    return true;
}

// The window can be reached: the top of its client area (just below the
// title bar) lies on one screen far enough to grab or see.
bool placementOnScreen(const QRect& r)
{
    const QRect top(r.x(), r.y(), r.width(), std::min(r.height(), 32));
    const int needW = std::min(r.width(), 32);
    const int needH = std::min(top.height(), 8);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect part = screen->availableGeometry().intersected(top);
        if (part.width() >= needW && part.height() >= needH)
            return true;
    }
    return false;
}

} // namespace

// ---- anchor maths ----------------------------------------------------------

AnchorMargins ComputeAnchorMargins(const QRect& rect, const QSize& size, ANCHOR topLeft, ANCHOR bottomRight)
{
    if (topLeft == ANCHOR_NONE)
        topLeft = ANCHOR_TOP_LEFT;
    if (bottomRight == ANCHOR_NONE)
        bottomRight = topLeft;
    const int64_t left = rect.x();
    const int64_t top = rect.y();
    const int64_t right = left + rect.width();
    const int64_t bottom = top + rect.height();

    AnchorMargins m;
    m.topLeft = topLeft;
    m.bottomRight = bottomRight;
    m.topLeftMargin = QPoint(clampToInt(left - share(size.width(), topLeft.x)),
                             clampToInt(top - share(size.height(), topLeft.y)));
    m.bottomRightMargin = QPoint(clampToInt(right - share(size.width(), bottomRight.x)),
                                 clampToInt(bottom - share(size.height(), bottomRight.y)));
    return m;
}

QRect ApplyAnchorMargins(const AnchorMargins& m, const QSize& size)
{
    const ANCHOR br = m.bottomRight == ANCHOR_NONE ? m.topLeft : m.bottomRight;
    const int left = clampToInt(share(size.width(), m.topLeft.x) + m.topLeftMargin.x());
    const int top = clampToInt(share(size.height(), m.topLeft.y) + m.topLeftMargin.y());
    const int64_t right = share(size.width(), br.x) + m.bottomRightMargin.x();
    const int64_t bottom = share(size.height(), br.y) + m.bottomRightMargin.y();
    return QRect(left, top, clampToInt(right - left), clampToInt(bottom - top));
}

// ---- CAnchorLayout ---------------------------------------------------------

CAnchorLayout::CAnchorLayout(QWidget* parent) : QLayout(parent)
{
    // The design rectangles are client coordinates: no margins of our own.
    setContentsMargins(0, 0, 0, 0);
}

CAnchorLayout::~CAnchorLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CAnchorLayout::setDesignSize(const QSize& size)
{
    m_design = size.expandedTo(QSize(0, 0));
    for (Entry& e : m_entries) {
        if (e.anchored)
            e.margins = ComputeAnchorMargins(e.designRect, m_design, e.topLeft, e.bottomRight);
    }
    invalidate();
}

void CAnchorLayout::addAnchored(QWidget* widget, const QRect& designRect, ANCHOR topLeft, ANCHOR bottomRight)
{
    if (!widget)
        return;
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [widget](const Entry& e) { return e.item->widget() == widget; });
    if (it == m_entries.end()) {
        addChildWidget(widget);
        Entry e;
        e.item = new QWidgetItem(widget);
        m_entries.push_back(e);
        it = m_entries.end() - 1;
    }
    it->anchored = true;
    it->designRect = designRect;
    it->topLeft = topLeft;
    it->bottomRight = bottomRight;
    it->margins = ComputeAnchorMargins(designRect, m_design, topLeft, bottomRight);
    invalidate();
}

void CAnchorLayout::addItem(QLayoutItem* item)
{
    if (!item)
        return;
    Entry e;
    e.item = item;
    m_entries.push_back(e);
    invalidate();
}

QLayoutItem* CAnchorLayout::itemAt(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return nullptr;
    return m_entries[static_cast<size_t>(index)].item;
}

QLayoutItem* CAnchorLayout::takeAt(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return nullptr;
    QLayoutItem* item = m_entries[static_cast<size_t>(index)].item;
    m_entries.erase(m_entries.begin() + index);
    invalidate();
    return item;
}

int CAnchorLayout::count() const { return static_cast<int>(m_entries.size()); }

QSize CAnchorLayout::sizeHint() const { return m_design; }

QSize CAnchorLayout::minimumSize() const { return m_design; }

void CAnchorLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    for (const Entry& e : m_entries) {
        QRect r;
        if (e.anchored)
            r = ApplyAnchorMargins(e.margins, rect.size());
        else
            r = QRect(QPoint(0, 0), e.item->sizeHint().expandedTo(QSize(0, 0)));
        r = QRect(r.topLeft() + rect.topLeft(), r.size().expandedTo(QSize(0, 0)));
        // Widgets are placed directly: the item would bound the size by the
        // size policy, and hidden controls must be in place when shown.
        if (QWidget* w = e.item->widget())
            w->setGeometry(r);
        else
            e.item->setGeometry(r);
    }
}

// ---- CResizableDialog ------------------------------------------------------

CResizableDialog::CResizableDialog(QWidget* parent) : QDialog(parent)
{
    m_layout = new CAnchorLayout(this);

    m_copy = new QAction(this);
    m_copy->setObjectName(QStringLiteral("editCopy"));
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_copy);
    connect(m_copy, &QAction::triggered, this, [this] {
        CCmdUI ui;
        ui.id = ID_EDIT_COPY;
        OnUpdateEditCopy(&ui);
        if (ui.enabled)
            OnEditCopy();
    });

    m_selectAll = new QAction(this);
    m_selectAll->setObjectName(QStringLiteral("editSelectAll"));
    m_selectAll->setShortcut(QKeySequence::SelectAll);
    m_selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_selectAll);
    connect(m_selectAll, &QAction::triggered, this, [this] { OnEditSelectAll(); });
}

CResizableDialog::~CResizableDialog()
{
    // Torn down while still on screen (its owner went first): keep the place.
    if (isVisible())
        savePlacement();
}

void CResizableDialog::SetDesignSize(const QSize& size) { m_layout->setDesignSize(size); }

void CResizableDialog::AddAnchor(QWidget* control, const QRect& designRect, ANCHOR topLeft, ANCHOR bottomRight)
{
    m_layout->addAnchored(control, designRect, topLeft, bottomRight);
}

void CResizableDialog::InitResizable(bool sizeGrip)
{
    ShowSizeGrip(sizeGrip);
    // Makes the design size the minimum now rather than at the first show.
    m_layout->activate();
}

void CResizableDialog::ShowSizeGrip(bool show)
{
    if (!m_grip) {
        if (!show)
            return;
        m_grip = new QSizeGrip(this);
        m_grip->setObjectName(QStringLiteral("sizeGrip"));
    }
    m_grip->setVisible(show);
    placeGrip();
}

void CResizableDialog::placeGrip()
{
    // Also while hidden: the grip shows itself again after a maximize.
    if (!m_grip)
        return;
    const QSize s = m_grip->sizeHint();
    m_grip->setGeometry(isRightToLeft() ? 0 : width() - s.width(), height() - s.height(), s.width(), s.height());
    m_grip->raise();
}

void CResizableDialog::EnableSaveRestore(const QString& section)
{
    m_placementSection = section;
    if (section.isEmpty())
        return;
    QRect rect;
    bool maximized = false;
    if (!parsePlacement(GetProfileString(section, kPlacementEntry), &rect, &maximized) || !placementOnScreen(rect))
        return;
    // Never smaller than the design size, whatever was stored.
    setGeometry(QRect(rect.topLeft(), rect.size().expandedTo(minimumSize())));
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

QRect CResizableDialog::DluRect(int x, int y, int width, int height) const
{
    const QFontMetrics fm = fontMetrics();
    const int cx = std::max(1, (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2);
    const int cy = std::max(1, fm.height());
    const int left = mulDiv(x, cx, 4);
    const int top = mulDiv(y, cy, 8);
    const int right = mulDiv(clampToInt(static_cast<int64_t>(x) + width), cx, 4);
    const int bottom = mulDiv(clampToInt(static_cast<int64_t>(y) + height), cy, 8);
    return QRect(left, top, clampToInt(static_cast<int64_t>(right) - left), clampToInt(static_cast<int64_t>(bottom) - top));
}

QSize CResizableDialog::DluSize(int width, int height) const { return DluRect(0, 0, width, height).size(); }

void CResizableDialog::OnContextMenu(QWidget*, QPoint) {}
void CResizableDialog::OnEditCopy() {}
void CResizableDialog::OnUpdateEditCopy(CCmdUI*) {}
void CResizableDialog::OnEditSelectAll() {}

void CResizableDialog::contextMenuEvent(QContextMenuEvent* e)
{
    // The dialog's own control under the point, not an inner part of it
    // (a list's viewport, a spin box's editor).
    QWidget* window = childAt(e->pos());
    while (window && window->parentWidget() != this)
        window = window->parentWidget();
    // From the keyboard the point is (-1, -1), as the hooks expect: they
    // place the menu themselves.
    const QPoint where = e->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : e->globalPos();
    OnContextMenu(window ? window : this, where);
    e->accept();
}

void CResizableDialog::done(int result)
{
    if (isVisible())
        savePlacement();
    QDialog::done(result);
}

void CResizableDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    placeGrip();
}

void CResizableDialog::savePlacement()
{
    if (m_placementSection.isEmpty())
        return;
    const bool maximized = isMaximized();
    const QRect normal = (maximized || isMinimized()) ? normalGeometry() : geometry();
    if (normal.isEmpty())
        return;
    // A read-only profile just loses the placement.
    WriteProfileString(m_placementSection, kPlacementEntry, formatPlacement(normal, maximized));
}
