// The video sources with the synthetic test-pattern camera, through the real video_io and
// bitmapifier objects: the camera list and its automatic choice, the self view's pictures and
// colour bars, muting around the self view, the CPU presets, the screen grab's cursor switch
// from the configuration file, and cameras of one name in a made-up report.
// test-labels: threads
#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/client_core_media_video.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_environment/zv_mutex.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/client_core/media/media_devices_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mediadevicetest;

namespace {

zvtest::TempDir* g_dir = nullptr;

// Replaced whole (a rename): the camera layer reads the file at any time and must never see it
// half written, or the test-pattern camera would leave the list.
void writeConfig(const std::string& extra)
{
    g_dir->write("Vioconfig.new", "test_pattern_camera = yes\n" + extra);
    std::rename(g_dir->file("Vioconfig.new").c_str(), g_dir->file("Vioconfig.txt").c_str());
}

class VideoNotices : public VideoDeviceEventHandler, public VideoEventHandler
{
public:
    void newVideoSource(unsigned h) override { add("new " + std::to_string(h)); }
    void videoSourceRemoved(unsigned h) override { add("removed " + std::to_string(h)); }
    void videoSourceChosen(unsigned h) override { add("chosen " + std::to_string(h)); }
    void videoMuteChange(bool muted) override { add(muted ? "muted" : "unmuted"); }
    void add(const std::string& n)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_notices.push_back(n);
    }
    std::vector<std::string> notices()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_notices;
    }
    std::mutex m_lock;
    std::vector<std::string> m_notices;
};

class StringWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override { m_text.append(text, length); }
    std::string m_text;
};

Lister listCameras()
{
    Lister lister;
    enumerateVideoSources(&lister);
    return lister;
}

class VideoSources : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_dir = new zvtest::TempDir;
        media_set_debug_file_path((g_dir->path() + "/").c_str());
        media_set_company_name("Vio");
        writeConfig("");
        // No sound server: the audio side reports no devices.
        setenv("PULSE_SERVER", ("unix:" + g_dir->file("no-sound-server")).c_str(), 1);
        startMedia();
    }
    void SetUp() override
    {
        ASSERT_TRUE(waitFor([] { return listCameras().find("Test pattern camera") != nullptr; }));
    }
    uint64_t cameraObject() { return cameraSource()->m_source; }
};

} // namespace

TEST_F(VideoSources, TheTestPatternCameraIsListedAndChosen)
{
    ASSERT_TRUE(waitFor([] { return listCameras().find("Test pattern camera")->m_chosen; }));
    EXPECT_EQ(enumerateVideoSources(nullptr), 1u);
    const Listed camera = *listCameras().find("Test pattern camera");
    EXPECT_FALSE(camera.m_guid.empty());
    // Without a sound server only the default device is there.
    EXPECT_EQ(enumerateAudioSources(nullptr), 1u);
    StringWriter debug;
    // The audio side chooses the default device once the (empty) device list has come.
    EXPECT_TRUE(waitFor([&] {
        debug.m_text.clear();
        writeDebug(&debug);
        return debug.m_text.find("Audio capture device: default\n") != std::string::npos;
    })) << debug.m_text;
    EXPECT_NE(
        debug.m_text.find("Camera source\n  Started: no\n  Muted: no\n  Self view users: 0\n"),
        std::string::npos)
        << debug.m_text;
}

TEST_F(VideoSources, TheSelfViewShowsTheColourBars)
{
    CommandRecorder commands;
    std::string deviceName = listCameras().find("Test pattern camera")->m_guid;
    setSelfViewBitmapifierFormat(BITMAPIFIER_FORMAT_RGB32);
    incrementSelfViewCount();
    EXPECT_EQ(commands.texts(cameraObject()).back(), "input " + deviceName + "\nmuted no\n");

    // 75 % bars, white to black from the left, over the top three quarters. The framework's
    // conversion lands up to 4 levels off the exact values (black comes out 2,0,3).
    const int width = 320, height = 240;
    const int expected[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    std::string seen;
    auto barsRight = [&] {
        videosurface* s = getSelfViewVideoSurface(0, width, height);
        if (s == nullptr)
            return false;
        bool ok = s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB32 && s->rgb32 != nullptr;
        seen.clear();
        for (int bar = 0; s->rgb32 && bar < 8; ++bar) {
            int x = (2 * bar + 1) * s->width / 16, y = s->height / 3;
            uint32_t p = s->rgb32[y * s->stride_rgb + x];
            int rgb[3] = {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
            seen += std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," +
                    std::to_string(rgb[2]) + " ";
            for (int c = 0; c < 3; ++c)
                ok = ok && std::abs(rgb[c] - expected[bar][c]) <= 4;
        }
        videosurface_destroy(s);
        return ok;
    };
    EXPECT_TRUE(waitFor(barsRight)) << seen;
    decrementSelfViewCount();
    EXPECT_EQ(commands.texts(cameraObject()).back(), "input_off\n");
}

TEST_F(VideoSources, MutingKeepsTheCameraRunningForTheSelfView)
{
    VideoNotices notices;
    setVideoEventHandler(&notices);
    CommandRecorder commands;
    CameraSource* camera = cameraSource();
    // A transmit stream's encoder stands in as the camera's user.
    uint64_t user = createMfObject(getLocalHandle(), "video_bitmapifier");
    incrementSelfViewCount();
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        EXPECT_TRUE(camera->addUser(user));
    }
    commands.clear();
    muteVideo(true);
    EXPECT_TRUE(videoMuted());
    EXPECT_EQ(commands.texts(cameraObject()).back(), "input_control\nmuted no\n");
    decrementSelfViewCount();
    EXPECT_EQ(commands.texts(cameraObject()).back(), "input_control\nmuted yes\n");
    muteVideo(false);
    EXPECT_EQ(commands.texts(cameraObject()).back(), "input_control\nmuted no\n");
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        EXPECT_TRUE(camera->removeUser(user));
    }
    EXPECT_EQ(commands.texts(cameraObject()).back(), "input_off\n");
    EXPECT_EQ(notices.notices(), (std::vector<std::string>{"muted", "unmuted"}));
    setVideoEventHandler(nullptr);
    destroyMfObject(getLocalHandle(), user);
}

