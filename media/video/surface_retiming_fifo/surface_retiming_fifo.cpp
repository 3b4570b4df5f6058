// Retiming of received pictures. Times are 90 kHz ticks: 3003 is one frame at 29.97 Hz, 1350 is
// 15 ms, 45000 half a second, 180000 two seconds and 360000 four seconds.
#include "media/video/surface_retiming_fifo/surface_retiming_fifo.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/videosurface/videosurface.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const int64_t SRF_FIRST_DELAY = 6006;
const int64_t SRF_STEP = 1350;
const int64_t SRF_STALE_HELD = 45000;
const int64_t SRF_MAX_FIFO_SIZE = 180000;
const uint64_t SRF_MAX_JUMP = 360000;
const uint32_t SRF_MAX_OVERFLOW = 128;
const uint32_t SRF_WINDOW = 32;

void srfCheck(const surface_retiming_fifo* f, bool check_dead)
{
    if (check_dead && f->marker == RETIMING_FIFO_MARKER_DEAD) {
        zv_media_assertf(0, "f->marker!=RETIMING_FIFO_MARKER_DEAD");
    }
    zv_media_assertf(f->marker == RETIMING_FIFO_MARKER_VALUE,
                     "f->marker==RETIMING_FIFO_MARKER_VALUE");
}

