// Pipes end to end: two framework instances in this process, a picture maker in A feeding
// picture takers in B through mf_remote_connect(A, B, ...), with checksumming on. The pipe
// source, the transport and the pipe sink are the real ones; maker and takers are small test
// kinds that make numbered pictures and record what arrives and what they ask for.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_object.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_pipe_manager.h"
#include "media/media_framework/mf_pipe_shared_mem.h"
#include "media/media_framework/mf_remote.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct MakerOutput
{
    uint16_t index;
    video_output out;
};

struct MakerContext
{
    std::mutex lock;
    std::vector<std::unique_ptr<MakerOutput>> outputs;
};

struct Arrival
{
    int width;
    int height;
    uint32_t checksum;
};

struct TakerContext
{
    video_input in;
    std::atomic<int> want_width{0};
    std::atomic<int> want_height{0};
    std::atomic<int> rate{-1}; // -1: not given
    std::atomic<int> count{-1};
    std::mutex lock;
    std::vector<Arrival> arrivals;
};

std::mutex g_registryLock;
std::map<uint64_t, TakerContext*> g_takers;
std::map<uint64_t, MakerContext*> g_makers;
std::atomic<uint32_t> g_lastMadeChecksum{0};
std::atomic<unsigned> g_pictureCount{0};

videosurface* makePicture(int w, int h, int n)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            s->y[y * s->stride_y + x] = uint8_t(x + 2 * y + n);
        }
    }
    for (int y = 0; y < h / 2; y++) {
        for (int x = 0; x < w / 2; x++) {
            s->u[y * s->stride_uv + x] = uint8_t(x * y + n);
            s->v[y * s->stride_uv + x] = uint8_t(255 - x - n);
        }
    }
    return s;
}

void makerCreate(mf_global_context_t*, mf_object_t* object)
{
    auto* m = new MakerContext;
    object->context = m;
    std::lock_guard<std::mutex> hold(g_registryLock);
    g_makers[object->handle] = m;
}

void* makerGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    auto* m = static_cast<MakerContext*>(object->context);
    std::lock_guard<std::mutex> hold(m->lock);
    for (auto& o : m->outputs) {
        if (o->index == index) {
            return &o->out;
        }
    }
    m->outputs.emplace_back(new MakerOutput);
    m->outputs.back()->index = index;
    video_output_init(&m->outputs.back()->out);
    return &m->outputs.back()->out;
}

// "make\nWIDTH HEIGHT COUNT" pushes COUNT pictures to every connected output.
void makerMessage(mf_global_context_t*, mf_object_t* object, const char* text, unsigned length,
                  mf_data_block_t*)
{
    std::string t(text, length);
    int w = 0, h = 0, count = 0;
    if (sscanf(t.c_str(), "make\n%d %d %d", &w, &h, &count) != 3) {
        return; // output_pane and the like
    }
    auto* m = static_cast<MakerContext*>(object->context);
    static int serial = 0;
    for (int i = 0; i < count; i++) {
        videosurface* s = makePicture(w, h, ++serial);
        g_lastMadeChecksum.store(videosurface_checksum_full(s, true));
        {
            std::lock_guard<std::mutex> hold(m->lock);
            for (auto& o : m->outputs) {
                if (o->out.connected_to != nullptr) {
                    o->out.push(o->out.consumer_context, s);
                }
            }
        }
        videosurface_destroy(s);
        g_pictureCount.fetch_add(1);
    }
}

int takerPush(void* context, videosurface* s)
{
    auto* t = static_cast<TakerContext*>(context);
    // A scaled picture comes before its planes are written.
    videosurface_sync(s, VIDEOSURFACE_SYNC_LUMA | VIDEOSURFACE_SYNC_CHROMA);
    std::lock_guard<std::mutex> hold(t->lock);
    t->arrivals.push_back({s->width, s->height, videosurface_checksum_full(s, true)});
    return 0;
}

void takerBackchannel(void* context, video_backchannel_data* b)
{
    auto* t = static_cast<TakerContext*>(context);
    memset(b, 0, sizeof *b);
    if (t->want_width.load() != 0) {
        b->display_size_given = 1;
        b->display_width = uint16_t(t->want_width.load());
        b->display_height = uint16_t(t->want_height.load());
    }
    if (t->rate.load() >= 0) {
        b->bit_rate_given = 1;
        b->bit_rate = uint32_t(t->rate.load());
    }
    if (t->count.load() >= 0) {
        b->consumer_count_given = 1;
        b->number_of_consumers = uint16_t(t->count.load());
    }
}

