/*
 * Lets the user type or browse to the folder in which the Exchange server writes its reports, and
 * applies it. Opening the page asks the server for its current folder and computer, and browsing
 * turns a folder picked on this computer into a path on the report computer. Applying checks the
 * path, gives it to the server, and then has the connection bring the report share in line. The
 * server is changed before the share, so the folder it had at opening is kept to go back to.
 */
#include "connection/kovarinreportpage.h"

#include "connection/serverconnection.h"
#include "platform/net/netshare.h"
#include "platform/shell/folderbrowser.h"
#include "platform/win/messagebox.h"
#include "platform/win/winpath.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CKovarinReportPage::CKovarinReportPage(CServerConnection* connection)
    : CPropertyPage(QStringLiteral("Report Directory Location")), m_pConnection(connection)
{
    m_pInstruction = new QLabel(this);
    m_pInstruction->setTextFormat(Qt::PlainText); // it names the server and the computer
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

    // textEdited comes only from the user's typing, not from setText, so filling the edit from
    // code does not mark the page as changed.
    connect(m_pEdit, &QLineEdit::textEdited, this, [this] { SetModified(); });
    connect(m_pBrowse, &QPushButton::clicked, this, &CKovarinReportPage::OnBrowse);
}

void CKovarinReportPage::DoDataExchange(CDataExchange* pDX) { DDX_Text(pDX, m_pEdit, m_strReportDir); }

QString CKovarinReportPage::ReportComputer() const
{
    return m_strReportComputer.isEmpty() ? m_pConnection->ServerName() : m_strReportComputer;
}

// Nothing here writes the folder into the edit, which is left to the base class, so the members
// have to be filled before its OnInitDialog is called.
BOOL CKovarinReportPage::OnInitDialog()
{
    QString returnedComputer;
    if (m_pConnection->CheckClusterGroup()) {
        QString path, computer;
        const HRESULT hr = m_pConnection->Server()->GetReportFolder(&path, &computer);
        // On failure the folder keeps the value it had and m_strPreviousDir stays empty, which
        // tells OnApply that there is nothing to go back to.
        if (SUCCEEDED(hr)) {
            m_strReportDir = path;
            m_strPreviousDir = path;
            if (!computer.isEmpty())
                m_strReportComputer = computer;
        } else if (!m_bSetupMode) {
            // Not shown in setup mode: the sheet is opened that way because the server has just
            // answered that it has no report folder.
            m_pConnection->ShowServerError(QString::asprintf("Failed to get report folder path of Exchange server %ls.",
                                                            qUtf16Printable(m_pConnection->ServerName())),
                                          hr);
        }
        // Taken even when the call failed, since the computer may be named although there is no
        // folder yet.
        returnedComputer = computer;
    }
    // Setup mode falls back on the computer its caller passed in, so the text can still name it.
    if (returnedComputer.isEmpty() && m_bSetupMode)
        returnedComputer = m_strReportComputer;
    const QString server = m_pConnection->ServerName();
    m_pInstruction->setText(
        returnedComputer.isEmpty()
            ? QString::asprintf("Enter the report directory path for Exchange server %ls.", qUtf16Printable(server))
            : QString::asprintf("Enter the report directory path for Exchange server %ls on computer %ls.",
                                qUtf16Printable(server), qUtf16Printable(returnedComputer)));
    return CPropertyPage::OnInitDialog();
}

