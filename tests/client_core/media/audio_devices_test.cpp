// The audio devices against a private sound server with null sinks, through the real audio_io
// object: the device table and its notices as sinks come and go, the choices as the sound
// server sees them (record and playback streams), the microphone level of a played tone, the
// effects command, and names with control characters.
// test-labels: threads
#include "client_core/media/client_core_media_audio.h"
#include "tests/client_core/media/media_devices_test_support.h"
#include "tests/support/pulse_daemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

using namespace mediadevicetest;

namespace {

zvtest::PulseDaemon* g_pulse = nullptr;

std::string pactl(const std::string& arguments)
{
    int status = 1;
    std::string out = g_pulse->tool("pactl " + arguments, &status);
    EXPECT_EQ(status, 0) << arguments << ": " << out;
    return out;
}

// The index pactl gives the named source or sink ("" when absent).
std::string indexOf(const char* kind, const std::string& name)
{
    std::istringstream lines(pactl(std::string("list short ") + kind));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, field;
        fields >> index >> field;
        if (field == name)
            return index;
    }
    return "";
}

// The sources (sinks) the client's record (playback) streams are on.
std::vector<std::string> streamTargets(const char* kind)
{
    std::vector<std::string> out;
    std::istringstream lines(pactl(std::string("list short ") + kind));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, target;
        fields >> index >> target;
        if (!target.empty())
            out.push_back(target);
    }
    return out;
}

bool streamOn(const char* kind, const std::string& index)
{
    for (const std::string& t : streamTargets(kind))
        if (t == index)
            return true;
    return false;
}

// Half a second of a 1 kHz tone at half scale, 16-bit mono 48 kHz.
void writeTone(const std::string& path)
{
    const unsigned rate = 48000, samples = rate / 2;
    std::vector<int16_t> pcm(samples);
    for (unsigned i = 0; i < samples; ++i)
        pcm[i] = int16_t(16000 * std::sin(2 * M_PI * 1000 * i / rate));
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    fwrite("RIFF", 1, 4, f);
    u32(36 + samples * 2);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    fwrite("data", 1, 4, f);
    u32(samples * 2);
    fwrite(pcm.data(), 2, samples, f);
    fclose(f);
}

// Waits for the condition; the sound server's device changes reach the audio_io object through
// its own watcher, which may take a while, so the list is asked for again every second.
bool waitForDevices(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20; ++i) {
        if (waitFor(condition, 1))
            return true;
        sendMfCommand(getLocalHandle(), audioIoObject(), "enumerate_devices\n");
    }
    return condition();
}

// Handlers set for one test go with it, whatever way it ends.
struct HandlersReset
{
    ~HandlersReset()
    {
        setAudioDeviceEventHandler(nullptr);
        setAudioLevelHandler(nullptr);
    }
};

class AudioDevices : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!zvtest::haveProgram("pulseaudio") || !zvtest::haveProgram("pactl"))
            return;
        g_pulse = new zvtest::PulseDaemon();
        std::string why;
        if (!g_pulse->start(&why)) {
            ADD_FAILURE() << why;
            delete g_pulse;
            g_pulse = nullptr;
            return;
        }
        startMedia();
    }
    void SetUp() override
    {
        if (g_pulse == nullptr)
            GTEST_SKIP() << "the sound server is not installed";
        // The first complete list chooses the default device both ways.
        ASSERT_TRUE(waitFor([] {
            return listSinks().find("ZvSinkB") && listSources().find("Monitor of ZvSinkB");
        }));
    }
    MediaDeviceInterface* device(unsigned handle)
    {
        MediaDeviceInterface* d = getMediaDevice(handle);
        releaseMediaDevice(d);
        return d;
    }
};

} // namespace

TEST_F(AudioDevices, TheTableFollowsTheSoundServersSinks)
{
    Lister sinks = listSinks();
    ASSERT_FALSE(sinks.m_devices.empty());
    EXPECT_EQ(sinks.m_devices[0].m_name, "default");
    EXPECT_TRUE(sinks.m_devices[0].m_chosen);
    EXPECT_EQ(sinks.find("ZvSinkA")->m_guid, "zv_a");
    EXPECT_EQ(listSources().find("Monitor of ZvSinkA")->m_guid, "zv_a.monitor");
    EXPECT_EQ(enumerateAudioSinks(nullptr), sinks.m_devices.size());
    // A handle names its device in the table while it is held.
    MediaDeviceInterface* held = getMediaDevice(sinks.find("ZvSinkB")->m_handle);
    ASSERT_NE(held, nullptr);
    char name[128];
    held->getName(name, sizeof name);
    EXPECT_STREQ(name, "ZvSinkB");
    releaseMediaDevice(held);

    NoticeRecorder notices;
    HandlersReset reset;
    setAudioDeviceEventHandler(&notices);
    CommandRecorder commands;
    std::string module = pactl("load-module module-null-sink sink_name=zv_c "
                               "sink_properties=device.description=ZvSinkC");
    ASSERT_TRUE(waitForDevices([] { return listSinks().find("ZvSinkC") != nullptr; }));
    unsigned sinkC = listSinks().find("ZvSinkC")->m_handle;
    unsigned monitorC = 0;
    ASSERT_TRUE(waitForDevices([&] {
        Lister sources = listSources();
        const Listed* m = sources.find("Monitor of ZvSinkC");
        monitorC = m ? m->m_handle : 0;
        return m && notices.has("newAudioSink " + std::to_string(sinkC)) &&
               notices.has("newAudioSource " + std::to_string(monitorC));
    }));

    // The chosen sink goes: its removal is heard before the default device is chosen.
    setAudioSink(device(sinkC));
    EXPECT_EQ(commands.starting("playback_guid").back(), "playback_guid zv_c\n");
    EXPECT_TRUE(listSinks().find("ZvSinkC")->m_chosen);
    notices.clear();
    pactl("unload-module " + module.substr(0, module.find('\n')));
    unsigned defaultHandle = listSinks().m_devices[0].m_handle;
    std::string removed = "audioSinkRemoved " + std::to_string(sinkC);
    std::string chosen = "audioSinkChosen " + std::to_string(defaultHandle);
    ASSERT_TRUE(waitForDevices([&] { return notices.has(chosen); }));
    std::vector<std::string> seen = notices.notices();
    auto removedAt = std::find(seen.begin(), seen.end(), removed);
    auto chosenAt = std::find(seen.begin(), seen.end(), chosen);
    EXPECT_TRUE(removedAt < chosenAt) << ::testing::PrintToString(seen);
    EXPECT_EQ(listSinks().find("ZvSinkC"), nullptr);
    EXPECT_TRUE(listSinks().m_devices[0].m_chosen);
    EXPECT_EQ(commands.starting("playback_device").back(), "playback_device default\n");

    // Choosing the current sink again sends and notifies nothing.
    commands.clear();
    notices.clear();
    setAudioSink(listSinks().m_devices.empty() ? nullptr : device(defaultHandle));
    EXPECT_TRUE(commands.texts().empty());
    EXPECT_TRUE(notices.notices().empty());
    setAudioDeviceEventHandler(nullptr);
}

