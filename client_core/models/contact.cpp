// The contact: its life cycle, readers, special contacts and back-links, its entries in the
// hub's contact index, its live links to calls and meetrooms, search matching, what the receive
// side and the directory tell it, its events, its generated picture, and its chat (conversations
// and history). Editing it through its two data stores is in contact_editing.cpp.
#include "client_core/models/contact.h"

#include "client_core/branding/jid_mangling.h"
#include "client_core/models/activity_list.h"
#include "client_core/models/call_participation.h"
#include "client_core/models/contact_index.h"
#include "client_core/models/contact_list.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom_participant.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/recent_call.h"
#include "client_core/models/user_picture.h"
#include "client_core/xmpp/roster_list_interface.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/text_utils/zv_utf8.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/zv_management_client_messages/contact_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "protocols/zv_management_client_messages/hello_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ClientCore {
namespace Models {

namespace {
// The label of the address of the user's own account.
const char ACCOUNT_LABEL[] = "Orvik";
const unsigned long BARE_JID_BUFFER = 257;

bool callableType(CONTACT_METHOD_TYPE type)
{
    return type >= CONTACT_METHOD_TYPE_UNKNOWN && type <= CONTACT_METHOD_TYPE_PHONE;
}

unsigned long copyCut(char* buffer, unsigned long size, const std::string& text)
{
    if (size == 0)
        return 0;
    const unsigned long length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    return length;
}
} // namespace

PRESENCE_STATUS presenceStatusFromState(::Xmpp::PRESENCE_STATE state)
{
    switch (state) {
    case ::Xmpp::PRESENCE_STATE_NONE:
        return PRESENCE_STATUS_OFFLINE;
    case ::Xmpp::PRESENCE_STATE_DND:
        return PRESENCE_STATUS_BUSY;
    case ::Xmpp::PRESENCE_STATE_XA:
    case ::Xmpp::PRESENCE_STATE_AWAY:
    case ::Xmpp::PRESENCE_STATE_AVAILABLE:
    case ::Xmpp::PRESENCE_STATE_CHAT:
        return PRESENCE_STATUS_ONLINE;
    }
    return PRESENCE_STATUS_UNKNOWN;
}

ContactMethod::ContactMethod(uint32_t source, const std::string& label, CONTACT_METHOD_TYPE type,
                             const std::string& address, const ZvGuid* guid)
    : m_source(source), m_label(label), m_type(type), m_address(address), m_seenInUpdate(false)
{
    if (guid && type == CONTACT_METHOD_TYPE_MEETING)
        m_guid = *guid;
    else
        zv_guid_clear(&m_guid);
}

std::string ContactMethod::getUri() const
{
    switch (m_type) {
    case CONTACT_METHOD_TYPE_XMPP:
        return "xmpp:" + m_address;
    case CONTACT_METHOD_TYPE_SIP:
        return "sip:" + m_address;
    case CONTACT_METHOD_TYPE_PHONE:
        return "phone:" + m_address;
    case CONTACT_METHOD_TYPE_EMAIL:
        return "mailto:" + m_address;
    default:
        return m_address;
    }
}

Contact::Contact(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_local(attributes && attributes->localDisplayName),
      m_server(attributes && attributes->server)
{
    std::memset(&m_pictureParameters, 0, sizeof(m_pictureParameters));
    zv_guid_clear(&m_pendingGuid);
    if (m_local)
        m_displayName = attributes->localDisplayName;
    user->enterContact(this);
    refreshSpecialContact();
}

void Contact::setUserPicture(std::unique_ptr<UserPicture> picture)
{
    m_userPicture = std::move(picture);
}

void Contact::clearCachedPictures()
{
    std::memset(&m_pictureParameters, 0, sizeof(m_pictureParameters));
}

unsigned long Contact::getDisplayName(char* buffer, unsigned long size) const
{
    if (!m_displayName.empty())
        return copyCut(buffer, size, m_displayName);
    if (!m_firstName.empty() || !m_lastName.empty())
        return copyCut(buffer, size, m_firstName + " " + m_lastName);
    if (ContactMethod* xmpp = getContactMethod(CONTACT_METHOD_TYPE_XMPP)) {
        const std::string& address = xmpp->getAddress();
        std::string unescaped(address.size() + 1, '\0');
        unescaped.resize(
            ::Xmpp::unescapeJid(&unescaped[0], unescaped.size(), address.data(), address.size()));
        Branding::BrandingData options;
        getModelHub()->getBrandingOptions(&options);
        return copyCut(buffer, size, Branding::demangleJid(unescaped, &options));
    }
    if (m_methods.empty())
        return copyCut(buffer, size, "Contact");
    return copyCut(buffer, size, getContactMethod()->getAddress());
}

bool Contact::shouldBeOnContactList() const
{
    return !m_favouriteListGuids.empty() || m_onRoster;
}

bool Contact::canCall() const
{
    if (m_server || m_local || m_guest)
        return false;
    for (const auto& method : m_methods)
        if (callableType(method->getType()))
            return true;
    return false;
}

bool Contact::canChat() const
{
    if (m_server || m_local || m_guest)
        return false;
    ZvManagementClientMessages::UserProfile profile;
    getModelHub()->getUserProfile(&profile);
    if (!profile.m_canChat)
        return false;
    return getContactMethod(CONTACT_METHOD_TYPE_XMPP) != nullptr;
}

bool Contact::canJoinMeetRoom() const
{
    if (m_server || m_guest)
        return false;
    return getContactMethod(CONTACT_METHOD_TYPE_XMPP) != nullptr;
}

ContactMethod* Contact::getContactMethod() const
{
    ContactMethod* best = nullptr;
    for (const auto& method : m_methods) {
        if (!best)
            best = method.get();
        else if (method->getType() != CONTACT_METHOD_TYPE_UNKNOWN &&
                 (best->getType() == CONTACT_METHOD_TYPE_UNKNOWN ||
                  method->getType() < best->getType()))
            best = method.get();
    }
    return best;
}

ContactMethod* Contact::getContactMethod(CONTACT_METHOD_TYPE type) const
{
    for (const auto& method : m_methods)
        if (method->getType() == type)
            return method.get();
    return nullptr;
}

ContactMethod* Contact::getContactMethod(CONTACT_METHOD_TYPE type, const char* address) const
{
    for (const auto& method : m_methods)
        if (method->getType() == type &&
            zv_string_compare_case_insensitive(method->getAddress().c_str(), address) == 0)
            return method.get();
    return nullptr;
}

ContactMethod* Contact::getContactMethod(CONTACT_METHOD_TYPE type, const ZvGuid* guid) const
{
    ZV_ASSERT(type == CONTACT_METHOD_TYPE_MEETING);
    for (const auto& method : m_methods)
        if (method->getType() == CONTACT_METHOD_TYPE_MEETING &&
            zv_guids_equal(method->getGuid(), guid))
            return method.get();
    return nullptr;
}

unsigned Contact::enumerateContactMethods(ContactMethodEnumerator* enumerator) const
{
    for (const auto& method : m_methods)
        if (enumerator)
            enumerator->contactMethod(method.get());
    return static_cast<unsigned>(m_methods.size());
}

unsigned Contact::enumerateCallableContactMethods(ContactMethodEnumerator* enumerator) const
{
    unsigned count = 0;
    for (const auto& method : m_methods) {
        if (!callableType(method->getType()))
            continue;
        ++count;
        if (enumerator)
            enumerator->contactMethod(method.get());
    }
    return count;
}

ContactMethod* Contact::addMethod(const std::string& label, CONTACT_METHOD_TYPE type,
                                  uint32_t source, const std::string& address)
{
    iMustHaveEventsMutexLocked();
    m_methods.emplace_back(new ContactMethod(source, label, type, address, nullptr));
    methodsChanged();
    return m_methods.back().get();
}

void Contact::deleteMethodsWithoutSource()
{
    iMustHaveEventsMutexLocked();
    for (auto it = m_methods.begin(); it != m_methods.end();)
        it = (*it)->getSource() == 0 ? m_methods.erase(it) : it + 1;
    methodsChanged();
}

void Contact::addedToList(ContactList* list)
{
    iMustHaveEventsMutexLocked();
    m_lists.insert(list);
}

void Contact::removedFromList(ContactList* list)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(!isDestroyed());
    ZV_ASSERT(m_lists.find(list) != m_lists.end());
    m_lists.erase(list);
}

void Contact::addedToCallParticipation(CallParticipation* participation)
{
    iMustHaveEventsMutexLocked();
    m_callParticipations.insert(participation);
}

void Contact::removedFromCallParticipation(CallParticipation* participation)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(!isDestroyed());
    m_callParticipations.erase(participation);
}

