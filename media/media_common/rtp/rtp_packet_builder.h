// The packetiser that encoders write into. It opens an RTP packet on demand with a complete
// header (CSRCs and RFC 5285 one-byte header elements included), hands out a write pointer into
// the payload, keeps count of the room left under a maximum datagram size that also covers the
// transport prefixes (TURN ChannelData, the FEC prefix) and the SRTP tag, and on rtp_packet_end
// finishes the packet and passes it to its output (the RTP sender) or holds it back while the
// encoder defers packets. It owns the stream's transmit index for send pacing.
//
// 1. pb = rtp_packet_builder_create(env) (usually made by rtp_tx_create);
//    rtp_packet_builder_set_output_callback, payload type, SSRC, size, extensions ...
// 2. Per frame: rtp_packet_builder_set_timestamp(pb, ts, capture); per packet:
//    p = rtp_packet_data(pb, n), write, rtp_packet_bytes_written(pb, n) as often as wanted
//    (checking rtp_packet_bytes_left first), then rtp_packet_end(pb, marker, advance, trailer, n).
// 3. Optionally bracket a frame with rtp_packet_builder_start_deferring_packets and
//    rtp_packet_builder_stop_deferring_packets_and_flush to patch its first packet in between.
// 4. rtp_packet_builder_destroy(pb).
// One builder belongs to one encoder thread; only the extra-sent-bytes count is shared.
#pragma once

#include <atomic>
#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct rtp_context;
struct rtp_packet;
struct rtp_tx;
struct latency_trace;
struct rtp_retransmission_stats;
struct zv_media_control_rtp_retransmission_ack;

// What an output callback answers; the sender never looks beyond 0.
enum rtp_output_errorcode : int { RTP_OUTPUT_OK = 0, RTP_OUTPUT_DROPPED = 1 };
// Gets a packet it must reference to keep.
typedef rtp_output_errorcode (*rtp_output_fn)(void* context, rtp_packet* pkt);

static const int MAX_CSRC = 8;
static const int MAX_RTP_RFC5285_HEADER_EXTENSIONS = 4;
static const int MAX_RTP_RFC5285_ELEMENT_DATA = 16;
static const int MAX_RTP_RFC5285_ELEMENT_ID = 14;
static const int MAX_HEADER_EXTENSION_DATA_LENGTH = 128;
static const int RTP_SUFFIX_NUM = 1;
static const int RTP_BUILDER_LAYERS = 4;
static const unsigned RTP_BUILDER_DEFAULT_MAX_SIZE = 512;
static const unsigned RTP_BUILDER_DEFAULT_PACING_KBPS = 2000;

struct rtp_header_extension_element
{
    uint8_t id; // 0: free
    uint8_t data_length;
    uint8_t data[MAX_RTP_RFC5285_ELEMENT_DATA];
};

struct rtp_packet_builder
{
    media_environment* environment;
    media_block_allocator* allocator;
    rtp_context* context;
    rtp_packet* pkt;
    uint32_t timestamp;
    uint32_t previous_timestamp;
    uint64_t extended_timestamp;
    uint32_t ssrc;
    uint64_t capture_time; // 64-bit NTP
    uint64_t flow_id;
    uint8_t payload_type;
    uint8_t retransmission_element_id;
    uint16_t extension_profile;
    uint16_t extension_block_length; // bytes, a multiple of 4
    uint16_t sequence_numbers[RTP_BUILDER_LAYERS];
    uint32_t flags;
    uint16_t csrc_count;
    uint16_t layer;
    uint32_t max_size;
    uint16_t packet_csrc_count;
    uint16_t packet_extension_block_length;
    int32_t write_offset;
    int32_t header_length;
    int32_t target_reduction;
    std::atomic<uint32_t> extra_sent_bytes;
    int32_t reserved_trailing_bytes;
    bool pacing_bandwidth_explicit;
    bool audio;
    bool video;
    bool trace;
    int32_t capacity;
    uint32_t pacing_bandwidth_kbps;
    uint32_t tx_index;
    uint64_t lipsync_uncompensated_delay; // NTP units
    void* output_context;
    rtp_output_fn output;
    uint32_t csrc[MAX_CSRC];
    rtp_header_extension_element elements[MAX_RTP_RFC5285_HEADER_EXTENSIONS];
    uint8_t extension_block[MAX_HEADER_EXTENSION_DATA_LENGTH];
    int8_t prefix_bytes;
    uint8_t suffix[RTP_SUFFIX_NUM];
    uint8_t total_suffix_bytes;
    struct latency_trace* tracer;
    rtp_tx* parent;
    int32_t deferred_count;
    int32_t deferred_capacity;
    rtp_packet** deferred_packets;
    bool deferring;
    bool has_tx_index;
};

