#include "app/kovarinapp.h"

#include "app/aboutdlg.h"
#include "app/mainframe.h"
#include "engine/kvrmessages.h"
#include "platform/registry/registry.h"
#include "platform/win/lockfile.h"
#include "platform/win/messagebox.h"
#include "platform/registry/aregkey.h"
#include "ui/infodlg.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#include <cerrno>

#include <sys/stat.h>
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

namespace {
// A folder only this user can enter: made here when missing, refused when
// it belongs to someone else, is a link, or lets others in.
bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}
} // namespace

QString CKovarinApp::InstanceRuntimeFolder()
{
    // Qt hands out the user's runtime folder only when it is private (0700
    // and the user's own).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    const QString fallback = QDir::tempPath() + QStringLiteral("/kovarin-%1").arg(::geteuid());
    return makePrivateFolder(fallback) ? fallback : QString();
}

QString CKovarinApp::InstanceLockPath()
{
    const QString dir = InstanceRuntimeFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/Kovarin.lock");
}

// A full path in the private folder: a bare name would be a socket in /tmp
// that another local user could make first and so hear the second start.
QString CKovarinApp::InstanceSocketName()
{
    const QString dir = InstanceRuntimeFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/Kovarin.socket");
}

BOOL CKovarinApp::CheckSingleInstance()
{
    const QString lockPath = InstanceLockPath();
    if (lockPath.isEmpty()) {
        // No private folder to hold the lock: run unguarded rather than
        // refuse to start.
        qWarning("Kovarin: no private runtime folder; a second copy of the program is not prevented");
        return TRUE_;
    }
    m_instanceLock = std::make_unique<QLockFile>(lockPath);
    m_instanceLock->setStaleLockTime(0); // a lock is stale only when its process is gone
    // Long enough to take over a lock file its dead writer left without an owner.
    if (TryLockFile(*m_instanceLock, lockPath, 1000))
        return TRUE_;
    if (m_instanceLock->error() != QLockFile::LockFailedError) {
        // The lock cannot be made at all: run unguarded rather than refuse
        // to start.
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
    const QString socketPath = InstanceSocketName();
    if (socketPath.isEmpty()) {
        qWarning("Kovarin: no private runtime folder; a second start cannot bring this window forward");
        return;
    }
    m_instanceServer = new QLocalServer(qApp);
    // Holding the instance lock, a socket left here is a dead first
    // instance's; running unguarded, it may be a live one's.
    if (m_instanceLock && m_instanceLock->isLocked())
        QLocalServer::removeServer(socketPath);
    if (!m_instanceServer->listen(socketPath)) {
        qWarning("Kovarin: cannot listen on %s (%s); a second start cannot bring this window forward",
                 qPrintable(socketPath), qPrintable(m_instanceServer->errorString()));
        return;
    }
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

namespace {
// However the event loop came to an end, no worker may outlive the
// application object: its last box needs one, and its report would be lost.
// The frame's close has normally ended every run already.
void EndRunsBeforeExit()
{
    QEventLoop loop;
    for (const QPointer<CInfoDlg>& dlg : CInfoDlg::EndAllForQuit()) {
        QObject::connect(dlg, &CInfoDlg::endedForQuit, &loop, &QEventLoop::quit);
        QObject::connect(dlg, &QObject::destroyed, &loop, &QEventLoop::quit);
    }
    while (CInfoDlg::AnyRunLeft())
        loop.exec();
}
} // namespace

int CKovarinApp::ExitInstance()
{
    EndRunsBeforeExit();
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

