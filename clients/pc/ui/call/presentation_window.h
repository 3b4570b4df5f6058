// One presentation stream in a window of its own (SeparatePresentationWindow): the call view opens
// it when the user separates the presentation from the call's video, and clicks on its panes go
// to the call view the main window shows. UI thread only.
#pragma once

#include "client_core/qt_ui/client_core_opengl_video_display_window.h"

class QCloseEvent;
class QMouseEvent;
struct client_side_compose_lookup_result;
struct videosurface;

namespace PcClient {
namespace Models {
class MediaStream;
}

namespace Ui {

// One presentation stream in a window of its own.
class SeparatePresentationWindow : public ClientCore::QtUi::VideoDisplayWindow
{
    Q_OBJECT
public:
    SeparatePresentationWindow(PcClient::Models::MediaStream* stream, QWidget* parent);
    ~SeparatePresentationWindow() override;

    void mouseEvent(QMouseEvent* event, unsigned int code, unsigned short x,
                    unsigned short y) override;
    void resizeEvent(unsigned int width, unsigned int height) override;
    using ClientCore::QtUi::VideoDisplayWindow::resizeEvent;
    void setVideoFormat(bool yuv) override;
    videosurface* getRxVideoSurface(unsigned long long timestamp, int width, int height) override;
    videosurface* getSelfVideoSurface(unsigned long long, int, int) override { return nullptr; }
    void sendBackchannelMessage(unsigned char const* data, int length) override;
    void keyEvent(unsigned int, unsigned int, unsigned char) override {}
    void synchronizeEvent(unsigned int) override {}
    void feedbackSelfVideoTxButtonClicked() override {}
    void feedbackSelfVideoSwitchCameraButtonClicked() override {}
    void feedbackSelfVideoIsActive(bool) override {}
    void feedbackUselessDisplay(bool) override {}

Q_SIGNALS:
    void presentationWindowClosing();
    void paneClicked(QMouseEvent* event, Models::MediaStream* stream,
                     const client_side_compose_lookup_result* paneInfo);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PcClient::Models::MediaStream* m_stream;
};

} // namespace Ui
} // namespace PcClient
