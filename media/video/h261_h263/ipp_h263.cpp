// H.263 encoder and decoder wrappers over the image library's sample codec (RFC 2190 and
// RFC 4629 payloads).
#include "media/video/h261_h263/ipp_h263.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/bitbuffer/bitbuffer.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/scale/scale.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const int H263_RFC2190_PT = 34;

int h263PayloadType(ipp_h263_encoder* enc)
{
    return enc->node.builder != nullptr
               ? static_cast<int>(rtp_packet_builder_get_payload_type(enc->node.builder))
               : -1;
}

// Buffer size for a picture of this many samples.
int h263BufferSize(int area)
{
    if (area <= 25344) {
        return 8192;
    }
    if (area <= 101376) {
        return 32768;
    }
    if (area <= 405504) {
        return 65536;
    }
    return 131072;
}

void h263Reinit(ipp_h263_encoder* enc, videosurface* surf, int payload_type, int product)
{
    int w = surf->width;
    int h = surf->height;
    zv_media_assertf(w > 16 && h > 16, "(surf->width>16)&&(surf->height>16)");
    enc->sample->Close();
    enc->params.width = w;
    enc->params.height = h;
    enc->params.par_width = static_cast<int>(surf->metadata.par.num);
    enc->params.par_height = static_cast<int>(surf->metadata.par.den);
    enc->params.rfc2190 = payload_type == H263_RFC2190_PT ? 1 : 0;
    enc->params.time_increment = product < 1000 ? 1001 : (product / 1000) * 1001;
    enc->frame_duration_code = product;
    enc->intra_next = 1;
    enc->frames_coded = 0;
    ipp_codec_release_frames(enc->frames);
    if (enc->sample->Init(&enc->params) != 0) {
        return;
    }
    int fw = w + 32;
    int fh = h + 32;
    for (int i = 0; i < 2; ++i) {
        videosurface* f = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, fw, fh, 0);
        zv_media_assertf(f != nullptr, "h263 frame");
        videosurface_clear(f);
        videosurface_set_source_creation_time(f, ipp_codec_clock(enc->node.environment));
        enc->frames[i] = f;
        enc->sample->SetFrame(i, f->y, f->u, f->u + fw * fh / 4, fw, fw / 2);
    }
}

void h263DispatchPacket(ipp_h263_encoder* enc, const uint8_t* data, int s, int e, bool at_gob,
                        bool marker, int room, int payload_type)
{
    int length = (e + 7) / 8 - s / 8;
    if (length < 0 || length + 2 >= room) {
        return;
    }
    const uint8_t* src = data + s / 8;
    int sbit = s % 8;
    int ebit = (8 - e % 8) % 8;
    int inter = enc->intra_now ? 0 : 1;
    uint8_t header[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int header_length = 0;
    if (payload_type == H263_RFC2190_PT && at_gob) {
        // Mode A: F = 0, P = 0, SBIT, EBIT, SRC, I; U, S, A, R, DBQ, TRB, TR 0.
        header[0] = static_cast<uint8_t>(sbit << 3 | ebit);
        header[1] = static_cast<uint8_t>(enc->source_format << 5 | inter << 4);
        header_length = 4;
    } else if (payload_type == H263_RFC2190_PT) {
        // Mode B: F = 1, P = 0, SBIT, EBIT, SRC; QUANT, GOBN, MBA 0; I; the rest 0.
        header[0] = static_cast<uint8_t>(0x80 | sbit << 3 | ebit);
        header[1] = static_cast<uint8_t>(enc->source_format << 5);
        header[4] = static_cast<uint8_t>(inter << 7);
        header_length = 8;
    } else {
        // RFC 4629: P when the two zero bytes of the start code are left out; V, PLEN, PEBIT 0.
        bool p = at_gob && length >= 3 && src[0] == 0 && src[1] == 0;
        if (p) {
            src += 2;
            length -= 2;
        }
        header[0] = p ? 0x04 : 0;
        header_length = 2;
    }
    rtp_packet_builder_set_timestamp(enc->node.builder, enc->rtp_timestamp, enc->ntp_time);
    uint8_t* out = rtp_packet_data(enc->node.builder, header_length + length);
    std::memcpy(out, header, static_cast<size_t>(header_length));
    if (length > 0) {
        std::memcpy(out + header_length, src, static_cast<size_t>(length));
    }
    rtp_packet_bytes_written(enc->node.builder, header_length + length);
    rtp_packet_end(enc->node.builder, marker, true, nullptr, 0);
}

bool h263Supported(const h263_picture_header& h)
{
    return h.width >= 32 && h.width <= 1920 && h.height >= 32 && h.height <= 1280 &&
           h.width % 8 == 0 && h.height % 8 == 0 && !h.unrestricted_mv && !h.syntax_arithmetic &&
           !h.advanced_prediction && !h.pb_frames && !h.ref_pic_selection &&
           !h.independent_segments && !h.ref_pic_resampling && !h.reduced_resolution &&
           (h.picture_coding_type == H263_PIC_TYPE_I || h.picture_coding_type == H263_PIC_TYPE_P);
}

void h263CheckMarker(ipp_h263_decoder* dec)
{
    zv_media_assertf(dec->marker == MARKER_VAL, "dec->marker==MARKER_VAL");
}

} // namespace

