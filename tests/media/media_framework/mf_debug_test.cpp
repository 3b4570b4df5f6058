// Debug commands through mf_debug on a started instance, the crash variants in child
// processes, and snapshots decoded by djpeg.
#include "media/audio/mixer/mixer.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_debug.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/include/snapshot_data.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace mftest;

namespace {

std::mutex g_printLock;
std::vector<std::string> g_printed;

void capture(uint64_t, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(g_printLock);
    g_printed.push_back(text);
}

// The lines a command printed after its "command" line.
std::vector<std::string> run(const std::string& command)
{
    uint64_t handle = started_instance();
    mf_register_debug_commands();
    {
        std::lock_guard<std::mutex> hold(g_printLock);
        g_printed.clear();
    }
    mf_debug(handle, command.c_str(), capture);
    std::lock_guard<std::mutex> hold(g_printLock);
    EXPECT_FALSE(g_printed.empty());
    EXPECT_EQ("mf_debug: command '" + command + "'\n", g_printed.front());
    return std::vector<std::string>(g_printed.begin() + 1, g_printed.end());
}

std::vector<std::string> invalid(const std::string& command)
{
    return {"mf_debug: invalid command '" + command + "'\n"};
}

} // namespace

TEST(MfDebugCommands, HelpTexts)
{
    auto out = run("help");
    ASSERT_EQ(1u, out.size());
    const std::string& help = out[0];
    EXPECT_EQ(1023u, help.size());
    EXPECT_EQ(0u, help.find("---------------------------------\n          mf debug help\n"
                            "---------------------------------\nusage: mf debug <command>\n"));
    EXPECT_NE(std::string::npos, help.find("  keepalives: check or set sequential keepalive "
                                           "failures before exit\n"));
    EXPECT_NE(std::string::npos,
              help.find("  passthrough_enable: enable/disable passthrough\n  show_decoder"));
    EXPECT_EQ(std::string::npos, help.find("show_decoder_errors: enable/disable show decoder "
                                           "errors\n"));
    EXPECT_EQ(std::string::npos, help.find("use mf debug"));

    out = run("help crash");
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(0u, out[0].find("---------------------------------\n  mf debug help on command "
                              "crash\n---------------------------------\n  crash: force a cpu "
                              "crash\n    crash or crash assert"));
    EXPECT_EQ(invalid("help nonesuch"), run("help nonesuch"));
    EXPECT_EQ(invalid("nonesuch 1"), run("nonesuch 1"));
    EXPECT_EQ(std::vector<std::string>{"mf_debug with no arguments\n"}, [] {
        g_printed.clear();
        mf_debug(started_instance(), "", capture);
        return g_printed;
    }());
}

TEST(MfDebugCommands, SwitchesAndSettings)
{
    debug_tx_fec_enabled = true;
    EXPECT_EQ(std::vector<std::string>{"value set to: off\n"}, run("\"fec off\""));
    EXPECT_FALSE(debug_tx_fec_enabled);
    debug_tx_fec_enabled = true;
    run("\"fec off\"\n");
    EXPECT_FALSE(debug_tx_fec_enabled);
    EXPECT_EQ(std::vector<std::string>{"value set to: off\n"}, run("fec"));
    run("fec yes");
    EXPECT_TRUE(debug_tx_fec_enabled);
    run("fec no");
    EXPECT_FALSE(debug_tx_fec_enabled);
    run("fec on");
    EXPECT_TRUE(debug_tx_fec_enabled);
    run("mixer_subtract_self off");
    EXPECT_EQ(0, mixer_subtract_self);
    run("mixer_subtract_self on");
    EXPECT_EQ(1, mixer_subtract_self);

    mixer_min_mix = 4;
    mixer_max_mix = 8;
    auto out = run("audio max_mix 2");
    EXPECT_EQ(2, mixer_min_mix);
    EXPECT_EQ(2, mixer_max_mix);
    EXPECT_EQ(std::vector<std::string>{"min_mix=2 max_mix=2\n"}, out);
    run("audio min_mix 40");
    EXPECT_EQ(16, mixer_min_mix);
    EXPECT_EQ(16, mixer_max_mix);
    mixer_min_mix = 4;
    mixer_max_mix = 8;
    EXPECT_EQ(invalid("audio write_wav ../x.wav"), run("audio write_wav ../x.wav"));
    EXPECT_EQ(invalid("audio"), run("audio"));

    EXPECT_EQ(invalid("blob_limit"), run("blob_limit"));
    EXPECT_EQ(std::vector<std::string>{"setting blob limit to 100\n"}, run("blob_limit 100"));
    EXPECT_EQ(100u, blob_limit.load());
    blob_limit = MAX_BLOB;

    run("min_qp 3");
    EXPECT_EQ(3, h264_intra_min_qp_offset);
    EXPECT_EQ(3, h264_inter_min_qp_offset);
    run("min_qp 0 0");
    EXPECT_EQ(invalid("keepalives x"), run("keepalives x"));
    EXPECT_EQ(invalid("throttle fast"), run("throttle fast"));
}

