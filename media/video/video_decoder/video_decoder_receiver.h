// The decoder node's view of its RTP receiver. The receiver's header and the codec interface
// each define a trace record of the same name, so the node reaches the receiver only through
// these forwards, compiled on their own; the receiver's trace messages come back as plain text.
#pragma once

#include "media/media_common/encryption/zv_srtp.h"

#include <cstdint>

struct media_environment;
struct rtp_rx;
struct rtp_packet;
struct rtp_rx_look_ahead_data;

typedef void (*video_decoder_rx_look_ahead_fn)(rtp_packet* pkt, rtp_rx_look_ahead_data* data);
typedef void (*video_decoder_rx_ack_fn)(void* context, uint32_t base, uint32_t ssrc, uint64_t mask);
typedef void (*video_decoder_rx_loss_mask_fn)(void* context, uint16_t sequence, uint16_t mask);
typedef void (*video_decoder_rx_per_frame_fn)(void* context, uint16_t sequence, uint32_t timestamp);
typedef void (*video_decoder_rx_text_fn)(void* context, const char* text);

// The receiver's packet flag: the packet does not speak for the stream's current SSRC.
static const uint32_t VIDEO_DECODER_RX_FOREIGN_SSRC_FLAG = 0x20;

rtp_rx* video_decoder_rx_create(media_environment* env, const char* name);
void video_decoder_rx_destroy(rtp_rx* rx);
void video_decoder_rx_set_valid_payload_type(rtp_rx* rx, unsigned payload_type,
                                             unsigned fec_payload_type, unsigned trailing_bytes);
void video_decoder_rx_clear_payload_type(rtp_rx* rx, unsigned payload_type);
void video_decoder_rx_set_lookahead(rtp_rx* rx, unsigned payload_type,
                                    video_decoder_rx_look_ahead_fn fn);
void video_decoder_rx_set_ack_callback(rtp_rx* rx, video_decoder_rx_ack_fn fn, void* context);
void video_decoder_rx_reliable_transmission_enable(rtp_rx* rx, bool on, unsigned element_id,
                                                   int parameter);
// Where the receiver's formatted trace messages go; owned by the caller, kept by the receiver.
struct video_decoder_rx_text_target
{
    video_decoder_rx_text_fn fn;
    void* context;
};
// A null target or a target without fn stops the messages.
void video_decoder_rx_set_trace(rtp_rx* rx, video_decoder_rx_text_target* target);
int video_decoder_rx_receive(rtp_rx* rx, rtp_packet* pkt);
int video_decoder_rx_get_packets(rtp_rx* rx, rtp_packet** out, int max);
unsigned video_decoder_rx_periodic_run(rtp_rx* rx);
unsigned video_decoder_rx_num_packets(rtp_rx* rx);
int video_decoder_rx_get_status(rtp_rx* rx);
unsigned video_decoder_rx_get_measured_rtp_clock_rate(rtp_rx* rx);
unsigned video_decoder_rx_get_report(rtp_rx* rx, char* buffer, unsigned size, bool reset);
void video_decoder_rx_fec_enable(rtp_rx* rx, bool on);
bool video_decoder_rx_set_srtp(rtp_rx* rx, unsigned ssrc, bool wildcard, zv_srtp_profile profile,
                               const unsigned char* key, int key_length);
bool video_decoder_rx_set_srtp_roc(rtp_rx* rx, unsigned ssrc, unsigned roc);
void video_decoder_rx_clear_srtp(rtp_rx* rx);
void video_decoder_rx_set_loss_mask_callback(rtp_rx* rx, video_decoder_rx_loss_mask_fn fn,
                                             void* context);
void video_decoder_rx_set_per_frame_callback(rtp_rx* rx, video_decoder_rx_per_frame_fn fn,
                                             void* context);
void video_decoder_rx_absolute_sender_time_enable(rtp_rx* rx, bool on, unsigned element_id);
void video_decoder_rx_set_ssrc_filter(rtp_rx* rx, bool on, unsigned ssrc, unsigned mode);
void video_decoder_rx_set_diagnostics_enabled(rtp_rx* rx, bool on, unsigned long long id);
