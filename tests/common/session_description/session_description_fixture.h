// Test helpers for session descriptions: a sample description with every kind of content the
// model carries, and a canonical text dump of a description so that two descriptions compare
// with a readable difference.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/zv_printf.h"

#include <cstring>
#include <sstream>
#include <string>

namespace sdtest {

inline IpAddress address(const char* text)
{
    IpAddress ip;
    if (!ipAddressFromString(&ip, text, std::strlen(text))) {
        ipAddressMakeInvalid(&ip);
    }
    return ip;
}

inline std::string addressText(const IpAddress& ip)
{
    char text[64];
    zv_sprintf(text, sizeof text, "%I", &ip);
    return ipAddressIsValid(&ip) ? text : "invalid";
}

// Collects format parameters as "name=value;" pairs (a value-only parameter as "=value;").
class ParameterCollector : public MediaCodec::ParameterWriter
{
public:
    void writeParameter(const char* name, size_t nameLength, const char* value,
                        size_t valueLength) override
    {
        m_text.append(name, nameLength).append("=").append(value, valueLength).append(";");
    }
    void writeParameter(const char* name, size_t nameLength, uint32_t value) override
    {
        m_text.append(name, nameLength).append("=").append(std::to_string(value)).append(";");
    }
    void writeParameter(const char* value, size_t valueLength) override
    {
        m_text.append("=").append(value, valueLength).append(";");
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

inline std::string parametersOf(const MediaCodec* codec)
{
    ParameterCollector collector;
    codec->getParameters(&collector);
    return collector.text();
}

inline void dumpCandidate(std::ostringstream& out, const char* list, const IceCandidate& c)
{
    out << "  " << list << " " << c.foundation << " prio=" << c.priority << " type=" << c.type
        << " transport=" << c.transport << " " << addressText(c.address) << ":" << c.port
        << " rel=" << addressText(c.relatedAddress) << ":" << c.relatedPort
        << " gen=" << c.generation << "/" << unsigned(c.hasGeneration)
        << " maxbw=" << c.maxBandwidth << "\n";
}

// Every field that the Jingle form carries, and the session fields a clone copies.
inline std::string dump(const SessionDescription* sd)
{
    std::ostringstream out;
    if (!sd) {
        return "(null)";
    }
    out << "session user=" << sd->username << " id=" << sd->sessionId << "/" << sd->sessionVersion
        << " origin=" << addressText(sd->originAddress) << " name=" << sd->sessionName
        << " times=" << sd->startTime << "-" << sd->stopTime << " bw=" << sd->bandwidth
        << " lite=" << unsigned(sd->iceLite) << " gice=" << unsigned(sd->googleIce)
        << " bundle=" << unsigned(sd->bundle) << " contentId=" << sd->contentId
        << " caps=" << sd->deviceCaps << "\n";
    for (const MediaDescription* md = sd->getFirstMediaDescription(); md;
         md = SessionDescription::getNext(md)) {
        out << "media type=" << md->type << " protocol=" << md->protocol << " "
            << addressText(md->connectionAddress) << ":" << md->port << " label=" << md->label
            << " mid=" << md->mid << " creator=" << md->creator << " ufrag=" << md->iceUfrag
            << " pwd=" << md->icePwd << " secure=" << unsigned(md->secure) << " setup=" << md->setup
            << " fphash=" << md->fingerprintHash << "\n";
        if (md->fingerprintHash) {
            out << "  fingerprint";
            for (uint8_t byte : md->fingerprint) {
                out << " " << unsigned(byte);
            }
            out << "\n";
        }
        for (uint32_t i = 0; i < md->numRtpCandidates; ++i) {
            dumpCandidate(out, "rtp", md->rtpCandidates[i]);
        }
        for (uint32_t i = 0; i < md->numRtcpCandidates; ++i) {
            dumpCandidate(out, "rtcp", md->rtcpCandidates[i]);
        }
        for (uint32_t i = 0; i < md->numCryptoLines; ++i) {
            const MediaDescription::CryptoLine& line = md->cryptoLines[i];
            out << "  crypto tag=" << line.tag << " suite=" << line.suite
                << " lifetime=" << unsigned(line.lifetime) << " mki=" << line.mki << "/"
                << unsigned(line.mkiLength) << " flags=" << unsigned(line.unencryptedSrtp)
                << unsigned(line.unencryptedSrtcp) << unsigned(line.unauthenticatedSrtp) << " key=";
            for (uint8_t byte : line.keySalt) {
                out << unsigned(byte) << ",";
            }
            out << "\n";
        }
        if (md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP) {
            const MediaDescription::RtpPart& rtp = md->rtp;
            out << "  rtp avpf=" << unsigned(rtp.avpf) << " rsize=" << unsigned(rtp.rtcpRsize)
                << " send=" << unsigned(rtp.send) << " receive=" << unsigned(rtp.receive)
                << " tias=" << rtp.tias << " rtcpPort=" << rtp.rtcpPort
                << " mux=" << unsigned(rtp.rtcpMux) << "\n";
            for (uint32_t i = 0; i < rtp.numSsrcs; ++i) {
                out << "  ssrc " << rtp.ssrcs[i].ssrc << " cname=" << rtp.ssrcs[i].cname
                    << " msid=" << rtp.ssrcs[i].msid << " label=" << rtp.ssrcs[i].label << "\n";
            }
            for (uint32_t i = 0; i < rtp.numHeaderExtensions; ++i) {
                const MediaDescription::HeaderExtensionLine& h = rtp.headerExtensions[i];
                out << "  hdrext id=" << h.id << " type=" << h.type
                    << " dir=" << unsigned(h.hasDirection) << unsigned(h.send)
                    << unsigned(h.receive) << "\n";
            }
        }
        for (const MediaCodec* codec = md->getFirstMediaCodec(); codec; codec = codec->next) {
            out << "  codec pt=" << unsigned(codec->payloadType) << " " << codec->getCodecName()
                << "/" << codec->clockRate << "/" << codec->channels << " fb=" << codec->feedback
                << " params=" << parametersOf(codec) << "\n";
        }
    }
    return out.str();
}

inline IceCandidate candidate(const char* foundation, IceCandidate::CANDIDATE_TYPE type,
                              const char* ip, uint16_t port, uint32_t priority)
{
    IceCandidate c;
    std::memset(&c, 0, sizeof c);
    std::strcpy(c.foundation, foundation);
    c.type = type;
    c.transport = IceCandidate::TRANSPORT_UDP;
    c.address = address(ip);
    c.port = port;
    ipAddressMakeInvalid(&c.relatedAddress);
    c.priority = priority;
    c.hasGeneration = 1; // the Jingle form always carries a generation
    return c;
}

inline MediaCodec* codec(uint8_t payloadType, const char* name, uint32_t feedback = 0)
{
    MediaCodec* c = MediaCodec::allocate(payloadType);
    if (name) {
        c->setCodec(name, std::strlen(name));
    }
    c->feedback = feedback;
    return c;
}

// An audio and a video content with codecs, feedback, crypto lines, ICE candidates, a DTLS
// fingerprint, SSRCs and header extensions, bundled. The field values are chosen so that the
// Jingle reader reproduces them exactly (the origin address is the first content's address).
inline SessionDescription* sample()
{
    SessionDescription* sd = SessionDescription::allocate();
    sd->bandwidth = 2048000;
    std::strcpy(sd->contentId, "main");
    sd->bundle = 1;
    sd->originAddress = address("192.0.2.10");

    MediaDescription* audio = MediaDescription::allocate();
    audio->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO;
    audio->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    audio->connectionAddress = address("192.0.2.10");
    audio->port = 40000;
    std::strcpy(audio->label, "audio");
    std::strcpy(audio->mid, "0");
    audio->creator = MediaDescription::CREATOR_INITIATOR;
    std::strcpy(audio->iceUfrag, "uFrA");
    std::strcpy(audio->icePwd, "pAsSwOrD0123456789abcdef");
    audio->rtpCandidates[0] =
        candidate("1", IceCandidate::CANDIDATE_TYPE_HOST, "192.0.2.10", 40000, 2130706431);
    audio->rtpCandidates[1] = candidate("2", IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE,
                                        "198.51.100.7", 51000, 1694498815);
    audio->rtpCandidates[1].relatedAddress = address("192.0.2.10");
    audio->rtpCandidates[1].relatedPort = 40000;
    audio->rtpCandidates[1].generation = 3;
    audio->rtpCandidates[1].hasGeneration = 1;
    audio->rtpCandidates[1].maxBandwidth = 5000;
    audio->numRtpCandidates = 2;
    audio->rtcpCandidates[0] =
        candidate("1", IceCandidate::CANDIDATE_TYPE_HOST, "192.0.2.10", 40001, 2130706430);
    audio->rtcpCandidates[1] =
        candidate("3", IceCandidate::CANDIDATE_TYPE_RELAYED, "2001:db8::5", 3478, 16777215);
    audio->rtcpCandidates[1].relatedAddress = address("198.51.100.7");
    audio->rtcpCandidates[1].relatedPort = 51001;
    audio->numRtcpCandidates = 2;
    for (unsigned i = 0; i < 2; ++i) {
        MediaDescription::CryptoLine* line = &audio->cryptoLines[i];
        MediaDescription::initCryptoLine(line);
        line->tag = i + 1;
        line->suite = i ? MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32
                        : MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
        for (unsigned b = 0; b < MediaDescription::KEY_SALT_LENGTH; ++b) {
            line->keySalt[b] = static_cast<uint8_t>(b * 7 + i * 3 + 1);
        }
    }
    audio->cryptoLines[1].lifetime = 31;
    audio->cryptoLines[1].unencryptedSrtcp = 1;
    audio->cryptoLines[1].unauthenticatedSrtp = 1;
    audio->numCryptoLines = 2;
    audio->secure = 1;
    audio->setup = MediaDescription::SETUP_ACTPASS;
    audio->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
    for (unsigned b = 0; b < MediaDescription::FINGERPRINT_LENGTH; ++b) {
        audio->fingerprint[b] = static_cast<uint8_t>(0xF0 - b * 5);
    }
    audio->rtp.avpf = 1;
    audio->rtp.rtcpMux = 1;
    audio->rtp.rtcpPort = 40001;
    audio->rtp.tias = 64000;
    audio->rtp.ssrcs[0].ssrc = 0x11223344;
    std::strcpy(audio->rtp.ssrcs[0].cname, "alice@example");
    std::strcpy(audio->rtp.ssrcs[0].msid, "stream-a track-a");
    std::strcpy(audio->rtp.ssrcs[0].label, "mic");
    audio->rtp.numSsrcs = 1;
    audio->rtp.headerExtensions[0].id = 1;
    audio->rtp.headerExtensions[0].type =
        MediaDescription::HeaderExtensionLine::HEADER_EXTENSION_TYPE_AUDIO_LEVEL;
    audio->rtp.headerExtensions[0].hasDirection = 1;
    audio->rtp.headerExtensions[0].send = 1;
    audio->rtp.headerExtensions[1].id = 3;
    audio->rtp.headerExtensions[1].type =
        MediaDescription::HeaderExtensionLine::HEADER_EXTENSION_TYPE_ABS_SEND_TIME;
    audio->rtp.numHeaderExtensions = 2;
    audio->addMediaCodec(codec(111, "opus", MediaCodec::FEEDBACK_NACK));
    audio->addMediaCodec(codec(0, nullptr, MediaCodec::FEEDBACK_NACK));
    MediaCodec* dtmf = codec(101, "telephone-event", MediaCodec::FEEDBACK_NACK);
    dtmf->parameters.dtmf.events = 0x4FFF; // 0-11,14
    audio->addMediaCodec(dtmf);
    sd->addMediaDescription(audio);

    MediaDescription* video = MediaDescription::allocate();
    video->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO;
    video->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    video->connectionAddress = address("2001:db8::10");
    video->port = 40002;
    std::strcpy(video->label, "video");
    std::strcpy(video->mid, "1");
    video->creator = MediaDescription::CREATOR_RESPONDER;
    video->rtp.send = 0; // receive only
    video->rtp.rtcpRsize = 1;
    video->rtp.rtcpPort = 40003;
    video->rtp.ssrcs[0].ssrc = 1;
    video->rtp.ssrcs[1].ssrc = 4294967295u;
    std::strcpy(video->rtp.ssrcs[1].cname, "bob");
    video->rtp.numSsrcs = 2;
    MediaCodec* h264 = codec(96, "H264",
                             MediaCodec::FEEDBACK_NACK_PLI | MediaCodec::FEEDBACK_NACK |
                                 MediaCodec::FEEDBACK_CCM_FIR);
    const char level[] = "42e01f";
    h264->setParameter("profile-level-id", 16, level, 6);
    h264->parameters.h264.packetizationMode = 1;
    video->addMediaCodec(h264);
    MediaCodec* h265 = codec(98, "H265",
                             MediaCodec::FEEDBACK_NACK | MediaCodec::FEEDBACK_CCM_FIR |
                                 MediaCodec::FEEDBACK_CCM_TMMBR | MediaCodec::FEEDBACK_GOOG_REMB);
    h265->parameters.h265.maxLps = 2228224;
    h265->parameters.h265.maxLsr = 133693440;
    video->addMediaCodec(h265);
    MediaCodec* bw = codec(127, "X-BW", MediaCodec::FEEDBACK_NACK | MediaCodec::FEEDBACK_CCM_FIR);
    bw->parameters.bw.mtu = 1;
    video->addMediaCodec(bw);
    sd->addMediaDescription(video);
    return sd;
}

} // namespace sdtest
