// Replays every file of the folders (or files) named on the command line through one fuzz
// target's entry point, so that ordinary builds run the fuzz targets over their corpus:
//   fuzz_replay <target> <files or folders>...
#include "fuzz_entries.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using FuzzRun = int (*)(const uint8_t* data, size_t size);

static int replayFile(FuzzRun run, const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A heap copy of exactly the input's size, so an over-read is caught by the sanitizer.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    run(exact.empty() ? nullptr : exact.data(), exact.size());
    return 0;
}

static FuzzRun findTarget(const char* name)
{
    for (const ZvFuzzEntry* entry = zv_fuzz_entries; entry->name; ++entry) {
        if (std::strcmp(entry->name, name) == 0) {
            return entry->run;
        }
    }
    return nullptr;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <target> <files or folders>...\n", argv[0]);
        return 2;
    }
    FuzzRun run = findTarget(argv[1]);
    if (!run) {
        std::fprintf(stderr, "no fuzz target named %s; there are:\n", argv[1]);
        for (const ZvFuzzEntry* entry = zv_fuzz_entries; entry->name; ++entry) {
            std::fprintf(stderr, "  %s\n", entry->name);
        }
        return 2;
    }
    int failures = 0;
    size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    failures += replayFile(run, entry.path());
                    ++count;
                }
            }
        } else {
            failures += replayFile(run, arg);
            ++count;
        }
    }
    std::printf("replayed %zu inputs through %s\n", count, argv[1]);
    return failures == 0 ? 0 : 1;
}
