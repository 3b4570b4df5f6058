#include "tools/test_server/wall_handlers.h"

#include "tools/test_server/account_directory.h"

#include "common/text_utils/text_writer.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_control_messages/diagnostics_messages.h"
#include "protocols/zv_meetroom_messages/meetroom_wall_messages.h"

#include <ctime>

namespace ZvTestServer {

using namespace ZvMeetroomMessages;

// A message on the board with its sender.
struct Posted
{
    BoardMessage m_message;
    std::string m_from;        // the sender's bare JID; Ann when empty
    std::string m_displayName; // with m_from
    int64_t m_timestamp = 0;   // seconds; 1000 + its place on the board when 0
};

namespace {

Posted postedBy(const BoardMessage& message)
{
    Posted posted;
    posted.m_message = message;
    return posted;
}

} // namespace

struct WallScript::State
{
    mutable std::mutex m_mutex;
    WallBehaviour m_behaviour;
    std::vector<Posted> m_board; // oldest first
    std::vector<std::string> m_posts;
    std::vector<std::string> m_diagnostics;
    unsigned m_clearings = 0;
    // The held page: where it goes and what it says.
    TestConferencingServer* m_server = nullptr;
    std::string m_heldFrom;
    std::string m_heldTo;
    std::string m_heldPage;
};

namespace {

std::string writeAll(const std::function<void(TextBuffer<char>*)>& writer)
{
    std::vector<char> space(1 << 20);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    writer(&buffer);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

ZvGuid guidOf(const std::string& text)
{
    ZvGuid guid = {};
    zv_guid_from_string(&guid, text.c_str());
    return guid;
}

MeetroomMessageHeader headerOf(const Posted& message, uint64_t index, bool first)
{
    MeetroomMessageHeader header = MeetroomMessageHeader();
    header.m_id = guidOf(message.m_message.m_id);
    header.m_firstMessage = first;
    header.m_type = MEETROOM_MESSAGE_TYPE_NORMAL;
    const bool ann = message.m_from.empty();
    std::snprintf(header.m_from, sizeof(header.m_from), "%s",
                  ann ? "ann@localhost" : message.m_from.c_str());
    std::snprintf(header.m_displayName, sizeof(header.m_displayName), "%s",
                  ann ? "Ann" : message.m_displayName.c_str());
    header.m_timestamp = message.m_timestamp ? message.m_timestamp : int64_t(1000 + index);
    header.m_index = index;
    header.m_senderType = MEETROOM_MESSAGE_SENDER_TYPE_MEMBER;
    return header;
}

// The page answering one request: up to max messages older than `last` (all zero: the newest),
// newest first.
std::string pageOf(const std::vector<Posted>& board, const ZvGuid& session, const std::string& last,
                   unsigned max, bool failure)
{
    size_t end = board.size();
    for (size_t i = 0; i < board.size() && !last.empty(); ++i)
        if (board[i].m_message.m_id == last)
            end = i;
    return writeAll([&](TextBuffer<char>* out) {
        MeetroomMessageGetResponseHeader header = MeetroomMessageGetResponseHeader();
        header.m_sessionId = session;
        header.m_failure = failure;
        header.m_sessionComplete = true;
        writeMeetroomMessageGetResponseHeader(out, &header);
        for (size_t i = end; i > 0 && end - i < max && !failure; --i) {
            const MeetroomMessageHeader message = headerOf(board[i - 1], i - 1, i == 1);
            writeMeetroomMessageHeader(out, &message);
            writeMeetroomMessageText(out, board[i - 1].m_message.m_text.c_str());
            writeMeetroomMessageFooter(out);
        }
        writeMeetroomMessageGetResponseFooter(out);
    });
}

// A board item: the message as the board's node carries it (the item id is the message's).
std::string itemOf(const Posted& message, uint64_t index, bool firstMessage)
{
    return writeAll([&](TextBuffer<char>* out) {
        const MeetroomMessageHeader full = headerOf(message, index, firstMessage);
        MeetroomPubsubMessageHeader header = MeetroomPubsubMessageHeader();
        header.m_firstMessage = full.m_firstMessage;
        header.m_type = full.m_type;
        std::snprintf(header.m_from, sizeof(header.m_from), "%s", full.m_from);
        std::snprintf(header.m_displayName, sizeof(header.m_displayName), "%s", full.m_displayName);
        header.m_timestamp = full.m_timestamp;
        header.m_index = full.m_index;
        header.m_senderType = full.m_senderType;
        writeMeetroomPubsubMessageHeader(out, &header);
        writeMeetroomMessageText(out, message.m_message.m_text.c_str());
        writeMeetroomPubsubMessageFooter(out);
    });
}

} // namespace

WallScript::WallScript() : m_state(std::make_shared<State>()) {}

void WallScript::install(ServerBehaviour& behaviour)
{
    std::shared_ptr<State> state = m_state;
    behaviour.m_handlers["getMessages"] = [state](RequestContext& context) {
        const std::string last = context.payload().attribute("lastMessage");
        const unsigned max =
            unsigned(std::strtoul(context.payload().attribute("maxMessages").c_str(), nullptr, 10));
        ZvGuid session;
        zv_guid_generate(&session);
        std::lock_guard<std::mutex> lock(state->m_mutex);
        const WallBehaviour b = state->m_behaviour;
        const std::string page = pageOf(state->m_board, session, last, max, b.m_failPage);
        const std::string answer = writeAll([&](TextBuffer<char>* out) {
            MeetroomMessageGetRequestResponse response;
            response.m_sessionId = session;
            writeMeetroomMessageGetRequestResponse(out, &response);
        });
        TestConferencingServer* server = &context.server();
        const std::string from = context.serverJid();
        const std::string to = context.client();
        if (b.m_holdPage) {
            state->m_server = server;
            state->m_heldFrom = from;
            state->m_heldTo = to;
            state->m_heldPage = page;
        }
        std::function<void()> push;
        if (b.m_pushPage && !b.m_holdPage) {
            push = [server, from, to, page, twice = b.m_pushPageTwice] {
                std::function<void(const XmlElement&)> again;
                if (twice)
                    again = [server, from, to, page](const XmlElement&) {
                        server->sendRequest(from, to, page);
                    };
                server->sendRequest(from, to, page, again);
            };
        }
        context.reply(b.m_getMessages, answer, push);
    };
    behaviour.m_handlers["postRequest"] = [state](RequestContext& context) {
        MeetroomMessagePostResponse response;
        zv_guid_generate(&response.m_id);
        Reply how;
        bool publish;
        {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            state->m_posts.push_back(context.payload().m_text);
            how = state->m_behaviour.m_post;
            publish = state->m_behaviour.m_publishPosts;
        }
        // The service puts an answered post on the board and publishes it on the board's node:
        // every member's wall shows it, the poster's too.
        std::function<void()> published;
        const ZvGuid meetroom = guidOf(context.payload().attribute("meetroom"));
        if (publish && !zv_guid_null(&meetroom)) {
            Posted message;
            char text[ZV_GUID_STRING_SIZE];
            zv_guid_to_string(text, &response.m_id);
            message.m_message.m_id = text;
            message.m_message.m_text = context.payload().m_text;
            const std::string& client = context.client();
            message.m_from = client.substr(0, client.find('/'));
            message.m_displayName = accountDisplayName(message.m_from);
            message.m_timestamp = int64_t(std::time(nullptr));
            zv_guid_to_string(text, &meetroom);
            const std::string node = boardNode(text);
            TestConferencingServer* server = &context.server();
            const std::string from = context.serverJid();
            published = [state, server, from, node, message] {
                std::string item;
                {
                    std::lock_guard<std::mutex> lock(state->m_mutex);
                    const uint64_t index = state->m_board.size();
                    state->m_board.push_back(message);
                    item = itemOf(message, index, false);
                }
                server->publish(from, node, message.m_message.m_id, item);
            };
        }
        context.reply(how, writeAll([&](TextBuffer<char>* out) {
                          writeMeetroomMessagePostResponse(out, &response);
                      }),
                      published);
    };
    behaviour.m_handlers["deleteMessageRequest"] = [state](RequestContext& context) {
        Reply how;
        {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            if (context.payload().attribute("deleteAll") == "true") {
                state->m_board.clear();
                ++state->m_clearings;
            }
            how = state->m_behaviour.m_delete;
        }
        const MeetroomMessageDeleteResponse response;
        context.reply(how, writeAll([&](TextBuffer<char>* out) {
                          writeMeetroomMessageDeleteResponse(out, &response);
                      }));
    };
    behaviour.m_handlers["turnServerRequest"] = [state](RequestContext& context) {
        WallBehaviour b;
        {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            b = state->m_behaviour;
        }
        context.reply(b.m_turn, writeAll([&](TextBuffer<char>* out) {
                          using namespace ZvManagementClientMessages;
                          writeTurnServerResponseHeader(out, &b.m_turnServers);
                          for (unsigned i = 0; i < b.m_turnServers.m_count; ++i)
                              writeTurnServerResponseItem(out, &b.m_turnServers.m_servers[i]);
                          writeTurnServerResponseFooter(out);
                      }));
    };
    behaviour.m_handlers["diagnostics"] = [state](RequestContext& context) {
        const std::string text = context.payload().m_text;
        Reply how;
        {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            state->m_diagnostics.push_back(text);
            how = state->m_behaviour.m_diagnostics;
        }
        const std::string reply = "server got " + std::to_string(text.size()) + " characters";
        context.reply(how, writeAll([&](TextBuffer<char>* out) {
                          ZvControlMessages::writeDiagnosticsResponseHeader(out);
                          ZvControlMessages::writeDiagnosticsData(out, reply.data(), reply.size());
                          ZvControlMessages::writeDiagnosticsResponseFooter(out);
                      }));
    };
}

void WallScript::setBoard(const std::vector<BoardMessage>& oldestFirst)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    m_state->m_board.clear();
    for (const BoardMessage& message : oldestFirst)
        m_state->m_board.push_back(postedBy(message));
}

void WallScript::change(const std::function<void(WallBehaviour&)>& change)
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    change(m_state->m_behaviour);
}

bool WallScript::releasePage()
{
    TestConferencingServer* server;
    std::string from, to, page;
    {
        std::lock_guard<std::mutex> lock(m_state->m_mutex);
        if (!m_state->m_server || m_state->m_heldPage.empty())
            return false;
        server = m_state->m_server;
        from = m_state->m_heldFrom;
        to = m_state->m_heldTo;
        page.swap(m_state->m_heldPage);
    }
    return server->sendRequest(from, to, page);
}

std::vector<std::string> WallScript::posts() const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_posts;
}

std::vector<std::string> WallScript::diagnostics() const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_diagnostics;
}

unsigned WallScript::boardClearings() const
{
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    return m_state->m_clearings;
}

std::string WallScript::boardNode(const std::string& meetroom)
{
    return std::string(ZV_NAMESPACE_MEETROOM) + "/" + meetroom + "/messageBoard";
}

std::string WallScript::boardItem(const BoardMessage& message, bool firstMessage)
{
    return itemOf(postedBy(message), 0, firstMessage);
}

} // namespace ZvTestServer
