#include "media/media_common/cpu_info/zv_cpu_info.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

std::string firstCpuinfoLine(const std::string& key)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return line.substr(line.find(':') + 1);
        }
    }
    return std::string();
}

std::set<std::string> cpuinfoFlags()
{
    std::istringstream words(firstCpuinfoLine("flags"));
    std::set<std::string> flags;
    std::string word;
    while (words >> word) {
        flags.insert(word);
    }
    return flags;
}

std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    pclose(pipe);
    return out;
}

TEST(CpuInfo, CapabilitiesMatchTheKernelsFlags)
{
    struct zv_cpu_info info;
    zv_cpu_info(&info);
    std::set<std::string> flags = cpuinfoFlags();
    ASSERT_FALSE(flags.empty());
    struct Case
    {
        const char* flag;
        uint32_t cap;
        const char* word;
    } cases[] = {
        {"mmx", ZV_CPU_CAP_MMX, "MMX "},         {"sse", ZV_CPU_CAP_SSE, "SSE "},
        {"sse2", ZV_CPU_CAP_SSE2, "SSE2 "},      {"pni", ZV_CPU_CAP_SSE3, "SSE3 "},
        {"ssse3", ZV_CPU_CAP_SSSE3, "SSSE3 "},   {"sse4_1", ZV_CPU_CAP_SSE41, "SSE4.1 "},
        {"sse4_2", ZV_CPU_CAP_SSE42, "SSE4.2 "}, {"aes", ZV_CPU_CAP_AES, "AES "},
        {"avx", ZV_CPU_CAP_AVX, "AVX "},         {"avx2", ZV_CPU_CAP_AVX2, "AVX2 "},
    };
    std::string features = info.feature_text;
    // A level from the environment clears bits the processor has, never sets one it lacks.
    bool capped = std::getenv(ZV_CPU_LEVEL_VARIABLE) != nullptr;
    for (const Case& c : cases) {
        bool present = flags.count(c.flag) != 0;
        if (capped) {
            EXPECT_TRUE(present || (info.caps & c.cap) == 0) << c.flag;
        } else {
            EXPECT_EQ(present, (info.caps & c.cap) != 0) << c.flag;
        }
        EXPECT_EQ(present, (" " + features).find(std::string(" ") + c.word) != std::string::npos)
            << c.flag << " in " << features;
    }
    bool fma = flags.count("fma") != 0;
    EXPECT_TRUE(fma || (info.caps & ZV_CPU_CAP_FMA) == 0);
    if (!capped) {
        EXPECT_EQ(fma, (info.caps & ZV_CPU_CAP_FMA) != 0);
    }
    bool avx512 = flags.count("avx512f") != 0 && flags.count("avx512bw") != 0;
    EXPECT_TRUE(avx512 || (info.caps & ZV_CPU_CAP_AVX512) == 0);
    if (!capped) {
        EXPECT_EQ(avx512, (info.caps & ZV_CPU_CAP_AVX512) != 0);
    }
    EXPECT_EQ(info.caps, zv_cpu_get_caps());
    EXPECT_EQ(flags.count("hypervisor") != 0, info.virtualized);
    EXPECT_EQ(info.virtualized, zv_cpu_is_virtualized());
    EXPECT_EQ(info.virtualized, info.hypervisor_vendor != nullptr);

    std::string vendor = firstCpuinfoLine("vendor_id");
    std::string id = info.id_text;
    if (vendor.find("AuthenticAMD") != std::string::npos) {
        EXPECT_EQ(0u, id.find("AMD Stepping ")) << id;
    } else if (vendor.find("GenuineIntel") != std::string::npos) {
        EXPECT_EQ(0u, id.find("Intel Stepping ")) << id;
    }
    EXPECT_FLOAT_EQ(zv_cpu_info_score(&info), info.score);
    EXPECT_FLOAT_EQ(info.score, info.adjusted_score);
}

