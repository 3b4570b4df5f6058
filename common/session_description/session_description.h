// The session description model: the in-memory form of one side of a media negotiation.
//
// How to use:
// 1. `SessionDescription::allocate()`; fill its fields.
// 2. Per media section: `MediaDescription::allocate()`, `setProtocol(...)` (clears the protocol's
//    part), `initCryptoLine` before filling a crypto line, `addMediaCodec` for each codec
//    (the description owns them), then `SessionDescription::addMediaDescription` (which takes
//    ownership).
// 3. Walk with the visitors (`enumerateMediaDescriptions`, `enumerateMediaCodecs`), copy with
//    `clone`, find codecs with the lookup operations.
// 4. `SessionDescription::free` releases the description with everything it owns.
// Plain data with fixed-capacity arrays; one thread at a time. Every object carries a marker
// that catches use after free and double free.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/session_description/media_codec.h"

#include <cstddef>
#include <cstdint>

class MediaDescription;

// One ICE candidate (RFC 8445 section 5.1), shared with the ICE code. The component is given by
// the list that holds it.
struct IceCandidate
{
    enum CANDIDATE_TYPE : uint32_t {
        CANDIDATE_TYPE_HOST = 0,
        CANDIDATE_TYPE_SERVER_REFLEXIVE = 1,
        CANDIDATE_TYPE_PEER_REFLEXIVE = 2,
        CANDIDATE_TYPE_RELAYED = 3
    };
    enum TRANSPORT : uint32_t {
        TRANSPORT_UDP = 0,
        TRANSPORT_TCP = 1,
        TRANSPORT_TCP_PASSIVE = 2,
        TRANSPORT_TCP_ACTIVE = 3
    };

    char foundation[33];
    uint32_t priority;
    CANDIDATE_TYPE type;
    TRANSPORT transport;
    IpAddress address;
    uint16_t port;
    IpAddress relatedAddress;
    uint16_t relatedPort; // 0 = none
    uint32_t generation;
    uint8_t hasGeneration;
    uint32_t maxBandwidth; // 0 = none
};

class MediaDescriptionVisitor
{
public:
    virtual ~MediaDescriptionVisitor() = default;
    virtual void visit(const MediaDescription* description) = 0;
};

class ModifyingMediaDescriptionVisitor
{
public:
    virtual ~ModifyingMediaDescriptionVisitor() = default;
    virtual void visit(MediaDescription* description) = 0;
};

class MediaCodecVisitor
{
public:
    virtual ~MediaCodecVisitor() = default;
    virtual void visit(const MediaCodec* codec) = 0;
};

class ModifyingMediaCodecVisitor
{
public:
    virtual ~ModifyingMediaCodecVisitor() = default;
    // True asks the enumerator to remove and free the codec.
    virtual bool visit(MediaCodec* codec) = 0;
};

