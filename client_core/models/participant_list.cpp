// The participant list of one call: the server's reports become queued events on the XMPP
// receive thread; the UI thread's drain keeps the active and invited sets and reports what
// the call and the activity list need.
#include "client_core/models/participant_list.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/call.h"
#include "client_core/models/call_participation.h"
#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/server_object_events.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstring>

namespace ClientCore {
namespace Models {

using ZvControl::ParticipantListEntryInterface;

ParticipantListEvent::ParticipantListEvent(EVENT_TYPE type, CallParticipation* participant,
                                           CallParticipation* existing)
    : m_type(type), m_participant(participant), m_existing(existing)
{
    referenceModelImpl(m_participant, __FILE__, __LINE__);
    referenceModelImpl(m_existing, __FILE__, __LINE__);
}

ParticipantListEvent::~ParticipantListEvent()
{
    releaseModelImpl(m_participant, __FILE__, __LINE__);
    releaseModelImpl(m_existing, __FILE__, __LINE__);
}

namespace {
// 0 unknown, 3 connected and 4 on hold count as in the conference.
bool isCurrentFromState(ZvManagementClientMessages::PARTICIPANT_STATE state)
{
    return state == 0 || state == 3 || state == 4;
}

bool entryRinging(const ParticipantListEntryInterface* entry)
{
    return entry->getState() == ZvManagementClientMessages::PARTICIPANT_STATE_RINGING;
}

uint32_t entryEncryption(const ParticipantListEntryInterface* entry)
{
    const int state = entry->isEncrypted();
    return state >= 0 && state <= 2 ? static_cast<uint32_t>(state) : 0;
}

void readEntry(const ParticipantListEntryInterface* entry, ParticipantInfo* out)
{
    out->presenting = entry->isPresenting();
    out->speaking = entry->isSpeaking();
    out->encryptionState = entryEncryption(entry);
    out->focused = entry->isFocused();
    out->muted = entry->isMuted();
    out->audioRemotelyBlocked = entry->isAudioRemotelyBlocked();
    out->videoRemotelyBlocked = entry->isVideoRemotelyBlocked();
    out->badAudio = entry->isBadAudio();
    out->audioOnly = entry->isAudioOnly();
    out->ringing = entryRinging(entry);
    entry->getName(out->name, sizeof(out->name));
    out->name[sizeof(out->name) - 1] = 0;
}
} // namespace

ParticipantList::ParticipantList(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_participantList(nullptr), m_suspended(user->lowTrafficInForceHeld()),
      m_registeredForSpeakerAndPresenter(false), m_call(attributes ? attributes->call : nullptr)
{
    zv_guid_clear(&m_instanceGuid);
    m_serverAddress[0] = 0;
}

ParticipantList::~ParticipantList()
{
    // A participation the UI still holds outlives the list: it forgets it.
    for (CallParticipation* participation : m_participants)
        participation->detachFromParticipantList();
    if (m_participantList)
        m_participantList->destroy();
}

const std::string& ParticipantList::getModelName() const
{
    static const std::string name("ParticipantList");
    return name;
}

void ParticipantList::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("Instance GUID %G\n", &m_instanceGuid);
    auto lines = [writer](const char* title, const std::set<CallParticipation*>& set) {
        writer->printf(title, static_cast<unsigned>(set.size()));
        for (CallParticipation* p : set) {
            char name[256];
            p->getDisplayName(name, sizeof(name));
            writer->printf("    %p: %s\n", static_cast<void*>(p), name);
        }
    };
    lines("  Active participants %u\n", m_activeParticipants);
    lines("  Invited participants %u\n", m_invitedParticipants);
    writer->printf("  Known participants %u\n", static_cast<unsigned>(m_participants.size()));
    writer->printf("  Call %p\n", static_cast<void*>(m_call));
}

bool ParticipantList::instanceGuidChanged(const ZvGuid* guid, const char* serverAddress)
{
    iMustNotHaveEventsMutexLocked();
    ZvGuid next;
    if (guid)
        next = *guid;
    else
        zv_guid_clear(&next);
    const char* address = serverAddress ? serverAddress : "";
    if (sameGuid(&next, &m_instanceGuid) && std::strncmp(address, m_serverAddress, 255) == 0)
        return false;
    const bool hadInstance = !zv_guid_null(&m_instanceGuid);
    if (m_participantList) {
        m_participantList->destroy();
        m_participantList = nullptr;
    }
    m_instanceGuid = next;
    std::strncpy(m_serverAddress, address, 255);
    m_serverAddress[255] = 0;
    if (!zv_guid_null(&m_instanceGuid)) {
        ZV_ASSERT(!isDestroyed());
        m_participantList = ZvControl::createParticipantList(
            this, &m_instanceGuid, getModelHub()->getXmppClient(), m_serverAddress, m_suspended);
        if (m_participantList)
            m_participantList->registerForSpeakerAndPresenter(m_registeredForSpeakerAndPresenter);
    }
    return hadInstance;
}

void ParticipantList::clearParticipants()
{
    iMustHaveEventsMutexLocked();
    for (CallParticipation* participation : m_participants) {
        if (participation->isRemoved())
            continue;
        participation->setRemoved(true);
        appropriateParticipantRemovedEvent(participation);
    }
}

void ParticipantList::stopFollowing()
{
    iMustNotHaveEventsMutexLocked();
    if (m_participantList) {
        m_participantList->destroy();
        m_participantList = nullptr;
    }
    zv_guid_clear(&m_instanceGuid);
    m_serverAddress[0] = 0;
    EventsLock lock(getModelHub()->eventsMutex());
    clearParticipants();
}

namespace {
// A conference list object given up with the events mutex held: its receiver may be on its way
// into the list, so it is destroyed once the mutex is given back.
class RetiredParticipantList : public Retirement::Retired
{
public:
    explicit RetiredParticipantList(ZvControl::ParticipantListInterface* list) : m_list(list) {}
    ~RetiredParticipantList() override { m_list->destroy(); }

private:
    ZvControl::ParticipantListInterface* m_list;
};
} // namespace

void ParticipantList::callDestroyed()
{
    iMustHaveEventsMutexLocked();
    if (m_participantList) {
        getModelHub()->retire(new RetiredParticipantList(m_participantList));
        m_participantList = nullptr;
    }
    clearParticipants();
    m_call = nullptr;
}

CallParticipation* ParticipantList::addParticipant(const ReferenceDetails& details,
                                                   Contact* contact, const ContactMethod* method,
                                                   const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(contact);
    const CallParticipation::CreateAttributes attributes = {m_call, this, contact, method, guid};
    CallParticipation* participation = createCallParticipation(getModelHub(), details, &attributes);
    queue(ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_ADDED, participation);
    participation->setWasInCall(false);
    return participation;
}

void ParticipantList::suspend(bool suspended)
{
    m_suspended = suspended;
    if (m_participantList)
        m_participantList->suspend(suspended);
}

void ParticipantList::registerForSpeakerAndPresenter(bool enable)
{
    m_registeredForSpeakerAndPresenter = enable;
    if (m_participantList)
        m_participantList->registerForSpeakerAndPresenter(enable);
}

void ParticipantList::queue(ParticipantListEvent::EVENT_TYPE type, CallParticipation* participant,
                            CallParticipation* existing)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new ParticipantListEvent(type, participant, existing), __FILE__, __LINE__);
}

