#include "protocols/sdp/sdp_parser.h"

#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/text_utils/zv_text_coding.h"

#include <cstring>

namespace Sdp {

namespace {

// A counted piece of a line value; never read past n.
struct Text
{
    const char* p;
    size_t n;

    bool empty() const { return n == 0; }
    template <size_t N> bool is(const char (&literal)[N]) const
    {
        return n == N - 1 && !std::memcmp(p, literal, N - 1);
    }
    template <size_t N> bool startsWith(const char (&literal)[N]) const
    {
        return n >= N - 1 && !std::memcmp(p, literal, N - 1);
    }
    // Drops the literal from the front when it is there.
    template <size_t N> bool eat(const char (&literal)[N])
    {
        if (!startsWith(literal)) {
            return false;
        }
        p += N - 1;
        n -= N - 1;
        return true;
    }
    const char* find(char c) const
    {
        return n ? static_cast<const char*>(std::memchr(p, c, n)) : nullptr;
    }
    bool contains(const char* needle) const
    {
        return zv_string_find(p, n, needle, std::strlen(needle), true) != nullptr;
    }
    // The text before the first separator (all of it when there is none); the rest after it.
    Text split(char separator, Text* rest, bool* found = nullptr) const
    {
        const char* at = find(separator);
        if (found) {
            *found = at != nullptr;
        }
        // rest may be this very object: compute both parts before writing it.
        Text head = at ? Text{p, size_t(at - p)} : *this;
        Text tail = at ? Text{at + 1, n - size_t(at + 1 - p)} : Text{p + n, 0};
        *rest = tail;
        return head;
    }
    void skipSpaces()
    {
        while (n && (*p == ' ' || *p == '\t')) {
            ++p;
            --n;
        }
    }
};

template <typename T> bool parseDecimal(T* out, Text text)
{
    return !text.empty() && parseToUnsigned(out, text.p, text.n, 10);
}

bool parseAddress(IpAddress* address, Text text)
{
    return !text.empty() && ipAddressFromString(address, text.p, text.n);
}

// Copies into a fixed text field, truncated and terminated.
template <size_t N> void copyText(char (&field)[N], Text text)
{
    zv_string_copy(field, N, text.p, static_cast<unsigned>(text.n < N ? text.n : N - 1));
}

bool parseSetup(MediaDescription::SETUP* setup, Text text)
{
    static const struct
    {
        const char* name;
        MediaDescription::SETUP setup;
    } roles[] = {{"active", MediaDescription::SETUP_ACTIVE},
                 {"passive", MediaDescription::SETUP_PASSIVE},
                 {"actpass", MediaDescription::SETUP_ACTPASS},
                 {"holdconn", MediaDescription::SETUP_HOLDCONN}};
    for (const auto& role : roles) {
        if (text.n == std::strlen(role.name) && !std::memcmp(text.p, role.name, text.n)) {
            *setup = role.setup;
            return true;
        }
    }
    return false;
}

struct NamedFlag
{
    const char* name;
    uint32_t flag;
};

// The flag of a word of the table, 0 for a word it does not hold.
uint32_t flagOf(const NamedFlag* table, size_t count, Text word)
{
    for (size_t i = 0; i < count; ++i) {
        if (word.n == std::strlen(table[i].name) && !std::memcmp(word.p, table[i].name, word.n)) {
            return table[i].flag;
        }
    }
    return 0;
}

const NamedFlag kContentFlags[] = {
    {"slides", MediaDescription::CONTENT_SLIDES}, {"speaker", MediaDescription::CONTENT_SPEAKER},
    {"sl", MediaDescription::CONTENT_SL},         {"main", MediaDescription::CONTENT_MAIN},
    {"alt", MediaDescription::CONTENT_ALT},
};
const NamedFlag kFloorctrlFlags[] = {{"c-only", 0x01}, {"s-only", 0x02}, {"c-s", 0x04}};
const NamedFlag kAcceptTypes[] = {
    {"text/plain", 0x01}, {"multipart/alternative", 0x02}, {"image/gif", 0x04}, {"text/rtf", 0x08},
    {"text/html", 0x10},
};

struct MediaName
{
    const char* name;
    MediaDescription::MEDIA_DESCRIPTION_TYPE type;
};
const MediaName kMediaNames[] = {
    {"audio", MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO},
    {"video", MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO},
    {"slides", MediaDescription::MEDIA_DESCRIPTION_TYPE_SLIDES},
    {"text", MediaDescription::MEDIA_DESCRIPTION_TYPE_TEXT},
    {"application", MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION},
    {"message", MediaDescription::MEDIA_DESCRIPTION_TYPE_MESSAGE},
    {"applicationsharing", MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATIONSHARING},
    {"x-ms-message", MediaDescription::MEDIA_DESCRIPTION_TYPE_X_MS_MESSAGE},
};

struct FeedbackPrefix
{
    const char* prefix;
    uint32_t flag;
};
// Matched by prefix in this order ("nack pli" before "nack").
const FeedbackPrefix kFeedbackPrefixes[] = {
    {"nack pli", MediaCodec::FEEDBACK_NACK_PLI},   {"ccm fir", MediaCodec::FEEDBACK_CCM_FIR},
    {"ccm tmmbr", MediaCodec::FEEDBACK_CCM_TMMBR}, {"goog-remb", MediaCodec::FEEDBACK_GOOG_REMB},
    {"nack", MediaCodec::FEEDBACK_NACK},
};

bool isRtpDirection(Text text, uint8_t* send, uint8_t* receive)
{
    if (text.is("sendrecv")) {
        *send = 1;
        *receive = 1;
    } else if (text.is("sendonly")) {
        *send = 1;
        *receive = 0;
    } else if (text.is("recvonly")) {
        *send = 0;
        *receive = 1;
    } else if (text.is("inactive")) {
        *send = 0;
        *receive = 0;
    } else {
        return false;
    }
    return true;
}

class IceParamsVisitor : public ModifyingMediaDescriptionVisitor
{
public:
    IceParamsVisitor(const char* ufrag, const char* pwd) : m_ufrag(ufrag), m_pwd(pwd) {}
    void visit(MediaDescription* md) override
    {
        if (m_ufrag && !md->iceUfrag[0]) {
            zv_string_copy(md->iceUfrag, sizeof md->iceUfrag, m_ufrag);
        }
        if (m_pwd && !md->icePwd[0]) {
            zv_string_copy(md->icePwd, sizeof md->icePwd, m_pwd);
        }
    }

private:
    const char* m_ufrag;
    const char* m_pwd;
};

class FingerprintParamsVisitor : public ModifyingMediaDescriptionVisitor
{
public:
    explicit FingerprintParamsVisitor(const uint8_t* fingerprint) : m_fingerprint(fingerprint) {}
    void visit(MediaDescription* md) override
    {
        if (md->fingerprintHash == MediaDescription::FINGERPRINT_HASH_NONE) {
            std::memcpy(md->fingerprint, m_fingerprint, MediaDescription::FINGERPRINT_LENGTH);
            md->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
        }
    }

private:
    const uint8_t* m_fingerprint;
};

} // namespace

SdpParser::SdpParser(char* scratch, size_t size)
    : m_scratchStart(scratch), m_scratchPosition(scratch), m_scratchEnd(scratch + size)
{
    ipAddressMakeInvalid(&m_connectionAddress);
}

SdpParser::~SdpParser()
{
    SessionDescription::free(m_sessionDescription);
}

SessionDescription* SdpParser::getSessionDescription()
{
    SessionDescription* description = m_sessionDescription;
    m_sessionDescription = nullptr;
    m_currentMediaDescription = nullptr;
    return description;
}

bool SdpParser::writeData(const char* text, size_t length)
{
    if (!m_sessionDescription) {
        m_sessionDescription = SessionDescription::allocate();
    }
    const char* end = text + length;
    while (text < end) {
        if (m_scratchPosition == m_scratchEnd) {
            zv_printf("Reached end of scratch buffer!\n");
            return false;
        }
        char c = *text;
        switch (m_state) {
        case STATE_TYPE: {
            bool known = m_level == LEVEL_MEDIA  ? handleMediaLevelType(c)
                         : m_level == LEVEL_TIME ? handleTimeLevelType(c)
                                                 : handleSessionLevelType(c);
            if (!known) {
                zv_printf("Bad type %c (%u) at session level\n", c, unsigned(uint8_t(c)));
                return false;
            }
            m_type = c;
            m_state = STATE_EQUALS;
            ++text;
            break;
        }
        case STATE_EQUALS:
            if (c != '=') {
                zv_printf("Failed to get '=' after type\n");
                return false;
            }
            m_scratchPosition = m_scratchStart;
            m_state = STATE_VALUE;
            ++text;
            break;
        case STATE_VALUE: {
            // Copy the run of plain characters at once, as far as the scratch buffer allows.
            size_t room = size_t(m_scratchEnd - m_scratchPosition);
            const char* limit = size_t(end - text) < room ? end : text + room;
            const char* run = text;
            while (run < limit && *run != '\n' && *run != '\r' && *run != '\0') {
                ++run;
            }
            std::memcpy(m_scratchPosition, text, size_t(run - text));
            m_scratchPosition += run - text;
            text = run;
            if (text == limit) {
                break; // out of text, or the scratch buffer is full (caught above)
            }
            if (*text == '\0') {
                zv_printf("Received Nul in SDP value\n");
                return false;
            }
            m_state = *text == '\n' ? STATE_TYPE : STATE_AFTER_CR;
            ++text;
            valueComplete();
            break;
        }
        case STATE_AFTER_CR:
            if (c != '\n') {
                zv_printf("Bad character %c (%u) following carriage return\n", c,
                          unsigned(uint8_t(c)));
                return false;
            }
            m_state = STATE_TYPE;
            ++text;
            break;
        }
    }
    return true;
}

bool SdpParser::handleSessionLevelType(char type)
{
    switch (type) {
    case 'm':
        m_level = LEVEL_MEDIA;
        return true;
    case 't':
        m_level = LEVEL_TIME;
        return true;
    case 'a':
    case 'b':
    case 'c':
    case 'e':
    case 'i':
    case 'k':
    case 'o':
    case 'p':
    case 's':
    case 'u':
    case 'v':
    case 'z':
        m_level = LEVEL_SESSION;
        return true;
    default:
        return false;
    }
}

bool SdpParser::handleTimeLevelType(char type)
{
    return type == 'r' || handleSessionLevelType(type);
}

bool SdpParser::handleMediaLevelType(char type)
{
    switch (type) {
    case 'a':
    case 'b':
    case 'c':
    case 'i':
    case 'k':
        return true;
    default:
        return handleSessionLevelType(type);
    }
}

void SdpParser::valueComplete()
{
    const char* value = m_scratchStart;
    size_t length = size_t(m_scratchPosition - m_scratchStart);
    switch (m_level) {
    case LEVEL_SESSION:
        sessionValueComplete(value, length);
        break;
    case LEVEL_TIME:
        timeValueComplete(value, length);
        break;
    default:
        mediaValueComplete(value, length);
        break;
    }
}

void SdpParser::sessionValueComplete(const char* value, size_t length)
{
    SessionDescription* sd = m_sessionDescription;
    switch (m_type) {
    case 'v':
        if (!Text{value, length}.is("0")) {
            zv_printf("Bad protocol version\n");
        }
        break;
    case 'o':
        if (!handleSessionLevelOriginator(value, length)) {
            zv_printf("Bad originator\n");
        }
        break;
    case 's':
        copyText(sd->sessionName, Text{value, length});
        break;
    case 'c':
        if (!parseNetinfo(&m_connectionAddress, value, length)) {
            zv_printf("Bad session level connection data\n");
        }
        break;
    case 'b':
        if (!parseBandwidth(&sd->bandwidth, value, length)) {
            zv_printf("Bad session level bandwidth\n");
        }
        break;
    case 'a':
        if (!handleSessionLevelAttribute(value, length)) {
            zv_printf("Bad session level attribute (%*.*s)\n", int(length), int(length), value);
        }
        break;
    default:
        break; // e, i, k, p, u, z: not kept
    }
}

void SdpParser::timeValueComplete(const char*, size_t)
{
    // t= and r=: start, stop and repeat times are not kept.
}

void SdpParser::mediaValueComplete(const char* value, size_t length)
{
    if (m_type == 'm') {
        if (!handleMediaLevelMediaLine(value, length)) {
            zv_printf("Bad media level media line\n");
        }
        return;
    }
    MediaDescription* md = m_currentMediaDescription;
    if (!md) {
        // Only when the first m= line was unusable.
        zv_printf("Bad media level attribute '%*.*s'\n", int(length), int(length), value);
        return;
    }
    switch (m_type) {
    case 'c':
        if (!parseNetinfo(&md->connectionAddress, value, length)) {
            zv_printf("Bad media level connection data\n");
        }
        break;
    case 'b':
        if (md->protocol != MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP ||
            !parseBandwidth(&md->rtp.tias, value, length)) {
            zv_printf("Bad media level bandwidth\n");
        }
        break;
    case 'a':
        if (!handleMediaLevelAttribute(value, length)) {
            zv_printf("Bad media level attribute '%*.*s'\n", int(length), int(length), value);
        }
        break;
    default:
        break; // i, k
    }
}

bool SdpParser::parseNetinfo(IpAddress* address, const char* value, size_t length)
{
    Text rest{value, length};
    bool found1 = false;
    bool found2 = false;
    Text netType = rest.split(' ', &rest, &found1);
    Text addrType = rest.split(' ', &rest, &found2);
    if (!found1 || !found2) {
        return false;
    }
    if (!netType.startsWith("IN")) {
        zv_printf("Unknown netType\n");
        return false;
    }
    if (!addrType.is("IP4") && !addrType.is("IP6")) {
        zv_printf("Unknown addrType\n");
        return false;
    }
    IpAddress parsed;
    if (!parseAddress(&parsed, rest)) {
        return false;
    }
    *address = parsed;
    return true;
}

bool SdpParser::parseBandwidth(uint32_t* bandwidth, const char* value, size_t length)
{
    Text number;
    bool found = false;
    Text type = Text{value, length}.split(':', &number, &found);
    uint32_t parsed = 0;
    if (!found || !parseDecimal(&parsed, number)) {
        return false;
    }
    uint32_t scale = 1024; // kilobits (RFC 4566 section 5.8), kept as bits of 1024
    if (type.is("TIAS")) {
        scale = 1;
    } else if (!type.is("CT") && !type.is("AS") && !type.is("RS") && !type.is("RR")) {
        if (type.n == 4) {
            zv_printf("Unknown bandwidth type specifier %c%c%c%c\n", type.p[0], type.p[1],
                      type.p[2], type.p[3]);
        } else if (type.n == 2) {
            zv_printf("Unknown bandwidth type specifier %c%c\n", type.p[0], type.p[1]);
        }
        scale = 0;
    }
    if (scale && parsed > 0xFFFFFFFFu / scale) {
        return false; // would not fit the 32 bits of the model
    }
    *bandwidth = parsed * scale;
    return true;
}

bool SdpParser::handleSessionLevelOriginator(const char* value, size_t length)
{
    SessionDescription* sd = m_sessionDescription;
    Text rest{value, length};
    bool found[3] = {};
    Text user = rest.split(' ', &rest, &found[0]);
    Text id = rest.split(' ', &rest, &found[1]);
    Text version = rest.split(' ', &rest, &found[2]);
    uint64_t sessionId = 0;
    uint64_t sessionVersion = 0;
    IpAddress origin;
    if (!found[0] || !found[1] || !found[2] || !parseDecimal(&sessionId, id) ||
        !parseDecimal(&sessionVersion, version) || !parseNetinfo(&origin, rest.p, rest.n)) {
        return false;
    }
    if (user.is("-")) {
        user.n = 0;
    }
    copyText(sd->username, user);
    sd->sessionId = sessionId;
    sd->sessionVersion = sessionVersion;
    sd->originAddress = origin;
    return true;
}

bool SdpParser::handleFingerprint(uint8_t* fingerprint, bool* read, const char* value,
                                  size_t length)
{
    Text rest{value, length};
    *read = false;
    Text algorithm = rest.split(' ', &rest);
    if (zv_string_compare_case_insensitive(algorithm.p, algorithm.n, "sha-256") != 0) {
        return true; // other hashes are not used
    }
    rest.skipSpaces();
    uint8_t bytes[MediaDescription::FINGERPRINT_LENGTH] = {};
    size_t count = 0;
    bool more = !rest.empty();
    while (more) {
        Text part = rest.split(':', &rest, &more);
        if (count == MediaDescription::FINGERPRINT_LENGTH || part.n != 2 ||
            !parseToUnsigned(&bytes[count], part.p, 2, 16)) {
            return false;
        }
        ++count;
    }
    std::memcpy(fingerprint, bytes, sizeof bytes);
    *read = true;
    return true;
}

bool SdpParser::handleSessionLevelAttribute(const char* value, size_t length)
{
    Text attribute{value, length};
    if (attribute.is("ice-lite")) {
        m_sessionDescription->iceLite = 1;
    } else if (attribute.eat("ice-ufrag:")) {
        copyText(m_iceUfrag, attribute);
        IceParamsVisitor visitor(m_iceUfrag, nullptr);
        m_sessionDescription->enumerateMediaDescriptions(&visitor);
    } else if (attribute.eat("ice-pwd:")) {
        copyText(m_icePwd, attribute);
        IceParamsVisitor visitor(nullptr, m_icePwd);
        m_sessionDescription->enumerateMediaDescriptions(&visitor);
    } else if (attribute.eat("fingerprint:")) {
        bool read = false;
        uint8_t fingerprint[MediaDescription::FINGERPRINT_LENGTH];
        if (!handleFingerprint(fingerprint, &read, attribute.p, attribute.n)) {
            return false;
        }
        if (read) {
            std::memcpy(m_fingerprint, fingerprint, sizeof fingerprint);
            m_hasFingerprint = true;
            FingerprintParamsVisitor visitor(m_fingerprint);
            m_sessionDescription->enumerateMediaDescriptions(&visitor);
        }
    } else if (attribute.eat("setup:")) {
        return parseSetup(&m_setup, attribute);
    } else if (attribute.eat("group:BUNDLE")) {
        if (attribute.empty()) {
            return false;
        }
        m_sessionDescription->bundle = 1;
    }
    return true;
}

bool SdpParser::handleMediaLevelMediaLine(const char* value, size_t length)
{
    Text rest{value, length};
    bool found1 = false;
    bool found2 = false;
    Text name = rest.split(' ', &rest, &found1);
    Text port = rest.split(' ', &rest, &found2);
    if (!found1 || !found2) {
        return false;
    }
    Text afterPort = rest;

    MediaDescription* md = MediaDescription::allocate();
    md->connectionAddress = m_connectionAddress;
    m_sessionDescription->addMediaDescription(md);
    m_currentMediaDescription = md;

    for (const MediaName& known : kMediaNames) {
        if (name.n == std::strlen(known.name) && !std::memcmp(name.p, known.name, name.n)) {
            md->type = known.type;
        }
    }
    if (md->type == MediaDescription::MEDIA_DESCRIPTION_TYPE_X_MS_MESSAGE) {
        return true;
    }
    if (md->type == MediaDescription::MEDIA_DESCRIPTION_TYPE_NONE) {
        zv_printf("Unknown media type\n");
        return false;
    }
    Text count;
    if (!parseDecimal(&md->port, port.split('/', &count))) {
        zv_printf("Couldn't parse port\n");
        return false;
    }

    bool more = false;
    Text profile = rest.split(' ', &rest, &more);
    Text formats = rest;
    uint8_t udpTls = 0;
    if (profile.n > 8 && profile.eat("UDP/TLS/")) {
        udpTls = 1;
    }
    MediaDescription::MEDIA_DESCRIPTION_TYPE type = md->type;
    if (profile.is("RTP/AVP") || profile.is("RTP/SAVP") || profile.is("RTP/AVPF") ||
        profile.is("RTP/SAVPF")) {
        md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
        md->secure = profile.startsWith("RTP/S");
        md->rtp.avpf = profile.p[profile.n - 1] == 'F';
    } else if (profile.is("TCP/BFCP") || profile.is("TCP/TLS/BFCP") || profile.is("UDP/BFCP") ||
               (udpTls && profile.is("BFCP"))) {
        md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP);
        md->bfcp.tcp = profile.startsWith("TCP/");
        md->secure = udpTls || profile.is("TCP/TLS/BFCP");
    } else if (type == MediaDescription::MEDIA_DESCRIPTION_TYPE_MESSAGE && profile.is("sip")) {
        md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_MESSAGE);
    } else if (type == MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATION &&
               profile.is("DTLS/SCTP")) {
        md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP);
    } else if (type == MediaDescription::MEDIA_DESCRIPTION_TYPE_APPLICATIONSHARING &&
               (profile.is("TCP/RTP/AVP") || profile.is("TCP/RTP/SAVP"))) {
        md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING);
        md->secure = profile.is("TCP/RTP/SAVP");
    } else {
        // Kept as written (prefix included) so that the writer reproduces it.
        md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_OTHER);
        udpTls = 0;
        if (afterPort.n <= sizeof md->other.protocolText) {
            std::memcpy(md->other.protocolText, afterPort.p, afterPort.n);
            md->other.protocolTextLength = afterPort.n;
        }
    }
    md->udpTls = udpTls;

    copyText(md->iceUfrag, Text{m_iceUfrag, std::strlen(m_iceUfrag)});
    copyText(md->icePwd, Text{m_icePwd, std::strlen(m_icePwd)});
    if (m_hasFingerprint) {
        std::memcpy(md->fingerprint, m_fingerprint, sizeof m_fingerprint);
        md->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
    }
    md->setup = m_setup;

    if (md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP) {
        md->rtp.rtcpPort = uint16_t(md->port + 1);
        while (more) {
            Text format = formats.split(' ', &formats, &more);
            int16_t number = 0;
            if (format.empty() || !parseToSigned(&number, format.p, format.n)) {
                zv_printf("Couldn't parse payload type\n");
                return false;
            }
            md->addMediaCodec(MediaCodec::allocate(uint8_t(number & 0xFF)));
        }
    } else if (md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP) {
        while (more) {
            Text format = formats.split(' ', &formats, &more);
            uint32_t sctpPort = 0;
            if (!parseDecimal(&sctpPort, format)) {
                zv_printf("Couldn't parse sctp channel value\n");
                return false;
            }
            if (md->sctp.numSctpMaps < MediaDescription::MAX_SCTP_MAPS) {
                md->sctp.sctpMaps[md->sctp.numSctpMaps++].port = sctpPort;
            }
        }
    }
    return true;
}

