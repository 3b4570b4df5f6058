#include "tools/media_peer/media_peer_rtx.h"

namespace MediaPeer {

namespace {

const size_t RTP_HEADER = 12;
const unsigned ONE_BYTE_PROFILE = 0xBEDE; // RFC 5285 section 4.2
const size_t RETRANSMISSION_ELEMENT_BYTES = 4;
const size_t TAKEN_SLOTS = 1024;

unsigned be16(const uint8_t* p)
{
    return unsigned(p[0]) << 8 | p[1];
}

uint32_t be32(const uint8_t* p)
{
    return uint32_t(be16(p)) << 16 | be16(p + 2);
}

} // namespace

size_t retransmissionElementAt(const uint8_t* packet, size_t length, unsigned id)
{
    if (length < RTP_HEADER || (packet[0] >> 6) != 2 || !(packet[0] & 0x10))
        return 0;
    const size_t extension = RTP_HEADER + 4 * size_t(packet[0] & 0x0f);
    if (extension + 4 > length || be16(packet + extension) != ONE_BYTE_PROFILE)
        return 0;
    const size_t body = extension + 4;
    const size_t end = body + 4 * size_t(be16(packet + extension + 2));
    if (end > length)
        return 0;
    // RFC 5285 section 4.2: padding bytes (0) are skipped one at a time, id 15 ends the walk.
    for (size_t at = body; at < end;) {
        const uint8_t first = packet[at];
        if (first == 0) {
            ++at;
            continue;
        }
        const unsigned element = first >> 4;
        const size_t size = size_t(first & 0x0f) + 1;
        if (element == 15 || at + 1 + size > end)
            return 0;
        if (element == id)
            return size == RETRANSMISSION_ELEMENT_BYTES ? at + 1 : 0;
        at += 1 + size;
    }
    return 0;
}

RetransmissionMarks takeRetransmissionMarks(uint8_t* packet, size_t at)
{
    RetransmissionMarks marks;
    marks.count = packet[at + 2];
    marks.flags = packet[at + 3];
    packet[at + 2] = 0;
    packet[at + 3] = 0;
    return marks;
}

void putRetransmissionMarks(uint8_t* packet, size_t at, RetransmissionMarks marks)
{
    packet[at + 2] = marks.count;
    packet[at + 3] = marks.flags;
}

void TakenPackets::keep(const uint8_t* packet, size_t length)
{
    if (length < RTP_HEADER)
        return;
    if (m_slots.empty())
        m_slots.resize(TAKEN_SLOTS);
    const uint16_t sequence = uint16_t(be16(packet + 2));
    Slot& slot = m_slots[sequence % TAKEN_SLOTS];
    slot.ssrc = be32(packet + 8);
    slot.sequence = sequence;
    slot.packet.assign(packet, packet + length);
}

bool TakenPackets::find(const uint8_t* packet, size_t length, std::vector<uint8_t>* out) const
{
    if (length < RTP_HEADER || m_slots.empty())
        return false;
    const uint16_t sequence = uint16_t(be16(packet + 2));
    const Slot& slot = m_slots[sequence % TAKEN_SLOTS];
    if (slot.packet.empty() || slot.sequence != sequence || slot.ssrc != be32(packet + 8))
        return false;
    *out = slot.packet;
    return true;
}

} // namespace MediaPeer
