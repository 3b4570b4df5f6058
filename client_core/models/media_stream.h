// MediaStream: one media stream that a server object (a call or a SIP endpoint) offers: its
// advertised description, what the user wants to receive from it, the configuration last
// requested from the server, and the link to the media engine's objects that receive its video
// and whiteboard and send annotations.
//
// How to use:
// 1. The owner creates the stream through createMediaStream (events mutex held) for every
//    advertised descriptor and releases it after destroy() when the stream goes.
// 2. The UI sets its wish (setMedia, resize, setLayout); the owner puts getDesiredConfiguration
//    into its request and records it with setRequestedConfiguration.
// 3. setSession(handle) binds the stream to the media session's video session; every media
//    operation then borrows the media object from the hub's media factory and gives it back.
// All operations run on the UI thread.
// Reaches the hub through: HubEvents, HubSession (model_hub.h).
#pragma once

#include "client_core/media/media_factory.h"
#include "client_core/media/media_session.h"
#include "client_core/models/model.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"

#include <memory>

struct ZvEvent;
struct videosurface;

namespace whiteboard {
class ClientModel;
}

namespace ClientCore {
namespace Models {

class ServerObject;

// Everything that can show a whiteboard.
class WhiteboardInterface
{
public:
    virtual ~WhiteboardInterface() = default;
    virtual void renderWhiteboard(whiteboard::Renderer* renderer, unsigned long long time) = 0;
    virtual bool annotate(whiteboard::PenEvent& event, unsigned long long time) = 0;
};

class MediaStreamEvent : public TypedModelEvent
{
public:
    explicit MediaStreamEvent(int32_t type) : TypedModelEvent(type) {}
};

class MediaStream : public Model,
                    public ClientCore::Media::RxVideoDisplay,
                    public WhiteboardInterface
{
public:
    struct StreamConfiguration
    {
        bool audio;
        bool video;
        uint32_t width;
        uint32_t height;
        ZvMessages::Layout layout;
        bool whiteboard;

        // With video off the size and layout are ignored (this one's video flag decides).
        bool operator==(const StreamConfiguration& other) const;
        bool operator!=(const StreamConfiguration& other) const { return !(*this == other); }
    };

    struct CreateAttributes
    {
        ServerObject* owner;
        const ZvGuid* ownerGuid; // may be null
        const ZvMediaMessagesV2::MediaStreamDetails* descriptor;
    };

    // Events mutex held.
    MediaStream(ModelHub* user, const CreateAttributes* attributes);
    ~MediaStream() override;

    const std::string& getModelName() const override;
    // Nothing queues stream events: always null.
    MediaStreamEvent* processEvent();
    void writeDebug(TextWriter* writer) const override;

    const ZvGuid& getStreamGuid() const { return m_descriptor.m_streamGuid; }
    const ZvGuid& getOwnerGuid() const { return m_ownerGuid; }
    ServerObject* getOwner() const { return m_owner; }
    // A new advertisement of the same stream.
    void setDescriptor(const ZvMediaMessagesV2::MediaStreamDetails& descriptor);
    bool hasAudio() const { return m_descriptor.m_audio; }
    bool hasVideo() const { return m_descriptor.m_video; }
    bool hasWhiteboard() const { return m_descriptor.m_whiteboard; }
    bool hasAnnotatedVideo() const { return m_descriptor.m_annotatedVideo; }
    uint32_t getAvailableLayouts() const { return m_descriptor.m_layouts; }
    bool canControl() const { return m_descriptor.m_controllable; }
    bool canAnnotate() const { return m_descriptor.m_annotatable; }

    // Pointing and control are not offered.
    bool canPoint() const { return false; }
    bool requestPointing(bool) { return false; }
    bool pointingRequested() const { return false; }
    bool pointingActive() const { return false; }
    bool point(unsigned int, float, float) { return false; }
    bool requestControl(bool) { return false; }

    void setMedia(bool audio, bool video, bool whiteboard);
    void resize(unsigned int width, unsigned int height);
    void setLayout(ZvMessages::Layout layout);
    bool anyMediaDesired() const;
    ZvControl::MediaSessionInterface::RequestedStream getDesiredConfiguration() const;
    const StreamConfiguration& getDesired() const { return m_desired; }
    void setRequestedConfiguration(const StreamConfiguration& configuration);
    bool streamNeedsReconfigure() const;
    ZvMessages::Layout getCurrentDisplayedLayout() const { return m_requested.layout; }

    bool requestAnnotation(bool requested);
    bool annotationRequested() const { return m_annotationRequested; }
    bool annotationActive() const { return m_annotationActive; }
    void serverBackchannelRequest(bool active, bool unused);

    void setSession(unsigned long handle);
    unsigned long getSession() const { return m_sessionHandle; }
    void destroy();
    void setBitmapifierFormat(ClientCore::Media::BITMAPIFIER_FORMAT format);
    ClientCore::Media::BITMAPIFIER_FORMAT getBitmapifierFormat() const { return m_format; }
    // The received video's picture for a display of that size, referenced for the caller (who
    // releases it), or null.
    videosurface* getRxVideoSurface(unsigned long long time, int width, int height);
    void renderWhiteboard(whiteboard::Renderer* renderer, unsigned long long time) override;
    bool annotate(whiteboard::PenEvent& event, unsigned long long time) override;
    void sendEvent(ZvEvent* event);
    void sendBackchannelMessage(const unsigned char* data, int length);
    void setWhiteboard(std::shared_ptr<whiteboard::ClientModel> document);

private:
    ClientCore::Media::MediaFactoryInterface* factory() const;
    // Tells the received video of the handle which display to use (null: none).
    void setDisplay(unsigned long handle, ClientCore::Media::RxVideoDisplay* display);

    unsigned long m_sessionHandle;
    std::shared_ptr<whiteboard::ClientModel> m_whiteboard;
    ZvMediaMessagesV2::MediaStreamDetails m_descriptor;
    bool m_annotationRequested;
    bool m_annotationActive;
    ClientCore::Media::BITMAPIFIER_FORMAT m_format;
    StreamConfiguration m_desired;
    StreamConfiguration m_requested;
    ServerObject* m_owner; // outlives the stream
    ZvGuid m_ownerGuid;
};

// Defined by the desktop layer.
MediaStream* createMediaStream(ModelHub* user, const ReferenceDetails& details,
                               const MediaStream::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
