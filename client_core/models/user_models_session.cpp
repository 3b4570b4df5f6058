// The hub's server session: find the management server (pre-hello), say hello, keep the
// session alive, fetch the TURN configuration, follow the server-status feed and keep the user
// profile. Network callbacks only queue events; the machine's steps run in processEvent on the
// UI thread.
#include "client_core/models/pairing_session.h"
#include "client_core/models/user_models.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/core_logger.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/message_board.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/recent_call.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/models/user_models_events.h"
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/contact_list.h"
#include "client_core/zv_control/meetroom_list.h"
#include "client_core/zv_control/sip_endpoint_list.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

namespace ClientCore {
namespace Models {

// The answer handler of one TURN request; deletes itself after the answer.
class UserModels::TurnServerGetter : public ZvControl::TurnServerResponseHandler
{
public:
    explicit TurnServerGetter(UserModels* user) : m_user(user) {}
    void success(const ZvManagementClientMessages::TurnServerResponse* response) override
    {
        m_user->turnAnswered(response);
        delete this;
    }
    void failure(::Xmpp::ERROR_CONDITION) override
    {
        m_user->turnAnswered(nullptr);
        delete this;
    }

private:
    UserModels* m_user;
};

void UserModels::xmppConnectionUp()
{
    bool start = false;
    {
        EventsLock lock(m_eventsMutex);
        // Items the server pushes during sign-in (the user profile, say) may already be queued:
        // they belong to this session, so they stay.
        if (!m_events.empty())
            messageLog(LOG_LEVEL_INFO, "%u events queued before the connection came up\n",
                       m_events.count());
        m_allModelsDestroyed = false;
        m_connectionLost = false;
        m_selfContact->clearCachedPictures();
        m_selfContact->refreshSpecialContact();
        m_serverContact->refreshSpecialContact();
        if (!m_preHelloSender) {
            ++m_awaitingHelloResponse;
            ++m_sessionStepsCounted;
            start = true;
        }
    }
    if (start)
        startPreHello();
}

void UserModels::startPreHello()
{
    ZvControl::PreHelloSender* sender =
        new ZvControl::PreHelloSender(m_timerSystem, m_xmppClient, this);
    {
        EventsLock lock(m_eventsMutex);
        m_preHelloSender = sender;
    }
    if (sender->startPreHello())
        return;
    {
        EventsLock lock(m_eventsMutex);
        m_preHelloSender = nullptr;
        endSessionStep();
        refreshDestroy();
    }
    delete sender;
}

void UserModels::endSessionStep()
{
    iMustHaveEventsMutexLocked();
    // A hello in lookup mode may be accepted by several servers: only the first outcome ends
    // the step that was counted for it.
    if (m_sessionStepsCounted > 0) {
        --m_sessionStepsCounted;
        --m_awaitingHelloResponse;
    }
}

bool UserModels::startHello(const char* server)
{
    bool lowTraffic;
    {
        EventsLock lock(m_eventsMutex);
        lowTraffic = m_lowTrafficInForce;
    }
    const int keepalive = lowTraffic ? LOW_TRAFFIC_KEEPALIVE_SECONDS : KEEPALIVE_SECONDS;
    ZvControl::HelloSender* sender =
        server ? new ZvControl::HelloSender(m_xmppClient, this, server, keepalive)
               : new ZvControl::HelloSender(m_xmppClient, this, keepalive);
    if (sender->startLookup())
        return true;
    delete sender;
    return false;
}

void UserModels::preHelloServerChosen(const char* server)
{
    if (!startHello(server))
        helloFailure(ZvControl::HELLO_FAILURE_REASON_TIMEOUT);
}

void UserModels::preHelloNoServers(ZvControl::HELLO_FAILURE_REASON reason)
{
    if (reason != ZvControl::HELLO_FAILURE_REASON_NO_SERVER) {
        helloFailure(reason);
        return;
    }
    if (!startHello(nullptr))
        helloFailure(ZvControl::HELLO_FAILURE_REASON_TIMEOUT);
}

void UserModels::helloFailure(ZvControl::HELLO_FAILURE_REASON reason)
{
    EventsLock lock(m_eventsMutex);
    if (reason == ZvControl::HELLO_FAILURE_REASON_TIMEOUT)
        queueEvent(new PreHelloTimedOutEvent(reason));
    else
        queueEvent(new NoManagementServerEvent(reason));
}

void UserModels::helloSuccess(const char* from, unsigned long fromLength,
                              const ZvManagementClientMessages::HelloResponse* response)
{
    // A server address that does not fit is refused rather than cut: a cut address would name
    // another server.
    if (fromLength >= sizeof(m_managementServer)) {
        helloFailure(ZvControl::HELLO_FAILURE_REASON_NOT_ACCEPTABLE);
        return;
    }
    EventsLock lock(m_eventsMutex);
    std::memcpy(m_managementServer, from, fromLength);
    m_managementServer[fromLength] = 0;
    bool statusNodeChanged = false;
    if (std::strcmp(m_serverStatusServer, response->m_pubsubServer) != 0 ||
        std::strcmp(m_serverStatusNode, response->m_pubsubNode) != 0) {
        zv_string_copy(m_serverStatusServer, sizeof(m_serverStatusServer),
                       response->m_pubsubServer);
        zv_string_copy(m_serverStatusNode, sizeof(m_serverStatusNode), response->m_pubsubNode);
        statusNodeChanged = true;
    }
    m_guest = response->m_guest;
    m_serverProtocol = response->m_protocol;
    m_selfContact->setNamesFromServer(response->m_firstName, response->m_lastName,
                                      response->m_displayName);
    if (m_favouritesList)
        m_favouritesList->setServerAddress(m_managementServer);
    char jid[sizeof(response->m_lastHelloJid) + 1];
    zv_string_copy(jid, sizeof(jid), response->m_lastHelloJid);
    queueEvent(new ManagementServerDiscoveredEvent(statusNodeChanged, response->m_lastHelloTime,
                                                   jid, response->m_failedCount));
}

void UserModels::keepaliveFailure()
{
    EventsLock lock(m_eventsMutex);
    queueEvent(new KeepaliveFailureEvent());
}

void UserModels::userProfileReceived(const ZvManagementClientMessages::UserProfile* profile)
{
    EventsLock lock(m_eventsMutex);
    queueEvent(new UserProfileReceivedEvent(*profile));
}

void UserModels::serverUp()
{
    EventsLock lock(m_eventsMutex);
    queueEvent(new ServerStatusEvent(true));
}

void UserModels::serverDown()
{
    EventsLock lock(m_eventsMutex);
    queueEvent(new ServerStatusEvent(false));
}

void UserModels::processManagementServerDiscovered(ManagementServerDiscoveredEvent* event)
{
    startTurnRequest();
    if (event->statusNodeChanged()) {
        delete m_serverStatusMonitor;
        m_serverStatusMonitor = nullptr;
        char server[256], node[256];
        {
            EventsLock lock(m_eventsMutex);
            zv_string_copy(server, sizeof(server), m_serverStatusServer);
            zv_string_copy(node, sizeof(node), m_serverStatusNode);
        }
        m_serverStatusMonitor =
            new ClientCore::Xmpp::ServerStatusMonitor(m_xmppClient, server, node, this);
    }
    ZvControl::PreHelloSender* preHello;
    char managementServer[256];
    {
        EventsLock lock(m_eventsMutex);
        endSessionStep();
        preHello = m_preHelloSender;
        m_preHelloSender = nullptr;
        zv_string_copy(managementServer, sizeof(managementServer), m_managementServer);
    }
    if (event->getLastHelloTime() != 0) {
        showLastLogin(event->getLastHelloTime(), event->getLastHelloJid(), event->getFailedCount());
        m_lastLoginTime = event->getLastHelloTime();
    }
    delete preHello;
    m_keepaliveSender->setManagementServer(managementServer);
    setKeepaliveInterval(m_lowTrafficInForce ? 0 : KEEPALIVE_SECONDS);
    // The active pairing session's device, when its lookup failed, is looked up again.
    Tavrin* retry = nullptr;
    {
        EventsLock lock(m_eventsMutex);
        if (m_activePairingSession && m_activePairingSession->getTavrin() &&
            m_activePairingSession->getTavrin()->getTavrinState() == Tavrin::TAVRIN_STATE_FAILURE)
            retry = m_activePairingSession->getTavrin();
    }
    if (retry)
        retry->lookup(nullptr);
    setLowTrafficImpl(m_lowTrafficRequested);
    EventsLock lock(m_eventsMutex);
    refreshDestroy();
}

void UserModels::showLastLogin(uint32_t time, const std::string& jid, uint32_t failedCount)
{
    if (!m_brandingOptions.lastLoginMessage)
        return;
    char ownJid[322] = "";
    m_xmppClient->getFullJid(ownJid, sizeof(ownJid));
    if (jid == ownJid || time == m_lastLoginTime)
        return;
    const time_t when = static_cast<time_t>(time);
    struct tm local;
    localtime_r(&when, &local);
    char whenText[128];
    std::strftime(whenText, sizeof(whenText), "%c", &local);
    char* text = static_cast<char*>(std::malloc(1024));
    if (!text)
        return;
    std::snprintf(text, 1024, "Last login at %s; failed attempts since last successful login %u\n",
                  whenText, failedCount);
    EventsLock lock(m_eventsMutex);
    // The text is handed over with the message.
    m_serverContact->messageReceived(::Xmpp::CHAT_TYPE_HEADLINE, text, std::strlen(text), nullptr,
                                     0, static_cast<long>(std::time(nullptr)));
}

void UserModels::processNoManagementServer()
{
    ZvControl::PreHelloSender* preHello;
    {
        EventsLock lock(m_eventsMutex);
        endSessionStep();
        preHello = m_preHelloSender;
        m_preHelloSender = nullptr;
    }
    delete preHello;
    setKeepaliveInterval(0);
    EventsLock lock(m_eventsMutex);
    refreshDestroy();
}

void UserModels::processPreHelloTimedOut()
{
    ZvControl::PreHelloSender* preHello;
    bool restart;
    {
        EventsLock lock(m_eventsMutex);
        endSessionStep();
        preHello = m_preHelloSender;
        m_preHelloSender = nullptr;
        restart = !m_connectionLost;
        if (restart) {
            ++m_awaitingHelloResponse;
            ++m_sessionStepsCounted;
        }
    }
    delete preHello;
    if (restart)
        startPreHello();
    EventsLock lock(m_eventsMutex);
    refreshDestroy();
}

void UserModels::restartDiscovery()
{
    bool start = false;
    {
        EventsLock lock(m_eventsMutex);
        if (!m_preHelloSender && m_awaitingHelloResponse == 0) {
            m_awaitingHelloResponse = 1;
            m_sessionStepsCounted = 1;
            start = true;
        }
    }
    if (start)
        startPreHello();
}

void UserModels::processServerUp()
{
    char server[256];
    {
        EventsLock lock(m_eventsMutex);
        if (m_preHelloSender)
            return;
        ++m_awaitingHelloResponse;
        ++m_sessionStepsCounted;
        zv_string_copy(server, sizeof(server), m_managementServer);
    }
    if (startHello(server))
        return;
    EventsLock lock(m_eventsMutex);
    endSessionStep();
    refreshDestroy();
}

void UserModels::startTurnRequest()
{
    TurnServerGetter* getter = new TurnServerGetter(this);
    char server[256];
    {
        // Counted before sending: the answer may arrive before getTurnServer returns.
        EventsLock lock(m_eventsMutex);
        ++m_awaitingHelloResponse;
        zv_string_copy(server, sizeof(server), m_managementServer);
    }
    if (ZvControl::getTurnServer(getter, m_xmppClient, server))
        return;
    delete getter;
    EventsLock lock(m_eventsMutex);
    --m_awaitingHelloResponse;
    refreshDestroy();
}

void UserModels::turnAnswered(const ZvManagementClientMessages::TurnServerResponse* response)
{
    const bool known = response && response->m_count > 0;
    ClientCore::Media::MediaFactoryInterface* factory;
    {
        EventsLock lock(m_eventsMutex);
        m_turnKnown = known;
        if (known)
            m_turnConfiguration = *response;
        factory = m_mediaFactory;
        --m_awaitingHelloResponse;
        refreshDestroy();
    }
    // The factory takes the media lock, and the media side's device notices reach these models
    // (which take the events lock) while holding locks of their own: the factory is called with
    // the events lock released, so the two locks are never held in both orders.
    if (factory && known)
        factory->configureTurnServer(response);
    else if (factory)
        factory->deconfigureTurnServer();
}

void UserModels::getTurnServerAutomatically(bool automatically)
{
    bool start;
    {
        EventsLock lock(m_eventsMutex);
        m_getTurnAutomatically = automatically;
        start = automatically && m_managementServer[0] != 0;
    }
    if (start)
        startTurnRequest();
}

bool UserModels::getTurnServerConfiguration(
    ZvManagementClientMessages::TurnServerResponse* out) const
{
    EventsLock lock(m_eventsMutex);
    *out = m_turnConfiguration;
    return m_turnKnown;
}

void UserModels::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    m_connectionLost = true;
    {
        EventsLock lock(m_eventsMutex);
        m_waitingForNoMoreModels = true;
        refreshDestroy();
        m_managementServer[0] = m_controlServer[0] = m_meetroomServer[0] = 0;
        m_serverStatusServer[0] = m_serverStatusNode[0] = 0;
        m_conferenceListServerKnown = m_meetroomListServerKnown = false;
        m_rosterReceived = false;
        m_lastLoginTime = 0;
        if (reason == ::Xmpp::DISCONNECT_REASON_NONE) {
            std::set<RecentCall*> recentCalls;
            recentCalls.swap(m_recentCalls);
            // The activity list's items hold the calls they show: they let go too, or the
            // calls would outlive the session and NoMoreModelsEvent would never come.
            for (RecentCall* call : recentCalls) {
                m_activityList->recentCallRemoved(call);
                call->signalRelease(this, __FILE__, __LINE__);
            }
            // Calls made or joined in this session that no list holds would stay for ever.
            for (ServerObject* call : std::set<ServerObject*>(m_calls))
                static_cast<Call*>(call)->sessionEnded();
            // So would an endpoint that was still to become the active endpoint.
            for (ServerObject* endpoint : std::set<ServerObject*>(m_sipEndpoints))
                static_cast<SipEndpoint*>(endpoint)->setBecomingActiveEndpoint(false);
            m_selfContact->clearNames();
            for (Contact* contact : m_contacts)
                contact->clearStoredMessages();
            m_userProfile = ZvManagementClientMessages::UserProfile();
            m_userProfile.fillDefaultsForUnknown();
        }
    }
    // The client state calls the hub with its own lock held: it is called without ours.
    if (reason == ::Xmpp::DISCONNECT_REASON_NONE && m_clientState)
        m_clientState->clearCache();
    else
        stopFollowingParticipants();
    setLowTrafficImpl(true);
    delete m_serverStatusMonitor;
    m_serverStatusMonitor = nullptr;
}

void UserModels::stopFollowingParticipants()
{
    // Who is in a call this client is not in can no longer be known: their lists show nobody
    // until a list reports the call again. The active call keeps its own until it is left.
    std::vector<ParticipantList*> lists;
    {
        EventsLock lock(m_eventsMutex);
        for (ServerObject* object : m_calls) {
            auto* call = static_cast<Call*>(object);
            if (call != m_activeCall && call->getParticipantList())
                lists.push_back(call->getParticipantList());
        }
    }
    for (ParticipantList* list : lists)
        list->stopFollowing();
}

void UserModels::setKeepaliveInterval(int seconds)
{
    // Setting an interval sends a keepalive at once: only a change is passed on.
    if (seconds == m_keepaliveInterval)
        return;
    m_keepaliveInterval = seconds;
    m_keepaliveSender->setTimerInterval(seconds);
}

void UserModels::setLowTrafficImpl(bool on)
{
    {
        EventsLock lock(m_eventsMutex);
        m_lowTrafficInForce = on;
    }
    // The boards' walls and the member lists follow (UI thread: no model goes meanwhile; the
    // receivers are suspended without the mutex, since their callbacks take it).
    std::vector<MessageBoard*> boards;
    std::vector<MeetRoom*> meetrooms;
    {
        EventsLock lock(m_eventsMutex);
        for (ServerObject* object : m_calls)
            if (MessageBoard* board = static_cast<Call*>(object)->getOwnMessageBoard())
                boards.push_back(board);
        for (auto& entry : m_meetrooms)
            meetrooms.push_back(entry.second);
    }
    for (MessageBoard* board : boards)
        board->suspend(on);
    for (MeetRoom* meetroom : meetrooms)
        meetroom->suspend(on);
    if (m_conferenceListReceiver)
        m_conferenceListReceiver->suspend(on);
    if (m_resourceListReceiver)
        m_resourceListReceiver->suspend(on);
    if (m_meetroomListReceiver)
        m_meetroomListReceiver->suspend(on);
    if (m_recentList)
        m_recentList->suspend(on);
    if (m_favouritesList)
        m_favouritesList->suspend(on);
    if (m_clientState)
        m_clientState->suspend(on);
    m_xmppClient->transmitPresence();
    setKeepaliveInterval(on ? 0 : KEEPALIVE_SECONDS);
}

void UserModels::setLowTraffic(bool requested)
{
    bool noServer;
    {
        EventsLock lock(m_eventsMutex);
        m_lowTrafficRequested = requested;
        noServer = m_managementServer[0] == 0;
    }
    setLowTrafficImpl(requested || noServer);
}

bool UserModels::allModelsDestroyed() const
{
    EventsLock lock(m_eventsMutex);
    return m_allModelsDestroyed;
}

int32_t UserModels::getAwaitingHelloResponse() const
{
    EventsLock lock(m_eventsMutex);
    return m_awaitingHelloResponse;
}

unsigned UserModels::getEventCount() const
{
    EventsLock lock(m_eventsMutex);
    return m_events.count();
}

void UserModels::runWakeupTasks(int seconds)
{
    m_keepaliveSender->sendNow(2 * seconds);
}

} // namespace Models
} // namespace ClientCore