TEST_F(VideoSources, CpuPresetsAndTheCursorSwitch)
{
    CommandRecorder commands;
    struct CpuRow
    {
        int m_usage;
        const char* m_camera; // "" sends nothing
        const char* m_grab;
    } cpuRows[] = {
        {0, "camera_resolution_control\ncpu_tradeoff low_cpu\nmax_width 1280\nmax_height 720",
         "grab_control\ncpu_tradeoff low_cpu\n"},
        {1, "camera_resolution_control\ncpu_tradeoff balanced\nmax_width 1280\nmax_height 720",
         "grab_control\ncpu_tradeoff balanced\n"},
        {2, "camera_resolution_control\ncpu_tradeoff high_cpu\nmax_width 1920\nmax_height 1080",
         "grab_control\ncpu_tradeoff high_cpu\n"},
        {7, "", ""},
    };
    for (const CpuRow& row : cpuRows) {
        SCOPED_TRACE(row.m_usage);
        commands.clear();
        setCpuUsage(CPU_USAGE(row.m_usage));
        std::vector<std::string> expected;
        if (row.m_camera[0])
            expected = {row.m_camera, row.m_grab};
        EXPECT_EQ(commands.texts(), expected);
    }

    struct CursorRow
    {
        const char* m_line; // "" for no line
        uint8_t m_cursor;
    } cursorRows[] = {{"grab_cursor = yes\n", 1},
                      {"grab_cursor = false\n", 0},
                      {"grab_cursor = maybe\n", 1},
                      {"", 1}};
    for (const CursorRow& row : cursorRows) {
        SCOPED_TRACE(row.m_line);
        writeConfig(row.m_line);
        ScreenScraperConfiguration configuration{true, 0x1122334455667788ull, false, 0};
        commands.clear();
        configureScreenScraper(&configuration);
        EXPECT_TRUE(commands.texts().empty()); // takes effect at the next start
        screenGrabSource()->start();
        screenGrabSource()->stop();
        std::vector<SentCommand> sent = commands.all();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].m_text, "input\n");
        ASSERT_EQ(sent[0].m_data.size(), 16u);
        EXPECT_EQ(sent[0].m_data[0], 1);
        EXPECT_EQ(sent[0].m_data[1], 0);
        EXPECT_EQ(sent[0].m_data[2], 0);
        EXPECT_EQ(sent[0].m_data[3], row.m_cursor);
        uint64_t window;
        memcpy(&window, sent[0].m_data.data() + 8, 8);
        EXPECT_EQ(window, 0x1122334455667788ull);
        EXPECT_EQ(sent[1].m_text, "input_off");
    }
    writeConfig("");
}

// The microphone's mute and volume, from the user and from the audio_io object's reports (no
// sound server here, so the object itself reports neither).
TEST_F(VideoSources, MicrophoneMuteAndVolumeReachEveryReceiver)
{
    class Receiver : public AudioEventHandler, public AudioLevelHandler
    {
    public:
        void audioMuteChange(bool muted) override { add(muted ? "mute" : "unmute"); }
        void audioVolumeChanged(uint8_t volume) override
        {
            add("volume " + std::to_string(volume));
        }
        void audioEchoStatus(bool) override {}
        void audioDeviceMuted(bool muted) override { add(muted ? "device mute" : "device unmute"); }
        void audioLevel(float) override {}
        void add(const std::string& n)
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_seen.push_back(n);
        }
        std::vector<std::string> seen()
        {
            std::lock_guard<std::mutex> hold(m_lock);
            return m_seen;
        }
        std::mutex m_lock;
        std::vector<std::string> m_seen;
    } receiver;
    setAudioEventHandler(&receiver);
    setAudioLevelHandler(&receiver);
    CommandRecorder commands;
    muteAudioSource(true);
    EXPECT_TRUE(audioMuted());
    EXPECT_EQ(commands.texts(audioIoObject()).back(), "capture_device_control\nmuted yes\n");

    std::unique_ptr<ObjectState> state(new ObjectState());
    state->m_audioIo = {true, false, 200};
    handleAudioSourceStatus(audioIoObject(), state.get());
    EXPECT_FALSE(audioMuted());
    // The same values again change nothing.
    handleAudioSourceStatus(audioIoObject(), state.get());
    EXPECT_EQ(receiver.seen(), (std::vector<std::string>{"mute", "device mute", "unmute",
                                                         "device unmute", "volume 200"}));
    setAudioEventHandler(nullptr);
    setAudioLevelHandler(nullptr);
}

