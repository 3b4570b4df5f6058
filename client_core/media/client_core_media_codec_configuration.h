// One row of a codec table of the media side (audio and video): which codecs this client
// offers and sends, in table order, with the payload type, bit rate and level of each.
#pragma once

#include "common/session_description/media_codec.h"

#include <cstdint>

namespace ClientCore {
namespace Media {

struct CodecConfiguration
{
    const char* m_name;
    MediaCodec::MEDIA_CODEC_CODEC m_codec;
    uint32_t m_clockRate;
    uint8_t m_payloadType; // 255: the next dynamic number
    uint32_t m_bitRate;
    uint32_t m_level;
    bool m_transmit;
    bool m_receive;
};
enum { MAX_CODEC_CONFIGURATIONS = 20 };

class CodecVisitor
{
public:
    virtual ~CodecVisitor() = default;
    virtual void visit(const CodecConfiguration* codec) = 0;
};

} // namespace Media
} // namespace ClientCore
