// One row of a codec table of the media side (audio and video): which codecs this client
// offers and sends, in table order, with the payload type, bit rate and level of each.
#pragma once

#include "common/session_description/media_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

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

// A codec table that the settings replace while other threads read it: readers take a copy.
class CodecTable
{
public:
    template <size_t N> explicit CodecTable(const CodecConfiguration (&defaults)[N])
    {
        set(defaults, unsigned(N));
    }

    // Keeps at most MAX_CODEC_CONFIGURATIONS rows.
    void set(const CodecConfiguration* rows, unsigned count)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_count = count < MAX_CODEC_CONFIGURATIONS ? count : unsigned(MAX_CODEC_CONFIGURATIONS);
        std::memcpy(m_rows, rows, m_count * sizeof *rows);
    }

    // Copies the rows; returns their number.
    unsigned copy(CodecConfiguration (&rows)[MAX_CODEC_CONFIGURATIONS]) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::memcpy(rows, m_rows, m_count * sizeof *rows);
        return m_count;
    }

    // Visits a copy of the rows, so the visitor may take any lock.
    void visit(CodecVisitor* visitor) const
    {
        CodecConfiguration rows[MAX_CODEC_CONFIGURATIONS];
        unsigned const count = copy(rows);
        for (unsigned i = 0; i < count; ++i)
            visitor->visit(&rows[i]);
    }

private:
    mutable std::mutex m_lock;
    CodecConfiguration m_rows[MAX_CODEC_CONFIGURATIONS];
    unsigned m_count = 0;
};

} // namespace Media
} // namespace ClientCore
