#include "media/audio/mixer/mixer.h"

#include "common/text_utils/zv_printf.h"
#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"
#include "media/audio/include/audio_assert.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int mixer_min_mix = 4;
int mixer_max_mix = 8;
int mixer_min_max_threshold = 12;
int mixer_subtract_self = 1;
int rolling_loudest = 0;
int rolling_loudest_index = -1;
int enable_mixer_bypass = 1;

const uint32_t mixer_class_rate[NUM_INDICES] = {8000,  16000, 32000, 44100,
                                                48000, 8000,  16000, 48000};

int mixer_class_index(unsigned rate, bool peer)
{
    if (peer) {
        return rate == 8000 ? 5 : (rate == 16000 ? 6 : 7);
    }
    switch (rate) {
    case 8000:
        return 0;
    case 16000:
        return 1;
    case 32000:
        return 2;
    case 48000:
        return 4;
    default:
        return 3;
    }
}

bool mixer_class_is_peer(int index)
{
    return index >= 5;
}

namespace {

const int MIXER_SILENCE_RUN_MUTED = 39;
const int MIXER_BELOW_THRESHOLD_RUNS = 26;
const float MIXER_LOUDEST_FLOOR_DB = -24.0f;

void mixerCheck(mixer* m)
{
    ZV_AUDIO_ASSERT(m->marker == MIXER_MARKER, "m->marker==MIXER_MARKER");
}

void mixerTrace(mixer* m, const char* text)
{
    if (m->trace) {
        m->trace(m->trace_user, m->trace_id, text);
    }
}

mixer_entry* mixerFind(mixer* m, int index)
{
    for (mixer_entry* e = m->entries; e; e = e->next) {
        ZV_AUDIO_ASSERT(e->marker == MIXER_MARKER, "e->marker==MIXER_MARKER");
        if (e->index == index) {
            return e;
        }
    }
    return nullptr;
}

mixer_entry* mixerEntry(mixer* m, int index)
{
    mixerCheck(m);
    if (mixer_entry* e = mixerFind(m, index)) {
        return e;
    }
    auto* e = static_cast<mixer_entry*>(media_block_alloc(m->block_allocator, sizeof(mixer_entry)));
    ZV_AUDIO_ASSERT(e != nullptr, "e!=0");
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->marker = MIXER_MARKER;
    e->index = index;
    audio_output_init(&e->ao, e);
    char name[96];
    std::snprintf(name, sizeof name, "%s_input_%d", m->name, index);
    e->fifo = audio_resync_fifo_create(m->env, 48000, name);
    e->order = -1;
    e->output_rate = 8000;
    e->output_type = AS_S16;
    e->smoothed_db = -44.0f;
    e->next = m->entries;
    m->entries = e;
    return e;
}

void mixerDeleteEntry(mixer* m, mixer_entry* e)
{
    for (mixer_loudest& l : m->loudest) {
        if (l.entry == e) {
            l.entry = nullptr;
            l.level = -1000.0f;
        }
    }
    audioframe_safe_destroy(&e->frame);
    audio_output_destroy(&e->ao);
    audio_resync_fifo_destroy(e->fifo);
    audioframe_resampler_destroy(e->self_resampler);
    e->marker = ZV_MEDIA_MARKER_DEAD;
    media_block_free(m->block_allocator, e);
}

void mixerUnlink(mixer* m, mixer_entry* e)
{
    for (mixer_entry** p = &m->entries; *p; p = &(*p)->next) {
        if (*p == e) {
            *p = e->next;
            return;
        }
    }
    zv_media_assertf(0, "connection list remove: connection not found");
}

unsigned mixerRoundRate(unsigned rate)
{
    if (rate <= 8000) {
        return 8000;
    }
    if (rate <= 16000) {
        return 16000;
    }
    return rate <= 32000 ? 32000 : 48000;
}

// Step 2 of a run for one entry; false when the entry was found dead and deleted.
bool mixerPrepareEntry(mixer* m, mixer_entry* e, int* outputs, int* active)
{
    e->heard = 0;
    bool inputConnected = audio_resync_fifo_input_connected(e->fifo);
    if (inputConnected) {
        e->active = !e->comfort_noise && !e->input_muted;
        *active += e->active ? 1 : 0;
    }
    float concealed = audio_reync_fifo_get_concealed_fraction(e->fifo);
    if (concealed > 0.2f) {
        e->bad_audio = true;
    } else if (concealed < 0.05f) {
        e->bad_audio = false;
    }
    uint32_t rate = 0;
    if (inputConnected) {
        audio_resync_fifo_match_input_sample_rate(e->fifo);
        rate = audio_resync_fifo_get_sample_rate(e->fifo);
    }
    if (rate != e->input_rate) {
        e->input_rate = rate;
        e->input_class = mixer_class_index(rate, e->input_peer);
        audioframe_safe_destroy(&e->frame);
    }
    if (e->mixed && !e->was_mixed) {
        e->switched_in += 1;
    } else if (!e->mixed && e->was_mixed) {
        e->switched_out += 1;
    }
    e->was_mixed = e->mixed;
    audio_input* consumer = audio_output_connected_to(&e->ao);
    if (!consumer) {
        e->order = -1;
        e->output_rate = 0;
        if (!inputConnected) {
            mixerTrace(m, "mixer entry dead");
            mixerUnlink(m, e);
            mixerDeleteEntry(m, e);
            return false;
        }
        return true;
    }
    e->order = (*outputs)++;
    audio_connection_status status = {};
    if (e->ao.status) {
        e->ao.status(e->ao.consumer_owner, &status);
    }
    unsigned wanted = status.desired_sample_rate;
    if (wanted == 0) {
        wanted = e->input_rate ? e->input_rate : 16000;
    }
    wanted = mixerRoundRate(wanted);
    if (wanted != e->output_rate) {
        e->output_rate = wanted;
        e->output_class = mixer_class_index(wanted, e->output_peer);
    }
    uint32_t type = e->output_subchannel != AUDIO_SUBCHANNEL_NONE
                        ? static_cast<uint32_t>(AS_FLOAT_LCRA)
                        : (status.has_desired_format ? status.desired_sample_type : 0u);
    if (audio_sample_type_valid(static_cast<int>(type)) && type != AS_ENCODED) {
        e->output_type = static_cast<audio_sample_type>(type);
    }
    if (e->ao.event) {
        audio_connection_event event = {AUDIO_CONNECTION_EVENT_SAMPLE_RATE, e->output_rate, 1};
        e->ao.event(e->ao.consumer_owner, event);
    }
    // The output class follows the peer hint even when the rate stays.
    e->output_class = mixer_class_index(e->output_rate, e->output_peer);
    return true;
}

} // namespace

