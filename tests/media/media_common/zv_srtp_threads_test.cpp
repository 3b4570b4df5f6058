// An SRTP context configured and reset on one thread while another processes packets.
// test-labels: threads
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/zv_srtp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(ZvSrtpThreads, ConfigureWhileProcessing)
{
    std::vector<unsigned char> key(30, 0x42);
    srtp_context* ctx = srtp_context_create(nullptr, true, "threads");
    std::atomic<bool> stop{false};
    std::thread configurer([&] {
        for (int i = 0; i < 200; ++i) {
            srtp_context_configure(ctx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key.data(),
                                   30);
            if (i % 3 == 0) {
                srtp_context_reset(ctx);
            }
        }
        stop = true;
    });
    const uint8_t payload[40] = {0};
    int processed = 0;
    for (uint16_t seq = 0; !stop || processed == 0; ++seq) {
        rtp_packet* pkt = rtp_packet_create(nullptr, 96, false, seq, 0, 0x10, payload, 40);
        rtp_packet* out = srtp_process(ctx, pkt);
        if (out) {
            EXPECT_TRUE(out->length == 52 || out->length == 62) << out->length;
            ++processed;
        }
        int tag = srtp_get_tag_length(ctx);
        EXPECT_TRUE(tag == 0 || tag == 10) << tag;
        rtp_packet_destroy(out);
        rtp_packet_destroy(pkt);
    }
    configurer.join();
    srtp_context_destroy(ctx);
    EXPECT_GT(processed, 0);
}

} // namespace
