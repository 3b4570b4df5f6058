#include "media/media_common/lipsync/lipsync.h"

#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "platform/spin_lock/spin_lock.h"

#include <cassert>
#include <cstring>

uint8_t global_lipsync_enable = 1;
float video_delay_skew_ms = 20.0f;
int64_t debug_additional_ntp_skew = 0;

namespace {

const float LIPSYNC_THRESHOLD_MS = 1000.0f;
const uint32_t LIPSYNC_MAX_AGE = 4;
const uint32_t LIPSYNC_OUT_OF_RANGE_TOLERATED = 8;
const double LIPSYNC_MAX_RTP_CORRECTION_S = 30.0;
const unsigned LIPSYNC_TABLE_INITIAL = 16;

struct lipsync_sync_entry
{
    unsigned long long key; // 0: free
    ls_ts_t target;
};

struct lipsync_sync_table
{
    PlatformSpinLock lock;
    unsigned capacity; // a power of two
    lipsync_sync_entry* entries;
};

zv_media_once s_lipsyncTableOnce;
lipsync_sync_table s_lipsyncTable;

void lipsyncTableBuild()
{
    zv_media_once_run(&s_lipsyncTableOnce, [] {
        platform_spin_lock_init(&s_lipsyncTable.lock);
        s_lipsyncTable.capacity = LIPSYNC_TABLE_INITIAL;
        s_lipsyncTable.entries = static_cast<lipsync_sync_entry*>(
            zv_calloc(sizeof(lipsync_sync_entry) * LIPSYNC_TABLE_INITIAL, "lipsync sync table"));
    });
}

// Freed entries leave holes, so a lookup probes the whole table. Lock held.
lipsync_sync_entry* lipsyncTableLookup(unsigned long long key)
{
    unsigned mask = s_lipsyncTable.capacity - 1;
    for (unsigned i = 0; i < s_lipsyncTable.capacity; ++i) {
        lipsync_sync_entry* e = &s_lipsyncTable.entries[(key + i) & mask];
        if (e->key == key) {
            return e;
        }
    }
    return nullptr;
}

lipsync_sync_entry* lipsyncTableFree(unsigned long long key)
{
    unsigned mask = s_lipsyncTable.capacity - 1;
    for (unsigned i = 0; i < s_lipsyncTable.capacity; ++i) {
        lipsync_sync_entry* e = &s_lipsyncTable.entries[(key + i) & mask];
        if (e->key == 0) {
            return e;
        }
    }
    return nullptr;
}

// The entries keep their positions in the doubled table. Lock held.
void lipsyncTableGrow()
{
    unsigned capacity = s_lipsyncTable.capacity * 2;
    auto* entries = static_cast<lipsync_sync_entry*>(
        zv_calloc(sizeof(lipsync_sync_entry) * capacity, "lipsync sync table"));
    std::memcpy(entries, s_lipsyncTable.entries,
                sizeof(lipsync_sync_entry) * s_lipsyncTable.capacity);
    zv_free(s_lipsyncTable.entries);
    s_lipsyncTable.entries = entries;
    s_lipsyncTable.capacity = capacity;
}

lipsync_sync_entry* lipsync_sync_find_entry(unsigned long long key)
{
    if (lipsync_sync_entry* e = lipsyncTableLookup(key)) {
        return e;
    }
    lipsync_sync_entry* e = lipsyncTableFree(key);
    if (!e) {
        lipsyncTableGrow();
        e = lipsyncTableFree(key);
    }
    if (!e) {
        assert(0);
        return nullptr;
    }
    e->key = key;
    return e;
}

void lipsyncSetTime(ls_ts_t* stored, uint32_t* age, ls_ts_t time)
{
    if (time.ntp_time != stored->ntp_time && time.rtp_timestamp != stored->rtp_timestamp) {
        *age = 0;
    }
    *stored = time;
}

void lipsyncClearState(lipsync* ls)
{
    ls->last_skew_ms = 0.0f;
    ls->in_range = 0;
    ls->runs = 0;
    ls->out_of_range = 0;
    ls->last_run_ms = 0;
}

void lipsyncInvalidate(ls_ts_t* video_target, ls_ts_t* audio_target)
{
    video_target->clock_rate = 0;
    audio_target->clock_rate = 0;
}

// The render-minus-sender RTP offset in seconds; implausible values count as none.
double lipsyncRtpCorrection(const ls_ts_t& sender, const ls_ts_t& render)
{
    if (sender.clock_rate == 0) {
        return 0.0;
    }
    int32_t ticks = static_cast<int32_t>(render.rtp_timestamp - sender.rtp_timestamp);
    double seconds = static_cast<double>(ticks) / sender.clock_rate;
    if (seconds > LIPSYNC_MAX_RTP_CORRECTION_S || seconds < -LIPSYNC_MAX_RTP_CORRECTION_S) {
        return 0.0;
    }
    return seconds;
}

double lipsyncDelaySeconds(const ls_ts_t& sender, const ls_ts_t& render)
{
    int64_t difference = static_cast<int64_t>(render.ntp_time - sender.ntp_time);
    double seconds = static_cast<double>(difference >> 16) * (1.0 / 65536.0);
    return seconds - lipsyncRtpCorrection(sender, render);
}

} // namespace

