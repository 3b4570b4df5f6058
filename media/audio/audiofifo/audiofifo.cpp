#include "media/audio/audiofifo/audiofifo.h"

#include "media/audio/audio_util/audio_sola.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/include/audio_assert.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <cmath>
#include <cstring>

namespace {

// A FIFO never lends more than one request of silence per try; a few tries cover any request.
const int AUDIOFIFO_UNDERFLOW_TRIES = 4;

void fifoCheck(audiofifo* f)
{
    zv_media_marker_check(&f->marker, "audiofifo");
    zv_media_marker_check(&f->marker2, "audiofifo2");
}

uint64_t fifoNowMs(audiofifo* f)
{
    return media_clock_millisecond(f->clock);
}

void fifoLink(audiofifo_node* after, audiofifo_node* node)
{
    node->prev = after;
    node->next = after->next;
    after->next->prev = node;
    after->next = node;
}

// Takes over the caller's reference; newest goes next to the head, otherwise next to the tail.
void fifoInsert(audiofifo* f, audioframe* frame, bool newest)
{
    auto* node = static_cast<audiofifo_node*>(
        media_block_alloc(f->afc->block_allocator, sizeof(audiofifo_node)));
    node->marker = AUDIOFIFO_FRAME_MARKER_OK;
    node->frame = frame;
    fifoLink(newest ? &f->head : f->tail.prev, node);
    f->buffered_ms += frame->metadata.duration_ms;
    f->num_frames += 1;
}

void audiofifo_delete(audiofifo* f, audiofifo_node* b)
{
    ZV_AUDIO_ASSERT(b->marker == AUDIOFIFO_FRAME_MARKER_OK, "b->marker==AUDIOFIFO_FRAME_MARKER_OK");
    ZV_AUDIO_ASSERT(b->frame != nullptr, "b->frame!=0");
    ZV_AUDIO_ASSERT(f->num_frames > 0, "f->num_frames>0");
    b->prev->next = b->next;
    b->next->prev = b->prev;
    f->buffered_ms -= b->frame->metadata.duration_ms;
    f->num_frames -= 1;
    audioframe_destroy(b->frame);
    b->frame = nullptr;
    b->marker = AUDIOFIFO_FRAME_MARKER_DEAD;
    media_block_free(f->afc->block_allocator, b);
}

audiofifo_node* fifoOldest(audiofifo* f)
{
    return f->tail.prev == &f->head ? nullptr : f->tail.prev;
}

audiofifo_node* fifoNewest(audiofifo* f)
{
    return f->head.next == &f->tail ? nullptr : f->head.next;
}

void audiofifo_empty(audiofifo* f)
{
    int cnt = 0;
    while (audiofifo_node* node = fifoOldest(f)) {
        ZV_AUDIO_ASSERT(cnt++ < 2000, "cnt++<2000");
        audiofifo_delete(f, node);
    }
    f->buffered_ms = 0.0f;
    f->underflow_debt_ms = 0.0f;
    f->num_frames = 0;
}

void fifoUpdateNoiseFloor(audiofifo* f, float energy)
{
    if (energy <= -42.0f) {
        return;
    }
    if (f->noise_floor > energy || f->noise_floor_updates < 4) {
        f->noise_floor = energy;
    } else {
        float w =
            f->noise_floor_updates < 10 ? 0.2f : (f->noise_floor_updates < 100 ? 0.01f : 0.001f);
        f->noise_floor += (energy - f->noise_floor) * w;
    }
    f->noise_floor_updates += 1;
    ZV_AUDIO_ASSERT(std::isfinite(f->noise_floor), "isfinite(f->noise_floor)");
}

void fifoCountGap(audiofifo* f, uint64_t now)
{
    uint64_t gap = now - f->last_real_add_ms;
    if (gap > 500) {
        f->stats.gaps_over_500 += 1;
    } else if (gap > 200) {
        f->stats.gaps_201_500 += 1;
    } else if (gap > 100) {
        f->stats.gaps_101_200 += 1;
    } else if (gap > 50) {
        f->stats.gaps_51_100 += 1;
    }
}

// Returns the frame to queue: a new reference, or a faded copy.
audioframe* fifoFade(audiofifo* f, audioframe* frame, bool real)
{
    float u = f->fade_gain_db;
    int t = f->fade_state;
    if (real) {
        t = t + 2 > 3 ? 3 : t + 2;
        if (u == 0.0f) {
            f->fade_state = static_cast<int8_t>(t);
            return audioframe_reference(frame);
        }
    } else if (t > 0) {
        t -= 1;
    }
    float v = t != 0 ? u : u - 2.0f;
    if (t == 3) {
        v += 2.0f;
    }
    v = v < -30.0f ? -30.0f : (v > 0.0f ? 0.0f : v);
    f->fade_gain_db = v;
    f->fade_state = static_cast<int8_t>(t);
    audioframe* copy = audioframe_copy(frame);
    audio_util_linear_fade(copy->samples, copy->sample_type, copy->num_samples,
                           std::pow(10.0f, u / 20.0f), std::pow(10.0f, v / 20.0f));
    if (v < 0.0f) {
        copy->metadata.flags &= ~AUDIOFRAME_METADATA_ENERGY_SET;
        audioframe_ensure_metadata_set(copy, AUDIOFRAME_METADATA_ENERGY_SET);
        copy->metadata.flags |= AUDIOFRAME_METADATA_FADED;
        f->stats.frames_faded += 1;
    }
    return copy;
}

bool audiofifo_add_frame_internal(audiofifo* f, audioframe* frame)
{
    ZV_AUDIO_ASSERT(frame != nullptr, "frame!=0");
    ZV_AUDIO_ASSERT(frame->metadata.sample_rate != 0, "frame->metadata.sample_rate!=0");
    audioframe_validate(frame, "audiofifo add");
    if (frame->sample_type != f->sample_type || frame->metadata.sample_rate != f->sample_rate) {
        f->sample_type = frame->sample_type;
        f->sample_rate = frame->metadata.sample_rate;
        audiofifo_empty(f);
    }
    audioframe_ensure_metadata_set(frame, AUDIOFRAME_METADATA_ENERGY_SET |
                                              AUDIOFRAME_METADATA_DURATION_SET);
    float duration = frame->metadata.duration_ms;
    bool real = frame->metadata.frame_type == AUDIOFRAME_TYPE_REAL;
    if (f->underflow_debt_ms >= duration &&
        frame->metadata.frame_type != AUDIOFRAME_TYPE_FIFO_SILENCE) {
        // Pays back silence lent earlier: this late audio would only add delay.
        f->underflow_debt_ms -= duration;
        return true;
    }
    f->stats.samples_added += static_cast<uint32_t>(frame->num_samples);
    float energy = frame->metadata.energy;
    ZV_AUDIO_ASSERT(std::isfinite(energy), "isfinite(energy)");
    fifoUpdateNoiseFloor(f, energy);
    f->stats.frames_added += 1;
    if (!real) {
        f->stats.frames_not_real += 1;
    }
    f->window_ms += duration;
    f->ms_since_reset += duration;
    if (real) {
        f->window_real_ms += duration;
    }
    if (f->window_ms >= 2500.0f) {
        float fraction = (f->window_ms - f->window_real_ms) / f->window_ms;
        if (f->ms_since_reset < 3000.0f) {
            fraction = 0.0f;
        }
        f->concealed_fraction = (f->previous_fraction + fraction) * 0.5f;
        f->previous_fraction = fraction;
        f->window_ms = 0.0f;
        f->window_real_ms = 0.0f;
    }
    uint64_t now = fifoNowMs(f);
    f->last_add_ms = now;
    if (real) {
        f->last_real_add_ms = now;
    } else {
        fifoCountGap(f, now);
    }
    audioframe* held = f->fade_enabled ? fifoFade(f, frame, real) : audioframe_reference(frame);
    if (f->num_frames == 0) {
        f->last_energy = held->metadata.energy;
    }
    if (f->size_ms + 20.0f >= f->buffered_ms + held->metadata.duration_ms) {
        fifoInsert(f, held, true);
        return true;
    }
    audioframe_destroy(held);
    return false;
}

bool audiofifo_add_silence(audiofifo* f, float ms)
{
    if (f->sample_rate == 0) {
        return false;
    }
    int n = static_cast<int>(static_cast<float>(f->sample_rate) * ms / 1000.0f);
    audioframe* silence = audioframe_create_zero_frame(f->afc, f->sample_type, n, f->sample_rate);
    silence->metadata.frame_type = AUDIOFRAME_TYPE_FIFO_SILENCE;
    bool added = audiofifo_add_frame_internal(f, silence);
    audioframe_destroy(silence);
    return added;
}

// Joins frames from the oldest (or newest) end until the result spans at least x ms; the caller
// owns it. When the FIFO runs out, what was taken goes back as the newest frame.
audioframe* fifoExtract(audiofifo* f, bool oldest, float x)
{
    audioframe* joined = nullptr;
    int cnt = 0;
    while (!joined || joined->metadata.duration_ms < x) {
        ZV_AUDIO_ASSERT(cnt < 1000, "cnt<1000");
        cnt++;
        audiofifo_node* node = oldest ? fifoOldest(f) : fifoNewest(f);
        if (!node) {
            if (joined) {
                fifoInsert(f, joined, true);
            }
            return nullptr;
        }
        audioframe* next = audioframe_reference(node->frame);
        audiofifo_delete(f, node);
        audioframe* result = oldest ? audioframe_join(joined, next) : audioframe_join(next, joined);
        audioframe_destroy(joined);
        audioframe_destroy(next);
        audioframe_ensure_metadata_set(result, AUDIOFRAME_METADATA_ENERGY_SET |
                                                   AUDIOFRAME_METADATA_DURATION_SET);
        joined = result;
    }
    return joined;
}

audioframe* audiofifo_extract_tail_frame(audiofifo* f, float x)
{
    return fifoExtract(f, true, x);
}

audioframe* audiofifo_extract_head_frame(audiofifo* f, float x)
{
    return fifoExtract(f, false, x);
}

void fifoPutBack(audiofifo* f, audioframe* frame, bool oldest)
{
    f->window_ms += frame->metadata.duration_ms;
    f->stats.frames_not_real += 1;
    fifoInsert(f, frame, !oldest);
}

float fifoClipGain(audiofifo* f, audioframe* frame, float g)
{
    float peak = audio_util_max_level(frame->samples, frame->sample_type, frame->num_samples);
    float limit = f->clip_limit;
    float gain = g;
    if (peak * g > limit) {
        gain = limit * 0.8f / peak;
    } else if (peak * g > limit * 0.85f) {
        f->clip_quiet_count = 0;
    } else {
        f->clip_quiet_count += 1;
    }
    return gain;
}

audioframe* fifoConvert(audiofifo* f, audioframe* taken, audio_sample_type type)
{
    if (!(f->clip_limiting && audio_sample_is_s16_type(type) &&
          audio_sample_is_float_type(taken->sample_type))) {
        return audioframe_convert(taken, type);
    }
    float g = f->clip_gain;
    float gain = fifoClipGain(f, taken, g);
    audioframe* out = audioframe_convert_and_scale(taken, type, g, gain);
    if (f->clip_quiet_count > 100) {
        double raised = static_cast<double>(gain) * 1.0002;
        gain = raised > 1.0 ? 1.0f : static_cast<float>(raised);
    }
    f->clip_gain = gain;
    return out;
}

// Step 2 of a get: a frame of exactly num_samples at the rate, or null.
audioframe* fifoTake(audiofifo* f, unsigned sample_rate, unsigned num_samples)
{
    int cnt = 0;
    while (cnt++ < 2000) {
        audiofifo_node* node = fifoOldest(f);
        if (!node) {
            f->stats.samples_short += num_samples;
            return nullptr;
        }
        audioframe* frame = node->frame;
        if (frame->metadata.sample_rate != sample_rate) {
            audiofifo_delete(f, node);
            continue;
        }
        int n = static_cast<int>(num_samples);
        if (frame->num_samples == n) {
            audioframe* taken = audioframe_reference(frame);
            audiofifo_delete(f, node);
            return taken;
        }
        if (frame->num_samples > n) {
            audioframe* first = audioframe_subframe(frame, 0, n);
            audioframe* rest = audioframe_subframe(frame, n, frame->num_samples - n);
            f->buffered_ms += rest->metadata.duration_ms - frame->metadata.duration_ms;
            node->frame = rest;
            audioframe_destroy(frame);
            f->stats.splits += 1;
            return first;
        }
        audiofifo_node* newer = node->prev;
        if (newer == &f->head) {
            return nullptr;
        }
        audioframe* joined = audioframe_join(frame, newer->frame);
        audioframe_ensure_metadata_set(joined, AUDIOFRAME_METADATA_ENERGY_SET |
                                                   AUDIOFRAME_METADATA_DURATION_SET);
        audiofifo_delete(f, node);
        audiofifo_delete(f, newer);
        fifoInsert(f, joined, false);
        f->stats.joins += 1;
    }
    ZV_AUDIO_ASSERT(false, "cnt++<2000");
}

float audiofifo_audio_input_get_space_left_ms(void* owner)
{
    return audiofifo_space_left_ms(static_cast<audiofifo*>(owner));
}

bool audiofifo_audio_input_add_frame(void* owner, audioframe* frame)
{
    return audiofifo_add_frame(static_cast<audiofifo*>(owner), frame);
}

bool audiofifo_audio_input_lipsync(void* owner, audio_connection_lipsync_data* data)
{
    auto* f = static_cast<audiofifo*>(owner);
    return f->lipsync ? f->lipsync(f->lipsync_arg, data) : false;
}

void audiofifo_audio_input_event(void* owner, audio_connection_event event)
{
    auto* f = static_cast<audiofifo*>(owner);
    platform_spin_lock(&f->lock);
    if (event.kind == AUDIO_CONNECTION_EVENT_LATE_SAMPLES &&
        f->num_late_sample_notifications < AUDIOFIFO_MAX_LATE_SAMPLE_NOTIFICATIONS) {
        audiofifo_late_sample_notification& n = f->late[f->num_late_sample_notifications++];
        n.late_ms = static_cast<uint16_t>(event.value0);
        n.length_ms = static_cast<uint16_t>(event.value1);
    }
    platform_spin_unlock(&f->lock);
}

void audiofifo_audio_input_status(void* owner, audio_connection_status* status)
{
    auto* f = static_cast<audiofifo*>(owner);
    std::memset(status, 0, sizeof *status);
    status->valid = 1;
    status->has_desired_format = f->desired_sample_type != AS_INVALID;
    status->desired_sample_rate = f->desired_sample_rate;
    status->desired_sample_type = static_cast<uint32_t>(f->desired_sample_type);
}

void audiofifo_audio_input_spare(void*) {}

} // namespace

