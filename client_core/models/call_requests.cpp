// The call's requests to the server: create, join, leave, end, the control-server notices and
// the conference controls, with the answer handlers of create and join.
#include "client_core/models/call.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/server_object_list.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/zv_control/conference_requests.h"
#include "client_core/zv_control/recording_whiteboard_requests.h"
#include "client_core/zv_control/resource_actions.h"
#include "client_core/zv_control/session_requests.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>

namespace ClientCore {
namespace Models {

// The answer to a create request. References the call from creation until it deletes itself.
class CallCreator : public ZvControl::CreateConferenceResponseHandler
{
public:
    // Events mutex held.
    explicit CallCreator(Call* call) : m_call(call)
    {
        m_call->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::ConferenceCreateResponse* response) override
    {
        EventsLock lock(m_call->getModelHub()->m_eventsMutex);
        m_call->setConfiguredGuid(&response->m_configuredGuid);
        m_call->setState();
        m_call->addToCallList();
        m_call->m_creating = false;
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION) override
    {
        EventsLock lock(m_call->getModelHub()->m_eventsMutex);
        m_call->m_createFailed = true;
        m_call->m_creating = false;
        m_call->setState();
        finish();
    }
    // Events mutex held: drops the reference and deletes the handler.
    void finish()
    {
        m_call->signalRelease(this, __FILE__, __LINE__);
        delete this;
    }

private:
    Call* m_call;
};

// The answer to a join request. References the call from creation until it deletes itself.
class ConferenceJoinObject : public ZvControl::JoinConferenceResponseHandler
{
public:
    // Events mutex held.
    ConferenceJoinObject(ModelHub* user, Call* call) : m_user(user), m_call(call)
    {
        m_call->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::CallConferenceResponse* response) override
    {
        EventsLock lock(m_user->m_eventsMutex);
        const ZvGuid* guid = &response->m_participantGuid;
        ServerObject* known = m_user->findServerObjectByActiveGuid(guid, &m_user->m_calls);
        if (!known) {
            m_call->addConferenceJoinActiveGuid(guid);
            m_call->addToCallList();
        } else if (known == m_call) {
            m_call->addConferenceJoinActiveGuid(guid);
        } else {
            m_call->pushEvent(new ServerObjectEventConferenceLookupAlreadyKnown(known), __FILE__,
                              __LINE__);
        }
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION condition) override
    {
        EventsLock lock(m_user->m_eventsMutex);
        m_call->m_joiningConference = false;
        if (condition == ::Xmpp::ERROR_CONDITION_NOT_AUTHORIZED) {
            m_call->pushEvent(
                new ServerObjectEventSimple(SERVER_OBJECT_EVENT_AUTHENTICATION_FAILURE), __FILE__,
                __LINE__);
        } else {
            m_call->m_createFailed = true;
            m_call->m_shouldBeActiveCall = false;
            m_call->setState();
        }
        finish();
    }
    // Events mutex held.
    void finish()
    {
        m_call->signalRelease(this, __FILE__, __LINE__);
        delete this;
    }

private:
    ModelHub* m_user;
    Call* m_call;
};

std::string Call::managementServer() const
{
    return getModelHub()->managementServer();
}

std::string Call::controlServer() const
{
    ModelHub* user = getModelHub();
    EventsLock lock(user->m_eventsMutex);
    return user->m_controlServer;
}

ZvGuid Call::instanceGuidCopy()
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    return m_instanceGuid;
}

void Call::start()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    CallCreator* creator = nullptr;
    ZvManagementClientMessages::ConferenceParameters parameters;
    {
        EventsLock lock(user->m_eventsMutex);
        // The count moves on the XMPP thread too (the answers' handlers reference the call).
        ZV_ASSERT(!isDestroyed());
        if (m_joiningConference)
            return;
        if (m_state == CALL_STATE_INACTIVE || m_state == CALL_STATE_ACTIVE) {
            if (zv_guid_null(&m_configuredGuid))
                return;
        } else if (m_state != CALL_STATE_CREATING || m_creating) {
            return;
        } else if (!zv_guid_null(&m_joiningGuid)) {
            // Made for a join the server refused for its passcode: the passcode sends the next
            // join (providePasscode). Started after that answer, as the UI may once its device
            // is ready, it would otherwise ask the server to create a conference without
            // parameters, and the refusal would fail the call under the passcode page.
            return;
        } else if (m_createFailed || !zv_guid_null(&m_configuredGuid)) {
            // Created (or refused) already, the state not yet derived from the answer: the
            // state change joins it (or fails it). Another create would make a second
            // conference, and the call would join the first.
            return;
        }
        if (m_state == CALL_STATE_CREATING) {
            m_creating = true;
            creator = new CallCreator(this);
            parameters = m_createParameters;
        }
    }
    if (!creator) {
        sendJoin(false, nullptr);
        return;
    }
    const std::string server = managementServer();
    if (ZvControl::createConference(&parameters, creator, user->m_xmppClient, server.c_str()))
        return;
    // Never sent: the handler is never called, so it goes now with its reference.
    EventsLock lock(user->m_eventsMutex);
    m_creating = false;
    creator->finish();
}

