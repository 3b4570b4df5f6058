// Editing a contact and pushing it to its two data stores, the XMPP roster and the user's
// contact list on the server. The contact never changes its own membership here: the on-roster
// flag and the contact-list GUIDs follow when the stores report back. Apart from contact.cpp
// because a reader opens it alone: it is the contact's one writer to its stores, driven by the
// UI's editing, with the data-store lock and the answer handler of a new contact, while
// contact.cpp follows what the stores and lists report.
#include "client_core/models/contact.h"

#include "client_core/models/events_lock.h"
#include "client_core/models/model_hub.h"
#include "client_core/zv_control/contact_list.h"
#include "protocols/zv_management_client_messages/contact_response_handlers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ClientCore {
namespace Models {

// The answer to an add-contact request: the server's GUID for the new entry becomes the
// contact's pending GUID, so that the hub matches the entry to this contact when it is
// published. Holds a reference on the contact until the answer; deletes itself.
class ContactCreator : public ZvManagementClientMessages::AddContactResponseHandler
{
public:
    // Events mutex held.
    explicit ContactCreator(Contact* contact) : m_contact(contact)
    {
        m_contact->signalReference(this, __FILE__, __LINE__);
    }
    // Receive thread.
    void gotResponse() override
    {
        ModelHub* user = m_contact->getModelHub();
        {
            EventsLock lock(user->eventsMutex());
            ZvManagementClientMessages::AddContactResponse response;
            if (getResponse(&response) == ::Xmpp::ERROR_CONDITION_NONE)
                m_contact->setPendingGuid(&response.m_guid);
            m_contact->signalRelease(this, __FILE__, __LINE__);
        }
        delete this;
    }
    // A request that never left: no answer will come.
    void abandon()
    {
        {
            EventsLock lock(m_contact->getModelHub()->eventsMutex());
            m_contact->signalRelease(this, __FILE__, __LINE__);
        }
        delete this;
    }

private:
    Contact* m_contact;
};

namespace {
template <size_t N> void copyField(char (&field)[N], const std::string& text)
{
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = 0;
}

// What one store update sends, gathered under the events mutex and sent without it.
struct StoreUpdate
{
    std::string rosterAdd;    // JID to add to the roster, or empty
    std::string rosterName;   // the name it is added with
    std::string rosterRemove; // JID to take off the roster, or empty
    bool sendEntry = false;
    bool modify = false; // the entry goes out as a modify of modifyRequest.m_guid, else an add
    ZvManagementClientMessages::ModifyContactRequest modifyRequest;
    std::vector<ZvGuid> removes;
};
} // namespace

void Contact::lockDataStore()
{
    m_dataStoreLocked = true;
}

void Contact::unlockDataStore()
{
    m_dataStoreLocked = false;
    updateDataStores(false);
}

void Contact::setName(const char* first, const char* last, const char* display)
{
    {
        EventsLock lock(getModelHub()->eventsMutex());
        m_firstName = first ? first : "";
        m_lastName = last ? last : "";
        m_displayName = display ? display : "";
        updateUserPicture();
    }
    updateDataStores(false);
}

void Contact::setOrganisation(const char* jobTitle, const char* organisation)
{
    m_jobTitle = jobTitle ? jobTitle : "";
    m_organisation = organisation ? organisation : "";
    updateDataStores(false);
}

ContactMethod* Contact::addContactMethod(const char* label, CONTACT_METHOD_TYPE type,
                                         uint32_t source, const char* address, unsigned long length)
{
    ContactMethod* method;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        const std::string text = !address ? std::string()
                                 : length ? std::string(address, length)
                                          : address;
        method = addMethod(label ? label : "", type, source, text);
        updateUserPicture();
    }
    updateDataStores(false);
    return method;
}

ContactMethod* Contact::addContactMethod(const char* label, CONTACT_METHOD_TYPE type,
                                         uint32_t source, const ZvGuid* guid, const char* address,
                                         unsigned long length)
{
    ZV_ASSERT(type == CONTACT_METHOD_TYPE_MEETING);
    ContactMethod* method;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        const std::string text = !address ? std::string()
                                 : length ? std::string(address, length)
                                          : address;
        m_methods.emplace_back(new ContactMethod(source, label ? label : "", type, text, guid));
        method = m_methods.back().get();
        methodsChanged();
    }
    updateDataStores(false);
    return method;
}

void Contact::removeContactMethod(const ContactMethod* method)
{
    std::unique_ptr<ContactMethod> removed;
    {
        EventsLock lock(getModelHub()->eventsMutex());
        auto it = std::find_if(
            m_methods.begin(), m_methods.end(),
            [&](const std::unique_ptr<ContactMethod>& m) { return m.get() == method; });
        const bool found = it != m_methods.end();
        ZV_ASSERT(found);
        removed = std::move(*it);
        m_methods.erase(it);
        methodsChanged();
        updateUserPicture();
    }
    // The stores are told before the method goes: a caller may still be reading it.
    updateDataStores(false);
}

