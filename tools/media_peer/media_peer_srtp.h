// The media peer's SRTP and SRTCP (RFC 3711) through libsrtp2: one session for what we send and
// one for what we receive, each keyed for any SSRC, so packets reflected back to their sender
// are still told apart from its own.
//
// 1. srtpProfileFromSuite maps an SDES suite to the profile names DTLS gives.
// 2. Srtp::configure(profile, our key and salt, the far end's key and salt).
// 3. protect/unprotect in place; the buffer must have SRTP_TRAILER_ROOM bytes free behind the
//    packet for protect.
// Not thread-safe: the peer calls it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct srtp_ctx_t_;

namespace MediaPeer {

const size_t SRTP_TRAILER_ROOM = 148; // libsrtp2's SRTP_MAX_TRAILER_LEN

// "AES_CM_128_HMAC_SHA1_80" -> "SRTP_AES128_CM_SHA1_80" (and _32); empty when unknown.
std::string srtpProfileFromSuite(const std::string& suite);

class Srtp
{
public:
    Srtp() = default;
    ~Srtp();
    Srtp(const Srtp&) = delete;
    Srtp& operator=(const Srtp&) = delete;

    bool configure(const std::string& profile, const std::vector<uint8_t>& localKeySalt,
                   const std::vector<uint8_t>& remoteKeySalt, std::string* error);
    bool configured() const { return m_out != nullptr; }
    // `length` in: the plain packet's; out: the protected one's.
    bool protect(uint8_t* bytes, size_t* length, bool rtcp);
    // `length` in: the protected packet's; out: the plain one's. False when it does not
    // authenticate, is a replay (`replayed` set, when given) or is malformed.
    bool unprotect(uint8_t* bytes, size_t* length, bool rtcp, bool* replayed = nullptr);

private:
    void clear();

    srtp_ctx_t_* m_out = nullptr;
    srtp_ctx_t_* m_in = nullptr;
};

} // namespace MediaPeer
