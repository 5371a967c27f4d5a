/*
 * Edits the throttling switch and the I/O count, and blocks them when the verification server's
 * build is too old. OnSetActive brings the page in line with the computer named on the server
 * page, then shows either usable controls or a note that throttling is not supported. Typing is
 * checked as it happens, and OnApply checks again through Validate. Nothing is sent to the server
 * from here: the values stay in the members, where the server page picks them up.
 */
#include "ui/eseutilthrottlingpage.h"

#include "connection/verificationservices.h"
#include "platform/win/messagebox.h"
#include "ui/esefilepage.h"
#include "ui/verifysheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CEseUtilThrottlingPage::CEseUtilThrottlingPage(CServerConnection* connection)
    : CPropertyPage(QStringLiteral(" Eseutil Throttling"), 0x20116), m_pConn(connection)
{
    m_pThrottle = new QCheckBox(QStringLiteral("&Throttle Eseutil database checksum verification"), this);
    m_pThrottle->setObjectName(QStringLiteral("check1290"));
    auto* before = new QLabel(QStringLiteral("&Pause for 1 second after"), this);
    m_pCount = new QLineEdit(this);
    m_pCount->setObjectName(QStringLiteral("edit1287"));
    m_pCount->setMaximumWidth(90);
    before->setBuddy(m_pCount);
    auto* after = new QLabel(QStringLiteral("I/O operations"), this);
    m_pNotSupported = new QLabel(this);
    m_pNotSupported->setObjectName(QStringLiteral("notSupported"));
    // The note contains a path and a computer name, which must be shown literally and not read as
    // markup.
    m_pNotSupported->setTextFormat(Qt::PlainText);
    m_pNotSupported->setWordWrap(true);

    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(before);
    row->addWidget(m_pCount);
    row->addWidget(after);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    setMinimumSize(kVerifyPageSize);
    layout->addWidget(m_pThrottle);
    layout->addLayout(row);
    layout->addSpacing(8);
    layout->addWidget(m_pNotSupported);
    layout->addStretch(1);

    // clicked and textEdited report the user's actions, so the UpdateData(0) in OnThrottleClicked
    // does not set off these handlers again.
    connect(m_pThrottle, &QCheckBox::clicked, this, &CEseUtilThrottlingPage::OnThrottleClicked);
    connect(m_pCount, &QLineEdit::textEdited, this, &CEseUtilThrottlingPage::OnCountChanged);
}

void CEseUtilThrottlingPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, m_pThrottle, m_bThrottle);
    DDX_Text(pDX, m_pCount, m_nIoCount);
}

bool CEseUtilThrottlingPage::Supported() const { return m_nServerBuild >= KVR_THROTTLING_BUILD; }

BOOL CEseUtilThrottlingPage::OnInitDialog()
{
    const BOOL done = CPropertyPage::OnInitDialog();
    updateControls();
    return done;
}

// Works from the members, so m_bThrottle and m_nServerBuild must be current before the call. The
// count needs both a supporting build and the switch on.
void CEseUtilThrottlingPage::updateControls()
{
    m_pThrottle->setEnabled(Supported());
    m_pCount->setEnabled(Supported() && m_bThrottle);
    m_pNotSupported->setVisible(!Supported());
}

// Returning 0 refuses to open the page.
BOOL CEseUtilThrottlingPage::OnSetActive()
{
    CPropertySheet* sheet = GetParentSheet();
    if (!sheet)
        return 0;
    auto* server = qobject_cast<CEsefilePage*>(sheet->GetPage(VerifyPage::Server));
    QString path;
    // The computer is followed only in a sheet that also has the server and mount point pages;
    // otherwise the page shows the values it already holds.
    if (server && sheet->GetPage(VerifyPage::MountPoint)) {
        const QString computer = server->m_strComputer.trimmed();
        if (computer.isEmpty()) {
            KvrMessageBox(QStringLiteral("Please specify the verification server before setting Eseutil Throttling."));
            return 0;
        }
        path = server->m_strEseutilPath;
        // Reloads only for another computer, ignoring case, so coming back to the page for the
        // same server keeps the user's unsaved values.
        if (computer.compare(m_strComputer, Qt::CaseInsensitive) != 0)
            FollowVerificationComputer(*m_pConn, sheet, computer, &path);
    }
    // Tested after the reload, which can change the build. The note is cut to 259 characters.
    if (!Supported()) {
        m_pNotSupported->setText(QString::asprintf("%ls on Verification server %ls does not support Eseutil Throttling.",
                                                   qUtf16Printable(path), qUtf16Printable(m_strComputer))
                                     .left(259));
    }
    const BOOL active = CPropertyPage::OnSetActive();
    // Repeated at each activation because the build may differ from the one OnInitDialog saw.
    updateControls();
    return active;
}

void CEseUtilThrottlingPage::OnThrottleClicked()
{
    SetModified();
    UpdateData(TRUE_);
    // Switching on with a count of 0 fills in the default of 150, as 0 would be refused on apply;
    // a count of 40 stays 40. The UpdateData calls around it read the controls first and then show
    // the result.
    if (m_bThrottle && m_nIoCount == 0)
        m_nIoCount = kDefaultIoCount;
    UpdateData(0);
    updateControls();
}

void CEseUtilThrottlingPage::refuseCount()
{
    KvrMessageBox(QStringLiteral("Please enter a positive integer."));
    m_pCount->setFocus();
    m_pCount->selectAll();
}

void CEseUtilThrottlingPage::OnCountChanged()
{
    SetModified();
    // A field being typed into may be empty for a moment; a number below
    // 1 is refused at once.
    bool ok = false;
    // Text that is not a whole number, such as "" or "12x", leaves the last count in the member.
    // "25" is taken over, while "0" is stored and then refused.
    const int typed = m_pCount->text().trimmed().toInt(&ok);
    if (!ok)
        return;
    m_nIoCount = typed;
    if (m_nIoCount < 1)
        refuseCount();
}

bool CEseUtilThrottlingPage::Validate()
{
    // A count of 0 is acceptable while throttling is off or unsupported, since it has no effect
    // then.
    if (!Supported() || !m_bThrottle || m_nIoCount >= 1)
        return true;
    refuseCount();
    return false;
}

BOOL CEseUtilThrottlingPage::OnApply()
{
    // The order matters: Validate looks at the members, which UpdateData has just filled from the
    // controls.
    if (!UpdateData(TRUE_) || !Validate())
        return 0;
    return CPropertyPage::OnApply();
}
