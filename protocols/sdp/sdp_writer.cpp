#include "protocols/sdp/sdp_writer.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_text_coding.h"

#include <cstring>

namespace Sdp {

namespace {

const uint32_t kMaxStreamIds = 8;

// Feedback flags with their rtcp-fb method text (RFC 4585, RFC 5104), in the order written.
struct FeedbackMethod
{
    uint32_t flag;
    const char* method;
};
const FeedbackMethod kFeedbackMethods[] = {
    {MediaCodec::FEEDBACK_NACK, "nack"},           {MediaCodec::FEEDBACK_NACK_PLI, "nack pli"},
    {MediaCodec::FEEDBACK_CCM_FIR, "ccm fir"},     {MediaCodec::FEEDBACK_CCM_TMMBR, "ccm tmmbr"},
    {MediaCodec::FEEDBACK_GOOG_REMB, "goog-remb"},
};

struct FlagName
{
    uint32_t flag;
    const char* name;
};
const FlagName kContentNames[] = {
    {MediaDescription::CONTENT_SLIDES, "slides"}, {MediaDescription::CONTENT_SPEAKER, "speaker"},
    {MediaDescription::CONTENT_SL, "sl"},         {MediaDescription::CONTENT_MAIN, "main"},
    {MediaDescription::CONTENT_ALT, "alt"},
};
const FlagName kFloorctrlNames[] = {{0x01, "c-only"}, {0x02, "s-only"}, {0x04, "c-s"}};
const FlagName kAcceptTypeNames[] = {
    {0x01, "text/plain"}, {0x02, "multipart/alternative"}, {0x04, "image/gif"}, {0x08, "text/rtf"},
    {0x10, "text/html"},
};

const char* mediaName(MediaDescription::MEDIA_DESCRIPTION_TYPE type)
{
    static const char* const names[] = {
        nullptr,       "audio",       "video",   "slides",
        "text",        "application", "message", "applicationsharing",
        "x-ms-message"};
    return type < sizeof names / sizeof names[0] ? names[type] : nullptr;
}

const char* setupName(MediaDescription::SETUP setup)
{
    static const char* const names[] = {nullptr, "active", "passive", "actpass", "holdconn"};
    return setup < sizeof names / sizeof names[0] ? names[setup] : nullptr;
}

const char* directionName(uint8_t send, uint8_t receive)
{
    return send ? (receive ? "sendrecv" : "sendonly") : (receive ? "recvonly" : "inactive");
}

const char* candidateTypeName(IceCandidate::CANDIDATE_TYPE type)
{
    static const char* const names[] = {"host ", "srflx ", "prflx ", "relay "};
    return type < sizeof names / sizeof names[0] ? names[type] : "host ";
}

const char* transportName(IceCandidate::TRANSPORT transport, bool lowerCase)
{
    static const char* const upper[] = {"UDP", "TCP", "TCP-PASS", "TCP-ACT"};
    static const char* const lower[] = {"udp", "tcp", "tcp-pass", "tcp-act"};
    unsigned index = transport < 4 ? unsigned(transport) : 0u;
    return lowerCase ? lower[index] : upper[index];
}

unsigned addressFamily(const IpAddress* address)
{
    return address->type == IpAddress::IP_ADDRESS_V6   ? 6u
           : address->type == IpAddress::IP_ADDRESS_V4 ? 4u
                                                       : 0u;
}

bool isRtp(const MediaDescription* md)
{
    return md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP;
}

// What every media description shares, found before the session part is written.
class FindSessionContactAddress : public MediaDescriptionVisitor
{
public:
    explicit FindSessionContactAddress(const SessionDescriptionWriterParams& params)
        : m_params(params)
    {
        ipAddressMakeInvalid(&m_address);
    }

