#pragma once
// The benchmarks' measure of responsiveness while a burst is handled.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Runs the main thread's event loop until `done` says so, and measures the
// longest time the loop went without serving a 1 ms timer: how long the
// window would have been unresponsive.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_maxGapNs = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    double maxGapMs() const { return double(m_maxGapNs) / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_maxGapNs = std::max(m_maxGapNs, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_maxGapNs = 0;
};

// How long an event posted to the main thread waits before it is handled:
// a probe thread posts one every millisecond, stamped, and the longest wait
// is kept. Unlike a timer it is not held back while the queue is busy, so
// it measures what a repaint or a message would wait.
class PostLatencyProbe : public QObject {
public:
    void start()
    {
        m_maxWaitNs = 0;
        m_clock.start();
        m_running = true;
        m_thread = std::thread([this] {
            while (m_running.load()) {
                QCoreApplication::postEvent(this, new Probe(m_clock.nsecsElapsed()));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Stops posting and handles the probes still queued.
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        QCoreApplication::sendPostedEvents(this);
    }
    ~PostLatencyProbe() override { stop(); }
    double maxWaitMs() const { return double(m_maxWaitNs) / 1e6; }

    bool event(QEvent* e) override
    {
        if (e->type() != Probe::type())
            return QObject::event(e);
        m_maxWaitNs = std::max(m_maxWaitNs, m_clock.nsecsElapsed() - static_cast<Probe*>(e)->postedAt);
        return true;
    }

private:
    class Probe : public QEvent {
    public:
        explicit Probe(qint64 at) : QEvent(type()), postedAt(at) {}
        static QEvent::Type type()
        {
            static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
            return t;
        }
        qint64 postedAt;
    };
    QElapsedTimer m_clock;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    qint64 m_maxWaitNs = 0;
};

// How long the main thread's event loop goes without looking at its file
// descriptors, which is where keyboard and mouse input arrive: a probe
// thread writes a stamp to a pipe every millisecond and the loop's socket
// notifier reads it. Posted events waiting in the queue do not count; only
// a loop that is busy and does not come round does.
class InputLatencyProbe {
public:
    InputLatencyProbe()
    {
        // A full pipe drops stamps rather than block the probe thread.
        if (::pipe2(m_fds, O_NONBLOCK) != 0)
            m_fds[0] = m_fds[1] = -1;
        m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { read(); });
    }
    ~InputLatencyProbe()
    {
        stop();
        m_notifier.reset();
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    void start()
    {
        m_maxWaitNs = 0;
        m_clock.start();
        m_running = true;
        m_thread = std::thread([this] {
            while (m_running.load()) {
                const qint64 now = m_clock.nsecsElapsed();
                if (::write(m_fds[1], &now, sizeof now) < 0 && errno != EAGAIN)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        read();
    }
    double maxWaitMs() const { return double(m_maxWaitNs) / 1e6; }

private:
    void read()
    {
        // Only the oldest stamp of a batch tells how long the loop was away.
        qint64 stamps[256];
        bool first = true;
        for (;;) {
            const ssize_t n = ::read(m_fds[0], stamps, sizeof stamps);
            if (n < ssize_t(sizeof(qint64)))
                break;
            if (first)
                m_maxWaitNs = std::max(m_maxWaitNs, m_clock.nsecsElapsed() - stamps[0]);
            first = false;
        }
    }

    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    QElapsedTimer m_clock;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    qint64 m_maxWaitNs = 0;
};
