// The test conferencing server: a prosody server on loopback (tests/protocols/xmpp/
// prosody_server.h) with external components that play the conferencing service's management
// server and mix halls. Each component answers the client's requests as the test scripts it
// (answer, error condition, delay, silence) and can push requests and publish items, so that
// the control client is exercised against a real XMPP server.
//
// How to use:
// 1. addServer("mgmt.localhost", ServerBehaviour::management()) and
//    addServer("mix1.localhost", ServerBehaviour::mixhall()) for each server wanted.
// 2. start({"user", "other"}): prosody comes up with those accounts (password "pw") and every
//    component connects. Clients sign in to 127.0.0.1:port() as user@localhost.
// 3. update(jid, change) rescripts a server while it runs; requests() and pushAnswers() show
//    what arrived; waitFor(...) waits for a condition on them.
// 4. publishToUser / publish put items on publish-subscribe nodes; releaseDirectoryPage sends a
//    held page of directory results; sendRequest pushes any request to a client.
// 5. The destructor stops the components and prosody.
// The components run on one thread of their own; every operation here may be called from any
// thread.
#pragma once

#include "protocols/xmpp/xmpp_types.h"
#include "protocols/zv_management_client_messages/branding_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "protocols/zv_management_client_messages/hello_messages.h"
#include "tests/protocols/xmpp/prosody_server.h"
#include "tools/test_server/xml_element.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZvTestServer {

class ComponentConnection;
class TestConferencingServer;

enum REPLY_MODE {
    REPLY_MODE_ANSWER = 0,
    REPLY_MODE_ERROR = 1,
    REPLY_MODE_SILENT = 2, // no answer at all: the client's request times out
};

// How a server answers one kind of request.
struct Reply
{
    REPLY_MODE m_mode = REPLY_MODE_ANSWER;
    Xmpp::ERROR_CONDITION m_condition = Xmpp::ERROR_CONDITION_NONE; // with REPLY_MODE_ERROR
    unsigned m_delayMs = 0;

    static Reply answer(unsigned delayMs = 0);
    static Reply error(Xmpp::ERROR_CONDITION condition, unsigned delayMs = 0);
    static Reply silent();
};

// One page of pushed directory results.
struct DirectoryPage
{
    std::vector<ZvManagementClientMessages::DirectoryServiceRecord> m_records;
    bool m_sessionComplete = false;
    bool m_moreRecords = false;
    bool m_failure = false;
};

class RequestContext;
// A test's own answer to one kind of request; runs on the server's thread.
using RequestHandler = std::function<void(RequestContext&)>;

// What one server component does. Answers that carry a session id get a fresh one per request;
// the pushed results are sent to the requesting JID after their delay.
struct ServerBehaviour
{
    Reply m_disco;
    Reply m_preHello;
    ZvManagementClientMessages::PreHelloResponse m_preHelloResponse;
    Reply m_hello;
    ZvManagementClientMessages::HelloResponse m_helloResponse;
    // When set, the display name in the hello's answer is this function's for the sender's JID
    // (the client's full JID) instead of m_helloResponse's.
    std::function<std::string(const std::string& from)> m_helloDisplayName;
    Reply m_keepalive;
    Reply m_callConference;
    ZvGuid m_participantGuid; // the answer's participant; a fresh one when null
    ZvGuid m_session;         // the session id of lookup answers; a fresh one per request when null
    Reply m_uriLookup;
    bool m_pushUriLookupResult = true;
    unsigned m_uriLookupResultDelayMs = 0;
    ZvManagementClientMessages::ConferenceUriLookupResultRequest m_uriLookupResult;
    // When set, the pushed result is this function's answer for the looked-up term instead of
    // m_uriLookupResult (a request that cannot be read keeps m_uriLookupResult).
    std::function<ZvManagementClientMessages::ConferenceUriLookupResultRequest(
        const std::string& term)>
        m_resolveUriLookup;
    Reply m_directorySearch;
    std::vector<DirectoryPage> m_directoryPages;
    // When set, the pages of a search are this function's answer for the searched term instead
    // of m_directoryPages (a request that cannot be read keeps m_directoryPages).
    std::function<std::vector<DirectoryPage>(const std::string& term)> m_searchDirectory;
    // Pages wait for releaseDirectoryPage(); otherwise each goes out once the previous one
    // was answered.
    bool m_holdDirectoryPages = false;
    Reply m_brandingLookup;
    bool m_pushBrandingResult = true;
    ZvManagementClientMessages::BrandingResourceLocationLookupResultRequest m_brandingResult;
    Reply m_disconnectInfo;
    ZvManagementClientMessages::DisconnectedCallInfoResponse m_disconnectInfoResponse;