    void visit(const MediaDescription* md) override
    {
        if (m_count == 0) {
            m_address = md->connectionAddress;
            m_ufrag = md->iceUfrag;
            m_pwd = md->icePwd;
            m_fingerprint = md->fingerprint;
            m_fingerprintHash = md->fingerprintHash;
        } else if (md->port != 0 && !ipAddressesEqual(&md->connectionAddress, &m_address)) {
            m_addressShared = false;
        }
        m_ufragShared = m_ufragShared && md->iceUfrag[0] && !std::strcmp(md->iceUfrag, m_ufrag);
        m_pwdShared = m_pwdShared && md->icePwd[0] && !std::strcmp(md->icePwd, m_pwd);
        m_fingerprintShared =
            m_fingerprintShared && md->fingerprintHash != MediaDescription::FINGERPRINT_HASH_NONE &&
            md->fingerprintHash == m_fingerprintHash &&
            !std::memcmp(md->fingerprint, m_fingerprint, MediaDescription::FINGERPRINT_LENGTH);
        if (isRtp(md)) {
            if (m_rtpCount == 0) {
                m_setup = md->setup;
            }
            m_setupShared =
                m_setupShared && md->setup != MediaDescription::SETUP_NONE && md->setup == m_setup;
            ++m_rtpCount;
            if (md->type == MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO ||
                md->type == MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO) {
                for (unsigned i = 0; i < md->rtp.numSsrcs && i < MediaDescription::MAX_SSRCS; ++i) {
                    addStreamId(md->rtp.ssrcs[i].msid);
                }
            }
        } else if (md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP) {
            addStreamId(md->mid);
        }
        ++m_count;
    }

    bool addressShared() const { return m_count && m_addressShared; }
    const IpAddress* address() const { return &m_address; }
    const char* ufrag() const
    {
        return m_params.sessionLevelIce && m_count && m_ufragShared ? m_ufrag : nullptr;
    }
    const char* pwd() const
    {
        return m_params.sessionLevelIce && m_count && m_pwdShared ? m_pwd : nullptr;
    }
    MediaDescription::SETUP setup() const
    {
        return m_params.sessionLevelDtls && m_rtpCount && m_setupShared
                   ? m_setup
                   : MediaDescription::SETUP_NONE;
    }
    const uint8_t* fingerprint() const
    {
        return m_params.sessionLevelDtls && m_count && m_fingerprintShared ? m_fingerprint
                                                                           : nullptr;
    }
    uint32_t numStreamIds() const { return m_numStreamIds; }
    const char* streamId(uint32_t i) const { return m_streamIds[i]; }

private:
    void addStreamId(const char* id)
    {
        if (!id[0] || m_numStreamIds == kMaxStreamIds) {
            return;
        }
        for (uint32_t i = 0; i < m_numStreamIds; ++i) {
            if (!std::strcmp(m_streamIds[i], id)) {
                return;
            }
        }
        m_streamIds[m_numStreamIds++] = id;
    }

    const SessionDescriptionWriterParams& m_params;
    unsigned m_count = 0;
    unsigned m_rtpCount = 0;
    IpAddress m_address;
    bool m_addressShared = true;
    const char* m_ufrag = nullptr;
    const char* m_pwd = nullptr;
    bool m_ufragShared = true;
    bool m_pwdShared = true;
    MediaDescription::SETUP m_setup = MediaDescription::SETUP_NONE;
    bool m_setupShared = true;
    const uint8_t* m_fingerprint = nullptr;
    uint32_t m_fingerprintHash = 0;
    bool m_fingerprintShared = true;
    const char* m_streamIds[kMaxStreamIds] = {};
    uint32_t m_numStreamIds = 0;
};

// Line output shared by the session part and the writers of sections and codecs.
class LineWriter
{
public:
    LineWriter(TextWriter* writer, const SessionDescriptionWriterParams& params)
        : m_writer(writer), m_params(params)
    {
    }

    TextWriter* out() const { return m_writer; }
    const SessionDescriptionWriterParams& params() const { return m_params; }

    void eol() const
    {
        if (m_params.escapeLineEnds) {
            m_writer->stringCopy("\\r\\n", 4);
        } else {
            m_writer->stringCopy("\r\n", 2);
        }
    }
    void line(const char* text) const
    {
        m_writer->stringCopy(text, std::strlen(text));
        eol();
    }
    // A text field of at most capacity bytes, cut at its terminator or first line end so that
    // text from a peer cannot start a line of its own.
    void text(const char* value, size_t capacity) const
    {
        size_t length = 0;
        while (length < capacity && value[length] && value[length] != '\r' &&
               value[length] != '\n') {
            ++length;
        }
        m_writer->stringCopy(value, static_cast<unsigned long>(length));
    }
    template <size_t N> void text(const char (&value)[N]) const { text(value, N); }

