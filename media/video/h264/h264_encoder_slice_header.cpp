// The slice syntax around the macroblocks: the slice header, the entropy coding of a
// superblock's descriptors against the slice budget, the slice trailer, and the one-slice
// picture of skipped macroblocks that stands in for a dropped frame.
#include "media/video/h264/h264_encoder_slice.h"

#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_debug.h"

#include <emmintrin.h>

#include <cstdio>
#include <cstring>

void h264_encode_slice_header(h264_encoder_slice* s, int first_mb)
{
    h264_encoder* enc = s->encoder;
    bs_wr* w = &s->bits;
    bs_wr_write_ue(w, static_cast<unsigned>(first_mb));
    bs_wr_write_ue(w, s->intra_slice ? 7 : 5);
    bs_wr_write_ue(w, enc->param_set_id);
    bs_wr_write(w, static_cast<unsigned>(enc->frame_num) & ((1u << enc->log2_max_frame_num) - 1),
                enc->log2_max_frame_num);
    if (s->intra_slice) {
        bs_wr_write_ue(w, enc->uc ? static_cast<unsigned>(enc->idr_count) : 0);
    }
    if (enc->poc_type == 0) {
        int bits = enc->log2_max_poc_lsb_minus4 + 4;
        bs_wr_write(w, static_cast<unsigned>(enc->poc) & ((1u << bits) - 1), bits);
    }
    if (!s->intra_slice) {
        bs_wr_write(w, 0, 1); // num_ref_idx_active_override_flag
        bs_wr_write(w, 0, 1); // ref_pic_list_modification_flag_l0
    }
    if (!s->discardable) {
        if (s->intra_slice) {
            bs_wr_write(w, 0, 1); // no_output_of_prior_pics_flag
            bs_wr_write(w, 0, 1); // long_term_reference_flag
        } else {
            bs_wr_write(w, 0, 1); // adaptive_ref_pic_marking_mode_flag
        }
    }
    if (s->cabac && !s->intra_slice) {
        bs_wr_write_ue(w, 0); // cabac_init_idc
    }
    bs_wr_write_se(w, s->qp - 26);
    s->last_qp = s->qp;
    bool deblocked = s->frame->deblock != 0;
    bs_wr_write_ue(w, deblocked ? 0 : 1);
    if (deblocked) {
        bs_wr_write_se(w, s->filter_offset_a);
        bs_wr_write_se(w, s->filter_offset_b);
    }
    const h264_mb_writer_fn* fns = cavlc_encode_functions;
    if (s->cabac) {
        bs_wr_byte_align(w, 1); // cabac_alignment_one_bit
        h264_encoder_init_cabac_contexts(&s->cabac->mot, &s->cabac->tex, s->intra_slice != 0, s->qp,
                                         0);
        arienco_start_encoding(&s->cabac->eep, w);
        fns = cabac_encode_functions;
    }
    s->write_skip = fns[0];
    s->write_inter = fns[1];
    s->write_i16 = fns[2];
    s->write_i4 = fns[3];
}

namespace {

int headerSliceBits(const h264_encoder_slice* s)
{
    return s->cabac ? h264_cabac_writer_bits(s->cabac) : bs_wr_num_bits(&s->bits);
}

// The arithmetic coder's state and contexts (some 600 bytes) copied by whole vectors: saved for
// every macroblock, the plain struct copy became a string move whose start-up cost more than
// the copy itself (and so would this loop, were it not kept from becoming a memcpy).
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void
headerCopyCabac(h264_cabac_writer* to, const h264_cabac_writer* from)
{
    const size_t size = sizeof(h264_cabac_writer);
    auto* dst = reinterpret_cast<uint8_t*>(to);
    const auto* src = reinterpret_cast<const uint8_t*>(from);
    size_t i = 0;
#pragma GCC unroll 64
    for (; i + 16 <= size; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    }
    std::memcpy(dst + i, src + i, size - i);
}

} // namespace

