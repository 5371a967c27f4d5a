// How long a burst of server events takes to reach the status window: from
// the sim's event thread through the program's sink to a window on the main
// thread. The baseline is the same number of plain posted events from a
// thread to an object, measured in the same run.

#include "engine/kovarevent.h"
#include "engine/kvrmessages.h"
#include "interfaces/kvrevents.h"
#include "sim/simevents.h"

#include "benchmain.h"
#include "loopwatch.h"
#include "pairedrun.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int kEvents = 100000;

class CountingObject : public QObject {
public:
    // The id is drawn from Qt once, on the first call, and kept in a local static. The sender
    // thread and the main thread both call this, and C++ guarantees a single initialisation
    // however they race.
    static QEvent::Type type()
    {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    bool event(QEvent* e) override
    {
        if (e->type() != type())
            return QObject::event(e);
        // Only the thread that owns this object runs event(), so a plain int is enough. The test
        // is for equality, so quit() is called once, on the 100,000th event.
        if (++count == target)
            loop->quit();
        return true;
    }
    int count = 0;
    int target = kEvents;
    QEventLoop* loop = nullptr;
};

class CountingWindow : public QObject, public MessageWindow {
public:
    // The message id is set before the body attaches the window, so windowProc can compare against
    // it from the first message on.
    CountingWindow() : m_notifyText(RegisterKvrMessages().notifyText) { attachWindow(this); }
    ~CountingWindow() override { detachWindow(); }

    // The record goes with the message event once this returns.
    LRESULT windowProc(UINT msg, WPARAM, LPARAM, MessagePayload* payload) override
    {
        // A message without a record is not counted. The loop ends only when all 100,000 have come
        // with one, so a lost record would keep the run from finishing.
        if (msg == m_notifyText && payload && ++count == target)
            loop->quit();
        return 0;
    }
    bool event(QEvent* e) override { return dispatchMessageEvent(e) || QObject::event(e); }

    int count = 0;
    int target = kEvents;
    QEventLoop* loop = nullptr;

private:
    const UINT m_notifyText;
};

BenchRun RunBaseline()
{
    QEventLoop loop;
    LoopWatch watch;
    CountingObject receiver;
    receiver.loop = &loop;
    watch.start();
    const auto begin = std::chrono::steady_clock::now();
    // Sending may begin before exec(). The events then wait in the main thread's queue, so the
    // last one, and the quit it causes, is handled inside the loop.
    std::thread sender([&receiver] {
        for (int i = 0; i < kEvents; ++i)
            QCoreApplication::postEvent(&receiver, new QEvent(CountingObject::type()));
    });
    loop.exec();
    const auto end = std::chrono::steady_clock::now();
    watch.stop();
    sender.join();
    return {std::chrono::duration<double>(end - begin).count(), watch.maxGapMs()};
}

BenchRun RunEventPath()
{
    QEventLoop loop;
    LoopWatch watch;
    CountingWindow window;
    window.loop = &loop;

    SimEventSource source;
    ComPtr<IConnectionPointContainer> container;
    source.QueryContainer(container.putVoid());
    ComPtr<IConnectionPoint> point;
    container->FindConnectionPoint(IID__IBrvoKovarEvents, point.put());
    auto sink = ComPtr<CKovarEvent>::attach(new CKovarEvent);
    // The sink gets its target window before Advise, so it knows where to send the first event.
    sink->SetOwnerWindow(window.windowHandle());
    DWORD cookie = 0;
    point->Advise(static_cast<_IBrvoKovarEvents*>(sink.get()), &cookie);

    const QString text = QStringLiteral("Backing up database files");
    watch.start();
    const auto begin = std::chrono::steady_clock::now();
    // The simulated operation fires; the source's own thread calls the sink.
    std::thread server([&source, &text] {
        for (int i = 0; i < kEvents; ++i)
            source.fire(KVR_EVENT_STEP_ADVANCE, text, S_OK);
        source.flush();
    });
    loop.exec();
    const auto end = std::chrono::steady_clock::now();
    watch.stop();
    server.join();
    // Disconnected only after the firing thread has been joined, and while the sink, the source
    // and the window all still exist.
    point->Unadvise(cookie);
    return {std::chrono::duration<double>(end - begin).count(), watch.maxGapMs()};
}

void BM_PostEventBaseline(benchmark::State& state)
{
    double stall = 0;
    for (auto _ : state) {
        const BenchRun r = RunBaseline();
        state.SetIterationTime(r.seconds);
        stall = std::max(stall, r.stallMs);
    }
    state.counters["stall_ms"] = stall;
    // A rate counter is divided by the manual time: 3 iterations in 0.6 s would give 300,000 / 0.6
    // = 500,000 events per second.
    state.counters["events_per_s"] = benchmark::Counter(double(kEvents) * double(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_ServerEventPath(benchmark::State& state)
{
    RunAgainstBaseline(state, RunBaseline, RunEventPath, kEvents, "events_per_s");
}

} // namespace

// Manual time keeps connecting the sink and joining the thread out of the result.
BENCHMARK(BM_PostEventBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ServerEventPath)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) { return RunBenchmarks<QCoreApplication>(argc, argv, RegisterKvrMessages); }
