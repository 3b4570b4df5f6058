#include "clients/pc/ui/settings/call_settings.h"

#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/media_factory.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/settings/display_cpu_usage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace PcClient {
namespace Ui {

using ClientCore::Media::MediaDeviceInterface;

const unsigned bandwidthSteps[BANDWIDTH_STEPS] = {
    100, 200, 300, 400, 500, 600, 800, 1000, 1200, 1500, 2000, 2500, 3000, BANDWIDTH_UNLIMITED};

unsigned bandwidthBitsPerSecond(unsigned kbits)
{
    const unsigned long long bits = 1000ull * kbits;
    return bits > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(bits);
}

namespace {

MediaSettingsObject* g_instance = nullptr;

enum ENUMERATION_KIND { ENUMERATION_SINKS = 0, ENUMERATION_SOURCES = 1, ENUMERATION_CAMERAS = 2 };

// The device's unique name: empty for the default audio device.
QString uniqueName(const MediaDeviceInterface* device)
{
    char name[256] = "";
    device->getDeviceName(name, sizeof(name));
    name[sizeof(name) - 1] = '\0';
    return QString::fromUtf8(name);
}

QString savedText(const char* group, const char* key)
{
    QSettings settings;
    settings.beginGroup(group);
    return settings.value(key, QString()).toString();
}

bool savedFlag(const char* group, const char* key, bool fallback)
{
    QSettings settings;
    settings.beginGroup(group);
    return settings.value(key, fallback).toBool();
}

void save(const char* group, const char* key, const QVariant& value)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(key, value);
}

unsigned savedBandwidth(const char* key)
{
    QSettings settings;
    settings.beginGroup("call");
    return settings.value(key, 1500u).toUInt();
}

void (*g_displayCpuUsage)(ClientCore::Media::CPU_USAGE usage) = nullptr;

void applyCpuUsage(ClientCore::Media::CPU_USAGE usage)
{
    ClientCore::Media::setCpuUsage(usage);
    if (g_displayCpuUsage)
        g_displayCpuUsage(usage);
}

void refreshStyle(QWidget* widget, const char* name)
{
    widget->setObjectName(name);
    widget->setStyleSheet(QString());
}

QComboBox* deviceList(QWidget* parent)
{
    QComboBox* list = new QComboBox(parent);
    list->setItemDelegate(new QComboboxItemHeightDelegate(list));
    return list;
}

// The lists' common operations; `updating` marks changes the panel makes itself.
void addDevice(QComboBox* list, MediaDeviceInterface* device, bool* updating)
{
    const unsigned handle = device->getHandle();
    if (list->findData(handle) >= 0)
        return;
    char name[256] = "";
    device->getName(name, sizeof(name));
    name[sizeof(name) - 1] = '\0';
    *updating = true;
    list->addItem(QIcon(), textFromCore(name), handle);
    *updating = false;
}

void chooseDevice(QComboBox* list, unsigned handle, bool* updating)
{
    const int index = list->findData(handle);
    if (index < 0)
        return;
    *updating = true;
    list->setCurrentIndex(index);
    *updating = false;
}

void removeDevice(QComboBox* list, unsigned handle, bool* updating)
{
    const int index = list->findData(handle);
    if (index < 0)
        return;
    *updating = true;
    list->removeItem(index);
    *updating = false;
}

QCheckBox* settingBox(QWidget* parent, QVBoxLayout* layout, const QString& text, const char* key,
                      bool fallback)
{
    QCheckBox* box = new QCheckBox(text, parent);
    box->setChecked(savedFlag("audio", key, fallback));
    layout->addWidget(box);
    return box;
}

} // namespace

void setDisplayCpuUsageHandler(void (*handler)(ClientCore::Media::CPU_USAGE usage))
{
    g_displayCpuUsage = handler;
}

QSize QComboboxItemHeightDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(1, 17);
}

// The media settings object.

MediaSettingsObject::MediaSettingsObject(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<ClientCore::Media::MediaDiagnostics>("ClientCore::Media::MediaDiagnostics");
    // Without a started media side (screens tested alone) there is nothing to register with.
    m_registered = ClientCore::Media::mediaMutex != nullptr;
    if (m_registered) {
        registerAndEnumerate();
        AudioSettings::loadFromConfig();
        QualitySettings::loadFromConfig();
    }
    BandwidthSettings::loadFromConfig();

    {
        std::lock_guard<std::mutex> hold(m_diagnosticsLock);
        m_diagnostics = {};
    }
    g_instance = this;
}

