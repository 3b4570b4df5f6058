#include "tests/media/media_common/srtp_oracle.h"

#include <srtp2/srtp.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { srtp_init(); });
}

int call(void* session, std::vector<uint8_t>& packet, int room,
         srtp_err_status_t (*fn)(srtp_t, void*, int*))
{
    int length = static_cast<int>(packet.size());
    packet.resize(packet.size() + room);
    srtp_err_status_t err = fn(static_cast<srtp_t>(session), packet.data(), &length);
    packet.resize(err == srtp_err_status_ok ? length : packet.size() - room);
    return err;
}

} // namespace

SrtpOracle::SrtpOracle(int profile, const std::vector<uint8_t>& key, uint32_t ssrc, bool wildcard,
                       bool send)
{
    initLibrary();
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    // The library's profile tables stop at AES-128; the AES-256 profiles are set by hand, with
    // the 80-bit tag for SRTCP.
    if (profile == 3 || profile == 4) {
        if (profile == 3) {
            srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80(&policy.rtp);
        } else {
            srtp_crypto_policy_set_aes_cm_256_hmac_sha1_32(&policy.rtp);
        }
        srtp_crypto_policy_set_aes_cm_256_hmac_sha1_80(&policy.rtcp);
    } else if (srtp_crypto_policy_set_from_profile_for_rtp(&policy.rtp,
                                                           static_cast<srtp_profile_t>(profile)) ||
               srtp_crypto_policy_set_from_profile_for_rtcp(&policy.rtcp,
                                                            static_cast<srtp_profile_t>(profile))) {
        return;
    }
    policy.ssrc.type = wildcard ? (send ? ssrc_any_outbound : ssrc_any_inbound) : ssrc_specific;
    policy.ssrc.value = ssrc;
    policy.key = const_cast<unsigned char*>(key.data());
    policy.window_size = 128;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) == srtp_err_status_ok) {
        m_session = session;
    }
}

SrtpOracle::~SrtpOracle()
{
    if (m_session) {
        srtp_dealloc(static_cast<srtp_t>(m_session));
    }
}

int SrtpOracle::protect(std::vector<uint8_t>& packet)
{
    return call(m_session, packet, SRTP_MAX_TRAILER_LEN, srtp_protect);
}

int SrtpOracle::unprotect(std::vector<uint8_t>& packet)
{
    return call(m_session, packet, 0, srtp_unprotect);
}

int SrtpOracle::protectRtcp(std::vector<uint8_t>& packet)
{
    return call(m_session, packet, SRTP_MAX_TRAILER_LEN, srtp_protect_rtcp);
}

int SrtpOracle::unprotectRtcp(std::vector<uint8_t>& packet)
{
    return call(m_session, packet, 0, srtp_unprotect_rtcp);
}

std::vector<uint8_t> makeRtpBytes(const RtpShape& shape)
{
    std::vector<uint8_t> p;
    p.push_back(static_cast<uint8_t>(0x80 | (shape.extension_words > 0 ? 0x10 : 0) | shape.csrcs));
    p.push_back(0);
    p.push_back(static_cast<uint8_t>(shape.sequence >> 8));
    p.push_back(static_cast<uint8_t>(shape.sequence));
    for (int i = 0; i < 4; ++i) {
        p.push_back(static_cast<uint8_t>(0x10 + i)); // timestamp
    }
    for (int i = 0; i < 4; ++i) {
        p.push_back(static_cast<uint8_t>(shape.ssrc >> (24 - 8 * i)));
    }
    for (int i = 0; i < shape.csrcs * 4; ++i) {
        p.push_back(static_cast<uint8_t>(0xC0 + i));
    }
    if (shape.extension_words > 0) {
        p.push_back(0xBE);
        p.push_back(0xDE);
        p.push_back(0);
        p.push_back(static_cast<uint8_t>(shape.extension_words));
        for (int i = 0; i < shape.extension_words * 4; ++i) {
            p.push_back(static_cast<uint8_t>(i == 0 ? 0x10 : 0));
        }
    }
    for (int i = 0; i < shape.payload; ++i) {
        p.push_back(static_cast<uint8_t>(shape.fill + i));
    }
    return p;
}

std::vector<uint8_t> makeKey(int length, uint8_t seed)
{
    std::vector<uint8_t> key(length);
    for (int i = 0; i < length; ++i) {
        key[i] = static_cast<uint8_t>(seed + 7 * i);
    }
    return key;
}

std::vector<uint8_t> makeRtcpBytes(uint32_t ssrc, uint8_t fill)
{
    std::vector<uint8_t> p = {0x81, 201, 0, 7};
    for (int i = 0; i < 4; ++i) {
        p.push_back(static_cast<uint8_t>(ssrc >> (24 - 8 * i)));
    }
    for (int i = 0; i < 24; ++i) {
        p.push_back(static_cast<uint8_t>(fill + i));
    }
    return p;
}

std::vector<uint8_t> fromHex(const char* hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}
