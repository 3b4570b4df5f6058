#include "client_core/models/meetroom.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom_participant.h"
#include "client_core/models/message_board.h"
#include "client_core/models/model_hub.h"
#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/meetroom_list.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ClientCore {
namespace Models {

// What the member list calls. The list may still be delivering when its meetroom goes, so the
// link lives as long as the hub and the meetroom cuts itself off under the mutex.
class MeetRoom::MeetRoomMemberListLink : public Retirement::Retired,
                                         public ZvControl::MeetroomMemberListEventHandler
{
public:
    MeetRoomMemberListLink(MeetRoom* meetroom, ZvMutex* mutex)
        : m_meetRoom(meetroom), m_mutex(mutex)
    {
    }
    void memberAdded(ZvControl::MeetroomMemberListEntryInterface* entry) override
    {
        EventsLock lock(m_mutex);
        if (m_meetRoom)
            m_meetRoom->memberAddedLocked(entry);
    }
    void memberRemoved(ZvControl::MeetroomMemberListEntryInterface* entry) override
    {
        EventsLock lock(m_mutex);
        if (m_meetRoom)
            m_meetRoom->memberRemovedLocked(entry);
    }
    void memberModified(ZvControl::MeetroomMemberListEntryInterface* entry) override
    {
        EventsLock lock(m_mutex);
        if (m_meetRoom)
            m_meetRoom->memberModifiedLocked(entry);
    }
    MeetRoom* m_meetRoom; // events mutex
    ZvMutex* m_mutex;
};

namespace {
// A member list ended once the events mutex is free (its callbacks take the mutex).
class EndedMemberList : public Retirement::Retired
{
public:
    explicit EndedMemberList(ZvControl::MeetroomMemberList* list) : m_list(list) {}
    ~EndedMemberList() override
    {
        m_list->suspend(true);
        delete m_list;
    }

private:
    ZvControl::MeetroomMemberList* m_list;
};

void copyCut(char* out, size_t size, const char* text, size_t keep)
{
    zv_string_copy(out, size < keep + 1 ? size : keep + 1, text ? text : "");
}
} // namespace

// Events.

MeetRoomEventInfoChanged::MeetRoomEventInfoChanged(
    const ZvControl::MeetroomListEntryInterface* entry)
    : MeetRoomEvent(EVENT_TYPE_INFO_CHANGED)
{
    std::memset(m_name, 0, sizeof(m_name));
    entry->getName(m_name, sizeof(m_name));
    if (!entry->getBrandingId(&m_brandingId))
        zv_guid_clear(&m_brandingId);
    std::memset(&m_permissions, 0, sizeof(m_permissions));
    entry->getPermissions(&m_permissions);
    m_messageBoardEnabled = entry->getMessageBoardEnabled();
}

MeetRoomEventCall::MeetRoomEventCall(int32_t type, Call* call) : MeetRoomEvent(type), m_call(call)
{
    referenceModelImpl(m_call, __FILE__, __LINE__);
}

MeetRoomEventCall::~MeetRoomEventCall()
{
    releaseModelImpl(m_call, __FILE__, __LINE__);
}

MeetRoomEventMember::MeetRoomEventMember(int32_t type, MeetRoomParticipant* participant)
    : MeetRoomEvent(type), m_participant(participant)
{
    referenceModelImpl(m_participant, __FILE__, __LINE__);
}

MeetRoomEventMember::~MeetRoomEventMember()
{
    releaseModelImpl(m_participant, __FILE__, __LINE__);
}

// The meetroom.

MeetRoom::MeetRoom(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_state(MEETROOM_STATE_CREATING), m_pendingCount(0),
      m_memberList(nullptr), m_memberLink(nullptr), m_createFailed(false),
      m_localMembership(nullptr), m_onList(false), m_creator(nullptr), m_messageBoard(nullptr),
      m_activityFeed(nullptr)
{
    std::memset(m_name, 0, sizeof(m_name));
    std::memset(&m_permissions, 0, sizeof(m_permissions));
    std::memset(m_pendingInvitations, 0, sizeof(m_pendingInvitations));
    std::memset(m_pendingParticipants, 0, sizeof(m_pendingParticipants));
    m_pubsubServer[0] = 0;
    zv_guid_clear(&m_guid);
    zv_guid_clear(&m_brandingId);
    const MessageBoard::CreateAttributes board = {nullptr, this};
    m_messageBoard = createMessageBoard(getModelHub(), {this, __FILE__, __LINE__}, &board);
    const ZvControl::MeetroomListEntryInterface* entry = attributes ? attributes->entry : nullptr;
    if (entry) {
        m_state = MEETROOM_STATE_EXISTS;
        entry->getName(m_name, sizeof(m_name));
        if (!entry->getGuid(&m_guid))
            zv_guid_clear(&m_guid);
        entry->getPubsubServerAddress(m_pubsubServer, sizeof(m_pubsubServer));
        entry->getPermissions(&m_permissions);
    } else if (attributes) {
        m_guid = attributes->guid;
    }
    if (!zv_guid_null(&m_guid))
        user->enterMeetroom(this);
    updateMeetRoomPicture();
}

MeetRoom::~MeetRoom()
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    user->leaveMeetroom(this);
    if (m_memberLink) {
        m_memberLink->m_meetRoom = nullptr;
        user->keepUntilDestroyed(m_memberLink);
        m_memberLink = nullptr;
    }
    if (m_memberList) {
        user->retire(new EndedMemberList(m_memberList));
        m_memberList = nullptr;
    }
    releasePendingInvitations();
    for (MeetRoomParticipant* participant : m_notifiedMembers)
        participant->signalRelease(this, __FILE__, __LINE__);
    m_notifiedMembers.clear();
    if (m_messageBoard) {
        m_messageBoard->disableMessageBoard();
        m_messageBoard->detachMeetRoom();
        m_messageBoard->signalRelease(this, __FILE__, __LINE__);
        m_messageBoard = nullptr;
    }
}

const std::string& MeetRoom::getModelName() const
{
    static const std::string name("MeetRoom");
    return name;
}

void MeetRoom::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Name: %s\n", m_name);
    writer->printf("  Guid: %G\n", &m_guid);
    if (!zv_guid_null(&m_brandingId))
        writer->printf("  Branding archive ID: %G\n", &m_brandingId);
    writer->printf("  State: %d\n", static_cast<int>(m_state));
    writer->printf("  Members: %u (notified %u)\n", static_cast<unsigned>(m_members.size()),
                   static_cast<unsigned>(m_notifiedMembers.size()));
    if (m_onList)
        writer->printf("  On list\n");
    writer->printf("    Member list %p\n", static_cast<const void*>(m_memberList));
    writer->printf("    Calls %u\n", static_cast<unsigned>(m_calls.size()));
    writer->printf("  Permissions:\n");
    writer->printf("    Destroy %u\n", static_cast<unsigned>(m_permissions.m_destroy));
    writer->printf("    Rename %u\n", static_cast<unsigned>(m_permissions.m_changeName));
    writer->printf("    Change URI %u\n", static_cast<unsigned>(m_permissions.m_changeUri));
    writer->printf("    Change Number %u\n",
                   static_cast<unsigned>(m_permissions.m_changeDialInNumber));
    writer->printf("    Change passcode %u\n",
                   static_cast<unsigned>(m_permissions.m_changePasscode));
    writer->printf("    Add/remove %u\n", static_cast<unsigned>(m_permissions.m_addRemoveMembers));
    writer->printf("    Remove self %u\n", static_cast<unsigned>(m_permissions.m_removeSelf));
    writer->printf("    Post messages %u\n", static_cast<unsigned>(m_permissions.m_postMessages));
}

