#include "common/session_description/media_codec.h"

#include "common/session_description/media_codec_internal.h"
#include "common/text_utils/zv_hex_digit.h"
#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace media_codec_detail;

namespace {

enum MEDIA_CLASS { MEDIA_CLASS_OTHER = 0, MEDIA_CLASS_AUDIO = 1, MEDIA_CLASS_VIDEO = 2 };

struct CodecRow
{
    MediaCodec::MEDIA_CODEC_CODEC kind;
    MEDIA_CLASS mediaClass;
    const char* name;
    uint8_t staticPayloadType;
};

// Indexed by MEDIA_CODEC_CODEC; 255 means no static payload type (RFC 3551 section 6).
const CodecRow kCodecTable[MediaCodec::MEDIA_CODEC_CODEC_COUNT] = {
    {MediaCodec::MEDIA_CODEC_CODEC_UNKNOWN, MEDIA_CLASS_OTHER, "unknown", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_PCMU, MEDIA_CLASS_AUDIO, "PCMU", 0},
    {MediaCodec::MEDIA_CODEC_CODEC_PCMA, MEDIA_CLASS_AUDIO, "PCMA", 8},
    {MediaCodec::MEDIA_CODEC_CODEC_G722, MEDIA_CLASS_AUDIO, "G722", 9},
    {MediaCodec::MEDIA_CODEC_CODEC_G723, MEDIA_CLASS_AUDIO, "G723", 4},
    {MediaCodec::MEDIA_CODEC_CODEC_G7231, MEDIA_CLASS_AUDIO, "G7231", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_G728, MEDIA_CLASS_AUDIO, "G728", 15},
    {MediaCodec::MEDIA_CODEC_CODEC_G729, MEDIA_CLASS_AUDIO, "G729", 18},
    {MediaCodec::MEDIA_CODEC_CODEC_G7221, MEDIA_CLASS_AUDIO, "G7221", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_MP4A_LATM, MEDIA_CLASS_AUDIO, "MP4A-LATM", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_MPEG4_GENERIC, MEDIA_CLASS_AUDIO, "mpeg4-generic", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_SPEEX, MEDIA_CLASS_AUDIO, "speex", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_ISAC, MEDIA_CLASS_AUDIO, "isac", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_OPUS, MEDIA_CLASS_AUDIO, "opus", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_TELEPHONE_EVENT, MEDIA_CLASS_AUDIO, "telephone-event", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_CN, MEDIA_CLASS_AUDIO, "CN", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_H261, MEDIA_CLASS_VIDEO, "H261", 31},
    {MediaCodec::MEDIA_CODEC_CODEC_H263, MEDIA_CLASS_VIDEO, "H263", 34},
    {MediaCodec::MEDIA_CODEC_CODEC_H263_1998, MEDIA_CLASS_VIDEO, "H263-1998", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_H263_2000, MEDIA_CLASS_VIDEO, "H263-2000", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_H264, MEDIA_CLASS_VIDEO, "H264", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_X_H264UC, MEDIA_CLASS_VIDEO, "X-H264UC", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_X_ULPFECUC, MEDIA_CLASS_VIDEO, "x-ulpfecuc", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_H265, MEDIA_CLASS_VIDEO, "H265", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_VP8, MEDIA_CLASS_VIDEO, "VP8", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_VP9, MEDIA_CLASS_VIDEO, "VP9", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_X_RTVC1, MEDIA_CLASS_VIDEO, "x-rtvc1", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_X_IO, MEDIA_CLASS_VIDEO, "X-IO", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_GOOGLE_DATA, MEDIA_CLASS_VIDEO, "google-data", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD, MEDIA_CLASS_OTHER, "orvik-whiteboard", 255},
    {MediaCodec::MEDIA_CODEC_CODEC_X_BW, MEDIA_CLASS_OTHER, "X-BW", 255},
};

bool equalsIgnoringCase(const char* a, size_t aLength, const char* b, size_t bLength)
{
    if (aLength != bLength) {
        return false;
    }
    for (size_t i = 0; i < aLength; ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        if (y >= 'a' && y <= 'z') {
            y = static_cast<char>(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void codecAssertFailed(const char* expression)
{
    std::fprintf(stderr, "Assertion failed: %s (%s)\n", expression,
                 "common/session_description/media_codec");
    std::abort();
}

} // namespace

namespace media_codec_detail {

bool parseDecimal(const char* text, size_t length, uint32_t* out)
{
    return length != 0 && parseToUnsigned(out, text, length, 10);
}

bool parseDecimal(const char* text, size_t length, uint8_t* out)
{
    return length != 0 && parseToUnsigned(out, text, length, 10);
}

bool textIs(const char* text, size_t length, const char* literal)
{
    size_t literalLength = std::strlen(literal);
    return length == literalLength && std::memcmp(text, literal, length) == 0;
}

void reportUnknown(const char* message, const char* name, size_t nameLength)
{
    zv_printf("%s '%*.*s'\n", message, static_cast<int>(nameLength), static_cast<int>(nameLength),
              name);
}

} // namespace media_codec_detail

// ---------------------------------------------------------------------------------------------
// Parameter objects

bool MediaCodecInternal::isCompatible(const MediaCodec*, const MediaCodec*)
{
    return true;
}

void MediaCodecInternal::negotiate(MediaCodec*, const MediaCodec*) {}

bool MediaCodecInternal::testParameter(const char* name, size_t nameLength, const char* expected,
                                       size_t expectedLength) const
{
    return equalsIgnoringCase(name, nameLength, expected, expectedLength);
}

namespace {

class MediaCodecSpeex : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override
    {
        codec->parameters.speex.vbr = 0;
        codec->parameters.speex.cng = 0;
    }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        MediaCodec::SpeexParameters& p = codec->parameters.speex;
        if (MEDIA_CODEC_PARAMETER_IS("vbr")) {
            if (textIs(value, valueLength, "on")) {
                p.vbr = 1;
            } else if (textIs(value, valueLength, "off")) {
                p.vbr = 0;
            } else if (textIs(value, valueLength, "vad")) {
                p.vbr = 2;
            } else {
                return false;
            }
            return true;
        }
        if (MEDIA_CODEC_PARAMETER_IS("cng")) {
            if (textIs(value, valueLength, "on")) {
                p.cng = 1;
            } else if (textIs(value, valueLength, "off")) {
                p.cng = 0;
            }
            return true;
        }
        if (MEDIA_CODEC_PARAMETER_IS("mode")) {
            return true;
        }
        reportUnknown("Unknown Speex FMTP parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        const MediaCodec::SpeexParameters& p = codec->parameters.speex;
        if (p.vbr == 2) {
            writer->writeParameter("vbr", 3, "vad", 3);
        } else if (p.vbr == 1) {
            writer->writeParameter("vbr", 3, "on", 2);
        }
        if (p.cng) {
            writer->writeParameter("cng", 3, "on", 2);
        }
    }
};

class MediaCodecOpus : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override
    {
        MediaCodec::OpusParameters& p = codec->parameters.opus;
        std::memset(&p, 0, sizeof p);
        p.maxPlaybackRate = 48000;
        p.spropMaxCaptureRate = 48000;
        p.maxPtime = 120;
        p.ptime = 20;
        p.minPtime = 3;
        p.maxAverageBitrate = 0xFFFFFFFFu;
    }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        MediaCodec::OpusParameters& p = codec->parameters.opus;
        p.seen = 1;
        struct NumberRow
        {
            const char* name;
            uint32_t MediaCodec::OpusParameters::*field;
        };
        static const NumberRow numbers[] = {
            {"maxplaybackrate", &MediaCodec::OpusParameters::maxPlaybackRate},
            {"sprop-maxcapturerate", &MediaCodec::OpusParameters::spropMaxCaptureRate},
            {"maxptime", &MediaCodec::OpusParameters::maxPtime},
            {"ptime", &MediaCodec::OpusParameters::ptime},
            {"minptime", &MediaCodec::OpusParameters::minPtime},
            {"maxaveragebitrate", &MediaCodec::OpusParameters::maxAverageBitrate},
        };
        for (const NumberRow& row : numbers) {
            if (testParameter(name, nameLength, row.name, std::strlen(row.name))) {
                return parseDecimal(value, valueLength, &(p.*row.field));
            }
        }
        struct FlagRow
        {
            const char* name;
            uint8_t MediaCodec::OpusParameters::*field;
        };
        static const FlagRow flags[] = {
            {"stereo", &MediaCodec::OpusParameters::stereo},
            {"sprop-stereo", &MediaCodec::OpusParameters::spropStereo},
            {"cbr", &MediaCodec::OpusParameters::cbr},
            {"useinbandfec", &MediaCodec::OpusParameters::useInbandFec},
            {"usedtx", &MediaCodec::OpusParameters::useDtx},
        };
        for (const FlagRow& row : flags) {
            if (testParameter(name, nameLength, row.name, std::strlen(row.name))) {
                p.*row.field = textIs(value, valueLength, "1") ? 1 : 0;
                return true;
            }
        }
        reportUnknown("Unknown Opus FMTP parameter", name, nameLength);
        return false;
    }
    // An opus entry is offered without format parameters.
    void getParameters(MediaCodec::ParameterWriter*, const MediaCodec*) override {}
};

class MediaCodecG7221 : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override { codec->parameters.g7221.bitrate = 0; }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        if (MEDIA_CODEC_PARAMETER_IS("bitrate")) {
            return parseDecimal(value, valueLength, &codec->parameters.g7221.bitrate);
        }
        reportUnknown("Unknown g.722.1 FMTP parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        writer->writeParameter("bitrate", 7, codec->parameters.g7221.bitrate);
    }
    bool isCompatible(const MediaCodec* own, const MediaCodec* other) override
    {
        return own->parameters.g7221.bitrate == other->parameters.g7221.bitrate;
    }
};

class MediaCodecG729 : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override { codec->parameters.g729.annexB = 1; }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        if (MEDIA_CODEC_PARAMETER_IS("annexb")) {
            if (textIs(value, valueLength, "yes")) {
                codec->parameters.g729.annexB = 1;
            } else if (textIs(value, valueLength, "no")) {
                codec->parameters.g729.annexB = 0;
            } else {
                return false;
            }
            return true;
        }
        reportUnknown("Unknown g.729 FMTP parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        if (codec->parameters.g729.annexB) {
            writer->writeParameter("annexb", 6, "yes", 3);
        } else {
            writer->writeParameter("annexb", 6, "no", 2);
        }
    }
    void negotiate(MediaCodec* own, const MediaCodec* other) override
    {
        if (!other->parameters.g729.annexB) {
            own->parameters.g729.annexB = 0;
        }
    }
};

