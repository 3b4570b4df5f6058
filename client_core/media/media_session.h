// The media sessions of calls and endpoints, as the client core models use them, and the
// server requests that connect, drop and configure media connections between server objects
// and create, change and destroy configured resources. The client-core media side implements
// these (test programs link a fake).
//
// How to use (a call model):
// 1. session = createMediaSession(&parameters, activeGuid, client, controlServer, deviceList,
//    handler, mediaFactory, context, protocol): one session per active GUID.
// 2. advertiseMedia / requestMedia / configureMedia as the user's choices change; the handler
//    hears of the session's progress on the media-sessions thread.
// 3. session->destroy(...) ends and frees it.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_management_client_messages/configured_resource_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_parameters.h"
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"

#include <cstdint>

class TextWriter;

namespace ClientCore {
namespace Media {
class MediaFactoryInterface;
}

namespace ZvControl {

class DeviceListInterface;

enum PARTICIPATION_TYPE {
    PARTICIPATION_TYPE_NORMAL = 0,
    PARTICIPATION_TYPE_OTHER = 1,
};

struct MediaSessionCreateParameters
{
    uint32_t m_transmitBandwidth;
    uint32_t m_receiveBandwidth;
    bool m_firstVideoSessionOnly;
    const char* m_clientName; // up to 256 characters
    const char* m_clientVersion;
    bool m_flagA;
    bool m_flagB;
};

struct MediaSessionStatistics;

// The own streams currently offered to the server.
struct AdvertisedStreams
{
    bool m_mainAudio;
    bool m_mainVideo;
    bool m_extendedVideo;
};

class MediaSessionEventHandler
{
public:
    virtual ~MediaSessionEventHandler() = default;
    virtual void sessionConnected() = 0;
    virtual void
    serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advertisement) = 0;
    // False: the transmitters stay as they are.
    virtual bool serverRequestedStreams(bool a, bool b, bool c, bool d, bool e) = 0;
    virtual void serverRequestedBackchannelStreams(const ZvGuid& stream, bool a, bool b) = 0;
    virtual void sessionFailed(::Xmpp::ERROR_CONDITION condition) = 0;
    virtual void mediaFailed(bool fatal) = 0;
};

class MediaSessionInterface
{
public:
    struct RequestedStream
    {
        ZvGuid m_stream;
        uint32_t m_width;
        uint32_t m_height;
        ZvMessages::Layout m_layout;
        bool m_audio;
        bool m_video;
        bool m_whiteboard;
    };

    virtual ~MediaSessionInterface() = default;
    virtual void getGuid(ZvGuid* guid) const = 0;
    virtual void retry() = 0;
    virtual void configure(const MediaSessionCreateParameters* parameters) = 0;
    virtual void setParticipationType(PARTICIPATION_TYPE type) = 0;
    virtual void newExtendedVideoGuid() = 0;
    virtual void advertiseMedia(bool audio, bool video, bool presenting) = 0;
    // Whether the stream is in the current selection.
    virtual bool streamCurrentlyRequested(const ZvGuid* stream) = 0;
    // False only when a fifth far-end stream would be needed.
    virtual bool
    advertiseBackchannel(const ZvMediaMessagesV2::BackChannelStreamDetails& details) = 0;
    virtual void streamsCurrentlyAdvertised(AdvertisedStreams* streams) = 0;
    // Null and 0 request nothing; one handle per stream is written.
    virtual void requestMedia(const RequestedStream* streams, unsigned long* handles,
                              unsigned count) = 0;
    virtual void configureMedia(const RequestedStream* streams, unsigned count) = 0;
    // Selects and advertises nothing, without waiting for the server's answers.
    virtual void disconnectAllMedia() = 0;
    virtual void sendDtmf(const char* digits) = 0;
    // Nothing advertised and nothing selected.
    virtual bool sessionUnused() = 0;
    virtual void destroy(bool notifyServer) = 0;
    virtual void writeDebug(TextWriter* writer) = 0;
    virtual void getMediaStatistics(const MediaSessionStatistics& statistics) const = 0;
};

// The session of the active GUID, created under the sessions lock when it has none.
MediaSessionInterface* createMediaSession(const MediaSessionCreateParameters* parameters,
                                          const ZvGuid* activeGuid, ::Xmpp::CommonInterface* client,
                                          const char* controlServer,
                                          DeviceListInterface* deviceList,
                                          MediaSessionEventHandler* handler,
                                          Media::MediaFactoryInterface* mediaFactory, void* context,
                                          unsigned protocolVersion);

class ConnectMediaResponseHandler;
class DisconnectMediaResponseHandler;
class ConfigureConnectionResponseHandler;

// Each true when the request was sent; the models pass no handler and learn the outcome from
// the device list.
bool connectMedia(const ZvGuid* sourceActiveGuid, const ZvGuid* targetActiveGuid,
                  const ZvManagementClientMessages::ResourceConnectionParameters* parameters,
                  ConnectMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                  const char* server);
bool disconnectMedia(const ZvGuid* connectionGuid, DisconnectMediaResponseHandler* handler,
                     ::Xmpp::CommonInterface* client, const char* server);
bool configureConnection(const ZvGuid* connectionGuid,
                         const ZvManagementClientMessages::ResourceConnectionParameters* parameters,
                         ConfigureConnectionResponseHandler* handler,
                         ::Xmpp::CommonInterface* client, const char* server);

class SipEndpointCreateResponseHandler
{
public:
    virtual ~SipEndpointCreateResponseHandler() = default;
    virtual void success(const ZvGuid* configuredGuid) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

// With an empty server address a notice is printed and false returned.
bool sendResourceCreate(const ZvManagementClientMessages::ResourceCreateRequest* request,
                        SipEndpointCreateResponseHandler* handler, ::Xmpp::CommonInterface* client,
                        const char* server);
bool sendResourceModify(const ZvManagementClientMessages::ResourceModifyRequest* request,
                        SipEndpointCreateResponseHandler* handler, ::Xmpp::CommonInterface* client,
                        const char* server);
bool sendResourceDestroy(const ZvManagementClientMessages::ResourceDestroyRequest* request,
                         SipEndpointCreateResponseHandler* handler, ::Xmpp::CommonInterface* client,
                         const char* server);

// Writes the media sessions' debug text into the sink (the desktop's debug windows).
void writeMediaSessionsDebug(TextWriter* writer);

} // namespace ZvControl
} // namespace ClientCore
