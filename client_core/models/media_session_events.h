// MediaSessionEvents: the event handler of a server object's media session. The media-sessions
// thread calls it with the sessions' lock held, and it takes the events mutex after that lock,
// as every handler must; so an object that ends with the events mutex held (its deletion)
// cannot destroy its session there. The object cuts the handler off instead (its object pointer
// is guarded by the events mutex) and retires it; deleted once the mutex is given back, the
// handler destroys the session then.
//
// How to use (server objects):
// 1. Pass ServerObject::mediaEvents() to createMediaSession as the session's handler.
// 2. At the object's end (events mutex held), ServerObject::retireMediaSession().
// Reaches the hub through: HubEvents (model_hub.h).
#pragma once

#include "client_core/media/media_session.h"
#include "client_core/models/retirement.h"

namespace ClientCore {
namespace Models {

class ModelHub;
class ServerObject;

class MediaSessionEvents : public ZvControl::MediaSessionEventHandler, public Retirement::Retired
{
public:
    explicit MediaSessionEvents(ServerObject* object);
    // Destroys the session handed over at the object's end.
    ~MediaSessionEvents() override;

    // Media-sessions thread: each report reaches the object with the events mutex held.
    void sessionConnected() override;
    void serverAdvertisedStreams(const ZvMediaMessagesV2::StreamAdvertisement& advert) override;
    bool serverRequestedStreams(bool a, bool b, bool presentation, bool d, bool e) override;
    void serverRequestedBackchannelStreams(const ZvGuid& stream, bool a, bool b) override;
    void sessionFailed(::Xmpp::ERROR_CONDITION condition) override;
    void mediaFailed(bool fatal) override;

    // Events mutex held: no report reaches the object from now on; the session, if any, is
    // destroyed with the handler.
    void cutOff(ZvControl::MediaSessionInterface* session, bool notifyServer);

private:
    ServerObject* m_object;
    ModelHub* m_user;
    ZvControl::MediaSessionInterface* m_endingSession = nullptr;
    bool m_endingNotifies = false;
};

} // namespace Models
} // namespace ClientCore
