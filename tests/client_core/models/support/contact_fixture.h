// Contacts on a hub without a connection, for the contact tests: roster items as the roster
// list reports them, methods and contact-list entries written as table rows, and a fixture
// that makes contacts for the UI and releases them (and their list memberships) at the end.
#pragma once

#include "client_core/models/contact.h"
#include "client_core/models/contact_list.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_management_client_messages/contact_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/roster_entry.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace modeltest {

using namespace ClientCore::Models;
using ZvManagementClientMessages::DirectoryServiceRecord;

// A method as the tables write it: type, address, source bits, label.
struct Method
{
    int type;
    std::string address;
    uint32_t source;
    std::string label;
    bool operator==(const Method& other) const
    {
        return type == other.type && address == other.address && source == other.source &&
               label == other.label;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Method& method)
{
    return out << "{" << method.type << " " << method.address << " src " << method.source << " '"
               << method.label << "'}";
}

class MethodList : public ContactMethodEnumerator
{
public:
    void contactMethod(ContactMethod* method) override
    {
        m_methods.push_back(
            {method->getType(), method->getAddress(), method->getSource(), method->getLabel()});
    }
    std::vector<Method> m_methods;
};

inline std::vector<Method> methodsOf(const Contact* contact)
{
    MethodList list;
    contact->enumerateContactMethods(&list);
    return list.m_methods;
}

inline ZvManagementClientMessages::Contact listEntry(const char* first, const char* last,
                                                     const char* display,
                                                     const std::vector<Method>& methods = {})
{
    ZvManagementClientMessages::Contact entry;
    std::memset(&entry, 0, sizeof(entry));
    zv_guid_generate(&entry.m_guid);
    zv_string_copy(entry.m_first, sizeof(entry.m_first), first);
    zv_string_copy(entry.m_last, sizeof(entry.m_last), last);
    zv_string_copy(entry.m_display, sizeof(entry.m_display), display);
    zv_string_copy(entry.m_jobTitle, sizeof(entry.m_jobTitle), "Engineer");
    zv_string_copy(entry.m_organisation, sizeof(entry.m_organisation), "Example Ltd");
    for (const Method& method : methods) {
        ZvManagementClientMessages::ContactMethod& out = entry.m_methods[entry.m_methodCount++];
        out.m_type = static_cast<ZvManagementClientMessages::INVITATION_TYPE>(method.type);
        zv_string_copy(out.m_label, sizeof(out.m_label), method.label.c_str());
        zv_string_copy(out.m_value, sizeof(out.m_value), method.address.c_str());
    }
    return entry;
}

inline DirectoryServiceRecord directoryRecord()
{
    DirectoryServiceRecord record;
    std::memset(&record, 0, sizeof(record));
    return record;
}

class ContactFixture : public modeltest::HubFixture
{
protected:
    void TearDown() override
    {
        if (m_user) {
            m_user->deletingObject();
            for (Contact* contact : m_made)
                m_user->getContactList()->removeContact(contact);
            m_user->doneDeletingObject();
            modeltest::applyQueuedEvents(m_user->getContactList());
        }
        for (Contact* contact : m_made) {
            modeltest::applyQueuedEvents(contact);
            modeltest::desktopRelease(contact);
        }
        if (m_user) {
            modeltest::applyQueuedEvents(m_user->getContactList());
            modeltest::deletePendingModels(m_user);
        }
        HubFixture::TearDown();
    }
    // An empty contact of the UI; the methods are added with their sources.
    Contact* make(const std::vector<Method>& methods = {})
    {
        Contact* contact = m_user->createContact({this, __FILE__, __LINE__});
        m_made.push_back(contact);
        m_user->deletingObject();
        for (const Method& method : methods)
            contact->addMethod(method.label, static_cast<CONTACT_METHOD_TYPE>(method.type),
                               method.source, method.address);
        contact->updateUserPicture();
        m_user->doneDeletingObject();
        return contact;
    }
    // Names through a contact-list entry without methods (methods of other sources stay).
    void setNames(Contact* contact, const char* first, const char* last, const char* display)
    {
        ZvManagementClientMessages::Contact entry = listEntry(first, last, display);
        m_user->deletingObject();
        contact->updateSynchronous(&entry);
        m_user->doneDeletingObject();
    }
    std::string shownName(Contact* contact, unsigned long size = 256)
    {
        std::vector<char> buffer(size);
        contact->getDisplayName(buffer.data(), size);
        return buffer.data();
    }
    // Every event processEvent hands to the UI, deleted as the desktop would.
    std::vector<int> process(Contact* contact)
    {
        std::vector<int> types;
        while (ContactEvent* event = contact->processEvent()) {
            types.push_back(event->getType());
            m_user->deletingObject();
            delete event;
            m_user->doneDeletingObject();
        }
        return types;
    }

    std::vector<Contact*> m_made;
};

} // namespace modeltest
