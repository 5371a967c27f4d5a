/*
 * Creates server objects on lab hosts through COM activation and records the events they fire
 * under a mutex, so that tests can read filtered copies from another thread.
 */
#include "support/simtesthelpers.h"

#include "interfaces/kvrevents.h"

#include <QFile>

ComPtr<IKvrServer> CreateSimServer(const QString& host, HRESULT* hr)
{
    ComPtr<IKvrServer> server;
    const HRESULT r = CoCreateInstanceEx(CLSID_KvrServer, host, IID_IKvrServer, server);
    if (hr)
        *hr = r;
    return server;
}

// Failure codes are negative, and the unsigned cast keeps them at eight digits: E_FAIL gives
// 0x80004005 and S_OK 0x00000000.
QString HexCode(HRESULT hr) { return QStringLiteral("0x%1").arg(static_cast<uint32_t>(hr), 8, 16, QLatin1Char('0')); }

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

RecordingSink::RecordingSink(std::atomic<bool>* destroyed)
    : m_destroyed(destroyed)
{
}

RecordingSink::~RecordingSink()
{
    // The flag belongs to the test and has to outlive the sink.
    if (m_destroyed)
        *m_destroyed = true;
}

HRESULT RecordingSink::QueryInterface(const IID& iid, void** out)
{
    return QueryOwnInterface<_IBrvoKovarEvents>(this, IID__IBrvoKovarEvents, iid, out);
}

HRESULT RecordingSink::OnServerEvent(LONG code, const QString& text, HRESULT status)
{
    {
        QMutexLocker lock(&m_mutex);
        m_events.push_back({code, text, status, std::this_thread::get_id()});
    }
    // The lock is gone by now, so the handler may call events() or clear() without a deadlock.
    if (onEvent)
        onEvent(code);
    return S_OK;
}

std::vector<RecordedEvent> RecordingSink::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

int RecordingSink::size() const { return static_cast<int>(events().size()); }

QList<int> RecordingSink::steps() const
{
    QList<int> steps;
    for (const RecordedEvent& e : events()) {
        // For a task step the status field carries the step code, not a result.
        if (e.code == KVR_EVENT_TASK_STEP)
            steps << e.status;
    }
    return steps;
}

QStringList RecordingSink::texts() const
{
    QStringList texts;
    // events() returns a copy, so the loop holds no lock.
    for (const RecordedEvent& e : events()) {
        if (e.code != KVR_EVENT_TASK_STEP)
            texts << e.text;
    }
    return texts;
}

void RecordingSink::clear()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
}
