// Row kernels of the colour conversions. The forms give identical bytes: plain code, byte
// multiply-adds and float lanes (SSSE3), the SSSE3 set with an 8-lane display conversion
// (AVX2) and with a 16-lane one (AVX-512); the first use picks one from the processor's
// capabilities. Each kernel writes exactly
// the given width.
#pragma once

#include <cstdint>

struct colourspace_kernels
{
    const char* name;
    // Two rows of 32-bit pixels (bytes B, G, R, A) to two luma rows and one row of chroma:
    // Y = (23 R + 78 G + 8 B + 2112) >> 7; the chroma of a 2x2 block from the rows' rounded
    // averages. w is even.
    void (*rgb32_to_yuv420)(const uint8_t* row0, const uint8_t* row1, int w, uint8_t* y0,
                            uint8_t* y1, uint8_t* u, uint8_t* v);
    // The same with the chroma interleaved, V first when v_first.
    void (*rgb32_to_nv)(const uint8_t* row0, const uint8_t* row1, int w, uint8_t* y0, uint8_t* y1,
                        uint8_t* uv, bool v_first);
    // 16-bit pixels to 32-bit pixels with the low bits replicated (A = 0).
    void (*rgb565_expand)(const uint16_t* src, int w, uint8_t* rgb32);
    // Two luma rows with their chroma row to two rows of 16-bit pixels. w is even.
    void (*yuv420_to_rgb565)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, int w, uint16_t* d0, uint16_t* d1);
    // Two rows of pixels from their luma rows and the shared chroma row (one U and V per two
    // pixels) by the display formulas: single precision, offsets 15 and 127, truncated and
    // clamped; A = 0. w is even.
    void (*yuv_to_rgb32)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                         int w, uint32_t* out0, uint32_t* out1);
    // n byte pairs into the bytes of first and second.
    void (*split_pairs)(const uint8_t* pairs, int n, uint8_t* first, uint8_t* second);
};

// The display formulas for one pixel, as the word 0x00RRGGBB.
uint32_t colourspace_display_word(int y, int u, int v);

extern const colourspace_kernels colourspace_kernels_scalar;
extern const colourspace_kernels colourspace_kernels_ssse3;
// Needs AVX2 and FMA as well: the display conversion runs 8 float lanes.
extern const colourspace_kernels colourspace_kernels_avx2;
// The AVX2 set with the display conversion in 16 float lanes (AVX-512 F and BW).
extern const colourspace_kernels colourspace_kernels_avx512;

// The form for these capability bits (zv_cpu_get_caps).
const colourspace_kernels* colourspace_kernels_for_caps(uint32_t caps);
const colourspace_kernels* colourspace_get_kernels();
// Replaces the chosen form (tests compare the forms on the same pictures).
void colourspace_set_kernels(const colourspace_kernels* kernels);