void ParticipantList::appropriateParticipantRemovedEvent(CallParticipation* participation)
{
    queue(participation->wasInCall() ? ParticipantListEvent::EVENT_TYPE_PARTICIPANT_REMOVED
                                     : ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_REMOVED,
          participation);
}

Contact* ParticipantList::contactForEntry(ParticipantListEntryInterface* entry, uint32_t source,
                                          bool withName, ContactMethod** method)
{
    ModelHub* user = getModelHub();
    char name[256] = {};
    if (withName)
        entry->getName(name, sizeof(name));
    const char* displayName = name[0] ? name : nullptr;
    Contact* contact = nullptr;
    char jid[512];
    if (entry->getJid(jid, sizeof(jid))) {
        contact = user->findOrCreateContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP,
                                            jid, 0, source, method, displayName);
        if (contact && entry->isGuest())
            contact->setGuest(true);
    }
    // A JID that gives no contact falls back to the URI.
    char uri[512];
    if (!contact && entry->getUri(uri, sizeof(uri))) {
        const char* address = uri;
        CONTACT_METHOD_TYPE type;
        typeFromUri(&address, &type);
        contact = user->findOrCreateContact({this, __FILE__, __LINE__}, type, address, 0, source,
                                            method, displayName);
    }
    return contact;
}

