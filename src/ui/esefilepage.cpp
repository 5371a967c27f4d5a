/*
 * Checks and stores the verification server together with the values of the mount point and
 * throttling pages. The work has two phases: OnApply validates this page and records in m_bPending
 * that something on the three pages changed, and StorePending later asks about a change of server
 * and calls store. store sends the settings to the server, updates the connection's copy,
 * refreshes the path shown and then saves the computer name. m_bPending is cleared after a
 * complete store, so a refused or failed attempt is tried again at the next OK. m_strLastServer
 * remembers the server last set up and decides whether the question and the success message
 * appear.
 */
#include "ui/esefilepage.h"

#include "connection/verificationservices.h"
#include "platform/win/messagebox.h"
#include "ui/browseforfolder.h"
#include "ui/eseutilthrottlingpage.h"
#include "ui/mountpointsetuppage.h"
#include "ui/verifysheet.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Builds the caption over the path; for SRV1 it reads "Eseutil.exe path on computer [SRV1]: ".
QString pathLabel(const QString& computer)
{
    return QString::asprintf("Eseutil.exe path on computer [%ls]: ", qUtf16Printable(computer));
}
} // namespace

CEsefilePage::CEsefilePage(CServerConnection* connection)
    : CPropertyPage(QStringLiteral("Verification Server"), 0x200D0), m_pConn(connection)
{
    auto* intro = new QLabel(QStringLiteral("Enter the computer that runs eseutil.exe to verify the integrity of the "
                                            "databases in each snapshot. Kovarin must be installed on it."),
                             this);
    intro->setWordWrap(true);
    auto* label = new QLabel(QStringLiteral("&Verification server:"), this);
    m_pComputer = new QLineEdit(this);
    m_pComputer->setObjectName(QStringLiteral("edit1116"));
    label->setBuddy(m_pComputer);
    m_pBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    m_pBrowse->setObjectName(QStringLiteral("button1010"));
    m_pPathLabel = new QLabel(this);
    m_pPathLabel->setObjectName(QStringLiteral("label1170"));
    // The caption contains a name the user typed; as plain text, characters such as "<" are shown
    // and not taken as markup.
    m_pPathLabel->setTextFormat(Qt::PlainText);
    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName(QStringLiteral("edit1031"));
    // The path is a result of the setup on the chosen computer, so it can be read and copied but
    // not edited here.
    m_pPath->setReadOnly(true);
    m_pPath->setMinimumWidth(360);

    auto* grid = new QGridLayout;
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_pComputer, 0, 1);
    grid->addWidget(m_pBrowse, 0, 2);
    auto* layout = new QVBoxLayout(this);
    setMinimumSize(kVerifyPageSize);
    layout->addWidget(intro);
    layout->addSpacing(8);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(m_pPathLabel);
    layout->addWidget(m_pPath);
    layout->addStretch(1);

    connect(m_pComputer, &QLineEdit::textEdited, this, &CEsefilePage::OnComputerChanged);
    connect(m_pBrowse, &QPushButton::clicked, this, &CEsefilePage::OnBrowse);
}

void CEsefilePage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pComputer, m_strComputer);
    DDX_Text(pDX, m_pPath, m_strEseutilPath);
}

BOOL CEsefilePage::OnInitDialog()
{
    // In a new setup m_strLastServer is not set here, and while it is empty StorePending asks
    // nothing about existing jobs. Otherwise it starts as the stored server, the value later
    // changes are compared with.
    if (m_bNewSetup) {
        GetLocalComputerName(m_strComputer);
        // Nothing is set up yet: OK stores this computer unless it is changed.
        SetModified();
    } else {
        m_strComputer = m_pConn->Verification().m_strVerificationServer;
        m_strLastServer = m_strComputer;
        FollowVerificationComputer(*m_pConn, GetParentSheet(), m_strComputer, &m_strEseutilPath);
    }
    m_pPathLabel->setText(pathLabel(m_strComputer));
    return CPropertyPage::OnInitDialog();
}

