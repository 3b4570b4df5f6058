#include "client_core/zv_control/meetroom_wall.h"

#include "client_core/zv_control/list_support.h"

#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/escaped_pieces.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/xmpp/xmpp_common_interface.h"

#include <cassert>
#include <cstring>
#include <map>
#include <mutex>

namespace ClientCore {
namespace ZvControl {

using namespace ZvMeetroomMessages;

namespace {

// The page sessions waiting for their page, and the walls' page state. The lock is a leaf: no
// handler is called and nothing is sent while it is held, so the models may call the wall
// with their own lock held while a page is being delivered.
struct PageSessions
{
    ZvMutex* m_mutex = nullptr;
    std::map<ZvGuid, MeetroomWall*, GuidLess> m_waiting;
};

PageSessions& pageSessions()
{
    static PageSessions sessions;
    static std::once_flag once;
    std::call_once(once, [] {
        sessions.m_mutex = zv_mutex_create("oldMessageRequestMutex", __FILE__, __LINE__);
    });
    return sessions;
}

class PageLock
{
public:
    PageLock() : m_mutex(pageSessions().m_mutex) { zv_mutex_lock(m_mutex, __FILE__, __LINE__); }
    ~PageLock() { zv_mutex_unlock(m_mutex, __FILE__, __LINE__); }
    PageLock(const PageLock&) = delete;
    PageLock& operator=(const PageLock&) = delete;

private:
    ZvMutex* m_mutex;
};

} // namespace

// The receiver.

MeetroomWallReceiver::MeetroomWallReceiver(MeetroomWall* wall, const ZvGuid* meetroom,
                                           ::Xmpp::CommonInterface* client,
                                           const char* pubsubServer, bool noHistory)
    : ZvMeetroomMessages::MeetroomWallReceiver(meetroom, client, pubsubServer, noHistory),
      m_wall(wall), m_header()
{
}

void MeetroomWallReceiver::messageStarted(const MeetroomMessageHeader* header)
{
    m_header = *header;
    m_body.clear();
}

void MeetroomWallReceiver::messageData(const char* text, unsigned long length)
{
    m_body.append(text, length);
}

void MeetroomWallReceiver::messageEnd()
{
    m_wall->messageReceived(&m_header, m_body);
    m_body.clear();
}

// The wall.

MeetroomWall::MeetroomWall(MeetroomWallEventHandler* handler, const ZvGuid* meetroom,
                           ::Xmpp::CommonInterface* client, const char* server,
                           const char* pubsubServer, bool noHistory)
    : m_handler(handler), m_meetroom(*meetroom), m_client(client),
      m_receiver(new MeetroomWallReceiver(this, meetroom, client, pubsubServer, noHistory)),
      m_destroyPending(false), m_requestOutstanding(false), m_pageState(PAGE_STATE_IDLE),
      m_sessionId(), m_firstMessage()
{
    zv_string_copy(m_serverAddress, sizeof(m_serverAddress), server ? server : "");
}

MeetroomWall::~MeetroomWall()
{
    delete m_receiver;
}

void MeetroomWall::end(bool unsubscribe)
{
    // First the board: once its registration is gone no live message reaches this wall.
    if (unsubscribe)
        m_receiver->suspend(true);
    else
        m_receiver->destroyWithoutUnsubscribe();
    bool deleteNow = true;
    {
        PageLock lock;
        m_destroyPending = true;
        switch (m_pageState) {
        case PAGE_STATE_ASKING:  // the answer deletes it
        case PAGE_STATE_IN_PAGE: // the end of the page deletes it
            deleteNow = false;
            break;
        case PAGE_STATE_WAITING: // acknowledged, page not begun: it would reach nobody
            pageSessions().m_waiting.erase(m_sessionId);
            break;
        default:
            break;
        }
    }
    if (deleteNow)
        delete this;
}

void MeetroomWall::destroy()
{
    end(true);
}

void MeetroomWall::destroyWithoutUnsubscribe()
{
    end(false);
}

void MeetroomWall::suspend(bool suspended)
{
    m_receiver->suspend(suspended);
}

bool MeetroomWall::isFirstMessage(const ZvGuid* messageId) const
{
    PageLock lock;
    return messageId && zv_guids_equal(messageId, &m_firstMessage);
}

void MeetroomWall::serverAddress(char* out, unsigned size) const
{
    PageLock lock;
    zv_string_copy(out, size, m_serverAddress);
}

bool MeetroomWall::getMoreMessages(const ZvGuid* lastMessage, unsigned maxMessages)
{
    char server[sizeof(m_serverAddress)];
    {
        PageLock lock;
        if (lastMessage && zv_guids_equal(lastMessage, &m_firstMessage))
            return false; // nothing older on the board
        if (m_requestOutstanding)
            return false;
        // Marked before sending: the answer may arrive before sendIq returns.
        m_requestOutstanding = true;
        m_pageState = PAGE_STATE_ASKING;
        zv_string_copy(server, sizeof(server), m_serverAddress);
        m_askedServer = server;
    }
    MeetroomMessageGetRequest request = MeetroomMessageGetRequest();
    request.m_meetroom = m_meetroom;
    if (lastMessage)
        request.m_lastMessage = *lastMessage;
    request.m_maxMessages = maxMessages;
    char space[1024];
    TextBuffer<char> buffer(space, sizeof(space));
    writeMeetroomMessageGetRequest(&buffer, &request);
    if (sendControlRequest(m_client, server, ::Xmpp::IQ_TYPE_GET, buffer,
                           static_cast<MeetroomMessageGetRequestResponseHandler*>(this)))
        return true;
    PageLock lock;
    m_requestOutstanding = false;
    m_pageState = PAGE_STATE_IDLE;
    return false;
}

void MeetroomWall::gotResponse()
{
    MeetroomMessageGetRequestResponse response = MeetroomMessageGetRequestResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    bool deleteNow = false;
    {
        PageLock lock;
        if (m_destroyPending) {
            deleteNow = true; // destroyed while asking: the page would reach nobody
        } else if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
            // The request stays outstanding: this wall asks for no more old messages.
            m_pageState = PAGE_STATE_STUCK;
        } else if (!pageSessions().m_waiting.emplace(response.m_sessionId, this).second) {
            // Another wall waits for a page of the same session: the two could not be told
            // apart, so this one gives up.
            zv_printf("Meetroom message session %G given twice; the second request fails\n",
                      &response.m_sessionId);
            m_pageState = PAGE_STATE_STUCK;
        } else {
            m_sessionId = response.m_sessionId;
            m_pageState = PAGE_STATE_WAITING;
        }
    }
    if (deleteNow)
        delete this;
}

bool MeetroomWall::sendMessage(const char* text) const
{
    char server[sizeof(m_serverAddress)];
    serverAddress(server, sizeof(server));
    char id[::Xmpp::CommonInterface::IQ_ID_LENGTH];
    ::Xmpp::CommonInterface::generateId(id, sizeof(id));
    const unsigned handle = m_client->sendIqHeader(server, zv_string_length(server), id, sizeof(id),
                                                   ::Xmpp::IQ_TYPE_SET, nullptr, nullptr);
    if (handle == 0)
        return false;
    char space[1024];
    TextBuffer<char> buffer(space, sizeof(space));
    MeetroomMessagePostRequestHeader header = MeetroomMessagePostRequestHeader();
    header.m_meetroom = m_meetroom;
    writeMeetroomMessagePostRequestHeader(&buffer, &header);
    m_client->sendIqData(handle, buffer.getBuffer(), buffer.getLength());
    // The text goes out in pieces that fit the buffer once escaped, so that a text of any
    // length needs no buffer of its own size.
    const unsigned long length = text ? zv_string_length(text) : 0;
    for (unsigned long at = 0; at < length;) {
        const unsigned long end = escapedPieceEnd(text, at, length, sizeof(space) - 1);
        buffer.reset();
        writeMeetroomMessageText(&buffer, text + at, end - at);
        assert(buffer.getRequestedLength() == buffer.getLength());
        m_client->sendIqData(handle, buffer.getBuffer(), buffer.getLength());
        at = end;
    }
    buffer.reset();
    writeMeetroomMessagePostRequestFooter(&buffer);
    m_client->sendIqData(handle, buffer.getBuffer(), buffer.getLength());
    m_client->sendIqFooter(handle);
    return true;
}

bool MeetroomWall::deleteMessage(const ZvGuid*) const
{
    return false;
}

bool MeetroomWall::deleteAllMessages() const
{
    char server[sizeof(m_serverAddress)];
    serverAddress(server, sizeof(server));
    MeetroomMessageDeleteRequest request = MeetroomMessageDeleteRequest();
    request.m_meetroom = m_meetroom;
    request.m_deleteAll = true;
    char space[256];
    TextBuffer<char> buffer(space, sizeof(space));
    writeMeetroomMessageDeleteRequest(&buffer, &request);
    return sendControlRequest(m_client, server, ::Xmpp::IQ_TYPE_SET, buffer, nullptr);
}

void MeetroomWall::updateMeetroomWallServerAddress(const char* server)
{
    PageLock lock;
    zv_string_copy(m_serverAddress, sizeof(m_serverAddress), server ? server : "");
}

void MeetroomWall::messageReceived(const MeetroomMessageHeader* header, const std::string& text)
{
    bool withheld;
    {
        PageLock lock;
        if (header->m_firstMessage)
            m_firstMessage = header->m_id;
        withheld = m_destroyPending;
    }
    if (!withheld)
        m_handler->messageReceived(header, text);
}

// Pages.

MeetroomMessageResultReader::MeetroomMessageResultReader(::Xmpp::CommonInterface* client)
    : m_client(client), m_sessionComplete(false), m_refused(false), m_wall(nullptr), m_header()
{
}

MeetroomMessageResultReader::~MeetroomMessageResultReader()
{
    endPage();
}

void MeetroomMessageResultReader::headerReceived(const MeetroomMessageGetResponseHeader* header)
{
    endPage(); // a second page inside one payload ends the first
    m_refused = false;
    m_sessionComplete = header->m_sessionComplete;
    const char* from = nullptr;
    unsigned long fromLength = 0;
    m_client->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, nullptr, nullptr);
    PageLock lock;
    PageSessions& sessions = pageSessions();
    auto it = sessions.m_waiting.find(header->m_sessionId);
    if (it == sessions.m_waiting.end())
        return; // already delivered, or never asked for: consumed, nobody hears of it
    MeetroomWall* wall = it->second;
    if (!from || zv_string_compare_case_insensitive(from, fromLength, wall->m_askedServer.c_str(),
                                                    wall->m_askedServer.size()) != 0) {
        zv_printf("Meetroom messages for session %G from %.*s refused: they were asked of %s\n",
                  &header->m_sessionId, int(from ? fromLength : 0), from ? from : "",
                  wall->m_askedServer.c_str());
        m_refused = true;
        return;
    }
    sessions.m_waiting.erase(it);
    if (header->m_failure) {
        wall->m_pageState = MeetroomWall::PAGE_STATE_STUCK; // the request stays outstanding
        return;
    }
    wall->m_pageState = MeetroomWall::PAGE_STATE_IN_PAGE;
    m_wall = wall;
}

