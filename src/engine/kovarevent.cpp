#include "engine/kovarevent.h"

#include "engine/kvrmessages.h"
#include "interfaces/kvrcodes.h"
#include "interfaces/kvrevents.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycleRecords = false; // the sanitizer must see every record's own life
#else
constexpr bool kRecycleRecords = true;
#endif

// Records are made on the posting threads and freed on the window's thread.
// Freed ones gather per thread and travel back in batches through a depot,
// so both sides take one lock per batch instead of the allocator's per record.
struct FreeRecord {
    FreeRecord* next;
};
constexpr int kBatch = 64;
constexpr size_t kMaxDepotBatches = 64;

struct RecordDepot {
    RecordDepot() { batches.reserve(kMaxDepotBatches); } // a free never allocates
    std::mutex mutex;
    std::vector<FreeRecord*> batches; // each a list of kBatch records
};

// Never destroyed: a thread may hand its records back after static destruction.
RecordDepot& Depot()
{
    static RecordDepot* depot = new RecordDepot;
    return *depot;
}

void FreeList(FreeRecord* list)
{
    while (list) {
        FreeRecord* next = list->next;
        ::operator delete(list);
        list = next;
    }
}

// Plain data, so it stays usable after its thread's cleanup has run: a
// record freed then (a message event dropped with its thread) goes straight
// back to the allocator.
struct ThreadRecords {
    FreeRecord* ready = nullptr; // taken by this thread's allocations
    FreeRecord* freed = nullptr; // gathered from this thread's frees
    int freedCount = 0;
    bool started = false;
    bool closed = false;
};
thread_local ThreadRecords t_records;

struct ThreadRecordsCleanup {
    ~ThreadRecordsCleanup()
    {
        FreeList(t_records.ready);
        FreeList(t_records.freed);
        t_records.ready = nullptr;
        t_records.freed = nullptr;
        t_records.freedCount = 0;
        t_records.closed = true;
    }
    void arm() {}
};
thread_local ThreadRecordsCleanup t_recordsCleanup;

// False when this thread keeps no records (any more).
bool UseThreadRecords()
{
    ThreadRecords& t = t_records;
    if (!t.started) {
        t.started = true;
        t_recordsCleanup.arm(); // its destructor runs at this thread's exit
    }
    return !t.closed;
}

void* TakeRecord()
{
    if (!UseThreadRecords())
        return nullptr;
    ThreadRecords& t = t_records;
    if (!t.ready && t.freed) {
        t.ready = t.freed;
        t.freed = nullptr;
        t.freedCount = 0;
    }
    if (!t.ready) {
        RecordDepot& depot = Depot();
        std::lock_guard lock(depot.mutex);
        if (!depot.batches.empty()) {
            t.ready = depot.batches.back();
            depot.batches.pop_back();
        }
    }
    FreeRecord* r = t.ready;
    if (r) {
        t.ready = r->next;
        // The next one was last written on the window's thread: fetch it early.
        if (t.ready)
            __builtin_prefetch(t.ready, 1);
    }
    return r;
}

void GiveRecord(void* p)
{
    if (!UseThreadRecords()) {
        ::operator delete(p);
        return;
    }
    ThreadRecords& t = t_records;
    auto* r = static_cast<FreeRecord*>(p);
    r->next = t.freed;
    t.freed = r;
    if (++t.freedCount < kBatch)
        return;
    FreeRecord* batch = t.freed;
    t.freed = nullptr;
    t.freedCount = 0;
    if (!t.ready) {
        t.ready = batch;
        return;
    }
    {
        RecordDepot& depot = Depot();
        std::lock_guard lock(depot.mutex);
        if (depot.batches.size() < kMaxDepotBatches) {
            depot.batches.push_back(batch);
            return;
        }
    }
    FreeList(batch);
}

} // namespace