void MediaSettingsObject::registerAndEnumerate()
{
    ClientCore::Media::setEventHandler(this);
    ClientCore::Media::setAudioLevelHandler(this);
    ClientCore::Media::setAudioDeviceEventHandler(this);
    ClientCore::Media::setVideoDeviceEventHandler(this);

    m_enumerationKind = ENUMERATION_SOURCES;
    ClientCore::Media::enumerateAudioSources(this);
    m_enumerationKind = ENUMERATION_SINKS;
    ClientCore::Media::enumerateAudioSinks(this);
    m_enumerationKind = ENUMERATION_CAMERAS;
    ClientCore::Media::enumerateVideoSources(this);
    m_enumerationKind = 3;
}

MediaSettingsObject::~MediaSettingsObject()
{
    // Lives as long as the process in the program; tests that make their own take it back.
    unregisterHandlers();
    if (g_instance == this)
        g_instance = nullptr;
}

void MediaSettingsObject::unregisterHandlers()
{
    // Each call returns once the notices already on their way to the handler have run.
    if (m_registered) {
        ClientCore::Media::setEventHandler(nullptr);
        ClientCore::Media::setAudioLevelHandler(nullptr);
        ClientCore::Media::setAudioDeviceEventHandler(nullptr);
        ClientCore::Media::setVideoDeviceEventHandler(nullptr);
        m_registered = false;
    }
}

void MediaSettingsObject::getDiagnostics(ClientCore::Media::MediaDiagnostics* out)
{
    std::lock_guard<std::mutex> hold(m_diagnosticsLock);
    *out = m_diagnostics;
}

void MediaSettingsObject::diagnostics(const ClientCore::Media::MediaDiagnostics* diagnostics)
{
    ClientCore::Media::MediaDiagnostics copy = *diagnostics;
    {
        std::lock_guard<std::mutex> hold(m_diagnosticsLock);
        m_diagnostics = copy;
    }
    Q_EMIT signalDiagnostics(copy);
}

void MediaSettingsObject::queueAdd(const char* method, unsigned handle)
{
    QMetaObject::invokeMethod(this, method, Qt::QueuedConnection, Q_ARG(unsigned int, handle));
}

void MediaSettingsObject::newVideoSource(unsigned handle)
{
    queueAdd("addVideoSource", handle);
}

void MediaSettingsObject::videoSourceRemoved(unsigned handle)
{
    Q_EMIT signalVideoSourceRemoved(handle);
}

void MediaSettingsObject::videoSourceChosen(unsigned handle)
{
    Q_EMIT signalVideoSourceChosen(handle);
}

void MediaSettingsObject::newAudioSource(unsigned handle)
{
    queueAdd("addAudioSource", handle);
}

void MediaSettingsObject::audioSourceRemoved(unsigned handle)
{
    Q_EMIT signalAudioSourceRemoved(handle);
}

void MediaSettingsObject::audioSourceChosen(unsigned handle)
{
    Q_EMIT signalAudioSourceChosen(handle);
}

void MediaSettingsObject::newAudioSink(unsigned handle)
{
    queueAdd("addAudioSink", handle);
}

void MediaSettingsObject::audioSinkRemoved(unsigned handle)
{
    Q_EMIT signalAudioSinkRemoved(handle);
}

void MediaSettingsObject::audioSinkChosen(unsigned handle)
{
    Q_EMIT signalAudioSinkChosen(handle);
}

void MediaSettingsObject::audioLevel(float level)
{
    Q_EMIT signalAudioLevel(level);
}

void MediaSettingsObject::audioDeviceMuted(bool muted)
{
    Q_EMIT signalAudioDeviceMuted(muted);
}

