// The frame's server connection: choosing a server, creating and checking
// the server object, and the checks every server operation makes first.

#include "app/kovarinapp.h"
#include "app/mainframe.h"
#include "connection/serverdlg.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "restore/restoreview.h"
#include "restore/upgradeq1to2dlg.h"

#include <QDateTime>
#include <QScopedValueRollback>

#include <cstdio>

namespace {
const char* const kBusyConnectText = "Please complete the existing operation before connecting to another server.";

QString fmt1(const char* format, const QString& a)
{
    return QString::asprintf(format, qUtf16Printable(VisibleText(a)));
}

// The out values of Initialize, preset so a failed call leaves nothing unset.
struct InitAnswer {
    LONG kind = 0;
    QString host;
    BOOL clustered = 0;
    QString ownerNode;
    DWORD flags = 0;
};

HRESULT callInitialize(IKvrServer* server, const QString& name, InitAnswer& a)
{
    return server->Initialize(name, &a.kind, &a.host, 0, &a.clustered, &a.ownerNode, &a.flags);
}
} // namespace

HRESULT CMainFrame::CreateServerObject(const QString& host, ComPtr<IKvrServer>& out)
{
    return CoCreateInstanceEx(CLSID_KvrServer, host, IID_IKvrServer, out);
}

int CMainFrame::InsertExchangeName(const KVR_EXCHANGE_NAME& entry)
{
    auto it = m_lstExchangeServers.begin();
    while (it != m_lstExchangeServers.end() && QString::compare(it->name, entry.name, Qt::CaseSensitive) <= 0)
        ++it;
    const int pos = int(it - m_lstExchangeServers.begin());
    m_lstExchangeServers.insert(it, entry);
    return pos;
}

BOOL CMainFrame::GetLocalComputerName(QString& name)
{
    const QString local = LocalComputerName();
    if (local.isEmpty())
        return 0;
    name = local;
    return TRUE_;
}

BOOL CMainFrame::InitialConnect()
{
    LoadExchangeServers();
    LoadExchange55Servers();

    QString stored;
    if (GetSetClientString(stored, 0, QStringLiteral("ConnectedExchServer")) && !stored.trimmed().isEmpty()) {
        m_strServerName = stored;
    } else {
        CServerDlg dlg(this);
        if (dlg.exec() != QDialog::Accepted)
            return 0;
        m_strServerName = dlg.m_strServerName;
        GetSetClientString(m_strServerName, TRUE_, QStringLiteral("ConnectedExchServer"));
    }

    WarnSnapshotAutoDelete();

    if (!ConnectServer(m_strServerName, TRUE_))
        return 0;

    const CKovarinApp* app = AfxGetApp();
    if (app && (app->m_bRestoreArchiveMode || app->m_bMailboxRestoreMode))
        ActivateTab(Tab::Restore);
    if (m_pRestoreView)
        m_pRestoreView->m_strLoadServer = m_strServerName;
    RefreshViews(0);
    return TRUE_;
}

