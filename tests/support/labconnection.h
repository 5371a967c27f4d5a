#pragma once
// A connection to a host of the registered lab as connecting leaves it (the
// server object, its name and computer), without the checks made after
// connecting.

#include "connectionedit.h"

#include <memory>

// False when no object can be made on the host.
inline bool AttachTo(CServerConnection& conn, const QString& host, DWORD initFlags = 0)
{
    ComPtr<IKvrServer> server;
    if (conn.CreateServerObject(host, server) != S_OK || !server)
        return false;
    EditState(conn, [&](CConnectionState& st) {
        st.m_pServer = server;
        st.m_strServerName = host;
        st.m_strServerComputer = host;
        st.m_dwInitFlags = initFlags;
    });
    return true;
}

inline std::unique_ptr<CServerConnection> ConnectionTo(const QString& host, DWORD initFlags = 0)
{
    auto conn = std::make_unique<CServerConnection>();
    return AttachTo(*conn, host, initFlags) ? std::move(conn) : nullptr;
}
