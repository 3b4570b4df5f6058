// The contact's life cycle, its readers, the special contacts and the back-links (its entries in
// the hub's contact index are kept in contact_indexing.cpp, its live links found in
// contact_links.cpp).
#include "client_core/models/contact.h"

#include "client_core/branding/jid_mangling.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/models/user_picture.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/zv_management_client_messages/hello_messages.h"

#include <cstring>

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
    user->m_contacts.insert(this);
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
        if (callableType(method->m_type))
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
        else if (method->m_type != CONTACT_METHOD_TYPE_UNKNOWN &&
                 (best->m_type == CONTACT_METHOD_TYPE_UNKNOWN || method->m_type < best->m_type))
            best = method.get();
    }
    return best;
}

ContactMethod* Contact::getContactMethod(CONTACT_METHOD_TYPE type) const
{
    for (const auto& method : m_methods)
        if (method->m_type == type)
            return method.get();
    return nullptr;
}

ContactMethod* Contact::getContactMethod(CONTACT_METHOD_TYPE type, const char* address) const
{
    for (const auto& method : m_methods)
        if (method->m_type == type &&
            zv_string_compare_case_insensitive(method->m_address.c_str(), address) == 0)
            return method.get();
    return nullptr;
}

ContactMethod* Contact::getContactMethod(CONTACT_METHOD_TYPE type, const ZvGuid* guid) const
{
    ZV_ASSERT(type == CONTACT_METHOD_TYPE_MEETING);
    for (const auto& method : m_methods)
        if (method->m_type == CONTACT_METHOD_TYPE_MEETING && zv_guids_equal(&method->m_guid, guid))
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
        if (!callableType(method->m_type))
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
        it = (*it)->m_source == 0 ? m_methods.erase(it) : it + 1;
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
        writer->printf("  %s from source %x\n", method->getUri().c_str(), method->m_source);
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

} // namespace Models
} // namespace ClientCore