namespace {

struct mixer_run_state
{
    audioframe* mix[NUM_INDICES];
    int mixed_count[NUM_INDICES];
    bool present[NUM_INDICES];
    bool wanted[NUM_INDICES];
    audioframe* final_frame[NUM_INDICES];
    int heard[NUM_INDICES];
    audioframe* converted[NUM_INDICES][5];
    audioframe* remembered[2];
    int mixed_total;
    mixer_entry* candidate[2];
    float best[2];
    audio_sample_type mix_type;
    uint64_t ntp;
};

void mixerTakeFrame(mixer* m, mixer_entry* e)
{
    audioframe_safe_destroy(&e->frame);
    audio_sample_type type = audio_resync_fifo_sample_type(e->fifo);
    if (e->input_rate == 0) {
        return;
    }
    audioframe* frame = m->frame_size_ms == 20
                            ? audio_resync_fifo_get_20ms_frame(e->fifo, type, false)
                            : audio_resync_fifo_get_10ms_frame(e->fifo, type, false);
    if (frame && e->input_subchannel != AUDIO_SUBCHANNEL_NONE) {
        audioframe* inserted = audioframe_insert_tip_subchannel(frame, e->input_subchannel);
        audioframe_destroy(frame);
        frame = inserted;
    }
    e->frame = frame;
}

// Smooths the entry's level and follows its silence run; returns the level above the noise floor.
float mixerMeasure(mixer_entry* e, int ordinal)
{
    float E = audio_resync_fifo_get_energy(e->fifo);
    float N = audio_resync_fifo_get_noise_floor(e->fifo);
    float L = E > -44.0f ? E : -44.0f;
    float S = e->smoothed_db;
    S += (L - S) * (L > S ? 0.5f : 0.1f);
    if (ordinal - 1 == rolling_loudest_index) {
        S = -0.5f;
    }
    if (!std::isfinite(N) || !std::isfinite(L) || !std::isfinite(S)) {
        S = -44.0f;
        e->invalid_energy += 1;
        N = -44.0f;
        L = -44.0f;
    }
    e->smoothed_db = S;
    bool levelFlag = e->frame && (e->frame->metadata.flags & AUDIOFRAME_METADATA_AUDIO_LEVEL);
    bool quiet =
        levelFlag ? (e->frame->metadata.flags & AUDIOFRAME_METADATA_SILENT) != 0 : S <= -42.0f;
    e->silence_run = quiet ? e->silence_run + 1 : e->silence_run / 2;
    e->muted_silent = e->silence_run > MIXER_SILENCE_RUN_MUTED;
    return L - N;
}

// Sorted by smoothed level, loudest first; a newcomer goes before the first quieter entry.
void mixerInsertCandidate(mixer_entry** list, int* count, int capacity, mixer_entry* e)
{
    if (*count == capacity && !(e->smoothed_db > list[*count - 1]->smoothed_db)) {
        return;
    }
    int at = 0;
    while (at < *count && !(list[at]->smoothed_db < e->smoothed_db)) {
        at++;
    }
    int last = *count < capacity ? *count : capacity - 1;
    for (int i = last; i > at; --i) {
        list[i] = list[i - 1];
    }
    list[at] = e;
    if (*count < capacity) {
        (*count)++;
    }
}

audioframe* mixerSilence(mixer* m, int cls, audio_sample_type type, int frame_size_ms)
{
    unsigned rate = mixer_class_rate[cls];
    audioframe* frame = audioframe_create_zero_frame(
        m->afc, type, static_cast<int>(rate * static_cast<unsigned>(frame_size_ms) / 1000), rate);
    audioframe_ensure_metadata_set(frame, AUDIOFRAME_METADATA_ENERGY_SET |
                                              AUDIOFRAME_METADATA_DURATION_SET);
    return frame;
}

// A frame the caller alone holds, of type, with frame's samples.
audioframe* mixerPrivateCopy(audioframe* frame, audio_sample_type type)
{
    audioframe* converted = audioframe_convert(frame, type);
    if (converted == frame) {
        audioframe_destroy(converted);
        converted = audioframe_copy(frame);
    }
    return converted;
}

void mixerStamp(mixer* m, int cls, audioframe* frame)
{
    frame->metadata.stream_id = m->stream_id[cls];
    frame->metadata.flags |= AUDIOFRAME_METADATA_STREAM_ID_SET;
}

int mixerFrameSizeMs(mixer* m)
{
    return m->frame_size_ms == 20 ? 20 : 10;
}

// Steps 2 and 3 of the full mix: levels, candidates for the loudest speaker and the candidate
// list. Returns the list length.
int mixerGatherCandidates(mixer* m, mixer_run_state& st, mixer_entry** list, int active)
{
    int capacity = mixer_max_mix < 1 ? 1
                                     : (mixer_max_mix > MIXER_MAX_MIX_LIMIT ? MIXER_MAX_MIX_LIMIT
                                                                            : mixer_max_mix);
    int count = 0;
    int ordinal = 0;
    for (mixer_entry* e = m->entries; e; e = e->next) {
        ordinal++;
        mixerTakeFrame(m, e);
        e->mixed = false;
        float aboveFloor = mixerMeasure(e, ordinal);
        e->in_candidates = false;
        if (e->order >= 0 && !e->output_muted) {
            st.wanted[e->output_class] = true;
        }
        if (e->input_muted || e->input_rate == 0 || (e->comfort_noise && active > 1)) {
            e->speaking = 0;
            e->muted_silent = true;
            continue;
        }
        e->speaking = static_cast<int16_t>(e->speaking + (aboveFloor > 4.0f ? 1 : -1));
        if (!e->exclude_loudest) {
            if (e->smoothed_db > st.best[0]) {
                st.best[0] = e->smoothed_db;
                st.candidate[0] = e;
            }
            if (!e->input_peer && e->smoothed_db > st.best[1]) {
                st.best[1] = e->smoothed_db;
                st.candidate[1] = e;
            }
        }
        mixerInsertCandidate(list, &count, capacity, e);
    }
    if (count == capacity && st.candidate[1]) {
        bool allPeers = true;
        bool listed = false;
        for (int i = 0; i < count; ++i) {
            allPeers = allPeers && list[i]->input_peer;
            listed = listed || list[i] == st.candidate[1];
        }
        // Peers alone would leave the plain participants nobody to hear.
        if (allPeers && !listed) {
            list[count - 1] = st.candidate[1];
        }
    }
    return count;
}

// Steps 4 and 5: mix type and the per-class mixes of the selected inputs.
void mixerSelect(mixer* m, mixer_run_state& st, mixer_entry** list, int count)
{
    int frameChannels = 1;
    int outputChannels = 1;
    for (int i = 0; i < count; ++i) {
        mixer_entry* e = list[i];
        e->in_candidates = true;
        st.present[e->input_class] = true;
        if (e->frame) {
            int c = audio_sample_num_channels(e->frame->sample_type);
            frameChannels = c > frameChannels ? c : frameChannels;
        }
        int oc = audio_sample_num_channels(e->output_type);
        outputChannels = oc > outputChannels ? oc : outputChannels;
    }
    int channels = m->max_channels;
    channels = frameChannels < channels ? frameChannels : channels;
    channels = outputChannels < channels ? outputChannels : channels;
    channels = channels < 1 ? 1 : (channels > 4 ? 4 : channels);
    st.mix_type = num_channels_to_float_type_array[channels];

    float q = list[0]->smoothed_db;
    if (count > 1 && list[1]->smoothed_db < q) {
        q = list[1]->smoothed_db;
    }
    for (int i = 0; i < count; ++i) {
        mixer_entry* e = list[i];
        float s = e->smoothed_db;
        if (s < -41.0f || q > s + static_cast<float>(mixer_min_max_threshold)) {
            e->below_threshold += 1;
        } else {
            e->below_threshold = 0;
        }
        e->mixed = i < mixer_min_mix || e->below_threshold < MIXER_BELOW_THRESHOLD_RUNS;
        if (!e->mixed || !e->frame) {
            continue;
        }
        int cls = e->input_class;
        if (!st.mix[cls]) {
            st.mix[cls] = mixerPrivateCopy(e->frame, st.mix_type);
        } else {
            audioframe_accumulate(st.mix[cls], e->frame);
        }
        st.mixed_count[cls] += 1;
        if (st.mixed_total < 2) {
            st.remembered[st.mixed_total] = e->frame;
        }
        st.mixed_total += 1;
    }
}

// Steps 6 and 7: one final frame per wanted class, its own class's mix plus every other class's
// mix resampled, except that peer classes never reach each other.
void mixerFinalFrames(mixer* m, mixer_run_state& st)
{
    int ms = mixerFrameSizeMs(m);
    for (int c = 0; c < NUM_INDICES; ++c) {
        if (st.present[c] && !st.mix[c]) {
            st.mix[c] = mixerSilence(m, c, st.mix_type, ms);
        }
    }
    for (int c = 0; c < 5; ++c) {
        if (st.present[c] && st.wanted[c]) {
            ZV_AUDIO_ASSERT(st.final_frame[c] == nullptr, "final_frame[i]==0");
            st.final_frame[c] = audioframe_copy(st.mix[c]);
            mixerStamp(m, c, st.final_frame[c]);
            st.heard[c] = st.mixed_count[c];
        }
    }
    for (int c = 0; c < NUM_INDICES; ++c) {
        if (st.wanted[c] && !st.final_frame[c]) {
            st.final_frame[c] = mixerSilence(m, c, st.mix_type, ms);
            mixerStamp(m, c, st.final_frame[c]);
        }
    }
    for (int k = 0; k < NUM_INDICES; ++k) {
        if (!st.wanted[k]) {
            continue;
        }
        ZV_AUDIO_ASSERT(st.final_frame[k] != nullptr, "final_frame[i]!=0");
        for (int l = 0; l < NUM_INDICES; ++l) {
            if (l == k || !st.present[l] || (mixer_class_is_peer(k) && mixer_class_is_peer(l))) {
                continue;
            }
            if (!m->cross[k][l]) {
                m->cross[k][l] = audioframe_resampler_create(m->env, "mixer cross");
            }
            if (!m->cross[k][l]) {
                continue;
            }
            audioframe* resampled =
                audioframe_resample(m->cross[k][l], st.mix[l], mixer_class_rate[k]);
            if (resampled && resampled->num_samples == st.final_frame[k]->num_samples) {
                audioframe_accumulate(st.final_frame[k], resampled);
                st.heard[k] += st.mixed_count[l];
            }
            audioframe_destroy(resampled);
        }
    }
}

void mixerComplete(mixer_run_state& st, audioframe* frame)
{
    audioframe_ensure_metadata_set(frame, AUDIOFRAME_METADATA_ENERGY_SET |
                                              AUDIOFRAME_METADATA_DURATION_SET);
    frame->metadata.sender_ntp_time = st.ntp;
    frame->metadata.flags |= AUDIOFRAME_METADATA_SENDER_TIME_SET;
}

// The final frame of a class in the given float type, converted once per run and type.
audioframe* mixerShared(mixer_run_state& st, int cls, audio_sample_type type)
{
    int channels = audio_sample_num_channels(type);
    audioframe*& slot = st.converted[cls][channels];
    if (!slot) {
        slot = audioframe_convert(st.final_frame[cls], type);
        mixerComplete(st, slot);
    }
    return audioframe_reference(slot);
}

// The mix without the entry's own contribution; null when it cannot be made.
audioframe* mixerMixMinus(mixer* m, mixer_run_state& st, mixer_entry* e, audio_sample_type type)
{
    audioframe* final = st.final_frame[e->output_class];
    if (!mixer_subtract_self) {
        return audioframe_reference(final);
    }
    if (st.mixed_total == 2 && (e->frame == st.remembered[0] || e->frame == st.remembered[1])) {
        audioframe* other = e->frame == st.remembered[0] ? st.remembered[1] : st.remembered[0];
        // Two speakers hear each other unmixed, when both are at this output's rate.
        if (other && e->frame->metadata.sample_rate == e->output_rate &&
            other->metadata.sample_rate == e->output_rate) {
            e->heard = 1;
            return audioframe_convert(other, e->frame->sample_type);
        }
    }
    if (!e->self_resampler) {
        e->self_resampler = audioframe_resampler_create(m->env, "mixer self");
    }
    if (!e->self_resampler || !e->frame) {
        return nullptr;
    }
    audioframe* own = audioframe_resample(e->self_resampler, e->frame, e->output_rate);
    if (!own) {
        return nullptr;
    }
    audioframe* minus = audioframe_subtract(final, own);
    audioframe_destroy(own);
    (void)type;
    e->heard = static_cast<int16_t>(st.heard[e->output_class] - 1);
    return minus;
}

void mixerOutput(mixer* m, mixer_run_state& st, mixer_entry* e)
{
    if (!e->in_candidates && e->self_resampler) {
        audioframe_resampler_destroy(e->self_resampler);
        e->self_resampler = nullptr;
    }
    audio_sample_type type =
        st.mix_type == AS_FLOAT ? AS_FLOAT : float_version_of_sample_type[e->output_type];
    int cls = e->output_class;
    audioframe* frame = nullptr;
    if (e->output_muted) {
        frame = mixerSilence(m, cls, type, mixerFrameSizeMs(m));
    } else if (e->in_candidates && e->mixed &&
               !(mixer_class_is_peer(e->input_class) && mixer_class_is_peer(cls))) {
        frame = mixerMixMinus(m, st, e, type);
        if (!frame) {
            frame = mixerSilence(m, cls, type, mixerFrameSizeMs(m));
            frame->metadata.frame_type = AUDIOFRAME_TYPE_MIXER;
        }
    } else {
        frame = mixerShared(st, cls, type);
        e->heard = static_cast<int16_t>(st.heard[cls]);
    }
    if (e->output_subchannel != AUDIO_SUBCHANNEL_NONE) {
        audioframe* lcra = audioframe_convert(frame, AS_FLOAT_LCRA);
        audioframe* sub = audioframe_extract_tip_subchannel(lcra, e->output_subchannel);
        audioframe_destroy(lcra);
        audioframe_destroy(frame);
        frame = sub ? sub : mixerSilence(m, cls, AS_FLOAT, mixerFrameSizeMs(m));
    }
    audioframe* out = audioframe_convert(frame, type);
    audioframe_destroy(frame);
    // The shared frames were completed before the first output got them.
    if (out != st.converted[cls][audio_sample_num_channels(type)]) {
        mixerComplete(st, out);
    }
    platform_spin_lock(&e->ao.lock);
    bool accepted = false;
    if (audio_output_connected_to(&e->ao) && e->ao.add_frame) {
        accepted = e->ao.add_frame(e->ao.consumer_owner, out);
    }
    platform_spin_unlock(&e->ao.lock);
    if (accepted) {
        e->samples_delivered += static_cast<uint32_t>(out->num_samples);
    } else {
        e->samples_refused += static_cast<uint32_t>(out->num_samples);
    }
    audioframe_destroy(out);
}

void mixerReleaseRun(mixer_run_state& st)
{
    for (int c = 0; c < NUM_INDICES; ++c) {
        audioframe_safe_destroy(&st.mix[c]);
        audioframe_safe_destroy(&st.final_frame[c]);
        for (audioframe*& converted : st.converted[c]) {
            audioframe_safe_destroy(&converted);
        }
    }
}

void mixer_do_full_mix(mixer* m, int active, mixer_entry** loudest, float* level)
{
    mixer_run_state st;
    std::memset(static_cast<void*>(&st), 0, sizeof st);
    st.best[0] = -1000.0f;
    st.best[1] = -1000.0f;
    st.ntp = media_clock_ntp(m->clock);
    mixer_entry* list[MIXER_MAX_MIX_LIMIT];
    int count = mixerGatherCandidates(m, st, list, active);
    st.mix_type = AS_FLOAT;
    if (count > 0) {
        mixerSelect(m, st, list, count);
    }
    mixerFinalFrames(m, st);
    for (mixer_entry* e = m->entries; e; e = e->next) {
        if (e->order >= 0) {
            mixerOutput(m, st, e);
        }
    }
    mixerReleaseRun(st);
    for (int c = 0; c < 2; ++c) {
        loudest[c] = st.candidate[c];
        level[c] = st.best[c];
    }
}

// Step 5 of a run for one category; true when the loudest entry changed.
bool mixerFollowLoudest(mixer* m, mixer_loudest& cur, mixer_entry* candidate, float level)
{
    if (!candidate) {
        return false;
    }
    uint64_t now = media_clock_microsecond(m->clock);
    if (!cur.entry) {
        cur.entry = candidate;
        cur.level = level;
        cur.since_us = now;
        cur.refreshed_us = now;
        return true;
    }
    float elapsed = static_cast<float>(now - cur.refreshed_us) * 0.001f;
    float decayed = cur.level + elapsed * (-2.5f / 1000.0f);
    decayed = decayed < -5.0f ? decayed : -5.0f;
    mixer_entry* e = cur.entry;
    float own = (e->input_muted || e->exclude_loudest) ? -44.0f : e->smoothed_db;
    if (own > decayed) {
        cur.level = own;
        cur.refreshed_us = now;
        decayed = own;
    }
    float heldMs = static_cast<float>(now - cur.since_us) * 0.001f;
    if (heldMs > static_cast<float>(m->hold_ms) && level > decayed + m->sensitivity_db * 0.5f &&
        level > MIXER_LOUDEST_FLOOR_DB && candidate != e) {
        cur.entry = candidate;
        cur.level = level;
        cur.since_us = now;
        cur.refreshed_us = now;
        return true;
    }
    return false;
}

} // namespace

