/*
 * Builds the About box and serves its two actions, the web link and the system information button.
 * The constructor puts together the version and build texts and asks WebSiteAddress for the link's
 * target, which is a registry setting or the built-in default. The system information tool is
 * looked up only when its button is clicked, so opening the box does not wait for that search.
 */
#include "app/aboutdlg.h"

#include "app/mainframe.h"
#include "connection/clientsettings.h"
#include "platform/shell/shellexec.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "platform/registry/aregkey.h"
#include "ui/urllink.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef KVR_VERSION_MAJOR
// Only KVR_VERSION_MAJOR is tested, so a build that defines it must define the other three too.
// With these defaults the build line reads "(Build 3. 1. 0. 0)".
#define KVR_VERSION_MAJOR 3
#define KVR_VERSION_MINOR 1
#define KVR_VERSION_BUILD 0
#define KVR_VERSION_REVISION 0
#endif

// The version text is a fixed string and does not follow the KVR_VERSION macros; a new version
// number has to be changed in both places.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), m_strVersion(QStringLiteral("Version 3.1"))
{
    setWindowTitle(QStringLiteral("About Kovarin"));
    m_strBuild = QString::asprintf("(Build %u. %u. %u. %u)", KVR_VERSION_MAJOR, KVR_VERSION_MINOR, KVR_VERSION_BUILD,
                                   KVR_VERSION_REVISION);

    auto* title = new QLabel(QString::fromUtf8("Kovarin\u00ae for Microsoft\u00ae Exchange"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    title->setFont(f);
    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(48, 48));
    auto* version = new QLabel(m_strVersion);
    // A read-only line edit without a frame looks like a label but lets the user select and copy
    // the build number.
    auto* build = new QLineEdit(m_strBuild);
    build->setReadOnly(true);
    build->setFrame(false);
    const QString site = WebSiteAddress();
    m_pLink = new CUrlLink(site);
    m_pLink->setObjectName(QStringLiteral("static1130"));
    m_pLink->SetUrl(site);
    auto* sysInfo = new QPushButton(QStringLiteral("System Info..."));
    connect(sysInfo, &QPushButton::clicked, this, &CAboutDlg::OnSystemInfo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->addButton(sysInfo, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(version);
    text->addWidget(build);
    text->addWidget(m_pLink, 0, Qt::AlignLeft);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    // Installing the layout on the dialog makes it the parent of the widgets created above without
    // one, so they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

QString CAboutDlg::WebSiteAddress()
{
    // Opened, never created: showing the About box must not write the
    // registry or complain when the key is missing or read-only.
    CARegKey key;
    QString address;
    // A missing key, a missing value and a value of nothing but blanks all end in the default
    // address.
    if (key.Open(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey)) == ERROR_SUCCESS &&
        key.QueryStringValue(QStringLiteral("WebSiteAddress"), address, true) == ERROR_SUCCESS &&
        !address.trimmed().isEmpty())
        return address.trimmed();
    return QString::fromLatin1(kDefaultWebSite);
}

void CAboutDlg::OnSystemInfo()
{
    bool started = false;
    {
        // The inner block limits the wait cursor to the search and the launch, so it is gone
        // before the message box opens.
        CWaitCursor wait;
        const KvrProgram tool = FindSystemInformationTool();
        // An empty program means no tool was found; it counts as a failed start and nothing is
        // launched.
        started = !tool.program.isEmpty() && ShellExecuteOpen(tool.program, tool.args);
    }
    if (!started) {
        QApplication::beep();
        KvrMessageBox(QStringLiteral("Unable to display system information"));
    }
}