bool SdpParser::handleMediaLevelAttribute(const char* value, size_t length)
{
    MediaDescription* md = m_currentMediaDescription;
    Text attribute{value, length};
    if (attribute.eat("setup:")) {
        if (!parseSetup(&md->setup, attribute)) {
            zv_printf("could not parse setup\n");
            return false;
        }
        return true;
    }
    if (attribute.eat("connection:")) {
        return handleConnectionParameter(attribute.p, attribute.n);
    }
    if (attribute.eat("label:")) {
        copyText(md->label, attribute);
        return true;
    }
    if (attribute.eat("mid:")) {
        copyText(md->mid, attribute);
        return true;
    }
    if (attribute.eat("crypto:")) {
        return handleCryptoLine(attribute.p, attribute.n, false);
    }
    if (attribute.eat("cryptoscale:")) {
        return handleCryptoLine(attribute.p, attribute.n, true);
    }
    if (attribute.eat("ice-ufrag:")) {
        copyText(md->iceUfrag, attribute);
        return true;
    }
    if (attribute.eat("ice-pwd:")) {
        copyText(md->icePwd, attribute);
        return true;
    }
    if (attribute.eat("candidate:")) {
        if (!handleCandidateLine(attribute.p, attribute.n, false)) {
            zv_printf("could not parse candidate line\n");
            return false;
        }
        return true;
    }
    if (attribute.eat("x-candidate-ipv6:")) {
        if (!handleCandidateLine(attribute.p, attribute.n, true)) {
            zv_printf("could not parse x-candidate-ipv6 line\n");
            return false;
        }
        return true;
    }
    if (attribute.eat("remote-candidates:")) {
        return handleRemoteCandidatesLine(attribute.p, attribute.n);
    }
    if (attribute.eat("encryption:")) {
        if (attribute.is("optional")) {
            md->encryption = MediaDescription::ENCRYPTION_OPTIONAL;
        } else if (attribute.is("required")) {
            md->encryption = MediaDescription::ENCRYPTION_REQUIRED;
        } else if (attribute.is("rejected")) {
            md->encryption = MediaDescription::ENCRYPTION_REJECTED;
        } else {
            zv_printf("could not parse a=encryption line\n");
            return false;
        }
        return true;
    }
    if (attribute.eat("fingerprint:")) {
        bool read = false;
        uint8_t fingerprint[MediaDescription::FINGERPRINT_LENGTH];
        if (!handleFingerprint(fingerprint, &read, attribute.p, attribute.n)) {
            return false;
        }
        if (read) {
            std::memcpy(md->fingerprint, fingerprint, sizeof fingerprint);
            md->fingerprintHash = MediaDescription::FINGERPRINT_HASH_SHA256;
        }
        return true;
    }
    switch (md->protocol) {
    case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP:
        return handleMediaLevelAttributeRtp(value, length);
    case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_BFCP:
        return handleMediaLevelAttributeBfcp(value, length);
    case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_MESSAGE:
        return handleMediaLevelAttributeMessage(value, length);
    case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING:
        return handleMediaLevelAttributeApplicationSharing(value, length);
    case MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP:
        return handleMediaLevelAttributeSctp(value, length);
    default:
        return true;
    }
}

