// MessageBoard: the chat wall of one call or one meetroom. It listens to the conference's wall or
// to the meetroom's wall, turns what they deliver into messages with their senders as contacts,
// keeps the newest messages in a small cache, tracks what the user has seen and sends the user's
// messages, page requests and deletions.
//
// How to use (the owning call or meetroom does this):
// 1. board = createMessageBoard(user, details, {call, null} or {null, meetroom}) with the events
//    mutex held.
// 2. With the events mutex held: instanceGuidChanged (a call's conference) or
//    meetroomGuidChanged (a meetroom's board, or a call of a meetroom) attach the board to a
//    wall; meetroomGuidChanged(null, null) or disableMessageBoard detach it.
// 3. The walls call messageReceived / oldMessageRequestComplete on the XMPP receive thread:
//    they only queue events. The UI thread drains them with processEvent, which keeps the cache
//    (newest first, duplicates looked for among the newest 50, at most 52 kept) and hands every
//    event back to be shown and deleted under the events mutex.
// 4. A wall is ended (deleted, destroyed) only once the events mutex is given back: its
//    callbacks take the mutex while the XMPP stack holds its own lock, so ending it under ours
//    could wait for ever. The walls reach the board through a link that the board cuts under
//    the mutex; a board deleted with a wall still attached detaches it the same way.
// Reaches the hub through: HubEvents, HubSession, ModelFinder, ModelRegistry, Retirement
// (model_hub.h).
#pragma once

#include "client_core/models/model.h"
#include "client_core/zv_control/conference_wall.h"
#include "client_core/zv_control/meetroom_wall.h"
#include "common/zv_random/zv_guid.h"

#include <cstdint>
#include <string>

namespace ClientCore {
namespace Models {

class Call;
class Contact;
class MeetRoom;

class MessageBoardMessage
{
public:
    enum TYPE {
        TYPE_MESSAGE = 0,
        TYPE_TIME_MARKER_TRUE = 1,
        TYPE_TIME_MARKER_FALSE = 2,
        TYPE_RANGE_DELETED = 3,
    };

    // The forms taking a contact need the events mutex and reference the contact.
    MessageBoardMessage(Contact* from, const std::string& id, uint64_t index, int64_t timestamp,
                        bool seen, const std::string& text);
    MessageBoardMessage(const std::string& displayName, const std::string& id, uint64_t index,
                        int64_t timestamp, bool seen, const std::string& text);
    MessageBoardMessage(Contact* from, const ZvGuid& guid, uint64_t index, int64_t timestamp,
                        bool seen, const std::string& text);
    MessageBoardMessage(const std::string& displayName, const ZvGuid& guid, uint64_t index,
                        int64_t timestamp, bool seen, const std::string& text);
    // A range-deleted marker (from may be null).
    MessageBoardMessage(Contact* from, uint64_t index, int64_t timestamp);
    // A time marker.
    MessageBoardMessage(int64_t timestamp, bool flag);
    // Events mutex held when the message names a contact.
    ~MessageBoardMessage();
    MessageBoardMessage(const MessageBoardMessage&) = delete;
    MessageBoardMessage& operator=(const MessageBoardMessage&) = delete;

    int32_t getType() const { return m_type; }
    Contact* getFrom() const { return m_from; }
    const std::string& getDisplayName() const { return m_displayName; }
    const std::string& getText() const { return m_text; }
    int64_t getTimestamp() const { return m_timestamp; }
    bool getSeen() const { return m_seen; }
    const ZvGuid& getGuid() const { return m_guid; }
    uint64_t getIndex() const { return m_index; }
    const std::string& getId() const { return m_id; }

    // The board's cache, newest first, links its messages through these (the board's thread;
    // events mutex held where the board's readers may walk it).
    MessageBoardMessage* older() const { return m_next; }
    MessageBoardMessage* newer() const { return m_previous; }
    // Takes its place between the two (either may be null) and links them to it.
    void linkBetween(MessageBoardMessage* older, MessageBoardMessage* newer);
    // Joins its neighbours to each other and leaves the list.
    void unlinkFromNeighbours();
    void setSeen(bool seen) { m_seen = seen; }

private:
    void init(Contact* from, int32_t type, uint64_t index, int64_t timestamp, bool seen);