void Contact::addedToMeetroom(MeetRoomParticipant* membership)
{
    iMustHaveEventsMutexLocked();
    m_meetroomMemberships.insert(membership);
}

void Contact::removedFromMeetroom(MeetRoomParticipant* membership)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(!isDestroyed());
    m_meetroomMemberships.erase(membership);
}

void Contact::refreshSpecialContact()
{
    if (!m_local && !m_server)
        return;
    iMustHaveEventsMutexLocked();
    char bare[BARE_JID_BUFFER] = "";
    getModelHub()->getXmppClient()->getBareJid(bare, sizeof(bare));
    std::string address = bare;
    if (m_server) {
        const char* domain = nullptr;
        unsigned long domainLength = 0;
        ::Xmpp::splitJid(static_cast<const char**>(nullptr), nullptr, &domain, &domainLength,
                         static_cast<const char**>(nullptr), nullptr, bare, std::strlen(bare));
        address = domain ? std::string(domain, domainLength) : std::string();
    }
    m_methods.clear();
    addMethod(ACCOUNT_LABEL, CONTACT_METHOD_TYPE_XMPP, CONTACT_METHOD_SOURCE_ACCOUNT, address);
    updateUserPicture();
}

void Contact::setNamesFromServer(const char* first, const char* last, const char* display)
{
    iMustHaveEventsMutexLocked();
    m_firstName = first;
    m_lastName = last;
    pushEventImpl(ContactEvent::displayNameChanged(display), __FILE__, __LINE__);
}

void Contact::clearNames()
{
    m_firstName.clear();
    m_lastName.clear();
    m_displayName.clear();
}

void Contact::subscriptionRequested()
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(ContactEvent::subscriptionRequest(), __FILE__, __LINE__);
}

void Contact::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    if (m_local)
        writer->printf("  Local contact\n");
    char name[512];
    getDisplayName(name, sizeof(name));
    writer->printf("  Name: %s\n", name);
    writer->printf("  First name: %s\n", m_firstName.c_str());
    writer->printf("  Last name: %s\n", m_lastName.c_str());
    writer->printf("  Display name: %s\n", m_displayName.c_str());
    writer->printf("  Job title: %s\n", m_jobTitle.c_str());
    writer->printf("  Organisation: %s\n", m_organisation.c_str());
    writer->printf("  Directory key: %s\n", m_directoryKey.c_str());
    writer->printf("  List users: %u\n", static_cast<unsigned>(m_lists.size()));
    writer->printf("  Call participation users: %u\n",
                   static_cast<unsigned>(m_callParticipations.size()));
    writer->printf("  Meetroom memberships: %u\n",
                   static_cast<unsigned>(m_meetroomMemberships.size()));
    for (const ZvGuid& guid : m_favouriteListGuids)
        writer->printf("  Favourite list guid: %G\n", &guid);
    if (m_onRoster)
        writer->printf("  On roster list\n");
    for (const auto& method : m_methods)
        writer->printf("  %s from source %x\n", method->getUri().c_str(), method->getSource());
    writer->printf("  Presence: %u\n", static_cast<unsigned>(m_presence));
    writer->printf("  ClientType: %u\n", static_cast<unsigned>(m_clientType));
    for (const auto& conversation : m_conversations) {
        writer->printf("  Conversation with %s", conversation->getResource().c_str());
        if (!conversation->getThread().empty())
            writer->printf(" thread %s", conversation->getThread().c_str());
        writer->printf("\n");
    }
    writer->printf("  Recent calls: %u\n", static_cast<unsigned>(m_recentCalls.size()));
    const UserPicture* picture = getUserPicture();
    if (picture) {
        unsigned width = 0, height = 0, rowLength = 0;
        picture->getMetaData(&width, &height, &rowLength);
        writer->printf("  Using user picture %ux%u\n", width, height);
    } else if (m_pictureParameters.phoneIcon) {
        writer->printf("  Using phone icon for user picture\n");
    } else {
        writer->printf("  Using initials ");
        writer->stringCopy(
            m_pictureParameters.initials,
            strnlen(m_pictureParameters.initials, sizeof(m_pictureParameters.initials)));
        writer->printf(" for user picture\n");
    }
}

