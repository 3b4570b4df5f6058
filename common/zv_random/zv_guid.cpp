#include "common/zv_random/zv_guid.h"

#include <cstring>
#include <uuid/uuid.h>

#include "common/text_utils/zv_hex_digit.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

static_assert(sizeof(ZvGuid) == sizeof(uuid_t), "ZvGuid holds exactly one UUID");

void zv_guid_generate(ZvGuid* guid)
{
    uuid_generate(guid->bytes);
}

void zv_guid_clear(ZvGuid* guid)
{
    uuid_clear(guid->bytes);
}

bool zv_guids_equal(const ZvGuid* a, const ZvGuid* b)
{
    return uuid_compare(a->bytes, b->bytes) == 0;
}

bool zv_guid_null(const ZvGuid* guid)
{
    return uuid_is_null(guid->bytes) != 0;
}

bool zv_guid_from_string(ZvGuid* guid, const char* text, unsigned len)
{
    if (len > ZV_GUID_STRING_SIZE) {
        return false;
    }
    char terminated[ZV_GUID_STRING_SIZE];
    zv_string_copy(terminated, sizeof(terminated), text, len);
    return uuid_parse(terminated, guid->bytes) == 0;
}

bool zv_guid_from_string(ZvGuid* guid, const char* text)
{
    return uuid_parse(text, guid->bytes) == 0;
}

bool zv_guid_from_string(ZvGuid* guid, const CharArrayPointer& text)
{
    if (text.length > ZV_GUID_STRING_SIZE) {
        return false;
    }
    return zv_guid_from_string(guid, text.pointer, unsigned(text.length));
}

void zv_guid_to_string_real(char* buf, unsigned cap, const ZvGuid* guid, const char* bufferName,
                            const char* file, unsigned line)
{
    if (cap < ZV_GUID_STRING_SIZE) {
        zv_printf("guid_to_string, buffer too short \"%s\" length %u, %s:%u\n", bufferName, cap,
                  file, line);
        return;
    }
    uuid_unparse_lower(guid->bytes, buf);
}

unsigned zv_guid_to_numeric(const ZvGuid* guid)
{
    // The digits of the text form are the nibbles of the bytes, high nibble first.
    unsigned result = 0;
    for (unsigned digit = 0; digit < 32; ++digit) {
        unsigned char byte = guid->bytes[digit / 2];
        unsigned value = digit % 2 == 0 ? byte >> 4 : byte & 0xF;
        result ^= value << (4 * (digit % 8));
    }
    return result;
}

unsigned zv_guid_hash(const ZvGuid* guid)
{
    // FNV-1a, 32-bit parameters.
    unsigned hash = 0x811C9DC5u;
    for (unsigned char byte : guid->bytes) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

bool write_byte_array_as_guid_string(char* out, unsigned cap, const unsigned char* b, unsigned n)
{
    if (n != 16) {
        return false;
    }
    zv_sprintf(out, cap, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
               b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
               b[13], b[14], b[15]);
    return true;
}

int write_guid_string_as_byte_array(unsigned char* out, unsigned cap, const char* text)
{
    if (cap < 16) {
        return -1;
    }
    unsigned count = 0;
    unsigned dashes = 0;
    for (const char* p = text; *p != '\0';) {
        if (*p == '-') {
            // Dashes stand only between the groups of 4, 2, 2, 2 and 6 bytes.
            bool expected = (dashes == 0 && count == 4) || (dashes == 1 && count == 6) ||
                            (dashes == 2 && count == 8) || (dashes == 3 && count == 10);
            if (!expected) {
                return -1;
            }
            ++dashes;
            ++p;
            continue;
        }
        if (count == 16) {
            return -1;
        }
        bool dashDue = (dashes == 0 && count == 4) || (dashes == 1 && count == 6) ||
                       (dashes == 2 && count == 8) || (dashes == 3 && count == 10);
        if (dashDue) {
            return -1;
        }
        int high = zv_hex_digit_value(p[0]);
        int low = high < 0 ? -1 : zv_hex_digit_value(p[1]);
        if (low < 0) {
            return -1;
        }
        out[count++] = (unsigned char)(high << 4 | low);
        p += 2;
    }
    return int(count);
}