void CEsefilePage::showPath(bool shown)
{
    m_pPathLabel->setVisible(shown);
    m_pPath->setVisible(shown);
}

// Only hides the old path: m_strEseutilPath keeps its value until store has the new one and shows
// the fields again.
void CEsefilePage::OnComputerChanged()
{
    SetModified();
    // The path shown belongs to the computer before.
    showPath(false);
}

void CEsefilePage::OnBrowse()
{
    UpdateData(TRUE_);
    CBrowseForFolder browse(this, 0, QStringLiteral("Please select a computer for running eseutil verification..."),
                            m_strComputer);
    browse.SetFlags(BIF_BROWSEFORCOMPUTER);
    if (!browse.SelectFolder(TRUE_))
        return;
    m_strComputer = browse.GetSelectedPath();
    m_pComputer->setText(m_strComputer);
    // Setting the text in code emits no textEdited, so the change is reported by hand.
    OnComputerChanged();
}

BOOL CEsefilePage::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    CPropertySheet* sheet = GetParentSheet();
    // store works with both pages, so the apply is refused when either is absent from the sheet.
    CPropertyPage* mount = sheet ? sheet->GetPage(VerifyPage::MountPoint) : nullptr;
    CPropertyPage* throttle = sheet ? sheet->GetPage(VerifyPage::Throttling) : nullptr;
    if (!mount || !throttle)
        return 0;
    // The old value is kept in the "or" because the pages' modified flags may be gone by the next
    // try. If the user answers No to the server question, a second OK finds m_bPending still true
    // and asks again.
    m_bPending = m_bPending || IsModified() || mount->IsModified() || throttle->IsModified();
    m_strComputer = m_strComputer.trimmed();
    m_pComputer->setText(m_strComputer);
    // An empty name is refused only when there is something to store, so a sheet opened without a
    // server can be closed with OK untouched.
    if (m_bPending && m_strComputer.isEmpty()) {
        KvrMessageBox(QStringLiteral("Please specify verification server first."));
        m_pComputer->setFocus();
        return 0;
    }
    return CPropertyPage::OnApply();
}