void lipsync_init(lipsync* ls, media_environment* env, const char* name)
{
    lipsyncTableBuild();
    ensure_media_environment(&env);
    std::memset(ls, 0, sizeof *ls);
    ls->environment = env;
    ls->clock = env->clock;
    ls->threshold_ms = LIPSYNC_THRESHOLD_MS;
    ls->audio_sender_age = LIPSYNC_AGE_STALE;
    ls->audio_render_age = LIPSYNC_AGE_STALE;
    ls->video_sender_age = LIPSYNC_AGE_STALE;
    ls->video_render_age = LIPSYNC_AGE_STALE;
    ls->name = name;
}

void lipsync_set_audio_sender_time(lipsync* ls, ls_ts_t time)
{
    lipsyncSetTime(&ls->audio_sender_time, &ls->audio_sender_age, time);
}

void lipsync_set_audio_render_time(lipsync* ls, ls_ts_t time)
{
    lipsyncSetTime(&ls->audio_render_time, &ls->audio_render_age, time);
}

void lipsync_set_video_sender_time(lipsync* ls, ls_ts_t time)
{
    lipsyncSetTime(&ls->video_sender_time, &ls->video_sender_age, time);
}

void lipsync_set_video_render_time(lipsync* ls, ls_ts_t time)
{
    lipsyncSetTime(&ls->video_render_time, &ls->video_render_age, time);
}

void lipsync_enable(lipsync* ls, bool enable)
{
    ls->enabled = enable;
}

