#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"

#include "common/text_utils/zv_printf.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/include/audio_assert.h"
#include "media/audio/resampler/zv_resampler.h"
#include "media/media_common/histogram/histogram.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const float RESYNC_FIFO_SIZE_MS = 1100.0f;
const float RESYNC_WARM_UP_MS = 80.0f;
const uint32_t RESYNC_NO_INPUT_MS = 4000;

// The producer may be disconnected and freed on a worker while the consumer's thread gets:
// false when none was there to ask.
bool resyncRequest(audio_resync_fifo* f, int code)
{
    return audio_input_request(resampler_get_input(f->r), code);
}

void resyncCountMore(audio_resync_fifo* f)
{
    f->stats.now.requests_more += 1;
    f->stats.total.requests_more += 1;
}

audioframe* resyncSilence(audio_resync_fifo* f, audio_sample_type type, int n)
{
    audioframe* frame = audioframe_create_zero_frame(f->afc, type, n, f->sample_rate);
    audioframe_ensure_metadata_set(frame, AUDIOFRAME_METADATA_ENERGY_SET |
                                              AUDIOFRAME_METADATA_DURATION_SET);
    return frame;
}

void resyncExtremesReset(audio_resync_fifo* f)
{
    f->stats.lowest_lipsync_ms = 2000.0f;
    f->stats.highest_lipsync_ms = -2000.0f;
    f->stats.lowest_fill = 2000.0f;
    f->stats.highest_fill = 0.0f;
}

void resyncCopyFifoStats(audio_resync_fifo* f)
{
    f->stats.fifo = *audiofifo_get_stats(f->fifo);
}

bool audio_resync_fifo_lipsync(void* arg, audio_connection_lipsync_data* data)
{
    auto* f = static_cast<audio_resync_fifo*>(arg);
    platform_spin_lock(&f->lipsync_lock);
    *data = f->lipsync_reference;
    platform_spin_unlock(&f->lipsync_lock);
    return data->rtp_timestamp_frequency != 0;
}

void audio_resync_fifo_connection_notice(void* arg, bool connected, bool done)
{
    auto* f = static_cast<audio_resync_fifo*>(arg);
    if (connected && done) {
        f->reset_requested = true;
        f->status_text = "Con";
    }
}

// Step 15: the decision of an evaluation.
uint32_t resyncDecide(audio_resync_fifo* f, float fill, float low, float high)
{
    if (fill >= 500.0f) {
        return fill >= 550.0f ? AUDIO_RESYNC_FIFO_DECISION_SHRINK_OVERFULL
                              : AUDIO_RESYNC_FIFO_DECISION_NONE;
    }
    if (f->delay_target_ms < low || f->min_delay_ms > f->stats.average_fill) {
        return AUDIO_RESYNC_FIFO_DECISION_STRETCH;
    }
    if (f->delay_target_ms >= high) {
        return AUDIO_RESYNC_FIFO_DECISION_SHRINK;
    }
    return AUDIO_RESYNC_FIFO_DECISION_NONE;
}

void resyncIntervalStats(audio_resync_fifo* f, uint64_t now_us)
{
    float l = static_cast<float>(now_us - f->last_get_us) * 0.001f;
    audio_resync_fifo_stats& s = f->stats;
    if (f->served_ms < 1000.0f) {
        s.gd = l;
        s.jt = 0.0f;
        s.lng = 10.0f;
        s.average_fill = 80.0f;
    } else {
        s.jt = 0.99f * s.jt + 0.01f * std::fabs(s.gd - l);
        s.gd = 0.995f * s.gd + 0.005f * l;
        s.lng = l > s.lng ? l : 0.998f * s.lng + 0.002f * l;
    }
    f->last_get_us = now_us;
}

