#include "media/media_common/cpu_info/zv_cpu_info.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_once.h"

#include <assert.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

zv_media_once g_detectOnce;
struct zv_cpu_info g_info;
// Read without detecting (zv_cpu_get_caps) and narrowed by zv_cpu_info_limit_caps.
std::atomic<uint32_t> g_caps{0};

struct CapsLimit
{
    const char* level;
    uint32_t cleared;
};

// From the highest level down; each below AVX2 clears AVX-512 and FMA too, which the older
// words predate.
const CapsLimit kCapsLimits[] = {
    {"avx512", 0},     {"avx2", 0x800},  {"avx", 0x1c00},  {"sse4", 0x1d00},
    {"ssse3", 0x1d60}, {"sse3", 0x1d70}, {"sse2", 0x1d78},
};

// The level the environment names, applied to the detected bits; a word that names no level is
// reported once and leaves the processor's own.
void applyEnvironmentLevel(struct zv_cpu_info* info)
{
    const char* level = std::getenv(ZV_CPU_LEVEL_VARIABLE);
    if (!level || !*level) {
        return;
    }
    uint32_t cleared;
    if (!zv_cpu_level_cleared_caps(level, &cleared)) {
        std::fprintf(stderr,
                     ZV_CPU_LEVEL_VARIABLE "=%s names no level (avx512, avx2, avx, sse4, ssse3, "
                                           "sse3, sse2): the processor's own level stays\n",
                     level);
        return;
    }
    info->caps &= ~cleared;
    zv_printf("cpu level %s from " ZV_CPU_LEVEL_VARIABLE ": %s\n", level,
              zv_cpu_level_name(info->caps));
}

// The first decimal number of a one-line file; false when it cannot be read.
bool readNumberFile(const char* path, long long* value)
{
    FILE* file = std::fopen(path, "r");
    if (!file) {
        return false;
    }
    bool ok = std::fscanf(file, "%lld", value) == 1;
    std::fclose(file);
    return ok;
}

// The processor's frequency in MHz: the highest frequency the kernel's frequency driver knows,
// else the current frequency the kernel reports for the first processor.
bool systemFrequency(int* mhz)
{
    long long khz;
    if (readNumberFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", &khz) && khz > 0) {
        *mhz = static_cast<int>(khz / 1000);
        return true;
    }
    FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (!file) {
        return false;
    }
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file)) {
        double value;
        if (std::strncmp(line, "cpu MHz", 7) == 0) {
            const char* colon = std::strchr(line, ':');
            if (colon && std::sscanf(colon + 1, "%lf", &value) == 1 && value >= 1.0) {
                *mhz = static_cast<int>(value);
                found = true;
            }
        }
    }
    std::fclose(file);
    return found;
}

// Physical cores: the distinct (package, core) pairs of the processors the kernel lists.
bool systemPhysicalCores(int* cores)
{
    DIR* dir = opendir("/sys/devices/system/cpu");
    if (!dir) {
        return false;
    }
    std::set<std::pair<long long, long long>> seen;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "cpu", 3) != 0 || name[3] < '0' || name[3] > '9') {
            continue;
        }
        std::string topology = std::string("/sys/devices/system/cpu/") + name + "/topology/";
        long long package = 0;
        long long core;
        if (!readNumberFile((topology + "core_id").c_str(), &core)) {
            continue;
        }
        readNumberFile((topology + "physical_package_id").c_str(), &package);
        seen.insert(std::make_pair(package, core));
    }
    closedir(dir);
    if (seen.empty()) {
        return false;
    }
    *cores = static_cast<int>(seen.size());
    return true;
}

void detect()
{
    g_info.id_text = "unknown";
    g_info.feature_text = "unknown";
    g_info.physical_cores = 1;
    g_info.logical_processors = 1;
    g_info.caps = 0;
    g_info.mhz = 1000;
    g_info.virtualized = false;
    g_info.hypervisor_vendor = nullptr;
    zv_cpu_info_cpuid(&g_info);
    zv_cpu_info_mac(&g_info);
    g_info.score = zv_cpu_info_score(&g_info);
    g_info.adjusted_score = g_info.score;
    // After the score, as a later zv_cpu_info_limit_caps: the level chooses code paths, not what
    // the processor is worth to the media decisions.
    applyEnvironmentLevel(&g_info);
    g_caps.store(g_info.caps, std::memory_order_relaxed);
}

