#pragma once
// Stand-in for the window-system services the program calls: registered
// messages posted or sent to a window from any thread, the system message
// table, the computer and user names, and the wait cursor.

#include "platform/com/com.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// Win32 status codes the program tells apart.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_WRITE_PROTECT = 19;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_BAD_NETPATH = 53;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_BUFFER_OVERFLOW = 111;
constexpr LONG ERROR_DISK_FULL = 112;
constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
constexpr LONG ERROR_FILE_TOO_LARGE = 223;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_TOKEN = 1008;
constexpr LONG ERROR_LOGON_FAILURE = 1326;
constexpr LONG RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr LONG NERR_UnknownDevDir = 2116;
constexpr LONG NERR_NetNameNotFound = 2310;

// Registered messages: the same name always gives the same number, from
// 0xC000 up; numbers are never written as constants.
UINT RegisterWindowMessage(const QString& name);

// What a posted message carries; the receiver's event owns it.
struct MessagePayload {
    virtual ~MessagePayload() = default;
};

class KvrMessageEvent : public QEvent {
public:
    KvrMessageEvent(UINT msg, WPARAM w, LPARAM l, std::unique_ptr<MessagePayload> payload);
    static QEvent::Type eventType();

    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::unique_ptr<MessagePayload> payload;
};

class WindowHandle;
// A window as other threads see it: posting or sending through the handle
// is safe even while the window is being destroyed on its own thread.
using HWND = std::shared_ptr<WindowHandle>;

// A window that takes registered messages. Posted messages arrive through
// event(); sent ones call windowProc directly or block the sending thread.
// Derive from the QObject class first and MessageWindow after it, so the
// handle is detached before the QObject part goes.
class MessageWindow {
public:
    MessageWindow();
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    virtual LRESULT windowProc(UINT msg, WPARAM w, LPARAM l, MessagePayload* payload) = 0;
    // For QObject::event overrides: true when the event was a message.
    bool dispatchMessageEvent(QEvent* e);

    // The derived window names itself once, in its constructor.
    void attachWindow(QObject* self);
    // After this no message reaches the window; a destructor that must not
    // see messages while it tears down calls it first.
    void detachWindow();
    HWND windowHandle() const { return m_handle; }

private:
    HWND m_handle;
};

// Queued; safe from any thread. False (and the payload freed) when the
// window is gone. A message still queued when the window goes is freed too.
bool PostMessage(const HWND& window, UINT msg, WPARAM w, LPARAM l, std::unique_ptr<MessagePayload> payload = {});
// On the window's thread a direct call; from another thread the caller waits
// for the window's thread to handle it. 0 when the window is gone, also
// when it goes before the message is handled.
LRESULT SendMessage(const HWND& window, UINT msg, WPARAM w, LPARAM l, MessagePayload* payload = nullptr);

// The system's description of a Win32 code or an HRESULT, with the
// system's trailing line end; false when the table has no text for it.
bool FormatMessage(DWORD code, QString* text);

// Computer and user as the program sees them. The computer name comes from
// KOVARIN_COMPUTERNAME when set, else the host name; the domain from
// KOVARIN_DOMAIN, else the computer name (a local account).
QString LocalComputerName();
// Whether a computer name (no case) is this computer; an empty name is none.
bool IsThisComputer(const QString& computer);
QString CurrentUserName();
QString CurrentUserDomain();

// The user's state folder: $XDG_STATE_HOME, or ~/.local/state when that is
// unset or relative (relative values are invalid by the base directory rules).
QString XdgStateHome();

// Shows the busy cursor for its lifetime.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
