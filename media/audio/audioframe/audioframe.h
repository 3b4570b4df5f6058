// audioframe: the one unit of audio that moves through the media engine. A frame is a
// reference-counted block of interleaved samples of one audio_sample_type with a metadata block
// (rate, duration, energy, frame type, RTP and NTP timing), followed in memory by a guard word.
// Float samples use the 16-bit scale: full scale is +-32768, not 1.0.
//
// 1. audioframe_init(allocator, name) once per engine (the media environment holds one); a null
//    context in audioframe_create means the process-wide default context.
// 2. audioframe_create* returns a frame with one reference, owned by the caller. Fill it, then
//    hand it on: from then on nobody writes its samples (audioframe_accumulate on a frame the
//    caller alone holds is the one exception).
// 3. audioframe_reference for every further holder; audioframe_destroy drops one reference and
//    returns the block when the last one goes.
// Frames may move between threads; the reference count and the context's live count are atomic.
// Broken invariants (bad types, mismatched frames, corrupt headers, reference-count faults) end
// the process: they are the engine's own mistakes, never outside input.
#pragma once

#include "media/media_common/media_environment/audioframe_context.h"

#include <cstdint>

enum audio_sample_type : int32_t {
    AS_INVALID = 0,
    AS_S16 = 1,
    AS_FLOAT = 2,
    AS_S16_STEREO = 3,
    AS_FLOAT_STEREO = 4,
    AS_S16_LCR = 5,
    AS_FLOAT_LCR = 6,
    AS_S16_LCRA = 7,
    AS_FLOAT_LCRA = 8,
    AS_ENCODED = 9
};

static const int AUDIO_SAMPLE_TYPE_COUNT = 10;

// Indexed by audio_sample_type; entry 0 (invalid) is 0.
extern const int audio_sample_size_bytes_array[AUDIO_SAMPLE_TYPE_COUNT];
extern const int audio_sample_num_channels_array[AUDIO_SAMPLE_TYPE_COUNT];
extern const bool audio_sample_is_float_type_array[AUDIO_SAMPLE_TYPE_COUNT];
extern const bool audio_sample_is_s16_type_array[AUDIO_SAMPLE_TYPE_COUNT];
extern const audio_sample_type s16_version_of_sample_type[AUDIO_SAMPLE_TYPE_COUNT];
extern const audio_sample_type float_version_of_sample_type[AUDIO_SAMPLE_TYPE_COUNT];
// Indexed by a channel count 1..4; entry 0 is 0.
extern const audio_sample_type num_channels_to_s16_type_array[5];
extern const audio_sample_type num_channels_to_float_type_array[5];

inline bool audio_sample_type_valid(int type)
{
    return type >= AS_S16 && type <= AS_ENCODED;
}

inline bool audio_sample_is_float_type(int type)
{
    return audio_sample_type_valid(type) && audio_sample_is_float_type_array[type];
}

inline bool audio_sample_is_s16_type(int type)
{
    return audio_sample_type_valid(type) && audio_sample_is_s16_type_array[type];
}

inline int audio_sample_num_channels(int type)
{
    return audio_sample_type_valid(type) ? audio_sample_num_channels_array[type] : 0;
}

// Frame type codes (metadata.frame_type): anything but real audio counts as not real.
static const int32_t AUDIOFRAME_TYPE_REAL = 0;
static const int32_t AUDIOFRAME_TYPE_STRETCHED = 1;
static const int32_t AUDIOFRAME_TYPE_SHRUNK = 2;
static const int32_t AUDIOFRAME_TYPE_CONCEALMENT_GAP = 3;
static const int32_t AUDIOFRAME_TYPE_CONCEALMENT_REQUEST = 4;
static const int32_t AUDIOFRAME_TYPE_MIXER = 5;
static const int32_t AUDIOFRAME_TYPE_FIFO_SILENCE = 6;

// metadata.flags bits.
static const uint32_t AUDIOFRAME_METADATA_ENERGY_SET = 0x001;
static const uint32_t AUDIOFRAME_METADATA_DURATION_SET = 0x002;
static const uint32_t AUDIOFRAME_METADATA_SILENT = 0x004;
static const uint32_t AUDIOFRAME_METADATA_AUDIO_LEVEL = 0x008;
static const uint32_t AUDIOFRAME_METADATA_STREAM_ID_SET = 0x010;
static const uint32_t AUDIOFRAME_METADATA_RTP_RATE_SET = 0x040;
static const uint32_t AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET = 0x080;
static const uint32_t AUDIOFRAME_METADATA_SENDER_TIME_SET = 0x100;
static const uint32_t AUDIOFRAME_METADATA_LIPSYNC_SET = 0x200;
static const uint32_t AUDIOFRAME_METADATA_FADED = 0x400;

