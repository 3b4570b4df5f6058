// The audio I/O object against a private sound server with two null sinks: the device
// enumeration and its re-enumeration after a device change, the volume, mute and level reports,
// the effects, and an object without any device.
#include "media/audio/audio_device/webrtc_io_wrapper.h"
#include "media/media_framework/kinds/mf_audio_io.h"
#include "media/media_framework/kinds/mf_video_io.h"
#include "media/video/camera/hotswap.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/pulse_daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace mftest;

namespace {

struct AudioIoView
{
    mf_global_context_t* instance;
    mf_object_t* owner;
    audio_io* node;
};

class AudioIoObject : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        mf_load_io();
        if (zvtest::haveProgram("pulseaudio") && zvtest::haveProgram("pactl")) {
            s_pulse = new zvtest::PulseDaemon();
            std::string why;
            if (!s_pulse->start(&why)) {
                ADD_FAILURE() << why;
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete s_pulse;
        s_pulse = nullptr;
    }
    void SetUp() override
    {
        if (s_pulse == nullptr) {
            GTEST_SKIP() << "the sound server is not installed";
        }
        m_mf = bare_instance();
        m_object = new mf_object_t();
        m_object->handle = ++s_handle;
        m_object->instance = m_mf;
        m_object->call_table = mf_audio_io_call_table;
        clear_recording();
        mf_audio_io_call_table.create(m_mf, m_object);
    }
    void TearDown() override
    {
        if (m_object != nullptr) {
            mf_audio_io_call_table.destroy(m_mf, m_object);
            delete m_object;
        }
    }
    audio_io* node() { return static_cast<AudioIoView*>(m_object->context)->node; }
    void send(const std::string& text)
    {
        mf_audio_io_call_table.process_message(m_mf, m_object, text.c_str(), unsigned(text.size()),
                                               nullptr);
    }
    // One periodic run every 50 ms of simulated time.
    void periodic(int times)
    {
        for (int i = 0; i < times; i++) {
            advance_ms(50);
            EXPECT_EQ(4500u, mf_audio_io_call_table.periodic_run(m_mf, m_object, 0));
        }
    }
    std::vector<std::string> reports(const char* head)
    {
        std::vector<std::string> out;
        for (const auto& l : status_lines_starting(MF_STATUS_REPORT, head)) {
            if (l.object == m_object->handle) {
                out.push_back(l.text);
            }
        }
        return out;
    }

    static zvtest::PulseDaemon* s_pulse;
    static uint64_t s_handle;
    mf_global_context_t* m_mf = nullptr;
    mf_object_t* m_object = nullptr;
};

zvtest::PulseDaemon* AudioIoObject::s_pulse = nullptr;
uint64_t AudioIoObject::s_handle = 0x9270;

} // namespace

TEST_F(AudioIoObject, DevicesAreReportedWithTheDefaultsMarked)
{
    send("enumerate_devices");
    auto list = reports("AudioIODeviceEnumeration");
    ASSERT_GE(list.size(), 4u); // two sinks and their monitors
    std::string all;
    for (const auto& r : list) {
        all += r;
    }
    EXPECT_NE(std::string::npos, all.find("Device 0/" + std::to_string(list.size()) + "\n"));
    EXPECT_NE(std::string::npos, all.find("Name ZvSinkA")) << all;
    EXPECT_NE(std::string::npos, all.find("Playback 1*\n")) << all;
    EXPECT_NE(std::string::npos, all.find("Capture 1*\n")) << all;
    EXPECT_NE(std::string::npos, all.find("Playback 1\n")) << all;
    // Any index names the capture output; playback inputs exist for the node's two.
    void* capture = mf_audio_io_call_table.audio_get_output(m_mf, m_object, 0);
    EXPECT_EQ(capture, mf_audio_io_call_table.audio_get_output(m_mf, m_object, 9));
    EXPECT_NE(nullptr, mf_audio_io_call_table.audio_get_input(m_mf, m_object, 1));
    EXPECT_EQ(nullptr, mf_audio_io_call_table.audio_get_input(m_mf, m_object, 2));
}