void MeetroomMessageResultReader::messageHeaderReceived(const MeetroomMessageHeader* header)
{
    m_header = *header;
    m_body.clear();
}

void MeetroomMessageResultReader::messageBodyReceived(const char* text, unsigned long length)
{
    if (m_wall)
        m_body.append(text, length);
}

void MeetroomMessageResultReader::messageEnd()
{
    if (m_wall)
        m_wall->messageReceived(&m_header, m_body); // the wall stays while its page is read
    m_body.clear();
}

void MeetroomMessageResultReader::endPage()
{
    if (!m_wall)
        return;
    MeetroomWall* wall = m_wall;
    m_wall = nullptr;
    MeetroomWallEventHandler* handler = nullptr;
    {
        PageLock lock;
        wall->m_requestOutstanding = false;
        wall->m_pageState = MeetroomWall::PAGE_STATE_IDLE;
        if (!wall->m_destroyPending)
            handler = wall->m_handler;
    }
    // From here on the wall may be destroyed at once by its owner: only the handler is used.
    if (handler)
        handler->oldMessageRequestComplete();
    else
        delete wall;
}

void MeetroomMessageResultReader::payloadComplete()
{
    endPage();
    MeetroomMessageGetResponseReader::payloadComplete();
}

void MeetroomMessageResultReader::payloadAborted()
{
    endPage();
    MeetroomMessageGetResponseReader::payloadAborted();
}

void meetroomWallInit()
{
    pageSessions();
}

MeetroomWallInterface* createMeetroomWall(MeetroomWallEventHandler* handler, const ZvGuid* meetroom,
                                          ::Xmpp::CommonInterface* client, const char* server,
                                          const char* pubsubServer, bool noHistory,
                                          bool startSuspended)
{
    MeetroomWall* wall =
        new MeetroomWall(handler, meetroom, client, server, pubsubServer, noHistory);
    if (!startSuspended)
        wall->suspend(false);
    return wall;
}

} // namespace ZvControl
} // namespace ClientCore
