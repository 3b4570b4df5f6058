// Parity forward error correction after RFC 5109 (one protection level, a 16-bit mask), in two
// forms:
// - the house form, generated here for the RTP sender and recovered for the receiver: the XOR of
//   up to 16 whole protected packets (as sent, after SRTP), sent behind a 5-byte prefix instead
//   of an RTP header (the prefix is added by the sender and stripped by header parsing);
// - the "ucfec" form, only received: an RFC 5109 header as the payload of an RTP packet of its
//   own payload type.
// A FEC packet rebuilds one missing packet among those it protects. The FEC receiver keeps the
// last 16 media and the last 2 FEC packets of one stream, recovers on request, and measures how
// long FEC packets trail the packets they protect so that the receiver waits long enough before
// declaring a loss.
//
// 1. Sender: fec = generate_fec_packet_from_mask(ctx, history newest first, count); the caller
//    owns the result (one reference) and puts the prefix in front of it.
// 2. Receiver: r = rtp_fec_receiver_create(blocks, ctx, clock rate); hand every accepted packet
//    to rtp_fec_receiver_process_packet (true: a FEC packet, consumed); on a gap ask
//    rtp_fec_receiver_attempt_recover(r, seq); rtp_fec_receiver_destroy at the end.
// Generation runs on the sender's thread; a FEC receiver belongs to one RTP receiver's path.
#pragma once

#include <cstdint>

struct media_block_allocator;
struct rtp_context;
struct rtp_packet;

static const int RTP_FEC_HEADER_LENGTH = 14;
static const int RTP_FEC_MAX_PROTECTED = 16;
static const int RTP_FEC_UCFEC_MAX_LENGTH_RECOVERY = 1500;
// Self-tests run at most this often after a pass, in 90 kHz ticks.
static const unsigned RTP_FEC_SELF_TEST_INTERVAL = 180000;

struct rtp_fec_receiver
{
    media_block_allocator* allocator;
    rtp_context* context;
    bool enabled;
    bool ucfec;
    uint32_t media_packets_stored; // index of the next media slot
    uint32_t fec_packets_stored;
    uint32_t smoothed_fec_span; // 90 kHz ticks
    int32_t fec_delay;          // the stream's clock units
    uint32_t self_tests_run;
    uint32_t self_tests_passed;
    uint32_t clock_rate;
    uint32_t last_passed_test_time; // 90 kHz
    rtp_packet* media[RTP_FEC_MAX_PROTECTED];
    rtp_packet* fec[2];
};

// ---------------------------------------------------------------------------------------------
// Generation

// history[0] is the packet just sent and its FEC mask picks the others (bit k: history[k]).
// Null for count 0.
rtp_packet* generate_fec_packet_from_mask(rtp_context* ctx, rtp_packet** history, int count);
// packets in ascending sequence order, each longer than 12 bytes. Null for n 0.
rtp_packet* generate_fec_packet(rtp_context* ctx, rtp_packet** packets, int n);

// ---------------------------------------------------------------------------------------------
// Recovery

bool fec_packet_protects_seq(rtp_packet* fec, unsigned seq, bool ucfec);
// The one packet the FEC packet protects that is missing from media[0, n), rebuilt (owned by
// the caller), or null unless exactly one is missing. Media entries may be null.
rtp_packet* recover_packet(rtp_context* ctx, rtp_packet* fec, rtp_packet** media, int n,
                           bool ucfec);
void dump_fec_packet(rtp_packet* fec, bool ucfec);
// Header parsing strips the prefix; nothing is left to do.
void strip_additional_zv_fec_bytes(rtp_packet* pkt);

// ---------------------------------------------------------------------------------------------
// Receiver

rtp_fec_receiver* rtp_fec_receiver_create(media_block_allocator* allocator, rtp_context* ctx,
                                          unsigned clock_rate);
void rtp_fec_receiver_set_ucfec(rtp_fec_receiver* r, bool ucfec);
void rtp_fec_receiver_reset(rtp_fec_receiver* r);
void rtp_fec_receiver_destroy(rtp_fec_receiver* r);
// Keeps a reference to the packet; true when it was a FEC packet (consumed).
bool rtp_fec_receiver_process_packet(rtp_fec_receiver* r, rtp_packet* pkt);
// A rebuilt packet with seq (owned by the caller, flagged RTP_PACKET_FEC_RECOVERED), or null.
rtp_packet* rtp_fec_receiver_attempt_recover(rtp_fec_receiver* r, unsigned seq);
int rtp_fec_receiver_get_fec_delay(rtp_fec_receiver* r);

// Debugging aids: rebuild pkt from each stored FEC packet that protects seq and check it.
void rtp_fec_receiver_test_recover(rtp_fec_receiver* r, unsigned seq, rtp_packet* pkt);
void test_recover_packet(rtp_fec_receiver* r, rtp_packet* fec, rtp_packet* pkt);
// The self-test of a new FEC packet against the stored media packets: -1 when not all of its
// protected packets are stored, else 1 for a byte-exact rebuild and 0 for a failed one; *span
// gets the largest trail (below one second) in 90 kHz ticks.
int test_fec_packet(rtp_fec_receiver* r, rtp_packet* fec, unsigned* span);