int h264_encoder_flush_descriptors(h264_encoder_slice* s, bool row_end)
{
    (void)row_end; // the picture is deblocked as a whole when it ends
    if (s->descriptor_mem_luma_used == 0) {
        return 0;
    }
    zv_media_assertf(s->descriptor_mem_luma_used < s->descriptor_mem_luma_total,
                     "slice->descriptor_mem_luma_used<slice->descriptor_mem_luma_total");
    h264_encoder* enc = s->encoder;
    h264_encoder_frame* f = s->frame;
    const int total = f->mb_width * f->mb_height;
    uint8_t* p = s->descriptor_mem_luma;
    uint8_t* end = p + s->descriptor_mem_luma_used;
    const uint16_t* chroma = reinterpret_cast<const uint16_t*>(s->descriptor_mem_chroma);
    auto* first = reinterpret_cast<h264_mb_descriptor*>(p);
    const int first_mb_x = first->mb_x;
    const int first_mb_y = first->mb_y;
    // The slice's first macroblock (first superblock with tip_slice_mbs) is written whatever
    // the budget says, so that every slice codes something.
    const bool opens_slice = first_mb_y * f->mb_width + first_mb_x == s->first_mb;
    h264_cabac_writer saved_cabac;
    int n = 0;
    while (p < end) {
        auto* d = reinterpret_cast<h264_mb_descriptor*>(p);
        bs_wr saved = s->bits;
        uint16_t saved_skip_run = s->skip_run;
        uint8_t saved_last_qp = s->last_qp;
        int8_t saved_last_qp_delta = s->last_qp_delta;
        if (s->cabac) {
            headerCopyCabac(&saved_cabac, s->cabac);
        }
        int bits = headerSliceBits(s);
        int addr = d->mb_y * f->mb_width + d->mb_x;
        bool keep = s->tip_slice_mbs ? opens_slice : addr == s->first_mb;
        bool last = addr == total - 1;
        int reserve = s->cabac ? static_cast<int>(2.2f * enc->max_mb_bits) + 12
                               : static_cast<int>(enc->max_mb_bits);
        if (!s->tip_slice_mbs && !keep && s->max_slice_bits < bits + reserve) {
            s->slice_full = 1;
            break;
        }
        if (s->cabac && addr != s->first_mb) {
            // end_of_slice_flag of the previous macroblock: this one is being written.
            biari_encode_symbol_final(&s->cabac->eep, 0);
        }
        switch (d->type) {
        case 1:
        case 2:
        case 3:
        case 4:
            s->write_inter(s, d, chroma, last);
            break;
        case H264_MB_TYPE_I16x16:
            s->write_i16(s, d, chroma, last);
            break;
        case H264_MB_TYPE_I4x4:
            s->write_i4(s, d, chroma, last);
            break;
        case 0:
            zv_media_assertf(0, "0");
            break;
        default:
            zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_INFO,
                          "h264 enc weird type %d x=%d y=%d\n", d->type, d->mb_x, d->mb_y);
            zv_media_assertf(0, "0");
        }
        int after = headerSliceBits(s);
        if (!keep && after + 12 > s->max_slice_bits) {
            dbgout("h264 enc flush rewind", static_cast<uint32_t>(after),
                   static_cast<uint32_t>(s->max_slice_bits), s->tip_slice_mbs,
                   static_cast<uint32_t>(n));
            // The whole coder state goes back, the arithmetic coder's included, so the slice
            // ends cleanly before this macroblock.
            s->bits = saved;
            s->skip_run = saved_skip_run;
            s->last_qp = saved_last_qp;
            s->last_qp_delta = saved_last_qp_delta;
            if (s->cabac) {
                headerCopyCabac(s->cabac, &saved_cabac);
            }
            s->slice_full = 1;
            if (s->tip_slice_mbs) {
                zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_INFO, "H.264 enc rewind %d\n",
                              s->max_slice_bits);
                n = 0;
            }
            break;
        }
        zv_media_assertf(d->mb_y == first_mb_y, "base->mb_y==first_mb_y");
        zv_media_assertf(d->mb_x == first_mb_x + n, "base->mb_x==first_mb_x+n");
        if (after - bits > enc->max_mb_bits) {
            enc->max_mb_bits = static_cast<float>(after - bits);
        }
        p += h264_descriptor_size(d);
        chroma += d->chroma_words;
        ++n;
        if (last) {
            s->slice_full = 1;
            break;
        }
    }
    bool remaining = p < end;
    s->descriptor_mem_luma_used = 0;
    s->descriptor_mem_chroma_used = 0;
    return remaining ? n : -1;
}

void h264_encode_slice_end(h264_encoder_slice* s)
{
    bs_wr* w = &s->bits;
    if (s->cabac) {
        biari_encode_symbol_final(&s->cabac->eep, 1);
        arienco_done_encoding(&s->cabac->eep);
        return;
    }
    if (s->skip_run) {
        bs_wr_write_ue(w, s->skip_run);
        s->skip_run = 0;
    }
    bs_wr_write(w, 1, 1);
    bs_wr_byte_align(w, 0);
}

void h264_encode_skip_frame(h264_encoder* enc)
{
    uint8_t buffer[1024];
    bs_wr w;
    bs_wr_init(&w, buffer, sizeof(buffer));
    bs_wr_write_ue(&w, 0);
    bs_wr_write_ue(&w, 5);
    bs_wr_write_ue(&w, enc->param_set_id);
    bs_wr_write(&w, static_cast<unsigned>(enc->frame_num) & ((1u << enc->log2_max_frame_num) - 1),
                enc->log2_max_frame_num);
    bs_wr_write(&w, 0, 1); // num_ref_idx_active_override_flag
    bs_wr_write(&w, 0, 1); // ref_pic_list_modification_flag_l0
    if (enc->cabac) {
        bs_wr_write_ue(&w, 0); // cabac_init_idc
    }
    bs_wr_write_se(&w, 0);
    bs_wr_write_ue(&w, 1); // no deblocking
    int mbs = (enc->aligned_width / 16) * (enc->aligned_height / 16);
    if (enc->cabac) {
        bs_wr_byte_align(&w, 1);
        h264_cabac_writer cw;
        h264_encoder_init_cabac_contexts(&cw.mot, &cw.tex, false, 26, 0);
        arienco_start_encoding(&cw.eep, &w);
        for (int i = 0; i < mbs; ++i) {
            biari_encode_symbol(&cw.eep, 1, &cw.mot.mb_type_contexts[1][0]);
            biari_encode_symbol_final(&cw.eep, i == mbs - 1 ? 1 : 0);
        }
        arienco_done_encoding(&cw.eep);
    } else {
        bs_wr_write_ue(&w, static_cast<unsigned>(mbs));
        bs_wr_write(&w, 1, 1);
        bs_wr_byte_align(&w, 0);
    }
    h264_encoder_output_slice(enc, 0x01, &w, true, true, nullptr);
}
