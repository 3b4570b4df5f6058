// The records through which the video encoder node drives an encoder: the eight-entry function
// table, the creation parameters, the input, rate-control and control records, and the output
// record. The node belongs to the video pipeline; the codecs see only what is declared here.
//
// 1. codec = fns->create(&params); the node then calls fns->ratecontrol with the bit rate of the
//    codec description when that is not 0.
// 2. fns->encode(codec, &input) per picture; RTP packets go to params.packet_builder, or, without
//    one, coded pictures to params.output, on the calling thread.
// 3. fns->ratecontrol and fns->control between pictures.
// 4. fns->destroy(codec).
#pragma once

#include <cstdint>

struct videosurface;
struct rtp_packet_builder;
struct media_environment;

// Given to the output function, zero-filled. The H.261 and H.263 encoders fill only bytes,
// byte_count and surface (null).
struct video_encoder_output
{
    const uint8_t* bytes;
    int32_t byte_count;
    // The reconstructed picture at the end of a frame (H.264), else null.
    videosurface* surface;
    uint32_t local_flags;
    uint32_t remote_flags;
    uint32_t reflected_flags;
    uint8_t receiver_feedback[432];
    uint8_t passthrough_joined;
    uint32_t passthrough_flags;
    uint8_t key_frame;
};

typedef void (*video_encoder_output_fn)(void* user, const video_encoder_output* output);

struct video_encoder_parameters
{
    video_encoder_output_fn output;
    void* output_user;
    // Option bytes: the H.264 encoder reads them by these names; the H.261 and H.263 encoders
    // keep them as they are. The fifth is also the node's video-refresh byte in "h264_tip".
    uint8_t cabac_requested;
    uint8_t discardable_requested;
    uint8_t frame_skip_allowed;
    uint8_t tip_restricted_option;
    uint8_t trailing_byte;
    uint8_t packetization_forced;
    uint8_t option_spare[2];
    // Null: whole coded pictures go to the output function as a byte stream.
    rtp_packet_builder* packet_builder;
    media_environment* environment;
    const char* codec_name;
    const char* instance_name;
};

struct video_encoder_input
{
    videosurface* surface;
    uint32_t throttle;
};

struct video_encoder_ratecontrol_parameters
{
    // 0: rate control on.
    uint32_t fixed_qp;
    // Bits per second; 0: unchanged.
    int32_t bit_rate;
};

struct video_encoder_control_parameters
{
    uint8_t key_frame_request;
    uint8_t start_refresh;
    uint8_t set_refresh_interval;
    uint8_t set_layers;
    uint8_t layers;
    uint8_t set_idr_interval;
    uint8_t loss_report;
    uint8_t set_trace;
    uint16_t loss_count;
    uint32_t refresh_interval_ms;
    uint32_t idr_interval_ms;
    const char* tune;
};

struct video_encoder_fns
{
    void* (*create)(const video_encoder_parameters* params);
    void (*destroy)(void* codec);
    void (*encode)(void* codec, const video_encoder_input* input);
    void (*ratecontrol)(void* codec, const video_encoder_ratecontrol_parameters* rc);
    void (*control)(void* codec, const video_encoder_control_parameters* control);
    void (*media_control)(void* codec, const uint8_t* message, int length);
    void (*application_data)(void* codec, const uint8_t* data, int length);
    void (*client_backchannel_data)(void* codec, const uint8_t* data, int length);
};
