// The kernel table and the H.264 block allocator, both built once per process by the first
// memory request.
#include "media/video/h264/h264_dsp.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/h264/h264_cavlc_lookup.h"
#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_ipp.h"
#include "media/video/h264/h264_luma_internal.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"

#include <atomic>
#include <cstring>

h264_dispatch_table_t h264_dispatch_table;

namespace {

const int H264_BLOCKS_PER_BATCH = 8;

zv_media_once h264_mem_once;
media_block_allocator* h264_allocator = nullptr;

void h264_mem_init()
{
    zv_media_once_run(&h264_mem_once, [] {
        media_environment* env = zv_media_get_default_media_environment();
        h264_allocator = media_block_allocator_create(env->allocator, "h264 block allocator",
                                                      H264_BLOCKS_PER_BATCH, 0);
        h264_setup_dispatch();
        media_environment_register_block_allocator(env, h264_allocator);
    });
}

} // namespace

void h264_setup_dispatch_slow()
{
    h264_dispatch_table.luma_prediction = h264_luma_prediction;
    h264_dispatch_table.idct_recon_16x16 = h264_idct_recon_16x16;
    h264_dispatch_table.predict_i16 = h264_predict_i16;
    h264_dispatch_table.predict_i4 = h264_predict_i4;
}

void h264_setup_dispatch()
{
    std::memset(&h264_dispatch_table, 0, sizeof(h264_dispatch_table));
    h264_setup_dispatch_slow();
    h264_dispatch_table.inverse_transform_4x4 = h264_inverse_transform;
    h264_dispatch_table.sad_16x16_x4 = h264_sad_16x16_x4;
    h264_dispatch_table.chroma_prediction = h264_chroma_prediction;
    h264_dispatch_table.quantize = h264_quantize;
    zv_cpu_info(nullptr);
    uint32_t caps = zv_cpu_get_caps();
    // Each vector kernel only where the processor has every instruction set it uses.
    if (caps & ZV_CPU_CAP_SSSE3) {
        h264_dispatch_table.chroma_prediction = h264_chroma_prediction_sse;
    }
    if ((caps & ZV_CPU_CAP_SSSE3) && (caps & ZV_CPU_CAP_AVX2)) {
        h264_dispatch_table.chroma_prediction = h264_chroma_prediction_avx2;
    }
    h264_luma_avx2 = (caps & ZV_CPU_CAP_AVX2) != 0;
    h264_i4_gather_ssse3 = (caps & ZV_CPU_CAP_SSSE3) != 0;
    if (caps & ZV_CPU_CAP_AVX2) {
        h264_dispatch_table.sad_16x16_x4 = h264_sad_16x16_x4_avx2;
    }
    if ((caps & ZV_CPU_CAP_SSSE3) && (caps & ZV_CPU_CAP_SSE41)) {
        h264_dispatch_table.quantize = h264_quantize_sse;
    }
    if (is_using_ipp()) {
        h264_dispatch_table.luma_prediction = ipp_h264_luma_prediction;
        h264_dispatch_table.idct_recon_16x16 = ipp_h264_idct_recon_16x16;
        h264_dispatch_table.predict_i16 = ipp_h264_predict_i16;
        h264_dispatch_table.predict_i4 = ipp_h264_predict_i4;
    }
    h264_setup_deblocking_dispatch();
    bool built = h264_cavlc_build_lookups();
    zv_media_assertf(built, "h264_cavlc_build_lookups()");
}

void* h264_mem_alloc(int len)
{
    h264_mem_init();
    return media_block_alloc(h264_allocator, static_cast<unsigned>(len));
}

void* h264_mem_calloc(int len)
{
    void* p = h264_mem_alloc(len);
    if (p) {
        std::memset(p, 0, static_cast<size_t>(len));
    }
    return p;
}

void h264_mem_free(void* p)
{
    if (p) {
        media_block_free(h264_allocator, p);
    }
}

void h264_mem_check()
{
    h264_mem_init();
    media_block_allocator_periodic_stuff(h264_allocator);
}

void h264_mem_check(void* p)
{
    h264_mem_init();
    if (p) {
        media_block_check(h264_allocator, p);
    }
}

media_block_allocator* h264_mem_allocator()
{
    h264_mem_init();
    return h264_allocator;
}
