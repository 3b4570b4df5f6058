// The deblocking row kernels over the image library, and the choice between them and the
// portable ones.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_ipp.h"
#include "media/video/videosurface/videosurface.h"

void h264_setup_deblocking_dispatch()
{
    if (is_using_ipp()) {
        h264_dispatch_table.flush_luma_row = h264_deblocking_ipp_luma_row;
        h264_dispatch_table.flush_chroma_row = h264_deblocking_ipp_chroma_row;
    } else if (zv_cpu_get_caps() & ZV_CPU_CAP_SSE2) {
        h264_dispatch_table.flush_luma_row = (zv_cpu_get_caps() & ZV_CPU_CAP_AVX2)
                                                 ? h264_deblocking_flush_luma_row_avx2
                                                 : h264_deblocking_flush_luma_row_sse2;
        h264_dispatch_table.flush_chroma_row = (zv_cpu_get_caps() & ZV_CPU_CAP_AVX2)
                                                   ? h264_deblocking_flush_chroma_row_avx2
                                                   : h264_deblocking_flush_chroma_row_sse2;
    } else {
        h264_dispatch_table.flush_luma_row = h264_deblocking_state_flush_luma_row_slow;
        h264_dispatch_table.flush_chroma_row = h264_deblocking_state_flush_chroma_row_slow;
    }
}

void h264_deblocking_ipp_luma_row(h264_deblocking_state* s, int, const uint32_t* list, int words)
{
    int stride = s->picture->stride_y;
    int alpha = 2 * s->alpha_offset_div2;
    int beta = 2 * s->beta_offset_div2;
    for (int at = 0; at < words;) {
        uint32_t pos = list[at];
        uint32_t qps = list[at + 1];
        uint8_t* mb = s->picture->y + (pos & 0xFFFF) * 16 * stride + (pos >> 16) * 16;
        if ((qps & H264_DEBLOCK_FULL) == H264_DEBLOCK_FULL) {
            ipp_luma_deblocking(mb, stride, qps, list[at + 2], list[at + 3], list[at + 4],
                                list[at + 5], alpha, beta);
            at += 6;
        } else {
            if (list[at + 2] != 0) {
                ipp_luma_deblocking_no_middle(mb, stride, qps, list[at + 2], alpha, beta);
            }
            at += 3;
        }
    }
}

void h264_deblocking_ipp_chroma_row(h264_deblocking_state* s, int, const uint32_t* list, int words)
{
    int stride = s->picture->stride_uv;
    int alpha = 2 * s->alpha_offset_div2;
    int beta = 2 * s->beta_offset_div2;
    for (int at = 0; at < words;) {
        uint32_t pos = list[at];
        uint32_t qps = list[at + 1];
        int offset = static_cast<int>((pos & 0xFFFF) * 8 * stride + (pos >> 16) * 8);
        bool full = (qps & H264_DEBLOCK_FULL) == H264_DEBLOCK_FULL;
        ipp_chroma_deblocking(s->picture->u + offset, s->picture->v + offset, stride, qps,
                              list[at + 2], full ? list[at + 3] : 0, alpha, beta);
        at += full ? 4 : 3;
    }
}