class MediaCodecIsac : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override
    {
        codec->parameters.isac.ibitrate = 0;
        codec->parameters.isac.maxBitrate = 0;
    }
    bool setParameter(MediaCodec*, const char* name, size_t nameLength, const char*,
                      size_t) override
    {
        if (MEDIA_CODEC_PARAMETER_IS("maxbitrate") || MEDIA_CODEC_PARAMETER_IS("ibitrate")) {
            return true;
        }
        reportUnknown("Unknown ISAC FMTP parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        if (codec->parameters.isac.maxBitrate) {
            writer->writeParameter("maxbitrate", 10, codec->parameters.isac.maxBitrate);
        }
        if (codec->parameters.isac.ibitrate) {
            writer->writeParameter("ibitrate", 8, codec->parameters.isac.ibitrate);
        }
    }
};

// telephone-event (RFC 4733 section 2.4.1): a comma-separated list of events and ranges.
class MediaCodecDtmf : public MediaCodecInternal
{
public:
    static const uint32_t HIGHEST_EVENT = 16; // accepted, but only 0 to 15 have a bit

    void setDefaults(MediaCodec* codec) override
    {
        codec->parameters.dtmf.events = 0xFFFF;
        codec->parameters.dtmf.eventsGiven = 1;
    }
    bool setParameter(MediaCodec* codec, const char*, size_t, const char* value,
                      size_t valueLength) override
    {
        MediaCodec::DtmfParameters& p = codec->parameters.dtmf;
        p.events = 0;
        p.eventsGiven = 1;
        size_t start = 0;
        while (start <= valueLength) {
            size_t end = start;
            while (end < valueLength && value[end] != ',') {
                ++end;
            }
            if (!applyItem(&p, value + start, end - start)) {
                return false;
            }
            start = end + 1;
        }
        return true;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        const MediaCodec::DtmfParameters& p = codec->parameters.dtmf;
        if (!p.eventsGiven) {
            return;
        }
        char text[64];
        size_t length = 0;
        uint32_t event = 0;
        while (event < 16) {
            if (!(p.events & (1u << event))) {
                ++event;
                continue;
            }
            uint32_t last = event;
            while (last + 1 < 16 && (p.events & (1u << (last + 1)))) {
                ++last;
            }
            int n = last == event ? std::snprintf(text + length, sizeof text - length, "%s%u",
                                                  length ? "," : "", event)
                                  : std::snprintf(text + length, sizeof text - length, "%s%u-%u",
                                                  length ? "," : "", event, last);
            length += static_cast<size_t>(n);
            event = last + 1;
        }
        writer->writeParameter(text, length);
    }

private:
    static bool applyItem(MediaCodec::DtmfParameters* p, const char* item, size_t length)
    {
        const char* dash = static_cast<const char*>(std::memchr(item, '-', length));
        if (!dash) {
            uint32_t event = 0;
            if (!parseDecimal(item, length, &event) || event > HIGHEST_EVENT) {
                return false;
            }
            if (event < 16) {
                p->events = static_cast<uint16_t>(p->events | (1u << event));
            }
            return true;
        }
        uint32_t first = 0;
        uint32_t last = 0;
        size_t firstLength = static_cast<size_t>(dash - item);
        if (!parseDecimal(item, firstLength, &first) ||
            !parseDecimal(dash + 1, length - firstLength - 1, &last)) {
            return false;
        }
        for (uint32_t event = first; event <= last && event < 16; ++event) {
            p->events = static_cast<uint16_t>(p->events | (1u << event));
        }
        return true;
    }
};

