/*
 * Answers the monitoring interface of one simulated host, and the questions whether that service
 * exists on a machine, from the lab's current state. The service object holds the lab and a host
 * name but no host data, so its calls see changes made after it was created. Its interface methods
 * go through enter, which decides whether the host answers and hands back a copy of its monitor;
 * changed settings return through updateHost. The class factory and the service control provider
 * read the same lab when they are asked.
 */
#include "sim/simmonitor.h"

#include <QThread>

SimKovarService::SimKovarService(std::shared_ptr<Lab> lab, QString host)
    : m_lab(std::move(lab))
    , m_host(std::move(host))
{
}

HRESULT SimKovarService::QueryInterface(const IID& iid, void** out)
{
    return QueryOwnInterface<IKovarService>(this, IID_IKovarService, iid, out);
}

HRESULT SimKovarService::enter(const char* method, std::optional<LabMonitor>* monitor)
{
    ClearErrorInfo();
    std::optional<LabHost> host = m_lab->host(m_host);
    if (!host || !host->reachable)
        return RPC_S_SERVER_UNAVAILABLE_HR;
    if (!host->monitor)
        return RPC_E_DISCONNECTED; // the service was taken off the host
    // A fault whose code is S_OK is a mere delay: with delayMs 500 the caller waits half a second
    // and then gets the normal answer.
    if (const auto fault = host->monitor->fault(QString::fromLatin1(method))) {
        // Sleep without holding the lab, so other calls go on meanwhile.
        if (fault->delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(fault->delayMs));
        if (fault->hr != S_OK) {
            if (!fault->description.isEmpty())
                SetErrorInfo(fault->description);
            return fault->hr;
        }
        // The copy read before the sleep may be out of date, so the host is read again.
        host = m_lab->host(m_host);
        if (!host || !host->monitor)
            return RPC_E_DISCONNECTED;
    }
    *monitor = host->monitor;
    return S_OK;
}

HRESULT SimKovarService::GetFractSpacePolicies(KVR_FRACTIONAL_SPACE_SETTINGS** settings)
{
    if (!settings)
        return E_POINTER;
    *settings = nullptr;
    std::optional<LabMonitor> m;
    if (const HRESULT hr = enter("GetFractSpacePolicies", &m); hr != S_OK)
        return hr;
    // With nullRecord set the call succeeds and leaves the pointer null, so S_OK alone does not
    // promise a record. Otherwise the caller gets a heap copy of its own.
    if (!m->nullRecord)
        *settings = new KVR_FRACTIONAL_SPACE_SETTINGS(m->settings);
    return S_OK;
}

HRESULT SimKovarService::SetFractSpacePolicies(const KVR_FRACTIONAL_SPACE_SETTINGS* settings)
{
    std::optional<LabMonitor> m;
    if (const HRESULT hr = enter("SetFractSpacePolicies", &m); hr != S_OK)
        return hr;
    // Checked after enter, so an unreachable host or a fault is reported ahead of the null
    // argument.
    if (!settings)
        return E_POINTER;
    QString error;
    const bool saved = m_lab->updateHost(m_host, [&](LabHost& h) {
        if (h.monitor)
            h.monitor->settings = *settings;
    }, &error);
    if (!saved) {
        SetErrorInfo(error);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT SimKovarService::Reserved5()
{
    std::optional<LabMonitor> m;
    const HRESULT hr = enter("Reserved5", &m);
    return hr != S_OK ? hr : E_NOTIMPL;
}

HRESULT SimKovarService::IsReady(BOOL* ready)
{
    std::optional<LabMonitor> m;
    if (const HRESULT hr = enter("IsReady", &m); hr != S_OK)
        return hr;
    if (!ready)
        return E_POINTER;
    *ready = m->ready ? 1 : 0;
    return S_OK;
}

namespace {
// The lab's host behind a machine name; this computer is the lab host of
// its name, if any.
std::optional<LabHost> MachineHost(const Lab& lab, const QString& machine) { return lab.host(MachineName(machine)); }
} // namespace

LONG SimServiceControlProvider::openManager(const QString& machine, DWORD) const
{
    const std::optional<LabHost> host = MachineHost(*m_lab, machine);
    // A machine the lab knows follows its lab state, even when it is this computer; an unlisted
    // local machine still has a manager.
    if (host)
        return host->reachable ? ERROR_SUCCESS : RPC_S_SERVER_UNAVAILABLE;
    return IsLocalMachine(machine) ? ERROR_SUCCESS : RPC_S_SERVER_UNAVAILABLE;
}

LONG SimServiceControlProvider::openService(const QString& machine, const QString& service, DWORD) const
{
    const std::optional<LabHost> host = MachineHost(*m_lab, machine);
    if (!host)
        return IsLocalMachine(machine) ? ERROR_SERVICE_DOES_NOT_EXIST : RPC_S_SERVER_UNAVAILABLE;
    if (!host->reachable)
        return RPC_S_SERVER_UNAVAILABLE;
    // The monitor record decides for this service, so its name in the host's service list has no
    // effect.
    if (service.compare(QLatin1String(kKovarServiceName), Qt::CaseInsensitive) == 0)
        return host->monitor && host->monitor->installed ? ERROR_SUCCESS : ERROR_SERVICE_DOES_NOT_EXIST;
    return host->services.contains(service.trimmed(), Qt::CaseInsensitive) ? ERROR_SUCCESS
                                                                             : ERROR_SERVICE_DOES_NOT_EXIST;
}

void RegisterSimMonitorClass(const std::shared_ptr<Lab>& lab, const QString& name)
{
    ComClassRegistry::instance().registerClass(name, CLSID_KovarService,
                                               [lab, name](const IID& iid, void** out) -> HRESULT {
        const std::optional<LabHost> now = lab->host(name);
        if (!now || !now->reachable)
            return RPC_S_SERVER_UNAVAILABLE_HR;
        // A failure set for the whole host hides a missing or failing monitor.
        if (FAILED(now->creationFailure))
            return now->creationFailure;
        if (!now->monitor || !now->monitor->installed)
            return REGDB_E_CLASSNOTREG;
        if (FAILED(now->monitor->creationFailure))
            return now->monitor->creationFailure;
        auto* service = new SimKovarService(lab, now->name);
        const HRESULT hr = service->QueryInterface(iid, out);
        // Gives up the reference held since creation; the one QueryInterface handed out keeps the
        // object alive, and without it the object goes away here.
        service->Release();
        return hr;
    });
}