const video_encoder_fns ipp_h263_encoder_fns = {ipp_h263_encoder_create,
                                                ipp_h263_encoder_destroy,
                                                ipp_h263_encoder_encode,
                                                ipp_h263_encoder_ratecontrol,
                                                ipp_h263_encoder_control,
                                                ipp_h263_encoder_zv_media_control,
                                                nullptr,
                                                nullptr};

const video_decoder_fns ipp_h263_decoder_fns = {ipp_h263_decoder_create, ipp_h263_decoder_destroy,
                                                ipp_h263_decoder_decode, nullptr};

void* ipp_h263_encoder_create(video_encoder_parameters* params)
{
    auto* enc =
        static_cast<ipp_h263_encoder*>(zv_ipp_calloc(sizeof(ipp_h263_encoder), "ipp h263 enc"));
    if (enc == nullptr) {
        return nullptr;
    }
    enc->params.width = 352;
    enc->params.height = 288;
    enc->params.time_resolution = 30000;
    enc->params.time_increment = 1001;
    enc->params.intra_period = 9000;
    enc->params.search_range_x = 15;
    enc->params.search_range_y = 15;
    enc->params.options[0] = 1;
    enc->params.options[1] = 2;
    enc->params.options[2] = 0;
    enc->params.option_wide = 1;
    enc->params.options_tail[0] = 1;
    enc->params.options_tail[1] = 1;
    enc->params.par_width = 12;
    enc->params.par_height = 11;
    ipp_encoder_node_init(&enc->node, params);
    enc->params.rfc2190 = h263PayloadType(enc) == H263_RFC2190_PT ? 1 : 0;
    enc->bitstream = static_cast<uint8_t*>(zv_ipp_malloc(H263_ENC_BITSTREAM_BYTES, "ipp"));
    enc->params.bitstream = enc->bitstream;
    enc->params.buffer_size = H263_ENC_BITSTREAM_BYTES;
    enc->frame_duration_code = 3003;
    enc->bit_rate = 384000.0f;
    enc->bucket = 25600.0f;
    enc->bucket_target = 25600.0f;
    enc->bucket_cap = 48000.0f;
    enc->frame_period = 0.04f;
    enc->intra_coefficient = 0.04f;
    enc->inter_coefficient = 0.04f;
    enc->last_quantiser = 16;
    void* mem = zv_ipp_malloc(sizeof(ippVideoEncoderH263), "ipp h263 enc(2)");
    enc->sample = new (mem) ippVideoEncoderH263();
    if (enc->bitstream == nullptr || enc->sample->Init(&enc->params) != 0) {
        ipp_h263_encoder_destroy(enc);
        return nullptr;
    }
    return enc;
}

void ipp_h263_encoder_destroy(void* codec)
{
    auto* enc = static_cast<ipp_h263_encoder*>(codec);
    if (enc == nullptr) {
        return;
    }
    if (enc->sample != nullptr) {
        enc->sample->~ippVideoEncoderH263();
        zv_ipp_free(enc->sample);
    }
    ipp_codec_release_frames(enc->frames);
    zv_ipp_free(enc->bitstream);
    zv_ipp_free(enc);
}