// A contact's entries in the hub's contact index: reindexed when its methods change, removed when
// the contact goes (with its methods, pictures and place in the hub's set).
void Contact::methodsChanged()
{
    iMustHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    user->reindexContact(this);
}

Contact::~Contact()
{
    ZV_ASSERT((!m_local && !m_server) || m_safeToDestroySpecialContacts);
    m_methods.clear();
    getModelHub()->leaveContact(this);
}

// A contact's links to calls and meetrooms: its live participation in a call, its live
// membership of a meetroom.
namespace {

// The first live link of the set whose owner (call or meetroom) is the one asked for.
template <typename Link, typename Owner, typename OwnerOf>
Link* liveLinkTo(const std::set<Link*>& links, const Owner* owner, OwnerOf ownerOf)
{
    for (Link* link : links)
        if ((link->*ownerOf)() == owner && !link->isDestroyed())
            return link;
    return nullptr;
}

} // namespace

CallParticipation* Contact::getCallParticipation(Call* call) const
{
    EventsLock lock(getModelHub()->eventsMutex());
    return liveLinkTo(m_callParticipations, call, &CallParticipation::getCall);
}

MeetRoomParticipant* Contact::getMeetroomMembership(MeetRoom* meetroom) const
{
    EventsLock lock(getModelHub()->eventsMutex());
    return liveLinkTo(m_meetroomMemberships, meetroom, &MeetRoomParticipant::getMeetRoom);
}

// Matching a contact against a search text, an address or a directory record.
namespace {
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first n characters of both texts equal, ignoring ASCII case; a shorter text differs.
bool equalIgnoringCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
        if (a[i] == 0)
            return true;
    }
    return true;
}

bool beginsWith(const std::string& text, const char* prefix, size_t length)
{
    return text.size() >= length && equalIgnoringCase(text.c_str(), prefix, length);
}

} // namespace

// A word starts at the beginning and after every blank.
bool aWordBeginsWith(const std::string& text, const char* prefix, size_t length)
{
    for (size_t i = 0; i + length <= text.size(); ++i)
        if ((i == 0 || text[i - 1] == ' ') && equalIgnoringCase(text.c_str() + i, prefix, length))
            return true;
    return false;
}

bool Contact::matchesSearchString(const char* text) const
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0)
        return true;
    if (aWordBeginsWith(m_displayName, text, length) || beginsWith(m_firstName, text, length) ||
        beginsWith(m_lastName, text, length))
        return true;
    std::string mangled;
    bool mangledKnown = false;
    for (const auto& method : m_methods) {
        if (method->getType() != CONTACT_METHOD_TYPE_XMPP) {
            if (beginsWith(method->getAddress(), text, length))
                return true;
            continue;
        }
        // What the user types is turned into the wire form the way the directory search does.
        if (!mangledKnown) {
            Branding::BrandingData options;
            getModelHub()->getBrandingOptions(&options);
            mangled = Branding::mangleJid(text, &options, true);
            mangledKnown = true;
        }
        if (method->getAddress().size() >= length &&
            equalIgnoringCase(method->getAddress().c_str(), mangled.c_str(), length))
            return true;
    }
    return false;
}

bool Contact::matchesContactMethod(CONTACT_METHOD_TYPE type, const char* address,
                                   unsigned long length, ContactMethod** found) const
{
    iMustHaveEventsMutexLocked();
    if (!address)
        return false;
    if (length == 0)
        length = std::strlen(address);
    for (const auto& method : m_methods) {
        if (type != CONTACT_METHOD_TYPE_UNKNOWN && method->getType() != type)
            continue;
        if (method->getAddress().size() == length &&
            equalIgnoringCase(method->getAddress().c_str(), address, length)) {
            if (found)
                *found = method.get();
            return true;
        }
    }
    return false;
}

bool Contact::matchesDirectoryRecord(
    const ZvManagementClientMessages::DirectoryServiceRecord* record) const
{
    const std::string jid(record->m_jid, strnlen(record->m_jid, sizeof(record->m_jid)));
    EventsLock lock(getModelHub()->eventsMutex());
    return !jid.empty() &&
           matchesContactMethod(CONTACT_METHOD_TYPE_XMPP, jid.c_str(), jid.size(), nullptr);
}

// What the receive side and the directory tell a contact: roster entries, contact-list entries
// and directory records.
namespace {
// A fixed-size text field of a server record, which may fill its array without a terminator.
template <size_t N> std::string recordText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

using Record = ZvManagementClientMessages::DirectoryServiceRecord;

struct DirectoryAddress
{
    const char* label;
    CONTACT_METHOD_TYPE type;
    std::string (*read)(const Record* record);
};

// The record's addresses in the order they are applied.
const DirectoryAddress DIRECTORY_ADDRESSES[] = {
    {"Orvik", CONTACT_METHOD_TYPE_XMPP, [](const Record* r) { return recordText(r->m_jid); }},
    {"Phone", CONTACT_METHOD_TYPE_PHONE, [](const Record* r) { return recordText(r->m_phone); }},
    {"Mobile", CONTACT_METHOD_TYPE_PHONE, [](const Record* r) { return recordText(r->m_mobile); }},
    {"Email", CONTACT_METHOD_TYPE_EMAIL, [](const Record* r) { return recordText(r->m_email); }},
    {"Sip", CONTACT_METHOD_TYPE_SIP, [](const Record* r) { return recordText(r->m_sip); }},
};
} // namespace

void Contact::update(const ZvManagementClientMessages::Contact* entry)
{
    iMustHaveEventsMutexLocked();
    m_favouriteListGuids.insert(entry->m_guid);
    if (zv_guids_equal(&m_pendingGuid, &entry->m_guid))
        zv_guid_clear(&m_pendingGuid);
    pushEventImpl(ContactEvent::contactListEntry(entry), __FILE__, __LINE__);
}