    void netinfo(const IpAddress* address) const
    {
        m_writer->printf("IN IP%u %I", addressFamily(address), address);
    }
    void connectionData(const IpAddress* address) const
    {
        m_writer->stringCopy("c=", 2);
        netinfo(address);
        eol();
    }
    void setupLine(MediaDescription::SETUP setup) const
    {
        if (const char* name = setupName(setup)) {
            m_writer->printf("a=setup:%s", name);
            eol();
        }
    }
    void connectionLine(MediaDescription::CONNECTION connection) const
    {
        if (connection == MediaDescription::CONNECTION_NEW) {
            line("a=connection:new");
        } else if (connection == MediaDescription::CONNECTION_EXISTING) {
            line("a=connection:existing");
        }
    }
    void fingerprintLine(const uint8_t* fingerprint) const
    {
        m_writer->stringCopy("a=fingerprint:sha-256 ", 22);
        for (size_t i = 0; i < MediaDescription::FINGERPRINT_LENGTH; ++i) {
            m_writer->printf(i ? ":%02X" : "%02X", unsigned(fingerprint[i]));
        }
        eol();
    }
    void flagNames(const FlagName* names, size_t count, uint32_t flags, char separator) const
    {
        bool first = true;
        for (size_t i = 0; i < count; ++i) {
            if (flags & names[i].flag) {
                if (!first) {
                    m_writer->write(separator);
                }
                m_writer->stringCopyTerminated(names[i].name);
                first = false;
            }
        }
    }

private:
    TextWriter* m_writer;
    const SessionDescriptionWriterParams& m_params;
};

// The payload list of an m= line, with the AND and the OR of all codecs' feedback flags.
class MediaPayloadListWriter : public MediaCodecVisitor
{
public:
    explicit MediaPayloadListWriter(TextWriter* writer) : m_writer(writer) {}
    void visit(const MediaCodec* codec) override
    {
        if (m_writer) {
            m_writer->printf(" %u", unsigned(codec->payloadType));
        }
        m_and &= codec->feedback;
        m_or |= codec->feedback;
        ++m_count;
    }
    uint32_t commonFeedback() const { return m_count ? m_and : 0; }
    uint32_t anyFeedback() const { return m_or; }

private:
    TextWriter* m_writer;
    uint32_t m_and = 0xFFFFFFFFu;
    uint32_t m_or = 0;
    unsigned m_count = 0;
};

void writeRtpmap(const LineWriter& lines, const MediaCodec* codec)
{
    lines.out()->printf("a=rtpmap:%u %s/%u", unsigned(codec->payloadType), codec->getCodecName(),
                        codec->clockRate);
    if (codec->channels > 1) {
        lines.out()->printf("/%u", codec->channels);
    }
    lines.eol();
}

// The rtpmap lines of a disabled section: dynamic payload types of known codecs only.
class MinimalMediaCodecWriter : public MediaCodecVisitor
{
public:
    explicit MinimalMediaCodecWriter(const LineWriter& lines) : m_lines(lines) {}
    void visit(const MediaCodec* codec) override
    {
        if (codec->codec != MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN && codec->payloadType >= 96) {
            writeRtpmap(m_lines, codec);
        }
    }

private:
    const LineWriter& m_lines;
};

// rtpmap, x-caps, fmtp and per-codec rtcp-fb lines of each codec.
class MediaCodecWriter : public MediaCodecVisitor, public MediaCodec::ParameterWriter
{
public:
    MediaCodecWriter(const LineWriter& lines, uint32_t commonFeedback)
        : m_lines(lines), m_commonFeedback(commonFeedback)
    {
    }

    void visit(const MediaCodec* codec) override
    {
        if (codec->codec == MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN) {
            return;
        }
        TextWriter* out = m_lines.out();
        m_payloadType = codec->payloadType;
        writeRtpmap(m_lines, codec);
        if (codec->numXCaps) {
            out->printf("a=x-caps:%u ", unsigned(m_payloadType));
            for (uint32_t i = 0; i < codec->numXCaps && i < MediaCodec::MAX_XCAPS; ++i) {
                const MediaCodec::XCapsEntry& entry = codec->xCaps[i];
                out->printf(i ? ";%u:%u:%u:%0.1f:2000000:1" : "%u:%u:%u:%0.1f:2000000:1",
                            entry.capabilityId, entry.width, entry.height, double(entry.frameRate));
            }
            m_lines.eol();
        }
        m_fmtpOpen = false;
        codec->getParameters(this);
        if (m_fmtpOpen) {
            m_lines.eol();
        }
        uint32_t own = codec->feedback & ~m_commonFeedback;
        for (const FeedbackMethod& method : kFeedbackMethods) {
            if (own & method.flag) {
                out->printf("a=rtcp-fb:%u %s", unsigned(m_payloadType), method.method);
                m_lines.eol();
            }
        }
    }

