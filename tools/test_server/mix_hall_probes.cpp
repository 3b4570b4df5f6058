#include "tools/test_server/mix_hall_probes.h"

#include "common/network_bandwidth/network_bandwidth.h"
#include "common/session_description/session_description.h"
#include "common/zv_timer/zv_timer.h"

#include <algorithm>

namespace ZvTestServer {

namespace {

// The SSRC on the hall's reports, as the client puts on its probes.
const uint32_t PROBE_SSRC = 0x12345678;

// The RTP header's length (fixed part, CSRCs, extension), 0 when the packet is shorter.
size_t rtpHeaderLength(const uint8_t* bytes, size_t length)
{
    if (length < 12)
        return 0;
    size_t header = 12 + 4 * size_t(bytes[0] & 0x0f);
    if (bytes[0] & 0x10) {
        if (length < header + 4)
            return 0;
        header += 4 + 4 * size_t((bytes[header + 2] << 8) | bytes[header + 3]);
    }
    return header <= length ? header : 0;
}

} // namespace

std::vector<uint8_t> probeTypes(const SessionDescription& description)
{
    std::vector<uint8_t> types;
    for (const MediaDescription* media = description.getFirstMediaDescription(); media;
         media = SessionDescription::getNext(media)) {
        const MediaCodec* codec =
            media->lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC_X_BW, 90000);
        if (codec && codec->payloadType < 128 &&
            std::find(types.begin(), types.end(), codec->payloadType) == types.end())
            types.push_back(codec->payloadType);
    }
    return types;
}

ProbeAnswerer::ProbeAnswerer(std::shared_ptr<MediaPeer::Peer> leg, std::vector<uint8_t> types)
    : m_leg(std::move(leg)), m_types(std::move(types)),
      m_estimator(bandwidth_init(send, this, false, nullptr, 30, BANDWIDTH_ALGO_PACKET_PAIR))
{
}

ProbeAnswerer::~ProbeAnswerer()
{
    bandwidth_destroy(m_estimator);
}

bool ProbeAnswerer::take(const uint8_t* bytes, size_t length)
{
    if (length < 2 || std::find(m_types.begin(), m_types.end(), bytes[1] & 0x7f) == m_types.end())
        return false;
    ++m_taken;
    const size_t header = rtpHeaderLength(bytes, length);
    if (header == 0 || header == length || !m_estimator)
        return true;
    m_payloadType = bytes[1] & 0x7f;
    bandwidth_packet_in(m_estimator, bytes + header, length - header, 0);
    return true;
}

void ProbeAnswerer::send(void* self, const void* payload, unsigned long length)
{
    auto* answerer = static_cast<ProbeAnswerer*>(self);
    std::vector<uint8_t> packet(12 + length);
    const uint16_t sequence = answerer->m_sequence++;
    const uint32_t timestamp = uint32_t(zv_timer_now() * 90);
    const uint8_t header[12] = {0x80,
                                answerer->m_payloadType,
                                uint8_t(sequence >> 8),
                                uint8_t(sequence),
                                uint8_t(timestamp >> 24),
                                uint8_t(timestamp >> 16),
                                uint8_t(timestamp >> 8),
                                uint8_t(timestamp),
                                uint8_t(PROBE_SSRC >> 24),
                                uint8_t(PROBE_SSRC >> 16),
                                uint8_t(PROBE_SSRC >> 8),
                                uint8_t(PROBE_SSRC)};
    std::copy(header, header + 12, packet.begin());
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    std::copy(p, p + length, packet.begin() + 12);
    answerer->m_leg->send(packet.data(), packet.size());
}

} // namespace ZvTestServer