void lipsync_run(lipsync* ls, ls_ts_t* video_target, ls_ts_t* audio_target)
{
    bool disabled = false;
    zv_configfile_get_bool_parameter("lipsync_disable", &disabled);

    if (ls->audio_render_time.stream_id != ls->audio_render_stream_id) {
        ls->audio_sender_age = LIPSYNC_AGE_STALE;
        ls->audio_render_age = LIPSYNC_AGE_STALE;
        lipsyncClearState(ls);
        ls->audio_render_stream_id = ls->audio_render_time.stream_id;
    }
    if (ls->video_render_time.stream_id != ls->video_render_stream_id) {
        ls->video_sender_age = LIPSYNC_AGE_STALE;
        ls->video_render_age = LIPSYNC_AGE_STALE;
        lipsyncClearState(ls);
        ls->video_render_stream_id = ls->video_render_time.stream_id;
    }
    if (global_lipsync_enable == 0 || disabled) {
        ls->audio_sender_age = LIPSYNC_AGE_STALE;
        ls->audio_render_age = LIPSYNC_AGE_STALE;
        ls->video_sender_age = LIPSYNC_AGE_STALE;
        ls->video_render_age = LIPSYNC_AGE_STALE;
        lipsyncInvalidate(video_target, audio_target);
        lipsyncClearState(ls);
        return;
    }
    if (ls->audio_sender_age > LIPSYNC_MAX_AGE || ls->audio_render_age > LIPSYNC_MAX_AGE ||
        ls->video_sender_age > LIPSYNC_MAX_AGE || ls->video_render_age > LIPSYNC_MAX_AGE) {
        lipsyncInvalidate(video_target, audio_target);
        return;
    }

    ls->last_run_ms = media_clock_millisecond(ls->clock);
    ls->runs += 1;
    // Sender reports come far less often than render times: their age grows faster, so a
    // stream whose reports stopped goes stale after a few runs.
    ls->audio_sender_age += 2;
    ls->video_sender_age += 1;
    ls->audio_render_age += 1;
    // Always set together with the video sender time, so it ages alike.
    ls->video_render_age += 1;

    double audioDelay = lipsyncDelaySeconds(ls->audio_sender_time, ls->audio_render_time);
    double videoDelay = lipsyncDelaySeconds(ls->video_sender_time, ls->video_render_time);
    ls->last_skew_ms = static_cast<float>((audioDelay - videoDelay) * 1000.0);

    if (ls->last_skew_ms > ls->threshold_ms || ls->last_skew_ms < -ls->threshold_ms) {
        ls->out_of_range += 1;
        if (ls->out_of_range <= LIPSYNC_OUT_OF_RANGE_TOLERATED && ls->in_range > 0) {
            video_target->clock_rate = ls->video_render_time.clock_rate;
            audio_target->clock_rate = ls->audio_render_time.clock_rate;
        } else {
            lipsyncInvalidate(video_target, audio_target);
        }
        return;
    }
    ls->out_of_range = 0;
    ls->in_range += 1;
    double delayMs = (audioDelay > videoDelay ? audioDelay : videoDelay) * 1000.0;
    double skew = video_delay_skew_ms;
    *video_target = ls->video_sender_time;
    *audio_target = ls->audio_sender_time;
    video_target->ntp_time += static_cast<uint64_t>(
        media_clock_ms_to_ntp(ls->clock, delayMs + (skew > 0.0 ? skew : 0.0)));
    audio_target->ntp_time += static_cast<uint64_t>(
        media_clock_ms_to_ntp(ls->clock, delayMs - (skew < 0.0 ? skew : 0.0)));
}

unsigned lipsync_get_report(lipsync* ls, char* buffer, unsigned size)
{
    if (ls->last_run_ms == 0) {
        return 0;
    }
    unsigned since = static_cast<unsigned>(media_clock_millisecond(ls->clock) - ls->last_run_ms);
    unsigned used =
        zv_text_append(buffer, size, "LipSyncSkewMS %d\n", static_cast<int>(ls->last_skew_ms));
    used +=
        zv_text_append(buffer + used, size - used, "LipSyncLastMS %d\n", static_cast<int>(since));
    return used;
}

unsigned lipsync_get_debug(lipsync* ls, char* buffer, unsigned size)
{
    if (ls->last_run_ms == 0) {
        return 0;
    }
    unsigned since = static_cast<unsigned>(media_clock_millisecond(ls->clock) - ls->last_run_ms);
    return zv_text_append(buffer, size, "LS: Skew %d ms (%d,%u)\n",
                          static_cast<int>(ls->last_skew_ms), static_cast<int>(since),
                          ls->out_of_range);
}

void lipsync_sync_set_target_render(unsigned long long key, const ls_ts_t* time)
{
    lipsyncTableBuild();
    platform_spin_lock(&s_lipsyncTable.lock);
    if (lipsync_sync_entry* e = lipsync_sync_find_entry(key)) {
        e->target = *time;
    }
    platform_spin_unlock(&s_lipsyncTable.lock);
}

