#include "client_core/qt_ui/basic_video_display_window.h"

#include "common/session_description/zv_event_translator.h"

#include <cstring>

namespace ClientCore {
namespace QtUi {

using ClientCore::Media::defaultMediaFactory;
using ClientCore::Media::RxVideoInterface;

namespace {
const int kFrameIntervalMs = 33;
} // namespace

BasicVideoDisplayWindow::BasicVideoDisplayWindow(unsigned long handle, bool)
    : VideoDisplayWindow(nullptr, "basic", true, 0x000000), m_handle(handle)
{
    zv_guid_clear(&m_first);
    zv_guid_clear(&m_second);
    if (RxVideoInterface* stream = defaultMediaFactory()->getRxVideo(m_handle)) {
        stream->setDisplay(this, m_format);
        defaultMediaFactory()->releaseMediaObject(stream);
    }
    // Steps the composition before rendering starts.
    startTimer(kFrameIntervalMs, Qt::CoarseTimer);
}

BasicVideoDisplayWindow::BasicVideoDisplayWindow(unsigned long handle, ZvGuid const* first,
                                                 ZvGuid const* second, bool)
    : VideoDisplayWindow(nullptr, "basic", true, 0x000000), m_handle(handle), m_first(*first),
      m_second(*second)
{
    if (RxVideoInterface* stream = defaultMediaFactory()->getRxVideo(m_handle)) {
        stream->setDisplay(this, m_format);
        defaultMediaFactory()->releaseMediaObject(stream);
    }
}

BasicVideoDisplayWindow::~BasicVideoDisplayWindow()
{
    if (RxVideoInterface* stream = defaultMediaFactory()->getRxVideo(m_handle)) {
        stream->setDisplay(nullptr, m_format);
        defaultMediaFactory()->releaseMediaObject(stream);
    }
}

void* BasicVideoDisplayWindow::qt_metacast(const char* name)
{
    if (name && strcmp(name, "ClientCore::QtUi::BasicVideoDisplayWindow") == 0)
        return this;
    if (name && strcmp(name, "ClientCore::Media::RxVideoDisplay") == 0)
        return static_cast<ClientCore::Media::RxVideoDisplay*>(this);
    return VideoDisplayWindow::qt_metacast(name);
}

void BasicVideoDisplayWindow::enableResizeReporting(ResizeCallback* callback)
{
    m_resizeCallback = callback;
    m_resizeReporting = true;
}

void BasicVideoDisplayWindow::setRunning(bool)
{
    VideoDisplayWindow::setRunning(true);
}

void BasicVideoDisplayWindow::setVideoFormat(bool yuv)
{
    m_format = yuv ? ClientCore::Media::BITMAPIFIER_FORMAT_YUV420
                   : ClientCore::Media::BITMAPIFIER_FORMAT_RGB32;
    if (RxVideoInterface* stream = defaultMediaFactory()->getRxVideo(m_handle)) {
        stream->setDisplay(this, m_format);
        defaultMediaFactory()->releaseMediaObject(stream);
    }
}

videosurface* BasicVideoDisplayWindow::getRxVideoSurface(unsigned long long timestamp, int width,
                                                         int height)
{
    m_heldStream = defaultMediaFactory()->getRxVideo(m_handle);
    if (!m_heldStream)
        return nullptr;
    // The media side's received picture is a video surface.
    videosurface* picture = m_heldStream->getRxVideoSurface(timestamp, width, height);
    defaultMediaFactory()->releaseMediaObject(m_heldStream);
    m_heldStream = nullptr;
    return picture;
}

videosurface* BasicVideoDisplayWindow::getSelfVideoSurface(unsigned long long, int, int)
{
    return nullptr;
}

void BasicVideoDisplayWindow::sendBackchannelMessage(unsigned char const*, int) {}

void BasicVideoDisplayWindow::sendEvent(const ZvEvent* event)
{
    if (RxVideoInterface* stream = defaultMediaFactory()->getRxVideo(m_handle)) {
        stream->sendZvEvent(event);
        defaultMediaFactory()->releaseMediaObject(stream);
    }
}

void BasicVideoDisplayWindow::keyEvent(unsigned int flags, unsigned int key, unsigned char third)
{
    ZvEvent event;
    ZvKeyboardEvent* keyboard = zv_event_translator_construct_keyboard_event(&event);
    keyboard->value1 = flags;
    keyboard->value2 = key;
    keyboard->value3 = third;
    sendEvent(&event);
}

void BasicVideoDisplayWindow::mouseEvent2(unsigned int code, unsigned short x, unsigned short y)
{
    ZvEvent event;
    ZvMouseEvent* mouse = zv_event_translator_construct_mouse_event(&event);
    mouse->flags = code;
    mouse->x = x;
    mouse->y = y;
    sendEvent(&event);
}

void BasicVideoDisplayWindow::synchronizeEvent(unsigned int value)
{
    ZvEvent event;
    zv_event_translator_construct_synchronize_event(&event)->value = value;
    sendEvent(&event);
}

void BasicVideoDisplayWindow::resizeEvent(unsigned int width, unsigned int height)
{
    if (m_resizeCallback)
        m_resizeCallback->displayResized(&m_first, &m_second, width, height);
}

} // namespace QtUi
} // namespace ClientCore