audiofifo* audiofifo_create(media_environment* env, float fifo_size_ms,
                            audio_sample_type sample_type, bool fade)
{
    ensure_media_environment(&env);
    ZV_AUDIO_ASSERT(audio_sample_type_valid(sample_type), "audio_sample_type_valid(sample_type)");
    ZV_AUDIO_ASSERT(fifo_size_ms <= 2000.0f, "fifo_size_ms<=2000");
    auto* f =
        static_cast<audiofifo*>(media_block_alloc(env->default_block_allocator, sizeof(audiofifo)));
    ZV_AUDIO_ASSERT(f != nullptr, "f!=0");
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->env = env;
    f->block_allocator = env->default_block_allocator;
    f->afc = env->afc;
    f->clock = env->clock;
    zv_media_marker_init(&f->marker);
    zv_media_marker_init(&f->marker2);
    platform_spin_lock_init(&f->lock);
    f->sample_type = sample_type;
    f->desired_sample_type = AS_S16;
    f->size_ms = fifo_size_ms;
    f->head.next = &f->tail;
    f->tail.prev = &f->head;
    f->noise_floor = AUDIO_UTIL_ENERGY_FLOOR;
    f->fade_gain_db = -30.0f;
    f->clip_gain = 1.0f;
    f->clip_limit = 27852.8f;
    f->last_energy = AUDIO_UTIL_ENERGY_FLOOR;
    f->fade_enabled = fade;
    audio_input_init(&f->ai, f);
    f->ai.get_space_left_ms = audiofifo_audio_input_get_space_left_ms;
    f->ai.add_frame = audiofifo_audio_input_add_frame;
    f->ai.lipsync = audiofifo_audio_input_lipsync;
    f->ai.event = audiofifo_audio_input_event;
    f->ai.status = audiofifo_audio_input_status;
    f->ai.spare = audiofifo_audio_input_spare;
    f->last_add_ms = fifoNowMs(f);
    f->last_real_add_ms = f->last_add_ms;
    return f;
}

