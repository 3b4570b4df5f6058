#include "protocols/jingle/jingle_session_description.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/text_utils/zv_text_coding.h"
#include "protocols/jingle/jingle_xml_text.h"

#include <cstring>

namespace Xmpp {
namespace Jingle {

const char* const RTP_DESCRIPTION_NAMESPACE = "urn:xmpp:jingle:apps:rtp:1";
const char* const SCTP_DESCRIPTION_NAMESPACE = "urn:xmpp:jingle:apps:orvik:sctp:0";
const char* const ICE_UDP_TRANSPORT_NAMESPACE = "urn:xmpp:jingle:transports:ice-udp:1";
const char* const RAW_UDP_TRANSPORT_NAMESPACE = "urn:xmpp:jingle:transports:raw-udp:1";

namespace {

const char* const RTCP_NAMESPACE = "urn:xmpp:jingle:apps:rtp:rtcp:0";

struct FeedbackElement
{
    uint32_t flag;
    const char* attributes;
};

// Document order of the rtcp-fb elements (XEP-0293); the x-message flags have no Jingle form.
const FeedbackElement kFeedbackElements[] = {
    {MediaCodec::FEEDBACK_NACK, "type=\"nack\""},
    {MediaCodec::FEEDBACK_NACK_PLI, "type=\"nack\" subtype=\"pli\""},
    {MediaCodec::FEEDBACK_CCM_FIR, "type=\"ccm\" subtype=\"fir\""},
    {MediaCodec::FEEDBACK_CCM_TMMBR, "type=\"ccm\" subtype=\"tmmbr\""},
    {MediaCodec::FEEDBACK_GOOG_REMB, "type=\"goog-remb\""},
};

const char* mediaName(MediaDescription::MEDIA_DESCRIPTION_TYPE type)
{
    switch (type) {
    case MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO:
        return "audio";
    case MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO:
        return "video";
    case MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION:
        return "application";
    default:
        return nullptr;
    }
}

const char* setupName(MediaDescription::SETUP setup)
{
    switch (setup) {
    case MediaDescription::SETUP_ACTIVE:
        return "active";
    case MediaDescription::SETUP_PASSIVE:
        return "passive";
    case MediaDescription::SETUP_ACTPASS:
        return "actpass";
    case MediaDescription::SETUP_HOLDCONN:
        return "holdconn";
    default:
        return nullptr;
    }
}

const char* candidateTypeName(IceCandidate::CANDIDATE_TYPE type)
{
    switch (type) {
    case IceCandidate::CANDIDATE_TYPE_HOST:
        return "host";
    case IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE:
        return "srflx";
    case IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE:
        return "prflx";
    case IceCandidate::CANDIDATE_TYPE_RELAYED:
        return "relay";
    default:
        return "";
    }
}

} // namespace

bool writeRtcpFeedback(TextWriter* writer, uint32_t flags, bool closeStartTag)
{
    bool written = false;
    for (const FeedbackElement& element : kFeedbackElements) {
        if (!(flags & element.flag)) {
            continue;
        }
        if (!written && closeStartTag) {
            writer->write('>');
        }
        writer->printf("<rtcp-fb xmlns=\"urn:xmpp:jingle:apps:rtp:rtcp-fb:0\" %s/>",
                       element.attributes);
        written = true;
    }
    return written;
}

void writeSessionDescription(TextBuffer<char>* buffer, const SessionDescription* description)
{
    if (description->bandwidth != 0) {
        buffer->printf("<bandwidth type=\"TIAS\">%u</bandwidth>", description->bandwidth);
    }
    if (description->contentId[0] != 0) {
        buffer->stringCopyTerminated("<contentId>");
        writeXmlText(buffer, description->contentId, sizeof description->contentId);
        buffer->stringCopyTerminated("</contentId>");
    }
    if (description->bundle) {
        buffer->stringCopyTerminated("<bundle>a=group:BUNDLE</bundle>");
    }
    MediaDescriptionWriter writer(buffer);
    description->enumerateMediaDescriptions(&writer);
}

unsigned writeSessionDescription(char* array, unsigned size, const SessionDescription* description)
{
    TextBuffer<char> buffer(array, size);
    writeSessionDescription(&buffer, description);
    return buffer.getRequestedLength();
}

// ---------------------------------------------------------------------------------------------
// MediaDescriptionWriter

void MediaDescriptionWriter::visit(const MediaDescription* md)
{
    m_writer->stringCopyTerminated("<content");
    if (md->creator != MediaDescription::CREATOR_NONE) {
        m_writer->stringCopyTerminated(" creator='");
        if (md->creator == MediaDescription::CREATOR_INITIATOR) {
            m_writer->stringCopyTerminated("initiator");
        } else if (md->creator == MediaDescription::CREATOR_RESPONDER) {
            m_writer->stringCopyTerminated("responder");
        }
        m_writer->write('\'');
    }
    if (md->label[0] != 0) {
        m_writer->stringCopyTerminated(" name='");
        writeXmlText(m_writer, md->label, sizeof md->label);
        m_writer->write('\'');
    }
    if (md->mid[0] != 0) {
        m_writer->stringCopyTerminated(" mid='");
        writeXmlText(m_writer, md->mid, sizeof md->mid);
        m_writer->write('\'');
    }
    bool rtp = md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP;
    if (rtp) {
        const char* senders = md->rtp.send ? (md->rtp.receive ? "both" : "initiator")
                                           : (md->rtp.receive ? "responder" : "none");
        m_writer->printf(" senders='%s'", senders);
    }
    m_writer->write('>');

    if (rtp && mediaName(md->type)) {
        writeRtpDescription(md);
    } else if (md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP) {
        m_writer->printf("<description xmlns='%s' media='sctp'>", SCTP_DESCRIPTION_NAMESPACE);
        writeSctpProperties(md);
    } else {
        m_writer->stringCopyTerminated("</content>");
        zv_printf("Unhandled media type %u\n", static_cast<unsigned>(md->type));
        return;
    }
    writeEncryption(md);
    m_writer->stringCopyTerminated("</description>");

    if (md->numRtpCandidates != 0) {
        m_writer->stringCopyTerminated("<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1'"
                                       " pwd='");
        writeXmlText(m_writer, md->icePwd, sizeof md->icePwd);
        m_writer->stringCopyTerminated("' ufrag='");
        writeXmlText(m_writer, md->iceUfrag, sizeof md->iceUfrag);
        m_writer->stringCopyTerminated("'>");
        writeDtls(md);
        for (uint32_t i = 0; i < md->numRtpCandidates && i < MediaDescription::MAX_CANDIDATES;
             ++i) {
            writeCandidate(&md->rtpCandidates[i], 1);
        }
        for (uint32_t i = 0; i < md->numRtcpCandidates && i < MediaDescription::MAX_CANDIDATES;
             ++i) {
            writeCandidate(&md->rtcpCandidates[i], 2);
        }
        m_writer->stringCopyTerminated("</transport>");
    }
    writeRawUdpTransport(md);
    m_writer->stringCopyTerminated("</content>");
}

void MediaDescriptionWriter::writeRtpDescription(const MediaDescription* md)
{
    m_writer->printf("<description xmlns='%s' media='%s'", RTP_DESCRIPTION_NAMESPACE,
                     mediaName(md->type));
    if (md->rtp.avpf) {
        m_writer->stringCopyTerminated(" feedback='true'");
    }
    m_writer->write('>');
    writeRtpProperties(md);
}

void MediaDescriptionWriter::writeRtpProperties(const MediaDescription* md)
{
    MediaFeedbackChecker checker;
    md->enumerateMediaCodecs(&checker);
    uint32_t common = md->getFirstMediaCodec() ? checker.common() : 0;
    writeRtcpFeedback(m_writer, common, false);
    if (md->rtp.rtcpRsize) {
        m_writer->printf("<rtcp-rsize xmlns='%s'/>", RTCP_NAMESPACE);
    }
    if (md->rtp.rtcpMux) {
        m_writer->printf("<rtcp-mux xmlns='%s'/>", RTCP_NAMESPACE);
    }
    MediaCodecWriter codecWriter(m_writer, common);
    md->enumerateMediaCodecs(&codecWriter);
    if (md->rtp.tias != 0) {
        m_writer->printf("<bandwidth type=\"TIAS\">%u</bandwidth>", md->rtp.tias);
    }
    for (uint32_t i = 0; i < md->rtp.numSsrcs && i < MediaDescription::MAX_SSRCS; ++i) {
        const MediaDescription::SsrcLine& ssrc = md->rtp.ssrcs[i];
        m_writer->printf("<ssrc id=\"%u\">", ssrc.ssrc);
        struct Child
        {
            const char* name;
            const char* text;
            size_t capacity;
        };
        const Child children[] = {
            {"cname", ssrc.cname, sizeof ssrc.cname},
            {"msid", ssrc.msid, sizeof ssrc.msid},
            {"label", ssrc.label, sizeof ssrc.label},
        };
        for (const Child& child : children) {
            if (child.text[0] != 0) {
                m_writer->printf("<%s>", child.name);
                writeXmlText(m_writer, child.text, child.capacity);
                m_writer->printf("</%s>", child.name);
            }
        }
        m_writer->stringCopyTerminated("</ssrc>");
    }
    if (md->rtp.numHeaderExtensions != 0) {
        m_writer->stringCopyTerminated("<headerExtensions>");
        for (uint32_t i = 0;
             i < md->rtp.numHeaderExtensions && i < MediaDescription::MAX_HEADER_EXTENSIONS; ++i) {
            const MediaDescription::HeaderExtensionLine& extension = md->rtp.headerExtensions[i];
            const char* uri = MediaDescription::HeaderExtensionLine::typeUri(extension.type);
            if (!uri) {
                continue;
            }
            m_writer->printf("<extension value=\"%u\" type=\"%s\" >", extension.id, uri);
            if (extension.hasDirection) {
                m_writer->printf("<direction %s %s />", extension.send ? "send=\"1\"" : "",
                                 extension.receive ? "receive=\"1\"" : "");
            }
            m_writer->stringCopyTerminated("</extension>");
        }
        m_writer->stringCopyTerminated("</headerExtensions>");
    }
}

// The SCTP association is not described beyond its namespace: the SCTP maps are not written.
void MediaDescriptionWriter::writeSctpProperties(const MediaDescription*) {}

void MediaDescriptionWriter::writeEncryption(const MediaDescription* md)
{
    if (md->numCryptoLines == 0) {
        return;
    }
    m_writer->stringCopyTerminated("<encryption");
    if (md->secure) {
        m_writer->stringCopyTerminated(" required=\"1\"");
    }
    m_writer->write('>');
    for (uint32_t i = 0; i < md->numCryptoLines && i < MediaDescription::MAX_CRYPTO_LINES; ++i) {
        const MediaDescription::CryptoLine& line = md->cryptoLines[i];
        m_writer->printf("<crypto tag=\"%u\" crypto-suite=\"", line.tag);
        if (const char* suite = MediaDescription::cryptoSuiteName(line.suite)) {
            m_writer->stringCopyTerminated(suite);
        }
        m_writer->stringCopyTerminated("\" key-params=\"inline:");
        char key[48];
        m_writer->stringCopy(key, writeBase64ByteArray(key, sizeof key, line.keySalt,
                                                       MediaDescription::KEY_SALT_LENGTH, false));
        if (line.lifetime != MediaDescription::DEFAULT_KEY_LIFETIME) {
            m_writer->printf("|2^%u", static_cast<unsigned>(line.lifetime));
        }
        m_writer->stringCopyTerminated("\" ");
        if (line.unencryptedSrtp || line.unencryptedSrtcp || line.unauthenticatedSrtp) {
            const char* names[3];
            unsigned count = 0;
            if (line.unencryptedSrtp) {
                names[count++] = "UNENCRYPTED_SRTP";
            }
            if (line.unencryptedSrtcp) {
                names[count++] = "UNENCRYPTED_SRTCP";
            }
            if (line.unauthenticatedSrtp) {
                names[count++] = "UNAUTHENTICATED_SRTP";
            }
            m_writer->stringCopyTerminated("session-params=\"");
            for (unsigned n = 0; n < count; ++n) {
                m_writer->printf("%s%s", n ? " " : "", names[n]);
            }
            m_writer->stringCopyTerminated("\" ");
        }
        m_writer->stringCopyTerminated("/>");
    }
    m_writer->stringCopyTerminated("</encryption>");
}

void MediaDescriptionWriter::writeDtls(const MediaDescription* md)
{
    if (md->fingerprintHash == MediaDescription::FINGERPRINT_HASH_NONE) {
        return;
    }
    const char* setup = setupName(md->setup);
    if (!setup) {
        // A fingerprint needs a DTLS role (RFC 5763 section 5). A description read from a peer
        // can lack one, so this is reported and the element left out rather than asserted.
        zv_printf("writeDtls: fingerprint without setup role left out\n");
        return;
    }
    m_writer->printf("<fingerprint xmlns='urn:xmpp:tmp:jingle:apps:dtls:0' hash='sha-256' "
                     "setup='%s'>",
                     setup);
    for (size_t i = 0; i < MediaDescription::FINGERPRINT_LENGTH; ++i) {
        m_writer->printf(i ? ":%02X" : "%02X", static_cast<unsigned>(md->fingerprint[i]));
    }
    m_writer->stringCopyTerminated("</fingerprint>");
}

void MediaDescriptionWriter::writeCandidate(const IceCandidate* candidate, unsigned component)
{
    const char* protocol = nullptr;
    if (candidate->transport == IceCandidate::TRANSPORT_UDP) {
        protocol = "udp";
    } else if (candidate->transport == IceCandidate::TRANSPORT_TCP) {
        protocol = "tcp";
    } else {
        return;
    }
    m_writer->printf("<candidate component='%u' generation='%u' foundation='", component,
                     candidate->hasGeneration ? candidate->generation : 0u);
    writeXmlText(m_writer, candidate->foundation, sizeof candidate->foundation);
    m_writer->printf("' id='dummy' ip='%I' port='%u' priority='%u' protocol='%s' type='%s' ",
                     &candidate->address, static_cast<unsigned>(candidate->port),
                     candidate->priority, protocol, candidateTypeName(candidate->type));
    if (candidate->relatedPort != 0) {
        m_writer->printf("rel-addr='%I' rel-port='%u' ", &candidate->relatedAddress,
                         static_cast<unsigned>(candidate->relatedPort));
    }
    if (candidate->maxBandwidth != 0) {
        m_writer->printf("max-bandwidth='%u' ", candidate->maxBandwidth);
    }
    m_writer->stringCopyTerminated("/>");
}

void MediaDescriptionWriter::writeRawUdpTransport(const MediaDescription* md)
{
    m_writer->printf("<transport xmlns='%s'>", RAW_UDP_TRANSPORT_NAMESPACE);
    writeDtls(md);
    m_writer->printf("<candidate component='1' generation='0' id='dummy' ip='%I' port='%u'/>",
                     &md->connectionAddress, static_cast<unsigned>(md->port));
    if (md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP) {
        m_writer->printf("<candidate component='2' generation='0' id='dummy' ip='%I' port='%u'/>",
                         &md->connectionAddress, static_cast<unsigned>(md->rtp.rtcpPort));
    }
    m_writer->stringCopyTerminated("</transport>");
}

// ---------------------------------------------------------------------------------------------
// MediaCodecWriter

void MediaCodecWriter::visit(const MediaCodec* codec)
{
    if (codec->codec == MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN) {
        return;
    }
    m_startTagClosed = false;
    m_writer->printf("<payload-type id='%u' name='%s' clockrate='%u'",
                     static_cast<unsigned>(codec->payloadType), codec->getCodecName(),
                     codec->clockRate);
    if (codec->channels >= 2) {
        m_writer->printf(" channels='%u'", codec->channels);
    }
    if (writeRtcpFeedback(m_writer, codec->feedback & ~m_commonFeedback, true)) {
        m_startTagClosed = true;
    }
    codec->getParameters(this);
    m_writer->stringCopyTerminated(m_startTagClosed ? "</payload-type>" : "/>");
}

void MediaCodecWriter::closeStartTag()
{
    if (!m_startTagClosed) {
        m_writer->write('>');
        m_startTagClosed = true;
    }
}

void MediaCodecWriter::writeParameter(const char* name, size_t nameLength, const char* value,
                                      size_t valueLength)
{
    closeStartTag();
    m_writer->stringCopyTerminated("<parameter name='");
    writeXmlText(m_writer, name, nameLength);
    m_writer->stringCopyTerminated("' value='");
    writeXmlText(m_writer, value, valueLength);
    m_writer->stringCopyTerminated("'/>");
}

void MediaCodecWriter::writeParameter(const char* name, size_t nameLength, uint32_t value)
{
    closeStartTag();
    m_writer->stringCopyTerminated("<parameter name='");
    writeXmlText(m_writer, name, nameLength);
    m_writer->printf("' value='%u'/>", value);
}

void MediaCodecWriter::writeParameter(const char* value, size_t valueLength)
{
    closeStartTag();
    m_writer->stringCopyTerminated("<parameter value='");
    writeXmlText(m_writer, value, valueLength);
    m_writer->stringCopyTerminated("'/>");
}

} // namespace Jingle
} // namespace Xmpp
