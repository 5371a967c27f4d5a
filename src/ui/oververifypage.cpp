/*
 * One checkbox decides whether a restore may do without a verified backup. A click is read into
 * m_bOverride at once, and turning the option on counts only after the user confirms a warning;
 * any other answer takes the tick out again.
 */
#include "ui/oververifypage.h"

#include "platform/win/messagebox.h"
#include "ui/verifysheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

COverVerifyPage::COverVerifyPage() : CPropertyPage(QStringLiteral("Override Verification"), 0x2008E)
{
    auto* intro = new QLabel(QStringLiteral("A restore normally requires a backup whose databases were verified."),
                             this);
    intro->setWordWrap(true);
    m_pOverride = new QCheckBox(QStringLiteral("&Override database verification requirement for restore"), this);
    m_pOverride->setObjectName(QStringLiteral("check1054"));
    auto* layout = new QVBoxLayout(this);
    setMinimumSize(kVerifyPageSize);
    layout->addWidget(intro);
    layout->addSpacing(8);
    layout->addWidget(m_pOverride);
    layout->addStretch(1);
    // clicked comes from the user and not from setChecked, so clearing the box in the handler does
    // not run the handler again.
    connect(m_pOverride, &QCheckBox::clicked, this, &COverVerifyPage::OnOverrideClicked);
}

void COverVerifyPage::DoDataExchange(CDataExchange* pDX) { DDX_Check(pDX, m_pOverride, m_bOverride); }

void COverVerifyPage::OnOverrideClicked()
{
    UpdateData(TRUE_);
    if (!m_bOverride)
        return;
    const int answer = KvrMessageBox(
        QStringLiteral("WARNING: An unverified backup may contain an image of an Exchange database that is physically "
                       "corrupt.\nIf the backup contains physical database corruption, this corruption will persist "
                       "in the restored database.\n\nAre you sure that you want to enable this option?"),
        MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2);
    if (answer != IDYES) {
        // The member goes first: UpdateData(0) copies it to the box, whose tick would otherwise
        // stay.
        m_bOverride = false;
        UpdateData(0);
        return;
    }
    SetModified();
}