TEST(CpuInfo, CountsFrequencyAndHypervisorMatchTheSystem)
{
    if (!zvtest::haveProgram("lscpu")) {
        GTEST_SKIP() << "lscpu is not installed";
    }
    struct zv_cpu_info info;
    zv_cpu_info(&info);

    std::istringstream lines(runCommand("lscpu -p=CPU,CORE,SOCKET"));
    std::string line;
    int logical = 0;
    std::set<std::pair<std::string, std::string>> cores;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ++logical;
        size_t first = line.find(',');
        size_t second = line.find(',', first + 1);
        cores.insert({line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    EXPECT_EQ(logical, info.logical_processors);
    EXPECT_EQ(static_cast<int>(cores.size()), info.physical_cores);

    std::string summary = runCommand("lscpu");
    size_t at = summary.find("Hypervisor vendor:");
    if (at != std::string::npos) {
        std::istringstream rest(summary.substr(at + 18));
        std::string name;
        rest >> name;
        ASSERT_NE(nullptr, info.hypervisor_vendor);
        // lscpu names the vendors whose identification strings it knows.
        const std::pair<const char*, const char*> known[] = {{"KVMKVMKVM", "KVM"},
                                                             {"Microsoft Hv", "Microsoft"},
                                                             {"VMwareVMware", "VMware"},
                                                             {"XenVMMXenVMM", "Xen"}};
        for (const auto& entry : known) {
            if (name == entry.second) {
                EXPECT_EQ(0u, std::string(info.hypervisor_vendor).find(entry.first));
            }
        }
    }

    std::ifstream maxFreq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    long long khz = 0;
    if (maxFreq >> khz) {
        EXPECT_EQ(static_cast<int>(khz / 1000), info.mhz);
    } else {
        EXPECT_EQ(static_cast<int>(std::stod(firstCpuinfoLine("cpu MHz"))), info.mhz);
    }
}

TEST(CpuInfo, ScoreOfInjectedDescriptions)
{
    struct Case
    {
        const char* title;
        int physical;
        int logical;
        int mhz;
        uint32_t caps;
        bool virtualized;
        float score;
    } cases[] = {
        {"4 cores 8 threads, AVX, SSE4.2", 4, 8, 2500, ZV_CPU_CAP_AVX | ZV_CPU_CAP_SSE42, false,
         15600},
        {"the same under a hypervisor", 4, 8, 2500, ZV_CPU_CAP_AVX | ZV_CPU_CAP_SSE42, true, 11700},
        {"no SSE4.2", 2, 2, 3000, ZV_CPU_CAP_SSE41, false, 4800},
        {"SSE4.2 only", 4, 4, 2000, ZV_CPU_CAP_SSE42, false, 8000},
        {"fewer threads than cores", 4, 2, 1000, ZV_CPU_CAP_SSE42, false, 4000},
    };
    for (const Case& c : cases) {
        struct zv_cpu_info info = {};
        info.physical_cores = c.physical;
        info.logical_processors = c.logical;
        info.mhz = c.mhz;
        info.caps = c.caps;
        info.virtualized = c.virtualized;
        EXPECT_FLOAT_EQ(c.score, zv_cpu_info_score(&info)) << c.title;
    }
}

TEST(CpuInfo, LimitingCapabilitiesClearsTheLevelsAbove)
{
    zv_cpu_info(nullptr);
    uint32_t all = zv_cpu_get_caps();
    struct Case
    {
        const char* level;
        uint32_t cleared;
    } cases[] = {
        {"sse2", 0x1d78}, {"sse3", 0x1d70}, {"ssse3", 0x1d60}, {"sse4", 0x1d00},
        {"avx", 0x1c00},  {"avx2", 0x800},  {"avx512", 0},
    };
    // Each limit lasts for the process: try each in a child of its own.
    for (const Case& c : cases) {
        uint32_t expected = all & ~c.cleared;
        int status = zvtest::runInChild([&] {
            zv_cpu_info_limit_caps(c.level);
            struct zv_cpu_info info;
            zv_cpu_info(&info);
            _exit(zv_cpu_get_caps() == expected && info.caps == expected ? 0 : 1);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.level;
    }
    zv_cpu_info_limit_caps(nullptr);
    EXPECT_EQ(all, zv_cpu_get_caps());
    EXPECT_DEATH(zv_cpu_info_limit_caps("sse5"), "");
}

// Not run on its own: the next test starts the program again on it, with a level in its
// environment, and reads the bits the detection left.
TEST(CpuInfo, DISABLED_PrintsTheDetectedCapabilities)
{
    zv_cpu_info(nullptr);
    std::printf("caps=%x level=%s\n", zv_cpu_get_caps(), zv_cpu_level_name(zv_cpu_get_caps()));
}

TEST(CpuInfo, TheEnvironmentsLevelCapsTheDetection)
{
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    auto runWith = [&](const std::string& level) {
        return runCommand("env " ZV_CPU_LEVEL_VARIABLE "=" + level + " '" + self +
                          "' --gtest_also_run_disabled_tests "
                          "--gtest_filter=CpuInfo.DISABLED_PrintsTheDetectedCapabilities 2>&1");
    };
    auto detectedWith = [&](const std::string& level) {
        std::string out = runWith(level);
        size_t at = out.find("caps=");
        return at == std::string::npos ? std::string("no caps in: " + out) : out.substr(at);
    };
    zv_cpu_info(nullptr);
    const uint32_t own = zv_cpu_get_caps();
    struct Case
    {
        const char* level;
        uint32_t cleared;
    } cases[] = {
        {"avx2", 0x800},
        {"sse4", 0x1d00},
        {"ssse3", 0x1d60},
        {"sse2", 0x1d78},
        // A word that names no level is reported and leaves the processor's own.
        {"sse5", 0},
    };
    for (const Case& c : cases) {
        uint32_t expected = own & ~c.cleared;
        char want[64];
        std::snprintf(want, sizeof want, "caps=%x level=%s", expected, zv_cpu_level_name(expected));
        EXPECT_EQ(0u, detectedWith(c.level).find(want)) << c.level << ": " << detectedWith(c.level);
    }
    EXPECT_NE(std::string::npos,
              runWith("sse5").find(ZV_CPU_LEVEL_VARIABLE "=sse5 names no level"));
}

TEST(CpuInfo, LevelNames)
{
    const uint32_t sse2 = ZV_CPU_CAP_MMX | ZV_CPU_CAP_SSE | ZV_CPU_CAP_SSE2;
    const uint32_t ssse3 = sse2 | ZV_CPU_CAP_SSE3 | ZV_CPU_CAP_SSSE3;
    const uint32_t sse4 = ssse3 | ZV_CPU_CAP_SSE41 | ZV_CPU_CAP_SSE42;
    const uint32_t avx2 = sse4 | ZV_CPU_CAP_AVX | ZV_CPU_CAP_AVX2 | ZV_CPU_CAP_FMA | ZV_CPU_CAP_AES;
    struct Case
    {
        uint32_t caps;
        const char* name;
    } cases[] = {
        {0, "plain"},
        {sse2, "sse2"},
        {sse2 | ZV_CPU_CAP_SSE3, "sse3"},
        {ssse3, "ssse3"},
        {ssse3 | ZV_CPU_CAP_SSE41, "ssse3"},
        {sse4, "sse4"},
        {sse4 | ZV_CPU_CAP_AVX, "avx"},
        {avx2, "avx2"},
        {avx2 & ~ZV_CPU_CAP_FMA, "avx"},
        {avx2 | ZV_CPU_CAP_AVX512, "avx512"},
        {avx2 & ~ZV_CPU_CAP_SSE2, "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name, zv_cpu_level_name(c.caps)) << std::hex << c.caps;
    }
}

} // namespace
