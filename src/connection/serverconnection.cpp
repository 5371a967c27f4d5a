/*
 * Changes the connection state and the running flag and signals each change only after the members
 * are set, so a directly connected slot already reads the new values. Also keeps the server list
 * in order and wraps the computer and user name lookups.
 */
#include "connection/serverconnection.h"

#include "platform/win/messagebox.h"
#include "platform/win/win.h"

CServerConnection::CServerConnection(QObject* parent) : QObject(parent) {}

CServerConnection::~CServerConnection() = default;

void CServerConnection::Accept(CConnectionState state)
{
    m_state = std::move(state);
    if (!m_state.m_strServerName.isEmpty())
        m_strLastServerName = m_state.m_strServerName;
    Q_EMIT serverChanged();
}

void CServerConnection::Disconnect()
{
    // Must precede the reset, which clears the name; a second call in a row finds it empty and
    // keeps the remembered one.
    if (!m_state.m_strServerName.isEmpty())
        m_strLastServerName = m_state.m_strServerName;
    m_state = CConnectionState();
    Q_EMIT serverChanged();
}

void CServerConnection::SetOperationRunning(bool running)
{
    // Setting the same value again emits nothing.
    if (m_bOperationRunning == running)
        return;
    m_bOperationRunning = running;
    if (running)
        Q_EMIT operationStarted();
    else
        Q_EMIT operationEnded();
}

bool CServerConnection::RefuseWhileRunning(const QString& text)
{
    if (!m_bOperationRunning)
        return false;
    KvrMessageBox(text);
    return true;
}

int CServerConnection::InsertExchangeName(const KVR_EXCHANGE_NAME& entry)
{
    auto it = m_lstExchangeServers.begin();
    // Relies on the list being sorted already: "B" into A, B, C passes the stored B and returns 2.
    while (it != m_lstExchangeServers.end() && QString::compare(it->name, entry.name, Qt::CaseSensitive) <= 0)
        ++it;
    // Taken before the insert, which invalidates the iterator.
    const int pos = int(it - m_lstExchangeServers.begin());
    m_lstExchangeServers.insert(it, entry);
    return pos;
}

BOOL GetLocalComputerName(QString& name)
{
    const QString local = LocalComputerName();
    if (local.isEmpty())
        return 0;
    // Written only on success, unlike the outputs of GetCurrentUserName, which are overwritten
    // even when it returns 0.
    name = local;
    return TRUE_;
}

BOOL GetCurrentUserName(QString& user, QString& domain)
{
    user = CurrentUserName();
    domain = CurrentUserDomain();
    return user.isEmpty() ? 0 : TRUE_;
}
