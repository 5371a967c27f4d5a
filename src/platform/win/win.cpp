/*
 * Provides window messages between threads, system error texts, computer and user names and the
 * wait cursor. Each window shares a WindowHandle with its senders; the handle outlives the window
 * and its mutex decides whether a message may still be queued. PostMessage and cross-thread
 * SendMessage queue two different event types, and dispatchMessageEvent turns both back into
 * windowProc calls. A cross-thread sender sleeps on a future until its event is handled or
 * destroyed.
 */
#include "platform/win/win.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QHash>
#include <QHostInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <future>

#include <pwd.h>
#include <unistd.h>

// Hands out numbers in order of first use: the first name gets 0xC000, the next 0xC001, and a
// repeated name its earlier number. A number therefore holds for this run only and must not be
// stored. Names differ by case, and an empty name gives 0 without using up a number.
UINT RegisterWindowMessage(const QString& name)
{
    static QMutex mutex;
    static QHash<QString, UINT> numbers;
    static UINT next = 0xC000;
    if (name.isEmpty())
        return 0;
    QMutexLocker lock(&mutex);
    auto it = numbers.constFind(name);
    if (it != numbers.constEnd())
        return *it;
    const UINT n = next++;
    numbers.insert(name, n);
    return n;
}

KvrMessageEvent::KvrMessageEvent(UINT msg, WPARAM w, LPARAM l, std::unique_ptr<MessagePayload> p)
    : QEvent(eventType()), message(msg), wParam(w), lParam(l), payload(std::move(p))
{
}