bool SdpParser::handleConnectionParameter(const char* value, size_t length)
{
    Text text{value, length};
    if (text.is("new")) {
        m_currentMediaDescription->connection = MediaDescription::CONNECTION_NEW;
    } else if (text.is("existing")) {
        m_currentMediaDescription->connection = MediaDescription::CONNECTION_EXISTING;
    } else {
        zv_printf("could not parse connection\n");
        return false;
    }
    return true;
}

bool SdpParser::handleSetupParameter(MediaDescription::SETUP* setup, const char* value,
                                     size_t length)
{
    return parseSetup(setup, Text{value, length});
}

bool SdpParser::handleCryptoLine(const char* value, size_t length, bool cryptoscale)
{
    MediaDescription* md = m_currentMediaDescription;
    const char* kind = cryptoscale ? "cryptoscale" : "crypto";
    MediaDescription::CryptoLine line;
    MediaDescription::initCryptoLine(&line);
    MediaDescription::SSRTP_CRYPTOSCALE_TYPE scaleType =
        MediaDescription::SSRTP_CRYPTOSCALE_TYPE_NONE;

    Text rest{value, length};
    Text tag = rest.split(' ', &rest);
    if (!parseDecimal(&line.tag, tag)) {
        zv_printf("Couldn't parse %s tag\n", kind);
        zv_printf("could not parse %s line\n", kind);
        return false;
    }
    if (cryptoscale) {
        Text side = rest.split(' ', &rest);
        if (side.is("client")) {
            scaleType = MediaDescription::SSRTP_CRYPTOSCALE_TYPE_CLIENT;
        } else if (side.is("server")) {
            scaleType = MediaDescription::SSRTP_CRYPTOSCALE_TYPE_SERVER;
        } else {
            zv_printf("could not parse %s line\n", kind);
            return false;
        }
    }
    bool ok = true;
    Text suite = rest.split(' ', &rest);
    if (suite.is("AES_CM_128_HMAC_SHA1_80")) {
        line.suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
    } else if (suite.is("AES_CM_128_HMAC_SHA1_32")) {
        line.suite = MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32;
    } else if (suite.is("F8_128_HMAC_SHA1_80")) {
        line.suite = MediaDescription::SRTP_CRYPTO_SUITE_F8_128_HMAC_SHA1_80;
    } else {
        zv_printf("Unknown crypto suite %*.*s\n", int(suite.n), int(suite.n), suite.p);
        ok = false;
    }
    Text key = rest.split(' ', &rest);
    if (ok && (key.n < 47 || !key.eat("inline:"))) {
        zv_printf("No inline key\n");
        ok = false;
    }
    if (ok) {
        // RFC 4568 section 9.2: key||salt in base64, then optional "|lifetime" and "|MKI:length".
        bool hasParts = false;
        Text parts;
        Text base64 = key.split('|', &parts, &hasParts);
        unsigned char decoded[MediaDescription::KEY_SALT_LENGTH + 3];
        unsigned long count = 0;
        if (!parseBase64ByteArray(decoded, sizeof decoded, &count, base64.p, base64.n, false) ||
            count != MediaDescription::KEY_SALT_LENGTH) {
            zv_printf("Bad key||salt length %u\n", unsigned(count));
            ok = false;
        } else {
            std::memcpy(line.keySalt, decoded, MediaDescription::KEY_SALT_LENGTH);
        }
        Text lifetime{nullptr, 0};
        Text mki{nullptr, 0};
        if (ok && hasParts) {
            bool second = false;
            Text after;
            Text first = parts.split('|', &after, &second);
            if (second) {
                lifetime = first;
                mki = after;
            } else if (first.find(':')) {
                mki = first;
            } else {
                lifetime = first;
            }
        }
        uint8_t exponent = 0;
        if (ok && lifetime.eat("2^") && parseDecimal(&exponent, lifetime)) {
            line.lifetime = exponent;
        }
        if (ok && !mki.empty()) {
            Text mkiLength;
            Text mkiValue = mki.split(':', &mkiLength);
            if (!parseDecimal(&line.mki, mkiValue)) {
                zv_printf("Bad master key identifier \"%*.*s\"\n", int(mkiValue.n), int(mkiValue.n),
                          mkiValue.p);
                ok = false;
            } else if (!parseDecimal(&line.mkiLength, mkiLength)) {
                zv_printf("Bad master key legnth \"%*.*s\"\n", int(mkiLength.n), int(mkiLength.n),
                          mkiLength.p);
                ok = false;
            }
        }
    }
    if (!ok) {
        zv_printf("could not parse %s line\n", kind);
        return false;
    }
    bool more = !rest.empty();
    while (more) {
        Text parameter = rest.split(' ', &rest, &more);
        if (parameter.is("UNENCRYPTED_SRTP")) {
            line.unencryptedSrtp = 1;
        } else if (parameter.is("UNENCRYPTED_SRTCP")) {
            line.unencryptedSrtcp = 1;
        } else if (parameter.is("UNAUTHENTICATED_SRTP")) {
            line.unauthenticatedSrtp = 1;
        }
    }
    if (cryptoscale) {
        md->cryptoscaleLine = line;
        md->cryptoscaleType = scaleType;
    } else if (md->numCryptoLines < MediaDescription::MAX_CRYPTO_LINES) {
        md->cryptoLines[md->numCryptoLines++] = line;
    }
    return true;
}

