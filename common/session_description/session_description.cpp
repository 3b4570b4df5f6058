#include "common/session_description/session_description.h"

#include "common/text_utils/zv_string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint32_t CANARY_ALIVE = 0xBEEF;
const uint32_t CANARY_DEAD = 0xDEAD;

void checkCanary(uint32_t canary)
{
    if (canary != CANARY_ALIVE) {
        std::fprintf(stderr, "Assertion failed: %s (%s)\n", "m_canary == 0xBEEF",
                     "common/session_description/session_description");
        std::abort();
    }
}

// FNV-1a (32 bits): enough to tell keys apart in a log without revealing them.
uint32_t keyTag(const uint8_t* bytes, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    return hash;
}

const char* suiteSummaryName(MediaDescription::SRTP_CRYPTO_SUITE suite)
{
    switch (suite) {
    case MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80:
        return "SRTP_AES_128_CM_SHA1_80";
    case MediaDescription::SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32:
        return "SRTP_AES_128_CM_SHA1_32";
    case MediaDescription::SRTP_CRYPTO_SUITE_F8_128_HMAC_SHA1_80:
        return "SRTP_F8_128_HMAC_SHA1_80";
    default:
        return nullptr;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MediaDescription

const char*
MediaDescription::HeaderExtensionLine::typeUri(HeaderExtensionLine::HEADER_EXTENSION_TYPE type)
{
    switch (type) {
    case HEADER_EXTENSION_TYPE_AUDIO_LEVEL:
        return "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
    case HEADER_EXTENSION_TYPE_MULTIPLEX_ID:
        return "X-multiplexId";
    case HEADER_EXTENSION_TYPE_ABS_SEND_TIME:
        return "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time";
    default:
        return nullptr;
    }
}

MediaDescription* MediaDescription::allocate()
{
    // Value-initialised: every field starts zero, including the parts the creator fills later.
    MediaDescription* description = new MediaDescription();
    description->m_canary = CANARY_ALIVE;
    return description;
}

void MediaDescription::free(MediaDescription* description)
{
    if (!description) {
        return;
    }
    checkCanary(description->m_canary);
    description->m_canary = CANARY_DEAD;
    MediaCodec* codec = description->m_codecs;
    while (codec) {
        MediaCodec* next = codec->next;
        MediaCodec::free(codec);
        codec = next;
    }
    delete description;
}

MediaDescription* MediaDescription::clone(bool firstCodecOnly) const
{
    checkCanary(m_canary);
    MediaDescription* copy = allocate();
    copy->type = type;
    copy->protocol = protocol;
    copy->connectionAddress = connectionAddress;
    copy->port = port;
    std::memcpy(copy->label, label, sizeof label);
    std::memcpy(copy->mid, mid, sizeof mid);
    copy->creator = creator;
    std::memcpy(copy->iceUfrag, iceUfrag, sizeof iceUfrag);
    std::memcpy(copy->icePwd, icePwd, sizeof icePwd);
    std::memcpy(copy->remoteCandidates, remoteCandidates, sizeof remoteCandidates);
    std::memcpy(copy->rtpCandidates, rtpCandidates, sizeof rtpCandidates);
    copy->numRtpCandidates = numRtpCandidates;
    std::memcpy(copy->rtcpCandidates, rtcpCandidates, sizeof rtcpCandidates);
    copy->numRtcpCandidates = numRtcpCandidates;
    std::memcpy(copy->cryptoLines, cryptoLines, sizeof cryptoLines);
    copy->numCryptoLines = numCryptoLines;
    copy->cryptoscaleType = cryptoscaleType;
    copy->cryptoscaleLine = cryptoscaleLine;
    copy->setup = setup;
    copy->connection = connection;
    copy->secure = secure;
    copy->udpTls = udpTls;
    copy->encryption = encryption;
    std::memcpy(copy->fingerprint, fingerprint, sizeof fingerprint);
    copy->fingerprintHash = fingerprintHash;
    switch (protocol) {
    case MEDIA_DESCRIPTION_PROTOCOL_RTP:
        copy->rtp = rtp;
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_BFCP:
        copy->bfcp = bfcp;
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_MESSAGE:
        copy->message = message;
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING:
        copy->applicationSharing = applicationSharing;
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP:
        copy->sctp = sctp;
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_OTHER:
        copy->other = other;
        break;
    }
    for (const MediaCodec* codec = m_codecs; codec; codec = codec->next) {
        copy->addMediaCodec(codec->clone());
        if (firstCodecOnly) {
            break;
        }
    }
    return copy;
}

void MediaDescription::setProtocol(MEDIA_DESCRIPTION_PROTOCOL p)
{
    protocol = p;
    switch (p) {
    case MEDIA_DESCRIPTION_PROTOCOL_RTP:
        std::memset(&rtp, 0, sizeof rtp);
        rtp.send = 1; // a new RTP section sends and receives
        rtp.receive = 1;
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_BFCP:
        std::memset(&bfcp, 0, sizeof bfcp);
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_MESSAGE:
        std::memset(&message, 0, sizeof message);
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING:
        std::memset(&applicationSharing, 0, sizeof applicationSharing);
        zv_string_copy(mid, sizeof mid, "1");
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP:
        std::memset(&sctp, 0, sizeof sctp);
        break;
    case MEDIA_DESCRIPTION_PROTOCOL_OTHER:
        std::memset(&other, 0, sizeof other);
        break;
    }
}

void MediaDescription::addMediaCodec(MediaCodec* codec)
{
    if (!codec) {
        return;
    }
    codec->next = nullptr;
    if (m_lastCodec) {
        m_lastCodec->next = codec;
    } else {
        m_codecs = codec;
    }
    m_lastCodec = codec;
}

MediaCodec* MediaDescription::lookupMediaCodecByPayloadType(uint8_t payloadType)
{
    for (MediaCodec* codec = m_codecs; codec; codec = codec->next) {
        if (codec->payloadType == payloadType) {
            return codec;
        }
    }
    return nullptr;
}

const MediaCodec* MediaDescription::lookupMediaCodecByPayloadType(uint8_t payloadType) const
{
    return const_cast<MediaDescription*>(this)->lookupMediaCodecByPayloadType(payloadType);
}

const MediaCodec* MediaDescription::lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC kind,
                                                     unsigned clockRate) const
{
    if (clockRate == 0) {
        uint32_t channels = 0;
        uint32_t defaultRate = 0;
        if (MediaCodec::getDefaultParameters(kind, &defaultRate, &channels)) {
            clockRate = defaultRate;
        }
    }
    for (const MediaCodec* codec = m_codecs; codec; codec = codec->next) {
        if (codec->codec == kind && codec->clockRate == clockRate) {
            return codec;
        }
    }
    return nullptr;
}

const MediaCodec* MediaDescription::lookupMediaCodec(const MediaCodec* like) const
{
    MediaCodecInternal* internal = MediaCodecInternal::getCodec(like->codec);
    for (const MediaCodec* codec = m_codecs; codec; codec = codec->next) {
        if (codec->codec == like->codec && codec->clockRate == like->clockRate &&
            (!internal || internal->isCompatible(codec, like))) {
            return codec;
        }
    }
    return nullptr;
}

unsigned MediaDescription::enumerateMediaCodecs(MediaCodecVisitor* visitor) const
{
    unsigned count = 0;
    for (const MediaCodec* codec = m_codecs; codec; codec = codec->next) {
        if (visitor) {
            visitor->visit(codec);
        }
        ++count;
    }
    return count;
}

unsigned MediaDescription::enumerateMediaCodecs(ModifyingMediaCodecVisitor* visitor)
{
    unsigned count = 0;
    MediaCodec* previous = nullptr;
    MediaCodec* codec = m_codecs;
    while (codec) {
        MediaCodec* next = codec->next;
        ++count;
        if (visitor && visitor->visit(codec)) {
            if (previous) {
                previous->next = next;
            } else {
                m_codecs = next;
            }
            if (m_lastCodec == codec) {
                m_lastCodec = previous;
            }
            MediaCodec::free(codec);
        } else {
            previous = codec;
        }
        codec = next;
    }
    return count;
}

MediaDescription::HeaderExtensionLine*
MediaDescription::findHeaderExtension(HeaderExtensionLine::HEADER_EXTENSION_TYPE extensionType)
{
    if (protocol != MEDIA_DESCRIPTION_PROTOCOL_RTP) {
        return nullptr;
    }
    for (uint32_t i = 0; i < rtp.numHeaderExtensions && i < MAX_HEADER_EXTENSIONS; ++i) {
        if (rtp.headerExtensions[i].type == extensionType) {
            return &rtp.headerExtensions[i];
        }
    }
    return nullptr;
}

void MediaDescription::initCryptoLine(CryptoLine* line)
{
    std::memset(line, 0, sizeof *line);
    line->lifetime = DEFAULT_KEY_LIFETIME;
}

bool MediaDescription::cryptoLinesEqual(const CryptoLine* a, const CryptoLine* b)
{
    return a->tag == b->tag && a->suite == b->suite && a->lifetime == b->lifetime &&
           a->unencryptedSrtp == b->unencryptedSrtp && a->unencryptedSrtcp == b->unencryptedSrtcp &&
           a->unauthenticatedSrtp == b->unauthenticatedSrtp && a->mkiLength == b->mkiLength &&
           a->mki == b->mki && std::memcmp(a->keySalt, b->keySalt, KEY_SALT_LENGTH) == 0;
}

const char* MediaDescription::cryptoSuiteName(SRTP_CRYPTO_SUITE suite)
{
    switch (suite) {
    case SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80:
        return "AES_CM_128_HMAC_SHA1_80";
    case SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32:
        return "AES_CM_128_HMAC_SHA1_32";
    case SRTP_CRYPTO_SUITE_F8_128_HMAC_SHA1_80:
        return "F8_128_HMAC_SHA1_80";
    default:
        return nullptr;
    }
}

unsigned MediaDescription::writeCryptoSummary(char* buffer, unsigned size, const uint8_t* keySalt)
{
    int length = std::snprintf(buffer, size, "key#%08x", keyTag(keySalt, KEY_SALT_LENGTH));
    return length < 0 ? 0 : static_cast<unsigned>(length);
}

unsigned MediaDescription::writeCryptoSummary(char* buffer, unsigned size, const uint8_t* keySalt,
                                              SRTP_CRYPTO_SUITE suite)
{
    const char* name = suiteSummaryName(suite);
    uint32_t tag = keyTag(keySalt, KEY_SALT_LENGTH);
    int length = name ? std::snprintf(buffer, size, "%s, key#%08x", name, tag)
                      : std::snprintf(buffer, size, "unknown suite %u, key#%08x",
                                      static_cast<unsigned>(suite), tag);
    return length < 0 ? 0 : static_cast<unsigned>(length);
}

unsigned MediaDescription::writeCryptoSummary(char* buffer, unsigned size, const CryptoLine* line,
                                              bool withSuite)
{
    return withSuite ? writeCryptoSummary(buffer, size, line->keySalt, line->suite)
                     : writeCryptoSummary(buffer, size, line->keySalt);
}

// ---------------------------------------------------------------------------------------------
// SessionDescription

SessionDescription* SessionDescription::allocate()
{
    SessionDescription* description = new SessionDescription();
    description->m_canary = CANARY_ALIVE;
    return description;
}

void SessionDescription::free(SessionDescription* description)
{
    if (!description) {
        return;
    }
    checkCanary(description->m_canary);
    description->m_canary = CANARY_DEAD;
    MediaDescription* media = description->m_mediaDescriptions;
    while (media) {
        MediaDescription* next = media->m_next;
        MediaDescription::free(media);
        media = next;
    }
    delete description;
}

SessionDescription* SessionDescription::clone() const
{
    checkCanary(m_canary);
    SessionDescription* copy = allocate();
    std::memcpy(copy->username, username, sizeof username);
    copy->sessionId = sessionId;
    copy->sessionVersion = sessionVersion;
    copy->originAddress = originAddress;
    std::memcpy(copy->sessionName, sessionName, sizeof sessionName);
    copy->startTime = startTime;
    copy->stopTime = stopTime;
    copy->bandwidth = bandwidth;
    copy->iceLite = iceLite;
    copy->googleIce = googleIce;
    copy->bundle = bundle;
    std::memcpy(copy->contentId, contentId, sizeof contentId);
    copy->deviceCaps = deviceCaps;
    for (const MediaDescription* media = m_mediaDescriptions; media; media = media->m_next) {
        copy->addMediaDescription(media->clone(false));
    }
    return copy;
}

void SessionDescription::addMediaDescription(MediaDescription* description)
{
    if (!description) {
        return;
    }
    description->m_next = nullptr;
    if (m_lastMediaDescription) {
        m_lastMediaDescription->m_next = description;
    } else {
        m_mediaDescriptions = description;
    }
    m_lastMediaDescription = description;
}

unsigned SessionDescription::enumerateMediaDescriptions(MediaDescriptionVisitor* visitor) const
{
    unsigned count = 0;
    for (const MediaDescription* media = m_mediaDescriptions; media; media = media->m_next) {
        if (visitor) {
            visitor->visit(media);
        }
        ++count;
    }
    return count;
}

unsigned SessionDescription::enumerateMediaDescriptions(ModifyingMediaDescriptionVisitor* visitor)
{
    unsigned count = 0;
    for (MediaDescription* media = m_mediaDescriptions; media; media = media->m_next) {
        if (visitor) {
            visitor->visit(media);
        }
        ++count;
    }
    return count;
}

bool SessionDescription::iceSupported() const
{
    for (const MediaDescription* media = m_mediaDescriptions; media; media = media->m_next) {
        if (media->numRtpCandidates == 0) {
            return false;
        }
    }
    return true;
}
