#pragma once
// A lab and a connection to one of its hosts, for the tests of windows
// that call the server through the connection:
//
//   SimConnection sim;
//   sim.host("EXCH01").drives("CE");
//   QVERIFY2(sim.connect("EXCH01"), qPrintable(sim.error()));
//   CEmailPage page(sim.connection());
//
// The registry is a scratch one and the connection exists (unconnected)
// for the fixture's lifetime.

#include "connectionedit.h"
#include "labbuilder.h"
#include "scratchregistry.h"
#include "simtesthelpers.h"
#include "sim/simworld.h"

#include <functional>
#include <memory>

// The connection as connecting leaves it (the server object made the way
// the program makes it, its name and computer), without the checks made
// after connecting. False when no object can be made on the host.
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

// A scratch registry and a lab registered as the sim's world while the
// fixture lives; the lab is written on the first build().
class SimLab {
public:
    SimLab() = default;
    ~SimLab() { UnregisterSimWorld(); }
    SimLab(const SimLab&) = delete;
    SimLab& operator=(const SimLab&) = delete;

    HostBuilder& host(const QString& name) { return m_builder.host(name); }
    LabBuilder& builder() { return m_builder; }

    // Writes the lab and registers it; false with error() when that fails.
    bool build()
    {
        m_lab = m_builder.buildAndRegister();
        return bool(m_lab);
    }

    const ScratchRegistry& registry() const { return m_registry; }
    bool built() const { return bool(m_lab); }
    Lab& lab() const { return *m_lab; }
    QString error() const { return m_builder.error(); }

private:
    ScratchRegistry m_registry;
    LabBuilder m_builder;
    std::shared_ptr<Lab> m_lab;
};

// A SimLab and a connection of its own, unconnected until connect() or
// attach(); it goes before the lab does.
class SimConnection : public SimLab {
public:
    SimConnection() : m_conn(std::make_unique<CServerConnection>()) {}

    // The sim's server object on the host as the connection's server (the
    // lab written first when it is not yet), with `more` changes to the
    // state; false when not connected.
    bool connect(const QString& name, const std::function<void(CConnectionState&)>& more = {})
    {
        if (!built() && !build())
            return false;
        EditState(*m_conn, [&](CConnectionState& st) {
            st.m_pServer = CreateSimServer(name);
            st.m_strServerName = name;
            if (more)
                more(st);
        });
        return m_conn->IsConnected();
    }
    // AttachTo the host (the lab written first when it is not yet).
    bool attach(const QString& name, DWORD initFlags = 0)
    {
        if (!built() && !build())
            return false;
        return AttachTo(*m_conn, name, initFlags);
    }

    CServerConnection* connection() const { return m_conn.get(); }

private:
    std::unique_ptr<CServerConnection> m_conn;
};
