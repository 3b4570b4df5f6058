// The call's invitations and per-participant conference requests, its contributions to room
// and SIP endpoints, and the conference's custom invitation text. Apart from call.cpp because
// its answer handlers (ParticipantInvitor, ConferenceInviteRetriever) keep state of their own
// per request, and a reader of the invitations opens them without the call's life cycle.
#include "client_core/models/call.h"

#include "client_core/models/call_participation.h"
#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/media_stream.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/sip_endpoint.h"
#include "client_core/zv_control/conference_requests.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"

#include <ctime>

namespace ClientCore {
namespace Models {

namespace {
const unsigned long long CUSTOM_INVITE_RETRY_MS = 1000;
} // namespace

// The answer to one invitation. References the participation until it deletes itself.
class ParticipantInvitor : public ZvControl::ParticipantInviteResponseHandler
{
public:
    // Events mutex held.
    explicit ParticipantInvitor(CallParticipation* participation) : m_participation(participation)
    {
        ZV_ASSERT(participation);
        m_participation->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::AddConferenceParticipantResponse* r) override
    {
        EventsLock lock(m_participation->getModelHub()->eventsMutex());
        m_participation->invitationAccepted(r->m_participantGuid);
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION) override
    {
        EventsLock lock(m_participation->getModelHub()->eventsMutex());
        m_participation->invitationRefused();
        finish();
    }
    // Events mutex held: drops the reference and deletes the handler.
    void finish()
    {
        m_participation->signalRelease(this, __FILE__, __LINE__);
        delete this;
    }

private:
    CallParticipation* m_participation;
};

// The answer to the custom invitation text request. References the call until it deletes
// itself.
class ConferenceInviteRetriever : public ZvControl::ConferenceInviteRequestResponseHandler
{
public:
    // Events mutex held.
    explicit ConferenceInviteRetriever(Call* call) : m_call(call)
    {
        m_call->signalReference(this, __FILE__, __LINE__);
    }
    void success(const ZvManagementClientMessages::ConferenceInviteResponse* response) override
    {
        m_call->customInviteResponse(::Xmpp::ERROR_CONDITION_NONE, response);
        finish();
    }
    void failure(::Xmpp::ERROR_CONDITION condition) override
    {
        m_call->customInviteResponse(condition, nullptr);
        finish();
    }
    void finish()
    {
        {
            EventsLock lock(m_call->getModelHub()->eventsMutex());
            m_call->signalRelease(this, __FILE__, __LINE__);
        }
        delete this;
    }

private:
    Call* m_call;
};

void Call::setOutgoingCallState()
{
    iMustHaveEventsMutexLocked();
    pushEvent(new ServerObjectEventOutgoingCallStateChanged(), __FILE__, __LINE__);
}

void Call::handToCaller(CallParticipation* participation, const ReferenceDetails& details)
{
    iMustHaveEventsMutexLocked();
    participation->signalReference(details.referrer, details.file, details.line);
    participation->handOverCreationReference();
}

void Call::invite(const ReferenceDetails& details, const ParticipantInvitation* invitations,
                  CallParticipation** out, int count)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    bool running;
    {
        EventsLock lock(user->eventsMutex());
        running = !zv_guid_null(&m_instanceGuid);
        if (!running) {
            for (int i = 0; i < count; ++i) {
                const ParticipantInvitation& invitation = invitations[i];
                CallParticipation* participation = m_participantList->addParticipant(
                    {this, __FILE__, __LINE__}, invitation.contact, invitation.contactMethod,
                    nullptr);
                participation->setInvitedHere();
                m_pendingInvitations.push_back({invitation, participation});
                if (out) {
                    handToCaller(participation, details);
                    out[i] = participation;
                }
                m_participantList->queue(
                    ParticipantListEvent::EVENT_TYPE_PARTICIPANT_INVITED_LOCALLY, participation);
            }
            return;
        }
    }
    for (int i = 0; i < count; ++i) {
        const ParticipantInvitation& invitation = invitations[i];
        CallParticipation* participation;
        {
            EventsLock lock(user->eventsMutex());
            const ReferenceDetails creator =
                out ? details : ReferenceDetails{this, __FILE__, __LINE__};
            participation = m_participantList->addParticipant(creator, invitation.contact,
                                                              invitation.contactMethod, nullptr);
            participation->setInvitedHere();
            if (out) {
                // The creation reference is the caller's: only the desktop count keeps it.
                participation->handOverCreationReference();
                out[i] = participation;
            }
            m_participantList->queue(ParticipantListEvent::EVENT_TYPE_PARTICIPANT_INVITED_LOCALLY,
                                     participation);
        }
        performInvite(invitation, participation);
        if (!out) {
            EventsLock lock(user->eventsMutex());
            participation->signalRelease(this, __FILE__, __LINE__);
        }
    }
}

bool Call::performInvite(const ParticipantInvitation& invitation, CallParticipation* participation)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    Contact* contact = invitation.contact;
    ContactMethod* method = invitation.contactMethod;
    if (contact == user->getSelfContact() &&
        (!method || method->getType() != CONTACT_METHOD_TYPE_XMPP))
        return false;
    if (!method || method->getType() == CONTACT_METHOD_TYPE_EMAIL) {
        ContactMethod* best = contact->getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!best)
            best = contact->getContactMethod(CONTACT_METHOD_TYPE_SIP);
        if (!best)
            best = contact->getContactMethod(CONTACT_METHOD_TYPE_PHONE);
        if (!best)
            best = contact->getContactMethod();
        method = best;
    }
    if (!method)
        return false;
    if (method->getType() == CONTACT_METHOD_TYPE_MEETING) {
        zv_printf("Not inviting %s: a meeting is no address to invite\n",
                  method->getAddress().c_str());
        return false;
    }
    const ZvManagementClientMessages::INVITATION_TYPE type =
        invitationTypeFromType(method->getType());
    ZvGuid instance;
    ParticipantInvitor* invitor;
    {
        EventsLock lock(user->eventsMutex());
        instance = m_instanceGuid;
        invitor = new ParticipantInvitor(participation);
    }
    const std::string server = managementServer();
    if (!ZvControl::inviteParticipant(&instance, type, method->getAddress().c_str(), invitor,
                                      user->getXmppClient(), server.c_str())) {
        EventsLock lock(user->eventsMutex());
        invitor->finish();
    }
    return true;
}

