// Every NAL unit the encoder makes leaves here. Without a packet builder it becomes an Annex B
// unit for the output function; with one it is queued in p_buf and a small state machine fills
// RTP packets after RFC 6184 packetization mode 1: single NAL units, STAP-A aggregation
// (section 5.7.1) and FU-A fragmentation (section 5.8), plus our own extension where a fragmented
// unit starts inside an aggregation packet (allowed only when both ends announce 0x80).
//
// p_buf holds pending units as a 32-bit big-endian length (header byte plus escaped payload),
// the header byte and the payload. 32 bits, because an escaped unit may pass 65535 bytes; such a
// unit is never aggregated and, without fragmentation, is dropped as too large for a packet.
#include "media/video/h264/h264_encoder.h"

#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/h264/h264_dsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const int kUnitLengthBytes = 4;
const uint8_t kStapAHeader = 0x78; // F 0, NRI 3, type 24
const int kFuAType = 28;

int pbufReadLength(const uint8_t* p)
{
    return static_cast<int>((static_cast<uint32_t>(p[0]) << 24) |
                            (static_cast<uint32_t>(p[1]) << 16) |
                            (static_cast<uint32_t>(p[2]) << 8) | p[3]);
}

void pbufWriteLength(uint8_t* p, uint32_t n)
{
    p[0] = static_cast<uint8_t>(n >> 24);
    p[1] = static_cast<uint8_t>(n >> 16);
    p[2] = static_cast<uint8_t>(n >> 8);
    p[3] = static_cast<uint8_t>(n);
}

void packetWrite(rtp_packet_builder* pb, const uint8_t* bytes, int n)
{
    uint8_t* out = rtp_packet_data(pb, n);
    std::memcpy(out, bytes, n);
    rtp_packet_bytes_written(pb, n);
}

void packetWriteSize16(rtp_packet_builder* pb, int n)
{
    uint8_t size[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    packetWrite(pb, size, 2);
}

void chargeBits(h264_encoder* enc, int bytes)
{
    h264_encoder_ratecontrol_remove_bits(&enc->rc, static_cast<unsigned>(bytes) * 8);
    enc->rc.frame_bits += static_cast<float>(bytes) * 8;
}

} // namespace