bool SdpParser::handleCandidateLine(const char* value, size_t length, bool ipv6Only)
{
    MediaDescription* md = m_currentMediaDescription;
    IceCandidate candidate;
    std::memset(&candidate, 0, sizeof candidate);
    ipAddressMakeInvalid(&candidate.relatedAddress);

    Text rest{value, length};
    Text foundation = rest.split(' ', &rest);
    Text componentText = rest.split(' ', &rest);
    Text transport = rest.split(' ', &rest);
    Text priority = rest.split(' ', &rest);
    Text address = rest.split(' ', &rest);
    Text port = rest.split(' ', &rest);
    uint32_t component = 0;
    if (foundation.empty() || !parseDecimal(&component, componentText)) {
        return false;
    }
    copyText(candidate.foundation, foundation);
    auto transportIs = [&](const char* name) {
        size_t n = std::strlen(name);
        return transport.n >= n && zv_string_compare_case_insensitive(transport.p, n, name, n) == 0;
    };
    if (transportIs("UDP")) {
        candidate.transport = IceCandidate::TRANSPORT_UDP;
    } else if (transportIs("TCP-ACT")) {
        candidate.transport = IceCandidate::TRANSPORT_TCP_ACTIVE;
    } else if (transportIs("TCP-PASS")) {
        candidate.transport = IceCandidate::TRANSPORT_TCP_PASSIVE;
    } else if (transportIs("TCP")) {
        candidate.transport = IceCandidate::TRANSPORT_TCP;
    } else {
        return false;
    }
    if (!parseDecimal(&candidate.priority, priority) ||
        !parseAddress(&candidate.address, address) || !parseDecimal(&candidate.port, port) ||
        (ipv6Only && candidate.address.type != IpAddress::IP_ADDRESS_V6)) {
        return false;
    }
    if (!rest.eat("typ ")) {
        return false;
    }
    Text type = rest.split(' ', &rest);
    if (type.is("srflx")) {
        candidate.type = IceCandidate::CANDIDATE_TYPE_SERVER_REFLEXIVE;
    } else if (type.is("prflx")) {
        candidate.type = IceCandidate::CANDIDATE_TYPE_PEER_REFLEXIVE;
    } else if (type.is("relay")) {
        candidate.type = IceCandidate::CANDIDATE_TYPE_RELAYED;
    }
    // Extension pairs (RFC 5245 section 15.1); a trailing space is allowed.
    while (!rest.empty()) {
        bool hasValue = false;
        Text name = rest.split(' ', &rest, &hasValue);
        if (name.empty()) {
            continue;
        }
        if (!hasValue || rest.empty()) {
            zv_printf("Got candidate attribute key without value\n");
            return false;
        }
        Text attributeValue = rest.split(' ', &rest);
        if (name.is("generation")) {
            if (parseDecimal(&candidate.generation, attributeValue)) {
                candidate.hasGeneration = 1;
            }
        } else if (name.is("raddr")) {
            parseAddress(&candidate.relatedAddress, attributeValue);
        } else if (name.is("rport")) {
            parseDecimal(&candidate.relatedPort, attributeValue);
        }
    }

    bool sharing = md->protocol == MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING;
    bool udp = candidate.transport == IceCandidate::TRANSPORT_UDP;
    if (sharing == udp) {
        return true; // not a transport this section uses
    }
    if (component == 1) {
        if (md->numRtpCandidates >= MediaDescription::MAX_CANDIDATES) {
            zv_printf("Too many RTP candidate lines in received SDP\n");
            return true;
        }
        md->rtpCandidates[md->numRtpCandidates++] = candidate;
    } else if (component == 2) {
        if (md->numRtcpCandidates >= MediaDescription::MAX_CANDIDATES) {
            zv_printf("Too many RTCP candidate lines in received SDP\n");
            return true;
        }
        md->rtcpCandidates[md->numRtcpCandidates++] = candidate;
    } else {
        return false;
    }
    return true;
}