void MediaSettingsObject::source(MediaDeviceInterface* device, bool)
{
    switch (m_enumerationKind) {
    case ENUMERATION_CAMERAS:
        if (uniqueName(device) == savedText("video", "camera"))
            ClientCore::Media::setVideoSource(device);
        break;
    case ENUMERATION_SOURCES:
        if (uniqueName(device) == savedText("audio", "source"))
            ClientCore::Media::setAudioSource(device);
        break;
    case ENUMERATION_SINKS:
        if (uniqueName(device) == savedText("audio", "sink"))
            ClientCore::Media::setAudioSink(device);
        break;
    default:
        break;
    }
}

void MediaSettingsObject::addVideoSource(unsigned int handle)
{
    MediaDeviceInterface* device = ClientCore::Media::getMediaDevice(handle);
    if (!device)
        return;
    Q_EMIT signalVideoSourceAdded(device);
    if (uniqueName(device) == savedText("video", "camera"))
        ClientCore::Media::setVideoSource(device);
    ClientCore::Media::releaseMediaDevice(device);
}

void MediaSettingsObject::addAudioSource(unsigned int handle)
{
    MediaDeviceInterface* device = ClientCore::Media::getMediaDevice(handle);
    if (!device)
        return;
    Q_EMIT signalAudioSourceAdded(device);
    if (uniqueName(device) == savedText("audio", "source"))
        ClientCore::Media::setAudioSource(device);
    ClientCore::Media::releaseMediaDevice(device);
}

void MediaSettingsObject::addAudioSink(unsigned int handle)
{
    MediaDeviceInterface* device = ClientCore::Media::getMediaDevice(handle);
    if (!device)
        return;
    Q_EMIT signalAudioSinkAdded(device);
    if (uniqueName(device) == savedText("audio", "sink"))
        ClientCore::Media::setAudioSink(device);
    ClientCore::Media::releaseMediaDevice(device);
}

MediaSettingsObject* getMediaSettingsObject()
{
    return g_instance;
}

bool hasCamera()
{
    return ClientCore::Media::enumerateVideoSources(nullptr) > 0;
}

// Audio panel.

AudioSettings::AudioSettings(bool hideMute, QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(8);
    QLabel* sourceLabel = new QLabel(tr("lan_call_settings_microphone"), this);
    layout->addWidget(sourceLabel);

    QHBoxLayout* sourceRow = new QHBoxLayout();
    sourceRow->setContentsMargins(0, 0, 0, 0);
    sourceRow->setSpacing(4);
    m_sourceList = deviceList(this);
    // Each list is labelled by the text above it, for a screen reader too.
    sourceLabel->setBuddy(m_sourceList);
    m_enumerating = m_sourceList;
    connect(m_sourceList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioSettings::sourceSelected);
    ClientCore::Media::enumerateAudioSources(this);
    sourceRow->addWidget(m_sourceList, 1);

    const bool muted = ClientCore::Media::audioMuted();
    m_muteButton = new QToolButton(this);
    m_muteButton->setToolTip(tr("lan_microphone_mute"));
    m_muteButton->setIconSize(QSize(32, 32));
    m_muteButton->setFixedWidth(48);
    m_muteButton->setIcon(QIcon(":/call-controls-mute-normal.png"));
    m_muteButton->setObjectName(muted ? "muted" : "unmuted");
    connect(m_muteButton, &QToolButton::clicked, this, &AudioSettings::muteAudioClicked);
    connect(Models::getEventHandler(), &Models::ModelEventHandler::signalAudioMuteChanged, this,
            &AudioSettings::audioMuteChanged);
    sourceRow->addWidget(m_muteButton, 0);
    m_muteButton->setVisible(!hideMute);

    QVBoxLayout* block = new QVBoxLayout();
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(4);
    block->addLayout(sourceRow);
    m_levelBar = new QProgressBar(this);
    m_levelBar->setRange(-30, 0);
    m_levelBar->setValue(-30);
    m_levelBar->setTextVisible(false);
    m_levelBar->setFixedHeight(8);
    m_levelBar->setObjectName(muted ? "disabled" : "active");
    block->addWidget(m_levelBar);
    layout->addLayout(block);

    QLabel* sinkLabel = new QLabel(tr("lan_call_settings_speakers"), this);
    layout->addWidget(sinkLabel);
    QHBoxLayout* sinkRow = new QHBoxLayout();
    sinkRow->setContentsMargins(0, 0, 0, 0);
    sinkRow->setSpacing(4);
    m_sinkList = deviceList(this);
    sinkLabel->setBuddy(m_sinkList);
    m_enumerating = m_sinkList;
    connect(m_sinkList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AudioSettings::sinkSelected);
    ClientCore::Media::enumerateAudioSinks(this);
    m_enumerating = nullptr;
    sinkRow->addWidget(m_sinkList, 1);
    QPushButton* test = new QPushButton(this);
    test->setIcon(QIcon(":/call-controls-audio-test.png"));
    test->setIconSize(QSize(32, 32));
    test->setToolTip(tr("lan_call_settings_test_speakers_tooltip"));
    test->setObjectName("settingsButton");
    test->setFixedWidth(48);
    connect(test, &QPushButton::clicked, this, &AudioSettings::testButtonClicked);
    sinkRow->addWidget(test, 0, Qt::AlignRight);
    layout->addLayout(sinkRow);

    MediaSettingsObject* settings = getMediaSettingsObject();
    if (settings) {
        connect(settings, &MediaSettingsObject::signalAudioSourceAdded, this,
                &AudioSettings::addAudioSource);
        connect(settings, &MediaSettingsObject::signalAudioSourceRemoved, this,
                &AudioSettings::removeAudioSource);
        connect(settings, &MediaSettingsObject::signalAudioSourceChosen, this,
                &AudioSettings::chooseAudioSource);
        connect(settings, &MediaSettingsObject::signalAudioSinkAdded, this,
                &AudioSettings::addAudioSink);
        connect(settings, &MediaSettingsObject::signalAudioSinkRemoved, this,
                &AudioSettings::removeAudioSink);
        connect(settings, &MediaSettingsObject::signalAudioSinkChosen, this,
                &AudioSettings::chooseAudioSink);
        connect(settings, &MediaSettingsObject::signalAudioLevel, this,
                &AudioSettings::displayAudioLevel);
        connect(settings, &MediaSettingsObject::signalAudioDeviceMuted, this,
                &AudioSettings::showAudioMuted);
    }
}

