/*
 * Shows the sheet's current record as a list with one row for each live LUN, the figures in a row
 * being those of the LUN's volume. The columns are made once, the first time a record is at hand,
 * either when the page opens or at a later Refresh. Each fill empties the list and walks hosts,
 * volumes and LUNs again, passing over entries marked deleted. The free functions turn paths and
 * figures into cell text and keep no state between calls.
 */
#include "ui/fractspacefilersettingsdlg.h"

#include "platform/win/displaytext.h"
#include "ui/fractspacepropertysheet.h"
#include "ui/listctrlex.h"

#include <QVBoxLayout>

namespace {

// The alignment is for the cells only, as addColumns centres the captions. The width is a lower
// limit, since a caption that needs more room widens its column.
struct Column {
    const char* caption;
    Qt::Alignment alignment;
    int width;
};

// The position in this table is the column number FractSpaceStatusCell switches on, with 0 for the
// mount points. A column put in the middle shifts the case numbers after it.
constexpr Column kColumns[] = {
    {"Drive Letter or\n MountPoint", Qt::AlignLeft, 110},
    {"Fractional Overwrite\n Reserve(%)", Qt::AlignRight, 100},
    {"Backup AutoDelete\n Trigger(%)", Qt::AlignRight, 100},
    {"Disable Database\n Trigger(%)", Qt::AlignRight, 90},
    {"Used Overwrite\n Reserve(%)", Qt::AlignRight, 80},
    {"Used Overwrite\n Reserve(MB)", Qt::AlignRight, 100},
    {"Available\n Reserve(MB)", Qt::AlignRight, 100},
    {"Storage System\n Snapshot AutoDelete", Qt::AlignRight, 120},
};

const QString kNotAvailable = QStringLiteral("N/A");
constexpr quint64 kMegabyte = 1048576;

} // namespace

// A single character is taken as a bare drive letter, so "E" becomes "E:". Longer paths lose one
// trailing backslash: "E:\" becomes "E:" and "E:\mnt\" becomes "E:\mnt".
QString FormatMountPoint(const QString& path)
{
    if (path.size() < 2)
        return path + QLatin1Char(':');
    return path.endsWith(QLatin1Char('\\')) ? path.chopped(1) : path;
}

// The result is empty when no mount point is live, which both pages take as the sign to leave the
// LUN out.
QString JoinMountPoints(const KVR_FS_LUN& lun)
{
    QString text;
    for (size_t i = 0; i < lun.mountPoints.size(); ++i) {
        const KVR_FS_MOUNT_POINT& mp = lun.mountPoints[i];
        if (mp.state == KVR_FS_STATE_DELETED)
            continue;
        if (i > 0)
            text += QStringLiteral(", ");
        text += FormatMountPoint(mp.path);
    }
    return text;
}

QString FractSpaceStatusCell(const KVR_FS_VOLUME& v, int column)
{
    const LONG reserve = v.fractionalReservePercent;
    // With a full reserve, or none reported, columns 2 and 3 show N/A whatever the policy holds.
    // With a reserve of 50, automatic deletion off and a disable trigger of 95, column 2 gives N/A
    // and column 3 gives 95.
    const bool noTriggers = reserve == KVR_FS_PERCENT_NA || reserve == 100;
    switch (column) {
    case 1: return reserve == KVR_FS_PERCENT_NA ? kNotAvailable : QString::number(reserve);
    case 2:
        return noTriggers || !v.policy.enableAutoDelete ? kNotAvailable : QString::number(v.policy.deleteTriggerPercent);
    case 3: return noTriggers ? kNotAvailable : QString::number(v.policy.disableDatabaseTriggerPercent);
    case 4:
        // The record holds the share still available and the column shows the share used, so 30
        // gives 70. The mark for no value is tested first, or it would go into the subtraction.
        return v.reserveAvailablePercent == KVR_FS_PERCENT_NA ? kNotAvailable
                                                               : QString::number(100 - v.reserveAvailablePercent);
    // Whole megabytes, rounded down: 1572864 bytes show as 1 and anything under 1048576 as 0.
    case 5: return v.usedReserveBytes == KVR_FS_BYTES_NA ? kNotAvailable : QString::number(v.usedReserveBytes / kMegabyte);
    case 6:
        return v.availableReserveBytes == KVR_FS_BYTES_NA ? kNotAvailable
                                                           : QString::number(v.availableReserveBytes / kMegabyte);
    case 7: return v.snapshotAutoDelete == 1 ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
    default: return QString();
    }
}