class MediaDescription
{
public:
    enum MEDIA_DESCRIPTION_TYPE : uint32_t {
        MEDIA_DESCRIPTION_TYPE_NONE = 0,
        MEDIA_DESCRIPTION_TYPE_AUDIO = 1,
        MEDIA_DESCRIPTION_TYPE_VIDEO = 2,
        MEDIA_DESCRIPTION_TYPE_SLIDES = 3,
        MEDIA_DESCRIPTION_TYPE_TEXT = 4,
        MEDIA_DESCRIPTION_TYPE_APPLICATION = 5,
        MEDIA_DESCRIPTION_TYPE_MESSAGE = 6,
        MEDIA_DESCRIPTION_TYPE_APPLICATIONSHARING = 7,
        MEDIA_DESCRIPTION_TYPE_X_MS_MESSAGE = 8
    };
    enum MEDIA_DESCRIPTION_PROTOCOL : uint32_t {
        MEDIA_DESCRIPTION_PROTOCOL_OTHER = 0,
        MEDIA_DESCRIPTION_PROTOCOL_RTP = 1,
        MEDIA_DESCRIPTION_PROTOCOL_BFCP = 2,
        MEDIA_DESCRIPTION_PROTOCOL_MESSAGE = 3,
        MEDIA_DESCRIPTION_PROTOCOL_APPLICATIONSHARING = 4,
        MEDIA_DESCRIPTION_PROTOCOL_DTLS_SCTP = 5
    };
    enum SRTP_CRYPTO_SUITE : uint32_t {
        SRTP_CRYPTO_SUITE_NONE = 0,
        SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80 = 1,
        SRTP_CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32 = 2,
        SRTP_CRYPTO_SUITE_F8_128_HMAC_SHA1_80 = 3
    };
    enum SSRTP_CRYPTOSCALE_TYPE : uint32_t {
        SSRTP_CRYPTOSCALE_TYPE_NONE = 0,
        SSRTP_CRYPTOSCALE_TYPE_CLIENT = 1,
        SSRTP_CRYPTOSCALE_TYPE_SERVER = 2
    };
    enum SETUP : uint32_t {
        SETUP_NONE = 0,
        SETUP_ACTIVE = 1,
        SETUP_PASSIVE = 2,
        SETUP_ACTPASS = 3,
        SETUP_HOLDCONN = 4
    };
    enum CONNECTION : uint32_t { CONNECTION_NONE = 0, CONNECTION_NEW = 1, CONNECTION_EXISTING = 2 };
    enum ENCRYPTION : uint32_t {
        ENCRYPTION_NONE = 0,
        ENCRYPTION_OPTIONAL = 1,
        ENCRYPTION_REQUIRED = 2,
        ENCRYPTION_REJECTED = 3
    };
    enum CREATOR : uint32_t { CREATOR_NONE = 0, CREATOR_INITIATOR = 1, CREATOR_RESPONDER = 2 };

    static constexpr uint32_t FINGERPRINT_HASH_NONE = 0;
    static constexpr uint32_t FINGERPRINT_HASH_SHA256 = 1;
    static constexpr size_t FINGERPRINT_LENGTH = 32;
    static constexpr size_t KEY_SALT_LENGTH = 30; // 16-byte master key, 14-byte master salt
    static constexpr uint8_t DEFAULT_KEY_LIFETIME = 48;
    static constexpr uint32_t MAX_CANDIDATES = 32;
    static constexpr uint32_t MAX_CRYPTO_LINES = 4;
    static constexpr uint32_t MAX_SSRCS = 4;
    static constexpr uint32_t MAX_HEADER_EXTENSIONS = 4;
    static constexpr uint32_t MAX_SCTP_MAPS = 4;

    // RTP content flags.
    static constexpr uint32_t CONTENT_SLIDES = 0x01;
    static constexpr uint32_t CONTENT_SPEAKER = 0x02;
    static constexpr uint32_t CONTENT_SL = 0x04;
    static constexpr uint32_t CONTENT_MAIN = 0x08;
    static constexpr uint32_t CONTENT_ALT = 0x10;

    // An SDES key line (RFC 4568 section 9.1).
    struct CryptoLine
    {
        uint32_t tag;
        SRTP_CRYPTO_SUITE suite;
        uint8_t keySalt[KEY_SALT_LENGTH];
        uint8_t lifetime; // key lifetime 2^lifetime packets
        uint8_t mkiLength;
        uint32_t mki;
        uint8_t unencryptedSrtp;
        uint8_t unencryptedSrtcp;
        uint8_t unauthenticatedSrtp;
    };

    // One RTP header extension (RFC 5285).
    struct HeaderExtensionLine
    {
        enum HEADER_EXTENSION_TYPE : uint32_t {
            HEADER_EXTENSION_TYPE_NONE = 0,
            HEADER_EXTENSION_TYPE_AUDIO_LEVEL = 1,
            HEADER_EXTENSION_TYPE_MULTIPLEX_ID = 2,
            HEADER_EXTENSION_TYPE_ABS_SEND_TIME = 3
        };
        uint32_t id;
        uint8_t hasDirection;
        uint8_t send;
        uint8_t receive;
        HEADER_EXTENSION_TYPE type;