void MeetRoom::updateMeetRoomPicture()
{
    m_picture = meetRoomPictureParameters(m_name);
}

// Reading.

void MeetRoom::getDisplayName(char* out, unsigned long size) const
{
    if (size)
        zv_string_copy(out, size, m_name[0] ? m_name : "Anonymous meetRoom");
}

bool MeetRoom::getBrandingId(ZvGuid* out) const
{
    *out = m_brandingId;
    return !zv_guid_null(&m_brandingId);
}

bool MeetRoom::requestBrandingUrl(ZvControl::BrandingUriRequestResponseHandler* handler) const
{
    if (zv_guid_null(&m_brandingId))
        return false;
    ModelHub* user = getModelHub();
    const std::string server = user->managementServer();
    return ZvControl::lookupBrandingUri(&m_brandingId, handler, user->getXmppClient(),
                                        server.c_str()) != nullptr;
}

unsigned MeetRoom::enumerateParticipants(MeetRoomParticipantsEnumerator* enumerator) const
{
    if (enumerator)
        for (MeetRoomParticipant* participant : m_notifiedMembers)
            enumerator->participant(participant);
    return static_cast<unsigned>(m_notifiedMembers.size());
}

bool MeetRoom::isMember(Contact* contact) const
{
    for (MeetRoomParticipant* participant : m_notifiedMembers)
        if (participant->getContact() == contact)
            return true;
    return false;
}