void Contact::removeContact(const ZvGuid* guid)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(ContactEvent::contactListRemoval(guid), __FILE__, __LINE__);
}

void Contact::update(const ClientCore::Xmpp::RosterListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    m_onRoster = true;
    // Presence changes come here for every contact of the roster: once each XMPP address is
    // known to come from the roster, nothing is left to mark and the address is not read.
    bool unmarked = false;
    for (const auto& method : m_methods) {
        unmarked = unmarked || (method->getType() == CONTACT_METHOD_TYPE_XMPP &&
                                (method->getSource() & CONTACT_METHOD_SOURCE_ROSTER) == 0);
    }
    if (unmarked) {
        const std::string jid = entry->getJid();
        for (const auto& method : m_methods) {
            if (method->getType() == CONTACT_METHOD_TYPE_XMPP &&
                ::Xmpp::compareJids(method->getAddress().c_str(), jid.c_str()) == 0) {
                method->addSource(CONTACT_METHOD_SOURCE_ROSTER);
                break;
            }
        }
    }
    pushEventImpl(ContactEvent::presenceChanged(presenceStatusFromState(entry->getPresence()),
                                                entry->getClientType()),
                  __FILE__, __LINE__);
}

void Contact::remove(const ClientCore::Xmpp::RosterListEntryInterface* entry)
{
    iMustHaveEventsMutexLocked();
    pushEventImpl(ContactEvent::rosterRemoval(entry->getJid()), __FILE__, __LINE__);
}

void Contact::update(const ZvManagementClientMessages::DirectoryServiceRecord* record)
{
    iMustHaveEventsMutexLocked();
    m_directoryKey = recordText(record->m_key);
    m_firstName = recordText(record->m_firstName);
    m_lastName = recordText(record->m_lastName);
    m_displayName = recordText(record->m_displayName);
    for (const auto& method : m_methods)
        method->removeSource(CONTACT_METHOD_SOURCE_DIRECTORY);
    deleteMethodsWithoutSource();
    for (const DirectoryAddress& address : DIRECTORY_ADDRESSES) {
        const std::string text = address.read(record);
        if (text.empty())
            continue;
        if (ContactMethod* method = getContactMethod(address.type, text.c_str()))
            method->addSource(CONTACT_METHOD_SOURCE_DIRECTORY);
        else
            addMethod(address.label, address.type, CONTACT_METHOD_SOURCE_DIRECTORY, text);
    }
    const unsigned conferences =
        record->m_conferenceCount <
                ZvManagementClientMessages::DirectoryServiceRecord::MAX_CONFERENCES
            ? record->m_conferenceCount
            : unsigned(ZvManagementClientMessages::DirectoryServiceRecord::MAX_CONFERENCES);
    for (unsigned i = 0; i < conferences; ++i) {
        const ZvManagementClientMessages::DirectoryServiceConference& conference =
            record->m_conferences[i];
        if (ContactMethod* method =
                getContactMethod(CONTACT_METHOD_TYPE_MEETING, &conference.m_guid)) {
            method->addSource(CONTACT_METHOD_SOURCE_DIRECTORY);
            continue;
        }
        m_methods.emplace_back(new ContactMethod(CONTACT_METHOD_SOURCE_DIRECTORY, "Meeting",
                                                 CONTACT_METHOD_TYPE_MEETING,
                                                 recordText(conference.m_uri), &conference.m_guid));
        methodsChanged();
    }
    updateUserPicture();
}

void Contact::updateSynchronous(const ZvManagementClientMessages::Contact* entry)
{
    iMustHaveEventsMutexLocked();
    m_favouriteListGuids.insert(entry->m_guid);
    if (zv_guids_equal(&m_pendingGuid, &entry->m_guid))
        zv_guid_clear(&m_pendingGuid);
    const uint32_t count = entry->m_methodCount < ZvManagementClientMessages::CONTACT_MAX_METHODS
                               ? entry->m_methodCount
                               : uint32_t(ZvManagementClientMessages::CONTACT_MAX_METHODS);
    for (uint32_t i = 0; i < count; ++i) {
        const ZvManagementClientMessages::ContactMethod& given = entry->m_methods[i];
        const CONTACT_METHOD_TYPE type = typeFromInvitationType(given.m_type);
        const std::string address = recordText(given.m_value);
        const std::string label = recordText(given.m_label);
        ContactMethod* method = getContactMethod(type, address.c_str());
        if (method)
            method->setLabel(label);
        else
            method = addMethod(label, type, CONTACT_METHOD_SOURCE_CONTACT_LIST, address);
        method->setSeenInUpdate(true);
    }
    m_firstName = recordText(entry->m_first);
    m_lastName = recordText(entry->m_last);
    m_displayName = recordText(entry->m_display);
    m_jobTitle = recordText(entry->m_jobTitle);
    m_organisation = recordText(entry->m_organisation);
    for (const auto& method : m_methods) {
        if (method->seenInUpdate())
            method->setSeenInUpdate(false);
        else
            method->removeSource(CONTACT_METHOD_SOURCE_CONTACT_LIST);
    }
    deleteMethodsWithoutSource();
    updateUserPicture();
}

// The contact's events: what each kind carries, and how the UI thread applies them.
ContactEvent::ContactEvent(EVENT_TYPE type)
    : TypedModelEvent(type), m_timestamp(static_cast<long>(std::time(nullptr)))
{
}

ContactEvent::~ContactEvent()
{
    std::free(m_body);
    std::free(m_subject);
    releaseModelImpl(m_recentCall, __FILE__, __LINE__);
}

ContactEvent* ContactEvent::presenceChanged(PRESENCE_STATUS presence,
                                            ::Xmpp::CLIENT_TYPE clientType)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_PRESENCE_CHANGED);
    event->m_presence = presence;
    event->m_clientType = clientType;
    return event;
}

ContactEvent* ContactEvent::contactListEntry(const ZvManagementClientMessages::Contact* entry)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_CONTACT_LIST_CHANGED);
    event->m_inList = true;
    event->m_entry.reset(new ZvManagementClientMessages::Contact(*entry));
    return event;
}

ContactEvent* ContactEvent::contactListRemoval(const ZvGuid* guid)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_CONTACT_LIST_CHANGED);
    event->m_removedGuid = *guid;
    return event;
}

