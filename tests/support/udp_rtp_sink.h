// Where a sink-mode media leg (tools/media_peer) hands over the RTP it unprotected: a UDP port on
// a local address that collects the datagrams, the RTP header fields a test reads, and tshark's
// reading of the telephone events among them.
#pragma once

#include "tests/support/audio_peer.h"
#include "tests/support/pcap_file.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zvtest {

class UdpRtpSink
{
public:
    explicit UdpRtpSink(const char* address)
    {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        inet_pton(AF_INET, address, &bound.sin_addr);
        socklen_t length = sizeof bound;
        if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&bound), length) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            m_port = ntohs(bound.sin_port);
    }
    ~UdpRtpSink()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    UdpRtpSink(const UdpRtpSink&) = delete;
    UdpRtpSink& operator=(const UdpRtpSink&) = delete;

    // Takes what arrived into m_packets.
    void poll()
    {
        uint8_t bytes[2048];
        ssize_t n;
        while ((n = recv(m_socket, bytes, sizeof bytes, 0)) > 0)
            m_packets.emplace_back(bytes, bytes + n);
    }
    // Reads until `condition` holds on what arrived, up to 20 s.
    bool collect(const std::function<bool(const std::vector<std::vector<uint8_t>>&)>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            poll();
            if (condition(m_packets))
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    uint16_t m_port = 0;
    std::vector<std::vector<uint8_t>> m_packets;

private:
    int m_socket = -1;
};

inline unsigned rtpPayloadType(const std::vector<uint8_t>& packet)
{
    return packet.size() > 12 ? packet[1] & 0x7F : 256;
}

// Where an RTP packet's payload starts (past the CSRCs and the header extension); 0 when the
// packet is too short.
inline size_t rtpPayloadOffset(const std::vector<uint8_t>& packet)
{
    if (packet.size() < 12)
        return 0;
    size_t offset = 12 + 4 * (packet[0] & 0x0F);
    if (packet[0] & 0x10) {
        if (packet.size() < offset + 4)
            return 0;
        offset += 4 + 4 * ((size_t(packet[offset + 2]) << 8) | packet[offset + 3]);
    }
    return offset <= packet.size() ? offset : 0;
}

// The telephone events whose end-of-event packet (E bit, the top bit of the second payload
// byte) is among the packets.
inline std::set<unsigned> endedTelephoneEvents(const std::vector<std::vector<uint8_t>>& packets,
                                               unsigned eventPayloadType)
{
    std::set<unsigned> ended;
    for (const std::vector<uint8_t>& p : packets) {
        const size_t at = rtpPayloadOffset(p);
        if (rtpPayloadType(p) == eventPayloadType && at && p.size() >= at + 4 && (p[at + 1] & 0x80))
            ended.insert(p[at]);
    }
    return ended;
}

// tshark's reading of the sink's packets: the telephone event ids in order, each once however
// many packets repeat it. False (tshark's output in *output) when tshark failed.
inline bool tsharkTelephoneEvents(const UdpRtpSink& sink, unsigned eventPayloadType,
                                  std::vector<std::string>* ids, std::string* output)
{
    TempDir dir;
    if (!writeUdpPcap(dir.file("leg.pcap"), sink.m_packets, sink.m_port))
        return false;
    int status = 0;
    const std::string fields = runPeer(
        "tshark -r " + dir.file("leg.pcap") + " -d udp.port==" + std::to_string(sink.m_port) +
            ",rtp -o rtpevent.event_payload_type_value:" + std::to_string(eventPayloadType) +
            " -Y rtpevent -T fields -e rtpevent.event_id 2>/dev/null",
        &status);
    *output = fields;
    if (status != 0)
        return false;
    size_t at = fields.find_first_of("0123456789");
    while (at != std::string::npos) {
        const size_t end = fields.find('\n', at);
        const std::string id = fields.substr(at, end == std::string::npos ? end : end - at);
        if (ids->empty() || ids->back() != id)
            ids->push_back(id);
        at = end == std::string::npos ? end : fields.find_first_of("0123456789", end);
    }
    return true;
}

} // namespace zvtest
