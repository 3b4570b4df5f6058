// RTP forms of x264 streams for the parser and passthrough tests: Annex B units grouped by
// picture, packetised as single NAL units, STAP-A or FU-A, and RTP surfaces holding a picture's
// packets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct rtp_packet;
struct videosurface;

namespace zvtest {

class TempDir;

// One picture: its NAL units without start codes (parameter sets before it belong to it).
struct StreamPicture
{
    std::vector<std::string> units;
};

// Splits an Annex B stream into pictures (a slice with first_mb_in_slice 0 starts one).
std::vector<StreamPicture> streamPictures(const std::string& annex_b);

// RTP payloads of one picture: units up to max_payload bytes travel alone, longer ones as FU-A;
// with aggregate, the units before the first slice go into one STAP-A.
std::vector<std::string> rtpPayloads(const StreamPicture& picture, int max_payload, bool aggregate);

// A packet (one reference) with the given header fields, received at `received` (90 kHz).
rtp_packet* makeRtpPacket(const std::string& payload, uint16_t sequence, uint32_t timestamp,
                          uint32_t ssrc, bool marker, uint64_t received);

// An RTP surface taking over the given packets (at most 256).
videosurface* makeRtpSurface(const std::vector<rtp_packet*>& packets, int width, int height);

// Packets of a whole stream: picture i has RTP timestamp base + 3000 i and capture time
// capture_base + 3000 i; sequence numbers run on from *sequence.
struct PacketisedPicture
{
    std::vector<rtp_packet*> packets;
    uint32_t timestamp = 0;
};
std::vector<PacketisedPicture> packetise(const std::vector<StreamPicture>& pictures, uint32_t ssrc,
                                         uint32_t base, uint64_t capture_base, uint16_t* sequence,
                                         int max_payload = 1200, bool aggregate = false);
void releasePackets(std::vector<PacketisedPicture>* pictures);

} // namespace zvtest
