// Started instances on the simulated clock: handles, the "Register" status, keepalives and the
// general status, and the status and data entries. Tests that need a fresh process (instance
// slots, worker counts, the first seconds of an instance) run as child processes.
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_framework/mf_blob.h"
#include "media/video/include/video_codecs.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using namespace mftest;

namespace {

// A started instance's "Register" text with the given forced worker count (child process).
std::string register_text(int threads)
{
    mf_force_num_threads = threads;
    started_instance();
    return status_lines_starting(MF_STATUS_REGISTER, "Register")[0].text;
}

std::string lscpu_field(const char* name)
{
    std::string command = std::string("lscpu | sed -n 's/^") + name + ": *//p'";
    FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {0};
    if (pipe != nullptr) {
        if (fgets(line, sizeof line, pipe) == nullptr) {
            line[0] = 0;
        }
        pclose(pipe);
    }
    std::string value = line;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) {
        value.pop_back();
    }
    return value;
}

#define CHILD_CHECK(condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "failed: %s\n", #condition);                                           \
            _exit(1);                                                                              \
        }                                                                                          \
    } while (0)

} // namespace

TEST(MfInstanceDeathTest, HandlesSlotsAndRefusals)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            use_simulated_clock();
            mf_force_num_threads = 1;
            MemoryAllocator* allocator = zv_media_get_default_allocator();
            for (int i = 0; i < 9; i++) {
                mf_init(allocator, record_status, record_data, "mf test");
            }
            CHILD_CHECK(wait_until(
                [] { return status_lines_starting(MF_STATUS_REGISTER, "Register").size() == 8; }));
            auto fires = status_lines(MF_STATUS_FIRE);
            CHILD_CHECK(!fires.empty());
            CHILD_CHECK(fires[0].text == "mf_init failed: no free instance slot");
            CHILD_CHECK(fires[0].instance == 0 && fires[0].object == 0);
            CHILD_CHECK(mf_check_handle(0xBEEF0000) && mf_check_handle(0xBEEF0001));
            CHILD_CHECK(mf_get_handle(mf_get_global_context(0xBEEF0001)) == 0xBEEF0001);
            CHILD_CHECK(mf_get_handle(mf_get_global_context(0xBEEF0007)) == 0xBEEF0007);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_DEATH(
        {
            dup2(2, 1);
            mf_get_global_context(0x12345678ull);
        },
        "mf_handle_decompose: bad handle 0x0000000012345678");
}

