// Reliable transmission for RTP streams whose loss hurts for long (video, whiteboard). The
// sender keeps every sent packet until the receiver acknowledges it; the receiver acknowledges
// every 100 ms with its next needed sequence number and a 64-bit mask of what it lacks; the
// sender resends lost packets, pacing repeats by the round-trip time. Each packet carries a
// 4-byte RFC 5285 one-byte header element, the retransmission header:
//   bytes 0-1  window base: the oldest packet the sender still holds (little-endian)
//   byte 2     retransmission count (0 in a first transmission, n in the n-th resend)
//   byte 3     flags: 0x01 resend, 0x02 NACK, 0x04 RESET
// The sender writes [base, 0, 0] before SRTP protection; resend and reset copies rewrite bytes
// 2-3 afterwards and the receiver puts them back to zero before unprotecting, so the
// authenticated bytes always carry zeros there. Acknowledgements travel as type-0x04
// media-control messages (zv_media_control.h); this module produces and consumes their content.
//
// Send side (shared between the encoder thread and the thread delivering acknowledgements and
// reports; every call takes the state's spin lock):
// 1. t = rtp_tx_retransmission_state_create(env, element id, name);
//    rtp_tx_retransmission_set_output_callback(t, ctx, fn): resends go to fn (which must not
//    call back into t; it gets a packet it must reference to keep).
// 2. Per packet: rtp_tx_retransmission_write_header before protection, then
//    rtp_tx_retransmission_buffer_packet after protection and prefixes.
// 3. rtp_tx_retransmission_ack for each acknowledgement; rtp_tx_retransmission_get_report_stats
//    periodically (it also keeps an idle stream's acknowledgements flowing).
// 4. rtp_tx_retransmission_state_destroy.
//
// Receive side (one RTP receiver's path; no lock):
// 1. r = rtp_rx_retransmission_state_create(env, element id, ack callback, context, name).
// 2. rtp_rx_retransmission_packet for every received packet, then rtp_rx_retransmission_get_packet
//    until null; rtp_rx_retransmission_periodic_stuff every 100 ms calls the ack callback.
// 3. rtp_rx_retransmission_state_destroy.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_environment;
struct media_clock;
struct media_block_allocator;
struct rtp_context;
struct rtp_packet;
struct zv_media_control_rtp_retransmission_ack;

static const uint8_t RTP_RTX_FLAG_RESEND = 0x01;
static const uint8_t RTP_RTX_FLAG_NACK = 0x02;
static const uint8_t RTP_RTX_FLAG_RESET = 0x04;
static const int RTP_RTX_HEADER_LENGTH = 4;
static const uint32_t RTP_RTX_WINDOW_LIMIT = 500;
static const uint32_t RTP_RTX_SECOND_LIMIT = 5000;
static const int RTP_RTX_RX_SLOTS = 512;

typedef void (*rtp_retransmission_output_fn)(void* context, rtp_packet* pkt);
typedef void (*rtp_retransmission_ack_fn)(void* context, uint32_t base, uint32_t ssrc,
                                          uint64_t mask);

struct rtp_tx_retransmission_state
{
    media_environment* environment;
    media_clock* clock;
    media_block_allocator* allocator;
    rtp_context* context;
    PlatformSpinLock lock;
    void* output_context;
    rtp_retransmission_output_fn output;
    rtp_packet** buffer; // sent packets in sequence order, oldest first
    uint32_t buffered;
    uint32_t buffer_capacity;
    uint32_t ssrc;
    uint32_t rtt_samples;
    float rtt; // microseconds
    rtp_packet* last_packet;
    uint32_t window_limit;
    uint32_t second_limit; // only reported
    bool reset_sent;
    uint32_t rtx_packets;
    uint32_t rtx_failed;
    uint32_t rtx_acks_rx;
    uint32_t acks_total;
    uint32_t buffered_span_ms;
    uint32_t packets_buffered_since_report;
    uint32_t resends_since_report;
    int32_t element_id;
    uint32_t extra_sent_bytes;
    const char* name;
    bool reset_pending;
};

