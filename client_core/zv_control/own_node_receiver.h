// The registration side of a receiver of one of the user's own personal nodes: it registers for
// the node (no service; past items only when asked for), advertises "<node>+notify" while it runs,
// so that the account's service sends the node's items to this client, and takes both back.
//
// How to use (a receiver derives from it and reads the items):
// 1. Construct with the client and the node (kept, not copied: a literal), then call start()
//    at the end of the derived constructor (items may arrive at once, on the receive thread).
// 2. suspendReceiving(true) deregisters (without unsubscribing) and stops advertising;
//    suspendReceiving(false) registers again. setAdvertising(false) stops advertising only.
// 3. The receiver must be suspended before it is destroyed.
#pragma once

#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/service_discovery.h"

#include <atomic>
#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class OwnNodeReceiver : public ::Xmpp::PubSubReceiverHandler
{
public:
    // A registration left behind stops the program (our own invariant).
    ~OwnNodeReceiver() override;

    // Names "<node>+notify" while advertising.
    void getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery, void* context) const;

protected:
    // pastItems: how many of the node's last items to ask for at each registration.
    OwnNodeReceiver(::Xmpp::CommonInterface* client, const char* node, unsigned pastItems = 0);
    void start();
    void suspendReceiving(bool suspended);
    // Only stops (or resumes) advertising "+notify": the registration stays, so items already
    // on their way and the end of the connection still arrive.
    void setAdvertising(bool advertising);
    // Whether an item's publisher is the user's own account: its bare JID, equal ignoring case,
    // or no "from" at all (RFC 6120 section 8.1.2.1). Any other publisher is printed with
    // strangerFormat, which holds one "%*.*s".
    bool fromOwnAccount(const char* from, unsigned long fromLength,
                        const char* strangerFormat) const;

    ::Xmpp::CommonInterface* m_client;

private:
    // The feature provider is a member, not a base: the receive thread may ask it for features
    // until this destructor has taken its registration back, by which time the derived parts
    // are gone and a base's dispatch would race with their destruction.
    class NotifyFeature : public ::Xmpp::ServiceDiscoveryFeatureProvider
    {
    public:
        explicit NotifyFeature(const OwnNodeReceiver* owner) : m_owner(owner) {}
        void getFeatures(const ::Xmpp::ServiceDiscoveryInterface* discovery,
                         void* context) const override
        {
            m_owner->getFeatures(discovery, context);
        }

    private:
        const OwnNodeReceiver* m_owner;
    };

    void registerForNode();

    const char* m_node;
    unsigned m_pastItems;
    std::string m_notify; // the node followed by "+notify"
    // Set by the owner, read when the receive thread answers a feature query.
    std::atomic<bool> m_suspended;
    ::Xmpp::PubSubReceiverRegistrationInterface* m_pubsubRegistration;
    NotifyFeature m_notifyFeature;
    ::Xmpp::ServiceDiscoveryProviderRegistration* m_providerRegistration;
};

} // namespace ZvControl
} // namespace ClientCore
