// BENCHMARK_MAIN with a clean-up step once every benchmark has run, for the programs that start
// servers or make files of their own; and a form that runs the repetitions of every benchmark in
// random order among each other, for ours/rival pairs that must share the machine's moods.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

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

// As benchMainThen (cleanUp may be null), with random interleaving of the repetitions on unless
// the command line says otherwise.
inline int benchMainInterleavedThen(int argc, char** argv, void (*cleanUp)())
{
    // Put first, so that a flag given on the command line still overrides it.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    return benchMainThen(
        static_cast<int>(args.size()) - 1, args.data(), cleanUp ? cleanUp : [] {});
}
