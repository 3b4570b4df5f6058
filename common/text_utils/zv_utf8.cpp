#include "common/text_utils/zv_utf8.h"

#include <cctype>

namespace {

const unsigned INVALID_LENGTH = 0xFFFFFFFFu;

inline unsigned leadLength(unsigned char c)
{
    if (c < 0x7F) {
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        return 2;
    }
    if ((c & 0xF0) == 0xE0) {
        return 3;
    }
    if ((c & 0xF8) == 0xF0) {
        return 4;
    }
    return INVALID_LENGTH;
}

inline bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

unsigned zv_utf8_length(const unsigned char* p, unsigned available)
{
    if (available == 0) {
        return INVALID_LENGTH;
    }
    return leadLength(*p);
}

unsigned zv_ascii_to_utf32(unsigned* dst, unsigned count, const char* src, unsigned len,
                           unsigned* status)
{
    *status = 0;
    unsigned stored = 0;
    for (unsigned i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        if (c >= 0x80) {
            *status |= ZV_UTF8_INVALID;
            continue;
        }
        if (stored == count) {
            *status |= ZV_UTF8_OUTPUT_FULL;
            break;
        }
        dst[stored++] = c;
        if (c == 0) {
            break;
        }
    }
    return stored;
}

unsigned zv_utf8_to_utf32(unsigned* dst, unsigned count, const unsigned char* src, unsigned len,
                          unsigned* status)
{
    *status = 0;
    unsigned stored = 0;
    unsigned i = 0;
    while (i < len) {
        unsigned length = leadLength(src[i]);
        if (length == INVALID_LENGTH) {
            *status |= ZV_UTF8_INVALID;
            ++i;
            continue;
        }
        if (length > len - i) {
            *status |= ZV_UTF8_INVALID;
            break;
        }
        unsigned codePoint = length == 1 ? src[i] : src[i] & (0x7Fu >> length);
        unsigned taken = 1;
        while (taken < length && isContinuation(src[i + taken])) {
            codePoint = codePoint << 6 | (src[i + taken] & 0x3F);
            ++taken;
        }
        if (taken < length) {
            // Interrupted: drop the character and read the interrupting byte afresh.
            *status |= ZV_UTF8_INVALID;
            i += taken;
            continue;
        }
        if (stored == count) {
            *status |= ZV_UTF8_OUTPUT_FULL;
            break;
        }
        dst[stored++] = codePoint;
        i += length;
        if (codePoint == 0) {
            break;
        }
    }
    return stored;
}

unsigned zv_utf8_string_length(const unsigned char* src, unsigned len, unsigned* status)
{
    *status = 0;
    unsigned characters = 0;
    unsigned i = 0;
    while (i < len) {
        unsigned length = leadLength(src[i]);
        if (length == INVALID_LENGTH) {
            *status |= ZV_UTF8_INVALID;
            break;
        }
        ++characters;
        if (length > len - i) {
            *status |= ZV_UTF8_INVALID;
            break;
        }
        i += length;
    }
    return characters;
}

unsigned zv_get_utf8_character(unsigned char* dst, unsigned cap, const unsigned char* src,
                               unsigned len, unsigned pos, unsigned* status)
{
    *status = 0;
    if (pos >= len) {
        *status |= ZV_UTF8_INVALID;
        return 0;
    }
    unsigned length = leadLength(src[pos]);
    if (length == INVALID_LENGTH) {
        *status |= ZV_UTF8_INVALID;
        return 0;
    }
    if (length > len - pos) {
        // Nothing is copied: the character's bytes are not all there.
        *status |= ZV_UTF8_INVALID;
        return length;
    }
    if (length > cap) {
        *status |= ZV_UTF8_OUTPUT_FULL;
        return length;
    }
    for (unsigned i = 0; i < length; ++i) {
        dst[i] = src[pos + i];
    }
    return length;
}

unsigned zv_utf8_to_upper(unsigned char* dst, unsigned cap, const unsigned char* src, unsigned len,
                          unsigned* status)
{
    *status = 0;
    unsigned i = 0;
    while (i < len) {
        unsigned length = leadLength(src[i]);
        if (length == INVALID_LENGTH || length > len - i) {
            *status |= ZV_UTF8_INVALID;
            break;
        }
        if (length > cap - i) {
            *status |= ZV_UTF8_OUTPUT_FULL;
            break;
        }
        if (length == 1) {
            dst[i] = static_cast<unsigned char>(toupper(src[i]));
        } else {
            for (unsigned k = 0; k < length; ++k) {
                dst[i + k] = src[i + k];
            }
        }
        i += length;
    }
    return i;
}

bool zv_utf8_buffer_analyse(unsigned* head, unsigned* tail, const unsigned char* buf,
                            unsigned count)
{
    unsigned leading = 0;
    while (leading < count && leading < 4 && isContinuation(buf[leading])) {
        ++leading;
    }
    if (leading > 3 || leading == count) {
        return false;
    }
    // The last lead byte stands at most 3 bytes before the end.
    unsigned last = count - 1;
    while (last > leading && isContinuation(buf[last]) && count - last < 4) {
        --last;
    }
    unsigned length = leadLength(buf[last]);
    if (length == INVALID_LENGTH) {
        return false;
    }
    unsigned present = count - last;
    if (head) {
        *head = leading;
    }
    if (tail) {
        *tail = present < length ? present : 0;
    }
    return true;
}

bool zv_utf8_validate(const unsigned char* src, unsigned long len, unsigned* validLength)
{
    unsigned long i = 0;
    bool ok = true;
    while (i < len) {
        unsigned char c = src[i];
        unsigned length = c < 0x20 ? INVALID_LENGTH : leadLength(c);
        if (length == INVALID_LENGTH || length > len - i) {
            ok = false;
            break;
        }
        unsigned k = 1;
        while (k < length && isContinuation(src[i + k])) {
            ++k;
        }
        if (k < length) {
            ok = false;
            break;
        }
        i += length;
    }
    if (validLength) {
        *validLength = unsigned(i);
    }
    return ok;
}