// A rate given in units of `unit` bits per second, kept in bits per second; a value whose
// product does not fit 32 bits is refused rather than wrapped.
bool parseScaledRate(const char* value, size_t length, uint32_t unit, uint32_t* out)
{
    uint32_t units = 0;
    if (!parseDecimal(value, length, &units) || units > 0xFFFFFFFFu / unit) {
        return false;
    }
    *out = units * unit;
    return true;
}

bool parseKilobits(const char* value, size_t length, uint32_t* out)
{
    return parseScaledRate(value, length, 1000, out);
}

class MediaCodecH261 : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override
    {
        std::memset(&codec->parameters.h261, 0, sizeof codec->parameters.h261);
    }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        MediaCodec::H261Parameters& p = codec->parameters.h261;
        if (MEDIA_CODEC_PARAMETER_IS("qcif")) {
            return parseDecimal(value, valueLength, &p.qcif);
        }
        if (MEDIA_CODEC_PARAMETER_IS("cif")) {
            return parseDecimal(value, valueLength, &p.cif);
        }
        if (MEDIA_CODEC_PARAMETER_IS("d")) {
            return true;
        }
        if (MEDIA_CODEC_PARAMETER_IS("maxbr")) {
            return parseScaledRate(value, valueLength, 100, &p.maxBr);
        }
        reportUnknown("Unknown H.261 FMTP parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        const MediaCodec::H261Parameters& p = codec->parameters.h261;
        if (p.qcif) {
            writer->writeParameter("qcif", 4, p.qcif);
        }
        if (p.cif) {
            writer->writeParameter("cif", 3, p.cif);
        }
        if (p.maxBr) {
            writer->writeParameter("maxbr", 5, p.maxBr / 100);
        }
    }
};

