/*
 * Paints small pictures with QPainter and hands them out by cell number. Create picks one of three
 * sets from the bitmap number and replaces m_cells with it, and Cell and Icon then read that
 * vector, so they yield nothing useful before a successful Create. Each picture goes through Draw,
 * which prepares a transparent pixmap at the screen's scale and runs a paint callback on it. The
 * shape helpers below are such callbacks or parts of them, and they work in cell units from 0 to
 * 16 whatever the scale. Within a picture the order of calls is the stacking order, later shapes
 * covering earlier ones.
 */
#include "ui/kvrimagelist.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <cmath>
#include <functional>

namespace {

// One more than the highest tree cell assigned below, 33; a picture with a higher number needs a
// larger count first.
constexpr int kTreeItemCells = 34;
constexpr int kStateCells = 5;

using Painter = std::function<void(QPainter&)>;

// Makes one cell. A null paint gives a blank cell, which is a transparent pixmap of full size and
// not a null one.
QPixmap Draw(qreal dpr, const Painter& paint)
{
    // The size is in device pixels, so a ratio of 1.5 gives a side of 24. Setting the ratio on the
    // pixmap lets the callbacks go on drawing in units of 0 to 16.
    const int side = qRound(KvrImageList::kCellSize * dpr);
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it is cleared even when nothing will be painted.
    pm.fill(Qt::transparent);
    if (paint) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p);
    }
    return pm;
}

