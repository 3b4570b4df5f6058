#include "tests/media/video/h264/h264_rtp_stream_support.h"

#include "media/media_common/rtp/rtp.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <cstring>

namespace zvtest {

std::vector<StreamPicture> streamPictures(const std::string& annex_b)
{
    std::vector<StreamPicture> pictures;
    StreamPicture pending;
    bool pending_has_slice = false;
    for (const std::string& with_code : annexBUnits(annex_b)) {
        size_t at = with_code.find('\x01');
        if (at == std::string::npos || at + 1 >= with_code.size()) {
            continue;
        }
        std::string unit = with_code.substr(at + 1);
        while (!unit.empty() && unit.back() == '\0') {
            unit.pop_back();
        }
        int type = unit[0] & 0x1F;
        bool slice = type == 1 || type == 5;
        bool first = slice && unit.size() > 1 && (static_cast<uint8_t>(unit[1]) & 0x80);
        if ((first || (!slice && pending_has_slice)) && pending_has_slice) {
            pictures.push_back(pending);
            pending = StreamPicture();
            pending_has_slice = false;
        }
        pending.units.push_back(unit);
        pending_has_slice |= slice;
    }
    if (pending_has_slice) {
        pictures.push_back(pending);
    }
    return pictures;
}

std::vector<std::string> rtpPayloads(const StreamPicture& picture, int max_payload, bool aggregate)
{
    std::vector<std::string> out;
    std::string stap;
    for (const std::string& unit : picture.units) {
        int type = unit[0] & 0x1F;
        bool slice = type == 1 || type == 5;
        if (aggregate && !slice) {
            if (stap.empty()) {
                stap.push_back(static_cast<char>((unit[0] & 0x60) | 24));
            }
            stap.push_back(static_cast<char>(unit.size() >> 8));
            stap.push_back(static_cast<char>(unit.size()));
            stap += unit;
            continue;
        }
        if (!stap.empty()) {
            out.push_back(stap);
            stap.clear();
        }
        if (static_cast<int>(unit.size()) <= max_payload) {
            out.push_back(unit);
            continue;
        }
        uint8_t indicator = static_cast<uint8_t>((unit[0] & 0xE0) | 28);
        size_t at = 1;
        while (at < unit.size()) {
            size_t n = std::min(unit.size() - at, static_cast<size_t>(max_payload - 2));
            uint8_t header = static_cast<uint8_t>(unit[0] & 0x1F);
            if (at == 1) {
                header |= 0x80;
            }
            if (at + n == unit.size()) {
                header |= 0x40;
            }
            std::string fu;
            fu.push_back(static_cast<char>(indicator));
            fu.push_back(static_cast<char>(header));
            fu += unit.substr(at, n);
            out.push_back(fu);
            at += n;
        }
    }
    if (!stap.empty()) {
        out.push_back(stap);
    }
    return out;
}

rtp_packet* makeRtpPacket(const std::string& payload, uint16_t sequence, uint32_t timestamp,
                          uint32_t ssrc, bool marker, uint64_t received)
{
    rtp_packet* p = rtp_packet_create(nullptr, 96, marker, sequence, timestamp, ssrc,
                                      payload.data(), static_cast<int>(payload.size()));
    p->arrival_time = received;
    return p;
}

videosurface* makeRtpSurface(const std::vector<rtp_packet*>& packets, int width, int height)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RTP, width, height, 0);
    auto* table = static_cast<videosurface_rtp_packets*>(s->mem);
    for (rtp_packet* p : packets) {
        if (table->num_packets < MAX_RTP_SURFACE_PACKETS) {
            table->packets[table->num_packets++] = p;
        } else {
            rtp_packet_destroy(p);
        }
    }
    return s;
}

std::vector<PacketisedPicture> packetise(const std::vector<StreamPicture>& pictures, uint32_t ssrc,
                                         uint32_t base, uint64_t capture_base, uint16_t* sequence,
                                         int max_payload, bool aggregate)
{
    std::vector<PacketisedPicture> out;
    for (size_t i = 0; i < pictures.size(); ++i) {
        PacketisedPicture pp;
        pp.timestamp = base + 3000 * static_cast<uint32_t>(i);
        std::vector<std::string> payloads = rtpPayloads(pictures[i], max_payload, aggregate);
        for (size_t k = 0; k < payloads.size(); ++k) {
            pp.packets.push_back(makeRtpPacket(payloads[k], (*sequence)++, pp.timestamp, ssrc,
                                               k + 1 == payloads.size(), capture_base + 3000 * i));
        }
        out.push_back(pp);
    }
    return out;
}

void releasePackets(std::vector<PacketisedPicture>* pictures)
{
    for (PacketisedPicture& pp : *pictures) {
        for (rtp_packet*& p : pp.packets) {
            rtp_packet_safe_destroy(&p);
        }
    }
    pictures->clear();
}

} // namespace zvtest
