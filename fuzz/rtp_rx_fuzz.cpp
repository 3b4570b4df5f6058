// Arbitrary datagrams into a configured RTP receiver, draining it now and then. The first byte
// picks the configuration (SRTP, video, FEC, renumbering, reliable transmission, a multistream
// SSRC filter, absolute send time); then each datagram is a 2-byte big-endian length and its
// bytes, and a zero length drains the receiver. Every datagram lies over a buffer of exactly
// its size, so a read past it is caught.
// The receiver's trace record (rtp_rx.h) and the video decoder's share a name: this file
// compiles on its own, not in a batch with the video targets.
// test-build: alone
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_rx.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void drainReceiver(rtp_rx* rx)
{
    rtp_packet* out[64];
    int n = rtp_rx_get_packets(rx, out, 64);
    for (int i = 0; i < n; ++i) {
        if (out[i]->length < 0 || out[i]->length > out[i]->capacity) {
            __builtin_trap();
        }
        rtp_packet_destroy(out[i]);
    }
}

void ignoreAck(void*, uint32_t, uint32_t, uint64_t) {}

void lookAhead(rtp_packet* pkt, rtp_rx_look_ahead_data* data)
{
    bool key = pkt->length > pkt->header_length && (pkt->data[pkt->header_length] & 1);
    data->key_frame = data->frame_start = data->sequence_start = data->decodable_alone = key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static media_environment* env = [] {
        zv_media_environment_init(-1);
        return zv_media_get_default_media_environment();
    }();
    if (size < 1 || size > 20000) {
        return 0;
    }
    uint8_t config = data[0];
    rtp_rx* rx = rtp_rx_create(env, "fuzz");
    bool video = config & 2;
    rtp_rx_set_valid_payload_type(rx, 96, 97, video ? 90000 : 48000, video, 0);
    rtp_rx_set_valid_payload_type(rx, 0, RTP_RX_NO_PAYLOAD_TYPE, 8000, false, 2);
    if (config & 1) {
        unsigned char key[30] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        rtp_rx_set_srtp(rx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key, 30);
    }
    rtp_rx_fec_enable(rx, config & 4, config & 8);
    if (config & 16) {
        rtp_rx_overwrite_sequence_numbers(rx, true);
    }
    if (config & 32) {
        rtp_rx_set_reliable_transmission(rx, ignoreAck, nullptr);
        rtp_rx_reliable_transmission_enable(rx, true, 3, 0);
    }
    if (config & 64) {
        rtp_rx_set_ssrc_filter(rx, true, 0x100, 3);
        rtp_rx_set_lookahead(rx, 96, lookAhead);
    }
    if (config & 128) {
        rtp_rx_absolute_sender_time_enable(rx, true, 2);
    }
    size_t at = 1;
    while (at + 2 <= size) {
        size_t length = (size_t(data[at]) << 8) | data[at + 1];
        at += 2;
        if (length == 0) {
            drainReceiver(rx);
            continue;
        }
        if (length > size - at) {
            length = size - at;
        }
        rtp_packet* pkt = rtp_packet_create_copy(env->rtp, data + at, int(length), "fuzz", true);
        rtp_rx_receive(rx, pkt);
        rtp_packet_destroy(pkt);
        at += length;
    }
    drainReceiver(rx);
    char report[4096];
    rtp_rx_get_report(rx, report, sizeof report, true);
    rtp_rx_periodic_run(rx);
    rtp_rx_destroy(rx);
    return 0;
}
