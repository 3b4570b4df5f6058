// Server choice and hello over the in-memory connection: candidates found by component
// lookup, their pre-hello answers, round-trip times set through the fake media side, and the
// chosen server or the failure reason; hello outcomes in direct and lookup mode.
// test-labels: threads
#include "client_core/zv_control/server_choice.h"

#include "common/text_utils/text_writer.h"
#include "common/zv_timer/zv_timer.h"
#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/fakes/fake_media_services.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;

const std::string NS = "xmlns='http://orvik.net/protocol/management_client'";

class ChoiceRecorder : public PreHelloResponseEventHandler, public HelloResponseEventHandler
{
public:
    void preHelloServerChosen(const char* jid) override { record(std::string("chosen ") + jid); }
    void preHelloNoServers(HELLO_FAILURE_REASON reason) override
    {
        record("none " + std::to_string(reason));
    }
    void helloSuccess(const char* jid, unsigned long jidLength,
                      const ZvManagementClientMessages::HelloResponse* response) override
    {
        record("hello " + std::string(jid, jidLength) + " " + response->m_displayName);
    }
    void helloFailure(HELLO_FAILURE_REASON reason) override
    {
        record("failure " + std::to_string(reason));
    }
    // The events so far, after waiting up to two seconds for at least one.
    std::string wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(2), [this] { return !m_events.empty(); });
        return m_events;
    }
    std::string events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void record(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events += (m_events.empty() ? "" : "; ") + e;
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_events;
};

// How one candidate answers its pre-hello.
struct Candidate
{
    std::string m_jid;
    std::string m_answer; // clientPreHelloResponse attributes and children; "error:<cond>";
                          // "timeout"; "empty" for a result without payload
    int m_rtt;            // -1: never measured
};

class ServerChoice : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        fakemedia::reset();
        PreHelloSender::setPreferredMixhall(nullptr);
        PreHelloSender::setFallbackMixhall(nullptr);
        // One timer system for the program: its thread outlives Destroy() for a moment.
        static TestAllocator allocator;
        static ZvTimerSystem* timers = ZvTimerSystem::Create(&allocator);
        m_timers = timers;
        ASSERT_NE(m_timers, nullptr);
    }

    // Runs the pre-hello sequence with the candidates; returns the handler's report and how
    // long the choice took after the last answer.
    std::string choose(const std::vector<Candidate>& candidates, long* waitedMs = nullptr,
                       const std::string& baseDomain = std::string())
    {
        ChoiceRecorder recorder;
        PreHelloSender* sender = new PreHelloSender(m_timers, m_connection, &recorder);
        EXPECT_TRUE(sender->startPreHello());
        SentIq base = sentOne();
        EXPECT_EQ("user@example.com", base.m_to);
        EXPECT_TRUE(base.has("getBaseDomain"));
        if (baseDomain.empty())
            answerError(base, "service-unavailable");
        else // the account answers without "from" (RFC 6120 section 8.1.2.1)
            m_connection->receive("<iq type='result' id='" + base.m_id +
                                  "'><baseDomain xmlns='http://orvik.net/protocol/"
                                  "authpClientMessages'>" +
                                  baseDomain + "</baseDomain></iq>");
        const std::string domain = baseDomain.empty() ? "example.com" : baseDomain;
        SentIq info = sentOne();
        EXPECT_EQ(domain, info.m_to);
        answer(info, "<query xmlns='http://jabber.org/protocol/disco#info'>"
                     "<identity category='server' type='im'/>"
                     "<feature var='http://jabber.org/protocol/disco#items'/></query>");
        std::vector<SentIq> preHellos = sent();
        // The server itself and the items are candidates; the server answers with an error.
        std::string items;
        for (const Candidate& c : candidates) {
            items += "<item jid='" + c.m_jid + "'/>";
            std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
            if (c.m_rtt >= 0)
                fakemedia::state().m_mixhallRtt[c.m_jid] = c.m_rtt;
        }
        SentIq itemsRequest = preHellos.back();
        preHellos.pop_back();
        answer(itemsRequest,
               "<query xmlns='http://jabber.org/protocol/disco#items'>" + items + "</query>");
        for (const SentIq& iq : sent())
            preHellos.push_back(iq);
        EXPECT_EQ(candidates.size() + 1, preHellos.size());
        bool timeOutNeeded = false;
        for (const SentIq& iq : preHellos) {
            EXPECT_TRUE(iq.has("<clientPreHello")) << iq.m_payload;
            const Candidate* c = nullptr;
            for (const Candidate& each : candidates)
                if (each.m_jid == iq.m_to)
                    c = &each;
            if (!c) {
                answerError(iq, "service-unavailable");
            } else if (c->m_answer == "timeout") {
                timeOutNeeded = true;
            } else if (c->m_answer == "empty") {
                answer(iq);
            } else if (c->m_answer.compare(0, 6, "error:") == 0) {
                answerError(iq, c->m_answer.substr(6));
            } else {
                answer(iq, "<clientPreHelloResponse " + NS + " " + c->m_answer);
            }
        }
        if (timeOutNeeded)
            timeOut();
        const auto start = std::chrono::steady_clock::now();
        std::string result = recorder.wait();
        if (waitedMs)
            *waitedMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
        delete sender;
        return result;
    }

    ZvTimerSystem* m_timers = nullptr;
};