AudioSettings::~AudioSettings()
{
    // A panel destroyed while shown gives its level claim back.
    if (m_monitoring)
        ClientCore::Media::decrementMicLevelMonitorCount();
}

void AudioSettings::loadFromConfig()
{
    ClientCore::Media::setAudioAgc(savedFlag("audio", "agc", true));
    ClientCore::Media::setAudioNoiseSuppression(savedFlag("audio", "noiseSuppression", true));
    ClientCore::Media::setAudioEchoCancellation(savedFlag("audio", "echoCancellation", true));
    ClientCore::Media::setAudioTest(savedFlag("audio", "audioBoost", false), 0);
}

void AudioSettings::source(MediaDeviceInterface* device, bool chosen)
{
    if (!m_enumerating)
        return;
    addDevice(m_enumerating, device, &m_updating);
    if (chosen)
        chooseDevice(m_enumerating, device->getHandle(), &m_updating);
}

void AudioSettings::deviceSelected(QComboBox* list, int index, bool sink)
{
    if (index < 0 || m_updating)
        return;
    MediaDeviceInterface* device =
        ClientCore::Media::getMediaDevice(list->itemData(index).toUInt());
    if (!device)
        return;
    if (sink)
        ClientCore::Media::setAudioSink(device);
    else
        ClientCore::Media::setAudioSource(device);
    const QString name = uniqueName(device);
    if (sink) {
        printf("Setting audio sink to %s\n", name.toUtf8().constData());
        fflush(stdout);
    }
    save("audio", sink ? "sink" : "source", name);
    ClientCore::Media::releaseMediaDevice(device);
}

void AudioSettings::sourceSelected(int index)
{
    deviceSelected(m_sourceList, index, false);
}

void AudioSettings::sinkSelected(int index)
{
    deviceSelected(m_sinkList, index, true);
}

void AudioSettings::testButtonClicked()
{
    ClientCore::Media::runAudioTest();
}

void AudioSettings::addAudioSource(MediaDeviceInterface* device)
{
    addDevice(m_sourceList, device, &m_updating);
}

void AudioSettings::removeAudioSource(uint handle)
{
    removeDevice(m_sourceList, handle, &m_updating);
}

