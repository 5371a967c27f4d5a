#pragma once
// The program's sink for the server's events, and the status dialogs'
// subscription of it. The server calls the sink on its own threads, several
// at a time; the sink only posts registered messages to its owner window.

#include "interfaces/ikvrserver.h"
#include "platform/com/com.h"
#include "platform/win/win.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// What a text message carries. The receiver's message event owns it and
// frees it; a message whose window is gone is freed with it.
struct KVR_NOTIFY_MESSAGE : MessagePayload { // _KVR_NOTIFY_MESSAGE
    QString text;          // null when the server sent none
    HRESULT status = S_OK; // 0 from the worker

    // One is made per event and freed on the window's thread: the memory is
    // recycled between threads, so a burst of events allocates next to nothing.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;
};

class CKovarEvent : public ComObject<_IBrvoKovarEvents> {
public:
    CKovarEvent() = default;

    // Set before the sink is advised; a null window stops the posting.
    void SetOwnerWindow(HWND owner);
    HWND OwnerWindow() const;

    HRESULT QueryInterface(const IID& iid, void** out) override;
    // Task steps go as KvrTaskProgressStep (0, step code); everything else
    // as a record with the event code in lParam. Always S_OK.
    HRESULT OnServerEvent(LONG eventCode, const QString& text, HRESULT status) override;

private:
    ~CKovarEvent() override = default;
    // Every event reads the owner, so it is read without a lock or a count:
    // each window ever set is kept for the sink's life, and m_owner points
    // at the current one (null: none).
    std::atomic<const HWND*> m_owner{nullptr};
    std::mutex m_ownersMutex;
    std::vector<std::unique_ptr<const HWND>> m_owners;
};

// The dialog's text for a failed Advise, shown through the frame with the code.
constexpr char kSinkCreateFailedText[] = "Failed to create message sink object.";

// One advised sink. It remembers the connection point it advised on, so
// Unadvise reaches the same one even after the frame has replaced its
// server object. Used from one thread (the dialog's).
class CKovarEventConnection {
public:
    CKovarEventConnection() = default;
    ~CKovarEventConnection();
    CKovarEventConnection(const CKovarEventConnection&) = delete;
    CKovarEventConnection& operator=(const CKovarEventConnection&) = delete;

    // Advises a new sink that posts to owner; an earlier one is unadvised
    // first. On failure nothing is kept and the failing code is returned.
    HRESULT Advise(const ComPtr<IKvrServer>& server, HWND owner);
    // Safe to call when not advised.
    void Unadvise();
    bool IsAdvised() const { return m_cookie != 0; }

private:
    ComPtr<IConnectionPoint> m_point;
    ComPtr<CKovarEvent> m_sink;
    DWORD m_cookie = 0;
};
