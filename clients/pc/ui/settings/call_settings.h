// The call settings panels and the process-wide media settings object.
//
// MediaSettingsObject is the one bridge between the media side's device, level and diagnostics
// up-calls and the widgets: it turns them into Qt signals, restores the saved choices at start-up
// (microphone, speakers and camera by unique name, effects, video quality, bandwidths) and
// chooses a saved device again whenever the media side reports it. The panels keep their own
// device lists (handles, never device pointers), fed by its signals, and write each choice into
// the settings store as the user makes it.
//
// Settings (QSettings): "audio/source", "audio/sink", "audio/agc", "audio/noiseSuppression",
// "audio/echoCancellation", "audio/audioBoost", "video/camera", "video/quality",
// "call/txBandwidth", "call/rxBandwidth" (kbit/s; 4294967295 = unlimited).
//
// Threads: everything here runs on the UI thread, except the handler up-calls, which come from
// the media status thread: new devices become queued calls; removed, chosen, level, muted and
// diagnostics signals are emitted on the up-call's thread and reach UI receivers queued.
#pragma once

#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/client_core_media_video.h"
#include "client_core/models/user_models.h"
#include "clients/pc/ui/widgets/widgets.h"

#include <QItemDelegate>
#include <QMetaType>
#include <QObject>
#include <QWidget>

#include <cstdint>
#include <mutex>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QSlider;
class QToolButton;

Q_DECLARE_METATYPE(ClientCore::Media::MediaDiagnostics)

namespace PcClient {
namespace Ui {

// Every item of the panels' drop-down lists is 17 pixels high.
class QComboboxItemHeightDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit QComboboxItemHeightDelegate(QObject* parent) : QItemDelegate(parent) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The bandwidth steps of the sliders, kbit/s; the last one means unlimited.
enum { BANDWIDTH_STEPS = 14 };
extern const unsigned bandwidthSteps[BANDWIDTH_STEPS];
const unsigned BANDWIDTH_UNLIMITED = 4294967295u;
// kbit/s to bit/s for the models: values above what 32 bits hold in bit/s mean no limit.
unsigned bandwidthBitsPerSecond(unsigned kbits);

class MediaSettingsObject : public QObject,
                            ClientCore::Media::MediaEventHandler,
                            ClientCore::Media::VideoDeviceEventHandler,
                            ClientCore::Media::AudioDeviceEventHandler,
                            ClientCore::Media::AudioLevelHandler,
                            ClientCore::Media::MediaDeviceEnumerator
{
    Q_OBJECT
public:
    explicit MediaSettingsObject(QObject* parent);
    ~MediaSettingsObject() override;

    // A copy of the latest diagnostics (all zero before the first report).
    void getDiagnostics(ClientCore::Media::MediaDiagnostics* out);
    // The media side stops calling this object (and emitting its signals from media threads).
    void unregisterHandlers();

Q_SIGNALS:
    void signalVideoSourceAdded(ClientCore::Media::MediaDeviceInterface* device);
    void signalVideoSourceRemoved(uint id);
    void signalVideoSourceChosen(uint handle);
    void signalAudioSourceAdded(ClientCore::Media::MediaDeviceInterface* device);
    void signalAudioSourceRemoved(uint handle);
    void signalAudioSourceChosen(uint handle);
    void signalAudioSinkAdded(ClientCore::Media::MediaDeviceInterface* device);
    void signalAudioSinkRemoved(uint handle);
    void signalAudioSinkChosen(uint handle);
    void signalAudioDeviceMuted(bool muted);
    void signalAudioLevel(float level);
    // A copy of the record: the status thread never shares its buffer with the receivers.
    void signalDiagnostics(const ClientCore::Media::MediaDiagnostics& diagnostics);

public:
    Q_INVOKABLE void addVideoSource(unsigned int handle);
    Q_INVOKABLE void addAudioSource(unsigned int handle);
    Q_INVOKABLE void addAudioSink(unsigned int handle);

private:
    void diagnostics(const ClientCore::Media::MediaDiagnostics* diagnostics) override;
    void newVideoSource(unsigned handle) override;
    void videoSourceRemoved(unsigned handle) override;
    void videoSourceChosen(unsigned handle) override;
    void newAudioSource(unsigned handle) override;
    void audioSourceRemoved(unsigned handle) override;
    void audioSourceChosen(unsigned handle) override;
    void newAudioSink(unsigned handle) override;
    void audioSinkRemoved(unsigned handle) override;
    void audioSinkChosen(unsigned handle) override;
    void audioLevel(float level) override;
    void audioDeviceMuted(bool muted) override;
    void source(ClientCore::Media::MediaDeviceInterface* device, bool chosen) override;
    void queueAdd(const char* method, unsigned handle);
    void registerAndEnumerate();

    unsigned m_enumerationKind = 3;
    bool m_registered = false;
    std::mutex m_diagnosticsLock;
    ClientCore::Media::MediaDiagnostics m_diagnostics = {};
};

MediaSettingsObject* getMediaSettingsObject();
// True when the media side knows at least one camera.
bool hasCamera();

class AudioSettings : public QWidget, ClientCore::Media::MediaDeviceEnumerator
{
    Q_OBJECT
public:
    AudioSettings(bool hideMute, QWidget* parent);
    ~AudioSettings() override;