void audiofifo_destroy(audiofifo* f)
{
    if (!f) {
        return;
    }
    platform_spin_lock(&f->lock);
    fifoCheck(f);
    zv_media_assertf(audiofifo_input_connected(f) == false,
                     "destroy of audiofifo with connected input");
    audiofifo_empty(f);
    platform_spin_unlock(&f->lock);
    audio_input_destroy(&f->ai);
    zv_media_marker_check(&f->marker, "audiofifo");
    f->marker = ZV_MEDIA_MARKER_DEAD;
    media_block_free(f->block_allocator, f);
}

bool audiofifo_add_frame(audiofifo* f, audioframe* frame)
{
    platform_spin_lock(&f->lock);
    bool accepted = audiofifo_add_frame_internal(f, frame);
    platform_spin_unlock(&f->lock);
    return accepted;
}

audioframe* audiofifo_get_frame(audiofifo* f, audio_sample_type type, unsigned sample_rate,
                                unsigned num_samples)
{
    if (sample_rate == 0) {
        return nullptr;
    }
    platform_spin_lock(&f->lock);
    fifoCheck(f);
    audioframe* taken = nullptr;
    for (int tries = 0; tries < AUDIOFIFO_UNDERFLOW_TRIES; ++tries) {
        if (static_cast<double>(f->buffered_ms) * sample_rate >= num_samples * 1000.0) {
            taken = fifoTake(f, sample_rate, num_samples);
            break;
        }
        f->stats.samples_short += num_samples;
        float room = f->allowed_underflow_ms - f->underflow_debt_ms;
        if (room <= 0.0f) {
            break;
        }
        float want = static_cast<float>(num_samples) * 1000.0f / static_cast<float>(sample_rate);
        float d = room < want ? room : want;
        if (!(d > 0.0f) || !audiofifo_add_silence(f, d)) {
            break;
        }
        f->underflow_debt_ms += d;
    }
    audioframe* converted = nullptr;
    if (taken) {
        converted = fifoConvert(f, taken, type);
        audioframe_destroy(taken);
        audioframe_ensure_metadata_set(converted, AUDIOFRAME_METADATA_ENERGY_SET |
                                                      AUDIOFRAME_METADATA_DURATION_SET);
        ZV_AUDIO_ASSERT(converted->num_samples == static_cast<int>(num_samples),
                        "converted->num_samples==(int)num_samples");
    }
    platform_spin_unlock(&f->lock);
    return converted;
}