void resyncRtpReference(audio_resync_fifo* f, audioframe* frame)
{
    const uint32_t both = AUDIOFRAME_METADATA_RTP_RATE_SET | AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET;
    if ((frame->metadata.flags & both) != both) {
        return;
    }
    f->rtp_refresh_counter += 1;
    if (f->rtp_refresh_counter > 50 ||
        frame->metadata.rtp_timestamp_frequency != f->lipsync_reference.rtp_timestamp_frequency) {
        float target = f->delay_target_ms > 0.0f ? f->delay_target_ms : 0.0f;
        uint64_t ntp = media_clock_ntp(f->clock) -
                       static_cast<uint64_t>(media_clock_ms_to_ntp(f->clock, target));
        platform_spin_lock(&f->lipsync_lock);
        f->lipsync_reference.sender_ntp_time = ntp;
        f->lipsync_reference.rtp_timestamp = frame->metadata.rtp_timestamp;
        f->lipsync_reference.rtp_timestamp_frequency = frame->metadata.rtp_timestamp_frequency;
        platform_spin_unlock(&f->lipsync_lock);
        f->rtp_refresh_counter = 0;
    }
}

void resyncSenderTime(audio_resync_fifo* f, audioframe* frame, bool producer_paced)
{
    const uint32_t both =
        AUDIOFRAME_METADATA_SENDER_TIME_SET | AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET;
    if ((frame->metadata.flags & both) == both && frame->metadata.rtp_timestamp_frequency != 0) {
        f->stats.sender_time_gets += 1;
        int64_t ntpDelta =
            static_cast<int64_t>(frame->metadata.sender_ntp_time - media_clock_ntp(f->clock));
        int32_t rtpDelta = static_cast<int32_t>(frame->metadata.sender_rtp_timestamp -
                                                frame->metadata.rtp_timestamp);
        double g = (static_cast<double>(ntpDelta) * std::ldexp(1.0, -32) -
                    static_cast<double>(rtpDelta) / frame->metadata.rtp_timestamp_frequency) *
                   1000.0;
        f->lipsync_ms = static_cast<float>(g);
        if (!producer_paced) {
            if (f->lipsync_ms > 15.0f) {
                f->decision = AUDIO_RESYNC_FIFO_DECISION_STRETCH_LIPSYNC;
            } else if (f->lipsync_ms > -15.0f && f->decision == AUDIO_RESYNC_FIFO_DECISION_SHRINK) {
                f->decision = AUDIO_RESYNC_FIFO_DECISION_NONE;
            }
            f->lipsync_offset = 0;
            if (f->lipsync_ms < f->stats.lowest_lipsync_ms) {
                f->stats.lowest_lipsync_ms = f->lipsync_ms;
            }
            if (f->lipsync_ms > f->stats.highest_lipsync_ms) {
                f->stats.highest_lipsync_ms = f->lipsync_ms;
            }
        } else {
            f->lipsync_offset = static_cast<uint64_t>(media_clock_ms_to_ntp(f->clock, g));
        }
    }
    frame->metadata.lipsync_offset = f->lipsync_offset;
    frame->metadata.flags |= AUDIOFRAME_METADATA_LIPSYNC_SET;
}

void resyncAdjust(audio_resync_fifo* f, bool opportunity)
{
    uint32_t d = f->decision;
    if ((d == AUDIO_RESYNC_FIFO_DECISION_SHRINK ||
         d == AUDIO_RESYNC_FIFO_DECISION_SHRINK_OVERFULL) &&
        opportunity) {
        if (audiofifo_shrink(f->fifo, true, f->step_ms)) {
            f->decision = AUDIO_RESYNC_FIFO_DECISION_NONE;
            f->stats.now.shrinks += 1;
            f->stats.total.shrinks += 1;
            histogram_shift_left(f->h, f->step_ms);
            f->gets_since_adjustment = 0;
            f->test_down = false;
        }
    } else if ((d == AUDIO_RESYNC_FIFO_DECISION_STRETCH ||
                d == AUDIO_RESYNC_FIFO_DECISION_STRETCH_LIPSYNC) &&
               opportunity) {
        if (audiofifo_stretch(f->fifo, true, f->step_ms)) {
            f->stats.now.stretches += 1;
            f->stats.total.stretches += 1;
            if (d == AUDIO_RESYNC_FIFO_DECISION_STRETCH_LIPSYNC) {
                f->stats.now.lipsync_stretches += 1;
                f->stats.total.lipsync_stretches += 1;
            }
            histogram_shift_right(f->h, f->step_ms);
            f->gets_since_adjustment = 0;
            f->decision = AUDIO_RESYNC_FIFO_DECISION_NONE;
            f->test_up = false;
        }
    }
}

} // namespace

