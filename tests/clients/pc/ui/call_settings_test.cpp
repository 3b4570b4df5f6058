// The media settings object and the call settings panels over the real media side: a private
// sound server with null sinks and the test-pattern camera. Start-up with and without saved
// choices, a saved microphone that arrives later, the device lists of the panels and what a
// choice stores, the level bar (a tone played into a null sink), the mute button, the bandwidth and
// quality tables, and the effects command.
#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/client_core_media_video.h"
#include "client_core/models/user_models.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/settings/call_settings.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "tests/client_core/media/media_devices_test_support.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/test_support.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace mediadevicetest;
using PcClient::Ui::MediaSettingsObject;

zvtest::PulseDaemon* g_pulse = nullptr;
zvtest::TempDir* g_dir = nullptr;
zvtest::TempDir* g_settingsDir = nullptr;

std::string pactl(const std::string& arguments)
{
    int status = 1;
    std::string out = g_pulse->tool("pactl " + arguments, &status);
    EXPECT_EQ(status, 0) << arguments << ": " << out;
    return out;
}

// The GUID of the chosen capture device ("" for the default one, "?" when none is chosen).
std::string chosenSource()
{
    for (const Listed& d : listSources().m_devices)
        if (d.m_chosen)
            return d.m_guid;
    return "?";
}

bool hasSource(const std::string& guid)
{
    for (const Listed& d : listSources().m_devices)
        if (d.m_guid == guid)
            return true;
    return false;
}

// Waits while the Qt event loop runs: the settings object's queued calls need it.
bool settle(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20; ++i) {
        if (uitest::runUntil(condition, std::chrono::milliseconds(1000)))
            return true;
        sendMfCommand(getLocalHandle(), audioIoObject(), "enumerate_devices\n");
    }
    return condition();
}

class CallSettingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        uitest::initDesktop();
        // A settings store of this program's own: test programs run side by side.
        g_settingsDir = new zvtest::TempDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(g_settingsDir->path()));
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
        g_dir = new zvtest::TempDir;
        media_set_debug_file_path((g_dir->path() + "/").c_str());
        media_set_company_name("Vio");
        g_dir->write("Vioconfig.txt", "test_pattern_camera = yes\n");
        startMedia();
    }
    void SetUp() override
    {
        if (!g_pulse)
            GTEST_SKIP() << "the sound server is not installed";
        QSettings().clear();
        ASSERT_TRUE(settle([] { return hasSource("zv_a.monitor") && hasSource("zv_b.monitor"); }));
        ASSERT_TRUE(waitFor([] { return enumerateVideoSources(nullptr) > 0; }));
    }
    void TearDown() override { delete m_settings; }
    void makeSettings()
    {
        delete m_settings;
        m_settings = new MediaSettingsObject(nullptr);
    }
    MediaSettingsObject* m_settings = nullptr;
};

} // namespace

