// RTP dump files: records written in timestamp mode, replayed in real time on a simulated clock
// and looped with a new SSRC, the longest record, random access and the file length.
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Delivered
{
    std::vector<uint16_t> sequence;
    std::vector<uint32_t> ssrc;
    std::vector<int> length;
    int ends = 0;
    std::atomic<int> packets{0}; // read by a test while the poll thread delivers
};

void onPacket(void* context, rtp_packet* pkt)
{
    Delivered* d = static_cast<Delivered*>(context);
    d->sequence.push_back(pkt->sequence_number);
    d->ssrc.push_back(pkt->ssrc);
    d->length.push_back(pkt->length);
    d->packets += 1;
}

void onEnd(void* context)
{
    static_cast<Delivered*>(context)->ends += 1;
}

// An environment like the default one but on a simulated clock that only tests move.
struct SimulatedEnvironment
{
    SimulatedEnvironment()
    {
        media_environment* base = zv_media_get_default_media_environment();
        env.allocator = base->allocator;
        env.default_block_allocator = base->default_block_allocator;
        env.clock = media_clock_create(base->default_block_allocator, 2000, -1);
        env.rtp = base->rtp;
        env.afc = base->afc;
        platform_spin_lock_init(&env.lock);
    }
    void advanceMs(unsigned ms) { media_clock_asynchronous_mode_advance(env.clock, 1000ull * ms); }
    media_environment env = {};
};

void writePacket(rtp_file_writer* wr, uint16_t seq, uint32_t timestamp, bool marker,
                 int payload = 40)
{
    std::vector<uint8_t> bytes(payload, 0x5A);
    rtp_packet* pkt =
        rtp_packet_create(nullptr, 96, marker, seq, timestamp, 0x1111, bytes.data(), payload);
    rtp_file_writer_write(wr, pkt);
    rtp_packet_destroy(pkt);
}

TEST(RtpFile, ReplaysInRealTimeAndLoopsWithANewSsrc)
{
    zvtest::TempDir dir;
    std::string path = dir.file("three.rtp");
    rtp_file_writer* wr = rtp_file_writer_create(nullptr, path.c_str(), true);
    ASSERT_NE(nullptr, wr);
    writePacket(wr, 500, 90000, false);
    writePacket(wr, 501, 90000 + 1800, false); // 20 ms later
    writePacket(wr, 502, 90000 + 4500, true);  // 50 ms after the first
    EXPECT_EQ(3, wr->records_written);
    rtp_file_writer_destroy(wr);
    EXPECT_EQ(50u, rtp_file_length_milliseconds(path.c_str()));

    SimulatedEnvironment sim;
    Delivered d;
    rtp_file_reader* rd =
        rtp_file_reader_create(&sim.env, path.c_str(), &d, onPacket, onEnd, true, false, true);
    ASSERT_NE(nullptr, rd);
    const struct
    {
        unsigned advance_ms;
        size_t delivered;
        int ends;
    } steps[] = {{0, 1, 0}, {19, 1, 0}, {1, 2, 0}, {29, 2, 0}, {1, 4, 1}, {19, 4, 1}, {1, 5, 1}};
    for (const auto& s : steps) {
        sim.advanceMs(s.advance_ms);
        rtp_file_reader_run(rd);
        EXPECT_EQ(s.delivered, d.sequence.size()) << "after " << s.advance_ms;
        EXPECT_EQ(s.ends, d.ends);
    }
    // The counter numbers the packets across loops; the SSRC changes with the loop.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 3, 4}), d.sequence);
    EXPECT_EQ(d.ssrc[0], d.ssrc[2]);
    EXPECT_NE(d.ssrc[2], d.ssrc[3]);
    EXPECT_EQ(d.ssrc[3], d.ssrc[4]);
    rtp_file_reader_destroy(rd);
}