const std::string HOST = "><host address='192.0.2.1' port='5000'/></clientPreHelloResponse>";

TEST_F(ServerChoice, ChoosesByDemandPreferenceRoundTripFallbackOrChance)
{
    struct Case
    {
        const char* title;
        std::vector<Candidate> candidates;
        const char* preferred;
        const char* fallback;
        std::vector<std::string> expected; // any of these
        bool immediate;
    };
    const std::string always = "choice='always'" + HOST;
    const std::string plain = "score='3'" + HOST;
    const std::string viaTurn =
        "><turnServer id='0a000000-0000-0000-0000-00000000000b' address='turn.example.com' "
        "port='3478' roundTripTimeMs='20'/></clientPreHelloResponse>";
    const Case cases[] = {
        {"one candidate with a round trip",
         {{"mix1.example.com", plain, 40}},
         nullptr,
         nullptr,
         {"chosen mix1.example.com"},
         true},
        {"the faster of two",
         {{"mix1.example.com", plain, 40}, {"mix2.example.com", plain, 10}},
         nullptr,
         nullptr,
         {"chosen mix2.example.com"},
         false},
        {"a server that demands it, at once",
         {{"mix1.example.com", plain, 5}, {"mix2.example.com", always, 90}},
         nullptr,
         nullptr,
         {"chosen mix2.example.com"},
         true},
        {"the preferred hall although slower",
         {{"mix1.example.com", plain, 5}, {"mix2.example.com", plain, 90}},
         "mix2.example.com",
         nullptr,
         {"chosen mix2.example.com"},
         false},
        {"no round trips: the fallback",
         {{"mix1.example.com", plain, -1}, {"mix2.example.com", plain, -1}},
         nullptr,
         "mix1.example.com",
         {"chosen mix1.example.com"},
         false},
        {"no round trips, no fallback: either",
         {{"mix1.example.com", plain, -1}, {"mix2.example.com", plain, -1}},
         nullptr,
         nullptr,
         {"chosen mix1.example.com", "chosen mix2.example.com"},
         false},
        {"a fallback that did not answer is not chosen",
         {{"mix1.example.com", plain, -1}},
         nullptr,
         "mix9.example.com",
         {"chosen mix1.example.com"},
         true},
        {"hosts of an empty answer are not measured",
         {{"mix1.example.com", "empty", 5}, {"mix2.example.com", plain, 60}},
         nullptr,
         nullptr,
         {"chosen mix2.example.com"},
         false},
        {"errors of some candidates do not stop the choice",
         {{"mix1.example.com", "error:internal-server-error", 5}, {"mix2.example.com", plain, 60}},
         nullptr,
         nullptr,
         {"chosen mix2.example.com"},
         true},
        {"every candidate refuses",
         {{"mix1.example.com", "choice='never'/>", 5}, {"mix2.example.com", "choice='never'/>", 5}},
         nullptr,
         nullptr,
         {"none 1"},
         true},
        {"one times out, the other refuses",
         {{"mix1.example.com", "timeout", 5}, {"mix2.example.com", "choice='never'/>", 5}},
         nullptr,
         nullptr,
         {"none 3"},
         true},
        {"nobody answers usefully",
         {{"mix1.example.com", "error:feature-not-implemented", 5}},
         nullptr,
         nullptr,
         {"none 0"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fakemedia::reset();
        PreHelloSender::setPreferredMixhall(c.preferred);
        PreHelloSender::setFallbackMixhall(c.fallback);
        long waited = 0;
        const std::string outcome = choose(c.candidates, &waited);
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), outcome), c.expected.end())
            << outcome;
        if (c.immediate)
            EXPECT_LT(waited, 200);
        else
            EXPECT_GE(waited, 350); // the window stays open for round trips to come in
    }
    // A route through a TURN server counts: 5 ms local + 20 ms remote beats 100 ms direct.
    fakemedia::reset();
    PreHelloSender::setPreferredMixhall(nullptr);
    PreHelloSender::setFallbackMixhall(nullptr);
    {
        std::lock_guard<std::mutex> lock(fakemedia::state().m_mutex);
        ZvGuid turn = {{0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0b}};
        fakemedia::state().m_turnRtt[fakemedia::guidText(turn)] = 5;
    }
    EXPECT_EQ("chosen mix1.example.com",
              choose({{"mix1.example.com", viaTurn, -1}, {"mix2.example.com", plain, 100}}));
}

