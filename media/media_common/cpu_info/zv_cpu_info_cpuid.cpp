// The first detection step: everything the processor's identification instruction tells.
#include "media/media_common/cpu_info/zv_cpu_info.h"

#include "media/media_common/zv_media_util/zv_media_util.h"

#include <assert.h>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>

namespace {

const unsigned CPU_TEXT_SIZE = 1024;
char g_idText[CPU_TEXT_SIZE];
char g_featureText[CPU_TEXT_SIZE];

enum CpuidRegister { CPUID_REGISTER_ECX, CPUID_REGISTER_EDX };

struct FeatureBit
{
    uint32_t cap; // 0: named in the feature text only
    const char* word;
    CpuidRegister reg;
    unsigned bit;
};

// Leaf 1 features, in the order their words appear in the feature text.
const FeatureBit kLeaf1Features[] = {
    {ZV_CPU_CAP_MMX, "MMX ", CPUID_REGISTER_EDX, 23},
    {ZV_CPU_CAP_SSE, "SSE ", CPUID_REGISTER_EDX, 25},
    {ZV_CPU_CAP_SSE2, "SSE2 ", CPUID_REGISTER_EDX, 26},
    {ZV_CPU_CAP_SSE3, "SSE3 ", CPUID_REGISTER_ECX, 0},
    {ZV_CPU_CAP_SSSE3, "SSSE3 ", CPUID_REGISTER_ECX, 9},
    {ZV_CPU_CAP_SSE41, "SSE4.1 ", CPUID_REGISTER_ECX, 19},
    {ZV_CPU_CAP_SSE42, "SSE4.2 ", CPUID_REGISTER_ECX, 20},
    {ZV_CPU_CAP_AES, "AES ", CPUID_REGISTER_ECX, 25},
    {ZV_CPU_CAP_AVX, "AVX ", CPUID_REGISTER_ECX, 28},
    {0, "RDRAND ", CPUID_REGISTER_ECX, 30},
    {0, "HYPERVISOR ", CPUID_REGISTER_ECX, 31},
    {0, "HT ", CPUID_REGISTER_EDX, 28},
};

const unsigned LEAF1_ECX_HYPERVISOR = 31;
const unsigned LEAF1_EDX_HT = 28;
const unsigned LEAF1_ECX_FMA = 12;
const unsigned LEAF1_ECX_OSXSAVE = 27;
const unsigned LEAF7_EBX_AVX2 = 5;
const unsigned LEAF7_EBX_AVX512F = 16;
const unsigned LEAF7_EBX_AVX512BW = 30;
// The register state the system must save for AVX-512: SSE, AVX, the mask and both upper halves
// of the 512-bit registers.
const unsigned XCR0_AVX512_STATE = 0xe6;

struct Registers
{
    unsigned eax, ebx, ecx, edx;
};

Registers cpuid(unsigned leaf, unsigned subleaf)
{
    Registers r = {0, 0, 0, 0};
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

bool bitSet(unsigned value, unsigned bit)
{
    return ((value >> bit) & 1u) != 0;
}

void appendWord(char* text, const char* word)
{
    size_t used = std::strlen(text);
    zv_text_append(text + used, static_cast<unsigned>(CPU_TEXT_SIZE - used), "%s", word);
}

} // namespace

void zv_cpu_info_cpuid(struct zv_cpu_info* info)
{
    g_idText[0] = 0;
    g_featureText[0] = 0;
    Registers leaf0 = cpuid(0, 0);
    unsigned maxLeaf = leaf0.eax;
    char vendor[13];
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    vendor[12] = 0;

    if (std::strcmp(vendor, "GenuineIntel") == 0) {
        appendWord(g_idText, "Intel ");
        info->physical_cores = maxLeaf >= 4 ? int32_t((cpuid(4, 0).eax >> 26) & 0x3F) + 1 : 1;
    } else if (std::strcmp(vendor, "AuthenticAMD") == 0) {
        appendWord(g_idText, "AMD ");
        bool extended = __get_cpuid_max(0x80000000u, nullptr) >= 0x80000008u;
        info->physical_cores = extended ? int32_t(cpuid(0x80000008u, 0).ecx & 0xFF) + 1 : 1;
    } else {
        appendWord(g_idText, "Unknown ");
        info->physical_cores = 4;
    }

    Registers leaf1 = cpuid(1, 0);
    info->logical_processors = int32_t((leaf1.ebx >> 16) & 0xFF);
    size_t used = std::strlen(g_idText);
    zv_text_append(g_idText + used, static_cast<unsigned>(CPU_TEXT_SIZE - used),
                   "Stepping %d Model %d Family %d Type %d XModel %d XFamily %d ", leaf1.eax & 0xF,
                   (leaf1.eax >> 4) & 0xF, (leaf1.eax >> 8) & 0xF, (leaf1.eax >> 12) & 0x3,
                   (leaf1.eax >> 16) & 0xF, (leaf1.eax >> 20) & 0xFF);
    info->id_text = g_idText;
    for (const FeatureBit& feature : kLeaf1Features) {
        unsigned value = feature.reg == CPUID_REGISTER_ECX ? leaf1.ecx : leaf1.edx;
        if (bitSet(value, feature.bit)) {
            info->caps |= feature.cap;
            appendWord(g_featureText, feature.word);
        }
    }

    if (!bitSet(leaf1.edx, LEAF1_EDX_HT)) {
        info->logical_processors = info->physical_cores;
    }

    if (bitSet(leaf1.ecx, LEAF1_ECX_HYPERVISOR)) {
        info->virtualized = true;
        Registers hypervisor = cpuid(0x40000000u, 0);
        char* hyper_vendor = static_cast<char*>(std::malloc(13));
        if (!hyper_vendor) {
            __assert_fail("hyper_vendor!=0", "media/media_common/misc/zv_cpu_info_cpuid", __LINE__,
                          __func__);
        }
        std::memcpy(hyper_vendor, &hypervisor.ebx, 4);
        std::memcpy(hyper_vendor + 4, &hypervisor.ecx, 4);
        std::memcpy(hyper_vendor + 8, &hypervisor.edx, 4);
        hyper_vendor[12] = 0;
        info->hypervisor_vendor = hyper_vendor;
    }

    // No feature word, as for AVX-512 below: the text keeps the words it has always had.
    if (bitSet(leaf1.ecx, LEAF1_ECX_FMA)) {
        info->caps |= ZV_CPU_CAP_FMA;
    }
    Registers leaf7 = maxLeaf >= 7 ? cpuid(7, 0) : Registers{0, 0, 0, 0};
    if (bitSet(leaf7.ebx, LEAF7_EBX_AVX2)) {
        info->caps |= ZV_CPU_CAP_AVX2;
        appendWord(g_featureText, "AVX2 ");
    }
    // No feature word: the text keeps the words it has always had.
    if (bitSet(leaf7.ebx, LEAF7_EBX_AVX512F) && bitSet(leaf7.ebx, LEAF7_EBX_AVX512BW) &&
        bitSet(leaf1.ecx, LEAF1_ECX_OSXSAVE)) {
        unsigned low;
        unsigned high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & XCR0_AVX512_STATE) == XCR0_AVX512_STATE) {
            info->caps |= ZV_CPU_CAP_AVX512;
        }
    }
    info->feature_text = g_featureText;
}
