// The pipe transport's frames and the pipe sink's reassembly, driven through the receive
// callbacks the transport calls.
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_pipe_shared_mem.h"
#include "media/media_framework/mf_pipe_sink.h"
#include "media/media_framework/mf_pipe_source.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

unsigned long long g_nowMs = 1000000;
unsigned long long testClock()
{
    return g_nowMs;
}

struct Received
{
    uint64_t destination;
    std::vector<uint8_t> bytes;
};
std::vector<Received> g_received;

void captureRx(uint64_t destination, uint64_t, uint64_t, const void* data, uint32_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    g_received.push_back({destination, std::vector<uint8_t>(p, p + length)});
}

class PipeFrames : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        mf_load(); // the pipe kinds' global start-up
        mf_pipe_sink_clock_ms = testClock;
    }
    void SetUp() override
    {
        uint64_t bytes;
        uint32_t posted, errors;
        uint64_t us;
        mf_pipe_sink_get_stats(&bytes, &posted, &errors, &us);
    }
    static uint32_t errors()
    {
        uint64_t bytes, us;
        uint32_t posted, errors;
        mf_pipe_sink_get_stats(&bytes, &posted, &errors, &us);
        return errors;
    }
    static videosurface* picture(int w, int h)
    {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                s->y[y * s->stride_y + x] = uint8_t(x * 3 + y);
            }
        }
        for (int y = 0; y < h / 2; y++) {
            for (int x = 0; x < w / 2; x++) {
                s->u[y * s->stride_uv + x] = uint8_t(x + 7 * y);
                s->v[y * s->stride_uv + x] = uint8_t(200 - x);
            }
        }
        s->metadata.frame_number = 77;
        return s;
    }
    static std::vector<uint8_t> meta(videosurface* s)
    {
        std::vector<uint8_t> frame(MF_PIPE_META_LENGTH);
        mf_pipe_meta_build(frame.data(), s, true);
        return frame;
    }
    // A metadata frame for an unused key; the slot stays until stale or completed.
    static void metaFor(uint64_t pipe, const std::vector<uint8_t>& frame)
    {
        mf_pipe_sink_meta_rx(0xBEEF0005ull, 0xBEEF0006ull, pipe, frame.data(),
                             uint32_t(frame.size()));
    }
    static std::string captured(const std::function<void()>& action)
    {
        testing::internal::CaptureStdout();
        action();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(PipeFrames, TheTransportPacksPlanesAndCountsEveryDestination)
{
    mf_pipe_lowlevel_init(captureRx, captureRx);
    g_received.clear();
    const uint64_t dests[3] = {1, 2, 3};
    uint8_t frame[MF_PIPE_META_LENGTH] = {0};
    uint32_t bytes = 0;
    EXPECT_TRUE(mf_pipe_meta_tx(dests, 3, 9, 8, frame, sizeof frame, &bytes));
    EXPECT_EQ(bytes, 3 * MF_PIPE_META_LENGTH);
    // Rows of 4 bytes every 10 bytes arrive as 12 packed bytes.
    uint8_t plane[30];
    for (int i = 0; i < 30; i++) {
        plane[i] = uint8_t(i);
    }
    g_received.clear();
    EXPECT_TRUE(mf_pipe_surface_tx(dests, 2, 9, 8, plane, 4, 3, 10, &bytes));
    EXPECT_EQ(bytes, 24u);
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[1].destination, 2u);
    EXPECT_EQ(g_received[0].bytes,
              (std::vector<uint8_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}));
    mf_pipe_lowlevel_init(mf_pipe_sink_meta_rx, mf_pipe_sink_surface_rx);
}