unsigned MeetRoom::enumerateCalls(MeetRoomCallsEnumerator* enumerator) const
{
    unsigned count = 0;
    getModelHub()->forEachCall([&](Call* call) {
        if (call->getMeetRoom() != this)
            return;
        if (enumerator)
            enumerator->call(call);
        ++count;
    });
    return count;
}

Call* MeetRoom::getCall() const
{
    Call* first = nullptr;
    getModelHub()->forEachCall([&](Call* call) {
        if (!first && call->getMeetRoom() == this)
            first = call;
    });
    return first;
}

unsigned MeetRoom::enumerateSidekits(SidekitEnumerator* enumerator) const
{
    if (enumerator)
        for (const auto& entry : m_sidekits)
            enumerator->sidekit(entry.second);
    return static_cast<unsigned>(m_sidekits.size());
}

Sidekit* MeetRoom::getSidekit(int type) const
{
    auto it = m_sidekits.find(type);
    return it == m_sidekits.end() ? nullptr : it->second;
}

bool MeetRoom::matchesSearchString(const char* text) const
{
    const size_t length = text ? std::strlen(text) : 0;
    return length == 0 || aWordBeginsWith(m_name, text, length);
}

bool MeetRoom::canMakeAnyChanges() const
{
    const ZvMeetroomMessages::MeetroomMemberPermissions& p = m_permissions;
    return p.m_destroy || p.m_changeName || p.m_changeUri || p.m_changeDialInNumber ||
           p.m_changePasscode || p.m_addRemoveMembers || p.m_removeSelf || p.m_deleteAllMessages;
}

// Requests.

bool MeetRoom::performInvite(Contact* contact, MeetRoomParticipant* participant)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    char address[257];
    MeetRoomParticipantInvitor* invitor;
    ZvGuid guid;
    {
        EventsLock lock(user->eventsMutex());
        ContactMethod* method = contact->getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!method)
            return false;
        zv_string_copy(address, sizeof(address), method->getAddress().c_str());
        invitor = new MeetRoomParticipantInvitor(this, participant);
        m_invitors.insert(invitor);
        guid = m_guid;
    }
    const std::string server = user->managementServer();
    if (ZvControl::addMeetroomMember(&guid, address, invitor, user->getXmppClient(),
                                     server.c_str()))
        return true;
    // Never answered: the invitor goes now, with its references.
    EventsLock lock(user->eventsMutex());
    m_invitors.erase(invitor);
    delete invitor;
    return false;
}

unsigned MeetRoom::invite(const MeetRoomParticipantInvitation* invitations,
                          MeetRoomParticipant** out, unsigned count)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    bool haveGuid;
    {
        EventsLock lock(user->eventsMutex());
        haveGuid = !zv_guid_null(&m_guid);
    }
    if (!haveGuid) {
        EventsLock lock(user->eventsMutex());
        const unsigned free = MAX_PENDING_INVITATIONS - m_pendingCount;
        unsigned taken = count;
        if (free < count) {
            std::printf("Truncating invited participants\n");
            if (out)
                for (unsigned i = free; i < count; ++i)
                    out[i] = nullptr;
            taken = free;
        }
        for (unsigned i = 0; i < taken; ++i) {
            Contact* contact = invitations[i].contact;
            contact->signalReference(this, __FILE__, __LINE__);
            MeetRoomParticipant* participant = findParticipant(contact);
            if (participant) {
                participant->signalReference(this, __FILE__, __LINE__);
            } else {
                const MeetRoomParticipant::CreateAttributes attributes = {this, contact};
                participant = createMeetRoomParticipant(getModelHub(), {this, __FILE__, __LINE__},
                                                        &attributes);
                ZV_ASSERT(!participant->isDestroyed());
            }
            m_pendingInvitations[m_pendingCount + i] = invitations[i];
            m_pendingParticipants[m_pendingCount + i] = participant;
            if (out)
                out[i] = participant;
        }
        m_pendingCount += taken;
        return taken;
    }
    for (unsigned i = 0; i < count; ++i) {
        Contact* contact = invitations[i].contact;
        MeetRoomParticipant* participant;
        {
            EventsLock lock(user->eventsMutex());
            participant = findParticipant(contact);
            if (participant) {
                if (out)
                    out[i] = participant;
                continue;
            }
            const MeetRoomParticipant::CreateAttributes attributes = {this, contact};
            participant =
                createMeetRoomParticipant(getModelHub(), {this, __FILE__, __LINE__}, &attributes);
        }
        if (out)
            out[i] = participant;
        performInvite(contact, participant);
        EventsLock lock(user->eventsMutex());
        participant->signalRelease(this, __FILE__, __LINE__);
    }
    return count;
}