void ipp_h263_encoder_size(ipp_h263_encoder* enc, int payload_type, int width, int height,
                           int* coded_width, int* coded_height, int* source_format)
{
    *source_format = 0;
    if (payload_type == H263_RFC2190_PT) {
        int src = 2;
        if (width >= 704 && height >= 576) {
            src = 4;
        } else if (width >= 352 && height >= 288) {
            src = 3;
        }
        static const int sizes[5][2] = {{0, 0}, {0, 0}, {176, 144}, {352, 288}, {704, 576}};
        *coded_width = sizes[src][0];
        *coded_height = sizes[src][1];
        *source_format = src;
        return;
    }
    if (enc->downscale_countdown <= 0) {
        *coded_width = (width + 15) & ~15;
        *coded_height = (height + 15) & ~15;
        return;
    }
    if (enc->downscale_level == 1) {
        *coded_width = 1024;
        *coded_height = 768;
    } else if (enc->downscale_level == 2) {
        *coded_width = 704;
        *coded_height = 576;
    } else {
        *coded_width = 352;
        *coded_height = 288;
    }
    if (--enc->downscale_countdown == 0) {
        int level = enc->downscale_level--;
        if (level != 1) {
            enc->downscale_countdown = H263_DOWNSCALE_PICTURES;
        }
    }
}

bool ipp_h263_ratecontrol_choose(ipp_h263_encoder* enc, uint64_t sample_time, int width, int height,
                                 int* quantiser)
{
    float dt = static_cast<float>(sample_time - enc->previous_sample_time) / 90000.0f;
    enc->previous_sample_time = sample_time;
    if (enc->frames_coded == 0 || dt > 1.0f) {
        dt = 0.07f;
    }
    enc->frame_period += (dt - enc->frame_period) * 0.1f;
    enc->intra_now = enc->intra_next;
    if (enc->fixed_qp != 0) {
        *quantiser = enc->fixed_qp;
        return true;
    }
    enc->bucket += dt * enc->bit_rate;
    if (enc->bucket < 0.0f) {
        return false;
    }
    float budget = enc->frame_period * enc->bit_rate;
    float target = std::max(0.25f * budget, budget + (enc->bucket - enc->bucket_target) * 0.5f);
    float coefficient = enc->intra_now ? enc->intra_coefficient : enc->inter_coefficient;
    float q = static_cast<float>(width) * height * coefficient / std::min(4.0f * budget, target);
    q = std::min(31.0f, std::max(2.0f, q));
    int last = enc->last_quantiser;
    *quantiser = static_cast<int>(std::max(static_cast<float>(last - last / 8 - 1), q));
    return true;
}

void ipp_h263_ratecontrol_update(ipp_h263_encoder* enc, int bytes, int quantiser, int width,
                                 int height)
{
    float* coefficient = enc->intra_now ? &enc->intra_coefficient : &enc->inter_coefficient;
    float bits = 8.0f * static_cast<float>(bytes);
    *coefficient += (quantiser * bits / (static_cast<float>(width) * height) - *coefficient) * 0.1f;
    enc->bucket = std::min(enc->bucket - bits, enc->bucket_cap);
    enc->last_quantiser = quantiser;
}