ContactEvent* ContactEvent::rosterRemoval(const std::string& jid)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_CONTACT_LIST_CHANGED);
    event->m_removedJid = jid.substr(0, MAX_JID);
    return event;
}

ContactEvent* ContactEvent::displayNameChanged(const std::string& name)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_DISPLAY_NAME_CHANGED);
    event->m_displayName = name.substr(0, MAX_DISPLAY_NAME);
    return event;
}

ContactEvent* ContactEvent::messageReceived(::Xmpp::CHAT_TYPE chatType, char* body,
                                            unsigned long bodyLength, char* subject,
                                            unsigned long subjectLength, long time,
                                            const ConversationHandle* conversation)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_MESSAGE_RECEIVED);
    event->m_chatType = chatType;
    event->m_body = body;
    event->m_bodyLength = body ? bodyLength : 0;
    event->m_subject = subject;
    event->m_subjectLength = subject ? subjectLength : 0;
    event->m_timestamp = time;
    event->m_conversation = conversation;
    return event;
}

ContactEvent* ContactEvent::chatState(::Xmpp::CHAT_STATE state, long time)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_CHAT_STATE);
    event->m_chatState = state;
    event->m_timestamp = time;
    return event;
}

ContactEvent* ContactEvent::subscriptionRequest()
{
    return new ContactEvent(EVENT_TYPE_SUBSCRIPTION_REQUEST);
}

ContactEvent* ContactEvent::recentCall(RecentCall* call, bool oneToOne)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_RECENT_CALL);
    event->m_recentCall = call;
    event->m_oneToOne = oneToOne;
    event->referenceModelImpl(call, __FILE__, __LINE__);
    return event;
}

ContactEvent* ContactEvent::lastReadChanged(long time)
{
    ContactEvent* event = new ContactEvent(EVENT_TYPE_LAST_READ_CHANGED);
    event->m_timestamp = time;
    return event;
}

const ConversationHandle* ContactEvent::getMessage(long* time, const char** body,
                                                   unsigned long* bodyLength, const char** subject,
                                                   unsigned long* subjectLength,
                                                   ::Xmpp::CHAT_TYPE* chatType) const
{
    if (time)
        *time = m_timestamp;
    if (body)
        *body = m_body;
    if (bodyLength)
        *bodyLength = m_bodyLength;
    if (subject)
        *subject = m_subject;
    if (subjectLength)
        *subjectLength = m_subjectLength;
    if (chatType)
        *chatType = m_chatType;
    return m_conversation;
}

::Xmpp::CHAT_STATE ContactEvent::getChatState(long* time) const
{
    if (time)
        *time = m_timestamp;
    return m_chatState;
}

RecentCall* ContactEvent::getRecentCall(bool* oneToOne) const
{
    if (oneToOne)
        *oneToOne = m_oneToOne;
    return m_recentCall;
}

ContactEvent* Contact::processEvent()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    for (;;) {
        ContactEvent* event;
        {
            EventsLock lock(user->eventsMutex());
            event = popEvent<ContactEvent>();
        }
        if (!event)
            return nullptr;
        if (applyEvent(event))
            return event;
        EventsLock lock(user->eventsMutex());
        delete event;
    }
}

bool Contact::applyEvent(ContactEvent* event)
{
    ModelHub* user = getModelHub();
    switch (event->getEventType()) {
    case ContactEvent::EVENT_TYPE_PRESENCE_CHANGED:
        if (event->getPresence() == m_presence && event->getClientType() == m_clientType)
            return false;
        m_presence = event->getPresence();
        m_clientType = event->getClientType();
        return true;
    case ContactEvent::EVENT_TYPE_CONTACT_LIST_CHANGED:
        if (event->getInList()) {
            // The receive thread walks the method list under the mutex: the rewrite holds it.
            EventsLock lock(user->eventsMutex());
            updateSynchronous(event->getContact());
            if (shouldBeOnContactList() && user->getContactList())
                user->getContactList()->addContact(this);
        } else if (!zv_guid_null(event->getRemovedGuid())) {
            EventsLock lock(user->eventsMutex());
            m_favouriteListGuids.erase(*event->getRemovedGuid());
            leaveContactListIfUnlisted();
        } else {
            // Server data: an empty JID names no roster item.
            if (event->getRemovedJid().empty()) {
                zv_printf("Contact: roster removal without a JID dropped\n");
                return false;
            }
            applyRosterRemoval(event->getRemovedJid());
        }
        return true;
    case ContactEvent::EVENT_TYPE_DISPLAY_NAME_CHANGED: {
        EventsLock lock(user->eventsMutex());
        m_displayName = event->getDisplayName();
        updateUserPicture();
        return true;
    }
    case ContactEvent::EVENT_TYPE_MESSAGE_RECEIVED:
        applyMessageReceived(event);
        return true;
    case ContactEvent::EVENT_TYPE_RECENT_CALL:
        applyRecentCall(event);
        return true;
    case ContactEvent::EVENT_TYPE_LAST_READ_CHANGED:
        applyLastReadChanged(event);
        return true;
    case ContactEvent::EVENT_TYPE_CHAT_STATE:
        return true;
    case ContactEvent::EVENT_TYPE_SUBSCRIPTION_REQUEST:
        m_requestedOurSubscription = true;
        acceptSubscription();
        return true;
    }
    return true;
}

void Contact::applyRosterRemoval(const std::string& jid)
{
    EventsLock lock(getModelHub()->eventsMutex());
    m_onRoster = false;
    for (auto it = m_methods.begin(); it != m_methods.end(); ++it) {
        ContactMethod* method = it->get();
        if (method->getType() != CONTACT_METHOD_TYPE_XMPP ||
            ::Xmpp::compareJids(method->getAddress().c_str(), jid.c_str()) != 0)
            continue;
        method->removeSource(CONTACT_METHOD_SOURCE_ROSTER);
        if (method->getSource() == 0) {
            m_methods.erase(it);
            methodsChanged();
            break;
        }
    }
    leaveContactListIfUnlisted();
}

void Contact::leaveContactListIfUnlisted()
{
    iMustHaveEventsMutexLocked();
    ContactList* list = getModelHub()->getContactList();
    if (!shouldBeOnContactList() && list)
        list->removeContact(this);
}

