// What the receive side and the directory tell a contact: roster entries, contact-list entries
// and directory records.
#include "client_core/models/contact.h"

#include "client_core/xmpp/roster_list_interface.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/zv_management_client_messages/contact_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"

#include <cstring>

namespace ClientCore {
namespace Models {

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
        unmarked = unmarked || (method->m_type == CONTACT_METHOD_TYPE_XMPP &&
                                (method->m_source & CONTACT_METHOD_SOURCE_ROSTER) == 0);
    }
    if (unmarked) {
        const std::string jid = entry->getJid();
        for (const auto& method : m_methods) {
            if (method->m_type == CONTACT_METHOD_TYPE_XMPP &&
                ::Xmpp::compareJids(method->m_address.c_str(), jid.c_str()) == 0) {
                method->m_source |= CONTACT_METHOD_SOURCE_ROSTER;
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
        method->m_source &= ~static_cast<uint32_t>(CONTACT_METHOD_SOURCE_DIRECTORY);
    deleteMethodsWithoutSource();
    for (const DirectoryAddress& address : DIRECTORY_ADDRESSES) {
        const std::string text = address.read(record);
        if (text.empty())
            continue;
        if (ContactMethod* method = getContactMethod(address.type, text.c_str()))
            method->m_source |= CONTACT_METHOD_SOURCE_DIRECTORY;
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
            method->m_source |= CONTACT_METHOD_SOURCE_DIRECTORY;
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
            method->m_label = label;
        else
            method = addMethod(label, type, CONTACT_METHOD_SOURCE_CONTACT_LIST, address);
        method->m_seenInUpdate = true;
    }
    m_firstName = recordText(entry->m_first);
    m_lastName = recordText(entry->m_last);
    m_displayName = recordText(entry->m_display);
    m_jobTitle = recordText(entry->m_jobTitle);
    m_organisation = recordText(entry->m_organisation);
    for (const auto& method : m_methods) {
        if (method->m_seenInUpdate)
            method->m_seenInUpdate = false;
        else
            method->m_source &= ~static_cast<uint32_t>(CONTACT_METHOD_SOURCE_CONTACT_LIST);
    }
    deleteMethodsWithoutSource();
    updateUserPicture();
}

} // namespace Models
} // namespace ClientCore
