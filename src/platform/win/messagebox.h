#pragma once
// The class library's message box: caption is the application title, OK or
// Yes/No with an icon and a default button. Callable from any thread: off
// the GUI thread the box runs on the GUI thread and the caller waits.

#include <QString>

#include <functional>

constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_OKCANCEL = 0x0001;
constexpr unsigned MB_YESNOCANCEL = 0x0003;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_ICONERROR = 0x0010;
constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONINFORMATION = 0x0040;
constexpr unsigned MB_DEFBUTTON2 = 0x0100;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The application title used as the caption.
QString KvrAppTitle();
void SetKvrAppTitle(const QString& title);

int KvrMessageBox(const QString& text, unsigned flags = MB_OK);
// An owner-less box with its own caption (the registry wrapper's form).
int KvrMessageBoxCaption(const QString& text, const QString& caption, unsigned flags);

// Tests replace the boxes with a scripted responder. The hook is called on
// the GUI thread and returns the answer.
using MessageBoxHook = std::function<int(const QString& text, const QString& caption, unsigned flags)>;
void SetMessageBoxHook(MessageBoxHook hook);