void Call::setJoinTarget(const ZvGuid* joiningGuid, const char* uri, const char* numericId)
{
    iMustHaveEventsMutexLocked();
    if (joiningGuid)
        m_joiningGuid = *joiningGuid;
    else
        zv_guid_clear(&m_joiningGuid);
    m_joinUri = uri ? uri : "";
    m_joinNumericId = numericId ? numericId : "";
}

void Call::providePasscode(const char* passcode)
{
    // The passcode page waits on the user while the lists go on: the conference may have started
    // meanwhile (its instance known: active), which is joined as an inactive one is, or it may
    // have ended, and then there is nothing left to join.
    const CALL_STATE state = m_state;
    if (state != CALL_STATE_CREATING && state != CALL_STATE_INACTIVE &&
        state != CALL_STATE_ACTIVE) {
        zv_printf("Call: no join with the passcode in call state %d\n", int(state));
        return;
    }
    sendJoin(true, passcode);
}

void Call::sendJoin(bool byJoinTarget, const char* passcode)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    ConferenceJoinObject* join;
    ZvGuid guid;
    std::string uri;
    std::string numericId;
    {
        EventsLock lock(user->m_eventsMutex);
        if (byJoinTarget) {
            ZV_ASSERT(!zv_guid_null(&m_joiningGuid));
            guid = m_joiningGuid;
            uri = m_joinUri;
            numericId = m_joinNumericId;
        } else {
            guid = m_configuredGuid;
        }
        join = new ConferenceJoinObject(user, this);
        m_joiningConference = true;
    }
    const std::string server = managementServer();
    bool sent;
    if (!numericId.empty())
        sent = ZvControl::joinConferenceByNumericId(&guid, numericId.c_str(), passcode, join,
                                                    user->m_xmppClient, server.c_str());
    else
        sent = ZvControl::joinConference(&guid, byJoinTarget ? uri.c_str() : nullptr, passcode,
                                         join, user->m_xmppClient, server.c_str());
    if (sent)
        return;
    // Never sent: without this the call would stay held and marked joining for ever.
    EventsLock lock(user->m_eventsMutex);
    m_joiningConference = false;
    join->finish();
}

void Call::cancel()
{
    ZV_ASSERT(m_state == CALL_STATE_CREATING);
    EventsLock lock(getModelHub()->m_eventsMutex);
    dropPendingInvitations();
}

