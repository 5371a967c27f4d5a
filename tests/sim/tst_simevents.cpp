// The simulated server's event source: its connection point and the event
// thread that calls the advised sinks.

#include "interfaces/ikvrserver.h"
#include "interfaces/kvrcodes.h"
#include "sim/simevents.h"
#include "support/simtesthelpers.h"

#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Not an event sink: only IUnknown.
class PlainObject : public ComObject<IUnknown> {
public:
    // The out pointer is cleared first, so a request for anything but IUnknown leaves null beside
    // E_NOINTERFACE. That refusal is what the "advise-plain" row needs from this class.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            // The pointer handed out carries its own reference, which the caller has to release.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

private:
    // A private destructor rules out stack instances and a direct delete from outside, so the
    // tests create the object with new and hand it to a ComPtr.
    ~PlainObject() override = default;
};

// Goes from the source to its container and on to the point for the event interface. The container
// reference ends on return, so the caller holds only the point. The result is empty if the
// container can't be had; the lookup's own HRESULT is not passed on.
ComPtr<IConnectionPoint> PointOf(SimEventSource& source)
{
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(source.QueryContainer(container.putVoid())) || !container)
        return {};
    ComPtr<IConnectionPoint> point;
    container->FindConnectionPoint(IID__IBrvoKovarEvents, point.put());
    return point;
}

// Folds the HRESULT into the cookie: 0 means the Advise failed, so callers compare with 0 instead
// of keeping a status. The point is dereferenced unchecked and must not be empty.
DWORD AdviseOn(const ComPtr<IConnectionPoint>& point, RecordingSink* sink)
{
    DWORD cookie = 0;
    if (FAILED(point->Advise(static_cast<_IBrvoKovarEvents*>(sink), &cookie)))
        return 0;
    return cookie;
}

} // namespace

// Each test builds its own SimEventSource, so no sinks, cookies or queued events carry over from
// one to the next.
class TestSimEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventsFromAThreadArriveInOrderOnTheEventThread();
    void onlySinksAdvisedWhenFiredHearAnEvent();
    void flushWaitsForSlowSinks();
    void unadviseInsideTheCallback();
    void unadviseFromAnotherThreadDuringDelivery();
    void destroyingWithQueuedEventsDropsThem();
    void connectionPointOutlivesTheSource();
    void adviseAndUnadviseErrors_data();
    void adviseAndUnadviseErrors();
};

void TestSimEvents::eventsFromAThreadArriveInOrderOnTheEventThread()
{
    SimEventSource source;
    auto point = PointOf(source);
    QVERIFY(point);
    auto sink = ComPtr<RecordingSink>::attach(new RecordingSink);
    const DWORD cookie = AdviseOn(point, sink.get());
    QVERIFY(cookie != 0);
    QCOMPARE(source.sinkCount(), 1);

    constexpr int kCount = 1000;
    std::thread::id firing;
    std::thread worker([&] {
        firing = std::this_thread::get_id();
        // Odd numbers carry the failover status and even ones S_OK: event 3 fails over, event 4
        // does not. A status attached to the wrong event would therefore show up in the loop
        // below.
        for (int i = 0; i < kCount; ++i)
            source.fire(i, QString::number(i), i % 2 ? KVR_E_CLUSTER_FAILOVER : S_OK);
        // The last event has a null QString, not merely an empty one, and isNull() below checks
        // that the difference survives delivery.
        source.fire(kCount, QString(), E_FAIL);
        // Flushing on the worker means that all 1001 events have been delivered once join()
        // returns. The join also makes it valid to read firing here.
        source.flush();
    });
    worker.join();

    const auto got = sink->events();
    // The size is checked before any indexing; a failed QCOMPARE leaves the function, so got[i]
    // can't run past the end.
    QCOMPARE(int(got.size()), kCount + 1);
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(got[i].code, LONG(i));
        QCOMPARE(got[i].text, QString::number(i));
        QCOMPARE(got[i].status, i % 2 ? KVR_E_CLUSTER_FAILOVER : S_OK);
    }
    QVERIFY(got.back().text.isNull());
    QCOMPARE(got.back().status, E_FAIL);
    QVERIFY(got.front().thread != firing);
    QVERIFY(got.front().thread != std::this_thread::get_id());
    QCOMPARE(point->Unadvise(cookie), S_OK);
    QCOMPARE(source.sinkCount(), 0);
}

