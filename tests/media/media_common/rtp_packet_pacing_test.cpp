// Send pacing on the simulated clock, checked tick by tick: the spacing each packet adds and its
// cut-back for streams behind schedule, the bucket every packet goes out of, audio and the
// switch-off going out at the next run, the inter-frame spacing's hold queue, and the average
// delay; then once in real time, packets leaving on loopback.
#include "media/media_common/rtp/rtp_packet_pacing.h"

#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "tests/media/media_common/rtp_send_env.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Sent
{
    unsigned seq;
    uint64_t time; // 90 kHz
};

class Pacing : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_env = zvtest::sendEnvironment(true);
        m_ctx = m_env->rtp;
        m_ctx->pacing_output_context = this;
        m_ctx->pacing_output = [](void* self, rtp_packet* pkt) {
            Pacing* t = static_cast<Pacing*>(self);
            t->m_sent.push_back({pkt->sequence_number, rtp_90khz_clock(t->m_ctx)});
        };
        m_pb = rtp_packet_builder_create(m_env);
        rtp_packet_builder_set_is_video(m_pb, true);
        rtp_packet_builder_set_sequence_number(m_pb, 0);
        rtp_packet_builder_set_tx_pacing_bandwidth(m_pb, 2000000);
        rtp_tx_packet_pacing_run(m_ctx);
    }
    void TearDown() override
    {
        // Empty the wheel for the next test, a bucket span at a time.
        for (int i = 0; i < 20; ++i) {
            zvtest::advanceTicks(m_env, 9000);
            rtp_tx_packet_pacing_run(m_ctx);
        }
        rtp_packet_builder_destroy(m_pb);
        rtp_packet_pacing_enabled = true;
        m_ctx->pacing_output = nullptr;
        m_sent.clear();
    }
    // A packet of `length` bytes in all from the builder, with the marker as given.
    rtp_packet* make(int length, bool marker = false, rtp_packet_builder* pb = nullptr)
    {
        pb = pb ? pb : m_pb;
        rtp_packet* got = nullptr;
        rtp_packet_builder_set_output_callback(pb, &got, [](void* out, rtp_packet* pkt) {
            *static_cast<rtp_packet**>(out) = rtp_packet_reference(pkt);
            return RTP_OUTPUT_OK;
        });
        rtp_packet_data(pb, length - 12);
        rtp_packet_bytes_written(pb, length - 12);
        rtp_packet_end(pb, marker, true, nullptr, 0);
        return got;
    }
    void send(int length, bool marker = false, rtp_packet_builder* pb = nullptr)
    {
        rtp_packet* pkt = make(length, marker, pb);
        rtp_paced_send(m_ctx, pkt);
        rtp_packet_destroy(pkt);
    }
    rtp_pacing_stream* stream()
    {
        return &m_ctx->pacing_streams[rtp_packet_builder_get_tx_index(m_pb)];
    }
    // Advances in steps of 9 ticks, running the pacer after each step.
    void runFor(uint64_t ticks)
    {
        for (uint64_t done = 0; done < ticks; done += 9) {
            zvtest::advanceTicks(m_env, 9);
            rtp_tx_packet_pacing_run(m_ctx);
        }
    }
    std::vector<unsigned> sentSeqs()
    {
        std::vector<unsigned> seqs;
        for (const Sent& s : m_sent) {
            seqs.push_back(s.seq);
        }
        return seqs;
    }

    media_environment* m_env = nullptr;
    rtp_context* m_ctx = nullptr;
    rtp_packet_builder* m_pb = nullptr;
    std::vector<Sent> m_sent;
};

TEST_F(Pacing, SpacingShrinksForStreamsBehindSchedule)
{
    // 0.8 x 90000 / (2000 x 125) ticks per byte: a 1000-byte packet costs 288 ticks.
    struct Case
    {
        uint64_t offset;
        bool tolerant;
        uint64_t added;
    } cases[] = {{0, false, 288},     {18000, false, 288}, {20000, false, 144},
                 {40000, false, 72},  {60000, false, 0},   {20000, true, 288},
                 {100000, true, 144}, {200000, true, 72},  {260000, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.tolerant ? " tolerant" : ""));
        rtp_packet_builder_set_latency_tolerant(m_pb, c.tolerant);
        uint64_t slot = m_ctx->pacing_slot_clock;
        stream()->next_send_time = slot + c.offset;
        send(1000);
        EXPECT_EQ(slot + c.offset + c.added, stream()->next_send_time);
        stream()->next_send_time = slot;
    }
}

