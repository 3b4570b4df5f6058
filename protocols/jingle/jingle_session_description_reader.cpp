#include "protocols/jingle/jingle_session_description_reader.h"

#include "common/ip_address/ip_address.h"
#include "common/text_utils/zv_hex_digit.h"
#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/text_utils/zv_text_coding.h"
#include "protocols/jingle/jingle_session_description.h"

#include <cstring>

namespace Xmpp {
namespace Jingle {

namespace {

enum STATE : unsigned {
    STATE_SESSION = 0,
    STATE_SESSION_BANDWIDTH = 1,
    STATE_BUNDLE = 2,
    STATE_CONTENT_ID = 3,
    STATE_CONTENT = 4,
    STATE_DESCRIPTION = 5,
    STATE_DESCRIPTION_RTCP_FB = 6,
    STATE_MEDIA_BANDWIDTH = 7,
    STATE_SSRC = 8,
    STATE_SSRC_CNAME = 9,
    STATE_SSRC_MSID = 10,
    STATE_SSRC_LABEL = 11,
    STATE_ENCRYPTION = 12,
    STATE_CRYPTO = 13,
    STATE_HEADER_EXTENSIONS = 14,
    STATE_EXTENSION = 15,
    STATE_DIRECTION = 16,
    STATE_PAYLOAD_TYPE = 17,
    STATE_PAYLOAD_TYPE_RTCP_FB = 18,
    STATE_PARAMETER = 19,
    STATE_RAW_UDP_TRANSPORT = 20,
    STATE_ICE_UDP_TRANSPORT = 21,
    STATE_RAW_UDP_CANDIDATE = 22,
    STATE_ICE_UDP_CANDIDATE = 23,
    STATE_ICE_UDP_FINGERPRINT = 24,
    STATE_RAW_UDP_FINGERPRINT = 25,
};

// A transition: on the start of `name` (in `nameSpace` when given) at `depth` in state `from`.
// An element at another depth is skipped with its subtree, which keeps the state of its parent.
struct Transition
{
    unsigned from;
    const char* name;
    const char* nameSpace;
    unsigned depth;
    unsigned to;
};

// The state an element's end returns to, when the end is of `name` at `depth`.
struct Ending
{
    unsigned state;
    const char* name;
    unsigned depth;
    unsigned back;
};

const Ending kEndings[] = {
    {STATE_SESSION_BANDWIDTH, "bandwidth", 2, STATE_SESSION},
    {STATE_BUNDLE, "bundle", 2, STATE_SESSION},
    {STATE_CONTENT_ID, "contentId", 2, STATE_SESSION},
    {STATE_CONTENT, "content", 2, STATE_SESSION},
    {STATE_DESCRIPTION, "description", 3, STATE_CONTENT},
    {STATE_DESCRIPTION_RTCP_FB, "rtcp-fb", 4, STATE_DESCRIPTION},
    {STATE_MEDIA_BANDWIDTH, "bandwidth", 4, STATE_DESCRIPTION},
    {STATE_SSRC, "ssrc", 4, STATE_DESCRIPTION},
    {STATE_SSRC_CNAME, "cname", 5, STATE_SSRC},
    {STATE_SSRC_MSID, "msid", 5, STATE_SSRC},
    {STATE_SSRC_LABEL, "label", 5, STATE_SSRC},
    {STATE_ENCRYPTION, "encryption", 4, STATE_DESCRIPTION},
    {STATE_CRYPTO, "crypto", 5, STATE_ENCRYPTION},
    {STATE_HEADER_EXTENSIONS, "headerExtensions", 4, STATE_DESCRIPTION},
    {STATE_EXTENSION, "extension", 5, STATE_HEADER_EXTENSIONS},
    {STATE_DIRECTION, "direction", 6, STATE_EXTENSION},
    {STATE_PAYLOAD_TYPE, "payload-type", 4, STATE_DESCRIPTION},
    {STATE_PAYLOAD_TYPE_RTCP_FB, "rtcp-fb", 5, STATE_PAYLOAD_TYPE},
    {STATE_PARAMETER, "parameter", 5, STATE_PAYLOAD_TYPE},
    {STATE_RAW_UDP_TRANSPORT, "transport", 3, STATE_CONTENT},
    {STATE_ICE_UDP_TRANSPORT, "transport", 3, STATE_CONTENT},
    {STATE_RAW_UDP_CANDIDATE, "candidate", 4, STATE_RAW_UDP_TRANSPORT},
    {STATE_ICE_UDP_CANDIDATE, "candidate", 4, STATE_ICE_UDP_TRANSPORT},
    {STATE_ICE_UDP_FINGERPRINT, "fingerprint", 4, STATE_ICE_UDP_TRANSPORT},
    {STATE_RAW_UDP_FINGERPRINT, "fingerprint", 4, STATE_RAW_UDP_TRANSPORT},
};

bool is(const char* text, size_t length, const char* literal)
{
    size_t literalLength = std::strlen(literal);
    return length == literalLength && std::memcmp(text, literal, length) == 0;
}

bool attributeIs(const Xml::XmlParserClient::ElementAttribute& attribute, const char* name)
{
    return is(attribute.m_name, attribute.m_nameLength, name);
}

bool valueIs(const Xml::XmlParserClient::ElementAttribute& attribute, const char* value)
{
    return is(attribute.m_value, attribute.m_valueLength, value);
}

// At least one decimal digit and a value that fits the output.
template <typename T> bool parseDecimal(const char* text, size_t length, T* out)
{
    return length != 0 && parseToUnsigned(out, text, length, 10);
}

template <typename T>
bool parseAttribute(const Xml::XmlParserClient::ElementAttribute& attribute, T* out)
{
    return parseDecimal(attribute.m_value, attribute.m_valueLength, out);
}

void report(const char* format, const char* text, size_t length)
{
    zv_printf(format, static_cast<int>(length), static_cast<int>(length), text);
}

void reportValue(const char* format, const Xml::XmlParserClient::ElementAttribute& attribute)
{
    report(format, attribute.m_value, attribute.m_valueLength);
}

MediaDescription::SETUP setupFromText(const char* text, size_t length)
{
    if (is(text, length, "active")) {
        return MediaDescription::SETUP_ACTIVE;
    }
    if (is(text, length, "passive")) {
        return MediaDescription::SETUP_PASSIVE;
    }
    if (is(text, length, "actpass")) {
        return MediaDescription::SETUP_ACTPASS;
    }
    if (is(text, length, "holdconn")) {
        return MediaDescription::SETUP_HOLDCONN;
    }
    return MediaDescription::SETUP_NONE;
}

} // namespace

SessionDescriptionReader::SessionDescriptionReader()
    : m_state(STATE_SESSION), m_depth(0), m_sessionDescription(nullptr),
      m_mediaDescription(nullptr), m_descriptionFeedback(0), m_codecCount(0), m_codec(nullptr),
      m_candidate(), m_candidateComponent(0), m_cryptoKeyBad(false), m_parameterName(),
      m_parameterValue(), m_scratch(), m_scratchLength(0)
{
}

SessionDescriptionReader::~SessionDescriptionReader()
{
    SessionDescription::free(m_sessionDescription);
}

void SessionDescriptionReader::applyDescriptionFeedback()
{
    // Codec i takes the flags of every description that ended once codec i was there: with the
    // ends in codec order, each end's flags become its own and the later ends' together.
    class Setter : public ModifyingMediaCodecVisitor
    {
    public:
        explicit Setter(const std::vector<EndedDescription>& ends) : m_ends(ends) {}
        bool visit(MediaCodec* codec) override
        {
            while (m_end < m_ends.size() && m_ends[m_end].codecs <= m_index)
                ++m_end;
            if (m_end < m_ends.size())
                codec->feedback |= m_ends[m_end].feedback;
            ++m_index;
            return false;
        }

    private:
        const std::vector<EndedDescription>& m_ends;
        size_t m_end = 0;
        unsigned m_index = 0;
    };
    if (m_mediaDescription && !m_endedDescriptions.empty()) {
        uint32_t later = 0;
        for (size_t i = m_endedDescriptions.size(); i-- > 0;) {
            later |= m_endedDescriptions[i].feedback;
            m_endedDescriptions[i].feedback = later;
        }
        Setter setter(m_endedDescriptions);
        m_mediaDescription->enumerateMediaCodecs(&setter);
    }
    m_endedDescriptions.clear();
    m_codecCount = 0;
}

SessionDescription* SessionDescriptionReader::getSessionDescription()
{
    applyDescriptionFeedback();
    SessionDescription* description = m_sessionDescription;
    // The media description and codec being filled belong to the description handed out, so
    // reading goes on at session level.
    m_sessionDescription = nullptr;
    m_mediaDescription = nullptr;
    m_codec = nullptr;
    m_state = STATE_SESSION;
    return description;
}

void SessionDescriptionReader::ensureSessionDescription()
{
    if (!m_sessionDescription) {
        m_sessionDescription = SessionDescription::allocate();
    }
}

bool SessionDescriptionReader::writeToScratchBuffer(const char* text, size_t length)
{
    if (length > SCRATCH_SIZE - m_scratchLength) {
        return false;
    }
    std::memcpy(m_scratch + m_scratchLength, text, length);
    m_scratchLength += length;
    return true;
}

MediaDescription::SsrcLine* SessionDescriptionReader::currentSsrc()
{
    return &m_mediaDescription->rtp.ssrcs[m_mediaDescription->rtp.numSsrcs];
}

MediaDescription::HeaderExtensionLine* SessionDescriptionReader::currentHeaderExtension()
{
    return &m_mediaDescription->rtp
                .headerExtensions[m_mediaDescription->rtp.numHeaderExtensions - 1];
}

// ---------------------------------------------------------------------------------------------
// Element starts

void SessionDescriptionReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned int attributeCount)
{
    ++m_depth;
    m_scratchLength = 0;
    bool attributesConsumed = false;
    enterElement(nameSpace ? nameSpace : "", nameSpace ? nameSpaceLength : 0, name, nameLength,
                 attributes, attributeCount, &attributesConsumed);
    if (attributesConsumed || m_state == STATE_SESSION) {
        return;
    }
    for (unsigned int i = 0; i < attributeCount; ++i) {
        readAttribute(attributes[i]);
    }
}

void SessionDescriptionReader::enterElement(const char* ns, size_t nsLength, const char* name,
                                            size_t nameLength, const ElementAttribute* attributes,
                                            unsigned int attributeCount, bool* attributesConsumed)
{
    static const Transition transitions[] = {
        {STATE_SESSION, "bandwidth", nullptr, 2, STATE_SESSION_BANDWIDTH},
        {STATE_SESSION, "bundle", nullptr, 2, STATE_BUNDLE},
        {STATE_SESSION, "contentId", nullptr, 2, STATE_CONTENT_ID},
        {STATE_SESSION, "content", nullptr, 2, STATE_CONTENT},
        {STATE_CONTENT, "description", RTP_DESCRIPTION_NAMESPACE, 3, STATE_DESCRIPTION},
        {STATE_CONTENT, "description", SCTP_DESCRIPTION_NAMESPACE, 3, STATE_DESCRIPTION},
        {STATE_CONTENT, "transport", RAW_UDP_TRANSPORT_NAMESPACE, 3, STATE_RAW_UDP_TRANSPORT},
        {STATE_CONTENT, "transport", ICE_UDP_TRANSPORT_NAMESPACE, 3, STATE_ICE_UDP_TRANSPORT},
        {STATE_DESCRIPTION, "rtcp-fb", nullptr, 4, STATE_DESCRIPTION_RTCP_FB},
        {STATE_DESCRIPTION, "bandwidth", nullptr, 4, STATE_MEDIA_BANDWIDTH},
        {STATE_DESCRIPTION, "ssrc", nullptr, 4, STATE_SSRC},
        {STATE_DESCRIPTION, "encryption", nullptr, 4, STATE_ENCRYPTION},
        {STATE_DESCRIPTION, "headerExtensions", nullptr, 4, STATE_HEADER_EXTENSIONS},
        {STATE_DESCRIPTION, "payload-type", nullptr, 4, STATE_PAYLOAD_TYPE},
        {STATE_SSRC, "cname", nullptr, 5, STATE_SSRC_CNAME},
        {STATE_SSRC, "msid", nullptr, 5, STATE_SSRC_MSID},
        {STATE_SSRC, "label", nullptr, 5, STATE_SSRC_LABEL},
        {STATE_ENCRYPTION, "crypto", nullptr, 5, STATE_CRYPTO},
        {STATE_HEADER_EXTENSIONS, "extension", nullptr, 5, STATE_EXTENSION},
        {STATE_EXTENSION, "direction", nullptr, 6, STATE_DIRECTION},
        {STATE_PAYLOAD_TYPE, "rtcp-fb", nullptr, 5, STATE_PAYLOAD_TYPE_RTCP_FB},
        {STATE_PAYLOAD_TYPE, "parameter", nullptr, 5, STATE_PARAMETER},
        {STATE_RAW_UDP_TRANSPORT, "candidate", nullptr, 4, STATE_RAW_UDP_CANDIDATE},
        {STATE_RAW_UDP_TRANSPORT, "fingerprint", nullptr, 4, STATE_RAW_UDP_FINGERPRINT},
        {STATE_ICE_UDP_TRANSPORT, "candidate", nullptr, 4, STATE_ICE_UDP_CANDIDATE},
        {STATE_ICE_UDP_TRANSPORT, "fingerprint", nullptr, 4, STATE_ICE_UDP_FINGERPRINT},
    };

    if (m_state == STATE_DESCRIPTION && m_depth == 4) {
        if (is(name, nameLength, "rtcp-mux")) {
            m_mediaDescription->rtp.rtcpMux = 1;
            return;
        }
        if (is(name, nameLength, "rtcp-rsize")) {
            m_mediaDescription->rtp.rtcpRsize = 1;
            return;
        }
    }
    const Transition* found = nullptr;
    for (const Transition& transition : transitions) {
        if (transition.from == m_state && transition.depth == m_depth &&
            is(name, nameLength, transition.name) &&
            (!transition.nameSpace || is(ns, nsLength, transition.nameSpace))) {
            found = &transition;
            break;
        }
    }
    if (!found) {
        if (m_state == STATE_CONTENT && m_depth == 3 && is(name, nameLength, "transport")) {
            report("Unexpected namespace for transport element %*.*s\n", ns, nsLength);
        }
        return;
    }

    MediaDescription* md = m_mediaDescription;
    switch (found->to) {
    case STATE_SESSION_BANDWIDTH:
    case STATE_BUNDLE:
    case STATE_CONTENT_ID:
        ensureSessionDescription();
        break;
    case STATE_CONTENT:
        ensureSessionDescription();
        applyDescriptionFeedback();
        m_mediaDescription = MediaDescription::allocate();
        m_sessionDescription->addMediaDescription(m_mediaDescription);
        m_mediaDescription->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
        m_codec = nullptr;
        break;
    case STATE_DESCRIPTION:
        m_descriptionFeedback = 0;
        break;
    case STATE_SSRC:
        if (md->rtp.numSsrcs >= MediaDescription::MAX_SSRCS) {
            zv_printf("Too many SSRCs received\n");
            return;
        }
        std::memset(currentSsrc(), 0, sizeof(MediaDescription::SsrcLine));
        break;
    case STATE_CRYPTO:
        if (md->numCryptoLines >= MediaDescription::MAX_CRYPTO_LINES) {
            zv_printf("Too many crypto lines received\n");
            return;
        }
        MediaDescription::initCryptoLine(&md->cryptoLines[md->numCryptoLines]);
        m_cryptoKeyBad = true; // until a key of the right length is read
        break;
    case STATE_PAYLOAD_TYPE:
        m_codec = MediaCodec::allocate(255);
        md->addMediaCodec(m_codec);
        ++m_codecCount;
        // XML attributes carry no order: the id first (a static payload type sets the codec's
        // kind and defaults), then the name (the kind and its defaults), then the rest.
        for (unsigned i = 0; i < attributeCount; ++i) {
            uint8_t payloadType = 0;
            if (!attributeIs(attributes[i], "id"))
                continue;
            if (parseAttribute(attributes[i], &payloadType))
                m_codec->setPayloadType(payloadType);
            else
                reportValue("Bad payload type %*.*s\n", attributes[i]);
        }
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "name"))
                m_codec->setCodec(attributes[i].m_value, attributes[i].m_valueLength);
        }
        break;
    case STATE_EXTENSION:
        *attributesConsumed = false;
        if (md->rtp.numHeaderExtensions >= MediaDescription::MAX_HEADER_EXTENSIONS) {
            zv_printf("Too many header extensions received\n");
            return;
        }
        if (!readHeaderExtension(attributes, attributeCount)) {
            return;
        }
        *attributesConsumed = true;
        break;
    case STATE_DIRECTION:
        currentHeaderExtension()->hasDirection = 1;
        break;
    case STATE_PARAMETER:
        m_parameterName[0] = 0;
        m_parameterValue[0] = 0;
        break;
    case STATE_RAW_UDP_CANDIDATE:
    case STATE_ICE_UDP_CANDIDATE:
        std::memset(&m_candidate, 0, sizeof m_candidate);
        m_candidateComponent = 0;
        break;
    default:
        break;
    }
    m_state = found->to;
}