    int32_t m_type;
    Contact* m_from;
    std::string m_displayName;
    std::string m_text;
    int64_t m_timestamp;
    bool m_seen;
    ZvGuid m_guid;
    uint64_t m_index;
    std::string m_id;
    MessageBoardMessage* m_next;     // older
    MessageBoardMessage* m_previous; // newer
};

class MessageBoardEvent : public ModelEventBase
{
public:
    enum EVENT_TYPE {
        EVENT_TYPE_NEW_CALL_MESSAGE = 0,
        EVENT_TYPE_NEW_MEETROOM_MESSAGE = 1,
        EVENT_TYPE_MESSAGE_REMOVED = 2,
        EVENT_TYPE_MESSAGE_RANGE_DELETED = 3,
        EVENT_TYPE_LAST_READ_CHANGED = 4,
        EVENT_TYPE_OLD_MESSAGE_REQUEST_COMPLETE = 5,
    };

    // Deleted with the events mutex held; an owned message goes with it.
    ~MessageBoardEvent() override;

    static MessageBoardEvent* createNewCallMessageEvent(ModelHub* user,
                                                        MessageBoardMessage* message);
    static MessageBoardEvent* createNewMeetroomMessageEvent(ModelHub* user,
                                                            MessageBoardMessage* message);
    static MessageBoardEvent* createMessageRemovedEvent(const ZvGuid* guid);
    static MessageBoardEvent* createMessageRangeDeletedEvent(ModelHub* user,
                                                             MessageBoardMessage* marker,
                                                             unsigned long long start,
                                                             unsigned long long end);
    static MessageBoardEvent* createLastReadChangedEvent(long timestamp);
    static MessageBoardEvent* createOldMessageRequestComplete();

    int32_t getType() const { return m_type; }
    Contact* getFrom() const { return m_message ? m_message->getFrom() : nullptr; }
    std::string getDisplayName() const;
    std::string getId() const;
    std::string getMessage() const;
    const MessageBoardMessage* getMessageBoardMessage() const { return m_message; }
    ZvGuid getGuid() const;
    uint64_t getIndex() const { return m_message ? m_message->getIndex() : 0; }
    int64_t getTimestamp() const;
    bool getSeen() const { return m_message && m_message->getSeen(); }
    unsigned long long getStartIndex() const { return m_startIndex; }
    unsigned long long getEndIndex() const { return m_endIndex; }
    // Events mutex held: the board takes the event's message into its cache; the event no
    // longer deletes it.
    MessageBoardMessage* handOverMessage()
    {
        m_ownsMessage = false;
        return m_message;
    }

private:
    MessageBoardEvent(int32_t type, ModelHub* user, MessageBoardMessage* message, bool owns);

