// Connecting to a server: creating and checking the server object, the
// checks made right after, and the ones every server operation makes first.

#include "connection/clientsettings.h"
#include "connection/fractspaceservice.h"
#include "connection/serverconnection.h"
#include "connection/serverdlg.h"
#include "connection/upgradeq1to2dlg.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"

#include <QDateTime>
#include <QScopedValueRollback>

#include <cstdio>

namespace {
const char* const kInitFailedText = "Kovarin initialization failed.";

QString fmt1(const char* format, const QString& a)
{
    return QString::asprintf(format, qUtf16Printable(VisibleText(a)));
}

QString initFailed() { return QString::fromLatin1(kInitFailedText); }

// The answer of Initialize, preset so a failed call leaves nothing unset.
struct InitAnswer {
    HRESULT hr = E_FAIL;
    LONG kind = 0;
    QString host;
    BOOL clustered = 0;
    QString ownerNode;
    DWORD flags = 0;
};

InitAnswer callInitialize(IKvrServer* server, const QString& name)
{
    InitAnswer a;
    a.hr = server->Initialize(name, &a.kind, &a.host, 0, &a.clustered, &a.ownerNode, &a.flags);
    return a;
}

// A state for `name` on `server` from its Initialize answer.
CConnectionState stateFrom(const ComPtr<IKvrServer>& server, const QString& name, const InitAnswer& a)
{
    CConnectionState s;
    s.m_pServer = server;
    s.m_strServerName = name;
    s.m_strServerComputer = a.host;
    s.m_strClusterOwnerNode = a.ownerNode;
    s.m_bVssMode = KvrInitKindIsVss(a.kind);
    s.m_bExchange55 = a.kind == KVR_INIT_KIND_EXCHANGE55;
    s.m_bCluster = a.clustered != 0;
    s.m_dwInitFlags = a.flags;
    return s;
}

void storeConnectedServer(QString name) { GetSetClientString(name, TRUE_, QStringLiteral("ConnectedExchServer")); }
} // namespace

HRESULT CServerConnection::CreateServerObject(const QString& host, ComPtr<IKvrServer>& out)
{
    return CoCreateInstanceEx(CLSID_KvrServer, host, IID_IKvrServer, out);
}

BOOL CServerConnection::ConnectServer(const QString& serverIn, BOOL startup)
{
    // The name may be a member that this call changes.
    const QString server = serverIn;
    // A running worker calls through the object this would replace.
    if (RefuseWhileRunning(QString::fromLatin1(kBusyConnectText)))
        return 0;
    // The checks made while connecting read the state this call builds;
    // a reconnection from inside it would start the sequence over and over.
    QScopedValueRollback<bool> connecting(m_bConnecting, true);
    const CConnectionState previous = m_state;

    ComPtr<IKvrServer> created;
    HRESULT hr = CreateServerObject(server, created);
    if (FAILED(hr)) {
        if (hr == REGDB_E_CLASSNOTREG)
            ShowServerError(QStringLiteral("Kovarin initialization failed. Kovarin is not installed on the specified "
                                           "Exchange server."),
                            hr);
        else if (HRESULT_CODE(hr) == 0x6BA)
            ShowServerError(QStringLiteral("Kovarin initialization failed. The specified Exchange server is not "
                                           "running, or the Exchange server name is incorrect."),
                            hr);
        else
            ShowServerError(initFailed(), hr);
        if (startup)
            OfferAfterFailedStart(server, hr);
        else
            OfferPreviousServer(previous);
        return 0;
    }

    // Every refusal comes before the new state is accepted: the frame is
    // still on the previous server, with its report share, when it goes back.
    auto giveUp = [&] {
        // At start-up there is no previous server: the refused one is not
        // offered again.
        ReconnectServer(startup ? server : previous.m_strServerName, startup);
        if (!startup && IsConnected()
            && m_state.m_strServerName.compare(previous.m_strServerName, Qt::CaseInsensitive) == 0)
            m_state.m_strReportShare = previous.m_strReportShare;
        return BOOL(0);
    };

    if (!checkServerVersion(server, created.get()))
        return giveUp();

    const InitAnswer a = callInitialize(created.get(), server);
    if (a.kind == KVR_INIT_KIND_EXCHANGE55) {
        ClearErrorInfo(); // the code is ours, not the server's
        ShowServerError(QStringLiteral("Failed to verify the Exchange server"), KVR_E_EXCHANGE_VERIFY);
        return giveUp();
    }
    CConnectionState next = stateFrom(created, server, a);
    if (a.hr != S_OK && !ShowVerifyServerError(a.hr, server))
        return giveUp();

    Accept(std::move(next));
    if (!startup)
        storeConnectedServer(server);
    SetupReportDirectory();
    if (a.hr != S_OK)
        return TRUE_;
    if (KvrInitKindHasOldBackups(a.kind))
        OfferSnapshotNameUpgrade(server);
    CheckVerificationSetup();
    return TRUE_;
}