bool SessionDescriptionReader::readHeaderExtension(const ElementAttribute* attributes,
                                                   unsigned int attributeCount)
{
    typedef MediaDescription::HeaderExtensionLine Line;
    bool haveId = false;
    bool haveType = false;
    uint32_t id = 0;
    Line::HEADER_EXTENSION_TYPE type = Line::HEADER_EXTENSION_TYPE_NONE;
    for (unsigned int i = 0; i < attributeCount; ++i) {
        const ElementAttribute& attribute = attributes[i];
        if (attributeIs(attribute, "value") && parseAttribute(attribute, &id)) {
            haveId = true;
        } else if (attributeIs(attribute, "type")) {
            for (uint32_t t = Line::HEADER_EXTENSION_TYPE_AUDIO_LEVEL;
                 t <= Line::HEADER_EXTENSION_TYPE_ABS_SEND_TIME; ++t) {
                Line::HEADER_EXTENSION_TYPE candidate = static_cast<Line::HEADER_EXTENSION_TYPE>(t);
                if (valueIs(attribute, Line::typeUri(candidate))) {
                    type = candidate;
                    haveType = true;
                }
            }
        }
    }
    if (!haveId || !haveType) {
        return false;
    }
    Line& line =
        m_mediaDescription->rtp.headerExtensions[m_mediaDescription->rtp.numHeaderExtensions++];
    std::memset(&line, 0, sizeof line);
    line.id = id;
    line.type = type;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Attributes

void SessionDescriptionReader::unexpectedAttribute(const ElementAttribute& attribute)
{
    zv_printf("Unexpected attribute at state %u %*.*s\n", m_state,
              static_cast<int>(attribute.m_nameLength), static_cast<int>(attribute.m_nameLength),
              attribute.m_name);
}

void SessionDescriptionReader::readAttribute(const ElementAttribute& attribute)
{
    switch (m_state) {
    case STATE_SESSION_BANDWIDTH:
    case STATE_MEDIA_BANDWIDTH:
        if (!attributeIs(attribute, "type")) {
            unexpectedAttribute(attribute);
        }
        return;
    case STATE_CONTENT:
        readContentAttribute(attribute);
        return;
    case STATE_DESCRIPTION:
        readDescriptionAttribute(attribute);
        return;
    case STATE_DESCRIPTION_RTCP_FB:
        readFeedbackAttribute(attribute, &m_descriptionFeedback);
        return;
    case STATE_PAYLOAD_TYPE_RTCP_FB:
        readFeedbackAttribute(attribute, &m_codec->feedback);
        return;
    case STATE_SSRC:
        if (attributeIs(attribute, "id")) {
            if (!parseAttribute(attribute, &currentSsrc()->ssrc)) {
                reportValue("Bad SSRC id %*.*s\n", attribute);
            }
        } else {
            unexpectedAttribute(attribute);
        }
        return;
    case STATE_ENCRYPTION:
        if (attributeIs(attribute, "required")) {
            m_mediaDescription->secure = 1;
        } else {
            unexpectedAttribute(attribute);
        }
        return;
    case STATE_CRYPTO:
        readCryptoAttribute(attribute);
        return;
    case STATE_DIRECTION:
        if (attributeIs(attribute, "send")) {
            currentHeaderExtension()->send = 1;
        } else if (attributeIs(attribute, "receive")) {
            currentHeaderExtension()->receive = 1;
        } else {
            unexpectedAttribute(attribute);
        }
        return;
    case STATE_PAYLOAD_TYPE:
        readPayloadTypeAttribute(attribute);
        return;
    case STATE_PARAMETER:
        if (attributeIs(attribute, "name")) {
            zv_string_copy(m_parameterName, PARAMETER_SIZE, attribute.m_value,
                           static_cast<unsigned>(attribute.m_valueLength));
        } else if (attributeIs(attribute, "value")) {
            zv_string_copy(m_parameterValue, PARAMETER_SIZE, attribute.m_value,
                           static_cast<unsigned>(attribute.m_valueLength));
        } else {
            unexpectedAttribute(attribute);
        }
        return;
    case STATE_ICE_UDP_TRANSPORT:
        if (attributeIs(attribute, "ufrag")) {
            zv_string_copy(m_mediaDescription->iceUfrag, sizeof m_mediaDescription->iceUfrag,
                           attribute.m_value, static_cast<unsigned>(attribute.m_valueLength));
        } else if (attributeIs(attribute, "pwd")) {
            zv_string_copy(m_mediaDescription->icePwd, sizeof m_mediaDescription->icePwd,
                           attribute.m_value, static_cast<unsigned>(attribute.m_valueLength));
        } else {
            unexpectedAttribute(attribute);
        }
        return;
    case STATE_RAW_UDP_CANDIDATE:
    case STATE_ICE_UDP_CANDIDATE:
        readCandidateAttribute(attribute);
        return;
    case STATE_ICE_UDP_FINGERPRINT:
    case STATE_RAW_UDP_FINGERPRINT:
        readFingerprintAttribute(attribute);
        return;
    default:
        unexpectedAttribute(attribute);
        return;
    }
}

void SessionDescriptionReader::readContentAttribute(const ElementAttribute& attribute)
{
    MediaDescription* md = m_mediaDescription;
    if (attributeIs(attribute, "name")) {
        zv_string_copy(md->label, sizeof md->label, attribute.m_value,
                       static_cast<unsigned>(attribute.m_valueLength));
    } else if (attributeIs(attribute, "mid")) {
        zv_string_copy(md->mid, sizeof md->mid, attribute.m_value,
                       static_cast<unsigned>(attribute.m_valueLength));
    } else if (attributeIs(attribute, "creator")) {
        if (valueIs(attribute, "initiator")) {
            md->creator = MediaDescription::CREATOR_INITIATOR;
        } else if (valueIs(attribute, "responder")) {
            md->creator = MediaDescription::CREATOR_RESPONDER;
        }
    } else if (attributeIs(attribute, "senders")) {
        if (valueIs(attribute, "initiator")) {
            md->rtp.send = 1;
            md->rtp.receive = 0;
        } else if (valueIs(attribute, "responder")) {
            md->rtp.send = 0;
            md->rtp.receive = 1;
        } else if (valueIs(attribute, "both")) {
            md->rtp.send = 1;
            md->rtp.receive = 1;
        } else if (valueIs(attribute, "none")) {
            md->rtp.send = 0;
            md->rtp.receive = 0;
        } else {
            unexpectedAttribute(attribute);
        }
    } else {
        unexpectedAttribute(attribute);
    }
}

void SessionDescriptionReader::readDescriptionAttribute(const ElementAttribute& attribute)
{
    MediaDescription* md = m_mediaDescription;
    if (attributeIs(attribute, "feedback")) {
        md->rtp.avpf = 1;
    } else if (attributeIs(attribute, "media")) {
        if (valueIs(attribute, "audio")) {
            md->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO;
        } else if (valueIs(attribute, "video")) {
            md->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO;
        } else if (valueIs(attribute, "application")) {
            md->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION;
        } else if (valueIs(attribute, "sctp")) {
            md->type = MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION;
            md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP);
        } else {
            reportValue("Bad media attribute value %*.*s\n", attribute);
        }
    } else {
        unexpectedAttribute(attribute);
    }
}