int h264_escape_bytes(const uint8_t* payload, int length, uint8_t* out)
{
    int zeros = 0;
    int n = 0;
    for (int i = 0; i < length; ++i) {
        uint8_t b = payload[i];
        if (zeros >= 2 && b <= 3) {
            out[n++] = 3;
            zeros = 0;
        }
        out[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return n;
}

void h264_output_annex_b(h264_encoder* enc, uint8_t nal_header, const uint8_t* payload, int length,
                         bool escape)
{
    std::vector<uint8_t> unit(5 + h264_escaped_size_bound(length));
    unit[0] = 0;
    unit[1] = 0;
    unit[2] = 0;
    unit[3] = 1;
    unit[4] = nal_header;
    int n = 5;
    if (escape) {
        n += h264_escape_bytes(payload, length, unit.data() + 5);
    } else if (length > 0) {
        std::memcpy(unit.data() + 5, payload, length);
        n += length;
    }
    chargeBits(enc, n);
    h264_encoder_do_output_callback(enc, unit.data(), n, nullptr);
}

void h264_encoder_output_slice(h264_encoder* enc, uint8_t nal_header, bs_wr* writer, bool last,
                               bool escape, latency_trace* trace)
{
    bs_wr_flush(writer);
    int bytes = (bs_wr_num_bits(writer) + 7) / 8;
    h264_encoder_output_slice_bytes(enc, nal_header, writer->buf, bytes, last, escape, trace);
}

void h264_rtp_packet_end(h264_encoder* enc, bool marker)
{
    if (!enc->rtp_builder || !rtp_packet_builder_in_packet(enc->rtp_builder)) {
        return;
    }
    uint8_t trailer = enc->trailing_byte_value;
    rtp_packet_end(enc->rtp_builder, marker, true, enc->trailing_byte ? &trailer : nullptr,
                   enc->trailing_byte ? 1 : 0);
    enc->trailing_byte_value = 0;
}

void h264_encoder_flush_packetization_state(h264_encoder* enc)
{
    h264_rtp_packet_end(enc, false);
    if (enc->frame) {
        enc->frame->fc.state = H264_PACKETIZATION_STATE_READ;
    }
}

void h264_encoder_fec_decision(h264_encoder* enc, bool last)
{
    if (!debug_tx_fec_enabled || (enc->fec_mode == 0 && enc->fec_packets == 0) ||
        !enc->rtp_builder || !rtp_packet_builder_in_packet(enc->rtp_builder)) {
        return;
    }
    float p = h264_zv_rpb_get_ack_prob(enc->zv_rpb) / 1000.0f;
    int min_group;
    int max_group;
    if (enc->fec_mode == 2) {
        min_group = 0;
        max_group = p > 0.94f ? 4 : p > 0.85f ? 3 : 2;
    } else if (p > 0.94f) {
        bool clean = (enc->loss_history & 0xff) == 0xff;
        if (enc->fec_mode <= 1 && clean && enc->fec_packets == 0) {
            return;
        }
        min_group = 3;
        max_group = 14;
    } else if (p > 0.85f) {
        min_group = 3;
        max_group = 14;
    } else {
        min_group = 2;
        max_group = 6;
    }
    int bytes = rtp_packet_bytes_through(enc->rtp_builder);
    enc->fec_max_packet = static_cast<uint16_t>(std::max<int>(enc->fec_max_packet, bytes));
    enc->fec_packets++;
    if (enc->fec_packets > max_group || (last && enc->fec_packets >= min_group)) {
        rtp_packet_builder_set_fec(enc->rtp_builder, (1u << enc->fec_packets) - 1);
        h264_encoder_ratecontrol_remove_bits(&enc->rc, 8u * enc->fec_max_packet);
        enc->fec_packets = 0;
        enc->fec_max_packet = 0;
    }
}

int h264_encoder_try_flush_pbuf(h264_encoder* enc, h264_packetization_state* fc,
                                latency_trace* trace, bool last)
{
    (void)trace;
    rtp_packet_builder* pb = enc->rtp_builder;
    h264_encoder_frame* f = enc->frame;
    bool fragmentation = f && f->fragmentation_allowed;
    bool aggregation = f && f->aggregation_allowed;
    bool aggfrag = f && f->aggfrag_allowed;
    const uint8_t* data = fc->data;
    int rounds = 0;
    while (last || fc->through < fc->through_total) {
        if (++rounds > 1000) {
            h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_PACKETIZATION_LOOP);
            fc->through = fc->through_total;
            return fc->through;
        }
        if (fc->state == H264_PACKETIZATION_STATE_AGGREGATING &&
            !rtp_packet_builder_in_packet(pb)) {
            std::printf("%s correcting aggregation state1 %d,%d,%d\n", enc->name, fc->through,
                        fc->slice_left, fc->through_total);
            fc->state = H264_PACKETIZATION_STATE_READ;
            h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_AGGREGATION_STATE);
        }
        switch (fc->state) {
        case H264_PACKETIZATION_STATE_READ: {
            if (fc->through + kUnitLengthBytes < fc->through_total) {
                fc->fragment_index = 0;
                fc->slice_left = pbufReadLength(data + fc->through);
                fc->through += kUnitLengthBytes;
                if (fc->slice_left > 0 && fc->slice_left <= fc->through_total - fc->through) {
                    fc->state = H264_PACKETIZATION_STATE_PLACE;
                    fc->last_slice = last && fc->through + fc->slice_left == fc->through_total;
                    break;
                }
                std::printf("%s packetization error (2) %d,%d,%d\n", enc->name, fc->through,
                            fc->slice_left, fc->through_total);
            } else {
                std::printf("%s packetization error (1) %d,%d,%d\n", enc->name, fc->through,
                            fc->slice_left, fc->through_total);
            }
            fc->through = fc->through_total;
            h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_PACKETIZATION);
            return fc->through;
        }
        case H264_PACKETIZATION_STATE_PLACE: {
            rtp_packet_builder_set_timestamp(pb, enc->rtp_timestamp, enc->ntp_time);
            rtp_packet_data(pb, 0);
            int left = rtp_packet_target_bytes_left(pb);
            const uint8_t* unit = data + fc->through;
            if (fc->slice_left > left) {
                if (fragmentation) {
                    fc->state = H264_PACKETIZATION_STATE_FRAGMENTING;
                    fc->fragment_index = 0;
                    break;
                }
                int hard = rtp_packet_bytes_left(pb);
                if (fc->slice_left > hard) {
                    zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_WARNING,
                                  "%s packetization MTU error %d>%d\n", enc->name, fc->slice_left,
                                  left);
                    h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_PACKET_SIZE);
                    fc->through += fc->slice_left;
                    fc->state = H264_PACKETIZATION_STATE_READ;
                    if (fc->last_slice) {
                        // The frame still ends: close what is open with the marker.
                        h264_rtp_packet_end(enc, true);
                        return fc->through;
                    }
                    break;
                }
            } else if (!fc->last_slice && left >= 401 && (aggfrag || aggregation) &&
                       fc->slice_left <= 0xffff && fc->slice_left + 3 <= left &&
                       fc->slice_left + (aggfrag ? 30 : 1000) < left) {
                uint8_t head = kStapAHeader;
                packetWrite(pb, &head, 1);
                packetWriteSize16(pb, fc->slice_left);
                packetWrite(pb, unit, fc->slice_left);
                fc->through += fc->slice_left;
                fc->state = H264_PACKETIZATION_STATE_AGGREGATING;
                break;
            }
            packetWrite(pb, unit, fc->slice_left);
            fc->through += fc->slice_left;
            fc->state = H264_PACKETIZATION_STATE_READ;
            h264_encoder_fec_decision(enc, fc->last_slice);
            h264_rtp_packet_end(enc, fc->last_slice);
            if (fc->last_slice) {
                return fc->through;
            }
            break;
        }
        case H264_PACKETIZATION_STATE_FRAGMENTING: {
            rtp_packet_builder_set_timestamp(pb, enc->rtp_timestamp, enc->ntp_time);
            rtp_packet_data(pb, 0);
            int room = rtp_packet_target_bytes_left(pb) - 2;
            if (room < 1) {
                if (rtp_packet_bytes_through(pb) > 0) {
                    // No room left here: the fragment starts the next packet.
                    h264_rtp_packet_end(enc, false);
                    break;
                }
                h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_PACKET_SIZE);
                fc->through += fc->slice_left;
                fc->state = H264_PACKETIZATION_STATE_READ;
                if (fc->last_slice) {
                    return fc->through;
                }
                break;
            }
            if (fc->fragment_index == 0) {
                fc->fu_header = data[fc->through];
                fc->through++;
                fc->slice_left--;
            }
            int n = std::min(fc->slice_left, room);
            bool end = n == fc->slice_left;
            uint8_t head[2];
            head[0] = static_cast<uint8_t>((fc->fu_header & 0xe0) | kFuAType);
            head[1] = static_cast<uint8_t>((fc->fragment_index == 0 ? 0x80 : 0) | (end ? 0x40 : 0) |
                                           (fc->fu_header & 0x1f));
            packetWrite(pb, head, 2);
            packetWrite(pb, data + fc->through, n);
            fc->through += n;
            fc->slice_left -= n;
            fc->fragment_index++;
            h264_encoder_fec_decision(enc, end && fc->last_slice);
            h264_rtp_packet_end(enc, end && fc->last_slice);
            if (end) {
                fc->state = H264_PACKETIZATION_STATE_READ;
                if (fc->last_slice) {
                    return fc->through;
                }
            }
            break;
        }
        case H264_PACKETIZATION_STATE_AGGREGATING: {
            if (!rtp_packet_builder_in_packet(pb)) {
                zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_WARNING,
                              "%s correcting aggregation state (2)", enc->name);
                std::printf("%s correcting aggregation state (2) %d,%d,%d\n", enc->name,
                            fc->through, fc->slice_left, fc->through_total);
                fc->state = H264_PACKETIZATION_STATE_READ;
                break;
            }
            int left = rtp_packet_target_bytes_left(pb);
            if (left < 30) {
                zv_media_assertf(fc->last_slice == false, "fc->last_slice==false");
                h264_rtp_packet_end(enc, false);
                fc->state = H264_PACKETIZATION_STATE_READ;
                break;
            }
            if (fc->through + kUnitLengthBytes >= fc->through_total) {
                if (!last) {
                    return fc->through;
                }
                std::printf("%s packetization error (1) %d,%d,%d\n", enc->name, fc->through,
                            fc->slice_left, fc->through_total);
                fc->through = fc->through_total;
                h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_PACKETIZATION);
                h264_rtp_packet_end(enc, true);
                fc->state = H264_PACKETIZATION_STATE_READ;
                return fc->through;
            }
            int length = pbufReadLength(data + fc->through);
            int after = fc->through + kUnitLengthBytes;
            if (length <= 0 || length > fc->through_total - after) {
                std::printf("%s packetization error (2) %d,%d,%d\n", enc->name, after, length,
                            fc->through_total);
                fc->through = fc->through_total;
                h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_PACKETIZATION);
                h264_rtp_packet_end(enc, last);
                fc->state = H264_PACKETIZATION_STATE_READ;
                return fc->through;
            }
            bool is_last = last && after + length == fc->through_total;
            if (left >= length + 2 && length <= 0xffff) {
                packetWriteSize16(pb, length);
                packetWrite(pb, data + after, length);
                fc->through = after + length;
                if (is_last) {
                    fc->last_slice = 1;
                    h264_encoder_fec_decision(enc, true);
                    h264_rtp_packet_end(enc, true);
                    fc->state = H264_PACKETIZATION_STATE_READ;
                    return fc->through;
                }
            } else if (aggfrag && length <= 65000 &&
                       length >= rtp_packet_target_payload_length(pb) - 200) {
                packetWriteSize16(pb, length);
                fc->through = after;
                fc->slice_left = length;
                fc->fragment_index = 0;
                fc->last_slice = is_last;
                fc->state = H264_PACKETIZATION_STATE_FRAGMENTING;
            } else {
                zv_media_assertf(fc->last_slice == false, "fc->last_slice==false");
                h264_rtp_packet_end(enc, false);
                fc->state = H264_PACKETIZATION_STATE_READ;
            }
            break;
        }
        default:
            fc->state = H264_PACKETIZATION_STATE_READ;
            break;
        }
    }
    return fc->through;
}

