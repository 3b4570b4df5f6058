#include "media/audio/wav_file/zv_wav_file.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/include/audio_assert.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstring>

namespace {

const uint32_t WAV_HEADER_BYTES = 44;
// Rates the engine plays as they are; others within the range are resampled to 16 kHz.
const uint32_t WAV_NATIVE_RATES[] = {8000, 16000, 32000, 44100, 48000};
const uint32_t WAV_RESAMPLED_RATE = 16000;

uint32_t wavLe32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t wavLe16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void wavLog(const char* format, uint32_t value)
{
    (zv_media_logf)(ZV_MEDIA_LOG_AUDIO, ZV_MEDIA_LOG_LEVEL_WARNING, format, value);
}
// The format is checked here, where it is a literal.
#define wavLog(...) (ZV_FORMAT_CHECK(__VA_ARGS__), wavLog(__VA_ARGS__))

// False stops the scan.
bool wavReadFmt(const unsigned char* body, uint32_t length, wav_file_info* info)
{
    if (length < 16 || length > 30) {
        return false;
    }
    info->format_tag = wavLe16(body);
    info->channels = wavLe16(body + 2);
    info->sample_rate = wavLe32(body + 4);
    info->bits_per_sample = wavLe16(body + 14);
    if (info->bits_per_sample != 16) {
        return false;
    }
    if (length >= 18) {
        uint16_t extension = wavLe16(body + 16);
        if (extension != 0 && extension != 22) {
            return false;
        }
    }
    return true;
}

void wavScanChunks(const unsigned char* buf, uint32_t len, wav_file_info* info)
{
    uint32_t at = 12;
    // Header fits: at + 8 <= len, written so that it cannot wrap.
    while (at <= len && len - at >= 8) {
        const unsigned char* id = buf + at;
        uint32_t length = wavLe32(buf + at + 4);
        uint32_t body = at + 8;
        if (length > len - body) {
            zv_media_logf(ZV_MEDIA_LOG_AUDIO, ZV_MEDIA_LOG_LEVEL_WARNING,
                          "wav_file_parse: Bad WAV chunk length %d (%d)\n",
                          static_cast<int>(length), static_cast<int>(len));
            return;
        }
        if (std::memcmp(id, "data", 4) == 0) {
            info->data = buf + body;
            info->data_length = length;
        } else if (std::memcmp(id, "fmt ", 4) == 0) {
            if (!wavReadFmt(buf + body, length, info)) {
                return;
            }
        } else if (std::memcmp(id, "LIST", 4) != 0) {
            char name[5] = {static_cast<char>(id[0]), static_cast<char>(id[1]),
                            static_cast<char>(id[2]), static_cast<char>(id[3]), 0};
            zv_media_logf(ZV_MEDIA_LOG_AUDIO, ZV_MEDIA_LOG_LEVEL_WARNING,
                          "wav_reader: unsupported WAV chunk %s [0x%x] length %d\n", name,
                          wavLe32(id), static_cast<int>(length));
        }
        // RIFF pads every odd-sized chunk to an even length.
        uint32_t padded = length + (length & 1u);
        if (padded > len - body) {
            return;
        }
        at = body + padded;
    }
}

bool wavRateSupported(uint32_t rate, uint32_t* output_rate)
{
    for (uint32_t native : WAV_NATIVE_RATES) {
        if (rate == native) {
            *output_rate = 0;
            return true;
        }
    }
    if (rate >= 2000 && rate <= 96000) {
        *output_rate = WAV_RESAMPLED_RATE;
        return true;
    }
    return false;
}

} // namespace