static const uint32_t AUDIOFRAME_MARKER_ALIVE = 0xAABB1234u;
static const uint32_t AUDIOFRAME_MARKER_DEAD = 0xDEADFAAAu;
static const uint16_t AUDIOFRAME_TRAILER = 0x1234;

// Copied as one block by the operations that copy metadata.
struct audioframe_metadata
{
    uint32_t rtp_timestamp;
    uint32_t sample_rate; // Hz; 0 is unknown
    uint32_t rtp_timestamp_frequency;
    int32_t frame_type;
    float duration_ms;
    float energy; // on the energy scale of audio_util: 0 full scale, floor -44
    uint32_t flags;
    uint32_t stream_id;
    uint64_t sender_ntp_time; // NTP 32.32
    uint64_t lipsync_offset;  // NTP 32.32
    uint32_t sender_rtp_timestamp;
};

// Aligned so that the samples behind the header start on a vector boundary.
struct alignas(16) audioframe
{
    audioframe_context* context;
    audio_sample_type sample_type;
    void* samples;
    audioframe* parent; // holds one reference
    uint16_t* trailer;  // may be odd-aligned for AS_ENCODED: accessed with memcpy
    int32_t num_samples;
    int32_t max_samples;
    audioframe_metadata metadata;
    uint32_t marker;
    int32_t ref_cnt; // atomic
    // max_samples sample frames follow, then the trailer word.
};

// ---------------------------------------------------------------------------------------------
// Creation: one reference for the caller, sample_rate 0 and other metadata 0 unless stated.

// The samples are not cleared.
audioframe* audioframe_create(audioframe_context* afc, audio_sample_type type, int num_samples);
audioframe* audioframe_create_zero_frame(audioframe_context* afc, audio_sample_type type,
                                         int num_samples, unsigned sample_rate);
// num_samples sample frames of channels interleaved values; 2..4 channels choose the stereo,
// LCR and LCRA types, any other count the mono type.
audioframe* audioframe_create_from_s16(audioframe_context* afc, const short* samples,
                                       int num_samples, int channels);
audioframe* audioframe_create_from_float(audioframe_context* afc, const float* samples,
                                         int num_samples, int channels);
// A stereo frame from centre and difference: left c + d, right c - d (saturated), undoing
// audio_util_split_stereo_center_diff.
audioframe* audioframe_create_from_s16_center_diff(audioframe_context* afc, const short* center,
                                                   const short* diff, int num_samples);

// ---------------------------------------------------------------------------------------------
// References

audioframe* audioframe_reference(audioframe* frame);
void audioframe_destroy(audioframe* frame);
void audioframe_safe_destroy(audioframe** slot);

// ---------------------------------------------------------------------------------------------
// Copies and views (new frames owned by the caller; null in gives null out).

audioframe* audioframe_copy(audioframe* frame);
// A view of count sample frames from first on, sharing the parent's samples.
audioframe* audioframe_subframe(audioframe* frame, int first, int count);
void audioframe_copy_samples(audioframe* src, int src_offset, audioframe* dst, int dst_offset,
                             int count);
// Copies the metadata block without the stream-id flag.
void audioframe_propogate_metadata(audioframe* from, audioframe* to);

// ---------------------------------------------------------------------------------------------
// Arithmetic (16-bit results saturate).

audioframe* audioframe_add(audioframe* a, audioframe* b);
audioframe* audioframe_subtract(audioframe* a, audioframe* b);
// Mixes frame into mix in place; mix must be the caller's alone.
void audioframe_accumulate(audioframe* mix, audioframe* frame);
// b appended to a; frames of different rates or types give b alone.
audioframe* audioframe_join(audioframe* a, audioframe* b);

// ---------------------------------------------------------------------------------------------
// Metadata and checks

// what: bit 0 energy, bit 1 duration; a bit is computed when it differs from the frame's flag.
void audioframe_ensure_metadata_set(audioframe* frame, unsigned what);
void audioframe_verify_energy(audioframe* frame, const char* where);
// Ends the process, after a report, unless the frame is null or intact.
void audioframe_validate(audioframe* frame, const char* where);
void audioframe_dump(audioframe* frame);
void audioframe_validate_metadata(const char* where, audioframe* frame);
// A process-wide counter's previous value.
uint32_t audioframe_allocate_stream_id();
