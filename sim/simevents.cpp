#include "sim/simevents.h"
#include "sim/simkvrserver.h"

struct SimEventSource::Impl {};

SimEventSource::SimEventSource() : d(std::make_shared<Impl>()) {}
SimEventSource::~SimEventSource() = default;
HRESULT SimEventSource::QueryContainer(void** out)
{
    *out = nullptr;
    return E_NOINTERFACE;
}
void SimEventSource::fire(LONG, const QString&, HRESULT) {}
void SimEventSource::flush() {}
int SimEventSource::sinkCount() const { return 0; }

HRESULT SimKvrServer::QueryOtherInterface(const IID& iid, void** out)
{
    if (iid == IID_IConnectionPointContainer)
        return m_events.QueryContainer(out);
    return E_NOINTERFACE;
}
