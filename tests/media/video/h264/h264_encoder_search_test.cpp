// The encoder's motion search on small pictures (candidate list, window and edge clamping,
// duplicate filtering, partitions from cached SADs), its vector predictor against the decoder's,
// and the CABAC writers read back bin by bin with the decoding engine.
#include "media/video/h264/h264_cabac.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/h264/h264_encoder_slice.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/videosurface/videosurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

uint32_t packMv(int x, int y)
{
    return h264_mv_pack(x, y, 0);
}

// A slice over a mb_width x mb_height picture with a smooth reference; the source macroblock
// is taken from the reference displaced by a chosen offset, or is unrelated noise.
struct SearchRig
{
    SearchRig(int mb_width, int mb_height)
    {
        h264_mem_allocator(); // fills the kernel table
        raw.assign(sizeof(h264_encoder), 0);
        enc = reinterpret_cast<h264_encoder*>(raw.data());
        ref =
            videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16 * mb_width, 16 * mb_height, 0);
        // Smooth content, so that the pattern search has a slope to follow.
        for (int y = 0; y < ref->height; ++y) {
            for (int x = 0; x < ref->width; ++x) {
                ref->y[y * ref->stride_y + x] =
                    static_cast<uint8_t>(128 + 60 * std::sin(x / 6.0) + 50 * std::cos(y / 7.0));
            }
        }
        videosurface_pad(ref);
        std::memset(&frame, 0, sizeof(frame));
        frame.mb_width = static_cast<int16_t>(mb_width);
        frame.mb_height = static_cast<int16_t>(mb_height);
        frame.aligned_width = static_cast<int16_t>(16 * mb_width);
        frame.aligned_height = static_cast<int16_t>(16 * mb_height);
        frame.ref_distance_scale = 256;
        mvs.assign(16 * mb_width * mb_height, 0);
        std::memset(&info, 0, sizeof(info));
        info.mvs = mvs.data();
        info.mv_stride = 4 * mb_width;
        frame.mb_info_mem = &info;
        std::memset(&s, 0, sizeof(s));
        h264_encoder_default_tune(&s.tune, false, false);
        s.encoder = enc;
        s.frame = &frame;
        s.ref_surface = ref;
        h264_encoder_slice_set_qp(&s, false, false, 26);
    }
    ~SearchRig() { videosurface_destroy(ref); }

    // Source = reference at the macroblock displaced by (dx, dy) whole samples.
    void sourceFromReference(int mb_x, int mb_y, int dx, int dy)
    {
        for (int y = 0; y < 16; ++y) {
            std::memcpy(src + 16 * y,
                        ref->y + (16 * mb_y + dy + y) * ref->stride_y + 16 * mb_x + dx, 16);
        }
    }
    void sourceNoise()
    {
        std::mt19937 rng(99);
        for (uint8_t& v : src) {
            v = static_cast<uint8_t>(rng());
        }
    }
    void start(int mb_x, int mb_y, uint32_t skip, uint32_t pred)
    {
        std::memset(&d, 0, sizeof(d));
        d.mb_x = static_cast<uint16_t>(mb_x);
        d.mb_y = static_cast<uint16_t>(mb_y);
        d.neighbours = static_cast<uint16_t>((mb_x ? H264_NB_LEFT : 0) | (mb_y ? H264_NB_TOP : 0));
        d.skip_mv = (skip & 0xFFFF) | (static_cast<uint32_t>(h264_mv_y(skip)) << 16);
        d.pred_mv = (pred & 0xFFFF) | (static_cast<uint32_t>(h264_mv_y(pred)) << 16);
        d.inter_cost = d.inter_distortion = 0xFF00;
        s.src_y = src;
        s.src_stride = 16;
        h264_encode_search_start(&s, &d);
    }
    std::vector<uint32_t> cached() const
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < s.candidate_count && i < H264_CANDIDATE_CACHE; ++i) {
            out.push_back(s.candidates[i].mv);
        }
        return out;
    }

    std::vector<uint8_t> raw;
    h264_encoder* enc;
    videosurface* ref;
    h264_encoder_frame frame;
    h264_encoder_frame_info info;
    std::vector<int32_t> mvs;
    h264_encoder_slice s;
    h264_mb_decision d;
    alignas(16) uint8_t src[256];
};