TEST(RtpFile, LongestRecordAndOversizeRecordRestarts)
{
    zvtest::TempDir dir;
    std::string path = dir.file("long.rtp");
    rtp_file_writer* wr = rtp_file_writer_create(nullptr, path.c_str(), false);
    writePacket(wr, 1, 0, false, RTP_FILE_MAX_RECORD - 12);
    writePacket(wr, 2, 0, false, RTP_FILE_MAX_RECORD - 11);
    rtp_file_writer_destroy(wr);

    Delivered d;
    testing::internal::CaptureStdout();
    rtp_file_reader* rd =
        rtp_file_reader_create(nullptr, path.c_str(), &d, onPacket, nullptr, false, false, false);
    ASSERT_NE(nullptr, rd);
    rtp_file_reader_run(rd);
    rtp_file_reader_run(rd);
    rtp_file_reader_destroy(rd);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<int>{16383, 16383}), d.length);
    EXPECT_EQ((std::vector<uint16_t>{1, 1}), d.sequence);
    EXPECT_NE(std::string::npos, out.find("record of 16384 bytes"));
}

TEST(RtpFile, RandomAccessSendTimesAndOpenFailures)
{
    zvtest::TempDir dir;
    std::string path = dir.file("access.rtp");
    rtp_file_writer* wr = rtp_file_writer_create(nullptr, path.c_str(), false);
    for (uint16_t seq = 0; seq < 3; ++seq) {
        std::vector<uint8_t> payload(10 + seq, 1);
        rtp_packet* pkt = rtp_packet_create(nullptr, 0, false, seq, 0, 7, payload.data(),
                                            static_cast<int>(payload.size()));
        pkt->send_time = 1000000 + 20000 * seq;
        rtp_file_writer_write(wr, pkt);
        rtp_packet_destroy(pkt);
    }
    rtp_file_writer_destroy(wr);

    unsigned offset = 0;
    uint64_t time = 99;
    for (uint16_t seq = 0; seq < 3; ++seq) {
        rtp_packet* pkt = rtp_file_get_packet(path.c_str(), &offset, &time);
        ASSERT_NE(nullptr, pkt);
        EXPECT_EQ(seq, pkt->sequence_number);
        EXPECT_EQ(20000u * seq, time);
        rtp_packet_destroy(pkt);
    }
    EXPECT_EQ(3u * 12 + 22 + 23 + 24, offset);
    EXPECT_EQ(nullptr, rtp_file_get_packet(path.c_str(), &offset, &time));
    EXPECT_EQ(0u, offset);
    EXPECT_EQ(0u, time);
    offset = 5000;
    EXPECT_EQ(nullptr, rtp_file_get_packet(path.c_str(), &offset, &time));
    EXPECT_EQ(0u, offset);

    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, rtp_file_writer_create(nullptr, dir.file("no/such/dir.rtp").c_str(), false));
    EXPECT_EQ(nullptr, rtp_file_reader_create(nullptr, dir.file("missing.rtp").c_str(), nullptr,
                                              onPacket, nullptr, false, false, false));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("not recording"));
    EXPECT_EQ(0u, rtp_file_length_milliseconds(dir.file("missing.rtp").c_str()));
    EXPECT_EQ(0u, rtp_file_length_milliseconds(nullptr));
    rtp_file_writer_write(nullptr, nullptr);
    rtp_file_writer_destroy(nullptr);
    rtp_file_reader_destroy(nullptr);
}

// The poll thread drives a reader until it is destroyed.
TEST(RtpFile, PollThreadDrivesTheReader)
{
    zvtest::TempDir dir;
    std::string path = dir.file("poll.rtp");
    rtp_file_writer* wr = rtp_file_writer_create(nullptr, path.c_str(), false);
    writePacket(wr, 1, 0, false);
    rtp_file_writer_destroy(wr);
    Delivered d;
    rtp_file_reader* rd =
        rtp_file_reader_create(nullptr, path.c_str(), &d, onPacket, nullptr, false, true, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (d.packets == 0 && std::chrono::steady_clock::now() < deadline) {
        usleep(5000);
    }
    rtp_file_reader_destroy(rd);
    EXPECT_FALSE(d.sequence.empty());
}

} // namespace