void Contact::acceptSubscription()
{
    // Accepting lets the requester see the user's presence: only people the user keeps, on
    // the roster or the server contact list, are accepted without asking; for anybody else the
    // UI asks the user first.
    std::string address;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        if (!shouldBeOnContactList())
            return;
        ContactMethod* xmpp = getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!xmpp)
            return;
        address = xmpp->getAddress();
    }
    char id[::Xmpp::CommonInterface::IQ_ID_LENGTH + 1];
    ::Xmpp::CommonInterface::generateId(id, ::Xmpp::CommonInterface::IQ_ID_LENGTH);
    id[::Xmpp::CommonInterface::IQ_ID_LENGTH] = 0;
    getModelHub()->getXmppClient()->sendPresenceSubscriptionResponse(
        address.c_str(), address.size(), id, ::Xmpp::CommonInterface::IQ_ID_LENGTH, true);
}

// The parameters of a contact's generated picture: up to three initials (or a telephone symbol
// for a bare number) on a background colour that depends only on the contact's address, so
// that every client shows the same person the same way.
namespace {
const uint32_t PICTURE_TEXT_COLOUR = 0xFFFFFFFF;
const unsigned MAX_INITIALS = 3;
const unsigned ADDRESS_BUFFER = 256;

// The first UTF-8 character of text, unchanged.
void appendFirstCharacter(UserPictureParameters* parameters, size_t* used, const char* text)
{
    const unsigned length = static_cast<unsigned>(std::strlen(text));
    unsigned status = 0;
    unsigned char character[4];
    const unsigned size =
        zv_get_utf8_character(character, sizeof(character),
                              reinterpret_cast<const unsigned char*>(text), length, 0, &status);
    if (status != 0 || size == 0 || *used + size >= sizeof(parameters->initials))
        return;
    std::memcpy(parameters->initials + *used, character, size);
    *used += size;
}

// One initial per word, upper-cased: a word starts at the beginning and at whatever follows a
// blank or a full stop, up to the first at sign. A parenthesis is skipped before the first
// initial and ends the scan after it.
void appendWordInitials(UserPictureParameters* parameters, size_t* used, const char* text)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned length = static_cast<unsigned>(std::strlen(text));
    unsigned taken = 0;
    bool wordStart = true;
    bool afterAt = false;
    unsigned position = 0;
    while (position < length) {
        unsigned status = 0;
        unsigned char character[4];
        unsigned size =
            zv_get_utf8_character(character, sizeof(character), bytes, length, position, &status);
        if (size == 0) {
            // A byte that starts no character: no word separator, no initial.
            wordStart = false;
            ++position;
            continue;
        }
        if (size > length - position)
            break;
        const unsigned char first = bytes[position];
        if (size == 1 && first == '(') {
            if (taken > 0)
                break;
            ++position;
            continue;
        }
        if (wordStart && taken < MAX_INITIALS && status == 0 &&
            *used + size < sizeof(parameters->initials)) {
            unsigned char upper[4];
            unsigned upperStatus = 0;
            const unsigned written =
                zv_utf8_to_upper(upper, sizeof(upper), character, size, &upperStatus);
            std::memcpy(parameters->initials + *used, upper, written);
            *used += written;
            ++taken;
        }
        if (size == 1 && first == '@')
            afterAt = true;
        wordStart = !afterAt && size == 1 && (first == ' ' || first == '.');
        position += size;
    }
}

unsigned xorOfBytes(const char* text, unsigned value)
{
    for (; text && *text; ++text)
        value ^= static_cast<unsigned char>(*text);
    return value;
}

// Only digits, "#" and "*" (the empty text too).
bool numericAddress(const std::string& address)
{
    for (char c : address)
        if (!(c >= '0' && c <= '9') && c != '#' && c != '*')
            return false;
    return true;
}

template <size_t N> std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}
} // namespace

void Contact::generateUserPictureParameters(UserPictureParameters* parameters, const char* address,
                                            const char* first, const char* last)
{
    std::memset(parameters, 0, sizeof(*parameters));
    size_t used = 0;
    if (first && last) {
        appendFirstCharacter(parameters, &used, first);
        appendFirstCharacter(parameters, &used, last);
    } else if (const char* source = first ? first : address) {
        appendWordInitials(parameters, &used, source);
    }
    parameters->initials[used] = 0;
    const unsigned index =
        address ? xorOfBytes(address, 0) : xorOfBytes(last, xorOfBytes(first, 0));
    parameters->backgroundColour = pictureColour(index);
    parameters->phoneIcon = false;
    parameters->textColour = PICTURE_TEXT_COLOUR;
}

void Contact::generateUserPictureParameters(
    UserPictureParameters* parameters,
    const ZvManagementClientMessages::DirectoryServiceRecord* record)
{
    const std::string first = fieldText(record->m_firstName);
    const std::string last = fieldText(record->m_lastName);
    const std::string display = fieldText(record->m_displayName);
    const char* firstName = nullptr;
    const char* lastName = nullptr;
    if (!first.empty() && !last.empty()) {
        firstName = first.c_str();
        lastName = last.c_str();
    } else if (!display.empty()) {
        firstName = display.c_str();
    }
    const std::string candidates[] = {fieldText(record->m_jid), fieldText(record->m_sip),
                                      fieldText(record->m_email), fieldText(record->m_phone),
                                      fieldText(record->m_mobile)};
    int chosen = -1;
    for (int i = 0; i < 5 && chosen < 0; ++i)
        if (!candidates[i].empty())
            chosen = i;
    generateUserPictureParameters(parameters, chosen >= 0 ? candidates[chosen].c_str() : nullptr,
                                  firstName, lastName);
    // A named person reachable only by telephone.
    if ((chosen == 3 || chosen == 4) && firstName)
        parameters->phoneIcon = true;
}