TEST_F(AudioDevices, ADescriptionWithALineFeedIsOneDeviceAndOneCommandLine)
{
    size_t before = listSinks().m_devices.size();
    std::string module = pactl("load-module module-null-sink sink_name=zv_lf "
                               "\"sink_properties='device.description=\\\"$(printf "
                               "'Two\\nLines')\\\"'\"");
    Lister sinks;
    const Listed* added = nullptr;
    ASSERT_TRUE(waitForDevices([&] {
        sinks = listSinks();
        for (const Listed& d : sinks.m_devices)
            if (d.m_guid == "zv_lf")
                added = &d;
        return added != nullptr;
    }));
    EXPECT_EQ(listSinks().m_devices.size(), before + 1);
    EXPECT_EQ(added->m_name.find_first_of("\r\n"), std::string::npos) << added->m_name;
    CommandRecorder commands;
    setAudioSink(device(added->m_handle));
    ASSERT_FALSE(commands.starting("playback_guid").empty());
    EXPECT_EQ(commands.starting("playback_guid").back(), "playback_guid zv_lf\n");
    setAudioSink(device(listSinks().m_devices[0].m_handle));
    pactl("unload-module " + module.substr(0, module.find('\n')));
}

TEST_F(AudioDevices, ChoicesReachTheSoundServer)
{
    CommandRecorder commands;
    NoticeRecorder levels;
    HandlersReset reset;
    // The level monitor opens the chosen microphone: a record stream on ZvSinkB's monitor.
    setAudioSource(device(listSources().find("Monitor of ZvSinkB")->m_handle));
    setAudioLevelHandler(&levels);
    incrementMicLevelMonitorCount();
    std::string monitorB = indexOf("sources", "zv_b.monitor");
    ASSERT_TRUE(waitFor([&] { return streamOn("source-outputs", monitorB); }))
        << pactl("list short source-outputs");
    EXPECT_EQ(commands.starting("capture_guid").back(), "capture_guid zv_b.monitor\n");
    EXPECT_EQ(commands.starting("capture_device_control").front(),
              "capture_device_control\nreport_level yes\n");

    // A tone played into ZvSinkB lifts the level above the silence's.
    ASSERT_TRUE(waitFor([&] { return levels.levels().size() >= 3; }));
    float silence = -1000; // dB
    for (float l : levels.levels())
        silence = std::max(silence, l);
    zvtest::TempDir dir;
    writeTone(dir.file("tone.wav"));
    int status = 1;
    float loudest = -1000;
    for (int i = 0; i < 5 && loudest <= silence; ++i) {
        g_pulse->tool("paplay --device=zv_b " + dir.file("tone.wav"), &status);
        for (float l : levels.levels())
            loudest = std::max(loudest, l);
    }
    EXPECT_GT(loudest, silence + 3);
    decrementMicLevelMonitorCount();
    setAudioLevelHandler(nullptr);
    EXPECT_EQ(commands.texts(audioIoObject()).back(), "capture_device_control\nreport_level no\n");
    ASSERT_TRUE(waitFor([&] { return !streamOn("source-outputs", monitorB); }));

    // Muting playback drops the client's playback stream; unmuting restores the last choice,
    // also one made while muted.
    std::string sinkB = indexOf("sinks", "zv_b");
    muteAudioSink(true);
    setAudioSink(device(listSinks().find("ZvSinkB")->m_handle));
    EXPECT_TRUE(commands.starting("playback_guid zv_b").empty());
    ASSERT_TRUE(waitFor([&] { return streamTargets("sink-inputs").empty(); }))
        << pactl("list short sink-inputs");
    muteAudioSink(false);
    EXPECT_EQ(commands.starting("playback_guid").back(), "playback_guid zv_b\n");
    ASSERT_TRUE(waitFor([&] { return streamOn("sink-inputs", sinkB); }))
        << pactl("list short sink-inputs");

    // The effects command carries all eight switches.
    setAudioAgc(true);
    setAudioTest(true, 2);
    EXPECT_EQ(commands.starting("effects").back(),
              "effects\necho_cancellation no\nnoise_suppression no\nagc yes\nmic_gain_bounder no\n"
              "test0 no\ntest1 no\ntest2 yes\ntest3 no\n");
    setAudioAgc(false);
    setAudioTest(false, 2);
    setAudioSink(device(listSinks().m_devices[0].m_handle));
}