audioframe* audio_resync_fifo_get_samples(audio_resync_fifo* f, audio_sample_type type, int n,
                                          bool producer_paced)
{
    f->samples_requested += static_cast<uint32_t>(n);
    if (f->reset_requested) {
        audio_resync_fifo_reset(f);
    }
    if (f->producer_paced_previous && !producer_paced) {
        f->gets = 0;
        f->served_ms = 0.0f;
        f->last_evaluation_ms = 0.0f;
    }
    f->producer_paced_previous = producer_paced;
    f->input_sample_rate = resampler_get_input_rate(f->r);
    if (f->sample_rate == 0) {
        return nullptr;
    }
    float fill = audiofifo_fullness_ms(f->fifo);
    bool notConnected = !audio_resync_fifo_input_connected(f);
    bool noSamples =
        audio_fifo_milliseconds_since_real_samples_last_added(f->fifo) > RESYNC_NO_INPUT_MS;
    bool noInput = notConnected || noSamples;
    if (noInput && f->gets > 0) {
        audiofifo_reset(f->fifo);
        f->status_text = noSamples ? "Samp" : "NCon";
        f->resets += 1;
        f->gets = 0;
        f->served_ms = 0.0f;
        f->last_evaluation_ms = 0.0f;
        fill = audiofifo_fullness_ms(f->fifo);
    }
    if (n != f->frame_size) {
        f->frame_size = n;
        f->frame_duration_ms = static_cast<float>(n) * f->ms_per_sample;
    }
    float T = f->frame_duration_ms;
    if (noInput || (f->gets == 0 && fill < RESYNC_WARM_UP_MS)) {
        if (producer_paced) {
            resyncRequest(f, AUDIO_RESYNC_FIFO_REQUEST_WARMING_UP);
            resyncCountMore(f);
        }
        return resyncSilence(f, type, n);
    }
    float limit = f->served_ms < 200.0f ? 100.0f : 1000.0f;
    for (int i = 0; i < 50 && fill > limit; ++i) {
        // A grossly overfull buffer is cut at once; SOLA would take far too long.
        audioframe* dropped =
            audiofifo_get_frame(f->fifo, AS_S16, f->sample_rate, f->sample_rate / 100);
        if (!dropped) {
            break;
        }
        f->stats.samples_discarded += static_cast<uint32_t>(dropped->num_samples);
        audioframe_destroy(dropped);
        fill = audiofifo_fullness_ms(f->fifo);
    }
    audio_resync_fifo_stats& s = f->stats;
    s.fill_sum += fill;
    s.fill_count += 1;
    s.lowest_fill = fill < s.lowest_fill ? fill : s.lowest_fill;
    s.highest_fill = fill > s.highest_fill ? fill : s.highest_fill;
    uint64_t now_us = media_clock_microsecond(f->clock);
    resyncIntervalStats(f, now_us);
    f->gets += 1;
    f->served_ms += T;
    s.gets_served += 1;

    float served = f->served_ms;
    float period = 500.0f;
    float o;
    if (served < 1000.0f) {
        o = 0.05f;
    } else if (served < 2000.0f) {
        o = 0.01f;
    } else if (served < 4000.0f) {
        o = 0.005f;
    } else if (served < 10000.0f) {
        o = 0.002f;
    } else {
        o = 0.001f;
        period = fill < 200.0f ? 1000.0f : 500.0f;
    }
    float w = o * T * 0.05f;

    audiofifo_late_sample_notification late[AUDIOFIFO_MAX_LATE_SAMPLE_NOTIFICATIONS];
    int lateCount = audiofifo_get_late_sample_notifications(
        f->fifo, late, AUDIOFIFO_MAX_LATE_SAMPLE_NOTIFICATIONS);
    for (int i = 0; i < lateCount; ++i) {
        for (int k = 0; k < late[i].length_ms; k += 10) {
            histogram_add(f->h, static_cast<float>(k - late[i].late_ms), w);
        }
    }

    float low = 25.0f;
    float high = 40.0f;
    bool asked = f->asked_for_more;
    if (asked) {
        low = 50.0f;
        period = 0.0f;
        f->asked_for_more = false;
    }
    float v = f->ensure_fullness_mode ? 10.0f : T;
    f->low_water_ms = v;
    if (v >= fill) {
        low += 10.0f;
    }
    f->low_threshold_ms = low;
    f->high_threshold_ms = high;
    if (audiofifo_peek_tail_is_real(f->fifo)) {
        float since = static_cast<float>(audio_fifo_milliseconds_since_samples_last_added(f->fifo));
        histogram_add(f->h, fill + (T < since ? T : since), w);
    }
    f->smoothed_energy = 0.7f * f->smoothed_energy + 0.3f * audiofifo_get_energy(f->fifo);
    float nf = audiofifo_get_noise_floor(f->fifo);

    if (served - f->last_evaluation_ms > period) {
        f->last_evaluation_ms = served;
        histogram_normalize(f->h);
        f->delay_target_ms = histogram_get_centile(f->h, 0.015f);
        s.centile_10 = histogram_get_centile(f->h, 0.1f);
        s.centile_90 = histogram_get_centile(f->h, 0.9f);
        s.energy_at_evaluation = f->smoothed_energy;
        s.noise_floor_at_evaluation = nf;
        f->decision =
            producer_paced ? AUDIO_RESYNC_FIFO_DECISION_NONE : resyncDecide(f, fill, low, high);
    }
    if (f->decision == AUDIO_RESYNC_FIFO_DECISION_SHRINK && low > fill) {
        f->decision = AUDIO_RESYNC_FIFO_DECISION_NONE;
    }
    if (producer_paced) {
        if (fill <= 20.0f) {
            resyncRequest(f, AUDIO_RESYNC_FIFO_REQUEST_WARMING_UP);
            resyncCountMore(f);
            return nullptr;
        }
    } else if (v >= fill) {
        resyncRequest(f, AUDIO_RESYNC_FIFO_REQUEST_EMPTY);
        resyncCountMore(f);
    } else if (T + v > fill) {
        resyncRequest(f, AUDIO_RESYNC_FIFO_REQUEST_LOW);
        s.now.low_water_requests += 1;
        s.total.low_water_requests += 1;
    }
    if (T > fill) {
        f->underrun_run += 1;
        s.now.underruns += 1;
        s.total.underruns += 1;
    } else {
        f->underrun_run = 0;
    }

    audioframe* frame =
        audiofifo_get_frame(f->fifo, type, f->sample_rate, static_cast<unsigned>(n));
    if (!frame) {
        return resyncSilence(f, type, n);
    }
    resyncRtpReference(f, frame);
    resyncSenderTime(f, frame, producer_paced);

    if (f->test_period != 0 && f->gets % f->test_period == 0) {
        bool up = f->gets % (2 * f->test_period) == 0;
        zv_printf("updown test: adjust %s\n", up ? "up" : "down");
        f->test_up = up;
        f->test_down = !up;
    }
    if (f->test_up) {
        f->decision = AUDIO_RESYNC_FIFO_DECISION_STRETCH;
    } else if (f->test_down) {
        f->decision = AUDIO_RESYNC_FIFO_DECISION_SHRINK;
    }

    bool quiet = nf + f->quiet_margin_db > f->smoothed_energy;
    bool opportunity = v >= fill || (quiet && f->quiet_previous && f->gets_since_adjustment > 30) ||
                       asked || (f->gets < 50 && f->gets % 8 == 0);
    f->quiet_previous = quiet;
    f->gets_since_adjustment += 1;
    s.gets_since_report += 1;
    s.opportunities += opportunity ? 1 : 0;
    bool wantsStretch = f->decision == AUDIO_RESYNC_FIFO_DECISION_STRETCH ||
                        f->decision == AUDIO_RESYNC_FIFO_DECISION_STRETCH_LIPSYNC;
    bool wantsShrink = f->decision == AUDIO_RESYNC_FIFO_DECISION_SHRINK ||
                       f->decision == AUDIO_RESYNC_FIFO_DECISION_SHRINK_OVERFULL;
    s.wanted_stretch += wantsStretch ? 1 : 0;
    s.wanted_shrink += wantsShrink ? 1 : 0;
    f->quiet_margin_db =
        f->decision != AUDIO_RESYNC_FIFO_DECISION_NONE ? f->quiet_margin_db + T * 0.002f : 3.0f;
    if (!producer_paced) {
        resyncAdjust(f, opportunity);
    }
    float gain = f->gets < 20 ? static_cast<float>(f->gets) * 0.05f : 1.0f;
    audioframe* out = audio_util_scale_frame(frame, gain);
    audioframe_destroy(frame);
    return out;
}