TEST_F(CallSettingsTest, StartUpWithoutSettingsTakesTheDefaults)
{
    // Another device first, so that the default's choice shows.
    MediaDeviceInterface* other = nullptr;
    for (const Listed& d : listSources().m_devices)
        if (d.m_guid == "zv_b.monitor")
            other = getMediaDevice(d.m_handle);
    ASSERT_NE(nullptr, other);
    setAudioSource(other);
    releaseMediaDevice(other);
    ASSERT_EQ("zv_b.monitor", chosenSource());

    CommandRecorder commands;
    PcClient::Models::setDefaultBandwidth(1, 1);
    makeSettings();
    EXPECT_EQ(m_settings, PcClient::Ui::getMediaSettingsObject());
    EXPECT_EQ("", chosenSource());
    EXPECT_EQ(1500000u, PcClient::Models::txBandwidth);
    EXPECT_EQ(1500000u, PcClient::Models::rxBandwidth);
    const std::vector<std::string> effects = commands.starting("effects\n");
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ("effects\necho_cancellation yes\nnoise_suppression yes\nagc yes\n"
              "mic_gain_bounder no\ntest0 no\ntest1 no\ntest2 no\ntest3 no\n",
              effects.back());
    EXPECT_TRUE(PcClient::Ui::hasCamera());
    // Nothing was written.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

TEST_F(CallSettingsTest, SavedMicrophoneIsChosenAtStartAndWhenItArrives)
{
    QSettings().setValue("audio/source", "zv_a.monitor");
    makeSettings();
    EXPECT_EQ("zv_a.monitor", chosenSource());

    // Saved but absent: chosen once the sound server has it.
    QSettings().setValue("audio/source", "zv_late.monitor");
    makeSettings();
    int added = 0;
    QObject::connect(m_settings, &MediaSettingsObject::signalAudioSourceAdded,
                     [&](MediaDeviceInterface*) { ++added; });
    const std::string module = pactl("load-module module-null-sink sink_name=zv_late");
    EXPECT_TRUE(settle([] { return chosenSource() == "zv_late.monitor"; }))
        << chosenSource() << " added " << added << " listed " << [] {
               std::string out;
               for (const Listed& d : listSources().m_devices)
                   out += d.m_name + "/" + d.m_guid + "/" + std::to_string(d.m_handle) + " ";
               return out;
           }();
    EXPECT_GE(added, 1);
    pactl("unload-module " + module.substr(0, module.find('\n')));
    EXPECT_TRUE(settle([] { return !hasSource("zv_late.monitor"); }));
}

TEST_F(CallSettingsTest, AddedAndRemovedBeforeItsCallRunsIsNeverAnnounced)
{
    makeSettings();
    int added = 0;
    QObject::connect(m_settings, &MediaSettingsObject::signalAudioSinkAdded,
                     [&](MediaDeviceInterface*) { ++added; });
    // A handle that names no device (gone before the queued call ran).
    QMetaObject::invokeMethod(m_settings, "addAudioSink", Qt::QueuedConnection,
                              Q_ARG(unsigned int, 0xFFFFFFF0u));
    uitest::runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(0, added);
}

TEST_F(CallSettingsTest, AudioPanelListsDevicesAndStoresChoices)
{
    makeSettings();
    PcClient::Ui::AudioSettings panel(false, nullptr);
    EXPECT_EQ(int(enumerateAudioSources(nullptr)), panel.sourceList()->count());
    EXPECT_EQ(int(enumerateAudioSinks(nullptr)), panel.sinkList()->count());
    EXPECT_TRUE(QSettings().allKeys().isEmpty()) << QSettings().allKeys().join(",").toStdString();

    // A named microphone stores its GUID, the default one an empty text.
    int named = -1, fallback = -1;
    for (const Listed& d : listSources().m_devices) {
        const int index = panel.sourceList()->findData(d.m_handle);
        if (d.m_guid == "zv_b.monitor")
            named = index;
        if (d.m_guid.empty())
            fallback = index;
    }
    ASSERT_GE(named, 0);
    ASSERT_GE(fallback, 0);
    panel.sourceList()->setCurrentIndex(named);
    EXPECT_EQ("zv_b.monitor", QSettings().value("audio/source").toString().toStdString());
    EXPECT_EQ("zv_b.monitor", chosenSource());
    panel.sourceList()->setCurrentIndex(fallback);
    EXPECT_TRUE(QSettings().contains("audio/source"));
    EXPECT_EQ("", QSettings().value("audio/source").toString().toStdString());

    // The level bar keeps to its range and cuts fractions towards zero.
    const struct
    {
        float level;
        int shown;
    } levels[] = {{-42.5f, -30}, {3.0f, 0}, {-12.7f, -12}};
    for (const auto& row : levels) {
        panel.displayAudioLevel(row.level);
        EXPECT_EQ(row.shown, panel.levelBar()->value()) << row.level;
    }
    panel.showAudioMuted(true);
    EXPECT_EQ("disabled", panel.levelBar()->objectName().toStdString());
    EXPECT_FALSE(panel.levelBar()->isEnabled());
}

TEST_F(CallSettingsTest, BandwidthSlidersFollowTheStepsAndSaturate)
{
    const struct
    {
        unsigned saved;
        int position;
    } rows[] = {{1700, 9}, {50, 0}, {4294967295u, 13}, {1500, 9}};
    for (const auto& row : rows) {
        QSettings().setValue("call/rxBandwidth", row.saved);
        PcClient::Ui::BandwidthSettings panel(nullptr);
        EXPECT_EQ(row.position, panel.downSlider()->value()) << row.saved;
    }
    QSettings().clear();
    PcClient::Ui::BandwidthSettings panel(nullptr);
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    panel.upSlider()->setValue(13);
    EXPECT_EQ("lan_call_settings_unlimit_bandwidth", panel.upLabel()->text().toStdString());
    EXPECT_EQ(4294967295u, QSettings().value("call/txBandwidth").toUInt());
    EXPECT_EQ(1500u, QSettings().value("call/rxBandwidth").toUInt());
    // Unlimited stays unlimited in bit/s rather than wrapping.
    EXPECT_EQ(4294967295u, PcClient::Models::txBandwidth);
    EXPECT_EQ(1500000u, PcClient::Models::rxBandwidth);
    EXPECT_EQ(4294967295u, PcClient::Ui::bandwidthBitsPerSecond(4294968u));
    EXPECT_EQ(4294967000u, PcClient::Ui::bandwidthBitsPerSecond(4294967u));
}

TEST_F(CallSettingsTest, QualityAndEffectsAreStoredAndApplied)
{
    const struct
    {
        const char* saved;
        int index;
        const char* stored;
    } rows[] = {{"high", 2, "Low"}, {"High", 0, "High"}, {"Medium", 1, "Medium"}};
    for (const auto& row : rows) {
        QSettings().setValue("video/quality", row.saved);
        PcClient::Ui::QualitySettings panel(nullptr);
        EXPECT_EQ(row.index, panel.qualityList()->currentIndex()) << row.saved;
        EXPECT_EQ(row.stored, QSettings().value("video/quality").toString().toStdString());
    }

    CommandRecorder commands;
    PcClient::Ui::MoreSpeakersSettings speakers(nullptr);
    EXPECT_FALSE(speakers.audioBoostBox()->isChecked());
    EXPECT_TRUE(commands.starting("effects\n").empty());
    speakers.audioBoostBox()->setChecked(true);
    EXPECT_TRUE(QSettings().value("audio/audioBoost").toBool());
    const std::vector<std::string> effects = commands.starting("effects\n");
    ASSERT_FALSE(effects.empty());
    EXPECT_NE(std::string::npos, effects.back().find("\ntest0 yes\n")) << effects.back();
    speakers.audioBoostBox()->setChecked(false);
    PcClient::Ui::MoreMicrophoneSettings microphone(nullptr);
    microphone.agcBox()->setChecked(false);
    EXPECT_FALSE(QSettings().value("audio/agc", true).toBool());
    EXPECT_NE(std::string::npos, commands.starting("effects\n").back().find("\nagc no\n"));
    microphone.agcBox()->setChecked(true);
}

TEST_F(CallSettingsTest, LiveToneMovesTheLevelBarAndMuteFollowsTheModels)
{
    if (!zvtest::haveProgram("sox") || !zvtest::haveProgram("paplay"))
        GTEST_SKIP() << "sox or paplay is not installed";
    makeSettings();
    PcClient::Ui::AudioSettings panel(false, nullptr);
    for (const Listed& d : listSources().m_devices)
        if (d.m_guid == "zv_b.monitor")
            panel.sourceList()->setCurrentIndex(panel.sourceList()->findData(d.m_handle));
    ASSERT_EQ("zv_b.monitor", chosenSource());
    // Shown, the panel claims the level reports; the tone into ZvSinkB lifts the bar.
    panel.show();
    panel.displayAudioLevel(-100);
    zvtest::TempDir dir;
    ASSERT_EQ(0, std::system(("sox -q -n -r 48000 -c 1 " + dir.file("tone.wav") +
                              " synth 0.5 sine 1000 vol 0.5")
                                 .c_str()));
    int status = 1;
    bool moved = false;
    for (int i = 0; i < 8 && !moved; ++i) {
        g_pulse->tool("paplay --device=zv_b " + dir.file("tone.wav"), &status);
        moved = uitest::runUntil([&] { return panel.levelBar()->value() > -30; },
                                 std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(moved);
    panel.hide();

    // The mute button asks the models for the opposite of their state and follows their signal.
    ASSERT_EQ(ClientCore::Models::MUTE_STATE_UNMUTED, PcClient::Models::audioMuted());
    panel.muteButton()->click();
    EXPECT_EQ("muted", panel.muteButton()->objectName().toStdString());
    ASSERT_TRUE(uitest::runUntil(
        [] { return PcClient::Models::audioMuted() == ClientCore::Models::MUTE_STATE_MUTED; }));
    panel.audioMuteChanged(ClientCore::Models::MUTE_STATE_MUTED);
    EXPECT_EQ("lan_microphone_unmute", panel.muteButton()->toolTip().toStdString());
    panel.muteButton()->click();
    EXPECT_EQ("unmuted", panel.muteButton()->objectName().toStdString());
    ASSERT_TRUE(uitest::runUntil(
        [] { return PcClient::Models::audioMuted() == ClientCore::Models::MUTE_STATE_UNMUTED; }));
    // Disabled for an endpoint: the button is off.
    panel.audioMuteChanged(ClientCore::Models::MUTE_STATE_DISABLED_FOR_ENDPOINT);
    EXPECT_FALSE(panel.muteButton()->isEnabled());
}
