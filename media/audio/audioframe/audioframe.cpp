#include "media/audio/audioframe/audioframe.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_debugout/zv_debugout.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/include/audio_assert.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <cstring>

const int audio_sample_size_bytes_array[AUDIO_SAMPLE_TYPE_COUNT] = {0, 2, 4, 4, 8, 6, 12, 8, 16, 1};
const int audio_sample_num_channels_array[AUDIO_SAMPLE_TYPE_COUNT] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 1};
const bool audio_sample_is_float_type_array[AUDIO_SAMPLE_TYPE_COUNT] = {
    false, false, true, false, true, false, true, false, true, false};
const bool audio_sample_is_s16_type_array[AUDIO_SAMPLE_TYPE_COUNT] = {
    false, true, false, true, false, true, false, true, false, false};
const audio_sample_type s16_version_of_sample_type[AUDIO_SAMPLE_TYPE_COUNT] = {
    AS_INVALID, AS_S16,     AS_S16,      AS_S16_STEREO, AS_S16_STEREO,
    AS_S16_LCR, AS_S16_LCR, AS_S16_LCRA, AS_S16_LCRA,   AS_ENCODED};
const audio_sample_type float_version_of_sample_type[AUDIO_SAMPLE_TYPE_COUNT] = {
    AS_INVALID,   AS_FLOAT,     AS_FLOAT,      AS_FLOAT_STEREO, AS_FLOAT_STEREO,
    AS_FLOAT_LCR, AS_FLOAT_LCR, AS_FLOAT_LCRA, AS_FLOAT_LCRA,   AS_ENCODED};
const audio_sample_type num_channels_to_s16_type_array[5] = {AS_INVALID, AS_S16, AS_S16_STEREO,
                                                             AS_S16_LCR, AS_S16_LCRA};
const audio_sample_type num_channels_to_float_type_array[5] = {
    AS_INVALID, AS_FLOAT, AS_FLOAT_STEREO, AS_FLOAT_LCR, AS_FLOAT_LCRA};

