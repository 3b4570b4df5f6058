// The call settings pages and the process-wide media settings object. Provided by the call-setup
// user interface; until it lands the program links a stand-in (clients/pc/stand_ins/).
#pragma once

#include <QObject>
#include <QWidget>

namespace ClientCore {
namespace Media {
class MediaDeviceInterface;
}
} // namespace ClientCore

namespace PcClient {
namespace Ui {

// The maximum receive and send bandwidth page (settings group "call": rxBandwidth, txBandwidth).
class BandwidthSettings : public QWidget
{
    Q_OBJECT
public:
    explicit BandwidthSettings(QWidget* parent);
};

// The quick call settings panel: audio, video, quality and bandwidth pages.
class CallSettings : public QWidget
{
    Q_OBJECT
public:
    CallSettings(bool inCall, QWidget* parent);
};

// Becomes the process-wide media settings object.
class MediaSettingsObject : public QObject
{
    Q_OBJECT
public:
    explicit MediaSettingsObject(QObject* parent);

Q_SIGNALS:
    void signalVideoSourceAdded(ClientCore::Media::MediaDeviceInterface* device);
    void signalVideoSourceRemoved(uint id);
};

class MoreMicrophoneSettings : public QWidget
{
    Q_OBJECT
public:
    explicit MoreMicrophoneSettings(QWidget* parent);
};

class MoreSpeakersSettings : public QWidget
{
    Q_OBJECT
public:
    explicit MoreSpeakersSettings(QWidget* parent);
};

// The video quality page (settings group "video": quality).
class QualitySettings : public QWidget
{
    Q_OBJECT
public:
    explicit QualitySettings(QWidget* parent);
};

} // namespace Ui
} // namespace PcClient
