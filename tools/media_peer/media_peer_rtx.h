// The retransmission header element of our reliable streams (video, whiteboard): an RFC 5285
// one-byte element of 4 data bytes, the window base (little-endian), the retransmission count and
// the flags (0x01 resend, 0x04 reset). A sender authenticates every packet with count and flags
// zero and writes them into a resend or reset copy after protection, so that:
//   a receiver puts them back to zero before unprotecting (and may keep them for later);
//   a sender that forwards such a packet protects it with them zero and writes them afterwards.
//
// A resend of a packet this end already took is a replay to SRTP, refused before it is
// authenticated, yet the far end of a relay asks for it again when it was lost after this end:
// the copy this end kept stands for it.
//
// 1. retransmissionElementAt(packet, length, id) finds the element's data (0: none).
// 2. takeRetransmissionMarks(packet, at) gives bytes 2-3 and zeroes them in the packet;
//    putRetransmissionMarks(packet, at, marks) writes them back.
// 3. TakenPackets::keep(plain packet) after each unprotected packet of a reliable stream;
//    find(resend) gives the kept copy of a refused repeat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MediaPeer {

struct RetransmissionMarks
{
    uint8_t count = 0;
    uint8_t flags = 0;
    bool any() const { return count != 0 || flags != 0; }
};

// The offset of the data of the packet's first one-byte element with that id when it has exactly
// 4 data bytes, as our receivers read it; 0 when the packet has none (or is not RTP we can read:
// everything is checked against `length`).
size_t retransmissionElementAt(const uint8_t* packet, size_t length, unsigned id);

RetransmissionMarks takeRetransmissionMarks(uint8_t* packet, size_t at);
void putRetransmissionMarks(uint8_t* packet, size_t at, RetransmissionMarks marks);

// The last packets taken of the reliable streams, one per sequence number modulo 1024 (a sender
// keeps at most 750 for resending). Not thread-safe: the peer uses it under its lock.
class TakenPackets
{
public:
    // A plain RTP packet (at least its 12-byte header).
    void keep(const uint8_t* packet, size_t length);
    // The kept copy of the packet with the SSRC and sequence number of `packet`; false when none.
    bool find(const uint8_t* packet, size_t length, std::vector<uint8_t>* out) const;

private:
    struct Slot
    {
        uint32_t ssrc = 0;
        uint16_t sequence = 0;
        std::vector<uint8_t> packet; // empty: none
    };
    std::vector<Slot> m_slots;
};

} // namespace MediaPeer