class MediaCodecH263 : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override
    {
        std::memset(&codec->parameters.h263, 0, sizeof codec->parameters.h263);
    }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        MediaCodec::H263Parameters& p = codec->parameters.h263;
        if (nameLength == 0 && valueLength == 0) {
            return true;
        }
        struct SizeRow
        {
            const char* name;
            uint8_t MediaCodec::H263Parameters::*field;
        };
        static const SizeRow sizes[] = {
            {"sqcif", &MediaCodec::H263Parameters::sqcif},
            {"qcif", &MediaCodec::H263Parameters::qcif},
            {"cif", &MediaCodec::H263Parameters::cif},
            {"cif4", &MediaCodec::H263Parameters::cif4},
            {"cif16", &MediaCodec::H263Parameters::cif16},
        };
        for (const SizeRow& row : sizes) {
            if (testParameter(name, nameLength, row.name, std::strlen(row.name))) {
                return parseDecimal(value, valueLength, &(p.*row.field));
            }
        }
        if (MEDIA_CODEC_PARAMETER_IS("custom")) {
            MediaCodec::H263Custom custom;
            if (!parseCustom(value, valueLength, &custom)) {
                return false;
            }
            if (p.numCustoms >= MediaCodec::MAX_H263_CUSTOMS) {
                zv_printf("Run out of custom resolution space for H.263\n");
                return true;
            }
            p.customs[p.numCustoms++] = custom;
            return true;
        }
        if (MEDIA_CODEC_PARAMETER_IS("maxbr")) {
            return parseScaledRate(value, valueLength, 100, &p.maxBr);
        }
        reportUnknown("Unknown H.263 FMTP parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        const MediaCodec::H263Parameters& p = codec->parameters.h263;
        if (p.sqcif) {
            writer->writeParameter("sqcif", 5, p.sqcif);
        }
        if (p.qcif) {
            writer->writeParameter("qcif", 4, p.qcif);
        }
        if (p.cif) {
            writer->writeParameter("cif", 3, p.cif);
        }
        if (p.cif4) {
            writer->writeParameter("cif4", 4, p.cif4);
        }
        if (p.cif16) {
            writer->writeParameter("cif16", 5, p.cif16);
        }
        for (uint32_t i = 0; i < p.numCustoms && i < MediaCodec::MAX_H263_CUSTOMS; ++i) {
            char text[40];
            int length = std::snprintf(text, sizeof text, "%u,%u,%u", p.customs[i].width,
                                       p.customs[i].height, p.customs[i].mpi);
            writer->writeParameter("custom", 6, text, static_cast<size_t>(length));
        }
        if (p.maxBr) {
            writer->writeParameter("maxBr", 5, p.maxBr / 100);
        }
    }

private:
    static bool parseCustom(const char* value, size_t length, MediaCodec::H263Custom* out)
    {
        uint32_t numbers[3];
        size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            size_t end = start;
            while (end < length && value[end] != ',') {
                ++end;
            }
            if ((i < 2) != (end < length) ||
                !parseDecimal(value + start, end - start, &numbers[i])) {
                return false;
            }
            start = end + 1;
        }
        out->width = numbers[0];
        out->height = numbers[1];
        out->mpi = numbers[2];
        return true;
    }
};

// ITU-T H.264 Table A-1 without level 1b: level_idc, MaxMBPS, MaxFS, MaxDpbMbs, MaxBR (bit/s),
// MaxCPB (kbit).
struct H264Level
{
    uint32_t levelIdc;
    uint32_t maxMbps;
    uint32_t maxFs;
    uint32_t maxDpb;
    uint32_t maxBr;
    uint32_t maxCpb;
};
const H264Level kH264Levels[] = {
    {10, 1485, 99, 396, 64000, 175},
    {11, 3000, 396, 900, 192000, 500},
    {12, 6000, 396, 2376, 384000, 1000},
    {13, 11880, 396, 2376, 768000, 2000},
    {20, 11880, 396, 2376, 2000000, 2000},
    {21, 19800, 792, 4752, 4000000, 4000},
    {22, 20250, 1620, 8100, 4000000, 4000},
    {30, 40500, 1620, 8100, 10000000, 10000},
    {31, 108000, 3600, 18000, 14000000, 14000},
    {32, 216000, 5120, 20480, 20000000, 20000},
    {40, 245760, 8192, 32768, 20000000, 25000},
    {41, 245760, 8192, 32768, 50000000, 62500},
    {42, 522240, 8704, 34816, 50000000, 62500},
    {50, 589824, 22080, 110400, 135000000, 135000},
    {51, 983040, 36864, 184320, 240000000, 240000},
    {52, 2073600, 36864, 184320, 240000000, 240000},
};
const size_t kH264LevelCount = sizeof kH264Levels / sizeof kH264Levels[0];

// profile_idc values of profile-level-id (RFC 6184 section 8.1), upper-case as written.
const char* const kH264Profiles[] = {"2C", "42", "4D", "58", "64", "6E", "7A", "F4"};
const uint32_t kH264ProfileCount = 8;
const uint32_t kH264ProfileHigh = 4;

bool hexByte(const char* text, uint32_t* out)
{
    int high = zv_hex_digit_value(text[0]);
    int low = zv_hex_digit_value(text[1]);
    if (high < 0 || low < 0) {
        return false;
    }
    *out = static_cast<uint32_t>(high * 16 + low);
    return true;
}

bool parsePacketizationMode(const char* value, size_t length, uint32_t* out)
{
    if (length != 1 || value[0] < '0' || value[0] > '2') {
        return false;
    }
    *out = static_cast<uint32_t>(value[0] - '0');
    return true;
}

