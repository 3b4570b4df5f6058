// Transmit pacing of an instance: every RTP packet an object sends is queued on its pacing
// stream in the instance's RTP context and handed to the client's data callback when the pacer
// releases it, on "RTP\nSsrc <hex>", or through the transmit network emulator on plain "RTP".
//
// 1. mf_tx_packet_pacing_init at instance start-up.
// 2. Senders: mf_tx_packet_pacing_dispatch_rtp (any thread; the packet's flow_id carries the
//    sending object's handle). Workers: mf_tx_packet_pacing_run every pass.
#pragma once

#include "media/media_framework/media_framework.h"

#include <atomic>
#include <cstdint>

struct mf_tx_packet_pacing
{
    mf_data_callback_t callback;
    uint64_t instance;
    media_environment* environment;
    rtp_context* rtp;
    std::atomic<bool> emulation;
    std::atomic<simple_network_emulator*> emulator;
};

void mf_tx_packet_pacing_init(mf_tx_packet_pacing* pacing, mf_data_callback_t callback,
                              uint64_t instance, media_environment* env);
// The caller keeps its reference to the packet.
void mf_tx_packet_pacing_dispatch_rtp(mf_tx_packet_pacing* pacing, rtp_packet* packet);
void mf_tx_packet_pacing_run(mf_tx_packet_pacing* pacing);
// The first enabling creates the emulator; switching off keeps it and its settings.
void mf_tx_packet_pacing_enable_network_emulator(mf_tx_packet_pacing* pacing, bool on);
simple_network_emulator* mf_tx_packet_pacing_get_network_emulator(mf_tx_packet_pacing* pacing);
// The pacer's release function.
void mf_pacing_tx_callback(mf_tx_packet_pacing* pacing, rtp_packet* packet);
