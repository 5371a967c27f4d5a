// The verification settings of a simulated host and the verifications it
// runs for the Exchange servers that name it.

#include "sim/simkvrserver.h"
#include "sim/simverify.h"

#include "platform/win/winpath.h"

namespace {

// Only a null path falls back to the built-in default. An empty, non-null path is returned as it
// is, and GetVerificationSettings then reports the tool as not found. Every tool value other than
// KVR_TOOL_ESEUTIL counts as esefile.
QString ToolPathOf(const LabVerificationSettings& v, LONG tool)
{
    if (tool == KVR_TOOL_ESEUTIL)
        return v.eseutilPath.isNull() ? QStringLiteral("C:\\Program Files\\Exchsrvr\\bin\\eseutil.exe") : v.eseutilPath;
    return v.esefilePath.isNull() ? QStringLiteral("C:\\Exchsrvr\\bin\\esefile.exe") : v.esefilePath;
}

const char* ToolName(LONG tool) { return tool == KVR_TOOL_ESEUTIL ? "eseutil.exe" : "esefile.exe"; }

// A folder path on one of the host's drives, not its root.
bool IsFolderOnHost(const LabHost& h, const QString& path)
{
    // SplitDrivePath fills drive, so it has to succeed before hasDrive reads it. "C:\Mount" leaves
    // one part and can pass; a bare "C:\" leaves none and is refused.
    QChar drive;
    QStringList parts;
    return path.size() < 260 && SplitDrivePath(path, &drive, &parts) && !parts.isEmpty() && h.hasDrive(drive);
}

} // namespace

// The outputs are filled before the two checks at the end, so a caller that gets a failure for
// unusable settings or a missing tool still receives the stored values and can show them for
// correction.
HRESULT SimKvrServer::GetVerificationSettings(QString* host, QString* toolPath, LONG eseutil, DWORD initFlags,
    QString* mountDir, BOOL* useDriveLetter, DWORD* build, BOOL* throttling, DWORD* throttleCount)
{
    Q_UNUSED(initFlags);
    std::optional<LabHost> h;
    // Only these four pointers go through the check in enter; build, throttling and throttleCount
    // are optional and are tested for null one by one below.
    if (const HRESULT hr = enter("GetVerificationSettings", &h, {host, toolPath, mountDir, useDriveLetter}); hr != S_OK)
        return hr;
    const LabVerificationSettings& v = h->verification;
    *host = v.host.isNull() ? h->computerName() : v.host;
    const QString path = ToolPathOf(v, eseutil);
    *toolPath = path;
    *mountDir = v.mountDir;
    *useDriveLetter = v.useDriveLetter ? 1 : 0;
    if (build)
        *build = v.build;
    if (throttling)
        *throttling = v.throttle ? 1 : 0;
    if (throttleCount)
        *throttleCount = v.throttleCount;
    // A stored failure takes precedence over a missing tool path. It stays until
    // SetVerificationSettings succeeds, which puts the result back to S_OK.
    if (v.result != S_OK) {
        SetErrorInfo(QStringLiteral("The verification settings of computer %1 are not usable as they are.").arg(*host));
        return v.result;
    }
    // Both tools share this one code; only the error text tells which of them is missing.
    if (path.isEmpty()) {
        SetErrorInfo(QStringLiteral("%1 was not found on computer %2.").arg(QLatin1String(ToolName(eseutil)), *host));
        return KVR_E_ESEUTIL_NOT_FOUND;
    }
    return S_OK;
}

