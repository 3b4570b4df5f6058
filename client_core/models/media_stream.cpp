#include "client_core/models/media_stream.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"

#include <cstring>

namespace ClientCore {
namespace Models {

using ClientCore::Media::MediaFactoryInterface;
using ClientCore::Media::RxVideoInterface;

bool MediaStream::StreamConfiguration::operator==(const StreamConfiguration& other) const
{
    if (audio != other.audio || video != other.video || whiteboard != other.whiteboard)
        return false;
    if (!video)
        return true;
    return width == other.width && height == other.height && layout == other.layout;
}

MediaStream::MediaStream(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_sessionHandle(0), m_descriptor(), m_annotationRequested(false),
      m_annotationActive(false), m_format(ClientCore::Media::BITMAPIFIER_FORMAT_YUV420),
      m_desired(), m_requested(), m_owner(attributes->owner)
{
    if (attributes->descriptor)
        m_descriptor = *attributes->descriptor;
    if (attributes->ownerGuid)
        m_ownerGuid = *attributes->ownerGuid;
    else
        zv_guid_clear(&m_ownerGuid);
}

MediaStream::~MediaStream() = default;

const std::string& MediaStream::getModelName() const
{
    static const std::string name("MediaStream");
    return name;
}

MediaStreamEvent* MediaStream::processEvent()
{
    EventsLock lock(getModelHub()->eventsMutex());
    return popEvent<MediaStreamEvent>();
}

void MediaStream::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Server object %p active guid %G\n", static_cast<const void*>(m_owner),
                   &m_ownerGuid);
    writer->printf("  Media stream %G\n", &m_descriptor.m_streamGuid);
    writer->printf("  Controllable %u; annotatable %u\n", m_descriptor.m_controllable ? 1u : 0u,
                   m_descriptor.m_annotatable ? 1u : 0u);
    writer->printf("  Media types:\n");
    if (m_descriptor.m_audio)
        writer->printf("    Audio\n");
    if (m_descriptor.m_video)
        writer->printf("    Video (layouts: %x)\n", m_descriptor.m_layouts);
    if (m_descriptor.m_whiteboard)
        writer->printf("    Whiteboard\n");
    if (m_descriptor.m_annotatedVideo)
        writer->printf("    Annotated video\n");
}

void MediaStream::setDescriptor(const ZvMediaMessagesV2::MediaStreamDetails& descriptor)
{
    m_descriptor = descriptor;
}

void MediaStream::setMedia(bool audio, bool video, bool whiteboard)
{
    m_desired.audio = audio;
    m_desired.video = video;
    m_desired.whiteboard = whiteboard;
}

void MediaStream::resize(unsigned int width, unsigned int height)
{
    m_desired.width = width;
    m_desired.height = height;
}

void MediaStream::setLayout(ZvMessages::Layout layout)
{
    m_desired.layout = layout;
}

bool MediaStream::anyMediaDesired() const
{
    return m_desired.audio || m_desired.video || m_desired.whiteboard;
}

ZvControl::MediaSessionInterface::RequestedStream MediaStream::getDesiredConfiguration() const
{
    ZvControl::MediaSessionInterface::RequestedStream request;
    std::memset(&request, 0, sizeof(request));
    request.m_stream = m_descriptor.m_streamGuid;
    request.m_audio = m_desired.audio;
    request.m_video = m_desired.video;
    if (m_desired.video) {
        request.m_width = m_desired.width;
        request.m_height = m_desired.height;
        request.m_layout = m_desired.layout;
        // A portrait area shows the overlaid pictures better stacked, when that is on offer.
        if (m_desired.layout == ZvMessages::LAYOUT_OVERLAID && m_desired.height > m_desired.width &&
            (m_descriptor.m_layouts & (1u << ZvMessages::LAYOUT_STACKED)) != 0)
            request.m_layout = ZvMessages::LAYOUT_STACKED;
    }
    request.m_whiteboard = m_desired.whiteboard;
    return request;
}

void MediaStream::setRequestedConfiguration(const StreamConfiguration& configuration)
{
    m_requested = configuration;
}

bool MediaStream::streamNeedsReconfigure() const
{
    return m_desired != m_requested;
}

void MediaStream::serverBackchannelRequest(bool active, bool)
{
    if (active == m_annotationActive)
        return;
    m_annotationActive = active;
    if (!active)
        m_annotationRequested = false;
}

MediaFactoryInterface* MediaStream::factory() const
{
    return getModelHub()->mediaFactory();
}

void MediaStream::setDisplay(unsigned long handle, ClientCore::Media::RxVideoDisplay* display)
{
    MediaFactoryInterface* media = factory();
    if (!media)
        return;
    RxVideoInterface* video = media->getRxVideo(handle);
    if (!video)
        return;
    video->setDisplay(display, m_format);
    media->releaseMediaObject(video);
}

void MediaStream::setSession(unsigned long handle)
{
    if (m_sessionHandle != 0)
        setDisplay(m_sessionHandle, nullptr);
    m_sessionHandle = handle;
    if (handle != 0)
        setDisplay(handle, this);
}

void MediaStream::destroy()
{
    setDisplay(m_sessionHandle, nullptr);
}

void MediaStream::setBitmapifierFormat(ClientCore::Media::BITMAPIFIER_FORMAT format)
{
    zv_printf("Setting MediaStream format to %u\n", static_cast<unsigned>(format));
    m_format = format;
    if (m_sessionHandle != 0)
        setDisplay(m_sessionHandle, this);
}

videosurface* MediaStream::getRxVideoSurface(unsigned long long time, int width, int height)
{
    MediaFactoryInterface* media = factory();
    if (!media)
        return nullptr;
    RxVideoInterface* video = media->getRxVideo(m_sessionHandle);
    if (!video)
        return nullptr;
    videosurface* surface = video->getRxVideoSurface(time, width, height);
    media->releaseMediaObject(video);
    return surface;
}

void MediaStream::renderWhiteboard(whiteboard::Renderer* renderer, unsigned long long time)
{
    MediaFactoryInterface* media = factory();
    if (m_sessionHandle == 0 || !media)
        return;
    ClientCore::Media::RxWhiteboardInterface* board = media->getRxWhiteboard(m_sessionHandle);
    if (!board)
        return;
    board->renderWhiteboard(renderer, time);
    media->releaseMediaObject(board);
}

bool MediaStream::annotate(whiteboard::PenEvent& event, unsigned long long time)
{
    MediaFactoryInterface* media = factory();
    if (!m_annotationActive || m_sessionHandle == 0 || !media)
        return false;
    ClientCore::Media::TxWhiteboardInterface* board = media->getTxWhiteboard(m_sessionHandle);
    if (!board)
        return false;
    board->sendAnnotation(event, time);
    media->releaseMediaObject(board);
    return true;
}

void MediaStream::sendEvent(ZvEvent* event)
{
    MediaFactoryInterface* media = factory();
    if (m_sessionHandle == 0 || !media)
        return;
    RxVideoInterface* video = media->getRxVideo(m_sessionHandle);
    if (!video)
        return;
    video->sendZvEvent(event);
    media->releaseMediaObject(video);
}

void MediaStream::sendBackchannelMessage(const unsigned char* data, int length)
{
    MediaFactoryInterface* media = factory();
    if (m_sessionHandle == 0 || !media)
        return;
    RxVideoInterface* video = media->getRxVideo(m_sessionHandle);
    if (!video)
        return;
    video->sendBackchannelMessage(data, length);
    media->releaseMediaObject(video);
}

void MediaStream::setWhiteboard(std::shared_ptr<whiteboard::ClientModel> document)
{
    m_whiteboard = std::move(document);
}

// The annotation request of a media stream: it goes to the server object that owns the stream.
bool MediaStream::requestAnnotation(bool requested)
{
    if (requested == m_annotationRequested)
        return true;
    if (requested && !canAnnotate())
        return false;
    m_annotationRequested = requested;
    return m_owner->requestBackchannel(this, requested, false);
}

} // namespace Models
} // namespace ClientCore