        // The type's URI, or null for none.
        static const char* typeUri(HEADER_EXTENSION_TYPE type);
    };

    struct SsrcLine
    {
        uint32_t ssrc;
        char cname[33];
        char msid[65];
        char msidAppData[65];
        char label[65];
    };

    struct SctpMapLine
    {
        uint32_t port;
        char application[32];
        uint32_t streams;
    };

    struct RemoteCandidate
    {
        IpAddress address; // invalid = absent
        uint16_t port;
    };

    struct RtpPart
    {
        uint8_t avpf;
        uint8_t rtcpRsize;
        uint8_t send;
        uint8_t receive;
        uint32_t tias;
        uint16_t rtcpPort;
        uint8_t rtcpMux;
        uint32_t contentFlags;
        SsrcLine ssrcs[MAX_SSRCS];
        uint8_t numSsrcs;
        HeaderExtensionLine headerExtensions[MAX_HEADER_EXTENSIONS];
        uint8_t numHeaderExtensions;
        uint32_t ssrcRangeFirst;
        uint32_t ssrcRangeLast;
        uint8_t hasSourceStreamId;
        uint32_t sourceStreamId;
        char sourceId[32];
        uint32_t dravoMediaMode; // 0 none, 1 "umoh", 2 "mmoh"
    };
    struct BfcpPart
    {
        uint8_t tcp;
        uint32_t floorctrl; // 0x01 c-only, 0x02 s-only, 0x04 c-s
        uint32_t confid;
        uint16_t userid;
        uint16_t floorid;
        uint16_t mstrm;
    };
    struct MessagePart
    {
        uint32_t acceptTypes;
    };
    struct ApplicationSharingPart
    {
        char sharingSessionId[16];
        uint32_t role;      // 0 none, 1 sharer, 2 viewer
        uint32_t mediaType; // 1 RDP
    };
    struct SctpPart
    {
        SctpMapLine sctpMaps[MAX_SCTP_MAPS];
        uint8_t numSctpMaps;
    };
    struct OtherPart
    {
        char protocolText[64]; // not terminated
        uint64_t protocolTextLength;
    };

    // Life cycle. The caller owns what allocate and clone return until it hands it on.
    static MediaDescription* allocate();
    static void free(MediaDescription* description);
    MediaDescription* clone(bool firstCodecOnly) const;

    void setProtocol(MEDIA_DESCRIPTION_PROTOCOL protocol);

    // Codecs: the description owns every codec added.
    void addMediaCodec(MediaCodec* codec);
    MediaCodec* lookupMediaCodecByPayloadType(uint8_t payloadType);
    const MediaCodec* lookupMediaCodecByPayloadType(uint8_t payloadType) const;
    const MediaCodec* lookupMediaCodec(MediaCodec::MEDIA_CODEC_CODEC kind,
                                       unsigned clockRate) const;
    const MediaCodec* lookupMediaCodec(const MediaCodec* like) const;
    const MediaCodec* getFirstMediaCodec() const { return m_codecs; }
    unsigned enumerateMediaCodecs(MediaCodecVisitor* visitor) const;
    unsigned enumerateMediaCodecs(ModifyingMediaCodecVisitor* visitor);

    HeaderExtensionLine* findHeaderExtension(HeaderExtensionLine::HEADER_EXTENSION_TYPE type);

