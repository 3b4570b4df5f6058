// The records through which the video decoder node drives a decoder: the four-entry function
// table, the creation parameters, the input and control records, the output record, and the
// error codes a decoder reports. The node itself belongs to the video pipeline; the codecs see
// only what is declared here.
//
// 1. codec = fns->create(&params) with the node's callbacks.
// 2. fns->decode(codec, &input) per RTP packet (or per buffer of Annex B byte stream); pictures
//    and status come back through params.output, synchronously, on the calling thread.
// 3. fns->control(codec, &control) between decode calls.
// 4. fns->destroy(codec).
#pragma once

#include "media/media_common/include/zv_trace_stuff.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

struct videosurface;
struct rtp_packet;
struct media_environment;

typedef int32_t video_decoder_error_t;

// Prints every recorded decoder error when set.
inline bool show_decoder_errors = false;
// Debug switch: decoded pictures carry their macroblock-hint overlay.
inline bool global_overlay_mvs = false;
// The decoders offer received packets to the passthrough only when set (on at start).
inline bool encoded_video_passthrough_enable = true;
// The H.264 encoder forwards a received stream's packets in place of coding (on at start).
inline bool encoded_video_forward_enable = true;
// Defined by the video decoder node (media/video/video_decoder): scaling of decoded pictures to
// the consumer's wanted size (on at start).
void video_decoder_enable_output_scaling(bool on);
// Defined by the video decoder node: tracing of decoded surfaces (has no effect).
void video_decode_enable_surface_trace(bool on);

inline const char* video_decoder_error_to_string(video_decoder_error_t code)
{
    static const char* const texts[48] = {"ok",
                                          "bad pps",
                                          "bad sps",
                                          "unsupported poc",
                                          "unsupported feature",
                                          "coefficient error",
                                          "missing macroblocks",
                                          "wrong frame",
                                          "dropped packet",
                                          "bad mba start",
                                          "bad reference frame",
                                          "parameter set mid-frame",
                                          "bad fu-a start",
                                          "fu-a buffer overflow",
                                          "unknown type",
                                          "unterminated fu-a",
                                          "stap-a overrun",
                                          "out of sync",
                                          "bad payload header",
                                          "frame num gap",
                                          "bad packet",
                                          "bad resolution",
                                          "fu-a dropped packet",
                                          "unsupported slice type",
                                          "bad b8mode",
                                          "gpu decode error",
                                          "reset",
                                          "zv rpb bad history hash",
                                          "zv rpb bad ltr timestamp",
                                          "missing macroblocks at end",
                                          "bitbuffer overflow",
                                          "bad sequence header",
                                          "bad entry point header",
                                          "bad frame header",
                                          "unhandled start code",
                                          "zv rpb bad operation",
                                          "passthrough encoder out of sync",
                                          "unsupported feature b8",
                                          "unsupported feature multi ref",
                                          "unsupported feature cabac",
                                          "unsupported feature pic reordering",
                                          "unsupported feature tr8x8",
                                          "bad cbp",
                                          "bad chroma ipredmode",
                                          "fu-a error",
                                          "bad temporal layer",
                                          "missing pacsi",
                                          "missing nalu"};
    if (code >= 0 && code < 48) {
        return texts[code];
    }
    switch (code) {
    case 97:
        return "can't start sequence";
    case 98:
        return "bad picture header";
    case 99:
        return "no start code";
    case 100:
        return "unspecified error";
    default:
        return "unknown";
    }
}

// Keeps the first non-zero code of a state.
inline void video_decoder_set_error(video_decoder_error_t* state, video_decoder_error_t code)
{
    if (code == 0) {
        return;
    }
    if (show_decoder_errors) {
        std::printf("video decoder es %p: error %d (%s)\n", static_cast<void*>(state), code,
                    video_decoder_error_to_string(code));
    }
    if (*state == 0) {
        *state = code;
    }
}

// 0 show decoded pictures while unsynchronised; 1 freeze only while the reference is damaged;
// other values freeze while unsynchronised.
typedef uint32_t video_error_concealment_mode_t;

struct video_decoder_output
{
    uint32_t no_picture;
    videosurface* picture;
    video_decoder_error_t error;
    uint8_t synchronised;
    uint8_t intra;
    uint32_t local_flags;
    uint32_t remote_flags;
    uint32_t reflected_flags;
    uint32_t passthrough_usage_a;
    uint32_t passthrough_usage_b;
    uint8_t uc_mode;
    uint32_t base_prid;
    uint32_t coded_bits;
};
typedef video_decoder_output h264_decoder_output;

typedef void (*video_decoder_output_fn)(void* user, const video_decoder_output* output);
typedef void (*video_decoder_send_control_fn)(void* user, const uint8_t* bytes, int length,
                                              uint32_t ssrc);
typedef void (*video_decoder_unhandled_control_fn)(void* user, int type, const uint8_t* bytes,
                                                   int total_length);

struct video_decoder_parameters
{
    video_decoder_output_fn output;
    void* output_user;
    uint8_t node_sets_one;
    // The last byte of every RTP payload is not codec data.
    uint8_t trailing_byte;
    video_decoder_send_control_fn send_control;
    void* send_control_user;
    video_decoder_unhandled_control_fn unhandled_control;
    void* unhandled_control_user;
    media_environment* environment;
    const char* codec_name;
    const char* stream_name;
};

struct video_decoder_input
{
    // Used when present; otherwise bytes and length.
    rtp_packet* packet;
    const uint8_t* bytes;
    int32_t length;
};

// Formats one line (cut at 255 bytes) and hands it to the record's trace function; nothing
// happens without one.
void zv_trace_vprintf(const zv_trace_stuff* trace, const char* format, va_list args);

struct video_decoder_control
{
    uint8_t concealment_present;
    video_error_concealment_mode_t concealment_mode;
    uint8_t skip_discardable_present;
    uint8_t skip_discardable;
    const char* parameters;
    uint8_t overlay_present;
    uint8_t overlay;
    uint8_t trace_present;
    uint8_t throttle_present;
    int16_t throttle;
    zv_trace_stuff trace;
};

struct video_decoder_fns
{
    void* (*create)(const video_decoder_parameters* params);
    void (*destroy)(void* codec);
    void (*decode)(void* codec, const video_decoder_input* input);
    void (*control)(void* codec, const video_decoder_control* control);
};