// ---------------------------------------------------------------------------------------------
// Life

// A null environment is the default one. Null when the environment has no block allocator.
rtp_packet_builder* rtp_packet_builder_create(media_environment* env);
// Releases the open packet and every deferred packet. Null is ignored.
void rtp_packet_builder_destroy(rtp_packet_builder* pb);
void rtp_packet_builder_set_parent(rtp_packet_builder* pb, rtp_tx* parent);
void rtp_packet_builder_set_output_callback(rtp_packet_builder* pb, void* context,
                                            rtp_output_fn output);

// ---------------------------------------------------------------------------------------------
// Settings (size, SSRC, layer, CSRCs and extensions take effect from the next packet)

void rtp_packet_builder_set_payload_type(rtp_packet_builder* pb, unsigned payload_type);
unsigned rtp_packet_builder_get_payload_type(rtp_packet_builder* pb);
// Must not be called with a packet open.
void rtp_packet_builder_set_max_size(rtp_packet_builder* pb, unsigned size);
void rtp_packet_builder_set_ssrc(rtp_packet_builder* pb, unsigned ssrc);
unsigned rtp_packet_builder_get_ssrc(rtp_packet_builder* pb);
void rtp_packet_builder_set_sequence_number(rtp_packet_builder* pb, unsigned sequence_number);
unsigned rtp_packet_builder_get_sequence_number(rtp_packet_builder* pb, unsigned layer);
// Layers 0 to 3 each have their own sequence numbers and send with SSRC + layer.
void rtp_packet_builder_set_layer(rtp_packet_builder* pb, unsigned layer);
void rtp_packet_builder_set_csrc(rtp_packet_builder* pb, unsigned n, const unsigned* list);
// Ids and data come from the remote description: an id above 14, data above 16 bytes or a fifth
// distinct element is refused with a log line and changes nothing (false). Null data or length 0
// removes the element.
bool rtp_packet_builder_configure_rfc5285_header_extension(rtp_packet_builder* pb, int id,
                                                           const void* data, int length);
// Room every packet leaves in front of its data (+4 / -4 for TURN, +5 for FEC).
void rtp_packet_builder_add_prefix(rtp_packet_builder* pb, int n);
// Room at the end of every packet (index 0: the SRTP tag).
void rtp_packet_builder_set_suffix(rtp_packet_builder* pb, int index, unsigned n);
void rtp_packet_builder_reserve_trailing_bytes(rtp_packet_builder* pb, int n);
void rtp_packet_builder_reduce_target_payload_size(rtp_packet_builder* pb, int n);
// Both round to whole kbit/s; the second does nothing once the first was called.
void rtp_packet_builder_set_tx_pacing_bandwidth(rtp_packet_builder* pb, unsigned bits_per_second);
void rtp_packet_builder_set_tx_bandwidth(rtp_packet_builder* pb, unsigned bits_per_second);
unsigned rtp_packet_builder_get_tx_pacing_bandwidth(rtp_packet_builder* pb);
void rtp_packet_builder_set_inter_frame_spacing(rtp_packet_builder* pb, unsigned ms);
void rtp_packet_builder_set_latency_tolerant(rtp_packet_builder* pb, bool on);
// On: every packet carries a 4-byte element with the id for the retransmission header.
void rtp_packet_builder_set_reliable_transmission(rtp_packet_builder* pb, bool on, int id);
bool rtp_packet_builder_get_reliable_transmission(rtp_packet_builder* pb, int* id);
bool rtp_packet_builder_reliable_transmission_is_active(rtp_packet_builder* pb);
void rtp_packet_builder_reliable_transmission_ack(
    rtp_packet_builder* pb, const zv_media_control_rtp_retransmission_ack* ack);
