// Environments for the send-path tests: the default environment's allocators with an RTP
// context of their own, on a simulated clock that only the test moves, or on a real-time clock.
// One of each per process: every RTP context registers its packet pool with the default
// environment, which takes a limited number of registrations.
#pragma once

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"

#include <cstdint>
#include <vector>

namespace zvtest {

inline media_environment* sendEnvironment(bool simulated)
{
    static media_environment envs[2];
    media_environment* env = &envs[simulated ? 1 : 0];
    if (!env->rtp) {
        media_environment* base = zv_media_get_default_media_environment();
        env->allocator = base->allocator;
        env->default_block_allocator = base->default_block_allocator;
        env->clock = media_clock_create(base->default_block_allocator, 2000, simulated ? -1 : 0);
        env->afc = base->afc;
        platform_spin_lock_init(&env->lock);
        env->rtp = rtp_init(nullptr, env->clock, simulated ? "simulated rtp" : "real-time rtp");
    }
    return env;
}

inline void advanceTicks(media_environment* env, uint64_t ticks90k)
{
    // The simulated clock counts microseconds: 90 kHz ticks convert exactly in steps of 9.
    media_clock_asynchronous_mode_advance(env->clock, ticks90k * 100 / 9);
}

// A packet's bytes as they leave: the used prefix followed by the RTP data.
inline std::vector<uint8_t> wireBytes(const rtp_packet* pkt)
{
    return std::vector<uint8_t>(pkt->data - pkt->used_prefix_bytes, pkt->data + pkt->length);
}

} // namespace zvtest
