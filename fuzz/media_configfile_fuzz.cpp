// Reads arbitrary bytes as the media engine's configuration file and asks it for parameters of
// each kind.
#include "media/media_common/zv_media_util/zv_configfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;

void removeFolder()
{
    std::remove((g_folder + "fuzzconfig.txt").c_str());
    rmdir(g_folder.c_str());
}

const std::string& configPath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/zv_configfile_fuzz.XXXXXX";
        if (!mkdtemp(folder)) {
            std::abort();
        }
        g_folder = std::string(folder) + "/";
        std::atexit(removeFolder);
        media_set_debug_file_path(g_folder.c_str());
        media_set_company_name("fuzz");
        return g_folder + "fuzzconfig.txt";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(configPath().c_str(), "wb");
    if (!file) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    static const char* const names[] = {"recording", "graph", "pan", "audiodec", "csc", ""};
    for (const char* name : names) {
        char text[64];
        int number = 0;
        bool flag = false;
        char prefix[256];
        zv_configfile_get_string_parameter(name, text, sizeof text);
        zv_configfile_get_int_parameter(name, &number);
        zv_configfile_get_bool_parameter(name, &flag);
        zv_configfile_get_file_prefix(name, prefix, sizeof prefix);
    }
    return 0;
}
