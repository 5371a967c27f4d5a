// How fast the status dialog shows a flood of server output: 100,000
// status lines and 10,000 task steps from the sim's event thread through
// the program's sink to the real dialog, until the last line is on screen.
// The baseline appends the same lines, posted from a thread, to a bare
// QTextEdit, in the same run.

#include "engine/kovarevent.h"
#include "engine/kvrmessages.h"
#include "interfaces/kvrevents.h"
#include "sim/simevents.h"
#include "ui/infodlg.h"

#include "benchmain.h"
#include "loopwatch.h"
#include "pairedrun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTextEdit>

#include <chrono>
#include <thread>

namespace {

constexpr int kLines = 100000;
constexpr int kSteps = 10000;
constexpr int kLinesPerStep = kLines / kSteps;
// A verification-only run: each storage group's block of task rows is
// walked once per repetition, as the server reports it.
constexpr int kGroups = 100;
constexpr int kRepeat = 33;

QString Line(int i)
{
    return QStringLiteral("Verifying physical integrity of database file %1 of storage group SG%2 ...")
        .arg(i)
        .arg(i % kGroups);
}

// The server's steps of one run, with the group changes the worker posts.
struct StepEvent {
    DWORD code = 0;
    int group = -1; // >= 0: the worker's current-group notice instead
};

std::vector<StepEvent> Steps()
{
    std::vector<StepEvent> steps;
    for (int g = 0; g < kGroups; ++g) {
        steps.push_back({0, g});
        steps.push_back({KVR_STEP_VERIFY_QUERY});
        for (int r = 0; r < kRepeat; ++r) {
            steps.push_back({KVR_STEP_VERIFY_CONNECT_LUN});
            steps.push_back({KVR_STEP_VERIFY_INTEGRITY});
            steps.push_back({KVR_STEP_VERIFY_DISCONNECT_LUN});
        }
        steps.push_back({KVR_STEP_VERIFY_COMPLETE});
    }
    return steps;
}

KVR_EXCHANGE_INFO Configuration()
{
    KVR_EXCHANGE_INFO info;
    info.serverName = QStringLiteral("EXCH01");
    info.storageGroups.resize(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        KVR_STORAGE_GROUP& group = info.storageGroups[size_t(g)];
        group.name = QStringLiteral("SG%1").arg(g);
        group.databases.resize(1);
        group.databases[0].name = QStringLiteral("Mailbox Store (SG%1)").arg(g);
        group.luns.resize(1);
        group.luns[0].volumeKey = quint32(g + 1);
    }
    return info;
}

// Marks the end of a burst: posted after the last message, so it arrives
// after all of them.
class EndMarker : public QObject {
public:
    static QEvent::Type type()
    {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    bool event(QEvent* e) override
    {
        if (e->type() != type())
            return QObject::event(e);
        onEnd();
        return true;
    }
    std::function<void()> onEnd;
};

class LineEvent : public QEvent {
public:
    explicit LineEvent(QString text) : QEvent(type()), line(std::move(text)) {}
    static QEvent::Type type()
    {
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    QString line;
};

class BareReceiver : public QObject {
public:
    QTextEdit edit;
    bool event(QEvent* e) override
    {
        if (e->type() != LineEvent::type())
            return QObject::event(e);
        edit.append(static_cast<LineEvent*>(e)->line);
        return true;
    }
};

BenchRun RunBaseline()
{
    BareReceiver receiver;
    receiver.edit.setReadOnly(true);
    receiver.edit.resize(640, 400);
    receiver.edit.show();
    EndMarker end;
    QEventLoop loop;
    end.onEnd = [&] { loop.quit(); };
    InputLatencyProbe watch;
    PostLatencyProbe queue;
    watch.start();
    queue.start();
    const auto begin = std::chrono::steady_clock::now();
    std::thread sender([&] {
        for (int i = 0; i < kLines; ++i) {
            QCoreApplication::postEvent(&receiver, new LineEvent(Line(i)));
            if (i % kLinesPerStep == 0)
                QCoreApplication::postEvent(&receiver, new QEvent(QEvent::None));
        }
        QCoreApplication::postEvent(&end, new QEvent(EndMarker::type()));
    });
    loop.exec();
    const auto finish = std::chrono::steady_clock::now();
    watch.stop();
    queue.stop();
    sender.join();
    return {std::chrono::duration<double>(finish - begin).count(), watch.maxWaitMs(), queue.maxWaitMs()};
}

BenchRun RunDialog()
{
    const KVR_EXCHANGE_INFO info = Configuration();
    auto request = std::make_unique<KVR_BACKUP_REQUEST>();
    request->exchangeServer = info.serverName;
    request->retentionValue = kRepeat;
    CInfoDlg dlg(nullptr); // no connection: the events come from the source below
    dlg.SetOperationType(KVR_OP_BACKUP);
    dlg.SetBackupArgs(&info, std::vector<DWORD>(kGroups, 1), std::move(request), true, {}, {}, {});
    dlg.Create();
    dlg.ShowTaskPane(false);
    dlg.FlushStatusText();
    QCoreApplication::processEvents();

    const std::vector<StepEvent> steps = Steps();
    const KvrMessages& m = RegisterKvrMessages();
    const HWND window = dlg.windowHandle();

    SimEventSource source;
    ComPtr<IConnectionPointContainer> container;
    source.QueryContainer(container.putVoid());
    ComPtr<IConnectionPoint> point;
    container->FindConnectionPoint(IID__IBrvoKovarEvents, point.put());
    auto sink = ComPtr<CKovarEvent>::attach(new CKovarEvent);
    sink->SetOwnerWindow(window);
    DWORD cookie = 0;
    point->Advise(static_cast<_IBrvoKovarEvents*>(sink.get()), &cookie);

    EndMarker end;
    QEventLoop loop;
    // The burst is over when its last line is on screen.
    QTimer shown;
    shown.setInterval(1);
    QObject::connect(&shown, &QTimer::timeout, [&] {
        if (!dlg.StatusTextPending())
            loop.quit();
    });
    end.onEnd = [&] { shown.start(); };
    InputLatencyProbe watch;
    PostLatencyProbe queue;
    watch.start();
    queue.start();
    const auto begin = std::chrono::steady_clock::now();
    // The server fires its lines and steps; between storage groups the
    // worker, whose server call has returned, says which group is next.
    std::thread server([&] {
        size_t next = 0;
        auto fireStep = [&] {
            while (next < steps.size()) {
                const StepEvent& s = steps[next++];
                if (s.group >= 0) {
                    source.flush();
                    PostMessage(window, m.notifyCurrentSGofEse, 0, s.group);
                    continue;
                }
                source.fire(KVR_EVENT_TASK_STEP, QString(), HRESULT(s.code));
                return;
            }
        };
        for (int i = 0; i < kLines; ++i) {
            source.fire(i % 3 == 0 ? KVR_EVENT_STEP_WORKING : 0, Line(i));
            if (i % kLinesPerStep == 0)
                fireStep();
        }
        while (next < steps.size())
            fireStep();
        source.flush();
        QCoreApplication::postEvent(&end, new QEvent(EndMarker::type()));
    });
    loop.exec();
    const auto finish = std::chrono::steady_clock::now();
    watch.stop();
    queue.stop();
    server.join();
    point->Unadvise(cookie);
    const int lastRow = kGroups * 6 - 1;
    if (dlg.TaskMarker().CurrentRow() != lastRow)
        fprintf(stderr, "the task marker ended on row %d, not %d\n", dlg.TaskMarker().CurrentRow(), lastRow);
    return {std::chrono::duration<double>(finish - begin).count(), watch.maxWaitMs(), queue.maxWaitMs()};
}

void BM_StatusDialog(benchmark::State& state)
{
    RunAgainstBaseline(state, RunBaseline, RunDialog, kLines, "lines_per_s");
}

} // namespace

BENCHMARK(BM_StatusDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) { return RunBenchmarks<QApplication>(argc, argv, RegisterKvrMessages); }