bool mixer_run(mixer* m, bool wait_for_inputs)
{
    mixerCheck(m);
    bool ready = true;
    for (mixer_entry* e = m->entries; e; e = e->next) {
        if (e->mixed &&
            !audio_resync_fifo_ensure_fullness(e->fifo, static_cast<float>(mixerFrameSizeMs(m)))) {
            ready = false;
        }
    }
    if (wait_for_inputs && !ready) {
        return false;
    }
    m->runs += 1;
    int outputs = 0;
    int active = 0;
    int count = 0;
    mixer_entry* next = nullptr;
    for (mixer_entry* e = m->entries; e; e = next) {
        ZV_AUDIO_ASSERT(count++ < 10000, "count++<10000");
        ZV_AUDIO_ASSERT(e->marker == MIXER_MARKER, "e->marker==MIXER_MARKER");
        next = e->next;
        mixerPrepareEntry(m, e, &outputs, &active);
    }
    if (rolling_loudest) {
        rolling_loudest_index = count
                                    ? static_cast<int>((media_clock_millisecond(m->clock) / 3000) %
                                                       static_cast<unsigned>(count))
                                    : -1;
    } else {
        rolling_loudest_index = -1;
    }
    mixer_entry* candidate[2];
    float level[2];
    mixer_do_full_mix(m, active, candidate, level);
    bool changed = false;
    for (int c = 0; c < 2; ++c) {
        changed = mixerFollowLoudest(m, m->loudest[c], candidate[c], level[c]) || changed;
    }
    if (changed && m->new_loudest && m->loudest[0].level > -500.0f) {
        char text[160];
        zv_sprintf(text, sizeof text, "%s new loudest index %d vol %f", m->name,
                   m->loudest[0].entry ? m->loudest[0].entry->index : -1,
                   static_cast<double>(m->loudest[0].level));
        mixerTrace(m, text);
        m->new_loudest(m->new_loudest_user, m->loudest[0].entry ? m->loudest[0].entry->index : -1,
                       m->loudest[0].level, m->loudest[1].entry ? m->loudest[1].entry->index : -1,
                       m->loudest[1].level);
    }
    return true;
}

