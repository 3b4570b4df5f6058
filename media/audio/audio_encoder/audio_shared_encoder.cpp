#include "media/audio/audio_encoder/audio_shared_encoder.h"

#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstring>

bool enable_shared_audio_encoders = false;

struct audio_shared_encoder
{
    audio_codec_info info;
    uint32_t stream_id;
    uint32_t key;
    int32_t reference_count; // under the table lock
    int bucket;
    PlatformSpinLock lock;
    audio_codec_fns* fns;
    void* codec;
    // Newest first: the encoded bytes (an AS_ENCODED frame) and a reference to their source.
    audioframe* encoded[AUDIO_SHARED_ENCODER_CACHE];
    audioframe* source[AUDIO_SHARED_ENCODER_CACHE];
};

namespace {

struct audio_shared_encoder_table
{
    PlatformSpinLock lock;
    audio_shared_encoder** buckets;
};

zv_media_once s_sharedEncoderOnce;
audio_shared_encoder_table s_sharedEncoders;

bool sharedTableReady()
{
    zv_media_once_run(&s_sharedEncoderOnce, [] {
        platform_spin_lock_init(&s_sharedEncoders.lock);
        s_sharedEncoders.buckets = static_cast<audio_shared_encoder**>(zv_calloc(
            sizeof(audio_shared_encoder*) * AUDIO_SHARED_ENCODER_BUCKETS, "shared encoders"));
    });
    return s_sharedEncoders.buckets != nullptr;
}

uint32_t sharedKey(const audio_codec_info* info, uint32_t stream_id)
{
    audio_codec_info copy = *info;
    unsigned a = zv_media_util_block_hash(reinterpret_cast<unsigned char*>(&copy), sizeof copy);
    unsigned b =
        zv_media_util_block_hash(reinterpret_cast<unsigned char*>(&stream_id), sizeof stream_id);
    return a ^ b;
}

bool sharedMatches(const audio_shared_encoder* se, uint32_t key, const audio_codec_info* info,
                   uint32_t stream_id)
{
    return se->key == key && se->stream_id == stream_id &&
           std::memcmp(&se->info, info, sizeof *info) == 0;
}

// The FIFO in front of each encoder node hands out a frame of its own (a 16-bit copy of the
// mixer's float mix), so "made from this frame" means the same samples, not only the same object.
// Matching the object alone would make every node encode again on the shared codec, feeding it
// each frame twice and corrupting what all of them send.
bool sharedSameSource(audioframe* source, audioframe* frame)
{
    if (source == frame) {
        return true;
    }
    if (!source || source->sample_type != frame->sample_type ||
        source->num_samples != frame->num_samples ||
        source->metadata.sample_rate != frame->metadata.sample_rate) {
        return false;
    }
    size_t bytes = static_cast<size_t>(frame->num_samples) *
                   static_cast<size_t>(audio_sample_size_bytes_array[frame->sample_type]);
    return std::memcmp(source->samples, frame->samples, bytes) == 0;
}

// Newest first; the oldest pair drops out. Entry lock held; takes over both references.
void sharedInsert(audio_shared_encoder* se, audioframe* encoded, audioframe* source)
{
    const int last = AUDIO_SHARED_ENCODER_CACHE - 1;
    audioframe_safe_destroy(&se->encoded[last]);
    audioframe_safe_destroy(&se->source[last]);
    for (int i = last; i > 0; --i) {
        se->encoded[i] = se->encoded[i - 1];
        se->source[i] = se->source[i - 1];
    }
    se->encoded[0] = encoded;
    se->source[0] = source;
}

audio_shared_encoder* sharedCreate(uint32_t key, const audio_codec_info* info, uint32_t stream_id,
                                   audioframe_context* afc)
{
    auto* se = static_cast<audio_shared_encoder*>(
        zv_calloc(sizeof(audio_shared_encoder), "shared audio encoder"));
    if (!se) {
        return nullptr;
    }
    se->info = *info;
    se->stream_id = stream_id;
    se->key = key;
    se->reference_count = 1;
    se->bucket = static_cast<int>(key & (AUDIO_SHARED_ENCODER_BUCKETS - 1));
    platform_spin_lock_init(&se->lock);
    se->codec = audio_codec_try_choose(audio_encoder_codecs, &se->info, "shared", afc, &se->fns);
    if (!se->codec) {
        zv_free(se);
        return nullptr;
    }
    return se;
}

} // namespace