TEST(H264EncoderSearch, CandidatesClampingAndDuplicates)
{
    SearchRig rig(8, 4);
    const uint32_t pad[4] = {packMv(4, 0), packMv(-4, 0), packMv(0, 4), packMv(0, -4)};

    // A static scene: the skip predictor is accepted and nothing else is evaluated.
    rig.sourceFromReference(2, 1, 0, 0);
    rig.start(2, 1, 0, 0);
    h264_encode_motion_search(&rig.s, &rig.d);
    EXPECT_EQ(rig.s.candidate_count, 1);
    EXPECT_EQ(rig.d.mv, 0u);
    EXPECT_EQ(rig.d.type, H264_MB_TYPE_P16x16);

    // No distinct candidate: the four one-sample vectors right, left, down, up follow the skip
    // predictor. The predictor (64, 0) shares the zero vector's set index and is dropped.
    const uint32_t dropped[] = {0u, packMv(256, 0)};
    for (uint32_t pred : dropped) {
        SCOPED_TRACE(pred);
        rig.sourceNoise();
        rig.start(0, 0, 0, pred);
        h264_encode_motion_search(&rig.s, &rig.d);
        std::vector<uint32_t> c = rig.cached();
        ASSERT_GE(c.size(), 5u);
        EXPECT_EQ(c[0], 0u);
        EXPECT_EQ(std::vector<uint32_t>(c.begin() + 1, c.begin() + 5),
                  std::vector<uint32_t>(pad, pad + 4));
    }

    // Outside the window: replaced by the window-clamped value.
    rig.sourceNoise();
    rig.start(2, 1, 0, packMv(1000, 0));
    h264_encode_motion_search(&rig.s, &rig.d);
    std::vector<uint32_t> c = rig.cached();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[1], packMv(256, 0));

    // Beyond the picture-edge bound (19 samples left of the picture): cached and coded as it
    // is, measured at the bound, where the prediction has the same samples.
    rig.start(0, 1, 0, packMv(-200, 0));
    h264_encode_motion_search(&rig.s, &rig.d);
    c = rig.cached();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[1], packMv(-200, 0));
    h264_mv_candidate beyond = rig.s.candidates[1];
    rig.start(0, 1, 0, 0);
    h264_encode_try_mv(&rig.s, &rig.d, packMv(-76, 0));
    EXPECT_EQ(std::memcmp(beyond.sad, rig.s.candidates[0].sad, sizeof(beyond.sad)), 0);
    alignas(16) uint8_t at_bound[256];
    alignas(16) uint8_t further[256];
    videosurface* refs[16] = {rig.ref};
    h264_luma_prediction(refs, 0, 0, 16, packMv(-76, 0), at_bound, 16, 16, 16);
    h264_luma_prediction(refs, 0, 0, 16, packMv(-100, 0), further, 16, 16, 16);
    EXPECT_EQ(std::memcmp(at_bound, further, 256), 0);

    // Real motion is found to the sample and refined.
    rig.sourceFromReference(3, 1, 5, -3);
    rig.start(3, 1, 0, 0);
    h264_encode_motion_search(&rig.s, &rig.d);
    EXPECT_LE(std::abs(h264_mv_x(rig.d.mv) - 20), 1) << std::hex << rig.d.mv;
    EXPECT_LE(std::abs(h264_mv_y(rig.d.mv) + 12), 1) << std::hex << rig.d.mv;
}

