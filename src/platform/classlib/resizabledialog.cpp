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

QRect DialogUnitsRect(const QWidget* widget, int x, int y, int width, int height)
{
    const QFontMetrics fm = widget->fontMetrics();
    const int cx = std::max(1, (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2);
    const int cy = std::max(1, fm.height());
    const int left = mulDiv(x, cx, 4);
    const int top = mulDiv(y, cy, 8);
    const int right = mulDiv(clampToInt(static_cast<int64_t>(x) + width), cx, 4);
    const int bottom = mulDiv(clampToInt(static_cast<int64_t>(y) + height), cy, 8);
    return QRect(left, top, clampToInt(static_cast<int64_t>(right) - left), clampToInt(static_cast<int64_t>(bottom) - top));
}

QRect CResizableDialog::DluRect(int x, int y, int width, int height) const
{
    return DialogUnitsRect(this, x, y, width, height);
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
