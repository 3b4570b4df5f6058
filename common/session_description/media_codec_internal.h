// Private to the media codec module: the parameter objects shared between its source files and
// the small parsing helpers their setParameter operations use.
#pragma once

#include "common/session_description/media_codec.h"

namespace media_codec_detail {

// Exactly `length` decimal digits (at least one) whose value fits the output.
bool parseDecimal(const char* text, size_t length, uint32_t* out);
bool parseDecimal(const char* text, size_t length, uint8_t* out);

// Exact, case-sensitive comparison of a counted text with a literal.
bool textIs(const char* text, size_t length, const char* literal);

// Prints "<message> '<name>'" and a line end; the per-codec "unknown parameter" reports.
void reportUnknown(const char* message, const char* name, size_t nameLength);

} // namespace media_codec_detail

// Compares a received parameter name with a literal, ignoring ASCII case.
#define MEDIA_CODEC_PARAMETER_IS(literal)                                                          \
    testParameter(name, nameLength, literal, sizeof(literal) - 1)

class MediaCodecAac : public MediaCodecInternal
{
public:
    static MediaCodecAac instance;

    void setDefaults(MediaCodec* codec) override;
    bool setParameter(MediaCodec* codec, const char* name, size_t nameLength, const char* value,
                      size_t valueLength) override;
    void getParameters(MediaCodec::ParameterWriter* writer, const MediaCodec* codec) override;
    bool isCompatible(const MediaCodec* own, const MediaCodec* other) override;
};
