/*
 * Connects to KovarService on a host, reads and stores its fractional space settings, and warns
 * when a storage system deletes snapshots by itself. The free functions do the work on whichever
 * thread calls them and pass back a result code with a message. CFractSpaceService wraps them for
 * a window: it posts requests to a CFractSpaceWorker on a second thread, and the worker posts each
 * answer back to onConnected, onRead or onStored. Both directions are Qt event queues, so requests
 * run in the order they were posted. StartMonitoring has to succeed before a reload or a store can
 * be queued.
 */
#include "connection/fractspaceservice.h"

#include "interfaces/kvrrecord.h"
#include "platform/services/scm.h"
#include "platform/win/messagebox.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

FractSpaceMessage ConnectFailedMessage(const QString& host, HRESULT hr)
{
    if (host.trimmed().isEmpty())
        return {QString::asprintf("Warning! Cannot connect to local KovarService, hr=0x%x. \n Please verify if "
                                  "KovarService is running.",
                                  static_cast<unsigned>(hr)),
                MB_OK};
    return {QString::asprintf("Warning! Cannot connect to KovarService on %s, hr=0x%x. \n Please verify if "
                              "KovarService is running.",
                              host.toUtf8().constData(), static_cast<unsigned>(hr)),
            MB_OK};
}

} // namespace

bool IsKovarServiceInstalled(const QString& host)
{
    // Connect access is all a query needs, and every user has it.
    const ScHandle manager = OpenSCManager(host, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    // The temporary handle is tested and then closed by its own type, so the answer is simply
    // whether the service could be opened. A refusal for another reason also reads as not
    // installed.
    return bool(OpenService(manager, QString::fromLatin1(kKovarServiceName), SERVICE_QUERY_CONFIG));
}

HRESULT ReadFractSpaceSettings(IKovarService* service, FractSpaceSettingsPtr* settings, FractSpaceMessage* message)
{
    // Cleared first, so a caller that reuses its pointer never keeps an old record after a failed
    // read.
    settings->reset();
    KVR_FRACTIONAL_SPACE_SETTINGS* record = nullptr;
    HRESULT hr = service ? service->GetFractSpacePolicies(&record) : E_POINTER;
    if (hr == S_OK && !record)
        hr = E_POINTER;
    // Only S_OK counts, not every success code. S_FALSE, for instance, takes the failure path
    // below: the message shows 0x1 and the function returns E_FAIL, so callers can test for S_OK
    // alone.
    if (hr == S_OK) {
        *settings = AdoptRecord(record, FreeFractionalSpaceSettings);
        return S_OK;
    }
    // A failing service may still have handed something out.
    FreeFractionalSpaceSettings(record);
    // The message is optional here, while ConnectKovarService writes through its pointer unchecked
    // and needs a real one.
    if (message)
        *message = {QString::asprintf("Warning: Failed to obtain Fractional Space Policy Settings\nfrom the Kovarin "
                                      "Monitoring Service.\n\nError Code: 0x%x.",
                                      static_cast<unsigned>(hr)),
                    MB_OK | MB_ICONEXCLAMATION};
    return FAILED(hr) ? hr : E_FAIL;
}

FractSpaceMessage StoreFailedMessage(HRESULT hr)
{
    return {QString::asprintf("SetFractSpacePolicies Failed\n\nError Code: 0x%x.", static_cast<unsigned>(hr)), MB_OK};
}

HRESULT ConnectKovarService(const QString& host, const FractSpaceTimings& timings, ComPtr<IKovarService>* service,
                            FractSpaceSettingsPtr* settings, FractSpaceMessage* message)
{
    *service = nullptr;
    settings->reset();
    // Asked before the object is created, so a missing installation gets its own message instead
    // of a general connection error.
    if (!IsKovarServiceInstalled(host)) {
        *message = {QStringLiteral("Error: KovarService is not installed\n Please consult the Kovar documentation to "
                                   "troubleshoot the problem."),
                    MB_OK};
        return E_FAIL;
    }
    ComPtr<IKovarService> created;
    HRESULT hr = CoCreateInstanceEx(CLSID_KovarService, host, IID_IKovarService, created);
    // A success code without an object is turned into a failure, since the calls below use the
    // pointer.
    if (SUCCEEDED(hr) && !created)
        hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        *message = ConnectFailedMessage(host, hr);
        return hr;
    }
    // Starts as ready, so a failing IsReady causes no pause. The pause is made once and the state
    // is not asked again; a service that is still not ready shows up as a failed read.
    BOOL ready = TRUE_;
    if (created->IsReady(&ready) == S_OK && !ready && timings.readyPauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(timings.readyPauseMs));
    *service = created;
    // The service has already been handed over at this point, so a failed first read still leaves
    // the caller a connection to try again with.
    return ReadFractSpaceSettings(created.get(), settings, message);
}