    static void loadFromConfig();

    QComboBox* sourceList() const { return m_sourceList; }
    QComboBox* sinkList() const { return m_sinkList; }
    QToolButton* muteButton() const { return m_muteButton; }
    QProgressBar* levelBar() const { return m_levelBar; }

public Q_SLOTS:
    void sourceSelected(int index);
    void sinkSelected(int index);
    void testButtonClicked();
    void addAudioSource(ClientCore::Media::MediaDeviceInterface* device);
    void removeAudioSource(uint handle);
    void chooseAudioSource(uint handle);
    void addAudioSink(ClientCore::Media::MediaDeviceInterface* device);
    void removeAudioSink(uint handle);
    void chooseAudioSink(uint handle);
    void displayAudioLevel(float level);
    void showAudioMuted(bool muted);
    void muteAudioClicked(bool checked);
    void audioMuteChanged(ClientCore::Models::MUTE_STATE state);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void source(ClientCore::Media::MediaDeviceInterface* device, bool chosen) override;
    void deviceSelected(QComboBox* list, int index, bool sink);

    QComboBox* m_sourceList;
    QComboBox* m_sinkList;
    QToolButton* m_muteButton;
    QProgressBar* m_levelBar;
    QComboBox* m_enumerating = nullptr;
    bool m_monitoring = false;
    bool m_updating = false;
};

class VideoSettings : public QWidget, ClientCore::Media::MediaDeviceEnumerator
{
    Q_OBJECT
public:
    explicit VideoSettings(QWidget* parent);

    static void loadFromConfig() {}

    QComboBox* cameraList() const { return m_list; }

public Q_SLOTS:
    void sourceSelected(int index);
    void cameraPropertiesPressed();
    void addVideoSource(ClientCore::Media::MediaDeviceInterface* device);
    void removeVideoSource(uint handle);
    void chooseVideoSource(uint handle);

private:
    void source(ClientCore::Media::MediaDeviceInterface* device, bool chosen) override;

    QComboBox* m_list;
    bool m_updating = false;
};

// The quick call settings panel of the user menu: the camera above the audio devices.
class CallSettings : public SolidBackgroundWidget
{
    Q_OBJECT
public:
    CallSettings(bool hideMute, QWidget* parent);

    VideoSettings* videoSettings() const { return m_video; }
    AudioSettings* audioSettings() const { return m_audio; }

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}

private:
    VideoSettings* m_video;
    AudioSettings* m_audio;
};

// The video quality page (settings group "video": quality).
class QualitySettings : public QWidget
{
    Q_OBJECT
public:
    explicit QualitySettings(QWidget* parent);

    static void loadFromConfig();

    QComboBox* qualityList() const { return m_list; }

public Q_SLOTS:
    void qualitySelected(int index);

private:
    QComboBox* m_list;
};

// The maximum receive and send bandwidth page (settings group "call": rxBandwidth, txBandwidth).
class BandwidthSettings : public QWidget
{
    Q_OBJECT
public:
    explicit BandwidthSettings(QWidget* parent);

    static void loadFromConfig();
    static void printValueLabel(QLabel* label, unsigned value);

    QSlider* downSlider() const { return m_downSlider; }
    QSlider* upSlider() const { return m_upSlider; }
    QLabel* downLabel() const { return m_downLabel; }
    QLabel* upLabel() const { return m_upLabel; }

public Q_SLOTS:
    void savePressed();

private:
    QSlider* m_downSlider;
    QLabel* m_downLabel;
    QSlider* m_upSlider;
    QLabel* m_upLabel;
};

class MoreMicrophoneSettings : public QWidget
{
    Q_OBJECT
public:
    explicit MoreMicrophoneSettings(QWidget* parent);

    QCheckBox* agcBox() const { return m_agc; }
    QCheckBox* noiseSuppressionBox() const { return m_noiseSuppression; }

public Q_SLOTS:
    void agcChanged(int state);
    void noiseSuppressionChanged(int state);

private:
    QCheckBox* m_agc;
    QCheckBox* m_noiseSuppression;
};

class MoreSpeakersSettings : public QWidget
{
    Q_OBJECT
public:
    explicit MoreSpeakersSettings(QWidget* parent);

    QCheckBox* echoCancellationBox() const { return m_echoCancellation; }
    QCheckBox* audioBoostBox() const { return m_audioBoost; }

public Q_SLOTS:
    void echoCancellationChanged(int state);
    void audioBoostChanged(int state);

private:
    QCheckBox* m_echoCancellation;
    QCheckBox* m_audioBoost;
};

// "Microphone muted" with an unmute button.
class MutedWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MutedWidget(QWidget* parent);

public Q_SLOTS:
    void unmutePressed();
};

} // namespace Ui
} // namespace PcClient
