/*
 * Lets the user pick the computer and the esefile.exe path used for verification, and stores both
 * on apply. OnInitDialog fills the members, DoDataExchange moves them to and from the two edits,
 * and the handlers mark the page modified. Browsing for the file works on this computer alone, so
 * every change of computer re-evaluates the file button through isLocal. OnApply writes the path
 * before the computer name and clears the modified flag once both are stored.
 */
#include "ui/esefile55page.h"

#include "connection/verificationservices.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "ui/browseforfolder.h"
#include "ui/verifysheet.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CEsefile55Page::CEsefile55Page(CServerConnection* connection)
    : CPropertyPage(QStringLiteral("Verification Server Path")), m_pConn(connection)
{
    auto* intro = new QLabel(QStringLiteral("Enter the computer that runs esefile.exe to verify the databases, and "
                                            "the path of esefile.exe on it."),
                             this);
    intro->setWordWrap(true);
    auto* computerLabel = new QLabel(QStringLiteral("&Verification server:"), this);
    m_pComputer = new QLineEdit(this);
    m_pComputer->setObjectName(QStringLiteral("edit1116"));
    computerLabel->setBuddy(m_pComputer);
    m_pBrowseComputer = new QPushButton(QStringLiteral("&Browse..."), this);
    m_pBrowseComputer->setObjectName(QStringLiteral("button1010"));
    auto* pathLabel = new QLabel(QStringLiteral("&Esefile.exe path:"), this);
    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName(QStringLiteral("edit1118"));
    m_pPath->setMinimumWidth(320);
    pathLabel->setBuddy(m_pPath);
    m_pBrowseFile = new QPushButton(QStringLiteral("B&rowse..."), this);
    m_pBrowseFile->setObjectName(QStringLiteral("button1011"));

    auto* grid = new QGridLayout;
    grid->addWidget(computerLabel, 0, 0);
    grid->addWidget(m_pComputer, 0, 1);
    grid->addWidget(m_pBrowseComputer, 0, 2);
    grid->addWidget(pathLabel, 1, 0);
    grid->addWidget(m_pPath, 1, 1);
    grid->addWidget(m_pBrowseFile, 1, 2);
    auto* layout = new QVBoxLayout(this);
    setMinimumSize(kVerifyPageSize);
    layout->addWidget(intro);
    layout->addSpacing(8);
    layout->addLayout(grid);
    layout->addStretch(1);

    // textEdited comes from typing and not from setText, so filling the edits in code does not
    // mark the page modified. Code that sets the computer on the user's behalf therefore has to
    // call OnComputerChanged itself.
    connect(m_pComputer, &QLineEdit::textEdited, this, &CEsefile55Page::OnComputerChanged);
    connect(m_pPath, &QLineEdit::textEdited, this, [this] { SetModified(); });
    connect(m_pBrowseComputer, &QPushButton::clicked, this, &CEsefile55Page::OnBrowseComputer);
    connect(m_pBrowseFile, &QPushButton::clicked, this, &CEsefile55Page::OnBrowseFile);
}

void CEsefile55Page::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pComputer, m_strComputer);
    DDX_Text(pDX, m_pPath, m_strEsefilePath);
}

// Tests the member and not the edit, so callers must bring m_strComputer up to date first.
bool CEsefile55Page::isLocal() const { return IsThisComputer(m_strComputer); }

BOOL CEsefile55Page::OnInitDialog()
{
    GetLocalComputerName(m_strLocalComputer);
    const QString chosen = m_pConn->Verification().m_strVerificationServer;
    // The stored server is used when there is one and the page is not in unattended mode. With
    // "SRV1" stored, a normal opening shows SRV1, while an unattended one shows this computer;
    // with nothing stored both show this computer.
    m_strComputer = !m_bUnattended && !chosen.isEmpty() ? chosen : m_strLocalComputer;
    ValidateEsefilePath(*m_pConn, m_strComputer, m_strEsefilePath, !m_bUnattended);
    // After connecting nothing is set up yet: OK stores what is shown.
    if (m_bUnattended)
        SetModified();
    const BOOL done = CPropertyPage::OnInitDialog();
    // Needs m_strComputer, which was settled above.
    m_pBrowseFile->setEnabled(isLocal());
    return done;
}

void CEsefile55Page::OnComputerChanged()
{
    SetModified();
    // Has to come before isLocal, which would otherwise judge the computer named before this edit.
    // The text is taken as typed; OnApply trims it.
    m_strComputer = m_pComputer->text();
    m_pBrowseFile->setEnabled(isLocal());
}

void CEsefile55Page::OnBrowseComputer()
{
    // Picks up what was typed, so the dialog gets the current name as its starting selection.
    UpdateData(TRUE_);
    CBrowseForFolder browse(this, 0, QStringLiteral("Please select a computer..."), m_strComputer);
    browse.SetFlags(BIF_BROWSEFORCOMPUTER);
    if (!browse.SelectFolder(TRUE_))
        return;
    m_pComputer->setText(browse.GetSelectedPath());
    // setText emitted no textEdited, so the modified flag, the member and the file button are
    // updated by this call.
    OnComputerChanged();
}

void CEsefile55Page::OnBrowseFile()
{
    UpdateData(TRUE_);
    // The button is disabled for a remote computer; this repeats the test on the text just read,
    // because a local browse could not show the files of another machine.
    if (!isLocal()) {
        KvrMessageBox(QString::asprintf("Esefile.exe browse is not available.\n\nYou are going to run database "
                                        "verification on a remote computer. Enter the full path of esefile.exe on "
                                        "computer %ls.",
                                        qUtf16Printable(m_strComputer)));
        return;
    }
    CBrowseForFolder browse(this, 0, QStringLiteral("Please select esefile.exe..."), m_strEsefilePath);
    // BIF_BROWSEINCLUDEFILES makes the dialog list files as well as folders, which is needed to
    // pick the program itself.
    browse.SetFlags(BIF_BROWSEINCLUDEFILES | BIF_RETURNONLYFSDIRS);
    if (!browse.SelectFolder(0))
        return;
    m_strEsefilePath = browse.GetSelectedPath();
    UpdateData(0);
    SetModified();
}

BOOL CEsefile55Page::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    // An untouched page stores nothing. In unattended mode OnInitDialog has already marked it
    // modified, so the first OK goes on to store.
    if (!IsModified())
        return CPropertyPage::OnApply();
    // The trimmed name goes back into the edit, so the user sees what is stored: " SRV1 " becomes
    // "SRV1", and a name of blanks becomes empty and is refused below.
    m_strComputer = m_strComputer.trimmed();
    m_pComputer->setText(m_strComputer);
    if (m_strComputer.isEmpty()) {
        KvrMessageBox(QStringLiteral("Please specify verification server first."));
        m_pComputer->setFocus();
        return 0;
    }
    // If either store fails, the page stays open and still modified, so the next apply runs both
    // steps again.
    if (!SetEsefilePath(*m_pConn, m_strComputer, m_strEsefilePath))
        return 0;
    if (!StoreVerificationComputer(m_strComputer))
        return 0;
    SetModified(0);
    return CPropertyPage::OnApply();
}
