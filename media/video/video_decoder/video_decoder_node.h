// The video decoder node: receives the RTP packets of one incoming video stream, orders and
// repairs them through its own RTP receiver, decodes them through the codec the payload type
// selects, keeps the far encoder informed with media-control messages (hello, out of sync,
// retransmission acknowledgements, usage, pane usage), asks for intra refreshes while it has no
// sync, and pushes each decoded picture, or one pane of it, to its output connections.
//
// 1. dec = video_decoder_create(env, fir, ctx, sender, ctx, layout, ctx, name).
// 2. video_decoder_configure(dec, payload type, FEC payload type, &codec info) per payload type.
// 3. video_decoder_get_output / video_decoder_output_pane give the outputs consumers connect to.
// 4. Network thread: video_decoder_packet_rx(dec, pkt) for every received packet.
//    Worker thread: video_decoder_process(dec) on each run, video_decoder_periodic_run when due.
// 5. video_decoder_destroy(dec), every output disconnected.
// Everything but video_decoder_packet_rx runs on the worker thread of the owning object; the
// callbacks and the consumers' push and backchannel functions are called from it.
#pragma once

#include "media/media_common/rtp/zv_srtp.h"
#include "media/video/include/video_codecs.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>

struct media_environment;
struct rtp_packet;
struct snapshot_data;
struct layout_info;
struct video_decoder;

static const uint32_t VIDEO_DECODER_MARKER = 0xabcd0123u;
static const uint32_t VIDEO_DECODER_MARKER_DEAD = 0xdead1111u;
static const int VIDEO_DECODER_PAYLOAD_TYPES = 16;
static const uint8_t VIDEO_DECODER_NO_PAYLOAD_TYPE = 255;

// 0 discard packets (only counted); 1 decode; 2 decode while an output is connected, and
// without one only while a small default usage can be advertised to the far end.
enum video_decoder_decode_behaviour {
    VIDEO_DECODER_DECODE_BEHAVIOUR_DISCARD = 0,
    VIDEO_DECODER_DECODE_BEHAVIOUR_DECODE = 1,
    VIDEO_DECODER_DECODE_BEHAVIOUR_WHEN_CONNECTED = 2
};

typedef void (*video_decoder_fir_fn)(void* context, unsigned payload_type, uint32_t ssrc,
                                     uint32_t prid, bool prid_given);
typedef void (*video_decoder_layout_fn)(void* context, layout_info* layout);
typedef void (*video_decoder_data_fn)(void* context, const uint8_t* bytes, int length);
typedef void (*video_decoder_report_loss_fn)(void* context, uint16_t sequence, uint16_t mask);
typedef void (*video_decoder_report_frame_fn)(void* context, uint16_t sequence, uint32_t timestamp);

// Null when no block is free. A null environment is the default one. The media-control sender
// gets (context, bytes, length, SSRC) for each message to the far encoder.
video_decoder* video_decoder_create(media_environment* env, video_decoder_fir_fn fir,
                                    void* fir_context, video_decoder_send_control_fn sender,
                                    void* sender_context, video_decoder_layout_fn layout,
                                    void* layout_context, const char* name);
// Null is ignored. Every output must be disconnected.
void video_decoder_destroy(video_decoder* dec);

// A null info forgets the payload type. The table holds 16 payload types; a 17th is refused
// with a log line and changes nothing.
void video_decoder_configure(video_decoder* dec, unsigned payload_type, unsigned fec_payload_type,
                             const video_codec_info* info);
// 0: the first configured payload type.
void video_decoder_force_codec(video_decoder* dec, unsigned payload_type);

// Network thread; the caller keeps its reference to pkt.
void video_decoder_packet_rx(video_decoder* dec, rtp_packet* pkt);
void video_decoder_process(video_decoder* dec);
// The delay until the next call, in 90 kHz ticks.
unsigned video_decoder_periodic_run(video_decoder* dec);
unsigned video_decoder_num_packets(video_decoder* dec);

// The output with this key, created on first use; it carries the whole picture until
// video_decoder_output_pane binds it to one pane.
video_output* video_decoder_get_output(video_decoder* dec, int key);
video_output* video_decoder_output_pane(video_decoder* dec, int key, bool pane_enabled,
                                        uint32_t uid);

void video_decoder_control(video_decoder* dec, const struct video_decoder_control* control);
void video_decoder_set_throttle(video_decoder* dec, unsigned level);
void video_decoder_set_error_concealment(video_decoder* dec, video_error_concealment_mode_t mode);
// The trace is copied; the receiver's messages and the codec's go to it too.
void video_decoder_set_trace(video_decoder* dec, const zv_trace_stuff* trace);
void video_decoder_set_decode_behaviour(video_decoder* dec, unsigned behaviour);
void video_decoder_set_lipsync(video_decoder* dec, uint64_t ntp_time, uint32_t rtp_timestamp,
                               uint64_t unused);
// A record of exactly 32 bytes from the paired audio decoder; other lengths are ignored.
void video_decoder_lipsync_link(video_decoder* dec, const uint8_t* bytes, int length);
void video_decoder_set_application_data_callback(video_decoder* dec, void* context,
                                                 video_decoder_data_fn fn);
void video_decoder_set_lipsync_link_data_callback(video_decoder* dec, void* context,
                                                  video_decoder_data_fn fn);
// A pending request first gets a null picture. The request is copied.
void video_decoder_snapshot(video_decoder* dec, const snapshot_data* snapshot);
void video_decoder_enable_fec(video_decoder* dec, bool on);
bool video_decoder_set_srtp(video_decoder* dec, unsigned ssrc, bool wildcard,
                            zv_srtp_profile profile, const unsigned char* key, int key_length);
bool video_decoder_set_srtp_roc(video_decoder* dec, unsigned ssrc, unsigned roc);
void video_decoder_clear_srtp(video_decoder* dec);
void video_decoder_set_loss_mask_report(video_decoder* dec, video_decoder_report_loss_fn fn,
                                        void* context);
void video_decoder_set_per_frame_report(video_decoder* dec, video_decoder_report_frame_fn fn,
                                        void* context);
void video_decoder_set_webrtc_bandwidth_estimation(video_decoder* dec, bool on,
                                                   unsigned extension_id);
void video_decoder_set_ssrc_filter(video_decoder* dec, bool on, unsigned ssrc, unsigned mode);
void video_decoder_set_diagnostics_enabled(video_decoder* dec, bool on, uint64_t object_id);

// A picture was decoded, or more than 3 intra refreshes were asked for.
bool video_decoder_seen_video(video_decoder* dec);
// The last run output a picture.
bool video_decoder_frame_output(video_decoder* dec);
// Decode latency in 90 kHz ticks since the last call; clears the figures.
void video_decoder_get_latency(video_decoder* dec, unsigned* average, unsigned* maximum);
// Report lines (key and value per line); returns the characters written.
int video_decoder_get_report(video_decoder* dec, char* buffer, int size, bool reset);