void ParticipantList::refreshCallName()
{
    if (m_call && m_call->getName()[0] == 0)
        m_call->pushEvent(new ServerObjectEventInfoChanged(), __FILE__, __LINE__);
}

void ParticipantList::participantAdded(ParticipantListEntryInterface* entry)
{
    if (entry->isRecording())
        return;
    ModelHub* user = getModelHub();
    {
        EventsLock lock(user->eventsMutex());
        ZvGuid guid;
        entry->getGuid(&guid);
        const bool current = isCurrentFromState(entry->getState());
        CallParticipation* participation = findParticipant(&guid);
        if (participation && participation->wasInCall() && !participation->isRemoved()) {
            // Already in the conference: the server published the entry again.
            participation = nullptr;
        } else if (participation && participation->isRemoved()) {
            participation->setRemoved(false);
            queue(current ? ParticipantListEvent::EVENT_TYPE_PARTICIPANT_ADDED
                          : ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_ADDED,
                  participation);
            participation->setWasInCall(current);
        } else if (participation) {
            if (current) {
                queue(ParticipantListEvent::EVENT_TYPE_PARTICIPANT_JOINED, participation);
                participation->setWasInCall(true);
            }
        } else {
            Contact* contact = nullptr;
            ContactMethod* method = nullptr;
            if (!entry->isGuest() && m_call && m_call->hasActiveGuid(&guid)) {
                contact = user->getSelfContact();
                if (contact)
                    contact->signalReference(this, __FILE__, __LINE__);
            } else {
                contact = contactForEntry(entry, CONTACT_METHOD_SOURCE_PARTICIPANT, true, &method);
            }
            const CallParticipation::CreateAttributes attributes = {m_call, this, contact, method,
                                                                    &guid};
            participation =
                createCallParticipation(getModelHub(), {this, __FILE__, __LINE__}, &attributes);
            queue(current ? ParticipantListEvent::EVENT_TYPE_PARTICIPANT_ADDED
                          : ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_ADDED,
                  participation);
            participation->setWasInCall(current);
            if (contact)
                contact->signalRelease(this, __FILE__, __LINE__);
            // The queued event keeps it.
            participation->signalRelease(this, __FILE__, __LINE__);
        }
        if (participation) {
            ParticipantInfo info;
            readEntry(entry, &info);
            participation->takeServerInfo(info);
            if (participation->isFocused())
                queue(ParticipantListEvent::EVENT_TYPE_FOCUS_CHANGED, participation);
            refreshCallName();
            // An invitee's client that starts ringing makes the call ring out.
            if (m_call)
                m_call->setOutgoingCallState();
            return;
        }
    }
    participantModified(entry);
}

void ParticipantList::participantRemoved(ParticipantListEntryInterface* entry)
{
    if (entry->isRecording())
        return;
    EventsLock lock(getModelHub()->eventsMutex());
    ZvGuid guid;
    entry->getGuid(&guid);
    CallParticipation* participation = findParticipant(&guid);
    if (participation && !participation->isRemoved()) {
        // The server's word that somebody went: left, hung up or lost (its client ended).
        zv_printf("Participant %s (%G) is gone from the call\n", participation->getServerName(),
                  &guid);
        participation->setRemoved(true);
        appropriateParticipantRemovedEvent(participation);
    }
    refreshCallName();
}

void ParticipantList::participantModified(ParticipantListEntryInterface* entry)
{
    if (entry->isRecording())
        return;
    EventsLock lock(getModelHub()->eventsMutex());
    ZvGuid guid;
    entry->getGuid(&guid);
    CallParticipation* participation = findParticipant(&guid);
    // A removed participation waits for an add to come back.
    if (!participation || participation->isRemoved())
        return;
    CallParticipationEvent* info = CallParticipationEvent::createInfoChangeEvent();
    readEntry(entry, &info->m_info);
    ContactMethod* method = nullptr;
    Contact* contact = contactForEntry(entry, CONTACT_METHOD_SOURCE_CONTACT_LIST, false, &method);
    if (contact) {
        info->setContact(contact);
        contact->signalRelease(this, __FILE__, __LINE__);
    } else {
        // Without a JID or URI the participant keeps the contact it has.
        info->setContact(participation->getContact());
    }
    participation->pushEvent(info, __FILE__, __LINE__);
    if (entry->isFocused() && !participation->isFocused())
        queue(ParticipantListEvent::EVENT_TYPE_FOCUS_CHANGED, participation);
    const bool current = isCurrentFromState(entry->getState());
    if (current && !participation->wasInCall())
        queue(ParticipantListEvent::EVENT_TYPE_PARTICIPANT_JOINED, participation);
    else if (!current && participation->wasInCall())
        queue(ParticipantListEvent::EVENT_TYPE_PARTICIPANT_LEFT, participation);
    participation->setWasInCall(current);
}

