// Impairs a packet stream to emulate a poor network: fixed delay, random jitter, delay spikes,
// a bandwidth limit with a token bucket, random and bursty loss, periodic loss, corruption and
// reordering, optionally only for some packets (audio or video, listed object ids, one SSRC).
// Packets that are not impaired, and every packet while the emulator is disabled, go straight
// to the delivery callback; impaired packets wait in a pending list for their due time and leave
// from a media-clock callback that runs every 2 ms.
//
// 1. e = simple_network_emulator_create(env, context, deliver); setters or
//    simple_network_emulator_configure(e, argc, words); simple_network_emulator_enable(e, true).
// 2. simple_network_emulator_receive for every packet (any thread); deliver runs on that thread
//    for bypassing packets and on the media clock's thread, under the emulator's lock, for
//    impaired ones: it must not call back into the emulator.
// 3. simple_network_emulator_destroy(e): cancels the clock callback, then drops what is pending.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct media_environment;
struct media_clock;

typedef void (*simple_network_emulator_deliver_fn)(void* context, unsigned char* packet, int length,
                                                   unsigned char* extra, int extra_length);

static const int SIMPLE_NETWORK_EMULATOR_MAX_IDS = 64;
static const int SIMPLE_NETWORK_EMULATOR_MAX_PENDING = 2002;
static const unsigned SIMPLE_NETWORK_EMULATOR_FILTER_ALL = 0;
static const unsigned SIMPLE_NETWORK_EMULATOR_FILTER_AUDIO = 2;
static const unsigned SIMPLE_NETWORK_EMULATOR_FILTER_VIDEO = 4;
// receive flags: bit 0 says that the audio and video bits are meaningful.
static const unsigned SIMPLE_NETWORK_EMULATOR_FLAGS_KNOWN = 1;
static const unsigned SIMPLE_NETWORK_EMULATOR_FLAGS_AUDIO = 2;
static const unsigned SIMPLE_NETWORK_EMULATOR_FLAGS_VIDEO = 4;

struct simple_network_emulator_packet;

struct simple_network_emulator
{
    media_environment* environment;
    media_clock* clock;
    void* context;
    simple_network_emulator_deliver_fn deliver;
    PlatformSpinLock lock;
    bool last_lost;
    bool ssrc_restricted;
    bool enabled;
    bool debug;
    int32_t delay;
    int32_t loss;
    int32_t burst_loss;
    int32_t corruption;
    int32_t periodic_loss;
    int32_t jitter;
    int32_t reordering_depth;
    uint32_t ssrc;
    uint32_t filter;
    int32_t periodic_counter;
    int32_t spike_interval_max;
    int32_t spike_interval;
    int32_t spike_max;
    int32_t spike;
    int64_t bucket_size; // bits
    bool bucket_explicit;
    int64_t bucket_fill;     // bits
    uint64_t bucket_updated; // ms
    int64_t bandwidth;       // bit/s
    uint64_t spike_start;    // ms
    uint64_t ids[SIMPLE_NETWORK_EMULATOR_MAX_IDS];
    int32_t id_count;
    simple_network_emulator_packet* pending;
    int32_t pending_count;
    uint32_t dropped_full; // arrivals refused because the pending list was full
};

// Null environment: the default one.
simple_network_emulator* simple_network_emulator_create(media_environment* env, void* context,
                                                        simple_network_emulator_deliver_fn fn);
// Null is ignored.
void simple_network_emulator_destroy(simple_network_emulator* e);
// id: the handle of the sending or receiving object (for the id filter).
void simple_network_emulator_receive(simple_network_emulator* e, unsigned char* packet, int length,
                                     unsigned char* extra, int extra_length, unsigned flags,
                                     unsigned long long id);

void simple_network_emulator_enable(simple_network_emulator* e, bool on);
void simple_network_emulator_set_delay(simple_network_emulator* e, int ms);
void simple_network_emulator_set_jitter(simple_network_emulator* e, int ms);
// burst_per_mille applies right after a lost packet; 0 means the same as per_mille.
void simple_network_emulator_set_packet_loss(simple_network_emulator* e, int per_mille,
                                             int burst_per_mille);
void simple_network_emulator_set_packet_corruption(simple_network_emulator* e, int per_mille);
// Every n-th impaired packet is lost; 0 switches it off.
void simple_network_emulator_set_periodic_loss(simple_network_emulator* e, int n);
void simple_network_emulator_set_reordering_depth(simple_network_emulator* e, int depth);
// interval_ms is at least 100.
void simple_network_emulator_set_delay_spike(simple_network_emulator* e, int max_ms,
                                             int interval_ms);
// Without an explicit buffer size the bucket holds 200 ms worth.
void simple_network_emulator_set_bandwidth(simple_network_emulator* e, int bits_per_second);
void simple_network_emulator_set_buffer_size(simple_network_emulator* e, int bytes);
void simple_network_emulator_set_filter(simple_network_emulator* e, unsigned filter);
void simple_network_emulator_set_ssrc(simple_network_emulator* e, bool on, unsigned ssrc);
void simple_network_emulator_set_debug(simple_network_emulator* e, bool on);
// At most 64 ids are kept.
void simple_network_emulator_set_id_filter(simple_network_emulator* e, unsigned long long* ids,
                                           int count);
void simple_network_emulator_id_filter_add(simple_network_emulator* e, unsigned long long id);
void simple_network_emulator_id_filter_remove(simple_network_emulator* e, unsigned long long id);
// words[0] names the setting ("delay", "packetloss", "filter", ...); true when understood.
bool simple_network_emulator_configure(simple_network_emulator* e, int argc, const char** words);