void srfTrace(surface_retiming_fifo* f, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void srfTrace(surface_retiming_fifo* f, const char* format, ...)
{
    const surface_retiming_fifo_trace* t = f->trace;
    if (t == nullptr || t->log == nullptr) {
        return;
    }
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    t->log(t->context, t->id, "%s", line);
}

// Drops the count oldest pictures (an entry already taken over is null).
void srfDropQueued(surface_retiming_fifo* f, int count)
{
    for (int i = 0; i < count; ++i) {
        videosurface_safe_destroy(&f->surfaces[i], false);
    }
    std::memmove(&f->surfaces[0], &f->surfaces[count],
                 sizeof(f->surfaces[0]) * static_cast<size_t>(f->num_surf - count));
    f->num_surf -= count;
    std::fill(&f->surfaces[f->num_surf], &f->surfaces[MAX_SURF], nullptr);
}

// Empties the queue; the held picture, the frame period and the early threshold survive.
void srfReset(surface_retiming_fifo* f, const char* reason, bool timing_reset)
{
    srfTrace(f, "%s surf_retiming_fifo reset [%s]", f->name, reason);
    srfDropQueued(f, f->num_surf);
    f->active = 0;
    f->gets_since_reset = 0;
    f->adds_since_reset = 0;
    f->smallest_diff = 90000;
    f->window_smallest_diff = 90000;
    f->average_diff = 3000;
    f->irregular = 0;
    f->irregular_seen = 0;
    f->timing_reset = timing_reset ? 1 : 0;
}

// Moves the running average of the sample-time step towards d; falling steps are followed
// faster unless the sample times were replaced by arrival times.
int32_t srfAverage(int32_t avg, int32_t d, uint32_t n, bool replaced)
{
    bool faster = d < avg && !replaced;
    if (n <= 1) {
        return d;
    }
    if (n <= 7) {
        return (avg * 7 + d + 3) >> 3;
    }
    if (n <= 63) {
        return faster ? (avg * 7 + d + 3) >> 3 : (avg * 31 + d + 16) >> 5;
    }
    return faster ? (avg * 127 + d + 64) >> 7 : (avg * 255 + d + 128) >> 8;
}

void srfMeasure(surface_retiming_fifo* f, videosurface* s)
{
    uint32_t n = f->adds_since_reset;
    int32_t d = static_cast<int32_t>(
        static_cast<uint32_t>(s->metadata.sample_time - f->last_added_sample_time));
    if (n == 0 || d < 1 || d > 17999) {
        return;
    }
    f->smallest_diff = std::min(f->smallest_diff, d);
    f->window_smallest_diff = std::min(f->window_smallest_diff, d);
    bool window_end = n % SRF_WINDOW == 0;
    uint8_t was_irregular = f->irregular;
    if (window_end) {
        f->smallest_diff = f->window_smallest_diff;
        f->window_smallest_diff = 90000;
        f->irregular = f->irregular_seen;
        f->irregular_seen = 0;
    }
    if (n >= SRF_WINDOW - 1 && d % f->smallest_diff >= 11) {
        f->irregular = 1;
        f->irregular_seen = 1;
    }
    bool replaced = (s->metadata.flags & VIDEOSURFACE_SAMPLE_TIME_REPLACED) != 0;
    f->average_diff = srfAverage(f->average_diff, d, n, replaced);
    if (f->irregular != was_irregular) {
        srfTrace(f,
                 "%s surf_retiming_fifo irregular switch %d->%d avg/smallest/cur diff %d/%d/%d "
                 "add count %d timestamps replaced %d",
                 f->name, was_irregular, f->irregular, f->average_diff, f->smallest_diff, d,
                 static_cast<int>(n), replaced ? 1 : 0);
    }
    if (window_end) {
        f->frame_period = static_cast<uint32_t>(f->irregular ? f->average_diff : f->smallest_diff);
        f->early_threshold = f->irregular ? 2 * f->average_diff / 3 : f->average_diff / 4;
    }
}

// How many queued pictures to release at due.
int srfReleaseCount(surface_retiming_fifo* f, int64_t due, bool low_latency)
{
    if (low_latency) {
        int c = f->num_surf >= 2 ? f->drain_count + 1 : 0;
        f->drain_count = c <= 4 ? c : 0;
        if (f->num_surf > 3) {
            return f->num_surf - 1;
        }
        if (f->num_surf > 0) {
            return c <= 4 ? 1 : 2;
        }
        return 0;
    }
    int k = 0;
    for (int i = 0; i < f->num_surf; ++i) {
        int64_t ahead = static_cast<int64_t>(f->surfaces[i]->metadata.sample_time) - due;
        int64_t threshold = i == 0 ? f->early_threshold : 0;
        if (ahead <= threshold) {
            k = i + 1;
        }
    }
    return k;
}

void srfLipsync(surface_retiming_fifo* f, videosurface* s, bool low_latency)
{
    const videosurface_metadata& m = s->metadata;
    if ((m.flags & VIDEOSURFACE_LIPSYNC_VALID) && m.sample_time != f->last_seen_sample_time) {
        int32_t rtp_diff =
            static_cast<int32_t>(static_cast<uint32_t>(m.sample_time) - m.lipsync_rtp);
        int64_t ntp_diff = static_cast<int64_t>(m.lipsync_ntp - media_clock_ntp(f->clock));
        float delay = (static_cast<float>(rtp_diff) / 90000.0f +
                       static_cast<float>(ntp_diff) * (1.0f / 4294967296.0f)) *
                      1000.0f;
        f->lipsync_error_min = std::min(f->lipsync_error_min, delay);
        f->lipsync_error_max = std::max(f->lipsync_error_max, delay);
        if (low_latency) {
            f->lipsync_delay = 0;
            f->uncompensated = static_cast<uint64_t>(media_clock_ms_to_ntp(f->clock, delay));
        } else {
            f->lipsync_delay = delay;
            f->uncompensated = 0;
        }
    }
    f->last_seen_sample_time = m.sample_time;
}

void srfFollowJitterBuffer(surface_retiming_fifo* f, uint64_t now, bool new_picture,
                           bool has_lipsync)
{
    float elapsed = std::min(
        static_cast<float>(static_cast<int64_t>(now) - f->last_poll_time) / 90.0f, 2000.0f);
    if (new_picture || elapsed > 1500.0f) {
        jitter_buffer_poll(&f->jitter_buffer, f->fifo_size / 90.0f, elapsed, f->lipsync_delay,
                           has_lipsync);
        f->last_poll_time = static_cast<int64_t>(now);
    }
    jitter_buffer_t* jb = &f->jitter_buffer;
    if (jb->decision == JITTER_BUFFER_DECISION_NONE || jb->repeat_count < 2) {
        return;
    }
    if (jb->decision == JITTER_BUFFER_DECISION_RESET) {
        srfTrace(f, "%s surf_retiming_fifo reset JB; size %f", f->name, jb->target_delay);
        f->pending_delay = static_cast<int64_t>(90.0f * jb->target_delay);
    } else if (jb->decision == JITTER_BUFFER_DECISION_REDUCE) {
        srfTrace(f, "%s surf_retiming_fifo JB reduce; %4.1f->%4.1f", f->name, f->fifo_size / 90.0,
                 (f->fifo_size - SRF_STEP) / 90.0);
        f->offset += SRF_STEP;
    } else {
        srfTrace(f, "%s surf_retiming_fifo JB increase; %4.1f->%4.1f", f->name, f->fifo_size / 90.0,
                 (f->fifo_size + SRF_STEP) / 90.0);
        f->offset -= SRF_STEP;
    }
    jb->decision = JITTER_BUFFER_DECISION_NONE;
}

} // namespace

