// Our session's descriptions as the media peer's records and back, and SRTP keyed from a
// session's crypto lines, for the tests and the benchmark of the RTP session against the peer.
#pragma once

#include "common/text_utils/zv_text_coding.h"
#include "media/media_common/encryption/srtp_transform.h"
#include "tests/client_core/media/rtp_session_test_network.h"
#include "tools/media_peer/media_peer.h"
#include "tools/media_peer/media_peer_description.h"

#include <cstdio>

namespace rtptest {

inline MediaPeer::Record recordOf(const MediaDescription* d, bool withCrypto)
{
    return MediaPeer::recordOfDescription(d, withCrypto);
}

inline MediaDescription* descriptionOf(const MediaPeer::Record& record)
{
    MediaDescription* d = MediaDescription::allocate();
    d->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    d->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO;
    snprintf(d->iceUfrag, sizeof d->iceUfrag, "%s", record.ufrag.c_str());
    snprintf(d->icePwd, sizeof d->icePwd, "%s", record.password.c_str());
    for (const MediaPeer::Candidate& c : record.candidates) {
        bool rtp = c.component == 1;
        IceCandidate* list = rtp ? d->rtpCandidates : d->rtcpCandidates;
        uint32_t* count = rtp ? &d->numRtpCandidates : &d->numRtcpCandidates;
        IceCandidate* out = &list[(*count)++];
        memset(out, 0, sizeof *out);
        snprintf(out->foundation, sizeof out->foundation, "%s", c.foundation.c_str());
        out->priority = c.priority;
        out->type = c.type == MediaPeer::CANDIDATE_TYPE_RELAYED
                        ? IceCandidate::CANDIDATE_TYPE_RELAYED
                        : IceCandidate::CANDIDATE_TYPE_HOST;
        out->transport = IceCandidate::TRANSPORT_UDP;
        out->address = addressOf(c.address.c_str());
        ipAddressMakeInvalid(&out->relatedAddress);
        out->port = c.port;
        if (rtp && d->port == 0) {
            d->port = c.port;
            d->connectionAddress = out->address;
        }
    }
    if (!record.fingerprint.empty() && record.fingerprint.size() == 32) {
        d->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
        memcpy(d->fingerprint, record.fingerprint.data(), 32);
    }
    d->setup = MediaDescription::SETUP(record.setup);
    for (const MediaPeer::Crypto& crypto : record.cryptos) {
        MediaDescription::CryptoLine* line = &d->cryptoLines[d->numCryptoLines++];
        MediaDescription::initCryptoLine(line);
        line->tag = crypto.tag;
        line->suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
        std::vector<unsigned char> key =
            parseBase64ByteArray(crypto.keyText.data(), crypto.keyText.size(), false);
        if (key.size() == 30)
            memcpy(line->keySalt, key.data(), 30);
    }
    d->rtp.rtcpMux = record.rtcpMux;
    return d;
}

// One SRTP direction of our own transform, keyed from a session's crypto line.
struct Srtp
{
    explicit Srtp(const MediaDescription::CryptoLine& line, bool outbound)
    {
        zvsrtp::srtp_init();
        zvsrtp::srtp_policy_t policy{};
        zvsrtp::crypto_policy_set_from_profile_for_rtp(&policy.rtp,
                                                       zvsrtp::srtp_profile_aes128_cm_sha1_80);
        zvsrtp::crypto_policy_set_from_profile_for_rtcp(&policy.rtcp,
                                                        zvsrtp::srtp_profile_aes128_cm_sha1_80);
        policy.ssrc.type = outbound ? zvsrtp::ssrc_any_outbound : zvsrtp::ssrc_any_inbound;
        policy.key = line.keySalt;
        ok = zvsrtp::srtp_create(&session, &policy) == zvsrtp::err_status_ok;
    }
    ~Srtp()
    {
        if (ok)
            zvsrtp::srtp_dealloc(session);
    }
    zvsrtp::srtp_t session = nullptr;
    bool ok = false;
};

inline std::vector<unsigned char> rtpAt(uint16_t sequence)
{
    std::vector<unsigned char> p = rtpPacket();
    p[2] = uint8_t(sequence >> 8);
    p[3] = uint8_t(sequence);
    p.resize(p.size() + zvsrtp::SRTP_MAX_TRAILER_LEN);
    return p;
}

} // namespace rtptest
