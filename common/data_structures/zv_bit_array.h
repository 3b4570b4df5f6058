// A fixed-length set of bits over a byte array that the caller owns (the socket layer keeps
// its table of UDP ports in use in one). Bit i is bit (i mod 8), counted from the least
// significant bit, of byte i / 8.
//
// How to use:
// 1. unsigned char bits[(N + 7) / 8]; zv_bit_array_t ba; zv_bit_array_init(&ba, bits, N);
// 2. zv_bit_array_set / clear / check ... An index at or beyond N is reported on standard
//    output and ignored: nothing outside the caller's array is ever touched.
// No lock: one thread at a time (the owner guards it).
#pragma once

class TextWriter;

struct zv_bit_array_t
{
    unsigned char* data; // (num_bits + 7) / 8 bytes, not owned
    unsigned num_bits;   // never 0
};

// Stores the array and clears all its bytes. numBits 0 ends the process.
void zv_bit_array_init(zv_bit_array_t* ba, unsigned char* data, unsigned numBits);
void zv_bit_array_clear_all(zv_bit_array_t* ba);
unsigned zv_bit_array_get_num_bits(const zv_bit_array_t* ba);

void zv_bit_array_set(zv_bit_array_t* ba, unsigned i);
void zv_bit_array_clear(zv_bit_array_t* ba, unsigned i);
bool zv_bit_array_check(const zv_bit_array_t* ba, unsigned i);
// Returns bit i and clears it.
bool zv_bit_array_check_and_clear(zv_bit_array_t* ba, unsigned i);

// Whether any bit is set (the spare bits of the last byte are not looked at).
bool zv_bit_array_check_any(const zv_bit_array_t* ba);
// Whether any bit of first ... min(last, num_bits - 1) is set; false for an empty range.
bool zv_bit_array_check_any(const zv_bit_array_t* ba, unsigned first, unsigned last);
// Clears bits first ... min(last, num_bits - 1).
void zv_bit_array_clear_any(zv_bit_array_t* ba, unsigned first, unsigned last);

// Every bit as 0 or 1, bit 0 first: on standard output with a line feed, or into a writer
// without one.
void zv_bit_array_print_bits(const zv_bit_array_t* ba);
void zv_bit_array_print_bits(TextWriter* writer, const zv_bit_array_t* ba);