surface_retiming_fifo* surface_retiming_fifo_create(media_environment* environment,
                                                    const char* name)
{
    ensure_media_environment(&environment);
    zv_media_assertf(environment->default_block_allocator != nullptr,
                     "media_environment->block_allocator!=0");
    auto* f = static_cast<surface_retiming_fifo*>(
        media_block_alloc(environment->default_block_allocator, sizeof(surface_retiming_fifo)));
    if (f == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void*>(f), 0, sizeof(*f));
    f->environment = environment;
    f->block_allocator = environment->default_block_allocator;
    f->clock = environment->clock;
    f->marker = RETIMING_FIFO_MARKER_VALUE;
    platform_spin_lock_init(&f->lock);
    f->timing_reset = 1;
    f->lipsync_error_min = 2000;
    f->lipsync_error_max = -2000;
    f->frame_period = 3003;
    f->average_diff = 3000;
    f->smallest_diff = 90000;
    f->window_smallest_diff = 90000;
    std::snprintf(f->name, sizeof(f->name), "%s", name != nullptr ? name : "");
    jitter_buffer_init(&f->jitter_buffer, environment, 15, 20);
    return f;
}

void surface_retiming_fifo_destroy(surface_retiming_fifo* f)
{
    srfCheck(f, true);
    srfDropQueued(f, f->num_surf);
    videosurface_safe_destroy(&f->held, false);
    jitter_buffer_destroy(&f->jitter_buffer);
    f->marker = RETIMING_FIFO_MARKER_DEAD;
    media_block_free(f->block_allocator, f);
}

void surface_retiming_fifo_add_surface(surface_retiming_fifo* f, videosurface* s)
{
    srfCheck(f, true);
    if (s == nullptr) {
        return;
    }
    platform_spin_lock(&f->lock);
    const uint64_t sample_time = s->metadata.sample_time;
    if (f->pending_delay != 0 && f->last_get_time != 0) {
        f->offset = static_cast<int64_t>(sample_time) - f->pending_delay -
                    static_cast<int64_t>(f->last_get_time);
        f->pending_delay = 0;
    }
    f->active = 1;
    if (f->held == nullptr) {
        f->held = videosurface_reference(s);
    }
    if (s->metadata.ssrc != f->last_ssrc) {
        srfReset(f, "SSRC change", true);
    }
    if (f->adds_since_reset != 0 && sample_time - f->last_added_sample_time > SRF_MAX_JUMP) {
        srfReset(f, "added sample time discontinuity", true);
    }
    if (f->num_surf == MAX_SURF) {
        if (++f->overflow_count > SRF_MAX_OVERFLOW) {
            srfReset(f, "overflow count", false);
        }
        platform_spin_unlock(&f->lock);
        return;
    }
    zv_media_assertf((f->num_surf >= 0) && (f->num_surf < MAX_SURF),
                     "(f->num_surf>=0)&&(f->num_surf<MAX_SURF)");
    f->surfaces[f->num_surf++] = videosurface_reference(s);
    srfMeasure(f, s);
    f->last_added_sample_time = sample_time;
    f->last_ssrc = s->metadata.ssrc;
    f->last_add_time = media_clock_90khz(f->clock);
    f->added = 1;
    ++f->adds_since_reset;
    ++f->total_adds;
    platform_spin_unlock(&f->lock);
}

