#include "sim/simevents.h"
#include "sim/simkvrserver.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHr(0x80040202);

// One advised sink. Unadvise clears `advised`; an entry an event still
// refers to keeps its sink alive until that event has been delivered.
struct SinkEntry {
    DWORD cookie = 0;
    ComPtr<_IBrvoKovarEvents> sink;
    std::atomic<bool> advised{true};
};
using SinkList = std::vector<std::shared_ptr<SinkEntry>>;
using SinkSnapshot = std::shared_ptr<const SinkList>;

struct Event {
    LONG code;
    QString text;
    HRESULT status;
    // The sinks advised when the event was fired. The list is replaced,
    // never changed, so firing only shares it.
    SinkSnapshot sinks;
};
} // namespace

// The source's state; its connection points share it, so one they hold
// outlives the server object (a client may unadvise after a reconnect).
struct SimEventState {
    mutable std::mutex mutex;
    std::condition_variable queued;    // an event was fired, or stop
    std::condition_variable delivered; // an event was delivered, or stop
    std::deque<Event> queue;
    SinkSnapshot sinks = std::make_shared<const SinkList>();
    DWORD nextCookie = 1;
    uint64_t firedCount = 0;
    uint64_t deliveredCount = 0;
    int flushWaiters = 0;
    std::atomic<bool> stop{false};
    bool closed = false; // the source is gone: no more advising
    SimEventSource* source = nullptr;
    std::thread thread;
    std::thread::id threadId;

    static void run(const std::shared_ptr<SimEventState>& self);
    HRESULT advise(IUnknown* unknown, DWORD* cookie);
    HRESULT unadvise(DWORD cookie);
};

void SimEventState::run(const std::shared_ptr<SimEventState>& self)
{
    SimEventState& d = *self;
    std::deque<Event> batch;
    std::unique_lock lock(d.mutex);
    for (;;) {
        d.queued.wait(lock, [&] { return d.stop || !d.queue.empty(); });
        if (d.stop)
            return;
        batch.swap(d.queue);
        lock.unlock();
        // A sink may call Unadvise or Advise: never call it holding the lock.
        uint64_t done = 0;
        for (Event& e : batch) {
            if (d.stop.load(std::memory_order_relaxed))
                break;
            for (const std::shared_ptr<SinkEntry>& entry : *e.sinks) {
                if (entry->advised.load(std::memory_order_acquire))
                    entry->sink->OnServerEvent(e.code, e.text, e.status);
            }
            ++done;
        }
        // The sinks and texts go here, outside the lock.
        batch.clear();
        lock.lock();
        d.deliveredCount += done;
        if (d.flushWaiters > 0)
            d.delivered.notify_all();
    }
}

HRESULT SimEventState::advise(IUnknown* unknown, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!unknown)
        return E_POINTER;
    auto entry = std::make_shared<SinkEntry>();
    if (FAILED(unknown->QueryInterface(IID__IBrvoKovarEvents, entry->sink.putVoid())) || !entry->sink)
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard lock(mutex);
    if (closed)
        return RPC_E_DISCONNECTED;
    entry->cookie = nextCookie++;
    if (nextCookie == 0)
        nextCookie = 1;
    auto list = std::make_shared<SinkList>(*sinks);
    list->push_back(entry);
    sinks = std::move(list);
    *cookie = entry->cookie;
    return S_OK;
}

HRESULT SimEventState::unadvise(DWORD cookie)
{
    std::shared_ptr<SinkEntry> removed;
    SinkSnapshot old;
    {
        std::lock_guard lock(mutex);
        if (closed)
            return RPC_E_DISCONNECTED;
        auto list = std::make_shared<SinkList>();
        list->reserve(sinks->size());
        for (const auto& entry : *sinks) {
            if (entry->cookie == cookie && !removed)
                removed = entry;
            else
                list->push_back(entry);
        }
        if (!removed)
            return CONNECT_E_NOCONNECTION;
        removed->advised.store(false, std::memory_order_release);
        old = std::exchange(sinks, std::move(list));
    }
    // The sink's last reference may go here; its destructor runs unlocked.
    return S_OK;
}