void takerCreate(mf_global_context_t*, mf_object_t* object)
{
    auto* t = new TakerContext;
    video_input_init(&t->in);
    t->in.consumer_context = t;
    t->in.push = takerPush;
    t->in.backchannel = takerBackchannel;
    object->context = t;
    std::lock_guard<std::mutex> hold(g_registryLock);
    g_takers[object->handle] = t;
}

void* takerGetInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &static_cast<TakerContext*>(object->context)->in;
}

const mf_object_call_table_t maker_kind = {"test_picture_maker",
                                           5,
                                           0,
                                           3000,
                                           makerMessage,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           makerCreate,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           makerGetOutput,
                                           nullptr,
                                           1};
const mf_object_call_table_t taker_kind = {"test_picture_taker",
                                           5,
                                           0,
                                           3000,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           takerCreate,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           takerGetInput,
                                           1};

TakerContext* taker(uint64_t handle)
{
    TakerContext* t = nullptr;
    mftest::wait_until([&] {
        std::lock_guard<std::mutex> hold(g_registryLock);
        t = g_takers.count(handle) ? g_takers[handle] : nullptr;
        return t != nullptr;
    });
    return t;
}

// What the producer's pipe-source output answers now.
video_backchannel_data producerSees(uint64_t maker)
{
    video_backchannel_data b{};
    MakerContext* m;
    {
        std::lock_guard<std::mutex> hold(g_registryLock);
        m = g_makers[maker];
    }
    std::lock_guard<std::mutex> hold(m->lock);
    for (auto& o : m->outputs) {
        if (o->out.connected_to != nullptr && o->out.backchannel != nullptr) {
            o->out.backchannel(o->out.consumer_context, &b);
        }
    }
    return b;
}

// Makes one picture at a time, each once the last was made and 20 ms later, until the
// condition holds (at most two minutes). Asking at a fixed pace instead leaves a loaded machine
// with a backlog of pictures still to make after the condition held: the last one made would
// keep changing long after.
bool makeUntil(uint64_t instance, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        const unsigned made = g_pictureCount.load();
        mf_remote_controlf(instance, 1, "make\n1280 720 1");
        if (!mftest::wait_until([&] { return g_pictureCount.load() > made; })) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class PipesEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zv_environment_initialise_multithreading(nullptr);
        mf_register_object(&maker_kind);
        mf_register_object(&taker_kind);
        mf_load();
        mf_force_num_threads = 2;
        for (int i = 0; i < 2; i++) {
            mf_init(MemoryAllocatorProviderBasic::Create(16), mftest::record_status,
                    mftest::record_data, "pipe test");
        }
        ASSERT_TRUE(mftest::wait_until([] {
            return mftest::status_lines_starting(MF_STATUS_REGISTER, "Register").size() == 2;
        }));
        s_a = mftest::status_lines_starting(MF_STATUS_REGISTER, "Register")[0].instance;
        s_b = mftest::status_lines_starting(MF_STATUS_REGISTER, "Register")[1].instance;
        if (s_a > s_b) {
            std::swap(s_a, s_b);
        }
        mf_pipe_manager_register_host(s_a, nullptr);
        mf_pipe_manager_register_host(s_b, nullptr);
        mf_pipe_enable_checksumming(true);
    }
    static uint64_t s_a;
    static uint64_t s_b;
};

uint64_t PipesEndToEnd::s_a = 0;
uint64_t PipesEndToEnd::s_b = 0;

