// The system SRTP library as the tests' oracle, and the RTP packets they protect.
#pragma once

#include <cstdint>
#include <vector>

// One session of the system SRTP library over a single policy; the library's own names stay in
// srtp_oracle.cpp, so test files can include our transform's headers freely.
class SrtpOracle
{
public:
    // profile: 1 .. 5 as in zv_srtp_profile; ssrc 0 with wildcard for any inbound/outbound.
    SrtpOracle(int profile, const std::vector<uint8_t>& key, uint32_t ssrc, bool wildcard,
               bool send);
    ~SrtpOracle();
    SrtpOracle(const SrtpOracle&) = delete;
    SrtpOracle& operator=(const SrtpOracle&) = delete;

    bool ok() const { return m_session != nullptr; }
    // The library's status code; the buffer is resized to the result.
    int protect(std::vector<uint8_t>& packet);
    int unprotect(std::vector<uint8_t>& packet);
    int protectRtcp(std::vector<uint8_t>& packet);
    int unprotectRtcp(std::vector<uint8_t>& packet);

private:
    void* m_session = nullptr;
};

struct RtpShape
{
    uint16_t sequence;
    uint32_t ssrc;
    int csrcs;
    int extension_words; // 0: no extension
    int payload;
    uint8_t fill;
};

// A version-2 RTP packet with the given shape; payload bytes count up from fill.
std::vector<uint8_t> makeRtpBytes(const RtpShape& shape);
// A key of the length from a counting pattern seeded with seed.
std::vector<uint8_t> makeKey(int length, uint8_t seed);
// A receiver report with one report block, 32 bytes.
std::vector<uint8_t> makeRtcpBytes(uint32_t ssrc, uint8_t fill);
std::vector<uint8_t> fromHex(const char* hex);
