#pragma once
// A lab and a connection to one of its hosts, for the tests of windows
// that call the server through the connection:
//
//   SimConnection sim;
//   sim.host("EXCH01").drives("CE");
//   QVERIFY2(sim.connect("EXCH01"), qPrintable(sim.error()));
//   CEmailPage page(sim.connection());
//
// The registry is a scratch one for the fixture's lifetime.

#include "connectionedit.h"
#include "labbuilder.h"
#include "scratchregistry.h"
#include "simtesthelpers.h"
#include "sim/simworld.h"

#include <memory>

class SimConnection {
public:
    ~SimConnection()
    {
        m_conn.reset();
        UnregisterSimWorld();
    }

    HostBuilder& host(const QString& name) { return m_builder.host(name); }
    // Writes the lab and connects to the host's server as the program
    // would have; false with error() when that fails.
    bool connect(const QString& name)
    {
        m_lab = m_builder.buildAndRegister();
        if (!m_lab)
            return false;
        m_conn = std::make_unique<CServerConnection>();
        EditState(*m_conn, [&](CConnectionState& st) {
            st.m_pServer = CreateSimServer(name);
            st.m_strServerName = name;
        });
        return m_conn->IsConnected();
    }

    CServerConnection* connection() const { return m_conn.get(); }
    Lab& lab() const { return *m_lab; }
    QString error() const { return m_builder.error(); }

private:
    ScratchRegistry m_registry;
    LabBuilder m_builder;
    std::shared_ptr<Lab> m_lab;
    std::unique_ptr<CServerConnection> m_conn;
};
