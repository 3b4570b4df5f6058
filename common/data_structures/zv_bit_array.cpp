#include "common/data_structures/zv_bit_array.h"

#include <assert.h>

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"

#include <cstring>

namespace {

inline void checkHasBits(const zv_bit_array_t* ba)
{
    if (ba->num_bits == 0) {
        __assert_fail("ba->num_bits", __FILE__, __LINE__, __func__);
    }
}

inline unsigned byteCount(unsigned numBits)
{
    return numBits / 8 + (numBits % 8 != 0 ? 1 : 0);
}

inline unsigned char mask(unsigned i)
{
    return static_cast<unsigned char>(1u << (i % 8));
}

// Reports an index outside the array; true when it is inside.
bool inRange(const zv_bit_array_t* ba, unsigned i, const char* what)
{
    checkHasBits(ba);
    if (i < ba->num_bits) {
        return true;
    }
    zv_printf("zv_bit_array: trying to %s bit %u in bit array length %u\n", what, i, ba->num_bits);
    return false;
}

// The range first ... min(last, num_bits - 1) as a byte mask walk: calls visit(byte, mask)
// for each byte the range touches, stopping when it returns true. False for an empty range or
// a first index outside the array (reported with `what`).
template <typename Visit>
bool walkRange(const zv_bit_array_t* ba, unsigned first, unsigned last, const char* what,
               Visit visit)
{
    checkHasBits(ba);
    if (first >= ba->num_bits) {
        zv_printf("zv_bit_array: trying to %s bits starting at %u in bit array length %u\n", what,
                  first, ba->num_bits);
        return false;
    }
    if (last >= ba->num_bits) {
        last = ba->num_bits - 1;
    }
    if (first > last) {
        return false;
    }
    for (unsigned byte = first / 8; byte <= last / 8; ++byte) {
        const unsigned low = byte == first / 8 ? first % 8 : 0;
        const unsigned high = byte == last / 8 ? last % 8 : 7;
        const unsigned char bits =
            static_cast<unsigned char>((0xFFu >> (7 - high)) & (0xFFu << low));
        if (visit(ba->data[byte], bits)) {
            return true;
        }
    }
    return false;
}

} // namespace

void zv_bit_array_init(zv_bit_array_t* ba, unsigned char* data, unsigned numBits)
{
    if (numBits == 0) {
        __assert_fail("num_bits", __FILE__, __LINE__, __func__);
    }
    ba->data = data;
    ba->num_bits = numBits;
    memset(data, 0, byteCount(numBits));
}

void zv_bit_array_clear_all(zv_bit_array_t* ba)
{
    checkHasBits(ba);
    memset(ba->data, 0, byteCount(ba->num_bits));
}

unsigned zv_bit_array_get_num_bits(const zv_bit_array_t* ba)
{
    checkHasBits(ba);
    return ba->num_bits;
}

void zv_bit_array_set(zv_bit_array_t* ba, unsigned i)
{
    if (inRange(ba, i, "set")) {
        ba->data[i / 8] |= mask(i);
    }
}

void zv_bit_array_clear(zv_bit_array_t* ba, unsigned i)
{
    if (inRange(ba, i, "clear")) {
        ba->data[i / 8] &= static_cast<unsigned char>(~mask(i));
    }
}

bool zv_bit_array_check(const zv_bit_array_t* ba, unsigned i)
{
    return inRange(ba, i, "check") && (ba->data[i / 8] & mask(i)) != 0;
}

bool zv_bit_array_check_and_clear(zv_bit_array_t* ba, unsigned i)
{
    if (!inRange(ba, i, "check and clear")) {
        return false;
    }
    const bool was = (ba->data[i / 8] & mask(i)) != 0;
    ba->data[i / 8] &= static_cast<unsigned char>(~mask(i));
    return was;
}

bool zv_bit_array_check_any(const zv_bit_array_t* ba)
{
    return zv_bit_array_check_any(ba, 0, ba->num_bits - 1);
}

bool zv_bit_array_check_any(const zv_bit_array_t* ba, unsigned first, unsigned last)
{
    return walkRange(ba, first, last, "check any",
                     [](unsigned char byte, unsigned char bits) { return (byte & bits) != 0; });
}

void zv_bit_array_clear_any(zv_bit_array_t* ba, unsigned first, unsigned last)
{
    walkRange(ba, first, last, "clear any", [](unsigned char& byte, unsigned char bits) {
        byte &= static_cast<unsigned char>(~bits);
        return false;
    });
}

void zv_bit_array_print_bits(const zv_bit_array_t* ba)
{
    checkHasBits(ba);
    for (unsigned i = 0; i < ba->num_bits; ++i) {
        zv_printf("%u", (ba->data[i / 8] & mask(i)) != 0 ? 1u : 0u);
    }
    zv_printf("\n");
}

void zv_bit_array_print_bits(TextWriter* writer, const zv_bit_array_t* ba)
{
    checkHasBits(ba);
    for (unsigned i = 0; i < ba->num_bits; ++i) {
        writer->printf("%u", (ba->data[i / 8] & mask(i)) != 0 ? 1u : 0u);
    }
}
