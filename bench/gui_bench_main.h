// The main of a benchmark of windows: offscreen unless a platform is named, the configurator's font, then the
// benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFont>

namespace cfx::bench {

inline int runWindowBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Verdana")); // as the configurator sets it
    font.setPointSize(8);
    QApplication::setFont(font);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace cfx::bench