bool audiofifo_stretch(audiofifo* f, bool oldest, float ms)
{
    platform_spin_lock(&f->lock);
    fifoCheck(f);
    bool changed;
    if (ms > f->buffered_ms) {
        changed = audiofifo_add_silence(f, ms);
    } else {
        float x = f->buffered_ms >= 2.0f * ms ? 2.0f * ms : ms;
        audioframe* segment =
            oldest ? audiofifo_extract_tail_frame(f, x) : audiofifo_extract_head_frame(f, x);
        if (segment) {
            audioframe* stretched = audio_sola_stretch_frame(segment, static_cast<int>(ms));
            audioframe_destroy(segment);
            fifoPutBack(f, stretched, oldest);
            f->stats.stretches += 1;
            changed = true;
        } else {
            changed = audiofifo_add_silence(f, ms);
        }
    }
    platform_spin_unlock(&f->lock);
    return changed;
}

bool audiofifo_shrink(audiofifo* f, bool oldest, float ms)
{
    platform_spin_lock(&f->lock);
    fifoCheck(f);
    bool changed = false;
    if (2.0f * ms <= f->buffered_ms) {
        audioframe* segment = oldest ? audiofifo_extract_tail_frame(f, 2.0f * ms)
                                     : audiofifo_extract_head_frame(f, 2.0f * ms);
        if (segment) {
            audioframe* shrunk = audio_sola_shrink_frame(segment, static_cast<int>(ms));
            if (shrunk) {
                audioframe_destroy(segment);
                fifoPutBack(f, shrunk, oldest);
                f->stats.shrinks += 1;
                changed = true;
            } else {
                fifoInsert(f, segment, !oldest);
            }
        }
    }
    platform_spin_unlock(&f->lock);
    return changed;
}

