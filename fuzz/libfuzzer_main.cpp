// The libFuzzer program of all fuzz targets: ZV_FUZZ_TARGET names the target it fuzzes.
//   ZV_FUZZ_TARGET=<target> fuzz_all [libFuzzer options] <corpus folders>...
#include "fuzz_entries.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int (*g_run)(const uint8_t* data, size_t size) = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* name = std::getenv("ZV_FUZZ_TARGET");
    for (const ZvFuzzEntry* entry = zv_fuzz_entries; name && entry->name; ++entry) {
        if (std::strcmp(entry->name, name) == 0) {
            g_run = entry->run;
            return 0;
        }
    }
    std::fprintf(stderr, "ZV_FUZZ_TARGET names no fuzz target (\"%s\"); there are:\n",
                 name ? name : "");
    for (const ZvFuzzEntry* entry = zv_fuzz_entries; entry->name; ++entry) {
        std::fprintf(stderr, "  %s\n", entry->name);
    }
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return g_run(data, size);
}
