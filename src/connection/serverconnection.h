#pragma once
// The program's connection to the product's server: which server it is,
// what the server said about itself, and whether an operation runs. The
// main frame owns the one instance and hands it to every view and dialog.
//
// The state of a connection is replaced as a whole when a connection is
// accepted, so nothing can read a half-made connection or the values of the
// server before.

#include "engine/viewids.h"
#include "interfaces/ikvrserver.h"
#include "platform/com/com.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

// A known Exchange server and its version text.
struct KVR_EXCHANGE_NAME {   // _KVR_EXCHANGE_NAME
    QString name;
    QString serialNumber;    // version text
};


// What one accepted connection knows; empty when there is no server.
struct CConnectionState {
    ComPtr<IKvrServer> m_pServer;
    QString m_strServerName;
    // The host the server runs on (a cluster node for a virtual server).
    QString m_strServerComputer;
    QString m_strClusterOwnerNode;
    // Where the reports of this server are read: "\\host\share\" or empty.
    QString m_strReportShare;
    bool m_bVssMode = false;
    bool m_bExchange55 = false;
    bool m_bCluster = false;
    DWORD m_dwInitFlags = 0;
};

// The verification settings the program keeps between runs.
struct CVerificationSettings {
    QString m_strVerificationServer;
    QString m_strMountPointDir;
    bool m_bVerifyOverride = false;
    DWORD m_nThrottleIoCount = 0;
    bool m_bThrottleEnabled = false;
    bool m_bNoMountPointSwitch = true;
    // The verification computer's server build (throttling from 652 on).
    DWORD m_nServerBuild = 0;
};

class CServerConnection : public QObject {
    Q_OBJECT
public:
    explicit CServerConnection(QObject* parent = nullptr);
    ~CServerConnection() override;

    // The window that owns the boxes and dialogs of a connection.
    void SetWindow(QWidget* window) { m_pWindow = window; }
    QWidget* Window() const { return m_pWindow; }

    // --- the state ---
    const CConnectionState& State() const { return m_state; }
    bool IsConnected() const { return bool(m_state.m_pServer); }
    IKvrServer* Server() const { return m_state.m_pServer.get(); }
    const ComPtr<IKvrServer>& ServerRef() const { return m_state.m_pServer; }
    const QString& ServerName() const { return m_state.m_strServerName; }
    const QString& ServerComputer() const { return m_state.m_strServerComputer; }
    const QString& ReportShare() const { return m_state.m_strReportShare; }
    bool VssMode() const { return m_state.m_bVssMode; }
    bool Exchange55() const { return m_state.m_bExchange55; }
    bool Cluster() const { return m_state.m_bCluster; }
    // Takes a state as the connection's own; serverChanged follows.
    void Accept(CConnectionState state);
    // No server any more; the name stays for the connect dialog.
    void Disconnect();
    // The server connected now, or the last one when the connection was
    // lost.
    const QString& LastServerName() const { return m_strLastServerName; }

    // --- the verification settings ---
    const CVerificationSettings& Verification() const { return m_verify; }
    void SetVerification(const CVerificationSettings& settings) { m_verify = settings; }

    // --- operations ---
    bool OperationRunning() const { return m_bOperationRunning; }
    void SetOperationRunning(bool running);
    // Commands that refuse while an operation runs; true when refused.
    bool RefuseWhileRunning(const QString& text);
    static constexpr const char* kBusyOperationText =
        "Please complete the pending operation before starting this operation.";
    static constexpr const char* kBusyConnectText =
        "Please complete the existing operation before connecting to another server.";
    // The cluster check on behalf of the run that holds the running flag
    // while its worker does not exist yet: it may still reconnect.
    bool CheckClusterGroupBeforeRun();

    // --- the known Exchange servers (directorylookup.cpp) ---
    std::vector<KVR_EXCHANGE_NAME> m_lstExchangeServers;
    void LoadExchangeServers();
    void LoadExchange55Servers();
    // Inserts before the first entry whose name compares greater (case
    // sensitive), so equal names keep their arrival order; returns the position.
    int InsertExchangeName(const KVR_EXCHANGE_NAME& entry);

    // --- connecting (serverconnect.cpp) ---
    BOOL ConnectServer(const QString& server, BOOL startup);
    BOOL ReconnectServer(const QString& server, BOOL startup);
    // At start-up, after `failed` was refused: the connect dialog, whose
    // choice is stored for the next start unless it is `failed` again.
    void OfferAnotherServer(const QString& failed);
    BOOL CheckClusterGroup();
    void WarnSnapshotAutoDelete();
    void OfferSnapshotNameUpgrade(const QString& server);
    void CheckVerificationSetup();
    // Creates a server object on a host; the one creation path.
    HRESULT CreateServerObject(const QString& host, ComPtr<IKvrServer>& out);
    // The start-up check of the storage snapshot auto-deletion; true when it
    // ran.
    virtual bool RunSnapshotAutoDeleteCheck();

    // --- errors (servererrorbox.cpp) ---
    void ShowServerError(const QString& text, HRESULT hr);
    // The answer of Initialize shown to the user; false refuses the server.
    bool ShowVerifyServerError(HRESULT hr, const QString& server);

    // --- the report share and the drive shares (reportshare.cpp) ---
    void SetupReportDirectory();
    // 1 created, -1 already pointed there, kReportShareKeptOld the user kept
    // the old location (the server was pointed back at it), 0 failure.
    int EnsureReportShare(const QString& computer, const QString& folder);
    static constexpr int kReportShareKeptOld = 2;
    BOOL EnsureDriveShare(int driveIndex);
    BOOL CreateShare(const QString& name, const QString& path, const QString& computer);
    void OnReportDirectorySetting();
    // Runs the report directory sheet; true when it ended with OK.
    bool RunReportDirectorySheet(bool setupMode, const QString& computer);
    void BuildReportShare(const QString& computer);

    // Asks the frame to reload a view (a Tab id, Tab::AllViews for all).
    void RequestRefresh(int which) { Q_EMIT refreshRequested(which); }

Q_SIGNALS:
    // The server, its name or anything else of the state changed.
    void serverChanged();
    void operationStarted();
    void operationEnded();
    void refreshRequested(int which);
    // Commands of the frame a connection step asks for.
    void serverIdentityRequested();
    void configWizardRequested();
    // A verification sheet chose this computer; the active view shows it.
    void verificationServerChosen(const QString& computer);

private:
    // After a failed creation: back to the previous server if the user
    // wants, else no server.
    void OfferPreviousServer(const CConnectionState& previous);
    // After a failed creation at start-up: the identity sheet or another
    // server for the next start.
    void OfferAfterFailedStart(const QString& server, HRESULT hr);
    bool checkServerVersion(const QString& server, IKvrServer* created);

    CConnectionState m_state;
    CVerificationSettings m_verify;
    QString m_strLastServerName;
    bool m_bOperationRunning = false;
    // Set while ConnectServer runs.
    bool m_bConnecting = false;
    QPointer<QWidget> m_pWindow;
};

BOOL GetLocalComputerName(QString& name);
BOOL GetCurrentUserName(QString& user, QString& domain);