    void writeParameter(const char* name, size_t nameLength, const char* value,
                        size_t valueLength) override
    {
        separator();
        m_lines.text(name, nameLength);
        m_lines.out()->write('=');
        m_lines.text(value, valueLength);
    }
    void writeParameter(const char* name, size_t nameLength, uint32_t value) override
    {
        separator();
        m_lines.text(name, nameLength);
        m_lines.out()->printf("=%u", value);
    }
    void writeParameter(const char* value, size_t valueLength) override
    {
        separator();
        m_lines.text(value, valueLength);
    }

private:
    void separator()
    {
        if (m_fmtpOpen) {
            m_lines.out()->write(';');
        } else {
            m_lines.out()->printf("a=fmtp:%u ", unsigned(m_payloadType));
            m_fmtpOpen = true;
        }
    }

    const LineWriter& m_lines;
    uint32_t m_commonFeedback;
    uint8_t m_payloadType = 0;
    bool m_fmtpOpen = false;
};

// One m= section per media description.
class MediaDescriptionWriter : public MediaDescriptionVisitor
{
public:
    MediaDescriptionWriter(const LineWriter& lines, const SessionDescription* session,
                           const FindSessionContactAddress& shared)
        : m_lines(lines), m_session(session), m_writeConnection(!shared.addressShared()),
          m_writeUfrag(!shared.ufrag()), m_writePwd(!shared.pwd()),
          m_writeSetup(shared.setup() == MediaDescription::SETUP_NONE),
          m_writeFingerprint(!shared.fingerprint())
    {
    }

    void visit(const MediaDescription* md) override
    {
        const char* name = mediaName(md->type);
        if (!name) {
            return;
        }
        TextWriter* out = m_lines.out();
        out->printf("m=%s %u ", name, unsigned(md->port));
        switch (md->protocol) {
        case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP:
            writeRtp(md);
            break;
        case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP:
            writeBfcp(md);
            break;
        case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_MESSAGE:
            m_lines.line("sip null");
            if (md->message.acceptTypes) {
                out->stringCopyTerminated("a=accept-types:");
                m_lines.flagNames(kAcceptTypeNames, 5, md->message.acceptTypes, ' ');
                m_lines.eol();
            }
            break;
        case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING:
            writeApplicationSharing(md);
            break;
        case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP:
            writeSctp(md);
            break;
        default: {
            uint64_t length = md->other.protocolTextLength;
            m_lines.text(md->other.protocolText, length < sizeof md->other.protocolText
                                                     ? size_t(length)
                                                     : sizeof md->other.protocolText);
            m_lines.eol();
            break;
        }
        }
        if (m_writeFingerprint &&
            md->fingerprintHash == MediaDescription::FINGERPRINT_HASH_SHA256) {
            m_lines.fingerprintLine(md->fingerprint);
        }
        if (md->label[0]) {
            out->stringCopyTerminated("a=label:");
            m_lines.text(md->label);
            m_lines.eol();
        }
        if (md->mid[0]) {
            out->stringCopyTerminated("a=mid:");
            m_lines.text(md->mid);
            m_lines.eol();
        }
    }

    void writeCandidate(const IceCandidate* candidate, unsigned component)
    {
        TextWriter* out = m_lines.out();
        bool lowerCase = m_session->bundle || m_lines.params().reducedForm;
        out->stringCopyTerminated("a=candidate:");
        m_lines.text(candidate->foundation);
        out->printf(" %u %s %u %I %u typ %s", component,
                    transportName(candidate->transport, lowerCase), candidate->priority,
                    &candidate->address, unsigned(candidate->port),
                    candidateTypeName(candidate->type));
        if (candidate->relatedPort != 0) {
            out->printf("raddr %I rport %u ", &candidate->relatedAddress,
                        unsigned(candidate->relatedPort));
        }
        if (candidate->hasGeneration && !m_lines.params().omitGeneration) {
            out->printf("generation %u ", candidate->generation);
        }
        m_lines.eol();
    }

    void writeExtension(const MediaDescription::HeaderExtensionLine* extension)
    {
        const char* uri = MediaDescription::HeaderExtensionLine::typeUri(extension->type);
        if (!uri) {
            return;
        }
        TextWriter* out = m_lines.out();
        out->printf("a=extmap:%u", extension->id);
        if (extension->hasDirection) {
            out->printf("/%s", directionName(extension->send, extension->receive));
        }
        out->printf(" %s", uri);
        m_lines.eol();
    }

