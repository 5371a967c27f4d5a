/*
 * Starts programs and opens documents and URLs, unless an installed hook answers instead.
 * ShellExecuteOpen passes a document on to OpenUrl, so with no execute hook set the URL hook can
 * still answer for it. FindSystemInformationTool starts nothing; it returns a path and arguments
 * that fit ShellExecuteOpen.
 */
#include "platform/shell/shellexec.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>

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
    // The hook is copied under the lock and called outside it, so it may itself set hooks or open
    // a URL without deadlocking.
    ShellExecuteHook hook;
    {
        QMutexLocker lock(&g_mutex);
        hook = g_execHook;
    }
    if (hook)
        return hook(program, args);

    const QFileInfo info(program);
    // Arguments rule out a document. A bare program name that is no file in the current folder
    // fails isFile and goes on to startDetached.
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

KvrProgram FindSystemInformationTool()
{
    struct Tool {
        const char* desktop; // a name XDG_CURRENT_DESKTOP lists; null: any desktop
        const char* program;
        QStringList args;
    };
    // The desktop's own first; the settings panel of GNOME runs under GNOME
    // alone.
    const Tool tools[] = {
        {"KDE", "kinfocenter", {}},
        {"GNOME", "gnome-control-center", {QStringLiteral("info-overview")}},
        {"Unity", "gnome-control-center", {QStringLiteral("info-overview")}},
        {"XFCE", "xfce4-about", {}},
        {nullptr, "hardinfo2", {}},
        {nullptr, "hardinfo", {}},
    };
    // "ubuntu:GNOME" gives two entries, so the GNOME row matches. If its tool is not on PATH, the
    // loop goes on to the rows for any desktop.
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const Tool& tool : tools) {
        if (tool.desktop && !desktops.contains(QLatin1String(tool.desktop), Qt::CaseInsensitive))
            continue;
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool.program));
        if (!path.isEmpty())
            return {path, tool.args};
    }
    return {};
}
