/*
 * Asks the user for a new management group for one backup data set and has the server make the
 * change. The fields and lists are filled once, from the members as they stand at the first show
 * or accept, so values must be in place before then. The current group is not supplied but derived
 * from the snapshot name's suffix, and the list then offers the other groups. On accept the dialog
 * checks the choice, asks for confirmation, checks the connection, sends the request and closes
 * with a result that follows m_hrResult.
 */
#include "backup/changeretentdlg.h"

#include "connection/serverconnection.h"
#include "engine/servererror.h"
#include "engine/viewids.h"
#include "interfaces/kvrrequests.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Returned without a parent; the layout it is added to gives it one, which then owns it.
QLineEdit* readOnlyEdit()
{
    auto* edit = new QLineEdit;
    edit->setReadOnly(true);
    return edit;
}

// Suffixes in the order they are tried; the first match wins.
constexpr std::pair<const char*, int> kSuffixes[] = {
    {"__Daily", KVR_MGMT_DAILY},
    {"__Weekly", KVR_MGMT_WEEKLY},
    {"__Monthly", KVR_MGMT_MONTHLY},
};

} // namespace

CChangeRetentDlg::CChangeRetentDlg(CServerConnection* connection, const KVR_SNAPSHOT_BACKUP_INFO* info,
                                   QWidget* parent)
    : QDialog(parent), m_pConnection(connection)
{
    // A null info is accepted: m_bHaveInfo stays unset, the sharing list stays empty and the
    // server call later gets a null pointer.
    if (info) {
        m_snapshotInfo = *info;
        m_bHaveInfo = true;
    }
    setWindowTitle(QStringLiteral("Change Backup Management Group"));

    m_pSharing = new QTreeWidget;
    m_pSharing->setObjectName(QStringLiteral("sharingList"));
    m_pSharing->setRootIsDecorated(false);
    m_pSharing->setUniformRowHeights(true);
    m_pSharing->setMinimumSize(560, 140);
    m_pSharing->header()->setStretchLastSection(false);

    m_pNewGroup = new QListWidget;
    m_pNewGroup->setObjectName(QStringLiteral("newGroupList"));
    // Three groups at most are offered.
    m_pNewGroup->setFixedHeight(m_pNewGroup->fontMetrics().height() * 4 + 2 * m_pNewGroup->frameWidth());
    m_pCurrentGroup = readOnlyEdit();
    m_pGroupName = readOnlyEdit();
    m_pSnapshotName = readOnlyEdit();

    m_pGroupNameLabel = new QLabel(QStringLiteral("Storage Group:"));
    auto* newGroupLabel = new QLabel(QStringLiteral("New &Management Group:"));
    newGroupLabel->setBuddy(m_pNewGroup);

    auto* fields = new QGridLayout;
    fields->addWidget(m_pGroupNameLabel, 0, 0);
    fields->addWidget(m_pGroupName, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("Snapshot Name:")), 1, 0);
    fields->addWidget(m_pSnapshotName, 1, 1);
    fields->addWidget(new QLabel(QStringLiteral("Current Management Group:")), 2, 0);
    fields->addWidget(m_pCurrentGroup, 2, 1);
    fields->addWidget(newGroupLabel, 3, 0, Qt::AlignTop);
    fields->addWidget(m_pNewGroup, 3, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CChangeRetentDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(new QLabel(QStringLiteral("Backups sharing this snapshot:")));
    layout->addWidget(m_pSharing, 1);
    layout->addWidget(buttons);
}

CChangeRetentDlg::~CChangeRetentDlg() = default;