CallParticipation* ParticipantList::findParticipant(const ZvGuid* guid) const
{
    for (CallParticipation* participation : m_participants)
        if (sameGuid(&participation->getGuid(), guid))
            return participation;
    return nullptr;
}

CallParticipation* ParticipantList::findParticipant(const char* address) const
{
    for (CallParticipation* participation : m_participants)
        if (participation->getContact() && participation->getContact()->matchesContactMethod(
                                               CONTACT_METHOD_TYPE_XMPP, address, 0, nullptr))
            return participation;
    return nullptr;
}

namespace {
unsigned enumerateSet(const std::set<CallParticipation*>& set,
                      ParticipantListEnumerator* enumerator)
{
    if (enumerator)
        for (CallParticipation* participation : set)
            enumerator->participant(participation);
    return static_cast<unsigned>(set.size());
}
} // namespace

unsigned ParticipantList::enumerateParticipants(ParticipantListEnumerator* enumerator) const
{
    return enumerateSet(m_activeParticipants, enumerator);
}

unsigned ParticipantList::enumerateInvitedParticipants(ParticipantListEnumerator* enumerator) const
{
    return enumerateSet(m_invitedParticipants, enumerator);
}

unsigned
ParticipantList::enumerateInvitedHereParticipants(ParticipantListEnumerator* enumerator) const
{
    unsigned count = 0;
    for (CallParticipation* participation : m_participants) {
        if (!participation->invitedHere())
            continue;
        if (enumerator)
            enumerator->participant(participation);
        ++count;
    }
    return count;
}

bool ParticipantList::isInCall(const CallParticipation* participation) const
{
    return m_activeParticipants.count(const_cast<CallParticipation*>(participation)) != 0;
}

bool ParticipantList::isInCall(const Contact* contact) const
{
    for (CallParticipation* participation : m_activeParticipants)
        if (participation->getContact() == contact)
            return true;
    return false;
}

CallParticipation* ParticipantList::getFocusedParticipant() const
{
    for (CallParticipation* participation : m_activeParticipants)
        if (participation->isFocused())
            return participation;
    return nullptr;
}

CallParticipation* ParticipantList::getParticipant(unsigned uid) const
{
    for (CallParticipation* participation : m_activeParticipants)
        if (participation->uid() == uid)
            return participation;
    return nullptr;
}

bool ParticipantList::membershipHolds(const ParticipantListEvent* event) const
{
    CallParticipation* p = event->getParticipant();
    const bool active = m_activeParticipants.count(p) != 0;
    const bool invited = m_invitedParticipants.count(p) != 0;
    switch (event->getType()) {
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_ADDED:
        return !active;
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_REMOVED:
        return active;
    case ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_ADDED:
        return !invited;
    case ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_REMOVED:
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_DUPLICATE:
        return invited;
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_JOINED:
        return invited && !active;
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_LEFT:
        return active && !invited;
    default:
        return true;
    }
}