    // Request kinds (the payload element's name, any namespace) that a test answers itself;
    // they take precedence over the built-in answers above.
    std::map<std::string, RequestHandler> m_handlers;
    // Runs (on the server's thread) with a client's full JID when its session ended: its
    // connection closed or its presence went unavailable. A session may be told more than once.
    std::function<void(const std::string& client)> m_sessionEnded;
    // Runs (on the server's thread, before the request is answered) with the full JID of each
    // request's sender: that client's session is up.
    std::function<void(const std::string& client)> m_requestFrom;

    // A mix hall: answers pre-hello (score 1, no hosts) and refuses hello.
    static ServerBehaviour mixhall();
    // A management server: answers hello and the session's requests, refuses pre-hello.
    static ServerBehaviour management();
};

// A request that reached a server component.
struct ReceivedRequest
{
    std::string m_server; // the component's JID
    std::string m_from;
    std::string m_id;
    std::string m_type;
    std::string m_kind; // the payload element's name
    XmlElement m_payload;
    uint64_t m_atMs; // steady clock, milliseconds
};

// The client's answer to a request that a component pushed.
struct PushAnswer
{
    std::string m_server;
    std::string m_from;
    std::string m_kind;      // the pushed payload's element name
    std::string m_type;      // "result" or "error"
    std::string m_condition; // the error's condition element, "" for a result
};

// The request a test handler answers, and what it may do with it. Valid only during the
// handler's call; capture server() and serverJid() to act later.
class RequestContext
{
public:
    const ReceivedRequest& request() const { return m_request; }
    const XmlElement& payload() const { return m_request.m_payload; }
    const std::string& serverJid() const { return m_request.m_server; }
    const std::string& client() const { return m_request.m_from; }
    TestConferencingServer& server() { return m_server; }

    // Answers as `how` says, with the payload as the result's child; `after` runs once a result
    // went out (not after an error or silence).
    void reply(const Reply& how, const std::string& payload = std::string(),
               std::function<void()> after = nullptr);
    void answer(const std::string& payload = std::string(), std::function<void()> after = nullptr)
    {
        reply(Reply::answer(), payload, std::move(after));
    }
    void fail(Xmpp::ERROR_CONDITION condition) { reply(Reply::error(condition)); }

private:
    friend class TestConferencingServer;
    RequestContext(TestConferencingServer& server, void* component, const XmlElement& stanza,
                   const ReceivedRequest& request)
        : m_server(server), m_component(component), m_stanza(stanza), m_request(request)
    {
    }
    TestConferencingServer& m_server;
    void* m_component;
    const XmlElement& m_stanza;
    const ReceivedRequest& m_request;
};

class TestConferencingServer
{
public:
    TestConferencingServer();
    ~TestConferencingServer();
    TestConferencingServer(const TestConferencingServer&) = delete;
    TestConferencingServer& operator=(const TestConferencingServer&) = delete;

