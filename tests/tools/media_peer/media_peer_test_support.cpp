#include "tests/tools/media_peer/media_peer_test_support.h"

#include <gtest/gtest.h>

namespace mptest {

std::unique_ptr<MediaPeer::Peer> makePeer(const MediaPeer::Options& options)
{
    std::string error;
    std::unique_ptr<MediaPeer::Peer> peer = MediaPeer::Peer::create(options, &error);
    EXPECT_TRUE(peer) << error;
    return peer;
}

bool connectPeers(MediaPeer::Peer& a, MediaPeer::Peer& b)
{
    std::string error;
    bool ok = a.setRemote(b.localRecord(), &error);
    EXPECT_TRUE(ok) << error;
    ok = b.setRemote(a.localRecord(), &error) && ok;
    EXPECT_TRUE(ok) << error;
    return ok;
}

bool startPair(const MediaPeer::Options& a, const MediaPeer::Options& b,
               std::unique_ptr<MediaPeer::Peer>* peerA, std::unique_ptr<MediaPeer::Peer>* peerB)
{
    *peerA = makePeer(a);
    *peerB = makePeer(b);
    if (!*peerA || !*peerB || !connectPeers(**peerA, **peerB))
        return false;
    bool connected = (*peerA)->waitConnected(15000) && (*peerB)->waitConnected(15000);
    EXPECT_TRUE(connected) << MediaPeer::stateName((*peerA)->state()) << " "
                           << MediaPeer::stateName((*peerB)->state());
    return connected;
}

std::vector<uint8_t> rtpPacket(uint16_t sequence, uint32_t ssrc, size_t payload)
{
    std::vector<uint8_t> p = {0x80,
                              96,
                              uint8_t(sequence >> 8),
                              uint8_t(sequence),
                              0,
                              0,
                              uint8_t(sequence >> 8),
                              uint8_t(sequence),
                              uint8_t(ssrc >> 24),
                              uint8_t(ssrc >> 16),
                              uint8_t(ssrc >> 8),
                              uint8_t(ssrc)};
    for (size_t i = 0; i < payload; ++i)
        p.push_back(uint8_t(i * 7 + sequence));
    return p;
}

std::vector<uint8_t> rtcpPacket(uint32_t ssrc)
{
    return {0x80,         201, 0, 1, uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8),
            uint8_t(ssrc)};
}

void Seen::add(const uint8_t* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.emplace_back(bytes, bytes + length);
}

std::vector<std::vector<uint8_t>> Seen::packets()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

MediaPeer::PacketHandler collectInto(Seen* seen)
{
    return [seen](const uint8_t* bytes, size_t length, bool) { seen->add(bytes, length); };
}

} // namespace mptest