mixer* mixer_create(media_environment* env, const char* name)
{
    ensure_media_environment(&env);
    auto* m = static_cast<mixer*>(media_block_alloc(env->default_block_allocator, sizeof(mixer)));
    if (!m) {
        return nullptr;
    }
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    m->env = env;
    m->block_allocator = env->default_block_allocator;
    m->afc = env->afc;
    m->clock = env->clock;
    m->marker = MIXER_MARKER;
    m->max_channels = 1;
    m->frame_size_ms = 20;
    m->hold_ms = 500;
    m->sensitivity_db = 5.0f;
    for (mixer_loudest& l : m->loudest) {
        l.level = -1000.0f;
    }
    for (uint32_t& id : m->stream_id) {
        id = audioframe_allocate_stream_id();
    }
    std::snprintf(m->name, sizeof m->name, "%s", name ? name : "");
    return m;
}

void mixer_destroy(mixer* m)
{
    if (!m) {
        return;
    }
    mixerCheck(m);
    while (mixer_entry* e = m->entries) {
        m->entries = e->next;
        mixerDeleteEntry(m, e);
    }
    for (auto& row : m->cross) {
        for (audioframe_resampler*& r : row) {
            audioframe_resampler_destroy(r);
            r = nullptr;
        }
    }
    m->marker = ZV_MEDIA_MARKER_DEAD;
    media_block_free(m->block_allocator, m);
}

