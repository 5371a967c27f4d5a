// Questions about paths of the host, answered from its drive folders.

#include "sim/simkvrserver.h"

#include "platform/win/winpath.h"

#include <QFileInfo>

HRESULT SimKvrServer::IsHostDirectory(const QString& path)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("IsHostDirectory", &h); hr != S_OK)
        return hr;
    QString canonical;
    if (!WinPath::Canonical(path, &canonical) || WinPath::HasInvalidCharacter(canonical)) {
        SetErrorInfo(QStringLiteral("\"%1\" is not a full path on a drive of computer %2.").arg(path, h->computerName()));
        return KVR_E_HOST_PATH;
    }
    // A drive the host lacks holds no directory either.
    if (!h->hasDrive(canonical.at(0)))
        return KVR_S_NOT_DIRECTORY;
    const QString local = m_lab->localPathFor(m_host, canonical);
    return !local.isEmpty() && QFileInfo(local).isDir() ? S_OK : KVR_S_NOT_DIRECTORY;
}