CFractSpaceFilerSettingsDlg::CFractSpaceFilerSettingsDlg(CFractSpacePropertySheet* sheet)
    : CPropertyPage(QStringLiteral("Current Status"), kHelpId), m_pSheet(sheet)
{
    setObjectName(QStringLiteral("page537"));
    m_pList = new CListCtrlEx(this);
    m_pList->setObjectName(QStringLiteral("list1325"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
}

BOOL CFractSpaceFilerSettingsDlg::OnInitDialog()
{
    CPropertyPage::OnInitDialog();
    if (!m_pSheet || !m_pSheet->Settings()) {
        ShowServiceUnreachable();
        return TRUE_;
    }
    addColumns();
    FillStatusList();
    return TRUE_;
}

void CFractSpaceFilerSettingsDlg::addColumns()
{
    if (m_bColumns)
        return;
    m_bColumns = true;
    QStringList captions;
    for (const Column& c : kColumns)
        captions << QString::fromLatin1(c.caption);
    m_pList->setColumnCount(int(captions.size()));
    m_pList->setHeaderLabels(captions);
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        m_pList->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    m_pList->SetMultiLineHeader(TRUE_);
    // The designed widths, or wider where this font needs it for the caption.
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        m_pList->setColumnWidth(i, qMax(kColumns[i].width, m_pList->Header()->sectionSizeHint(i)));
}

void CFractSpaceFilerSettingsDlg::Refresh()
{
    if (!IsCreated())
        return;
    if (m_pSheet && m_pSheet->Settings())
        addColumns();
    // Runs without a record too, so that rows of an earlier one do not stay on show.
    FillStatusList();
}

void CFractSpaceFilerSettingsDlg::FillStatusList()
{
    QString selected;
    // The items are about to be deleted, so the selection is remembered by its text and not by
    // pointer.
    if (m_pList->topLevelItemCount() > 0) {
        if (QTreeWidgetItem* current = m_pList->currentItem(); current && current->isSelected())
            selected = current->text(0);
        m_pList->DeleteAllItems();
    }
    const FractSpaceSettingsPtr settings = m_pSheet ? m_pSheet->Settings() : nullptr;
    if (!settings)
        return;
    // Counts only the rows added, not the entries passed over, so that it stays the index of the
    // item the tooltip is for.
    int row = 0;
    for (const KVR_FS_HOST& host : settings->hosts) {
        if (host.state == KVR_FS_STATE_DELETED)
            continue;
        for (const KVR_FS_VOLUME& volume : host.volumes) {
            if (volume.state == KVR_FS_STATE_DELETED)
                continue;
            for (const KVR_FS_LUN& lun : volume.luns) {
                if (lun.state == KVR_FS_STATE_DELETED)
                    continue;
                // The cell and the remembered selection both hold text in this form, so the
                // comparison below can match them.
                const QString text = VisibleText(JoinMountPoints(lun));
                if (text.isEmpty())
                    continue;
                auto* item = new QTreeWidgetItem(m_pList);
                item->setText(0, text);
                for (int c = 1; c < int(std::size(kColumns)); ++c) {
                    item->setText(c, FractSpaceStatusCell(volume, c));
                    item->setTextAlignment(c, kColumns[c].alignment | Qt::AlignVCenter);
                }
                m_pList->SetItemToolTipText(row, 0, text);
                if (!selected.isEmpty() && text == selected) {
                    m_pList->setCurrentItem(item);
                    item->setSelected(true);
                }
                ++row;
            }
        }
    }
}