ParticipantListEvent* ParticipantList::processEvent()
{
    ModelHub* user = getModelHub();
    ParticipantListEvent* event = nullptr;
    for (;;) {
        EventsLock lock(user->eventsMutex());
        event = popEvent<ParticipantListEvent>();
        if (!event)
            return nullptr;
        if (m_participants.count(event->getParticipant()) == 0) {
            delete event;
            continue;
        }
        if (!membershipHolds(event)) {
            // The server's removes and modifies can outrun the drain (for example a removal
            // followed by a modification of the same participant): the sets stay as they are.
            zv_printf("Participant list event %d for %p does not fit the lists; dropped\n",
                      static_cast<int>(event->getType()),
                      static_cast<void*>(event->getParticipant()));
            delete event;
            continue;
        }
        break;
    }
    CallParticipation* p = event->getParticipant();
    auto total = [this] { return m_activeParticipants.size() + m_invitedParticipants.size(); };
    switch (event->getType()) {
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_ADDED: {
        {
            EventsLock lock(user->eventsMutex());
            p->signalReference(this, __FILE__, __LINE__);
        }
        p->joinedCall();
        m_activeParticipants.insert(p);
        if (m_activeParticipants.size() == 1)
            reportFirstJoined();
        if (total() == 3 || total() == 2)
            reportPointToPoint();
        reportPicture();
        break;
    }
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_REMOVED:
        m_activeParticipants.erase(p);
        if (m_activeParticipants.empty())
            reportLastLeft();
        if (total() == 2)
            reportPointToPoint();
        reportPicture();
        {
            EventsLock lock(user->eventsMutex());
            p->signalRelease(this, __FILE__, __LINE__);
        }
        break;
    case ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_ADDED: {
        EventsLock lock(user->eventsMutex());
        p->signalReference(this, __FILE__, __LINE__);
    }
        m_invitedParticipants.insert(p);
        if (total() == 3)
            reportPointToPoint();
        break;
    case ParticipantListEvent::EVENT_TYPE_INVITED_PARTICIPANT_REMOVED:
        // The invitation is over (declined, unanswered, called off): it rings no more, though
        // the participation lives on while the UI shows why it went.
        p->invitationEnded();
        m_invitedParticipants.erase(p);
        if (total() == 2)
            reportPointToPoint();
        {
            EventsLock lock(user->eventsMutex());
            p->signalRelease(this, __FILE__, __LINE__);
        }
        break;
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_JOINED:
        p->joinedCall();
        m_invitedParticipants.erase(p);
        m_activeParticipants.insert(p);
        if (m_activeParticipants.size() == 1)
            reportFirstJoined();
        reportPicture();
        break;
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_LEFT:
        m_activeParticipants.erase(p);
        m_invitedParticipants.insert(p);
        if (m_activeParticipants.empty())
            reportLastLeft();
        reportPicture();
        break;
    case ParticipantListEvent::EVENT_TYPE_PARTICIPANT_DUPLICATE:
        m_invitedParticipants.erase(p);
        if (CallParticipation* existing = event->getExistingParticipant())
            existing->takeOverInvitation();
        {
            EventsLock lock(user->eventsMutex());
            p->signalRelease(this, __FILE__, __LINE__);
        }
        break;
    default:
        break;
    }
    EventsLock lock(user->eventsMutex());
    if (m_call)
        m_call->setOutgoingCallState();
    return event;
}

void ParticipantList::reportFirstJoined()
{
    EventsLock lock(getModelHub()->eventsMutex());
    if (!m_call)
        return;
    const Call::CALL_STATE state = m_call->getCallState();
    if (state >= Call::CALL_STATE_INVITED && state <= Call::CALL_STATE_ON_HOLD)
        return;
    if (ActivityList* activity = getModelHub()->getActivityList())
        activity->callStarted(m_call);
}

void ParticipantList::reportLastLeft()
{
    EventsLock lock(getModelHub()->eventsMutex());
    if (!m_call || m_call->findActiveGuid(nullptr, true))
        return;
    if (ActivityList* activity = getModelHub()->getActivityList())
        activity->callEnded(m_call);
}

void ParticipantList::reportPointToPoint()
{
    EventsLock lock(getModelHub()->eventsMutex());
    if (!m_call || m_call->isMeetRoomCall())
        return;
    if (ActivityList* activity = getModelHub()->getActivityList())
        activity->callSingleContactStatusChanged(m_call);
}

void ParticipantList::reportPicture()
{
    EventsLock lock(getModelHub()->eventsMutex());
    if (!m_call)
        return;
    Contact* contacts[3] = {nullptr, nullptr, nullptr};
    unsigned found = 0;
    for (CallParticipation* participation : m_activeParticipants) {
        if (found == 3)
            break;
        if (participation->isLocal())
            continue;
        contacts[found++] = participation->getContact();
    }
    m_call->updatePictureParameters(contacts[0], contacts[2], contacts[1]);
}

} // namespace Models
} // namespace ClientCore