void AudioSettings::chooseAudioSource(uint handle)
{
    chooseDevice(m_sourceList, handle, &m_updating);
}

void AudioSettings::addAudioSink(MediaDeviceInterface* device)
{
    addDevice(m_sinkList, device, &m_updating);
}

void AudioSettings::removeAudioSink(uint handle)
{
    removeDevice(m_sinkList, handle, &m_updating);
}

void AudioSettings::chooseAudioSink(uint handle)
{
    chooseDevice(m_sinkList, handle, &m_updating);
}

void AudioSettings::displayAudioLevel(float level)
{
    if (std::isnan(level))
        return;
    const float clamped = level < -30.0f ? -30.0f : level > 0.0f ? 0.0f : level;
    m_levelBar->setValue(int(clamped));
}

void AudioSettings::showAudioMuted(bool muted)
{
    m_levelBar->setEnabled(!muted);
    refreshStyle(m_levelBar, muted ? "disabled" : "active");
}

void AudioSettings::muteAudioClicked(bool)
{
    const bool wish = Models::audioMuted() == ClientCore::Models::MUTE_STATE_UNMUTED;
    Models::muteAudio(wish);
    refreshStyle(m_muteButton, wish ? "muted" : "unmuted");
}

void AudioSettings::audioMuteChanged(ClientCore::Models::MUTE_STATE state)
{
    switch (state) {
    case ClientCore::Models::MUTE_STATE_MUTED:
    case ClientCore::Models::MUTE_STATE_UNMUTED:
        m_muteButton->setEnabled(true);
        refreshStyle(m_muteButton, ClientCore::Media::audioMuted() ? "muted" : "unmuted");
        m_muteButton->setToolTip(state == ClientCore::Models::MUTE_STATE_MUTED
                                     ? tr("lan_microphone_unmute")
                                     : tr("lan_microphone_mute"));
        break;
    case ClientCore::Models::MUTE_STATE_DISABLED_FOR_ENDPOINT: {
        m_muteButton->setEnabled(false);
        char name[256] = "";
        if (Models::SipEndpoint* endpoint = Models::getActiveEndpoint(nullptr))
            endpoint->getDisplayName(name, sizeof(name));
        m_muteButton->setToolTip(
            richToolTip(tr("lan_microphone_disabled_for_endpoint").arg(labelTextFromCore(name))));
        break;
    }
    default:
        break;
    }
}

void AudioSettings::showEvent(QShowEvent* event)
{
    if (!m_monitoring) {
        ClientCore::Media::incrementMicLevelMonitorCount();
        m_monitoring = true;
    }
    QWidget::showEvent(event);
}

void AudioSettings::hideEvent(QHideEvent* event)
{
    if (m_monitoring) {
        ClientCore::Media::decrementMicLevelMonitorCount();
        m_monitoring = false;
    }
    QWidget::hideEvent(event);
}

// Camera panel.

VideoSettings::VideoSettings(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(8);
    QLabel* label = new QLabel(tr("lan_call_settings_camera"), this);
    layout->addWidget(label);
    QHBoxLayout* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_list = deviceList(this);
    // Without a camera the empty list says so.
    m_list->setPlaceholderText(tr("lan_notifications_warning_camera_no_device"));
    label->setBuddy(m_list);
    row->addWidget(m_list, 1);
    layout->addLayout(row);
    connect(m_list, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VideoSettings::sourceSelected);
    ClientCore::Media::enumerateVideoSources(this);
    if (MediaSettingsObject* settings = getMediaSettingsObject()) {
        connect(settings, &MediaSettingsObject::signalVideoSourceAdded, this,
                &VideoSettings::addVideoSource);
        connect(settings, &MediaSettingsObject::signalVideoSourceRemoved, this,
                &VideoSettings::removeVideoSource);
        connect(settings, &MediaSettingsObject::signalVideoSourceChosen, this,
                &VideoSettings::chooseVideoSource);
    }
}

void VideoSettings::source(MediaDeviceInterface* device, bool chosen)
{
    addDevice(m_list, device, &m_updating);
    if (chosen)
        chooseDevice(m_list, device->getHandle(), &m_updating);
}