audio_input* mixer_get_input(mixer* m, int index)
{
    return audio_resync_fifo_get_input(mixerEntry(m, index)->fifo);
}

audio_output* mixer_get_output(mixer* m, int index)
{
    return &mixerEntry(m, index)->ao;
}

void mixer_set_frame_size_ms(mixer* m, int ms)
{
    m->frame_size_ms = ms;
}

void mixer_set_max_channels(mixer* m, int channels)
{
    if (channels >= 1 && channels <= 3) {
        m->max_channels = channels;
    }
}

void mixer_set_min_delay(mixer* m, int index, unsigned ms)
{
    audio_resync_fifo_set_min_delay(mixerEntry(m, index)->fifo, ms);
}

void mixer_set_input_muted(mixer* m, int index, bool muted)
{
    mixerEntry(m, index)->input_muted = muted;
}

void mixer_set_output_muted(mixer* m, int index, bool muted)
{
    mixerEntry(m, index)->output_muted = muted;
}

void mixer_set_switching(mixer* m, int hold_ms, float sensitivity_db)
{
    m->hold_ms = hold_ms;
    m->sensitivity_db = sensitivity_db;
}

void mixer_set_new_loudest_callback(mixer* m, void* user, mixer_new_loudest_fn callback)
{
    m->new_loudest_user = user;
    m->new_loudest = callback;
}

