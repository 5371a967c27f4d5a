/*
 * Lets the user view and change the folder where the server writes its reports. OnInitDialog()
 * reads the current folder and computer from the server, the user types a path or picks one with
 * OnBrowse(), and OnApply() checks it, hands it to the server and then has the main frame set up
 * the share for it. ReportComputer() decides for both browsing and applying which machine the
 * folder is on. The server pointer is used only after CheckClusterGroup() has agreed.
 */
#include "restore/kovarinreportpage.h"

#include "app/mainframe.h"
#include "platform/shell/folderbrowser.h"
#include "platform/win/messagebox.h"
#include "platform/win/winpath.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CKovarinReportPage::CKovarinReportPage(CMainFrame* frame)
    : CPropertyPage(QStringLiteral("Report Directory Location")), m_pMainFrame(frame)
{
    m_pInstruction = new QLabel(this);
    m_pInstruction->setWordWrap(true);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("edit1079"));
    m_pEdit->setMinimumWidth(360);
    auto* label = new QLabel(QStringLiteral("&Report Directory:"), this);
    label->setBuddy(m_pEdit);
    m_pBrowse = new QPushButton(QStringLiteral("&Browse..."), this);

    auto* grid = new QGridLayout;
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_pEdit, 0, 1);
    grid->addWidget(m_pBrowse, 0, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pInstruction);
    layout->addSpacing(8);
    layout->addLayout(grid);
    layout->addStretch(1);

    // textEdited fires for the user's typing but not for setText(), so filling the edit from code
    // does not mark the page as modified.
    connect(m_pEdit, &QLineEdit::textEdited, this, [this] { SetModified(); });
    connect(m_pBrowse, &QPushButton::clicked, this, &CKovarinReportPage::OnBrowse);
}

void CKovarinReportPage::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, m_pEdit, m_strReportDir); }

// An empty m_strReportComputer means the folder is on the Exchange server itself, so the server's
// name stands in.
QString CKovarinReportPage::ReportComputer() const
{
    return m_strReportComputer.isEmpty() ? m_pMainFrame->m_strServerName : m_strReportComputer;
}

// A failed read is reported only outside setup mode; in both modes the page still opens and a path
// can be typed.
BOOL CKovarinReportPage::OnInitDialog()
{
    QString returnedComputer;
    if (m_pMainFrame->CheckClusterGroup()) {
        QString path, computer;
        const HRESULT hr = m_pMainFrame->m_pServer->GetReportFolder(&path, &computer);
        if (SUCCEEDED(hr)) {
            m_strReportDir = path;
            m_strPreviousDir = path;
            // An empty answer must not wipe out a computer name that was set earlier.
            if (!computer.isEmpty())
                m_strReportComputer = computer;
        } else if (!m_bSetupMode) {
            m_pMainFrame->ShowServerError(QString::asprintf("Failed to get report folder path of Exchange server %ls.",
                                                            qUtf16Printable(m_pMainFrame->m_strServerName)),
                                          hr);
        }
        returnedComputer = computer;
    }
    // In setup mode the instruction can still name a computer when the server gave none: the one
    // already held in m_strReportComputer.
    if (returnedComputer.isEmpty() && m_bSetupMode)
        returnedComputer = m_strReportComputer;
    const QString server = m_pMainFrame->m_strServerName;
    m_pInstruction->setText(
        returnedComputer.isEmpty()
            ? QString::asprintf("Enter the report directory path for Exchange server %ls.", qUtf16Printable(server))
            : QString::asprintf("Enter the report directory path for Exchange server %ls on computer %ls.",
                                qUtf16Printable(server), qUtf16Printable(returnedComputer)));
    // Called last, when m_strReportDir already holds the folder read from the server.
    return CPropertyPage::OnInitDialog();
}

// The folder dialog shows this machine's folders, so it is offered only when the report computer
// is the local one, compared without regard to case. Otherwise the user is asked to type the path.
void CKovarinReportPage::OnBrowse()
{
    QString local;
    m_pMainFrame->GetLocalComputerName(local);
    // With no computer named the folder is on the server, which may be this one.
    if (ReportComputer().compare(local, Qt::CaseInsensitive) != 0) {
        KvrMessageBox(QString::asprintf("Report folder browse is not available.\n\nPlease enter the report folder path "
                                        "on computer %ls of Exchange server %ls.",
                                        qUtf16Printable(ReportComputer()),
                                        qUtf16Printable(m_pMainFrame->m_strServerName)));
        return;
    }
    QString chosen;
    if (BrowseForFolder(this, QStringLiteral("Please select a report folder..."), m_strReportDir, &chosen)) {
        m_strReportDir = chosen;
        m_pEdit->setText(m_strReportDir);
        // Needed here because setText() does not emit textEdited, so the connection made in the
        // constructor does not run.
        SetModified();
    }
}

// Returning 0 refuses the apply. The checks run from cheap to costly: the text first, then the
// cluster check, then the length, and only then is anything changed on the server.
BOOL CKovarinReportPage::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    // The empty test has to come first, since front() must not be called on an empty string.
    if (m_strReportDir.isEmpty() || m_strReportDir.front().isSpace() || !WinPath::IsAbsoluteDrivePath(m_strReportDir)) {
        KvrMessageBox(QStringLiteral("Please enter a valid path."));
        return 0;
    }
    if (!m_pMainFrame->CheckClusterGroup()) {
        KvrMessageBox(QStringLiteral("Invalid Kovarin Server Pointer."));
        return 0;
    }
    const QString computer = ReportComputer();
    // The room left for the path shrinks as the computer name grows: a name of 10 characters
    // leaves 260 - 53 = 207, one of 15 leaves 202.
    const int limit = 260 - (int(computer.size()) + 43);
    if (m_strReportDir.size() > limit) {
        KvrMessageBox(QString::asprintf("The path length is too long. Please enter a valid path with length less than "
                                        "%d.",
                                        limit));
        return 0;
    }
    // The length was checked on the text as typed; the server, the share and the edit all get this
    // normalized form.
    const QString path = WinPath::Normalized(m_strReportDir);

    const HRESULT hr = m_pMainFrame->m_pServer->SetReportFolder(path);
    if (FAILED(hr)) {
        m_pMainFrame->ShowServerError(QString::asprintf("Failed to set Kovarin report folder path on Exchange server "
                                                        "computer %ls.",
                                                        qUtf16Printable(computer)),
                                      hr);
        return 0;
    }
    // The share comes after the server has accepted the folder, so a path the server refuses never
    // reaches the share. A result of 1 is announced as success and 0 refuses the apply; any other
    // value lets the page be applied without the success message.
    m_nShareResult = m_pMainFrame->EnsureReportShare(computer, path);
    if (m_nShareResult == 1) {
        KvrMessageBox(QString::asprintf("Setup report directory to %ls on Exchange server computer %ls successfully "
                                        "completed.",
                                        qUtf16Printable(path), qUtf16Printable(computer)),
                      MB_OK | MB_ICONINFORMATION);
        m_strReportDir = path;
        m_pEdit->setText(m_strReportDir);
    }
    if (m_nShareResult == 0) {
        // The share could not follow: the server goes back to where it wrote.
        if (!m_strPreviousDir.isEmpty())
            m_pMainFrame->m_pServer->SetReportFolder(m_strPreviousDir);
        return 0;
    }
    SetModified(0);
    return CPropertyPage::OnApply();
}
