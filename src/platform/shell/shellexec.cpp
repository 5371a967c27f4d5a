#include "platform/shell/shellexec.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

namespace {
QMutex g_mutex;
ShellExecuteHook g_execHook;
OpenUrlHook g_urlHook;
} // namespace

void SetShellExecuteHook(ShellExecuteHook hook)
{
    QMutexLocker lock(&g_mutex);
    g_execHook = std::move(hook);
}

void SetOpenUrlHook(OpenUrlHook hook)
{
    QMutexLocker lock(&g_mutex);
    g_urlHook = std::move(hook);
}

bool ShellExecuteOpen(const QString& program, const QStringList& args, const QString& workingDir)
{
    if (program.isEmpty())
        return false;
    ShellExecuteHook hook;
    {
        QMutexLocker lock(&g_mutex);
        hook = g_execHook;
    }
    if (hook)
        return hook(program, args);

    const QFileInfo info(program);
    if (args.isEmpty() && info.isFile() && !info.isExecutable())
        return OpenUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    return QProcess::startDetached(program, args, workingDir);
}

bool OpenUrl(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    OpenUrlHook hook;
    {
        QMutexLocker lock(&g_mutex);
        hook = g_urlHook;
    }
    if (hook)
        return hook(url);
    return QDesktopServices::openUrl(url);
}
