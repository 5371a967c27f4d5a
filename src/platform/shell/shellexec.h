#pragma once
// Opening programs, documents and addresses the way the shell's "open" verb
// does. Programs start detached with an argument vector; nothing is ever
// handed to a shell, so arguments reach the program exactly as given.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// A program with arguments; a document (an existing file that is not
// executable) given without arguments opens in its viewer.
bool ShellExecuteOpen(const QString& program, const QStringList& args = {}, const QString& workingDir = {});
// A web address or file URL in the desktop's handler.
bool OpenUrl(const QUrl& url);

// A program found on PATH with the arguments it is started with.
struct KvrProgram {
    QString program; // the full path; empty when there is none
    QStringList args;
};

// The desktop's system information tool: the running desktop's own
// (XDG_CURRENT_DESKTOP) when it is installed, else a general one.
KvrProgram FindSystemInformationTool();

// Tests record instead of launching. The hooks answer for the launch.
using ShellExecuteHook = std::function<bool(const QString& program, const QStringList& args)>;
using OpenUrlHook = std::function<bool(const QUrl& url)>;
void SetShellExecuteHook(ShellExecuteHook hook);
void SetOpenUrlHook(OpenUrlHook hook);
