// Finding the management server and opening the session there.
//
// BaseDomainRequestSender asks the account's own server for the base domain under which the
// candidate servers live. PreHelloSender looks up the candidates (components of that domain),
// sends each a pre-hello, lets the media side measure round-trip times to the addresses they
// offer and chooses one: a server that demands it, else the preferred mix hall, else the
// fastest, else the fallback mix hall, else a random one. HelloSender then says hello to the
// chosen server (direct mode) or to every component of the user's own server (lookup mode).
//
// How to use (the client-core models do this):
// 1. sender = new PreHelloSender(timers, client, handler); if (!sender->startPreHello()) delete.
// 2. preHelloServerChosen(jid) -> new HelloSender(client, handler, jid, 30)->startLookup();
//    preHelloNoServers(0) -> new HelloSender(client, handler, 30)->startLookup() (lookup mode).
//    Delete the PreHelloSender once it has reported.
// 3. helloSuccess(jid, ...) -> start the keepalive (keepalive_sender.h). A HelloSender deletes
//    itself after its last answer; if startLookup() returns false, the creator deletes it.
// Answers arrive on the XMPP receive thread, time-outs on the IQ clean-up thread, and a
// deferred choice is made on the timer system's thread: handlers must expect any of them.
#pragma once

#include "protocols/authp_client_messages/base_domain_response_handler.h"
#include "protocols/xmpp/component_lookup.h"
#include "protocols/zv_management_client_messages/hello_response_handlers.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TextWriter;
class ZvTimer;
class ZvTimerSystem;

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

enum HELLO_FAILURE_REASON {
    HELLO_FAILURE_REASON_NO_SERVER = 0,      // no candidate answered usefully
    HELLO_FAILURE_REASON_REFUSED = 1,        // every answering server said "never"
    HELLO_FAILURE_REASON_NOT_ACCEPTABLE = 2, // a hello was refused as not acceptable
    HELLO_FAILURE_REASON_TIMEOUT = 3,        // a server did not answer in time, or no lookup
};

class PreHelloResponseEventHandler
{
public:
    virtual ~PreHelloResponseEventHandler() = default;
    virtual void preHelloServerChosen(const char* jid) = 0;
    virtual void preHelloNoServers(HELLO_FAILURE_REASON reason) = 0;
};

class HelloResponseEventHandler
{
public:
    virtual ~HelloResponseEventHandler() = default;
    // Called for every server that accepted the hello.
    virtual void helloSuccess(const char* jid, unsigned long jidLength,
                              const ZvManagementClientMessages::HelloResponse* response) = 0;
    virtual void helloFailure(HELLO_FAILURE_REASON reason) = 0;
};

class BaseDomainResponseCallback
{
public:
    virtual ~BaseDomainResponseCallback() = default;
    virtual void getBaseDomainSuccess(std::string baseDomain) = 0;
    virtual void getBaseDomainFailure() = 0;
};

// Asks the user's own bare JID for the base domain. Reusable; one question at a time.
class BaseDomainRequestSender : public AuthpClientMessages::BaseDomainResponseHandler
{
public:
    BaseDomainRequestSender(::Xmpp::CommonInterface* client, BaseDomainResponseCallback* callback);
    bool getBaseDomain();
    void gotResponse() override;

private:
    ::Xmpp::CommonInterface* m_client;
    BaseDomainResponseCallback* m_callback;
};

class PreHelloSender : public ::Xmpp::ComponentLookupResponseHandler,
                       public BaseDomainResponseCallback
{
public:
    // How long the choice waits for round-trip times once every candidate has answered.
    static const unsigned CHOICE_DELAY_MS = 500;

    PreHelloSender(ZvTimerSystem* timers, ::Xmpp::CommonInterface* client,
                   PreHelloResponseEventHandler* handler);
    ~PreHelloSender() override;

    // False when nothing could be sent; the creator then deletes the sender.
    bool startPreHello();

    // Process-wide choices of the user (both copied; null or "" clears).
    static void setPreferredMixhall(const char* jid);
    static void setFallbackMixhall(const char* jid);

    // Component lookup.
    void result(const char* jid, unsigned long jidLength) override;
    void searchComplete() override;
    void searchError() override {}
    // Base domain.
    void getBaseDomainSuccess(std::string baseDomain) override;
    void getBaseDomainFailure() override;

    // One candidate's answer (from its requester): condition 0 with its response, or the
    // failure condition.
    void answerReceived(const std::string& jid, ::Xmpp::ERROR_CONDITION condition,
                        const ZvManagementClientMessages::PreHelloResponse* response);

    struct Link; // shared with the requesters in flight, so that they outlive the sender safely

private:
    struct Answer
    {
        std::string m_jid;
        ZvManagementClientMessages::PreHelloResponse m_response;
    };
    void startLookup(const char* domain);
    // Called with m_mutex held once nothing more can arrive: choose now, or arm the timer
    // (armChoiceTimer, after releasing m_mutex).
    void openChoiceWindowLocked(bool* chooseNow, bool* armTimer);
    void armChoiceTimer();
    void choose();
    static void timerExpired(void* sender);

    PreHelloResponseEventHandler* m_handler;
    ::Xmpp::CommonInterface* m_client;
    ::Xmpp::ComponentLookupInterface* m_lookup;
    BaseDomainRequestSender* m_baseDomainSender;
    std::shared_ptr<Link> m_link;
    std::mutex m_mutex; // the answers, flags and count (answers and time-outs come on two threads)
    std::vector<Answer> m_answers;
    bool m_searchComplete;
    bool m_refused;
    bool m_timedOut;
    unsigned m_outstanding;
    bool m_windowOpen;
    bool m_chosen;
    ZvTimer* m_timer;
    uint64_t m_windowOpenedAt;
};

class HelloSender : public ::Xmpp::ComponentLookupResponseHandler
{
public:
    // Lookup mode: hello to every component of the user's own server.
    HelloSender(::Xmpp::CommonInterface* client, HelloResponseEventHandler* handler,
                int keepaliveInterval);
    // Direct mode: hello to one server.
    HelloSender(::Xmpp::CommonInterface* client, HelloResponseEventHandler* handler,
                const char* server, int keepaliveInterval);
    ~HelloSender() override;

    // False when nothing could be sent (the creator deletes the sender); otherwise the sender
    // reports and deletes itself.
    bool startLookup();

    void result(const char* jid, unsigned long jidLength) override;
    void searchComplete() override;
    void searchError() override {}

    // One hello's answer (from its requester).
    void answerReceived(const std::string& jid, ::Xmpp::ERROR_CONDITION condition,
                        const ZvManagementClientMessages::HelloResponse* response);

private:
    bool sendHello(const std::string& jid);
    // With m_mutex held: whether this was the end; *reason then says what to report (or -1).
    bool finishedLocked(int* reason);

    HelloResponseEventHandler* m_handler;
    ::Xmpp::CommonInterface* m_client;
    ::Xmpp::ComponentLookupInterface* m_lookup;
    int m_keepaliveInterval;
    std::string m_server;
    std::mutex m_mutex;
    bool m_searchComplete;
    bool m_timedOut;
    bool m_refused;
    bool m_succeeded;
    unsigned m_outstanding;
};

// The text of the last server choice, for the diagnostics; recorded once switched on.
void enableServerChooserDebug();
void writeServerChooserDebug(TextWriter* writer);

} // namespace ZvControl
} // namespace ClientCore
