// test-labels: threads
// The pacer across threads: one run at a time (a second caller returns at once), and packets
// queued by several senders while another thread runs the pacer all leave exactly once.
#include "media/media_common/rtp/rtp_packet_pacing.h"

#include "media/media_common/rtp/rtp.h"
#include "tests/media/media_common/rtp_send_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

rtp_packet* videoPacket(rtp_context* ctx, unsigned index, unsigned seq)
{
    uint8_t payload[200] = {};
    rtp_packet* pkt = rtp_packet_create(ctx, 96, false, seq, 0, 1, payload, sizeof payload);
    pkt->flags |= RTP_PACKET_IS_VIDEO;
    pkt->pacing_stream_id = static_cast<uint16_t>(index);
    pkt->pacing_bandwidth = 50000;
    return pkt;
}

struct Gate
{
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<int> sent{0};
};

TEST(PacingThreads, OneRunAtATime)
{
    media_environment* env = zvtest::sendEnvironment(false);
    rtp_context* ctx = env->rtp;
    static const unsigned index = 2000;
    rtp_pacing_init_index(ctx, index);
    Gate gate;
    ctx->pacing_output_context = &gate;
    ctx->pacing_output = [](void* g, rtp_packet*) {
        Gate* gate = static_cast<Gate*>(g);
        gate->inside = true;
        while (!gate->release) {
            ::usleep(100);
        }
        gate->sent += 1;
    };
    // The packet is queued on the runner's thread too: rtp_paced_send may run the pacer itself.
    std::thread runner([ctx, &gate] {
        rtp_packet* pkt = videoPacket(ctx, index, 1);
        rtp_paced_send(ctx, pkt);
        rtp_packet_destroy(pkt);
        while (gate.sent == 0) {
            rtp_tx_packet_pacing_run(ctx);
            ::usleep(200);
        }
    });
    while (!gate.inside) {
        ::usleep(100);
    }
    EXPECT_EQ(-1, rtp_tx_packet_pacing_run(ctx));
    gate.release = true;
    runner.join();
    EXPECT_EQ(1, gate.sent.load());
    ctx->pacing_output = nullptr;
    rtp_pacing_deinit_index(ctx, index);
}

TEST(PacingThreads, ConcurrentSendersAndRuns)
{
    media_environment* env = zvtest::sendEnvironment(false);
    rtp_context* ctx = env->rtp;
    const unsigned kSenders = 4, kPackets = 300, kFirstIndex = 2010;
    std::vector<std::atomic<int>> seen(kSenders * kPackets);
    ctx->pacing_output_context = &seen;
    ctx->pacing_output = [](void* s, rtp_packet* pkt) {
        auto* seen = static_cast<std::vector<std::atomic<int>>*>(s);
        (*seen)[pkt->sequence_number] += 1;
    };
    for (unsigned i = 0; i < kSenders; ++i) {
        rtp_pacing_init_index(ctx, kFirstIndex + i);
        rtp_pacing_set_inter_frame_spacing(ctx, kFirstIndex + i, i % 2 ? 5 : 0);
    }
    std::atomic<bool> done{false};
    std::thread runner([&] {
        while (!done) {
            rtp_tx_packet_pacing_run(ctx);
            ::usleep(500);
        }
    });
    std::vector<std::thread> senders;
    for (unsigned i = 0; i < kSenders; ++i) {
        senders.emplace_back([ctx, i] {
            for (unsigned k = 0; k < kPackets; ++k) {
                rtp_packet* pkt = videoPacket(ctx, kFirstIndex + i, i * kPackets + k);
                if (k % 10 == 9 || k == kPackets - 1) {
                    pkt->flags |= RTP_PACKET_MARKER;
                }
                rtp_paced_send(ctx, pkt);
                rtp_packet_destroy(pkt);
                if (k % 10 == 9) {
                    ::usleep(1000);
                }
            }
        });
    }
    for (std::thread& t : senders) {
        t.join();
    }
    // Everything is due within a few hundred milliseconds at 50 Mbit/s.
    for (int wait = 0; wait < 400; ++wait) {
        int total = 0;
        for (auto& s : seen) {
            total += s.load();
        }
        if (total == static_cast<int>(kSenders * kPackets)) {
            break;
        }
        ::usleep(5000);
    }
    done = true;
    runner.join();
    for (unsigned n = 0; n < seen.size(); ++n) {
        EXPECT_EQ(1, seen[n].load()) << n;
    }
    ctx->pacing_output = nullptr;
    for (unsigned i = 0; i < kSenders; ++i) {
        rtp_pacing_deinit_index(ctx, kFirstIndex + i);
    }
}

} // namespace