// Checks everything against the host's drives first and writes in a single updateHost call, so a
// refused call leaves the stored settings untouched. The tool selector decides which path is
// replaced.
HRESULT SimKvrServer::SetVerificationSettings(const QString& server, const QString& toolPath, LONG eseutil,
    DWORD initFlags, const QString& mountDir, BOOL useDriveLetter)
{
    Q_UNUSED(server);
    Q_UNUSED(initFlags);
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("SetVerificationSettings", &h); hr != S_OK)
        return hr;
    const QString computer = h->computerName();
    // The path test comes first so that front() is not reached with an empty string. A path of 259
    // characters still passes the length test; one of 260 is refused.
    if (!WinPath::IsAbsoluteDrivePath(toolPath) || toolPath.size() >= 260
        || !h->hasDrive(toolPath.front())) {
        SetErrorInfo(QStringLiteral("\"%1\" is not a full path of %2 on a drive of computer %3.")
                         .arg(toolPath, QLatin1String(ToolName(eseutil)), computer));
        return E_INVALIDARG;
    }
    const bool eseutilTool = eseutil == KVR_TOOL_ESEUTIL;
    // The mount directory may be left empty only when a drive letter is used. With useDriveLetter
    // 0 and "" the folder test runs and fails; with useDriveLetter 1 and "" it is skipped; a
    // directory that is given is tested in either case. For esefile neither value is looked at.
    if (eseutilTool && (!useDriveLetter || !mountDir.isEmpty()) && !IsFolderOnHost(*h, mountDir)) {
        SetErrorInfo(QStringLiteral("The mount point directory \"%1\" is not a folder on a drive of computer %2.")
                         .arg(mountDir, computer));
        return KVR_E_MOUNT_POINT_SETTINGS;
    }
    QString error;
    const bool saved = m_lab->updateHost(
        m_host,
        [&](LabHost& host) {
            LabVerificationSettings& v = host.verification;
            // Mount directory and drive letter belong to eseutil alone, so saving an esefile path
            // keeps the values stored earlier.
            if (eseutilTool) {
                v.eseutilPath = toolPath;
                v.mountDir = mountDir;
                v.useDriveLetter = useDriveLetter ? 1 : 0;
            } else {
                v.esefilePath = toolPath;
            }
            // There is one result for both tools, so saving either path clears a stored failure.
            v.result = S_OK;
        },
        &error);
    return saved ? S_OK : saveFailed(error);
}

// Throttling depends on the server build stored with the host: below KVR_THROTTLING_BUILD the call
// is refused before the count is looked at, even when it would switch throttling off.
HRESULT SimKvrServer::SetEseutilThrottling(BOOL on, DWORD count)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("SetEseutilThrottling", &h); hr != S_OK)
        return hr;
    if (h->verification.build < KVR_THROTTLING_BUILD) {
        SetErrorInfo(QStringLiteral("Server build %1 on computer %2 does not support eseutil throttling.")
                         .arg(h->verification.build)
                         .arg(h->computerName()));
        return E_NOTIMPL;
    }
    // A count of 0 is an error only while switching on. Switching off with 0 is accepted, and that
    // 0 replaces the stored count.
    if (on && count == 0) {
        SetErrorInfo(QStringLiteral("The number of I/O operations between pauses must be at least 1."));
        return E_INVALIDARG;
    }
    QString error;
    const bool saved = m_lab->updateHost(
        m_host,
        [&](LabHost& host) {
            host.verification.throttle = on ? 1 : 0;
            host.verification.throttleCount = count;
        },
        &error);
    return saved ? S_OK : saveFailed(error);
}

// Writes hostName only on success. The checks run from the network inwards: reachable, server can
// be started, product installed; the first one that fails decides the code and the error text.
HRESULT ResolveVerificationHost(const Lab& lab, const LabHost& self, const QString& computer, QString* hostName)
{
    // The host itself matches by lab name or computer name, and its own state is not checked.
    // Either way the lab name is handed back, the key that updateHost is called with.
    if (computer.isEmpty() || computer.compare(self.name, Qt::CaseInsensitive) == 0
        || computer.compare(self.computerName(), Qt::CaseInsensitive) == 0) {
        *hostName = self.name;
        return S_OK;
    }
    const std::optional<LabHost> other = lab.host(computer);
    if (!other || !other->reachable) {
        SetErrorInfo(QStringLiteral("The verification computer %1 cannot be reached.").arg(computer));
        return RPC_S_SERVER_UNAVAILABLE_HR;
    }
    if (other->creationFailure != S_OK) {
        SetErrorInfo(QStringLiteral("The Kovarin server on verification computer %1 cannot be started.").arg(computer));
        return other->creationFailure;
    }
    if (!other->productServerInstalled) {
        SetErrorInfo(QStringLiteral("Kovarin is not installed on verification computer %1.").arg(computer));
        return REGDB_E_CLASSNOTREG;
    }
    *hostName = other->name;
    return S_OK;
}

// Expects a lab name such as ResolveVerificationHost delivers. On false the run was not recorded
// and the reason is left to updateHost to put in error.
bool RecordVerificationRun(Lab& lab, const QString& hostName, const LabVerificationRun& run, QString* error)
{
    return lab.updateHost(hostName, [&](LabHost& host) { host.verificationRuns.push_back(run); }, error);
}