TEST_F(Pacing, PacketsLeaveFromTheBucketOfTheirScheduledTime)
{
    uint64_t now = rtp_90khz_clock(m_ctx);
    uint64_t slot = m_ctx->pacing_slot_clock;
    ASSERT_EQ(0u, slot % RTP_PACING_BUCKET_TICKS);
    for (int i = 0; i < 6; ++i) {
        send(1000);
    }
    EXPECT_EQ(slot + 6 * 288, stream()->next_send_time);
    runFor(2000);
    ASSERT_EQ(6u, m_sent.size());
    for (unsigned i = 0; i < 6; ++i) {
        uint64_t bucket_start = (slot + 288 * i) / 128 * 128;
        EXPECT_EQ(i, m_sent[i].seq);
        // The first run after the bucket's start sends it; runs come every 9 ticks.
        EXPECT_GT(m_sent[i].time, bucket_start) << i;
        EXPECT_LE(m_sent[i].time, bucket_start + 9) << i;
    }
    // Each packet waited from the send until its bucket: the average follows that at 5 percent.
    double expected = 0;
    for (unsigned i = 0; i < 6; ++i) {
        expected = 0.05 * (m_sent[i].time - now) + 0.95 * expected;
    }
    EXPECT_NEAR(expected / 90.0,
                rtp_tx_get_pacing_delay(m_ctx, rtp_packet_builder_get_tx_index(m_pb)), 0.01);
}

// Another thread can queue a packet into the bucket being run after the run read its clock: the
// packet is stamped later than that reading and has waited nothing, not minus a few ticks
// (which, unsigned, made the average delay absurd and its report line unreadable).
TEST_F(Pacing, PacketStampedAfterTheRunsClockCountsAsNoDelay)
{
    rtp_packet* pkt = make(1000);
    rtp_paced_send(m_ctx, pkt);
    pkt->arrival_time = rtp_90khz_clock(m_ctx) + 1000;
    runFor(2 * RTP_PACING_BUCKET_TICKS);
    rtp_packet_destroy(pkt);
    ASSERT_EQ(1u, m_sent.size());
    EXPECT_EQ(0.0, rtp_tx_get_pacing_delay(m_ctx, rtp_packet_builder_get_tx_index(m_pb)));
}

TEST_F(Pacing, AudioAndUnpacedVideoGoOutAtTheNextRun)
{
    rtp_packet_builder* audio = rtp_packet_builder_create(m_env);
    rtp_packet_builder_set_is_audio(audio, true);
    rtp_packet_builder_set_sequence_number(audio, 500);
    uint64_t slot = m_ctx->pacing_slot_clock;
    unsigned bucket = static_cast<unsigned>(slot / 128 % RTP_PACING_WHEEL_BUCKETS);
    for (int i = 0; i < 3; ++i) {
        send(1000, false, audio);
    }
    int in_bucket = 0;
    for (rtp_packet* p = m_ctx->pacing_wheel_head[bucket]; p; p = p->next) {
        ++in_bucket;
    }
    EXPECT_EQ(3, in_bucket);
    rtp_packet_pacing_enabled = false;
    for (int i = 0; i < 3; ++i) {
        send(1000);
    }
    // Each unpaced packet starts from the slot clock, so the schedule does not run ahead.
    EXPECT_EQ(slot + 288, stream()->next_send_time);
    runFor(RTP_PACING_BUCKET_TICKS + 9);
    EXPECT_EQ((std::vector<unsigned>{500, 501, 502, 0, 1, 2}), sentSeqs());
    for (const Sent& s : m_sent) {
        EXPECT_LE(s.time, slot + 9); // the first run past the slot clock
    }
    rtp_packet_builder_destroy(audio);
}