void wav_file_parse(const unsigned char* buf, int len, wav_file_info* info)
{
    std::memset(info, 0, sizeof *info);
    dbgout("wav header", static_cast<uint32_t>(len));
    if (!buf || len < static_cast<int>(WAV_HEADER_BYTES)) {
        info->error = WAV_FILE_ERROR_SHORT;
        return;
    }
    if (std::memcmp(buf, "RIFF", 4) != 0) {
        info->error = WAV_FILE_ERROR_NOT_RIFF;
        return;
    }
    if (std::memcmp(buf + 8, "WAVE", 4) != 0) {
        info->error = WAV_FILE_ERROR_NOT_WAVE;
        return;
    }
    wavScanChunks(buf, static_cast<uint32_t>(len), info);
    wav_file_info found = *info;
    uint32_t error = WAV_FILE_ERROR_NONE;
    if (found.format_tag != 1) {
        wavLog("wav_file_parse: Bad WAV file compression type %d\n", found.format_tag);
        error = WAV_FILE_ERROR_COMPRESSION;
    } else if (!wavRateSupported(found.sample_rate, &found.output_rate)) {
        wavLog("wav_file_parse: unsupported sample_rate %d\n", found.sample_rate);
        error = WAV_FILE_ERROR_SAMPLE_RATE;
    } else if (found.channels != 1 && found.channels != 2) {
        wavLog("wav_file_parse: unsupported number of channels %d\n", found.channels);
        error = WAV_FILE_ERROR_CHANNELS;
    } else if (found.bits_per_sample != 16) {
        wavLog("wav_file_parse: unsupported bits per sample %d\n", found.bits_per_sample);
        error = WAV_FILE_ERROR_BITS;
    } else if (!found.data) {
        zv_media_logf(ZV_MEDIA_LOG_AUDIO, ZV_MEDIA_LOG_LEVEL_WARNING,
                      "wav_file_parse: Bad WAV did not find DATA chunk\n");
        error = WAV_FILE_ERROR_NO_DATA;
    }
    *info = found;
    info->error = error;
    info->valid = error == WAV_FILE_ERROR_NONE;
}

audioframe* wav_file_read_frame(audioframe_context* afc, wav_file_info* info, int block_ms,
                                unsigned position)
{
    if (position >= info->data_length || (info->channels != 1 && info->channels != 2)) {
        return nullptr;
    }
    uint32_t channels = info->channels;
    uint32_t frames = block_ms == 20 ? info->sample_rate / 50 : info->sample_rate / 100;
    uint32_t left = (info->data_length - position) / (2 * channels);
    if (left < frames) {
        frames = left;
    }
    if (frames == 0) {
        return nullptr;
    }
    audioframe* frame =
        audioframe_create(afc, channels == 2 ? AS_S16_STEREO : AS_S16, static_cast<int>(frames));
    // WAV samples are little-endian, as are the hosts we build for.
    std::memcpy(frame->samples, info->data + position, frames * channels * 2);
    frame->metadata.sample_rate = info->sample_rate;
    return frame;
}