void h264_encoder_output_slice_bytes(h264_encoder* enc, uint8_t nal_header, const uint8_t* payload,
                                     int length, bool last, bool escape, latency_trace* trace)
{
    enc->nal_count++;
    if (!enc->rtp_builder) {
        h264_output_annex_b(enc, nal_header, payload, length, escape);
        return;
    }
    h264_encoder_frame* f = enc->frame;
    if (!f) {
        zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_WARNING,
                      "%s output slice with no frame\n", enc->name);
        return;
    }
    if (!enc->p_buf) {
        enc->p_buf = static_cast<uint8_t*>(h264_mem_alloc(DEFAULT_PBUF_SIZE));
        zv_media_assertf(enc->p_buf != nullptr, "enc->p_buf");
        enc->p_buf_size = DEFAULT_PBUF_SIZE;
    }
    // Room for the worst case of emulation prevention, not a fixed margin.
    int need = enc->p_buf_through + kUnitLengthBytes + 1 + h264_escaped_size_bound(length);
    while (enc->p_buf_size < need) {
        std::printf("h264_encoder: pbuf overflow through=%d n=%d\n", enc->p_buf_through, length);
        uint8_t* bigger = static_cast<uint8_t*>(h264_mem_alloc(enc->p_buf_size * 2));
        zv_media_assertf(bigger != nullptr, "pbuf");
        std::memcpy(bigger, enc->p_buf, enc->p_buf_through);
        h264_mem_free(enc->p_buf);
        enc->p_buf = bigger;
        enc->p_buf_size *= 2;
    }
    uint8_t* start = enc->p_buf + enc->p_buf_through;
    uint8_t* body = start + kUnitLengthBytes;
    body[0] = nal_header;
    int n = 1;
    if (escape) {
        n += h264_escape_bytes(payload, length, body + 1);
    } else if (length > 0) {
        std::memcpy(body + 1, payload, length);
        n += length;
    }
    pbufWriteLength(start, static_cast<uint32_t>(n));
    chargeBits(enc, n);
    enc->p_buf_through += kUnitLengthBytes + n;

    h264_packetization_state* fc = &f->fc;
    fc->data = enc->p_buf;
    fc->through = 0;
    fc->through_total = enc->p_buf_through;
    fc->max_payload =
        static_cast<uint32_t>(rtp_packet_max_allowed_payload_length(enc->rtp_builder));
    if (last) {
        int flushed = h264_encoder_try_flush_pbuf(enc, fc, trace, true);
        zv_media_assertf(flushed == fc->through_total, "flushed==fc->through_total");
        enc->p_buf_through = 0;
        if (enc->uc) {
            rtp_packet_builder_patch_deferred_packet(enc->rtp_builder, H264_PACSI_PICTURE_UUID, 16,
                                                     17, static_cast<uint8_t>(f->slice_count));
            rtp_packet_builder_stop_deferring_packets_and_flush(enc->rtp_builder);
        }
    } else {
        int consumed = h264_encoder_try_flush_pbuf(enc, fc, trace, false);
        int rest = enc->p_buf_through - consumed;
        if (rest > 0 && consumed > 0) {
            std::memmove(enc->p_buf, enc->p_buf + consumed, rest);
        }
        enc->p_buf_through = rest;
    }
    zv_media_assertf(enc->p_buf_through >= 0 && enc->p_buf_through <= enc->p_buf_size,
                     "p_buf_through");
}
