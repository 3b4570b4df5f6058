// BENCHMARK_MAIN with a clean-up step once every benchmark has run, for the programs that start
// servers or make files of their own.
#pragma once

#include <benchmark/benchmark.h>

inline int benchMainThen(int argc, char** argv, void (*cleanUp)())
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cleanUp();
    return 0;
}