    void writeIceData(const MediaDescription* md)
    {
        TextWriter* out = m_lines.out();
        if (m_writeUfrag && md->iceUfrag[0]) {
            out->stringCopyTerminated("a=ice-ufrag:");
            m_lines.text(md->iceUfrag);
            m_lines.eol();
        }
        if (m_writePwd && md->icePwd[0]) {
            out->stringCopyTerminated("a=ice-pwd:");
            m_lines.text(md->icePwd);
            m_lines.eol();
        }
        uint32_t numRtp = md->numRtpCandidates < MediaDescription::MAX_CANDIDATES
                              ? md->numRtpCandidates
                              : MediaDescription::MAX_CANDIDATES;
        uint32_t numRtcp = md->numRtcpCandidates < MediaDescription::MAX_CANDIDATES
                               ? md->numRtcpCandidates
                               : MediaDescription::MAX_CANDIDATES;
        if (m_lines.params().reducedForm) {
            numRtcp = 0;
        }
        // An RTCP candidate follows its RTP twin (same foundation); the rest come last.
        bool written[MediaDescription::MAX_CANDIDATES] = {};
        for (uint32_t i = 0; i < numRtp; ++i) {
            writeCandidate(&md->rtpCandidates[i], 1);
            for (uint32_t j = 0; j < numRtcp; ++j) {
                if (!written[j] && !std::strcmp(md->rtcpCandidates[j].foundation,
                                                md->rtpCandidates[i].foundation)) {
                    writeCandidate(&md->rtcpCandidates[j], 2);
                    written[j] = true;
                }
            }
        }
        for (uint32_t j = 0; j < numRtcp; ++j) {
            if (!written[j]) {
                writeCandidate(&md->rtcpCandidates[j], 2);
            }
        }
        if (md->remoteCandidates[0].port != 0) {
            out->printf("a=remote-candidates:1 %I %u 2 %I %u", &md->remoteCandidates[0].address,
                        unsigned(md->remoteCandidates[0].port), &md->remoteCandidates[1].address,
                        unsigned(md->remoteCandidates[1].port));
            m_lines.eol();
        }
    }

    void writeSetupLine(const MediaDescription* md) { m_lines.setupLine(md->setup); }

    void write_x_sourceid_Line(const MediaDescription* md)
    {
        if (md->rtp.sourceId[0]) {
            m_lines.out()->stringCopyTerminated("a=x-sourceid:");
            m_lines.text(md->rtp.sourceId);
            m_lines.eol();
        }
    }

    void writeConnectionLine(const MediaDescription* md) { m_lines.connectionLine(md->connection); }

    void writeCryptoLine(const MediaDescription::CryptoLine* line,
                         MediaDescription::SSRTP_CRYPTOSCALE_TYPE scale)
    {
        const char* suite = MediaDescription::cryptoSuiteName(line->suite);
        if (!suite) {
            zv_printf("Trying to write out null crypto suite line\n");
            return;
        }
        TextWriter* out = m_lines.out();
        if (scale == MediaDescription::SSRTP_CRYPTOSCALE_TYPE_NONE) {
            out->printf("a=crypto:%u ", line->tag);
        } else {
            out->printf(scale == MediaDescription::SSRTP_CRYPTOSCALE_TYPE_CLIENT
                            ? "a=cryptoscale:%u client "
                            : "a=cryptoscale:%u server ",
                        line->tag);
        }
        char key[48];
        unsigned long keyLength = writeBase64ByteArray(key, sizeof key, line->keySalt,
                                                       MediaDescription::KEY_SALT_LENGTH, false);
        out->printf("%s inline:", suite);
        out->stringCopy(key, keyLength);
        if (!m_lines.params().reducedForm) {
            out->printf("|2^%u", unsigned(line->lifetime));
        }
        if (line->unencryptedSrtp) {
            out->stringCopyTerminated(" UNENCRYPTED_SRTP");
        }
        if (line->unencryptedSrtcp) {
            out->stringCopyTerminated(" UNENCRYPTED_SRTCP");
        }
        if (line->unauthenticatedSrtp) {
            out->stringCopyTerminated(" UNAUTHENTICATED_SRTP");
        }
        m_lines.eol();
    }

private:
    void writeCryptoLines(const MediaDescription* md)
    {
        if (md->cryptoscaleType != MediaDescription::SSRTP_CRYPTOSCALE_TYPE_NONE) {
            writeCryptoLine(&md->cryptoscaleLine, md->cryptoscaleType);
        }
        for (unsigned i = 0; i < md->numCryptoLines && i < MediaDescription::MAX_CRYPTO_LINES;
             ++i) {
            writeCryptoLine(&md->cryptoLines[i], MediaDescription::SSRTP_CRYPTOSCALE_TYPE_NONE);
        }
    }

