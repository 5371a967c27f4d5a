#pragma once
// One benchmark against its baseline: each iteration runs both, so the
// ratio compares runs made under the same load.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

struct BenchRun {
    double seconds = 0;
    double stallMs = 0;      // the longest the event loop was held
    double queueWaitMs = -1; // a posted event's longest wait; < 0: not measured
};

// Reports ratio, stall_ms, baseline_stall_ms, queue_wait_ms (when measured)
// and the rate of `items` per run under `rateName`.
inline void RunAgainstBaseline(benchmark::State& state, const std::function<BenchRun()>& baseline,
                               const std::function<BenchRun()>& subject, double items, const char* rateName)
{
    double subjectSeconds = 0;
    double baselineSeconds = 0;
    double stall = 0;
    double baselineStall = 0;
    double queueWait = -1;
    for (auto _ : state) {
        const BenchRun b = baseline();
        const BenchRun s = subject();
        state.SetIterationTime(s.seconds);
        subjectSeconds += s.seconds;
        baselineSeconds += b.seconds;
        stall = std::max(stall, s.stallMs);
        baselineStall = std::max(baselineStall, b.stallMs);
        queueWait = std::max(queueWait, s.queueWaitMs);
    }
    state.counters["ratio"] = baselineSeconds > 0 ? subjectSeconds / baselineSeconds : 0;
    state.counters["stall_ms"] = stall;
    state.counters["baseline_stall_ms"] = baselineStall;
    if (queueWait >= 0)
        state.counters["queue_wait_ms"] = queueWait;
    state.counters[rateName] = benchmark::Counter(items * double(state.iterations()), benchmark::Counter::kIsRate);
}