QEvent::Type KvrMessageEvent::eventType()
{
    // The static is initialised once, even with several threads racing here, so the whole program
    // shares one event type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The part of a window its senders hold on to. The mutex guards both pointers; target stays null
// until attachWindow, so messages are refused before that as well as after detaching.
class WindowHandle {
public:
    QMutex mutex;
    QObject* target = nullptr;   // null once detached
    MessageWindow* window = nullptr;
};

namespace {
// A sent message crossing threads: the sender waits on the promise, which
// the event fulfils when handled, or with 0 when it is dropped unhandled.
struct SentState {
    std::promise<LRESULT> promise;
    std::atomic<bool> done{false};
    void finish(LRESULT r)
    {
        // A promise may be set only once and a second set_value throws. The exchange lets the
        // first caller through, so the destructor's 0 cannot replace a real answer.
        if (!done.exchange(true))
            promise.set_value(r);
    }
};

class SentMessageEvent : public QEvent {
public:
    SentMessageEvent(UINT m, WPARAM w, LPARAM l, MessagePayload* p, std::shared_ptr<SentState> s)
        : QEvent(type()), message(m), wParam(w), lParam(l), payload(p), state(std::move(s))
    {
    }
    // Qt deletes an event after delivery, and also when its receiver goes first. Either way the
    // sender wakes up.
    ~SentMessageEvent() override { state->finish(0); }
    static QEvent::Type type()
    {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Borrowed from the sender, which stays blocked until the event is finished with it. A posted
    // message owns its payload instead.
    MessagePayload* payload;
    std::shared_ptr<SentState> state;
};
} // namespace

MessageWindow::MessageWindow() : m_handle(std::make_shared<WindowHandle>()) { m_handle->window = this; }

MessageWindow::~MessageWindow() { detachWindow(); }

void MessageWindow::attachWindow(QObject* self)
{
    QMutexLocker lock(&m_handle->mutex);
    m_handle->target = self;
}

void MessageWindow::detachWindow()
{
    // Waits for a sender that is just queuing an event. Later senders find null pointers and give
    // up.
    QMutexLocker lock(&m_handle->mutex);
    m_handle->target = nullptr;
    m_handle->window = nullptr;
}

bool MessageWindow::dispatchMessageEvent(QEvent* e)
{
    // The two event types are registered separately, so comparing them is what makes the casts
    // below valid.
    if (e->type() == SentMessageEvent::type()) {
        auto* m = static_cast<SentMessageEvent*>(e);
        m->state->finish(windowProc(m->message, m->wParam, m->lParam, m->payload));
        return true;
    }
    if (e->type() != KvrMessageEvent::eventType())
        return false;
    auto* m = static_cast<KvrMessageEvent*>(e);
    // Nobody waits for a posted message, so the result is dropped. The payload is only lent to
    // windowProc and is freed with the event.
    windowProc(m->message, m->wParam, m->lParam, m->payload.get());
    return true;
}

bool PostMessage(const HWND& window, UINT msg, WPARAM w, LPARAM l, std::unique_ptr<MessagePayload> payload)
{
    if (!window)
        return false;
    // Held while posting: the window cannot finish detaching meanwhile, and
    // once detached its QObject part may go at any time.
    QMutexLocker lock(&window->mutex);
    if (!window->target)
        return false;
    QCoreApplication::postEvent(window->target, new KvrMessageEvent(msg, w, l, std::move(payload)));
    return true;
}

LRESULT SendMessage(const HWND& window, UINT msg, WPARAM w, LPARAM l, MessagePayload* payload)
{
    if (!window)
        return 0;
    std::future<LRESULT> answer;
    {
        QMutexLocker lock(&window->mutex);
        if (!window->target || !window->window)
            return 0;
        if (window->target->thread() == QThread::currentThread()) {
            MessageWindow* mw = window->window;
            // Released before the call, as the handler may post or send to this same window or
            // detach it, and each of these takes the mutex.
            lock.unlock();
            return mw->windowProc(msg, w, l, payload);
        }
        // After this block the event holds the only reference to the state, so destroying the
        // event is enough to release the sender.
        auto state = std::make_shared<SentState>();
        answer = state->promise.get_future();
        QCoreApplication::postEvent(window->target, new SentMessageEvent(msg, w, l, payload, state));
    }
    // Waited for without the mutex: the window's thread may need it to detach or to post before it
    // can answer. That thread must be running its event loop, or the wait does not end.
    return answer.get();
}

namespace {
// The code is unsigned, so HRESULTs from 0x80000000 up compare directly. The table is not sorted
// (1909 stands before 1722), which is why it is searched from the start.
struct SystemText {
    DWORD code;
    const char* text;
};

// The system's own texts for the codes this program can meet.
const SystemText kSystemTexts[] = {
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {13, "The data is invalid.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {19, "The media is write protected.\r\n"},
    {21, "The device is not ready.\r\n"},
    {29, "The system cannot write to the specified device.\r\n"},
    {30, "The system cannot read from the specified device.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {53, "The network path was not found.\r\n"},
    {64, "The specified network name is no longer available.\r\n"},
    {67, "The network name cannot be found.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {111, "The file name is too long.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {223, "The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {234, "More data is available.\r\n"},
    {1008, "An attempt was made to reference a token that does not exist.\r\n"},
    {1060, "The specified service does not exist as an installed service.\r\n"},
    {1313, "A specified privilege does not exist.\r\n"},
    {1317, "The specified account does not exist.\r\n"},
    {1326, "The user name or password is incorrect.\r\n"},
    {1332, "No mapping between account names and security IDs was done.\r\n"},
    {1355, "The specified domain either does not exist or could not be contacted.\r\n"},
    {1358, "Unable to complete the requested operation because of either a catastrophic media failure or a data "
           "structure corruption on the disk.\r\n"},
    {1909, "The referenced account is currently locked out and may not be logged on to.\r\n"},
    {1722, "The RPC server is unavailable.\r\n"},
    {1726, "The remote procedure call failed.\r\n"},
    {8234, "The authentication mechanism is unknown.\r\n"},
    {8240, "There is no such object on the server.\r\n"},
    {8242, "An invalid dn syntax has been specified.\r\n"},
    {8250, "The server is not operational.\r\n"},
    {0x80004001, "Not implemented\r\n"},
    {0x80004002, "No such interface supported\r\n"},
    {0x80004003, "Invalid pointer\r\n"},
    {0x80004004, "Operation aborted\r\n"},
    {0x80004005, "Unspecified error\r\n"},
    {0x8000FFFF, "Catastrophic failure\r\n"},
    {0x80010108, "The object invoked has disconnected from its clients.\r\n"},
    {0x8000401A, "The server process could not be started because the configured identity is incorrect. "
                 "Check the username and password.\r\n"},
    {0x80040154, "Class not registered\r\n"},
    {0x80080005, "Server execution failed\r\n"},
    {0x8009030C, "The logon attempt failed\r\n"},
};
} // namespace

bool FormatMessage(DWORD code, QString* text)
{
    // A Win32 code wrapped in an HRESULT has the Win32 code's text.
    DWORD lookup = code;
    // 0x80070005 is looked up as 5 and gives "Access is denied."; 0x80040154 has another upper
    // half and is looked up whole.
    if ((code & 0xFFFF0000u) == 0x80070000u)
        lookup = code & 0xFFFF;
    for (const auto& entry : kSystemTexts) {
        if (entry.code == lookup) {
            // The caller may pass null just to ask whether a text exists. When no entry matches,
            // *text is left as it was.
            if (text)
                *text = QString::fromLatin1(entry.text);
            return true;
        }
    }
    return false;
}

QString LocalComputerName()
{
    // The forced name is returned exactly as set, neither shortened nor put in upper case.
    const QString forced = qEnvironmentVariable("KOVARIN_COMPUTERNAME");
    if (!forced.isEmpty())
        return forced;
    QString name = QHostInfo::localHostName();
    const int dot = name.indexOf(QLatin1Char('.'));
    // "pc1.lan" has its dot at 3 and becomes "PC1". A dot at position 0 is left alone, as cutting
    // there would leave an empty name.
    if (dot > 0)
        name.truncate(dot);
    return name.toUpper();
}

QString LocalComputerNameForCom() { return LocalComputerName(); }

bool IsThisComputer(const QString& computer)
{
    const QString local = LocalComputerName();
    // Whole names are compared without shortening the argument, so on "PC1" the name "pc1" matches
    // and "pc1.lan" does not.
    return !computer.isEmpty() && !local.isEmpty() && computer.compare(local, Qt::CaseInsensitive) == 0;
}

QString CurrentUserName()
{
    // The effective user counts, so a program running under another user's rights reports that
    // user. USER is used only when the account has no entry.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString CurrentUserDomain()
{
    const QString domain = qEnvironmentVariable("KOVARIN_DOMAIN");
    return domain.isEmpty() ? LocalComputerName() : domain;
}

// Only works out the path; the folder is not created here.
QString XdgStateHome()
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        return QDir::homePath() + QStringLiteral("/.local/state");
    return state;
}

CWaitCursor::CWaitCursor()
{
    // The cast fails without a GUI application, where there is no cursor to set. Override cursors
    // stack, so nested objects work as long as each one restores exactly once.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
}
