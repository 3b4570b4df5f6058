// ZvManagementClientMessages::ContactListReceiver: receives the user's contacts, one contact per
// item of the user's own publish-subscribe node (the server namespace base followed by
// "/client/contacts"), and advertises the node's "+notify" feature while it lives.
//
// How to use:
// 1. Derive and implement contactAdded, contactRemoved and listPurged (XMPP receive thread).
// 2. Construct with the connection: it registers for all past and future items.
// 3. Delete it (or call stopReceiving) to end the registration (without unsubscribing).
// Items published by any account but the user's own are ignored with a line on standard output;
// so are items whose id is not a contact guid.
#pragma once

#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/service_discovery.h"
#include "protocols/zv_management_client_messages/contact_messages.h"

namespace Xmpp {
class CommonInterface;
}

namespace ZvManagementClientMessages {

class ContactListReceiver : public Xmpp::PubSubReceiverHandler,
                            public Xmpp::ServiceDiscoveryFeatureProvider
{
public:
    explicit ContactListReceiver(Xmpp::CommonInterface* client);
    ~ContactListReceiver() override;

    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;
    void retractReceived(Xmpp::PubSubReceiverRegistrationInterface* registration,
                         const char* itemId, unsigned long itemIdLength) override;
    void purgeReceived(Xmpp::PubSubReceiverRegistrationInterface* registration) override;

    virtual void contactAdded(const Contact* contact) = 0;
    virtual void contactRemoved(const ZvGuid* guid) = 0;
    virtual void listPurged() = 0;

    void getFeatures(const Xmpp::ServiceDiscoveryInterface* discovery,
                     void* context) const override;

protected:
    // For a derived class that keeps state of its own: registers only when startReceiving() is
    // called, at the end of the derived constructor, since an item may arrive at once on the
    // receive thread.
    ContactListReceiver(Xmpp::CommonInterface* client, bool startNow);
    void startReceiving();
    // Ends the registrations now (the destructor does it otherwise). A derived class calls it
    // first in its own destructor, so that no item reaches it while it is being taken apart.
    void stopReceiving();

private:
    enum RECEIVE_STATE {
        RECEIVE_STATE_IDLE,
        RECEIVE_STATE_ITEM,    // an item of ours is open
        RECEIVE_STATE_CONTACT, // inside its contact element
    };
    Xmpp::CommonInterface* m_client;
    Xmpp::PubSubReceiverRegistrationInterface* m_registration;
    Xmpp::ServiceDiscoveryProviderRegistration* m_providerRegistration;
    RECEIVE_STATE m_state;
    unsigned m_depth; // elements open inside the item
    bool m_validItem;
    Contact m_contact;
    ContactBodyParser<Contact> m_body;
};

} // namespace ZvManagementClientMessages
