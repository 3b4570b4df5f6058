// The client-core media side as the control client's tests see it: see fake_media_services.h.
#include "tests/fakes/fake_media_services.h"

namespace ClientCore {

namespace ZvControl {
void mediaSessionsInit(bool, bool, DisplayManager*) {}

struct MediaMessageHandler::State
{
    Xmpp::CommonInterface* m_client;
};
struct MediaMessageV2Handler::State
{
    Xmpp::CommonInterface* m_client;
};

namespace {
void answerMediaRequest(Xmpp::CommonInterface* client)
{
    const char *from = nullptr, *to = nullptr, *id = nullptr;
    unsigned long fromLength = 0, toLength = 0, idLength = 0;
    client->getCurrentIq(&from, &fromLength, &to, &toLength, nullptr, &id, &idLength);
    ++fakemedia::state().m_mediaRequests;
    client->sendIq(to, toLength, from, fromLength, id, idLength, Xmpp::IQ_TYPE_RESULT, "", 0,
                   nullptr, nullptr);
}
} // namespace

MediaMessageHandler::MediaMessageHandler(Xmpp::CommonInterface* client) : m_state(new State{client})
{
    ++fakemedia::state().m_mediaHandlers;
}
MediaMessageHandler::~MediaMessageHandler()
{
    --fakemedia::state().m_mediaHandlers;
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
    answerMediaRequest(m_state->m_client);
}
void MediaMessageHandler::payloadAborted() {}

MediaMessageV2Handler::MediaMessageV2Handler(Xmpp::CommonInterface* client)
    : m_state(new State{client})
{
    ++fakemedia::state().m_mediaHandlers;
}
MediaMessageV2Handler::~MediaMessageV2Handler()
{
    --fakemedia::state().m_mediaHandlers;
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
    answerMediaRequest(m_state->m_client);
}
void MediaMessageV2Handler::payloadAborted() {}
} // namespace ZvControl

} // namespace ClientCore
