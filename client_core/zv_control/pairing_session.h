// The user's pairing sessions, published by the server as items of the user's own personal
// node (the tavrin namespace followed by "/pairing_session"). The receiver advertises interest
// in the node ("+notify") while it runs, keeps every session it received in arrival order and
// tells the models of each session published and each one retracted.
//
// How to use (the client-core models do this):
// 1. sessions = createPairingSession(handler, client): registers for the node and as a feature
//    provider of service discovery. Create it before the presence that announces the client's
//    capabilities, so that the server sends the node's items.
// 2. handler->pairingSessionAdded / pairingSessionRemoved run on the XMPP receive thread; the
//    record lives during the call only.
// 3. sessions->suspend(true) (deregisters, stops advertising) before delete sessions.
#pragma once

#include "client_core/zv_control/own_node_receiver.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"

#include <list>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class PairingSessionInterface
{
public:
    virtual ~PairingSessionInterface() = default;
    // Suspended: no registration and no "+notify"; resuming registers again.
    virtual void suspend(bool suspended) = 0;
};

// Implemented by the user models.
class PairingSessionEventHandler
{
public:
    virtual ~PairingSessionEventHandler() = default;
    virtual void pairingSessionAdded(const ZvTavrinMessages::PairingSession* session) = 0;
    virtual void pairingSessionRemoved(const ZvTavrinMessages::PairingSession* session) = 0;
};

class ZvPairingSessionReceiver : public OwnNodeReceiver, public PairingSessionInterface
{
public:
    ZvPairingSessionReceiver(PairingSessionEventHandler* handler, ::Xmpp::CommonInterface* client);
    // The receiver must be suspended first (a registration left behind stops the program).
    ~ZvPairingSessionReceiver() override = default;

    void suspend(bool suspended) override { suspendReceiving(suspended); }

    // The stack delivers only items that the user's own account published on the node.
    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override
    {
    }
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // A whole session item: stored (again, when published again) and reported.
    void payloadComplete() override;
    void payloadAborted() override;
    // The item id is the pairing GUID: the first stored session with it is reported and
    // forgotten; an id that is no GUID or names no stored session changes nothing.
    void retractReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration,
                         const char* itemId, unsigned long itemIdLength) override;

private:
    ZvTavrinMessages::PairingSessionReader m_reader;
    PairingSessionEventHandler* m_handler;
    // Touched only on the XMPP receive thread.
    std::list<ZvTavrinMessages::PairingSession> m_sessions;
};

// The caller owns the receiver.
PairingSessionInterface* createPairingSession(PairingSessionEventHandler* handler,
                                              ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