namespace {

const unsigned long long WAV_READER_IDLE_US = 5000;

void wavDeliver(wav_reader* r, audio_output* ao, audioframe* block, bool full)
{
    platform_spin_lock(&ao->lock);
    if (audio_output_connected_to(ao)) {
        if (ao->event) {
            audio_connection_event event = {AUDIO_CONNECTION_EVENT_SAMPLE_RATE, r->info.sample_rate,
                                            1};
            ao->event(ao->consumer_owner, event);
        }
        if (full && ao->add_frame) {
            block->metadata.duration_ms = r->block_ms;
            block->metadata.flags |= AUDIOFRAME_METADATA_DURATION_SET;
            if (r->info.output_rate != 0) {
                audioframe* resampled = audioframe_resample(r->afr, block, r->info.output_rate);
                if (resampled) {
                    ao->add_frame(ao->consumer_owner, resampled);
                    audioframe_destroy(resampled);
                }
            } else {
                ao->add_frame(ao->consumer_owner, block);
            }
        }
    }
    platform_spin_unlock(&ao->lock);
}

bool wavAnyConnected(wav_reader* r)
{
    bool any = false;
    for (audio_output& ao : r->ao) {
        platform_spin_lock(&ao.lock);
        any = any || audio_output_connected_to(&ao) != nullptr;
        platform_spin_unlock(&ao.lock);
    }
    return any;
}

void wav_reader_clock_callback(void* context, unsigned long long s)
{
    auto* r = static_cast<wav_reader*>(context);
    media_clock* clock = r->env->clock;
    if (!wavAnyConnected(r)) {
        media_clock_register_callback(clock, s + WAV_READER_IDLE_US, r, wav_reader_clock_callback,
                                      "wav reader callback");
        return;
    }
    audioframe* read = wav_file_read_frame(r->afc, &r->info, 10, r->position);
    uint32_t frames = read ? static_cast<uint32_t>(read->num_samples) : 0;
    audioframe* block = nullptr;
    if (read) {
        block = audioframe_scale(read, r->volume);
        audioframe_destroy(read);
        if (r->volume == 0.0f) {
            block->metadata.flags |= AUDIOFRAME_METADATA_SILENT | AUDIOFRAME_METADATA_ENERGY_SET;
            block->metadata.energy = -44.0f;
        }
        bool full = frames == r->info.sample_rate / 100;
        for (audio_output& ao : r->ao) {
            wavDeliver(r, &ao, block, full);
        }
    }
    uint32_t blockBytes = frames * r->info.channels * 2;
    r->position += blockBytes;
    r->played_us += static_cast<uint64_t>(frames) * 1000000u / r->info.sample_rate;
    bool atEnd = !read || static_cast<uint64_t>(r->position) + blockBytes >= r->info.data_length;
    if (r->progress) {
        r->progress(r->progress_arg, static_cast<unsigned>(r->played_us / 1000), atEnd);
    }
    bool stop = atEnd && !r->loop;
    unsigned long long next = s + static_cast<unsigned long long>(r->block_ms * 1000.0f);
    if (r->end && !r->end(r->end_arg, atEnd)) {
        stop = true;
        next = s + WAV_READER_IDLE_US;
    }
    if (atEnd) {
        r->position = 0;
    }
    audioframe_destroy(block);
    if (!stop) {
        media_clock_register_callback(clock, next, r, wav_reader_clock_callback,
                                      "wav reader callback");
    }
}

} // namespace

wav_reader* wav_reader_create(media_environment* env, const char* path,
                              wav_reader_progress_fn progress, void* progress_arg,
                              wav_reader_end_fn end, void* end_arg)
{
    ensure_media_environment(&env);
    zv_buffer file = zv_load_file(path);
    if (!file.data) {
        return nullptr;
    }
    wav_file_info info;
    wav_file_parse(file.data, static_cast<int>(file.length), &info);
    if (!info.valid) {
        zv_media_logf(ZV_MEDIA_LOG_AUDIO, ZV_MEDIA_LOG_LEVEL_WARNING,
                      "Bad WAV reader file: error %d\n", info.error);
        zv_buffer_destroy(file);
        return nullptr;
    }
    auto* r = static_cast<wav_reader*>(zv_calloc(sizeof(wav_reader), "wav_reader"));
    r->env = env;
    r->afc = env->afc;
    r->file = file;
    r->loop = true;
    r->info = info;
    r->volume = 1.0f;
    r->block_ms = 10.0f;
    for (audio_output& ao : r->ao) {
        audio_output_init(&ao, r);
    }
    r->progress = progress;
    r->progress_arg = progress_arg;
    r->end = end;
    r->end_arg = end_arg;
    r->afr = audioframe_resampler_create(env, "wav reader");
    r->start_us = media_clock_microsecond(env->clock);
    media_clock_register_callback(env->clock, r->start_us, r, wav_reader_clock_callback,
                                  "wav reader callback");
    return r;
}

void wav_reader_destroy(wav_reader* r)
{
    if (!r) {
        return;
    }
    media_clock_callback_cancel(r->env->clock, r);
    for (audio_output& ao : r->ao) {
        audio_output_destroy(&ao);
    }
    zv_buffer_destroy(r->file);
    audioframe_resampler_destroy(r->afr);
    zv_free(r);
}

