// One payload-type entry of a media description: RTP payload type, codec kind, clock rate,
// channels, RTCP feedback flags, video capability entries and the codec's format parameters.
//
// How to use:
// 1. `MediaCodec::allocate(payloadType)` gives a codec whose kind follows the static payload
//    type (or unknown); `setCodec(kind)` or `setCodec(name, length)` choose another kind and
//    reset clock rate, channels and parameters to that kind's defaults.
// 2. Format parameters go in through `setParameter` (one "name=value" at a time) and come out
//    through `getParameters` into a `MediaCodec::ParameterWriter`, in a fixed order per kind.
// 3. Hand the codec to a `MediaDescription` (which owns it from then on) or release it with
//    `MediaCodec::free`.
// The codec table maps kinds to encoding names and static payload types both ways; `toDspCodec`
// gives the media engine's name for a codec.
#pragma once

#include <cstddef>
#include <cstdint>

class MediaCodec
{
public:
    enum MEDIA_CODEC_CODEC : uint32_t {
        MEDIA_CODEC_CODEC_UNKNOWN = 0,
        MEDIA_CODEC_CODEC_PCMU = 1,
        MEDIA_CODEC_CODEC_PCMA = 2,
        MEDIA_CODEC_CODEC_G722 = 3,
        MEDIA_CODEC_CODEC_G723 = 4,
        MEDIA_CODEC_CODEC_G7231 = 5,
        MEDIA_CODEC_CODEC_G728 = 6,
        MEDIA_CODEC_CODEC_G729 = 7,
        MEDIA_CODEC_CODEC_G7221 = 8,
        MEDIA_CODEC_CODEC_MP4A_LATM = 9,
        MEDIA_CODEC_CODEC_MPEG4_GENERIC = 10,
        MEDIA_CODEC_CODEC_SPEEX = 11,
        MEDIA_CODEC_CODEC_ISAC = 12,
        MEDIA_CODEC_CODEC_OPUS = 13,
        MEDIA_CODEC_CODEC_TELEPHONE_EVENT = 14,
        MEDIA_CODEC_CODEC_CN = 15,
        MEDIA_CODEC_CODEC_H261 = 16,
        MEDIA_CODEC_CODEC_H263 = 17,
        MEDIA_CODEC_CODEC_H263_1998 = 18,
        MEDIA_CODEC_CODEC_H263_2000 = 19,
        MEDIA_CODEC_CODEC_H264 = 20,
        MEDIA_CODEC_CODEC_X_H264UC = 21,
        MEDIA_CODEC_CODEC_X_ULPFECUC = 22,
        MEDIA_CODEC_CODEC_H265 = 23,
        MEDIA_CODEC_CODEC_VP8 = 24,
        MEDIA_CODEC_CODEC_VP9 = 25,
        MEDIA_CODEC_CODEC_X_RTVC1 = 26,
        MEDIA_CODEC_CODEC_X_IO = 27,
        MEDIA_CODEC_CODEC_GOOGLE_DATA = 28,
        MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD = 29,
        MEDIA_CODEC_CODEC_X_BW = 30,
        MEDIA_CODEC_CODEC_COUNT = 31
    };

    // RTCP feedback flags (RFC 4585, RFC 5104 and the REMB draft).
    static constexpr uint32_t FEEDBACK_NACK_PLI = 0x01;
    static constexpr uint32_t FEEDBACK_CCM_FIR = 0x02;
    static constexpr uint32_t FEEDBACK_CCM_TMMBR = 0x04;
    static constexpr uint32_t FEEDBACK_NACK = 0x08;
    static constexpr uint32_t FEEDBACK_X_MESSAGE_DSH = 0x10;
    static constexpr uint32_t FEEDBACK_X_MESSAGE_SRC = 0x20;
    static constexpr uint32_t FEEDBACK_X_MESSAGE_X_PLI = 0x40;
    static constexpr uint32_t FEEDBACK_GOOG_REMB = 0x80;

    static constexpr uint32_t MAX_XCAPS = 10;
    static constexpr uint32_t MAX_H263_CUSTOMS = 10;
    static constexpr uint32_t CANARY_ALIVE = 0xBEEF;
    static constexpr uint32_t CANARY_DEAD = 0xDEAD;

    struct XCapsEntry
    {
        uint32_t capabilityId;
        uint32_t width;
        uint32_t height;
        float frameRate;
    };

    // Sink of getParameters; the Jingle and SDP writers implement it.
    class ParameterWriter
    {
    public:
        virtual void writeParameter(const char* name, size_t nameLength, const char* value,
                                    size_t valueLength) = 0;
        virtual void writeParameter(const char* name, size_t nameLength, uint32_t value) = 0;
        // A parameter that is only a value (telephone-event's event list).
        virtual void writeParameter(const char* value, size_t valueLength) = 0;

    protected:
        ~ParameterWriter() = default;
    };