TEST(MfDebugCommands, ThrottleReachesEveryObject)
{
    uint64_t handle = started_instance();
    mf_global_context_t* mf = mf_get_global_context(handle);
    register_test_kinds();
    std::string create = "create counter\nhandle 31337";
    mf_control_internal(handle, 0, create.data(), unsigned(create.size()), nullptr, 0);
    EXPECT_EQ(std::vector<std::string>{"setting mf to fixed throttle level 3\n"},
              run("throttle fixed 3"));
    mf_object_t* object = nullptr;
    EXPECT_TRUE(wait_until([&] {
        run_instance_for(mf, 20);
        object = mf_find_object(mf, 31337);
        return object != nullptr && object->current_throttle_level == 3;
    }));
    EXPECT_EQ(std::vector<std::string>{"setting mf to auto throttle\n"}, run("throttle auto"));
    EXPECT_TRUE(mf_auto_throttle.load());
}

TEST(MfDebugCommands, NetworkEmulators)
{
    uint64_t handle = started_instance();
    if (mf_get_rx_ne(handle) == nullptr) {
        EXPECT_EQ((std::vector<std::string>{"rxne: error, not enabled\n",
                                            "mf_debug: invalid command 'rxne delay 10'\n"}),
                  run("rxne delay 10"));
    }
    EXPECT_EQ(std::vector<std::string>{"rxne: enabling\n"}, run("rxne enable 1a2B3c4d"));
    simple_network_emulator* rx = mf_get_rx_ne(handle);
    ASSERT_NE(nullptr, rx);
    EXPECT_TRUE(rx->enabled);
    EXPECT_TRUE(rx->ssrc_restricted);
    EXPECT_EQ(0x1a2b3c4du, rx->ssrc);
    EXPECT_TRUE(run("rxne delay 10").empty());
    EXPECT_EQ(10, rx->delay);
    EXPECT_EQ(std::vector<std::string>{"rxne: disabling\n"}, run("rxne disable"));
    EXPECT_FALSE(rx->enabled);
    EXPECT_EQ(std::vector<std::string>{"txne: enabling\n"}, run("txne enable"));
    ASSERT_NE(nullptr, mf_get_tx_ne(handle));
    EXPECT_FALSE(mf_get_tx_ne(handle)->ssrc_restricted);
    EXPECT_EQ(std::vector<std::string>{"txne: disabling\n"}, run("txne disable"));
}

const char kCrashCommandVariable[] = "ZV_TEST_MF_DEBUG_CRASH_COMMAND";

// Not run on its own: the next test starts the program again on it with a crash command in its
// environment. A new process rather than a fork of a running instance: a fork can copy a lock
// (the sanitizer allocator's) that one of the instance's threads held, and the child hangs.
TEST(MfDebugCommands, DISABLED_RunsTheCrashCommandOfItsEnvironment)
{
    const char* command = getenv(kCrashCommandVariable);
    ASSERT_NE(nullptr, command);
    uint64_t handle = started_instance();
    mf_register_debug_commands();
    mf_debug_crash_commands_enabled = true;
    mf_debug(handle, command, capture);
}

