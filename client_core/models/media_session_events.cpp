#include "client_core/models/media_session_events.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object.h"

namespace ClientCore {
namespace Models {

MediaSessionEvents::MediaSessionEvents(ServerObject* object)
    : m_object(object), m_user(object->getModelHub())
{
}

MediaSessionEvents::~MediaSessionEvents()
{
    if (m_endingSession)
        m_endingSession->destroy(m_endingNotifies);
}

void MediaSessionEvents::sessionConnected()
{
    EventsLock lock(m_user->eventsMutex());
    if (m_object)
        m_object->reportSessionConnected();
}

void MediaSessionEvents::serverAdvertisedStreams(
    const ZvMediaMessagesV2::StreamAdvertisement& advert)
{
    EventsLock lock(m_user->eventsMutex());
    if (m_object)
        m_object->reportAdvertisedStreams(advert);
}

bool MediaSessionEvents::serverRequestedStreams(bool, bool, bool presentation, bool, bool)
{
    EventsLock lock(m_user->eventsMutex());
    if (m_object)
        m_object->reportRequestedStreams(presentation);
    return true;
}

void MediaSessionEvents::serverRequestedBackchannelStreams(const ZvGuid& stream, bool a, bool b)
{
    EventsLock lock(m_user->eventsMutex());
    if (m_object)
        m_object->reportBackchannelRequest(stream, a, b);
}

void MediaSessionEvents::sessionFailed(::Xmpp::ERROR_CONDITION condition)
{
    EventsLock lock(m_user->eventsMutex());
    if (m_object)
        m_object->reportSessionFailed(condition);
}

void MediaSessionEvents::mediaFailed(bool fatal)
{
    EventsLock lock(m_user->eventsMutex());
    if (m_object)
        m_object->reportMediaFailed(fatal);
}

void MediaSessionEvents::cutOff(ZvControl::MediaSessionInterface* session, bool notifyServer)
{
    m_object = nullptr;
    m_endingSession = session;
    m_endingNotifies = notifyServer;
}

} // namespace Models
} // namespace ClientCore
