// The client's view of one meetroom's message board (its wall): new and changed messages arrive
// live as items of the board's publish-subscribe node; older messages are fetched page by page
// (the server acknowledges the request with a session id and later pushes the page as a request
// of its own, which the meetroom handler routes back to the wall through a process-wide table
// of page sessions); messages are posted and the board cleared.
//
// How to use (the message-board model does this):
// 1. meetroomWallInit() once at set-up (the control client's init does it).
// 2. wall = createMeetroomWall(handler, &meetroom, client, server, boardServer, noHistory,
//    startSuspended): live messages reach handler->messageReceived on the XMPP receive thread.
// 3. wall->getMoreMessages(&oldestShown, 20): the page's messages reach messageReceived, then
//    oldMessageRequestComplete(); one page at a time.
// 4. wall->destroy() (or destroyWithoutUnsubscribe()) ends it; the wall deletes itself at once
//    or once the request in flight has ended. Do not touch the wall afterwards.
// The page handler (MeetroomMessageHandler) is registered per connection by
// configureControlOnClient (control_setup.h).
#pragma once

#include "protocols/zv_meetroom_messages/meetroom_wall_receiver.h"
#include "protocols/zv_meetroom_messages/meetroom_wall_response_handlers.h"

#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class MeetroomWall;

// Implemented by the message-board model. Calls come on the XMPP receive thread, with none of
// the control client's locks held; a call that began before destroy() may still end after it.
class MeetroomWallEventHandler
{
public:
    virtual ~MeetroomWallEventHandler() = default;
    // One message (live or from a page): its header and its text.
    virtual void messageReceived(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                                 const std::string& text) = 0;
    // The page asked for by getMoreMessages has been delivered.
    virtual void oldMessageRequestComplete() = 0;
};

class MeetroomWallInterface
{
public:
    // Ends the wall: the board registration is removed with unsubscribe; the wall deletes itself
    // at once, or at the end of the request in flight.
    virtual void destroy() = 0;
    // The same, but the registration is dropped without unsubscribe.
    virtual void destroyWithoutUnsubscribe() = 0;
    virtual void suspend(bool suspended) = 0;
    // Whether the message is the one the server marked as the board's oldest.
    virtual bool isFirstMessage(const ZvGuid* messageId) const = 0;
    // Asks for up to maxMessages messages older than lastMessage (null: from the newest). False
    // when nothing was sent: the board has nothing older, a page is outstanding, or the send
    // failed.
    virtual bool getMoreMessages(const ZvGuid* lastMessage, unsigned maxMessages) = 0;
    // Posts a message (any length; the text is escaped); true when it was sent.
    virtual bool sendMessage(const char* text) const = 0;
    // Single messages cannot be deleted: does nothing and returns false.
    virtual bool deleteMessage(const ZvGuid* messageId) const = 0;
    // Asks the server to delete every message of the board; true when it was sent.
    virtual bool deleteAllMessages() const = 0;
    // Where the get, post and delete requests go from now on (cut to 255 characters).
    virtual void updateMeetroomWallServerAddress(const char* server) = 0;

protected:
    virtual ~MeetroomWallInterface() = default;
};

// The board's item receiver: hands each live message to its wall.
class MeetroomWallReceiver : public ZvMeetroomMessages::MeetroomWallReceiver
{
public:
    MeetroomWallReceiver(MeetroomWall* wall, const ZvGuid* meetroom,
                         ::Xmpp::CommonInterface* client, const char* pubsubServer, bool noHistory);

    void messageStarted(const ZvMeetroomMessages::MeetroomMessageHeader* header) override;
    void messageData(const char* text, unsigned long length) override;
    void messageEnd() override;

private:
    MeetroomWall* m_wall;
    ZvMeetroomMessages::MeetroomMessageHeader m_header;
    std::string m_body;
};

