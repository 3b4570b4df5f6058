// The send side of one RTP stream. An rtp_tx owns the packet builder that encoders write into
// and takes every finished packet through recording, the retransmission header, SRTP
// protection, FEC generation, the TURN ChannelData prefix and the retransmission buffer before
// handing it to its output (the media framework, which queues it for pacing and sends it).
// Prefixes go into the room in front of each packet, which the builder reserves; no packet is
// copied for them.
//
// 1. tx = rtp_tx_create(env, name); rtp_tx_set_output_callback(tx, ctx, fn).
// 2. Configure: SSRC, SRTP, TURN channel, header extensions, FEC level, audio/video; the builder
//    (rtp_tx_get_packet_builder) takes payload type, sizes and the pacing bandwidth.
// 3. Encoders write through the builder; each ended packet runs rtp_tx_process.
// 4. rtp_tx_get_stats for reports; rtp_tx_destroy.
// Until its first keys a stream's packets pass SRTP in the clear (as on a plain session); once one
// was protected, none goes out in the clear again (keys being agreed anew drop packets), and what
// the retransmission buffer and the FEC history kept from before the keys goes when they come.
// A sender is driven by its encoder's thread; acknowledgements may arrive from another thread
// and go to the retransmission state, which has its own lock.
#pragma once

#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/rtp/zv_srtp.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct rtp_context;
struct rtp_packet;
struct rtp_file_writer;
struct rtp_tx_retransmission_state;
struct rtp_retransmission_stats;
struct zv_media_control_rtp_retransmission_ack;

static const int NUM_ZV_EXTRA_FEC_BYTES = 5;
static const int RTP_TX_TURN_PREFIX_BYTES = 4;
static const unsigned RTP_TX_MIN_TURN_CHANNEL = 0x4000;
static const int RTP_TX_FEC_HISTORY = 16;

struct rtp_tx
{
    media_environment* environment;
    media_block_allocator* allocator;
    rtp_context* context;
    rtp_packet_builder* builder;
    uint16_t turn_channel; // 0: none
    uint16_t encryption_failed;
    srtp_context* srtp;
    uint32_t ssrc;
    bool fec_active;
    bool audio;
    bool video;
    uint16_t fec_level;
    uint16_t fec_counter;
    uint16_t fec_history_count;
    rtp_packet* fec_history[RTP_TX_FEC_HISTORY]; // newest first
    void* output_context;
    rtp_output_fn output;
    rtp_file_writer* recorder;
    rtp_tx_retransmission_state* retransmission;
    // A packet has been protected: the stream is an encrypted one, and a packet that finds no
    // keys later (they are being agreed again) is not sent in the clear.
    bool had_keys;
    // The retransmission buffer or the FEC history holds packets that went out before the keys
    // came.
    bool clear_kept;
    const char* name;
    uint8_t fec_prefix[NUM_ZV_EXTRA_FEC_BYTES];
};

// Process-wide lip-sync skew for debugging, in milliseconds: a positive value delays the NTP
// time video senders report, a negative one advances audio senders'.
extern int rtp_tx_debug_additional_skew_ms;

// A null environment is the default one. Null without a block allocator. The name is kept.
rtp_tx* rtp_tx_create(media_environment* env, const char* name);
// Null is ignored.
void rtp_tx_destroy(rtp_tx* tx);
// The output gets every packet to send (and FEC packets after the packet that triggered them);
// it must reference a packet to keep it.
void rtp_tx_set_output_callback(rtp_tx* tx, void* context, rtp_output_fn output);
rtp_packet_builder* rtp_tx_get_packet_builder(rtp_tx* tx);
void rtp_tx_set_ssrc(rtp_tx* tx, unsigned ssrc);
void rtp_tx_set_inter_frame_spacing(rtp_tx* tx, unsigned ms);
// Ids and data come from the remote description: an id above 14, data above 16 bytes or a fifth
// distinct element is refused with a log line and changes nothing (false). Element 1 with 4
// bytes is also the multiplex id in the FEC prefix.
bool rtp_tx_configure_rfc5285_header_extension(rtp_tx* tx, int id, const void* data, int length);
// Every packet then leaves room for the SRTP tag.
bool rtp_tx_set_srtp(rtp_tx* tx, unsigned ssrc, bool wildcard, zv_srtp_profile profile,
                     const unsigned char* key, int key_length);
bool rtp_tx_set_srtp_roc(rtp_tx* tx, unsigned ssrc, unsigned value);
void rtp_tx_clear_srtp(rtp_tx* tx);
// Channels below 0x4000 mean none (RFC 5766 section 11). Returns the channel given.
unsigned rtp_tx_set_turn_channel_number(rtp_tx* tx, unsigned channel);
// Closes any recording; a non-empty path starts a new one.
void rtp_tx_record_rtp(rtp_tx* tx, const char* path);
// A FEC packet after every level-th packet (0 to 16; 0: only where the encoder asks).
void rtp_tx_fec_enable(rtp_tx* tx, unsigned level);
void rtp_tx_set_is_video(rtp_tx* tx, bool on);
void rtp_tx_set_is_audio(rtp_tx* tx, bool on);
void rtp_tx_reliable_transmission_ack(rtp_tx* tx,
                                      const zv_media_control_rtp_retransmission_ack* ack);
bool rtp_tx_get_retransmission_stats(rtp_tx* tx, rtp_retransmission_stats* stats);
// Milliseconds.
double rtp_tx_get_pacing_delay(rtp_tx* tx);
// Report lines; returns the characters written.
unsigned rtp_tx_get_stats(rtp_tx* tx, char* buf, unsigned size, bool reset);

// One finished packet of the builder; 1 when protection failed (packet dropped), else 0.
rtp_output_errorcode rtp_tx_process(rtp_tx* tx, rtp_packet* pkt);
