// Transmit pacing: the RTP context's pacer releases packets into the client's data callback.
#include "media/media_framework/mf_tx_packet_pacing.h"

#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_pacing.h"

#include <cstdio>
#include <cstring>

namespace {

void mf_pacing_output(void* context, rtp_packet* packet)
{
    mf_pacing_tx_callback(static_cast<mf_tx_packet_pacing*>(context), packet);
}

void mf_pacing_emulator_deliver(void* context, unsigned char* packet, int length,
                                unsigned char* extra, int extra_length)
{
    auto* pacing = static_cast<mf_tx_packet_pacing*>(context);
    uint64_t object = 0;
    if (extra_length == 8) {
        memcpy(&object, extra, 8);
    }
    pacing->callback(pacing->instance, object, "RTP", packet, unsigned(length));
}

} // namespace

void mf_tx_packet_pacing_init(mf_tx_packet_pacing* pacing, mf_data_callback_t callback,
                              uint64_t instance, media_environment* env)
{
    pacing->callback = callback;
    pacing->instance = instance;
    pacing->environment = env;
    pacing->rtp = env->rtp;
    pacing->emulation.store(false);
    pacing->emulator.store(nullptr);
    pacing->rtp->pacing_output_context = pacing;
    pacing->rtp->pacing_output = mf_pacing_output;
}

void mf_tx_packet_pacing_dispatch_rtp(mf_tx_packet_pacing* pacing, rtp_packet* packet)
{
    rtp_paced_send(pacing->rtp, packet);
}

void mf_tx_packet_pacing_run(mf_tx_packet_pacing* pacing)
{
    rtp_tx_packet_pacing_run(pacing->rtp);
}

void mf_tx_packet_pacing_enable_network_emulator(mf_tx_packet_pacing* pacing, bool on)
{
    if (on && pacing->emulator.load() == nullptr) {
        pacing->emulator.store(simple_network_emulator_create(pacing->environment, pacing,
                                                              mf_pacing_emulator_deliver));
    }
    pacing->emulation.store(on);
}

simple_network_emulator* mf_tx_packet_pacing_get_network_emulator(mf_tx_packet_pacing* pacing)
{
    return pacing->emulator.load();
}

void mf_pacing_tx_callback(mf_tx_packet_pacing* pacing, rtp_packet* packet)
{
    uint8_t* start = packet->data - packet->used_prefix_bytes;
    unsigned length = unsigned(packet->length + packet->used_prefix_bytes);
    uint64_t object = packet->flow_id;
    simple_network_emulator* emulator = pacing->emulator.load();
    if (!pacing->emulation.load() || emulator == nullptr) {
        char channel[64];
        snprintf(channel, sizeof channel, "RTP\nSsrc %x", packet->ssrc);
        if (pacing->callback != nullptr) {
            pacing->callback(pacing->instance, object, channel, start, length);
        }
        return;
    }
    unsigned kind = 0;
    if (packet->flags & RTP_PACKET_IS_AUDIO) {
        kind |= 3;
    }
    if (packet->flags & RTP_PACKET_IS_VIDEO) {
        kind |= 5;
    }
    unsigned char extra[8];
    memcpy(extra, &object, 8);
    simple_network_emulator_receive(emulator, start, int(length), extra, 8, kind, object);
}