bool SdpParser::handleRemoteCandidatesLine(const char* value, size_t length)
{
    MediaDescription* md = m_currentMediaDescription;
    MediaDescription::RemoteCandidate found[2];
    std::memcpy(found, md->remoteCandidates, sizeof found);
    Text rest{value, length};
    bool more = !rest.empty();
    bool ok = more;
    while (ok && more) {
        Text component = rest.split(' ', &rest);
        Text address = rest.split(' ', &rest);
        Text port = rest.split(' ', &rest, &more);
        uint32_t number = 0;
        IpAddress ip;
        uint16_t portNumber = 0;
        ok = parseDecimal(&number, component) && number != 0 && parseAddress(&ip, address) &&
             parseDecimal(&portNumber, port);
        if (ok && number <= 2) {
            found[number - 1].address = ip;
            found[number - 1].port = portNumber;
        }
    }
    if (!ok) {
        zv_printf("could not parse remote candidates line\n");
        return false;
    }
    std::memcpy(md->remoteCandidates, found, sizeof found);
    return true;
}

bool SdpParser::handleMediaLevelAttributeRtp(const char* value, size_t length)
{
    MediaDescription* md = m_currentMediaDescription;
    MediaDescription::RtpPart& rtp = md->rtp;
    Text attribute{value, length};
    if (attribute.eat("rtpmap:")) {
        return handleRtpmapParameters(attribute.p, attribute.n);
    }
    if (attribute.eat("fmtp:")) {
        return handleFmtpParameters(attribute.p, attribute.n);
    }
    if (attribute.eat("rtcp:")) {
        Text rest;
        uint16_t port = 0;
        if (parseDecimal(&port, attribute.split(' ', &rest))) {
            rtp.rtcpPort = port;
        }
        return true;
    }
    if (attribute.is("rtcp-mux")) {
        rtp.rtcpMux = 1;
        rtp.rtcpPort = md->port;
        return true;
    }
    if (attribute.is("rtcp-rsize")) {
        rtp.rtcpRsize = 1;
        return true;
    }
    if (attribute.eat("rtcp-fb:")) {
        return handleRtcpFbParameters(attribute.p, attribute.n);
    }
    if (attribute.eat("content:")) {
        return handleContentParameter(attribute.p, attribute.n);
    }
    if (attribute.eat("extmap:")) {
        return handleExtmapLine(attribute.p, attribute.n);
    }
    if (attribute.eat("ssrc:")) {
        return handleSsrcLine(attribute.p, attribute.n);
    }
    if (attribute.eat("x-ssrc-range:")) {
        return handleXssrcRangeLine(attribute.p, attribute.n);
    }
    if (attribute.eat("x-source-streamid:")) {
        uint32_t id = 0;
        if (parseDecimal(&id, attribute)) {
            rtp.sourceStreamId = id;
            rtp.hasSourceStreamId = 1;
        }
        return true;
    }
    if (attribute.eat("x-sourceid:")) {
        copyText(rtp.sourceId, attribute);
        return true;
    }
    if (attribute.eat("X-dravo-media:")) {
        return handleXdravoMediaLine(attribute.p, attribute.n);
    }
    if (isRtpDirection(attribute, &rtp.send, &rtp.receive)) {
        return true;
    }
    if (attribute.eat("x-caps:")) {
        return handleXcapsLine(attribute.p, attribute.n);
    }
    return true;
}