void Call::invitePendingParticipants()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    std::vector<PendingInvitation> pending;
    {
        EventsLock lock(user->eventsMutex());
        pending.swap(m_pendingInvitations);
    }
    for (const PendingInvitation& one : pending) {
        performInvite(one.invitation, one.participation);
        EventsLock lock(user->eventsMutex());
        one.participation->signalRelease(this, __FILE__, __LINE__);
    }
}

void Call::dropPendingInvitations()
{
    iMustHaveEventsMutexLocked();
    for (const PendingInvitation& one : m_pendingInvitations)
        one.participation->signalRelease(this, __FILE__, __LINE__);
    m_pendingInvitations.clear();
}

void Call::uninvite(const CallParticipation* participation)
{
    ModelHub* user = getModelHub();
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    ZvControl::uninviteParticipant(&instance, &participation->getGuid(), nullptr,
                                   user->getXmppClient(), server.c_str());
}

void Call::remotelyBlockAudio(const CallParticipation* participation, bool block)
{
    ModelHub* user = getModelHub();
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    ZvControl::remotelyBlockParticipantAudio(&instance, &participation->getGuid(), block, nullptr,
                                             user->getXmppClient(), server.c_str());
}

void Call::remotelyBlockVideo(const CallParticipation* participation, bool block)
{
    ModelHub* user = getModelHub();
    const ZvGuid instance = instanceGuidCopy();
    const std::string server = managementServer();
    ZvControl::remotelyBlockParticipantVideo(&instance, &participation->getGuid(), block, nullptr,
                                             user->getXmppClient(), server.c_str());
}

