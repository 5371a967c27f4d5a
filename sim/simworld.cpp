/*
 * Publishes the lab's hosts in the class registry and installs share, account and service control
 * providers that answer from the same lab. Creating a server object on a host then runs a factory
 * that looks the host up again and hands out a new SimKvrServer. The registered names are kept in
 * one list under a mutex, so a later registration or withdrawal removes just the hosts added here.
 * Factories and providers share ownership of the lab, which therefore lives at least as long as
 * they do.
 */
#include "sim/simworld.h"

#include "interfaces/ikvrserver.h"
#include "platform/net/netshare.h"
#include "sim/simaccounts.h"
#include "sim/simkvrserver.h"
#include "sim/simmonitor.h"
#include "sim/simnetshareprovider.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

QMutex g_mutex;
QStringList g_registered;

// The caller must already hold g_mutex. It is not recursive, so taking it again here would
// deadlock.
void UnregisterLocked()
{
    for (const QString& host : std::as_const(g_registered))
        ComClassRegistry::instance().unregisterHost(host);
    g_registered.clear();
}

} // namespace

void RegisterSimWorld(std::shared_ptr<Lab> lab)
{
    QMutexLocker lock(&g_mutex);
    UnregisterLocked();
    auto& registry = ComClassRegistry::instance();
    for (const QString& name : lab->hostNames()) {
        const std::optional<LabHost> host = lab->host(name);
        if (!host || !host->reachable)
            continue;
        registry.registerHost(name);
        g_registered << name;
        if (FAILED(host->creationFailure))
            registry.setCreationFailure(name, host->creationFailure);
        // Registered before the product check, so a host without the product server still offers
        // the monitor class.
        RegisterSimMonitorClass(lab, name);
        if (!host->productServerInstalled)
            continue;
        registry.registerClass(name, CLSID_KvrServer, [lab, name](const IID& iid, void** out) -> HRESULT {
            // The lab may have changed since registration: a test or a demo
            // can take a host down or make creation fail later on.
            const std::optional<LabHost> now = lab->host(name);
            if (!now || !now->reachable)
                return RPC_S_SERVER_UNAVAILABLE_HR;
            if (!now->productServerInstalled)
                return REGDB_E_CLASSNOTREG;
            if (FAILED(now->creationFailure))
                return now->creationFailure;
            auto* server = new SimKvrServer(lab, now->name);
            const HRESULT hr = server->QueryInterface(iid, out);
            // Gives up the creator's reference: after a successful QueryInterface the caller's
            // reference keeps the object alive, after a failed one this frees it.
            server->Release();
            return hr;
        });
    }
    SetNetShareProvider(std::make_shared<SimNetShareProvider>(lab));
    SetAccountProvider(std::make_shared<SimAccountProvider>(lab));
    SetServiceControlProvider(std::make_shared<SimServiceControlProvider>(lab));
}

void UnregisterSimWorld()
{
    QMutexLocker lock(&g_mutex);
    UnregisterLocked();
    SetNetShareProvider(nullptr);
    SetAccountProvider(nullptr);
    SetServiceControlProvider(nullptr);
}