void Contact::updateUserPicture()
{
    const char* first = nullptr;
    const char* last = nullptr;
    if (!m_firstName.empty() && !m_lastName.empty()) {
        first = m_firstName.c_str();
        last = m_lastName.c_str();
    } else if (!m_displayName.empty()) {
        first = m_displayName.c_str();
    }
    std::string address;
    bool numeric = false;
    ContactMethod* method = getContactMethod(CONTACT_METHOD_TYPE_XMPP);
    if (!method)
        method = getContactMethod(CONTACT_METHOD_TYPE_SIP);
    if (!method)
        method = getContactMethod(CONTACT_METHOD_TYPE_EMAIL);
    if (method) {
        address = method->getAddress();
    } else if ((method = getContactMethod()) != nullptr) {
        address = method->getAddress();
        if (method->getType() == CONTACT_METHOD_TYPE_PHONE)
            numeric = true;
        else if (method->getType() == CONTACT_METHOD_TYPE_UNKNOWN)
            numeric = numericAddress(address);
    }
    if (address.size() >= ADDRESS_BUFFER)
        address.resize(ADDRESS_BUFFER - 1);
    UserPictureParameters parameters;
    generateUserPictureParameters(&parameters, address.c_str(), first, last);
    parameters.phoneIcon = numeric && (!first || address == first);
    // The phone icon takes no part: the desktop's cached pictures follow initials and colours.
    if (std::strcmp(parameters.initials, m_pictureParameters.initials) == 0 &&
        parameters.backgroundColour == m_pictureParameters.backgroundColour &&
        parameters.textColour == m_pictureParameters.textColour)
        return;
    clearCachedPictures();
    m_pictureParameters = parameters;
}

// A contact's conversations: receiving a chat message into the conversation of the sender's
// resource and thread, sending an answer back to that resource, and forgetting the
// conversations of a resource that went offline.
namespace {
std::string conversationText(const char* text, unsigned long length)
{
    return text ? std::string(text, length) : std::string();
}
} // namespace

ConversationHandle::ConversationHandle(const char* resource, unsigned long resourceLength,
                                       const char* thread, unsigned long threadLength)
    : m_resource(conversationText(resource, resourceLength)),
      m_thread(conversationText(thread, threadLength))
{
}

bool ConversationHandle::matches(const char* resource, unsigned long resourceLength,
                                 const char* thread, unsigned long threadLength) const
{
    if (!resource)
        resourceLength = 0;
    if (!thread)
        threadLength = 0;
    return m_resource.size() == resourceLength && m_thread.size() == threadLength &&
           m_resource.compare(0, resourceLength, resource ? resource : "", resourceLength) == 0 &&
           m_thread.compare(0, threadLength, thread ? thread : "", threadLength) == 0;
}

void Contact::messageReceived(::Xmpp::CHAT_TYPE type, char* body, unsigned long bodyLength,
                              char* subject, unsigned long subjectLength, const char* resource,
                              unsigned long resourceLength, const char* thread,
                              unsigned long threadLength, long timeStamp)
{
    iMustHaveEventsMutexLocked();
    const ConversationHandle* conversation = nullptr;
    for (const auto& handle : m_conversations)
        if (handle->matches(resource, resourceLength, thread, threadLength)) {
            conversation = handle.get();
            break;
        }
    if (!conversation) {
        m_conversations.emplace_back(
            new ConversationHandle(resource, resourceLength, thread, threadLength));
        conversation = m_conversations.back().get();
    }
    pushEventImpl(ContactEvent::messageReceived(type, body, bodyLength, subject, subjectLength,
                                                timeStamp, conversation),
                  __FILE__, __LINE__);
}

void Contact::resourceOffline(const char* resource, unsigned long resourceLength)
{
    iMustHaveEventsMutexLocked();
    if (!resource || resourceLength == 0) {
        m_conversations.clear();
        return;
    }
    const std::string gone(resource, resourceLength);
    m_conversations.erase(std::remove_if(m_conversations.begin(), m_conversations.end(),
                                         [&](const std::unique_ptr<ConversationHandle>& handle) {
                                             return handle->getResource() == gone;
                                         }),
                          m_conversations.end());
}

bool Contact::sendMessage(const ConversationHandle* conversation, const char* text)
{
    iMustNotHaveEventsMutexLocked();
    if (!text)
        return false;
    char destination[322]; // the size of a full JID everywhere in the client
    {
        EventsLock lock(getModelHub()->eventsMutex());
        ContactMethod* xmpp = getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (!xmpp)
            return false;
        const ConversationHandle* current = nullptr;
        for (const auto& handle : m_conversations)
            if (handle.get() == conversation)
                current = handle.get();
        // A conversation from the bare address (no resource) is answered at the bare address:
        // "jid/" names no resource.
        const int written =
            current && !current->getResource().empty()
                ? std::snprintf(destination, sizeof(destination), "%s/%s",
                                xmpp->getAddress().c_str(), current->getResource().c_str())
                : std::snprintf(destination, sizeof(destination), "%s", xmpp->getAddress().c_str());
        // A cut address would reach somebody else: nothing is sent.
        if (written < 0 || static_cast<size_t>(written) >= sizeof(destination))
            return false;
    }
    ::Xmpp::ClientInterface* client = getModelHub()->getXmppClient();
    if (!client || !client->sendMessage(destination, std::strlen(destination),
                                        ::Xmpp::CHAT_TYPE_NORMAL, text, std::strlen(text)))
        return false;
    addMessage(
        new ContactMessage(static_cast<int64_t>(std::time(nullptr)), std::string(text), false));
    return true;
}

// The chat history's share of a contact: storing messages in time order, the walks over them,
// marking them read, the call lines of one-to-one recent calls, and the contact's recent calls.
void ContactMessage::linkBetween(ContactMessage* older, ContactMessage* newer)
{
    m_older = older;
    m_newer = newer;
    if (older)
        older->m_newer = this;
    if (newer)
        newer->m_older = this;
}

ContactMessage::ContactMessage(int64_t time, const std::string& text, bool incoming)
    : m_type(CONTACT_MESSAGE_TEXT), m_text(text), m_incoming(incoming), m_time(time),
      m_seen(!incoming)
{
}

ContactMessage::ContactMessage(int64_t time, bool incoming, bool failed)
    : m_type(failed ? CONTACT_MESSAGE_CALL_FAILED : CONTACT_MESSAGE_CALL_START),
      m_incoming(incoming), m_time(time), m_seen(true)
{
}

ContactMessage::ContactMessage(int64_t time, bool incoming, int64_t duration)
    : m_type(CONTACT_MESSAGE_CALL_END), m_incoming(incoming), m_time(time), m_seen(true),
      m_duration(duration)
{
}