TEST(H264EncoderSearch, InputFrameBufferEdgesInBothModes)
{
    // The same 1366x768 picture as YUV420 (direct access) and as NV12 (converted through the
    // cache); every source macroblock, edge ones included, equals the extended reference copy.
    const int w = 1366;
    const int h = 768;
    videosurface* planar = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
    videosurface* packed = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, w, h, 0);
    ASSERT_TRUE(planar && packed);
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            planar->y[y * planar->stride_y + x] = packed->y[y * packed->stride_y + x] =
                static_cast<uint8_t>(rng());
        }
    }
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            uint8_t u = static_cast<uint8_t>(rng());
            uint8_t v = static_cast<uint8_t>(rng());
            planar->u[y * planar->stride_uv + x] = u;
            planar->v[y * planar->stride_uv + x] = v;
            packed->uv[y * packed->stride_uv + 2 * x] = u;
            packed->uv[y * packed->stride_uv + 2 * x + 1] = v;
        }
    }
    const int capacity = 22;
    for (videosurface* source : {planar, packed}) {
        SCOPED_TRACE(source == planar ? "direct" : "cached");
        std::vector<uint8_t> memory(h264_encoder_input_frame_buffer_memreq(source, capacity) + 64);
        void* at = memory.data() + ((64 - (reinterpret_cast<uintptr_t>(memory.data()) & 63)) & 63);
        h264_input_frame_buffer* b = h264_encoder_input_frame_buffer_init(source, capacity, at);
        EXPECT_EQ(b->direct, source == planar ? 1 : 0);
        h264_encoder_slice s;
        std::memset(&s, 0, sizeof(s));
        const int cells[][2] = {{0, 0}, {63, 0}, {85, 0}, {84, 47}, {85, 47}, {0, 47}, {40, 20}};
        for (const auto& cell : cells) {
            alignas(16) uint8_t luma[256];
            alignas(16) uint8_t chroma[128];
            videosurface_get_extended_mb(planar, cell[0], cell[1], luma, chroma);
            h264_encoder_input_frame_buffer_set_y_pointers(b, cell[0], cell[1], &s);
            h264_encoder_input_frame_buffer_set_uv_pointers(b, cell[0], cell[1], &s);
            for (int y = 0; y < 16; ++y) {
                ASSERT_EQ(std::memcmp(s.src_y + y * s.src_stride, luma + 16 * y, 16), 0)
                    << cell[0] << "," << cell[1] << " row " << y;
                EXPECT_EQ(reinterpret_cast<uintptr_t>(s.src_y + y * s.src_stride) & 15, 0u);
            }
            for (int y = 0; y < 8; ++y) {
                ASSERT_EQ(std::memcmp(s.src_u + y * s.src_chroma_stride, chroma + 16 * y, 8), 0)
                    << cell[0] << "," << cell[1] << " row " << y;
                ASSERT_EQ(std::memcmp(s.src_v + y * s.src_chroma_stride, chroma + 16 * y + 8, 8), 0)
                    << cell[0] << "," << cell[1] << " row " << y;
            }
        }
    }
    videosurface_destroy(planar);
    videosurface_destroy(packed);
}