bool SdpParser::handleRtpmapParameters(const char* value, size_t length)
{
    MediaDescription* md = m_currentMediaDescription;
    Text rest;
    bool hasName = false;
    Text payloadText = Text{value, length}.split(' ', &rest, &hasName);
    if (!hasName) {
        zv_printf("No codec name\n");
        return false;
    }
    uint8_t payloadType = 0;
    if (!parseDecimal(&payloadType, payloadText)) {
        zv_printf("Couldn't parse payload type\n");
        return false;
    }
    MediaCodec* codec = md->lookupMediaCodecByPayloadType(payloadType);
    if (!codec) {
        zv_printf("Got rtpmap for unknown payload type %u\n", unsigned(payloadType));
        return false;
    }
    bool hasRate = false;
    Text name = rest.split('/', &rest, &hasRate);
    if (!hasRate) {
        zv_printf("No clock rate\n");
        return false;
    }
    bool hasChannels = false;
    Text channelsText;
    Text rateText = rest.split('/', &channelsText, &hasChannels);
    uint32_t clockRate = 0;
    uint32_t channels = 0;
    if (!parseDecimal(&clockRate, rateText) ||
        (hasChannels && !parseDecimal(&channels, channelsText))) {
        return false;
    }
    codec->setCodec(name.p, name.n);
    codec->clockRate = clockRate;
    if (hasChannels) {
        codec->channels = channels;
    }
    return true;
}

bool SdpParser::handleFmtpParameters(const char* value, size_t length)
{
    Text rest;
    bool hasParameters = false;
    Text payloadText = Text{value, length}.split(' ', &rest, &hasParameters);
    if (!hasParameters) {
        zv_printf("No parameters\n");
        return false;
    }
    uint8_t payloadType = 0;
    if (!parseDecimal(&payloadType, payloadText)) {
        zv_printf("Couldn't parse payload type\n");
        return false;
    }
    MediaCodec* codec = m_currentMediaDescription->lookupMediaCodecByPayloadType(payloadType);
    if (!codec) {
        zv_printf("Got fmtp for unknown payload type %u\n", unsigned(payloadType));
        return false;
    }
    bool more = true;
    while (more) {
        Text item = rest.split(';', &rest, &more);
        item.skipSpaces();
        if (item.empty()) {
            continue;
        }
        Text parameterValue;
        bool named = false;
        Text name = item.split('=', &parameterValue, &named);
        bool accepted =
            named ? codec->setParameter(name.p, name.n, parameterValue.p, parameterValue.n)
                  : codec->setParameter("", 0, item.p, item.n);
        if (!accepted) {
            zv_printf("Couldn't handle FTMP parameter %*.*s\n", int(item.n), int(item.n), item.p);
            return false;
        }
    }
    return true;
}

