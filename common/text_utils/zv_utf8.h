// UTF-8 helpers over counted byte strings: decoding to code points, counting, upper-casing the
// ASCII letters in place of position, and checking buffers cut at arbitrary points.
//
// Status words: bit value 1 (ZV_UTF8_OUTPUT_FULL) means the output was full; bit value 2
// (ZV_UTF8_INVALID) means the input held an invalid or truncated sequence. Lead bytes: below
// 0x7F one byte, 110xxxxx two, 1110xxxx three, 11110xxx four; anything else (0x7F and stray
// continuation bytes included) is invalid. No function reads past len.
#pragma once

enum {
    ZV_UTF8_OUTPUT_FULL = 1,
    ZV_UTF8_INVALID = 2,
};

// Bytes below 0x80 as code points, other bytes skipped (ZV_UTF8_INVALID); a NUL is stored and
// ends. Returns the code points stored.
unsigned zv_ascii_to_utf32(unsigned* dst, unsigned count, const char* src, unsigned len,
                           unsigned* status);
// Invalid and interrupted sequences are dropped (ZV_UTF8_INVALID); a NUL is stored and ends.
unsigned zv_utf8_to_utf32(unsigned* dst, unsigned count, const unsigned char* src, unsigned len,
                          unsigned* status);
// Characters counted by their lead bytes; stops at an invalid lead byte.
unsigned zv_utf8_string_length(const unsigned char* src, unsigned len, unsigned* status);
// The byte length of the character at pos, copied into dst when it fits.
unsigned zv_get_utf8_character(unsigned char* dst, unsigned cap, const unsigned char* src,
                               unsigned len, unsigned pos, unsigned* status);
// ASCII letters upper-cased, other characters copied unchanged; returns the bytes written.
unsigned zv_utf8_to_upper(unsigned char* dst, unsigned cap, const unsigned char* src, unsigned len,
                          unsigned* status);
// 1 to 4 for the lead byte at p; 0xFFFFFFFF for an invalid lead byte or available 0.
unsigned zv_utf8_length(const unsigned char* p, unsigned available);
// For a buffer cut out of a stream: *head is the number of continuation bytes at its start and
// *tail the bytes of an incomplete character at its end. False when more than 3 continuation
// bytes lead, when nothing else is there, or when the last lead byte is invalid.
bool zv_utf8_buffer_analyse(unsigned* head, unsigned* tail, const unsigned char* buf,
                            unsigned count);
// False at a byte below 0x20, a stray continuation byte, a bad lead byte or an unfinished
// sequence; *validLength (optional) is the length up to the end of the last complete character.
bool zv_utf8_validate(const unsigned char* src, unsigned long len, unsigned* validLength);
