#include "common/text_utils/zv_printf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/ip_address/ip_address.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_random/zv_guid.h"

namespace {

// The conversion state, rebuilt for every conversion.
struct Conversion
{
    bool leftJustify;
    bool alternate;
    bool hasWidth;
    bool hasPrecision;
    unsigned width;
    unsigned precision;
    unsigned bits;
    char pad;
};

const char digitPairs[] = "00010203040506070809"
                          "10111213141516171819"
                          "20212223242526272829"
                          "30313233343536373839"
                          "40414243444546474849"
                          "50515253545556575859"
                          "60616263646566676869"
                          "70717273747576777879"
                          "80818283848586878889"
                          "90919293949596979899";

// Writes value in decimal so that it ends just before `end`; returns the first character.
template <typename Unsigned> char* decimalBackwards(char* end, Unsigned value)
{
    while (value >= 100) {
        unsigned pair = unsigned(value % 100) * 2;
        value /= 100;
        end -= 2;
        end[0] = digitPairs[pair];
        end[1] = digitPairs[pair + 1];
    }
    if (value >= 10) {
        unsigned pair = unsigned(value) * 2;
        end -= 2;
        end[0] = digitPairs[pair];
        end[1] = digitPairs[pair + 1];
    } else {
        *--end = char('0' + value);
    }
    return end;
}

char* hexBackwards(char* end, uint64_t value, const char* digits)
{
    do {
        *--end = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return end;
}

const char lowerHex[] = "0123456789abcdef";
const char upperHex[] = "0123456789ABCDEF";

// Fixed point: the magnitude scaled by 10^precision, rounded half up, digits produced from the
// least significant end. Values whose scaled magnitude does not fit 64 bits (and infinities and
// NaN) go to the C library, which prints them exactly.
unsigned fixedPoint(char* buf, unsigned size, char** start, double value, unsigned precision)
{
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    bool negative = value < 0;
    double magnitude = negative ? -value : value;
    double scaled = precision < 20 ? magnitude * powers[precision] + 0.5 : 0;
    if (precision >= 20 || !(scaled < 18446744073709551616.0)) {
        int n = snprintf(buf, size, "%.*f", int(precision), value);
        *start = buf;
        return n < 0 ? 0 : (unsigned(n) < size ? unsigned(n) : size - 1);
    }
    uint64_t digits = uint64_t(scaled);
    char* end = buf + size;
    char* p = end;
    for (unsigned i = 0; i < precision; ++i) {
        *--p = char('0' + digits % 10);
        digits /= 10;
    }
    if (precision > 0) {
        *--p = '.';
    }
    p = decimalBackwards(p, digits);
    if (negative) {
        *--p = '-';
    }
    *start = p;
    return unsigned(end - p);
}

// Hands one converted field to the sink with its padding; returns the characters written.
inline unsigned emitField(ZvPrintfSink sink, void* user, const Conversion& conv, const char* text,
                          unsigned length, bool cut)
{
    if (cut && conv.hasPrecision && length > conv.precision) {
        length = conv.precision;
    }
    unsigned fill = conv.hasWidth && conv.width > length ? conv.width - length : 0;
    if (!conv.leftJustify) {
        for (unsigned i = 0; i < fill; ++i) {
            sink(user, &conv.pad, 1);
        }
    }
    if (length > 0) {
        sink(user, text, length);
    }
    if (conv.leftJustify) {
        for (unsigned i = 0; i < fill; ++i) {
            sink(user, &conv.pad, 1);
        }
    }
    return length + fill;
}

// Reads decimal digits at *p (or '*' taking an int argument); false when none are there.
inline bool readNumber(const char** p, unsigned* out, va_list* args)
{
    const char* q = *p;
    if (*q == '*') {
        *out = unsigned(va_arg(*args, int));
        *p = q + 1;
        return true;
    }
    if (*q < '0' || *q > '9') {
        return false;
    }
    unsigned value = 0;
    while (*q >= '0' && *q <= '9') {
        value = value * 10 + unsigned(*q - '0');
        ++q;
    }
    *out = value;
    *p = q;
    return true;
}

} // namespace

unsigned zv_vprintf(ZvPrintfSink sink, void* user, const char* format, va_list argsIn)
{
    va_list args;
    va_copy(args, argsIn);
    unsigned total = 0;
    const char* p = format;
    // Big enough for a 64-bit number, an IPv6 address in brackets and a GUID.
    char buf[64];
    char* const bufEnd = buf + sizeof(buf);
    for (;;) {
        const char* run = p;
        p = strchrnul(p, '%');
        if (p != run) {
            sink(user, run, unsigned(p - run));
            total += unsigned(p - run);
        }
        if (p[0] == '\0' || p[1] == '\0') {
            break;
        }
        ++p;
        if (*p == '%') {
            sink(user, "%", 1);
            ++total;
            ++p;
            continue;
        }

        Conversion conv = {false, false, false, false, 0, 0, 0, ' '};
        for (;; ++p) {
            if (*p == '-') {
                conv.leftJustify = true;
            } else if (*p == '0') {
                conv.pad = '0';
            } else if (*p == '#') {
                conv.alternate = true;
            } else if (*p != '+' && *p != ' ') {
                break;
            }
        }
        conv.hasWidth = readNumber(&p, &conv.width, &args);
        if (*p == '.') {
            ++p;
            conv.hasPrecision = readNumber(&p, &conv.precision, &args);
        }
        if (*p == 'L') {
            ++p;
            if (*p < '0' || *p > '9') {
                break;
            }
            readNumber(&p, &conv.bits, &args);
        }

        char kind = *p++;
        const char* text = nullptr;
        unsigned length = 0;
        switch (kind) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            if (conv.bits != 0 && conv.bits != 8 && conv.bits != 16 && conv.bits != 32 &&
                conv.bits != 64) {
                continue;
            }
            char* start;
            if (kind == 'd' || kind == 'i') {
                if (conv.bits == 64) {
                    int64_t value = va_arg(args, int64_t);
                    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
                    start = decimalBackwards(bufEnd, magnitude);
                    if (value < 0) {
                        *--start = '-';
                    }
                } else {
                    int value = va_arg(args, int);
                    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
                    start = decimalBackwards(bufEnd, magnitude);
                    if (value < 0) {
                        *--start = '-';
                    }
                }
            } else {
                uint64_t value =
                    conv.bits == 64 ? va_arg(args, uint64_t) : uint64_t(va_arg(args, unsigned));
                if (kind == 'u') {
                    start = conv.bits == 64 ? decimalBackwards(bufEnd, value)
                                            : decimalBackwards(bufEnd, uint32_t(value));
                } else {
                    start = hexBackwards(bufEnd, value, kind == 'x' ? lowerHex : upperHex);
                }
            }
            text = start;
            length = unsigned(bufEnd - start);
            break;
        }
        case 'c': {
            char c = char(va_arg(args, int));
            sink(user, &c, 1);
            ++total;
            continue;
        }
        case 's': {
            text = va_arg(args, const char*);
            if (text == nullptr) {
                text = "(null)";
            }
            // With a precision the string need not be terminated within it.
            length = unsigned(conv.hasPrecision ? strnlen(text, conv.precision) : strlen(text));
            break;
        }
        case 'p': {
            uint64_t value = uint64_t(uintptr_t(va_arg(args, void*)));
            text = hexBackwards(bufEnd, value, upperHex);
            length = unsigned(bufEnd - text);
            break;
        }
        case 'f': {
            double value = va_arg(args, double);
            char fixed[400];
            char* start;
            length = fixedPoint(fixed, sizeof(fixed), &start, value,
                                conv.hasPrecision ? conv.precision : 6);
            total += emitField(sink, user, conv, start, length, false);
            continue;
        }
        case 'I': {
            const IpAddress* address = va_arg(args, const IpAddress*);
            if (address == nullptr) {
                text = "(null)";
                length = 6;
                break;
            }
            bool brackets = conv.alternate && address->type == IpAddress::IP_ADDRESS_V6;
            length = unsigned(ipAddressToString(buf + 1, sizeof(buf) - 2, address));
            text = buf + 1;
            if (brackets) {
                buf[0] = '[';
                buf[length + 1] = ']';
                text = buf;
                length += 2;
            }
            break;
        }
        case 'G': {
            const ZvGuid* guid = va_arg(args, const ZvGuid*);
            if (guid == nullptr) {
                text = "(null)";
                length = 6;
                break;
            }
            zv_guid_to_string_real(buf, ZV_GUID_STRING_SIZE, guid, "guid_buffer", __FILE__,
                                   __LINE__);
            text = buf;
            length = ZV_GUID_STRING_LENGTH;
            break;
        }
        default:
            // An unknown conversion ends the output.
            va_end(args);
            return total;
        }
        total += emitField(sink, user, conv, text, length, true);
    }
    va_end(args);
    return total;
}