bool SdpParser::safelyAddFeedback(uint8_t payloadType, uint32_t flags)
{
    MediaCodec* codec = m_currentMediaDescription->lookupMediaCodecByPayloadType(payloadType);
    if (!codec) {
        return false;
    }
    codec->feedback |= flags;
    return true;
}

bool SdpParser::handleRtcpFbParameters(const char* value, size_t length)
{
    Text method;
    bool hasMethod = false;
    Text target = Text{value, length}.split(' ', &method, &hasMethod);
    bool all = target.is("*");
    uint8_t payloadType = 0;
    if (!hasMethod || (!all && (!parseDecimal(&payloadType, target) || payloadType >= 128))) {
        return false;
    }
    if (!all && !m_currentMediaDescription->lookupMediaCodecByPayloadType(payloadType)) {
        return false;
    }
    uint32_t flags = 0;
    for (const FeedbackPrefix& prefix : kFeedbackPrefixes) {
        size_t n = std::strlen(prefix.prefix);
        if (method.n >= n && !std::memcmp(method.p, prefix.prefix, n)) {
            flags = prefix.flag;
            break;
        }
    }
    Text message = method;
    if (!flags && message.eat("x-message app ")) {
        if (message.contains("dsh")) {
            flags |= MediaCodec::FEEDBACK_X_MESSAGE_DSH;
        }
        if (message.contains("src")) {
            flags |= MediaCodec::FEEDBACK_X_MESSAGE_SRC;
        }
        if (message.contains("x-pli")) {
            flags |= MediaCodec::FEEDBACK_X_MESSAGE_X_PLI;
        }
    }
    if (!flags) {
        zv_printf("Unhandled RTCP feedback method (%u)'%*.*s'\n", unsigned(method.n), int(method.n),
                  int(method.n), method.p);
        return true;
    }
    if (all) {
        for (MediaCodec* codec =
                 const_cast<MediaCodec*>(m_currentMediaDescription->getFirstMediaCodec());
             codec; codec = codec->next) {
            codec->feedback |= flags;
        }
        return true;
    }
    return safelyAddFeedback(payloadType, flags);
}

bool SdpParser::handleContentParameter(const char* value, size_t length)
{
    Text rest{value, length};
    bool more = true;
    while (more) {
        Text word = rest.split(',', &rest, &more);
        m_currentMediaDescription->rtp.contentFlags |= flagOf(kContentFlags, 5, word);
    }
    return true;
}

bool SdpParser::handleExtmapLine(const char* value, size_t length)
{
    MediaDescription::RtpPart& rtp = m_currentMediaDescription->rtp;
    MediaDescription::HeaderExtensionLine extension = {};
    Text uri;
    Text head = Text{value, length}.split(' ', &uri);
    bool hasDirection = false;
    Text direction;
    Text id = head.split('/', &direction, &hasDirection);
    if (!parseDecimal(&extension.id, id)) {
        zv_printf("could not parse extmap line\n");
        return false;
    }
    if (hasDirection) {
        extension.hasDirection = 1;
        isRtpDirection(direction, &extension.send, &extension.receive);
    }
    for (uint32_t type = MediaDescription::HeaderExtensionLine::HEADER_EXTENSION_TYPE_AUDIO_LEVEL;
         type <= MediaDescription::HeaderExtensionLine::HEADER_EXTENSION_TYPE_ABS_SEND_TIME;
         ++type) {
        auto known = MediaDescription::HeaderExtensionLine::HEADER_EXTENSION_TYPE(type);
        const char* text = MediaDescription::HeaderExtensionLine::typeUri(known);
        if (uri.n == std::strlen(text) && !std::memcmp(uri.p, text, uri.n)) {
            extension.type = known;
        }
    }
    if (rtp.numHeaderExtensions < MediaDescription::MAX_HEADER_EXTENSIONS) {
        rtp.headerExtensions[rtp.numHeaderExtensions++] = extension;
    }
    return true;
}

bool SdpParser::handleSsrcLine(const char* value, size_t length)
{
    MediaDescription::RtpPart& rtp = m_currentMediaDescription->rtp;
    Text rest;
    Text ssrcText = Text{value, length}.split(' ', &rest);
    bool hasValue = false;
    Text attributeValue;
    Text name = rest.split(':', &attributeValue, &hasValue);
    uint32_t ssrc = 0;
    if (!hasValue || !parseDecimal(&ssrc, ssrcText)) {
        zv_printf("could not parse SSRC line\n");
        return false;
    }
    MediaDescription::SsrcLine* entry = nullptr;
    for (uint8_t i = 0; i < rtp.numSsrcs && i < MediaDescription::MAX_SSRCS; ++i) {
        if (rtp.ssrcs[i].ssrc == ssrc) {
            entry = &rtp.ssrcs[i];
        }
    }
    if (!entry) {
        if (rtp.numSsrcs >= MediaDescription::MAX_SSRCS) {
            zv_printf("Too many pre-defined SSRCs\n");
            return false;
        }
        entry = &rtp.ssrcs[rtp.numSsrcs++];
        std::memset(entry, 0, sizeof *entry);
        entry->ssrc = ssrc;
    }
    if (name.is("cname")) {
        copyText(entry->cname, attributeValue);
    } else if (name.is("label")) {
        copyText(entry->label, attributeValue);
    } else if (name.is("msid") || name.is("mslabel")) {
        // "msid:<stream> <track>" (RFC 8830); mslabel names the stream alone and leaves the
        // track of an msid line in place.
        bool hasAppData = false;
        Text appData;
        Text stream = attributeValue.split(' ', &appData, &hasAppData);
        copyText(entry->msid, stream);
        if (hasAppData || name.is("msid")) {
            copyText(entry->msidAppData, appData);
        }
    }
    return true;
}

bool SdpParser::handleXssrcRangeLine(const char* value, size_t length)
{
    MediaDescription::RtpPart& rtp = m_currentMediaDescription->rtp;
    Text lastText;
    bool found = false;
    Text firstText = Text{value, length}.split('-', &lastText, &found);
    uint32_t first = 0;
    uint32_t last = 0;
    if (!found || !parseDecimal(&first, firstText) || !parseDecimal(&last, lastText) ||
        first == 0 || last < first || last > 0xFFFFFF00u) {
        zv_printf("could not parse x-ssrc-range line\n");
        return false;
    }
    rtp.ssrcRangeFirst = first;
    rtp.ssrcRangeLast = last;
    return true;
}