audio_output* wav_reader_get_output(wav_reader* r, unsigned short index)
{
    ZV_AUDIO_ASSERT(index < WAV_READER_MAX_OUTPUTS, "index<WAV_READER_MAX_OUTPUTS");
    return &r->ao[index];
}

void wav_reader_set_loop(wav_reader* r, bool loop)
{
    if (r) {
        r->loop = loop;
    }
}

void wav_reader_adjust_volume(wav_reader* r, float gain)
{
    if (r) {
        r->volume = gain;
    }
}

namespace {

void wavPut16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void wavPut32(unsigned char* p, uint32_t v)
{
    wavPut16(p, v);
    wavPut16(p + 2, v >> 16);
}

// A write that falls short ends the recording, not the call: the file is closed and every
// further frame refused.
bool wavWriterWrite(wav_writer* w, const void* bytes, size_t count)
{
    // Flushed at once: a full disk shows here, not at some later frame.
    if (std::fwrite(bytes, 1, count, w->f) == count && std::fflush(w->f) == 0) {
        return true;
    }
    zv_media_logf(ZV_MEDIA_LOG_AUDIO, ZV_MEDIA_LOG_LEVEL_ERROR,
                  "wav writer: short write, recording stopped\n");
    std::fclose(w->f);
    w->f = nullptr;
    return false;
}

bool wavWriterHeader(wav_writer* w)
{
    bool isFloat = audio_sample_is_float_type(w->sample_type);
    uint32_t align = w->channels * (isFloat ? 4u : 2u);
    unsigned char h[WAV_HEADER_BYTES];
    std::memcpy(h, "RIFF", 4);
    wavPut32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    wavPut32(h + 16, 16);
    wavPut16(h + 20, isFloat ? 3u : 1u);
    wavPut16(h + 22, w->channels);
    wavPut32(h + 24, w->sample_rate);
    wavPut32(h + 28, w->sample_rate * align);
    wavPut16(h + 32, align);
    wavPut16(h + 34, isFloat ? 32u : 16u);
    std::memcpy(h + 36, "data", 4);
    wavPut32(h + 40, 0);
    if (!wavWriterWrite(w, h, sizeof h)) {
        return false;
    }
    std::fflush(w->f);
    return true;
}

bool wavWriterSizes(wav_writer* w)
{
    unsigned char size[4];
    wavPut32(size, w->data_bytes + 36);
    if (std::fseek(w->f, 4, SEEK_SET) != 0 || !wavWriterWrite(w, size, 4)) {
        return false;
    }
    wavPut32(size, w->data_bytes);
    if (std::fseek(w->f, 40, SEEK_SET) != 0 || !wavWriterWrite(w, size, 4)) {
        return false;
    }
    std::fseek(w->f, static_cast<long>(WAV_HEADER_BYTES + w->data_bytes), SEEK_SET);
    std::fflush(w->f);
    return true;
}

bool wav_writer_input_add_frame(void* owner, audioframe* frame)
{
    auto* w = static_cast<wav_writer*>(owner);
    if (!w->f || !frame) {
        return false;
    }
    if (!w->header_written) {
        w->sample_rate = frame->metadata.sample_rate;
        w->channels = static_cast<uint32_t>(audio_sample_num_channels(frame->sample_type));
        w->sample_type = frame->sample_type;
        if (!wavWriterHeader(w)) {
            return false;
        }
        w->header_written = true;
    }
    audioframe* converted = audioframe_convert(frame, w->sample_type);
    size_t bytes = static_cast<size_t>(audio_sample_size_bytes_array[w->sample_type]) *
                   static_cast<size_t>(converted->num_samples);
    bool written = wavWriterWrite(w, converted->samples, bytes);
    audioframe_destroy(converted);
    if (!written) {
        return false;
    }
    w->data_bytes += static_cast<uint32_t>(bytes);
    return wavWriterSizes(w);
}

void wav_writer_input_event(void* owner, audio_connection_event event)
{
    auto* w = static_cast<wav_writer*>(owner);
    if (event.kind == AUDIO_CONNECTION_EVENT_SAMPLE_RATE) {
        w->format_changed = event.value0 != w->sample_rate || event.value1 != w->channels;
        w->sample_rate = event.value0;
        w->channels = event.value1;
    }
}

float wav_writer_input_space(void*)
{
    return 20.0f;
}

} // namespace