TEST_F(PipeFrames, BadMetadataIsRejectedAndCounted)
{
    videosurface* s = picture(64, 48);
    std::vector<uint8_t> good = meta(s);
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* printed;
    } cases[] = {
        {"one metadata byte", [](std::vector<uint8_t>& f) { f[100] ^= 1; }, "bad hash"},
        {"marker", [](std::vector<uint8_t>& f) { f[0] ^= 1; }, "bad marker"},
        {"short", [](std::vector<uint8_t>& f) { f.resize(207); }, "unexpected length 207"},
        {"format",
         [](std::vector<uint8_t>& f) {
             f[200] = 2;
             f[4] = f[5] = f[6] = f[7] = 0;
             uint32_t h = mf_pipe_meta_hash(f.data());
             memcpy(&f[4], &h, 4);
         },
         "unsupported format"},
        {"odd width",
         [](std::vector<uint8_t>& f) {
             f[8] = 63;
             uint32_t h = mf_pipe_meta_hash(f.data());
             memcpy(&f[4], &h, 4);
         },
         "bad dimensions"},
    };
    for (Case& c : cases) {
        std::vector<uint8_t> frame = good;
        c.spoil(frame);
        std::string out = captured([&] { metaFor(0x8000000000000100ull, frame); });
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(errors(), 1u) << c.name;
    }
    videosurface_destroy(s);
}

TEST_F(PipeFrames, SlotsAreRestartedTakenWhenStaleAndBounded)
{
    videosurface* s = picture(32, 16);
    std::vector<uint8_t> frame = meta(s);
    videosurface_destroy(s);
    const uint64_t pipe = 0x8000000000000200ull;
    metaFor(pipe, frame);
    std::string out = captured([&] { metaFor(pipe, frame); });
    EXPECT_NE(out.find("slot already exists"), std::string::npos) << out;
    EXPECT_EQ(errors(), 1u);
    // Fill every slot (the one above is one of them).
    for (uint64_t k = 1; k < uint64_t(MF_PIPE_SINK_SLOTS); k++) {
        metaFor(pipe + k, frame);
    }
    g_nowMs += 150;
    out = captured([&] { metaFor(pipe + 100, frame); });
    EXPECT_NE(out.find("no free slot"), std::string::npos) << out;
    EXPECT_EQ(errors(), 1u);
    g_nowMs += 1;
    out = captured([&] { metaFor(pipe + 100, frame); });
    EXPECT_NE(out.find("slot stale!"), std::string::npos) << out;
    EXPECT_EQ(errors(), 1u);
    // Let the rest go stale for the next test.
    g_nowMs += 1000;
}

TEST_F(PipeFrames, PlaneDataInPiecesRebuildsThePictureAndOverflowIsRefused)
{
    videosurface* s = picture(48, 32);
    std::vector<uint8_t> frame = meta(s);
    std::vector<uint8_t> packed;
    for (int y = 0; y < 32; y++) {
        packed.insert(packed.end(), s->y + y * s->stride_y, s->y + y * s->stride_y + 48);
    }
    for (uint8_t* plane : {s->u, s->v}) {
        for (int y = 0; y < 16; y++) {
            packed.insert(packed.end(), plane + y * s->stride_uv, plane + y * s->stride_uv + 24);
        }
    }
    const uint64_t pipe = 0x8000000000000300ull;
    metaFor(pipe, frame);
    errors(); // a slot left stale by another test may have been taken
    // Pieces of 7 bytes cross rows and planes; the whole picture completes (and is counted as
    // an error only because no sink object exists under this key).
    for (size_t at = 0; at < packed.size(); at += 7) {
        size_t n = std::min<size_t>(7, packed.size() - at);
        mf_pipe_sink_surface_rx(0xBEEF0005ull, 0xBEEF0006ull, pipe, packed.data() + at,
                                uint32_t(n));
    }
    EXPECT_EQ(errors(), 1u);
    std::string out = captured(
        [&] { mf_pipe_sink_surface_rx(0xBEEF0005ull, 0xBEEF0006ull, pipe, packed.data(), 1); });
    EXPECT_NE(out.find("no matching slot"), std::string::npos) << out;
    metaFor(pipe, frame);
    out = captured([&] {
        mf_pipe_sink_surface_rx(0xBEEF0005ull, 0xBEEF0006ull, pipe, packed.data(),
                                uint32_t(packed.size() + 1));
    });
    EXPECT_NE(out.find("payload overflow"), std::string::npos) << out;
    metaFor(pipe, frame);
    out = captured(
        [&] { mf_pipe_sink_surface_rx(0xBEEF0005ull, 0xBEEF0006ull, pipe, packed.data(), 0); });
    EXPECT_NE(out.find("empty payload"), std::string::npos) << out;
    videosurface_destroy(s);
}