bool rtp_packet_builder_get_retransmission_stats(rtp_packet_builder* pb,
                                                 rtp_retransmission_stats* stats);
void rtp_packet_builder_set_flow_id(rtp_packet_builder* pb, bool on, uint64_t id);
void rtp_packet_builder_set_is_audio(rtp_packet_builder* pb, bool on);
void rtp_packet_builder_set_is_video(rtp_packet_builder* pb, bool on);
void rtp_packet_builder_set_trace(rtp_packet_builder* pb, bool on);
void rtp_packet_builder_set_lipsync_uncompensated_delay_ms(rtp_packet_builder* pb, float ms);
void rtp_packet_builder_set_lipsync_uncompensated_delay(rtp_packet_builder* pb, int64_t delay);
// The current RTP timestamp and the capture time plus the uncompensated delay.
void rtp_packet_builder_get_lipsync(rtp_packet_builder* pb, uint32_t* rtp, uint64_t* ntp);
unsigned rtp_packet_builder_get_tx_index(rtp_packet_builder* pb);
void rtp_packet_builder_set_latency_trace(rtp_packet_builder* pb, struct latency_trace* trace);
// Bytes the retransmission path sent beside the builder's packets (any thread).
void rtp_packet_builder_accrue_extra_sent_bytes(rtp_packet_builder* pb, unsigned n);
unsigned rtp_packet_builder_get_and_clear_extra_sent_bytes(rtp_packet_builder* pb);
// Capture 0 means now. With a packet open the timestamp must stay the same.
void rtp_packet_builder_set_timestamp(rtp_packet_builder* pb, uint32_t ts, uint64_t capture);
uint32_t rtp_packet_builder_get_timestamp(rtp_packet_builder* pb);

// ---------------------------------------------------------------------------------------------
// Writing

// The payload one packet can carry under the maximum size, and that less the target reduction.
int rtp_packet_max_allowed_payload_length(rtp_packet_builder* pb);
int rtp_packet_target_payload_length(rtp_packet_builder* pb);
// A write pointer for n bytes, opening a packet when none is open (large enough for n payload
// bytes when n exceeds the maximum size). Asking for more than fits only logs.
uint8_t* rtp_packet_data(rtp_packet_builder* pb, int n);
void rtp_packet_bytes_written(rtp_packet_builder* pb, int n);
// Payload room left in the open packet (prefixes, suffix and trailer room excluded).
int rtp_packet_bytes_left(rtp_packet_builder* pb);
int rtp_packet_target_bytes_left(rtp_packet_builder* pb);
int rtp_packet_bytes_through(rtp_packet_builder* pb);
uint8_t* rtp_packet_rtp_header(rtp_packet_builder* pb);
void rtp_packet_builder_set_fec(rtp_packet_builder* pb, unsigned mask);
// Finishes the open packet: a packet with no payload is dropped (the sequence number stays);
// the trailer (SRTP leaves it in the clear) is appended.
void rtp_packet_end(rtp_packet_builder* pb, bool marker, bool advance_sequence, const void* trailer,
                    int trailer_length);
bool rtp_packet_builder_in_packet(rtp_packet_builder* pb);
void rtp_packet_builder_abort(rtp_packet_builder* pb);
// Releases an open packet; true when there was none or it had no payload.
bool rtp_packet_builder_check_no_packet(rtp_packet_builder* pb);
void rtp_packet_builder_assert_no_packet(rtp_packet_builder* pb);

void rtp_packet_builder_start_deferring_packets(rtp_packet_builder* pb);
void rtp_packet_builder_stop_deferring_packets_and_flush(rtp_packet_builder* pb);
// Sets the byte at position from the first occurrence of key in the first deferred packet's
// payload, when that byte lies inside the packet.
void rtp_packet_builder_patch_deferred_packet(rtp_packet_builder* pb, const void* key,
                                              int key_length, int position, uint8_t value);
