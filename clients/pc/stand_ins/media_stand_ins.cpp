// The media sessions and the server's media requests, not built yet: calls connect without
// media.
#include "client_core/media/media_session.h"
#include "client_core/zv_control/media_services.h"
#include "protocols/xmpp/xmpp_common_interface.h"

#include <cstdio>

namespace {

void mediaNotBuilt(const char* what)
{
    printf("%s: not built yet\n", what);
    fflush(stdout);
}

} // namespace

namespace ClientCore {

namespace ZvControl {

void mediaSessionsInit(bool, bool, DisplayManager*) {}
void writeMediaSessionsDebug(TextWriter*) {}

MediaSessionInterface* createMediaSession(const MediaSessionCreateParameters*, const ZvGuid*,
                                          Xmpp::CommonInterface*, const char*, DeviceListInterface*,
                                          MediaSessionEventHandler*, Media::MediaFactoryInterface*,
                                          void*, unsigned)
{
    mediaNotBuilt("Media sessions");
    return nullptr;
}

bool connectMedia(const ZvGuid*, const ZvGuid*,
                  const ZvManagementClientMessages::ResourceConnectionParameters*,
                  ConnectMediaResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Media connections");
    return false;
}

bool disconnectMedia(const ZvGuid*, DisconnectMediaResponseHandler*, Xmpp::CommonInterface*,
                     const char*)
{
    mediaNotBuilt("Media connections");
    return false;
}

bool configureConnection(const ZvGuid*,
                         const ZvManagementClientMessages::ResourceConnectionParameters*,
                         ConfigureConnectionResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Media connections");
    return false;
}

bool sendResourceCreate(const ZvManagementClientMessages::ResourceCreateRequest*,
                        SipEndpointCreateResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Room-device endpoints");
    return false;
}

bool sendResourceModify(const ZvManagementClientMessages::ResourceModifyRequest*,
                        SipEndpointCreateResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Room-device endpoints");
    return false;
}

bool sendResourceDestroy(const ZvManagementClientMessages::ResourceDestroyRequest*,
                         SipEndpointCreateResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Room-device endpoints");
    return false;
}

// The server's media requests get an empty answer, so that it does not wait for one.
struct MediaMessageHandler::State
{
    Xmpp::CommonInterface* m_client;
};
struct MediaMessageV2Handler::State
{
    Xmpp::CommonInterface* m_client;
};

namespace {

void answerStandInMediaRequest(Xmpp::CommonInterface* client)
{
    const char *from = nullptr, *to = nullptr, *id = nullptr;
    unsigned long fromLength = 0, toLength = 0, idLength = 0;
    client->getCurrentIq(&from, &fromLength, &to, &toLength, nullptr, &id, &idLength);
    client->sendIq(to, toLength, from, fromLength, id, idLength, Xmpp::IQ_TYPE_RESULT, "", 0,
                   nullptr, nullptr);
}

} // namespace

MediaMessageHandler::MediaMessageHandler(Xmpp::CommonInterface* client) : m_state(new State{client})
{
}
MediaMessageHandler::~MediaMessageHandler()
{
    delete m_state;
}
void MediaMessageHandler::requestReceived() {}
void MediaMessageHandler::elementStart(const char*, unsigned long, const char*, unsigned long,
                                       const ElementAttribute*, unsigned int)
{
}
void MediaMessageHandler::bodyData(const char*, unsigned long) {}
void MediaMessageHandler::elementEnd(const char*, unsigned long, const char*, unsigned long) {}
void MediaMessageHandler::payloadComplete()
{
    answerStandInMediaRequest(m_state->m_client);
}
void MediaMessageHandler::payloadAborted() {}

MediaMessageV2Handler::MediaMessageV2Handler(Xmpp::CommonInterface* client)
    : m_state(new State{client})
{
}
MediaMessageV2Handler::~MediaMessageV2Handler()
{
    delete m_state;
}
void MediaMessageV2Handler::requestReceived() {}
void MediaMessageV2Handler::elementStart(const char*, unsigned long, const char*, unsigned long,
                                         const ElementAttribute*, unsigned int)
{
}
void MediaMessageV2Handler::bodyData(const char*, unsigned long) {}
void MediaMessageV2Handler::elementEnd(const char*, unsigned long, const char*, unsigned long) {}
void MediaMessageV2Handler::payloadComplete()
{
    answerStandInMediaRequest(m_state->m_client);
}
void MediaMessageV2Handler::payloadAborted() {}

} // namespace ZvControl
} // namespace ClientCore
