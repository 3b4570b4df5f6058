#include "tools/test_server/wall_handlers.h"

#include "common/text_utils/text_writer.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_control_messages/diagnostics_messages.h"
#include "protocols/zv_meetroom_messages/meetroom_wall_messages.h"

namespace ZvTestServer {

using namespace ZvMeetroomMessages;

struct WallScript::State
{
    mutable std::mutex m_mutex;
    WallBehaviour m_behaviour;
    std::vector<BoardMessage> m_board; // oldest first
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

MeetroomMessageHeader headerOf(const BoardMessage& message, uint64_t index, bool first)
{
    MeetroomMessageHeader header = MeetroomMessageHeader();
    header.m_id = guidOf(message.m_id);
    header.m_firstMessage = first;
    header.m_type = MEETROOM_MESSAGE_TYPE_NORMAL;
    std::snprintf(header.m_from, sizeof(header.m_from), "%s", "ann@localhost");
    std::snprintf(header.m_displayName, sizeof(header.m_displayName), "%s", "Ann");
    header.m_timestamp = int64_t(1000 + index);
    header.m_index = index;
    header.m_senderType = MEETROOM_MESSAGE_SENDER_TYPE_MEMBER;
    return header;
}

// The page answering one request: up to max messages older than `last` (all zero: the newest),
// newest first.
std::string pageOf(const std::vector<BoardMessage>& board, const ZvGuid& session,
                   const std::string& last, unsigned max, bool failure)
{
    size_t end = board.size();
    for (size_t i = 0; i < board.size() && !last.empty(); ++i)
        if (board[i].m_id == last)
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
            writeMeetroomMessageText(out, board[i - 1].m_text.c_str());
            writeMeetroomMessageFooter(out);
        }
        writeMeetroomMessageGetResponseFooter(out);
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
        {
            std::lock_guard<std::mutex> lock(state->m_mutex);
            state->m_posts.push_back(context.payload().m_text);
            how = state->m_behaviour.m_post;
        }
        context.reply(how, writeAll([&](TextBuffer<char>* out) {
                          writeMeetroomMessagePostResponse(out, &response);
                      }));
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
    m_state->m_board = oldestFirst;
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
    return writeAll([&](TextBuffer<char>* out) {
        const MeetroomMessageHeader full = headerOf(message, 0, firstMessage);
        MeetroomPubsubMessageHeader header = MeetroomPubsubMessageHeader();
        header.m_firstMessage = full.m_firstMessage;
        header.m_type = full.m_type;
        std::snprintf(header.m_from, sizeof(header.m_from), "%s", full.m_from);
        std::snprintf(header.m_displayName, sizeof(header.m_displayName), "%s", full.m_displayName);
        header.m_timestamp = full.m_timestamp;
        header.m_senderType = full.m_senderType;
        writeMeetroomPubsubMessageHeader(out, &header);
        writeMeetroomMessageText(out, message.m_text.c_str());
        writeMeetroomPubsubMessageFooter(out);
    });
}

} // namespace ZvTestServer