int audio_shared_encoder_encode(audio_shared_encoder** entry_slot, const audio_codec_info* info,
                                uint32_t stream_id, audioframe* frame, int* input_used,
                                void* output, int capacity)
{
    if (!enable_shared_audio_encoders || !frame || capacity <= 0) {
        return 0;
    }
    audio_shared_encoder* se = *entry_slot;
    if (se && se->stream_id != stream_id) {
        destroy_shared_encoder(se);
        *entry_slot = nullptr;
        return 0;
    }
    if (!se) {
        if (!sharedTableReady()) {
            return 0;
        }
        uint32_t key = sharedKey(info, stream_id);
        int bucket = static_cast<int>(key & (AUDIO_SHARED_ENCODER_BUCKETS - 1));
        platform_spin_lock(&s_sharedEncoders.lock);
        audio_shared_encoder* held = s_sharedEncoders.buckets[bucket];
        if (held) {
            if (sharedMatches(held, key, info, stream_id)) {
                held->reference_count += 1;
                se = held;
            }
        } else {
            se = sharedCreate(key, info, stream_id, frame->context);
            s_sharedEncoders.buckets[bucket] = se;
        }
        platform_spin_unlock(&s_sharedEncoders.lock);
        if (!se) {
            return 0;
        }
        *entry_slot = se;
    }

    platform_spin_lock(&se->lock);
    audioframe* encoded = nullptr;
    for (int i = 0; i < AUDIO_SHARED_ENCODER_CACHE; ++i) {
        if (se->encoded[i] && sharedSameSource(se->source[i], frame)) {
            encoded = se->encoded[i];
            break;
        }
    }
    if (!encoded) {
        audioframe* bytes = audioframe_create(frame->context, AS_ENCODED, capacity);
        int channels = audio_sample_num_channels(frame->sample_type);
        int used = 0;
        int produced = 0;
        if (bytes) {
            se->fns->process(se->codec, frame->samples, frame->num_samples * channels * 2, &used,
                             bytes->samples, capacity, &produced);
            bytes->num_samples = produced;
            sharedInsert(se, bytes, audioframe_reference(frame));
            encoded = bytes;
        }
    }
    int length = 0;
    if (encoded) {
        length = encoded->num_samples < capacity ? encoded->num_samples : capacity;
        std::memcpy(output, encoded->samples, static_cast<size_t>(length));
        *input_used = frame->num_samples * 2;
    }
    platform_spin_unlock(&se->lock);
    return length;
}

void shared_encoder_decoder_input(uint32_t stream_id, const audio_codec_info* info,
                                  audioframe* frame, const void* bytes, int length)
{
    if (!enable_shared_audio_encoders || !frame || !bytes || length <= 0 || !sharedTableReady()) {
        return;
    }
    uint32_t key = sharedKey(info, stream_id);
    int bucket = static_cast<int>(key & (AUDIO_SHARED_ENCODER_BUCKETS - 1));
    platform_spin_lock(&s_sharedEncoders.lock);
    audio_shared_encoder* se = s_sharedEncoders.buckets[bucket];
    if (!se || !sharedMatches(se, key, info, stream_id)) {
        platform_spin_unlock(&s_sharedEncoders.lock);
        return;
    }
    // The entry's own lock guards its cache; holding the table lock meanwhile keeps the entry
    // from being released under us (table lock, then entry lock).
    platform_spin_lock(&se->lock);
    audioframe* encoded = audioframe_create(frame->context, AS_ENCODED, length);
    if (encoded) {
        std::memcpy(encoded->samples, bytes, static_cast<size_t>(length));
        encoded->num_samples = length;
        sharedInsert(se, encoded, audioframe_reference(frame));
    }
    platform_spin_unlock(&se->lock);
    platform_spin_unlock(&s_sharedEncoders.lock);
}

void destroy_shared_encoder(audio_shared_encoder* se)
{
    if (!se) {
        return;
    }
    platform_spin_lock(&s_sharedEncoders.lock);
    zv_media_assertf(se->reference_count > 0, "se->reference_count>0");
    se->reference_count -= 1;
    bool last = se->reference_count == 0;
    if (last && s_sharedEncoders.buckets[se->bucket] == se) {
        s_sharedEncoders.buckets[se->bucket] = nullptr;
    }
    platform_spin_unlock(&s_sharedEncoders.lock);
    if (!last) {
        return;
    }
    for (int i = 0; i < AUDIO_SHARED_ENCODER_CACHE; ++i) {
        audioframe_safe_destroy(&se->encoded[i]);
        audioframe_safe_destroy(&se->source[i]);
    }
    if (se->fns && se->fns->destroy) {
        se->fns->destroy(se->codec);
    }
    zv_free(se);
}
