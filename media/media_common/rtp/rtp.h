// RTP packets and the RTP context that pools them.
//
// Every RTP packet the media engine sends or receives lives in an rtp_packet: a reference-counted
// record with the raw bytes at `data`, room in front of them for transport prefixes (TURN
// ChannelData, the FEC prefix) and the header fields parsed once. Pool packets are one block of
// the context's block allocator: the record, 16 bytes of prefix room, then the data area.
//
// 1. ctx = rtp_init(allocator, clock, name), or get_default_rtp_context() for the process-wide
//    one (the packet calls below take null for the default).
// 2. rtp_packet_create* gives a packet with one reference; every further holder takes
//    rtp_packet_reference and gives it back with rtp_packet_destroy. Packets cross threads: the
//    count is atomic, header fields are written only before a packet is shared.
// 3. Header faults never fail a call: the packet is flagged RTP_PACKET_INVALID.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdint>

class MemoryAllocator;
struct media_block_allocator;
struct media_clock;
struct latency_trace;
struct rtp_packet;
struct rtp_context;

static const int RTP_MAX_TX_STREAM = 2048;
static const int RTP_PACKET_PREFIX_ROOM = 16;
static const uint32_t RTP_PACKET_MARKER_ALIVE = 0x12C0FFEEu;
static const uint32_t RTP_PACKET_MARKER_DEAD = 0xDEADB00Bu;
// First byte of the house FEC prefix carried in front of a FEC packet.
static const uint8_t RTP_FEC_PREFIX_BYTE = 0xC0;
static const int RTP_FEC_PREFIX_LENGTH = 5;
static const uint16_t RTP_RFC5285_ONE_BYTE_PROFILE = 0xBEDE;

enum rtp_packet_flags : uint32_t {
    RTP_PACKET_PARSED = 0x1,
    RTP_PACKET_VALID = 0x2,
    RTP_PACKET_INVALID = 0x4,
    RTP_PACKET_MARKER = 0x8,
    RTP_PACKET_IS_FEC = 0x10,
    RTP_PACKET_LATENCY_TOLERANT = 0x20,
    RTP_PACKET_RELIABLE = 0x40,
    RTP_PACKET_IS_AUDIO = 0x80,
    RTP_PACKET_IS_VIDEO = 0x100,
    RTP_PACKET_TRACE = 0x200,
    RTP_PACKET_MULTISTREAM = 0x800,
    RTP_PACKET_LOST_BEFORE_RTX = 0x1000,
    RTP_PACKET_NON_BASE = 0x2000,
    RTP_PACKET_SRTP_DONE = 0x4000,
    RTP_PACKET_FEC_RECOVERED = 0x8000,
    RTP_PACKET_HAS_FLOW_ID = 0x10000
};

typedef void (*rtp_packet_release_fn)(rtp_context* owner, rtp_packet* pkt);
typedef void (*rtp_pacing_output_fn)(void* context, rtp_packet* pkt);

static const int RTP_PACING_WHEEL_BUCKETS = 1024;

// The pacer's record of one transmit stream (rtp_packet_pacing.h); times in 90 kHz ticks.
struct rtp_pacing_stream
{
    float average_delay;
    float ticks_per_byte;
    uint64_t next_send_time;
    uint64_t last_frame_end;
    uint16_t bandwidth_kbps;
    uint16_t inter_frame_spacing_ms;
    bool used;
    rtp_packet* hold_head;
    rtp_packet* hold_tail;
};

// The pacing wheel and the stream records live in the context so that every stream of the
// context shares one schedule; rtp_packet_pacing.h works on them.
struct alignas(8) rtp_context
{
    std::atomic<uint64_t> packets_in_use;
    uint64_t peak_packets_in_use;
    MemoryAllocator* allocator;
    media_block_allocator* packet_pool;
    media_clock* clock;
    std::atomic<uint32_t> next_transmit_index;
    PlatformSpinLock pacing_scheduler_lock;
    PlatformSpinLock pacing_hold_queue_lock;
    uint64_t pacing_slot_clock;
    uint64_t pacing_last_run;
    std::atomic<uint32_t> pacing_run_guard;
    void* pacing_output_context;
    rtp_pacing_output_fn pacing_output;
    alignas(8) uint64_t tx_stream_map[RTP_MAX_TX_STREAM / 64];
    rtp_packet* pacing_wheel_head[RTP_PACING_WHEEL_BUCKETS];
    rtp_packet* pacing_wheel_tail[RTP_PACING_WHEEL_BUCKETS];
    rtp_pacing_stream pacing_streams[RTP_MAX_TX_STREAM];
};

