#include "media/audio/include/audio_connection.h"

#include "media/audio/include/audio_assert.h"
#include "media/media_common/include/zv_media_debug.h"

#include <cstdio>
#include <cstring>

namespace {

void notify(audio_connection_notice_fn notice, void* argument, bool connected, bool done)
{
    if (notice) {
        notice(argument, connected, done);
    }
}

} // namespace

void audio_input_init(audio_input* ai, void* owner)
{
    std::memset(static_cast<void*>(ai), 0, sizeof *ai);
    ai->owner = owner;
    zv_media_marker_init(&ai->marker);
}

void audio_output_init(audio_output* ao, void* owner)
{
    std::memset(static_cast<void*>(ao), 0, sizeof *ao);
    platform_spin_lock_init(&ao->lock);
    ao->owner = owner;
    zv_media_marker_init(&ao->marker);
}

audio_input* audio_output_connected_to(const audio_output* ao)
{
    return __atomic_load_n(&ao->connected_to, __ATOMIC_ACQUIRE);
}

audio_output* audio_input_connected_to(const audio_input* ai)
{
    return __atomic_load_n(&ai->connected_to, __ATOMIC_ACQUIRE);
}

void audio_connect(audio_output* ao, audio_input* ai)
{
    zv_media_marker_check(&ao->marker, "none");
    zv_media_marker_check(&ai->marker, "none");
    ZV_AUDIO_ASSERT(audio_output_connected_to(ao) == nullptr, "ao->connected_to==0");
    notify(ai->notice, ai->notice_argument, true, false);
    notify(ao->notice, ao->notice_argument, true, false);
    ao->consumer_owner = ai->owner;
    ao->get_space_left_ms = ai->get_space_left_ms;
    ao->add_frame = ai->add_frame;
    ao->lipsync = ai->lipsync;
    ao->event = ai->event;
    ao->status = ai->status;
    ao->spare = ai->spare;
    platform_spin_lock(&ai->request_lock);
    ai->producer_owner = ao->owner;
    ai->request = ao->request;
    platform_spin_unlock(&ai->request_lock);
    // The copies must be visible before either end reads as connected.
    __atomic_store_n(&ao->connected_to, ai, __ATOMIC_RELEASE);
    __atomic_store_n(&ai->connected_to, ao, __ATOMIC_RELEASE);
    notify(ai->notice, ai->notice_argument, true, true);
    notify(ao->notice, ao->notice_argument, true, true);
}

void audio_disconnect(audio_output* ao)
{
    audio_input* ai = audio_output_connected_to(ao);
    zv_media_marker_check(&ao->marker, "none");
    ZV_AUDIO_ASSERT(ai != nullptr, "ai!=0");
    zv_media_marker_check(&ai->marker, "none");
    ZV_AUDIO_ASSERT(audio_input_connected_to(ai) == ao, "ai->connected_to==ao");
    notify(ai->notice, ai->notice_argument, false, false);
    notify(ao->notice, ao->notice_argument, false, false);
    platform_spin_lock(&ao->lock);
    __atomic_store_n(&ao->connected_to, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&ai->connected_to, nullptr, __ATOMIC_RELEASE);
    ao->consumer_owner = nullptr;
    ao->get_space_left_ms = nullptr;
    ao->add_frame = nullptr;
    ao->lipsync = nullptr;
    ao->event = nullptr;
    ao->status = nullptr;
    ao->spare = nullptr;
    platform_spin_unlock(&ao->lock);
    // Waits for a request under way; the producer may be freed once this returns.
    platform_spin_lock(&ai->request_lock);
    ai->producer_owner = nullptr;
    ai->request = nullptr;
    platform_spin_unlock(&ai->request_lock);
    notify(ai->notice, ai->notice_argument, false, true);
    notify(ao->notice, ao->notice_argument, false, true);
}

bool audio_input_request(audio_input* ai, int request)
{
    platform_spin_lock(&ai->request_lock);
    bool joined = ai->request != nullptr && audio_input_connected_to(ai) != nullptr;
    if (joined) {
        ai->request(ai->producer_owner, request);
    }
    platform_spin_unlock(&ai->request_lock);
    return joined;
}

void audio_input_destroy(audio_input* ai)
{
    zv_media_marker_check(&ai->marker, "none");
    ZV_AUDIO_ASSERT(audio_input_connected_to(ai) == nullptr, "ai->connected_to==0");
    zv_media_marker_destroy(&ai->marker, "none");
}

void audio_output_destroy(audio_output* ao)
{
    zv_media_marker_check(&ao->marker, "none");
    ZV_AUDIO_ASSERT(audio_output_connected_to(ao) == nullptr, "ao->connected_to==0");
    zv_media_marker_destroy(&ao->marker, "none");
}
