// WAV (RIFF/WAVE) files for the media engine:
// - wav_file_parse: the header of a WAV file held in memory (16-bit PCM, mono or stereo);
// - wav_reader: plays a file in real time on the media clock, one 10 ms block per 10 ms, into
//   up to two audio outputs, optionally looping, with a volume;
// - wav_writer: records what reaches its audio input into a WAV file whose header is valid after
//   every frame (16-bit PCM or 32-bit float on the 16-bit scale);
// - wav_writer_free_write: records named streams into automatically named files, for
//   diagnostics.
//
// Reader: wav_reader_create(env, path, ...), connect its outputs, wav_reader_destroy after
// disconnecting them. Writer: wav_writer_create(path), connect a producer to its input,
// disconnect, wav_writer_destroy.
#pragma once

#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstdint>
#include <cstdio>

struct media_environment;
struct audioframe_resampler;

static const int WAV_READER_MAX_OUTPUTS = 2;

enum wav_file_error : uint32_t {
    WAV_FILE_ERROR_NONE = 0,
    WAV_FILE_ERROR_SHORT = 1,
    WAV_FILE_ERROR_NOT_RIFF = 2,
    WAV_FILE_ERROR_NOT_WAVE = 3,
    WAV_FILE_ERROR_COMPRESSION = 100,
    WAV_FILE_ERROR_SAMPLE_RATE = 101,
    WAV_FILE_ERROR_CHANNELS = 102,
    WAV_FILE_ERROR_BITS = 103,
    WAV_FILE_ERROR_NO_DATA = 104
};

struct wav_file_info
{
    uint16_t format_tag;
    uint16_t channels;
    uint16_t bits_per_sample;
    uint32_t sample_rate;
    uint32_t output_rate; // 0: play at the file's rate; otherwise the rate to resample to
    uint32_t data_length;
    bool valid;
    uint32_t error;
    const unsigned char* data; // points into the parsed buffer
};

typedef void (*wav_reader_progress_fn)(void* arg, unsigned ms, bool at_end);
// False stops playback for now.
typedef bool (*wav_reader_end_fn)(void* arg, bool at_end);

struct wav_reader
{
    media_environment* env;
    audioframe_context* afc;
    zv_buffer file;
    bool loop;
    wav_file_info info;
    uint32_t position;
    uint64_t played_us;
    uint64_t start_us;
    float volume;
    audio_output ao[WAV_READER_MAX_OUTPUTS];
    wav_reader_progress_fn progress;
    void* progress_arg;
    wav_reader_end_fn end;
    void* end_arg;
    float block_ms;
    audioframe_resampler* afr;
};

struct wav_writer
{
    FILE* f;
    audio_input ai;
    bool header_written;
    bool format_changed;
    uint32_t sample_rate;
    uint32_t channels;
    audio_sample_type sample_type;
    uint32_t data_bytes;
};

// Never reads outside buf[0, len); info is zeroed first and valid only with error 0.
void wav_file_parse(const unsigned char* buf, int len, wav_file_info* info);
// The block at byte position of the data (16-bit, the file's rate), owned by the caller; null at
// or past the end.
audioframe* wav_file_read_frame(audioframe_context* afc, wav_file_info* info, int block_ms,
                                unsigned position);

// Null when the file cannot be loaded or is not a WAV file we play. Callbacks run on the media
// clock's thread and may be null.
wav_reader* wav_reader_create(media_environment* env, const char* path,
                              wav_reader_progress_fn progress, void* progress_arg,
                              wav_reader_end_fn end, void* end_arg);
// Both outputs must be disconnected. Null is ignored.
void wav_reader_destroy(wav_reader* r);
audio_output* wav_reader_get_output(wav_reader* r, unsigned short index);
void wav_reader_set_loop(wav_reader* r, bool loop);
void wav_reader_adjust_volume(wav_reader* r, float gain);

// A null path makes a writer that refuses every frame.
wav_writer* wav_writer_create(const char* path);
audio_input* wav_writer_get_input(wav_writer* w);
// The input must be disconnected. Null is ignored.
void wav_writer_destroy(wav_writer* w);

// Appends frame to the file of (key, name, frame type, frame rate), made on first use and named
// by name itself (name_is_path) or "name_type_rate_counter_key.wav". Files stay open until the
// process ends.
void wav_writer_free_write(void* key, const char* name, audioframe* frame, bool name_is_path);
