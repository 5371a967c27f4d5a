#pragma once
// The LUN list: each row's Qt::UserRole data is the index of its disk in the
// owner's disk list, and the tooltip over a row names the storage system
// and volume behind a disk that lives on one.

#include "interfaces/kvrexchange.h"

#include <QListWidget>
#include <QPoint>
#include <QString>

class CVLDListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CVLDListBox(QWidget* parent = nullptr);

    // Set after the rows are filled; the list must outlive its use here
    // (null = rows show their own text only).
    void SetDiskList(const KVR_DISK_LIST* disks) { m_pDiskList = disks; }
    const KVR_DISK_LIST* GetDiskList() const { return m_pDiskList; }

    // The row text, then " Filer:<name>" and " Volume:<name>" for the names
    // a storage-system disk has. An index outside the list, or a disk not
    // on a storage system, gives the row text alone.
    static QString LunToolTipText(const QString& rowText, const KVR_DISK_LIST* disks, int index);
    // The tooltip for the row at, or else nearest to, a point in the
    // viewport; empty only when the list has no rows.
    QString ToolTipAt(const QPoint& viewportPos) const;
    // What the tooltip shows now: the last row's text found under the mouse,
    // "LUN List ToolTip" before any.
    QString CurrentToolTip() const { return m_strToolTip; }

protected:
    bool viewportEvent(QEvent* event) override;

private:
    const QListWidgetItem* rowNearest(const QPoint& viewportPos) const;

    const KVR_DISK_LIST* m_pDiskList = nullptr;
    QString m_strToolTip;
};