BOOL CMainFrame::ConnectServer(const QString& serverIn, BOOL startup)
{
    // The name may be a member that this call changes.
    const QString server = serverIn;
    // A running worker calls through the object this would replace.
    if (RefuseWhileRunning(QString::fromLatin1(kBusyConnectText)))
        return 0;
    // The checks made while connecting read the state this call builds;
    // a reconnection from inside it would start the sequence over and over.
    QScopedValueRollback<bool> connecting(m_bConnecting, true);
    const QString previousShare = m_strReportShare;

    m_pServer.reset();
    ComPtr<IKvrServer> created;
    HRESULT hr = CreateServerObject(server, created);
    if (FAILED(hr)) {
        QString text;
        if (hr == REGDB_E_CLASSNOTREG)
            text = QStringLiteral("Kovarin initialization failed. Kovarin is not installed on the specified Exchange "
                                  "server.");
        else if (HRESULT_CODE(hr) == 0x6BA)
            text = QStringLiteral("Kovarin initialization failed. The specified Exchange server is not running, or "
                                  "the Exchange server name is incorrect.");
        else
            text = QStringLiteral("Kovarin initialization failed.");
        ShowServerError(text, hr);

        if (!startup) {
            if (KvrMessageBox(fmt1("Do you want to reconnect to Exchange server %ls?", m_strServerName),
                              MB_YESNO | MB_ICONQUESTION)
                == IDYES) {
                ComPtr<IKvrServer> previous;
                const HRESULT again = CreateServerObject(m_strServerName, previous);
                if (FAILED(again)) {
                    ShowServerError(QStringLiteral("Kovarin initialization failed."), again);
                } else {
                    InitAnswer a;
                    callInitialize(previous.get(), m_strServerName, a);
                    m_bCluster = a.clustered;
                    m_strClusterOwnerNode = a.ownerNode;
                    m_dwInitFlags = a.flags;
                    m_pServer = previous;
                }
            }
        } else if (hr == CO_E_SERVER_EXEC_FAILURE || hr == CO_E_RUNAS_LOGON_FAILURE) {
            KvrMessageBox(QStringLiteral("Please set the Local Kovarin Server Identity on the following screen if you "
                                         "are trying to connect to a local Exchange server, then re-launch Kovarin "
                                         "for Exchange after you complete."));
            m_pRouter->route(Cmd::ServerIdentity);
        } else {
            KvrMessageBox(QStringLiteral("Please select another Exchange server to connect.\nKovarin for Exchange will "
                                         "exit after you make a selection."));
            OfferAnotherServer(server);
        }
        // Back on the previous server its share still holds; without a
        // server there are no reports to list.
        if (!m_pServer)
            m_strReportShare.clear();
        return 0;
    }
    m_pServer = created;

    const QString previous = m_strServerName;
    if (!startup) {
        m_strServerName = server;
        GetSetClientString(m_strServerName, TRUE_, QStringLiteral("ConnectedExchServer"));
    }
    SetConnectedTitle();

    // Every refusal comes before the report set-up, so the share is still
    // the previous server's when the frame goes back to it.
    auto giveUp = [&] {
        m_pServer.reset();
        ReconnectServer(previous, startup);
        const bool backOnPrevious = !startup && m_pServer
                                    && m_strServerName.compare(previous, Qt::CaseInsensitive) == 0;
        m_strReportShare = backOnPrevious ? previousShare : QString();
        return BOOL(0);
    };

    hr = m_pServer->ProbeLegacyServer(server);
    if (hr != E_NOTIMPL) {
        if (SUCCEEDED(hr))
            KvrMessageBox(fmt1("You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier).\n\n"
                               "Please upgrade your Kovarin for Exchange on %ls.",
                               server));
        else
            ShowServerError(QStringLiteral("Kovarin initialization failed."), hr);
        return giveUp();
    }

    LONG version = 0;
    hr = m_pServer->GetInterfaceVersion(&version);
    if (FAILED(hr)) {
        ShowServerError(QStringLiteral("Kovarin initialization failed."), hr);
        return giveUp();
    }
    if (version > KVR_SERVER_INTERFACE_VERSION) {
        KvrMessageBox(QStringLiteral("You are connecting to a newer version Kovarin server.\n\nPlease upgrade your "
                                     "Kovarin for Exchange on this machine."));
        return giveUp();
    }
    if (version < KVR_SERVER_INTERFACE_VERSION) {
        KvrMessageBox(fmt1("You are connecting to an earlier version Kovarin server.\n\nPlease upgrade your Kovarin "
                           "for Exchange on %ls.",
                           server));
        return giveUp();
    }

    // The new server's own answers, never the previous server's: the report
    // set-up below checks its cluster group and compares with its host.
    m_strServerComputer.clear();
    m_strClusterOwnerNode.clear();
    m_bCluster = 0;
    m_dwInitFlags = 0;
    InitAnswer a;
    hr = callInitialize(m_pServer.get(), server, a);
    m_bVssMode = a.kind == 3 || a.kind == 4;
    if (a.kind == 5) {
        ClearErrorInfo(); // the code is ours, not the server's
        ShowServerError(QStringLiteral("Failed to verify the Exchange server"), KVR_E_EXCHANGE_VERIFY);
        return giveUp();
    }
    m_bExchange55 = 0;
    m_bCluster = a.clustered;
    m_dwInitFlags = a.flags;
    if (!a.host.isNull())
        m_strServerComputer = a.host;
    if (!a.ownerNode.isNull())
        m_strClusterOwnerNode = a.ownerNode;

    if (hr != S_OK) {
        if (!ShowVerifyServerError(hr, server))
            return giveUp();
        SetupReportDirectory();
        return TRUE_;
    }
    SetupReportDirectory();
    if (a.kind == 2 || a.kind == 3)
        OfferSnapshotNameUpgrade(server);
    CheckVerificationSetup();
    return TRUE_;
}

