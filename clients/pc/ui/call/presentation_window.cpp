#include "clients/pc/ui/call/presentation_window.h"

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "media/video/client_side_compose/client_side_compose.h"

#include <QCloseEvent>

namespace PcClient {
namespace Ui {

SeparatePresentationWindow::SeparatePresentationWindow(Models::MediaStream* stream, QWidget* parent)
    : ClientCore::QtUi::VideoDisplayWindow(parent, "presentation", true, 0x31373E), m_stream(stream)
{
    setWindowTitle(tr("lan_main_window_title"));
    if (m_stream)
        m_stream->reference(this, __FILE__, __LINE__);
    m_resizeReporting = true;
    setMainVideoEnabled(true);
    setSelfVideoEnabled(false);
    setRunning(true);
    // By name: the call view's slots belong to its own file.
    if (QObject* view = shownCallView())
        connect(this,
                SIGNAL(paneClicked(QMouseEvent*, Models::MediaStream*,
                                   const client_side_compose_lookup_result*)),
                view,
                SLOT(displayPaneClicked(QMouseEvent*, Models::MediaStream*,
                                        const client_side_compose_lookup_result*)));
}

SeparatePresentationWindow::~SeparatePresentationWindow()
{
    setRunning(false);
    if (m_stream)
        m_stream->release(this, __FILE__, __LINE__);
}

void SeparatePresentationWindow::mouseEvent(QMouseEvent* event, unsigned int, unsigned short x,
                                            unsigned short y)
{
    client_side_compose_lookup_result result = {};
    lookup(x, y, &result);
    Q_EMIT paneClicked(event, m_stream, &result);
}

void SeparatePresentationWindow::closeEvent(QCloseEvent* event)
{
    Q_EMIT presentationWindowClosing();
    ClientCore::QtUi::VideoDisplayWindow::closeEvent(event);
}

void SeparatePresentationWindow::resizeEvent(unsigned int width, unsigned int height)
{
    if (m_stream)
        m_stream->resize(width, height);
    if (Models::Call* call = shownCall())
        call->reconfigureStreams();
}

void SeparatePresentationWindow::setVideoFormat(bool yuv)
{
    if (m_stream)
        m_stream->setBitmapifierFormat(yuv ? ClientCore::Media::BITMAPIFIER_FORMAT_YUV420
                                           : ClientCore::Media::BITMAPIFIER_FORMAT_RGB32);
}

videosurface* SeparatePresentationWindow::getRxVideoSurface(unsigned long long timestamp, int width,
                                                            int height)
{
    if (!m_stream)
        return nullptr;
    return m_stream->getRxVideoSurface(timestamp, width, height);
}

void SeparatePresentationWindow::sendBackchannelMessage(unsigned char const* data, int length)
{
    if (m_stream)
        m_stream->sendBackchannelMessage(data, length);
}

} // namespace Ui
} // namespace PcClient
