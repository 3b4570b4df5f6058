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

// Records the null sink's monitor for the whole test; the loudness of stretches of it.
class MonitorRecording
{
public:
    explicit MonitorRecording(const zvtest::PulseDaemon& pulse) : m_file(pulse.file("monitor.raw"))
    {
        m_recorder.start({"env", "PULSE_SERVER=" + pulse.server(), "parec", "--latency-msec=10",
                          "--device=zv_a.monitor", "--rate=16000", "--channels=1", "--format=s16le",
                          "--raw", m_file},
                         pulse.file("parec.log"));
        for (int i = 0; i < 300 && size() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Bytes recorded so far.
    size_t size() const { return zvtest::readFile(m_file).size(); }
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
    std::string m_file;
    zvtest::ChildProcess m_recorder;
};

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool waitUntilSilent()
{
    for (int i = 0; i < 100; ++i) {
        if (!soundPlayer->isPlaying())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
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
    pause(350);
    stopLoop(ring);
    EXPECT_FALSE(soundPlayer->isPlaying());
    pause(100);
    const size_t stopped = monitor.size();
    EXPECT_GT(monitor.loudest(beforeRing, stopped), 4000);
    pause(250);
    const size_t afterStop = monitor.size();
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
    const size_t switchedOff = monitor.size();
    EXPECT_EQ(0, loopSound(SOUND_RESOURCE_RING));
    EXPECT_FALSE(soundPlayer->isPlaying());
    pause(250);
    EXPECT_EQ(0, monitor.loudest(switchedOff, monitor.size()));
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