    // Crypto lines.
    static void initCryptoLine(CryptoLine* line);
    static bool cryptoLinesEqual(const CryptoLine* a, const CryptoLine* b);
    // A short printable tag of a key for logs: never the key itself but a hash of it, so that
    // two log lines can be matched without the log holding key material. The result is the
    // length of the whole text (a result not below the size shows truncation).
    static unsigned writeCryptoSummary(char* buffer, unsigned size, const uint8_t* keySalt);
    static unsigned writeCryptoSummary(char* buffer, unsigned size, const uint8_t* keySalt,
                                       SRTP_CRYPTO_SUITE suite);
    static unsigned writeCryptoSummary(char* buffer, unsigned size, const CryptoLine* line,
                                       bool withSuite);
    static const char* cryptoSuiteName(SRTP_CRYPTO_SUITE suite); // SDES name, null for none

    MEDIA_DESCRIPTION_TYPE type;
    MEDIA_DESCRIPTION_PROTOCOL protocol;
    IpAddress connectionAddress;
    uint16_t port; // 0 = section not in use
    char label[32];
    char mid[32];
    CREATOR creator;
    char iceUfrag[256];
    char icePwd[256];
    RemoteCandidate remoteCandidates[2];
    IceCandidate rtpCandidates[MAX_CANDIDATES];
    uint32_t numRtpCandidates;
    IceCandidate rtcpCandidates[MAX_CANDIDATES];
    uint32_t numRtcpCandidates;
    CryptoLine cryptoLines[MAX_CRYPTO_LINES];
    uint8_t numCryptoLines;
    SSRTP_CRYPTOSCALE_TYPE cryptoscaleType;
    CryptoLine cryptoscaleLine;
    SETUP setup;
    CONNECTION connection;
    uint8_t secure;
    uint8_t udpTls;
    ENCRYPTION encryption;
    uint8_t fingerprint[FINGERPRINT_LENGTH];
    uint32_t fingerprintHash;
    // The protocol part: only the member matching `protocol` is meaningful.
    RtpPart rtp;
    BfcpPart bfcp;
    MessagePart message;
    ApplicationSharingPart applicationSharing;
    SctpPart sctp;
    OtherPart other;
    uint32_t m_canary;

private:
    friend class SessionDescription;

    MediaDescription() = default;
    ~MediaDescription() = default;

    MediaCodec* m_codecs = nullptr;     // owned, in the order added
    MediaCodec* m_lastCodec = nullptr;  // tail of m_codecs
    MediaDescription* m_next = nullptr; // next of the owning session description
};

class SessionDescription
{
public:
    // deviceCaps bits
    static constexpr uint32_t DEVICE_CAPS_AUDIO_SEND = 1u << 1;
    static constexpr uint32_t DEVICE_CAPS_AUDIO_RECEIVE = 1u << 2;
    static constexpr uint32_t DEVICE_CAPS_VIDEO_SEND = 1u << 3;
    static constexpr uint32_t DEVICE_CAPS_VIDEO_RECEIVE = 1u << 4;

    static SessionDescription* allocate();
    static void free(SessionDescription* description);
    SessionDescription* clone() const;

    // Appends at the tail and takes ownership; null is ignored.
    void addMediaDescription(MediaDescription* description);
    const MediaDescription* getFirstMediaDescription() const { return m_mediaDescriptions; }
    static const MediaDescription* getNext(const MediaDescription* description)
    {
        return description->m_next;
    }
    unsigned enumerateMediaDescriptions(MediaDescriptionVisitor* visitor) const;
    unsigned enumerateMediaDescriptions(ModifyingMediaDescriptionVisitor* visitor);
    bool iceSupported() const;

    char username[128];
    uint64_t sessionId;
    uint64_t sessionVersion;
    IpAddress originAddress;
    char sessionName[128];
    uint64_t startTime;
    uint64_t stopTime;
    uint32_t bandwidth; // bits per second
    uint8_t iceLite;
    uint8_t googleIce;
    uint8_t bundle;
    char contentId[128];
    uint32_t deviceCaps;
    uint32_t m_canary;

private:
    SessionDescription() = default;
    ~SessionDescription() = default;

    MediaDescription* m_mediaDescriptions = nullptr; // owned, in the order added
    MediaDescription* m_lastMediaDescription = nullptr;
};
