// H.261 encoder and decoder wrappers over the image library's sample codec (RFC 4587 payloads).
#include "media/video/h261_h263/ipp_h261.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/bitbuffer/bitbuffer.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/scale/scale.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>
#include <new>

namespace {

// A YUV420 surface used as the sample codec's packed frame memory.
videosurface* h261Frame(media_environment* env, int width, int height)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    zv_media_assertf(s != nullptr, "h261 frame");
    videosurface_set_source_creation_time(s, ipp_codec_clock(env));
    return s;
}

// The picture the encoder codes: a new reference to a QCIF or CIF YUV420 surface.
videosurface* h261Input(videosurface* surf)
{
    int w = 0;
    int h = 0;
    ipp_h261_encoder_size(surf->width, surf->height, &w, &h);
    videosurface* s = nullptr;
    if (surf->width == w && surf->height == h) {
        s = videosurface_reference(surf);
    } else {
        s = videosurface_scale(surf, w, h);
    }
    if (s != nullptr && s->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        videosurface* c = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
        videosurface_destroy(s);
        s = c;
    }
    if (s != nullptr) {
        videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    }
    return s;
}

void h261Reinit(ipp_h261_encoder* enc, int width, int height, int interval)
{
    ipp_codec_release_frames(enc->frames);
    enc->params.width = width;
    enc->params.height = height;
    enc->params.frame_interval = interval;
    enc->interval_in_use = interval;
    enc->sample->Close();
    int sts = enc->sample->Init(&enc->params);
    zv_media_assertf(sts == 0, "h261 encoder init %dx%d", width, height);
    enc->reinit = 0;
    for (int i = 0; i < 2; ++i) {
        zv_media_assertf(enc->frames[i] == nullptr, "enc->frames[i]==0");
        videosurface* f = h261Frame(enc->node.environment, width, height);
        enc->frames[i] = f;
        enc->sample->SetFrame(i, f->y, f->u, f->u + width * height / 4, width, width / 2);
    }
}

void h261SendPiece(ipp_h261_encoder* enc, const uint8_t* data, int s, int e, int gobn, bool marker)
{
    int max_payload = rtp_packet_max_allowed_payload_length(enc->node.builder);
    int first = s / 8;
    int count = (e + 7) / 8 - first;
    if (count <= 0 || 4 + count > max_payload) {
        return;
    }
    rtp_packet_builder_set_timestamp(enc->node.builder, enc->rtp_timestamp, enc->ntp_time);
    uint8_t* p = rtp_packet_data(enc->node.builder, 4 + count);
    int sbit = s % 8;
    int ebit = (8 - e % 8) % 8;
    // SBIT, EBIT, I = 0, V = 1; GOBN; MBAP, QUANT, HMVD and VMVD 0.
    p[0] = static_cast<uint8_t>(sbit << 5 | ebit << 2 | 1);
    p[1] = static_cast<uint8_t>(gobn << 4);
    p[2] = 0;
    p[3] = 0;
    std::memcpy(p + 4, data + first, static_cast<size_t>(count));
    rtp_packet_bytes_written(enc->node.builder, 4 + count);
    rtp_packet_end(enc->node.builder, marker, true, nullptr, 0);
}