    void writeEncryption(const MediaDescription* md)
    {
        static const char* const names[] = {nullptr, "a=encryption:optional",
                                            "a=encryption:required", "a=encryption:rejected"};
        if (md->encryption < 4 && names[md->encryption]) {
            m_lines.line(names[md->encryption]);
        }
    }

    void writeRtp(const MediaDescription* md)
    {
        TextWriter* out = m_lines.out();
        const MediaDescription::RtpPart& rtp = md->rtp;
        out->printf("%sRTP/%sAVP%s", md->udpTls ? "UDP/TLS/" : "", md->secure ? "S" : "",
                    rtp.avpf ? "F" : "");
        MediaPayloadListWriter payloads(out);
        md->enumerateMediaCodecs(&payloads);
        m_lines.eol();
        if (md->port == 0) {
            MinimalMediaCodecWriter minimal(m_lines);
            md->enumerateMediaCodecs(&minimal);
            return;
        }
        if (m_writeConnection) {
            m_lines.connectionData(&md->connectionAddress);
        }
        if (rtp.tias) {
            out->printf("b=TIAS:%u", rtp.tias);
            m_lines.eol();
        }
        writeCryptoLines(md);
        if (rtp.rtcpMux) {
            if (rtp.rtcpPort != md->port) {
                zv_printf("Control port not matching media port when rtcp-mux set\n");
            }
            m_lines.line("a=rtcp-mux");
        } else if (rtp.rtcpPort != uint16_t(md->port + 1)) {
            out->printf("a=rtcp:%u", unsigned(rtp.rtcpPort));
            m_lines.eol();
        }
        if (rtp.contentFlags) {
            out->stringCopyTerminated("a=content:");
            m_lines.flagNames(kContentNames, 5, rtp.contentFlags, ',');
            m_lines.eol();
        }
        out->printf("a=%s", directionName(rtp.send, rtp.receive));
        m_lines.eol();

        bool reduced = m_lines.params().reducedForm;
        bool hasCodecs = md->getFirstMediaCodec() != nullptr;
        uint32_t common = hasCodecs && !reduced ? payloads.commonFeedback() : 0;
        if (hasCodecs && !reduced) {
            writeWildcardFeedback(common, payloads.anyFeedback());
        }
        if (rtp.rtcpRsize) {
            m_lines.line("a=rtcp-rsize");
        }
        for (unsigned i = 0;
             i < rtp.numHeaderExtensions && i < MediaDescription::MAX_HEADER_EXTENSIONS; ++i) {
            writeExtension(&rtp.headerExtensions[i]);
        }
        writeIceData(md);
        writeEncryption(md);
        if (m_writeSetup) {
            writeSetupLine(md);
        }
        if (rtp.ssrcRangeFirst && rtp.ssrcRangeLast) {
            out->printf("a=x-ssrc-range:%u-%u", rtp.ssrcRangeFirst, rtp.ssrcRangeLast);
            m_lines.eol();
        }
        write_x_sourceid_Line(md);
        MediaCodecWriter codecs(m_lines, common);
        md->enumerateMediaCodecs(&codecs);
        for (unsigned i = 0; i < rtp.numSsrcs && i < MediaDescription::MAX_SSRCS; ++i) {
            writeSsrc(&rtp.ssrcs[i]);
        }
    }

    void writeWildcardFeedback(uint32_t common, uint32_t any)
    {
        TextWriter* out = m_lines.out();
        for (const FeedbackMethod& method : kFeedbackMethods) {
            if (common & method.flag) {
                out->printf("a=rtcp-fb:* %s", method.method);
                m_lines.eol();
            }
        }
        if (any & MediaCodec::FEEDBACK_X_MESSAGE_DSH) {
            m_lines.line("a=rtcp-fb:* x-message app send:dsh recv:dsh");
        }
        uint32_t messages =
            any & (MediaCodec::FEEDBACK_X_MESSAGE_SRC | MediaCodec::FEEDBACK_X_MESSAGE_X_PLI);
        if (messages) {
            static const FlagName names[] = {{MediaCodec::FEEDBACK_X_MESSAGE_SRC, "src"},
                                             {MediaCodec::FEEDBACK_X_MESSAGE_X_PLI, "x-pli"}};
            out->stringCopyTerminated("a=rtcp-fb:* x-message app send:");
            m_lines.flagNames(names, 2, messages, ',');
            out->stringCopyTerminated(" recv:");
            m_lines.flagNames(names, 2, messages, ',');
            m_lines.eol();
        }
    }