void lipsync_sync_get_target_render(unsigned long long key, ls_ts_t* time)
{
    lipsyncTableBuild();
    platform_spin_lock(&s_lipsyncTable.lock);
    if (lipsync_sync_entry* e = lipsyncTableLookup(key)) {
        *time = e->target;
    }
    platform_spin_unlock(&s_lipsyncTable.lock);
}

void lipsync_sync_clear_state(unsigned long long key)
{
    lipsyncTableBuild();
    platform_spin_lock(&s_lipsyncTable.lock);
    if (lipsync_sync_entry* e = lipsyncTableLookup(key)) {
        std::memset(e, 0, sizeof *e);
    }
    platform_spin_unlock(&s_lipsyncTable.lock);
}

unsigned lipsync_sync_capacity()
{
    lipsyncTableBuild();
    platform_spin_lock(&s_lipsyncTable.lock);
    unsigned capacity = s_lipsyncTable.capacity;
    platform_spin_unlock(&s_lipsyncTable.lock);
    return capacity;
}

void lipsync_jitter_tracker_init(lipsync_jitter_tracker* jt, media_environment* env)
{
    ensure_media_environment(&env);
    std::memset(jt, 0, sizeof *jt);
    jt->environment = env;
    jt->clock = env->clock;
    jt->outlier_threshold = media_clock_ms_to_ntp(jt->clock, 500.0);
}

void lipsync_jitter_tracker_add_sample(lipsync_jitter_tracker* jt, unsigned long long rtp_timestamp,
                                       unsigned clock_rate, unsigned stream_id)
{
    if (rtp_timestamp == jt->last_timestamp) {
        return;
    }
    uint64_t window = 2ull * jt->clock_rate;
    uint64_t step = rtp_timestamp > jt->last_timestamp ? rtp_timestamp - jt->last_timestamp
                                                       : jt->last_timestamp - rtp_timestamp;
    int64_t now = static_cast<int64_t>(media_clock_ntp(jt->clock));
    if (jt->units_per_tick != 0 && step <= window && clock_rate == jt->clock_rate &&
        stream_id == jt->stream_id && jt->consecutive_outliers <= 16) {
        int64_t deviation =
            now - static_cast<int64_t>(rtp_timestamp * jt->units_per_tick) - jt->offset;
        // Late arrivals pull the offset quickly, early ones slowly: the estimate follows the
        // latest arrivals.
        jt->offset += deviation > 0 ? (deviation >> 4) : (deviation >> 7);
        bool outlier = deviation > jt->outlier_threshold || deviation < -jt->outlier_threshold;
        jt->consecutive_outliers = outlier ? jt->consecutive_outliers + 1 : 0;
        jt->samples += 1;
        jt->last_timestamp = rtp_timestamp;
        return;
    }
    media_environment* env = jt->environment;
    media_clock* clock = jt->clock;
    int64_t threshold = jt->outlier_threshold;
    std::memset(jt, 0, sizeof *jt);
    jt->environment = env;
    jt->clock = clock;
    jt->outlier_threshold = threshold;
    if (clock_rate < 1000) {
        return;
    }
    jt->clock_rate = clock_rate;
    jt->stream_id = stream_id;
    jt->units_per_tick = ((1ull << 32) + clock_rate / 2) / clock_rate;
    jt->last_timestamp = rtp_timestamp;
    jt->offset = now - static_cast<int64_t>(rtp_timestamp * jt->units_per_tick);
}

bool lipsync_jitter_tracker_get_result(lipsync_jitter_tracker* jt, ls_ts_t* result)
{
    if (jt->samples == 0 || jt->units_per_tick == 0) {
        return false;
    }
    int64_t now = static_cast<int64_t>(media_clock_ntp(jt->clock));
    result->ntp_time = static_cast<uint64_t>(now);
    result->rtp_timestamp =
        static_cast<uint32_t>(static_cast<uint64_t>(now - jt->offset) / jt->units_per_tick);
    result->clock_rate = jt->clock_rate;
    result->stream_id = jt->stream_id;
    return true;
}
