// Recovers from an arbitrary FEC packet against a fixed history of 16 media packets, in the
// house form or the ucfec form (chosen by the first byte), and feeds it to a FEC receiver. The
// FEC packet lies over a buffer of exactly its size, so any read past it is caught; rebuilt
// packets must stay inside the bytes made for them.
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rfc5109.h"
#include "media/media_common/rtp/rtp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const unsigned kFirstSeq = 1000;

std::vector<rtp_packet*> makeHistory(rtp_context* ctx)
{
    std::vector<rtp_packet*> history;
    std::vector<uint8_t> payload(1500);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = uint8_t(i * 31 + 7);
    }
    const int lengths[16] = {1, 13, 100, 1488, 60, 2, 700, 1200, 0, 33, 1400, 5, 90, 1024, 17, 300};
    for (unsigned i = 0; i < 16; ++i) {
        history.push_back(rtp_packet_create(ctx, 96, i & 1, kFirstSeq + i, 9000, 0xF0CC,
                                            payload.data(), lengths[i]));
    }
    return history;
}

void checkRebuilt(rtp_packet* pkt)
{
    if (pkt && (pkt->length < 12 || pkt->length > pkt->capacity)) {
        __builtin_trap();
    }
    rtp_packet_destroy(pkt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static rtp_context* ctx = [] {
        zv_media_environment_init(-1);
        return zv_media_get_default_rtp_context();
    }();
    static std::vector<rtp_packet*> history = makeHistory(ctx);
    if (size < 2 || size > 4000) {
        return 0;
    }
    bool ucfec = data[0] & 1;
    unsigned left_out = (data[0] >> 1) & 15;
    std::vector<uint8_t> bytes(data + 1, data + size);
    rtp_packet fec;
    rtp_packet_placement_allocate(&fec, bytes.data(), int(bytes.size()));
    fec.flags |= RTP_PACKET_IS_FEC;

    std::vector<rtp_packet*> others;
    for (unsigned i = 0; i < 16; ++i) {
        if (i != left_out) {
            others.push_back(history[i]);
        }
    }
    for (unsigned seq = kFirstSeq - 2; seq < kFirstSeq + 18; ++seq) {
        fec_packet_protects_seq(&fec, seq, ucfec);
    }
    dump_fec_packet(&fec, ucfec);
    checkRebuilt(recover_packet(ctx, &fec, others.data(), int(others.size()), ucfec));

    rtp_fec_receiver* r =
        rtp_fec_receiver_create(zv_media_get_default_block_allocator(), ctx, 90000);
    rtp_fec_receiver_set_ucfec(r, ucfec);
    for (rtp_packet* pkt : others) {
        rtp_fec_receiver_process_packet(r, pkt);
    }
    rtp_fec_receiver_process_packet(r, &fec);
    checkRebuilt(rtp_fec_receiver_attempt_recover(r, kFirstSeq + left_out));
    rtp_fec_receiver_destroy(r);
    return 0;
}
