// The forms the H.264 codec's kernel table holds, as one line for the program's context
// (bench_kernel_levels.h): "chroma avx2, luma avx2 16/8-wide (averages sse2, 4-wide plain), sad
// avx2, quantize sse4.1, deblocking avx2, intra 4x4 gathers ssse3". The luma six-tap steps have
// AVX2 forms for 16- and 8-wide blocks and SSE2 ones for any multiple of 8; the averages run SSE2
// on any processor, and 4-wide blocks the plain steps.
#pragma once

#include "bench/support/bench_kernel_levels.h"
#include "media/ipp/ipp_stuff.h"
#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_luma_internal.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"

#include <string>

inline std::string benchH264KernelForms()
{
    // The table is filled on the codec's first memory request.
    h264_mem_free(h264_mem_alloc(16));
    const h264_dispatch_table_t& t = h264_dispatch_table;
    std::string chroma = t.chroma_prediction == h264_chroma_prediction_avx2  ? "avx2"
                         : t.chroma_prediction == h264_chroma_prediction_sse ? "ssse3"
                         : t.chroma_prediction == h264_chroma_prediction     ? "plain"
                                                                             : "library";
    std::string luma = t.luma_prediction != h264_luma_prediction ? "library"
                       : h264_luma_avx2 ? "avx2 16/8-wide (averages sse2, 4-wide plain)"
                                        : "sse2 (4-wide plain)";
    std::string sad = t.sad_16x16_x4 == h264_sad_16x16_x4_avx2 ? "avx2" : "plain";
    std::string quantize = t.quantize == h264_quantize_sse ? "sse4.1" : "plain";
    std::string gathers = h264_i4_gather_ssse3 ? "ssse3" : "plain";
    std::string deblocking = t.flush_luma_row == h264_deblocking_flush_luma_row_avx2   ? "avx2"
                             : t.flush_luma_row == h264_deblocking_flush_luma_row_sse2 ? "sse2"
                             : t.flush_luma_row == h264_deblocking_state_flush_luma_row_slow
                                 ? "plain"
                                 : "library";
    return "chroma " + chroma + ", luma " + luma + ", sad " + sad + ", quantize " + quantize +
           ", deblocking " + deblocking + ", intra 4x4 gathers " + gathers +
           (is_using_ipp() ? ", image library on" : "");
}

inline void benchNoteH264Kernels()
{
    benchNoteCpuLevel();
    benchNoteKernels("h264", benchH264KernelForms());
}