void MeetRoom::invitePendingParticipants()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    std::vector<std::pair<Contact*, MeetRoomParticipant*>> pending;
    {
        EventsLock lock(user->eventsMutex());
        for (unsigned i = 0; i < m_pendingCount; ++i)
            pending.emplace_back(m_pendingInvitations[i].contact, m_pendingParticipants[i]);
        m_pendingCount = 0;
    }
    for (const auto& invitation : pending) {
        performInvite(invitation.first, invitation.second);
        EventsLock lock(user->eventsMutex());
        invitation.first->signalRelease(this, __FILE__, __LINE__);
        invitation.second->signalRelease(this, __FILE__, __LINE__);
    }
}

void MeetRoom::releasePendingInvitations()
{
    iMustHaveEventsMutexLocked();
    for (unsigned i = 0; i < m_pendingCount; ++i) {
        m_pendingInvitations[i].contact->signalRelease(this, __FILE__, __LINE__);
        m_pendingParticipants[i]->signalRelease(this, __FILE__, __LINE__);
    }
    m_pendingCount = 0;
}

void MeetRoom::edit(const EditParameters* parameters) const
{
    ZvMeetroomMessages::MeetroomEditRequest request;
    std::memset(&request, 0, sizeof(request));
    ModelHub* user = getModelHub();
    {
        EventsLock lock(user->eventsMutex());
        request.m_guid = m_guid;
    }
    copyCut(request.m_name, sizeof(request.m_name), parameters->name, 99);
    request.m_uriPresent = parameters->uriGiven;
    if (parameters->uriGiven)
        copyCut(request.m_uri, sizeof(request.m_uri), parameters->uri, 99);
    request.m_passcodePresent = true;
    copyCut(request.m_passcode, sizeof(request.m_passcode), parameters->passcode, 99);
    request.m_assignDialIn = true;
    const std::string server = user->managementServer();
    ZvControl::editMeetroom(&request, nullptr, user->getXmppClient(), server.c_str());
}

bool MeetRoom::deleteMeetroom() const
{
    ModelHub* user = getModelHub();
    ZvGuid guid;
    {
        EventsLock lock(user->eventsMutex());
        guid = m_guid;
    }
    const std::string server = user->managementServer();
    return ZvControl::destroyMeetroom(&guid, nullptr, user->getXmppClient(), server.c_str());
}

void MeetRoom::performCreate(const MeetRoomCreateParameters* parameters)
{
    iMustNotHaveEventsMutexLocked();
    ZvMeetroomMessages::MeetroomCreateRequest request;
    std::memset(&request, 0, sizeof(request));
    copyCut(request.m_name, sizeof(request.m_name), parameters->name, 99);
    request.m_uriPresent = true;
    request.m_uriExact = parameters->uriFlag;
    copyCut(request.m_uri, sizeof(request.m_uri), parameters->uri, 99);
    copyCut(request.m_passcode, sizeof(request.m_passcode), parameters->passcode, 99);
    request.m_assignDialIn = true;
    ModelHub* user = getModelHub();
    MeetRoomCreator* creator;
    {
        EventsLock lock(user->eventsMutex());
        zv_string_copy(m_name, sizeof(m_name), parameters->name);
        creator = new MeetRoomCreator(this);
        m_creator = creator;
    }
    const std::string server = user->managementServer();
    if (!ZvControl::createMeetroom(&request, creator, user->getXmppClient(), server.c_str())) {
        // Never answered: the creator goes now and the meetroom counts as failed.
        EventsLock lock(user->eventsMutex());
        m_creator = nullptr;
        m_createFailed = true;
        setState();
        delete creator;
    }
    updateMeetRoomPicture();
}

