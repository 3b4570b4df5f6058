#include "client_core/models/message_board.h"

#include "client_core/models/activity_list.h"
#include "client_core/models/call.h"
#include "client_core/models/contact.h"
#include "client_core/models/events_lock.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/model_hub.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/xmpp_client.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace ClientCore {
namespace Models {

namespace {

// Bytewise equality of two GUIDs.
bool sameGuid(const ZvGuid& a, const ZvGuid& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

} // namespace

namespace {
// A wall's end, run by the hub once the events mutex is free.
class EndedConferenceWall : public Retirement::Retired
{
public:
    explicit EndedConferenceWall(ZvControl::ConferenceWallInterface* wall) : m_wall(wall) {}
    ~EndedConferenceWall() override { delete m_wall; }

private:
    ZvControl::ConferenceWallInterface* m_wall;
};

class EndedMeetroomWall : public Retirement::Retired
{
public:
    EndedMeetroomWall(ZvControl::MeetroomWallInterface* wall, bool unsubscribe)
        : m_wall(wall), m_unsubscribe(unsubscribe)
    {
    }
    ~EndedMeetroomWall() override
    {
        if (m_unsubscribe)
            m_wall->destroy();
        else
            m_wall->destroyWithoutUnsubscribe();
    }

private:
    ZvControl::MeetroomWallInterface* m_wall;
    bool m_unsubscribe;
};
} // namespace

// What the walls call. A meetroom wall may still deliver a callback that began before it was
// destroyed, so a link lives as long as the hub; the board cuts itself off under the mutex.
class MessageBoard::MessageBoardWallLink : public Retirement::Retired,
                                           public ZvControl::ConferenceWallEventHandler,
                                           public ZvControl::MeetroomWallEventHandler
{
public:
    MessageBoardWallLink(MessageBoard* board, ZvMutex* mutex) : m_board(board), m_mutex(mutex) {}

    void messageReceived(const ZvGuid* participant, const std::string& id, long timestamp,
                         const std::string& text) override
    {
        EventsLock lock(m_mutex);
        if (m_board)
            m_board->conferenceMessageLocked(participant, id, timestamp, text);
    }
    void messageReceived(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                         const std::string& text) override
    {
        EventsLock lock(m_mutex);
        if (m_board)
            m_board->meetroomMessageLocked(header, text);
    }
    void oldMessageRequestComplete() override
    {
        EventsLock lock(m_mutex);
        if (m_board)
            m_board->push(MessageBoardEvent::createOldMessageRequestComplete(), __LINE__);
    }

    MessageBoard* m_board; // events mutex
    ZvMutex* m_mutex;
};

// Messages.

void MessageBoardMessage::init(Contact* from, int32_t type, uint64_t index, int64_t timestamp,
                               bool seen)
{
    m_type = type;
    m_from = from;
    m_timestamp = timestamp;
    m_seen = seen;
    zv_guid_clear(&m_guid);
    m_index = index;
    m_next = m_previous = nullptr;
    if (m_from) {
        ZV_ASSERT(zv_mutex_get_status(from->getModelHub()->eventsMutex()) !=
                  ZvMutexStatus_DefinitelyNotLocked);
        m_from->signalReference(this, __FILE__, __LINE__);
    }
}

MessageBoardMessage::MessageBoardMessage(Contact* from, const std::string& id, uint64_t index,
                                         int64_t timestamp, bool seen, const std::string& text)
    : m_text(text), m_id(id)
{
    init(from, TYPE_MESSAGE, index, timestamp, seen);
}

MessageBoardMessage::MessageBoardMessage(const std::string& displayName, const std::string& id,
                                         uint64_t index, int64_t timestamp, bool seen,
                                         const std::string& text)
    : m_displayName(displayName), m_text(text), m_id(id)
{
    init(nullptr, TYPE_MESSAGE, index, timestamp, seen);
}

MessageBoardMessage::MessageBoardMessage(Contact* from, const ZvGuid& guid, uint64_t index,
                                         int64_t timestamp, bool seen, const std::string& text)
    : m_text(text)
{
    init(from, TYPE_MESSAGE, index, timestamp, seen);
    m_guid = guid;
}

MessageBoardMessage::MessageBoardMessage(const std::string& displayName, const ZvGuid& guid,
                                         uint64_t index, int64_t timestamp, bool seen,
                                         const std::string& text)
    : m_displayName(displayName), m_text(text)
{
    init(nullptr, TYPE_MESSAGE, index, timestamp, seen);
    m_guid = guid;
}

MessageBoardMessage::MessageBoardMessage(Contact* from, uint64_t index, int64_t timestamp)
{
    init(from, TYPE_RANGE_DELETED, index, timestamp, true);
}

MessageBoardMessage::MessageBoardMessage(int64_t timestamp, bool flag)
{
    init(nullptr, flag ? TYPE_TIME_MARKER_TRUE : TYPE_TIME_MARKER_FALSE, 0, timestamp, false);
}

MessageBoardMessage::~MessageBoardMessage()
{
    if (m_from)
        m_from->signalRelease(this, __FILE__, __LINE__);
}

// Events.

MessageBoardEvent::MessageBoardEvent(int32_t type, ModelHub* user, MessageBoardMessage* message,
                                     bool owns)
    : m_type(type), m_ownsMessage(owns), m_message(message), m_user(user), m_timestamp(0),
      m_startIndex(0), m_endIndex(0)
{
    zv_guid_clear(&m_guid);
}

MessageBoardEvent::~MessageBoardEvent()
{
    if (m_ownsMessage)
        delete m_message;
}

MessageBoardEvent* MessageBoardEvent::createNewCallMessageEvent(ModelHub* user,
                                                                MessageBoardMessage* message)
{
    return new MessageBoardEvent(EVENT_TYPE_NEW_CALL_MESSAGE, user, message, true);
}

MessageBoardEvent* MessageBoardEvent::createNewMeetroomMessageEvent(ModelHub* user,
                                                                    MessageBoardMessage* message)
{
    return new MessageBoardEvent(EVENT_TYPE_NEW_MEETROOM_MESSAGE, user, message, true);
}

MessageBoardEvent* MessageBoardEvent::createMessageRemovedEvent(const ZvGuid* guid)
{
    auto* event = new MessageBoardEvent(EVENT_TYPE_MESSAGE_REMOVED, nullptr, nullptr, false);
    event->m_guid = *guid;
    return event;
}

MessageBoardEvent* MessageBoardEvent::createMessageRangeDeletedEvent(ModelHub* user,
                                                                     MessageBoardMessage* marker,
                                                                     unsigned long long start,
                                                                     unsigned long long end)
{
    auto* event = new MessageBoardEvent(EVENT_TYPE_MESSAGE_RANGE_DELETED, user, marker, true);
    event->m_startIndex = start;
    event->m_endIndex = end;
    return event;
}

MessageBoardEvent* MessageBoardEvent::createLastReadChangedEvent(long timestamp)
{
    auto* event = new MessageBoardEvent(EVENT_TYPE_LAST_READ_CHANGED, nullptr, nullptr, false);
    event->m_timestamp = timestamp;
    return event;
}

MessageBoardEvent* MessageBoardEvent::createOldMessageRequestComplete()
{
    return new MessageBoardEvent(EVENT_TYPE_OLD_MESSAGE_REQUEST_COMPLETE, nullptr, nullptr, false);
}

std::string MessageBoardEvent::getDisplayName() const
{
    return m_message ? m_message->getDisplayName() : std::string();
}

std::string MessageBoardEvent::getId() const
{
    return m_message ? m_message->getId() : std::string();
}

std::string MessageBoardEvent::getMessage() const
{
    return m_message ? m_message->getText() : std::string();
}

ZvGuid MessageBoardEvent::getGuid() const
{
    if (m_type == EVENT_TYPE_MESSAGE_REMOVED || !m_message)
        return m_guid;
    return m_message->getGuid();
}

int64_t MessageBoardEvent::getTimestamp() const
{
    if (m_type == EVENT_TYPE_LAST_READ_CHANGED || !m_message)
        return m_timestamp;
    return m_message->getTimestamp();
}

// The board.

MessageBoard::MessageBoard(ModelHub* user, const CreateAttributes* attributes)
    : Model(user, false), m_newest(nullptr), m_oldest(nullptr), m_cached(0), m_lastSeen(0),
      m_suspended(user->lowTrafficInForceHeld()), m_conferenceWall(nullptr),
      m_meetroomWall(nullptr), m_link(nullptr), m_call(attributes ? attributes->call : nullptr),
      m_meetroom(attributes ? attributes->meetroom : nullptr),
      m_creationTime(static_cast<int64_t>(std::time(nullptr)))
{
    zv_guid_clear(&m_wallGuid);
    m_wallServerAddress[0] = 0;
}

MessageBoard::~MessageBoard()
{
    // An owner going away with a wall still attached (a sign-out in the middle of a conference)
    // must not leave the wall calling a deleted board.
    destroyWalls(false);
    while (m_newest) {
        MessageBoardMessage* message = m_newest;
        m_newest = message->older();
        delete message;
    }
}

const std::string& MessageBoard::getModelName() const
{
    static const std::string name("MessageBoard");
    return name;
}

void MessageBoard::writeDebug(TextWriter* writer) const
{
    Model::writeDebug(writer);
    writer->printf("  Call %p\n", static_cast<const void*>(m_call));
    writer->printf("  Call wall object %p\n", static_cast<const void*>(m_conferenceWall));
    writer->printf("  Meetroom %p\n", static_cast<const void*>(m_meetroom));
    writer->printf("  Meetroom wall object %p\n", static_cast<const void*>(m_meetroomWall));
    writer->printf("  Last seen timestamp: %L64d\n", m_lastSeen);
    unsigned unseen = 0;
    for (const MessageBoardMessage* message = m_newest; message; message = message->older())
        unseen += message->getSeen() ? 0 : 1;
    writer->printf("  %u messages cached of which %u unseen\n", m_cached, unseen);
}

void MessageBoard::push(MessageBoardEvent* event, unsigned line)
{
    pushEventImpl(event, __FILE__, line);
}

// Wall management.

void MessageBoard::destroyWalls(bool unsubscribe)
{
    ModelHub* user = getModelHub();
    if (m_link) {
        m_link->m_board = nullptr;
        user->keepUntilDestroyed(m_link);
        m_link = nullptr;
    }
    if (m_meetroomWall) {
        user->retire(new EndedMeetroomWall(m_meetroomWall, unsubscribe));
        m_meetroomWall = nullptr;
    }
    if (m_conferenceWall) {
        user->retire(new EndedConferenceWall(m_conferenceWall));
        m_conferenceWall = nullptr;
    }
}

bool MessageBoard::sameWall(const ZvGuid* guid, const char* serverAddress) const
{
    ZvGuid wanted;
    zv_guid_clear(&wanted);
    if (guid)
        wanted = *guid;
    return sameGuid(wanted, m_wallGuid) &&
           std::strcmp(serverAddress ? serverAddress : "", m_wallServerAddress) == 0;
}

void MessageBoard::storeWall(const ZvGuid* guid, const char* serverAddress)
{
    destroyWalls(true);
    zv_guid_clear(&m_wallGuid);
    if (guid)
        m_wallGuid = *guid;
    zv_string_copy(m_wallServerAddress, sizeof(m_wallServerAddress),
                   serverAddress ? serverAddress : "");
}

void MessageBoard::instanceGuidChanged(const ZvGuid* guid, const char* serverAddress)
{
    iMustHaveEventsMutexLocked();
    if (sameWall(guid, serverAddress))
        return;
    storeWall(guid, serverAddress);
    if (isDestroyed() || zv_guid_null(&m_wallGuid))
        return;
    m_link = new MessageBoardWallLink(this, getModelHub()->eventsMutex());
    m_pendingWall = PENDING_WALL_CONFERENCE;
}

void MessageBoard::meetroomGuidChanged(const ZvGuid* guid, const char* serverAddress)
{
    iMustHaveEventsMutexLocked();
    if (sameWall(guid, serverAddress))
        return;
    storeWall(guid, serverAddress);
    if (isDestroyed() || zv_guid_null(&m_wallGuid))
        return;
    m_link = new MessageBoardWallLink(this, getModelHub()->eventsMutex());
    m_pendingWall = PENDING_WALL_MEETROOM;
}

void MessageBoard::openPendingWall()
{
    iMustNotHaveEventsMutexLocked();
    ModelHub* user = getModelHub();
    PENDING_WALL kind;
    MessageBoardWallLink* link;
    ZvGuid guid;
    std::string server;
    std::string requests;
    bool meetroomless;
    bool suspended;
    {
        EventsLock lock(user->eventsMutex());
        kind = m_pendingWall;
        m_pendingWall = PENDING_WALL_NONE;
        if (kind == PENDING_WALL_NONE || m_link == nullptr)
            return;
        link = m_link;
        guid = m_wallGuid;
        server = m_wallServerAddress;
        if (kind == PENDING_WALL_MEETROOM)
            requests = user->meetroomRequestServer();
        meetroomless = m_meetroom == nullptr;
        suspended = m_suspended;
    }
    // Subscribing takes the XMPP stack's locks, which its receive thread holds while it takes the
    // events mutex: the wall is made without it.
    ZvControl::ConferenceWallInterface* conference = nullptr;
    ZvControl::MeetroomWallInterface* meetroom = nullptr;
    if (kind == PENDING_WALL_CONFERENCE)
        conference = ZvControl::createConferenceWall(link, &guid, user->getXmppClient(),
                                                     server.c_str(), suspended);
    else
        meetroom =
            ZvControl::createMeetroomWall(link, &guid, user->getXmppClient(), requests.c_str(),
                                          server.c_str(), meetroomless, suspended);
    // The client state takes its own lock, which its receive path holds while it takes ours.
    const long seen = user->clientState() ? user->clientState()->getMessageBoardHistory(&guid) : 0;
    {
        EventsLock lock(user->eventsMutex());
        if (m_link == link && !isDestroyed()) {
            m_conferenceWall = conference;
            m_meetroomWall = meetroom;
            if (user->clientState())
                m_lastSeen = seen;
        } else if (conference) {
            // The board moved on meanwhile.
            user->retire(new EndedConferenceWall(conference));
        } else if (meetroom) {
            user->retire(new EndedMeetroomWall(meetroom, true));
        }
    }
    user->flushRetired();
}

void MessageBoard::disableMessageBoard()
{
    iMustHaveEventsMutexLocked();
    destroyWalls(false);
    zv_guid_clear(&m_wallGuid);
    m_wallServerAddress[0] = 0;
}

void MessageBoard::meetroomWallServerAddressChanged(const char* serverAddress)
{
    if (m_meetroomWall)
        m_meetroomWall->updateMeetroomWallServerAddress(serverAddress);
}

void MessageBoard::suspend(bool suspended)
{
    m_suspended = suspended;
    if (m_conferenceWall)
        m_conferenceWall->suspend(suspended);
    if (m_meetroomWall)
        m_meetroomWall->suspend(suspended);
}

void MessageBoard::lastSeenTimestampChanged(long timestamp)
{
    iMustHaveEventsMutexLocked();
    push(MessageBoardEvent::createLastReadChangedEvent(timestamp), __LINE__);
}

// Wall callbacks.

void MessageBoard::messageReceived(const ZvGuid* participant, const std::string& id, long timestamp,
                                   const std::string& text)
{
    EventsLock lock(getModelHub()->eventsMutex());
    conferenceMessageLocked(participant, id, timestamp, text);
}

void MessageBoard::conferenceMessageLocked(const ZvGuid* participant, const std::string& id,
                                           long timestamp, const std::string& text)
{
    ModelHub* user = getModelHub();
    Contact* from = m_call ? m_call->findParticipantContact(participant) : nullptr;
    auto* message = new MessageBoardMessage(from, id, 0, timestamp, m_lastSeen >= timestamp, text);
    push(MessageBoardEvent::createNewCallMessageEvent(user, message), __LINE__);
}

Contact* MessageBoard::senderContact(const ZvMeetroomMessages::MeetroomMessageHeader* header)
{
    const CONTACT_METHOD_TYPE type =
        header->m_senderType == ZvMeetroomMessages::MEETROOM_MESSAGE_SENDER_TYPE_LYNC
            ? CONTACT_METHOD_TYPE_SIP
            : CONTACT_METHOD_TYPE_XMPP;
    if (!header->m_from[0])
        return nullptr;
    return getModelHub()->findOrCreateContact({this, __FILE__, __LINE__}, type, header->m_from, 0,
                                              CONTACT_METHOD_SOURCE_PARTICIPANT, nullptr,
                                              header->m_displayName);
}

void MessageBoard::messageReceived(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                                   const std::string& text)
{
    EventsLock lock(getModelHub()->eventsMutex());
    meetroomMessageLocked(header, text);
}

void MessageBoard::meetroomMessageLocked(const ZvMeetroomMessages::MeetroomMessageHeader* header,
                                         const std::string& text)
{
    using namespace ZvMeetroomMessages;
    if (!m_meetroom && header->m_timestamp < m_creationTime)
        return; // a call's board shows only what was posted while it exists
    ModelHub* user = getModelHub();
    const bool api = header->m_senderType == MEETROOM_MESSAGE_SENDER_TYPE_API;
    // A sender shown by name: the display name, else the address.
    const std::string senderText =
        header->m_displayName[0] ? header->m_displayName : header->m_from;
    const bool seen = m_lastSeen >= header->m_timestamp;
    switch (header->m_type) {
    case MEETROOM_MESSAGE_TYPE_DELETE_RANGE: {
        Contact* from = api ? nullptr : senderContact(header);
        auto* marker = new MessageBoardMessage(from, header->m_index, header->m_timestamp);
        if (from)
            from->signalRelease(this, __FILE__, __LINE__);
        push(MessageBoardEvent::createMessageRangeDeletedEvent(user, marker, header->m_rangeStart,
                                                               header->m_rangeEnd),
             __LINE__);
        return;
    }
    case MEETROOM_MESSAGE_TYPE_DELETED:
        push(MessageBoardEvent::createMessageRemovedEvent(&header->m_id), __LINE__);
        return;
    case MEETROOM_MESSAGE_TYPE_NORMAL:
        break;
    default:
        return; // edited and unknown kinds are not shown
    }
    if (!m_meetroom && !m_call)
        return;
    MessageBoardMessage* message;
    int32_t eventType = MessageBoardEvent::EVENT_TYPE_NEW_MEETROOM_MESSAGE;
    Contact* from = api ? nullptr : senderContact(header);
    if (!from) {
        if (!api)
            std::printf("Message board: no contact for sender \"%s\"\n", header->m_from);
        message = new MessageBoardMessage(senderText, header->m_id, header->m_index,
                                          header->m_timestamp, seen, text);
    } else if (m_meetroom) {
        message = new MessageBoardMessage(from, header->m_id, header->m_index, header->m_timestamp,
                                          seen, text);
    } else {
        char id[64];
        zv_guid_to_string(id, &header->m_id);
        message = new MessageBoardMessage(from, std::string(id), header->m_index,
                                          header->m_timestamp, seen, text);
        eventType = MessageBoardEvent::EVENT_TYPE_NEW_CALL_MESSAGE;
    }
    if (from)
        from->signalRelease(this, __FILE__, __LINE__);
    push(eventType == MessageBoardEvent::EVENT_TYPE_NEW_CALL_MESSAGE
             ? MessageBoardEvent::createNewCallMessageEvent(user, message)
             : MessageBoardEvent::createNewMeetroomMessageEvent(user, message),
         __LINE__);
}

void MessageBoard::oldMessageRequestComplete()
{
    EventsLock lock(getModelHub()->eventsMutex());
    push(MessageBoardEvent::createOldMessageRequestComplete(), __LINE__);
}

// User operations.

bool MessageBoard::sendMessage(const char* text)
{
    if (m_conferenceWall) {
        ZvGuid active;
        bool found = false;
        if (m_call) {
            EventsLock lock(getModelHub()->eventsMutex());
            found = m_call->findActiveGuid(&active, false);
        }
        return found && m_conferenceWall->sendMessage(&active, text);
    }
    if (m_meetroomWall)
        return m_meetroomWall->sendMessage(text);
    return false;
}

bool MessageBoard::requestOlderMessages(const ZvGuid* from, unsigned count)
{
    if (!m_meetroom || !m_meetroomWall)
        return false;
    return m_meetroomWall->getMoreMessages(from, count);
}

bool MessageBoard::requestOlderMessages(unsigned count)
{
    return requestOlderMessages(m_oldest ? &m_oldest->getGuid() : nullptr, count);
}

bool MessageBoard::deleteMessage(const ZvGuid* guid)
{
    if (!m_meetroom || !m_meetroomWall)
        return false;
    return m_meetroomWall->deleteMessage(guid);
}

bool MessageBoard::deleteAllMessages()
{
    if (!m_meetroom || !m_meetroomWall)
        return false;
    return m_meetroomWall->deleteAllMessages();
}

// Reading.

unsigned MessageBoard::enumerateMessagesNewestToOldest(MessageBoardEnumerator* enumerator) const
{
    unsigned count = 0;
    for (const MessageBoardMessage* message = m_newest; message; message = message->older()) {
        if (enumerator)
            enumerator->message(message);
        ++count;
    }
    return count;
}

unsigned MessageBoard::enumerateMessagesOldestToNewest(MessageBoardEnumerator* enumerator) const
{
    unsigned count = 0;
    for (const MessageBoardMessage* message = m_oldest; message; message = message->newer()) {
        if (enumerator)
            enumerator->message(message);
        ++count;
    }
    return count;
}

bool MessageBoard::enumerateNewestMessage(MessageBoardEnumerator* enumerator) const
{
    for (const MessageBoardMessage* message = m_newest; message; message = message->older()) {
        if (message->getType() == MessageBoardMessage::TYPE_RANGE_DELETED)
            continue;
        if (enumerator)
            enumerator->message(message);
        return true;
    }
    return false;
}

bool MessageBoard::haveSeenAllMessages() const
{
    return !m_newest || m_newest->getSeen();
}

void MessageBoard::setSeenAllMessages()
{
    if (m_newest)
        setLastSeenTimestamp(static_cast<long>(m_newest->getTimestamp()));
}

void MessageBoard::markSeen()
{
    for (MessageBoardMessage* message = m_newest; message; message = message->older())
        message->setSeen(message->getTimestamp() <= m_lastSeen);
}

void MessageBoard::markSeenUpTo(long timestamp)
{
    {
        // The wall callbacks read it on the receive thread.
        EventsLock lock(getModelHub()->eventsMutex());
        m_lastSeen = timestamp;
    }
    markSeen();
}

void MessageBoard::setLastSeenTimestamp(long timestamp)
{
    if (timestamp == m_lastSeen)
        return;
    ModelHub* user = getModelHub();
    {
        // The wall callbacks read it on the receive thread.
        EventsLock lock(user->eventsMutex());
        m_lastSeen = timestamp;
    }
    markSeen();
    if (!user->runningAsGuest() && (!m_meetroomWall || m_meetroom)) {
        // The echo from the server comes back through lastSeenTimestampChanged.
        user->writeMessageBoardReadState();
        return;
    }
    EventsLock lock(user->eventsMutex());
    push(MessageBoardEvent::createLastReadChangedEvent(timestamp), __LINE__);
}

void MessageBoard::clearStoredMessages()
{
    EventsLock lock(getModelHub()->eventsMutex());
    while (m_newest) {
        MessageBoardMessage* message = m_newest;
        unlink(message);
        delete message;
    }
}

// The cache.

void MessageBoardMessage::linkBetween(MessageBoardMessage* older, MessageBoardMessage* newer)
{
    m_next = older;
    m_previous = newer;
    if (newer)
        newer->m_next = this;
    if (older)
        older->m_previous = this;
}

void MessageBoardMessage::unlinkFromNeighbours()
{
    if (m_previous)
        m_previous->m_next = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_next = m_previous = nullptr;
}

void MessageBoard::unlink(MessageBoardMessage* message)
{
    if (!message->newer())
        m_newest = message->older();
    if (!message->older())
        m_oldest = message->newer();
    message->unlinkFromNeighbours();
    --m_cached;
}

void MessageBoard::linkBefore(MessageBoardMessage* message, MessageBoardMessage* before)
{
    // Before a message means newer than it; no message means the oldest place.
    MessageBoardMessage* newer = before ? before->newer() : m_oldest;
    message->linkBetween(before, newer);
    if (!newer)
        m_newest = message;
    if (!before)
        m_oldest = message;
    ++m_cached;
}

void MessageBoard::applyRangeDeleted(MessageBoardEvent* event)
{
    EventsLock lock(getModelHub()->eventsMutex());
    const unsigned long long start = event->getStartIndex();
    const unsigned long long end = event->getEndIndex();
    // An empty or inverted range deletes nothing; the marker still goes in.
    const bool deleting = end > start;
    MessageBoardMessage* at = m_oldest;
    while (at && at->getIndex() < end) {
        MessageBoardMessage* newer = at->newer();
        if (deleting && at->getIndex() >= start) {
            unlink(at);
            delete at;
        }
        at = newer;
    }
    if (at)
        linkBefore(event->handOverMessage(), at->older() ? at->older() : nullptr);
    else
        linkBefore(event->handOverMessage(), m_newest);
}

void MessageBoard::dropMessageWithGuid(const ZvGuid& guid)
{
    EventsLock lock(getModelHub()->eventsMutex());
    for (MessageBoardMessage* message = m_newest; message; message = message->older())
        if (message->getType() == MessageBoardMessage::TYPE_MESSAGE &&
            sameGuid(message->getGuid(), guid)) {
            unlink(message);
            delete message;
            return;
        }
}

MessageBoardEvent* MessageBoard::processEvent()
{
    ModelHub* user = getModelHub();
    for (;;) {
        MessageBoardEvent* event;
        {
            EventsLock lock(user->eventsMutex());
            event = popEvent<MessageBoardEvent>();
        }
        if (!event)
            return nullptr;
        switch (event->getType()) {
        case MessageBoardEvent::EVENT_TYPE_NEW_CALL_MESSAGE:
        case MessageBoardEvent::EVENT_TYPE_NEW_MEETROOM_MESSAGE:
            if (insertNewMessage(event))
                return event;
            {
                EventsLock lock(user->eventsMutex());
                delete event; // a duplicate, with its message
            }
            continue;
        case MessageBoardEvent::EVENT_TYPE_MESSAGE_RANGE_DELETED:
            applyRangeDeleted(event);
            return event;
        case MessageBoardEvent::EVENT_TYPE_LAST_READ_CHANGED:
            markSeenUpTo(static_cast<long>(event->getTimestamp()));
            return event;
        case MessageBoardEvent::EVENT_TYPE_MESSAGE_REMOVED:
            // The cache follows the UI, which drops the message.
            dropMessageWithGuid(event->getGuid());
            return event;
        default:
            return event;
        }
    }
}

// What the board's owner allows: a meetroom's permissions decide for a meetroom's board, the
// conference's enabled board for a call's.
bool MessageBoard::canSend() const
{
    if (m_meetroom)
        return m_meetroom->getPermissions().m_postMessages;
    if (m_call)
        return m_call->messageBoardEnabled();
    return false;
}

bool MessageBoard::canDeleteAllMessages() const
{
    return m_meetroom && m_meetroom->getPermissions().m_deleteAllMessages;
}

// A new message in the board's cache: a duplicate of a recent one is dropped, the oldest go at the
// cache's limit, and the hub's activity list hears of the message.
bool MessageBoard::insertNewMessage(MessageBoardEvent* event)
{
    const MessageBoardMessage* fresh = event->getMessageBoardMessage();
    const bool byId = event->getType() == MessageBoardEvent::EVENT_TYPE_NEW_CALL_MESSAGE;
    unsigned position = 0;
    for (const MessageBoardMessage* cached = m_newest; cached && position < DUPLICATE_WINDOW;
         cached = cached->older(), ++position) {
        if (cached->getType() != MessageBoardMessage::TYPE_MESSAGE)
            continue;
        if (byId ? cached->getId() == fresh->getId()
                 : sameGuid(cached->getGuid(), fresh->getGuid()))
            return false;
    }
    ModelHub* user = getModelHub();
    EventsLock lock(user->eventsMutex()); // for the deletion and the activity list below
    if (m_cached >= CACHE_LIMIT) {
        // The 52nd is the oldest unless range markers made the cache longer.
        MessageBoardMessage* last = m_oldest;
        if (m_cached > CACHE_LIMIT) {
            last = m_newest;
            for (unsigned i = 1; i < CACHE_LIMIT; ++i)
                last = last->older();
        }
        if (last->getTimestamp() >= fresh->getTimestamp())
            return true; // older than what the cache keeps: shown, not cached
        while (m_cached >= CACHE_LIMIT) {
            MessageBoardMessage* oldest = m_oldest;
            unlink(oldest);
            delete oldest;
        }
    }
    MessageBoardMessage* before = m_newest;
    for (; before; before = before->older()) {
        const bool notOlder = before->getIndex() == 0
                                  ? before->getTimestamp() <= fresh->getTimestamp()
                                  : before->getIndex() <= fresh->getIndex();
        if (notOlder)
            break;
    }
    linkBefore(event->handOverMessage(), before);
    ActivityList* activity = user->getActivityList();
    if (activity) {
        if (!byId && m_meetroom && m_meetroom->isOnList())
            activity->meetroomMessage(m_meetroom);
        else if (byId && m_call)
            activity->callMessage(m_call);
    }
    return true;
}

} // namespace Models
} // namespace ClientCore