void Call::leave(bool keepEndpoint)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    if (user->m_activeCall == this)
        publishActiveCall(nullptr);
    if (m_mediaSession) {
        endMediaSession();
        refreshParticipation();
    }
    if (!keepEndpoint && user->m_activeEndpoint)
        user->setActiveEndpoint(nullptr);
    const uint32_t type = callType();
    zv_printf("Call type is %u\n", type);
    bool configured;
    {
        EventsLock lock(user->m_eventsMutex);
        configured = !zv_guid_null(&m_configuredGuid);
    }
    if (type == ZvControlMessages::CALL_TYPE_POINT_TO_POINT ||
        type == ZvControlMessages::CALL_TYPE_INVITATION_TRANSIENT ||
        (type == ZvControlMessages::CALL_TYPE_INVITATION_PERSISTENT && configured))
        cancelInvite();
}

void Call::end()
{
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    ZvControl::deinstantiateConference(&instance, nullptr, getModelHub()->m_xmppClient,
                                       server.c_str());
}

void Call::deleteCall()
{
    ZvGuid configured;
    {
        EventsLock lock(getModelHub()->m_eventsMutex);
        configured = m_configuredGuid;
    }
    const std::string server = managementServer();
    ZvControl::destroyConference(&configured, nullptr, getModelHub()->m_xmppClient, server.c_str());
}

namespace {
using ResourceNotice = bool (*)(const ZvGuid*, ::Xmpp::CommonInterface*, const char*);

// A notice about the call's active GUID to the control server; nothing without one.
void sendResourceNotice(Call* call, ZvMutex* mutex, ::Xmpp::CommonInterface* client,
                        const std::string& server, ResourceNotice notice)
{
    ZvGuid guid;
    bool found;
    {
        EventsLock lock(mutex);
        found = call->findActiveGuid(&guid, false);
    }
    if (found)
        notice(&guid, client, server.c_str());
}
} // namespace

void Call::ignore()
{
    ModelHub* user = getModelHub();
    sendResourceNotice(this, user->m_eventsMutex, user->m_xmppClient, controlServer(),
                       ZvControl::ignoreResource);
}

void Call::ringing()
{
    ModelHub* user = getModelHub();
    sendResourceNotice(this, user->m_eventsMutex, user->m_xmppClient, controlServer(),
                       ZvControl::sendResourceRinging);
}

void Call::cancelInvite()
{
    ModelHub* user = getModelHub();
    sendResourceNotice(this, user->m_eventsMutex, user->m_xmppClient, controlServer(),
                       ZvControl::cancelResource);
}

void Call::hold()
{
    m_maintainingOnHold = true;
    if (m_mediaSession) {
        m_mediaSession->advertiseMedia(false, false, false);
        m_mediaSession->requestMedia(nullptr, nullptr, 0);
    }
    if (getModelHub()->m_activeCall == this)
        publishActiveCall(nullptr);
}

void Call::startRecording()
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::startRecording(instance, nullptr, getModelHub()->m_xmppClient,
                              managementServer().c_str());
}

void Call::stopRecording()
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::stopRecording(instance, nullptr, getModelHub()->m_xmppClient,
                             managementServer().c_str());
}

void Call::blockAllAudioButSelf(bool block)
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::remotelyBlockConferenceAudio(&instance, block, nullptr, getModelHub()->m_xmppClient,
                                            managementServer().c_str());
}

void Call::blockAllVideoButSelf(bool block)
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::remotelyBlockConferenceVideo(&instance, block, nullptr, getModelHub()->m_xmppClient,
                                            managementServer().c_str());
}

void Call::remotelyBlockSelfAudio(bool block)
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::remotelySelfBlockAudio(&instance, block, nullptr, getModelHub()->m_xmppClient,
                                      managementServer().c_str());
}

void Call::remotelyBlockSelfVideo(bool block)
{
    const ZvGuid instance = instanceGuidCopy();
    ZvControl::remotelySelfBlockVideo(&instance, block, nullptr, getModelHub()->m_xmppClient,
                                      managementServer().c_str());
}

bool Call::getReconnectGuid(ZvGuid* out)
{
    EventsLock lock(getModelHub()->m_eventsMutex);
    return findActiveGuid(out, false);
}

} // namespace Models
} // namespace ClientCore
