/*
 * Shows a modal message box described by Win32-style flags and returns a Win32-style answer. The
 * public calls go through runOnGuiThread, which moves to the GUI thread when needed, and then to
 * showBox, which either asks the hook or builds a QMessageBox. One mutex guards the title and the
 * hook, and it is never held while a box or a hook runs.
 */
#include "platform/win/messagebox.h"

#include "platform/win/displaytext.h"

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWidget>

namespace {
QMutex g_mutex;
QString g_title = QStringLiteral("Kovarin");
MessageBoxHook g_hook;

int showBox(const QString& rawText, const QString& rawCaption, unsigned flags)
{
    // Names from the server go into many boxes; none may turn the box's own
    // words around or end it early.
    const QString text = VisibleText(rawText);
    const QString caption = VisibleText(rawCaption);
    MessageBoxHook hook;
    {
        QMutexLocker lock(&g_mutex);
        hook = g_hook;
    }
    if (hook)
        return hook(text, caption, flags);

    QMessageBox box(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                      : QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText); // server and file text is never markup
    box.setText(text);
    // The flags are bit fields: the low digit picks the buttons, the next the icon. 0x0124 is
    // Yes/No (4) with the question icon (0x20) and the second button as default (0x100).
    switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    // With no icon flag, a plain Yes/No box gets the question icon and the other kinds get the
    // warning icon.
    default: box.setIcon((flags & 0x0F) == MB_YESNO ? QMessageBox::Question : QMessageBox::Warning); break;
    }
    const bool second = (flags & MB_DEFBUTTON2) != 0;
    switch (flags & 0x0F) {
    case MB_YESNO: {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(second ? QMessageBox::No : QMessageBox::Yes);
        // Dismissing the box with Escape counts as No, as there is no Cancel to report.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    case MB_YESNOCANCEL: {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(second ? QMessageBox::No : QMessageBox::Yes);
        const int r = box.exec();
        // Whatever is neither Yes nor No, a dismissed box included, is reported as Cancel.
        return r == QMessageBox::Yes ? IDYES : r == QMessageBox::No ? IDNO : IDCANCEL;
    }
    case MB_OKCANCEL: {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(second ? QMessageBox::Cancel : QMessageBox::Ok);
        return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
    }
    default:
        // Button codes without a case above also end here; the answer is IDOK however the box is
        // closed.
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return IDOK;
    }
}

int runOnGuiThread(const QString& text, const QString& caption, unsigned flags)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the current thread would deadlock, so the GUI thread calls
    // directly. Without an application object there is no thread to move to, and the caller's own
    // is used.
    if (!app || QThread::currentThread() == app->thread())
        return showBox(text, caption, flags);
    int answer = IDCANCEL;
    // Capturing by reference works because the caller waits until the lambda has run. The caller
    // must not hold a lock that the GUI thread needs, or both wait forever.
    QMetaObject::invokeMethod(
        app, [&] { answer = showBox(text, caption, flags); }, Qt::BlockingQueuedConnection);
    return answer;
}
} // namespace

QString KvrAppTitle()
{
    QMutexLocker lock(&g_mutex);
    return g_title;
}

void SetKvrAppTitle(const QString& title)
{
    QMutexLocker lock(&g_mutex);
    g_title = title;
}

int KvrMessageBox(const QString& text, unsigned flags) { return runOnGuiThread(text, KvrAppTitle(), flags); }

int KvrMessageBoxCaption(const QString& text, const QString& caption, unsigned flags)
{
    return runOnGuiThread(text, caption, flags);
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    QMutexLocker lock(&g_mutex);
    g_hook = std::move(hook);
}
