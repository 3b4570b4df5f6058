// The client core's own concrete display: an OpenGL video display bound directly to one received
// video stream of the media side, looked up through the default media factory each time it is
// needed (a stale handle makes every such operation do nothing). It tells the stream which pixel
// format to produce, passes key, mouse and synchronize input to it as remote-input events, and
// reports settled sizes to a caller's callback with two GUIDs that name what is shown. The
// self-view feedback stays abstract: a subclass supplies it.
//
// UI thread. Each use of the stream holds the media lock only between the lookup and the
// release; the paint asks for pictures under the layout lock (layout lock, then media lock).
#pragma once

#include "client_core/media/media_factory.h"
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"
#include "common/zv_random/zv_guid.h"

namespace ClientCore {
namespace QtUi {

class ResizeCallback
{
public:
    virtual ~ResizeCallback() = default;
    // The display has settled on a new size.
    virtual void displayResized(ZvGuid const* first, ZvGuid const* second, unsigned int width,
                                unsigned int height) = 0;
};

class BasicVideoDisplayWindow : public VideoDisplayWindow, public ClientCore::Media::RxVideoDisplay
{
public:
    // Prepares the shared state of the display windows at UI start (nothing so far).
    static void init();

    // The flag is not used. This form steps the composition from construction on.
    BasicVideoDisplayWindow(unsigned long handle, bool unused);
    BasicVideoDisplayWindow(unsigned long handle, ZvGuid const* first, ZvGuid const* second,
                            bool unused);
    ~BasicVideoDisplayWindow() override;

    void* qt_metacast(const char* name) override;

    // Switches resize reporting on.
    void enableResizeReporting(ResizeCallback* callback);
    // A mouse event for the far end.
    void mouseEvent2(unsigned int code, unsigned short x, unsigned short y);

    // Once shown, the window keeps rendering until it is destroyed, whatever on says.
    void setRunning(bool on) override;
    void keyEvent(unsigned int flags, unsigned int key, unsigned char third) override;
    void synchronizeEvent(unsigned int value) override;
    void resizeEvent(unsigned int width, unsigned int height) override;
    using VideoDisplayWindow::resizeEvent;
    void setVideoFormat(bool yuv) override;
    videosurface* getRxVideoSurface(unsigned long long timestamp, int width, int height) override;
    videosurface* getSelfVideoSurface(unsigned long long timestamp, int width, int height) override;
    void sendBackchannelMessage(unsigned char const* data, int length) override;

private:
    void sendEvent(const ZvEvent* event);

    unsigned long m_handle;
    ClientCore::Media::BITMAPIFIER_FORMAT m_format = ClientCore::Media::BITMAPIFIER_FORMAT_YUV420;
    ZvGuid m_first;
    ZvGuid m_second;
    ResizeCallback* m_resizeCallback = nullptr;
    ClientCore::Media::RxVideoInterface* m_heldStream = nullptr;
};

} // namespace QtUi
} // namespace ClientCore
