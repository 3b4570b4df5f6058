// Number parsers over counted text: the text is exactly len bytes (not terminated), holds no
// white space, no prefix and no sign other than the leading '-' of the signed forms. Every
// parser returns false for bad text or a value out of range and then leaves its output alone.
#pragma once

#include <cstdint>

// Digits below base; above base 10 the letters from 'A' (either case). Empty text gives 0.
bool parseToUnsigned(uint64_t* out, const char* text, unsigned long len, unsigned char base);
bool parseToUnsigned(uint32_t* out, const char* text, unsigned long len, unsigned char base);
bool parseToUnsigned(uint16_t* out, const char* text, unsigned long len, unsigned char base);
bool parseToUnsigned(uint8_t* out, const char* text, unsigned long len, unsigned char base);

// Decimal with an optional leading '-'.
bool parseToSigned(int64_t* out, const char* text, unsigned long len);
bool parseToSigned(int32_t* out, const char* text, unsigned long len);
bool parseToSigned(int16_t* out, const char* text, unsigned long len);
bool parseToSigned(int8_t* out, const char* text, unsigned long len);

// Seconds as unsigned decimal.
bool parseToTimeT(long* out, const char* text, unsigned long len);

// "12.5" with 3 decimals gives 12500: the integer part must fit the output; missing fraction
// digits count as 0 and further ones are ignored. The scaling itself is not range checked: the
// narrow forms keep the result modulo their width.
bool parseToUnsignedFixedPoint(uint64_t* out, const char* text, unsigned long len,
                               unsigned char decimals);
bool parseToUnsignedFixedPoint(uint32_t* out, const char* text, unsigned long len,
                               unsigned char decimals);
bool parseToUnsignedFixedPoint(uint16_t* out, const char* text, unsigned long len,
                               unsigned char decimals);
bool parseToUnsignedFixedPoint(uint8_t* out, const char* text, unsigned long len,
                               unsigned char decimals);

// "1,22,333" into out[0..max): decimal numbers below 2^32 without leading zeros, at most max of
// them; the entries after the last number are set to 0. False for an empty text or any bad field.
bool parseSeparatedNumbers(unsigned* out, unsigned max, const char* text, unsigned len,
                           char separator);
