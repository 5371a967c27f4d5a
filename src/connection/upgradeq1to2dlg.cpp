/*
 * Lists the snapshots that Kovarin 1.0 left for one server and, once the user confirms, has the
 * server rename them for later versions. The constructor builds the widgets and then loads the
 * backup information, which the dialog owns until its destructor. FillList() turns that structure
 * into rows, and accept() hands the same structure back to the server, so what is renamed is what
 * was read for the list. When loading fails, the dialog still opens but its Upgrade button is
 * disabled.
 */
#include "connection/upgradeq1to2dlg.h"

#include "connection/serverconnection.h"
#include "platform/win/win.h"
#include "interfaces/kvroldbackup.h"
#include "platform/win/messagebox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CUpgradeQ1To2Dlg::CUpgradeQ1To2Dlg(CServerConnection* connection, const QString& server, QWidget* parent)
    : QDialog(parent), m_strServer(server), m_pConnection(connection)
{
    setWindowTitle(QStringLiteral("Upgrade Previous Kovarin Version Snapshots To New Version..."));
    m_pList = new QTreeWidget;
    m_pList->setRootIsDecorated(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setHeaderLabels({QStringLiteral("Snapshot Name"), QStringLiteral("Type"), QStringLiteral("SG Name"),
                              QStringLiteral("No")});
    m_pList->setMinimumSize(560, 260);
    // Otherwise the last column would grow to fill the list and ignore the width set in
    // showEvent().
    m_pList->header()->setStretchLastSection(false);

    // The list is read for this server only, so the name that goes with the
    // rename cannot be edited.
    m_pServerEdit = new QLineEdit(m_strServer);
    m_pServerEdit->setReadOnly(true);

    auto* buttons = new QDialogButtonBox;
    m_pUpgrade = buttons->addButton(QStringLiteral("&Upgrade"), QDialogButtonBox::AcceptRole);
    m_pUpgrade->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CUpgradeQ1To2Dlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Exchange Server &Name:"), m_pServerEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Previous Kovarin Version Backups List:")));
    layout->addWidget(m_pList, 1);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Has to come last: loading fills the list and may disable the Upgrade button, so both must
    // exist.
    LoadOldBackups();
}

CUpgradeQ1To2Dlg::~CUpgradeQ1To2Dlg() { FreeOldBackupInfo(m_pOldBackupInfo); }

void CUpgradeQ1To2Dlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Sized on the first showing only, so that widths the user has changed survive a later one.
    if (m_bColumnsSized)
        return;
    // The names take half the list and the groups a quarter, from the width
    // the list has once laid out.
    m_bColumnsSized = true;
    // A viewport 600 pixels wide gives columns of 300, 60, 150 and 30.
    const int width = m_pList->viewport()->width();
    m_pList->setColumnWidth(0, width / 2);
    m_pList->setColumnWidth(1, 60);
    m_pList->setColumnWidth(2, width / 4);
    m_pList->setColumnWidth(3, 30);
}

void CUpgradeQ1To2Dlg::LoadOldBackups()
{
    if (!m_pConnection->IsConnected()) {
        KvrMessageBox(QStringLiteral("Kovarin server is not initialized!"));
        m_pUpgrade->setEnabled(false);
        return;
    }
    // Frees what an earlier load left before the pointer is filled again. The same pointer reaches
    // FreeOldBackupInfo once more in the destructor, so that function must leave it fit for
    // another call.
    FreeOldBackupInfo(m_pOldBackupInfo);
    const HRESULT hr = m_pConnection->Server()->GetOldBackupInfo(m_strServer, &m_pOldBackupInfo, 1);
    if (FAILED(hr)) {
        m_pConnection->ShowServerError(QStringLiteral("Failed to get information about Kovarin 1.0 backups."), hr);
        FreeOldBackupInfo(m_pOldBackupInfo);
        m_pUpgrade->setEnabled(false);
        return;
    }
    FillList();
}

void CUpgradeQ1To2Dlg::FillList()
{
    if (!m_pOldBackupInfo)
        return;
    m_pList->clear();
    auto addRows = [this](const QStringList& names, uint32_t drive, const char* kind, const QString& group) {
        // Drive numbers count from zero: 0 is A, 3 is D and 25 is Z. Larger numbers have no letter
        // and show a question mark.
        const QChar letter = drive < 26 ? QChar(u'A' + drive) : QChar(u'?');
        // Numbering restarts with each call, so every kind of snapshot in each group counts from
        // 1. Two database snapshots on drive 3 become "D: <DB>" with the numbers 1 and 2.
        int n = 1;
        for (const QString& name : names) {
            m_pList->addTopLevelItem(new QTreeWidgetItem(
                {name, QString(letter) + QStringLiteral(": ") + QString::fromLatin1(kind), group, QString::number(n++)}));
        }
    };
    for (const KVR_OLD_BACKUP_SG& sg : m_pOldBackupInfo->groups) {
        addRows(sg.dbSnapshots, sg.dbDrive, "<DB>", sg.name);
        addRows(sg.logSnapshots, sg.logDrive, "<Log>", sg.name);
        addRows(sg.restoreLogSnapshots, sg.logDrive, "<Restore Log>", sg.name);
    }
    // These snapshots are kept once for the whole server and not per group, hence the group name
    // ALL.
    addRows(m_pOldBackupInfo->drevlinSnapshots, m_pOldBackupInfo->drevlinDrive, "<Drevlin>", QStringLiteral("ALL"));
    addRows(m_pOldBackupInfo->restoreDrevlinSnapshots, m_pOldBackupInfo->drevlinDrive, "<Restore Drevlin>",
            QStringLiteral("ALL"));
}

void CUpgradeQ1To2Dlg::accept()
{
    // Checked again because the connection may have gone since the list was loaded.
    if (!m_pConnection->IsConnected()) {
        KvrMessageBox(QStringLiteral("Kovarin server is not initialized!"));
        m_pUpgrade->setEnabled(false);
        return;
    }
    if (!m_pOldBackupInfo) {
        KvrMessageBox(QStringLiteral("Cannot get Kovarin 1.0 backup information."));
        m_pUpgrade->setEnabled(false);
        return;
    }
    // Answering No leaves the dialog open with nothing changed.
    if (KvrMessageBox(QString::asprintf("Are you sure that those backups belong to Exchange server %ls?",
                                        qUtf16Printable(m_strServer)),
                      MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    HRESULT hr;
    {
        // The block ends the wait cursor before one of the messages below appears.
        CWaitCursor wait;
        hr = m_pConnection->Server()->RenameOldBackups(m_strServer, m_pOldBackupInfo);
    }
    if (FAILED(hr))
        m_pConnection->ShowServerError(QStringLiteral("Failed to rename all Kovarin 1.0 backups to 1.1 or later "
                                                     "compatiable backups."),
                                      hr);
    else
        KvrMessageBox(QStringLiteral("All Kovarin 1.0 backups have been renamed to 1.1 or later compatiable backup "
                                     "names."));
    // Closes the dialog after a failed rename too, so an accepted result means that the rename was
    // tried, not that it worked.
    QDialog::accept();
}
