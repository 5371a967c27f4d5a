/*
 * Lets the user pick between two naming schemes and keeps the choice in the client setting
 * UseRecent. OnInitDialog reads the setting into m_nNaming before the base class runs,
 * DoDataExchange links m_nNaming to the radio buttons, and OnApply takes the choice back and
 * writes it. A failed write leaves the page unapplied, with a message.
 */
#include "backup/backoptionpage.h"

#include "connection/clientsettings.h"
#include "interfaces/kvrrequests.h"
#include "platform/registry/registry.h"
#include "platform/win/messagebox.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

CBackOptionPage::CBackOptionPage(QWidget* parent)
    : CPropertyPage(QStringLiteral("Backup Naming Convention"), 0, parent)
{
    m_pUnique = new QRadioButton(QStringLiteral("Use &unique (time stamp) naming convention"));
    m_pUnique->setObjectName(QStringLiteral("radio1187"));
    m_pGeneric = new QRadioButton(QStringLiteral("Use &generic (\"_recent\") naming convention"));
    m_pGeneric->setObjectName(QStringLiteral("radio1241"));
    auto* group = new QButtonGroup(this);
    group->addButton(m_pUnique, KVR_NAMING_UNIQUE);
    group->addButton(m_pGeneric, KVR_NAMING_RECENT);
    // The clicked signal stands for the user's own clicks, so checking a radio button from code
    // does not mark the page as modified.
    for (QRadioButton* radio : {m_pUnique, m_pGeneric})
        connect(radio, &QRadioButton::clicked, this, [this] { SetModified(TRUE_); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pUnique);
    layout->addWidget(m_pGeneric);
    layout->addStretch(1);
}

void CBackOptionPage::DoDataExchange(CDataExchange* pDX) { DDX_Radio(pDX, {m_pUnique, m_pGeneric}, m_nNaming); }

BOOL CBackOptionPage::OnInitDialog()
{
    // If the read leaves naming untouched, the page shows the generic name.
    DWORD naming = KVR_NAMING_RECENT;
    GetSetClientDword(&naming, 0, QStringLiteral("UseRecent"));
    // A backup reads any other value as the generic name; the page shows it so.
    m_nNaming = naming == KVR_NAMING_UNIQUE ? KVR_NAMING_UNIQUE : KVR_NAMING_RECENT;
    return CPropertyPage::OnInitDialog();
}

BOOL CBackOptionPage::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    DWORD naming = DWORD(m_nNaming);
    if (!GetSetClientDword(&naming, TRUE_, QStringLiteral("UseRecent"))) {
        // A key that cannot be opened has been named already; a value that
        // cannot be set has not.
        const QString problem = RegistryProblem();
        KvrMessageBox(QStringLiteral("The backup naming convention could not be stored in the client settings "
                                     "(UseRecent).")
                          + (problem.isEmpty() ? QString() : QStringLiteral("\n\n") + problem),
                      MB_OK | MB_ICONEXCLAMATION);
        // Leaves before the base class's OnApply, so the page is not taken as applied while the
        // choice is unsaved.
        return 0;
    }
    return CPropertyPage::OnApply();
}
