/*
 * Shows two check boxes for a backup and keeps their state in public members. The caller sets
 * those members and m_bDeleting before the page opens; OnInitDialog decides from them which boxes
 * are enabled, DoDataExchange links boxes and members, and OnApply stops when the exchange fails.
 * The retain box also updates its member at each accepted click, since its warning depends on the
 * earlier choice.
 */
#include "backup/advoptions.h"

#include "platform/win/messagebox.h"

#include <QCheckBox>
#include <QVBoxLayout>

const char* const CAdvOptions::kRetainOffWarning =
    "Warning: you are selecting to remove all logs for the backups you are deleting. This will cause all backups "
    "older than the backups you are deleting to become available for point-in-time restores only.\n\nDo you want to "
    "continue?";

CAdvOptions::CAdvOptions(bool vssMode, QWidget* parent)
    : CPropertyPage(QStringLiteral("Advanced Options"), 0, parent), m_bVssMode(vssMode)
{
    m_pTruncatedLogs = new QCheckBox(
        QStringLiteral("&Backup transaction logs that will be truncated by Exchange at the end of the backup"));
    m_pTruncatedLogs->setObjectName(QStringLiteral("check1078"));
    m_pRetain = new QCheckBox(QStringLiteral("&Retain up-to-minute restore ability for older backup in other backup "
                                             "management group when deleting backups"));
    m_pRetain->setObjectName(QStringLiteral("check1223"));
    // The clicked signal comes from the user and not from setChecked, so the handler can put the
    // box back without being called again.
    connect(m_pRetain, &QCheckBox::clicked, this, &CAdvOptions::OnRetainClicked);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTruncatedLogs);
    layout->addWidget(m_pRetain);
    layout->addStretch(1);
}

void CAdvOptions::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, m_pRetain, m_bRetainUpToMinute);
    DDX_Check(pDX, m_pTruncatedLogs, m_bBackupTruncatedLogs);
}

BOOL CAdvOptions::OnInitDialog()
{
    // Without VSS the truncated logs are backed up whatever the caller asked for, and the box is
    // locked.
    if (!m_bVssMode) {
        m_bBackupTruncatedLogs = true;
        m_pTruncatedLogs->setEnabled(false);
    }
    m_pRetain->setEnabled(m_bDeleting);
    return CPropertyPage::OnInitDialog();
}

BOOL CAdvOptions::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    return CPropertyPage::OnApply();
}

void CAdvOptions::OnRetainClicked()
{
    // The box has already changed; the member still holds the choice before
    // the click.
    if (m_bRetainUpToMinute && m_bWarnRetainOff) {
        // No is the default button, and any answer but Yes keeps the retention.
        if (KvrMessageBox(QString::fromLatin1(kRetainOffWarning), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
            // Only this box goes back; the other keeps what the user set.
            m_pRetain->setChecked(true);
            return;
        }
        // After a Yes this page object clears the box without a further warning, while a No leaves
        // the warning on.
        m_bWarnRetainOff = false;
    }
    m_bRetainUpToMinute = !m_bRetainUpToMinute;
    m_pRetain->setChecked(m_bRetainUpToMinute);
}
