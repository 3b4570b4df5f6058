// RTP payloads of the H.264 decoder (RFC 6184): single NAL unit packets, STAP-A aggregation
// packets and FU-A fragments joined in one growing buffer. Fragmentation errors of reference
// units are charged to the decoder (which then loses synchronisation), others to the frame.
#include "media/video/h264/h264_decoder.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/h264/h264_dsp.h"

#include <cstdio>
#include <cstring>

namespace {

const int H264_NAL_STAP_A = 24;
const int H264_NAL_FU_A = 28;
const int H264_NAL_PACSI = 30;

void h264_fu_drop(h264_decode_fu_state* s)
{
    s->length = 0;
    s->reference = 0;
}

// Records an error on the open frame, else on the decoder.
void h264_rtp_error(h264_decoder* dec, video_decoder_error_t code)
{
    video_decoder_set_error(dec->frame ? &dec->frame->error : &dec->error, code);
}

bool h264_fu_grow(h264_decode_fu_state* s, uint32_t needed)
{
    if (s->capacity >= needed) {
        return true;
    }
    uint32_t capacity = s->capacity;
    while (capacity < needed && capacity * 2 <= H264_FU_MAX_CAPACITY) {
        capacity *= 2;
    }
    if (capacity > s->capacity) {
        uint8_t* larger = static_cast<uint8_t*>(h264_mem_alloc(static_cast<int>(capacity)));
        zv_media_assertf(larger != nullptr, "temp_buf!=0");
        std::memcpy(larger, s->buffer, s->length);
        h264_mem_free(s->buffer);
        s->buffer = larger;
        s->capacity = capacity;
    }
    return s->capacity >= needed;
}

} // namespace

void h264_decode_fu_init(h264_decode_fu_state* s)
{
    std::memset(s, 0, sizeof(*s));
}

void h264_decode_fu_free(h264_decode_fu_state* s)
{
    h264_mem_free(s->buffer);
    s->buffer = nullptr;
    s->capacity = 0;
    h264_fu_drop(s);
}

void h264_decode_fu(h264_decode_fu_state* s, bool is_fu, const uint8_t* payload, int size,
                    unsigned sequence, bool reference_data)
{
    s->complete_length = 0;
    if (!is_fu) {
        if (s->length && s->reference) {
            video_decoder_set_error(&s->stream_error, 15);
        }
        h264_fu_drop(s);
        return;
    }
    if (!s->buffer) {
        s->buffer = static_cast<uint8_t*>(h264_mem_alloc(H264_FU_INITIAL_CAPACITY));
        zv_media_assertf(s->buffer != nullptr, "s->fu_a_buffer!=0");
        s->capacity = H264_FU_INITIAL_CAPACITY;
    }
    uint8_t header = payload[1];
    bool start = (header & 0x80) != 0;
    bool end = (header & 0x40) != 0;
    video_decoder_error_t* target =
        (s->reference || reference_data) ? &s->stream_error : &s->frame_error;
    bool in_progress = s->length != 0;
    if (start == in_progress) {
        video_decoder_set_error(target, 12);
        h264_fu_drop(s);
        return;
    }
    if (in_progress && ((sequence - static_cast<unsigned>(s->last_sequence) - 1) & 0xFFFF) != 0) {
        video_decoder_set_error(target, 22);
        h264_fu_drop(s);
        return;
    }
    s->last_sequence = static_cast<int32_t>(sequence);
    if (start) {
        s->buffer[0] = static_cast<uint8_t>((payload[0] & 0xE0) | (header & 0x1F));
        s->length = 1;
        s->reference = reference_data ? 1 : 0;
    }
    uint32_t body = static_cast<uint32_t>(size - 2);
    if (!h264_fu_grow(s, s->length + body)) {
        video_decoder_set_error(s->reference ? &s->stream_error : &s->frame_error, 13);
        h264_fu_drop(s);
        return;
    }
    std::memcpy(s->buffer + s->length, payload + 2, body);
    s->length += body;
    if (end) {
        s->complete_nal = s->buffer;
        s->complete_length = s->length;
        h264_fu_drop(s);
    }
}

bool h264_decode_rtp_payload(h264_decoder* dec, const uint8_t* payload, int size, unsigned sequence,
                             bool reference_data)
{
    if (size < 2) {
        if (dec->uc_mode) {
            std::printf("h264uc: unexpected short slice (length %d bytes SSRC 0x%x)\n", size,
                        dec->packet_ssrc);
        }
        return false;
    }
    int type = payload[0] & 0x1F;
    h264_decode_fu(&dec->fu, type == H264_NAL_FU_A, payload, size, sequence, reference_data);
    // A parser keeps no layer state: PACSI is an unknown type to it.
    if (type <= 23 || (type == H264_NAL_PACSI && !dec->parser)) {
        h264_decode_slice(dec, payload, size, false);
        return true;
    }
    if (type == H264_NAL_STAP_A) {
        int o = 1;
        while (o + 2 <= size) {
            if (o + 2 < size && (payload[o + 2] & 0x1F) == H264_NAL_FU_A) {
                // An FU-A behind the aggregation: the rest is a payload of its own.
                return h264_decode_rtp_payload(dec, payload + o + 2, size - o - 2, sequence,
                                               reference_data);
            }
            int n = payload[o] << 8 | payload[o + 1];
            if (o + 2 + n > size) {
                h264_rtp_error(dec, 16);
                break;
            }
            if (n >= 2) {
                h264_decode_slice(dec, payload + o + 2, n, false);
            }
            o += 2 + n;
        }
        return true;
    }
    if (type == H264_NAL_FU_A) {
        h264_decode_fu_state* fu = &dec->fu;
        dec->fu_seen = 1;
        video_decoder_set_error(&dec->error, fu->stream_error);
        if (dec->frame) {
            video_decoder_set_error(&dec->frame->error, fu->frame_error);
        }
        fu->stream_error = 0;
        fu->frame_error = 0;
        if (fu->complete_length) {
            uint32_t length = fu->complete_length;
            fu->complete_length = 0;
            h264_decode_slice(dec, fu->complete_nal, static_cast<int>(length), false);
        }
        return false;
    }
    h264_rtp_error(dec, 14);
    return true;
}