void ipp_h263_encoder_encode(void* codec, video_encoder_input* input)
{
    auto* enc = static_cast<ipp_h263_encoder*>(codec);
    videosurface* in = input->surface;
    if (in == nullptr) {
        return;
    }
    zv_media_assertf(in->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420,
                     "surf->fmt==VIDEOSURFACE_PIXEL_FORMAT_YUV420");
    int payload_type = h263PayloadType(enc);
    int w = 0;
    int h = 0;
    int src = 0;
    ipp_h263_encoder_size(enc, payload_type, in->width, in->height, &w, &h, &src);
    videosurface* surf = nullptr;
    if (w == in->width && h == in->height) {
        surf = videosurface_reference(in);
    } else {
        surf = videosurface_scale(in, w, h);
        if (surf != nullptr && payload_type != H263_RFC2190_PT) {
            videosurface_propagate_metadata(in, surf);
        }
    }
    if (surf == nullptr) {
        return;
    }
    enc->source_format = static_cast<uint8_t>(src);
    videosurface_sync(surf, VIDEOSURFACE_SYNC_ALL);
    if (enc->node.builder != nullptr) {
        rtp_packet_builder_set_latency_tolerant(
            enc->node.builder, (surf->metadata.flags & VIDEOSURFACE_LATENCY_TOLERANT) != 0);
    }
    int product =
        static_cast<int>(surf->metadata.choice_values[0]) * surf->metadata.choice_value_extra;
    videosurface* f0 = enc->frames[0];
    if (enc->frames_coded == 0 || f0 == nullptr || f0->width != w + 32 || f0->height != h + 32 ||
        product != enc->frame_duration_code) {
        h263Reinit(enc, surf, payload_type, product);
    }
    Ipp8u* py = nullptr;
    Ipp8u* pu = nullptr;
    Ipp8u* pv = nullptr;
    int step_l = 0;
    int step_c = 0;
    if (enc->frames[0] == nullptr ||
        enc->sample->GetCurrentFrameInfo(&py, &pu, &pv, &step_l, &step_c) != H263_STS_NOERR) {
        // The sample encoder refused this size: nothing can be coded at it.
        videosurface_destroy(surf);
        return;
    }
    enc->rtp_timestamp = static_cast<uint32_t>(surf->metadata.sample_time);
    enc->ntp_time = surf->metadata.ntp_time;
    int buffer_size = h263BufferSize(w * h);
    ippiCopy_8u_C1R(surf->y, surf->stride_y, py, step_l, IppiSize{w, h});
    ippiCopy_8u_C1R(surf->u, surf->stride_uv, pu, step_c, IppiSize{w / 2, h / 2});
    ippiCopy_8u_C1R(surf->v, surf->stride_uv, pv, step_c, IppiSize{w / 2, h / 2});
    int quantiser = 0;
    if (!ipp_h263_ratecontrol_choose(enc, surf->metadata.sample_time, w, h, &quantiser)) {
        videosurface_destroy(surf);
        return;
    }
    int sts = enc->sample->EncodeFrame(enc->intra_now, quantiser, buffer_size);
    zv_media_assertf(sts == H263_STS_NOERR || sts == H263_STS_SKIPPED_FRAME ||
                         sts == H263_STS_ERR_BUFOVER,
                     "(sts==H263_STS_NOERR)||(sts==H263_STS_SKIPPED_FRAME)||(sts == "
                     "H263_STS_ERR_BUFOVER)");
    if (sts == H263_STS_ERR_BUFOVER) {
        std::printf("h263_encoder overflow: qp=%d, I=%d bufsize=%d sz %dx%d\n", quantiser,
                    enc->intra_now, buffer_size, w, h);
        if (quantiser > 30) {
            std::printf("h263_encoder super overflow: qp=%d, I=%d\n", quantiser, enc->intra_now);
            enc->downscale_countdown = H263_DOWNSCALE_PICTURES;
            ++enc->downscale_level;
        } else {
            enc->intra_coefficient *= 2.0f;
            enc->inter_coefficient *= 2.0f;
        }
        videosurface_destroy(surf);
        return;
    }
    int bytes = sts == H263_STS_NOERR
                    ? static_cast<int>(enc->sample->m_bs.current - enc->sample->m_bs.start)
                    : 0;
    ipp_h263_ratecontrol_update(enc, bytes, quantiser, w, h);
    enc->intra_next = 0;
    ++enc->frames_coded;
    if (bytes > 0 && enc->node.builder != nullptr) {
        h263_packetise_gobs(enc, enc->bitstream, enc->sample->m_gob_starts,
                            enc->sample->m_gob_count);
    } else if (bytes > 0) {
        ipp_encoder_node_output(&enc->node, enc->bitstream, bytes);
    }
    videosurface_destroy(surf);
}