TEST(H264EncoderSearch, PartitionsFromCachedSads)
{
    SearchRig rig(4, 4);
    struct Case
    {
        const char* name;
        uint16_t sads[2][4]; // two vectors' quadrant SADs (TL, TR, BL, BR)
        int type;
    } cases[] = {
        {"8x8", {{10, 900, 900, 10}, {900, 10, 10, 900}}, 4},
        {"8x16", {{10, 900, 10, 900}, {900, 10, 900, 10}}, 3},
        {"16x8", {{10, 10, 900, 900}, {900, 900, 10, 10}}, 2},
        {"16x16", {{10, 10, 10, 10}, {900, 900, 900, 900}}, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        rig.start(1, 1, 0, 0);
        for (int i = 0; i < 6; ++i) {
            h264_mv_candidate& e = rig.s.candidates[i];
            std::memcpy(e.sad, tc.sads[i == 1 ? 1 : 0], sizeof(e.sad));
            if (i > 1) {
                for (uint16_t& v : e.sad) {
                    v = 2000;
                }
            }
            e.mv = packMv(4 * i, 0);
        }
        rig.s.candidate_count = 6;
        rig.d.type = H264_MB_TYPE_P16x16;
        rig.d.mv = 0;
        rig.d.best_index = 0;
        int best = 0;
        for (uint16_t v : tc.sads[0]) {
            best += v;
        }
        rig.d.inter_cost = best;
        h264_encode_partition_search(&rig.s, &rig.d);
        EXPECT_EQ(rig.d.type, tc.type);
        if (tc.type != 1) {
            EXPECT_LT(rig.d.inter_cost, best);
            EXPECT_EQ(rig.d.inter_distortion, 10);
            EXPECT_EQ(rig.d.part_mv[1], packMv(4, 0)); // the second partition takes vector 1
        }
    }
}

TEST(H264EncoderSearch, VectorPredictorAgreesWithTheDecoder)
{
    // A field of three macroblock columns and two rows; the current macroblock is (1, 1).
    const int stride = 12;
    std::vector<int32_t> field(stride * 8, 0);
    int32_t* mb = field.data() + 4 * stride + 4;
    struct Shape
    {
        int x, y, w, h, shape;
    } shapes[] = {{0, 0, 4, 4, 0}, {0, 0, 4, 2, 2}, {0, 2, 4, 2, 2},
                  {0, 0, 2, 4, 4}, {2, 0, 2, 4, 4}, {0, 0, 2, 2, 0},
                  {2, 0, 2, 2, 0}, {0, 2, 2, 2, 0}, {2, 2, 2, 2, 0}};
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round) {
        for (int32_t& v : field) {
            int kind = static_cast<int>(rng() % 8);
            v = kind == 0 ? static_cast<int32_t>(H264_MV_INTRA)
                          : static_cast<int32_t>(packMv(static_cast<int>(rng() % 1024) - 512,
                                                        static_cast<int>(rng() % 512) - 256));
        }
        unsigned mask = rng() & 15;
        for (const Shape& p : shapes) {
            uint32_t ours =
                h264_encoder_get_mv_predictor(mb, stride, 0, p.x, p.y, p.w, p.shape, mask);
            uint32_t theirs = h264_get_mv_predictor(mb, stride, 0, p.x, p.y, p.w, p.h, mask);
            ASSERT_EQ(static_cast<int16_t>(ours & 0xFFFF), h264_mv_x(theirs))
                << round << " " << p.x << p.y << p.w << p.h << " mask " << mask;
            ASSERT_EQ(static_cast<int16_t>(ours >> 16), h264_mv_y(theirs))
                << round << " " << p.x << p.y << p.w << p.h << " mask " << mask;
        }
        // The macroblock's own entry point, as the slice coder calls it.
        uint32_t whole = h264_encoder_get_mv_predictor_16x16(mb, stride, mask);
        uint32_t theirs = h264_get_mv_predictor(mb, stride, 0, 0, 0, 4, 4, mask);
        ASSERT_EQ(static_cast<int16_t>(whole & 0xFFFF), h264_mv_x(theirs)) << round << " " << mask;
        ASSERT_EQ(static_cast<int16_t>(whole >> 16), h264_mv_y(theirs)) << round << " " << mask;
    }

    // The three cases by hand: nothing available; an 8x16 left partition whose left neighbour
    // has the reference; only the left neighbour available.
    std::fill(field.begin(), field.end(), static_cast<int32_t>(packMv(40, 8)));
    mb[-1] = static_cast<int32_t>(packMv(-12, 4));
    mb[3 * stride - 1] = static_cast<int32_t>(packMv(-12, 4));
    mb[-stride] = static_cast<int32_t>(packMv(100, 100));
    EXPECT_EQ(h264_encoder_get_mv_predictor(mb, stride, 0, 0, 0, 4, 0, 0), 0u);
    uint32_t a = (static_cast<uint32_t>(-12) & 0xFFFF) | (4u << 16);
    EXPECT_EQ(h264_encoder_get_mv_predictor(mb, stride, 0, 0, 0, 2, 4, 15), a);
    EXPECT_EQ(h264_encoder_get_mv_predictor(mb, stride, 0, 0, 0, 4, 0, H264_NB_LEFT), a);
}

// A CABAC writer over a two-macroblock P slice; the written bins are read back with the
// decoding engine.
struct CabacRig
{
    CabacRig()
    {
        std::memset(&frame, 0, sizeof(frame));
        frame.mb_width = 2;
        frame.mb_height = 1;
        std::memset(&info, 0, sizeof(info));
        records.assign(2, h264_cavlc_mb{0, 0});
        cabac_records.assign(2, h264_cabac_mb());
        info.records = records.data();
        info.cabac_records = cabac_records.data();
        frame.mb_info_mem = &info;
        std::memset(&s, 0, sizeof(s));
        s.frame = &frame;
        s.qp = s.last_qp = 26;
        s.cabac = &w;
        bs_wr_init(&s.bits, buffer, sizeof(buffer));
        h264_encoder_init_cabac_contexts(&w.mot, &w.tex, false, 26, 0);
        arienco_start_encoding(&w.eep, &s.bits);
        std::memset(storage, 0, sizeof(storage));
        d = reinterpret_cast<h264_mb_descriptor*>(storage);
    }
    // Finishes the slice and starts reading it.
    void read()
    {
        biari_encode_symbol_final(&w.eep, 1);
        arienco_done_encoding(&w.eep);
        bs_wr_flush(&s.bits);
        length = bs_wr_num_bits(&s.bits) / 8;
        h264_encoder_init_cabac_contexts(&mot, &tex, false, 26, 0);
        arideco_start_decoding(&dep, length + 4, buffer, 0, &position);
    }
    int bin(BiContextType* ctx) { return biari_decode_symbol(&dep, ctx); }
    // mb_skip_flag and the P mb_type bins; returns the type 1-4 (0 when skipped).
    int readHeader()
    {
        if (bin(&mot.mb_type_contexts[1][0])) {
            return 0;
        }
        EXPECT_EQ(bin(&mot.mb_type_contexts[1][4]), 0);
        if (!bin(&mot.mb_type_contexts[1][5])) {
            return bin(&mot.mb_type_contexts[1][6]) ? 4 : 1;
        }
        return bin(&mot.mb_type_contexts[1][7]) ? 2 : 3;
    }

