#include "media/video/bitbuffer/bitbuffer.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

namespace {

void bbCheckMarker(bitbuffer* bb)
{
    zv_media_assertf(bb->buf[bb->num_bytes] == END_MARKER_BYTE,
                     "bitbuffer->buf[bitbuffer->num_bytes]==END_MARKER_BYTE");
}

// The 32 bits of src from bit start on, as a big-endian word; bytes after the one that holds
// bit end - 1 read as zero, so the copy stays inside the caller's range.
uint32_t bbSourceWord(const uint8_t* src, int start, int end)
{
    int first = start >> 3;
    int last = (end - 1) >> 3;
    uint64_t word = 0;
    for (int i = 0; i < 5; ++i) {
        word = (word << 8) | (first + i <= last ? src[first + i] : 0);
    }
    return static_cast<uint32_t>(word >> (8 - (start & 7)));
}

} // namespace

bitbuffer* bitbuffer_create(int size)
{
    int capacity = (size + 7) & ~7;
    bitbuffer* bb = static_cast<bitbuffer*>(
        zv_malloc(sizeof(bitbuffer) + static_cast<size_t>(capacity) + 1, "media bitbuffer"));
    zv_media_assertf(bb != nullptr, "bb");
    bb->buf = reinterpret_cast<uint8_t*>(bb + 1);
    bb->num_bytes = capacity;
    bb->buf[capacity] = END_MARKER_BYTE;
    bitbuffer_reset(bb);
    return bb;
}

void bitbuffer_reset(bitbuffer* bb)
{
    bbCheckMarker(bb);
    bb->num_bits = 0;
    bb->overflow = 0;
}

void bitbuffer_add(bitbuffer* bb, const uint8_t* src, int start_bit, int end_bit)
{
    bbCheckMarker(bb);
    if (static_cast<int64_t>(end_bit) - start_bit + bb->num_bits >
        static_cast<int64_t>(bb->num_bytes) * 8) {
        bb->overflow = 1;
        return;
    }
    zv_media_assertf(start_bit <= end_bit, "start_bit_offset<=end_bit_offset");
    int i = start_bit;
    while (i < end_bit) {
        zv_media_assertf(end_bit - i + bb->num_bits <= bb->num_bytes * 8,
                         "end_bit_offset-i+bb->num_bits<=bb->num_bytes*8");
        int room = bb->num_bytes * 8 - bb->num_bits;
        if ((bb->num_bits & 7) != 0 || room < 32) {
            int bit = (src[i >> 3] >> (7 - (i & 7))) & 1;
            uint8_t mask = static_cast<uint8_t>(0x80 >> (bb->num_bits & 7));
            uint8_t* target = bb->buf + (bb->num_bits >> 3);
            *target = static_cast<uint8_t>(bit ? (*target | mask) : (*target & ~mask));
            ++i;
            ++bb->num_bits;
            continue;
        }
        uint32_t word = bbSourceWord(src, i, end_bit);
        uint8_t* target = bb->buf + (bb->num_bits >> 3);
        target[0] = static_cast<uint8_t>(word >> 24);
        target[1] = static_cast<uint8_t>(word >> 16);
        target[2] = static_cast<uint8_t>(word >> 8);
        target[3] = static_cast<uint8_t>(word);
        int step = end_bit - i < 24 ? end_bit - i : 24;
        i += step;
        bb->num_bits += step;
    }
    zv_media_assertf(bb->buf[bb->num_bytes] == END_MARKER_BYTE,
                     "bb->buf[bb->num_bytes]==END_MARKER_BYTE");
}

bool bitbuffer_check_overflow(bitbuffer* bb)
{
    zv_media_assertf(bb != nullptr, "bitbuffer");
    bbCheckMarker(bb);
    return bb->overflow != 0;
}

uint8_t* bitbuffer_get_start(bitbuffer* bb)
{
    return bb->buf;
}

int bitbuffer_get_length(bitbuffer* bb)
{
    return (bb->num_bits + 7) / 8;
}

void bitbuffer_destroy(bitbuffer* bb)
{
    if (bb == nullptr) {
        return;
    }
    bbCheckMarker(bb);
    bb->buf[bb->num_bytes] = END_MARKER_BYTE_DEAD;
    zv_free(bb);
}