void h263_packetise_gobs(ipp_h263_encoder* enc, const uint8_t* data, const int* gob_starts,
                         int gobs)
{
    int max_payload = rtp_packet_max_allowed_payload_length(enc->node.builder);
    int capacity = max_payload - 4;
    int room = max_payload - 8;
    int piece_bits = max_payload * 8 - 96;
    int payload_type = h263PayloadType(enc);
    if (capacity <= 0 || piece_bits <= 64) {
        return;
    }
    int l = 0;
    while (l < gobs) {
        int n = 1;
        while (l + n < gobs && gob_starts[l + n + 1] / 8 - gob_starts[l] / 8 <= capacity) {
            ++n;
        }
        zv_media_assertf(n > 0, "gobs_included>0");
        bool last_group = l + n == gobs;
        int j = (gob_starts[l] + 7) & ~7;
        int k = (gob_starts[l + n] + 7) & ~7;
        if (room >= k / 8 - j / 8 + 4) {
            h263DispatchPacket(enc, data, j, k, true, last_group, room, payload_type);
        } else {
            for (int s = j; s < k;) {
                int e = std::min(k, s + piece_bits);
                if (k - e > 0 && k - e <= 63 && e - s > 64) {
                    e -= 64;
                }
                h263DispatchPacket(enc, data, s, e, s == j, last_group && e == k, room,
                                   payload_type);
                s = e;
            }
        }
        l += n;
    }
}

void ipp_h263_encoder_ratecontrol(void* codec, video_encoder_ratecontrol_parameters* rc)
{
    auto* enc = static_cast<ipp_h263_encoder*>(codec);
    if (rc->bitrate != 0) {
        enc->bit_rate = static_cast<float>(rc->bitrate);
        enc->bucket_target = static_cast<float>(rc->bitrate / 15);
        enc->bucket = enc->bucket_target;
        enc->bucket_cap = static_cast<float>(rc->bitrate / 8);
        enc->fixed_qp = 0;
    } else if (rc->fixed_qp != 0) {
        zv_media_assertf(rc->fixed_qp >= 1 && rc->fixed_qp < 32,
                         "(rc->fixed_qp>=1)&&(rc->fixed_qp<32)");
        enc->fixed_qp = static_cast<int32_t>(rc->fixed_qp);
    }
}

void ipp_h263_encoder_control(void* codec, video_encoder_control_parameters* control)
{
    auto* enc = static_cast<ipp_h263_encoder*>(codec);
    if (control->key_frame_request) {
        enc->intra_next = 1;
    }
}

void ipp_h263_encoder_zv_media_control(void*, const uint8_t*, int) {}

void* ipp_h263_decoder_create(const video_decoder_parameters* params)
{
    auto* dec = static_cast<ipp_h263_decoder*>(zv_ipp_calloc(sizeof(ipp_h263_decoder), "ipp h263"));
    if (dec == nullptr) {
        return nullptr;
    }
    dec->params = *params;
    dec->bits = bitbuffer_create(H263_DEC_BITBUFFER_BYTES);
    dec->marker = MARKER_VAL;
    return dec;
}

void ipp_h263_decoder_destroy(void* codec)
{
    auto* dec = static_cast<ipp_h263_decoder*>(codec);
    if (dec == nullptr) {
        return;
    }
    h263CheckMarker(dec);
    dec->marker = H263_MARKER_DEAD;
    h263_FreeVSeq(&dec->info);
    bitbuffer_destroy(dec->bits);
    zv_ipp_free(dec);
}

