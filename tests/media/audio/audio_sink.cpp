#include "tests/media/audio/audio_sink.h"

#include "media/audio/audioframe/audioframe.h"

namespace zvtest {

namespace {

AudioSink* sinkOf(void* owner)
{
    return static_cast<AudioSink*>(owner);
}

} // namespace

AudioSink::AudioSink()
{
    audio_input_init(&ai, this);
    ai.get_space_left_ms = [](void* owner) { return sinkOf(owner)->space_ms; };
    ai.add_frame = [](void* owner, audioframe* frame) {
        AudioSink* sink = sinkOf(owner);
        sink->frames++;
        sink->samples += frame->num_samples;
        sink->last_rate = frame->metadata.sample_rate;
        return sink->accept;
    };
    ai.lipsync = [](void* owner, audio_connection_lipsync_data* data) {
        if (!sinkOf(owner)->answers) {
            return false;
        }
        data->rtp_timestamp = 1234;
        data->sender_ntp_time = 5678;
        return true;
    };
    ai.event = [](void* owner, audio_connection_event event) {
        sinkOf(owner)->events.push_back(event);
    };
    ai.status = [](void* owner, audio_connection_status* status) {
        if (sinkOf(owner)->answers) {
            status->valid = 1;
            status->desired_sample_rate = 24000;
        }
    };
}

AudioSink::~AudioSink()
{
    if (audio_input_connected_to(&ai)) {
        audio_disconnect(audio_input_connected_to(&ai));
    }
    audio_input_destroy(&ai);
}

} // namespace zvtest