namespace {

bool fileSink(void* user, const char* text, unsigned length)
{
    return fwrite(text, 1, length, static_cast<FILE*>(user)) == length;
}

struct BoundedOutput
{
    char* out;
    unsigned size;
    unsigned stored;
};

bool boundedSink(void* user, const char* text, unsigned length)
{
    BoundedOutput* output = static_cast<BoundedOutput*>(user);
    output->stored +=
        zv_string_copy(output->out + output->stored, output->size - output->stored, text, length);
    return true;
}

} // namespace

unsigned zv_vaprintf(const char* format, va_list args)
{
    return zv_vprintf(fileSink, stdout, format, args);
}

unsigned zv_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    unsigned count = zv_vprintf(fileSink, stdout, format, args);
    va_end(args);
    return count;
}

unsigned zv_vfprintf(void* file, const char* format, va_list args)
{
    return zv_vprintf(fileSink, file, format, args);
}

unsigned zv_fprintf(void* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    unsigned count = zv_vprintf(fileSink, file, format, args);
    va_end(args);
    return count;
}

unsigned zv_vsprintf(char* out, unsigned size, const char* format, va_list args)
{
    // Terminated from the start, so that an empty result is a terminated string too.
    if (size > 0) {
        out[0] = '\0';
    }
    BoundedOutput output = {out, size, 0};
    return zv_vprintf(boundedSink, &output, format, args);
}

unsigned zv_sprintf(char* out, unsigned size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    unsigned count = zv_vsprintf(out, size, format, args);
    va_end(args);
    return count;
}
