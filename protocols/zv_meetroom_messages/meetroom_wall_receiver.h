// ZvMeetroomMessages::MeetroomWallReceiver: receives the message board of one meetroom, one
// message per item of the meetroom's message-board node ("<namespace>/<meetroom guid>/
// messageBoard" at the meetroom's publish-subscribe server).
//
// How to use:
// 1. Derive and implement messageStarted, messageData and messageEnd (XMPP receive thread): per
//    item, the message header (its id is the item id), the text in one or more pieces, its end.
// 2. Construct with the meetroom, the connection, the server and the no-history flag; it does
//    not register yet. suspend(false) registers (asking for the last 20 messages unless
//    no-history), suspend(true) ends the registration and unsubscribes.
// 3. Before deleting it, suspend(true) or destroyWithoutUnsubscribe(): deleting a registered
//    receiver stops the program (its registration would point at freed memory).
#pragma once

#include "protocols/xmpp/pubsub.h"
#include "protocols/zv_meetroom_messages/meetroom_wall_messages.h"

namespace Xmpp {
class CommonInterface;
}

namespace ZvMeetroomMessages {

class MeetroomWallReceiver : public Xmpp::PubSubReceiverHandler
{
public:
    static const unsigned HISTORY_ITEMS = 20;

    MeetroomWallReceiver(const ZvGuid* meetroom, Xmpp::CommonInterface* client,
                         const char* pubsubServer, bool noHistory);
    ~MeetroomWallReceiver() override;

    void suspend(bool suspended);
    void destroyWithoutUnsubscribe();

    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface* registration, const char* from,
                      unsigned long fromLength, const char* itemId,
                      unsigned long itemIdLength) override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // Ends the item's message with messageEnd (only when one started); an item cut off inside
    // its message is discarded without messageEnd.
    void payloadComplete() override;
    void payloadAborted() override;

    virtual void messageStarted(const MeetroomMessageHeader* header) = 0;
    virtual void messageData(const char* text, unsigned long length) = 0;
    virtual void messageEnd() = 0;

private:
    enum RECEIVE_STATE {
        RECEIVE_STATE_IDLE = 0,
        RECEIVE_STATE_ITEM = 1,
        RECEIVE_STATE_MESSAGE = 2,
    };
    ZvGuid m_meetroom;
    Xmpp::CommonInterface* m_client;
    char m_server[256];
    bool m_noHistory;
    Xmpp::PubSubReceiverRegistrationInterface* m_registration;
    RECEIVE_STATE m_state;
    unsigned m_depth; // elements open inside the item
    bool m_messageStarted;
    ZvGuid m_itemId;
    MeetroomMessageHeader m_header;
};

} // namespace ZvMeetroomMessages