struct rtp_rx_retransmission_state
{
    media_environment* environment;
    media_clock* clock;
    media_block_allocator* allocator;
    rtp_context* context;
    rtp_retransmission_ack_fn ack;
    void* ack_context;
    uint32_t element_id;
    bool active;
    bool using_header;
    bool last_output_from_window;
    uint16_t last_seq_seen;
    uint8_t payload_type;
    uint16_t window_base;
    uint16_t output_base; // next sequence number to output
    uint16_t highest;
    uint16_t last_output;
    uint32_t ssrc;
    uint32_t buffered;
    const char* name;
    rtp_packet* held; // a packet without the header, output next
    // The receiver took packets of this SSRC before next_untaken on its own, before the window
    // started: the window starts no earlier (see rtp_rx_retransmission_taken_before).
    bool taken_before;
    uint16_t next_untaken;
    uint32_t taken_ssrc;
    rtp_packet* slots[RTP_RTX_RX_SLOTS];
};

// Filled for the encoders' rate control.
struct rtp_retransmission_stats
{
    bool valid;
    bool reset_sent; // since the last read
    uint32_t buffered;
    uint32_t window_limit;
    uint32_t buffered_span_ms;
    uint32_t second_limit;
    uint32_t acks_total;
};

// ---------------------------------------------------------------------------------------------
// Send side

// Null environment: the default one. Null when no block is available. The name is kept.
rtp_tx_retransmission_state* rtp_tx_retransmission_state_create(media_environment* env,
                                                                int element_id, const char* name);
void rtp_tx_retransmission_state_destroy(rtp_tx_retransmission_state* t);
void rtp_tx_retransmission_set_output_callback(rtp_tx_retransmission_state* t, void* context,
                                               rtp_retransmission_output_fn output);
// Rewrites the packet's element with [window base, 0, 0].
void rtp_tx_retransmission_write_header(rtp_tx_retransmission_state* t, rtp_packet* pkt);
// Keeps a reference to the sent packet until it is acknowledged.
void rtp_tx_retransmission_buffer_packet(rtp_tx_retransmission_state* t, rtp_packet* pkt);
void rtp_tx_retransmission_ack(rtp_tx_retransmission_state* t,
                               const zv_media_control_rtp_retransmission_ack* ack);
// Empties the buffer; the next acknowledgement sends a reset marker.
void rtp_tx_retransmission_reset(rtp_tx_retransmission_state* t);
uint32_t rtp_tx_retransmission_get_and_clear_extra_sent_bytes(rtp_tx_retransmission_state* t);
// Report lines into buf (at most size bytes); returns the characters written.
unsigned rtp_tx_retransmission_get_report_stats(rtp_tx_retransmission_state* t, char* buf,
                                                unsigned size, bool reset);
bool rtp_tx_retransmission_get_retransmission_stats(rtp_tx_retransmission_state* t,
                                                    rtp_retransmission_stats* stats);

// ---------------------------------------------------------------------------------------------
// Receive side

// Null without a callback or a block.
rtp_rx_retransmission_state* rtp_rx_retransmission_state_create(media_environment* env,
                                                                unsigned element_id,
                                                                rtp_retransmission_ack_fn ack,
                                                                void* context, const char* name);
void rtp_rx_retransmission_state_reset(rtp_rx_retransmission_state* r);
void rtp_rx_retransmission_state_destroy(rtp_rx_retransmission_state* r);
// While the window has not started: the receiver took the packets of `ssrc` before `next` without
// it (or, with taken false, none). A window that starts then starts at `next` at the earliest, so
// that it gives the receiver neither a packet it had (a replay to SRTP) nor one it went past.
void rtp_rx_retransmission_taken_before(rtp_rx_retransmission_state* r, bool taken, uint32_t ssrc,
                                        unsigned next);
// Takes a reference of its own to a packet it keeps; the caller keeps its reference.
void rtp_rx_retransmission_packet(rtp_rx_retransmission_state* r, rtp_packet* pkt);
// The next packet in order (owned by the caller), or null while waiting.
rtp_packet* rtp_rx_retransmission_get_packet(rtp_rx_retransmission_state* r);
void rtp_rx_retransmission_periodic_stuff(rtp_rx_retransmission_state* r);