void mixer_set_usage_hint(mixer* m, bool is_input, int index, bool comfort_noise, bool is_peer,
                          bool exclude_from_loudest_speaker)
{
    mixer_entry* e = mixerEntry(m, index);
    if (is_input) {
        e->comfort_noise = comfort_noise;
        e->input_peer = is_peer;
        e->exclude_loudest = exclude_from_loudest_speaker;
        e->input_class = mixer_class_index(e->input_rate, is_peer);
    } else {
        e->output_peer = is_peer;
    }
}

void mixer_set_subchannel_hint(mixer* m, bool is_input, int index, audio_subchannel subchannel)
{
    mixer_entry* e = mixerEntry(m, index);
    if (is_input) {
        e->input_subchannel = subchannel;
    } else {
        e->output_subchannel = subchannel;
    }
}

void mixer_stats_reset(mixer* m)
{
    for (mixer_entry* e = m->entries; e; e = e->next) {
        audio_resync_fifo_stats_reset(e->fifo, true);
    }
}

bool mixer_get_bypass_mode(mixer*)
{
    return false;
}

void mixer_set_trace(mixer* m, mixer_trace_fn trace, void* user, unsigned object_id)
{
    m->trace = trace;
    m->trace_user = user;
    m->trace_id = object_id;
}

