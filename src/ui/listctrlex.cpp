/*
 * A list view whose column captions may span several lines and whose cells can carry their own
 * tool tips. The header takes its captions from the model and uses the same text for sizing and
 * painting, so the space reserved matches what is drawn. The list owns the switch between one and
 * several lines and tells the header to measure again when it changes. Tool tips are kept beside
 * the items, keyed by row and column, and are looked up when a tool tip event arrives.
 */
#include "ui/listctrlex.h"

#include "platform/win/displaytext.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>

CHeaderCtrlEx::CHeaderCtrlEx(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setDefaultAlignment(Qt::AlignCenter);
}

// With several lines off, line breaks become spaces, so the callers' split yields a single line.
// Without a model the text is empty, and the split still yields one empty line.
QString CHeaderCtrlEx::DisplayText(int section) const
{
    QString text = model() ? model()->headerData(section, orientation(), Qt::DisplayRole).toString() : QString();
    if (!m_bMultiLine)
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void CHeaderCtrlEx::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->save();
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = rect;
    button.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButtonBevel, &button, painter, this);
    const QStringList lines = DisplayText(logicalIndex).split(QLatin1Char('\n'));
    const QRect inner = rect.adjusted(2, 1, -2, -1);
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setClipRect(inner);
    const int lineHeight = fontMetrics().height();
    // Centres the block of lines: two lines of 15 in a height of 40 start 5 below the top. With
    // too many lines the offset turns negative and the clip cuts both ends.
    int y = inner.top() + (inner.height() - lineHeight * int(lines.size())) / 2;
    for (const QString& line : lines) {
        painter->drawText(QRect(inner.left(), y, inner.width(), lineHeight), Qt::AlignCenter | Qt::TextSingleLine,
                          line.trimmed());
        y += lineHeight;
    }
    painter->restore();
}

QSize CHeaderCtrlEx::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    const QStringList lines = DisplayText(logicalIndex).split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines)
        widest = qMax(widest, fontMetrics().horizontalAdvance(line.trimmed()));
    // The base class's size is the lower limit; the widest single line, not the whole caption,
    // decides beyond that.
    size.setWidth(qMax(size.width(), widest + 12));
    size.setHeight(qMax(size.height(), fontMetrics().height() * int(lines.size()) + 8));
    return size;
}

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent), m_pHeader(new CHeaderCtrlEx(this))
{
    setHeader(m_pHeader);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
}

BOOL CListCtrlEx::DeleteAllItems()
{
    // The tips belong to positions and not to items, so they must go with the rows; otherwise new
    // rows would show the old texts.
    clear();
    m_toolTips.clear();
    return TRUE_;
}

BOOL CListCtrlEx::SetItemToolTipText(int row, int column, const QString& text)
{
    // The column limit keeps keys unique: column kMaxColumns of row 0 would share its key with
    // column 0 of row 1.
    if (row < 0 || column < 0 || column >= kMaxColumns)
        return 0;
    m_toolTips.insert(row * kMaxColumns + column, text);
    return TRUE_;
}

QString CListCtrlEx::ToolTipText(int row, int column) const
{
    if (row < 0 || column < 0 || column >= kMaxColumns)
        return QString();
    // Texts are stored whole and cut to kMaxToolTip only here.
    return m_toolTips.value(row * kMaxColumns + column).left(kMaxToolTip);
}

void CListCtrlEx::SetMultiLineHeader(BOOL on)
{
    // Compared as a truth value, so any non-zero argument means on and repeating a setting costs
    // nothing.
    if (m_pHeader->m_bMultiLine == (on != 0))
        return;
    m_pHeader->m_bMultiLine = on != 0;
    // The sections are sized again for the new caption height.
    m_pHeader->updateGeometry();
    m_pHeader->headerDataChanged(Qt::Horizontal, 0, qMax(0, columnCount() - 1));
    m_pHeader->viewport()->update();
}

bool CListCtrlEx::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    // Only top-level rows have tips. A child's row number counts within its parent and would pick
    // up the tip of another row.
    const QString text = index.isValid() && !index.parent().isValid() ? ToolTipText(index.row(), index.column())
                                                                      : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        // Returning true without calling the base class keeps the items' own tool tips from
        // appearing in its place.
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), PlainToolTip(text), viewport(), visualRect(index));
    return true;
}