void ensureDetected()
{
    zv_media_once_run(&g_detectOnce, detect);
}

} // namespace

// The operating system's view replaces the counts of the identification instruction. The lines
// keep the wording the rest of the media engine's logs have always shown.
void zv_cpu_info_mac(struct zv_cpu_info* info)
{
    int mhz;
    if (systemFrequency(&mhz)) {
        info->mhz = mhz;
        zv_printf("Mac: hw.cpufrequency cpu frequency is %d\n", mhz);
    } else {
        info->mhz = 2400;
        zv_printf("Mac: hw.cpufrequency could not determine cpu frequency correctly\n");
    }
    int cores;
    if (systemPhysicalCores(&cores)) {
        info->physical_cores = cores;
        zv_printf("Mac: hw.physicalcpu number of cpus is %d\n", cores);
    } else {
        info->physical_cores = 2;
        zv_printf("Mac: hw.physicalcpu could not determine number of cpus correctly\n");
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) {
        info->logical_processors = static_cast<int32_t>(online);
        zv_printf("Mac: hw.logicalcpu number of threads is %d\n", static_cast<int>(online));
    } else {
        info->logical_processors = 2;
        zv_printf("Mac: hw.logicalcpu could not determine number of cpus correctly\n");
    }
}

float zv_cpu_info_score(const struct zv_cpu_info* info)
{
    double score = static_cast<double>(info->physical_cores) * info->mhz;
    if (info->logical_processors > info->physical_cores) {
        score *= 1.3;
    }
    if (info->caps & ZV_CPU_CAP_AVX) {
        score *= 1.2;
    }
    if (!(info->caps & ZV_CPU_CAP_SSE42)) {
        score *= 0.8;
    }
    if (info->virtualized) {
        score *= 0.75;
    }
    return static_cast<float>(score);
}

void zv_cpu_info(struct zv_cpu_info* out)
{
    ensureDetected();
    if (out) {
        *out = g_info;
        out->caps = g_caps.load(std::memory_order_relaxed);
    }
}

uint32_t zv_cpu_get_caps()
{
    return g_caps.load(std::memory_order_relaxed);
}

bool zv_cpu_is_virtualized()
{
    ensureDetected();
    return g_info.virtualized;
}

void zv_cpu_info_limit_caps(const char* level)
{
    if (!level) {
        return;
    }
    ensureDetected();
    uint32_t cleared;
    if (zv_cpu_level_cleared_caps(level, &cleared)) {
        g_caps.fetch_and(~cleared, std::memory_order_relaxed);
        return;
    }
    __assert_fail("0", "media/media_common/misc/zv_cpu_info", __LINE__, __func__);
}

bool zv_cpu_level_cleared_caps(const char* level, uint32_t* cleared)
{
    for (const CapsLimit& limit : kCapsLimits) {
        if (std::strcmp(level, limit.level) == 0) {
            *cleared = limit.cleared;
            return true;
        }
    }
    return false;
}

const char* zv_cpu_level_name(uint32_t caps)
{
    // A level is reached when none of the bits it clears is missing (AES aside, which no level
    // needs).
    uint32_t known = ZV_CPU_CAP_SSE3 | ZV_CPU_CAP_SSSE3 | ZV_CPU_CAP_SSE41 | ZV_CPU_CAP_SSE42 |
                     ZV_CPU_CAP_AVX | ZV_CPU_CAP_AVX2 | ZV_CPU_CAP_FMA | ZV_CPU_CAP_AVX512;
    for (size_t i = 0; i + 1 < sizeof kCapsLimits / sizeof kCapsLimits[0]; ++i) {
        uint32_t needed = known & ~kCapsLimits[i].cleared;
        if ((caps & needed) == needed && (caps & ZV_CPU_CAP_SSE2)) {
            return kCapsLimits[i].level;
        }
    }
    return (caps & ZV_CPU_CAP_SSE2) ? "sse2" : "plain";
}
