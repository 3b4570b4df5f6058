// The receiver of one incoming RTP stream: takes packets in arrival order and gives them to a
// decoder in sequence order. It filters by payload type and SSRC, authenticates and decrypts,
// recovers lost packets from FEC, waits for retransmissions on reliable streams, reorders in a
// 256-slot ring indexed by the low 8 bits of the sequence number, decides when a missing packet
// is lost, and keeps jitter, loss and reordering statistics for its report.
//
// 1. rx = rtp_rx_create(env, name); rtp_rx_set_valid_payload_type for each payload type; SRTP,
//    FEC, filters and callbacks as the stream needs.
// 2. Network path: rtp_rx_receive(rx, pkt) for every datagram (the caller keeps its reference).
// 3. Decode path: rtp_rx_get_packets(rx, out, max); each packet out is the caller's reference.
//    rtp_rx_periodic_run when the delay it returned has passed; rtp_rx_get_report for status.
// 4. rtp_rx_destroy(rx).
// One receiver belongs to one decoder, which serialises the receive and decode paths: the
// receiver has no lock of its own.
//
// With SRTP configured a packet is authenticated when it arrives, before it may change the
// stream's SSRC, occupy a ring slot or touch the statistics; FEC recovery and pcap capture see
// the packet as received.
#pragma once

#include "media/media_common/include/zv_trace_stuff.h"
#include "media/media_common/rtp/zv_srtp.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct rtp_context;
struct rtp_packet;
struct rtp_fec_receiver;
struct rtp_rx_retransmission_state;
struct webrtc_bandwidth_estimator;

static const uint32_t RTP_RX_MARKER_VAL = 0x17826ABCu;
static const uint32_t RTP_RX_MARKER_DEAD = 0xDEADu;
static const int RTP_RX_RING_SIZE = 256;
static const int RTP_RX_PAYLOAD_TYPES = 16;
static const int RTP_RX_SSRC_CANDIDATES = 4;
static const int RTP_RX_MAX_HELD = 128;
static const int RTP_RX_MAX_CSRC = 15;
static const uint8_t RTP_RX_NO_PAYLOAD_TYPE = 255;

// Results of rtp_rx_receive (and of its core).
enum rtp_rx_result {
    RTP_RX_RESULT_ACCEPTED = 0,
    RTP_RX_RESULT_UNKNOWN_PT = 1,
    RTP_RX_RESULT_DECRYPTION_FAILED = 2,
    RTP_RX_RESULT_LATE = 3,
    RTP_RX_RESULT_WRONG_SSRC = 4,
    RTP_RX_RESULT_NOT_RTP = 5,
    RTP_RX_RESULT_OVERFLOW = 6
};

// Filled by a video codec's look-ahead callback; the receiver reads the four switch flags.
struct rtp_rx_look_ahead_data
{
    uint8_t key_frame;       // read
    uint8_t layer;           // the codec's own
    uint8_t frame_start;     // read
    uint8_t sequence_start;  // read
    uint8_t decodable_alone; // read
    uint8_t reserved[11];
};

typedef void (*rtp_rx_look_ahead_fn)(rtp_packet* pkt, rtp_rx_look_ahead_data* data);
typedef void (*rtp_rx_loss_mask_fn)(void* context, uint16_t sequence, uint16_t mask);
typedef void (*rtp_rx_per_frame_fn)(void* context, uint16_t sequence, uint32_t timestamp);
typedef void (*rtp_rx_ack_fn)(void* context, uint32_t base, uint32_t ssrc, uint64_t mask);

struct rtp_rx_payload_type_entry
{
    uint8_t payload_type;     // RTP_RX_NO_PAYLOAD_TYPE: free
    uint8_t fec_payload_type; // RTP_RX_NO_PAYLOAD_TYPE: none
    uint8_t trailing_clear_bytes;
    uint8_t video;
    uint32_t clock_rate;
};