// Does nothing when no change is pending. Otherwise OnApply must have run before, since it sets
// m_bPending and trims m_strComputer.
bool CEsefilePage::StorePending()
{
    if (!m_bPending)
        return true;
    const QString last = m_strLastServer.trimmed();
    // Asks only when one server replaces another, ignoring case: SRV1 to SRV2 asks, SRV1 to srv1
    // does not, and a first server does not either.
    if (!last.isEmpty() && last.compare(m_strComputer, Qt::CaseInsensitive) != 0) {
        const QString question = QString::asprintf(
            "The verification server is about to be changed to %ls. Previously existing scheduled jobs may need to be "
            "deleted using Scheduled Tasks in the Windows Control Panel and then recreated using Kovarin in order to "
            "reflect the new verification server.\n\nDo you want to continue?",
            qUtf16Printable(m_strComputer));
        // On No nothing has been stored and m_bPending stays set.
        if (KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    if (!store()) {
        // The sheet took the pages as applied: the change is still to store.
        SetModified();
        return false;
    }
    m_bPending = false;
    return true;
}

// Relies on OnApply having found the sheet and both pages, as m_bPending is not set without them.
bool CEsefilePage::store()
{
    CPropertySheet* sheet = GetParentSheet();
    auto* mount = qobject_cast<CMountPointSetupPage*>(sheet->GetPage(VerifyPage::MountPoint));
    auto* throttle = qobject_cast<CEseUtilThrottlingPage*>(sheet->GetPage(VerifyPage::Throttling));

    // Starts as the path now shown and is replaced when the server reports another one. The member
    // itself changes only after the settings were accepted.
    QString path = m_strEseutilPath;
    // The mount point page's computer tells whose settings the other pages hold. If they were
    // loaded for SRV1 and the user types SRV2 and presses OK without visiting them, sending their
    // values would put SRV1's settings on SRV2.
    if (mount->m_strComputer.compare(m_strComputer, Qt::CaseInsensitive) != 0) {
        // The other pages were not shown since the computer changed: they
        // take its server's settings as they are.
        const HRESULT r = FollowVerificationComputer(*m_pConn, sheet, m_strComputer, &path);
        // This result means the settings still have to be set on the server, so they are sent now
        // and the path comes from that call. Any other result but S_OK ends the store.
        if (r == KVR_W_VERIFY_SETTINGS) {
            const KvrEseutilStore s = SetEseutilSettings(*m_pConn, m_strComputer, mount->m_strMountDir,
                                                         mount->m_bUseDriveLetter);
            if (!s.stored)
                return false;
            path = s.path;
        } else if (r != S_OK) {
            return false;
        }
        // Runs after the server calls succeeded, so a failure above leaves the connection's
        // settings as they were.
        EditVerification(*m_pConn, [&](CVerificationSettings& v) {
            v.m_strVerificationServer = m_strComputer;
            v.m_bNoMountPointSwitch = mount->m_bUseDriveLetter;
            v.m_strMountPointDir = mount->m_strMountDir;
            v.m_bThrottleEnabled = throttle->m_bThrottle;
            v.m_nThrottleIoCount = DWORD(throttle->m_nIoCount);
            v.m_nServerBuild = throttle->m_nServerBuild;
        });
    } else {
        // The flag is derived from the mode just before it is sent: mode 0 gives true, a drive
        // letter, and mode 1 gives false, a directory.
        mount->m_bUseDriveLetter = mount->m_nMountMode == 0;
        const KvrEseutilStore s =
            SetEseutilSettings(*m_pConn, m_strComputer, mount->m_strMountDir, mount->m_bUseDriveLetter);
        if (!s.stored)
            return false;
        // An empty path in the answer leaves the known one in place.
        if (!s.path.isEmpty())
            path = s.path;
        // The server has no throttling before its build supports it; a
        // count of 0 is never sent.
        if (throttle->Supported() && (!throttle->m_bThrottle || throttle->m_nIoCount >= 1))
            SetEseutilThrottling(*m_pConn, m_strComputer, throttle->m_bThrottle, DWORD(throttle->m_nIoCount));
        EditVerification(*m_pConn, [&](CVerificationSettings& v) {
            v.m_bThrottleEnabled = throttle->m_bThrottle;
            v.m_nThrottleIoCount = DWORD(throttle->m_nIoCount);
            v.m_nServerBuild = throttle->m_nServerBuild;
        });
    }

    // Reached when neither branch failed; an earlier return leaves the path display as it was.
    m_strEseutilPath = path;
    m_pPathLabel->setText(pathLabel(m_strComputer));
    showPath(true);
    UpdateData(0);
    // The message appears once per server. m_strLastServer is moved on here, so a retry after a
    // failed save below neither asks about the change nor announces it again.
    if (m_strComputer.compare(m_strLastServer, Qt::CaseInsensitive) != 0) {
        m_strLastServer = m_strComputer;
        KvrMessageBox(QString::asprintf("Setup of eseutil.exe path %ls on %ls successfully completed.",
                                        qUtf16Printable(m_strEseutilPath), qUtf16Printable(m_strComputer)),
                      MB_OK | MB_ICONINFORMATION);
    }
    // The result is kept until the end so that the mount directory message still appears; false
    // makes StorePending keep the change pending.
    const bool saved = StoreVerificationComputer(m_strComputer);
    // Announces a directory only in directory mode and when it differs from the last one announced
    // or loaded; updating m_strOrigMountDir stops a repeat at the next apply.
    if (mount->m_nMountMode == 1 && mount->m_strMountDir.compare(mount->m_strOrigMountDir, Qt::CaseInsensitive) != 0) {
        KvrMessageBox(QString::asprintf("Successfully specified a mount point directory to be used for mounting "
                                        "snapshots on %ls during database verification.",
                                        qUtf16Printable(m_strComputer)),
                      MB_OK | MB_ICONINFORMATION);
        mount->m_strOrigMountDir = mount->m_strMountDir;
    }
    return saved;
}