float audiofifo_fullness_ms(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    float fullness = f->buffered_ms - f->underflow_debt_ms;
    platform_spin_unlock(&f->lock);
    return fullness;
}

float audiofifo_space_left_ms(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    float value = f->size_ms - f->buffered_ms + f->underflow_debt_ms;
    platform_spin_unlock(&f->lock);
    return value;
}

float audiofifo_get_energy(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    if (audiofifo_node* node = fifoOldest(f)) {
        ZV_AUDIO_ASSERT((node->frame->metadata.flags & AUDIOFRAME_METADATA_ENERGY_SET) != 0,
                        "(l->frame->metadata.flags & AUDIOFRAME_METADATA_ENERGY_SET)!=0");
        f->last_energy = node->frame->metadata.energy;
    } else if (fifoNowMs(f) - f->last_add_ms >= 151) {
        f->last_energy = AUDIO_UTIL_ENERGY_FLOOR;
    }
    float energy = f->last_energy;
    platform_spin_unlock(&f->lock);
    return energy;
}

bool audiofifo_peek_tail_is_real(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    audiofifo_node* node = fifoOldest(f);
    bool real =
        f->buffered_ms > 0.0f && node && node->frame->metadata.frame_type == AUDIOFRAME_TYPE_REAL;
    platform_spin_unlock(&f->lock);
    return real;
}

