// The participation of one participant in one call: its flags for the UI, its contact, the
// requests that go through the call, and the disconnect-information request.
#include "client_core/models/call_participation.h"

#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/participant_list.h"
#include "client_core/models/server_object_events.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>
#include <strings.h>

namespace ClientCore {
namespace Models {

CallParticipationEvent* CallParticipationEvent::createInfoChangeEvent()
{
    return new CallParticipationEvent(EVENT_TYPE_INFO_CHANGE);
}

CallParticipationEvent* CallParticipationEvent::createDisconnectInfoEvent()
{
    return new CallParticipationEvent(EVENT_TYPE_DISCONNECT_INFO);
}

CallParticipationEvent* CallParticipationEvent::createDisconnectInfoEvent(
    const ZvManagementClientMessages::DisconnectedCallInfoResponse* response)
{
    auto* event = new CallParticipationEvent(EVENT_TYPE_DISCONNECT_INFO);
    event->m_disconnectReason = response->m_reason;
    event->m_disconnectInfoAvailable = true;
    return event;
}

CallParticipationEvent::~CallParticipationEvent()
{
    releaseModelImpl(m_contact, __FILE__, __LINE__);
}

void CallParticipationEvent::setContact(Contact* contact)
{
    releaseModelImpl(m_contact, __FILE__, __LINE__);
    m_contact = contact;
    referenceModelImpl(m_contact, __FILE__, __LINE__);
}

namespace {
void copyParticipationText(char* out, unsigned long size, const char* text)
{
    zv_string_copy(out, unsigned(size), text ? text : "");
}
} // namespace

const std::string& CallParticipation::getModelName() const
{
    static const std::string name("CallParticipation");
    return name;
}

void CallParticipation::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Contact %p\n", static_cast<void*>(m_contact));
    writer->printf("  Call %p\n", static_cast<void*>(m_call));
    writer->printf("  In call %u; ever in call %u\n", isInCall() ? 1u : 0u, m_everInCall ? 1u : 0u);
    const struct
    {
        bool set;
        const char* line;
    } flags[] = {{m_info.presenting, "  Presenting\n"}, {m_info.speaking, "  Speaking\n"},
                 {m_info.focused, "  Focused\n"},       {m_info.muted, "  Muted\n"},
                 {m_info.badAudio, "  Bad audio\n"},    {m_info.ringing, "  Ringing\n"},
                 {m_info.audioOnly, "  Audio only\n"}};
    for (const auto& flag : flags)
        if (flag.set)
            writer->printf("%s", flag.line);
    static const char* const encryption[] = {"Unknown\n", "Unencrypted\n", "Encrypted\n"};
    writer->printf("  Encryption state: %s",
                   encryption[m_info.encryptionState < 3 ? m_info.encryptionState : 0]);
    writer->printf("  Participation guid %G\n", &m_guid);
    writer->printf("  UID %u\n", m_uid);
}

bool CallParticipation::isLocal() const
{
    return m_contact && m_contact == getModelHub()->getSelfContact();
}

void CallParticipation::getDisplayName(char* out, unsigned long size) const
{
    if (m_info.name[0]) {
        copyParticipationText(out, size, m_info.name);
        return;
    }
    if (m_contact && size > 0) {
        m_contact->getDisplayName(out, size);
        if (out[0])
            return;
    }
    copyParticipationText(out, size, "Unknown participant");
}

bool CallParticipation::matchesSearchString(const char* text) const
{
    const size_t length = std::strlen(text);
    if (std::strlen(m_info.name) >= length && strncasecmp(m_info.name, text, length) == 0)
        return true;
    return m_contact && m_contact->matchesSearchString(text);
}

void CallParticipation::removeFromCall()
{
    if (m_call)
        m_call->uninvite(this);
}

void CallParticipation::setActiveSpeaker()
{
    if (m_call)
        m_call->focusParticipant(this);
}

void CallParticipation::remotelyBlockAudio(bool block)
{
    if (m_call)
        m_call->remotelyBlockAudio(this, block);
}

void CallParticipation::remotelyBlockVideo(bool block)
{
    if (m_call)
        m_call->remotelyBlockVideo(this, block);
}

void CallParticipation::retry(Call* call)
{
    if (!call || !m_contact)
        return;
    ParticipantInvitation invitation = {m_contact, const_cast<ContactMethod*>(m_contactMethod)};
    call->invite({this, __FILE__, __LINE__}, &invitation, nullptr, 1);
}

void CallParticipation::leftCall()
{
    if (m_call)
        m_call->signalRelease(this, __FILE__, __LINE__);
    m_call = nullptr;
}

bool CallParticipation::requestDisconnectInfo()
{
    ModelHub* user = getModelHub();
    const std::string server = user->managementServer();
    {
        EventsLock lock(user->eventsMutex());
        if (m_disconnectInfoRequested || zv_guid_null(&m_guid))
            return false;
        m_disconnectInfoRequested = true;
        // The answer's self-reference is taken before the request can be answered.
        signalReference(this, __FILE__, __LINE__);
        m_awaitingDisconnectInfo = true;
    }
    if (ZvControl::sendDisconnectInfoRequest(&m_guid, this, user->getXmppClient(), server.c_str()))
        return true;
    EventsLock lock(user->eventsMutex());
    m_awaitingDisconnectInfo = false;
    signalRelease(this, __FILE__, __LINE__);
    return false;
}

bool CallParticipation::getDisconnectInfo(
    ZvManagementClientMessages::DisconnectedCallInfoResponse* out) const
{
    if (out)
        out->m_reason = m_disconnectReason;
    return m_disconnectInfoAvailable;
}

void CallParticipation::success(const ZvManagementClientMessages::DisconnectedCallInfoResponse* r)
{
    EventsLock lock(getModelHub()->eventsMutex());
    pushEvent(CallParticipationEvent::createDisconnectInfoEvent(r), __FILE__, __LINE__);
}

void CallParticipation::failure(::Xmpp::ERROR_CONDITION)
{
    EventsLock lock(getModelHub()->eventsMutex());
    pushEvent(CallParticipationEvent::createDisconnectInfoEvent(), __FILE__, __LINE__);
}

void CallParticipation::invitationAccepted(const ZvGuid& participantGuid)
{
    iMustHaveEventsMutexLocked();
    if (!m_call || !m_participantList)
        return;
    CallParticipation* existing = m_participantList->findParticipant(&participantGuid);
    if (existing && existing != this) {
        zv_printf("Invited participant duplicate of existing participant\n");
        m_participantList->queue(ParticipantListEvent::EVENT_TYPE_PARTICIPANT_DUPLICATE, this,
                                 existing);
        m_removed = true;
    } else {
        m_guid = participantGuid;
        m_uid = zv_guid_to_numeric(&participantGuid);
        zv_printf("Participant invite succeeded with guid %G\n", &participantGuid);
    }
}

void CallParticipation::invitationRefused()
{
    iMustHaveEventsMutexLocked();
    if (m_call) {
        // The user's own invitation: the call it was to join is not to become active.
        if (isLocal()) {
            m_call->setShouldBeActiveCall(false);
            m_call->pushEvent(new ServerObjectEventSimple(SERVER_OBJECT_EVENT_ACTIVATE_FAILED),
                              __FILE__, __LINE__);
        }
        if (!m_removed && m_participantList) {
            m_removed = true;
            m_participantList->queue(ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_REMOVED,
                                     this);
        }
    }
    // The reason the UI shows: "not found".
    ZvManagementClientMessages::DisconnectedCallInfoResponse notFound;
    notFound.m_reason = 5;
    pushEvent(CallParticipationEvent::createDisconnectInfoEvent(&notFound), __FILE__, __LINE__);
}

void CallParticipation::changeContact(Contact* contact)
{
    iMustHaveEventsMutexLocked();
    if (m_contact) {
        m_contact->removedFromCallParticipation(this);
        m_contact->signalRelease(this, __FILE__, __LINE__);
    }
    m_contact = contact;
    if (m_contact) {
        m_contact->signalReference(this, __FILE__, __LINE__);
        m_contact->addedToCallParticipation(this);
    }
}

CallParticipationEvent* CallParticipation::processEvent()
{
    ModelHub* user = getModelHub();
    for (;;) {
        CallParticipationEvent* event;
        {
            EventsLock lock(user->eventsMutex());
            event = popEvent<CallParticipationEvent>();
        }
        if (!event)
            return nullptr;
        if (event->getType() == CallParticipationEvent::EVENT_TYPE_DISCONNECT_INFO) {
            m_disconnectInfoAvailable = event->m_disconnectInfoAvailable;
            m_disconnectReason = event->m_disconnectInfoAvailable ? event->m_disconnectReason : 0;
            // A failed invitation makes the information available without a request.
            EventsLock lock(user->eventsMutex());
            if (m_awaitingDisconnectInfo) {
                m_awaitingDisconnectInfo = false;
                signalRelease(this, __FILE__, __LINE__);
            }
            return event;
        }
        bool changed = false;
        auto take = [&changed](auto& stored, const auto& value) {
            if (stored != value) {
                stored = value;
                changed = true;
            }
        };
        const ParticipantInfo& info = event->m_info;
        take(m_info.speaking, info.speaking);
        take(m_info.presenting, info.presenting);
        take(m_info.focused, info.focused);
        if (event->getContact() != m_contact) {
            EventsLock lock(user->eventsMutex());
            changeContact(event->getContact());
            changed = true;
        }
        take(m_info.muted, info.muted);
        take(m_info.audioRemotelyBlocked, info.audioRemotelyBlocked);
        take(m_info.videoRemotelyBlocked, info.videoRemotelyBlocked);
        take(m_info.badAudio, info.badAudio);
        take(m_info.audioOnly, info.audioOnly);
        take(m_info.ringing, info.ringing);
        if (std::strncmp(m_info.name, info.name, sizeof(m_info.name)) != 0) {
            copyParticipationText(m_info.name, sizeof(m_info.name), info.name);
            changed = true;
        }
        take(m_info.encryptionState, info.encryptionState);
        if (!changed) {
            EventsLock lock(user->eventsMutex());
            delete event;
            continue;
        }
        if (m_call) {
            EventsLock lock(user->eventsMutex());
            m_call->setOutgoingCallState();
        }
        return event;
    }
}

// A participation's place on its call's participant list: made, it takes its contact and call and
// enters the list's set; gone, it leaves them; and the list says whether it is in the call.
CallParticipation::CallParticipation(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_contact(attributes->contact),
      m_contactMethod(attributes->contactMethod), m_call(attributes->call),
      m_participantList(attributes->participantList)
{
    if (attributes->guid)
        m_guid = *attributes->guid;
    else
        zv_guid_clear(&m_guid);
    m_uid = zv_guid_to_numeric(&m_guid);
    if (m_contact) {
        m_contact->signalReference(this, __FILE__, __LINE__);
        m_contact->addedToCallParticipation(this);
    }
    if (m_call)
        m_call->signalReference(this, __FILE__, __LINE__);
    if (m_participantList)
        m_participantList->enterParticipation(this);
}

CallParticipation::~CallParticipation()
{
    if (m_contact) {
        m_contact->removedFromCallParticipation(this);
        m_contact->signalRelease(this, __FILE__, __LINE__);
    }
    if (m_call)
        m_call->signalRelease(this, __FILE__, __LINE__);
    if (m_participantList)
        m_participantList->leaveParticipation(this);
}

bool CallParticipation::isInCall() const
{
    if (!m_call || !m_participantList)
        return false;
    return m_participantList->isInCall(this);
}

} // namespace Models
} // namespace ClientCore
