// Send pacing: every outgoing RTP packet of an rtp_context passes through one pacer that spreads
// each video stream's packets over time at 80 percent of the time one byte takes at the stream's
// pacing bandwidth, sends audio at once, optionally holds a stream's next frame back for a
// minimum inter-frame spacing, and measures each stream's average queueing delay.
//
// The schedule is a wheel of 1024 buckets of 128 ticks of the 90 kHz media clock (about 1.46 s);
// packets are linked through their own `next` field, so queueing allocates nothing.
//
// 1. A packet builder claims a stream (its transmit index) with rtp_pacing_init_index and gives
//    it back with rtp_pacing_deinit_index.
// 2. The owner of the real socket sets ctx->pacing_output / pacing_output_context.
// 3. Any sending thread hands packets in with rtp_paced_send (the pacer keeps a reference of its
//    own; the caller keeps its reference); one thread runs rtp_tx_packet_pacing_run every few
//    milliseconds, and rtp_paced_send runs it too when no run happened for a while.
// The output is called outside the scheduler lock (inside the hold-queue lock for streams with an
// inter-frame spacing) and gets a packet it must reference to keep.
#pragma once

#include <cstdint>

struct rtp_context;
struct rtp_packet;

// Bucket width of the pacing wheel in 90 kHz ticks.
static const uint64_t RTP_PACING_BUCKET_TICKS = 128;
// Ticks between runs below which rtp_paced_send leaves the run to the periodic caller.
static const uint64_t RTP_PACING_SELF_RUN_TICKS = 251;

// Process-wide: false sends video unpaced as well.
extern bool rtp_packet_pacing_enabled;

void rtp_pacing_init_index(rtp_context* ctx, unsigned index);
// Held packets of the stream are released.
void rtp_pacing_deinit_index(rtp_context* ctx, unsigned index);
void rtp_pacing_set_inter_frame_spacing(rtp_context* ctx, unsigned index, unsigned ms);

// Queues one packet (audio or video, with a pacing stream id below RTP_MAX_TX_STREAM). Returns
// the ticks since the last run, or the result of the run it started.
long long rtp_paced_send(rtp_context* ctx, rtp_packet* pkt);
// Sends every packet whose bucket is due. Returns the packets sent, or -1 when another run was
// active (this call then did nothing).
long long rtp_tx_packet_pacing_run(rtp_context* ctx);

// The stream's average queueing delay in milliseconds.
double rtp_tx_get_pacing_delay(rtp_context* ctx, unsigned index);