void CKovarinReportPage::OnBrowse()
{
    // The browser shows folders of this computer, and the folder must be
    // one on the report computer's drives: only when the two are the same
    // computer, and its drives can be reached, is there anything to browse.
    const QString computer = ReportComputer();
    const QStringList roots = BrowsableDriveFolders(computer);
    if (roots.isEmpty()) {
        KvrMessageBox(QString::asprintf("Report folder browse is not available.\n\nPlease enter the report folder path "
                                        "on computer %ls of Exchange server %ls.",
                                        qUtf16Printable(computer), qUtf16Printable(m_pConnection->ServerName())));
        return;
    }
    // Start at the deepest folder of the current path that exists.
    QString start;
    // Without a share provider, or with a path that has no drive, the search is skipped and the
    // first usable drive is taken below.
    if (const auto provider = NetShareProvider(); provider && WinPath::IsAbsoluteDrivePath(m_strReportDir)) {
        // Walks up one folder at a time. For D:\Mail\Reports\New, with only D:\Mail present, it
        // tries New, then Reports, and stops at Mail.
        for (QString path = WinPath::Normalized(m_strReportDir); !path.isEmpty() && start.isEmpty();
             path = WinPath::Parent(path)) {
            const QString folder = provider->localPathFor(computer, path);
            if (!folder.isEmpty() && QFileInfo(folder).isDir())
                start = folder;
            // Tested after the folder was tried, so the drive itself still gets its turn before
            // the walk ends.
            if (WinPath::IsDriveRoot(path))
                break;
        }
    }
    // Entries of the list can be empty, so the first filled one is taken. This relies on a list
    // that is not empty holding at least one such entry.
    if (start.isEmpty())
        start = *std::find_if(roots.begin(), roots.end(), [](const QString& r) { return !r.isEmpty(); });

    QString chosen;
    if (!BrowseForFolder(this, QStringLiteral("Please select a report folder..."), start, &chosen))
        return;
    // Turns the local folder back into a path as the report computer sees it. An empty result
    // means the folder lies under none of the drives offered.
    const QString path = HostPathOf(chosen, roots);
    if (path.isEmpty()) {
        KvrMessageBox(QString::asprintf("The folder %ls is not on a drive of computer %ls.\n\nPlease select a folder "
                                        "on one of its drives.",
                                        qUtf16Printable(chosen), qUtf16Printable(computer)));
        return;
    }
    m_strReportDir = path;
    // setText does not emit textEdited, so the change has to be marked by hand afterwards.
    m_pEdit->setText(m_strReportDir);
    SetModified();
}

// Each return of 0 refuses the apply. All checks of the path come before the first call that
// changes the server, so refused input leaves nothing to undo.
BOOL CKovarinReportPage::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    // The test for an empty string has to come first, because front() needs at least one
    // character.
    if (m_strReportDir.isEmpty() || m_strReportDir.front().isSpace() || !WinPath::IsAbsoluteDrivePath(m_strReportDir)) {
        KvrMessageBox(QStringLiteral("Please enter a valid path."));
        return 0;
    }
    // The folder is shared with full control: a whole drive never is.
    if (WinPath::IsDriveRoot(WinPath::Normalized(m_strReportDir))) {
        KvrMessageBox(QString::asprintf("The report directory cannot be the root of a drive (%ls): its share gives "
                                        "full control of everything below it.\n\nPlease enter a folder on that "
                                        "drive.",
                                        qUtf16Printable(WinPath::Normalized(m_strReportDir))));
        return 0;
    }
    if (!m_pConnection->CheckClusterGroup()) {
        KvrMessageBox(QStringLiteral("Invalid Kovarin Server Pointer."));
        return 0;
    }
    const QString computer = ReportComputer();
    // The room left for the folder shrinks with the length of the computer name. A name of 8
    // characters gives 260 - 51 = 209, and a path of 210 is refused.
    const int limit = 260 - (int(computer.size()) + 43);
    if (m_strReportDir.size() > limit) {
        KvrMessageBox(QString::asprintf("The path length is too long. Please enter a valid path with length less than "
                                        "%d.",
                                        limit));
        return 0;
    }
    const QString path = WinPath::Normalized(m_strReportDir);

    // The server gets the folder first. If it refuses, the share has not been touched and the page
    // stays as it is.
    const HRESULT hr = m_pConnection->Server()->SetReportFolder(path);
    if (FAILED(hr)) {
        m_pConnection->ShowServerError(QString::asprintf("Failed to set Kovarin report folder path on Exchange server "
                                                        "computer %ls.",
                                                        qUtf16Printable(computer)),
                                      hr);
        return 0;
    }
    // The answer is kept in a member because RunReportDirectorySheet reads it after the sheet has
    // closed.
    m_nShareResult = m_pConnection->EnsureReportShare(computer, path);
    // Only a newly made share is announced. An answer of -1 means that the share already pointed
    // to this folder, and it passes without a box.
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
            m_pConnection->Server()->SetReportFolder(m_strPreviousDir);
        return 0;
    }
    // Reached for every answer except 0, so a share that needed no change also counts as applied.
    SetModified(0);
    return CPropertyPage::OnApply();
}
