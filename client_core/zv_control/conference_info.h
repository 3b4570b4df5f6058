// The details of one conference (name, owner, URI, dial-in, times, flags), received from the
// item that the server publishes on the conference's info node, for the call model.
//
// How to use (a call model does this):
// 1. receiver = createConferenceInfoReceiver(&guid, configured, handler, client, server,
//    suspended): the node is ".../management/configured_conferences/<guid>/info" for a
//    configured GUID, else ".../management/conferences/<guid>/info", on the given
//    publish-subscribe server; unless suspended it registers at once (no past items).
// 2. handler->infoReceived(&info) runs on the XMPP receive thread for every whole info item.
// 3. receiver->suspend(true/false) deregisters and registers again.
// 4. deleteConferenceInfoReceiver(receiver) suspends and deletes it.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/zv_management_client_messages/management_common_records.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class ConferenceInfoReceiverInterface
{
public:
    virtual ~ConferenceInfoReceiverInterface() = default;
    virtual void suspend(bool suspended) = 0;
};

// Implemented by the call model; called on the XMPP receive thread. The record lives only
// during the call. The models never delete a call model through this interface.
class ConferenceInfoEventHandler
{
public:
    virtual void infoReceived(const ZvManagementClientMessages::ConferenceInfo* info) = 0;

protected:
    ~ConferenceInfoEventHandler() = default;
};

class ConferenceInfoReceiver : public ConferenceInfoReceiverInterface,
                               public ::Xmpp::PubSubReceiverHandler
{
public:
    ConferenceInfoReceiver(const ZvGuid* conference, bool configured,
                           ConferenceInfoEventHandler* handler, ::Xmpp::CommonInterface* client,
                           const char* pubsubServer, bool suspended);
    // The receiver must be suspended first (a registration left behind stops the program).
    ~ConferenceInfoReceiver() override;

    void suspend(bool suspended) override;

    void itemReceived(::Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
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

private:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE,
        RECEIVER_STATE_GOT_ITEM,
        RECEIVER_STATE_IN_INFO,   // inside the outer conferenceInfo
        RECEIVER_STATE_IN_RECORD, // inside the inner conferenceInfo, the record
    };

    void goIdle();

    RECEIVER_STATE m_state;
    unsigned m_depth; // elements open in the current item
    ZvManagementClientMessages::ConferenceInfoParser m_parser;
    ConferenceInfoEventHandler* m_handler;
    ::Xmpp::CommonInterface* m_client;
    ZvGuid m_conference;
    bool m_configured;
    char m_pubsubServer[256];
    ::Xmpp::PubSubReceiverRegistrationInterface* m_pubsubRegistration;
};

ConferenceInfoReceiverInterface*
createConferenceInfoReceiver(const ZvGuid* conference, bool configured,
                             ConferenceInfoEventHandler* handler, ::Xmpp::CommonInterface* client,
                             const char* pubsubServer, bool suspended);
// Suspends the receiver and deletes it.
void deleteConferenceInfoReceiver(ConferenceInfoReceiverInterface* receiver);

} // namespace ZvControl
} // namespace ClientCore
