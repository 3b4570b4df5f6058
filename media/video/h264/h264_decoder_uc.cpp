// In-band state of the H.264 decoder: the layer state of layered ("h264uc") streams read from
// PACSI NAL units (RFC 6190) and the SEIs they carry, the RTP receiver's look-ahead over the
// same units, and the media-control messages the far end's encoder sends in SEI user data.
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/h264/h264_decoder.h"

#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/rtp/rtp.h"
#include "media/video/layout/layout_info.h"

#include <cstdio>
#include <cstring>

namespace {

// User-data UUIDs of the SEIs inside PACSI units.
const uint8_t H264_UC_PICTURE_UUID[16] = {0x05, 0xfb, 0xc6, 0xb9, 0x5a, 0x80, 0x40, 0xe5,
                                          0xa2, 0x2a, 0xab, 0x40, 0x20, 0x26, 0x7e, 0x26};
const uint8_t H264_UC_SCALABILITY_UUID[16] = {0x13, 0x9f, 0xb1, 0xa9, 0x44, 0x6a, 0x4d, 0xec,
                                              0x8c, 0xbf, 0x65, 0xb1, 0xe1, 0x2d, 0x2c, 0xfd};
const int H264_UC_DESCRIPTION_BITS = 128;

bool h264_uc_mask_bit(const uint8_t mask[8], unsigned prid)
{
    return prid < 64 && ((mask[prid / 8] >> (prid % 8)) & 1);
}

// The current PACSI's SSRC goes to every described entry of its priority id.
void h264_uc_associate(h264_decode_uc_stuff* s)
{
    for (h264_decode_uc_layer& e : s->layers) {
        if (e.described && e.prid == s->prid) {
            e.ssrc = s->ssrc;
            e.layer = s->tid;
            e.ssrc_known = 1;
        }
    }
}

void h264_uc_scalability(bs_rd* r, int end_bits, h264_decode_uc_stuff* s, uint8_t* look)
{
    uint8_t mask[8];
    for (uint8_t& b : mask) {
        b = static_cast<uint8_t>(bs_rd_read(r, 8));
    }
    if (look) {
        look[3] = 1;
        look[4] = h264_uc_mask_bit(mask, look[5]) ? 1 : 0;
    }
    bool size_flag = (bs_rd_read(r, 8) & 1) != 0;
    if (size_flag) {
        bs_rd_read(r, 8);
    }
    if (!s) {
        return;
    }
    s->layout_seen = 1;
    for (h264_decode_uc_layer& e : s->layers) {
        e.described = 0;
    }
    for (int n = 0; end_bits - bs_rd_bits_used(r) >= H264_UC_DESCRIPTION_BITS; ++n) {
        bs_rd_read(r, 16); // coded width
        bs_rd_read(r, 16); // coded height
        bs_rd_read(r, 16); // display width
        bs_rd_read(r, 16); // display height
        bs_rd_read(r, 32); // bitrate
        bs_rd_read(r, 8);  // frame-rate index, layer type
        unsigned prid = bs_rd_read(r, 6);
        bs_rd_read(r, 1);
        unsigned last = bs_rd_read(r, 1);
        unsigned reserved = bs_rd_read(r, 16);
        if (last || (reserved & 0xFF)) {
            break;
        }
        // Descriptions past the eighth have no entry.
        if (n >= H264_UC_MAX_LAYERS) {
            continue;
        }
        h264_decode_uc_layer& e = s->layers[n];
        if (e.prid != prid) {
            e.ssrc_known = 0;
        }
        e.prid = prid;
        e.described = 1;
        e.present = h264_uc_mask_bit(mask, prid) ? 1 : 0;
    }
    h264_uc_associate(s);
}

// The first message of one SEI NAL unit (bytes after its header byte).
void h264_uc_sei(const uint8_t* bytes, int length, h264_decode_uc_stuff* s, uint8_t* look)
{
    int at = 0;
    unsigned type = bytes[at++];
    unsigned size = 0;
    while (at < length) {
        unsigned b = bytes[at++];
        size += b;
        if (b != 0xFF) {
            break;
        }
    }
    if (static_cast<unsigned>(length - at) < size) {
        return;
    }
    if (type != 5) {
        std::printf("h264_decoder: received unknown SEI %u\n", type);
        return;
    }
    if (size < 16) {
        return;
    }
    const uint8_t* uuid = bytes + at;
    bs_rd r;
    bs_rd_init(&r, bytes + at + 16, 8 * static_cast<int>(size - 16));
    int end_bits = 8 * static_cast<int>(size - 16);
    if (std::memcmp(uuid, H264_UC_SCALABILITY_UUID, 16) == 0) {
        if (size >= 16 + 9) {
            h264_uc_scalability(&r, end_bits, s, look);
        }
    } else if (std::memcmp(uuid, H264_UC_PICTURE_UUID, 16) == 0 && size != 16) {
        if (!s) {
            return;
        }
        s->info_seen = 1;
        uint8_t counter = static_cast<uint8_t>(bs_rd_read(&r, 8));
        if (s->tid == 0) {
            if (counter != static_cast<uint8_t>(s->ref_frm_cnt + 1)) {
                s->frame_gap = 1;
            }
            s->ref_frm_cnt = counter;
        }
        if (size >= 18) {
            s->num_of_nalu = static_cast<uint8_t>(bs_rd_read(&r, 8));
        }
    }
}

void h264_decode_uc_pacsi(const uint8_t* payload, int length, unsigned ssrc, uint64_t timestamp,
                          h264_decode_uc_stuff* s, uint8_t* look)
{
    if (length < 4) {
        return;
    }
    bs_rd r;
    bs_rd_init(&r, payload, 8 * length);
    bs_rd_read(&r, 1);
    unsigned idr = bs_rd_read(&r, 1);
    unsigned prid = bs_rd_read(&r, 6);
    bs_rd_read(&r, 1);
    unsigned did = bs_rd_read(&r, 3);
    unsigned qid = bs_rd_read(&r, 4);
    unsigned tid = bs_rd_read(&r, 3);
    bs_rd_read(&r, 5);
    bs_rd_read(&r, 1); // X
    unsigned y = bs_rd_read(&r, 1);
    unsigned t = bs_rd_read(&r, 1);
    bs_rd_read(&r, 5);
    if (look) {
        look[0] = 1;
        look[1] = static_cast<uint8_t>(idr);
        look[2] = (did | qid | tid) == 0 ? 1 : 0;
        look[5] = static_cast<uint8_t>(prid);
    }
    if (s) {
        s->ssrc = ssrc;
        s->prid = prid;
        s->tid = tid;
        s->timestamp = timestamp;
        s->info_seen = 0;
        s->num_of_nalu = 0;
        s->spare = 0;
        h264_uc_associate(s);
        if (tid + 1 > s->layer_count) {
            s->layer_count = tid + 1;
        }
        if (tid == 0) {
            s->base_prid = prid;
        }
    }
    if (y) {
        if (bs_rd_bits_left(&r) < 24) {
            return;
        }
        bs_rd_read(&r, 24);
    }
    if (t) {
        if (bs_rd_bits_left(&r) < 16) {
            return;
        }
        bs_rd_read(&r, 16);
    }
    while (bs_rd_bits_left(&r) >= 16) {
        int size = static_cast<int>(bs_rd_read(&r, 16));
        if (bs_rd_bits_left(&r) < 8 * size) {
            return;
        }
        const uint8_t* nal = payload + bs_rd_bits_used(&r) / 8;
        if (size >= 1 && (nal[0] & 0x1F) != 6) {
            return;
        }
        if (size >= 2) {
            h264_uc_sei(nal + 1, size - 1, s, look);
        }
        for (int i = 0; i < size; ++i) {
            bs_rd_read(&r, 8);
        }
    }
}

} // namespace

