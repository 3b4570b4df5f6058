// Format parameters of the two AAC payload formats: MP4A-LATM (RFC 6416) and mpeg4-generic
// (RFC 3640, AAC-hbr mode).
#include "common/session_description/media_codec_internal.h"

#include "common/text_utils/zv_text_coding.h"

#include <cstdio>
#include <cstring>

using namespace media_codec_detail;

MediaCodecAac MediaCodecAac::instance;

namespace {

const uint32_t AAC_MODE_HBR = 4;

} // namespace

void MediaCodecAac::setDefaults(MediaCodec* codec)
{
    MediaCodec::AacParameters& p = codec->parameters.aac;
    std::memset(&p, 0, sizeof p);
    p.profileLevelId = 30;
    if (codec->codec == MediaCodec::MEDIA_CODEC_CODEC_MP4A_LATM) {
        p.cpresent = 1;
    }
}

bool MediaCodecAac::setParameter(MediaCodec* codec, const char* name, size_t nameLength,
                                 const char* value, size_t valueLength)
{
    MediaCodec::AacParameters& p = codec->parameters.aac;
    if (MEDIA_CODEC_PARAMETER_IS("profile-level-id")) {
        return parseDecimal(value, valueLength, &p.profileLevelId);
    }
    if (MEDIA_CODEC_PARAMETER_IS("bitrate")) {
        return parseDecimal(value, valueLength, &p.bitrate);
    }
    if (MEDIA_CODEC_PARAMETER_IS("ptime")) {
        return parseDecimal(value, valueLength, &p.ptime);
    }
    if (MEDIA_CODEC_PARAMETER_IS("config")) {
        unsigned char config[sizeof p.config];
        unsigned long count = 0;
        if (!parseHexByteArray(config, sizeof config, &count, value, valueLength)) {
            return false;
        }
        std::memcpy(p.config, config, sizeof config);
        p.configLength = count;
        return true;
    }
    if (codec->codec == MediaCodec::MEDIA_CODEC_CODEC_MP4A_LATM) {
        if (MEDIA_CODEC_PARAMETER_IS("object")) {
            return parseDecimal(value, valueLength, &p.object);
        }
        // The writer emits cpresent=0 only; reading "0" and "1" pairs with it.
        if (MEDIA_CODEC_PARAMETER_IS("cpresent")) {
            if (textIs(value, valueLength, "0")) {
                p.cpresent = 0;
            } else if (textIs(value, valueLength, "1")) {
                p.cpresent = 1;
            } else {
                return false;
            }
            return true;
        }
        reportUnknown("Unknown AAC FMTP parameter", name, nameLength);
        return false;
    }
    if (MEDIA_CODEC_PARAMETER_IS("streamtype")) {
        return parseDecimal(value, valueLength, &p.streamType);
    }
    if (MEDIA_CODEC_PARAMETER_IS("mode")) {
        if (!textIs(value, valueLength, "AAC-hbr")) {
            return false;
        }
        p.mode = AAC_MODE_HBR;
        return true;
    }
    struct NumberRow
    {
        const char* name;
        uint32_t MediaCodec::AacParameters::*field;
    };
    static const NumberRow numbers[] = {
        {"sizeLength", &MediaCodec::AacParameters::sizeLength},
        {"indexLength", &MediaCodec::AacParameters::indexLength},
        {"indexDeltaLength", &MediaCodec::AacParameters::indexDeltaLength},
        {"constantDuration", &MediaCodec::AacParameters::constantDuration},
    };
    for (const NumberRow& row : numbers) {
        if (testParameter(name, nameLength, row.name, std::strlen(row.name))) {
            return parseDecimal(value, valueLength, &(p.*row.field));
        }
    }
    return true; // mpeg4-generic accepts and ignores any other name
}

void MediaCodecAac::getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec)
{
    const MediaCodec::AacParameters& p = codec->parameters.aac;
    writer->writeParameter("profile-level-id", 16, p.profileLevelId);
    if (p.bitrate) {
        writer->writeParameter("bitrate", 7, p.bitrate);
    }
    if (p.configLength) {
        char text[2 * sizeof p.config];
        unsigned long count = p.configLength < sizeof p.config ? p.configLength : sizeof p.config;
        writer->writeParameter("config", 6, text,
                               writeHexByteArray(text, sizeof text, p.config, count));
    }
    if (p.ptime) {
        writer->writeParameter("ptime", 5, p.ptime);
    }
    if (codec->codec == MediaCodec::MEDIA_CODEC_CODEC_MPEG4_GENERIC) {
        if (p.streamType) {
            writer->writeParameter("streamtype", 10, p.streamType);
        }
        if (p.mode == AAC_MODE_HBR) {
            writer->writeParameter("mode", 4, "AAC-hbr", 7);
        }
        if (p.sizeLength) {
            writer->writeParameter("sizeLength", 10, p.sizeLength);
        }
        if (p.indexLength) {
            writer->writeParameter("indexLength", 11, p.indexLength);
        }
        if (p.indexDeltaLength) {
            writer->writeParameter("indexDeltaLength", 16, p.indexDeltaLength);
        }
        if (p.constantDuration) {
            writer->writeParameter("constantDuration", 16, p.constantDuration);
        }
        return;
    }
    writer->writeParameter("object", 6, p.object);
    if (!p.cpresent) {
        writer->writeParameter("cpresent", 8, "0", 1);
    }
}

bool MediaCodecAac::isCompatible(const MediaCodec* own, const MediaCodec* other)
{
    if (own->codec == MediaCodec::MEDIA_CODEC_CODEC_MPEG4_GENERIC) {
        return true;
    }
    return own->parameters.aac.object == other->parameters.aac.object;
}
