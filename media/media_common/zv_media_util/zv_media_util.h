// Small services shared by the whole media engine: a replaceable microsecond clock, file
// opening, a private pseudo-random generator, bounded text appending, a block hash for change
// detection, number parsing, packed parameter strings ("name=value;..."), argument lists of
// stand-alone media programs, block dumps and the parser of the media framework's status report.
// They stand below the media environment; the media heap and whole-file loading, which take
// their blocks from the default environment, are in media_environment/media_heap.h.
//
// Every function may be called from any thread. The process-wide random state and the help
// scan are not synchronised beyond being tear-free: callers accept the races. Set the
// microsecond clock function before media threads start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------------------------
// Clocks (independent of media_clock).

// Replaces the time source of the three clocks below; null restores the host's clock.
void zv_set_microsecond_clock_fn(unsigned long long (*fn)());
unsigned long long zv_microsecond_clock();
unsigned long long zv_millisecond_clock();
unsigned long long zv_90khz_clock();

// ---------------------------------------------------------------------------------------------
// Files

// Opens path for binary reading; when that fails and the path is "name.ext", opens the file of
// that name shipped beside the executable. Prints "Could not open file ..." and returns null on
// failure. The caller closes the file.
FILE* zv_open_file_for_reading(const char* path);

// ---------------------------------------------------------------------------------------------
// Random numbers: Marsaglia's multiply-with-carry pair. A state stuck at a fixed point (such as
// {0, 0}) reseeds itself from the native clock.

struct zv_rand_state
{
    uint32_t z;
    uint32_t w;
};

void zv_rand_state_init(zv_rand_state* state, unsigned z, unsigned w);
void zv_rand_state_destroy(zv_rand_state* state);
unsigned zv_rand(zv_rand_state* state);
// The process-wide state, which starts at {0, 0}.
unsigned zv_rand();

// ---------------------------------------------------------------------------------------------
// Text and numbers

// Formats (house formatter) into at most size bytes; returns the smaller of size and the
// formatted length, so that appends adding the results to their position stop cleanly at the
// end of the buffer.
unsigned zv_text_append(char* out, unsigned size, const char* format, ...);
// Change detection hash over length bytes at p, which must be 4-byte aligned.
unsigned zv_media_util_block_hash(unsigned char* p, int length);
// Up to 8 hexadecimal digits, stopping at the first other character; null gives 0.
unsigned zv_media_util_atoh(const char* text);
// "0x..." (longer than 2 characters) as hexadecimal, anything else as decimal.
unsigned zv_media_util_parse_unsigned(const char* text);

// ---------------------------------------------------------------------------------------------
// Packed parameter strings: the first occurrence of name anywhere in packed (plain substring
// search) must be followed by "="; at most 31 characters up to ";" are converted with atoi.
// False, with *out unchanged, when the name is missing or not followed by "=".

bool parse_packed_parameter_string_int(const char* packed, const char* name, int* out);
bool parse_packed_parameter_string_bool(const char* packed, const char* name, bool* out);
bool parse_packed_parameter_string_s16(const char* packed, const char* name, short* out);

// ---------------------------------------------------------------------------------------------
// Argument lists of stand-alone media programs ("name=value" arguments).

// True when an argument is "help", "-help" or "--help" (the arguments are scanned only on the
// first call of the process).
bool zv_media_util_get_help(int argc, const char** argv);
// In help mode each getter also prints a line naming the parameter and its description.
// "name=0x.." (hexadecimal) or "name=.." (decimal); the default when none converts.
void zv_media_util_get_int_parameter(int argc, const char** argv, const char* name, int* value,
                                     int default_value, const char* description);
void zv_media_util_get_float_parameter(int argc, const char** argv, const char* name, float* value,
                                       float default_value, const char* description);
// *value becomes a copy on the plain heap (owned by the caller, free) of the argument's value or
// of the default; null when the default is null and no argument matches.
void zv_media_util_get_string_parameter(int argc, const char** argv, const char* name,
                                        const char** value, const char* default_value,
                                        const char* description);

// ---------------------------------------------------------------------------------------------
// Debug output on standard output.

void dump_block_u8(const char* title, unsigned char* p, int stride, int width, int height);
// The stride counts values.
void dump_block_s16(const char* title, short* p, int stride, int width, int height);

// ---------------------------------------------------------------------------------------------
// Stand-alone media programs.

// True once zv_media_app_init (media/media_framework/zv_media_app_init.h) has run.
bool zv_is_media_app();

// ---------------------------------------------------------------------------------------------
// The media framework's status report.

struct mf_parsed_report
{
    int32_t objects;
    int32_t rtp_packets_in_use;
    int32_t max_rtp_packets_in_use;
    int32_t audio_frames_in_use;
    int32_t max_audio_frames_in_use;
    int32_t video_surfaces_in_use;
    int32_t max_video_surfaces_in_use;
    int32_t gpu_video_surfaces_in_use;
    int32_t max_gpu_video_surfaces_in_use;
};

// Texts longer than 4096 characters are ignored (the report keeps its values); otherwise the
// report is zeroed and each line starting with a known counter name sets its field (later lines
// win).
void parse_mf_status_report(char* text, mf_parsed_report* report);