TEST(MfDebugCommands, CrashVariantsOnlyWhenEnabled)
{
    mf_debug_crash_commands_enabled = false;
    EXPECT_EQ(invalid("crash segfault"), run("crash segfault"));
    EXPECT_EQ(invalid("crash"), run("crash"));
    struct Case
    {
        const char* command;
        int signal; // 0: exit status 1
    } cases[] = {
        {"crash", SIGABRT},          {"crash assert", SIGABRT},         {"crash assertf", SIGABRT},
        {"crash segfault", SIGSEGV}, {"crash use_after_free", SIGABRT}, {"crash exit", 0},
        {"crash _exit", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        int status = zvtest::runTestInNewProcess(
            "MfDebugCommands.DISABLED_RunsTheCrashCommandOfItsEnvironment",
            {std::string(kCrashCommandVariable) + "=" + c.command});
        if (c.signal != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(c.signal, WTERMSIG(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(1, WEXITSTATUS(status));
        }
    }
    mf_debug_crash_commands_enabled = true;
    EXPECT_EQ(
        (std::vector<std::string>{"mf debug: spinning for 5 ms\n", "mf debug: spin finished\n"}),
        run("crash spin 5"));
    EXPECT_EQ(invalid("crash melt"), run("crash melt"));
    mf_debug_crash_commands_enabled = false;
}

TEST(MfSnapshot, JpegOfThePictureAtItsSizeOrScaled)
{
    uint64_t handle = started_instance();
    mf_global_context_t* mf = mf_get_global_context(handle);
    videosurface* picture = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 48, 0);
    ASSERT_NE(nullptr, picture);
    for (int y = 0; y < 48; y++) {
        for (int x = 0; x < 64; x++) {
            picture->y[y * picture->stride_y + x] = uint8_t(40 + 2 * x + y);
        }
    }
    for (int y = 0; y < 24; y++) {
        memset(picture->u + y * picture->stride_uv, 128, 32);
        memset(picture->v + y * picture->stride_uv, 128, 32);
    }
    snapshot_data request = {mf, 55, 0, 0, 90, 1, 0, 1, mf_do_snapshot};
    zvtest::TempDir dir;
    auto snapshot = [&](unsigned width, unsigned height, videosurface* source) {
        clear_recording();
        request.width = width;
        request.height = height;
        request.pending = 1;
        request.do_snapshot(&request, source);
        std::lock_guard<std::mutex> hold(recording().lock);
        EXPECT_EQ(1u, recording().data.size());
        EXPECT_EQ("Snapshot", recording().data.at(0).channel);
        EXPECT_EQ(55u, recording().data.at(0).object);
        return recording().data.at(0).bytes;
    };
    auto decode = [&](const std::vector<uint8_t>& jpeg, int* width, int* height) {
        std::ofstream(dir.file("s.jpg"), std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        int status = 0;
        zvtest::runPeer("djpeg -grayscale -pnm -outfile " + dir.file("s.pgm") + " " +
                            dir.file("s.jpg"),
                        &status);
        EXPECT_EQ(0, status);
        std::string pgm = zvtest::readFile(dir.file("s.pgm"));
        int maxval = 0;
        int consumed = 0;
        sscanf(pgm.c_str(), "P5 %d %d %d%n", width, height, &maxval, &consumed);
        return pgm.substr(size_t(consumed) + 1);
    };

    std::vector<uint8_t> jpeg = snapshot(0, 0, picture);
    EXPECT_EQ(0, request.pending);
    int width = 0;
    int height = 0;
    std::string luma = decode(jpeg, &width, &height);
    ASSERT_EQ(64, width);
    ASSERT_EQ(48, height);
    ASSERT_EQ(size_t(64 * 48), luma.size());
    double error = 0;
    for (int y = 0; y < 48; y++) {
        for (int x = 0; x < 64; x++) {
            double d = double(uint8_t(luma[size_t(y * 64 + x)])) -
                       double(picture->y[y * picture->stride_y + x]);
            error += d * d;
        }
    }
    double psnr = 10 * std::log10(255.0 * 255.0 / (error / (64 * 48) + 1e-9));
    EXPECT_GT(psnr, 35.0); // quality 90 on a smooth ramp

    decode(snapshot(32, 24, picture), &width, &height);
    EXPECT_EQ(32, width);
    EXPECT_EQ(24, height);
    EXPECT_TRUE(snapshot(0, 0, nullptr).empty()); // a replaced request: an empty snapshot
    videosurface_destroy(picture);
}