    void writeSsrc(const MediaDescription::SsrcLine* ssrc)
    {
        TextWriter* out = m_lines.out();
        if (ssrc->cname[0]) {
            out->printf("a=ssrc:%u cname:", ssrc->ssrc);
            m_lines.text(ssrc->cname);
            m_lines.eol();
        }
        if (ssrc->msid[0]) {
            out->printf("a=ssrc:%u msid:", ssrc->ssrc);
            m_lines.text(ssrc->msid);
            if (ssrc->msidAppData[0]) {
                out->write(' ');
                m_lines.text(ssrc->msidAppData);
            }
            m_lines.eol();
            out->printf("a=ssrc:%u mslabel:", ssrc->ssrc);
            m_lines.text(ssrc->msid);
            m_lines.eol();
        }
        if (ssrc->label[0]) {
            out->printf("a=ssrc:%u label:", ssrc->ssrc);
            m_lines.text(ssrc->label);
            m_lines.eol();
        }
    }

    void writeBfcp(const MediaDescription* md)
    {
        TextWriter* out = m_lines.out();
        const MediaDescription::BfcpPart& bfcp = md->bfcp;
        out->printf("%s%sBFCP *", bfcp.tcp ? "TCP/" : "UDP/", md->secure ? "TLS/" : "");
        m_lines.eol();
        if (md->port == 0) {
            return;
        }
        m_lines.connectionData(&md->connectionAddress);
        if (bfcp.tcp) {
            writeSetupLine(md);
            writeConnectionLine(md);
        }
        out->stringCopyTerminated("a=floorctrl:");
        if (!(bfcp.floorctrl & 0x07)) {
            zv_printf("Todo: missing floorctrl\n");
        }
        m_lines.flagNames(kFloorctrlNames, 3, bfcp.floorctrl, ' ');
        m_lines.eol();
        if (bfcp.confid) {
            out->printf("a=confid:%u", bfcp.confid);
            m_lines.eol();
        }
        if (bfcp.userid) {
            out->printf("a=userid:%u", unsigned(bfcp.userid));
            m_lines.eol();
        }
        if (bfcp.floorid) {
            out->printf("a=floorid:%u mstrm:%u", unsigned(bfcp.floorid), unsigned(bfcp.mstrm));
            m_lines.eol();
        }
    }

    void writeApplicationSharing(const MediaDescription* md)
    {
        TextWriter* out = m_lines.out();
        const MediaDescription::ApplicationSharingPart& sharing = md->applicationSharing;
        out->printf("TCP/RTP/%sAVP 127", md->secure ? "S" : "");
        m_lines.eol();
        writeCryptoLines(md);
        writeIceData(md);
        writeEncryption(md);
        if (sharing.role == 1) {
            m_lines.line("a=x-applicationsharing-role:sharer");
        } else if (sharing.role == 2) {
            m_lines.line("a=x-applicationsharing-role:viewer");
        }
        if (sharing.mediaType == 1) {
            m_lines.line("a=x-applicationsharing-media-type:rdp");
        }
        if (sharing.sharingSessionId[0]) {
            out->stringCopyTerminated("a=x-applicationsharing-session-id:");
            m_lines.text(sharing.sharingSessionId);
            m_lines.eol();
        }
        m_lines.line("a=x-capabilities:request-control=\"sendrecv\"");
        writeSetupLine(md);
        writeConnectionLine(md);
        out->printf("a=rtcp:%u", unsigned(md->port));
        m_lines.eol();
        m_lines.line("a=rtpmap:127 x-data/90000");
    }

    void writeSctp(const MediaDescription* md)
    {
        TextWriter* out = m_lines.out();
        const MediaDescription::SctpPart& sctp = md->sctp;
        unsigned count = sctp.numSctpMaps < MediaDescription::MAX_SCTP_MAPS
                             ? sctp.numSctpMaps
                             : MediaDescription::MAX_SCTP_MAPS;
        out->stringCopyTerminated("DTLS/SCTP");
        for (unsigned i = 0; i < count; ++i) {
            out->printf(" %u", sctp.sctpMaps[i].port);
        }
        m_lines.eol();
        writeSetupLine(md);
        writeIceData(md);
        for (unsigned i = 0; i < count; ++i) {
            out->printf("a=sctpmap:%u ", sctp.sctpMaps[i].port);
            m_lines.text(sctp.sctpMaps[i].application);
            out->printf(" %u", sctp.sctpMaps[i].streams);
            m_lines.eol();
        }
    }