// Recipients are settled when an event is fired, not when it is delivered. There is no flush
// between event 1 and the second Advise, so event 1 may still be queued when the late sink joins,
// and that sink must not hear it.
void TestSimEvents::onlySinksAdvisedWhenFiredHearAnEvent()
{
    SimEventSource source;
    auto point = PointOf(source);
    auto early = ComPtr<RecordingSink>::attach(new RecordingSink);
    auto late = ComPtr<RecordingSink>::attach(new RecordingSink);
    const DWORD earlyCookie = AdviseOn(point, early.get());
    source.fire(1, QStringLiteral("before"));
    const DWORD lateCookie = AdviseOn(point, late.get());
    QVERIFY(earlyCookie != lateCookie);
    source.fire(2, QStringLiteral("both"));
    source.flush();
    // The flush before this call matters: unadvising drops what is still queued for a sink, so
    // without it the early sink could miss "both".
    QCOMPARE(point->Unadvise(earlyCookie), S_OK);
    source.fire(3, QStringLiteral("after"));
    source.flush();

    const auto e = early->events();
    const auto l = late->events();
    QCOMPARE(int(e.size()), 2);
    QCOMPARE(e[0].text, QStringLiteral("before"));
    QCOMPARE(e[1].text, QStringLiteral("both"));
    QCOMPARE(int(l.size()), 2);
    QCOMPARE(l[0].text, QStringLiteral("both"));
    QCOMPARE(l[1].text, QStringLiteral("after"));
    QCOMPARE(point->Unadvise(lateCookie), S_OK);
}

void TestSimEvents::flushWaitsForSlowSinks()
{
    SimEventSource source;
    source.flush(); // nothing fired yet: returns at once
    auto point = PointOf(source);
    auto sink = ComPtr<RecordingSink>::attach(new RecordingSink);
    sink->onEvent = [](LONG) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    const DWORD cookie = AdviseOn(point, sink.get());
    // Twenty events at 5 ms each keep the event thread busy for at least 100 ms, so a flush that
    // returned early would leave the count short of 20.
    for (int i = 0; i < 20; ++i)
        source.fire(1, QStringLiteral("step"));
    source.flush();
    QCOMPARE(int(sink->events().size()), 20);

    // A sink that calls back into its server must not wait for itself.
    sink->onEvent = [&](LONG) { source.flush(); };
    // The callback could be swapped because the flush above had let the earlier deliveries finish.
    source.fire(2, QStringLiteral("reentrant"));
    source.flush();
    QCOMPARE(int(sink->events().size()), 21);
    point->Unadvise(cookie);
}

void TestSimEvents::unadviseInsideTheCallback()
{
    SimEventSource source;
    auto point = PointOf(source);
    auto sink = ComPtr<RecordingSink>::attach(new RecordingSink);
    DWORD cookie = AdviseOn(point, sink.get());
    // Starts as a failure, so the check for S_OK also proves that the callback ran.
    HRESULT inside = E_FAIL;
    sink->onEvent = [&](LONG) {
        // The exchange zeroes the cookie before Unadvise is entered, so a further callback would
        // not unadvise a second time.
        if (cookie)
            inside = point->Unadvise(std::exchange(cookie, 0));
    };
    for (int i = 0; i < 10; ++i)
        source.fire(1, QStringLiteral("x"));
    source.flush();
    QCOMPARE(inside, S_OK);
    QCOMPARE(source.sinkCount(), 0);
    // The events already queued for it are not delivered once it is gone.
    QCOMPARE(int(sink->events().size()), 1);
}

void TestSimEvents::unadviseFromAnotherThreadDuringDelivery()
{
    SimEventSource source;
    auto point = PointOf(source);
    std::atomic<bool> destroyed{false};
    auto* sink = new RecordingSink(&destroyed);
    QSemaphore entered, go;
    sink->onEvent = [&](LONG) {
        entered.release();
        go.acquire();
    };
    const DWORD cookie = AdviseOn(point, sink);
    sink->Release(); // the source holds the only reference now
    // The first event blocks in the callback while the second waits behind it. go is released only
    // once, so if the second were delivered too, its acquire would block and the flush at the end
    // would hang.
    source.fire(1, QStringLiteral("held"));
    source.fire(2, QStringLiteral("dropped"));
    // From here on the event thread is known to be inside the callback, which makes the Unadvise
    // below overlap a delivery.
    QVERIFY(entered.tryAcquire(1, 5000));

    // Unadvise returns while the sink is still inside its call, and the
    // delivery keeps the sink alive until the call has returned.
    QCOMPARE(point->Unadvise(cookie), S_OK);
    QCOMPARE(source.sinkCount(), 0);
    QVERIFY(!destroyed);
    go.release();
    source.flush();
    // The delivery's own reference was the last one, and it is gone by the time flush returns.
    QVERIFY(destroyed);
}