TEST_F(Pacing, InterFrameSpacingHoldsTheNextFramesEarlyPackets)
{
    rtp_packet_builder_set_tx_pacing_bandwidth(m_pb, 60000000); // 10 ticks for 1000 bytes
    rtp_packet_builder_set_inter_frame_spacing(m_pb, 30);
    runFor(3000); // well past the spacing after the clock's start
    struct Step
    {
        const char* title;
        std::vector<bool> markers; // packets sent now
        uint64_t then_ms;          // then the clock runs this long
        std::vector<unsigned> out; // everything sent so far
    } steps[] = {
        {"a frame goes out", {false, true}, 2, {0, 1}},
        {"the next frame's early packets wait", {false, false}, 10, {0, 1}},
        {"a packet due later takes them along", {}, 25, {0, 1}},
        {"", {false}, 2, {0, 1, 2, 3, 4}},
        {"a frame's own marker takes them along", {true}, 2, {0, 1, 2, 3, 4, 5}},
        {"held again after that marker", {false}, 5, {0, 1, 2, 3, 4, 5}},
        {"", {true}, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        for (bool marker : s.markers) {
            send(1000, marker);
        }
        runFor(90 * s.then_ms);
        EXPECT_EQ(s.out, sentSeqs());
    }
}

// Real time on loopback: frames of 10 packets of 1000 bytes at 1 Mbit/s leave 6.4 ms apart
// (80 percent of the 8 ms a packet takes on the line).
TEST(PacingRealTime, PacketsLeaveAtTheirShareOfTheLineRate)
{
    media_environment* env = zvtest::sendEnvironment(false);
    rtp_context* ctx = env->rtp;
    int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
    int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1, buffer = 1 << 21;
    ::setsockopt(rx, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(0, ::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ASSERT_EQ(0, ::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &length));
    ASSERT_EQ(0, ::connect(tx, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    ctx->pacing_output_context = &tx;
    ctx->pacing_output = [](void* fd, rtp_packet* pkt) {
        ::send(*static_cast<int*>(fd), pkt->data, pkt->length, 0);
    };

    rtp_packet_builder* pb = rtp_packet_builder_create(env);
    rtp_packet_builder_set_is_video(pb, true);
    rtp_packet_builder_set_tx_pacing_bandwidth(pb, 1000000);
    const int kFrames = 20, kPerFrame = 10, kFrameMs = 70;
    // Read as they come (200 datagrams overflow a default receive buffer) with the kernel's
    // receive times.
    std::vector<double> arrival_ms;
    auto receive = [&] {
        uint8_t datagram[2048];
        char control[256];
        for (;;) {
            iovec io = {datagram, sizeof datagram};
            msghdr msg = {};
            msg.msg_iov = &io;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(rx, &msg, MSG_DONTWAIT) <= 0) {
                return;
            }
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    arrival_ms.push_back(ts.tv_sec * 1e3 + ts.tv_nsec / 1e6);
                }
            }
        }
    };
    unsigned long long start = rtp_millisecond_clock(ctx);
    for (int frame = 0; frame < kFrames;) {
        if (rtp_millisecond_clock(ctx) >=
            start + static_cast<unsigned long long>(frame) * kFrameMs) {
            for (int i = 0; i < kPerFrame; ++i) {
                rtp_packet* got = nullptr;
                rtp_packet_builder_set_output_callback(pb, &got, [](void* out, rtp_packet* pkt) {
                    *static_cast<rtp_packet**>(out) = rtp_packet_reference(pkt);
                    return RTP_OUTPUT_OK;
                });
                rtp_packet_data(pb, 988);
                rtp_packet_bytes_written(pb, 988);
                rtp_packet_end(pb, i == kPerFrame - 1, true, nullptr, 0);
                rtp_paced_send(ctx, got);
                rtp_packet_destroy(got);
            }
            ++frame;
        }
        rtp_tx_packet_pacing_run(ctx);
        receive();
        ::usleep(500);
    }
    // The pacer runs until every packet has arrived: a loaded machine's late runs send the last
    // ones later than the schedule, never not at all.
    const unsigned long long give_up = rtp_millisecond_clock(ctx) + 30000;
    while (arrival_ms.size() < static_cast<size_t>(kFrames * kPerFrame) &&
           rtp_millisecond_clock(ctx) < give_up) {
        rtp_tx_packet_pacing_run(ctx);
        receive();
        ::usleep(500);
    }
    ctx->pacing_output = nullptr;
    rtp_packet_builder_destroy(pb);
    ::close(rx);
    ::close(tx);

    ASSERT_EQ(static_cast<size_t>(kFrames * kPerFrame), arrival_ms.size());
    // Each frame spreads over nine gaps; a late run on a loaded machine sends a few together,
    // but the schedule is absolute, so the median frame keeps the rate.
    std::vector<double> gaps;
    for (int f = 0; f < kFrames; ++f) {
        gaps.push_back((arrival_ms[f * kPerFrame + kPerFrame - 1] - arrival_ms[f * kPerFrame]) /
                       (kPerFrame - 1));
    }
    std::sort(gaps.begin(), gaps.end());
    double median = gaps[gaps.size() / 2];
    EXPECT_NEAR(6.4, median, 0.8);
}

} // namespace