    h264_encoder_frame frame;
    h264_encoder_frame_info info;
    std::vector<h264_cavlc_mb> records;
    std::vector<h264_cabac_mb> cabac_records;
    h264_encoder_slice s;
    h264_cabac_writer w;
    uint8_t buffer[4096];
    alignas(4) uint8_t storage[600];
    h264_mb_descriptor* d;
    MotionInfoContexts mot;
    TextureInfoContexts tex;
    DecodingEnvironment dep;
    int position = 0;
    int length = 0;
};

TEST(H264EncoderCabacWriter, MacroblockHeaders)
{
    // A skippable P_L0_16x16 with chroma words is coded, not skipped.
    {
        CabacRig rig;
        rig.d->type = H264_MB_TYPE_P16x16;
        rig.d->inter.part_count = 1;
        rig.d->inter.skippable = 1;
        rig.d->cbp = 1 << 4;
        rig.d->chroma_words = 1;
        rig.d->chroma_dc_words[0] = 1;
        const uint16_t chroma[1] = {h264_level_run_word(0, 1)};
        cabac_encode_functions[1](&rig.s, rig.d, chroma, true);
        EXPECT_EQ(rig.cabac_records[0].flags & 0x140, 0x100);
        rig.read();
        EXPECT_EQ(rig.readHeader(), 1);
    }
    // P_8x8: four sub_mb_type bins "1" (P_L0_8x8), then four pairs of zero differences.
    {
        CabacRig rig;
        rig.d->type = 4;
        rig.d->inter.part_count = 4;
        cabac_encode_functions[1](&rig.s, rig.d, nullptr, true);
        rig.read();
        EXPECT_EQ(rig.readHeader(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rig.bin(&rig.mot.b8_type_contexts[0][1]), 1) << i;
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(rig.bin(&rig.mot.mv_res_contexts[0][0]), 0);
            EXPECT_EQ(rig.bin(&rig.mot.mv_res_contexts[0][5]), 0);
        }
    }
    // mb_qp_delta of +26 folds to -26: 52 one bins after the first.
    {
        CabacRig rig;
        rig.s.last_qp = 4;
        rig.s.qp = 30;
        rig.d->type = H264_MB_TYPE_P16x16;
        rig.d->inter.part_count = 1;
        rig.d->cbp = 1;
        rig.d->block_words[0] = 1;
        rig.d->luma_words = 1;
        h264_descriptor_words(rig.d)[0] = h264_level_run_word(0, 1);
        cabac_encode_functions[1](&rig.s, rig.d, nullptr, true);
        EXPECT_EQ(rig.s.last_qp, 30);
        EXPECT_EQ(rig.s.last_qp_delta, -26);
        rig.read();
        EXPECT_EQ(rig.readHeader(), 1);
        rig.bin(&rig.mot.mv_res_contexts[0][0]);
        rig.bin(&rig.mot.mv_res_contexts[0][5]);
        EXPECT_EQ(rig.bin(&rig.tex.cbp_contexts[0][0]), 1);
        EXPECT_EQ(rig.bin(&rig.tex.cbp_contexts[0][0]), 0);
        EXPECT_EQ(rig.bin(&rig.tex.cbp_contexts[0][0]), 0);
        EXPECT_EQ(rig.bin(&rig.tex.cbp_contexts[0][3]), 0);
        EXPECT_EQ(rig.bin(&rig.tex.cbp_contexts[1][0]), 0);
        BiContextType* dqp = rig.tex.delta_qp_contexts;
        int k = 0;
        if (rig.bin(&dqp[0])) {
            k = 1;
            while (rig.bin(&dqp[k == 1 ? 2 : 3]) && k < 60) {
                ++k;
            }
        }
        EXPECT_EQ(k, 52);
    }
}