class MediaCodecH264 : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override
    {
        std::memset(&codec->parameters.h264, 0, sizeof codec->parameters.h264);
    }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        MediaCodec::H264Parameters& p = codec->parameters.h264;
        if (MEDIA_CODEC_PARAMETER_IS("profile-level-id")) {
            return parseProfileLevelId(&p, value, valueLength);
        }
        struct NumberRow
        {
            const char* name;
            uint32_t MediaCodec::H264Parameters::*field;
        };
        static const NumberRow numbers[] = {
            {"max-mbps", &MediaCodec::H264Parameters::maxMbps},
            {"max-fs", &MediaCodec::H264Parameters::maxFs},
            {"max-cpb", &MediaCodec::H264Parameters::maxCpb},
            {"max-dpb", &MediaCodec::H264Parameters::maxDpb},
            {"max-smbps", &MediaCodec::H264Parameters::maxSmbps},
            {"max-fps", &MediaCodec::H264Parameters::maxFps},
        };
        for (const NumberRow& row : numbers) {
            if (testParameter(name, nameLength, row.name, std::strlen(row.name))) {
                return parseDecimal(value, valueLength, &(p.*row.field));
            }
        }
        if (MEDIA_CODEC_PARAMETER_IS("max-br")) {
            return parseKilobits(value, valueLength, &p.maxBr);
        }
        if (MEDIA_CODEC_PARAMETER_IS("packetization-mode")) {
            return parsePacketizationMode(value, valueLength, &p.packetizationMode);
        }
        static const char* const ignored[] = {
            "redundant-pic-cap",
            "sprop-parameter-sets",
            "parameter-add",
            "sprop-interleaving-depth",
            "sprop-deint-buf-req",
            "dein-buf-cap",
            "sprop-init-buf-time",
            "sprop-max-don-diff",
            "max-rcmd-nalu-size",
            "sif",
            "cif",
            "qcif",
            "bitrate",
        };
        for (const char* ignoredName : ignored) {
            if (testParameter(name, nameLength, ignoredName, std::strlen(ignoredName))) {
                return true;
            }
        }
        reportUnknown("Unknown H.264 parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        const MediaCodec::H264Parameters& p = codec->parameters.h264;
        const H264Level& level = kH264Levels[chooseLevel(p)];
        char text[16];
        int length = std::snprintf(text, sizeof text, "%s%02x%02x",
                                   p.profile < kH264ProfileCount ? kH264Profiles[p.profile] : "XX",
                                   p.profileIop, level.levelIdc);
        writer->writeParameter("profile-level-id", 16, text, static_cast<size_t>(length));
        if (p.maxMbps > level.maxMbps) {
            writer->writeParameter("max-mbps", 8, p.maxMbps);
        }
        if (p.maxFs > level.maxFs) {
            writer->writeParameter("max-fs", 6, p.maxFs);
        }
        if (p.maxCpb > level.maxCpb) {
            writer->writeParameter("max-cpb", 7, p.maxCpb);
        }
        if (p.maxDpb > level.maxDpb) {
            writer->writeParameter("max-dpb", 7, p.maxDpb);
        }
        if (p.maxBr > level.maxBr) {
            writer->writeParameter("max-br", 6, p.maxBr / 1000);
        }
        if (p.maxSmbps) {
            writer->writeParameter("max-smbps", 9, p.maxSmbps);
        }
        if (p.maxFps) {
            writer->writeParameter("max-fps", 7, p.maxFps);
        }
        if (p.packetizationMode) {
            writer->writeParameter("packetization-mode", 18, p.packetizationMode);
        }
    }
    bool isCompatible(const MediaCodec* own, const MediaCodec* other) override
    {
        return own->parameters.h264.profile == other->parameters.h264.profile &&
               own->parameters.h264.packetizationMode == other->parameters.h264.packetizationMode;
    }

private:
    static bool parseProfileLevelId(MediaCodec::H264Parameters* p, const char* value, size_t length)
    {
        if (length != 6) {
            return false;
        }
        uint32_t profile = kH264ProfileCount;
        for (uint32_t i = 0; i < kH264ProfileCount; ++i) {
            if (value[0] == kH264Profiles[i][0] && value[1] == kH264Profiles[i][1]) {
                profile = i;
            }
        }
        uint32_t constraints = 0;
        uint32_t levelIdc = 0;
        if (profile == kH264ProfileCount || !hexByte(value + 2, &constraints) ||
            !hexByte(value + 4, &levelIdc)) {
            return false;
        }
        for (const H264Level& level : kH264Levels) {
            if (level.levelIdc == levelIdc) {
                p->profile = profile;
                p->profileIop = static_cast<uint8_t>(constraints);
                p->maxMbps = level.maxMbps;
                p->maxFs = level.maxFs;
                p->maxDpb = level.maxDpb;
                p->maxBr = level.maxBr;
                p->maxCpb = level.maxCpb;
                return true;
            }
        }
        return false;
    }

    static bool levelMet(const MediaCodec::H264Parameters& p, const H264Level& level)
    {
        return level.maxMbps <= p.maxMbps && level.maxFs <= p.maxFs && level.maxDpb <= p.maxDpb &&
               level.maxBr <= p.maxBr && level.maxCpb <= p.maxCpb;
    }

    // The highest level whose limits the codec meets, walking up from level 1.1. A codec that
    // meets every level is written as level 1 with all its limits in max-* parameters.
    static size_t chooseLevel(const MediaCodec::H264Parameters& p)
    {
        size_t chosen = 0;
        for (size_t i = 1; i < kH264LevelCount; ++i) {
            if (!levelMet(p, kH264Levels[i])) {
                return chosen;
            }
            chosen = i;
        }
        return 0;
    }
};