    static const char* domain() { return "localhost"; }
    // The handshake secret of every component (extra components of a test use it too).
    static const char* componentSecret();
    void addServer(const std::string& jid, const ServerBehaviour& behaviour);
    // With a base domain set, the server answers the client's base-domain question with it.
    void setBaseDomain(const std::string& baseDomain) { m_baseDomain = baseDomain; }
    bool start(const std::vector<std::string>& accounts);
    const std::string& error() const { return m_error; }
    unsigned short port() const { return m_prosody.port(); }
    xmpptest::ProsodyServer& prosody() { return m_prosody; }
    // Starts prosody again (after prosody().kill(), or while it runs) with its stored data, and
    // connects every component to it again; false when either fails (reason in error()). Not
    // from the server's thread.
    bool restartProsody();
    // Before start(): prosody offers STARTTLS with the certificates of its own test CA.
    void setTls(bool tls) { m_tls = tls; }
    // Before start(): clients may also connect at this address (beside 127.0.0.1), the one of
    // this network namespace that clients in other namespaces reach.
    void setExtraAddress(const std::string& address) { m_extraAddress = address; }
    // Before start(): a subscription request between two accounts of the server is approved at
    // once and returned, as between the accounts of one service (both see each other's
    // presence); otherwise each account answers for itself.
    void setMutualSubscriptions(bool on) { m_mutualSubscriptions = on; }
    // The answer to a client's question for the crash server (an IQ to the user's own bare JID,
    // answered by a module of prosody): the URL, or "" for an empty address. Until the first
    // call the question is refused.
    void setCrashServerUrl(const std::string& url);
    // How many crash-server questions arrived so far.
    size_t crashServerRequests() const;

    void update(const std::string& jid, const std::function<void(ServerBehaviour&)>& change);
    // Requests received so far, oldest first; only those of one kind when kind is given.
    std::vector<ReceivedRequest> requests(const std::string& kind = std::string()) const;
    std::vector<PushAnswer> pushAnswers() const;
    // Whether the caller runs on the server's thread (a request handler or a scheduled action),
    // where nothing may wait for an answer: answers are read on that very thread.
    bool onServerThread() const;
    // How long the server's own requests to the XMPP server wait for their answers: met as soon
    // as an answer comes, long enough for a loaded machine's XMPP server.
    static const unsigned ANSWER_WAIT_MS = 60000;
    // Polls the condition every 10 ms; false when it did not hold within the time-out.
    bool waitFor(const std::function<bool()>& condition, unsigned timeoutMs) const;
    bool waitForRequests(const std::string& kind, size_t count, unsigned timeoutMs) const;
    bool waitForPushAnswers(size_t count, unsigned timeoutMs) const;

    // Sends the next held directory page of the newest directory session; false when none is
    // held.
    bool releaseDirectoryPage();
    // Pushes an IQ set with the payload from a server component to a client JID.
    bool sendRequest(const std::string& server, const std::string& to, const std::string& payload);
    // The same, then runs `then` with the client's answer stanza (on the server's thread).
    bool sendRequest(const std::string& server, const std::string& to, const std::string& payload,
                     std::function<void(const XmlElement&)> then);
    // Pings a client JID from a server component (XEP-0199) and runs `then` with the answer
    // stanza, a result or an error (on the server's thread). Pings are not listed in
    // pushAnswers().
    bool sendPing(const std::string& server, const std::string& to,
                  std::function<void(const XmlElement&)> then);
    // Runs the action on the server's thread after the delay.
    void schedule(unsigned delayMs, std::function<void()> action);
    // Publishing and retracting wait for the service's answer, except when called on the
    // server's thread (from a request handler or a scheduled action): they then only send.
    // Publishes an item on a personal node of an account, as that account's own service would.
    // Personal nodes keep only their latest item unless maxItems (given with every publication
    // to the node) asks for more.
    bool publishToUser(const std::string& user, const std::string& node, const std::string& itemId,
                       const std::string& payload, unsigned maxItems = 0);
    // A chat message to a JID as the account's own client would send it (from user@domain/test).
    bool sendChatAs(const std::string& user, const std::string& to, const std::string& body);
    // The same without waiting for the account's service to confirm: usable on the server's
    // own thread (from a request handler); the outcome shows in pushAnswers().
    void startPublishToUser(const std::string& user, const std::string& node,
                            const std::string& itemId, const std::string& payload);
    // publishToUser of the item `payload` gives at the moment of sending. Publications of a
    // node's current state made this way from several threads reach the subscribers in the order
    // their payloads were taken, so the last one they see is the latest state. An empty payload
    // is not sent (false).
    bool publishCurrentToUser(const std::string& user, const std::string& node,
                              const std::string& itemId,
                              const std::function<std::string()>& payload);
    // Publishes an item on a node of the publish-subscribe component, from a server component.
    bool publish(const std::string& server, const std::string& node, const std::string& itemId,
                 const std::string& payload);
    // Publishes a "serverUp" or "serverDown" item (item id "status") on the server-status node
    // that the server's hello answer names; false when the answer names none.
    bool publishServerStatus(const std::string& server, bool up);
    // Whether the JID follows a node of the publish-subscribe component, as the node's owner (the
    // server that first published on it) sees it. A client subscribes without waiting for the
    // answer, so a test publishes once its client shows here.
    bool followsNode(const std::string& server, const std::string& node, const std::string& jid);

