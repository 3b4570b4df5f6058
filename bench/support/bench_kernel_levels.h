// The processor level a benchmark program ran at and the kernel forms it chose, in the program's
// context (the console header and the JSON "context"), so that each figure says which tier made
// it. ZV_CPU_LEVEL=sse4 bench/bench_video_conversion times the SSE forms on a processor that has
// wider ones.
//
// 1. benchNoteCpuLevel() once, before the benchmarks run.
// 2. benchNoteKernels("colourspace", colourspace_get_kernels()->name) for each kernel family the
//    program times.
#pragma once

#include "media/media_common/cpu_info/zv_cpu_info.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

inline void benchNoteCpuLevel()
{
    zv_cpu_info(nullptr);
    const char* asked = std::getenv(ZV_CPU_LEVEL_VARIABLE);
    std::string level = zv_cpu_level_name(zv_cpu_get_caps());
    if (asked) {
        level += std::string(" (" ZV_CPU_LEVEL_VARIABLE "=") + asked + ")";
    }
    benchmark::AddCustomContext("cpu_level", level);
}

inline void benchNoteKernels(const char* family, const std::string& forms)
{
    benchmark::AddCustomContext(std::string("kernels_") + family, forms);
}
