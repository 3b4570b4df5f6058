#include "media/audio/resampler/zv_resampler.h"

#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_assert.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <cstdio>
#include <cstring>

namespace {

// The rate that space is scaled by when the output rate is not known yet.
const unsigned RESAMPLER_DEFAULT_OUTPUT_RATE = 48000;

resampler* nodeOf(void* owner)
{
    auto* r = static_cast<resampler*>(owner);
    zv_media_marker_check(&r->marker, "resampler");
    return r;
}

void countDropped(resampler* r, uint64_t samples)
{
    __atomic_add_fetch(&r->samples_dropped, static_cast<uint32_t>(samples), __ATOMIC_RELAXED);
}

float resampler_audio_input_get_space_left_ms(void* owner)
{
    resampler* r = nodeOf(owner);
    platform_spin_lock(&r->ao.lock);
    if (!audio_output_connected_to(&r->ao)) {
        platform_spin_unlock(&r->ao.lock);
        return 0.0f;
    }
    if (!r->ao.get_space_left_ms) {
        platform_spin_unlock(&r->ao.lock);
        ZV_AUDIO_ASSERT(false, "r->ao.get_space_left_ms!=0");
    }
    float space = r->ao.get_space_left_ms(r->ao.consumer_owner);
    bool follow = r->follow_input;
    unsigned in_rate = r->in_rate;
    unsigned out_rate = r->out_rate ? r->out_rate : RESAMPLER_DEFAULT_OUTPUT_RATE;
    platform_spin_unlock(&r->ao.lock);
    if (follow) {
        return space;
    }
    return space * static_cast<float>(in_rate) / static_cast<float>(out_rate);
}

bool resampler_audio_input_add_frame(void* owner, audioframe* frame)
{
    resampler* r = nodeOf(owner);
    ZV_AUDIO_ASSERT(frame != nullptr, "frame!=0");
    platform_spin_lock(&r->ao.lock);
    if (!audio_output_connected_to(&r->ao)) {
        platform_spin_unlock(&r->ao.lock);
        return false;
    }
    if (frame->metadata.sample_rate == 0) {
        platform_spin_unlock(&r->ao.lock);
        ZV_AUDIO_ASSERT(false, "frame->metadata.sample_rate!=0");
    }
    r->in_rate = frame->metadata.sample_rate;
    if (r->follow_input) {
        r->out_rate = r->in_rate;
    }
    unsigned in_rate = r->in_rate;
    unsigned out_rate = r->out_rate;
    platform_spin_unlock(&r->ao.lock);
    if (out_rate == 0) {
        return false;
    }
    audioframe* resampled = audioframe_resample(r->afr, frame, out_rate);
    if (!resampled) {
        countDropped(r, static_cast<uint64_t>(frame->num_samples) * out_rate / in_rate);
        return false;
    }
    bool accepted = false;
    platform_spin_lock(&r->ao.lock);
    if (audio_output_connected_to(&r->ao) && r->ao.add_frame) {
        accepted = r->ao.add_frame(r->ao.consumer_owner, resampled);
    }
    platform_spin_unlock(&r->ao.lock);
    if (!accepted) {
        countDropped(r, static_cast<uint64_t>(resampled->num_samples));
    }
    audioframe_destroy(resampled);
    return accepted;
}

bool resampler_lipsync(void* owner, audio_connection_lipsync_data* data)
{
    resampler* r = nodeOf(owner);
    bool filled = false;
    platform_spin_lock(&r->ao.lock);
    if (audio_output_connected_to(&r->ao) && r->ao.lipsync) {
        filled = r->ao.lipsync(r->ao.consumer_owner, data);
    }
    platform_spin_unlock(&r->ao.lock);
    return filled;
}

void resampler_audio_input_event(void* owner, audio_connection_event event)
{
    resampler* r = nodeOf(owner);
    // The producer's rate is not the rate the consumer receives.
    if (event.kind == AUDIO_CONNECTION_EVENT_SAMPLE_RATE) {
        return;
    }
    platform_spin_lock(&r->ao.lock);
    if (audio_output_connected_to(&r->ao) && r->ao.event) {
        r->ao.event(r->ao.consumer_owner, event);
    }
    platform_spin_unlock(&r->ao.lock);
}

void resampler_audio_input_status(void* owner, audio_connection_status* status)
{
    resampler* r = nodeOf(owner);
    std::memset(status, 0, sizeof *status);
    platform_spin_lock(&r->ao.lock);
    if (audio_output_connected_to(&r->ao) && r->ao.status) {
        r->ao.status(r->ao.consumer_owner, status);
    }
    platform_spin_unlock(&r->ao.lock);
}

} // namespace

resampler* resampler_create(media_environment* env, unsigned out_rate, const char* name)
{
    ensure_media_environment(&env);
    auto* r =
        static_cast<resampler*>(media_block_alloc(env->default_block_allocator, sizeof(resampler)));
    if (!r) {
        return nullptr;
    }
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->env = env;
    r->block_allocator = env->default_block_allocator;
    r->afc = env->afc;
    zv_media_marker_init(&r->marker);
    r->name = name;
    r->out_rate = out_rate;
    r->follow_input = out_rate == 0;
    audio_input_init(&r->ai, r);
    r->ai.get_space_left_ms = resampler_audio_input_get_space_left_ms;
    r->ai.add_frame = resampler_audio_input_add_frame;
    r->ai.lipsync = resampler_lipsync;
    r->ai.event = resampler_audio_input_event;
    r->ai.status = resampler_audio_input_status;
    audio_output_init(&r->ao, r);
    r->afr = audioframe_resampler_create(env, name);
    r->in_rate = 8000;
    return r;
}

void resampler_set_output_sample_rate(resampler* r, unsigned rate)
{
    platform_spin_lock(&r->ao.lock);
    r->out_rate = rate;
    r->follow_input = rate == 0;
    platform_spin_unlock(&r->ao.lock);
}

unsigned resampler_get_input_rate(resampler* r)
{
    if (!r) {
        return 0;
    }
    platform_spin_lock(&r->ao.lock);
    unsigned rate = r->in_rate;
    platform_spin_unlock(&r->ao.lock);
    return rate;
}

audio_input* resampler_get_input(resampler* r)
{
    ZV_AUDIO_ASSERT(r != nullptr, "r!=0");
    return &r->ai;
}

audio_output* resampler_get_output(resampler* r)
{
    ZV_AUDIO_ASSERT(r != nullptr, "r!=0");
    return &r->ao;
}

void resampler_destroy(resampler* r)
{
    if (!r) {
        return;
    }
    audio_input_destroy(&r->ai);
    audio_output_destroy(&r->ao);
    audioframe_resampler_destroy(r->afr);
    zv_media_marker_destroy(&r->marker, "resampler");
    media_block_free(r->block_allocator, r);
}