namespace {
class SimConnectionPoint : public ComObject<IConnectionPoint> {
public:
    explicit SimConnectionPoint(std::shared_ptr<SimEventState> source) : m_source(std::move(source)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        return QueryOwnInterface<IConnectionPoint>(this, IID_IConnectionPoint, iid, out);
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override { return m_source->advise(sink, cookie); }
    HRESULT Unadvise(DWORD cookie) override { return m_source->unadvise(cookie); }

private:
    ~SimConnectionPoint() override = default;
    const std::shared_ptr<SimEventState> m_source;
};

class SimConnectionPointContainer : public ComObject<IConnectionPointContainer> {
public:
    explicit SimConnectionPointContainer(std::shared_ptr<SimEventState> source) : m_source(std::move(source)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        return QueryOwnInterface<IConnectionPointContainer>(this, IID_IConnectionPointContainer, iid, out);
    }
    const std::shared_ptr<SimEventState>& state() const { return m_source; }

    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!(iid == IID__IBrvoKovarEvents))
            return CONNECT_E_NOCONNECTION;
        *out = new SimConnectionPoint(m_source);
        return S_OK;
    }

private:
    ~SimConnectionPointContainer() override = default;
    const std::shared_ptr<SimEventState> m_source;
};
} // namespace

struct SimEventSource::Impl : SimEventState {};

SimEventSource::SimEventSource() : d(std::make_shared<Impl>()) { d->source = this; }

SimEventSource::~SimEventSource()
{
    std::deque<Event> dropped;
    SinkSnapshot sinks;
    std::thread thread;
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
        d->closed = true;
        d->source = nullptr;
        dropped.swap(d->queue);
        sinks = std::exchange(d->sinks, std::make_shared<const SinkList>());
        for (const auto& entry : *sinks)
            entry->advised.store(false, std::memory_order_release);
        thread = std::move(d->thread);
        d->queued.notify_all();
        d->delivered.notify_all();
    }
    if (thread.joinable()) {
        // The last reference can go inside a sink's callback, on the event
        // thread itself; that thread ends on its own once it returns.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

HRESULT SimEventSource::QueryContainer(void** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IConnectionPointContainer*>(new SimConnectionPointContainer(d));
    return S_OK;
}

void SimEventSource::fire(LONG code, const QString& text, HRESULT status)
{
    std::lock_guard lock(d->mutex);
    if (d->closed || d->sinks->empty())
        return;
    const bool wasEmpty = d->queue.empty();
    d->queue.push_back(Event{code, text, status, d->sinks});
    ++d->firedCount;
    if (!d->thread.joinable()) {
        d->thread = std::thread(&SimEventState::run, std::shared_ptr<SimEventState>(d));
        d->threadId = d->thread.get_id();
    }
    // The thread waits only on an empty queue; waking it per event would
    // cost a system call each.
    if (wasEmpty)
        d->queued.notify_one();
}

void SimEventSource::flush()
{
    std::unique_lock lock(d->mutex);
    // A sink calling back into its server must not wait for itself.
    if (!d->thread.joinable() || std::this_thread::get_id() == d->threadId)
        return;
    const uint64_t target = d->firedCount;
    ++d->flushWaiters;
    d->delivered.wait(lock, [&] { return d->stop || d->deliveredCount >= target; });
    --d->flushWaiters;
}

int SimEventSource::sinkCount() const
{
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->sinks->size());
}

SimEventSource* SimEventSource::Of(IUnknown* object)
{
    if (!object)
        return nullptr;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, container.putVoid())) || !container)
        return nullptr;
    auto* ours = dynamic_cast<SimConnectionPointContainer*>(container.get());
    if (!ours)
        return nullptr;
    std::lock_guard lock(ours->state()->mutex);
    return ours->state()->source;
}

HRESULT SimKvrServer::QueryOtherInterface(const IID& iid, void** out)
{
    if (iid == IID_IConnectionPointContainer)
        return m_events.QueryContainer(out);
    return E_NOINTERFACE;
}
