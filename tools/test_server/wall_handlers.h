// The test conferencing server's part in meetroom walls, TURN servers and diagnostics: a
// scripted message board per server component that answers the client's get-messages requests
// with a session id and then pushes the page as a request of its own, takes posts (each is put
// on the board and published on the meetroom's board node, so that every member, the poster
// included, sees it) and board clearing, and answers TURN server and diagnostics requests.
//
// How to use:
// 1. WallScript wall; server.addServer("mgmt.localhost", b) after wall.install(b) (or inside
//    server.update(jid, [&](ServerBehaviour& b) { wall.install(b); })).
// 2. wall.setBoard({...}) gives the board's messages, oldest first; the oldest carries
//    firstMessage. change(...) rescripts the answers (error, silence, held or doubled pages).
// 3. boardNode(meetroom) and boardItem(message) publish live messages through
//    TestConferencingServer::publish; posts() shows the texts posted.
// Handlers run on the server's thread; every operation here may be called from any thread.
#pragma once

#include "protocols/zv_management_client_messages/turn_server_messages.h"
#include "tools/test_server/test_conferencing_server.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZvTestServer {

// A message of the board, from Ann (posts carry their poster).
struct BoardMessage
{
    std::string m_id; // a GUID
    std::string m_text;
};

// What the board answers; change it with WallScript::change.
struct WallBehaviour
{
    Reply m_getMessages;          // the answer to get-messages (a session id)
    bool m_pushPage = true;       // push the page after the answer
    bool m_pushPageTwice = false; // push the same page a second time
    bool m_failPage = false;      // the page carries failure
    bool m_holdPage = false;      // the page waits for releasePage()
    Reply m_post;                 // the answer to a post
    bool m_publishPosts = true;   // an answered post goes on the board and its node
    Reply m_delete;               // the answer to board clearing
    Reply m_turn;                 // the answer to the TURN server request
    ZvManagementClientMessages::TurnServerResponse m_turnServers = {};
    Reply m_diagnostics; // the answer to the diagnostics request
};

class WallScript
{
public:
    WallScript();

    // Adds the handlers of getMessages, postRequest, deleteMessageRequest, turnServerRequest
    // and diagnostics to a server's behaviour.
    void install(ServerBehaviour& behaviour);

    void setBoard(const std::vector<BoardMessage>& oldestFirst);
    void change(const std::function<void(WallBehaviour&)>& change);
    // Pushes the held page; false when none is held.
    bool releasePage();

    // Texts of the posts received, in order; diagnostic texts received, in order.
    std::vector<std::string> posts() const;
    std::vector<std::string> diagnostics() const;
    unsigned boardClearings() const;

    // The publish-subscribe node of a meetroom's board, and one board item's payload.
    static std::string boardNode(const std::string& meetroom);
    static std::string boardItem(const BoardMessage& message, bool firstMessage);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace ZvTestServer