    // Retracts an item (with notification) from a personal node of an account, or from a node of
    // the publish-subscribe component.
    bool retractFromUser(const std::string& user, const std::string& node,
                         const std::string& itemId);
    bool retract(const std::string& server, const std::string& node, const std::string& itemId);

private:
    struct Component;
    bool waitForAnswer(const std::string& pushId);
    // Pushes the publication of an item on an account's personal node; "" without components.
    std::string pushPublishAs(const std::string& user, const std::string& node,
                              const std::string& itemId, const std::string& payload,
                              unsigned maxItems = 0);
    struct Scheduled
    {
        uint64_t m_atMs;
        std::function<void()> m_action;
    };
    struct HeldPages
    {
        std::string m_server;
        std::string m_client;
        ZvGuid m_session;
        std::vector<DirectoryPage> m_pages;
        size_t m_next = 0;
    };

    friend class RequestContext;
    void run();
    void stanzaReceived(Component* component, const XmlElement& stanza);
    void requestReceived(Component* component, const XmlElement& stanza);
    void answerReceived(Component* component, const XmlElement& stanza);
    void reply(Component* component, const XmlElement& stanza, const Reply& how,
               const std::string& payload, std::function<void()> after = nullptr);
    // Sends an IQ (a set unless told) to a client; then runs on the client's answer.
    std::string push(Component* component, const std::string& to, const std::string& kind,
                     const std::string& payload,
                     std::function<void(const XmlElement&)> then = nullptr,
                     const char* iqType = "set");
    void pushPage(const std::shared_ptr<HeldPages>& pages);
    Component* find(const std::string& jid);

    xmpptest::ProsodyServer m_prosody;
    std::string m_error;
    std::string m_baseDomain;
    bool m_tls = false;
    std::string m_extraAddress;
    bool m_mutualSubscriptions = false;
    zvtest::TempDir m_files; // the crash-server answer for prosody's module
    std::vector<std::unique_ptr<Component>> m_components;
    mutable std::mutex m_mutex;
    std::mutex m_publishOrderMutex; // taking a current payload and sending it, as one step
    std::vector<ReceivedRequest> m_requests;
    std::vector<PushAnswer> m_pushAnswers;
    std::map<std::string, std::pair<std::string, std::function<void(const XmlElement&)>>>
        m_pushes; // id -> (kind, what to do on the answer)
    std::vector<Scheduled> m_scheduled;
    std::vector<std::shared_ptr<HeldPages>> m_heldPages;
    unsigned m_nextId = 0;
    int m_wakeFd[2];
    bool m_stopping = false;
    std::thread m_thread;
};

// The server module that lets a component publish on an account's personal nodes and answers
// the base-domain question (Lua source for prosody).
const char* publishingModuleSource();

} // namespace ZvTestServer
