#include "client_core/zv_control/contact_list.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvManagementClientMessages;

ContactList::ContactList(ContactListEventHandler* handler, ::Xmpp::CommonInterface* client)
    : ContactListReceiver(client, false), m_handler(handler), m_client(client), m_serverAddress()
{
    // Only now: an item may arrive at once, and finds the whole list.
    startReceiving();
}

ContactList::~ContactList()
{
    // Before the set goes: an item being delivered now still finds the whole list.
    stopReceiving();
}

void ContactList::setServerAddress(const char* address)
{
    zv_string_copy(m_serverAddress, sizeof(m_serverAddress), address ? address : "");
}

void ContactList::suspend(bool) {}

bool ContactList::haveServer(const char* request) const
{
    if (m_serverAddress[0] != '\0')
        return true;
    zv_printf("%s contact not sent: no server address set\n", request);
    return false;
}

bool ContactList::addContact(const AddContactRequest* request, AddContactResponseHandler* handler)
{
    if (!haveServer("Add"))
        return false;
    char space[2048];
    TextBuffer<char> buffer(space, sizeof(space));
    writeAddContactRequest(&buffer, request, false);
    return sendControlRequest(m_client, m_serverAddress, ::Xmpp::IQ_TYPE_SET, buffer, handler);
}

bool ContactList::modifyContact(const ModifyContactRequest* request)
{
    if (!haveServer("Modify"))
        return false;
    char space[2048];
    TextBuffer<char> buffer(space, sizeof(space));
    writeModifyContactRequest(&buffer, request);
    return sendControlRequest(m_client, m_serverAddress, ::Xmpp::IQ_TYPE_SET, buffer, nullptr);
}

bool ContactList::removeContact(const ZvGuid* guid)
{
    if (!haveServer("Remove"))
        return false;
    RemoveContactRequest request;
    request.m_guid = *guid;
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    writeRemoveContactRequest(&buffer, &request);
    return sendControlRequest(m_client, m_serverAddress, ::Xmpp::IQ_TYPE_SET, buffer, nullptr);
}

void ContactList::xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason)
{
    // Only a disconnect the user asked for ends the list; after a loss the contacts stay until
    // the next connection republishes them.
    if (reason == ::Xmpp::DISCONNECT_REASON_NONE)
        listPurged();
}

void ContactList::contactAdded(const Contact* contact)
{
    m_announced.insert(contact->m_guid);
    m_handler->contactAdded(contact);
}

void ContactList::contactRemoved(const ZvGuid* guid)
{
    m_announced.erase(*guid);
    m_handler->contactRemoved(guid);
}

void ContactList::listPurged()
{
    // Emptied before the calls, so that a handler reacting by asking the list sees it empty.
    std::set<ZvGuid, GuidLess> announced;
    announced.swap(m_announced);
    for (const ZvGuid& guid : announced)
        m_handler->contactRemoved(&guid);
}

ContactListInterface* createContactList(ContactListEventHandler* handler,
                                        ::Xmpp::CommonInterface* client)
{
    return new ContactList(handler, client);
}

} // namespace ZvControl
} // namespace ClientCore