audio_resync_fifo* audio_resync_fifo_create(media_environment* env, unsigned sample_rate,
                                            const char* name)
{
    ensure_media_environment(&env);
    auto* f = static_cast<audio_resync_fifo*>(
        media_block_alloc(env->default_block_allocator, sizeof(audio_resync_fifo)));
    ZV_AUDIO_ASSERT(f != nullptr, "f!=0");
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->env = env;
    f->block_allocator = env->default_block_allocator;
    f->afc = env->afc;
    f->clock = env->clock;
    std::snprintf(f->name, sizeof f->name, "%s", name ? name : "");
    platform_spin_lock_init(&f->lipsync_lock);
    f->r = resampler_create(env, sample_rate, "resync");
    ZV_AUDIO_ASSERT(f->r != nullptr, "f->r!=0");
    f->fifo = audiofifo_create(env, RESYNC_FIFO_SIZE_MS, AS_S16, true);
    // Never lends silence: the resynchronising FIFO makes its own.
    audiofifo_set_allowed_underflow(f->fifo, -600.0f);
    f->h = histogram_create(f->block_allocator, -300.0f, 1000.0f, 5.0f);
    f->frame_size = static_cast<int32_t>(sample_rate / 50);
    f->frame_duration_ms = 20.0f;
    f->step_ms = 10.0f;
    f->low_water_ms = 20.0f;
    f->quiet_margin_db = 4.0f;
    f->smoothed_energy = AUDIO_UTIL_ENERGY_FLOOR;
    f->stats.average_fill = 80.0f;
    f->status_text = "";
    resyncExtremesReset(f);
    audio_resync_fifo_set_sample_rate(f, sample_rate);
    audiofifo_set_lipsync_callback(f->fifo, audio_resync_fifo_lipsync, f);
    audio_connect(resampler_get_output(f->r), audiofifo_get_input(f->fifo));
    audio_input* ai = resampler_get_input(f->r);
    ZV_AUDIO_ASSERT(ai != nullptr, "ai!=0");
    ai->notice = audio_resync_fifo_connection_notice;
    ai->notice_argument = f;
    f->last_get_us = media_clock_microsecond(f->clock);
    f->last_report_us = f->last_get_us;
    return f;
}