void h261DecodeFrame(ipp_h261_decoder* dec, const uint8_t* data, int length)
{
    if (length < 4) {
        ipp_decoder_report(&dec->params, nullptr, 0, true, false, false);
        return;
    }
    ipp_h261_decoder_state* st = &dec->state;
    st->input = data;
    st->input_length = length;
    if (initDecoder(st) != 0 || getPictureHeader(st) != 0) {
        ipp_decoder_report(&dec->params, nullptr, 98, true, false, false);
        return;
    }
    int w = st->width;
    int h = st->height;
    if (w < 32 || w > 704 || h < 32 || h > 576 || w % 16 != 0 || h % 16 != 0) {
        ipp_decoder_report(&dec->params, nullptr, 21, true, false, false);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        videosurface* f = dec->frames[i];
        if (f == nullptr || f->width != w || f->height != h) {
            videosurface_safe_destroy(&dec->frames[i], false);
            dec->frames[i] = h261Frame(dec->params.environment, w, h);
        }
    }
    videosurface* cur = dec->frames[0];
    videosurface* prev = dec->frames[1];
    st->cur_y = cur->y;
    st->cur_u = cur->u;
    st->cur_v = cur->u + w * h / 4;
    st->prev_y = prev->y;
    st->prev_u = prev->u;
    st->prev_v = prev->u + w * h / 4;
    video_decoder_error_t error = getPicture(st) != 0 ? 100 : 0;
    unsigned long long sample_time = dec->sample_time;
    unsigned int ssrc = dec->ssrc;
    videosurface* pic = videosurface_create_from_raw(w, h, st->cur_y, st->cur_u, st->cur_v, w,
                                                     w / 2, w / 2, &sample_time, &ssrc);
    zv_media_assertf(pic != nullptr, "h261 picture");
    videosurface_set_source_creation_time(pic, ipp_codec_clock(dec->params.environment));
    if (dec->params.node_sets_one == 0) {
        dec->sample_time += 3003;
    }
    videosurface_destroy(prev);
    dec->frames[1] = cur;
    dec->frames[0] = h261Frame(dec->params.environment, w, h);
    bool key = st->indicator == 0;
    if (key) {
        pic->metadata.flags |= 0x8;
    }
    bool show = false;
    if (error == 0 && key) {
        dec->key_frame_seen = 1;
        show = dec->calls != 0;
    } else {
        show = dec->key_frame_seen && dec->calls != 0;
    }
    ipp_decoder_report(&dec->params, show ? pic : nullptr, error, false, error == 0 && key, key);
    ++dec->calls;
    videosurface_destroy(pic);
}

} // namespace

const video_encoder_fns ipp_h261_encoder_fns = {ipp_h261_encoder_create,
                                                ipp_h261_encoder_destroy,
                                                ipp_h261_encoder_encode,
                                                ipp_h261_encoder_ratecontrol,
                                                ipp_h261_encoder_control,
                                                ipp_h261_encoder_zv_media_control,
                                                nullptr,
                                                nullptr};

const video_decoder_fns ipp_h261_decoder_fns = {ipp_h261_decoder_create, ipp_h261_decoder_destroy,
                                                ipp_h261_decoder_decode, nullptr};

void ipp_h261_encoder_size(int width, int height, int* coded_width, int* coded_height)
{
    if ((width == 176 && height == 144) || (width == 352 && height == 288)) {
        *coded_width = width;
        *coded_height = height;
    } else if (width * height < H261_CIF_AREA) {
        *coded_width = 176;
        *coded_height = 144;
    } else {
        *coded_width = 352;
        *coded_height = 288;
    }
}

void* ipp_h261_encoder_create(video_encoder_parameters* params)
{
    auto* enc = static_cast<ipp_h261_encoder*>(zv_ipp_calloc(sizeof(ipp_h261_encoder), "ipp h261"));
    if (enc == nullptr) {
        return nullptr;
    }
    enc->params.width = 352;
    enc->params.height = 288;
    enc->params.intra_qp = 7;
    enc->params.inter_qp = 7;
    enc->params.intra_period = 9000;
    enc->params.search_range_x = 15;
    enc->params.search_range_y = 15;
    enc->params.search_mode = 1;
    enc->params.frame_interval = 1;
    enc->params.bitstream = enc->bitstream;
    enc->params.buffer_size = H261_ENC_MAX_FRAME_SIZE_BYTES;
    enc->params.rate_control = 1;
    enc->params.bit_rate = 320000;
    ipp_encoder_node_init(&enc->node, params);
    enc->interval_in_use = 1;
    void* mem = zv_ipp_malloc(sizeof(ippVideoEncoderH261), "ipp h261 (2)");
    enc->sample = new (mem) ippVideoEncoderH261();
    if (enc->sample->Init(&enc->params) != 0) {
        ipp_h261_encoder_destroy(enc);
        return nullptr;
    }
    return enc;
}