void VideoSettings::sourceSelected(int index)
{
    if (index < 0 || m_updating)
        return;
    MediaDeviceInterface* device =
        ClientCore::Media::getMediaDevice(m_list->itemData(index).toUInt());
    if (!device)
        return;
    ClientCore::Media::setVideoSource(device);
    save("video", "camera", uniqueName(device));
    ClientCore::Media::releaseMediaDevice(device);
}

void VideoSettings::cameraPropertiesPressed()
{
    ClientCore::Media::showCameraProperties(0);
}

void VideoSettings::addVideoSource(MediaDeviceInterface* device)
{
    addDevice(m_list, device, &m_updating);
}

void VideoSettings::removeVideoSource(uint handle)
{
    removeDevice(m_list, handle, &m_updating);
}

void VideoSettings::chooseVideoSource(uint handle)
{
    chooseDevice(m_list, handle, &m_updating);
}

// The quick panel.

CallSettings::CallSettings(bool hideMute, QWidget* parent) : SolidBackgroundWidget(parent)
{
    setFixedWidth(255);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_video = new VideoSettings(this);
    layout->addWidget(m_video);
    m_audio = new AudioSettings(hideMute, this);
    layout->addWidget(m_audio);
}

// Video quality.

QualitySettings::QualitySettings(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_list = new QComboBox(this);
    m_list->setItemDelegate(new QComboboxItemHeightDelegate(m_list));
    layout->addWidget(m_list);
    connect(m_list, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QualitySettings::qualitySelected);
    const QString saved = savedText("video", "quality").isNull() ? QStringLiteral("Medium")
                                                                 : savedText("video", "quality");
    m_list->addItem(tr("lan_call_settings_video_quality_high"));
    m_list->addItem(tr("lan_call_settings_video_quality_medium"));
    m_list->addItem(tr("lan_call_settings_video_quality_low"));
    m_list->setCurrentIndex(saved == "High" ? 0 : saved == "Medium" ? 1 : 2);
}

void QualitySettings::loadFromConfig()
{
    QSettings settings;
    settings.beginGroup("video");
    const QString quality = settings.value("quality", QStringLiteral("Medium")).toString();
    applyCpuUsage(quality == "High"     ? ClientCore::Media::CPU_USAGE_HIGH
                  : quality == "Medium" ? ClientCore::Media::CPU_USAGE_BALANCED
                                        : ClientCore::Media::CPU_USAGE_LOW);
}

void QualitySettings::qualitySelected(int index)
{
    switch (index) {
    case 0:
        save("video", "quality", QStringLiteral("High"));
        applyCpuUsage(ClientCore::Media::CPU_USAGE_HIGH);
        break;
    case 1:
        save("video", "quality", QStringLiteral("Medium"));
        applyCpuUsage(ClientCore::Media::CPU_USAGE_BALANCED);
        break;
    default:
        save("video", "quality", QStringLiteral("Low"));
        applyCpuUsage(ClientCore::Media::CPU_USAGE_LOW);
        break;
    }
}

// Bandwidths.

namespace {

QSlider* bandwidthSlider(QWidget* parent, unsigned saved)
{
    QSlider* slider = new QSlider(Qt::Horizontal, parent);
    slider->setFixedWidth(256);
    slider->setPageStep(1);
    slider->setSingleStep(1);
    slider->setRange(0, BANDWIDTH_STEPS - 1);
    slider->setTickInterval(1);
    slider->setTickPosition(QSlider::TicksBothSides);
    for (int position = 0; position < BANDWIDTH_STEPS; ++position)
        if (bandwidthSteps[position] <= saved)
            slider->setValue(position);
    return slider;
}

} // namespace

