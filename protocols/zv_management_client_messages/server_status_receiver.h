// ZvManagementClientMessages::ServerStatusReceiver: receives the server-status items (a server
// going down for an upgrade or a shutdown, or coming up) of one publish-subscribe node.
//
// How to use:
// 1. Derive and implement serverUp and serverDown (called on the XMPP receive thread).
// 2. Construct with the connection, the publish-subscribe server and the node: it registers.
// 3. deregister() before destroying it (destroying a registered receiver stops the program).
#pragma once

#include "protocols/xmpp/pubsub.h"
#include "protocols/zv_management_client_messages/hello_messages.h"

namespace Xmpp {
class CommonInterface;
}

namespace ZvManagementClientMessages {

class ServerStatusReceiver : public Xmpp::PubSubReceiverHandler
{
public:
    ServerStatusReceiver(Xmpp::CommonInterface* client, const char* server, const char* node);
    ~ServerStatusReceiver() override;

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;

    virtual void serverUp(const ServerUpMessage* message) = 0;
    virtual void serverDown(const ServerDownMessage* message) = 0;

    // Removes the registration (and the subscription); safe to call twice.
    void deregister();

private:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE,
        RECEIVER_STATE_GOT_ITEM,
        RECEIVER_STATE_IN_UP,
        RECEIVER_STATE_IN_DOWN,
    };
    Xmpp::CommonInterface* m_client;
    Xmpp::PubSubReceiverRegistrationInterface* m_registration;
    RECEIVER_STATE m_state;
    ServerUpMessage m_up;
    ServerDownMessage m_down;
};

} // namespace ZvManagementClientMessages
