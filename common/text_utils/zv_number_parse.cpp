#include "common/text_utils/zv_number_parse.h"

#include <limits>

#include "common/text_utils/zv_string.h"

bool parseToUnsigned(uint64_t* out, const char* text, unsigned long len, unsigned char base)
{
    if (base == 0) {
        return false;
    }
    uint64_t value = 0;
    for (unsigned long i = 0; i < len; ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if (c >= 'A' && c <= 'Z') {
            digit = unsigned(c - 'A') + 10;
        } else if (c >= 'a' && c <= 'z') {
            digit = unsigned(c - 'a') + 10;
        } else {
            return false;
        }
        // A full overflow test: a wrapped product can come out larger than the old value.
        if (digit >= base || __builtin_mul_overflow(value, uint64_t(base), &value) ||
            __builtin_add_overflow(value, uint64_t(digit), &value)) {
            return false;
        }
    }
    *out = value;
    return true;
}

namespace {

template <typename Narrow>
bool parseNarrowUnsigned(Narrow* out, const char* text, unsigned long len, unsigned char base)
{
    uint64_t value;
    if (!parseToUnsigned(&value, text, len, base) || value > std::numeric_limits<Narrow>::max()) {
        return false;
    }
    *out = Narrow(value);
    return true;
}

template <typename Narrow> bool parseNarrowSigned(Narrow* out, const char* text, unsigned long len)
{
    int64_t value;
    if (!parseToSigned(&value, text, len) || value < std::numeric_limits<Narrow>::min() ||
        value > std::numeric_limits<Narrow>::max()) {
        return false;
    }
    *out = Narrow(value);
    return true;
}

template <typename Narrow>
bool parseFixedPoint(Narrow* out, const char* text, unsigned long len, unsigned char decimals)
{
    unsigned long point = 0;
    while (point < len && text[point] != '.') {
        ++point;
    }
    Narrow value;
    if (!parseToUnsigned(&value, text, point, 10)) {
        return false;
    }
    unsigned long next = point + 1;
    for (unsigned i = 0; i < decimals; ++i, ++next) {
        unsigned digit = 0;
        if (next < len) {
            char c = text[next];
            if (c < '0' || c > '9') {
                return false;
            }
            digit = unsigned(c - '0');
        }
        value = Narrow(value * 10u + digit);
    }
    *out = value;
    return true;
}

} // namespace

bool parseToUnsigned(uint32_t* out, const char* text, unsigned long len, unsigned char base)
{
    return parseNarrowUnsigned(out, text, len, base);
}

bool parseToUnsigned(uint16_t* out, const char* text, unsigned long len, unsigned char base)
{
    return parseNarrowUnsigned(out, text, len, base);
}

bool parseToUnsigned(uint8_t* out, const char* text, unsigned long len, unsigned char base)
{
    return parseNarrowUnsigned(out, text, len, base);
}

bool parseToSigned(int64_t* out, const char* text, unsigned long len)
{
    bool negative = len > 0 && text[0] == '-';
    unsigned long start = negative ? 1 : 0;
    if (negative && len == 1) {
        return false;
    }
    uint64_t magnitude;
    if (!parseToUnsigned(&magnitude, text + start, len - start, 10)) {
        return false;
    }
    // The most negative value has no positive counterpart.
    uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) {
        return false;
    }
    *out = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

bool parseToSigned(int32_t* out, const char* text, unsigned long len)
{
    return parseNarrowSigned(out, text, len);
}

bool parseToSigned(int16_t* out, const char* text, unsigned long len)
{
    return parseNarrowSigned(out, text, len);
}

bool parseToSigned(int8_t* out, const char* text, unsigned long len)
{
    return parseNarrowSigned(out, text, len);
}

bool parseToTimeT(long* out, const char* text, unsigned long len)
{
    uint64_t value;
    if (!parseToUnsigned(&value, text, len, 10)) {
        return false;
    }
    *out = long(value);
    return true;
}

bool parseToUnsignedFixedPoint(uint64_t* out, const char* text, unsigned long len,
                               unsigned char decimals)
{
    return parseFixedPoint(out, text, len, decimals);
}

bool parseToUnsignedFixedPoint(uint32_t* out, const char* text, unsigned long len,
                               unsigned char decimals)
{
    return parseFixedPoint(out, text, len, decimals);
}

bool parseToUnsignedFixedPoint(uint16_t* out, const char* text, unsigned long len,
                               unsigned char decimals)
{
    return parseFixedPoint(out, text, len, decimals);
}

bool parseToUnsignedFixedPoint(uint8_t* out, const char* text, unsigned long len,
                               unsigned char decimals)
{
    return parseFixedPoint(out, text, len, decimals);
}

namespace {

struct SeparatedNumbers
{
    unsigned* out;
    unsigned max;
    unsigned count;
    bool failed;
};

void takeNumber(void* user, const char* field, unsigned fieldLen, bool quoted, bool more)
{
    SeparatedNumbers* numbers = static_cast<SeparatedNumbers*>(user);
    if (numbers->failed) {
        return;
    }
    bool leadingZero = fieldLen > 1 && field[0] == '0';
    uint32_t value;
    if (quoted || fieldLen == 0 || fieldLen > 10 || leadingZero || numbers->count >= numbers->max ||
        !parseToUnsigned(&value, field, fieldLen, 10)) {
        numbers->failed = true;
        return;
    }
    numbers->out[numbers->count++] = value;
}

} // namespace

bool parseSeparatedNumbers(unsigned* out, unsigned max, const char* text, unsigned len,
                           char separator)
{
    if (len == 0) {
        return false;
    }
    SeparatedNumbers numbers = {out, max, 0, false};
    zv_string_separate(text, len, takeNumber, &numbers, separator, true);
    for (unsigned i = numbers.count; i < max; ++i) {
        out[i] = 0;
    }
    return !numbers.failed;
}