void Call::focusParticipant(const CallParticipation* participation)
{
    ModelHub* user = getModelHub();
    ZvGuid active;
    {
        EventsLock lock(user->eventsMutex());
        if (!findActiveGuid(&active, false))
            return;
    }
    const std::string server = managementServer();
    ZvControl::focusParticipant(&active, participation ? &participation->getGuid() : nullptr,
                                nullptr, user->getXmppClient(), server.c_str());
}

void Call::clearFocusedParticipant()
{
    focusParticipant(nullptr);
}

// Contributions.

bool Call::canContribute(const ServerObject* target) const
{
    return target && target->getObjectType() == OBJECT_TYPE_RESOURCE;
}

void Call::getContributingOptions(ZvManagementClientMessages::ResourceConnectionParameters* out,
                                  const ServerObject* endpoint) const
{
    *out = m_contributionSettings;
    if (!endpoint || endpoint->getObjectType() != OBJECT_TYPE_RESOURCE)
        return;
    const SipEndpoint* sip = dynamic_cast<const SipEndpoint*>(endpoint);
    if (!sip)
        return;
    switch (sip->numScreens()) {
    case 2:
        out->m_mainVideo = true;
        out->m_presentation = true;
        out->m_alwaysCombineStreams = false;
        break;
    case 1:
        out->m_alwaysCombineStreams = true;
        break;
    case 0:
        out->m_mainVideo = false;
        out->m_presentation = false;
        break;
    default:
        break;
    }
}

namespace {
bool anyStreamHasVideo(const std::map<ZvGuid, MediaStream*, GuidLess>& streams)
{
    for (const auto& item : streams)
        if (item.second->hasVideo())
            return true;
    return false;
}
} // namespace

bool Call::contribute(SipEndpoint* endpoint, bool mainVideo, ZvMessages::Layout layout,
                      bool presentation)
{
    iMustNotHaveEventsMutexLocked();
    const bool video = anyStreamHasVideo(m_mediaStreams);
    m_contributionSettings.m_audioMute = false;
    m_contributionSettings.m_videoMute = false;
    m_contributionSettings.m_mainVideo = video ? mainVideo : true;
    m_contributionSettings.m_layout = video ? layout : ZvMessages::LAYOUT_OVERLAID;
    m_contributionSettings.m_presentation = presentation;
    m_contributionSettings.m_alwaysCombineStreams = false;
    if (!canContribute(endpoint))
        return false;
    bool bothActive;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        bothActive = findActiveGuid(nullptr, false) && endpoint->findActiveGuid(nullptr, false);
    }
    if (!bothActive)
        zv_printf("Todo: %s @ %s:%u\n", "contribute", __FILE__, __LINE__);
    return ServerObject::contribute(endpoint);
}

void Call::setContributingLayout(bool mainVideo, ZvMessages::Layout layout, bool presentation)
{
    iMustNotHaveEventsMutexLocked();
    if (!anyStreamHasVideo(m_mediaStreams)) {
        mainVideo = true;
        layout = ZvMessages::LAYOUT_OVERLAID;
    }
    if (m_contributionSettings.m_mainVideo == mainVideo &&
        m_contributionSettings.m_layout == static_cast<int32_t>(layout) &&
        m_contributionSettings.m_presentation == presentation)
        return;
    m_contributionSettings.m_mainVideo = mainVideo;
    m_contributionSettings.m_layout = layout;
    m_contributionSettings.m_presentation = presentation;
    ModelHub* user = getModelHub();
    std::vector<std::pair<ZvGuid, ZvManagementClientMessages::ResourceConnectionParameters>> out;
    {
        EventsLock lock(user->eventsMutex());
        for (const auto& connection : m_outgoingConnections) {
            ZvManagementClientMessages::ResourceConnectionParameters parameters;
            getContributingOptions(&parameters, connection.second.destination);
            out.push_back({connection.first, parameters});
        }
    }
    const std::string server = managementServer();
    for (const auto& connection : out)
        ZvControl::configureConnection(&connection.first, &connection.second, nullptr,
                                       user->getXmppClient(), server.c_str());
}

