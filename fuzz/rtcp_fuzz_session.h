// The RTCP session the RTCP fuzz targets feed: one encoder and one decoder on the SSRCs the
// seeds use (0x11111111 ours, 0x22222222 the peer's), Lync processing on, and a send path that
// protects and drops, so every handler and the report round after each packet run.
#pragma once

#include "media/rtcp/rtcp.h"

#include <cstring>

class FuzzRtcpPeer : public Rtcp::NetworkSender, public Rtcp::EventHandler
{
public:
    bool sendMessage(const unsigned char*, size_t) override { return true; }
    bool lyncPliRequested(unsigned long, const Rtcp::LyncPliFci* fci) override
    {
        return fci->data[0] & 1;
    }
};

inline Rtcp::RtcpSession* fuzzRtcpSession(FuzzRtcpPeer* peer)
{
    Rtcp::RtcpSession* session = new Rtcp::RtcpSession(peer, peer);
    session->setSsrc(0, 0x11111111);
    session->setProcessLyncRtcp(true);
    session->addEncoder(7, 0);
    Rtcp::RtcpSession::DecoderState* decoder = session->addDecoder(9, 0);
    Rtcp::DecoderReport report = {0x22222222, 1, 10, 100, 3, 0};
    session->addDecoderReport(decoder, &report);
    return session;
}

// The key of the seeds' SRTCP (master key and salt).
inline void fuzzSrtcpLine(MediaDescription::CryptoLine* line, int mapping)
{
    MediaDescription::initCryptoLine(line);
    line->suite = mapping & 2 ? MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32
                              : MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
    line->unencryptedSrtcp = mapping & 1;
    for (unsigned i = 0; i < MediaDescription::KEY_SALT_LENGTH; i++) {
        line->keySalt[i] = static_cast<uint8_t>(i * 3 + 1);
    }
}
