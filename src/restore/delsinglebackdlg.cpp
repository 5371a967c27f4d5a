/*
 * Confirms and carries out the deletion of one backup data set. The caller fills the public fields
 * before the dialog is shown; the first setVisible(true) copies them into the controls, and the
 * first showEvent sizes the list columns. OK leads to accept(), which asks for confirmation,
 * writes the retain choice into the borrowed record, passes that record to the server and requests
 * a refresh of the Restore tab. The result is reported last, from text gathered before the server
 * call.
 */
#include "restore/delsinglebackdlg.h"

#include "connection/serverconnection.h"
#include "engine/viewids.h"
#include "interfaces/kvrcatalogue.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Returns an edit without a parent; it gets one when the grid it is placed in is installed in the
// dialog's layout.
QLineEdit* readOnlyEdit(const char* name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    return edit;
}
} // namespace

CDelSingleBackDlg::CDelSingleBackDlg(CServerConnection* connection, QWidget* parent)
    : QDialog(parent), m_pConnection(connection)
{
    setWindowTitle(QStringLiteral("Delete Single Backup..."));
    m_pSnapshot = readOnlyEdit("edit1092");
    m_pGroup = readOnlyEdit("edit1017");
    m_pLuns = readOnlyEdit("edit1018");
    m_pLogSnapshot = readOnlyEdit("edit1021");
    m_pLogLun = readOnlyEdit("edit1022");
    m_pRetain = new QCheckBox(
        QStringLiteral("&Retain up-to-the-minute restore ability for older backups in other backup management groups."));
    m_pRetain->setObjectName(QStringLiteral("check1223"));
    auto* warning = new QLabel(QStringLiteral("Warning: Backups sharing this snapshot on other LUNs will also be deleted."));
    warning->setObjectName(QStringLiteral("static1020"));
    m_pList = new QTreeWidget;
    m_pList->setObjectName(QStringLiteral("list1019"));
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setMinimumSize(560, 140);
    // With the last section stretched, the Log Disk column would take up the leftover width and
    // ignore what sizeColumns() gives it.
    m_pList->header()->setStretchLastSection(false);

    m_pGroupLabel = new QLabel(QStringLiteral("Storage Group Name:"));
    m_pGroupLabel->setObjectName(QStringLiteral("static1261"));
    auto* grid = new QGridLayout;
    auto addRow = [grid](QLabel* label, QLineEdit* edit) {
        const int row = grid->rowCount();
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    addRow(new QLabel(QStringLiteral("Snapshot Name: ")), m_pSnapshot);
    addRow(m_pGroupLabel, m_pGroup);
    addRow(new QLabel(QStringLiteral("LUNs: ")), m_pLuns);
    addRow(new QLabel(QStringLiteral("Log/Drevlin Snapshot:")), m_pLogSnapshot);
    addRow(new QLabel(QStringLiteral("Log/Drevlin LUN: ")), m_pLogLun);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // Goes to the override below, so the dialog closes only where accept() calls
    // QDialog::accept().
    connect(buttons, &QDialogButtonBox::accepted, this, &CDelSingleBackDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_pRetain);
    layout->addWidget(warning);
    layout->addWidget(new QLabel(QStringLiteral("Backups sharing this snapshot:")));
    layout->addWidget(m_pList, 1);
    layout->addWidget(buttons);
}

// Both exec() and show() pass through here, which makes it the last point before the dialog
// appears. The flag limits the filling to the first time: showing the same object again keeps the
// controls as they were, even if the caller has changed the fields since.
void CDelSingleBackDlg::setVisible(bool visible)
{
    if (visible && !m_bInitialised) {
        m_bInitialised = true;
        initDialog();
    }
    QDialog::setVisible(visible);
}

// The columns are sized here and not in initDialog() because the list's viewport has its real
// width only once the dialog is laid out. It is done once, so widths the user has dragged survive
// a later hide and show.
void CDelSingleBackDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bColumnsSized) {
        m_bColumnsSized = true;
        sizeColumns();
    }
}