BandwidthSettings::BandwidthSettings(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    struct Direction
    {
        QString caption;
        const char* key;
        QSlider** slider;
        QLabel** label;
    };
    const Direction directions[] = {
        {tr("lan_call_settings_max_down_speed"), "rxBandwidth", &m_downSlider, &m_downLabel},
        {tr("lan_call_settings_max_up_speed"), "txBandwidth", &m_upSlider, &m_upLabel},
    };
    for (const Direction& d : directions) {
        QLabel* caption = new QLabel(d.caption, this);
        caption->setObjectName("max");
        layout->addWidget(caption);
        *d.slider = bandwidthSlider(this, savedBandwidth(d.key));
        *d.label = new QLabel(this);
        (*d.label)->setObjectName("value");
        printValueLabel(*d.label, bandwidthSteps[(*d.slider)->value()]);
        QHBoxLayout* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addWidget(*d.slider, 0);
        row->addWidget(*d.label, 1);
        layout->addLayout(row);
    }
    for (QSlider* slider : {m_downSlider, m_upSlider})
        connect(slider, &QSlider::valueChanged, this, &BandwidthSettings::savePressed);
}

void BandwidthSettings::loadFromConfig()
{
    const unsigned tx = savedBandwidth("txBandwidth");
    const unsigned rx = savedBandwidth("rxBandwidth");
    Models::setDefaultBandwidth(bandwidthBitsPerSecond(tx), bandwidthBitsPerSecond(rx));
}

void BandwidthSettings::printValueLabel(QLabel* label, unsigned value)
{
    if (value == BANDWIDTH_UNLIMITED)
        label->setText(tr("lan_call_settings_unlimit_bandwidth"));
    else
        label->setText(tr("lan_call_settings_limit_bandwidth").arg(value));
}

void BandwidthSettings::savePressed()
{
    const unsigned up = bandwidthSteps[m_upSlider->value()];
    save("call", "txBandwidth", up);
    printValueLabel(m_upLabel, up);
    const unsigned down = bandwidthSteps[m_downSlider->value()];
    save("call", "rxBandwidth", down);
    printValueLabel(m_downLabel, down);
    Models::setDefaultBandwidth(bandwidthBitsPerSecond(up), bandwidthBitsPerSecond(down));
}

// Audio effects.

MoreMicrophoneSettings::MoreMicrophoneSettings(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_agc = settingBox(this, layout, tr("lan_call_settings_adjust_mic_auto"), "agc", true);
    m_noiseSuppression = settingBox(this, layout, tr("lan_call_settings_noise_suppression"),
                                    "noiseSuppression", true);
    connect(m_agc, &QCheckBox::stateChanged, this, &MoreMicrophoneSettings::agcChanged);
    connect(m_noiseSuppression, &QCheckBox::stateChanged, this,
            &MoreMicrophoneSettings::noiseSuppressionChanged);
}

void MoreMicrophoneSettings::agcChanged(int state)
{
    save("audio", "agc", state == 2);
    ClientCore::Media::setAudioAgc(state == 2);
}

void MoreMicrophoneSettings::noiseSuppressionChanged(int state)
{
    save("audio", "noiseSuppression", state == 2);
    ClientCore::Media::setAudioNoiseSuppression(state == 2);
}

MoreSpeakersSettings::MoreSpeakersSettings(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_echoCancellation =
        settingBox(this, layout, tr("lan_call_settings_echo_cancel"), "echoCancellation", true);
    m_audioBoost =
        settingBox(this, layout, tr("lan_call_settings_audio_boost"), "audioBoost", false);
    connect(m_echoCancellation, &QCheckBox::stateChanged, this,
            &MoreSpeakersSettings::echoCancellationChanged);
    connect(m_audioBoost, &QCheckBox::stateChanged, this, &MoreSpeakersSettings::audioBoostChanged);
}

void MoreSpeakersSettings::echoCancellationChanged(int state)
{
    save("audio", "echoCancellation", state == 2);
    ClientCore::Media::setAudioEchoCancellation(state == 2);
}

void MoreSpeakersSettings::audioBoostChanged(int state)
{
    save("audio", "audioBoost", state == 2);
    ClientCore::Media::setAudioTest(state == 2, 0);
}

MutedWidget::MutedWidget(QWidget* parent) : QWidget(parent)
{
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->addWidget(new QLabel(tr("lan_call_settings_mic_muted"), this), 1);
    QPushButton* unmute = new QPushButton(tr("lan_call_settings_unmute"), this);
    layout->addWidget(unmute);
    connect(unmute, &QPushButton::clicked, this, &MutedWidget::unmutePressed);
}

void MutedWidget::unmutePressed()
{
    Models::muteAudio(false);
}

} // namespace Ui
} // namespace PcClient
