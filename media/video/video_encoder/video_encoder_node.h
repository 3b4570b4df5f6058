// The video encoder node: takes pictures pushed into its video input, keeps at most three, and
// on each run encodes the oldest through the codec chosen by name, writing RTP packets into the
// packet builder it was created with. It decides when the stream is sent with retransmission,
// stamps the absolute send time, answers its producer's backchannel questions, feeds a pending
// snapshot and an input recording, and writes the encoder part of the object report.
//
// 1. enc = video_encoder_create(env, builder, name); the producer connects to
//    video_encoder_get_input(enc).
// 2. video_encoder_configure(enc, payload type, &codec info); again to change codec.
// 3. Producer thread: pushes through the connection. Worker thread: video_encoder_process per
//    run; media control, rate control, control, report and settings between runs.
// 4. video_encoder_destroy(enc), the input disconnected.
#pragma once

#include "media/video/include/snapshot_data.h"
#include "media/video/include/video_codecs.h"
#include "media/video/video_connection/video_connection.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct media_clock;
struct rtp_packet_builder;
struct videofile;

static const uint32_t VIDEO_ENCODER_MARKER = 0xbeef123au;
static const uint32_t VIDEO_ENCODER_MARKER_DEAD = 0xdeaddeadu;
static const int VIDEO_ENCODER_QUEUE_SIZE = 3;

struct video_encoder
{
    media_environment* environment;
    media_block_allocator* allocator;
    media_clock* clock;
    const video_encoder_fns* fns;
    void* codec;
    video_input input;
    videosurface* queue[VIDEO_ENCODER_QUEUE_SIZE];
    int32_t queue_length;
    // Held for the queue and for what producers read or decide on their threads: the feature
    // flags, the retransmission settings and counter, and the pending builder change.
    PlatformSpinLock lock;
    // Held while a producer writes the input recording and while the recording changes.
    PlatformSpinLock record_lock;
    uint8_t pending_reliable;
    uint8_t payload_type;
    videosurface* current;
    uint64_t current_taken_ms;
    uint64_t capture_time;
    uint32_t accepted_formats;
    uint8_t width_alignment;
    uint8_t height_alignment;
    uint8_t passthrough;
    uint32_t passthrough_failure_flags;
    uint32_t latency_max;
    uint32_t latency_sum;
    uint32_t latency_count;
    uint32_t marker;
    uint32_t local_flags;
    uint32_t remote_flags;
    video_encoder_receiver_feedback feedback;
    rtp_packet_builder* builder;
    uint8_t rtx_enabled;
    uint8_t rtx_allowed_on_main_video;
    uint8_t codec_wants_rtx;
    uint16_t rtx_id;
    snapshot_data snapshot;
    bool snapshot_active;
    videofile* recording;
    uint32_t frames_dropped;
    uint32_t frames_in;
    uint16_t iframes;
    int32_t rtx_counter;
    uint32_t overload;
    uint8_t receiver_has_known_good_lipsync;
    zv_trace_stuff trace;
    uint16_t send_time_id;
    char name[64];
};

// Null when no block is free. A null environment is the default one; the builder is not owned.
// Without a builder the codec hands coded pictures to the node, which does not take them.
video_encoder* video_encoder_create(media_environment* env, rtp_packet_builder* builder,
                                    const char* name);
// Null is ignored. The input must be disconnected.
void video_encoder_destroy(video_encoder* enc);
video_input* video_encoder_get_input(video_encoder* enc);

void video_encoder_configure(video_encoder* enc, unsigned payload_type,
                             const video_codec_info* info);
// Encodes at most one picture; always true.
bool video_encoder_process(video_encoder* enc, unsigned throttle_level);
void video_encoder_ratecontrol(video_encoder* enc, video_encoder_ratecontrol_parameters* params);
void video_encoder_control(video_encoder* enc, video_encoder_control_parameters* params);
// Messages from the far decoder; fewer than 8 bytes are ignored.
void video_encoder_zv_media_control(video_encoder* enc, const uint8_t* bytes, int length);
void video_encoder_application_data(video_encoder* enc, const char* bytes, int length);
void video_encoder_get_media_control_feature_flags(video_encoder* enc, uint32_t* local,
                                                   uint32_t* remote);
// A pending request first gets a null picture. The request is copied.
void video_encoder_snapshot(video_encoder* enc, const snapshot_data* snapshot);
// Closes any recording; a non-empty plain file name in the media debug folder, carrying
// "_<width>x<height>_<rate>", opens a new one that every later picture of that size goes to.
// False when the name is refused or the file cannot be opened.
bool video_encoder_record_input_video(video_encoder* enc, const char* name);
void video_encoder_set_trace(video_encoder* enc, const zv_trace_stuff* trace);
// Report lines; returns the characters written.
int video_encoder_get_report(video_encoder* enc, char* buffer, int size, bool reset);
unsigned video_encoder_get_overload(video_encoder* enc);
// 90 kHz ticks since the last call; clears the figures.
void video_encoder_get_latency(video_encoder* enc, unsigned* average, unsigned* maximum);
void video_encoder_set_receiver_has_known_good_lipsync(video_encoder* enc, bool known);
// The ID comes from the remote description: above 14 it is refused with a log line (false);
// 0 switches the extension off.
bool video_encoder_set_send_time_header_extension_id(video_encoder* enc, unsigned id);
void video_encoder_set_rtx(video_encoder* enc, bool set_enabled, bool enabled, bool set_id,
                           unsigned id, bool set_allowed_on_main_video, bool allowed_on_main_video);
