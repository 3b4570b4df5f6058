// The desktop's windows around the OpenGL video display.
//
// VideoDisplayWindow is the display the main window shows before and during a call (and, with
// the self-preview flag, the small self view of the user menu). It shows one received stream
// (the call's composed video), or the lobby (pictures and texts about the call while no video is
// shown), or nothing; it keeps the self view's buttons, dimming and text in step with the local
// video mute state, and turns clicks on panes into signals for the call view.
// (SeparatePresentationWindow, in presentation_window.h, shows one presentation stream in a window
// of its own.)
//
// Every live VideoDisplayWindow is in videoDisplays (ui_startup.h); rendering follows visibility
// (shown starts it, hidden stops it). UI thread only.
#pragma once

#include "client_core/media/client_core_media_video.h"
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"
#include "clients/pc/ui/call/presentation_window.h"

#include <QImage>
#include <QPixmap>
#include <QString>

#include <atomic>
#include <cstdint>

class TextWriter;
struct client_side_compose_lookup_result;

namespace PcClient {
namespace Models {
class MediaStream;
}

namespace Ui {

class CallView;

class VideoDisplayWindow : public ClientCore::QtUi::VideoDisplayWindow
{
    Q_OBJECT
public:
    // With selfView set it is the small preview of the user's own camera picture.
    VideoDisplayWindow(bool selfView, QWidget* parent);
    ~VideoDisplayWindow() override;

    // The same stream and view again changes nothing.
    void showStream(PcClient::Models::MediaStream* stream, CallView* view);
    void showLobby(CallView* view);
    void showNothing();
    // A stream is shown.
    bool hasVideo() const { return m_stream != nullptr; }
    void clear();

    // Every registered window: quality 0, 1 or 2 for the usage levels; other values nothing.
    static void setCpuUsage(ClientCore::Media::CPU_USAGE usage);
    static void setDisplayDebug(bool on);

    void writeDebug(TextWriter* writer) override;
    void setRunning(bool on) override;
    void keyEvent(unsigned int flags, unsigned int key, unsigned char third) override;
    void mouseEvent(QMouseEvent* event, unsigned int code, unsigned short x,
                    unsigned short y) override;
    void synchronizeEvent(unsigned int value) override;
    void resizeEvent(unsigned int width, unsigned int height) override;
    using ClientCore::QtUi::VideoDisplayWindow::resizeEvent;
    void setVideoFormat(bool yuv) override;
    videosurface* getRxVideoSurface(unsigned long long timestamp, int width, int height) override;
    videosurface* getSelfVideoSurface(unsigned long long timestamp, int width, int height) override;
    void sendBackchannelMessage(unsigned char const* data, int length) override;
    void feedbackSelfVideoTxButtonClicked() override;
    void feedbackSelfVideoSwitchCameraButtonClicked() override {}
    void feedbackSelfVideoIsActive(bool active) override;
    void feedbackUselessDisplay(bool useless) override;

    // What the window last gave the composition, for the diagnostics and the tests.
    PcClient::Models::MediaStream* stream() const { return m_stream; }
    CallView* callView() const { return m_callView; }
    int selfViewArea() const { return m_selfViewArea; }
    // The inset the last resizeWithCropAndInset gave.
    int inset() const { return m_inset; }
    int videoQuality() const { return m_videoQuality; }
    // The text of a lobby overlay (1..3) or of the self view's overlay (0); empty when cleared
    // or a picture.
    const QString& overlayText(int index) const { return m_overlayText[index]; }
    bool transmitButtonEnabled() const { return m_txEnabled; }
    bool selfViewDimmed() const { return m_dimmed; }
    // A text image as the overlays use it: white, bold, centred, plain text.
    static QImage renderTextToImage(int width, int height, const QString& text);

Q_SIGNALS:
    void paneMouseOver(uint32_t uid, bool content);
    void paneMouseOut(uint32_t uid, bool content);
    void paneClicked(QMouseEvent* event, Models::MediaStream* stream,
                     const client_side_compose_lookup_result* paneInfo);
    void displayHidden();
    void clicked();
    void dragged(int x, int y);
    void cameraStatusChanged(bool cameraStatus);
    void displayBroken(bool broken);

public Q_SLOTS:
    void refreshSelfView();
    void refreshLobby();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void connectView(CallView* view, bool withBlocking);
    void setMuteIcon();
    void setTextOverlay(int index, int width, int height, const QString& text);
    void setPictureOverlay(int index, const QImage& image);
    void clearLobbyOverlay(int index);
    void setSelfOverlayText(const QString& text);
    void setQuality(int quality);
    QString endpointName() const;
    // The renderer fetched a picture (or none) from the stream or the self view: a change
    // refreshes what the display says in its place, on the UI thread.
    void notePicture(bool self, bool pictured);
    // The overlays' texts, for screen readers.
    void refreshAccessibleText();

    PcClient::Models::MediaStream* m_stream = nullptr;
    // Whether the shown stream and the self view give pictures (renderer's thread).
    std::atomic<bool> m_streamPictured{false};
    std::atomic<bool> m_selfPictured{false};
    // When each last gave a picture (steady clock, ms).
    std::atomic<long long> m_streamPictureMs{0};
    std::atomic<long long> m_selfPictureMs{0};
    static const long long kNoPictureMs = 2000;
    // The presentation time of the stream's last picture, once one came.
    std::atomic<unsigned long long> m_streamPts{0};
    std::atomic<bool> m_streamPtsSeen{false};
    CallView* m_callView = nullptr;
    bool m_selfViewActive = false;
    QImage m_cameraOffImage;
    QImage m_cameraMutedImage;
    QPixmap m_mutePixmap;
    QPixmap m_remotelyMutedPixmap;
    uint32_t m_hoveredUid = 0;
    bool m_hoveredContent = false;
    bool m_hovering = false;
    bool m_dragging = false;
    int m_dragX = 0;
    int m_dragY = 0;
    bool m_videoFormat = true;
    bool m_selfPreview;
    bool m_isRunning = false;
    int m_selfViewArea = 0;
    int m_videoQuality = 1;
    bool m_txEnabled = true;
    bool m_dimmed = false;
    QString m_overlayText[4];
    bool m_remotelyMuted = false;
};

} // namespace Ui
} // namespace PcClient
