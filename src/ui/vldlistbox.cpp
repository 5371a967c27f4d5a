/*
 * Paints each row through VisibleText and answers tooltip events for the rows. A tooltip event
 * looks for the nearest visible row, takes the disk index from that row's data, and looks it up in
 * the list the owner set; the names found there are added to the row text and kept in
 * m_strToolTip. The disk list is borrowed and read again at each tooltip, so it has to stay in
 * step with the rows.
 */
#include "ui/vldlistbox.h"

#include "platform/win/displaytext.h"

#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <limits>

namespace {
// Disk roots and storage names come from the server.
class VisibleTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base call has just filled option->text from the model. Only this painted copy
        // changes, so text() still returns the stored string that the tooltip is built from.
        option->text = VisibleText(option->text);
    }
};
} // namespace

CVLDListBox::CVLDListBox(QWidget* parent) : QListWidget(parent), m_strToolTip(QStringLiteral("LUN List ToolTip"))
{
    setItemDelegate(new VisibleTextDelegate(this));
}

QString CVLDListBox::LunToolTipText(const QString& rowText, const KVR_DISK_LIST* disks, int index)
{
    // ToolTipAt passes -1 for a row without a usable index, and it ends here.
    if (!disks || index < 0 || size_t(index) >= disks->disks.size())
        return rowText;
    const KVR_DISK& disk = disks->disks[size_t(index)];
    if (!disk.onStorage)
        return rowText;
    QString text = rowText;
    if (!disk.filerName.isEmpty())
        text += QStringLiteral(" Filer:") + disk.filerName;
    if (!disk.volumeName.isEmpty())
        text += QStringLiteral(" Volume:") + disk.volumeName;
    return text;
}

const QListWidgetItem* CVLDListBox::rowNearest(const QPoint& viewportPos) const
{
    if (const QListWidgetItem* row = itemAt(viewportPos))
        return row;
    // Off the rows (below the last one, say): the closest row answers.
    const QListWidgetItem* best = nullptr;
    // The starting value is larger than any real distance, so the first visible row replaces null.
    // On a tie the earlier row stays, because the comparison is strict.
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int i = 0; i < count(); ++i) {
        const QListWidgetItem* row = item(i);
        if (row->isHidden())
            continue;
        const QRect r = visualItemRect(row);
        const qint64 x = viewportPos.x(), y = viewportPos.y();
        // Zero within the row's span, otherwise the gap to the nearer edge. For a row covering x 0
        // to 99 and y 20 to 39, the point (110, 50) gives dx 11 and dy 11, so the distance is 22.
        const qint64 dx = x < r.left() ? r.left() - x : x > r.right() ? x - r.right() : 0;
        const qint64 dy = y < r.top() ? r.top() - y : y > r.bottom() ? y - r.bottom() : 0;
        const qint64 distance = dx + dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = row;
        }
    }
    return best;
}

QString CVLDListBox::ToolTipAt(const QPoint& viewportPos) const
{
    const QListWidgetItem* row = rowNearest(viewportPos);
    if (!row)
        return QString();
    // 64 bits, so a wide value cannot wrap onto a real index.
    bool ok = false;
    // A row with no index data leaves ok false and shows its own text alone.
    const qlonglong index = row->data(Qt::UserRole).toLongLong(&ok);
    const bool valid = ok && index >= 0 && index <= std::numeric_limits<int>::max();
    return LunToolTipText(row->text(), m_pDiskList, valid ? int(index) : -1);
}

bool CVLDListBox::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QListWidget::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    // No row at all leaves the tooltip as it was.
    const QListWidgetItem* row = rowNearest(help->pos());
    if (row)
        m_strToolTip = ToolTipAt(help->pos());
    // Bound to the row under the mouse, so moving to another row asks again.
    const QRect rowRect = row ? visualItemRect(row) : QRect();
    QToolTip::showText(help->globalPos(), PlainToolTip(VisibleText(m_strToolTip)), viewport(),
                       rowRect.contains(help->pos()) ? rowRect : QRect());
    return true;
}
