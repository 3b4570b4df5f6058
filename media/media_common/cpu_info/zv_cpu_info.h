// The processor description of the media engine: vendor and model text, feature text, core
// counts, frequency, the capability bits that choose optimised routines, the hypervisor and a
// performance score for media decisions.
//
// 1. zv_cpu_info(&info) from any thread: the first call detects (once per process, CPUID first,
//    then the operating system's counts and frequency) and every call copies the result.
// 2. zv_cpu_info_limit_caps("sse4") at start-up, before routines are chosen, to force simpler
//    code paths. The environment variable ZV_CPU_LEVEL names such a level for the whole process
//    (the detection applies it), so that the slower forms can be timed and tested on a processor
//    that has the faster ones: ZV_CPU_LEVEL=avx2 bin/bench_video_conversion.
// The texts and the hypervisor vendor live for the process.
#pragma once

#include <cstdint>

static const uint32_t ZV_CPU_CAP_MMX = 0x1;
static const uint32_t ZV_CPU_CAP_SSE = 0x2;
static const uint32_t ZV_CPU_CAP_SSE2 = 0x4;
static const uint32_t ZV_CPU_CAP_SSE3 = 0x8;
static const uint32_t ZV_CPU_CAP_SSSE3 = 0x10;
static const uint32_t ZV_CPU_CAP_SSE41 = 0x20;
static const uint32_t ZV_CPU_CAP_SSE42 = 0x40;
static const uint32_t ZV_CPU_CAP_AES = 0x80;
static const uint32_t ZV_CPU_CAP_AVX = 0x100;
static const uint32_t ZV_CPU_CAP_AVX2 = 0x400;
// AVX-512 F and BW, with the system saving their registers.
static const uint32_t ZV_CPU_CAP_AVX512 = 0x800;
// Fused multiply-add (FMA3), which the AVX2 forms use and the levels below AVX2 clear.
static const uint32_t ZV_CPU_CAP_FMA = 0x1000;

// The variable that caps the detected levels.
#define ZV_CPU_LEVEL_VARIABLE "ZV_CPU_LEVEL"

struct zv_cpu_info
{
    const char* id_text;
    const char* feature_text;
    int32_t physical_cores;
    int32_t logical_processors;
    uint32_t caps;
    int32_t mhz;
    float score;
    float adjusted_score;
    bool virtualized;
    const char* hypervisor_vendor;
};

// Detects once and copies the description into out (null only detects).
void zv_cpu_info(struct zv_cpu_info* out);
// The capability bits; 0 before detection (this does not detect).
uint32_t zv_cpu_get_caps();
bool zv_cpu_is_virtualized();
// "sse2", "sse3", "ssse3", "sse4", "avx", "avx2" or "avx512": clears the capabilities above that
// level. Null is ignored; any other word stops the process.
void zv_cpu_info_limit_caps(const char* level);
// The capability bits a level clears; false for a word that names no level.
bool zv_cpu_level_cleared_caps(const char* level, uint32_t* cleared);
// The highest level the capability bits reach ("avx512" ... "sse2"; "plain" below SSE2).
const char* zv_cpu_level_name(uint32_t caps);

// The detection steps, in the order they run: the processor's identification instruction, then
// the operating system's frequency and counts (replacing those of the first step), each
// reporting its result on standard output.
void zv_cpu_info_cpuid(struct zv_cpu_info* info);
void zv_cpu_info_mac(struct zv_cpu_info* info);

// The performance score of a description: cores x MHz, x 1.3 with more logical processors than
// cores, x 1.2 with AVX, x 0.8 without SSE4.2, x 0.75 under a hypervisor.
float zv_cpu_info_score(const struct zv_cpu_info* info);