TEST(PipeSinkScaling, HalvingStopsBeforeGoingBelowTheWish)
{
    struct
    {
        int w, h, want_w, want_h, out_w, out_h;
    } cases[] = {
        {1280, 720, 320, 180, 320, 180},    {1280, 720, 321, 180, 640, 360},
        {1280, 720, 4096, 4096, 1280, 720}, {1280, 720, 1, 1, 4, 2},
        {640, 360, 640, 360, 640, 360},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        mf_pipe_sink_halve(c.w, c.h, c.want_w, c.want_h, 2, &w, &h);
        EXPECT_EQ(w, c.out_w) << c.want_w << "x" << c.want_h;
        EXPECT_EQ(h, c.out_h) << c.want_w << "x" << c.want_h;
    }
}

TEST(PipeSinkBackchannel, AChangedRecordGoesThreeTimesThenEvery500Ms)
{
    mf_pipe_backchannel_data last{};
    mf_pipe_backchannel_data record{};
    record.rate_given = 1;
    record.rate = 80000;
    uint32_t sent = 0;
    uint64_t last_ms = 0;
    std::vector<uint64_t> times;
    for (uint64_t now = 10000; now <= 11200; now += 100) {
        if (mf_pipe_sink_backchannel_due(&record, &last, &sent, last_ms, now)) {
            last = record;
            last_ms = now;
            sent++;
            times.push_back(now);
        }
    }
    EXPECT_EQ(times, (std::vector<uint64_t>{10000, 10100, 10200, 10800}));
    record.rate = 90000; // a change starts again
    EXPECT_TRUE(mf_pipe_sink_backchannel_due(&record, &last, &sent, last_ms, 10900));
    EXPECT_EQ(sent, 0u);
}

TEST(PipeSourceBackchannel, RecordsCombineIntoWhatTheProducerSees)
{
    auto rec = [](int size, int w, int h, int rate, int count) {
        mf_pipe_backchannel_data r{};
        r.size_given = size >= 0;
        r.width = uint16_t(w);
        r.height = uint16_t(h);
        r.rate_given = rate >= 0;
        r.rate = uint32_t(rate < 0 ? 0 : rate);
        r.count_given = count >= 0;
        r.count = uint16_t(count < 0 ? 0 : count);
        return r;
    };
    struct
    {
        std::vector<mf_pipe_backchannel_data> records;
        uint8_t size_given, rate_given, count_given;
        uint16_t w, h;
        uint32_t rate;
        uint16_t count;
    } cases[] = {
        {{rec(1, 640, 360, 50000, 1), rec(1, 320, 400, 80000, 2)}, 1, 1, 1, 640, 400, 80000, 3},
        {{rec(1, 0, 0, 30000, 1), rec(1, 0, 0, 30000, 1)}, 1, 1, 1, 0, 0, 64000, 2},
        {{rec(1, 10, 10, 100000, 4), rec(-1, 0, 0, -1, -1)}, 0, 0, 0, 10, 10, 100000, 0},
        {{}, 1, 1, 1, 0, 0, 64000, 0},
    };
    for (const auto& c : cases) {
        video_backchannel_data b;
        mf_pipe_source_combine(c.records.data(), int(c.records.size()), &b);
        EXPECT_EQ(b.display_size_given, c.size_given);
        EXPECT_EQ(b.bit_rate_given, c.rate_given);
        EXPECT_EQ(b.consumer_count_given, c.count_given);
        EXPECT_EQ(b.display_width, c.w);
        EXPECT_EQ(b.display_height, c.h);
        EXPECT_EQ(b.bit_rate, c.rate);
        EXPECT_EQ(b.number_of_consumers, c.count);
    }
}

} // namespace
