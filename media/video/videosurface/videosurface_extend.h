// Right-edge extension kernels of the macroblock reads and of videosurface_extend_right_bottom_16:
// in each 16-byte row, the bytes from n on take the value of byte n - 1 (luma), or in each half of
// 8 samples the samples from n on take that half's sample n - 1 (chroma, 8 U then 8 V).
// Three forms give identical bytes: byte shuffles (SSSE3), masked broadcasts (SSE2) and plain
// code; videosurface_init picks one from the processor capabilities.
#pragma once

#include <cstdint>

struct videosurface_extend_routines
{
    const char* name;
    // rows rows of 16 bytes, pitch bytes apart; 1 <= n <= 15.
    void (*right_y)(uint8_t* p, int pitch, int rows, int n);
    // 1 <= n <= 7 valid samples in each half.
    void (*right_uv)(uint8_t* p, int pitch, int rows, int n);
};

extern const videosurface_extend_routines videosurface_extend_scalar;
extern const videosurface_extend_routines videosurface_extend_masked;
extern const videosurface_extend_routines videosurface_extend_shuffle;

// The form for these capability bits (zv_cpu_get_caps): shuffles need SSSE3.
const videosurface_extend_routines* videosurface_extend_routines_for_caps(uint32_t caps);
const videosurface_extend_routines* videosurface_get_extend_routines();
// Replaces the chosen form (tests compare the forms on the same pictures).
void videosurface_set_extend_routines(const videosurface_extend_routines* routines);
