#pragma once
// The program's side of the storage monitoring service: connecting to it,
// reading and storing its fractional space settings and the snapshot
// auto-delete check, without windows.
//
// The free functions run on the calling thread and hand their message back
// instead of showing it; the start-up check uses them on the GUI thread.
// CFractSpaceService gives the settings sheet a thread of its own that makes
// every service call: requests go into that thread's event queue (reload,
// store, the refresh timer), answers come back to the GUI thread as queued
// calls, and no window is ever shown from it. Records cross between the
// threads only as copies.

#include "interfaces/kvrfractspace.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QEventLoop;
class QThread;
class QTimer;

struct FractSpaceTimings {
    // The one pause given to a service that says it is still starting.
    int readyPauseMs = 1500;
    int refreshMs = 60000;
    // How long Apply waits for its store.
    int applyTimeoutMs = 10000;
};

using FractSpaceSettingsPtr = std::shared_ptr<KVR_FRACTIONAL_SPACE_SETTINGS>;

// A message to show, with its box flags; empty text = none.
struct FractSpaceMessage {
    QString text;
    unsigned flags = 0;
    bool empty() const { return text.isEmpty(); }
};

// Whether the monitoring service is installed on the host (empty = this
// computer), asked of that host's service control manager with the access
// every user has.
bool IsKovarServiceInstalled(const QString& host);

// The installation check, the object on the host (empty = a local server),
// one pause when it is not ready yet, then the first read. The service is
// left in *service whenever it was created, even when the read fails.
HRESULT ConnectKovarService(const QString& host, const FractSpaceTimings& timings, ComPtr<IKovarService>* service,
                            FractSpaceSettingsPtr* settings, FractSpaceMessage* message);
// A read: S_OK only with a record; S_OK without one is E_POINTER.
HRESULT ReadFractSpaceSettings(IKovarService* service, FractSpaceSettingsPtr* settings, FractSpaceMessage* message);
// E_FAIL with the warning for the first volume whose policy applies and
// whose storage system deletes snapshots by itself; S_OK when none does;
// E_POINTER without a record.
HRESULT CheckSnapshotAutoDelete(const KVR_FRACTIONAL_SPACE_SETTINGS* settings, FractSpaceMessage* warning);
// The message of a store that failed.
FractSpaceMessage StoreFailedMessage(HRESULT hr);

// The start-up check: connects on the calling thread, shows its boxes and
// the warning; false when it could not run (no service, no record).
bool RunSnapshotAutoDeleteCheckOn(const QString& host, const FractSpaceTimings& timings = {});

class CFractSpaceWorker;

class CFractSpaceService : public QObject {
    Q_OBJECT
public:
    explicit CFractSpaceService(QString host, FractSpaceTimings timings = {}, QObject* parent = nullptr);
    // Stops the timer, lets the queued stores run, ends and joins the thread,
    // and only then frees anything.
    ~CFractSpaceService() override;

    const FractSpaceTimings& timings() const { return m_timings; }

    // Starts the thread, which connects and reads, and waits for that with
    // the event loop running (user input held back). False only when the
    // thread could not start; the connection's result is ConnectResult().
    bool StartMonitoring();
    HRESULT ConnectResult() const { return m_connectResult; }
    bool HasService() const { return m_bHasService; }

    // The current record (GUI thread only); null until one was read. The
    // pages edit it in place; a store sends a copy.
    const FractSpaceSettingsPtr& Settings() const { return m_settings; }

    void PostReload();
    // Queues a store of a copy of the current record; the ticket comes back
    // with storeFinished. 0 when there is no record or no service.
    quint64 PostStore();
    bool StorePending() const { return m_pendingStores > 0; }

Q_SIGNALS:
    // A new record became current.
    void settingsChanged();
    void storeFinished(quint64 ticket, HRESULT hr);
    // A message of the thread, for the GUI thread to show.
    void message(const QString& text, unsigned flags);

private:
    friend class CFractSpaceWorker;
    void onConnected(HRESULT hr, bool hasService, FractSpaceSettingsPtr settings, FractSpaceMessage msg);
    void onRead(FractSpaceSettingsPtr settings, FractSpaceMessage msg);
    void onStored(quint64 ticket, HRESULT hr);

    const QString m_host;
    const FractSpaceTimings m_timings;
    QThread* m_thread = nullptr;
    QEventLoop* m_pConnectLoop = nullptr;
    CFractSpaceWorker* m_worker = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stopping;
    FractSpaceSettingsPtr m_settings;
    HRESULT m_connectResult = E_FAIL;
    bool m_bHasService = false;
    quint64 m_nextTicket = 0;
    int m_pendingStores = 0;
};