void audio_resync_fifo_destroy(audio_resync_fifo* f)
{
    if (!f) {
        return;
    }
    audio_disconnect(resampler_get_output(f->r));
    resampler_destroy(f->r);
    audiofifo_destroy(f->fifo);
    histogram_destroy(f->h);
    media_block_free(f->block_allocator, f);
}

audio_input* audio_resync_fifo_get_input(audio_resync_fifo* f)
{
    return resampler_get_input(f->r);
}

bool audio_resync_fifo_input_connected(audio_resync_fifo* f)
{
    return audio_input_connected_to(resampler_get_input(f->r)) != nullptr;
}

void audio_resync_fifo_set_sample_rate(audio_resync_fifo* f, unsigned rate)
{
    f->sample_rate = rate;
    f->ms_per_sample = rate ? 1000.0f / static_cast<float>(rate) : 0.0f;
    f->frame_duration_ms = static_cast<float>(f->frame_size) * f->ms_per_sample;
    resampler_set_output_sample_rate(f->r, rate);
    audiofifo_set_desired_sample_rate(f->fifo, rate);
}

void audio_resync_fifo_match_input_sample_rate(audio_resync_fifo* f)
{
    unsigned in = resampler_get_input_rate(f->r);
    if (in != f->sample_rate) {
        audio_resync_fifo_set_sample_rate(f, in);
        audio_resync_fifo_reset(f);
        f->status_text = "SR";
    }
}