void* KVR_NOTIFY_MESSAGE::operator new(size_t size)
{
    static_assert(sizeof(KVR_NOTIFY_MESSAGE) >= sizeof(FreeRecord));
    if (kRecycleRecords && size == sizeof(KVR_NOTIFY_MESSAGE)) {
        if (void* p = TakeRecord())
            return p;
    }
    return ::operator new(size);
}

void KVR_NOTIFY_MESSAGE::operator delete(void* p, size_t size) noexcept
{
    if (!p)
        return;
    if (kRecycleRecords && size == sizeof(KVR_NOTIFY_MESSAGE))
        GiveRecord(p);
    else
        ::operator delete(p);
}

void CKovarEvent::SetOwnerWindow(HWND owner)
{
    std::lock_guard lock(m_ownersMutex);
    if (!owner) {
        m_owner.store(nullptr, std::memory_order_release);
        return;
    }
    m_owners.push_back(std::make_unique<const HWND>(std::move(owner)));
    m_owner.store(m_owners.back().get(), std::memory_order_release);
}

HWND CKovarEvent::OwnerWindow() const
{
    const HWND* owner = m_owner.load(std::memory_order_acquire);
    return owner ? *owner : HWND();
}

HRESULT CKovarEvent::QueryInterface(const IID& iid, void** out)
{
    return QueryOwnInterface<_IBrvoKovarEvents>(this, IID__IBrvoKovarEvents, iid, out);
}

HRESULT CKovarEvent::OnServerEvent(LONG eventCode, const QString& text, HRESULT status)
{
    const HWND* ownerSlot = m_owner.load(std::memory_order_acquire);
    if (!ownerSlot)
        return S_OK;
    const HWND& owner = *ownerSlot;
    const KvrMessages& messages = RegisterKvrMessages();
    if (eventCode == KVR_EVENT_TASK_STEP) {
        // The status is a step code here, not an HRESULT.
        PostMessage(owner, messages.taskProgressStep, 0, static_cast<LPARAM>(static_cast<DWORD>(status)));
        return S_OK;
    }
    UINT message = messages.notifyText;
    if (status == KVR_E_RESTORE_RENAME_DIR)
        message = messages.notifyRestoreRenameDir;
    else if (status == KVR_E_CLUSTER_FAILOVER)
        message = messages.notifyClusterFailover;
    auto record = std::make_unique<KVR_NOTIFY_MESSAGE>();
    record->text = text;
    record->status = status;
    // A window that is gone frees the record.
    PostMessage(owner, message, 0, static_cast<LPARAM>(eventCode), std::move(record));
    return S_OK;
}

CKovarEventConnection::~CKovarEventConnection() { Unadvise(); }

HRESULT CKovarEventConnection::Advise(const ComPtr<IKvrServer>& server, HWND owner)
{
    Unadvise();
    if (!server)
        return E_POINTER;
    if (!owner)
        return E_INVALIDARG;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = server->QueryInterface(IID_IConnectionPointContainer, container.putVoid());
    if (FAILED(hr))
        return hr;
    if (!container)
        return E_NOINTERFACE;
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(IID__IBrvoKovarEvents, point.put());
    if (FAILED(hr))
        return hr;
    if (!point)
        return E_NOINTERFACE;
    auto sink = ComPtr<CKovarEvent>::attach(new CKovarEvent);
    // The owner first: the server may call the sink as soon as it is advised.
    sink->SetOwnerWindow(std::move(owner));
    DWORD cookie = 0;
    hr = point->Advise(static_cast<_IBrvoKovarEvents*>(sink.get()), &cookie);
    if (FAILED(hr))
        return hr;
    m_point = std::move(point);
    m_sink = std::move(sink);
    m_cookie = cookie;
    return S_OK;
}

void CKovarEventConnection::Unadvise()
{
    if (m_point && m_cookie != 0)
        m_point->Unadvise(m_cookie);
    // An event the server had already begun delivering posts nowhere now.
    if (m_sink)
        m_sink->SetOwnerWindow(nullptr);
    m_cookie = 0;
    m_point.reset();
    m_sink.reset();
}