BOOL CMainFrame::ReconnectServer(const QString& serverIn, BOOL startup)
{
    const QString server = serverIn;
    if (startup) {
        m_pServer.reset();
        KvrMessageBox(QStringLiteral("You can select another Exchange server to be connected, or click Cancel in the "
                                     "following window.\n\nKovarin for Exchange will exit after you make a "
                                     "selection."));
        OfferAnotherServer(server);
        return TRUE_;
    }

    KvrMessageBox(fmt1("Kovarin will reconnect to Exchange server %ls.", server));
    // Always a fresh object on the previous host: the one in hand may be
    // bound to the host that was just refused.
    m_pServer.reset();
    ComPtr<IKvrServer> fresh;
    const HRESULT hr = CreateServerObject(server, fresh);
    if (FAILED(hr)) {
        ShowServerError(QStringLiteral("Kovarin initialization failed."), hr);
        return TRUE_;
    }
    m_pServer = fresh;
    m_strServerComputer.clear();
    m_strClusterOwnerNode.clear();
    InitAnswer a;
    callInitialize(m_pServer.get(), server, a);
    m_bVssMode = a.kind == 3 || a.kind == 4;
    m_bExchange55 = a.kind == 5;
    m_bCluster = a.clustered;
    m_dwInitFlags = a.flags;
    if (!a.host.isNull())
        m_strServerComputer = a.host;
    if (!a.ownerNode.isNull())
        m_strClusterOwnerNode = a.ownerNode;
    m_strServerName = server;
    GetSetClientString(m_strServerName, TRUE_, QStringLiteral("ConnectedExchServer"));
    SetConnectedTitle();
    return TRUE_;
}

void CMainFrame::OfferAnotherServer(const QString& failed)
{
    // The stored name is the one that failed: offering it again would let
    // Enter store it again, and every start would repeat the refusal.
    CServerDlg dlg(this);
    dlg.m_strFailedServer = failed;
    if (dlg.exec() == QDialog::Accepted && dlg.m_strServerName.compare(failed, Qt::CaseInsensitive) != 0)
        GetSetClientString(dlg.m_strServerName, TRUE_, QStringLiteral("ConnectedExchServer"));
}

void CMainFrame::OnConnectAnotherServer()
{
    if (RefuseWhileRunning(QString::fromLatin1(kBusyConnectText)))
        return;
    CServerDlg dlg(this, this);
    dlg.m_strServerName = m_strServerName;
    if (dlg.exec() != QDialog::Accepted)
        return;
    if (ConnectServer(dlg.m_strServerName, 0)) {
        if (m_pRestoreView)
            m_pRestoreView->m_strLoadServer = m_strServerName;
        RefreshViews(8);
        RefreshViews(3);
    }
}

BOOL CMainFrame::CheckClusterGroup()
{
    if (!m_pServer)
        return 0;
    // While connecting, the owner node was answered a moment ago.
    if (!m_bCluster || m_bConnecting)
        return TRUE_;
    QString current;
    const HRESULT hr = m_pServer->CheckClusterGroupOwner(m_strServerName, m_strClusterOwnerNode, &current);
    if (current.isEmpty())
        current = QStringLiteral("unknown");
    if (hr == KVR_E_CLUSTER_GROUP_MOVED) {
        const QString text = QString::asprintf(
            "Kovarin has detected that Exchange virtual server %ls group was moved from cluster node %ls to node "
            "%ls.\n\nYou should reconnect to this virtual server in order to run Kovarin operations correctly.\n\n"
            "Do you want to reconnect to virtual server %ls?",
            qUtf16Printable(m_strServerName), qUtf16Printable(m_strClusterOwnerNode), qUtf16Printable(current),
            qUtf16Printable(m_strServerName));
        if (KvrMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            const BOOL ok = ConnectServer(m_strServerName, 0);
            return ok && m_pServer ? TRUE_ : 0;
        }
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

void CMainFrame::WarnSnapshotAutoDelete()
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

bool CMainFrame::RunSnapshotAutoDeleteCheck()
{
    // The check belongs to the fractional space reservation sheet and its
    // monitoring service, which this build does not have: it cannot run.
    return false;
}

void CMainFrame::OfferSnapshotNameUpgrade(const QString& server)
{
    CUpgradeQ1To2Dlg dlg(this, server, this);
    if (dlg.exec() != QDialog::Accepted)
        KvrMessageBox(QStringLiteral("You can restart Kovarin to complete the snapshot name upgrade process."));
}

void CMainFrame::CheckVerificationSetup() {}