TEST(MfInstanceDeathTest, RegisterCarriesWorkersCodecsAndTheProcessor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string text = register_text(2);
            CHILD_CHECK(text.find("Register\nNumberOfThreads 2\nMaxObjects 4096\n") == 0);
            CHILD_CHECK(text.find("\nAudioDecoders ") != std::string::npos);
            CHILD_CHECK(text.find("opus") != std::string::npos);
            // The video codec lists are the codec tables' own.
            char decoders[512];
            char encoders[512];
            decoders[video_decoder_get_supported_codecs(decoders, sizeof decoders)] = 0;
            encoders[video_encoder_get_supported_codecs(encoders, sizeof encoders)] = 0;
            CHILD_CHECK(std::string(decoders).find("h264 ") == 0);
            CHILD_CHECK(std::string(encoders).find("h264 ") == 0);
            CHILD_CHECK(text.find("\nVideoDecoders " + std::string(decoders) + "\nVideoEncoders " +
                                  encoders + "\nAudioDecoders ") != std::string::npos);
            CHILD_CHECK(text.find("\nMaxZvMediaControlLength 1150\nPipeType shared_mem\n") !=
                        std::string::npos);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    std::string cpus = lscpu_field("CPU(s)");
    EXPECT_EXIT(
        {
            std::string text = register_text(0);
            CHILD_CHECK(text.find("NumberOfThreads " + cpus + "\n") != std::string::npos);
            CHILD_CHECK(text.find("\nCpuThreads " + cpus + "\n") != std::string::npos);
            CHILD_CHECK(text.find("\nCpu ") != std::string::npos);
            CHILD_CHECK(text.find("\nCpuFeatures ") != std::string::npos);
            CHILD_CHECK(text.back() == '\n');
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MfInstanceDeathTest, KeepalivesGeneralStatusAndDiagnosticsOnSimulatedTime)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            mf_force_num_threads = 1;
            mf_global_context_t* mf = mf_get_global_context(started_instance());
            auto keepalives = [] {
                return status_lines_starting(MF_STATUS_REGISTER, "KeepAlive").size();
            };
            auto reports = [] { return status_lines_starting(MF_STATUS_INFO, "Report\n").size(); };
            wait_until([&] { return keepalives() >= 9; });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fprintf(stderr, "keepalives %zu\n", keepalives());
            CHILD_CHECK(keepalives() == 9);
            CHILD_CHECK(reports() == 2);
            run_instance_for(mf, 1000);
            CHILD_CHECK(wait_until([&] { return keepalives() == 10; }));
            media_diagnostic(42, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_LOW_CPU, 2, 500, 5000);
            run_instance_for(mf, 1000);
            CHILD_CHECK(wait_until([&] { return keepalives() == 11; }));
            CHILD_CHECK(reports() == 3);
            CHILD_CHECK(!status_lines_starting(MF_STATUS_REPORT, "MediaDiagnostics\n42 ").empty());
            std::string report = status_lines_starting(MF_STATUS_INFO, "Report\n")[2].text;
            CHILD_CHECK(report.find("\nThrottleLevel 0\n") != std::string::npos);
            CHILD_CHECK(report.find("\nThread 0\nMessagesProcessed ") != std::string::npos);
            CHILD_CHECK(keepalives() == 11);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MfInstanceDeathTest, GeneralStatusCountsTheBlobsInUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            mf_force_num_threads = 1;
            mf_global_context_t* mf = mf_get_global_context(started_instance());
            const uint8_t bytes[16] = {};
            for (uint64_t handle = 1; handle <= 3; handle++) {
                mf_blob_create(handle, bytes, sizeof bytes, BLOB_FORMAT_IMAGE_ARGB);
            }
            mf_blob_destroy(2);
            // One creation over the limit fails and is counted.
            blob_limit.store(2);
            mf_blob_create(4, bytes, sizeof bytes, BLOB_FORMAT_IMAGE_ARGB);
            auto reports = [] { return status_lines_starting(MF_STATUS_INFO, "Report\n"); };
            const size_t before = reports().size();
            run_instance_for(mf, 5000);
            CHILD_CHECK(wait_until([&] { return reports().size() > before; }));
            const std::string report = reports().back().text;
            fprintf(stderr, "%s", report.c_str());
            CHILD_CHECK(report.find("\nBlobsInUse 2\nMaxBlobsInUse 3\nBlobCreateFailCount 1\n") !=
                        std::string::npos);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MfStatus, TextsDataAndDebugLines)
{
    uint64_t handle = started_instance();
    mf_global_context_t* mf = mf_get_global_context(handle);
    clear_recording();

    std::string long_text(300, 'e');
    mf_errorf(mf, 5, "%s", long_text.c_str());
    auto errors = status_lines(MF_STATUS_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(std::string(255, 'e'), errors[0].text);

    clear_recording();
    const uint8_t bytes[4] = {0x80, 0, 0, 0};
    mf_data(handle, 0x1234, bytes, 4, true);
    // The instance's workers keep reporting on their own; only an error would be wrong here.
    EXPECT_TRUE(status_lines(MF_STATUS_ERROR).empty());
    mf_data(handle, 0x1234, bytes, 4, false);
    errors = status_lines(MF_STATUS_ERROR);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("Unknown Object handle 1234 was sent data.\n", errors[0].text);

    struct Case
    {
        std::string text;
        size_t traces;
        std::string last;
    } cases[] = {{"a\nb\nc\n", 4, ""}, {"a\nb", 2, "b"}, {"", 1, ""}};
    for (const Case& c : cases) {
        clear_recording();
        mf_dump_debug_lines(handle, "%s", c.text.c_str());
        auto traces = status_lines(MF_STATUS_TRACE);
        ASSERT_EQ(c.traces, traces.size()) << c.text;
        EXPECT_EQ(c.last, traces.back().text);
    }
    std::string many;
    for (int i = 0; i < 150; i++) {
        many += std::to_string(i % 10) + "\n";
    }
    clear_recording();
    mf_dump_debug_lines(handle, "%s", many.c_str());
    EXPECT_EQ(100u, status_lines(MF_STATUS_TRACE).size());
}

TEST(MfStatus, TenErrorsInASecondGiveOneLogLineThenTheCount)
{
    uint64_t handle = started_instance();
    mf_global_context_t* mf = mf_get_global_context(handle);
    char* log = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&log, &size);
    zv_media_log_set_printf(true, file);
    run_instance_for(mf, 1100);
    clear_recording();
    for (int i = 0; i < 10; i++) {
        mf_errorf(mf, 0, "burst %d", i);
    }
    run_instance_for(mf, 1100);
    mf_errorf(mf, 0, "after");
    zv_media_log_set_printf(true, nullptr);
    fclose(file);
    std::string text = log;
    free(log);
    EXPECT_EQ(10u + 1u, status_lines(MF_STATUS_ERROR).size());
    EXPECT_NE(std::string::npos, text.find("): burst 0"));
    EXPECT_EQ(std::string::npos, text.find("burst 1"));
    EXPECT_NE(std::string::npos, text.find("mf sad (10): after"));
}
