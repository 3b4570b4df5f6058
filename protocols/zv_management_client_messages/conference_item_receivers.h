// ZvManagementClientMessages: the receivers of two nodes of a running conference, as bases for
// the server control client. ConferenceParticipantListReceiver reads the participant list (one
// item per participant, item id = active GUID); ConferenceWallReceiver reads the message board
// (one `message` per item).
//
// How to use:
// 1. Derive and implement the pure callbacks (called on the XMPP receive thread).
// 2. Construct with the conference GUID, the XMPP interface, the conference's
//    publish-subscribe server and whether to start suspended; unless suspended, the receiver
//    registers on the conference's node at once (all past participants, the last 20 messages).
// 3. suspend(true) removes the registration (unsubscribing), suspend(false) registers again.
// 4. suspend(true) before destroying it: destroying a registered receiver stops the program.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/pubsub.h"
#include "protocols/zv_management_client_messages/conference_items.h"

#include <vector>

namespace Xmpp {
class CommonInterface;
}

namespace ZvManagementClientMessages {

// The registration of a receiver on one node of a conference, as both receivers keep it.
class ConferenceNodeRegistration
{
public:
    ConferenceNodeRegistration(const ZvGuid* conferenceGuid, Xmpp::CommonInterface* client,
                               const char* server, const char* leaf, unsigned maxItems);
    // Asserts that the registration was removed (the owner suspends before destroying).
    ~ConferenceNodeRegistration();

    // Registers handler (asking for the past items) or removes the registration, unsubscribing;
    // a call that changes nothing does nothing.
    void setSuspended(Xmpp::PubSubReceiverHandler* handler, bool suspended);

private:
    ZvGuid m_conferenceGuid;
    Xmpp::CommonInterface* m_client;
    char m_server[256];
    const char* m_leaf;
    unsigned m_maxItems;
    Xmpp::PubSubReceiverRegistrationInterface* m_registration;
};

class ConferenceParticipantListReceiver : public Xmpp::PubSubReceiverHandler
{
public:
    // An item carrying more entries than this is refused whole.
    enum { MAX_ENTRIES_PER_ITEM = 1024 };

    ConferenceParticipantListReceiver(const ZvGuid* conferenceGuid, Xmpp::CommonInterface* client,
                                      const char* server, bool suspended);
    ~ConferenceParticipantListReceiver() override;

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override {}
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override
    {
    }
    // Delivers every entry of the item, in order, through participantAdded. An item without an
    // entry, or one that ends outside an item, is reported and delivers nothing.
    void payloadComplete() override;
    // Drops the item being read.
    void payloadAborted() override;
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    // All past items have been delivered: allParticipantsReceived.
    void itemRequestComplete() override;
    // A retracted item whose id is a GUID: participantRemoved with it; others are ignored.
    void retractReceived(Xmpp::PubSubReceiverRegistrationInterface* registration,
                         const char* itemId, unsigned long itemIdLength) override;
    virtual void suspend(bool suspended);

    virtual void participantAdded(const ConferenceParticipantListEntry* entry) = 0;
    virtual void participantRemoved(const ZvGuid* activeGuid) = 0;
    virtual void allParticipantsReceived() = 0;

private:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE,
        RECEIVER_STATE_GOT_ITEM,
    };

    ConferenceNodeRegistration m_node;
    RECEIVER_STATE m_state;
    std::vector<ConferenceParticipantListEntry> m_entries; // of the item being read
    bool m_overflow;                                       // the item had too many entries
};

class ConferenceWallReceiver : public Xmpp::PubSubReceiverHandler
{
public:
    ConferenceWallReceiver(const ZvGuid* conferenceGuid, Xmpp::CommonInterface* client,
                           const char* server, bool suspended);
    ~ConferenceWallReceiver() override;

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // Ends the message the item started (messageEnd); an item without a message, or one that
    // ends outside an item or inside its message, is reported and ends nothing.
    void payloadComplete() override;
    void payloadAborted() override;
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;

    // A message: messageStarted with the poster's active GUID (all zero when absent), the item
    // id and the time (seconds since 1970, 0 when absent); its text in one or more messageData
    // calls; messageEnd at the end of the item.
    virtual void messageStarted(const ZvGuid* from, const char* itemId, long timestamp) = 0;
    virtual void messageData(const char* text, unsigned long length) = 0;
    virtual void messageEnd() = 0;

    void suspend(bool suspended);

private:
    enum RECEIVER_STATE {
        RECEIVER_STATE_IDLE,
        RECEIVER_STATE_GOT_ITEM,
        RECEIVER_STATE_IN_MESSAGE,
    };

    ConferenceNodeRegistration m_node;
    RECEIVER_STATE m_state;
    char m_itemId[128];
    unsigned m_messageDepth; // elements open inside the message element
    bool m_messageStarted;   // in the current item
};

} // namespace ZvManagementClientMessages