struct rtp_packet
{
    uint16_t sequence_number;
    uint8_t payload_type;
    int8_t max_prefix_bytes;
    int8_t used_prefix_bytes;
    uint8_t header_length;
    uint8_t extension_words;
    uint8_t extension_offset;
    uint8_t csrc_count;
    uint32_t flags;
    uint16_t fec_mask;
    int16_t retransmit_count;
    uint16_t trailing_clear_bytes;
    int32_t length;
    int32_t capacity;
    uint32_t ssrc;
    uint32_t timestamp;
    std::atomic<int32_t> reference_count;
    uint64_t x_timestamp;
    uint64_t arrival_time;
    uint64_t send_time;
    uint64_t capture_time;
    uint64_t copied_value;
    uint64_t flow_id;
    uint32_t marker;
    uint16_t pacing_stream_id;
    uint16_t pacing_bandwidth;
    uint64_t reserved0;
    rtp_packet* next;
    uint8_t* data;
    rtp_context* owner;
    struct latency_trace* tracer;
    rtp_packet_release_fn release;
    uint64_t reserved1;
};

// ---------------------------------------------------------------------------------------------
// Context

// A null allocator gets a basic allocator of its own. The name tags the context's memory.
rtp_context* rtp_init(MemoryAllocator* allocator, media_clock* clock, const char* name);
// The process-wide context, built once on the default media clock.
rtp_context* get_default_rtp_context();
media_clock* rtp_get_media_clock(rtp_context* ctx);
unsigned long long rtp_90khz_clock(rtp_context* ctx);
unsigned long long rtp_millisecond_clock(rtp_context* ctx);
unsigned long long rtp_microsecond_clock(rtp_context* ctx);
// Either pointer may be null.
void rtp_stats(rtp_context* ctx, unsigned* in_use, unsigned* peak);
void rtp_periodic_stuff(rtp_context* ctx);
// The release function of pool packets.
void rtp_release_standard(rtp_context* ctx, rtp_packet* pkt);

// ---------------------------------------------------------------------------------------------
// Creation: each returns a packet with one reference (null context: the default one).

rtp_packet* rtp_packet_create(rtp_context* ctx, unsigned payload_type, bool marker,
                              unsigned sequence_number, unsigned timestamp, unsigned ssrc,
                              const void* payload, int payload_length);
rtp_packet* rtp_packet_create_copy(rtp_context* ctx, const void* bytes, int length,
                                   const char* name, bool keep_padding);
// Copies the data, the used prefix bytes and the sender-side fields of the packet.
rtp_packet* rtp_packet_create_copy(rtp_context* ctx, rtp_packet* pkt, const char* name);
rtp_packet* rtp_packet_create_empty_packet(rtp_context* ctx, int size);
rtp_packet* rtp_packet_create_invalid_packet(rtp_context* ctx);
// Fills a caller-owned record over a caller-owned buffer: nothing is freed when its count
// reaches 0.
void rtp_packet_placement_allocate(rtp_packet* pkt, void* buffer, int length);

// ---------------------------------------------------------------------------------------------
// References

rtp_packet* rtp_packet_reference(rtp_packet* pkt);
void rtp_packet_destroy(rtp_packet* pkt);
void rtp_packet_safe_destroy(rtp_packet** pkt);
void rtp_packet_validate(rtp_packet* pkt);

// ---------------------------------------------------------------------------------------------
// Header fields and extensions

void rtp_packet_process_header(rtp_packet* pkt, bool keep_padding);
// Writes bytes 2-3; the parsed field is left as it was.
void rtp_packet_rewrite_sequence_number(rtp_packet* pkt, unsigned sequence_number);
// Replaces the low 7 bits of byte 1 (keeping the marker) and the parsed field.
void rtp_packet_rewrite_payload_type(rtp_packet* pkt, unsigned payload_type);
// Writes up to 15 CSRCs in host order to out; returns their count (0 when they do not fit).
int rtp_packet_get_csrc(rtp_packet* pkt, unsigned* out);
// RFC 5285 one-byte header elements: the data of the first element with the id, its size as the
// result; 0 when absent or larger than out_size.
int rtp_packet_get_rfc5285(rtp_packet* pkt, int id, void* out, int out_size);
// Overwrites the data of the element with the id in place. False without a one-byte extension or
// when the element's size differs; true (nothing changed) when the id is absent.
bool rtp_packet_rewrite_rfc5285(rtp_packet* pkt, int id, const void* data, int size);
void rtp_packet_latency_trace(rtp_packet* pkt, int point, unsigned value);
// Debug print to standard output.
void dump_rtp_packet(rtp_packet* pkt, const char* label);
