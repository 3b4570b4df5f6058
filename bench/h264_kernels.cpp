// The H.264 kernels of the two tables in the same run: the codec's own kernels against the
// image library's for 16x16 luma interpolation at every quarter fraction, the 16x16
// dequantise-transform-reconstruct, and the deblocking of one 1080p macroblock row.
#include "bench/support/bench_h264_kernel_levels.h"
#include "bench/support/bench_main.h"
#include "media/video/h264/h264_deblocking.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_ipp.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/h264/h264_residual.h"
#include "media/video/videosurface/videosurface.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

videosurface* noisySurface(int width, int height)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    std::mt19937 rng(1);
    for (int y = -32; y < height + 32; ++y) {
        for (int x = -32; x < width + 32; ++x) {
            s->y[y * s->stride_y + x] = static_cast<uint8_t>(64 + (x + y) / 8 + rng() % 8);
        }
    }
    for (int y = -16; y < height / 2 + 16; ++y) {
        for (int x = -16; x < width / 2 + 16; ++x) {
            s->u[y * s->stride_uv + x] = static_cast<uint8_t>(100 + rng() % 8);
            s->v[y * s->stride_uv + x] = static_cast<uint8_t>(150 + rng() % 8);
        }
    }
    return s;
}

template <h264_luma_prediction_fn Kernel> void BM_LumaInterpolation16x16(benchmark::State& state)
{
    videosurface* ref = noisySurface(64, 64);
    videosurface* refs[16] = {ref};
    alignas(16) uint8_t dst[16 * 16];
    int frac = static_cast<int>(state.range(0));
    uint32_t mv = h264_mv_pack(16 + (frac & 3), 8 + (frac >> 2), 0);
    for (auto _ : state) {
        Kernel(refs, 0, 16, 16, mv, dst, 16, 16, 16);
        benchmark::DoNotOptimize(dst);
    }
    videosurface_destroy(ref);
}

template <h264_idct_recon_16x16_fn Kernel> void BM_IdctRecon16x16(benchmark::State& state)
{
    alignas(16) uint8_t mb[16 * 32];
    alignas(16) int16_t coefs[256];
    alignas(16) int16_t work[256];
    std::mt19937 rng(2);
    for (auto& c : coefs) {
        c = static_cast<int16_t>(static_cast<int>(rng() % 21) - 10);
    }
    std::memset(mb, 128, sizeof(mb));
    for (auto _ : state) {
        std::memcpy(work, coefs, sizeof(work));
        Kernel(mb, 32, work, 0xFFFF, 28);
        benchmark::DoNotOptimize(mb);
    }
}

// One row of 120 macroblocks of mixed kinds, filtered through the given row kernels.
template <h264_flush_row_fn Luma, h264_flush_row_fn Chroma>
void BM_DeblockRow1080p(benchmark::State& state)
{
    h264_mem_check();
    h264_dispatch_table_t saved = h264_dispatch_table;
    h264_dispatch_table.flush_luma_row = Luma;
    h264_dispatch_table.flush_chroma_row = Chroma;
    const int width_mbs = 120;
    videosurface* picture = noisySurface(16 * width_mbs, 32);
    struct Words
    {
        uint32_t nonzero;
        uint32_t flags;
    };
    std::vector<Words> mbs(2 * width_mbs);
    std::vector<uint32_t> vectors(2 * 16 * width_mbs);
    std::mt19937 rng(3);
    for (auto& m : mbs) {
        int kind = static_cast<int>(rng() % 4);
        m = {kind == 2 ? static_cast<uint32_t>(rng()) & 0xFFFF : 0,
             (30u << 10) | 0x03 | (kind == 0 ? H264_MB_INTRA : 0) |
                 (kind == 1 ? H264_MB_ONE_VECTOR : 0)};
    }
    for (auto& v : vectors) {
        v = h264_mv_pack(static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 9) - 4, 0);
    }
    for (auto _ : state) {
        h264_deblocking_state s;
        h264_deblocking_state_init(&s, picture, "DEC", 0);
        h264_deblocking_state_new_row(&s, 0, 1, vectors.data(), 4 * width_mbs,
                                      reinterpret_cast<const h264_cavlc_mb*>(mbs.data()), nullptr,
                                      sizeof(Words));
        for (int x = 0; x < width_mbs; ++x) {
            h264_deblock_mb(&s, x, 1, 0, 0);
        }
        h264_deblocking_state_flush(&s);
    }
    h264_dispatch_table = saved;
    videosurface_destroy(picture);
}

} // namespace

BENCHMARK_TEMPLATE(BM_LumaInterpolation16x16, h264_luma_prediction)->DenseRange(0, 15);
BENCHMARK_TEMPLATE(BM_LumaInterpolation16x16, ipp_h264_luma_prediction)->DenseRange(0, 15);
BENCHMARK_TEMPLATE(BM_IdctRecon16x16, h264_idct_recon_16x16);
BENCHMARK_TEMPLATE(BM_IdctRecon16x16, ipp_h264_idct_recon_16x16);
BENCHMARK_TEMPLATE(BM_DeblockRow1080p, h264_deblocking_state_flush_luma_row_slow,
                   h264_deblocking_state_flush_chroma_row_slow);
BENCHMARK_TEMPLATE(BM_DeblockRow1080p, h264_deblocking_ipp_luma_row,
                   h264_deblocking_ipp_chroma_row);
int main(int argc, char** argv)
{
    benchNoteH264Kernels();
    return benchMainInterleavedThen(argc, argv, nullptr);
}