    const LineWriter& m_lines;
    const SessionDescription* m_session;
    bool m_writeConnection;
    bool m_writeUfrag;
    bool m_writePwd;
    bool m_writeSetup;
    bool m_writeFingerprint;
};

// The mids of the BUNDLE group line.
class MediaDescriptionWriterBundle : public MediaDescriptionVisitor
{
public:
    explicit MediaDescriptionWriterBundle(const LineWriter& lines) : m_lines(lines) {}
    void visit(const MediaDescription* md) override
    {
        if (md->mid[0]) {
            m_lines.out()->write(' ');
            m_lines.text(md->mid);
        }
    }

private:
    const LineWriter& m_lines;
};

void writeDeviceCaps(const LineWriter& lines, uint32_t caps)
{
    struct Entry
    {
        const char* name;
        uint32_t send;
        uint32_t receive;
    };
    static const Entry entries[] = {
        {"audio", SessionDescription::DEVICE_CAPS_AUDIO_SEND,
         SessionDescription::DEVICE_CAPS_AUDIO_RECEIVE},
        {"video", SessionDescription::DEVICE_CAPS_VIDEO_SEND,
         SessionDescription::DEVICE_CAPS_VIDEO_RECEIVE},
    };
    TextWriter* out = lines.out();
    out->stringCopyTerminated("a=x-devicecaps:");
    bool first = true;
    for (const Entry& entry : entries) {
        bool send = caps & entry.send;
        bool receive = caps & entry.receive;
        if (!send && !receive) {
            continue;
        }
        out->printf("%s%s:%s%s%s", first ? "" : ";", entry.name, send ? "send" : "",
                    send && receive ? "," : "", receive ? "recv" : "");
        first = false;
    }
    lines.eol();
}

} // namespace

unsigned writeSdp(TextBuffer<char>* buffer, const SessionDescription* sd,
                  const SessionDescriptionWriterParams& params)
{
    LineWriter lines(buffer, params);
    FindSessionContactAddress shared(params);
    sd->enumerateMediaDescriptions(&shared);

    lines.line("v=0");
    buffer->stringCopyTerminated("o=");
    if (sd->username[0]) {
        lines.text(sd->username);
    } else {
        buffer->write('-');
    }
    buffer->printf(" %L64u %L64u ", sd->sessionId, sd->sessionVersion);
    lines.netinfo(&sd->originAddress);
    lines.eol();
    buffer->stringCopyTerminated("s=");
    if (sd->sessionName[0]) {
        lines.text(sd->sessionName);
    } else {
        buffer->write(' ');
    }
    lines.eol();
    if (shared.addressShared()) {
        lines.connectionData(shared.address());
    }
    if (sd->bandwidth) {
        buffer->printf("b=CT:%u", sd->bandwidth / 1024);
        lines.eol();
    }
    buffer->printf("t=%L64u %L64u", sd->startTime, sd->stopTime);
    lines.eol();
    lines.setupLine(shared.setup());
    if (sd->bundle && shared.numStreamIds()) {
        buffer->stringCopyTerminated("a=msid-semantic: WMS");
        for (uint32_t i = 0; i < shared.numStreamIds(); ++i) {
            buffer->write(' ');
            lines.text(shared.streamId(i), 65);
        }
        lines.eol();
    }
    if (sd->deviceCaps) {
        writeDeviceCaps(lines, sd->deviceCaps);
    }
    if (sd->iceLite) {
        lines.line("a=ice-lite");
    }
    if (sd->googleIce) {
        lines.line("a=ice-options:google-ice");
    }
    if (const char* ufrag = shared.ufrag()) {
        buffer->stringCopyTerminated("a=ice-ufrag:");
        lines.text(ufrag, 256);
        lines.eol();
    }
    if (const char* pwd = shared.pwd()) {
        buffer->stringCopyTerminated("a=ice-pwd:");
        lines.text(pwd, 256);
        lines.eol();
    }
    if (const uint8_t* fingerprint = shared.fingerprint()) {
        lines.fingerprintLine(fingerprint);
    }
    if (sd->bundle) {
        buffer->stringCopyTerminated("a=group:BUNDLE");
        MediaDescriptionWriterBundle bundle(lines);
        sd->enumerateMediaDescriptions(&bundle);
        lines.eol();
    }
    MediaDescriptionWriter sections(lines, sd, shared);
    sd->enumerateMediaDescriptions(&sections);
    return buffer->getRequestedLength();
}

unsigned writeSdp(char* array, unsigned size, const SessionDescription* sd)
{
    TextBuffer<char> buffer(array, size);
    SessionDescriptionWriterParams params = {};
    params.sessionLevelIce = 1;
    params.sessionLevelDtls = 1;
    return writeSdp(&buffer, sd, params);
}

} // namespace Sdp
