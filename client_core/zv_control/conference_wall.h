// The message board of one running conference: receives its posts (the conference's
// messageBoard node, the last 20 posts on registration) and posts new ones.
//
// How to use (the models' message board does this):
// 1. wall = createConferenceWall(handler, &conferenceGuid, client, pubsubServer, suspended).
// 2. handler->messageReceived(&from, itemId, timestamp, text) runs on the XMPP receive thread
//    for every post, the text whole.
// 3. wall->sendMessage(&ownActiveGuid, "text") posts (false when the post could not be sent).
// 4. wall->suspend(true/false) deregisters and registers again; delete wall deregisters and
//    ends the sender (the node stays).
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/conference_item_receivers.h"

#include <memory>
#include <mutex>
#include <string>

namespace Xmpp {
class CommonInterface;
class PubSubSenderInterface;
} // namespace Xmpp

namespace ClientCore {
namespace ZvControl {

class ConferenceWallInterface
{
public:
    virtual ~ConferenceWallInterface() = default;
    virtual void suspend(bool suspended) = 0;
    // Posts the text as from; false when nothing or only part of the post could be sent.
    virtual bool sendMessage(const ZvGuid* from, const char* text) const = 0;
};

// Implemented by the models' message board; called on the XMPP receive thread. The strings live
// only during the call.
class ConferenceWallEventHandler
{
public:
    virtual ~ConferenceWallEventHandler() = default;
    virtual void messageReceived(const ZvGuid* from, const std::string& itemId, long timestamp,
                                 const std::string& text) = 0;
};

// Collects one post at a time and hands it whole to the handler.
class ConferenceWallReceiver : public ZvManagementClientMessages::ConferenceWallReceiver
{
public:
    ConferenceWallReceiver(ConferenceWallEventHandler* handler, const ZvGuid* conference,
                           ::Xmpp::CommonInterface* client, const char* pubsubServer,
                           bool suspended);

    void messageStarted(const ZvGuid* from, const char* itemId, long timestamp) override;
    void messageData(const char* text, unsigned long length) override;
    void messageEnd() override;

private:
    ConferenceWallEventHandler* m_handler;
    ZvGuid m_from;
    std::string m_itemId;
    long m_timestamp;
    std::string m_text;
};

class ConferenceWall : public ConferenceWallInterface
{
public:
    ConferenceWall(ConferenceWallEventHandler* handler, const ZvGuid* conference,
                   ::Xmpp::CommonInterface* client, const char* pubsubServer, bool suspended);
    ~ConferenceWall() override;

    void suspend(bool suspended) override;
    bool sendMessage(const ZvGuid* from, const char* text) const override;

private:
    std::unique_ptr<ConferenceWallReceiver> m_receiver;
    ::Xmpp::PubSubSenderInterface* m_sender;
    // One post at a time: a sender streams one item between startPublish and endPublish.
    mutable std::mutex m_sendMutex;
};

// The caller owns the wall and deletes it through its virtual destructor.
ConferenceWallInterface* createConferenceWall(ConferenceWallEventHandler* handler,
                                              const ZvGuid* conference,
                                              ::Xmpp::CommonInterface* client,
                                              const char* pubsubServer, bool suspended);

} // namespace ZvControl
} // namespace ClientCore
