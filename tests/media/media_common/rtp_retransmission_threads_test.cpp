// The send side of retransmission shared by an encoder thread (header, buffering) and a thread
// delivering acknowledgements and reading reports, as in a call.
// test-labels: threads
#include "media/media_common/rtp/rtp_retransmission.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(RtxThreads, EncoderAndAcknowledgementThreadsShareTheSendSide)
{
    zv_media_environment_init(-1);
    media_environment* env = zv_media_get_default_media_environment();
    rtp_tx_retransmission_state* tx = rtp_tx_retransmission_state_create(env, 2, "threads");
    std::atomic<unsigned> resent{0};
    rtp_tx_retransmission_set_output_callback(tx, &resent, [](void* count, rtp_packet*) {
        ++*static_cast<std::atomic<unsigned>*>(count);
    });
    const unsigned kPackets = 4000;
    std::atomic<unsigned> sent{0};
    // Extension with a 4-byte element of id 2 and 3 bytes of padding, then 20 bytes of payload.
    std::vector<uint8_t> bytes = {0x90, 96,   0, 0, 0,    0, 0, 0, 0, 0, 0, 7,
                                  0xBE, 0xDE, 0, 2, 0x23, 0, 0, 0, 0, 0, 0, 0};
    bytes.resize(bytes.size() + 20, 0x55);

    std::thread encoder([&] {
        for (unsigned seq = 0; seq < kPackets; ++seq) {
            bytes[2] = uint8_t(seq >> 8);
            bytes[3] = uint8_t(seq);
            rtp_packet* pkt =
                rtp_packet_create_copy(env->rtp, bytes.data(), int(bytes.size()), "enc", false);
            rtp_tx_retransmission_write_header(tx, pkt);
            rtp_tx_retransmission_buffer_packet(tx, pkt);
            rtp_packet_destroy(pkt);
            sent.store(seq + 1, std::memory_order_release);
        }
    });
    std::thread acknowledger([&] {
        char report[256];
        unsigned counter = 0;
        while (sent.load(std::memory_order_acquire) < kPackets) {
            unsigned base = sent.load(std::memory_order_acquire);
            zv_media_control_rtp_retransmission_ack ack = {
                uint16_t(counter++), uint16_t(base), 0, 7, 0, 0x3};
            rtp_tx_retransmission_ack(tx, &ack);
            rtp_tx_retransmission_get_report_stats(tx, report, sizeof report, false);
            rtp_retransmission_stats stats;
            rtp_tx_retransmission_get_retransmission_stats(tx, &stats);
            rtp_tx_retransmission_get_and_clear_extra_sent_bytes(tx);
            std::this_thread::yield();
        }
    });
    encoder.join();
    acknowledger.join();

    zv_media_control_rtp_retransmission_ack last = {0, uint16_t(kPackets), 0, 7, 0, 0};
    rtp_tx_retransmission_ack(tx, &last);
    rtp_retransmission_stats stats;
    rtp_tx_retransmission_get_retransmission_stats(tx, &stats);
    EXPECT_EQ(0u, stats.buffered);
    EXPECT_GT(stats.acks_total, 0u);
    rtp_tx_retransmission_state_destroy(tx);
}

} // namespace