void TestSimEvents::destroyingWithQueuedEventsDropsThem()
{
    std::atomic<bool> destroyed{false};
    std::atomic<int> calls{0};
    auto source = std::make_unique<SimEventSource>();
    auto point = PointOf(*source);
    auto* sink = new RecordingSink(&destroyed);
    QSemaphore entered, go;
    sink->onEvent = [&](LONG) {
        // Only the first call blocks; later ones just count, so a queue that was drained instead
        // of dropped would bring calls to 10000.
        if (calls++ == 0) {
            entered.release();
            go.acquire();
        }
    };
    AdviseOn(point, sink);
    sink->Release();
    point.reset();
    for (int i = 0; i < 10000; ++i)
        source->fire(1, QStringLiteral("queued %1").arg(i));
    QVERIFY(entered.tryAcquire(1, 5000));
    // The main thread is about to block in the source's destructor, so another thread has to let
    // the held callback go. The 50 ms delay gives the destructor time to start while the call is
    // still in progress.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        go.release();
    });
    // Waits for the call in progress only; the rest is dropped.
    source.reset();
    release.join();
    QVERIFY(destroyed);
    QVERIFY(calls < 10000);
}

void TestSimEvents::connectionPointOutlivesTheSource()
{
    std::atomic<bool> destroyed{false};
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    {
        SimEventSource source;
        point = PointOf(source);
        auto* sink = new RecordingSink(&destroyed);
        cookie = AdviseOn(point, sink);
        sink->Release();
    }
    // The source let go of its sinks; a late Unadvise is answered, not a crash.
    QVERIFY(destroyed);
    // Any failure code will do here.
    QVERIFY(FAILED(point->Unadvise(cookie)));
    auto sink = ComPtr<RecordingSink>::attach(new RecordingSink);
    QVERIFY(AdviseOn(point, sink.get()) == 0);
}

// Each row names a branch of the test and the HRESULT it must end with. The codes are stored as
// int to match the column type and are converted back for the comparison.
void TestSimEvents::adviseAndUnadviseErrors_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("expected");
    QTest::newRow("advise a null sink") << "advise-null" << int(E_POINTER);
    QTest::newRow("advise an object that is no sink") << "advise-plain" << int(MakeHr(0x80040202));
    QTest::newRow("unadvise an unknown cookie") << "unadvise-unknown" << int(CONNECT_E_NOCONNECTION);
    QTest::newRow("unadvise twice") << "unadvise-twice" << int(CONNECT_E_NOCONNECTION);
    QTest::newRow("connection point of another interface") << "find-other" << int(CONNECT_E_NOCONNECTION);
}

void TestSimEvents::adviseAndUnadviseErrors()
{
    QFETCH(QString, call);
    QFETCH(int, expected);
    SimEventSource source;
    auto point = PointOf(source);
    QVERIFY(point);
    HRESULT hr = S_OK;
    if (call == "advise-null") {
        // The non-zero start value shows that a failed Advise really writes 0 to the cookie.
        DWORD cookie = 7;
        hr = point->Advise(nullptr, &cookie);
        QCOMPARE(cookie, DWORD(0));
    } else if (call == "advise-plain") {
        auto plain = ComPtr<PlainObject>::attach(new PlainObject);
        DWORD cookie = 7;
        hr = point->Advise(plain.get(), &cookie);
        QCOMPARE(cookie, DWORD(0));
    } else if (call == "unadvise-unknown") {
        auto sink = ComPtr<RecordingSink>::attach(new RecordingSink);
        const DWORD cookie = AdviseOn(point, sink.get());
        // Only one cookie has been issued, so the next number is unknown to the source. The real
        // connection must survive the failed call.
        hr = point->Unadvise(cookie + 1);
        QCOMPARE(source.sinkCount(), 1);
        // Removes the real sink, since the check after the branches expects no sinks in every row.
        point->Unadvise(cookie);
    } else if (call == "unadvise-twice") {
        auto sink = ComPtr<RecordingSink>::attach(new RecordingSink);
        const DWORD cookie = AdviseOn(point, sink.get());
        QCOMPARE(point->Unadvise(cookie), S_OK);
        hr = point->Unadvise(cookie);
    } else if (call == "find-other") {
        ComPtr<IConnectionPointContainer> container;
        QCOMPARE(source.QueryContainer(container.putVoid()), S_OK);
        ComPtr<IConnectionPoint> other;
        hr = container->FindConnectionPoint(IID_IKvrServer, other.put());
        QVERIFY(!other);
    }
    QCOMPARE(hr, HRESULT(expected));
    QCOMPARE(source.sinkCount(), 0);
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestSimEvents)
#include "tst_simevents.moc"
