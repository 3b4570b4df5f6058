#include "tools/media_peer/media_peer_srtp.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

namespace MediaPeer {

static_assert(SRTP_TRAILER_ROOM >= SRTP_MAX_TRAILER_LEN, "room for the SRTP trailer");

namespace {

bool initialiseLibrary()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = srtp_init() == srtp_err_status_ok; });
    return ok;
}

bool makeSession(const std::string& profile, const std::vector<uint8_t>& keySalt, bool outbound,
                 srtp_t* out)
{
    srtp_policy_t policy;
    memset(&policy, 0, sizeof policy);
    if (profile == "SRTP_AES128_CM_SHA1_80")
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    else if (profile == "SRTP_AES128_CM_SHA1_32")
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    else
        return false;
    // RFC 5764 section 4.1.2: SRTCP keeps the 80-bit tag with either profile.
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    if (keySalt.size() != SRTP_AES_ICM_128_KEY_LEN_WSALT)
        return false;
    std::vector<uint8_t> key(keySalt);
    policy.key = key.data();
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.window_size = 1024;
    // A reflected stream may repeat packets it was given.
    policy.allow_repeat_tx = 1;
    bool ok = srtp_create(out, &policy) == srtp_err_status_ok;
    memset(key.data(), 0, key.size());
    return ok;
}

} // namespace

std::string srtpProfileFromSuite(const std::string& suite)
{
    if (suite == "AES_CM_128_HMAC_SHA1_80")
        return "SRTP_AES128_CM_SHA1_80";
    if (suite == "AES_CM_128_HMAC_SHA1_32")
        return "SRTP_AES128_CM_SHA1_32";
    return std::string();
}

Srtp::~Srtp()
{
    clear();
}

void Srtp::clear()
{
    if (m_out != nullptr)
        srtp_dealloc(m_out);
    if (m_in != nullptr)
        srtp_dealloc(m_in);
    m_out = nullptr;
    m_in = nullptr;
}

bool Srtp::configure(const std::string& profile, const std::vector<uint8_t>& localKeySalt,
                     const std::vector<uint8_t>& remoteKeySalt, std::string* error)
{
    clear();
    if (!initialiseLibrary()) {
        *error = "libsrtp2 did not initialise";
        return false;
    }
    if (!makeSession(profile, localKeySalt, true, &m_out) ||
        !makeSession(profile, remoteKeySalt, false, &m_in)) {
        clear();
        *error = "SRTP sessions for " + profile;
        return false;
    }
    return true;
}

bool Srtp::protect(uint8_t* bytes, size_t* length, bool rtcp)
{
    if (m_out == nullptr || *length > 65535 - SRTP_TRAILER_ROOM)
        return false;
    int size = int(*length);
    srtp_err_status_t status =
        rtcp ? srtp_protect_rtcp(m_out, bytes, &size) : srtp_protect(m_out, bytes, &size);
    if (status != srtp_err_status_ok)
        return false;
    *length = size_t(size);
    return true;
}

bool Srtp::unprotect(uint8_t* bytes, size_t* length, bool rtcp, bool* replayed)
{
    if (m_in == nullptr || *length > 65535)
        return false;
    int size = int(*length);
    srtp_err_status_t status =
        rtcp ? srtp_unprotect_rtcp(m_in, bytes, &size) : srtp_unprotect(m_in, bytes, &size);
    if (replayed)
        *replayed = status == srtp_err_status_replay_fail || status == srtp_err_status_replay_old;
    if (status != srtp_err_status_ok)
        return false;
    *length = size_t(size);
    return true;
}

} // namespace MediaPeer