bool CServerConnection::checkServerVersion(const QString& server, IKvrServer* created)
{
    HRESULT hr = created->ProbeLegacyServer(server);
    if (hr != E_NOTIMPL) {
        if (SUCCEEDED(hr))
            KvrMessageBox(fmt1("You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier).\n\n"
                               "Please upgrade your Kovarin for Exchange on %ls.",
                               server));
        else
            ShowServerError(initFailed(), hr);
        return false;
    }
    LONG version = 0;
    hr = created->GetInterfaceVersion(&version);
    if (FAILED(hr)) {
        ShowServerError(initFailed(), hr);
        return false;
    }
    if (version > KVR_SERVER_INTERFACE_VERSION) {
        KvrMessageBox(QStringLiteral("You are connecting to a newer version Kovarin server.\n\nPlease upgrade your "
                                     "Kovarin for Exchange on this machine."));
        return false;
    }
    if (version < KVR_SERVER_INTERFACE_VERSION) {
        KvrMessageBox(fmt1("You are connecting to an earlier version Kovarin server.\n\nPlease upgrade your Kovarin "
                           "for Exchange on %ls.",
                           server));
        return false;
    }
    return true;
}

void CServerConnection::OfferPreviousServer(const CConnectionState& previous)
{
    const QString name = previous.m_strServerName;
    if (name.isEmpty()
        || KvrMessageBox(fmt1("Do you want to reconnect to Exchange server %ls?", name), MB_YESNO | MB_ICONQUESTION)
               != IDYES) {
        Disconnect();
        return;
    }
    ComPtr<IKvrServer> again;
    const HRESULT hr = CreateServerObject(name, again);
    if (FAILED(hr)) {
        ShowServerError(initFailed(), hr);
        Disconnect();
        return;
    }
    // Back on the previous server its share still holds.
    CConnectionState back = stateFrom(again, name, callInitialize(again.get(), name));
    back.m_bVssMode = previous.m_bVssMode;
    back.m_bExchange55 = previous.m_bExchange55;
    back.m_strServerComputer = previous.m_strServerComputer;
    back.m_strReportShare = previous.m_strReportShare;
    Accept(std::move(back));
}

void CServerConnection::OfferAfterFailedStart(const QString& server, HRESULT hr)
{
    Disconnect();
    if (hr == CO_E_SERVER_EXEC_FAILURE || hr == CO_E_RUNAS_LOGON_FAILURE) {
        KvrMessageBox(QStringLiteral("Please set the Local Kovarin Server Identity on the following screen if you "
                                     "are trying to connect to a local Exchange server, then re-launch Kovarin "
                                     "for Exchange after you complete."));
        Q_EMIT serverIdentityRequested();
        return;
    }
    KvrMessageBox(QStringLiteral("Please select another Exchange server to connect.\nKovarin for Exchange will "
                                 "exit after you make a selection."));
    OfferAnotherServer(server);
}

BOOL CServerConnection::ReconnectServer(const QString& serverIn, BOOL startup)
{
    const QString server = serverIn;
    if (startup) {
        Disconnect();
        KvrMessageBox(QStringLiteral("You can select another Exchange server to be connected, or click Cancel in the "
                                     "following window.\n\nKovarin for Exchange will exit after you make a "
                                     "selection."));
        OfferAnotherServer(server);
        return TRUE_;
    }

    KvrMessageBox(fmt1("Kovarin will reconnect to Exchange server %ls.", server));
    // Always a fresh object on the previous host: the one in hand may be
    // bound to the host that was just refused.
    ComPtr<IKvrServer> fresh;
    const HRESULT hr = CreateServerObject(server, fresh);
    if (FAILED(hr)) {
        Disconnect();
        ShowServerError(initFailed(), hr);
        return TRUE_;
    }
    Accept(stateFrom(fresh, server, callInitialize(fresh.get(), server)));
    storeConnectedServer(server);
    return TRUE_;
}