void ipp_h261_encoder_destroy(void* codec)
{
    auto* enc = static_cast<ipp_h261_encoder*>(codec);
    if (enc == nullptr) {
        return;
    }
    if (enc->sample != nullptr) {
        enc->sample->~ippVideoEncoderH261();
        zv_ipp_free(enc->sample);
    }
    ipp_codec_release_frames(enc->frames);
    zv_ipp_free(enc);
}

void ipp_h261_encoder_encode(void* codec, video_encoder_input* input)
{
    auto* enc = static_cast<ipp_h261_encoder*>(codec);
    videosurface* surf_orig = input->surface;
    if (surf_orig == nullptr) {
        return;
    }
    zv_media_assertf(surf_orig->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 ||
                         surf_orig->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU,
                     "surf_orig->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420 || "
                     "surf_orig->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU");
    videosurface* surf = h261Input(surf_orig);
    if (surf == nullptr) {
        return;
    }
    enc->rtp_timestamp = static_cast<uint32_t>(surf->metadata.sample_time);
    enc->ntp_time = surf->metadata.ntp_time;
    int w = surf->width;
    int h = surf->height;
    // The coded picture continues the previous one's last byte at its bit position.
    enc->bitstream[0] = enc->carry_byte;
    enc->sample->SetBitstream(enc->bitstream, enc->carry_bits, H261_ENC_MAX_FRAME_SIZE_BYTES);
    int interval = static_cast<int>(surf->metadata.choice_values[0] / 3000) *
                   surf->metadata.choice_value_extra;
    if (interval == 0) {
        interval = 1;
    }
    if (enc->frames[0] == nullptr || enc->frames[0]->width != w || enc->frames[0]->height != h ||
        interval != enc->interval_in_use || enc->reinit) {
        h261Reinit(enc, w, h, interval);
    }
    Ipp8u* y = nullptr;
    Ipp8u* u = nullptr;
    Ipp8u* v = nullptr;
    int step_l = 0;
    int step_c = 0;
    zv_media_assertf(enc->sample->GetCurrentFrameInfo(&y, &u, &v, &step_l, &step_c) == 0,
                     "h261 frame info");
    ippiCopy_8u_C1R(surf->y, surf->stride_y, y, step_l, IppiSize{w, h});
    ippiCopy_8u_C1R(surf->u, surf->stride_uv, u, step_c, IppiSize{w / 2, h / 2});
    ippiCopy_8u_C1R(surf->v, surf->stride_uv, v, step_c, IppiSize{w / 2, h / 2});
    int sts = enc->sample->EncodeFrame();
    int bytes = static_cast<int>(enc->sample->m_bs.current - enc->sample->m_bs.start);
    zv_media_assertf(bytes <= H261_ENC_MAX_FRAME_SIZE_BYTES + H261_ENC_BUFFER_HEADROOM,
                     "bytes_encoded<=H261_ENC_MAX_FRAME_SIZE_BYTES+H261_ENC_BUFFER_HEADROOM");
    if (sts == H261_STS_ERR_BUFOVER || bytes >= H261_ENC_MAX_FRAME_SIZE_BYTES || bytes <= 0) {
        // Too large for a picture: dropped, and the next one is coded intra.
        enc->sample->m_intra_request = true;
        videosurface_destroy(surf);
        return;
    }
    if (enc->node.builder != nullptr) {
        int gobs = w * h / 8448;
        zv_media_assertf(gobs > 0 && gobs <= 12, "num_gobs>0 && num_gobs<=12");
        int table[13];
        int found = enc->sample->m_gob_count;
        if (found > gobs) {
            found = gobs;
        }
        for (int k = 0; k < found; ++k) {
            table[k] = enc->sample->m_gob_starts[k];
        }
        table[found] = enc->sample->m_gob_starts[enc->sample->m_gob_count];
        table[0] = enc->carry_bits;
        ipp_h261_packetise(enc, enc->bitstream, table, found);
        enc->carry_byte = enc->bitstream[bytes - 1];
        enc->carry_bits = static_cast<uint8_t>(table[found] % 8);
    } else {
        ipp_encoder_node_output(&enc->node, enc->bitstream, bytes);
    }
    videosurface_destroy(surf);
}

