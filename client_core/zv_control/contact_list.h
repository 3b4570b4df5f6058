// The client's copy of the user's contact list (favourites): the contacts published on the
// user's own contacts node, announced to the models, and the requests that add, change and
// remove contacts on the server.
//
// How to use (the user models do this once):
// 1. list = createContactList(handler, client): the list registers for the contacts node at
//    once (all past items, then every new one) and advertises its "+notify" feature.
// 2. list->setServerAddress(management server JID) before any request.
// 3. handler->contactAdded(contact) for every contact published (again for a changed one) and
//    contactRemoved(guid) for every contact retracted or purged, on the XMPP receive thread.
// 4. addContact / modifyContact / removeContact send the requests; delete list at the end.
// Items published on the node by any account other than the user's own are ignored. The list
// takes no lock of its own: its callbacks run on the receive thread, its requests on the
// caller's.
#pragma once

#include "client_core/zv_control/list_support.h"
#include "protocols/zv_management_client_messages/contact_list_receiver.h"
#include "protocols/zv_management_client_messages/contact_response_handlers.h"

#include <set>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

// Implemented by the user models.
class ContactListEventHandler
{
public:
    virtual ~ContactListEventHandler() = default;
    // A contact was published (first seen or changed); the record lives during the call.
    virtual void contactAdded(const ZvManagementClientMessages::Contact* contact) = 0;
    virtual void contactRemoved(const ZvGuid* guid) = 0;
};

class ContactListInterface
{
public:
    // Removes the receiver's registrations.
    virtual ~ContactListInterface() = default;
    // The JID that contact requests go to (cut to 127 characters).
    virtual void setServerAddress(const char* address) = 0;
    // The contacts node is always followed: nothing to do.
    virtual void suspend(bool suspended) = 0;
    // Sends the request (an IQ set); the caller's handler is the IQ's response handler and
    // receives its one gotResponse() (it must outlive the request). False when nothing was sent
    // (no server address yet, the request does not fit, or the client could not send); the
    // handler is then never called.
    virtual bool addContact(const ZvManagementClientMessages::AddContactRequest* request,
                            ZvManagementClientMessages::AddContactResponseHandler* handler) = 0;
    // Sent without a response handler: the new content arrives as a published item.
    virtual bool modifyContact(const ZvManagementClientMessages::ModifyContactRequest* request) = 0;
    virtual bool removeContact(const ZvGuid* guid) = 0;
    // The connection went down: after a requested disconnect (reason 0) every contact is
    // reported removed; after any other loss the contacts stay for the next connection.
    virtual void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) = 0;
    // The receiver's events.
    virtual void contactAdded(const ZvManagementClientMessages::Contact* contact) = 0;
    virtual void contactRemoved(const ZvGuid* guid) = 0;
    virtual void listPurged() = 0;
};

class ContactList : public ContactListInterface,
                    private ZvManagementClientMessages::ContactListReceiver
{
public:
    ContactList(ContactListEventHandler* handler, ::Xmpp::CommonInterface* client);
    ~ContactList() override;

    void setServerAddress(const char* address) override;
    void suspend(bool suspended) override;
    bool addContact(const ZvManagementClientMessages::AddContactRequest* request,
                    ZvManagementClientMessages::AddContactResponseHandler* handler) override;
    bool modifyContact(const ZvManagementClientMessages::ModifyContactRequest* request) override;
    bool removeContact(const ZvGuid* guid) override;
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) override;
    void contactAdded(const ZvManagementClientMessages::Contact* contact) override;
    void contactRemoved(const ZvGuid* guid) override;
    void listPurged() override;

private:
    // False (with a line) while no server address is set.
    bool haveServer(const char* request) const;

    ContactListEventHandler* m_handler;
    ::Xmpp::CommonInterface* m_client;
    char m_serverAddress[128];
    std::set<ZvGuid, GuidLess> m_announced;
};

// The caller owns the list.
ContactListInterface* createContactList(ContactListEventHandler* handler,
                                        ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
