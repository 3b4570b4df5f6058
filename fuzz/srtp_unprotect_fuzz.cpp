// Unprotects arbitrary datagrams as SRTP and SRTCP with a wildcard receive session (the first
// byte picks the profile and the clear trailer), as a receiver does with whatever the network
// brings. The packet lies in a buffer of exactly its size.
#include "media/media_common/encryption/srtp_transform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

zvsrtp::srtp_t fuzzSession(int profile)
{
    static zvsrtp::srtp_t sessions[6] = {};
    if (!sessions[profile]) {
        static unsigned char key[46];
        for (int i = 0; i < 46; ++i) {
            key[i] = static_cast<unsigned char>(i * 5 + 1);
        }
        zvsrtp::srtp_policy_t policy = {};
        zvsrtp::crypto_policy_set_from_profile_for_rtp(
            &policy.rtp, static_cast<zvsrtp::srtp_profile_t>(profile));
        zvsrtp::crypto_policy_set_from_profile_for_rtcp(
            &policy.rtcp, static_cast<zvsrtp::srtp_profile_t>(profile));
        policy.ssrc.type = zvsrtp::ssrc_any_inbound;
        policy.key = key;
        zvsrtp::srtp_create(&sessions[profile], &policy);
    }
    return sessions[profile];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096) {
        return 0;
    }
    int profile = 1 + data[0] % 5;
    unsigned trailing = data[0] >> 3;
    zvsrtp::srtp_t session = fuzzSession(profile);
    std::vector<uint8_t> packet(data + 1, data + size);
    int length = static_cast<int>(packet.size());
    zvsrtp::srtp_unprotect_with_trailing_bytes(session, packet.data(), &length, trailing);
    packet.assign(data + 1, data + size);
    length = static_cast<int>(packet.size());
    zvsrtp::srtp_unprotect_rtcp(session, packet.data(), &length);
    return 0;
}