void Contact::clearContactMethods()
{
    {
        EventsLock lock(getModelHub()->eventsMutex());
        m_methods.erase(std::remove_if(m_methods.begin(), m_methods.end(),
                                       [](const std::unique_ptr<ContactMethod>& m) {
                                           return m->getType() != CONTACT_METHOD_TYPE_XMPP;
                                       }),
                        m_methods.end());
        methodsChanged();
        updateUserPicture();
    }
    updateDataStores(false);
}

void Contact::setInContactList(bool inList)
{
    if (inList)
        updateDataStores(true);
    else
        removeFromLists();
}

void Contact::updateDataStores(bool inList)
{
    iMustNotHaveEventsMutexLocked();
    if (m_dataStoreLocked || m_local)
        return;
    ModelHub* user = getModelHub();
    StoreUpdate update;
    {
        EventsLock lock(user->eventsMutex());
        ContactMethod* xmpp = getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        const bool listed = !m_lists.empty() || inList;
        const bool rosterWanted = xmpp && listed;
        const bool entryWanted = !m_methods.empty() && listed;
        if (rosterWanted && !m_onRoster) {
            update.rosterAdd = xmpp->getAddress();
            update.rosterName = m_displayName;
        } else if (!rosterWanted && m_onRoster && xmpp) {
            update.rosterRemove = xmpp->getAddress();
        }
        if (entryWanted) {
            update.sendEntry = true;
            std::memset(&update.modifyRequest, 0, sizeof(update.modifyRequest));
            ZvManagementClientMessages::AddContactRequest& entry = update.modifyRequest.m_contact;
            uint32_t count = 0;
            for (const auto& method : m_methods) {
                if (count == ZvManagementClientMessages::CONTACT_MAX_METHODS)
                    break;
                ZvManagementClientMessages::ContactMethod& out = entry.m_methods[count++];
                out.m_type = invitationTypeFromType(method->getType());
                copyField(out.m_label, method->getLabel());
                copyField(out.m_value, method->getAddress());
            }
            entry.m_methodCount = count;
            copyField(entry.m_first, m_firstName);
            copyField(entry.m_last, m_lastName);
            copyField(entry.m_display, m_displayName);
            copyField(entry.m_jobTitle, m_jobTitle);
            copyField(entry.m_organisation, m_organisation);
            // Duplicate entries on the server collapse into the one with the smallest GUID.
            auto guid = m_favouriteListGuids.begin();
            if (guid != m_favouriteListGuids.end()) {
                update.modify = true;
                update.modifyRequest.m_guid = *guid++;
            }
            update.removes.assign(guid, m_favouriteListGuids.end());
        } else {
            update.removes.assign(m_favouriteListGuids.begin(), m_favouriteListGuids.end());
        }
    }
    ClientCore::Xmpp::RosterListInterface* roster = user->rosterList();
    if (roster && !update.rosterAdd.empty())
        roster->addUser(update.rosterAdd.c_str(), update.rosterName.c_str());
    if (roster && !update.rosterRemove.empty())
        roster->removeUser(update.rosterRemove.c_str());
    ZvControl::ContactListInterface* favourites = user->favouritesList();
    if (!favourites)
        return;
    if (update.sendEntry && update.modify) {
        favourites->modifyContact(&update.modifyRequest);
    } else if (update.sendEntry) {
        ContactCreator* creator;
        {
            EventsLock lock(user->eventsMutex());
            creator = new ContactCreator(this);
        }
        if (!favourites->addContact(&update.modifyRequest.m_contact, creator))
            creator->abandon();
    }
    for (const ZvGuid& guid : update.removes)
        favourites->removeContact(&guid);
}

void Contact::removeFromLists()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    std::string jid;
    std::vector<ZvGuid> removes;
    {
        EventsLock lock(user->eventsMutex());
        ContactMethod* xmpp = getContactMethod(CONTACT_METHOD_TYPE_XMPP);
        if (m_onRoster && xmpp)
            jid = xmpp->getAddress();
        removes.assign(m_favouriteListGuids.begin(), m_favouriteListGuids.end());
    }
    if (!jid.empty() && user->rosterList())
        user->rosterList()->removeUser(jid.c_str());
    if (user->favouritesList())
        for (const ZvGuid& guid : removes)
            user->favouritesList()->removeContact(&guid);
}

} // namespace Models
} // namespace ClientCore