class MediaCodecH264UC : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override
    {
        std::memset(&codec->parameters.h264, 0, sizeof codec->parameters.h264);
        codec->parameters.h264.packetizationMode = 1;
    }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        if (MEDIA_CODEC_PARAMETER_IS("packetization-mode")) {
            return parsePacketizationMode(value, valueLength,
                                          &codec->parameters.h264.packetizationMode);
        }
        return true;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec*) override
    {
        writer->writeParameter("packetization-mode", 18, 1u);
        writer->writeParameter("mst-mode", 8, "NI-TC", 5);
    }
    bool isCompatible(const MediaCodec* own, const MediaCodec* other) override
    {
        return own->parameters.h264.packetizationMode == other->parameters.h264.packetizationMode;
    }
};

// ITU-T H.265 Annex A: ten times the level, MaxLumaPs, MaxLumaSr (Main profiles).
struct H265Level
{
    uint32_t level;
    uint32_t maxLps;
    uint32_t maxLsr;
};
const H265Level kH265Levels[] = {
    {10, 36864, 552960},         {20, 122880, 3686400},      {21, 245760, 7372800},
    {30, 552960, 16588800},      {31, 983040, 33177600},     {40, 2228224, 66846720},
    {41, 2228224, 133693440},    {50, 8912896, 267386880},   {51, 8912896, 534773760},
    {52, 8912896, 1069547520},   {60, 35651584, 1069547520}, {61, 35651584, 2139095040},
    {62, 35651584, 4278190080u},
};

class MediaCodecH265 : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override
    {
        std::memset(&codec->parameters.h265, 0, sizeof codec->parameters.h265);
    }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        MediaCodec::H265Parameters& p = codec->parameters.h265;
        if (MEDIA_CODEC_PARAMETER_IS("level-id")) {
            uint32_t levelId = 0;
            if (!parseDecimal(value, valueLength, &levelId)) {
                return false;
            }
            // The SDP level-id is 30 times the level number (RFC 7798 section 7.1).
            for (const H265Level& level : kH265Levels) {
                if (level.level * 3 == levelId) {
                    p.maxLps = level.maxLps;
                    p.maxLsr = level.maxLsr;
                    return true;
                }
            }
            return false;
        }
        if (MEDIA_CODEC_PARAMETER_IS("max-lps")) {
            return parseDecimal(value, valueLength, &p.maxLps);
        }
        if (MEDIA_CODEC_PARAMETER_IS("max-lsr")) {
            return parseDecimal(value, valueLength, &p.maxLsr);
        }
        if (MEDIA_CODEC_PARAMETER_IS("profile-space")) {
            return parseDecimal(value, valueLength, &p.profileSpace);
        }
        if (MEDIA_CODEC_PARAMETER_IS("max-br")) {
            return parseKilobits(value, valueLength, &p.maxBr);
        }
        if (MEDIA_CODEC_PARAMETER_IS("packetization-mode")) {
            return parsePacketizationMode(value, valueLength, &p.packetizationMode);
        }
        reportUnknown("Unknown H.265 parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        const MediaCodec::H265Parameters& p = codec->parameters.h265;
        const H265Level* chosen = nullptr;
        for (const H265Level& level : kH265Levels) {
            if (level.maxLps <= p.maxLps && level.maxLsr <= p.maxLsr) {
                chosen = &level;
            }
        }
        if (chosen) {
            writer->writeParameter("level-id", 8, chosen->level * 3);
            if (p.maxLsr != chosen->maxLsr) {
                writer->writeParameter("max-lsr", 7, p.maxLsr);
            }
            if (p.maxLps != chosen->maxLps) {
                writer->writeParameter("max-lps", 7, p.maxLps);
            }
        } else {
            writer->writeParameter("max-lsr", 7, p.maxLsr);
            writer->writeParameter("max-lps", 7, p.maxLps);
        }
        if (p.maxFps) {
            writer->writeParameter("max-fps", 7, p.maxFps);
        }
        if (p.maxBr) {
            writer->writeParameter("max-br", 6, p.maxBr / 1000);
        }
        if (p.profileSpace) {
            writer->writeParameter("profile-space", 13, p.profileSpace);
        }
        if (p.packetizationMode) {
            writer->writeParameter("packetization-mode", 18, p.packetizationMode);
        }
    }
    bool isCompatible(const MediaCodec* own, const MediaCodec* other) override
    {
        return own->parameters.h265.packetizationMode == other->parameters.h265.packetizationMode;
    }
};

class MediaCodecBw : public MediaCodecInternal
{
public:
    void setDefaults(MediaCodec* codec) override { codec->parameters.bw.mtu = 0; }
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override
    {
        if (MEDIA_CODEC_PARAMETER_IS("mtu")) {
            codec->parameters.bw.mtu = textIs(value, valueLength, "enabled") ? 1 : 0;
            return true;
        }
        reportUnknown("Unknown Bandwidth estimation FMTP parameter", name, nameLength);
        return false;
    }
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override
    {
        if (codec->parameters.bw.mtu) {
            writer->writeParameter("mtu", 3, "enabled", 7);
        } else {
            writer->writeParameter("mtu", 3, "disabled", 8);
        }
    }
    void negotiate(MediaCodec* own, const MediaCodec* other) override
    {
        own->parameters.bw.mtu = (own->parameters.bw.mtu && other->parameters.bw.mtu) ? 1 : 0;
    }
};

