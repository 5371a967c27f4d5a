#include "app/kovarinapp.h"

#include "app/aboutdlg.h"
#include "app/mainframe.h"
#include "engine/kvrmessages.h"
#include "platform/registry/registry.h"
#include "platform/win/messagebox.h"
#include "ui/aregkey.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMenu>
#include <QStandardPaths>
#include <QWidget>

#include <unistd.h>

const char* const kAlreadyRunningText =
    "Kovarin\u00ae for Microsoft\u00ae Exchange is already running on this machine!\n\nYou cannot start another copy "
    "of Kovarin\u00ae.";
const char* const kUsageText = "Invalid switch for running Kovarin for Microsoft Exchange.\n\nUsage: Kovarin "
                               "[/RestoreArchive]";

namespace {
CKovarinApp* g_app = nullptr;
}

CKovarinApp* AfxGetApp() { return g_app; }
CKovarinApp* CKovarinApp::instance() { return g_app; }

CKovarinApp::CKovarinApp() { g_app = this; }

CKovarinApp::~CKovarinApp()
{
    m_pMainFrame.reset();
    if (g_app == this)
        g_app = nullptr;
}

CKovarinApp::SwitchResult CKovarinApp::ParseSwitches(const QStringList& arguments, BOOL* restoreArchive,
                                                     BOOL* mailboxRestore)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg.isEmpty() || (arg.front() != QLatin1Char('-') && arg.front() != QLatin1Char('/')))
            continue;
        const QString word = arg.mid(1);
        if (word.compare(QLatin1String("restorearchive"), Qt::CaseInsensitive) == 0)
            *restoreArchive = 1;
        else if (word.compare(QLatin1String("mailboxrestore"), Qt::CaseInsensitive) == 0)
            *mailboxRestore = 1;
        else
            return SwitchResult::Invalid;
    }
    return SwitchResult::Ok;
}

QString CKovarinApp::InstanceLockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/kovarin-%1").arg(geteuid());
    QDir().mkpath(dir);
    return dir + QStringLiteral("/Kovarin.lock");
}

QString CKovarinApp::InstanceSocketName() { return QStringLiteral("Kovarin-%1").arg(geteuid()); }

BOOL CKovarinApp::CheckSingleInstance()
{
    m_instanceLock = std::make_unique<QLockFile>(InstanceLockPath());
    m_instanceLock->setStaleLockTime(0); // a lock is stale only when its process is gone
    if (m_instanceLock->tryLock(0))
        return TRUE_;
    if (m_instanceLock->error() != QLockFile::LockFailedError) {
        // The lock cannot be made at all (no runtime folder): run unguarded
        // rather than refuse to start.
        return TRUE_;
    }
    KvrMessageBox(QString::fromUtf8(kAlreadyRunningText), MB_OK | MB_ICONEXCLAMATION);
    QLocalSocket socket;
    socket.connectToServer(InstanceSocketName());
    if (socket.waitForConnected(2000)) {
        socket.write("raise\n");
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    return 0;
}

void CKovarinApp::StartInstanceServer()
{
    m_instanceServer = new QLocalServer(qApp);
    QLocalServer::removeServer(InstanceSocketName()); // a dead first instance's socket
    if (!m_instanceServer->listen(InstanceSocketName()))
        return;
    QObject::connect(m_instanceServer, &QLocalServer::newConnection, m_instanceServer, [this] {
        while (QLocalSocket* s = m_instanceServer->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::readyRead, s, [this, s] {
                if (s->readAll().startsWith("raise"))
                    raiseMainWindow();
                s->disconnectFromServer();
            });
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void CKovarinApp::raiseMainWindow()
{
    QWidget* w = AfxGetMainFrame();
    if (!w)
        return;
    if (w->isMinimized())
        w->showNormal();
    w->raise();
    w->activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

BOOL CKovarinApp::InitAtlModule()
{
    m_bAtlModuleInit = 1;
    return TRUE_;
}

BOOL CKovarinApp::InitInstance(const QStringList& arguments)
{
    if (!CheckSingleInstance())
        return 0;
    if (ParseSwitches(arguments, &m_bRestoreArchiveMode, &m_bMailboxRestoreMode) == SwitchResult::Invalid) {
        KvrMessageBox(QString::fromLatin1(kUsageText), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    InitAtlModule();
    ReportSettingsProblem();
    // Workers post these from their first moment on.
    RegisterKvrMessages();

    m_pMainFrame = std::make_unique<CMainFrame>();
    m_pMainFrame->show();
    if (!m_pMainFrame->InitialConnect())
        return 0;
    StartInstanceServer();
    return TRUE_;
}

bool CKovarinApp::ReportSettingsProblem()
{
    // A damaged settings file is named once, up front; it is never
    // overwritten, and the program goes on with defaults.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        CARegKey probe;
        probe.Open(root, QStringLiteral("SOFTWARE"));
    }
    const QString problem = TakeRegistryProblem();
    if (problem.isEmpty())
        return false;
    KvrMessageBox(problem, MB_OK | MB_ICONERROR);
    return true;
}

int CKovarinApp::ExitInstance()
{
    m_pMainFrame.reset();
    m_bAtlModuleInit = 0;
    if (m_instanceServer)
        m_instanceServer->close();
    if (m_instanceLock)
        m_instanceLock->unlock();
    return 0;
}

void CKovarinApp::OnMoveToLocalDisk()
{
    m_bAllowMoveToLocalDisk = 1;
    KvrMessageBox(QStringLiteral("Moving Exchange databases back to local disk option enabled."));
}

void CKovarinApp::OnAppAbout()
{
    CAboutDlg dlg(m_pMainFrame.get());
    dlg.exec();
}

void CKovarinApp::ShowPopupMenu(QMenu* menu, const QString& /*caption*/, QPoint point, QWidget* /*owner*/)
{
    // The menu's entries are the frame's command actions, so a choice takes
    // the same route as the menu bar: active view first, then the frame.
    if (!menu)
        return;
    if (point == QPoint(-1, -1))
        point = QCursor::pos() + QPoint(5, 5);
    menu->exec(point);
}
