#include "engine/kovarevent.h"

#include "engine/kvrmessages.h"
#include "interfaces/kvrcodes.h"
#include "interfaces/kvrevents.h"

void CKovarEvent::SetOwnerWindow(HWND owner) { m_owner.store(std::move(owner)); }

HWND CKovarEvent::OwnerWindow() const { return m_owner.load(); }

HRESULT CKovarEvent::QueryInterface(const IID& iid, void** out)
{
    return QueryOwnInterface<_IBrvoKovarEvents>(this, IID__IBrvoKovarEvents, iid, out);
}

HRESULT CKovarEvent::OnServerEvent(LONG eventCode, const QString& text, HRESULT status)
{
    const KvrMessages& messages = RegisterKvrMessages();
    const HWND owner = m_owner.load();
    if (!owner)
        return S_OK;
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