// A disk cylinder standing in rect: a shaded body and a lit top.
void Cylinder(QPainter& p, const QRectF& r, const QColor& colour)
{
    // Height of the lid ellipse, at least 3 units so that a small drum still shows its top: a drum
    // 13 high gets 3.64, one 7.5 high would get 2.1 and is raised to 3.
    const qreal capH = qMax<qreal>(3.0, r.height() * 0.28);
    const QRectF top(r.left(), r.top(), r.width(), capH);
    const QRectF bottom(r.left(), r.bottom() - capH, r.width(), capH);

    QPainterPath body;
    body.moveTo(r.left(), top.center().y());
    body.lineTo(r.left(), bottom.center().y());
    // Qt counts angles counter-clockwise from three o'clock, so this runs from the left end
    // through the lowest point to the right end.
    body.arcTo(bottom, 180, 180);
    body.lineTo(r.right(), top.center().y());
    // The negative sweep goes back from right to left along the front edge of the lid. The hollow
    // this leaves is covered by the full ellipse drawn afterwards.
    body.arcTo(top, 0, -180);
    body.closeSubpath();

    QLinearGradient side(r.left(), 0, r.right(), 0);
    side.setColorAt(0.0, colour.darker(135));
    side.setColorAt(0.35, colour.lighter(125));
    side.setColorAt(1.0, colour.darker(160));
    const QColor outline = colour.darker(210);

    p.setPen(QPen(outline, 0.8));
    p.setBrush(side);
    p.drawPath(body);

    QLinearGradient lid(top.topLeft(), top.bottomRight());
    lid.setColorAt(0.0, colour.lighter(165));
    lid.setColorAt(1.0, colour.lighter(115));
    p.setBrush(lid);
    p.drawEllipse(top);

    // A faint band suggests the platters.
    QPainterPath band;
    // Just over half way down between the two caps. For the group drum (top 1.5, height 13, cap
    // 3.64) that is 1.5 + 5.15 + 1.82, about 8.47.
    const qreal y = r.top() + (r.height() - capH) * 0.55 + capH / 2;
    band.moveTo(r.left() + 0.6, y);
    band.arcTo(QRectF(r.left(), y - capH / 2, r.width(), capH), 180, 180);
    QColor bandColour = colour.lighter(150);
    bandColour.setAlpha(150);
    p.setPen(QPen(bandColour, 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawPath(band);
}

void GroupCylinder(QPainter& p, const QColor& colour)
{
    Cylinder(p, QRectF(2.5, 1.5, 11, 13), colour);
}

void RedCross(QPainter& p)
{
    const QPointF a(7.5, 7.5), b(14.5, 14.5), c(14.5, 7.5), d(7.5, 14.5);
    p.setBrush(Qt::NoBrush);
    // The wide white strokes go first and leave a light rim around the red ones, which keeps the
    // cross readable on any drum colour.
    p.setPen(QPen(QColor(255, 255, 255, 230), 4.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.drawLine(c, d);
    p.setPen(QPen(QColor(210, 30, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.drawLine(c, d);
}

void Database(QPainter& p)
{
    // A small document with a blue database drum on it.
    QPainterPath sheet;
    sheet.moveTo(3.5, 1.5);
    sheet.lineTo(9.5, 1.5);
    sheet.lineTo(12.5, 4.5);
    sheet.lineTo(12.5, 14.5);
    sheet.lineTo(3.5, 14.5);
    sheet.closeSubpath();
    QLinearGradient paper(3, 0, 13, 0);
    paper.setColorAt(0, QColor(252, 252, 252));
    paper.setColorAt(1, QColor(226, 232, 240));
    p.setPen(QPen(QColor(110, 125, 145), 0.8));
    p.setBrush(paper);
    p.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(9.5, 1.5);
    fold.lineTo(9.5, 4.5);
    fold.lineTo(12.5, 4.5);
    p.setBrush(QColor(205, 213, 224));
    p.drawPath(fold);
    Cylinder(p, QRectF(5.0, 6.0, 6.5, 7.5), QColor(45, 110, 210));
}

// lightColour is read only when light is true, so callers without a lamp pass an invalid colour.
void ServerTower(QPainter& p, const QRectF& r, bool light, const QColor& lightColour)
{
    QLinearGradient case_(r.left(), 0, r.right(), 0);
    case_.setColorAt(0.0, QColor(118, 124, 134));
    case_.setColorAt(0.4, QColor(176, 182, 192));
    case_.setColorAt(1.0, QColor(96, 102, 112));
    p.setPen(QPen(QColor(52, 56, 64), 0.8));
    p.setBrush(case_);
    p.drawRoundedRect(r, 1.3, 1.3);

    // Drive bays.
    p.setPen(QPen(QColor(60, 64, 72), 0.8));
    p.setBrush(QColor(70, 76, 86));
    const qreal bayW = r.width() - 3.0;
    for (int i = 0; i < 2; ++i) {
        const QRectF bay(r.left() + 1.5, r.top() + 2.0 + i * 2.6, bayW, 1.4);
        p.drawRect(bay);
    }
    // Vents.
    p.setPen(QPen(QColor(92, 98, 108), 0.7));
    for (int i = 0; i < 3; ++i) {
        // Starts at 55 percent of the height, below the bays. In a tower 15 high with its top at
        // 0.5 the vents lie at 8.75, 10.25 and 11.75, just clear of the lamp, whose upper edge is
        // at 12.
        const qreal y = r.top() + r.height() * 0.55 + i * 1.5;
        p.drawLine(QPointF(r.left() + 1.8, y), QPointF(r.right() - 1.8, y));
    }
    if (light) {
        const QPointF c(r.center().x(), r.bottom() - 2.0);
        QRadialGradient glow(c, 2.2);
        glow.setColorAt(0.0, lightColour.lighter(160));
        glow.setColorAt(1.0, lightColour);
        p.setPen(QPen(lightColour.darker(170), 0.6));
        p.setBrush(glow);
        p.drawEllipse(c, 1.5, 1.5);
    }
}

void Globe(QPainter& p)
{
    const QPointF c(8, 8);
    const qreal rad = 6.5;
    QRadialGradient sea(QPointF(6, 5.5), 9);
    sea.setColorAt(0.0, QColor(120, 190, 250));
    sea.setColorAt(1.0, QColor(30, 95, 185));
    p.setPen(QPen(QColor(20, 65, 135), 0.9));
    p.setBrush(sea);
    p.drawEllipse(c, rad, rad);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(225, 240, 255, 200), 0.8));
    p.drawEllipse(c, rad * 0.45, rad);
    p.drawLine(QPointF(c.x(), c.y() - rad), QPointF(c.x(), c.y() + rad));
    p.drawLine(QPointF(c.x() - rad, c.y()), QPointF(c.x() + rad, c.y()));
    const qreal dy = rad * 0.5;
    // Half the chord of the circle at height dy, so the two parallels end on the rim: with radius
    // 6.5 and dy 3.25 it is about 5.63.
    const qreal dx = std::sqrt(rad * rad - dy * dy);
    p.drawLine(QPointF(c.x() - dx, c.y() - dy), QPointF(c.x() + dx, c.y() - dy));
    p.drawLine(QPointF(c.x() - dx, c.y() + dy), QPointF(c.x() + dx, c.y() + dy));
}

// Builds the whole tree set. The indexes are fixed numbers that the trees use directly, so a
// picture can't be moved to another cell without changing its users.
QVector<QPixmap> TreeItemCells(qreal dpr)
{
    // Six volume colours, easy to tell apart and none grey or red.
    static const QColor kVolumes[6] = {
        QColor(52, 120, 220),  QColor(46, 160, 80),  QColor(235, 140, 40),
        QColor(140, 85, 205),  QColor(30, 165, 170), QColor(215, 180, 30),
    };
    QVector<QPixmap> cells(kTreeItemCells);
    // Every cell starts blank, so the numbers not assigned below (1, 12, 15 to 22, 24 and 26)
    // still give a valid transparent picture and keep the others in place.
    for (int i = 0; i < kTreeItemCells; ++i)
        cells[i] = Draw(dpr, nullptr);

    cells[0] = Draw(dpr, [](QPainter& p) {
        GroupCylinder(p, QColor(170, 174, 182));
        RedCross(p);
    });
    // Volume colour i lands in cell 3 + i, so the orange at index 2 is cell 5. The table is
    // static, which is why the lambda captures only i.
    for (int i = 0; i < 6; ++i)
        cells[3 + i] = Draw(dpr, [i](QPainter& p) { GroupCylinder(p, kVolumes[i]); });
    cells[9] = Draw(dpr, Database);
    cells[10] = Draw(dpr, [](QPainter& p) { GroupCylinder(p, QColor(150, 154, 160)); });
    cells[11] = Draw(dpr, [](QPainter& p) {
        Cylinder(p, QRectF(1.5, 0.5, 9, 8.5), QColor(95, 130, 175));
        Cylinder(p, QRectF(5.5, 6.5, 9, 8.5), QColor(70, 110, 165));
    });
    cells[13] = Draw(dpr, [](QPainter& p) { ServerTower(p, QRectF(4.5, 0.5, 7, 15), true, QColor(40, 200, 60)); });
    cells[23] = Draw(dpr, Globe);
    cells[32] = Draw(dpr, [](QPainter& p) { ServerTower(p, QRectF(4.5, 0.5, 7, 15), false, QColor()); });
    cells[33] = Draw(dpr, [](QPainter& p) {
        ServerTower(p, QRectF(1.5, 0.5, 6.5, 13), false, QColor());
        ServerTower(p, QRectF(8.0, 2.5, 6.5, 13), false, QColor());
    });

    // The backups of the restore tree: a snapshot drum with a badge that
    // tells its verification; the selected pictures are lit.
    enum class Badge { None, Passed, Unverified, LogFailed, Failed, Unknown };
    // Returns a finished cell for one badge. The lit flag changes only the drum colour, and has no
    // effect for Unknown, whose drum is grey either way.
    const auto snapshot = [dpr](Badge badge, bool lit) {
        return Draw(dpr, [badge, lit](QPainter& p) {
            const QColor body = lit ? QColor(120, 170, 235) : QColor(96, 140, 200);
            Cylinder(p, QRectF(0.5, 1.0, 10, 12), badge == Badge::Unknown ? QColor(160, 164, 170) : body);
            const QRectF disc(7.5, 7.5, 8, 8);
            // Draws a filled disc with one white character in it. It holds references to the
            // painter and the disc, so it may be used only inside this callback.
            auto mark = [&p, &disc](const QColor& fill, const char* text) {
                p.setPen(QPen(fill.darker(160), 0.8));
                p.setBrush(fill);
                p.drawEllipse(disc);
                p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
                QFont f = p.font();
                // The pixel size counts in cell units here, so the character fits the 8-unit disc
                // at every screen scale.
                f.setPixelSize(7);
                f.setBold(true);
                p.setFont(f);
                p.drawText(disc, Qt::AlignCenter, QString::fromLatin1(text));
            };
            switch (badge) {
            case Badge::Passed: {
                p.setPen(QPen(QColor(255, 255, 255, 230), 3.6, Qt::SolidLine, Qt::RoundCap));
                const QPointF tick[] = {QPointF(8.5, 11.5), QPointF(10.8, 14), QPointF(15, 8.5)};
                // The same tick twice: a broad white stroke as rim, then the green one on top.
                p.drawPolyline(tick, 3);
                p.setPen(QPen(QColor(30, 150, 50), 2.0, Qt::SolidLine, Qt::RoundCap));
                p.drawPolyline(tick, 3);
                break;
            }
            case Badge::Unverified: mark(QColor(215, 170, 30), "?"); break;
            case Badge::LogFailed: mark(QColor(230, 120, 20), "!"); break;
            case Badge::Failed: RedCross(p); break;
            case Badge::Unknown: mark(QColor(130, 134, 140), "?"); break;
            case Badge::None: break;
            }
        });
    };
    cells[2] = snapshot(Badge::Unknown, false);
    cells[14] = Draw(dpr, [](QPainter& p) {
        // A folder of logs.
        p.setPen(QPen(QColor(150, 110, 20), 0.8));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        p.setPen(QPen(QColor(150, 110, 20), 0.7));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(4, 7.5 + i * 2), QPointF(12, 7.5 + i * 2));
    });
    // Cells 25 and 27 are the lit forms of 28 and 31. The two failed states, 29 and 30, have no
    // lit form.
    cells[25] = snapshot(Badge::Unverified, true);
    cells[27] = snapshot(Badge::Passed, true);
    cells[28] = snapshot(Badge::Unverified, false);
    cells[29] = snapshot(Badge::LogFailed, false);
    cells[30] = snapshot(Badge::Failed, false);
    cells[31] = snapshot(Badge::Passed, false);
    return cells;
}

// A sheet of paper with a folded corner, and a few lines of text.
void Sheet(QPainter& p, const QRectF& r, bool lines)
{
    // The cut corner takes 30 percent of the shorter side, so it stays in proportion on small
    // sheets.
    const qreal fold = qMin(r.width(), r.height()) * 0.3;
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.setPen(QPen(QColor(100, 110, 125), 0.9));
    p.setBrush(QColor(252, 252, 252));
    p.drawPath(sheet);
    if (!lines)
        return;
    p.setPen(QPen(QColor(120, 140, 170), 0.8));
    // Text starts below the fold and stops a unit before the bottom edge. The 8.5 by 11 sheet at
    // 0.5 has a fold of 2.55 and gets lines at 4.55, 6.55 and 8.55; the printer's sheet, 5 high,
    // has room for one.
    for (qreal y = r.top() + fold + 1.5; y < r.bottom() - 1.0; y += 2.0)
        p.drawLine(QPointF(r.left() + 1.5, y), QPointF(r.right() - 1.5, y));
}

void Printer(QPainter& p)
{
    // The paper going in at the back, the body, and the printed sheet.
    Sheet(p, QRectF(4.5, 0.5, 7, 6), false);
    QLinearGradient body(0, 5, 0, 12);
    body.setColorAt(0.0, QColor(200, 204, 212));
    body.setColorAt(1.0, QColor(126, 132, 142));
    p.setPen(QPen(QColor(60, 64, 72), 0.9));
    p.setBrush(body);
    // Covers the lower end of the sheet drawn before it, which makes the paper seem to enter from
    // behind. The printed sheet comes last so that it lies in front.
    p.drawRoundedRect(QRectF(0.5, 5.5, 15, 6.5), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 200, 60));
    p.drawEllipse(QPointF(13.0, 7.8), 0.9, 0.9);
    p.setBrush(QColor(50, 54, 62));
    p.drawRect(QRectF(3.0, 10.0, 10, 1.2));
    Sheet(p, QRectF(3.5, 10.5, 9, 5), true);
}

void Copy(QPainter& p)
{
    Sheet(p, QRectF(1.5, 0.5, 8.5, 11), true);
    Sheet(p, QRectF(6.0, 4.5, 8.5, 11), true);
}

void Magnifier(QPainter& p)
{
    p.setPen(QPen(QColor(90, 64, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
    // The handle begins inside the lens circle, and the lens painted over it hides that end,
    // leaving no gap at the joint.
    p.drawLine(QPointF(9.8, 9.8), QPointF(14.5, 14.5));
    QRadialGradient glass(QPointF(5.5, 5.0), 6);
    glass.setColorAt(0.0, QColor(235, 245, 255));
    glass.setColorAt(1.0, QColor(150, 190, 230));
    p.setPen(QPen(QColor(60, 70, 85), 1.4));
    p.setBrush(glass);
    p.drawEllipse(QPointF(6.5, 6.5), 5.0, 5.0);
}

// The style's own check box, so the cells match the platform's look.
QPixmap CheckCell(qreal dpr, const QStyle* style, const QWidget* source, bool checked, bool enabled)
{
    // The callback runs before Draw returns, so style and source need to live only for the length
    // of this call.
    return Draw(dpr, [=](QPainter& p) {
        QStyleOptionButton opt;
        // initFrom reads the widget and can't take null; without a widget the application's
        // palette stands in.
        if (source)
            opt.initFrom(source);
        else
            opt.palette = QApplication::palette();
        // An indicator larger than the cell is cut to 16 so that the rectangle never starts at a
        // negative position. One of 13 is placed at (16 - 13) / 2 = 1, one of 20 becomes 16 at 0.
        const int w = qMin(style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, source), KvrImageList::kCellSize);
        const int h = qMin(style->pixelMetric(QStyle::PM_IndicatorHeight, &opt, source), KvrImageList::kCellSize);
        opt.rect = QRect((KvrImageList::kCellSize - w) / 2, (KvrImageList::kCellSize - h) / 2, w, h);
        // Assigned, not added: this drops what initFrom copied from the widget, such as focus or
        // hover, so the cell depends on the two flags alone.
        opt.state = checked ? QStyle::State_On : QStyle::State_Off;
        if (enabled) {
            opt.state |= QStyle::State_Enabled;
            opt.palette.setCurrentColorGroup(QPalette::Active);
        } else {
            opt.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        opt.direction = Qt::LeftToRight;
        // Draw switched antialiasing on for the shapes; the style's check box is drawn without it
        // to keep its edges sharp.
        p.setRenderHint(QPainter::Antialiasing, false);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, source);
    });
}

} // namespace

// On a false return m_cells keeps what it held before.
bool KvrImageList::Create(int bitmapId, const QWidget* styleSource)
{
    // Pixmaps need a running GUI application, so without one nothing is drawn.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Without a widget the application's ratio is used. It never falls below 1, so a cell has at
    // least 16 device pixels a side.
    const qreal dpr = qMax<qreal>(1.0, styleSource ? styleSource->devicePixelRatioF() : qApp->devicePixelRatio());
    switch (bitmapId) {
    case KvrBitmap::TreeItems:
        m_cells = TreeItemCells(dpr);
        return true;
    case KvrBitmap::Toolbar:
        m_cells = {Draw(dpr, Printer), Draw(dpr, Copy), Draw(dpr, Magnifier)};
        return true;
    case KvrBitmap::StateImages: {
        // Only a QApplication has a widget style. Under a plain QGuiApplication without a widget
        // this ends up null and the state cells fail, while the other two sets can still be made.
        const QStyle* style = styleSource ? styleSource->style()
                              : qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style()
                                                                                           : nullptr;
        if (!style)
            return false;
        QVector<QPixmap> cells(kStateCells);
        cells[0] = Draw(dpr, nullptr);
        // The last two arguments are checked and enabled; their order here gives the cell numbers
        // their meaning.
        cells[1] = CheckCell(dpr, style, styleSource, false, true);
        cells[2] = CheckCell(dpr, style, styleSource, true, true);
        cells[3] = CheckCell(dpr, style, styleSource, true, false);
        cells[4] = CheckCell(dpr, style, styleSource, false, false);
        m_cells = cells;
        return true;
    }
    default:
        return false;
    }
}

QPixmap KvrImageList::Cell(int index) const
{
    if (index < 0 || index >= m_cells.size())
        return QPixmap();
    return m_cells[index];
}

QIcon KvrImageList::Icon(int index) const
{
    // An index outside the list gives a null icon, whereas a blank cell inside it gives a real
    // icon that shows nothing.
    const QPixmap pm = Cell(index);
    return pm.isNull() ? QIcon() : QIcon(pm);
}