void ipp_h261_packetise(ipp_h261_encoder* enc, const uint8_t* data, const int* gob_starts, int gobs)
{
    int capacity = rtp_packet_max_allowed_payload_length(enc->node.builder) - 6;
    if (capacity <= 0) {
        return;
    }
    int l = 0;
    while (l < gobs) {
        int n = 1;
        while (l + n < gobs && gob_starts[l + n + 1] / 8 - gob_starts[l] / 8 <= capacity) {
            ++n;
        }
        int end = gob_starts[l + n];
        for (int s = gob_starts[l]; s < end;) {
            int e = end - s > capacity * 8 ? s + capacity * 8 : end;
            bool group_start = s == gob_starts[l];
            h261SendPiece(enc, data, s, e, group_start ? 0 : l, l + n == gobs && e == end);
            s = e;
        }
        l += n;
    }
}

void ipp_h261_encoder_ratecontrol(void* codec, video_encoder_ratecontrol_parameters* rc)
{
    auto* enc = static_cast<ipp_h261_encoder*>(codec);
    if (rc->bitrate != 0) {
        if (!enc->params.rate_control || enc->params.bit_rate != static_cast<int>(rc->bitrate)) {
            enc->reinit = 1;
        }
        enc->params.rate_control = 1;
        enc->params.bit_rate = rc->bitrate;
    } else if (rc->fixed_qp != 0) {
        int qp = static_cast<int>(rc->fixed_qp);
        if (enc->params.rate_control || enc->params.intra_qp != qp || enc->params.inter_qp != qp) {
            enc->reinit = 1;
        }
        enc->params.rate_control = 0;
        enc->params.intra_qp = qp;
        enc->params.inter_qp = qp;
    }
}

void ipp_h261_encoder_control(void* codec, video_encoder_control_parameters* control)
{
    auto* enc = static_cast<ipp_h261_encoder*>(codec);
    if (control->key_frame_request) {
        enc->sample->m_intra_request = true;
    }
}

void ipp_h261_encoder_zv_media_control(void*, const uint8_t*, int) {}

void* ipp_h261_decoder_create(const video_decoder_parameters* params)
{
    auto* dec = static_cast<ipp_h261_decoder*>(zv_ipp_calloc(sizeof(ipp_h261_decoder), "ipp_h261"));
    if (dec == nullptr) {
        return nullptr;
    }
    dec->params = *params;
    dec->bits = bitbuffer_create(H261_DEC_BITBUFFER_BYTES);
    return dec;
}

void ipp_h261_decoder_destroy(void* codec)
{
    auto* dec = static_cast<ipp_h261_decoder*>(codec);
    if (dec == nullptr) {
        return;
    }
    freeDecoder(&dec->state);
    bitbuffer_destroy(dec->bits);
    ipp_codec_release_frames(dec->frames);
    zv_ipp_free(dec);
}

void ipp_h261_decoder_decode(void* codec, const video_decoder_input* input)
{
    auto* dec = static_cast<ipp_h261_decoder*>(codec);
    rtp_packet* pkt = input->packet;
    if (pkt == nullptr) {
        h261DecodeFrame(dec, input->bytes, input->length);
        return;
    }
    int header = pkt->header_length;
    int total = pkt->length;
    if (total <= header + 2) {
        return;
    }
    dec->sample_time = pkt->x_timestamp ? pkt->x_timestamp : pkt->timestamp;
    dec->ssrc = pkt->ssrc;
    uint8_t first = pkt->data[header];
    int start = 8 * header + 32 + (first >> 5);
    int end = 8 * total - ((first >> 2) & 7);
    if (start >= end) {
        ipp_decoder_report(&dec->params, nullptr, 20, true, false, false);
        return;
    }
    bitbuffer_add(dec->bits, pkt->data, start, end);
    if (pkt->flags & RTP_PACKET_MARKER) {
        int length = bitbuffer_get_length(dec->bits);
        static const uint8_t zeros[4] = {0, 0, 0, 0};
        bitbuffer_add(dec->bits, zeros, 0, 32);
        h261DecodeFrame(dec, bitbuffer_get_start(dec->bits), length);
        bitbuffer_reset(dec->bits);
    }
}