namespace {

zv_media_once g_defaultContextOnce;
audioframe_context* g_defaultContext = nullptr;
uint32_t g_nextStreamId = 0;

uint16_t readTrailer(const audioframe* frame)
{
    uint16_t value;
    std::memcpy(&value, frame->trailer, sizeof value);
    return value;
}

void writeTrailer(audioframe* frame)
{
    std::memcpy(frame->trailer, &AUDIOFRAME_TRAILER, sizeof AUDIOFRAME_TRAILER);
}

int32_t loadRefCount(const audioframe* frame)
{
    return __atomic_load_n(&frame->ref_cnt, __ATOMIC_ACQUIRE);
}

unsigned char* sampleAt(audioframe* frame, int index)
{
    return static_cast<unsigned char*>(frame->samples) +
           static_cast<ptrdiff_t>(index) * audio_sample_size_bytes_array[frame->sample_type];
}

void countLiveFrame(audioframe_context* afc)
{
    uint32_t now = __atomic_add_fetch(&afc->num_live, 1, __ATOMIC_RELAXED);
    uint32_t highest = __atomic_load_n(&afc->max_live, __ATOMIC_RELAXED);
    while (now > highest && !__atomic_compare_exchange_n(&afc->max_live, &highest, now, true,
                                                         __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

audioframe_context* defaultContext()
{
    zv_media_once_run(&g_defaultContextOnce, [] {
        g_defaultContext = audioframe_init(nullptr, "default audioframe context");
    });
    ZV_AUDIO_ASSERT(g_defaultContext != nullptr, "default_audioframe_context!=0");
    return g_defaultContext;
}

// The two frames must agree for sample-by-sample arithmetic.
void assertMatching(const audioframe* frame, const audioframe* frame1)
{
    ZV_AUDIO_ASSERT(frame->num_samples == frame1->num_samples,
                    "frame->num_samples==frame1->num_samples");
    ZV_AUDIO_ASSERT(frame->metadata.sample_rate == frame1->metadata.sample_rate,
                    "frame->metadata.sample_rate==frame1->metadata.sample_rate");
    ZV_AUDIO_ASSERT(frame->sample_type == frame1->sample_type,
                    "frame->sample_type==frame1->sample_type");
}

// dst = a + b or a - b over the frames' values (16-bit saturated).
void combineSamples(audioframe* dst, audioframe* a, audioframe* b, bool subtract)
{
    unsigned values =
        static_cast<unsigned>(a->num_samples) * audio_sample_num_channels_array[a->sample_type];
    if (audio_sample_is_float_type(a->sample_type)) {
        const float* x = static_cast<const float*>(a->samples);
        const float* y = static_cast<const float*>(b->samples);
        float* out = static_cast<float*>(dst->samples);
        if (subtract) {
            audio_util_subtract_samples_float(x, y, out, values);
        } else {
            if (out != x) {
                audio_copy_samples_float_to_float(x, out, values);
            }
            audio_util_add_samples_float(out, y, values);
        }
    } else if (audio_sample_is_s16_type(a->sample_type)) {
        const short* x = static_cast<const short*>(a->samples);
        const short* y = static_cast<const short*>(b->samples);
        short* out = static_cast<short*>(dst->samples);
        if (subtract) {
            audio_util_subtract_samples_s16(x, y, out, values);
        } else {
            if (out != x) {
                audio_copy_samples_s16_to_s16(x, out, values);
            }
            audio_util_add_samples_s16(out, y, values);
        }
    } else {
        ZV_AUDIO_ASSERT(false, "0");
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

audioframe* audioframe_create(audioframe_context* afc, audio_sample_type type, int num_samples)
{
    ZV_AUDIO_ASSERT(audio_sample_type_valid(type), "true==audio_sample_type_valid(type)");
    ZV_AUDIO_ASSERT(num_samples >= 0, "num_samples>=0");
    if (!afc) {
        afc = defaultContext();
    }
    size_t storage = static_cast<size_t>(num_samples) * audio_sample_size_bytes_array[type];
    size_t size = sizeof(audioframe) + storage + sizeof(uint16_t);
    ZV_AUDIO_ASSERT(size <= 0x7fffffffu, "size<=0x7fffffff");
    audioframe* frame = static_cast<audioframe*>(
        media_block_alloc(afc->block_allocator, static_cast<unsigned>(size)));
    std::memset(frame, 0, sizeof *frame);
    frame->context = afc;
    frame->sample_type = type;
    frame->samples = reinterpret_cast<unsigned char*>(frame) + sizeof(audioframe);
    frame->trailer =
        reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(frame->samples) + storage);
    frame->num_samples = num_samples;
    frame->max_samples = num_samples;
    frame->ref_cnt = 1;
    frame->marker = AUDIOFRAME_MARKER_ALIVE;
    writeTrailer(frame);
    countLiveFrame(afc);
    return frame;
}

audioframe* audioframe_create_zero_frame(audioframe_context* afc, audio_sample_type type,
                                         int num_samples, unsigned sample_rate)
{
    audioframe* frame = audioframe_create(afc, type, num_samples);
    audio_util_zero_samples(frame->samples, type, num_samples);
    frame->metadata.sample_rate = sample_rate;
    return frame;
}

namespace {

// A frame of the type that table gives for the channel count (the mono type for counts other
// than 2 to 4), filled with num_samples sample frames.
template <typename Sample>
audioframe* createFrom(audioframe_context* afc, const Sample* samples, int num_samples,
                       int channels, const audio_sample_type* typeOfChannels)
{
    audio_sample_type type = typeOfChannels[channels >= 2 && channels <= 4 ? channels : 1];
    audioframe* frame = audioframe_create(afc, type, num_samples);
    std::memcpy(frame->samples, samples,
                static_cast<size_t>(num_samples) * audio_sample_size_bytes_array[type]);
    return frame;
}

} // namespace

audioframe* audioframe_create_from_s16(audioframe_context* afc, const short* samples,
                                       int num_samples, int channels)
{
    return createFrom(afc, samples, num_samples, channels, num_channels_to_s16_type_array);
}

audioframe* audioframe_create_from_float(audioframe_context* afc, const float* samples,
                                         int num_samples, int channels)
{
    return createFrom(afc, samples, num_samples, channels, num_channels_to_float_type_array);
}

audioframe* audioframe_create_from_s16_center_diff(audioframe_context* afc, const short* center,
                                                   const short* diff, int num_samples)
{
    audioframe* frame = audioframe_create(afc, AS_S16_STEREO, num_samples);
    short* out = static_cast<short*>(frame->samples);
    for (int i = 0; i < num_samples; ++i) {
        int c = center[i];
        int d = diff[i];
        // The split halved both sums already: halving again here would lose 6 dB per round
        // trip.
        out[2 * i] = static_cast<short>(c + d < -32768 ? -32768 : (c + d > 32767 ? 32767 : c + d));
        out[2 * i + 1] =
            static_cast<short>(c - d < -32768 ? -32768 : (c - d > 32767 ? 32767 : c - d));
    }
    return frame;
}

// ---------------------------------------------------------------------------------------------
// References

audioframe* audioframe_reference(audioframe* frame)
{
    if (!frame) {
        return nullptr;
    }
    audioframe_validate(frame, "audioframe reference");
    int32_t old = __atomic_fetch_add(&frame->ref_cnt, 1, __ATOMIC_RELAXED);
    if (old < 0) {
        std::fflush(stdout);
        zv_media_assertf(0, "bad audioframe reference count %d", old);
    }
    return frame;
}

void audioframe_destroy(audioframe* frame)
{
    if (!frame) {
        return;
    }
    audioframe_validate(frame, "audioframe destroy");
    int32_t old = __atomic_fetch_sub(&frame->ref_cnt, 1, __ATOMIC_ACQ_REL);
    if (old <= 0) {
        zv_media_assertf(0, "bad audioframe packet reference count %d", old);
    }
    if (old != 1) {
        return;
    }
    audioframe_destroy(frame->parent);
    audioframe_context* afc = frame->context;
    __atomic_sub_fetch(&afc->num_live, 1, __ATOMIC_RELAXED);
    frame->num_samples = 0xDEAD;
    frame->marker = AUDIOFRAME_MARKER_DEAD;
    media_block_free(afc->block_allocator, frame);
}

void audioframe_safe_destroy(audioframe** slot)
{
    if (slot && *slot) {
        audioframe_destroy(*slot);
        *slot = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Copies and views

audioframe* audioframe_copy(audioframe* frame)
{
    if (!frame) {
        return nullptr;
    }
    audioframe_validate(frame, "audioframe copy");
    audioframe* copy = audioframe_create(frame->context, frame->sample_type, frame->num_samples);
    copy->metadata = frame->metadata;
    std::memcpy(copy->samples, frame->samples,
                static_cast<size_t>(frame->num_samples) *
                    audio_sample_size_bytes_array[frame->sample_type]);
    return copy;
}

audioframe* audioframe_subframe(audioframe* frame, int first, int count)
{
    if (!frame) {
        return nullptr;
    }
    audioframe_validate(frame, "audioframe subframe start");
    ZV_AUDIO_ASSERT(first >= 0 && count >= 0 && first <= frame->num_samples - count,
                    "(first>=0) && (count>=0) && (first+count<=frame->num_samples)");
    audioframe* sub = audioframe_create(frame->context, frame->sample_type, 0);
    sub->metadata = frame->metadata;
    sub->metadata.duration_ms =
        frame->num_samples > 0
            ? static_cast<float>(count) * frame->metadata.duration_ms / frame->num_samples
            : 0.0f;
    sub->parent = audioframe_reference(frame);
    sub->samples = sampleAt(frame, first);
    sub->num_samples = count;
    audioframe_validate(sub, "audioframe subframe end");
    return sub;
}

void audioframe_copy_samples(audioframe* src, int src_offset, audioframe* dst, int dst_offset,
                             int count)
{
    ZV_AUDIO_ASSERT(src_offset >= 0 && count >= 0 && src_offset <= src->num_samples - count,
                    "src_offset+count<=src->num_samples");
    // A view has no storage of its own: its bound is the part of the parent it shows.
    int room = dst->parent ? dst->num_samples : dst->max_samples;
    ZV_AUDIO_ASSERT(dst_offset >= 0 && dst_offset <= room - count,
                    "dst_offset+count<=dst->max_samples");
    audio_util_copy_samples(sampleAt(src, src_offset), src->sample_type, sampleAt(dst, dst_offset),
                            dst->sample_type, count);
}

void audioframe_propogate_metadata(audioframe* from, audioframe* to)
{
    if (!from || !to) {
        return;
    }
    to->metadata = from->metadata;
    to->metadata.flags &= ~AUDIOFRAME_METADATA_STREAM_ID_SET;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

audioframe* audioframe_add(audioframe* a, audioframe* b)
{
    if (!a || !b) {
        return audioframe_reference(a ? a : b);
    }
    audioframe_validate(a, "add1");
    audioframe_validate(b, "add2");
    assertMatching(a, b);
    ZV_AUDIO_ASSERT(audio_sample_is_float_type(a->sample_type) ||
                        audio_sample_is_s16_type(a->sample_type),
                    "0");
    audioframe* sum = audioframe_copy(a);
    combineSamples(sum, sum, b, false);
    sum->metadata.flags &= ~AUDIOFRAME_METADATA_ENERGY_SET;
    return sum;
}

audioframe* audioframe_subtract(audioframe* a, audioframe* b)
{
    if (!b) {
        return audioframe_reference(a);
    }
    audioframe* standIn = nullptr;
    if (!a) {
        standIn = audioframe_create_zero_frame(b->context, b->sample_type, b->num_samples,
                                               b->metadata.sample_rate);
        a = standIn;
    }
    audioframe_validate(a, "subtract1");
    audioframe_validate(b, "subtract2");
    if (a->num_samples != b->num_samples) {
        // The stand-in already is the caller's reference.
        return standIn ? standIn : audioframe_reference(a);
    }
    audioframe* converted = nullptr;
    if (a->sample_type != b->sample_type) {
        converted = audioframe_convert(b, a->sample_type);
        b = converted;
    }
    assertMatching(a, b);
    audioframe* difference = audioframe_create(a->context, a->sample_type, a->num_samples);
    difference->metadata = a->metadata;
    difference->metadata.flags &= ~AUDIOFRAME_METADATA_STREAM_ID_SET;
    combineSamples(difference, a, b, true);
    audioframe_destroy(converted);
    audioframe_destroy(standIn);
    return difference;
}

void audioframe_accumulate(audioframe* mix, audioframe* frame)
{
    if (!mix || !frame) {
        return;
    }
    audioframe* converted = nullptr;
    if (frame->sample_type != mix->sample_type) {
        converted = audioframe_convert(frame, mix->sample_type);
        frame = converted;
    }
    ZV_AUDIO_ASSERT(frame->num_samples == mix->num_samples,
                    "frame->num_samples==mix_frame->num_samples");
    ZV_AUDIO_ASSERT(frame->metadata.sample_rate == mix->metadata.sample_rate,
                    "frame->metadata.sample_rate==mix_frame->metadata.sample_rate");
    combineSamples(mix, mix, frame, false);
    mix->metadata.flags &= ~AUDIOFRAME_METADATA_ENERGY_SET;
    audioframe_destroy(converted);
}

audioframe* audioframe_join(audioframe* a, audioframe* b)
{
    if (!a || !b) {
        return audioframe_reference(a ? a : b);
    }
    if (a->metadata.sample_rate != b->metadata.sample_rate || a->sample_type != b->sample_type) {
        dbgout("join error", a->metadata.sample_rate, b->metadata.sample_rate,
               static_cast<uint32_t>(a->sample_type), static_cast<uint32_t>(b->sample_type));
        return audioframe_reference(b);
    }
    audioframe_ensure_metadata_set(a, 3);
    audioframe_ensure_metadata_set(b, 3);
    audioframe* joined =
        audioframe_create(a->context, a->sample_type, a->num_samples + b->num_samples);
    audioframe_metadata& m = joined->metadata;
    const audioframe_metadata& mb = b->metadata;
    m = a->metadata;
    if ((m.flags & mb.flags & AUDIOFRAME_METADATA_AUDIO_LEVEL) != 0) {
        if ((mb.flags & AUDIOFRAME_METADATA_SILENT) == 0) {
            m.flags &= ~AUDIOFRAME_METADATA_SILENT;
        }
    } else {
        m.flags &= ~AUDIOFRAME_METADATA_AUDIO_LEVEL;
    }
    m.rtp_timestamp = mb.rtp_timestamp;
    m.rtp_timestamp_frequency = mb.rtp_timestamp_frequency;
    m.sender_ntp_time = mb.sender_ntp_time;
    m.sender_rtp_timestamp = mb.sender_rtp_timestamp;
    const uint32_t fromB = AUDIOFRAME_METADATA_RTP_RATE_SET |
                           AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET |
                           AUDIOFRAME_METADATA_SENDER_TIME_SET | AUDIOFRAME_METADATA_FADED;
    m.flags = (m.flags & ~fromB) | (mb.flags & fromB);
    m.frame_type = a->metadata.frame_type < mb.frame_type ? a->metadata.frame_type : mb.frame_type;
    float da = a->metadata.duration_ms;
    float db = mb.duration_ms;
    m.duration_ms = da + db;
    // Two empty frames have no weights: the first frame's energy stands.
    if (da + db > 0.0f) {
        m.energy = (a->metadata.energy * da + mb.energy * db) / (da + db);
    }
    int bytes = audio_sample_size_bytes_array[a->sample_type];
    std::memcpy(joined->samples, a->samples, static_cast<size_t>(a->num_samples) * bytes);
    std::memcpy(sampleAt(joined, a->num_samples), b->samples,
                static_cast<size_t>(b->num_samples) * bytes);
    return joined;
}

// ---------------------------------------------------------------------------------------------
// Metadata and checks

void audioframe_ensure_metadata_set(audioframe* frame, unsigned what)
{
    if (!frame) {
        return;
    }
    unsigned differs = what ^ frame->metadata.flags;
    if (differs & AUDIOFRAME_METADATA_ENERGY_SET) {
        frame->metadata.energy =
            audio_util_energy(frame->samples, frame->sample_type, frame->num_samples);
        frame->metadata.flags |= AUDIOFRAME_METADATA_ENERGY_SET;
    }
    if (differs & AUDIOFRAME_METADATA_DURATION_SET) {
        ZV_AUDIO_ASSERT(frame->metadata.sample_rate != 0, "frame->metadata.sample_rate!=0");
        frame->metadata.duration_ms = static_cast<float>(static_cast<double>(frame->num_samples) *
                                                         1000.0 / frame->metadata.sample_rate);
        frame->metadata.flags |= AUDIOFRAME_METADATA_DURATION_SET;
    }
}

void audioframe_verify_energy(audioframe* frame, const char* where)
{
    if (!frame || !(frame->metadata.flags & AUDIOFRAME_METADATA_ENERGY_SET)) {
        return;
    }
    float energy = audio_util_energy(frame->samples, frame->sample_type, frame->num_samples);
    float difference = energy - frame->metadata.energy;
    if (difference > 1.0f || difference < -1.0f) {
        zv_printf("audioframe_verify_energy FAIL %s %f %f\n", where, energy,
                  frame->metadata.energy);
    }
}

void audioframe_validate(audioframe* frame, const char* where)
{
    if (!frame) {
        return;
    }
    int32_t refs = loadRefCount(frame);
    uint16_t trailer = readTrailer(frame);
    if (frame->marker == AUDIOFRAME_MARKER_ALIVE && frame->num_samples >= 0 && refs != 0 &&
        trailer == AUDIOFRAME_TRAILER) {
        return;
    }
    long distance = (reinterpret_cast<const unsigned char*>(frame->trailer) -
                     static_cast<const unsigned char*>(frame->samples)) /
                    2;
    zv_printf("audioframe validate failed %s; %d %d %d %d %d %d t=%x ref=%d diff=%d\n", where,
              frame->num_samples, frame->max_samples, static_cast<int>(frame->sample_type),
              frame->metadata.sample_rate, frame->metadata.rtp_timestamp_frequency,
              frame->metadata.frame_type, static_cast<unsigned>(trailer), refs,
              static_cast<int>(distance));
    audioframe_dump(frame);
    dbgout("audioframe validate failed");
    dbgout("vals0", frame->marker, static_cast<uint32_t>(frame->num_samples),
           static_cast<uint32_t>(frame->max_samples), static_cast<uint32_t>(refs));
    dbgout("vals1", static_cast<uint32_t>(frame->sample_type), trailer,
           static_cast<uint32_t>(distance));
    dbgout("meta", frame->metadata.sample_rate, frame->metadata.rtp_timestamp_frequency,
           static_cast<uint32_t>(frame->metadata.frame_type), frame->metadata.flags);
    zv_audio_assert_failed("audioframe validate failed", __FILE__, __LINE__, __func__);
}

void audioframe_dump(audioframe* frame)
{
    zv_printf("frame    0x%p\n", static_cast<void*>(frame));
    zv_printf("         num_samples %d\n", frame->num_samples);
    zv_printf("         max_samples %d\n", frame->max_samples);
    zv_printf("         sample_type %d\n", static_cast<int>(frame->sample_type));
    zv_printf("         sample_rate %d\n", frame->metadata.sample_rate);
    zv_printf("          frame_type %d\n", frame->metadata.frame_type);
    zv_printf("             ref_cnt %d\n", loadRefCount(frame));
    zv_printf("             trailer %x\n", static_cast<unsigned>(readTrailer(frame)));
    zv_printf("              parent %p\n", static_cast<void*>(frame->parent));
}

void audioframe_validate_metadata(const char*, audioframe*) {}

uint32_t audioframe_allocate_stream_id()
{
    return __atomic_fetch_add(&g_nextStreamId, 1, __ATOMIC_RELAXED);
}
