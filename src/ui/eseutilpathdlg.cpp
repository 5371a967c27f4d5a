/*
 * Asks for the full path of eseutil.exe on a computer the caller has already chosen. The caller
 * sets m_strComputer and, if it has one, a suggested path, then runs DoModal, which copies them
 * into the edits. Browsing is offered when the computer is this one; for another the path has to
 * be typed. accept trims the path and keeps the dialog open while it is empty.
 */
#include "ui/eseutilpathdlg.h"

#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "ui/browseforfolder.h"
#include "ui/verifysheet.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CEseUtilPathDlg::CEseUtilPathDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Eseutil Path"));
    auto* intro = new QLabel(QStringLiteral("Enter the full path of eseutil.exe on the verification computer."), this);
    intro->setWordWrap(true);
    auto* computerLabel = new QLabel(QStringLiteral("Computer:"), this);
    m_pComputer = new QLineEdit(this);
    m_pComputer->setObjectName(QStringLiteral("edit1031"));
    m_pComputer->setReadOnly(true);
    auto* pathLabel = new QLabel(QStringLiteral("&Eseutil.exe path:"), this);
    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName(QStringLiteral("edit1118"));
    m_pPath->setMinimumWidth(360);
    pathLabel->setBuddy(m_pPath);
    m_pBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    m_pBrowse->setObjectName(QStringLiteral("button1009"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* grid = new QGridLayout;
    grid->addWidget(computerLabel, 0, 0);
    grid->addWidget(m_pComputer, 0, 1, 1, 2);
    grid->addWidget(pathLabel, 1, 0);
    grid->addWidget(m_pPath, 1, 1);
    grid->addWidget(m_pBrowse, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // accept is virtual, so this connection reaches the override below and its check. Cancel goes
    // straight to QDialog::reject without reading the edits.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pBrowse, &QPushButton::clicked, this, &CEseUtilPathDlg::OnBrowse);
}

void CEseUtilPathDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pComputer, m_strComputer);
    DDX_Text(pDX, m_pPath, m_strEseutilPath);
}

int CEseUtilPathDlg::DoModal()
{
    UpdateData(0);
    // The computer cannot change while the dialog is open, so setting the button once is enough.
    m_pBrowse->setEnabled(IsThisComputer(m_strComputer));
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CEseUtilPathDlg::OnBrowse()
{
    // Reads the typed path first, so the browse starts from it.
    UpdateData(TRUE_);
    if (!IsThisComputer(m_strComputer))
        return;
    CBrowseForFolder browse(this, 0, QStringLiteral("Please select eseutil.exe..."), m_strEseutilPath);
    browse.SetFlags(BIF_BROWSEINCLUDEFILES | BIF_RETURNONLYFSDIRS);
    if (!browse.SelectFolder(0))
        return;
    // Written to the member at once, and Cancel does not undo it; the caller should use the path
    // only after IDOK.
    m_strEseutilPath = browse.GetSelectedPath();
    UpdateData(0);
}

void CEseUtilPathDlg::accept()
{
    if (!UpdateData(TRUE_))
        return;
    // Trimming comes before the test, so a path of blanks counts as empty. Whether the file exists
    // is not checked here.
    m_strEseutilPath = m_strEseutilPath.trimmed();
    if (m_strEseutilPath.isEmpty()) {
        KvrMessageBox(QStringLiteral("Please enter the path of eseutil.exe."));
        m_pPath->setFocus();
        return;
    }
    // The base call closes the dialog with Accepted, which DoModal turns into IDOK.
    QDialog::accept();
}