HRESULT CheckSnapshotAutoDelete(const KVR_FRACTIONAL_SPACE_SETTINGS* settings, FractSpaceMessage* warning)
{
    if (!settings)
        return E_POINTER;
    for (const KVR_FS_HOST& host : settings->hosts) {
        for (const KVR_FS_VOLUME& volume : host.volumes) {
            // Both fields must be exactly 1; any other value counts as not set.
            if (volume.policyApplies != 1 || volume.snapshotAutoDelete != 1)
                continue;
            QString mountPoints;
            for (const KVR_FS_LUN& lun : volume.luns)
                for (const KVR_FS_MOUNT_POINT& mp : lun.mountPoints)
                    mountPoints += mp.path + QLatin1Char(',');
            // Sized to what it holds: a long volume name or list is never cut.
            *warning = {QString::asprintf(
                            "WARNING: Kovarin has detected that storage system snapshot auto-deletion policy is \n "
                            "configured on filer volumes that store Kovarin backup set snapshot \n components. The "
                            "storage system snapshot auto-deletion policy may delete some or \n all Kovarin backup "
                            "set snapshot components and result in a situation where \n no Kovarin backup sets are "
                            "available for restore. It is recommended to \n disable the storage system snapshot "
                            "auto-deletion policy and use Kovarin to \n manage backup set retention instead. For "
                            "more information, see the Kovarin online help.\nThe following LUNs reside in filer "
                            "volumes that are have storage system snapshot auto-deletion policy enabled:\n Volume: "
                            "%s\n LUNs and Mount Points: %s ",
                            volume.name.toUtf8().constData(), mountPoints.toUtf8().constData()),
                        MB_OK};
            // Stops at the first volume found, so one box is shown however many volumes are
            // affected.
            return E_FAIL;
        }
    }
    return S_OK;
}

bool RunSnapshotAutoDeleteCheckOn(const QString& host, const FractSpaceTimings& timings)
{
    ComPtr<IKovarService> service;
    FractSpaceSettingsPtr settings;
    FractSpaceMessage message;
    const HRESULT hr = ConnectKovarService(host, timings, &service, &settings, &message);
    if (!message.empty())
        KvrMessageBox(message.text, message.flags);
    if (hr != S_OK || !settings)
        return false;
    FractSpaceMessage warning;
    // E_FAIL is the one result that comes with a filled warning.
    if (CheckSnapshotAutoDelete(settings.get(), &warning) == E_FAIL)
        KvrMessageBox(warning.text, warning.flags);
    // True means the check ran, whether or not it found something to warn about.
    return true;
}

// ---- the sheet's thread ----------------------------------------------------

// Lives on the service's thread and makes every call there; it reaches the
// GUI side only through queued calls on the owner, which outlives it.
class CFractSpaceWorker : public QObject {
public:
    CFractSpaceWorker(CFractSpaceService* owner, QString host, FractSpaceTimings timings,
                      std::shared_ptr<std::atomic<bool>> stopping)
        : m_owner(owner), m_host(std::move(host)), m_timings(timings), m_stopping(std::move(stopping))
    {
    }

    void start()
    {
        ComPtr<IKovarService> service;
        FractSpaceSettingsPtr settings;
        FractSpaceMessage message;
        HRESULT hr = E_FAIL;
        try {
            hr = ConnectKovarService(m_host, m_timings, &service, &settings, &message);
        } catch (...) {
            // An exception must not leave a function called from the Qt event loop. If the first
            // read throws, the service is already set, so the owner gets E_UNEXPECTED together
            // with hasService true.
            hr = E_UNEXPECTED;
        }
        m_service = service;
        const bool hasService = bool(service);
        // Posted on every path, because StartMonitoring sits in its event loop until this answer
        // arrives.
        QMetaObject::invokeMethod(
            m_owner, [o = m_owner, hr, hasService, settings, message] { o->onConnected(hr, hasService, settings, message); },
            Qt::QueuedConnection);
        if (m_timings.refreshMs > 0 && !m_stopping->load()) {
            // Created here and not in the constructor, because a QTimer has to be started and
            // stopped on the thread it belongs to. Without a service it still fires, and reload
            // returns at once.
            m_timer = new QTimer(this);
            m_timer->setInterval(m_timings.refreshMs);
            connect(m_timer, &QTimer::timeout, this, [this] { reload(); });
            m_timer->start();
        }
    }

    void reload()
    {
        // Nothing is read for a sheet that is going; its stores still run.
        if (!m_service || m_stopping->load())
            return;
        FractSpaceSettingsPtr settings;
        FractSpaceMessage message;
        try {
            // The result code is not needed: a failure is carried by the empty record and the
            // filled message.
            ReadFractSpaceSettings(m_service.get(), &settings, &message);
        } catch (...) {
            return;
        }
        QMetaObject::invokeMethod(
            m_owner, [o = m_owner, settings, message] { o->onRead(settings, message); }, Qt::QueuedConnection);
    }

    void store(quint64 ticket, std::shared_ptr<const KVR_FRACTIONAL_SPACE_SETTINGS> settings)
    {
        // Stays E_POINTER when there is no service or no record. An answer is posted in every
        // case, since PostStore has already counted this store as pending.
        HRESULT hr = E_POINTER;
        try {
            if (m_service && settings)
                hr = m_service->SetFractSpacePolicies(settings.get());
        } catch (...) {
            hr = E_UNEXPECTED;
        }
        QMetaObject::invokeMethod(m_owner, [o = m_owner, ticket, hr] { o->onStored(ticket, hr); }, Qt::QueuedConnection);
    }