void Contact::addMessage(ContactMessage* message)
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    {
        EventsLock lock(user->eventsMutex());
        signalReference(message, __FILE__, __LINE__);
    }
    // Messages mostly arrive in order: the walk from the newest end is short.
    ContactMessage* older = m_newestMessage;
    while (older && older->getTime() > message->getTime())
        older = older->older();
    ContactMessage* newer = older ? older->newer() : m_oldestMessage;
    message->linkBetween(older, newer);
    if (!older)
        m_oldestMessage = message;
    if (!newer)
        m_newestMessage = message;
    EventsLock lock(user->eventsMutex());
    if (ActivityList* activities = user->getActivityList())
        activities->contactMessage(this);
}

unsigned Contact::enumerateMessagesNewestToOldest(ContactMessageEnumerator* enumerator) const
{
    unsigned count = 0;
    for (const ContactMessage* message = m_newestMessage; message; message = message->older()) {
        if (enumerator)
            enumerator->message(message);
        ++count;
    }
    return count;
}

unsigned Contact::enumerateMessagesOldestToNewest(ContactMessageEnumerator* enumerator) const
{
    unsigned count = 0;
    for (const ContactMessage* message = m_oldestMessage; message; message = message->newer()) {
        if (enumerator)
            enumerator->message(message);
        ++count;
    }
    return count;
}

bool Contact::enumerateNewestMessage(ContactMessageEnumerator* enumerator) const
{
    if (!m_newestMessage)
        return false;
    if (enumerator)
        enumerator->message(m_newestMessage);
    return true;
}

void Contact::setLastSeenTimestamp(long time)
{
    EventsLock lock(getModelHub()->eventsMutex());
    pushEventImpl(ContactEvent::lastReadChanged(time), __FILE__, __LINE__);
}

void Contact::setSeenAllMessages()
{
    if (m_newestMessage)
        setLastSeenTimestamp(static_cast<long>(m_newestMessage->getTime()));
}

void Contact::clearStoredMessages()
{
    iMustHaveEventsMutexLocked();
    ContactMessage* message = m_oldestMessage;
    m_oldestMessage = m_newestMessage = nullptr;
    while (message) {
        ContactMessage* newer = message->newer();
        signalRelease(message, __FILE__, __LINE__);
        delete message;
        message = newer;
    }
    if (ActivityList* activities = getModelHub()->getActivityList())
        activities->contactDestroyed(this);
}

void Contact::getOnActivityList()
{
    EventsLock lock(getModelHub()->eventsMutex());
    m_activityTime = static_cast<int64_t>(std::time(nullptr));
    if (ActivityList* activities = getModelHub()->getActivityList()) {
        activities->contactMessage(this);
        activities->promote(this);
    }
}

unsigned Contact::enumerateRecentCalls(ContactRecentCallEnumerator* enumerator) const
{
    if (enumerator)
        for (RecentCall* call : m_recentCalls)
            enumerator->recentCall(call);
    return static_cast<unsigned>(m_recentCalls.size());
}

void Contact::addedToRecents(RecentCall* call, bool oneToOne)
{
    iMustHaveEventsMutexLocked();
    m_pendingRecentCalls.push_back(call);
    pushEventImpl(ContactEvent::recentCall(call, oneToOne), __FILE__, __LINE__);
}

void Contact::removedFromRecents(RecentCall* call)
{
    iMustHaveEventsMutexLocked();
    ZV_ASSERT(!isDestroyed());
    bool found = false;
    auto applied = std::find(m_recentCalls.begin(), m_recentCalls.end(), call);
    if (applied != m_recentCalls.end()) {
        m_recentCalls.erase(applied);
        found = true;
    }
    auto pending = std::find(m_pendingRecentCalls.begin(), m_pendingRecentCalls.end(), call);
    if (pending != m_pendingRecentCalls.end()) {
        m_pendingRecentCalls.erase(pending);
        found = true;
    }
    ZV_ASSERT(found);
    if (m_recentCalls.empty())
        if (ContactList* recents = getModelHub()->getRecentContactsList())
            recents->removeContact(this);
}

void Contact::applyMessageReceived(ContactEvent* event)
{
    long time = 0;
    const char* body = nullptr;
    unsigned long length = 0;
    event->getMessage(&time, &body, &length, nullptr, nullptr, nullptr);
    addMessage(new ContactMessage(time, body ? std::string(body, length) : std::string(), true));
}

void Contact::applyRecentCall(ContactEvent* event)
{
    ModelHub* user = getModelHub();
    bool oneToOne = false;
    RecentCall* call = event->getRecentCall(&oneToOne);
    {
        EventsLock lock(user->eventsMutex());
        m_pendingRecentCalls.erase(
            std::remove(m_pendingRecentCalls.begin(), m_pendingRecentCalls.end(), call),
            m_pendingRecentCalls.end());
        // The receive thread takes calls off this list under the mutex.
        m_recentCalls.push_back(call);
    }
    if (oneToOne)
        addCallMessages(call);
    EventsLock lock(user->eventsMutex());
    if (m_recentCalls.size() == 1)
        if (ContactList* recents = user->getRecentContactsList())
            recents->addContact(this);
}

void Contact::addCallMessages(const RecentCall* call)
{
    const bool outgoing = call->getDirection() != 0;
    const bool accepted = outgoing ? call->getAnyParticipantsAccepted() : call->getAccepted();
    const bool incoming = !outgoing;
    addMessage(new ContactMessage(call->getStartTime(), incoming, !accepted));
    if (accepted)
        addMessage(new ContactMessage(call->getEndTime(), incoming,
                                      call->getEndTime() - call->getStartTime()));
}

void Contact::applyLastReadChanged(ContactEvent* event)
{
    const long time = event->getTimestamp();
    for (ContactMessage* message = m_oldestMessage; message && message->getTime() <= time;
         message = message->newer())
        message->markSeen();
}

void Contact::offerDisplayName(const char* displayName)
{
    if (displayName && *displayName && m_displayName.empty() && m_firstName.empty() &&
        m_lastName.empty())
        pushEventImpl(ContactEvent::displayNameChanged(displayName), __FILE__, __LINE__);
}

} // namespace Models
} // namespace ClientCore
