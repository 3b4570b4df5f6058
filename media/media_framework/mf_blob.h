// The blob store: named blocks of data (still images, sounds) that the client uploads once and
// many objects use. One store per process, shared by every instance; a blob is named by a
// 64-bit handle, reference-counted, and may be a named copy of another blob sharing its data.
//
// 1. mf_blob_create(handle, bytes, length, format), then mf_blob_set_argb_data /
//    mf_blob_set_wav_data / mf_blob_set_pcm16_data once, on the creating thread.
// 2. Objects take references (mf_blob_reference, mf_blob_try_reference) and read the data.
// 3. mf_blob_destroy drops one reference; the last one frees the blob (and a copy's source
//    reference).
#pragma once

#include <atomic>
#include <cstdint>

struct media_environment;
struct videosurface;

enum blob_format : uint32_t {
    BLOB_FORMAT_NONE = 0, // a copy
    BLOB_FORMAT_IMAGE_ARGB = 1,
    BLOB_FORMAT_AUDIO_WAV = 2,
    BLOB_FORMAT_AUDIO_PCM16 = 3
};

static const int MAX_BLOB = 512;
static const unsigned MF_BLOB_HEADER_SIZE = 64;

struct mf_blob
{
    uint64_t handle;
    uint64_t source_handle; // 0 for a blob with data
    int32_t reference_count;
    uint32_t data_size;
    uint8_t* data;
    blob_format fmt;
    union {
        struct
        {
            videosurface* surf;
            uint32_t stride;
            uint16_t width;
            uint16_t height;
        } image;
        struct
        {
            const int16_t* samples;
            uint32_t sample_count;
            uint32_t sample_rate;
            uint16_t channels;
        } audio;
    };
};

// The most blobs at a time (512 at start; the debug command "blob_limit" changes it).
extern std::atomic<uint32_t> blob_limit;

// Once per process, at instance start-up; environment null means the default one.
void mf_blob_init(media_environment* environment = nullptr);

void mf_blob_create(uint64_t handle, const uint8_t* data, uint32_t length, blob_format fmt);
// False (nothing set) when the blob is not an image, its stride is below its width or its data
// is too short for stride x height pixels.
bool mf_blob_set_argb_data(uint64_t handle, int width, int height, int stride);
void mf_blob_set_wav_data(uint64_t handle);
void mf_blob_set_pcm16_data(uint64_t handle, int sample_rate, int channels);
void mf_blob_create_wav(uint64_t handle, int sample_rate, const int16_t* samples, int count);
void mf_blob_copy(uint64_t source, uint64_t handle);
void mf_blob_destroy(uint64_t handle);
void mf_blob_reference(uint64_t handle);
bool mf_blob_try_reference(uint64_t handle);
// The caller holds the store or knows the blob cannot go away.
mf_blob* mf_blob_lookup(uint64_t handle);
mf_blob* mf_blob_lookup_original(uint64_t handle);
// A new reference to the image surface at the end of the copy chain, or null.
videosurface* mf_blob_get_videosurface(uint64_t handle);

uint32_t mf_get_num_blobs();
uint32_t mf_get_max_blobs();
uint32_t mf_get_blob_creation_failures();