wav_writer* wav_writer_create(const char* path)
{
    auto* w = static_cast<wav_writer*>(zv_calloc(sizeof(wav_writer), "wav_writer"));
    ZV_AUDIO_ASSERT(w != nullptr, "ww!=0");
    if (path) {
        w->f = std::fopen(path, "wb");
    }
    audio_input_init(&w->ai, w);
    w->ai.get_space_left_ms = wav_writer_input_space;
    w->ai.add_frame = wav_writer_input_add_frame;
    w->ai.event = wav_writer_input_event;
    return w;
}

audio_input* wav_writer_get_input(wav_writer* w)
{
    return &w->ai;
}

void wav_writer_destroy(wav_writer* w)
{
    if (!w) {
        return;
    }
    audio_input_destroy(&w->ai);
    if (w->f) {
        std::fflush(w->f);
        std::fclose(w->f);
    }
    zv_free(w);
}

namespace {

struct wav_free_write_entry
{
    wav_free_write_entry* next;
    void* key;
    char name[512]; // a copy: callers pass names built in their own stack buffers
    audio_sample_type sample_type;
    uint32_t sample_rate;
    wav_writer* writer;
};

struct wav_free_write_list
{
    zv_media_once once;
    PlatformSpinLock lock;
    wav_free_write_entry* first;
    uint32_t counter;
};

wav_free_write_list s_wav_free_writes;

wav_writer* wavFreeWriter(void* key, const char* name, audioframe* frame, bool name_is_path)
{
    wav_free_write_list& list = s_wav_free_writes;
    zv_media_once_run(&list.once, [&list] { platform_spin_lock_init(&list.lock); });
    platform_spin_lock(&list.lock);
    for (wav_free_write_entry* e = list.first; e; e = e->next) {
        if (e->key == key && std::strcmp(e->name, name) == 0 &&
            e->sample_type == frame->sample_type && e->sample_rate == frame->metadata.sample_rate) {
            platform_spin_unlock(&list.lock);
            return e->writer;
        }
    }
    auto* e = static_cast<wav_free_write_entry*>(
        zv_calloc(sizeof(wav_free_write_entry), "wav free write"));
    e->key = key;
    zv_sprintf(e->name, sizeof e->name, "%s", name);
    e->sample_type = frame->sample_type;
    e->sample_rate = frame->metadata.sample_rate;
    char path[512];
    if (name_is_path) {
        zv_sprintf(path, sizeof path, "%s", name);
    } else {
        zv_sprintf(path, sizeof path, "%s_%d_%d_%d_%p.wav", name, static_cast<int>(e->sample_type),
                   static_cast<int>(e->sample_rate), static_cast<int>(list.counter++), key);
    }
    zv_printf("Creating wav file %s sample_rate=%d sample_type=%d\n", path,
              static_cast<int>(e->sample_rate), static_cast<int>(e->sample_type));
    e->writer = wav_writer_create(path);
    e->next = list.first;
    list.first = e;
    platform_spin_unlock(&list.lock);
    return e->writer;
}

} // namespace

void wav_writer_free_write(void* key, const char* name, audioframe* frame, bool name_is_path)
{
    if (!name || !frame) {
        return;
    }
    wav_writer* w = wavFreeWriter(key, name, frame, name_is_path);
    wav_writer_input_add_frame(w, frame);
}
