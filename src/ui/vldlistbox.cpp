#include "ui/vldlistbox.h"

#include <QHelpEvent>
#include <QToolTip>

CVLDListBox::CVLDListBox(QWidget* parent) : QListWidget(parent) {}

QString CVLDListBox::LunToolTipText(const QString& rowText, const KVR_DISK_LIST* disks, int index)
{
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

QString CVLDListBox::ToolTipAt(const QPoint& viewportPos) const
{
    const QListWidgetItem* row = itemAt(viewportPos);
    if (!row)
        return QString();
    bool ok = false;
    const int index = row->data(Qt::UserRole).toInt(&ok);
    return LunToolTipText(row->text(), m_pDiskList, ok ? index : -1);
}

bool CVLDListBox::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QListWidget::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipAt(help->pos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Bound to the row, so moving to the next row asks again.
    const QListWidgetItem* row = itemAt(help->pos());
    QToolTip::showText(help->globalPos(), text, viewport(), row ? visualItemRect(row) : QRect());
    return true;
}