void MeetRoom::suspend(bool suspended)
{
    if (m_messageBoard)
        m_messageBoard->suspend(suspended);
    if (m_memberList)
        m_memberList->suspend(suspended);
}

// From the rest of the core.

void MeetRoom::update(const ZvControl::MeetroomListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    entry->getPubsubServerAddress(m_pubsubServer, sizeof(m_pubsubServer));
    pushEventImpl(new MeetRoomEventInfoChanged(entry), __FILE__, __LINE__);
}

void MeetRoom::setState()
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(new MeetRoomEventStateChanged(), __FILE__, __LINE__);
}

void MeetRoom::removeMemberList()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    ZvControl::MeetroomMemberList* list;
    {
        EventsLock lock(user->eventsMutex());
        list = m_memberList;
        m_memberList = nullptr;
        if (m_memberLink) {
            m_memberLink->m_meetRoom = nullptr;
            user->keepUntilDestroyed(m_memberLink);
            m_memberLink = nullptr;
        }
    }
    if (list) {
        list->suspend(true);
        delete list;
    }
    EventsLock lock(user->eventsMutex());
    for (MeetRoomParticipant* participant : m_members)
        pushEventImpl(new MeetRoomEventMember(MeetRoomEvent::EVENT_TYPE_REMOVE, participant),
                      __FILE__, __LINE__);
}

MeetRoomParticipant* MeetRoom::findParticipant(Contact* contact) const
{
    for (MeetRoomParticipant* participant : m_members)
        if (participant->getContact() == contact)
            return participant;
    return nullptr;
}

MeetRoomParticipant* MeetRoom::matchMember(const char* jid) const
{
    for (MeetRoomParticipant* participant : m_members)
        if (participant->getContact()->matchesContactMethod(CONTACT_METHOD_TYPE_XMPP, jid, 0,
                                                            nullptr))
            return participant;
    return nullptr;
}

// The member list's callbacks.

void MeetRoom::memberAdded(ZvControl::MeetroomMemberListEntryInterface* entry)
{
    EventsLock lock(getModelHub()->eventsMutex());
    memberAddedLocked(entry);
}

void MeetRoom::memberRemoved(ZvControl::MeetroomMemberListEntryInterface* entry)
{
    EventsLock lock(getModelHub()->eventsMutex());
    memberRemovedLocked(entry);
}

void MeetRoom::memberModified(ZvControl::MeetroomMemberListEntryInterface* entry)
{
    EventsLock lock(getModelHub()->eventsMutex());
    memberModifiedLocked(entry);
}

void MeetRoom::memberAddedLocked(ZvControl::MeetroomMemberListEntryInterface* entry)
{
    ModelHub* user = getModelHub();
    char jid[257];
    char name[256];
    entry->getJid(jid, sizeof(jid));
    entry->getName(name, sizeof(name));
    MeetRoomParticipant* participant = matchMember(jid);
    if (participant) {
        participant->pushInfoChanged(entry->isMember(), entry->isAdministrator(), name);
        participant->setInvited(false);
        pushEventImpl(new MeetRoomEventMember(MeetRoomEvent::EVENT_TYPE_ADD, participant), __FILE__,
                      __LINE__);
    } else {
        Contact* contact =
            user->findOrCreateContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP, jid, 0,
                                      CONTACT_METHOD_SOURCE_PARTICIPANT, nullptr, name);
        if (!contact) {
            // The server's entry names no usable address: nothing to show for it.
            std::printf("MeetRoom: member \"%s\" has no contact; dropped\n", jid);
            return;
        }
        const MeetRoomParticipant::CreateAttributes attributes = {this, contact};
        participant =
            createMeetRoomParticipant(getModelHub(), {this, __FILE__, __LINE__}, &attributes);
        ZV_ASSERT(!participant->isDestroyed());
        participant->setInitialInfo(name, entry->isMember(), entry->isAdministrator());
        pushEventImpl(new MeetRoomEventMember(MeetRoomEvent::EVENT_TYPE_ADD, participant), __FILE__,
                      __LINE__);
        participant->signalRelease(this, __FILE__, __LINE__); // the event holds it now
        contact->signalRelease(this, __FILE__, __LINE__);
    }
    if (participant->getContact()->isLocal()) {
        m_localMembership = participant;
        setState();
    }
}

