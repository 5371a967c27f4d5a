#pragma once
// The main of a benchmark that shows windows: the application object
// first, message boxes printed and answered (a box would hold the run),
// then the benchmarks.

#include "platform/win/messagebox.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>

inline int RunWindowBenchmarks(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
        fprintf(stderr, "box: %s\n", qPrintable(text));
        return IDOK;
    });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