unsigned audio_resync_fifo_get_sample_rate(audio_resync_fifo* f)
{
    return f->sample_rate;
}

audioframe* audio_resync_fifo_get_frame(audio_resync_fifo* f, audio_sample_type type,
                                        int num_samples, bool producer_paced)
{
    audioframe* frame = audio_resync_fifo_get_samples(f, type, num_samples, producer_paced);
    audioframe_ensure_metadata_set(frame, AUDIOFRAME_METADATA_ENERGY_SET |
                                              AUDIOFRAME_METADATA_DURATION_SET);
    return frame;
}

audioframe* audio_resync_fifo_get_10ms_frame(audio_resync_fifo* f, audio_sample_type type,
                                             bool producer_paced)
{
    audioframe* frame = audio_resync_fifo_get_frame(f, type, static_cast<int>(f->sample_rate / 100),
                                                    producer_paced);
    ZV_AUDIO_ASSERT(frame == nullptr || frame->metadata.duration_ms == 10.0f,
                    "(frame==0) || (frame->metadata.duration_ms==10.0f)");
    return frame;
}

audioframe* audio_resync_fifo_get_20ms_frame(audio_resync_fifo* f, audio_sample_type type,
                                             bool producer_paced)
{
    audioframe* frame =
        audio_resync_fifo_get_frame(f, type, static_cast<int>(f->sample_rate / 50), producer_paced);
    if (frame && frame->metadata.duration_ms != 20.0f) {
        float was = frame->metadata.duration_ms;
        frame->metadata.flags &= ~AUDIOFRAME_METADATA_DURATION_SET;
        audioframe_ensure_metadata_set(frame, AUDIOFRAME_METADATA_DURATION_SET);
        zv_printf("Correcting frame duration %f->%f\n", static_cast<double>(was),
                  static_cast<double>(frame->metadata.duration_ms));
    }
    ZV_AUDIO_ASSERT(frame == nullptr || frame->metadata.duration_ms == 20.0f,
                    "(frame==0) || (frame->metadata.duration_ms==20.0f)");
    return frame;
}

namespace {

template <typename Sample>
bool resyncCopyOut(audio_resync_fifo* f, audio_sample_type type, Sample* dest, int n,
                   bool producer_paced)
{
    audioframe* frame = audio_resync_fifo_get_samples(f, type, n, producer_paced);
    if (!frame) {
        return false;
    }
    std::memcpy(dest, frame->samples, sizeof(Sample) * static_cast<size_t>(frame->num_samples));
    audioframe_destroy(frame);
    return true;
}

} // namespace

bool audio_resync_fifo_get_samples_s16(audio_resync_fifo* f, short* dest, int n,
                                       bool producer_paced)
{
    return resyncCopyOut(f, AS_S16, dest, n, producer_paced);
}

bool audio_resync_fifo_get_samples_float(audio_resync_fifo* f, float* dest, int n,
                                         bool producer_paced)
{
    return resyncCopyOut(f, AS_FLOAT, dest, n, producer_paced);
}

bool audio_resync_fifo_get_10ms_s16(audio_resync_fifo* f, short* dest, int dest_len,
                                    bool producer_paced)
{
    int frame_size = static_cast<int>(f->sample_rate / 100);
    ZV_AUDIO_ASSERT(dest_len >= frame_size, "dest_len>=frame_size");
    return audio_resync_fifo_get_samples_s16(f, dest, frame_size, producer_paced);
}

bool audio_resync_fifo_ensure_fullness(audio_resync_fifo* f, float ms)
{
    if (!f) {
        return false;
    }
    f->ensure_fullness_mode = true;
    if (!audio_resync_fifo_input_connected(f) || f->served_ms < 100.0f ||
        audiofifo_fullness_ms(f->fifo) >= ms) {
        return true;
    }
    if (resyncRequest(f, AUDIO_RESYNC_FIFO_REQUEST_EMPTY)) {
        f->stats.now.ensure_fullness_requests += 1;
        f->stats.total.ensure_fullness_requests += 1;
        f->asked_for_more = true;
    }
    return false;
}