namespace {

mixer_entry* mixerCursorEntry(mixer* m, void** cursor)
{
    mixerCheck(m);
    auto* e = static_cast<mixer_entry*>(*cursor);
    if (!e) {
        e = m->entries;
    }
    *cursor = e ? e->next : nullptr;
    return e;
}

} // namespace

int mixer_get_input_report_string(mixer* m, void** cursor, char* buffer, int size)
{
    mixer_entry* e = mixerCursorEntry(m, cursor);
    if (!e || size <= 0 || !audio_resync_fifo_input_connected(e->fifo)) {
        return 0;
    }
    unsigned room = static_cast<unsigned>(size);
    unsigned at = zv_text_append(buffer, room, "Index %d\n", e->index);
    at += static_cast<unsigned>(
        audio_resync_fifo_get_stats_string(e->fifo, buffer + at, static_cast<int>(room - at)));
    at += zv_text_append(buffer + at, room - at, " Mix %u/%u/%u %d OR=%d sw %u/%u NF %u\n",
                         e->samples_delivered, e->samples_unused, e->samples_refused, e->heard,
                         static_cast<int>(e->output_rate), e->switched_in, e->switched_out,
                         e->invalid_energy);
    audio_resync_fifo_stats_reset(e->fifo, false);
    return static_cast<int>(at);
}

int mixer_get_input_status_report_string(mixer* m, void** cursor, char* buffer, int size)
{
    mixer_entry* e = mixerCursorEntry(m, cursor);
    if (!e || size <= 0 || !audio_resync_fifo_input_connected(e->fifo)) {
        return 0;
    }
    unsigned room = static_cast<unsigned>(size);
    unsigned at = 0;
    if (e->muted_silent) {
        at += zv_text_append(buffer, room, "Index %d\n", e->index);
        at += zv_text_append(buffer + at, room - at, "IsMuted ");
    } else if (e->in_candidates || e->speaking > 0 || e->bad_audio) {
        at += zv_text_append(buffer, room, "Index %d\n", e->index);
    } else {
        e->speaking = 0;
        return 0;
    }
    if (e->mixed) {
        at += zv_text_append(buffer + at, room - at, "IsMixed ");
    }
    if (!e->muted_silent && e->speaking > 0) {
        at += zv_text_append(buffer + at, room - at, "IsSpeaking ");
    }
    if (e->bad_audio) {
        at += zv_text_append(buffer + at, room - at, "BadAudio ");
    }
    at += zv_text_append(buffer + at, room - at, "\n");
    e->speaking = 0;
    return static_cast<int>(at);
}