void MeetRoom::memberRemovedLocked(ZvControl::MeetroomMemberListEntryInterface* entry)
{
    char jid[257];
    entry->getJid(jid, sizeof(jid));
    if (MeetRoomParticipant* participant = matchMember(jid))
        pushEventImpl(new MeetRoomEventMember(MeetRoomEvent::EVENT_TYPE_REMOVE, participant),
                      __FILE__, __LINE__);
}

void MeetRoom::memberModifiedLocked(ZvControl::MeetroomMemberListEntryInterface* entry)
{
    char jid[257];
    char name[256];
    entry->getJid(jid, sizeof(jid));
    entry->getName(name, sizeof(name));
    if (MeetRoomParticipant* participant = matchMember(jid))
        participant->pushInfoChanged(entry->isMember(), entry->isAdministrator(), name);
}

// Applying events.

bool MeetRoom::applyInfoChanged(MeetRoomEventInfoChanged* event)
{
    ModelHub* user = getModelHub();
    ZvControl::MeetroomMemberList* created = nullptr;
    bool createList;
    ZvGuid guid;
    std::string pubsub;
    {
        EventsLock lock(user->eventsMutex());
        createList = !m_memberList && m_onList;
        guid = m_guid;
        pubsub = m_pubsubServer;
        if (createList) {
            m_memberLink = new MeetRoomMemberListLink(this, user->eventsMutex());
            createList = true;
        }
    }
    if (createList) {
        created = ZvControl::createMeetroomMemberList(m_memberLink, &guid, user->getXmppClient(),
                                                      pubsub.c_str(), user->lowTrafficInForce());
        EventsLock lock(user->eventsMutex());
        m_memberList = created;
    }
    copyCut(m_name, sizeof(m_name), event->m_name, 255);
    m_brandingId = event->m_brandingId;
    {
        EventsLock lock(user->eventsMutex());
        if (!isDestroyed()) {
            if (event->m_messageBoardEnabled)
                m_messageBoard->meetroomGuidChanged(&m_guid, m_pubsubServer);
            else
                m_messageBoard->meetroomGuidChanged(nullptr, nullptr);
        }
    }
    m_messageBoard->openPendingWall();
    user->flushRetired();
    m_permissions = event->m_permissions;
    return true;
}

bool MeetRoom::applyStateChanged(MeetRoomEventStateChanged* event)
{
    MEETROOM_STATE next;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        if (m_localMembership) {
            next = MEETROOM_STATE_MEMBER;
        } else if (zv_guid_null(&m_guid)) {
            next = m_createFailed ? MEETROOM_STATE_CREATE_FAILED : MEETROOM_STATE_CREATING;
            if (m_createFailed)
                releasePendingInvitations();
        } else {
            next = MEETROOM_STATE_EXISTS;
        }
    }
    event->m_newState = next;
    event->m_oldState = m_state;
    m_state = next;
    if (event->m_newState == event->m_oldState)
        return false;
    if (next == MEETROOM_STATE_EXISTS)
        invitePendingParticipants();
    return true;
}

// Answers.

void MeetRoom::leaveMember(MeetRoomParticipant* member)
{
    m_members.erase(member);
    if (m_localMembership == member)
        m_localMembership = nullptr;
}

MeetRoom::MeetRoomCreator::MeetRoomCreator(MeetRoom* meetroom) : m_meetRoom(meetroom)
{
    m_meetRoom->signalReference(this, __FILE__, __LINE__);
}

MeetRoom::MeetRoomCreator::~MeetRoomCreator()
{
    m_meetRoom->signalRelease(this, __FILE__, __LINE__);
}

void MeetRoom::MeetRoomCreator::finish(const ZvGuid* guid)
{
    ModelHub* user = m_meetRoom->getModelHub();
    {
        EventsLock lock(user->eventsMutex());
        ZV_ASSERT(m_meetRoom->m_creator == this);
        m_meetRoom->m_creator = nullptr;
        if (guid && !zv_guid_null(guid)) {
            m_meetRoom->m_guid = *guid;
            user->enterMeetroom(m_meetRoom);
        } else {
            m_meetRoom->m_createFailed = true;
        }
        m_meetRoom->setState();
        delete this;
    }
}

