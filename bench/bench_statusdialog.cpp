// How fast the status dialog shows a flood of server output: 100,000
// status lines and 10,000 task steps posted from another thread to the
// real dialog, until the last line is on screen. The baseline appends the
// same lines, posted the same way, to a bare QTextEdit, in the same run.

#include "engine/kovarevent.h"
#include "engine/kvrmessages.h"
#include "interfaces/kvrevents.h"
#include "ui/infodlg.h"

#include "loopwatch.h"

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
// A configuration run has a row for every step: two per storage group.
constexpr int kGroups = kSteps / 2;

QString Line(int i)
{
    return QStringLiteral("Migrating database file %1 of storage group SG%2 ...").arg(i).arg(i % kGroups);
}

DWORD Step(int i)
{
    if (i == 0)
        return KVR_STEP_CONFIGURE_DREVLIN;
    return i % 2 ? KVR_STEP_CONFIGURE_DATABASES : KVR_STEP_CONFIGURE_LOGS;
}

KVR_EXCHANGE_INFO Configuration()
{
    KVR_EXCHANGE_INFO info;
    info.serverName = QStringLiteral("EXCH01");
    info.storageGroups.resize(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        KVR_STORAGE_GROUP& group = info.storageGroups[size_t(g)];
        group.name = QStringLiteral("SG%1").arg(g);
        group.logPath = QStringLiteral("E:\\Logs\\SG%1").arg(g);
        group.newLogPath = QStringLiteral("F:\\Logs\\SG%1").arg(g);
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

struct Run {
    double seconds;
    double stallMs;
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

Run RunBaseline()
{
    BareReceiver receiver;
    receiver.edit.setReadOnly(true);
    receiver.edit.resize(640, 400);
    receiver.edit.show();
    EndMarker end;
    QEventLoop loop;
    end.onEnd = [&] { loop.quit(); };
    LoopWatch watch;
    watch.start();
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
    sender.join();
    return {std::chrono::duration<double>(finish - begin).count(), watch.maxGapMs()};
}

Run RunDialog()
{
    const KVR_EXCHANGE_INFO info = Configuration();
    CInfoDlg dlg;
    dlg.SetOperationType(KVR_OP_CONFIGURE);
    dlg.SetConfigureArgs(&info, nullptr);
    dlg.Create();
    dlg.ShowTaskPane(false);
    dlg.FlushStatusText();
    QCoreApplication::processEvents();

    const KvrMessages& m = RegisterKvrMessages();
    const HWND window = dlg.windowHandle();
    EndMarker end;
    QEventLoop loop;
    end.onEnd = [&] {
        dlg.FlushStatusText();
        loop.quit();
    };
    LoopWatch watch;
    watch.start();
    const auto begin = std::chrono::steady_clock::now();
    std::thread sender([&] {
        for (int i = 0; i < kLines; ++i) {
            auto record = std::make_unique<KVR_NOTIFY_MESSAGE>();
            record->text = Line(i);
            PostMessage(window, m.notifyText, 0, i % 3 == 0 ? KVR_EVENT_STEP_WORKING : 0, std::move(record));
            if (i % kLinesPerStep == 0)
                PostMessage(window, m.taskProgressStep, 0, LPARAM(Step(i / kLinesPerStep)));
        }
        QCoreApplication::postEvent(&end, new QEvent(EndMarker::type()));
    });
    loop.exec();
    const auto finish = std::chrono::steady_clock::now();
    watch.stop();
    sender.join();
    if (dlg.TaskMarker().CurrentRow() != kSteps - 1)
        fprintf(stderr, "the task marker ended on row %d, not %d\n", dlg.TaskMarker().CurrentRow(), kSteps - 1);
    return {std::chrono::duration<double>(finish - begin).count(), watch.maxGapMs()};
}

// Each iteration runs the baseline too, so the ratio compares runs made
// under the same load.
void BM_StatusDialog(benchmark::State& state)
{
    double dialog = 0;
    double baseline = 0;
    double stall = 0;
    double baselineStall = 0;
    for (auto _ : state) {
        const Run b = RunBaseline();
        const Run d = RunDialog();
        state.SetIterationTime(d.seconds);
        dialog += d.seconds;
        baseline += b.seconds;
        stall = std::max(stall, d.stallMs);
        baselineStall = std::max(baselineStall, b.stallMs);
    }
    state.counters["ratio"] = baseline > 0 ? dialog / baseline : 0;
    state.counters["stall_ms"] = stall;
    state.counters["baseline_stall_ms"] = baselineStall;
    state.counters["lines_per_s"] =
        benchmark::Counter(double(kLines) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_StatusDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RegisterKvrMessages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