TEST_F(VideoSources, ACameraBeyondAFullDeviceTableIsSkipped)
{
    // Every free slot taken by a stand-in pointer.
    std::vector<unsigned> taken;
    static int marker;
    for (;;) {
        unsigned handle =
            allocateMediaDeviceHandle(reinterpret_cast<MediaDeviceInterface*>(&marker));
        if (handle == MEDIA_DEVICE_HANDLE_INVALID)
            break;
        taken.push_back(handle);
    }
    // A middle part of an enumeration: nothing is removed.
    std::unique_ptr<ObjectState> state(new ObjectState());
    state->m_cameras.m_count = 1;
    strcpy(state->m_cameras.m_cameras[0].m_name, "/dev/overflow");
    strcpy(state->m_cameras.m_cameras[0].m_friendlyName, "Overflow");
    handleVideoSourceStatus(cameraObject(), state.get());
    for (unsigned handle : taken)
        releaseMediaDeviceHandle(handle);
    EXPECT_EQ(listCameras().find("Overflow"), nullptr);
    EXPECT_EQ(enumerateVideoSources(nullptr), 1u);
}

// Last: the made-up report replaces the camera list.
TEST_F(VideoSources, CamerasOfOneNameAreOneCamera)
{
    VideoNotices notices;
    setVideoDeviceEventHandler(&notices);
    std::unique_ptr<ObjectState> state(new ObjectState());
    CameraEnumeration& e = state->m_cameras;
    e.m_firstSeen = e.m_lastSeen = true;
    e.m_count = 2;
    strcpy(e.m_cameras[0].m_name, "/dev/fi\nrst");
    strcpy(e.m_cameras[0].m_friendlyName, "Twin");
    e.m_cameras[0].m_resolutionCount = 1;
    e.m_cameras[0].m_resolutions[0] = {640, 480, 300};
    strcpy(e.m_cameras[1].m_name, "/dev/second");
    strcpy(e.m_cameras[1].m_friendlyName, "Tw\x01in\n"); // control characters go
    e.m_cameras[1].m_resolutionCount = 2;
    e.m_cameras[1].m_resolutions[0] = {1280, 720, 300};
    e.m_cameras[1].m_resolutions[1] = {320, 240, 300};
    unsigned testPattern = listCameras().find("Test pattern camera")->m_handle;
    handleVideoSourceStatus(cameraObject(), state.get());

    Lister cameras = listCameras();
    ASSERT_EQ(cameras.m_devices.size(), 1u);
    const Listed& twin = cameras.m_devices[0];
    EXPECT_EQ(twin.m_name, "Twin");
    EXPECT_EQ(twin.m_guid, "/dev/first"); // the first unique name stays
    EXPECT_TRUE(twin.m_chosen);
    {
        std::lock_guard<std::recursive_mutex> hold(devicesLock());
        CameraDevice* device = *cameraSource()->m_cameras.begin();
        ASSERT_EQ(device->m_resolutionCount, 2u); // the second entry's, smaller first
        EXPECT_EQ(device->m_resolutions[0].m_width, 320u);
        EXPECT_EQ(device->m_resolutions[1].m_width, 1280u);
    }
    std::string handle = std::to_string(twin.m_handle);
    EXPECT_EQ(notices.notices(),
              (std::vector<std::string>{"new " + handle, "removed " + std::to_string(testPattern),
                                        "chosen " + handle}));

    // An empty list leaves no camera chosen.
    std::unique_ptr<ObjectState> empty(new ObjectState());
    empty->m_cameras.m_firstSeen = empty->m_cameras.m_lastSeen = true;
    CommandRecorder commands;
    handleVideoSourceStatus(cameraObject(), empty.get());
    EXPECT_EQ(enumerateVideoSources(nullptr), 0u);
    EXPECT_EQ(notices.notices().back(), "chosen 4294967295");
    EXPECT_EQ(commands.texts(cameraObject()), (std::vector<std::string>{"input_off\n"}));
    setVideoDeviceEventHandler(nullptr);
}