MediaCodecSpeex g_speex;
MediaCodecOpus g_opus;
MediaCodecG7221 g_g7221;
MediaCodecG729 g_g729;
MediaCodecIsac g_isac;
MediaCodecDtmf g_dtmf;
MediaCodecH261 g_h261;
MediaCodecH263 g_h263;
MediaCodecH264 g_h264;
MediaCodecH264UC g_h264uc;
MediaCodecH265 g_h265;
MediaCodecBw g_bw;

} // namespace

MediaCodecInternal* MediaCodecInternal::getCodec(MediaCodec::MEDIA_CODEC_CODEC kind)
{
    switch (kind) {
    case MediaCodec::MEDIA_CODEC_CODEC_SPEEX:
        return &g_speex;
    case MediaCodec::MEDIA_CODEC_CODEC_MP4A_LATM:
    case MediaCodec::MEDIA_CODEC_CODEC_MPEG4_GENERIC:
        return &MediaCodecAac::instance;
    case MediaCodec::MEDIA_CODEC_CODEC_OPUS:
        return &g_opus;
    case MediaCodec::MEDIA_CODEC_CODEC_G7221:
        return &g_g7221;
    case MediaCodec::MEDIA_CODEC_CODEC_G729:
        return &g_g729;
    case MediaCodec::MEDIA_CODEC_CODEC_ISAC:
        return &g_isac;
    case MediaCodec::MEDIA_CODEC_CODEC_TELEPHONE_EVENT:
        return &g_dtmf;
    case MediaCodec::MEDIA_CODEC_CODEC_H261:
        return &g_h261;
    case MediaCodec::MEDIA_CODEC_CODEC_H263:
    case MediaCodec::MEDIA_CODEC_CODEC_H263_1998:
    case MediaCodec::MEDIA_CODEC_CODEC_H263_2000:
        return &g_h263;
    case MediaCodec::MEDIA_CODEC_CODEC_H264:
        return &g_h264;
    case MediaCodec::MEDIA_CODEC_CODEC_X_H264UC:
        return &g_h264uc;
    case MediaCodec::MEDIA_CODEC_CODEC_H265:
        return &g_h265;
    case MediaCodec::MEDIA_CODEC_CODEC_X_BW:
        return &g_bw;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// MediaCodec

MediaCodec* MediaCodec::allocate(uint8_t payloadType)
{
    MediaCodec* codec = new MediaCodec();
    codec->m_canary = CANARY_ALIVE;
    codec->setPayloadType(payloadType);
    return codec;
}

void MediaCodec::free(MediaCodec* codec)
{
    if (!codec) {
        return;
    }
    if (codec->m_canary != CANARY_ALIVE) {
        codecAssertFailed("m_canary == 0XBEEF");
    }
    codec->m_canary = CANARY_DEAD;
    delete codec;
}

MediaCodec* MediaCodec::clone() const
{
    if (m_canary != CANARY_ALIVE) {
        codecAssertFailed("m_canary == 0xBEEF");
    }
    MediaCodec* copy = allocate(payloadType);
    copy->clockRate = clockRate;
    copy->channels = channels;
    copy->codec = codec;
    copy->feedback = feedback;
    copy->numXCaps = numXCaps;
    std::memcpy(copy->xCaps, xCaps, sizeof xCaps);
    copy->parameters = parameters;
    return copy;
}

void MediaCodec::setPayloadType(uint8_t pt)
{
    payloadType = pt;
    MEDIA_CODEC_CODEC kind = MEDIA_CODEC_CODEC_UNKNOWN;
    for (const CodecRow& row : kCodecTable) {
        if (row.staticPayloadType == pt) {
            kind = row.kind;
            break;
        }
    }
    setCodec(kind);
}

void MediaCodec::setCodec(MEDIA_CODEC_CODEC kind)
{
    codec = kind;
    getDefaultParameters(kind, &clockRate, &channels);
    if (MediaCodecInternal* internal = MediaCodecInternal::getCodec(kind)) {
        internal->setDefaults(this);
    }
}

bool MediaCodec::setCodec(const char* name, size_t nameLength)
{
    MEDIA_CODEC_CODEC kind = MEDIA_CODEC_CODEC_UNKNOWN;
    for (const CodecRow& row : kCodecTable) {
        if (equalsIgnoringCase(name, nameLength, row.name, std::strlen(row.name))) {
            kind = row.kind;
            break;
        }
    }
    setCodec(kind);
    return true;
}

const char* MediaCodec::getCodecName() const
{
    return getCodecName(codec);
}

const char* MediaCodec::getCodecName(MEDIA_CODEC_CODEC kind)
{
    return kind < MEDIA_CODEC_CODEC_COUNT ? kCodecTable[kind].name : kCodecTable[0].name;
}

uint8_t MediaCodec::getStaticPayloadType(MEDIA_CODEC_CODEC kind)
{
    return kind < MEDIA_CODEC_CODEC_COUNT ? kCodecTable[kind].staticPayloadType : 255;
}

bool MediaCodec::getDefaultParameters(MEDIA_CODEC_CODEC kind, uint32_t* clockRate,
                                      uint32_t* channels)
{
    uint32_t rate = 90000;
    uint32_t count = 0;
    switch (kind) {
    case MEDIA_CODEC_CODEC_PCMU:
    case MEDIA_CODEC_CODEC_PCMA:
    case MEDIA_CODEC_CODEC_G722:
    case MEDIA_CODEC_CODEC_G723:
    case MEDIA_CODEC_CODEC_G7231:
    case MEDIA_CODEC_CODEC_G728:
    case MEDIA_CODEC_CODEC_G729:
    case MEDIA_CODEC_CODEC_SPEEX:
        rate = 8000;
        count = 1;
        break;
    case MEDIA_CODEC_CODEC_G7221:
    case MEDIA_CODEC_CODEC_ISAC:
        rate = 16000;
        count = 1;
        break;
    case MEDIA_CODEC_CODEC_MP4A_LATM:
        rate = 90000;
        count = 1;
        break;
    case MEDIA_CODEC_CODEC_MPEG4_GENERIC:
    case MEDIA_CODEC_CODEC_OPUS:
        rate = 48000;
        count = 1;
        break;
    case MEDIA_CODEC_CODEC_TELEPHONE_EVENT:
    case MEDIA_CODEC_CODEC_CN:
        rate = 8000;
        count = 0;
        break;
    case MEDIA_CODEC_CODEC_X_ULPFECUC:
        rate = 90000;
        count = 2;
        break;
    default:
        if (kind < MEDIA_CODEC_CODEC_H261 || kind > MEDIA_CODEC_CODEC_X_BW) {
            return false;
        }
        break;
    }
    *clockRate = rate;
    *channels = count;
    return true;
}

bool MediaCodec::isAudio(MEDIA_CODEC_CODEC kind)
{
    return kind >= MEDIA_CODEC_CODEC_PCMU && kind <= MEDIA_CODEC_CODEC_CN;
}

bool MediaCodec::isVideo(MEDIA_CODEC_CODEC kind)
{
    return kind >= MEDIA_CODEC_CODEC_H261 && kind <= MEDIA_CODEC_CODEC_GOOGLE_DATA;
}

bool MediaCodec::setParameter(const char* name, size_t nameLength, const char* value,
                              size_t valueLength)
{
    MediaCodecInternal* internal = MediaCodecInternal::getCodec(codec);
    return internal && internal->setParameter(this, name, nameLength, value, valueLength);
}

void MediaCodec::getParameters(ParameterWriter* writer) const
{
    if (MediaCodecInternal* internal = MediaCodecInternal::getCodec(codec)) {
        internal->getParameters(writer, this);
    }
}

bool MediaCodec::toDspCodec(char* buffer, size_t size) const
{
    const char* name = nullptr;
    switch (codec) {
    case MEDIA_CODEC_CODEC_PCMU:
        name = "g711u";
        break;
    case MEDIA_CODEC_CODEC_PCMA:
        name = "g711a";
        break;
    case MEDIA_CODEC_CODEC_G722:
        name = "g722";
        break;
    case MEDIA_CODEC_CODEC_G7231:
        name = "g7231";
        break;
    case MEDIA_CODEC_CODEC_G728:
        name = "g728";
        break;
    case MEDIA_CODEC_CODEC_G729:
        name = "g729a";
        break;
    case MEDIA_CODEC_CODEC_G7221:
        name = clockRate == 16000 ? "g7221" : clockRate == 32000 ? "g7221c" : nullptr;
        break;
    case MEDIA_CODEC_CODEC_MP4A_LATM:
        switch (parameters.aac.object) {
        case 2:
            name = "aac_lc";
            break;
        case 23:
            name = "aac_ld";
            break;
        case 39:
            name = "aac_eld";
            break;
        default:
            break;
        }
        break;
    case MEDIA_CODEC_CODEC_MPEG4_GENERIC:
        name = "aac_tip";
        break;
    case MEDIA_CODEC_CODEC_SPEEX:
        name = clockRate == 8000    ? "speex_nb"
               : clockRate == 16000 ? "speex_wb"
               : clockRate == 32000 ? "speex_uwb"
                                    : nullptr;
        break;
    case MEDIA_CODEC_CODEC_ISAC:
        name = clockRate == 16000 ? "isac_wb" : clockRate == 32000 ? "isac_swb" : nullptr;
        break;
    case MEDIA_CODEC_CODEC_OPUS:
        name = "opus";
        break;
    case MEDIA_CODEC_CODEC_TELEPHONE_EVENT:
        name = "rfc2833";
        break;
    case MEDIA_CODEC_CODEC_CN:
        name = "cn";
        break;
    case MEDIA_CODEC_CODEC_H261:
        name = "h261";
        break;
    case MEDIA_CODEC_CODEC_H263:
    case MEDIA_CODEC_CODEC_H263_1998:
    case MEDIA_CODEC_CODEC_H263_2000:
        name = "h263";
        break;
    case MEDIA_CODEC_CODEC_H264:
        name = parameters.h264.profile == kH264ProfileHigh ? "h264hp" : "h264";
        break;
    case MEDIA_CODEC_CODEC_X_H264UC:
        name = "h264uc";
        break;
    case MEDIA_CODEC_CODEC_H265:
        name = "h265";
        break;
    case MEDIA_CODEC_CODEC_VP8:
        name = "webm";
        break;
    case MEDIA_CODEC_CODEC_VP9:
        name = "vp9";
        break;
    case MEDIA_CODEC_CODEC_X_RTVC1:
        name = "rtv";
        break;
    case MEDIA_CODEC_CODEC_ORVIK_WHITEBOARD:
        name = "o-wb";
        break;
    default:
        break;
    }
    size_t length = name ? std::strlen(name) : 0;
    if (!name || size < 8 || length >= size) {
        return false;
    }
    std::memcpy(buffer, name, length + 1);
    return true;
}