void MeetRoom::MeetRoomCreator::success(const ZvMeetroomMessages::MeetroomCreateResponse* response)
{
    finish(&response->m_guid);
}

void MeetRoom::MeetRoomCreator::failure(::Xmpp::ERROR_CONDITION)
{
    finish(nullptr);
}

MeetRoom::MeetRoomParticipantInvitor::MeetRoomParticipantInvitor(MeetRoom* meetroom,
                                                                 MeetRoomParticipant* participant)
    : m_meetRoom(meetroom), m_participant(participant)
{
    m_meetRoom->signalReference(this, __FILE__, __LINE__);
    m_participant->signalReference(this, __FILE__, __LINE__);
}

MeetRoom::MeetRoomParticipantInvitor::~MeetRoomParticipantInvitor()
{
    m_participant->signalRelease(this, __FILE__, __LINE__);
    m_meetRoom->signalRelease(this, __FILE__, __LINE__);
}

void MeetRoom::MeetRoomParticipantInvitor::finish(bool accepted)
{
    EventsLock lock(m_meetRoom->getModelHub()->eventsMutex());
    auto invitorIt = m_meetRoom->m_invitors.find(this);
    ZV_ASSERT(invitorIt != m_meetRoom->m_invitors.end());
    m_meetRoom->m_invitors.erase(invitorIt);
    if (accepted)
        m_participant->setInvited(true);
    delete this;
}

void MeetRoom::MeetRoomParticipantInvitor::success()
{
    finish(true);
}

void MeetRoom::MeetRoomParticipantInvitor::failure(::Xmpp::ERROR_CONDITION)
{
    finish(false);
}

// The meetroom's events as the UI thread takes them: members added and removed, its info and
// state applied, and a call added to it, which the hub's activity list hears of.
MeetRoomEvent* MeetRoom::processEvent()
{
    ModelHub* user = getModelHub();
    for (;;) {
        MeetRoomEvent* event;
        {
            EventsLock lock(user->eventsMutex());
            event = popEvent<MeetRoomEvent>();
            if (!event)
                return nullptr;
            const int32_t type = event->getType();
            if ((type == MeetRoomEvent::EVENT_TYPE_ADD ||
                 type == MeetRoomEvent::EVENT_TYPE_REMOVE) &&
                !m_members.count(static_cast<MeetRoomEventMember*>(event)->m_participant)) {
                delete event;
                continue;
            }
        }
        switch (event->getType()) {
        case MeetRoomEvent::EVENT_TYPE_ADD: {
            MeetRoomParticipant* participant =
                static_cast<MeetRoomEventMember*>(event)->m_participant;
            if (m_notifiedMembers.insert(participant).second) {
                EventsLock lock(user->eventsMutex());
                participant->signalReference(this, __FILE__, __LINE__);
            }
            return event;
        }
        case MeetRoomEvent::EVENT_TYPE_REMOVE: {
            MeetRoomParticipant* participant =
                static_cast<MeetRoomEventMember*>(event)->m_participant;
            if (m_notifiedMembers.erase(participant)) {
                EventsLock lock(user->eventsMutex());
                participant->signalRelease(this, __FILE__, __LINE__);
            }
            return event;
        }
        case MeetRoomEvent::EVENT_TYPE_INFO_CHANGED:
            applyInfoChanged(static_cast<MeetRoomEventInfoChanged*>(event));
            return event;
        case MeetRoomEvent::EVENT_TYPE_STATE_CHANGED:
            if (applyStateChanged(static_cast<MeetRoomEventStateChanged*>(event)))
                return event;
            {
                EventsLock lock(user->eventsMutex());
                delete event;
            }
            continue;
        case MeetRoomEvent::EVENT_TYPE_CALL_ADDED: {
            EventsLock lock(user->eventsMutex());
            if (ActivityList* activity = user->getActivityList())
                activity->meetRoomCallAdded(this, static_cast<MeetRoomEventCall*>(event)->m_call);
            return event;
        }
        default:
            return event;
        }
    }
}

} // namespace Models
} // namespace ClientCore