void h264_decode_uc_init_stuff(h264_decode_uc_stuff* s)
{
    std::memset(s, 0, sizeof(*s));
}

void h264_decode_uc_pacsi_nalu(const uint8_t* payload, int length, h264_decode_uc_stuff* s,
                               unsigned ssrc, uint64_t timestamp)
{
    h264_decode_uc_pacsi(payload, length, ssrc, timestamp, s, nullptr);
}

void h264_decode_uc_packet_peek(rtp_packet* packet, rtp_rx_look_ahead_data* data)
{
    if (!packet || !data) {
        return;
    }
    int length = packet->length - packet->header_length;
    if (length <= 5) {
        return;
    }
    uint8_t* look = reinterpret_cast<uint8_t*>(data);
    if (packet->flags & RTP_PACKET_IS_FEC) {
        look[0] = 0;
        return;
    }
    const uint8_t* payload = packet->data + packet->header_length;
    if ((payload[0] & 0x1F) == 24) {
        payload += 3;
        length -= 3;
    }
    if ((payload[0] & 0x1F) == 30) {
        h264_decode_uc_pacsi(payload + 1, length - 1, packet->ssrc, packet->timestamp, nullptr,
                             look);
    }
}

int h264_decode_uc_ssrc_to_layer(h264_decode_uc_stuff* s, unsigned ssrc)
{
    if (!s) {
        return 0;
    }
    for (const h264_decode_uc_layer& e : s->layers) {
        if (e.ssrc_known && e.present && e.ssrc == ssrc) {
            return e.layer > 3 ? 3 : static_cast<int>(e.layer);
        }
    }
    if (s->layout_seen) {
        std::printf("h264_decode_uc_ssrc_to_layer: **** failed **** for ssrc %x\n", ssrc);
        return -1;
    }
    return 0;
}