void SessionDescriptionReader::readFeedbackAttribute(const ElementAttribute& attribute,
                                                     uint32_t* flags)
{
    if (attributeIs(attribute, "type")) {
        if (valueIs(attribute, "nack")) {
            *flags |= MediaCodec::FEEDBACK_NACK;
        } else if (valueIs(attribute, "goog-remb")) {
            *flags |= MediaCodec::FEEDBACK_GOOG_REMB;
        }
    } else if (attributeIs(attribute, "subtype")) {
        if (valueIs(attribute, "pli")) {
            *flags |= MediaCodec::FEEDBACK_NACK_PLI;
        } else if (valueIs(attribute, "fir")) {
            *flags |= MediaCodec::FEEDBACK_CCM_FIR;
        } else if (valueIs(attribute, "tmmbr")) {
            *flags |= MediaCodec::FEEDBACK_CCM_TMMBR;
        }
    } else {
        unexpectedAttribute(attribute);
    }
}

void SessionDescriptionReader::readCryptoAttribute(const ElementAttribute& attribute)
{
    MediaDescription::CryptoLine& line =
        m_mediaDescription->cryptoLines[m_mediaDescription->numCryptoLines];
    if (attributeIs(attribute, "tag")) {
        if (!parseAttribute(attribute, &line.tag)) {
            reportValue("Bad crypto tag %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "crypto-suite")) {
        line.suite = MediaDescription::SRTP_CRYPTO_SUITE_NONE;
        for (uint32_t s = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
             s <= MediaDescription::SRTP_CRYPTO_SUITE_F8_128_HMAC_SHA1_80; ++s) {
            MediaDescription::SRTP_CRYPTO_SUITE suite =
                static_cast<MediaDescription::SRTP_CRYPTO_SUITE>(s);
            if (valueIs(attribute, MediaDescription::cryptoSuiteName(suite))) {
                line.suite = suite;
            }
        }
        if (line.suite == MediaDescription::SRTP_CRYPTO_SUITE_NONE) {
            reportValue("Unknown crypto suite %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "key-params")) {
        readKeyParams(attribute.m_value, attribute.m_valueLength);
    } else if (attributeIs(attribute, "session-params")) {
        const char* value = attribute.m_value;
        size_t length = attribute.m_valueLength;
        size_t start = 0;
        while (start < length) {
            size_t end = start;
            while (end < length && value[end] != ' ') {
                ++end;
            }
            if (end > start) {
                const char* token = value + start;
                size_t tokenLength = end - start;
                report("Reading parameter '%*.*s'\n", token, tokenLength);
                if (is(token, tokenLength, "UNENCRYPTED_SRTP")) {
                    line.unencryptedSrtp = 1;
                } else if (is(token, tokenLength, "UNENCRYPTED_SRTCP")) {
                    line.unencryptedSrtcp = 1;
                } else if (is(token, tokenLength, "UNAUTHENTICATED_SRTP")) {
                    line.unauthenticatedSrtp = 1;
                }
            }
            start = end + 1;
        }
    } else {
        unexpectedAttribute(attribute);
    }
}

// "inline:" key||salt ["|" lifetime] ["|" MKI ":" length] (RFC 4568 section 9.2).
void SessionDescriptionReader::readKeyParams(const char* value, size_t length)
{
    static const char prefix[] = "inline:";
    const size_t prefixLength = sizeof prefix - 1;
    // The prefix and 40 characters of base64 for the 30-byte key and salt.
    if (length < prefixLength + 40 || std::memcmp(value, prefix, prefixLength) != 0) {
        return;
    }
    MediaDescription::CryptoLine& line =
        m_mediaDescription->cryptoLines[m_mediaDescription->numCryptoLines];
    const char* key = value + prefixLength;
    const char* end = value + length;
    const char* bar =
        static_cast<const char*>(std::memchr(key, '|', static_cast<size_t>(end - key)));
    size_t keyLength = static_cast<size_t>((bar ? bar : end) - key);
    unsigned char decoded[MediaDescription::KEY_SALT_LENGTH];
    unsigned long count = 0;
    if (!parseBase64ByteArray(decoded, sizeof decoded, &count, key, keyLength, false) ||
        count != MediaDescription::KEY_SALT_LENGTH) {
        // Every supported suite needs a 16-byte key and a 14-byte salt; a line with any other
        // length cannot protect media, so it is dropped when the crypto element ends.
        zv_printf("Bad key||salt length %u\n", static_cast<unsigned>(count));
        m_cryptoKeyBad = true;
        return;
    }
    std::memcpy(line.keySalt, decoded, sizeof decoded);
    m_cryptoKeyBad = false;
    if (!bar) {
        return;
    }
    const char* part = bar + 1;
    const char* next =
        static_cast<const char*>(std::memchr(part, '|', static_cast<size_t>(end - part)));
    size_t partLength = static_cast<size_t>((next ? next : end) - part);
    if (!next && std::memchr(part, ':', partLength)) {
        return; // an MKI, not a lifetime
    }
    uint8_t lifetime = 0;
    if (partLength > 2 && part[0] == '2' && part[1] == '^' &&
        parseDecimal(part + 2, partLength - 2, &lifetime)) {
        line.lifetime = lifetime;
    }
}

void SessionDescriptionReader::readPayloadTypeAttribute(const ElementAttribute& attribute)
{
    if (attributeIs(attribute, "id") || attributeIs(attribute, "name")) {
        // Read at the element's start, before the other attributes.
    } else if (attributeIs(attribute, "clockrate")) {
        if (!parseAttribute(attribute, &m_codec->clockRate)) {
            reportValue("Bad clockrate %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "channels")) {
        if (!parseAttribute(attribute, &m_codec->channels)) {
            reportValue("Bad channels %*.*s\n", attribute);
        }
    } else {
        unexpectedAttribute(attribute);
    }
}

void SessionDescriptionReader::readCandidateAttribute(const ElementAttribute& attribute)
{
    IceCandidate& c = m_candidate;
    if (attributeIs(attribute, "component")) {
        if (!parseAttribute(attribute, &m_candidateComponent)) {
            reportValue("Bad component %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "foundation")) {
        zv_string_copy(c.foundation, sizeof c.foundation, attribute.m_value,
                       static_cast<unsigned>(attribute.m_valueLength));
    } else if (attributeIs(attribute, "generation")) {
        if (parseAttribute(attribute, &c.generation)) {
            c.hasGeneration = 1;
        } else {
            reportValue("Bad generation %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "ip") || attributeIs(attribute, "rel-addr")) {
        IpAddress* address = attributeIs(attribute, "ip") ? &c.address : &c.relatedAddress;
        if (!ipAddressFromString(address, attribute.m_value, attribute.m_valueLength)) {
            ipAddressMakeInvalid(address);
            reportValue("Bad address %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "port") || attributeIs(attribute, "rel-port")) {
        uint16_t* port = attributeIs(attribute, "port") ? &c.port : &c.relatedPort;
        if (!parseAttribute(attribute, port)) {
            reportValue("Bad port %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "priority")) {
        if (!parseAttribute(attribute, &c.priority)) {
            reportValue("Bad candidate priority %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "type")) {
        static const char* const names[] = {"host", "srflx", "prflx", "relay"};
        bool known = false;
        for (uint32_t t = 0; t < 4; ++t) {
            if (valueIs(attribute, names[t])) {
                c.type = static_cast<IceCandidate::CANDIDATE_TYPE>(t);
                known = true;
            }
        }
        if (!known) {
            reportValue("Bad type %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "protocol")) {
        c.transport = IceCandidate::TRANSPORT_UDP;
        if (!valueIs(attribute, "udp")) {
            reportValue("Bad protocol %*.*s\n", attribute);
        }
    } else if (attributeIs(attribute, "max-bandwidth")) {
        if (!parseAttribute(attribute, &c.maxBandwidth)) {
            reportValue("Bad max bandwidth %*.*s\n", attribute);
        }
    } else if (!attributeIs(attribute, "id") && !attributeIs(attribute, "network")) {
        unexpectedAttribute(attribute);
    }
}

void SessionDescriptionReader::readFingerprintAttribute(const ElementAttribute& attribute)
{
    if (attributeIs(attribute, "setup")) {
        MediaDescription::SETUP setup = setupFromText(attribute.m_value, attribute.m_valueLength);
        if (setup != MediaDescription::SETUP_NONE) {
            m_mediaDescription->setup = setup;
        }
    } else if (attributeIs(attribute, "hash") && valueIs(attribute, "sha-256")) {
        m_mediaDescription->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
    } else {
        unexpectedAttribute(attribute);
    }
}

// ---------------------------------------------------------------------------------------------
// Text and element ends

void SessionDescriptionReader::bodyData(const char* text, unsigned long length)
{
    switch (m_state) {
    case STATE_SESSION_BANDWIDTH:
    case STATE_CONTENT_ID:
    case STATE_MEDIA_BANDWIDTH:
        writeToScratchBuffer(text, length);
        return;
    case STATE_ICE_UDP_FINGERPRINT:
    case STATE_RAW_UDP_FINGERPRINT:
        if (!writeToScratchBuffer(text, length)) {
            zv_printf("failed to parse jingle fingerprint - scratch buffer exceeded\n");
            m_mediaDescription->fingerprintHash = MediaDescription::FINGERPRINT_HASH_NONE;
        }
        return;
    case STATE_SSRC_CNAME:
    case STATE_SSRC_MSID:
    case STATE_SSRC_LABEL: {
        MediaDescription::SsrcLine* ssrc = currentSsrc();
        char* field = m_state == STATE_SSRC_CNAME  ? ssrc->cname
                      : m_state == STATE_SSRC_MSID ? ssrc->msid
                                                   : ssrc->label;
        size_t capacity = m_state == STATE_SSRC_CNAME  ? sizeof ssrc->cname
                          : m_state == STATE_SSRC_MSID ? sizeof ssrc->msid
                                                       : sizeof ssrc->label;
        size_t used = std::strlen(field);
        zv_string_copy(field + used, static_cast<unsigned>(capacity - used), text,
                       static_cast<unsigned>(length));
        return;
    }
    default:
        return;
    }
}

void SessionDescriptionReader::elementEnd(const char*, unsigned long, const char* name,
                                          unsigned long nameLength)
{
    char text[SCRATCH_SIZE];
    size_t textLength = m_scratchLength;
    std::memcpy(text, m_scratch, textLength);
    m_scratchLength = 0;
    endElement(name, nameLength, text, textLength);
    if (m_depth > 0) {
        --m_depth;
    }
}

void SessionDescriptionReader::endElement(const char* name, size_t nameLength, const char* text,
                                          size_t textLength)
{
    const Ending* ending = nullptr;
    for (const Ending& candidate : kEndings) {
        if (candidate.state == m_state) {
            ending = &candidate;
            break;
        }
    }
    if (!ending || ending->depth != m_depth || !is(name, nameLength, ending->name)) {
        return;
    }
    MediaDescription* md = m_mediaDescription;
    switch (m_state) {
    case STATE_SESSION_BANDWIDTH:
        if (!parseDecimal(text, textLength, &m_sessionDescription->bandwidth)) {
            report("Bad bandwidth value %*.*s\n", text, textLength);
        }
        break;
    case STATE_BUNDLE:
        m_sessionDescription->bundle = 1;
        break;
    case STATE_CONTENT_ID:
        zv_string_copy(m_sessionDescription->contentId, sizeof m_sessionDescription->contentId,
                       text, static_cast<unsigned>(textLength));
        break;
    case STATE_CONTENT:
        if (!ipAddressIsValid(&m_sessionDescription->originAddress)) {
            m_sessionDescription->originAddress = md->connectionAddress;
        }
        break;
    case STATE_DESCRIPTION:
        if (m_descriptionFeedback == 0)
            break;
        if (!m_endedDescriptions.empty() && m_endedDescriptions.back().codecs == m_codecCount)
            m_endedDescriptions.back().feedback |= m_descriptionFeedback;
        else
            m_endedDescriptions.push_back({m_codecCount, m_descriptionFeedback});
        break;
    case STATE_SSRC:
        ++md->rtp.numSsrcs;
        break;
    case STATE_MEDIA_BANDWIDTH:
        if (!parseDecimal(text, textLength, &md->rtp.tias)) {
            report("Bad bandwidth value %*.*s\n", text, textLength);
        }
        break;
    case STATE_CRYPTO:
        if (md->cryptoLines[md->numCryptoLines].suite != MediaDescription::SRTP_CRYPTO_SUITE_NONE &&
            !m_cryptoKeyBad) {
            ++md->numCryptoLines;
        }
        break;
    case STATE_PARAMETER:
        m_codec->setParameter(m_parameterName, std::strlen(m_parameterName), m_parameterValue,
                              std::strlen(m_parameterValue));
        break;
    case STATE_ICE_UDP_TRANSPORT:
        if (md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP &&
            md->numRtpCandidates != 0 && md->numRtcpCandidates == 0 && md->rtp.rtcpPort == 0) {
            md->rtp.rtcpPort = md->port;
        }
        break;
    case STATE_RAW_UDP_CANDIDATE:
        endRawUdpCandidate();
        break;
    case STATE_ICE_UDP_CANDIDATE:
        endIceCandidate();
        break;
    case STATE_ICE_UDP_FINGERPRINT:
    case STATE_RAW_UDP_FINGERPRINT:
        parseFingerprintFromData(text, textLength);
        break;
    default:
        break;
    }
    m_state = ending->back;
}

void SessionDescriptionReader::endRawUdpCandidate()
{
    MediaDescription* md = m_mediaDescription;
    if (m_candidateComponent == 1) {
        md->connectionAddress = m_candidate.address;
        md->port = m_candidate.port;
    } else if (m_candidateComponent == 2) {
        if (md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP) {
            md->rtp.rtcpPort = m_candidate.port;
        }
    } else {
        zv_printf("Bad component %u\n", m_candidateComponent);
    }
}

void SessionDescriptionReader::endIceCandidate()
{
    MediaDescription* md = m_mediaDescription;
    if (m_candidateComponent != 1 && m_candidateComponent != 2) {
        zv_printf("Bad component %u\n", m_candidateComponent);
        return;
    }
    bool rtp = md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP;
    bool first = m_candidateComponent == 1;
    IceCandidate* list = first ? md->rtpCandidates : md->rtcpCandidates;
    uint32_t* count = first ? &md->numRtpCandidates : &md->numRtcpCandidates;
    // The first host candidate of a component gives the section its address, so it always
    // gets a place, even in a full list.
    bool portUnset = first ? md->port == 0 : (rtp && md->rtp.rtcpPort == 0);
    bool needed = m_candidate.type == IceCandidate::CANDIDATE_TYPE_HOST && portUnset;
    if (*count < MediaDescription::MAX_CANDIDATES) {
        list[(*count)++] = m_candidate;
    } else if (needed) {
        list[MediaDescription::MAX_CANDIDATES - 1] = m_candidate;
    } else {
        return;
    }
    if (needed) {
        if (first) {
            md->connectionAddress = m_candidate.address;
            md->port = m_candidate.port;
        } else {
            md->rtp.rtcpPort = m_candidate.port;
        }
    }
}

void SessionDescriptionReader::parseFingerprintFromData(const char* text, size_t length)
{
    MediaDescription* md = m_mediaDescription;
    if (md->fingerprintHash != MediaDescription::FINGERPRINT_HASH_SHA256) {
        return;
    }
    uint8_t fingerprint[MediaDescription::FINGERPRINT_LENGTH];
    size_t count = 0;
    size_t start = 0;
    bool ok = true;
    while (ok && start <= length) {
        size_t end = start;
        while (end < length && text[end] != ':') {
            ++end;
        }
        int high = end - start == 2 ? zv_hex_digit_value(text[start]) : -1;
        int low = end - start == 2 ? zv_hex_digit_value(text[start + 1]) : -1;
        ok = high >= 0 && low >= 0 && count < MediaDescription::FINGERPRINT_LENGTH;
        if (ok) {
            fingerprint[count++] = static_cast<uint8_t>(high * 16 + low);
        }
        start = end + 1;
    }
    if (!ok) {
        zv_printf("failed to parse jingle fingerprint\n");
        md->fingerprintHash = MediaDescription::FINGERPRINT_HASH_NONE;
        return;
    }
    std::memcpy(md->fingerprint, fingerprint, count);
}

void SessionDescriptionReader::payloadComplete() {}

// The next payload starts again with the element that holds the fragment, so the depth starts
// again too (a kept depth would leave every later end unmatched).
void SessionDescriptionReader::payloadAborted()
{
    m_state = STATE_SESSION;
    m_depth = 0;
}

} // namespace Jingle
} // namespace Xmpp