bool SdpParser::handleXdravoMediaLine(const char* value, size_t length)
{
    if (!zv_string_compare_case_insensitive(value, length, "umoh")) {
        m_currentMediaDescription->rtp.dravoMediaMode = 1;
    } else if (!zv_string_compare_case_insensitive(value, length, "mmoh")) {
        m_currentMediaDescription->rtp.dravoMediaMode = 2;
    } else {
        zv_printf("could not parse X-dravo-media line\n");
        return false;
    }
    return true;
}

bool SdpParser::handleXcapsLine(const char* value, size_t length)
{
    Text rest;
    Text payloadText = Text{value, length}.split(' ', &rest);
    uint8_t payloadType = 0;
    if (!parseDecimal(&payloadType, payloadText)) {
        zv_printf("could not parse x-caps line\n");
        return false;
    }
    MediaCodec* codec = m_currentMediaDescription->lookupMediaCodecByPayloadType(payloadType);
    if (!codec) {
        zv_printf("Got x-caps for unknown payload type %u\n", unsigned(payloadType));
        return false;
    }
    bool more = true;
    while (more) {
        Text entry = rest.split(';', &rest, &more);
        Text fields[6];
        Text tail = entry;
        bool sixth = false;
        for (unsigned i = 0; i < 6; ++i) {
            fields[i] = tail.split(':', &tail, i < 5 ? nullptr : &sixth);
        }
        MediaCodec::XCapsEntry caps = {};
        uint32_t tenths = 0;
        // Six fields exactly: the last one must not hold a further colon.
        if (sixth || fields[5].empty() || fields[4].empty() ||
            !parseDecimal(&caps.capabilityId, fields[0]) || !parseDecimal(&caps.width, fields[1]) ||
            !parseDecimal(&caps.height, fields[2]) || fields[3].empty() ||
            !parseToUnsignedFixedPoint(&tenths, fields[3].p, fields[3].n, 1)) {
            zv_printf("could not parse x-caps line\n");
            return false;
        }
        caps.frameRate = tenths > 300 ? 30.0f : float(tenths) / 10.0f;
        if (codec->numXCaps < MediaCodec::MAX_XCAPS) {
            codec->xCaps[codec->numXCaps++] = caps;
        }
    }
    return true;
}

bool SdpParser::handleMediaLevelAttributeBfcp(const char* value, size_t length)
{
    MediaDescription::BfcpPart& bfcp = m_currentMediaDescription->bfcp;
    Text attribute{value, length};
    if (attribute.eat("floorctrl:")) {
        return handleBfcpFloorctrlParameters(attribute.p, attribute.n);
    }
    if (attribute.eat("confid:")) {
        if (!parseDecimal(&bfcp.confid, attribute)) {
            zv_printf("could not parse bfcp confid\n");
            return false;
        }
        return true;
    }
    if (attribute.eat("floorid:")) {
        Text rest;
        bool found = false;
        Text floorid = attribute.split(' ', &rest, &found);
        if (!found || !rest.eat("mstrm:")) {
            zv_printf("No mstrm in floorid\n");
            return false;
        }
        uint16_t id = 0;
        uint16_t mstrm = 0;
        if (!parseDecimal(&id, floorid)) {
            zv_printf("could not parse bfcp floorid\n");
            return false;
        }
        if (!parseDecimal(&mstrm, rest)) {
            zv_printf("could not parse bfcp mstrm\n");
            return false;
        }
        bfcp.floorid = id;
        bfcp.mstrm = mstrm;
        return true;
    }
    if (attribute.eat("userid:")) {
        if (!parseDecimal(&bfcp.userid, attribute)) {
            zv_printf("could not parse bfcp userid\n");
            return false;
        }
    }
    return true;
}

bool SdpParser::handleBfcpFloorctrlParameters(const char* value, size_t length)
{
    Text rest{value, length};
    uint32_t flags = 0;
    bool more = true;
    while (more) {
        uint32_t flag = flagOf(kFloorctrlFlags, 3, rest.split(' ', &rest, &more));
        if (!flag) {
            return false;
        }
        flags |= flag;
    }
    m_currentMediaDescription->bfcp.floorctrl |= flags;
    return true;
}

bool SdpParser::handleMediaLevelAttributeMessage(const char* value, size_t length)
{
    Text attribute{value, length};
    if (attribute.eat("accept-types:")) {
        return handleAcceptTypesLine(attribute.p, attribute.n);
    }
    return true;
}

bool SdpParser::handleAcceptTypesLine(const char* value, size_t length)
{
    Text rest{value, length};
    uint32_t& types = m_currentMediaDescription->message.acceptTypes;
    bool more = true;
    while (more) {
        types |= flagOf(kAcceptTypes, 5, rest.split(' ', &rest, &more));
    }
    if (!types) {
        zv_printf("could not parse accept-types line\n");
        return false;
    }
    return true;
}

bool SdpParser::handleMediaLevelAttributeApplicationSharing(const char* value, size_t length)
{
    Text attribute{value, length};
    if (attribute.eat("x-applicationsharing-role:")) {
        return handleApplicationSharingRoleLine(attribute.p, attribute.n);
    }
    if (attribute.eat("x-applicationsharing-session-id:")) {
        copyText(m_currentMediaDescription->applicationSharing.sharingSessionId, attribute);
    }
    return true;
}

bool SdpParser::handleApplicationSharingRoleLine(const char* value, size_t length)
{
    Text role{value, length};
    uint32_t& field = m_currentMediaDescription->applicationSharing.role;
    if (role.is("sharer")) {
        field = 1;
    } else if (role.is("viewer")) {
        field = 2;
    }
    if (!field) {
        zv_printf("could not parse x-applicationsharing-role line\n");
        return false;
    }
    return true;
}

bool SdpParser::handleMediaLevelAttributeSctp(const char* value, size_t length)
{
    Text attribute{value, length};
    if (attribute.eat("sctpmap:")) {
        return handleSctpLine(attribute.p, attribute.n);
    }
    return true;
}

bool SdpParser::handleSctpLine(const char* value, size_t length)
{
    MediaDescription::SctpPart& sctp = m_currentMediaDescription->sctp;
    Text rest{value, length};
    bool found1 = false;
    bool found2 = false;
    Text portText = rest.split(' ', &rest, &found1);
    Text application = rest.split(' ', &rest, &found2);
    uint32_t port = 0;
    uint32_t streams = 0;
    if (!found1 || !found2 || application.empty() || !parseDecimal(&port, portText) ||
        !parseDecimal(&streams, rest)) {
        return false;
    }
    for (uint8_t i = 0; i < sctp.numSctpMaps && i < MediaDescription::MAX_SCTP_MAPS; ++i) {
        if (sctp.sctpMaps[i].port == port) {
            copyText(sctp.sctpMaps[i].application, application);
            sctp.sctpMaps[i].streams = streams;
            return true;
        }
    }
    return false;
}

} // namespace Sdp