    void stop()
    {
        // Timer and service are released on the thread that made them, before its event loop ends.
        delete m_timer;
        m_timer = nullptr;
        m_service = nullptr;
        QThread::currentThread()->quit();
    }

private:
    CFractSpaceService* const m_owner;
    const QString m_host;
    const FractSpaceTimings m_timings;
    // Shared with the owner and atomic, because the GUI thread sets it while this thread may be
    // reading it.
    const std::shared_ptr<std::atomic<bool>> m_stopping;
    ComPtr<IKovarService> m_service;
    QTimer* m_timer = nullptr;
};

CFractSpaceService::CFractSpaceService(QString host, FractSpaceTimings timings, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_timings(timings)
    , m_stopping(std::make_shared<std::atomic<bool>>(false))
{
}

CFractSpaceService::~CFractSpaceService()
{
    if (!m_thread)
        return;
    m_stopping->store(true);
    // Behind every request already queued: a store the user asked for is
    // made before the thread ends.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->stop(); }, Qt::QueuedConnection);
    // Blocks the calling thread until the queued stores are done. Answers posted meanwhile are not
    // delivered: Qt drops the events still queued for an object that is destroyed.
    m_thread->wait();
    // The worker was deleted on its own thread as that ended.
    m_worker = nullptr;
    delete m_thread;
}

bool CFractSpaceService::StartMonitoring()
{
    if (m_thread)
        return true;
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("fractspace"));
    auto* worker = new CFractSpaceWorker(this, m_host, m_timings, m_stopping);
    worker->moveToThread(thread);
    // The worker lives on the thread, so it is deleted there; Qt still carries out deferred
    // deletes when a thread finishes.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    // A thread that did not start runs no events, so deleteLater would never take effect and both
    // objects are deleted directly. The members are still null, which lets a later call try again.
    if (!thread->isRunning() && !thread->isFinished()) {
        delete worker;
        delete thread;
        return false;
    }
    m_thread = thread;
    m_worker = worker;
    QMetaObject::invokeMethod(worker, [worker] { worker->start(); }, Qt::QueuedConnection);
    // The thread's answer, a queued call, cannot come before the loop runs;
    // it ends the wait. Painting and queued calls go on meanwhile, but
    // nothing the user does can start another command.
    QEventLoop loop;
    // Points to a local object, so it is cleared as soon as exec returns.
    m_pConnectLoop = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_pConnectLoop = nullptr;
    return true;
}

void CFractSpaceService::onConnected(HRESULT hr, bool hasService, FractSpaceSettingsPtr settings, FractSpaceMessage msg)
{
    m_connectResult = hr;
    m_bHasService = hasService;
    if (settings)
        m_settings = std::move(settings);
    // Quitting only marks the loop. It returns after this function has, so directly connected
    // slots of the signals below run before StartMonitoring comes back.
    if (m_pConnectLoop)
        m_pConnectLoop->quit();
    if (!msg.empty())
        Q_EMIT message(msg.text, msg.flags);
    if (m_settings)
        Q_EMIT settingsChanged();
}

void CFractSpaceService::onRead(FractSpaceSettingsPtr settings, FractSpaceMessage msg)
{
    if (!msg.empty())
        Q_EMIT message(msg.text, msg.flags);
    // A record read before a store of ours was made would take back what
    // the user just stored: only the answers after it count.
    if (!settings || m_pendingStores > 0)
        return;
    m_settings = std::move(settings);
    Q_EMIT settingsChanged();
}

void CFractSpaceService::onStored(quint64 ticket, HRESULT hr)
{
    // Counted down before the signal, so a slot that asks StorePending sees this store as
    // finished.
    if (m_pendingStores > 0)
        --m_pendingStores;
    Q_EMIT storeFinished(ticket, hr);
}

void CFractSpaceService::PostReload()
{
    if (!m_worker)
        return;
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->reload(); }, Qt::QueuedConnection);
}

quint64 CFractSpaceService::PostStore()
{
    if (!m_worker || !m_bHasService || !m_settings)
        return 0;
    // Incremented before use, so the first ticket is 1 and 0 stays free to mean that nothing was
    // queued.
    const quint64 ticket = ++m_nextTicket;
    // Two quick stores make this 2. Reads are dropped until both answers are in, since the first
    // answer only brings it down to 1.
    ++m_pendingStores;
    // A copy of its own, because the pages may go on editing the current record while the worker
    // sends this one.
    std::shared_ptr<const KVR_FRACTIONAL_SPACE_SETTINGS> copy =
        std::make_shared<const KVR_FRACTIONAL_SPACE_SETTINGS>(*m_settings);
    QMetaObject::invokeMethod(m_worker, [w = m_worker, ticket, copy] { w->store(ticket, copy); }, Qt::QueuedConnection);
    return ticket;
}