void audio_resync_fifo_missed_gets(audio_resync_fifo* f, int ms)
{
    f->stats.missed_get_ms += static_cast<uint32_t>(ms);
    for (int i = 0; i < ms / 10; ++i) {
        audioframe_destroy(audio_resync_fifo_get_10ms_frame(f, AS_S16, false));
    }
}

void audio_resync_fifo_reset(audio_resync_fifo* f)
{
    if (!f) {
        return;
    }
    audiofifo_reset(f->fifo);
    histogram_reset(f->h);
    audio_resync_fifo_stats_reset(f, true);
    uint64_t now = media_clock_microsecond(f->clock);
    f->last_get_us = now;
    f->min_delay_ms = 0.0f;
    f->underrun_run = 0;
    f->quiet_margin_db = 4.0f;
    f->last_report_us = now;
    f->samples_requested = 0;
    f->low_water_ms = 20.0f;
    f->smoothed_energy = AUDIO_UTIL_ENERGY_FLOOR;
    f->rtp_refresh_counter = 0;
    f->gets_since_adjustment = 0;
    f->gets = 0;
    f->served_ms = 0.0f;
    f->last_evaluation_ms = 0.0f;
    f->decision = AUDIO_RESYNC_FIFO_DECISION_NONE;
    f->quiet_previous = true;
    f->reset_requested = false;
    f->resets += 1;
}

void audio_resync_fifo_stats_reset(audio_resync_fifo* f, bool all)
{
    std::memset(&f->stats.now, 0, sizeof f->stats.now);
    if (all) {
        float average = f->stats.average_fill;
        std::memset(&f->stats, 0, sizeof f->stats);
        f->stats.average_fill = average;
        audiofifo_stats_reset(f->fifo);
        resyncExtremesReset(f);
    }
}

audio_resync_fifo_stats* audio_resync_fifo_get_stats(audio_resync_fifo* f)
{
    audio_resync_fifo_stats& s = f->stats;
    if (s.fill_count > 50) {
        s.average_fill = s.fill_sum / static_cast<float>(s.fill_count);
        s.report_lowest_fill = s.lowest_fill;
        s.report_highest_fill = s.highest_fill;
        s.lowest_fill = 2000.0f;
        s.highest_fill = 0.0f;
        s.fill_sum = 0.0f;
        s.fill_count = 0;
    }
    resyncCopyFifoStats(f);
    return &s;
}