    struct SpeexParameters
    {
        uint32_t vbr; // 0 off, 1 on, 2 vad
        uint8_t cng;
    };
    struct AacParameters
    {
        uint32_t profileLevelId;
        uint32_t bitrate;
        uint8_t config[12];
        uint64_t configLength;
        uint32_t ptime;
        uint8_t cpresent;
        uint32_t object;
        uint32_t streamType;
        uint32_t mode; // 4 = "AAC-hbr"
        uint32_t sizeLength;
        uint32_t indexLength;
        uint32_t indexDeltaLength;
        uint32_t constantDuration;
    };
    struct OpusParameters
    {
        uint8_t seen;
        uint32_t maxPlaybackRate;
        uint32_t spropMaxCaptureRate;
        uint32_t maxPtime;
        uint32_t ptime;
        uint32_t minPtime;
        uint32_t maxAverageBitrate;
        uint8_t stereo;
        uint8_t spropStereo;
        uint8_t cbr;
        uint8_t useInbandFec;
        uint8_t useDtx;
    };
    struct G7221Parameters
    {
        uint32_t bitrate;
    };
    struct G729Parameters
    {
        uint8_t annexB;
    };
    struct IsacParameters
    {
        uint32_t ibitrate;
        uint32_t maxBitrate;
    };
    struct DtmfParameters
    {
        uint16_t events; // bit n = event n
        uint8_t eventsGiven;
    };
    struct H261Parameters
    {
        uint8_t qcif;
        uint8_t cif;
        uint32_t maxBr; // bits per second
    };
    struct H263Custom
    {
        uint32_t width;
        uint32_t height;
        uint32_t mpi;
    };
    struct H263Parameters
    {
        uint8_t sqcif;
        uint8_t qcif;
        uint8_t cif;
        uint8_t cif4;
        uint8_t cif16;
        uint32_t maxBr; // bits per second
        H263Custom customs[MAX_H263_CUSTOMS];
        uint32_t numCustoms;
    };
    struct H264Parameters
    {
        uint32_t profile; // index into the profile list ("2C", "42", "4D", ...)
        uint8_t profileIop;
        uint32_t maxMbps;
        uint32_t maxFs;
        uint32_t maxCpb;
        uint32_t maxDpb;
        uint32_t maxBr; // bits per second
        uint32_t maxSmbps;
        uint32_t packetizationMode;
        uint32_t maxFps;
    };
    struct H265Parameters
    {
        uint32_t packetizationMode;
        uint32_t maxLps;
        uint32_t maxLsr;
        uint32_t maxFps;
        uint32_t maxBr; // bits per second
        uint32_t profileSpace;
    };
    struct BwParameters
    {
        uint8_t mtu;
    };
    union Parameters {
        SpeexParameters speex;
        AacParameters aac;
        OpusParameters opus;
        G7221Parameters g7221;
        G729Parameters g729;
        IsacParameters isac;
        DtmfParameters dtmf;
        H261Parameters h261;
        H263Parameters h263;
        H264Parameters h264;
        H265Parameters h265;
        BwParameters bw;
    };

    // Life cycle. The caller owns what allocate and clone return until it hands it on.
    static MediaCodec* allocate(uint8_t payloadType);
    static void free(MediaCodec* codec);
    MediaCodec* clone() const;

    // Kind and defaults.
    void setPayloadType(uint8_t payloadType);
    void setCodec(MEDIA_CODEC_CODEC kind);
    bool setCodec(const char* name, size_t nameLength);
    const char* getCodecName() const;
    static const char* getCodecName(MEDIA_CODEC_CODEC kind);
    static bool getDefaultParameters(MEDIA_CODEC_CODEC kind, uint32_t* clockRate,
                                     uint32_t* channels);
    static uint8_t getStaticPayloadType(MEDIA_CODEC_CODEC kind);
    static bool isAudio(MEDIA_CODEC_CODEC kind);
    static bool isVideo(MEDIA_CODEC_CODEC kind);

    // Format parameters.
    bool setParameter(const char* name, size_t nameLength, const char* value, size_t valueLength);
    void getParameters(ParameterWriter* writer) const;

    // The media engine's name of this codec, NUL-terminated; false (buffer untouched) when
    // the size is below 8 or the codec has none.
    bool toDspCodec(char* buffer, size_t size) const;

    uint8_t payloadType;
    uint32_t clockRate;
    uint32_t channels;
    uint32_t feedback;
    uint32_t numXCaps;
    XCapsEntry xCaps[MAX_XCAPS];
    Parameters parameters;
    MediaCodec* next; // owned by the media description's list
    MEDIA_CODEC_CODEC codec;
    uint32_t m_canary;

private:
    MediaCodec() = default;
    ~MediaCodec() = default;
};

// The parameter object of a codec kind: one stateless instance per subclass for the life of
// the program (`getCodec(kind)`, null for kinds without format parameters).
class MediaCodecInternal
{
public:
    static MediaCodecInternal* getCodec(MediaCodec::MEDIA_CODEC_CODEC kind);

    virtual void setDefaults(MediaCodec* codec) = 0;
    virtual bool setParameter(MediaCodec* codec, const char* name, size_t nameLength,
                              const char* value, size_t valueLength) = 0;
    virtual void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) = 0;
    virtual bool isCompatible(const MediaCodec* own, const MediaCodec* other);
    virtual void negotiate(MediaCodec* own, const MediaCodec* other);

    // True when the received name has the expected length and equals it ignoring ASCII case.
    bool testParameter(const char* name, size_t nameLength, const char* expected,
                       size_t expectedLength) const;

protected:
    ~MediaCodecInternal() = default;
};