class MeetroomWall : public MeetroomWallInterface,
                     private ZvMeetroomMessages::MeetroomMessageGetRequestResponseHandler
{
public:
    MeetroomWall(MeetroomWallEventHandler* handler, const ZvGuid* meetroom,
                 ::Xmpp::CommonInterface* client, const char* server, const char* pubsubServer,
                 bool noHistory);

    void destroy() override;
    void destroyWithoutUnsubscribe() override;
    void suspend(bool suspended) override;
    bool isFirstMessage(const ZvGuid* messageId) const override;
    bool getMoreMessages(const ZvGuid* lastMessage, unsigned maxMessages) override;
    bool sendMessage(const char* text) const override;
    bool deleteMessage(const ZvGuid* messageId) const override;
    bool deleteAllMessages() const override;
    void updateMeetroomWallServerAddress(const char* server) override;

    // A message for the handler (live or from a page); withheld once destroy() was called.
    void messageReceived(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                         const std::string& text);

private:
    friend class MeetroomMessageResultReader;
    friend class MeetroomWallReceiver;
    // Where the wall's page request stands; guarded by oldMessageRequestMutex.
    enum PAGE_STATE {
        PAGE_STATE_IDLE = 0,    // nothing asked, or the last page has ended
        PAGE_STATE_ASKING = 1,  // the get-messages IQ is in flight
        PAGE_STATE_WAITING = 2, // acknowledged: the session is in the table
        PAGE_STATE_IN_PAGE = 3, // the page is being delivered
        PAGE_STATE_STUCK = 4,   // refused or failed: no page will come, none is asked for again
    };

    ~MeetroomWall() override;
    void end(bool unsubscribe);
    void gotResponse() override;
    void serverAddress(char* out, unsigned size) const;

    MeetroomWallEventHandler* m_handler;
    ZvGuid m_meetroom;
    ::Xmpp::CommonInterface* m_client;
    MeetroomWallReceiver* m_receiver;
    // The fields below are guarded by oldMessageRequestMutex.
    bool m_destroyPending;
    bool m_requestOutstanding;
    PAGE_STATE m_pageState;
    char m_serverAddress[256];
    std::string m_askedServer; // where the outstanding get-messages request went
    ZvGuid m_sessionId;
    ZvGuid m_firstMessage;
};

// Reads one page and hands its messages to the wall that asked for it.
class MeetroomMessageResultReader : public ZvMeetroomMessages::MeetroomMessageGetResponseReader
{
public:
    // client: the connection the pages arrive on (its current IQ names the sender).
    explicit MeetroomMessageResultReader(::Xmpp::CommonInterface* client);
    ~MeetroomMessageResultReader() override;

    void
    headerReceived(const ZvMeetroomMessages::MeetroomMessageGetResponseHeader* header) override;
    void messageHeaderReceived(const ZvMeetroomMessages::MeetroomMessageHeader* header) override;
    void messageBodyReceived(const char* text, unsigned long length) override;
    void messageEnd() override;
    void payloadComplete() override;
    void payloadAborted() override;

    // Whether the last page named a waiting session of another server than its sender: such a
    // page is refused (answered with an error) and leaves the session waiting.
    bool lastPageRefused() const { return m_refused; }

private:
    void endPage();

    ::Xmpp::CommonInterface* m_client;
    bool m_sessionComplete;
    bool m_refused;
    MeetroomWall* m_wall; // the wall the page is delivered to, or null
    ZvMeetroomMessages::MeetroomMessageHeader m_header;
    std::string m_body;
};

// Creates the lock of the page-session table; once at set-up (later calls do nothing).
void meetroomWallInit();

// server: where get, post and delete requests go; pubsubServer: the service of the board node.
// The wall belongs to the caller until destroy() or destroyWithoutUnsubscribe().
MeetroomWallInterface* createMeetroomWall(MeetroomWallEventHandler* handler, const ZvGuid* meetroom,
                                          ::Xmpp::CommonInterface* client, const char* server,
                                          const char* pubsubServer, bool noHistory,
                                          bool startSuspended);

} // namespace ZvControl
} // namespace ClientCore
