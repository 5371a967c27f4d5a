// The command after an operation as the product server keeps it: one
// program and its arguments per host, stored only for an administrator.

#include "interfaces/kvrcodes.h"
#include "platform/win/win.h"
#include "sim/simkvrserver.h"

HRESULT SimKvrServer::GetRunCommand(QString* computer, QString* program, QString* arguments)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("GetRunCommand", &h, {computer, program, arguments}); hr != S_OK)
        return hr;
    const LabRunCommandSettings& stored = h->runCommand;
    if (stored.program.isEmpty() && stored.arguments.isEmpty())
        return KVR_E_NO_RUN_COMMAND;
    *computer = stored.computer.isEmpty() ? h->computerName() : stored.computer;
    *program = stored.program;
    *arguments = stored.arguments;
    return S_OK;
}

HRESULT SimKvrServer::SetRunCommand(const QString& program, const QString& arguments)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("SetRunCommand", &h); hr != S_OK)
        return hr;
    // The server runs the command under its own account, so only an
    // administrator of the server may name it.
    if (h->administrators) {
        const QString caller = CurrentUserDomain() + QLatin1Char('\\') + CurrentUserName();
        if (!h->administrators->contains(caller, Qt::CaseInsensitive))
            return E_ACCESSDENIED;
    }
    LabRunCommandSettings settings;
    settings.computer = h->computerName();
    settings.program = program;
    settings.arguments = arguments;
    QString error;
    if (!m_lab->updateHost(m_host, [&](LabHost& host) { host.runCommand = settings; }, &error))
        return saveFailed(error);
    return S_OK;
}
