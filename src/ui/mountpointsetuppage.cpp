/*
 * Lets the user pick a drive letter or an empty directory as the way to a LUN in a snapshot, and
 * checks the directory's path. DoDataExchange moves the mode and the path between controls and
 * members, and the other methods work from the members. Within a property sheet, OnSetActive first
 * brings the page in line with the computer named on the verification server page. OnApply reads
 * the controls, validates and only then sets the inverse flag m_bUseDriveLetter.
 */
#include "ui/mountpointsetuppage.h"

#include "connection/serverconnection.h"
#include "platform/shell/folderbrowser.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "platform/win/winpath.h"
#include "ui/esefilepage.h"
#include "ui/verifysheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CMountPointSetupPage::CMountPointSetupPage(CServerConnection* connection)
    : CPropertyPage(QStringLiteral("Access LUN in Snapshot"), 0x20117), m_pConn(connection)
{
    auto* intro = new QLabel(QStringLiteral("Choose how the verification server reaches the LUN in a snapshot while "
                                            "it verifies the databases."),
                             this);
    intro->setWordWrap(true);
    m_pDriveLetter = new QRadioButton(QStringLiteral("&Automatically assign available drive letter"), this);
    m_pDriveLetter->setObjectName(QStringLiteral("radio1000"));
    m_pDirectory = new QRadioButton(QStringLiteral("&Mount in an empty NTFS directory"), this);
    m_pDirectory->setObjectName(QStringLiteral("radio1001"));
    m_pDir = new QLineEdit(this);
    m_pDir->setObjectName(QStringLiteral("edit1002"));
    m_pDir->setMinimumWidth(300);
    m_pBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    m_pBrowse->setObjectName(QStringLiteral("button1010"));

    auto* dirRow = new QHBoxLayout;
    dirRow->addSpacing(20);
    dirRow->addWidget(m_pDir, 1);
    dirRow->addWidget(m_pBrowse);
    auto* layout = new QVBoxLayout(this);
    setMinimumSize(kVerifyPageSize);
    layout->addWidget(intro);
    layout->addSpacing(8);
    layout->addWidget(m_pDriveLetter);
    layout->addWidget(m_pDirectory);
    layout->addLayout(dirRow);
    layout->addStretch(1);

    connect(m_pDriveLetter, &QRadioButton::clicked, this, &CMountPointSetupPage::OnModeClicked);
    connect(m_pDirectory, &QRadioButton::clicked, this, &CMountPointSetupPage::OnModeClicked);
    connect(m_pDir, &QLineEdit::textEdited, this, [this] { SetModified(); });
    connect(m_pBrowse, &QPushButton::clicked, this, &CMountPointSetupPage::OnBrowse);
}

void CMountPointSetupPage::DoDataExchange(CDataExchange* pDX)
{
    // The order of the buttons defines the mode: the drive letter is 0 and the directory 1, the
    // values compared in updateControls, Validate and OnApply. Swapping them here would reverse
    // all three.
    DDX_Radio(pDX, {m_pDriveLetter, m_pDirectory}, m_nMountMode);
    DDX_Text(pDX, m_pDir, m_strMountDir);
}

BOOL CMountPointSetupPage::OnInitDialog()
{
    const BOOL done = CPropertyPage::OnInitDialog();
    updateControls();
    return done;
}

// Works from m_nMountMode and m_strComputer, not from the radio buttons, so a caller reacting to a
// click must run UpdateData first.
void CMountPointSetupPage::updateControls()
{
    const bool directory = m_nMountMode == 1;
    m_pDir->setEnabled(directory);
    // Folders are browsed on this machine: only when it is the computer
    // that mounts the LUN.
    m_pBrowse->setEnabled(directory && IsThisComputer(m_strComputer));
}

BOOL CMountPointSetupPage::OnSetActive()
{
    // A standalone page has no server page to follow and keeps the m_strComputer it was given.
    // Otherwise a page without a sheet refuses activation.
    if (!m_bStandalone) {
        CPropertySheet* sheet = GetParentSheet();
        if (!sheet)
            return 0;
        auto* server = qobject_cast<CEsefilePage*>(sheet->GetPage(VerifyPage::Server));
        // The computer is followed only in a sheet that also has the throttling page, and only
        // once the server page has been created.
        if (server && sheet->GetPage(VerifyPage::Throttling) && server->IsCreated()) {
            const QString computer = server->m_strComputer.trimmed();
            if (computer.isEmpty()) {
                // An empty name brings up the message but does not stop the activation below.
                KvrMessageBox(QStringLiteral("Please specify verification server first."));
            } else if (computer.compare(m_strComputer, Qt::CaseInsensitive) != 0) {
                // A copy is passed by address, so whatever is written through the pointer does not
                // reach the server page's m_strEseutilPath.
                QString path = server->m_strEseutilPath;
                FollowVerificationComputer(*m_pConn, sheet, computer, &path);
            }
        }
    }
    const BOOL active = CPropertyPage::OnSetActive();
    // Repeated on each activation, because Browse depends on the computer, which may have changed
    // since the page was last shown.
    updateControls();
    return active;
}

void CMountPointSetupPage::OnModeClicked()
{
    SetModified();
    UpdateData(TRUE_);
    updateControls();
}

void CMountPointSetupPage::OnBrowse()
{
    SetModified();
    // Takes over a path the user has typed, so that the folder browser is given the current text.
    UpdateData(TRUE_);
    // The button is disabled for another computer, but this method is public and can be called
    // without it.
    if (!IsThisComputer(m_strComputer))
        return;
    QString chosen;
    if (!BrowseForFolder(this, QStringLiteral("Please select a mount point directory for eseutil verification."),
                         m_strMountDir, &chosen))
        return;
    m_strMountDir = chosen;
    m_pDir->setText(m_strMountDir);
}

bool CMountPointSetupPage::Validate()
{
    if (m_nMountMode != 1)
        return true;
    m_strMountDir = m_strMountDir.trimmed();
    // "C:" has two characters and stops here. "C:\" has three and goes on to the drive root test
    // below.
    if (m_strMountDir.size() <= 2) {
        KvrMessageBox(QStringLiteral("Invalid mount point directory path."));
        return false;
    }
    // The longest path accepted has 259 characters. The root test looks at the normalized path,
    // while the other tests take the path as typed after trimming.
    if (m_strMountDir.size() >= 260 || !WinPath::IsAbsoluteDrivePath(m_strMountDir)
        || WinPath::HasInvalidCharacter(m_strMountDir) || WinPath::IsDriveRoot(WinPath::Normalized(m_strMountDir))) {
        KvrMessageBox(QStringLiteral("Please enter a qualified path."));
        return false;
    }
    // The member holds the normalized path from here on, and the edit field is brought in line so
    // that the next UpdateData does not read the old spelling back.
    m_strMountDir = WinPath::Normalized(m_strMountDir);
    if (IsCreated())
        m_pDir->setText(m_strMountDir);
    return true;
}

BOOL CMountPointSetupPage::OnApply()
{
    // UpdateData comes first so that Validate checks what is on the screen. If either fails, the
    // page is not applied and m_bUseDriveLetter keeps its value.
    if (!UpdateData(TRUE_) || !Validate())
        return 0;
    m_bUseDriveLetter = m_nMountMode == 0;
    updateControls();
    return CPropertyPage::OnApply();
}