// Moves the caller's fields and the record into the controls. The labels are chosen here because
// they depend on the connection: for Exchange 5.5 the group row reads "Name:" and the first column
// "Database". Without a record the log and LUN fields keep the values they already had, and the
// list stays empty.
void CDelSingleBackDlg::initDialog()
{
    const bool ex55 = m_pConnection->Exchange55();
    if (ex55)
        m_pGroupLabel->setText(QStringLiteral("Name:"));
    m_pList->setHeaderLabels({ex55 ? QStringLiteral("Database") : QStringLiteral("Storage Group"),
                              QStringLiteral("LUN"), QStringLiteral("Drevlin Path"), QStringLiteral("Log Disk")});
    if (m_pInfo) {
        m_strLogSnapshot = m_pInfo->logLunSnapshot;
        m_strLogLun = m_pInfo->logLun;
        m_strLuns = m_pInfo->lunText;
        for (const KVR_SHARING_BACKUP& other : m_pInfo->sharing)
            m_pList->addTopLevelItem(new QTreeWidgetItem({other.groupName, other.lun, other.drevlinPath, other.logDisk}));
    }
    m_pSnapshot->setText(m_strSnapshotName);
    m_pGroup->setText(m_strStorageGroup);
    m_pLuns->setText(m_strLuns);
    m_pLogSnapshot->setText(m_strLogSnapshot);
    m_pLogLun->setText(m_strLogLun);
    m_pRetain->setChecked(m_bRetainUpToMinute);
    // Without a record there is nothing to delete.
    if (auto* buttons = findChild<QDialogButtonBox*>())
        buttons->button(QDialogButtonBox::Ok)->setEnabled(m_pInfo != nullptr);
}

// The shares add up to 14/15 of the viewport, so the four columns fit without a horizontal scroll
// bar. A width of 600 gives 120, 120, 200 and 120, which leaves 40 free.
void CDelSingleBackDlg::sizeColumns()
{
    const int width = m_pList->viewport()->width();
    m_pList->setColumnWidth(0, width / 5);
    m_pList->setColumnWidth(1, width / 5);
    m_pList->setColumnWidth(2, width / 3);
    m_pList->setColumnWidth(3, width / 5);
}

// Returns with the dialog still open when there is no record or the user does not answer Yes.
// Every other way through ends in QDialog::accept(), so an OK result does not tell the caller that
// the backup was deleted.
void CDelSingleBackDlg::accept()
{
    const QString notInitialized = QStringLiteral("Kovarin server is not initialized!");
    if (!m_pInfo)
        return;
    if (!m_pConnection->IsConnected()) {
        KvrMessageBox(notInitialized);
        QDialog::accept();
        return;
    }
    if (KvrMessageBox(QStringLiteral("Are you sure you want to delete this backup data set?"), MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    m_bRetainUpToMinute = m_pRetain->isChecked();
    // The record holds the opposite of the check box: checked (retain) gives 0, unchecked gives 1.
    // It must be set before the record goes to the server.
    m_pInfo->dropUpToMinuteOthers = m_bRetainUpToMinute ? 0 : 1;

    // Said after the call, when the view may have reloaded and let go of
    // the record: taken now.
    const bool ex55 = m_pConnection->Exchange55();
    QString deleted = QStringLiteral("\n\nSnapshot: ") + m_strSnapshotName
                      + (ex55 ? QStringLiteral("\nName: ") : QStringLiteral("\nStorage group: ")) + m_strStorageGroup;
    // The record may list the backup itself among those sharing its
    // snapshot; it is named once.
    QString others;
    // A group is recognised as the backup's own by its name alone, without regard to case, so
    // "SG1" and "sg1" count as the same.
    for (const KVR_SHARING_BACKUP& other : m_pInfo->sharing)
        if (other.groupName.compare(m_strStorageGroup, Qt::CaseInsensitive) != 0)
            others += QString::asprintf("\n    %ls (LUN %ls)", qUtf16Printable(other.groupName),
                                        qUtf16Printable(other.lun));
    if (!others.isEmpty())
        deleted += QStringLiteral("\nDeleted with it, sharing its snapshot:") + others;

    HRESULT hr = S_OK;
    bool called = false;
    {
        // The block ends the wait cursor before any of the message boxes below appears.
        CWaitCursor wait;
        // The connection is tested again after the cluster check, right before Server() is used.
        if (m_pConnection->CheckClusterGroup() && m_pConnection->IsConnected()) {
            called = true;
            hr = m_pConnection->Server()->DeleteBackupDataSet(m_pInfo, m_strServerName);
        }
        // Requested whether the deletion succeeded, failed or was not attempted. From here on the
        // code uses only its own copies, not m_pInfo.
        m_pConnection->RequestRefresh(Tab::Restore);
    }
    // hr is still S_OK when no call was made, so without this flag a skipped deletion would be
    // reported as a success.
    if (!called) {
        // A cluster check the user declined has said why; a lost server
        // has not.
        if (!m_pConnection->IsConnected())
            KvrMessageBox(notInitialized);
    } else if (FAILED(hr)) {
        m_pConnection->ShowServerError(QStringLiteral("Failed to delete the specified backup."), hr);
    } else {
        KvrMessageBox(QStringLiteral("The specified snapshot backup was deleted.") + deleted,
                      MB_OK | MB_ICONINFORMATION);
    }
    QDialog::accept();
}
