// A video session's side toward its streams: reports of their framework objects, the video
// sources and the video codec table.
#include "client_core/media/client_core_media_factory.h"
#include "client_core/media/client_core_media_video.h"
#include "client_core/media/client_core_media_whiteboard.h"

namespace ClientCore {
namespace Media {

void VideoSession::handleStatus(uint64_t object, const ObjectState* state)
{
    if (m_rxVideo && (object == m_rxVideo->m_decoder || object == m_rxVideo->m_bitmapifier))
        m_rxVideo->handleStatus(object, state);
    else if (m_txVideo && m_txVideo->ownsObject(object))
        m_txVideo->handleStatus(object, state);
    else if (m_rxWhiteboard && object == m_rxWhiteboard->m_decoder)
        m_rxWhiteboard->handleStatus(object, state);
    else if (m_txWhiteboard && m_txWhiteboard->ownsObject(object))
        m_txWhiteboard->handleStatus(object, state);
}

MediaSource* VideoSession::videoSource(bool extended)
{
    if (extended)
        return screenGrabSource();
    return cameraSource();
}

void VideoSession::setCameraCallEventHandler(VideoEventHandler* handler)
{
    if (CameraSource* camera = cameraSource())
        camera->setUserEventHandler(handler);
}

void VideoSession::enumerateVideoCodecs(CodecVisitor* visitor)
{
    ClientCore::Media::enumerateVideoCodecs(visitor);
}

} // namespace Media
} // namespace ClientCore