int audio_resync_fifo_get_stats_string(audio_resync_fifo* f, char* buf, int len)
{
    if (!f || !buf || len <= 0) {
        return 0;
    }
    audio_resync_fifo_stats& s = f->stats;
    // The decoder adds frames on its worker while the device thread writes this text.
    const audiofifo_stats q = audiofifo_copy_stats(f->fifo);
    unsigned size = static_cast<unsigned>(len);
    unsigned at = 0;
    at += zv_text_append(
        buf + at, size - at, "RFifo B=%d v %.1f f %.1f SR %u->%u tsa %d c %u rst %u %s ",
        f->producer_paced_previous ? 1 : 0, -f->smoothed_energy,
        -audiofifo_get_noise_floor(f->fifo), resampler_get_input_rate(f->r) / 1000,
        f->sample_rate / 1000,
        static_cast<int>(audio_fifo_milliseconds_since_samples_last_added(f->fifo)), f->gets,
        f->resets, f->status_text.load());
    at += zv_text_append(
        buf + at, size - at,
        "H %d->%d->%d m/a/m %d->%d->%d th %d->%d->%d C %.3f (%u %u %u %u %u/%u/%u/%u) ",
        static_cast<int>(f->delay_target_ms), static_cast<int>(s.centile_10),
        static_cast<int>(s.centile_90), static_cast<int>(s.report_lowest_fill),
        static_cast<int>(s.average_fill), static_cast<int>(s.report_highest_fill),
        static_cast<int>(f->low_water_ms), static_cast<int>(f->low_threshold_ms),
        static_cast<int>(f->high_threshold_ms), audiofifo_get_concealed_fraction(f->fifo),
        q.frames_added, q.frames_not_real, q.shrinks, q.stretches, q.frames_faded, q.gaps_51_100,
        q.gaps_101_200, q.gaps_201_500);
    at += zv_text_append(buf + at, size - at, "Gd %.1f jt %.1f lng %.1f ", s.gd, s.jt, s.lng);
    at += zv_text_append(buf + at, size - at,
                         "up %u/%u dn %d/%u fl %u/%u efl %u/%u uf %u/%u uls %u/%u lw %u/%u aj %d ",
                         s.now.stretches, s.total.stretches, s.now.shrinks, s.total.shrinks,
                         s.now.requests_more, s.total.requests_more, s.now.ensure_fullness_requests,
                         s.total.ensure_fullness_requests, s.now.underruns, s.total.underruns,
                         s.now.lipsync_stretches, s.total.lipsync_stretches,
                         s.now.low_water_requests, s.total.low_water_requests, s.opportunities);
    if (s.wanted_stretch != 0) {
        at += zv_text_append(buf + at, size - at, "wu %d ", s.wanted_stretch);
        at += zv_text_append(buf + at, size - at, "wd %d ", s.wanted_shrink);
    }
    const struct
    {
        const char* format;
        uint32_t value;
    } optional[] = {{"SOV %u ", q.spare_overflow},
                    {"SUN %u ", q.samples_short},
                    {"SMD %u ", s.samples_discarded},
                    {"MG %u ", s.missed_get_ms}};
    for (const auto& item : optional) {
        if (item.value != 0) {
            at += zv_text_append(buf + at, size - at, item.format, item.value);
        }
    }
    at += zv_text_append(buf + at, size - at, "LS %3d %u ", static_cast<int>(f->lipsync_ms),
                         s.sender_time_gets);
    at += zv_text_append(buf + at, size - at, "E %d->%d ", static_cast<int>(s.lowest_lipsync_ms),
                         static_cast<int>(s.highest_lipsync_ms));
    uint64_t now = media_clock_microsecond(f->clock);
    uint64_t elapsed = now - f->last_report_us;
    uint32_t added = q.samples_added - f->samples_added_at_report;
    int addedRate = elapsed ? static_cast<int>(static_cast<double>(added) * 1e6 / elapsed) : 0;
    int requestedRate =
        elapsed ? static_cast<int>(static_cast<double>(f->samples_requested) * 1e6 / elapsed) : 0;
    at += zv_text_append(buf + at, size - at, "r %d or %d ", addedRate, requestedRate);
    f->surplus += static_cast<int32_t>(added - f->samples_requested);
    f->samples_added_at_report = q.samples_added;
    f->last_report_us = now;
    f->samples_requested = 0;
    s.opportunities = 0;
    s.wanted_stretch = 0;
    s.wanted_shrink = 0;
    s.lowest_lipsync_ms = 2000.0f;
    s.highest_lipsync_ms = -2000.0f;
    return static_cast<int>(at);
}

float audio_resync_fifo_get_energy(audio_resync_fifo* f)
{
    return audiofifo_get_energy(f->fifo);
}

float audio_resync_fifo_get_noise_floor(audio_resync_fifo* f)
{
    return audiofifo_get_noise_floor(f->fifo);
}

float audio_resync_fifo_fullness_ms(audio_resync_fifo* f)
{
    return audiofifo_fullness_ms(f->fifo);
}

float audio_reync_fifo_get_concealed_fraction(audio_resync_fifo* f)
{
    return audiofifo_get_concealed_fraction(f->fifo);
}

void audio_resync_fifo_set_clip_limiting(audio_resync_fifo* f, bool on, float limit)
{
    audiofifo_set_clip_limiting(f->fifo, on, limit);
}

audio_sample_type audio_resync_fifo_sample_type(audio_resync_fifo* f)
{
    return f ? audiofifo_sample_type(f->fifo) : AS_INVALID;
}

void audio_resync_fifo_set_min_delay(audio_resync_fifo* f, unsigned ms)
{
    f->min_delay_ms = static_cast<float>(ms);
}

void audio_resync_fifo_set_test_parameters(audio_resync_fifo* f, unsigned period)
{
    f->test_period = period;
}
