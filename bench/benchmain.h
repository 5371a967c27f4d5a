#pragma once
// The main of a benchmark: the application object first, then the
// benchmarks. One that shows windows has its message boxes printed and
// answered (a box would hold the run).

#include "platform/win/messagebox.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>

// The benchmarks under an application object of kind App, after the
// set-up they need.
template <class App, class Setup>
int RunBenchmarks(int argc, char** argv, Setup setup)
{
    App app(argc, argv);
    setup();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline int RunWindowBenchmarks(int argc, char** argv)
{
    return RunBenchmarks<QApplication>(argc, argv, [] {
        SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
            fprintf(stderr, "box: %s\n", qPrintable(text));
            return IDOK;
        });
    });
}