// The custom invitation text.

std::string Call::getCustomInviteText(const std::string& preferredLanguage,
                                      unsigned long long* retryInMs, bool* valid)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    const std::string server = managementServer();
    if (server.empty()) {
        if (retryInMs)
            *retryInMs = CUSTOM_INVITE_RETRY_MS;
        return m_customInviteText;
    }
    if (m_customInviteExpiry != 0 && time(nullptr) >= m_customInviteExpiry)
        m_customInviteState = CUSTOM_INVITE_STATE_NOT_ATTEMPTED;
    const unsigned long long now = zv_timer_now();
    if (m_customInviteState == CUSTOM_INVITE_STATE_NOT_ATTEMPTED ||
        (m_customInviteState == CUSTOM_INVITE_STATE_RETRY_PENDING &&
         now >= m_customInviteRetryAt)) {
        ConferenceInviteRetriever* retriever;
        ZvGuid configured;
        {
            EventsLock lock(user->eventsMutex());
            retriever = new ConferenceInviteRetriever(this);
            configured = m_configuredGuid;
        }
        m_customInviteState = CUSTOM_INVITE_STATE_IN_PROGRESS;
        if (!ZvControl::getConferenceInvite(
                &configured, preferredLanguage.empty() ? nullptr : preferredLanguage.c_str(),
                retriever, user->getXmppClient(), server.c_str()))
            retriever->finish();
    }
    if (retryInMs) {
        *retryInMs = 0;
        if (m_customInviteState == CUSTOM_INVITE_STATE_RETRY_PENDING && m_customInviteRetryAt > now)
            *retryInMs = m_customInviteRetryAt - now;
    }
    if (valid)
        *valid = m_customInviteState == CUSTOM_INVITE_STATE_RECEIVED ||
                 m_customInviteState == CUSTOM_INVITE_STATE_FAILED;
    return m_customInviteText;
}

void Call::customInviteResponse(::Xmpp::ERROR_CONDITION condition,
                                const ZvManagementClientMessages::ConferenceInviteResponse* r)
{
    EventsLock lock(getModelHub()->eventsMutex());
    if (condition == ::Xmpp::ERROR_CONDITION_NONE && r)
        pushEvent(new ServerObjectEventCustomInviteTextChanged(r->m_text, r->m_lifetime), __FILE__,
                  __LINE__);
    else
        pushEvent(
            new ServerObjectEventCondition(SERVER_OBJECT_EVENT_CUSTOM_INVITE_FAILURE, condition),
            __FILE__, __LINE__);
}

bool Call::applyCustomInviteEvent(ServerObjectEvent* event)
{
    if (event->getType() == SERVER_OBJECT_EVENT_CUSTOM_INVITE_TEXT_CHANGED) {
        const auto* text = static_cast<ServerObjectEventCustomInviteTextChanged*>(event);
        m_customInviteText = text->m_text;
        m_customInviteExpiry = text->m_validitySeconds
                                   ? time(nullptr) + static_cast<time_t>(text->m_validitySeconds)
                                   : 0;
        m_customInviteState = CUSTOM_INVITE_STATE_RECEIVED;
        return true;
    }
    const auto* failure = static_cast<ServerObjectEventCondition*>(event);
    if (failure->m_condition == ::Xmpp::ERROR_CONDITION_RESOURCE_CONSTRAINT) {
        m_customInviteState = CUSTOM_INVITE_STATE_RETRY_PENDING;
        m_customInviteRetryAt = zv_timer_now() + CUSTOM_INVITE_RETRY_MS;
    } else {
        m_customInviteState = CUSTOM_INVITE_STATE_FAILED;
    }
    return true;
}

} // namespace Models
} // namespace ClientCore