// A name ending in "__weekly" gives KVR_MGMT_WEEKLY; one with none of the suffixes, an empty name
// included, counts as Standard.
int CChangeRetentDlg::GroupOfSnapshot(const QString& snapshotName)
{
    // Names are written by the server, which is not strict about case.
    for (const auto& [suffix, group] : kSuffixes)
        if (snapshotName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return group;
    return KVR_MGMT_STANDARD;
}

QString CChangeRetentDlg::GroupText(int group)
{
    switch (group) {
    case KVR_MGMT_DAILY: return QStringLiteral("Daily");
    case KVR_MGMT_WEEKLY: return QStringLiteral("Weekly");
    case KVR_MGMT_MONTHLY: return QStringLiteral("Monthly");
    default: return QStringLiteral("Standard");
    }
}

// Leaves out the current group, so with Daily current the result is Standard, Weekly, Monthly, in
// that order.
QList<int> CChangeRetentDlg::OfferedGroups(int current)
{
    QList<int> offered;
    for (int group : {KVR_MGMT_STANDARD, KVR_MGMT_DAILY, KVR_MGMT_WEEKLY, KVR_MGMT_MONTHLY})
        if (group != current)
            offered.append(group);
    return offered;
}

// Reached from both showEvent and accept; the flag makes later calls do nothing, so a choice
// already made in the list is not cleared by a refill.
void CChangeRetentDlg::InitDialog()
{
    if (m_bInitialized)
        return;
    m_bInitialized = true;
    const bool exchange55 = m_pConnection && m_pConnection->Exchange55();
    m_pSharing->setHeaderLabels({exchange55 ? QStringLiteral("Database") : QStringLiteral("Storage Group"),
                                 QStringLiteral("LUN"), QStringLiteral("Drevlin Path"), QStringLiteral("Log Disk")});
    m_pSharing->clear();
    if (m_bHaveInfo) {
        // The first row is the backup being changed, with no log disk given; the backups that
        // share its snapshot follow.
        m_pSharing->addTopLevelItem(
            new QTreeWidgetItem({m_strGroupName, m_snapshotInfo.lunText, m_strDrevlinPath, QString()}));
        for (const KVR_SHARING_BACKUP& s : m_snapshotInfo.sharing)
            m_pSharing->addTopLevelItem(new QTreeWidgetItem({s.groupName, s.lun, s.drevlinPath, s.logDisk}));
    }

    m_nCurrentGroup = GroupOfSnapshot(m_strSnapshotName);
    m_pNewGroup->clear();
    for (int group : OfferedGroups(m_nCurrentGroup)) {
        auto* item = new QListWidgetItem(GroupText(group), m_pNewGroup);
        // The group value travels with the item because rows shift with the group left out: row 1
        // is Weekly when Daily is current, but Daily when Weekly is.
        item->setData(Qt::UserRole, group);
    }
    m_pCurrentGroup->setText(GroupText(m_nCurrentGroup));
    m_pGroupName->setText(m_strGroupName);
    m_pSnapshotName->setText(m_strSnapshotName);
    if (exchange55)
        m_pGroupNameLabel->setText(QStringLiteral("Name:"));
}

void CChangeRetentDlg::showEvent(QShowEvent* event)
{
    InitDialog();
    QDialog::showEvent(event);
    // Sized on the first show only, so widths the user has dragged survive a later hide and show.
    if (!m_bColumnsSized) {
        m_bColumnsSized = true;
        sizeColumns();
    }
}

// The shares add up to a little less than the viewport: 600 pixels give 120, 120, 200 and 120,
// leaving 40 free.
void CChangeRetentDlg::sizeColumns()
{
    const int width = m_pSharing->viewport()->width();
    m_pSharing->setColumnWidth(0, width / 5);
    m_pSharing->setColumnWidth(1, width / 5);
    m_pSharing->setColumnWidth(2, width / 3);
    m_pSharing->setColumnWidth(3, width / 5);
}

// A missing choice or a declined confirmation leaves the dialog open; a refused or failed change
// closes it as rejected, with the reason in m_hrResult.
void CChangeRetentDlg::accept()
{
    InitDialog();
    QListWidgetItem* chosen = m_pNewGroup->currentItem();
    // In Qt an item can be current, for instance through keyboard focus, without being selected,
    // so both are tested.
    if (!chosen || !chosen->isSelected()) {
        KvrMessageBox(QStringLiteral("Please select an new backup management group."));
        return;
    }
    if (KvrMessageBox(QStringLiteral("Are you sure you want to change management group of this backup data set?"),
                      MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    const LONG newGroup = chosen->data(Qt::UserRole).toInt();

    QString failure;
    bool refused = false;
    {
        // Scoped to this block so that the wait cursor is gone before a message box appears; the
        // outcome is carried out in refused and failure.
        CWaitCursor wait;
        // The check may reconnect, so the server is read after it.
        refused = !m_pConnection || !m_pConnection->CheckClusterGroup() || !m_pConnection->IsConnected();
        if (refused) {
            m_hrResult = E_ABORT;
        } else {
            m_hrResult = m_pConnection->Server()->ChangeManagementGroup(m_bHaveInfo ? &m_snapshotInfo : nullptr,
                                                                        newGroup, m_nCurrentGroup, m_strServer);
            // Read before the reload, whose calls start with a clean slate.
            if (FAILED(m_hrResult))
                failure = decodeLastServerError(m_hrResult);
            // Requested after a failed change as well as a successful one, but not when the
            // connection was refused.
            m_pConnection->RequestRefresh(Tab::Restore);
        }
    }
    if (refused) {
        KvrMessageBox(QStringLiteral("Invalid Kovarin server pointer."));
        QDialog::reject();
        return;
    }
    if (FAILED(m_hrResult)) {
        KvrMessageBox(QStringLiteral("Failed to change the specified backup management group. Check the Kovarin "
                                     "backup report and the Application event log for details.")
                          + failure,
                      MB_OK | MB_ICONEXCLAMATION);
        QDialog::reject();
        return;
    }
    KvrMessageBox(QStringLiteral("The management group of specified backup data set was changed."),
                  MB_OK | MB_ICONINFORMATION);
    QDialog::accept();
}
