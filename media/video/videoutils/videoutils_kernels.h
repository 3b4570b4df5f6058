// Row kernels of the translucent fills and constant-alpha copies, with 7-bit weights so that
// byte multiply-adds take 16 pixels a step. Two forms give identical bytes: SSSE3 (plain code up
// to the first 16-byte aligned destination and for the tail) and plain code.
#pragma once

#include <cstdint>

struct videoutils_kernels
{
    const char* name;
    // d = (d * (127 - b) + value * b + 64) >> 7 over n bytes; b is 0..127.
    void (*fill7)(uint8_t* d, int n, uint8_t value, int b);
    // d = (s * b + d * (127 - b) + 64) >> 7 over n bytes.
    void (*blend7)(uint8_t* d, const uint8_t* s, int n, int b);
};

extern const videoutils_kernels videoutils_kernels_scalar;
extern const videoutils_kernels videoutils_kernels_ssse3;

const videoutils_kernels* videoutils_kernels_for_caps(uint32_t caps);
const videoutils_kernels* videoutils_get_kernels();
void videoutils_set_kernels(const videoutils_kernels* kernels);
