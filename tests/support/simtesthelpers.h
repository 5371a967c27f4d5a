#pragma once
// Helpers of the sim's tests: server objects on lab hosts, the files they
// write, and a sink that records the events a server fires.

#include "interfaces/ikvrserver.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

// A server object created on a host of the registered lab; *hr gets the
// creation's answer.
ComPtr<IKvrServer> CreateSimServer(const QString& host, HRESULT* hr = nullptr);

// An HRESULT as the tests print it: "0x800706ba".
QString HexCode(HRESULT hr);

// The whole file, empty when it cannot be read.
QByteArray ReadAll(const QString& path);

struct RecordedEvent {
    LONG code;
    QString text;
    HRESULT status;
    std::thread::id thread; // the thread the sink was called on
};

// Records every event it is called with. A test can hook the call to act
// from inside it, and learn when the sink is destroyed.
class RecordingSink : public ComObject<_IBrvoKovarEvents> {
public:
    explicit RecordingSink(std::atomic<bool>* destroyed = nullptr);

    HRESULT QueryInterface(const IID& iid, void** out) override;
    HRESULT OnServerEvent(LONG code, const QString& text, HRESULT status) override;

    std::vector<RecordedEvent> events() const;
    int size() const;
    // The step codes of the task-step events, in order.
    QList<int> steps() const;
    // The texts of all other events, in order.
    QStringList texts() const;
    void clear();

    // Called after each event is recorded, on the thread that delivered it.
    std::function<void(LONG)> onEvent;

private:
    ~RecordingSink() override;

    mutable QMutex m_mutex;
    std::vector<RecordedEvent> m_events;
    std::atomic<bool>* const m_destroyed;
};