void ipp_h263_decoder_decode(void* codec, const video_decoder_input* input)
{
    auto* dec = static_cast<ipp_h263_decoder*>(codec);
    h263CheckMarker(dec);
    rtp_packet* pkt = input->packet;
    if (pkt == nullptr) {
        ipp_h263_decoder_decode_frame(dec, input->bytes, input->length);
        return;
    }
    dec->sample_time = pkt->x_timestamp ? pkt->x_timestamp : pkt->timestamp;
    dec->ssrc = pkt->ssrc;
    int header = pkt->header_length;
    int total = pkt->length;
    if (total < header + 3) {
        return;
    }
    const uint8_t* payload = pkt->data + header;
    int start = 0;
    int end = 0;
    if (pkt->payload_type == H263_RFC2190_PT) {
        if (total <= header + 5) {
            return;
        }
        // F = 1: mode B (or C, read the same way) with 8 header bytes; F = 0: mode A, 4.
        int payload_header = (payload[0] & 0x80) ? 8 : 4;
        if (payload_header == 8 && total <= header + 9) {
            return;
        }
        start = 8 * (header + payload_header) + ((payload[0] >> 3) & 7);
        end = 8 * total - (payload[0] & 7);
        if (start >= end) {
            return;
        }
    } else {
        if (payload[0] & 0x04) {
            static const uint8_t zeros[2] = {0, 0};
            bitbuffer_add(dec->bits, zeros, 0, 16);
        }
        if (total <= header + 2) {
            return;
        }
        start = 8 * (header + 2);
        end = 8 * total;
    }
    bitbuffer_add(dec->bits, pkt->data, start, end);
    if (pkt->flags & RTP_PACKET_MARKER) {
        ipp_h263_decoder_decode_frame(dec, bitbuffer_get_start(dec->bits),
                                      bitbuffer_get_length(dec->bits));
        bitbuffer_reset(dec->bits);
    }
}

void ipp_h263_decoder_decode_frame(ipp_h263_decoder* dec, const uint8_t* data, int length)
{
    h263CheckMarker(dec);
    _h263_Info* info = &dec->info;
    if (data == nullptr || length <= 0) {
        return;
    }
    info->buffer = data;
    info->buffer_end = data + length;
    info->current = data;
    video_decoder_error_t error = 0;
    while (info->buffer_end - info->current >= 4) {
        if (!h263_SeekStartCodePtr(info)) {
            ipp_decoder_report(&dec->params, nullptr, 99, true, false, false);
            break;
        }
        if (h263_Parse_PictureHeader(info) != 0) {
            ipp_decoder_report(&dec->params, nullptr, 98, true, false, false);
            break;
        }
        const h263_picture_header& hd = info->header;
        bool supported = h263Supported(hd);
        if (supported && (hd.width != dec->width || hd.height != dec->height)) {
            h263_FreeVSeq(info);
            dec->width = 0;
            dec->height = 0;
            if (h263_InitVSeq(info, -1, -1) != 0) {
                ipp_decoder_report(&dec->params, nullptr, 97, true, false, false);
                break;
            }
            dec->width = hd.width;
            dec->height = hd.height;
        }
        if (dec->width != 0 && supported && info->mb_width == (dec->width + 15) / 16 &&
            info->mb_height == (dec->height + 15) / 16) {
            bool intra = hd.picture_coding_type == H263_PIC_TYPE_I;
            if (h263_DecodeVideoPicture(info) != 0) {
                error = 100;
            }
            videosurface* pic = nullptr;
            if (info->out_y != nullptr) {
                unsigned long long sample_time = dec->sample_time;
                unsigned int ssrc = dec->ssrc;
                pic = videosurface_create_from_raw(
                    dec->width, dec->height, const_cast<uint8_t*>(info->out_y),
                    const_cast<uint8_t*>(info->out_u), const_cast<uint8_t*>(info->out_v),
                    info->out_luma_step, info->out_chroma_step, info->out_chroma_step, &sample_time,
                    &ssrc);
                zv_media_assertf(pic != nullptr, "h263 picture");
                videosurface_set_source_creation_time(pic,
                                                      ipp_codec_clock(dec->params.environment));
                if (intra) {
                    pic->metadata.flags |= 0x8;
                    dec->key_frame_seen = 1;
                }
            }
            if (dec->params.node_sets_one == 0) {
                dec->sample_time += 3003;
            }
            bool shown = pic != nullptr && dec->key_frame_seen;
            ipp_decoder_report(&dec->params, shown ? pic : nullptr, error, !shown,
                               intra && error == 0, intra);
            if (pic != nullptr) {
                videosurface_destroy(pic);
            }
        } else {
            error = 100;
        }
    }
    h263CheckMarker(dec);
}
