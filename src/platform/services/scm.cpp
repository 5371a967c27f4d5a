/*
 * Opening a manager or service asks the registered provider for a status and turns success into a
 * handle that records only the machine and an open flag. A service is opened through a manager
 * handle, whose machine it inherits. Without a provider, the manager opens for this computer alone
 * and no service is found.
 */
#include "platform/services/scm.h"

#include "platform/win/providerslot.h"

namespace {
ProviderSlot<IServiceControlProvider> g_provider;

// Lets a failing open report its status and return a closed handle in one statement; error may be
// null.
ScHandle Failed(LONG status, LONG* error)
{
    if (error)
        *error = status;
    return {};
}
} // namespace

QString MachineName(const QString& machine)
{
    QString name = machine.trimmed();
    // Removes every leading backslash, so "\\HOST" becomes "HOST", and a name of backslashes alone
    // counts as this computer.
    while (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    return name.isEmpty() ? LocalComputerName() : name;
}

bool IsLocalMachine(const QString& machine)
{
    return IsThisComputer(MachineName(machine));
}

void SetServiceControlProvider(std::shared_ptr<IServiceControlProvider> provider)
{
    g_provider.set(std::move(provider));
}

std::shared_ptr<IServiceControlProvider> ServiceControlProvider() { return g_provider.get(); }

ScHandle OpenSCManager(const QString& machine, DWORD access, LONG* error)
{
    // The local shared pointer keeps the provider alive through the call even if another one is
    // registered meanwhile.
    const auto provider = ServiceControlProvider();
    LONG status = ERROR_SUCCESS;
    if (provider)
        status = provider->openManager(machine, access);
    else if (!IsLocalMachine(machine))
        status = RPC_S_SERVER_UNAVAILABLE;
    if (status != ERROR_SUCCESS)
        return Failed(status, error);
    ScHandle h;
    h.m_machine = machine;
    h.m_open = true;
    if (error)
        *error = ERROR_SUCCESS;
    return h;
}

ScHandle OpenService(const ScHandle& manager, const QString& service, DWORD access, LONG* error)
{
    // A handle from a failed OpenSCManager is refused here, before the provider is asked.
    if (!manager)
        return Failed(ERROR_INVALID_PARAMETER, error);
    const auto provider = ServiceControlProvider();
    const LONG status = provider ? provider->openService(manager.machine(), service, access)
                                 : ERROR_SERVICE_DOES_NOT_EXIST;
    if (status != ERROR_SUCCESS)
        return Failed(status, error);
    ScHandle h;
    h.m_machine = manager.machine();
    h.m_open = true;
    if (error)
        *error = ERROR_SUCCESS;
    return h;
}
