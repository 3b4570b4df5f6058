// The hall's end of a client's bandwidth probes, as the service's hall answers them: a probe
// datagram (RTP with the offer's bandwidth-estimation payload type) from a leg goes to a
// packet-pair estimator of the leg's own instead of the other legs, and the estimator's pair
// reports go back to the client on the leg, framed as the client frames its probes (RTP with
// the same payload type and a fixed SSRC). The hall sends no probes of its own.
//
// 1. ProbeAnswerer answerer(peer, probeTypes(description)) for a leg.
// 2. From the leg's packet handler (one thread): answerer.take(bytes, length) is true for a probe,
//    which it has answered; anything else is for the relay.
#pragma once

#include "tools/media_peer/media_peer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class BandwidthCalc;
class SessionDescription;

namespace ZvTestServer {

// The payload types of the bandwidth-estimation codec in a description's media.
std::vector<uint8_t> probeTypes(const SessionDescription& description);

class ProbeAnswerer
{
public:
    ProbeAnswerer(std::shared_ptr<MediaPeer::Peer> leg, std::vector<uint8_t> types);
    ~ProbeAnswerer();
    ProbeAnswerer(const ProbeAnswerer&) = delete;
    ProbeAnswerer& operator=(const ProbeAnswerer&) = delete;

    // An unprotected RTP packet from the client: true when it was a probe (answered or, when
    // malformed, dropped).
    bool take(const uint8_t* bytes, size_t length);
    // Probe datagrams taken so far.
    uint64_t taken() const { return m_taken; }

private:
    static void send(void* self, const void* payload, unsigned long length);

    std::shared_ptr<MediaPeer::Peer> m_leg;
    std::vector<uint8_t> m_types;
    BandwidthCalc* m_estimator;
    uint8_t m_payloadType = 0; // of the probe being answered
    uint16_t m_sequence = 0;
    uint64_t m_taken = 0;
};

} // namespace ZvTestServer
