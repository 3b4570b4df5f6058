// Helpers of the media peer's tests: peers with short gathering, the record exchange, RTP and
// RTCP packets, and a packet collector for the peers' handlers.
#pragma once

#include "tools/media_peer/media_peer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace mptest {

std::unique_ptr<MediaPeer::Peer> makePeer(const MediaPeer::Options& options);
// Gives each peer the other's record; false (with a test failure) when one refuses it.
bool connectPeers(MediaPeer::Peer& a, MediaPeer::Peer& b);

// Both peers made, given each other's records and connected; false (with test failures naming
// the states) otherwise.
bool startPair(const MediaPeer::Options& a, const MediaPeer::Options& b,
               std::unique_ptr<MediaPeer::Peer>* peerA, std::unique_ptr<MediaPeer::Peer>* peerB);

std::vector<uint8_t> rtpPacket(uint16_t sequence, uint32_t ssrc, size_t payload);
// An empty receiver report (RFC 3550 section 6.4.2).
std::vector<uint8_t> rtcpPacket(uint32_t ssrc);

class Seen
{
public:
    void add(const uint8_t* bytes, size_t length);
    std::vector<std::vector<uint8_t>> packets();

private:
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_packets;
};

MediaPeer::PacketHandler collectInto(Seen* seen);

} // namespace mptest
