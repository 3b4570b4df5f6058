// The plane kernels of the exact and polyphase scalers, chosen once per process by processor
// capability. The vector form and its plain twin give identical bytes inside the destination
// width and height.
//
// - half: 2:1 box, out = ((a + b + 1) >> 1 of two rows, then of two columns). Two output rows a
//   pass, 16 or 8 pixels a step: up to 7 pixels past dw and one row past an odd dh are written,
//   and the source is read up to 14 bytes past each row and two rows past its end.
// - two_thirds: 3:2, weights 57/28/28/14 of 128 (they sum to 127: slightly dark by design). Two
//   output rows a pass, 8 pixels a step from 16 source bytes: up to 7 pixels past dw and one
//   row past an odd dh are written, the source read up to 15 bytes past each row and one row
//   past its end.
// - fast: the polyphase filter of scale_fast (4-tap Catmull-Rom across, 2-tap down, folded into
//   one table of signed weights per step range), with bilinear edge columns. It reads only
//   inside the source plane; it writes up to 7 pixels past dw, and dstride must hold
//   (dw + 7) & ~7 bytes.
#pragma once

#include <cstdint>

typedef void (*scale_plane_fn)(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst,
                               int dw, int dh, int dstride);

struct scale_kernels
{
    const char* name;
    scale_plane_fn half;
    scale_plane_fn two_thirds;
    scale_plane_fn fast;
    // The processor capabilities the table needs (ZV_CPU_CAP_* bits).
    uint32_t caps;
};

extern const scale_kernels scale_kernels_plain;
// SSE2 and SSSE3.
extern const scale_kernels scale_kernels_vector;
// The same with the polyphase kernel's inner columns 16 at a time (AVX2).
extern const scale_kernels scale_kernels_wide;

// The widest table whose instruction sets the processor has, every one of them.
const scale_kernels* scale_kernels_for_caps(uint32_t caps);
// Detects the processor on first use.
const scale_kernels* scale_get_kernels();
// For tests and benchmarks: the table later scales use.
void scale_set_kernels(const scale_kernels* kernels);

// The same, by name; src and dst as above.
void scale_plane_half(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw, int dh,
                      int dstride);
void scale_plane_two_thirds(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw,
                            int dh, int dstride);
void scale_plane_fast(const uint8_t* src, int sw, int sh, int sstride, uint8_t* dst, int dw, int dh,
                      int dstride);

// ---------------------------------------------------------------------------------------------
// Coefficient sets of the polyphase kernel, one per 1/64 of a pixel of horizontal step, built on
// first use and kept for the process.

static const int SCALE_PHASES = 64;

struct scale_set
{
    // Per start phase q: the byte that feeds tap (k & 3) of output pixel (k >> 2).
    uint8_t shuffles[SCALE_PHASES][16];
    // Per vertical weight v (v / 63 of the row) and start phase q: four taps of four pixels,
    // signed 1/64 units; the two rows' sets of one pixel add up to 64.
    int8_t coefficients[SCALE_PHASES][SCALE_PHASES][16];
};

// For 16.16 steps 1 << 14 <= xx_fact < 1 << 17 (anything else stops the process). Steps that
// share bits 10 to 17 share the set built for the first of them.
scale_set* create_scale_set(int xx_fact);
// Sets live for the process: nothing to do.
void release_scale_set(scale_set* set);
// The four Catmull-Rom weights of the phase (truncated to 1/64) of x.
const float* get_base_coefficient(float x);
