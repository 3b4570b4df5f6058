// Parses arbitrary bytes as an RTP packet (the first byte chooses whether the pool copy keeps
// padding) and
// walks its RFC 5285 one-byte header elements for every id, reading and rewriting them. The
// packet lies over a buffer of exactly the input's size, so any read or write past it is caught.
#include "media/media_common/rtp/rtp.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 70000) {
        return 0;
    }
    bool keep_padding = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    rtp_packet pkt;
    rtp_packet_placement_allocate(&pkt, bytes.data(), static_cast<int>(bytes.size()));
    unsigned csrcs[16];
    rtp_packet_get_csrc(&pkt, csrcs);
    uint8_t out[16];
    for (int id = 0; id < 16; ++id) {
        int got = rtp_packet_get_rfc5285(&pkt, id, out, static_cast<int>(sizeof(out)));
        if (got > 0) {
            rtp_packet_rewrite_rfc5285(&pkt, id, out, got);
        }
        rtp_packet_rewrite_rfc5285(&pkt, id, out, 1 + id % 16);
    }
    rtp_packet_rewrite_sequence_number(&pkt, 7);
    rtp_packet_rewrite_payload_type(&pkt, 96);

    // The pool form as well, with its FEC prefix handling.
    rtp_packet* copy = rtp_packet_create_copy(nullptr, bytes.data(), static_cast<int>(bytes.size()),
                                              "fuzz", keep_padding);
    rtp_packet_get_rfc5285(copy, 1, out, static_cast<int>(sizeof(out)));
    rtp_packet* second = rtp_packet_create_copy(nullptr, copy, "fuzz copy");
    rtp_packet_destroy(second);
    rtp_packet_destroy(copy);
    return 0;
}
