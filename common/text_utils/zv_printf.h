// The house formatter: a printf-like formatter that hands each piece of output to a sink.
//
// Conversions: d i u x X c s p f, plus %I (const IpAddress*), %G (const ZvGuid*) and the
// explicit length modifier L<bits> ("%L64u", "%L8u"); flags - 0 # (and + and blank, ignored);
// width and precision as digits or '*'. There are no 'l', 'h' or 'z' modifiers: 64-bit values
// take "L64". A precision cuts every conversion but f (%.2u of 12345 gives "12") and the pad goes
// before a sign (%05d of -42 gives "00-42"). A conversion the formatter does not know ends the
// output. Nothing is allocated; pieces are not terminated.
//
// Use zv_printf for console lines, zv_sprintf for a bounded char buffer, and TextWriter /
// TextBuffer<char> (text_writer.h) for messages built piece by piece.
#pragma once

#include <cstdarg>

// Receives one piece of output (not terminated, possibly one character). The result is ignored.
typedef bool (*ZvPrintfSink)(void* user, const char* text, unsigned length);

// Formats into the sink; returns the number of characters handed to it.
unsigned zv_vprintf(ZvPrintfSink sink, void* user, const char* format, va_list args);

// Standard output.
unsigned zv_printf(const char* format, ...);
unsigned zv_vaprintf(const char* format, va_list args);
// The given FILE*.
unsigned zv_fprintf(void* file, const char* format, ...);
unsigned zv_vfprintf(void* file, const char* format, va_list args);
// At most size - 1 characters, always terminated when size is not 0. Returns the number of
// characters formatted, which exceeds the stored length when the text was cut.
unsigned zv_sprintf(char* out, unsigned size, const char* format, ...);
unsigned zv_vsprintf(char* out, unsigned size, const char* format, va_list args);
