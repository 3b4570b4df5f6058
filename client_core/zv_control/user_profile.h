// The user's profile (what the account may do: create meetrooms and calls, use external
// devices, call phones, chat), published by the server as an item on the user's own personal
// node. The receiver advertises interest in the node ("+notify"), fills in the permissions an
// item does not mention (they are allowed) and hands each profile to the models.
//
// How to use (the client-core models do this):
// 1. profile = createUserProfile(handler, client): registers for the node and as a feature
//    provider of service discovery.
// 2. handler->userProfileReceived(&profile) runs on the XMPP receive thread for every item.
// 3. profile->suspend(true) (deregisters, stops advertising) before delete profile.
#pragma once

#include "client_core/zv_control/own_node_receiver.h"
#include "protocols/zv_management_client_messages/hello_messages.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class UserProfileInterface
{
public:
    virtual ~UserProfileInterface() = default;
    // Suspended: no registration and no "+notify"; resuming registers again.
    virtual void suspend(bool suspended) = 0;
};

class UserProfileEventHandler
{
public:
    virtual ~UserProfileEventHandler() = default;
    virtual void userProfileReceived(const ZvManagementClientMessages::UserProfile* profile) = 0;
};

class ZvUserProfileReceiver : public OwnNodeReceiver, public UserProfileInterface
{
public:
    ZvUserProfileReceiver(UserProfileEventHandler* handler, ::Xmpp::CommonInterface* client);
    // The receiver must be suspended first (a registration left behind stops the program).
    ~ZvUserProfileReceiver() override = default;

    void suspend(bool suspended) override { suspendReceiving(suspended); }

    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override
    {
    }
    void xmppConnectionDown(::Xmpp::DISCONNECT_REASON reason) override {}
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

private:
    ZvManagementClientMessages::UserProfileReader m_reader;
    unsigned m_depth;  // elements open in the current item
    bool m_sawProfile; // the item's root is a userProfile
    UserProfileEventHandler* m_handler;
};

UserProfileInterface* createUserProfile(UserProfileEventHandler* handler,
                                        ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