TEST(H264EncoderCabacWriter, Intra16x16WritesEverySixteenAcBlocks)
{
    // One coded 8x8 block: the pattern becomes 15 and all sixteen AC blocks are written, those
    // without words with coded_block_flag 0.
    CabacRig rig;
    rig.s.intra_slice = 1;
    h264_encoder_init_cabac_contexts(&rig.w.mot, &rig.w.tex, true, 26, 0);
    rig.d->type = H264_MB_TYPE_I16x16;
    rig.d->cbp = 1 << 2;
    rig.d->block_words[9] = 1;
    rig.d->luma_words = 1;
    h264_descriptor_words(rig.d)[0] = h264_level_run_word(2, -3);
    cabac_encode_functions[2](&rig.s, rig.d, nullptr, true);
    EXPECT_EQ(rig.cabac_records[0].cbp, 15);
    rig.read();
    h264_encoder_init_cabac_contexts(&rig.mot, &rig.tex, true, 26, 0);
    arideco_start_decoding(&rig.dep, rig.length + 4, rig.buffer, 0, &rig.position);
    BiContextType* t = rig.mot.mb_type_contexts[0];
    EXPECT_EQ(rig.bin(&t[0]), 1);               // not I_NxN
    EXPECT_EQ(biari_decode_final(&rig.dep), 0); // not PCM
    EXPECT_EQ(rig.bin(&t[4]), 1);               // luma pattern 15
    EXPECT_EQ(rig.bin(&t[5]), 0);               // no chroma
    EXPECT_EQ(rig.bin(&t[7]), 0);
    EXPECT_EQ(rig.bin(&t[8]), 0);                         // DC prediction... mode 0
    EXPECT_EQ(rig.bin(&rig.tex.cipr_contexts[0]), 0);     // chroma mode 0
    EXPECT_EQ(rig.bin(&rig.tex.delta_qp_contexts[0]), 0); // no QP change
    // DC block: coded_block_flag 0 (neighbours missing count as coded for intra: increment 3).
    EXPECT_EQ(rig.bin(&rig.tex.bcbp_contexts[0][3]), 0);
    int coded = 0;
    for (int k = 0; k < 16; ++k) {
        int q = k >> 2;
        int x = 2 * (q & 1) + (k & 1);
        int y = 2 * (q >> 1) + ((k >> 1) & 1);
        // Flags of the neighbours inside the macroblock are 0 but block 9's; outside: 1.
        auto inside = [&](int bx, int by) { return bx == 1 && by == 2 ? 1 : 0; };
        int a = x > 0 ? inside(x - 1, y) : 1;
        int b = y > 0 ? inside(x, y - 1) : 1;
        int flag = rig.bin(&rig.tex.bcbp_contexts[1][a + 2 * b]);
        EXPECT_EQ(flag, k == 9 ? 1 : 0) << k;
        if (flag) {
            ++coded;
            // Scan positions 1 and 2 insignificant, 3 the last; magnitude 3, negative.
            BiContextType* map = rig.tex.map_contexts[1];
            BiContextType* last = rig.tex.last_contexts[1];
            EXPECT_EQ(rig.bin(&map[1]), 0);
            EXPECT_EQ(rig.bin(&map[2]), 0);
            EXPECT_EQ(rig.bin(&map[3]), 1);
            EXPECT_EQ(rig.bin(&last[3]), 1);
            EXPECT_EQ(rig.bin(&rig.tex.one_contexts[1][1]), 1);
            EXPECT_EQ(unary_exp_golomb_level_decode(&rig.dep, &rig.tex.abs_contexts[1][0]), 1u);
            EXPECT_EQ(biari_decode_symbol_eq_prob(&rig.dep), 1);
        }
    }
    EXPECT_EQ(coded, 1);
}

} // namespace
