// The remote layer in a local-only process: every control message goes through the pipe manager
// to the local instance without a socket.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_remote.h"
#include "media/video/video_connection/video_connection.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RemoteLocal : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zv_environment_initialise_multithreading(nullptr);
        mf_load();
        mf_force_num_threads = 2;
        mf_remote_init(MF_REMOTE_LOCAL, MemoryAllocatorProviderBasic::Create(16),
                       mftest::record_status, mftest::record_data, "local");
        ASSERT_TRUE(mftest::wait_until(
            [] { return !mftest::status_lines_starting(MF_STATUS_REGISTER, "Register").empty(); }));
        s_local = mftest::status_lines_starting(MF_STATUS_REGISTER, "Register")[0].instance;
        mf_remote_controlf(s_local, 0, "create pipe_sink\nhandle 8");
        mf_remote_controlf(s_local, 0, "create pipe_source\nhandle 9");
        mf_remote_controlf(s_local, 0, "create pipe_source\nhandle 10");
    }
    static size_t errorsContaining(const std::string& text)
    {
        size_t n = 0;
        for (const auto& line : mftest::status_lines(MF_STATUS_ERROR)) {
            n += line.text.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    // Read on the object's terms: only once it has handled every message posted to it (the
    // connect's rendezvous among them: until it has passed, the other party's worker may be
    // connecting its outputs) and while holding its run state. Called from here while a worker
    // connected, the kind's lookup made a second output of the index, which never connected.
    static bool connected(uint64_t sink, uint16_t output)
    {
        mf_global_context_t* mf = mf_get_global_context(s_local);
        mf_object_t* object = mf_lookup_object(s_local, sink);
        if (object == nullptr || object->status.load() != MF_OBJECT_NORMAL) {
            return false;
        }
        bool settled = false, linked = false;
        mftest::while_holding_run(mf, object, [&] {
            settled = object->message_read.load() == object->message_write.load();
            if (settled) {
                auto* out = static_cast<video_output*>(
                    object->call_table.video_get_output(mf, object, output));
                linked = out->connected_to != nullptr;
            }
        });
        return settled && linked;
    }
    // Both outputs of the sink as they stand once it has handled everything.
    static bool disconnected(uint64_t sink, uint16_t a, uint16_t b)
    {
        mf_global_context_t* mf = mf_get_global_context(s_local);
        mf_object_t* object = mf_lookup_object(s_local, sink);
        bool done = false;
        mftest::while_holding_run(mf, object, [&] {
            if (object->message_read.load() != object->message_write.load()) {
                return;
            }
            done = true;
            for (uint16_t index : {a, b}) {
                auto* out = static_cast<video_output*>(
                    object->call_table.video_get_output(mf, object, index));
                done = done && out->connected_to == nullptr;
            }
        });
        return done;
    }
    static uint64_t s_local;
};

uint64_t RemoteLocal::s_local = 0;

TEST_F(RemoteLocal, ControlTextReachesObjectsWithoutASocket)
{
    EXPECT_EQ(s_local, 0xBEEF0000ull);
    EXPECT_STREQ(mf_remote_token_file(), "");
    mf_remote_controlf(s_local, 8, "hello");
    EXPECT_TRUE(mftest::wait_until(
        [] { return errorsContaining("Unrecognised message hello to pipe_sink.") == 1; }));
}

TEST_F(RemoteLocal, ConnectTextsNameIndicesOnlyWhenGiven)
{
    mf_remote_connect(s_local, s_local, 8, 9);
    EXPECT_TRUE(mftest::wait_until([] { return connected(8, 0); }));
    mf_remote_connect(s_local, s_local, 8, uint8_t(3), 10, uint8_t(0));
    EXPECT_TRUE(mftest::wait_until([] { return connected(8, 3); }));
    mf_remote_disconnect(s_local, s_local, 8, uint8_t(3), 10, uint8_t(0));
    mf_remote_disconnect(s_local, s_local, 8, 9);
    EXPECT_TRUE(mftest::wait_until([] { return disconnected(8, 3, 0); }));
}

TEST_F(RemoteLocal, ControlTextIsCutOffAt511Characters)
{
    std::string longest(511 - 1, 'x'); // with the message name's first letter: 511
    mf_remote_controlf(s_local, 8, "y%s", longest.c_str());
    EXPECT_TRUE(
        mftest::wait_until([] { return errorsContaining("Unrecognised message yxxx") == 1; }));
    testing::internal::CaptureStdout();
    mf_remote_controlf(s_local, 8, "z%sx", longest.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mf_remote_controlf: message too long, not sent."), std::string::npos);
    mf_remote_controlf(s_local, 8, "after");
    EXPECT_TRUE(
        mftest::wait_until([] { return errorsContaining("Unrecognised message after") == 1; }));
    EXPECT_EQ(errorsContaining("Unrecognised message zxxx"), 0u);
}

TEST_F(RemoteLocal, TheThreeHandleFormRefusesAnObject)
{
    testing::internal::CaptureStdout();
    mf_remote_pair_controlf(s_local, s_local + 1, 5,
                            "connect\nproducer_handle 8\nconsumer_handle 9");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("names object 5, not sent"), std::string::npos) << out;
}

} // namespace
