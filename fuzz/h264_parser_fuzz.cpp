// Parses arbitrary bytes as a sequence of RTP packets with the H.264 parser: each record is a
// 2-byte payload length, a flag byte (bit 0: skip a sequence number, bit 1: layered-stream
// packet, bit 2: marker, bit 3: the packet closes an RTP surface, bit 4: a new SSRC, bit 5: a
// receive time 4 s later) and the payload. The first byte picks the packet form (odd) or the
// surface form.
#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_parser.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void fuzz_parser_surface(h264_parser* parser, std::vector<rtp_packet*>* packets)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RTP, 176, 144, 0);
    auto* table = static_cast<videosurface_rtp_packets*>(s->mem);
    for (rtp_packet* p : *packets) {
        if (table->num_packets < MAX_RTP_SURFACE_PACKETS) {
            table->packets[table->num_packets++] = p;
        } else {
            rtp_packet_destroy(p);
        }
    }
    packets->clear();
    bool missing = false;
    h264_parse(parser, s, &missing);
    if (s->mh) {
        mhint_check(s->mh);
    }
    videosurface_destroy(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 1 || size > 300000) {
        return 0;
    }
    bool packet_form = (data[0] & 1) != 0;
    h264_parser* parser = h264_parser_create(nullptr);
    std::vector<rtp_packet*> pending;
    size_t at = 1;
    uint16_t seq = 100;
    uint32_t ts = 0;
    uint32_t ssrc = 0x1234;
    uint64_t receive = 90000;
    while (at + 3 <= size) {
        size_t n = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        uint8_t flags = data[at + 2];
        at += 3;
        if (n > size - at) {
            n = size - at;
        }
        seq = static_cast<uint16_t>(seq + 1 + (flags & 1));
        ts += 3000;
        receive += 3000 + (flags & 0x20 ? 360000 : 0);
        ssrc += (flags & 0x10) ? 1 : 0;
        rtp_packet* p = rtp_packet_create(nullptr, 96, (flags & 4) != 0, seq, ts, ssrc, data + at,
                                          static_cast<int>(n));
        at += n;
        p->capture_time = receive;
        if (flags & 2) {
            p->flags |= RTP_PACKET_NON_BASE;
        }
        if (packet_form) {
            h264_parse(parser, p);
            rtp_packet_destroy(p);
            continue;
        }
        pending.push_back(p);
        if (flags & 8) {
            fuzz_parser_surface(parser, &pending);
        }
    }
    if (!pending.empty()) {
        fuzz_parser_surface(parser, &pending);
    }
    h264_parser_destroy(parser);
    return 0;
}