TEST_F(ServerChoice, RecordsTheChoiceAndAskedTheBaseDomain)
{
    enableServerChooserDebug();
    PreHelloSender::setFallbackMixhall("mix1.halls.example.com");
    const std::string always = "choice='always'" + HOST;
    EXPECT_EQ("chosen mix1.halls.example.com", choose({{"mix1.halls.example.com", always, 50},
                                                       {"mix2.halls.example.com", always, 10}},
                                                      nullptr, "halls.example.com"));
    char space[1024];
    TextBuffer<char> text(space, sizeof(space));
    writeServerChooserDebug(&text);
    const std::string debug = text.getBuffer();
    EXPECT_NE(std::string::npos, debug.find("Choosing from 2 servers after ")) << debug;
    EXPECT_NE(std::string::npos, debug.find("Fallback server mix1.halls.example.com\n"));
    EXPECT_NE(std::string::npos,
              debug.find(" Server mix1.halls.example.com chosen by request of server\n"));
    EXPECT_NE(std::string::npos,
              debug.find("  ERROR: mix2.halls.example.com also requests to be chosen\n"));
    // The hosts of both answers went to the media side, and the sender cleared them when done.
    EXPECT_EQ(0u, fakemedia::state().m_mixhalls.size());
    EXPECT_EQ(2, fakemedia::state().m_clears);

    PreHelloSender::setFallbackMixhall(nullptr);
    const std::string plain = "score='3'" + HOST;
    choose({{"mix1.example.com", plain, 40}, {"mix2.example.com", plain, 10}});
    text.reset();
    writeServerChooserDebug(&text);
    const std::string second = text.getBuffer();
    EXPECT_NE(std::string::npos, second.find(" Server mix1.example.com (score (ignored) 3):\n"
                                             "  RTT direct: 40ms + "))
        << second;
    EXPECT_NE(std::string::npos, second.find(" Chosen best server mix2.example.com with RTT 1"));
}

TEST_F(ServerChoice, HelloOutcomes)
{
    struct Case
    {
        const char* title;
        bool direct;
        std::vector<std::string> answers; // per component: "ok", "timeout" or a condition
        const char* expected;
    };
    const Case cases[] = {
        {"direct, accepted", true, {"ok"}, "hello mgmt0.example.com Ann"},
        {"direct, not acceptable", true, {"not-acceptable"}, "failure 2"},
        {"direct, no answer", true, {"timeout"}, "failure 3"},
        {"direct, another error", true, {"forbidden"}, "failure 0"},
        {"lookup, not acceptable and no answer", false, {"not-acceptable", "timeout"}, "failure 3"},
        {"lookup, one accepts", false, {"forbidden", "ok"}, "hello mgmt1.example.com Ann"},
        {"lookup, two accept",
         false,
         {"ok", "ok"},
         "hello mgmt0.example.com Ann; hello mgmt1.example.com Ann"},
        {"lookup, nothing found", false, {}, "failure 0"},
    };
    const std::string response = "<clientHelloResponse " + NS +
                                 " protocol='2' minProtocol='1'><name><display>Ann</display>"
                                 "</name></clientHelloResponse>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ChoiceRecorder recorder;
        std::vector<SentIq> hellos;
        if (c.direct) {
            HelloSender* sender = new HelloSender(m_connection, &recorder, "mgmt0.example.com", 30);
            ASSERT_TRUE(sender->startLookup());
            hellos = sent();
            ASSERT_EQ(1u, hellos.size());
            EXPECT_TRUE(hellos[0].has("protocol=\"2\" nextKeepalive=\"60\""))
                << hellos[0].m_payload;
        } else {
            HelloSender* sender = new HelloSender(m_connection, &recorder, 600);
            ASSERT_TRUE(sender->startLookup());
            answer(sentOne(), "<query xmlns='http://jabber.org/protocol/disco#info'>"
                              "<identity category='server' type='im'/>"
                              "<feature var='http://jabber.org/protocol/disco#items'/></query>");
            std::vector<SentIq> first = sent(); // hello to the server itself, items request
            ASSERT_EQ(2u, first.size());
            EXPECT_TRUE(first[0].has("nextKeepalive=\"1200\"")) << first[0].m_payload;
            answerError(first[0], "service-unavailable");
            std::string items;
            for (size_t i = 0; i < c.answers.size(); ++i)
                items += "<item jid='mgmt" + std::to_string(i) + ".example.com'/>";
            answer(first[1],
                   "<query xmlns='http://jabber.org/protocol/disco#items'>" + items + "</query>");
            hellos = sent();
        }
        ASSERT_EQ(c.answers.size(), hellos.size());
        bool timeOutNeeded = false;
        for (size_t i = 0; i < hellos.size(); ++i) {
            if (c.answers[i] == "ok")
                answer(hellos[i], response);
            else if (c.answers[i] == "timeout")
                timeOutNeeded = true;
            else
                answerError(hellos[i], c.answers[i]);
        }
        if (timeOutNeeded)
            timeOut();
        EXPECT_EQ(c.expected, recorder.events());
        // The sender deleted itself after its last answer (the leak check would say otherwise).
    }
    // A hello that cannot be sent: the creator deletes the sender.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    ChoiceRecorder recorder;
    HelloSender* offline = new HelloSender(m_connection, &recorder, "mgmt0.example.com", 30);
    EXPECT_FALSE(offline->startLookup());
    delete offline;
    EXPECT_EQ("", recorder.events());
}

} // namespace
