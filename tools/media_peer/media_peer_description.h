// A media description of ours as the media peer's record of the far end: ICE credentials and
// candidates, the SHA-256 fingerprint (setup actpass, as our offers say), the SRTP crypto lines of
// the suite the peer speaks (when asked for) and RTCP multiplexing; and the reverse, a peer's
// record written into the sections of a description (RecordDescriber).
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/zv_text_coding.h"
#include "tools/media_peer/media_peer_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace MediaPeer {

inline Record recordOfDescription(const MediaDescription* d, bool withCrypto)
{
    Record record;
    record.ufrag = d->iceUfrag;
    record.password = d->icePwd;
    auto add = [&](const IceCandidate* list, unsigned count, unsigned component) {
        for (unsigned i = 0; i < count; ++i) {
            Candidate c;
            c.foundation = list[i].foundation;
            c.component = component;
            c.priority = list[i].priority;
            char text[IP_ADDRESS_STRING_MAX + 1] = {};
            ipAddressToString(text, sizeof text - 1, &list[i].address);
            c.address = text;
            c.port = list[i].port;
            c.type = list[i].type == IceCandidate::CANDIDATE_TYPE_RELAYED ? CANDIDATE_TYPE_RELAYED
                                                                          : CANDIDATE_TYPE_HOST;
            record.candidates.push_back(c);
        }
    };
    add(d->rtpCandidates, d->numRtpCandidates, 1);
    add(d->rtcpCandidates, d->numRtcpCandidates, 2);
    if (d->fingerprintHash == MediaDescription::FINGERPRINT_HASH_SHA256) {
        record.fingerprintHash = "sha-256";
        record.fingerprint.assign(d->fingerprint, d->fingerprint + 32);
        record.setup = SETUP_ACTPASS;
    }
    for (unsigned i = 0; withCrypto && i < d->numCryptoLines; ++i) {
        if (d->cryptoLines[i].suite != MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80)
            continue;
        Crypto crypto;
        crypto.tag = d->cryptoLines[i].tag;
        crypto.suite = "AES_CM_128_HMAC_SHA1_80";
        crypto.keyText = writeBase64ByteArray(d->cryptoLines[i].keySalt, 30, false);
        record.cryptos.push_back(crypto);
    }
    record.rtcpMux = d->rtp.rtcpMux != 0;
    return record;
}

// Writes a peer's record into every media section: ICE credentials and host candidates, the
// SHA-256 fingerprint and setup, RTCP multiplexing; codecs stay as they are.
class RecordDescriber : public ModifyingMediaDescriptionVisitor
{
public:
    RecordDescriber(const Record& leg, bool rtcpMux) : m_leg(leg), m_rtcpMux(rtcpMux) {}
    void visit(MediaDescription* d) override
    {
        snprintf(d->iceUfrag, sizeof d->iceUfrag, "%s", m_leg.ufrag.c_str());
        snprintf(d->icePwd, sizeof d->icePwd, "%s", m_leg.password.c_str());
        d->numRtpCandidates = d->numRtcpCandidates = 0;
        for (const Candidate& c : m_leg.candidates) {
            bool rtp = c.component == 1;
            IceCandidate* list = rtp ? d->rtpCandidates : d->rtcpCandidates;
            uint32_t* count = rtp ? &d->numRtpCandidates : &d->numRtcpCandidates;
            if (*count >= MediaDescription::MAX_CANDIDATES)
                continue;
            IceCandidate* out = &list[(*count)++];
            memset(out, 0, sizeof *out);
            snprintf(out->foundation, sizeof out->foundation, "%s", c.foundation.c_str());
            out->priority = c.priority;
            out->type = IceCandidate::CANDIDATE_TYPE_HOST;
            out->transport = IceCandidate::TRANSPORT_UDP;
            ipAddressFromString(&out->address, c.address.c_str(), c.address.size());
            ipAddressMakeInvalid(&out->relatedAddress);
            out->port = c.port;
            if (rtp && *count == 1) {
                d->port = c.port;
                d->connectionAddress = out->address;
            }
        }
        d->numCryptoLines = 0;
        d->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
        memcpy(d->fingerprint, m_leg.fingerprint.data(),
               std::min(m_leg.fingerprint.size(), sizeof d->fingerprint));
        d->setup = m_leg.setup == SETUP_PASSIVE ? MediaDescription::SETUP_PASSIVE
                                                : MediaDescription::SETUP_ACTIVE;
        d->rtp.rtcpMux = m_rtcpMux ? 1 : 0;
    }

private:
    const Record& m_leg;
    bool m_rtcpMux;
};

} // namespace MediaPeer