bool h264_decode_uc_allow_passthrough(h264_decode_uc_stuff* s)
{
    return !s || s->layer_count < 2;
}

// ---------------------------------------------------------------------------------------------
// Media-control messages

namespace {

uint32_t h264_mc_word(const uint8_t* m, int at)
{
    uint32_t w;
    std::memcpy(&w, m + at, 4);
    return w;
}

uint16_t h264_mc_half(const uint8_t* m, int at)
{
    uint16_t h;
    std::memcpy(&h, m + at, 2);
    return h;
}

void h264_mc_log(h264_decoder* dec, const char* format, uint32_t value)
{
    std::printf(format, dec->params.stream_name ? dec->params.stream_name : "", value);
    std::printf("\n");
}

} // namespace

void h264_decoder_media_control_message(void* user, const zv_media_control_header* header)
{
    h264_decoder* dec = static_cast<h264_decoder*>(user);
    const uint8_t* m = reinterpret_cast<const uint8_t*>(header);
    if (header->version != ZV_MEDIA_CONTROL_VERSION) {
        return;
    }
    int payload = static_cast<int>(zv_media_control_header_payload_length(header));
    int total = payload + ZV_MEDIA_CONTROL_HEADER_LENGTH;
    switch (header->type) {
    case ZV_MEDIA_CONTROL_HELLO_ACK:
        if (total == 24 && dec->rpb_allowed) {
            dec->remote_flags = h264_mc_word(m, 16);
            uint32_t reflected = h264_mc_word(m, 20);
            if (reflected != dec->reflected_flags) {
                h264_mc_log(dec, "%s H264DEC got hello ack refl %x", reflected);
            }
            dec->reflected_flags = reflected;
            dec->concealment_mode = (dec->local_flags >> 1) & 2;
            if (!(dec->remote_flags & 0x4) && dec->rpb) {
                h264_mc_log(dec, "%s H264DEC destroy rpb due to caps in hello ack%.0u", 0);
                h264_zv_rpb_destroy(dec->rpb, "caps in hello ack");
                dec->rpb = nullptr;
            }
        }
        return;
    case ZV_MEDIA_CONTROL_RPB: {
        // Messages sit at any offset of the container: read a copy.
        zv_media_control_rpb rpb_message;
        if (total == static_cast<int>(sizeof rpb_message)) {
            std::memcpy(&rpb_message, header, sizeof rpb_message);
        }
        if (total == static_cast<int>(sizeof rpb_message) &&
            !h264_decoder_process_rpb_media_control(
                &dec->rpb, &dec->params, dec->local_flags, dec->remote_flags,
                &dec->repair_reference, &dec->repair_timestamp, &rpb_message, dec->ssrc)) {
            video_decoder_set_error(&dec->rpb_error, 35);
        }
        return;
    }
    case ZV_MEDIA_CONTROL_RPB_CHECKSUM:
        // Checksums are accepted and not compared.
        if (total == 20 && dec->rpb) {
            zv_rpb_check_checksum();
        }
        return;
    case ZV_MEDIA_CONTROL_USAGE_INFO:
        if (total >= 20) {
            if (m[8]) {
                dec->source_width = static_cast<int16_t>(h264_mc_half(m, 12));
                dec->source_height = static_cast<int16_t>(h264_mc_half(m, 14));
            } else {
                dec->source_width = 0;
                dec->source_height = 0;
            }
            dec->usage_info = m[9] ? h264_mc_word(m, 16) : 0;
            dec->usage_info_extra = total >= 24 && m[10] ? h264_mc_word(m, 20) : 0;
        }
        return;
    case ZV_MEDIA_CONTROL_LAYOUT_INFO:
        if (payload > 0) {
            layout_info* layout = layout_info_deserialize(m + 8, payload, false);
            if (dec->layout) {
                layout_info_destroy(dec->layout);
            }
            dec->layout = layout;
            return;
        }
        break;
    default:
        break;
    }
    if (dec->params.unhandled_control) {
        dec->params.unhandled_control(dec->params.unhandled_control_user, header->type, m, total);
    } else {
        std::printf("received unknown zv control message\n");
    }
}