    int32_t m_type;
    bool m_ownsMessage;
    MessageBoardMessage* m_message;
    ModelHub* m_user;
    ZvGuid m_guid;
    int64_t m_timestamp;
    unsigned long long m_startIndex;
    unsigned long long m_endIndex;
};

// Called once per cached message.
class MessageBoardEnumerator
{
public:
    virtual ~MessageBoardEnumerator() = default;
    virtual void message(const MessageBoardMessage* message) = 0;
};

class MessageBoard : public Model,
                     private ZvControl::ConferenceWallEventHandler,
                     private ZvControl::MeetroomWallEventHandler
{
public:
    struct CreateAttributes
    {
        Call* call;         // the call it belongs to, or null
        MeetRoom* meetroom; // the meetroom it belongs to, or null
    };

    // Duplicates are looked for among this many of the newest messages.
    static const unsigned DUPLICATE_WINDOW = 50;
    // The cache holds at most this many messages after an insertion.
    static const unsigned CACHE_LIMIT = 52;

    // Events mutex held.
    MessageBoard(ModelHub* user, const CreateAttributes* attributes);
    // Events mutex held; both walls must be gone.
    ~MessageBoard() override;
    void writeDebug(TextWriter* writer) const override;
    const std::string& getModelName() const override;

    // Wall management: events mutex held (the owners call these).
    void instanceGuidChanged(const ZvGuid* guid, const char* serverAddress);
    void meetroomGuidChanged(const ZvGuid* guid, const char* serverAddress);
    // Without the events mutex, after either of the two above: makes the wall they asked for.
    void openPendingWall();
    void disableMessageBoard();
    void meetroomWallServerAddressChanged(const char* serverAddress);
    void suspend(bool suspended);
    void lastSeenTimestampChanged(long timestamp);
    // The meetroom is going: the board forgets it (events mutex held).
    void detachMeetRoom() { m_meetroom = nullptr; }
    void detachCall() { m_call = nullptr; }
    // UI thread, events mutex not held: marks what was posted up to the time as seen without
    // publishing it (the hub's first read-state write, the server's echo).
    void markSeenUpTo(long timestamp);

    // User operations (UI thread).
    bool sendMessage(const char* text);
    bool requestOlderMessages(const ZvGuid* from, unsigned count);
    bool requestOlderMessages(unsigned count);
    bool deleteMessage(const ZvGuid* guid);
    bool deleteAllMessages();
    bool isActive() const { return m_conferenceWall || m_meetroomWall; }
    bool canSend() const;
    bool canDeleteMyMessage() const { return false; }
    bool canDeleteAllMessages() const;
    bool isCall() const { return m_call != nullptr; }
    bool isMeetRoom() const { return m_meetroom != nullptr; }
    MeetRoom* getMeetRoom() const { return m_meetroom; }
    Call* getCall() const { return m_call; }

    // Reading the cache (UI thread). A null enumerator only counts.
    unsigned enumerateMessagesNewestToOldest(MessageBoardEnumerator* enumerator) const;
    unsigned enumerateMessagesOldestToNewest(MessageBoardEnumerator* enumerator) const;
    // The newest message that is not a range-deleted marker.
    bool enumerateNewestMessage(MessageBoardEnumerator* enumerator) const;
    bool haveSeenAllMessages() const;
    void setSeenAllMessages();
    void setLastSeenTimestamp(long timestamp);
    long getLastSeenTimestamp() const { return static_cast<long>(m_lastSeen); }
    void clearStoredMessages();

    // UI thread: the next event to show, or null; the caller deletes it under the events mutex.
    MessageBoardEvent* processEvent();

    // The wall callbacks (XMPP receive thread); public for the walls' sake only.
    void messageReceived(const ZvGuid* participant, const std::string& id, long timestamp,
                         const std::string& text) override;
    void messageReceived(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                         const std::string& text) override;
    void oldMessageRequestComplete() override;

private:
    class MessageBoardWallLink;
    // The callbacks' work, events mutex held.
    void conferenceMessageLocked(const ZvGuid* participant, const std::string& id, long timestamp,
                                 const std::string& text);
    void meetroomMessageLocked(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                               const std::string& text);
    // Cuts the walls off and hands them to the hub to end without the mutex.
    void destroyWalls(bool unsubscribe);
    bool sameWall(const ZvGuid* guid, const char* serverAddress) const;
    void storeWall(const ZvGuid* guid, const char* serverAddress);
    void markSeen();
    // Drain steps; each returns whether the event goes to the UI.
    bool insertNewMessage(MessageBoardEvent* event);
    void applyRangeDeleted(MessageBoardEvent* event);
    void dropMessageWithGuid(const ZvGuid& guid);
    void unlink(MessageBoardMessage* message);
    void linkBefore(MessageBoardMessage* message, MessageBoardMessage* before);
    Contact* senderContact(const ZvMeetroomMessages::MeetroomMessageHeader* header);
    void push(MessageBoardEvent* event, unsigned line);

    MessageBoardMessage* m_newest;
    MessageBoardMessage* m_oldest;
    unsigned m_cached;
    int64_t m_lastSeen;
    bool m_suspended;
    ZvControl::ConferenceWallInterface* m_conferenceWall;
    ZvControl::MeetroomWallInterface* m_meetroomWall;
    MessageBoardWallLink* m_link; // the handler of the current walls, or null
    enum PENDING_WALL { PENDING_WALL_NONE, PENDING_WALL_CONFERENCE, PENDING_WALL_MEETROOM };
    PENDING_WALL m_pendingWall = PENDING_WALL_NONE;
    ZvGuid m_wallGuid;
    char m_wallServerAddress[256];
    Call* m_call;
    MeetRoom* m_meetroom;
    int64_t m_creationTime;
};

// The desktop layer's factory.
MessageBoard* createMessageBoard(ModelHub* user, const ReferenceDetails& details,
                                 const MessageBoard::CreateAttributes* attributes);

} // namespace Models
} // namespace ClientCore