TEST_F(PipesEndToEnd, PicturesCrossInstancesScaledToEachWishAndTheWishesComeBack)
{
    const uint64_t A = s_a, B = s_b;
    EXPECT_EQ(A, 0xBEEF0000ull);
    mf_remote_controlf(A, 0, "create test_picture_maker\nhandle 1");
    mf_remote_controlf(B, 0, "create test_picture_taker\nhandle 2");
    mf_remote_controlf(B, 0, "create test_picture_taker\nhandle 3");
    TakerContext* small = taker(2);
    TakerContext* medium = taker(3);
    small->want_width = 320;
    small->want_height = 180;
    small->rate = 50000;
    small->count = 1;
    medium->want_width = 321;
    medium->want_height = 180;
    medium->rate = 80000;
    medium->count = 2;
    mf_remote_connect(A, B, 1, uint8_t(0), 2, uint8_t(0));
    mf_remote_connect(A, B, 1, uint8_t(1), 3, uint8_t(0));
    mf_pipe_manager_stats stats;
    mf_pipe_manager_get_stats(&stats, nullptr);
    EXPECT_EQ(stats.pipe_source_objects, 1u);
    EXPECT_EQ(stats.pipe_sink_objects, 1u);

    auto arrived = [](TakerContext* t) {
        std::lock_guard<std::mutex> hold(t->lock);
        return t->arrivals.size();
    };
    // Pictures go until both takers have some (the pipe objects are made asynchronously).
    ASSERT_TRUE(makeUntil(A, [&] { return arrived(small) >= 3 && arrived(medium) >= 3; }));
    {
        std::lock_guard<std::mutex> hold(small->lock);
        EXPECT_EQ(small->arrivals.back().width, 320);
        EXPECT_EQ(small->arrivals.back().height, 180);
    }
    {
        std::lock_guard<std::mutex> hold(medium->lock);
        EXPECT_EQ(medium->arrivals.back().width, 640);
        EXPECT_EQ(medium->arrivals.back().height, 360);
    }
    // The two wishes combined: the larger size and rate, the sum of the counts.
    ASSERT_TRUE(mftest::wait_until([&] {
        video_backchannel_data b = producerSees(1);
        return b.bit_rate == 80000 && b.number_of_consumers == 3;
    }));
    video_backchannel_data b = producerSees(1);
    EXPECT_TRUE(b.display_size_given);
    EXPECT_EQ(b.display_width, 321);
    EXPECT_EQ(b.display_height, 180);
    EXPECT_TRUE(b.consumer_count_given);

    // Rates below 64000 are raised; a consumer without a count makes the count unknown.
    small->rate = 30000;
    medium->rate = 30000;
    medium->count = -1;
    ASSERT_TRUE(makeUntil(A, [&] {
        video_backchannel_data now = producerSees(1);
        return now.bit_rate == 64000 && !now.consumer_count_given;
    }));
    EXPECT_EQ(producerSees(1).number_of_consumers, 0);

    // Without a size wish the picture arrives unscaled and equal to what was made (the sink
    // checks each checksum and prints a mismatch).
    small->want_width = 0;
    size_t before = arrived(small);
    testing::internal::CaptureStdout();
    bool unscaled = makeUntil(A, [&] {
        std::lock_guard<std::mutex> hold(small->lock);
        return small->arrivals.size() > before + 2 && small->arrivals.back().width == 1280;
    });
    bool equal = mftest::wait_until([&] {
        std::lock_guard<std::mutex> hold(small->lock);
        return small->arrivals.back().checksum == g_lastMadeChecksum.load();
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(unscaled);
    EXPECT_TRUE(equal);
    EXPECT_EQ(out.find("bad checksum"), std::string::npos) << out;
    EXPECT_EQ(out.find("bad hash"), std::string::npos) << out;

    // The last consumer gone: the pipe objects go too.
    mf_remote_disconnect(A, B, 1, uint8_t(0), 2, uint8_t(0));
    mf_remote_disconnect(A, B, 1, uint8_t(1), 3, uint8_t(0));
    mf_pipe_manager_get_stats(&stats, nullptr);
    EXPECT_EQ(stats.pipe_source_objects, 0u);
    EXPECT_EQ(stats.pipe_sink_objects, 0u);
    EXPECT_EQ(mf_pipe_manager_get_total_errors(&stats), 0u);
}

TEST_F(PipesEndToEnd, AVideoFileFeedsAConsumerInTheOtherInstance)
{
    const uint64_t A = s_a, B = s_b;
    zvtest::TempDir dir;
    {
        std::ofstream clip(dir.file("clip_1280x720_30.yuv"), std::ios::binary);
        for (int i = 0; i < 2; i++) {
            std::vector<char> frame(size_t(1280) * 720 * 3 / 2, char(128));
            memset(frame.data(), 40 + 20 * i, size_t(1280) * 720);
            clip.write(frame.data(), std::streamsize(frame.size()));
        }
    }
    media_set_debug_file_path((dir.path() + "/").c_str());
    mf_remote_controlf(A, 0, "create video_file\nhandle 11");
    mf_remote_controlf(A, 11, "input clip_1280x720_30.yuv");
    mf_remote_controlf(B, 0, "create test_picture_taker\nhandle 12");
    TakerContext* t = taker(12);
    t->want_width = 320;
    t->want_height = 180;
    testing::internal::CaptureStdout();
    mf_remote_connect(A, B, 11, 12);
    auto arrivals = [&] {
        std::lock_guard<std::mutex> hold(t->lock);
        return t->arrivals;
    };
    bool arrived = mftest::wait_until([&] { return arrivals().size() >= 3; });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(out.find("bad checksum"), std::string::npos) << out;
    for (const Arrival& a : arrivals()) {
        EXPECT_EQ(a.width, 320);
        EXPECT_EQ(a.height, 180);
    }
    mf_remote_disconnect(A, B, 11, 12);
    mf_pipe_manager_stats stats;
    mf_pipe_manager_get_stats(&stats, nullptr);
    EXPECT_EQ(stats.pipe_source_objects, 0u);
    EXPECT_EQ(mf_pipe_manager_get_total_errors(&stats), 0u);
}

} // namespace
