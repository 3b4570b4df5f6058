// ZvGuid: the 16-byte identifier of servers, conferences, calls, meetrooms and participants,
// made, compared and converted by thin functions over the system UUID library. Its text form is
// 36 lower-case hexadecimal characters in groups of 8-4-4-4-12 (printed by the formatter with %G);
// buffers for it hold ZV_GUID_STRING_SIZE bytes with the terminator.
#pragma once

struct ZvGuid
{
    // The UUID bytes in the order they appear in the text form.
    unsigned char bytes[16];
};

// A counted text, as handed over by the XML readers.
struct CharArrayPointer
{
    unsigned long length;
    const char* pointer;
};

enum { ZV_GUID_STRING_LENGTH = 36, ZV_GUID_STRING_SIZE = 37 };

void zv_guid_generate(ZvGuid* guid);
// The null GUID: 16 zero bytes.
void zv_guid_clear(ZvGuid* guid);
bool zv_guids_equal(const ZvGuid* a, const ZvGuid* b);
bool zv_guid_null(const ZvGuid* guid);

// Parses the text form (hexadecimal digits of either case). The counted forms read at most len
// bytes and refuse a len above 37. On failure the GUID is unspecified.
bool zv_guid_from_string(ZvGuid* guid, const char* text, unsigned len);
bool zv_guid_from_string(ZvGuid* guid, const char* text);
bool zv_guid_from_string(ZvGuid* guid, const CharArrayPointer& text);

// Writes the 36-character form and a terminator when cap is at least 37; otherwise writes nothing
// and prints a warning naming the caller's buffer, file and line. Use zv_guid_to_string.
void zv_guid_to_string_real(char* buf, unsigned cap, const ZvGuid* guid, const char* bufferName,
                            const char* file, unsigned line);
#define zv_guid_to_string(buffer, guid)                                                            \
    zv_guid_to_string_real(buffer, sizeof(buffer), guid, #buffer, __FILE__, __LINE__)

// Folds the 32 hexadecimal digits of the text form into 32 bits.
unsigned zv_guid_to_numeric(const ZvGuid* guid);
// 32-bit FNV-1a over the 16 bytes, for hash tables.
unsigned zv_guid_hash(const ZvGuid* guid);

// Writes 16 bytes in the text form; false unless n is 16.
bool write_byte_array_as_guid_string(char* out, unsigned cap, const unsigned char* bytes,
                                     unsigned n);
// Reads the text form of a terminated text into bytes; returns the number of bytes (16 for a
// whole GUID) or -1 for a malformed text or a cap below 16.
int write_guid_string_as_byte_array(unsigned char* out, unsigned cap, const char* text);