TEST_F(AudioIoObject, EffectsMuteLevelsAndUnchangedVolumeReports)
{
    send("effects\necho_cancellation yes");
    EXPECT_TRUE(node()->aec_on);
    EXPECT_FALSE(node()->ns_on);
    EXPECT_FALSE(node()->agc_on);
    send("capture_guid zv_a.monitor");
    // The device thread reads the volume and mute state once the microphone runs.
    auto read = [&](bool want_muted) {
        return wait_until(
            [&] {
                float volume = 0;
                bool muted = false;
                return audio_io_get_microphone_volume_and_mute(node(), &volume, &muted) &&
                       muted == want_muted;
            },
            8000);
    };
    ASSERT_TRUE(read(false));
    send("capture_device_control\nmuted yes\nreport_level yes");
    ASSERT_TRUE(read(true));
    periodic(16);
    ASSERT_EQ(1u, reports("AudioIOReport").size());
    EXPECT_NE(std::string::npos, reports("AudioIOReport")[0].find("MicMuted 1\n"));
    auto levels = reports("MicrophoneLevel");
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ("MicrophoneLevel\nCurrLevel -44.0\nPeakLevel -44.0\nFloorLevel -44.0\n",
              levels.back());
    // Nothing changes: the next report comes with the 64th run (3.2 s), not the 32nd or 48th.
    clear_recording();
    periodic(47);
    EXPECT_TRUE(reports("AudioIOReport").empty());
    periodic(1);
    EXPECT_EQ(1u, reports("AudioIOReport").size());
}

// Lets the clock run, without periodic runs of the object, until the device watcher has told
// its listeners of a change; once it has, the object's own listener has been told too.
bool wait_for_watcher(std::atomic<bool>* told)
{
    told->store(false);
    hotswap* listener = hotswap_notify_create(
        told, [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, false);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!told->load() && std::chrono::steady_clock::now() < deadline) {
        advance_ms(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Destroying takes the watcher's lock: its round of calls is over.
    hotswap_notify_destroy(listener);
    return told->load();
}

bool names(const std::vector<std::string>& list, const std::string& name)
{
    for (const auto& r : list) {
        if (r.find("Name " + name + "\n") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(AudioIoObject, ADeviceChangeIsEnumeratedHalfASecondAfterTheLastEnumeration)
{
    send("playback_guid zv_a");
    // The watcher's first pass counts as a change; let the object settle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reports("AudioIODeviceEnumeration").empty() &&
           std::chrono::steady_clock::now() < deadline) {
        periodic(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(reports("AudioIODeviceEnumeration").empty());
    periodic(60);
    std::atomic<bool> told{false};
    int status = 1;

    // Long after the last enumeration, the first periodic run after the change enumerates.
    std::string out = s_pulse->tool("pactl load-module module-null-sink sink_name=zv_c "
                                    "sink_properties=device.description=ZvSinkC",
                                    &status);
    ASSERT_EQ(0, status) << out;
    ASSERT_TRUE(wait_for_watcher(&told));
    clear_recording();
    periodic(1);
    EXPECT_TRUE(names(reports("AudioIODeviceEnumeration"), "ZvSinkC"));

    // A change seen right after an enumeration waits until more than 500 ms have passed.
    // Only this sink goes: by module name, every null sink would.
    std::string module = out.substr(0, out.find_first_not_of("0123456789"));
    ASSERT_FALSE(module.empty()) << out;
    out = s_pulse->tool("pactl unload-module " + module, &status);
    ASSERT_EQ(0, status) << out;
    ASSERT_TRUE(wait_for_watcher(&told));
    send("enumerate_devices");
    clear_recording();
    periodic(10);
    EXPECT_TRUE(reports("AudioIODeviceEnumeration").empty());
    periodic(1);
    auto list = reports("AudioIODeviceEnumeration");
    EXPECT_FALSE(list.empty());
    EXPECT_FALSE(names(list, "ZvSinkC"));
    EXPECT_TRUE(names(list, "ZvSinkA"));
    // The change is spent: no further enumeration follows.
    clear_recording();
    periodic(40);
    EXPECT_TRUE(reports("AudioIODeviceEnumeration").empty());
}

TEST_F(AudioIoObject, WithoutADeviceTheEmptyListComesEvery1600Ms)
{
    mf_audio_io_call_table.destroy(m_mf, m_object);
    std::string server = getenv("PULSE_SERVER") != nullptr ? getenv("PULSE_SERVER") : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/zv-no-sound-server", 1);
    mf_audio_io_call_table.create(m_mf, m_object);
    clear_recording();
    periodic(96);
    setenv("PULSE_SERVER", server.c_str(), 1);
    auto list = reports("AudioIODeviceEnumeration");
    ASSERT_EQ(3u, list.size());
    for (const auto& r : list) {
        EXPECT_EQ("AudioIODeviceEnumeration\nDevice 0/0\n", r);
    }
}