int audiofifo_get_late_sample_notifications(audiofifo* f, audiofifo_late_sample_notification* dest,
                                            int dest_size)
{
    platform_spin_lock(&f->lock);
    fifoCheck(f);
    ZV_AUDIO_ASSERT(dest_size >= f->num_late_sample_notifications,
                    "dest_size>=f->num_late_sample_notifications");
    int count = f->num_late_sample_notifications;
    std::memcpy(dest, f->late, sizeof(f->late[0]) * static_cast<size_t>(count));
    f->num_late_sample_notifications = 0;
    platform_spin_unlock(&f->lock);
    return count;
}

void audiofifo_reset(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    f->noise_floor = -34.0f;
    f->noise_floor_updates = 0;
    f->ms_since_reset = 0.0f;
    f->last_add_ms = fifoNowMs(f);
    f->last_real_add_ms = f->last_add_ms;
    audiofifo_empty(f);
    std::memset(&f->stats, 0, sizeof f->stats);
    platform_spin_unlock(&f->lock);
}

void audiofifo_set_clip_limiting(audiofifo* f, bool on, float limit)
{
    f->clip_limiting = on;
    f->clip_limit = limit;
}

void audiofifo_set_allowed_underflow(audiofifo* f, float ms)
{
    f->allowed_underflow_ms = ms;
}

void audiofifo_set_desired_sample_rate(audiofifo* f, unsigned rate)
{
    f->desired_sample_rate = rate;
}

void audiofifo_set_desired_sample_type(audiofifo* f, audio_sample_type type)
{
    f->desired_sample_type = type;
}

void audiofifo_set_lipsync_callback(audiofifo* f, audiofifo_lipsync_fn fn, void* arg)
{
    f->lipsync = fn;
    f->lipsync_arg = arg;
}

audio_input* audiofifo_get_input(audiofifo* f)
{
    return &f->ai;
}

bool audiofifo_input_connected(audiofifo* f)
{
    return audio_input_connected_to(&f->ai) != nullptr;
}

unsigned audiofifo_get_sample_rate(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    unsigned value = f->sample_rate;
    platform_spin_unlock(&f->lock);
    return value;
}

audio_sample_type audiofifo_sample_type(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    audio_sample_type value = f->sample_type;
    platform_spin_unlock(&f->lock);
    return value;
}

float audiofifo_get_noise_floor(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    float value = f->noise_floor;
    platform_spin_unlock(&f->lock);
    return value;
}

float audiofifo_get_concealed_fraction(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    float value = f->concealed_fraction;
    platform_spin_unlock(&f->lock);
    return value;
}

audiofifo_stats* audiofifo_get_stats(audiofifo* f)
{
    return &f->stats;
}

audiofifo_stats audiofifo_copy_stats(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    audiofifo_stats copy = f->stats;
    platform_spin_unlock(&f->lock);
    return copy;
}

void audiofifo_stats_reset(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    std::memset(&f->stats, 0, sizeof f->stats);
    platform_spin_unlock(&f->lock);
}

uint32_t audio_fifo_milliseconds_since_samples_last_added(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    uint32_t value = static_cast<uint32_t>(fifoNowMs(f) - f->last_add_ms);
    platform_spin_unlock(&f->lock);
    return value;
}

uint32_t audio_fifo_milliseconds_since_real_samples_last_added(audiofifo* f)
{
    platform_spin_lock(&f->lock);
    uint32_t value = static_cast<uint32_t>(fifoNowMs(f) - f->last_real_add_ms);
    platform_spin_unlock(&f->lock);
    return value;
}
