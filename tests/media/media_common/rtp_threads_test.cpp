// RTP packet references taken and given back from several threads.
// test-labels: threads
#include "media/media_common/rtp/rtp.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(RtpPacketThreads, FourThreadsShareReferences)
{
    const uint8_t payload[8] = {0};
    unsigned before = 0;
    rtp_stats(nullptr, &before, nullptr);
    std::vector<rtp_packet*> packets;
    for (int i = 0; i < 64; ++i) {
        packets.push_back(rtp_packet_create(nullptr, 96, false, i, 0, 1, payload, 8));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&packets] {
            for (int round = 0; round < 200; ++round) {
                for (rtp_packet* pkt : packets) {
                    rtp_packet_destroy(rtp_packet_reference(pkt));
                }
            }
            for (rtp_packet* pkt : packets) {
                rtp_packet_reference(pkt);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (rtp_packet* pkt : packets) {
        EXPECT_EQ(5, pkt->reference_count.load());
        for (int i = 0; i < 5; ++i) {
            rtp_packet_destroy(pkt);
        }
    }
    unsigned after = 0;
    rtp_stats(nullptr, &after, nullptr);
    EXPECT_EQ(before, after);
}

} // namespace