videosurface* surface_retiming_fifo_get_surface(surface_retiming_fifo* f, uint64_t now,
                                                bool* new_picture, bool low_latency)
{
    srfCheck(f, false);
    f->last_get_time = now;
    platform_spin_lock(&f->lock);
    if (f->held != nullptr) {
        videosurface_validate(f->held);
    }
    // A stopped stream must not leave a stale picture on screen.
    if (!f->active && f->held != nullptr &&
        (f->held->metadata.flags & VIDEOSURFACE_SOURCE_CREATION_TIME_SET) &&
        static_cast<int64_t>(media_clock_90khz(f->clock) - f->held->metadata.source_creation_time) >
            SRF_STALE_HELD) {
        videosurface_safe_destroy(&f->held, false);
    }
    ++f->gets_since_reset;
    bool retimed = false;
    if (f->timing_reset) {
        srfTrace(f, "%s surf_retiming_fifo timing reset", f->name);
        if (f->num_surf == 0) {
            videosurface* result = f->held != nullptr ? videosurface_reference(f->held) : nullptr;
            platform_spin_unlock(&f->lock);
            if (new_picture != nullptr) {
                *new_picture = false;
            }
            return result;
        }
        f->last_poll_time = static_cast<int64_t>(now) - 3003;
        f->offset = static_cast<int64_t>(f->surfaces[0]->metadata.sample_time) -
                    static_cast<int64_t>(now) - SRF_FIRST_DELAY;
        f->timing_reset = 0;
        retimed = true;
    }

    const int64_t due = f->offset + static_cast<int64_t>(now);
    int k = srfReleaseCount(f, due, low_latency);
    if (k > 0) {
        videosurface_safe_destroy(&f->held, false);
        f->held = f->surfaces[k - 1];
        f->surfaces[k - 1] = nullptr;
        f->overflow_count = 0;
        srfDropQueued(f, k);
    }

    videosurface* result = nullptr;
    bool is_new = false;
    bool has_lipsync = false;
    if (f->held != nullptr) {
        result = videosurface_reference(f->held);
        is_new = retimed || k > 0;
        f->last_returned_sample_time = result->metadata.sample_time;
        has_lipsync = (result->metadata.flags & VIDEOSURFACE_LIPSYNC_VALID) != 0;
        srfLipsync(f, result, low_latency);
    }

    if (f->added) {
        f->fifo_size = 0;
        if (f->held != nullptr) {
            uint32_t queued = static_cast<uint32_t>(f->last_added_sample_time) -
                              static_cast<uint32_t>(due) +
                              static_cast<uint32_t>(media_clock_90khz(f->clock) - f->last_add_time);
            f->fifo_size = static_cast<int32_t>(queued);
        }
        f->added = 0;
        if (f->fifo_size < -SRF_MAX_FIFO_SIZE || f->fifo_size > SRF_MAX_FIFO_SIZE) {
            srfReset(f, "bad fifo size", true);
        }
    }

    if (!low_latency) {
        srfFollowJitterBuffer(f, now, is_new, has_lipsync);
    }
    if (result != nullptr) {
        // A decoder may be reading this word of its reference picture meanwhile.
        __atomic_fetch_or(&result->metadata.flags, VIDEOSURFACE_LIPSYNC_RETIMED, __ATOMIC_RELAXED);
        result->metadata.lipsync_uncompensated = f->uncompensated;
    }
    platform_spin_unlock(&f->lock);
    if (new_picture != nullptr) {
        *new_picture = is_new;
    }
    return result;
}

uint32_t surface_retiming_fifo_get_frame_period(surface_retiming_fifo* f)
{
    srfCheck(f, false);
    return f->frame_period;
}

void surface_retiming_fifo_set_min_delay(surface_retiming_fifo* f, unsigned ticks)
{
    srfCheck(f, false);
    jitter_buffer_set_min_delay(&f->jitter_buffer, ticks / 90.0f);
}

void surface_retiming_fifo_set_max_delay(surface_retiming_fifo* f, unsigned ticks)
{
    srfCheck(f, false);
    jitter_buffer_set_max_delay(&f->jitter_buffer, ticks / 90.0f);
}

unsigned surface_retiming_fifo_get_report_string(surface_retiming_fifo* f, char* buffer,
                                                 unsigned size)
{
    srfCheck(f, false);
    return jitter_buffer_get_report_string(&f->jitter_buffer, buffer, size, true);
}

unsigned surface_retiming_fifo_get_debug_string(surface_retiming_fifo* f, char* buffer,
                                                unsigned size)
{
    srfCheck(f, false);
    if (size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    platform_spin_lock(&f->lock);
    if (f->total_adds == 0) {
        platform_spin_unlock(&f->lock);
        return 0;
    }
    int written = std::snprintf(
        buffer, size, "BMF: CNT %u LS %d (ERR %d->%d) UNCOMP %d\n", f->total_adds,
        static_cast<int>(f->lipsync_delay), static_cast<int>(f->lipsync_error_min),
        static_cast<int>(f->lipsync_error_max),
        static_cast<int>(media_clock_ntp_to_ms(f->clock, static_cast<int64_t>(f->uncompensated))));
    unsigned used = std::min(static_cast<unsigned>(std::max(written, 0)), size - 1);
    used += jitter_buffer_get_debug_string(&f->jitter_buffer, buffer + used, size - used);
    f->lipsync_error_min = 2000;
    f->lipsync_error_max = -2000;
    platform_spin_unlock(&f->lock);
    return used;
}

void surface_retiming_fifo_flush(surface_retiming_fifo* f)
{
    srfCheck(f, false);
    platform_spin_lock(&f->lock);
    srfReset(f, "Flush", false);
    platform_spin_unlock(&f->lock);
}

void surface_retiming_fifo_set_debug(surface_retiming_fifo* f, bool debug)
{
    srfCheck(f, false);
    f->debug = debug ? 1 : 0;
}

void surface_retiming_fifo_set_trace(surface_retiming_fifo* f,
                                     const surface_retiming_fifo_trace* trace)
{
    if (f == nullptr) {
        return;
    }
    srfCheck(f, false);
    platform_spin_lock(&f->lock);
    f->trace = trace;
    platform_spin_unlock(&f->lock);
}