struct rtp_rx
{
    media_environment* environment;
    media_block_allocator* allocator;
    rtp_context* context;
    rtp_fec_receiver* fec;
    const char* name;
    uint8_t current_video;
    bool reliable_transmission;
    uint8_t retransmission_element_id;
    bool absolute_send_time;
    uint8_t absolute_send_time_element_id;
    webrtc_bandwidth_estimator* estimator;
    bool renumbering;
    bool diagnostics_enabled;
    uint8_t csrc_count;
    uint64_t report_period_start; // microseconds
    uint64_t last_arrival;        // 90 kHz
    uint32_t packets_counted;     // since the last reset; 0 until its first packet
    uint32_t marker1;
    uint32_t packets_received;
    uint16_t last_output_seq;
    int16_t packets_dropped;
    int16_t packets_dropped_pre_rtx;
    int16_t packets_dropped_unknown_pt;
    int16_t packets_dropped_not_rtp;
    int16_t packets_dropped_wrong_ssrc;
    int16_t packets_dropped_late;
    int16_t packets_dropped_overflow;
    int16_t packets_dropped_decryption_failed;
    int16_t largest_packet_received;
    int16_t fec_packets_received;
    int16_t packets_fec_recovered;
    int16_t packets_no_payload;
    uint32_t octets_received;
    float smoothed_jitter;
    float smoothed_loss;
    uint32_t per_frame_callbacks;
    uint32_t loss_history;
    uint32_t loss_or_recovered_history;
    uint16_t next_renumbered_seq;
    uint32_t marker2;
    uint32_t current_trailing_clear_bytes;
    int32_t previous_transit;
    float jitter; // 90 kHz ticks
    uint32_t reorder_delay;
    uint32_t jitter_samples;
    uint32_t clock_rate;
    uint32_t ssrc;
    uint16_t ring_count;
    uint16_t consecutive_skips;
    uint16_t expected_seq;
    uint16_t highest_seq;
    uint16_t last_received_seq;
    uint16_t held_count;
    uint32_t last_timestamp;
    int32_t highest_timestamp;
    uint32_t last_output_timestamp;
    uint32_t report_timestamp;
    uint32_t packets_accepted;
    uint64_t first_packet_time; // microseconds
    uint8_t current_entry;
    uint64_t interval_last_arrival; // 90 kHz
    uint32_t packets_considered;
    uint32_t gaps_ended;
    uint32_t gap_packets;
    uint32_t gap_losses;
    uint64_t gap_duration;
    uint32_t bursts_ended;
    uint32_t burst_packets;
    uint32_t burst_losses;
    uint64_t burst_duration;
    bool in_gap;
    srtp_context* srtp;
    bool overflow_status;
    bool clock_measurement;
    bool ssrc_filter;
    uint32_t ssrc_filter_base;
    uint32_t multistream_ssrc;
    uint32_t ssrc_filter_count;
    uint32_t measured_clock_rate;
    uint32_t measurement_start_timestamp;
    uint32_t measurement_start_arrival;
    uint32_t csrc[RTP_RX_MAX_CSRC];
    uint64_t diagnostics_object_id;
    uint8_t look_ahead_payload_type;
    rtp_rx_look_ahead_fn look_ahead;
    rtp_rx_loss_mask_fn loss_mask;
    void* loss_mask_context;
    rtp_rx_per_frame_fn per_frame;
    void* per_frame_context;
    rtp_rx_retransmission_state* retransmission;
    rtp_rx_ack_fn ack;
    void* ack_context;
    zv_trace_stuff trace;
    uint64_t extended_timestamp;
    rtp_rx_payload_type_entry payload_types[RTP_RX_PAYLOAD_TYPES];
    rtp_packet* ring[RTP_RX_RING_SIZE];
    rtp_packet* candidates[RTP_RX_SSRC_CANDIDATES];
    rtp_packet* held[RTP_RX_MAX_HELD];
};

// ---------------------------------------------------------------------------------------------
// Life cycle and configuration (a null receiver is ignored unless said otherwise)

// Null environment: the default one. Null when no block is available. The name is kept.
rtp_rx* rtp_rx_create(media_environment* env, const char* name);
void rtp_rx_destroy(rtp_rx* rx);
// Updates the entry of the payload type or fills the first free one; a full table ignores it.
void rtp_rx_set_valid_payload_type(rtp_rx* rx, unsigned payload_type, unsigned fec_payload_type,
                                   unsigned clock_rate, bool is_video,
                                   unsigned trailing_clear_bytes);
void rtp_rx_clear_payload_type(rtp_rx* rx, unsigned payload_type);
bool rtp_rx_set_srtp(rtp_rx* rx, unsigned ssrc, bool wildcard, zv_srtp_profile profile,
                     const unsigned char* key, int key_length);
bool rtp_rx_set_srtp_roc(rtp_rx* rx, unsigned ssrc, unsigned roc);
void rtp_rx_clear_srtp(rtp_rx* rx);
void rtp_rx_fec_enable(rtp_rx* rx, bool enable, bool ucfec);
void rtp_rx_set_loss_mask_callback(rtp_rx* rx, rtp_rx_loss_mask_fn fn, void* context);
void rtp_rx_set_per_frame_callback(rtp_rx* rx, rtp_rx_per_frame_fn fn, void* context);
void rtp_rx_set_reliable_transmission(rtp_rx* rx, rtp_rx_ack_fn fn, void* context);
void rtp_rx_reliable_transmission_enable(rtp_rx* rx, bool enable, unsigned element_id,
                                         int parameter);
void rtp_rx_absolute_sender_time_enable(rtp_rx* rx, bool enable, unsigned element_id);
void rtp_rx_set_diagnostics_enabled(rtp_rx* rx, bool enable, unsigned long long object_id);
// count is the number of SSRCs from base on that the receiver takes.
void rtp_rx_set_ssrc_filter(rtp_rx* rx, bool enable, unsigned base_ssrc, unsigned count);
void rtp_rx_set_lookahead(rtp_rx* rx, unsigned payload_type, rtp_rx_look_ahead_fn fn);
void rtp_rx_set_trace(rtp_rx* rx, const zv_trace_stuff* trace);
// The stream may jump: the next packet starts it again.
void rtp_rx_allowed_discontinuity(rtp_rx* rx);
void rtp_rx_overwrite_sequence_numbers(rtp_rx* rx, bool on);

// ---------------------------------------------------------------------------------------------
// Run time

// An rtp_rx_result; the caller keeps its reference to pkt.
int rtp_rx_receive(rtp_rx* rx, rtp_packet* pkt);
// Packets in sequence order, each a reference owned by the caller; returns how many.
int rtp_rx_get_packets(rtp_rx* rx, rtp_packet** out, int max);
// Returns the delay until the next call in 90 kHz ticks.
unsigned rtp_rx_periodic_run(rtp_rx* rx);
unsigned rtp_rx_num_packets(rtp_rx* rx);
unsigned rtp_rx_get_measured_rtp_clock_rate(rtp_rx* rx);
// 2 once after an overflow, 1 while the ring is nearly full, else 0.
int rtp_rx_get_status(rtp_rx* rx);
// Report lines into buf (at most size bytes); returns the characters written.
unsigned rtp_rx_get_report(rtp_rx* rx, char* buf, unsigned size, bool reset);
