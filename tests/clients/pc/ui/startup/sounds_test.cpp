// The sounds against a sound server of the test's own: a loop is heard at the null sink's
// monitor and silenced by its stop, switches decide what plays and persist, loop numbers, the
// end of a sound clearing it, and the temporary files.
#include "clients/pc/ui/startup/sound_player.h"
#include "clients/pc/ui/startup/sounds.h"
#include "tests/clients/pc/ui/startup/startup_support.h"
#include "tests/support/pulse_daemon.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace PcClient::Ui;

// How long the sound server and the recorder may take on a loaded machine; the waits end as soon
// as what they wait for has been recorded.
const std::chrono::seconds kRecordWait(60);

// Records the null sink's monitor for the whole test; the loudness of stretches of it. The
// recording runs behind what was played by the server's and the recorder's latencies, which a
// loaded machine stretches: the checks wait for what was recorded, not for time to pass.
class MonitorRecording
{
public:
    explicit MonitorRecording(const zvtest::PulseDaemon& pulse) : m_file(pulse.file("monitor.raw"))
    {
        m_recorder.start({"env", "PULSE_SERVER=" + pulse.server(), "parec", "--latency-msec=10",
                          "--device=zv_a.monitor", "--rate=16000", "--channels=1", "--format=s16le",
                          "--raw", m_file},
                         pulse.file("parec.log"));
        waitUntil([&] { return size() > 0; });
    }
    // Bytes recorded so far.
    size_t size() const { return zvtest::readFile(m_file).size(); }
    // Waits until ms more of the monitor than a size have been recorded; the size then.
    size_t recordedAfter(size_t from, int ms) const
    {
        size_t now = from;
        waitUntil([&] { return (now = size()) >= from + bytesOf(ms); });
        return now;
    }
    // Waits until something louder than a level was recorded after a size.
    bool heardAfter(size_t from, int level) const
    {
        return waitUntil([&] { return loudest(from, size()) > level; });
    }
    // Waits until ms of silence were recorded after a size (what was played before comes
    // first); where that silence ends, or 0 if it never came.
    size_t silenceAfter(size_t from, int ms) const
    {
        size_t end = 0;
        waitUntil([&] {
            const std::string data = zvtest::readFile(m_file);
            size_t quiet = 0;
            for (size_t i = from & ~size_t(1); i + 1 < data.size(); i += 2) {
                quiet = data[i] == 0 && data[i + 1] == 0 ? quiet + 2 : 0;
                if (quiet >= bytesOf(ms)) {
                    end = i + 2;
                    return true;
                }
            }
            return false;
        });
        return end;
    }
    // The loudest sample between two sizes.
    int loudest(size_t from, size_t to) const
    {
        const std::string data = zvtest::readFile(m_file);
        int loudest = 0;
        for (size_t i = from & ~size_t(1); i + 1 < std::min(to, data.size()); i += 2) {
            const int sample = int16_t(uint8_t(data[i]) | (uint8_t(data[i + 1]) << 8));
            loudest = std::max(loudest, std::abs(sample));
        }
        return loudest;
    }

private:
    // 16000 samples of 2 bytes a second.
    static size_t bytesOf(int ms) { return size_t(ms) * 32; }
    template <typename Fn> static bool waitUntil(Fn condition)
    {
        const auto end = std::chrono::steady_clock::now() + kRecordWait;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::string m_file;
    zvtest::ChildProcess m_recorder;
};

bool waitUntilSilent()
{
    const auto end = std::chrono::steady_clock::now() + kRecordWait;
    while (soundPlayer->isPlaying()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

TEST(SoundsPlayer, LoopsSwitchesAndFiles)
{
    startuptest::ensureApplication();
    startuptest::initSoundResources();
    zvtest::PulseDaemon pulse;
    std::string why;
    ASSERT_TRUE(pulse.start(&why)) << why;
    QSettings().remove("sounds"); // no group: every switch on

    loadSounds();
    std::vector<std::string> files;
    for (const SoundEntry& entry : sounds) {
        ASSERT_NE(nullptr, entry.file);
        files.push_back(entry.file->fileName().toStdString());
        EXPECT_EQ("RIFF", zvtest::readFile(files.back()).substr(0, 4));
    }
    bool call = false, message = false, other = false;
    getSoundOptions(&call, &message, &other);
    EXPECT_TRUE(call && message && other);

    // The ring is heard until its loop is stopped.
    MonitorRecording monitor(pulse);
    ASSERT_GT(monitor.size(), 0u) << "the monitor records";
    const size_t beforeRing = monitor.size();
    const int ring = loopSound(SOUND_RESOURCE_RING);
    EXPECT_EQ(1, ring);
    EXPECT_TRUE(monitor.heardAfter(beforeRing, 4000));
    const size_t stopping = monitor.size();
    stopLoop(ring);
    EXPECT_FALSE(soundPlayer->isPlaying());
    // Silent for longer than the ring's own pause of 2 s: a loop that went on would be heard.
    const size_t stopped = monitor.silenceAfter(stopping, 100);
    ASSERT_GT(stopped, 0u) << "the ring goes on";
    const size_t afterStop = monitor.recordedAfter(stopped, 2100);
    EXPECT_EQ(0, monitor.loudest(stopped, afterStop));

    // Loop numbers count up; only the last one stops the current sound.
    EXPECT_EQ(2, loopSound(SOUND_RESOURCE_RING));
    EXPECT_EQ(3, loopSound(SOUND_RESOURCE_RINGBACK));
    stopLoop(2);
    EXPECT_TRUE(soundPlayer->isPlaying());
    // A keypad tone replaces the loop; the loop's number still stops what is current.
    playSound(SOUND_RESOURCE_DTMF_0);
    EXPECT_TRUE(soundPlayer->isPlaying());
    stopLoop(3);
    EXPECT_FALSE(soundPlayer->isPlaying());

    // A sound that is not looped clears itself when it ends.
    playSound(SOUND_RESOURCE_DTMF_HASH);
    EXPECT_TRUE(soundPlayer->isPlaying());
    EXPECT_TRUE(waitUntilSilent());

    // The call switch off: no ring, the ring-back (another switch) still plays.
    setSoundOptions(false, true, true);
    const size_t switchedOff = monitor.silenceAfter(monitor.size(), 100);
    ASSERT_GT(switchedOff, 0u) << "the keypad tone goes on";
    EXPECT_EQ(0, loopSound(SOUND_RESOURCE_RING));
    EXPECT_FALSE(soundPlayer->isPlaying());
    EXPECT_EQ(0, monitor.loudest(switchedOff, monitor.recordedAfter(switchedOff, 250)));
    EXPECT_EQ(4, loopSound(SOUND_RESOURCE_RINGBACK));
    stopLoop(4);
    {
        QSettings settings;
        EXPECT_FALSE(settings.value("sounds/callNotifications").toBool());
        EXPECT_TRUE(settings.value("sounds/messageNotifications").toBool());
        EXPECT_TRUE(settings.value("sounds/misc").toBool());
    }
    loadSounds(); // the switches come back from the settings
    getSoundOptions(&call, &message, &other);
    EXPECT_FALSE(call);
    EXPECT_TRUE(message && other);
    setSoundOptions(true, true, true);
    for (const std::string& file : files) // the first load's files went with the second load
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file))) << file;

    files.clear();
    for (const SoundEntry& entry : sounds)
        files.push_back(entry.file->fileName().toStdString());
    unloadSounds();
    for (const std::string& file : files)
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file))) << file;
    delete soundPlayer;
    soundPlayer = nullptr;
}

TEST(SoundsPlayer, NoServerPlaysNothing)
{
    startuptest::ensureApplication();
    const char* saved = getenv("PULSE_SERVER");
    const std::string before = saved ? saved : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    SoundPlayer player;
    EXPECT_EQ(0, player.loopSound("/nonexistent.wav"));
    EXPECT_FALSE(player.playSound("/nonexistent.wav"));
    if (saved)
        setenv("PULSE_SERVER", before.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
}