void CServerConnection::OfferAnotherServer(const QString& failed)
{
    // The stored name is the one that failed: offering it again would let
    // Enter store it again, and every start would repeat the refusal.
    CServerDlg dlg(this);
    dlg.m_strFailedServer = failed;
    if (dlg.exec() == QDialog::Accepted && dlg.m_strServerName.compare(failed, Qt::CaseInsensitive) != 0)
        storeConnectedServer(dlg.m_strServerName);
}

bool CServerConnection::CheckClusterGroupBeforeRun()
{
    QScopedValueRollback<bool> notYet(m_bOperationRunning, false);
    return CheckClusterGroup() != 0;
}

BOOL CServerConnection::CheckClusterGroup()
{
    if (!IsConnected())
        return 0;
    // While connecting, the owner node was answered a moment ago.
    if (!m_state.m_bCluster || m_bConnecting)
        return TRUE_;
    const QString name = m_state.m_strServerName;
    const QString owner = m_state.m_strClusterOwnerNode;
    QString current;
    const HRESULT hr = m_state.m_pServer->CheckClusterGroupOwner(name, owner, &current);
    if (current.isEmpty())
        current = QStringLiteral("unknown");
    if (hr == KVR_E_CLUSTER_GROUP_MOVED) {
        const QString text = QString::asprintf(
            "Kovarin has detected that Exchange virtual server %ls group was moved from cluster node %ls to node "
            "%ls.\n\nYou should reconnect to this virtual server in order to run Kovarin operations correctly.\n\n"
            "Do you want to reconnect to virtual server %ls?",
            qUtf16Printable(name), qUtf16Printable(owner), qUtf16Printable(current), qUtf16Printable(name));
        if (KvrMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES)
            return ConnectServer(name, 0) && IsConnected() ? TRUE_ : 0;
        KvrMessageBox(QStringLiteral("You should re-launch Kovarin in order to run Kovarin operation correctly."));
        return 0;
    }
    if (hr == S_OK)
        return TRUE_;
    ShowServerError(QStringLiteral("Unable to determine Exchange virtual server group status before Kovarin "
                                   "operation."),
                    hr);
    return KvrMessageBox(QStringLiteral("Do you want to continue?"), MB_YESNO | MB_ICONQUESTION) == IDYES ? TRUE_ : 0;
}

void CServerConnection::WarnSnapshotAutoDelete()
{
    const QDateTime now = QDateTime::currentDateTime();
    QString nowText = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    QString lastText;
    const bool firstRun = !GetSetClientString(lastText, 0, QStringLiteral("WarnSnapshotAutoDeleteLastTime"));
    DWORD interval = 24;
    GetSetClientDword(&interval, 0, QStringLiteral("WarnSnapshotAutoDeleteInHours"));
    if (interval == 0)
        return;

    if (!firstRun) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        const QByteArray raw = lastText.toLatin1();
        QDateTime last;
        if (std::sscanf(raw.constData(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6)
            last = QDateTime(QDate(y, mo, d), QTime(h, mi, s));
        // A stamp that cannot be read counts as due; one in the future (the
        // clock was put back) is not due.
        if (last.isValid() && last.secsTo(now) / 3600 < qint64(interval))
            return;
    }
    // The stamp records a check that ran, so one that could not run is
    // tried again at the next start.
    if (!RunSnapshotAutoDeleteCheck())
        return;
    GetSetClientString(nowText, TRUE_, QStringLiteral("WarnSnapshotAutoDeleteLastTime"));
}

bool CServerConnection::RunSnapshotAutoDeleteCheck()
{
    // Before the first connection the server is the one about to be
    // connected, which InitialConnect has just stored.
    QString host = ServerName();
    if (!IsConnected() || host.isEmpty())
        GetSetClientString(host, 0, QStringLiteral("ConnectedExchServer"));
    return RunSnapshotAutoDeleteCheckOn(host);
}

void CServerConnection::OfferSnapshotNameUpgrade(const QString& server)
{
    CUpgradeQ1To2Dlg dlg(this, server, Window());
    if (dlg.exec() != QDialog::Accepted)
        KvrMessageBox(QStringLiteral("You can restart Kovarin to complete the snapshot name upgrade process."));
}
