// IQ requests and their answers through the stanza core, driven over an in-memory transport:
// every way a request can end, matching by id and sender, the request pool, incoming requests
// and the escaping of everything written.
#include "protocols/xmpp/xmpp_common.h"
#include "xmpp_test_harness.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace xmpptest;

class XmppIq : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = new TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_connection->goReady();
    }
    void TearDown() override
    {
        if (m_connection->networkConnected())
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_connection->destroy();
    }

    // Sends a get to `to` ("" for none) and returns the id it went out with.
    std::string sendGet(const std::string& to, RecordingHandler* handler)
    {
        char id[16];
        Xmpp::CommonInterface::generateId(id, sizeof(id));
        const std::string payload = "<query xmlns=\"urn:test\"/>";
        EXPECT_TRUE(m_connection->sendIq(to.empty() ? nullptr : to.data(), to.size(), id,
                                         sizeof(id), Xmpp::IQ_TYPE_GET, payload.data(),
                                         payload.size(), handler, nullptr));
        std::string wire = m_connection->wire();
        EXPECT_EQ(attributeOf(wire, "id"), std::string(id, sizeof(id)));
        return std::string(id, sizeof(id));
    }

    static std::string fill(std::string answer, const std::string& id)
    {
        for (size_t at; (at = answer.find("$ID")) != std::string::npos;)
            answer.replace(at, 3, id);
        return answer;
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    TestConnection* m_connection = nullptr;
};

const char kErrorNs[] = "urn:ietf:params:xml:ns:xmpp-stanzas";

std::string errorAnswer(const std::string& from, const std::string& type,
                        const std::string& condition, const std::string& text = "")
{
    std::string error = "<iq type='error' id='$ID' from='" + from + "'><error type='" + type +
                        "'><" + condition + " xmlns='" + kErrorNs + "'/>";
    if (!text.empty())
        error += "<text xmlns='" + std::string(kErrorNs) + "'>" + text + "</text>";
    return error + "</error></iq>";
}

// How a request ends after it was sent.
enum Ending { ANSWER, ANSWER_THEN_TIMEOUT, TIMEOUT, LOST_BEFORE, LOST_DURING };

struct Exchange
{
    std::string title;
    std::string to; // "" sends without a "to"
    std::string answer;
    Ending ending;
    int condition;
    int errorType;
    std::string errorText;
    std::string events; // what the handler saw, in order
};

std::vector<Exchange> exchanges()
{
    std::vector<Exchange> table = {
        {"result with payload", "svc.example.com",
         "<iq type='result' id='$ID' from='svc.example.com'><query xmlns='urn:test'><a>x</a>"
         "</query></iq>",
         ANSWER, 0, 0, "", "result <query> <a> x gotResponse 0"},
        {"empty result", "svc.example.com", "<iq type='result' id='$ID' from='svc.example.com'/>",
         ANSWER, 0, 0, "", "result gotResponse 0"},
        {"error with text", "svc.example.com",
         errorAnswer("svc.example.com", "cancel", "item-not-found", "no such thing"), ANSWER, 9, 2,
         "no such thing", "error gotResponse 9"},
        {"error payload besides the error", "svc.example.com",
         "<iq type='error' id='$ID' from='svc.example.com'><query xmlns='urn:test'/>"
         "<error type='modify'><bad-request xmlns='" +
             std::string(kErrorNs) + "'/></error></iq>",
         ANSWER, 3, 4, "", "<query> error gotResponse 3"},
        {"unknown condition is not success", "svc.example.com",
         errorAnswer("svc.example.com", "cancel", "made-up"), ANSWER, 23, 2, "",
         "error gotResponse 23"},
        {"undefined-condition", "svc.example.com",
         errorAnswer("svc.example.com", "cancel", "undefined-condition"), ANSWER, 23, 2, "",
         "error gotResponse 23"},
        {"error without an error element", "svc.example.com",
         "<iq type='error' id='$ID' from='svc.example.com'/>", ANSWER, 23, 0, "",
         "error gotResponse 23"},
        {"no answer", "svc.example.com", "", TIMEOUT, 1, 2, "No response to request",
         "gotResponse 1"},
        {"answer from the wrong JID", "svc.example.com",
         "<iq type='result' id='$ID' from='evil.example.com'/>", ANSWER_THEN_TIMEOUT, 1, 2,
         "No response to request", "gotResponse 1"},
        {"answer from a full JID to a bare request", "svc.example.com",
         "<iq type='result' id='$ID' from='svc.example.com/x'/>", ANSWER_THEN_TIMEOUT, 1, 2,
         "No response to request", "gotResponse 1"},
        {"answer without from to a request with to", "svc.example.com",
         "<iq type='result' id='$ID'/>", ANSWER_THEN_TIMEOUT, 1, 2, "No response to request",
         "gotResponse 1"},
        {"answer from the JID in other letter case", "svc.example.com",
         "<iq type='result' id='$ID' from='SVC.Example.com'/>", ANSWER, 0, 0, "",
         "result gotResponse 0"},
        {"answer with another id", "svc.example.com",
         "<iq type='result' id='other' from='svc.example.com'/>", ANSWER_THEN_TIMEOUT, 1, 2,
         "No response to request", "gotResponse 1"},
        {"own account: answer without from", "", "<iq type='result' id='$ID'/>", ANSWER, 0, 0, "",
         "result gotResponse 0"},
        {"own account: answer from the bare JID", "",
         "<iq type='result' id='$ID' from='User@example.com'/>", ANSWER, 0, 0, "",
         "result gotResponse 0"},
        {"own account: answer from the server", "",
         "<iq type='result' id='$ID' from='example.com'/>", ANSWER, 0, 0, "",
         "result gotResponse 0"},
        {"own account: answer from a stranger", "",
         "<iq type='result' id='$ID' from='mallory@example.com'/>", ANSWER_THEN_TIMEOUT, 1, 2,
         "No response to request", "gotResponse 1"},
        {"connection lost before the answer", "svc.example.com", "", LOST_BEFORE, 1, 2,
         "No response to request", "gotResponse 1"},
        {"connection lost during the payload", "svc.example.com",
         "<iq type='result' id='$ID' from='svc.example.com'><query xmlns='urn:test'><a>",
         LOST_DURING, 2, 2, "Receive stream aborted", "result <query> <a> gotResponse 2"},
    };
    // Every stanza error condition this stack sends and recognises, with its own type.
    const char* types[] = {"", "auth", "cancel", "continue", "modify", "wait"};
    for (int c = Xmpp::ERROR_CONDITION_BAD_REQUEST; c <= Xmpp::ERROR_CONDITION_UNEXPECTED_REQUEST;
         ++c) {
        if (c == Xmpp::ERROR_CONDITION_UNDEFINED_CONDITION)
            continue;
        auto condition = static_cast<Xmpp::ERROR_CONDITION>(c);
        int type = Xmpp::errorTypeForCondition(condition);
        table.push_back(
            {std::string("condition ") + Xmpp::errorConditionName(condition), "svc.example.com",
             errorAnswer("svc.example.com", types[type], Xmpp::errorConditionName(condition)),
             ANSWER, c, type, "", "error gotResponse " + std::to_string(c)});
    }
    return table;
}

TEST_F(XmppIq, EveryRequestEndsWithExactlyOneGotResponse)
{
    for (const Exchange& e : exchanges()) {
        SCOPED_TRACE(e.title);
        if (!m_connection->xmppConnected())
            m_connection->goReady();
        RecordingHandler handler;
        std::string id = sendGet(e.to, &handler);
        if (!e.answer.empty()) {
            EXPECT_TRUE(m_connection->receive(fill(e.answer, id)));
        }
        switch (e.ending) {
        case ANSWER:
            break;
        case ANSWER_THEN_TIMEOUT:
        case TIMEOUT:
            EXPECT_EQ(handler.m_gotResponse, 0);
            m_connection->advance(Xmpp::Common::DEFAULT_IQ_TIMEOUT_MS);
            m_connection->cleanupTick();
            EXPECT_EQ(handler.m_gotResponse, 0) << "not before the time-out has passed";
            m_connection->advance(1);
            m_connection->cleanupTick();
            break;
        case LOST_BEFORE:
        case LOST_DURING:
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
            break;
        }
        EXPECT_EQ(handler.m_gotResponse, 1);
        EXPECT_EQ(handler.condition(), e.condition);
        EXPECT_EQ(handler.errorType(), e.errorType);
        EXPECT_EQ(handler.errorText(), e.errorText);
        EXPECT_EQ(handler.events(), e.events);
        // Nothing more arrives later: not a second answer, a time-out or a loss.
        m_connection->receive(
            fill(e.answer.empty() ? "<iq type='result' id='$ID'/>" : e.answer, id));
        m_connection->advance(2 * Xmpp::Common::DEFAULT_IQ_TIMEOUT_MS);
        m_connection->cleanupTick();
        EXPECT_EQ(handler.m_gotResponse, 1);
    }
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    Xmpp::IqRequestsStats stats;
    m_connection->getIqRequestsStats(&stats);
    EXPECT_EQ(stats.requestsTaken, stats.requestsReturned);
}

TEST_F(XmppIq, TimeOutFollowsTheConfiguredValueForLaterRequests)
{
    RecordingHandler before, after;
    sendGet("svc.example.com", &before);
    m_connection->setIqTimeout(2000);
    sendGet("svc.example.com", &after);
    m_connection->advance(2001);
    m_connection->cleanupTick();
    EXPECT_EQ(after.m_gotResponse, 1);
    EXPECT_EQ(before.m_gotResponse, 0);
    m_connection->advance(13000);
    m_connection->cleanupTick();
    EXPECT_EQ(before.m_gotResponse, 1);
}

TEST_F(XmppIq, RequestsAreRefusedWhileNotConnected)
{
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    RecordingHandler handler;
    EXPECT_FALSE(
        m_connection->sendIq("a", 1, "id", 2, Xmpp::IQ_TYPE_GET, nullptr, 0, &handler, nullptr));
    EXPECT_EQ(m_connection->sendIqHeader("id", 2, Xmpp::IQ_TYPE_SET, &handler, nullptr), 0u);
    EXPECT_EQ(m_connection->wire(), "");
    EXPECT_EQ(handler.m_gotResponse, 0);
}

TEST_F(XmppIq, WritesTheHeaderWithEveryValueEscaped)
{
    const std::string from = "a\"b@x.com", to = "<evil>@x.com", id = "i&d'";
    ASSERT_TRUE(m_connection->sendIq(from.data(), from.size(), to.data(), to.size(), id.data(),
                                     id.size(), Xmpp::IQ_TYPE_RESULT, nullptr, 0, nullptr,
                                     nullptr));
    EXPECT_EQ(m_connection->wire(), "<iq from=\"a&quot;b@x.com\" to=\"&lt;evil&gt;@x.com\" "
                                    "id=\"i&amp;d&apos;\" type=\"result\"/>");
    ASSERT_TRUE(m_connection->sendIq("abc", 3, Xmpp::IQ_TYPE_SET, "<x/>", 4, nullptr, nullptr));
    EXPECT_EQ(m_connection->wire(), "<iq id=\"abc\" type=\"set\"><x/></iq>");
}

// A request for a namespace nobody handles is refused; the values echoed back from the request
// are escaped again.
TEST_F(XmppIq, UnhandledRequestsGetServiceUnavailable)
{
    struct Case
    {
        const char* request;
        const char* answer;
    } cases[] = {
        {"<iq type='get' id='a&amp;1' from='peer@x.com/r' to='user@example.com/desk'>"
         "<query xmlns='urn:nobody'/></iq>",
         "<iq from=\"user@example.com/desk\" to=\"peer@x.com/r\" id=\"a&amp;1\" type=\"error\">"
         "<error type=\"cancel\"><service-unavailable "
         "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>"},
        {"<iq id='b' from='example.com'><query xmlns='urn:nobody'/></iq>", // no type: a get
         "<iq to=\"example.com\" id=\"b\" type=\"error\"><error type=\"cancel\">"
         "<service-unavailable xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(m_connection->receive(c.request));
        EXPECT_EQ(m_connection->wire(), c.answer);
    }
}

// A peer's id comes back whole in every answer, up to 1023 characters; a longer one cannot be
// kept, and its request is refused with bad-request (still carrying the id) instead of being
// answered with a cut one. Answers and errors with such ids get nothing back.
TEST_F(XmppIq, PeerIdsAreEchoedWholeOrRefused)
{
    const std::string stanzaErrors = "urn:ietf:params:xml:ns:xmpp-stanzas";
    for (size_t length : {1, 63, 64, 74, 1023, 1024, 5000}) {
        SCOPED_TRACE(length);
        std::string id;
        for (size_t i = 0; i < length; ++i)
            id += "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
        const bool kept = length <= 1023;
        // A ping (answered by the connection's own pinger) and a namespace nobody handles.
        EXPECT_TRUE(m_connection->receive("<iq type='get' id='" + id +
                                          "' from='example.com'><ping xmlns='urn:xmpp:ping'/>"
                                          "</iq>"));
        std::string answer = m_connection->wire();
        EXPECT_EQ(attributeOf(answer, "id"), id);
        EXPECT_EQ(attributeOf(answer, "type"), kept ? "result" : "error");
        EXPECT_EQ(answer.find("<bad-request xmlns=\"" + stanzaErrors + "\"/>") != std::string::npos,
                  !kept)
            << answer;

        EXPECT_TRUE(m_connection->receive("<iq type='set' id='" + id +
                                          "' from='peer@x.com/r'><q xmlns='urn:nobody'/></iq>"));
        answer = m_connection->wire();
        EXPECT_EQ(attributeOf(answer, "id"), id);
        EXPECT_EQ(attributeOf(answer, "to"), "peer@x.com/r");
        EXPECT_NE(answer.find(kept ? "<service-unavailable" : "<bad-request"), std::string::npos)
            << answer;

        // Nothing answers an answer or an error, whatever its id.
        EXPECT_TRUE(
            m_connection->receive("<iq type='result' id='" + id + "' from='example.com'/>"));
        EXPECT_TRUE(m_connection->receive("<iq type='error' id='" + id +
                                          "' from='example.com'><error type='cancel'>"
                                          "<bad-request xmlns='" +
                                          stanzaErrors + "'/></error></iq>"));
        EXPECT_EQ(m_connection->wire(), "");
        EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_READY);
    }
}

// Our own requests keep their whole id, so that the answer echoing it is matched, up to the
// 1023 characters an answer may carry; a longer id is refused at once instead of timing out.
// A long id's own copy goes back with its slot, whether answered or timed out.
TEST_F(XmppIq, OwnLongIdsAreMatchedWholeOrRefused)
{
    for (size_t length : {63, 64, 200, 1023, 1024, 5000}) {
        SCOPED_TRACE(length);
        std::string id;
        for (size_t i = 0; i < length; ++i)
            id += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[i % 36];
        const bool allowed = length <= 1023;
        RecordingHandler whole, streamed, timedOut;
        EXPECT_EQ(m_connection->sendIq("svc.example.com", 15, id.data(), id.size(),
                                       Xmpp::IQ_TYPE_GET, "<q xmlns='urn:t'/>", 18, &whole,
                                       nullptr),
                  allowed);
        const std::string wire = m_connection->wire();
        EXPECT_EQ(attributeOf(wire, "id"), allowed ? id : "") << wire.substr(0, 200);
        // Another id, given by length inside a longer text.
        const std::string streamedId = "S" + id.substr(1);
        const std::string text = streamedId + "-tail";
        unsigned handle = m_connection->sendIqHeader(text.data(), streamedId.size(),
                                                     Xmpp::IQ_TYPE_SET, &streamed, nullptr);
        EXPECT_EQ(handle != 0, allowed);
        if (handle) {
            EXPECT_TRUE(m_connection->sendIqFooter(handle));
            m_connection->wire();
        }
        if (!allowed) {
            EXPECT_EQ(whole.m_gotResponse + streamed.m_gotResponse, 0);
            continue;
        }
        // An id that differs only after the 63rd character is another request's.
        std::string other = id;
        other.back() = other.back() == 'x' ? 'y' : 'x';
        EXPECT_TRUE(
            m_connection->receive("<iq type='result' id='" + other + "' from='svc.example.com'/>"));
        EXPECT_EQ(whole.m_gotResponse, 0);
        EXPECT_TRUE(
            m_connection->receive("<iq type='result' id='" + id + "' from='svc.example.com'/>"));
        EXPECT_EQ(whole.events(), "result gotResponse 0");
        EXPECT_TRUE(m_connection->receive("<iq type='result' id='" + streamedId + "'/>"));
        EXPECT_EQ(streamed.events(), "result gotResponse 0");

        ASSERT_TRUE(m_connection->sendIq(id.data(), id.size(), Xmpp::IQ_TYPE_GET, nullptr, 0,
                                         &timedOut, nullptr));
        m_connection->wire();
        m_connection->advance(Xmpp::Common::DEFAULT_IQ_TIMEOUT_MS + 1);
        m_connection->cleanupTick();
        EXPECT_EQ(timedOut.events(),
                  "gotResponse " + std::to_string(Xmpp::ERROR_CONDITION_NO_RESPONSE));
    }
    Xmpp::IqRequestsStats stats;
    m_connection->getIqRequestsStats(&stats);
    EXPECT_EQ(stats.requestsTaken, stats.requestsReturned);
}

class RecordingRequestHandler : public Xmpp::IqRequestHandler
{
public:
    explicit RecordingRequestHandler(Xmpp::CommonInterface* common) : m_common(common) {}
    void requestReceived() override
    {
        const char* id;
        unsigned long idLength;
        m_common->getCurrentIq(nullptr, nullptr, nullptr, nullptr, nullptr, &id, &idLength);
        m_seen += "request " + std::string(id, idLength) + " ";
    }
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute*, unsigned int) override
    {
        m_seen += "<" + std::string(name, nameLength) + "> ";
    }
    void xmppDisconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_seen += "disconnected " + std::to_string(reason) + " ";
    }
    Xmpp::CommonInterface* m_common;
    std::string m_seen;
};

TEST_F(XmppIq, RequestsGoToTheNewestHandlerOfTheirNamespace)
{
    RecordingRequestHandler older(m_connection), newer(m_connection);
    Xmpp::IqHandlerRegistration* r1 = XMPP_REGISTER_IQ_HANDLER(m_connection, &older, "urn:t");
    Xmpp::IqHandlerRegistration* r2 = XMPP_REGISTER_IQ_HANDLER(m_connection, &newer, "urn:t");
    m_connection->receive("<iq type='set' id='q1' from='p@x'><do xmlns='urn:t'><it/></do></iq>");
    EXPECT_EQ(newer.m_seen, "request q1 <do> <it> ");
    EXPECT_EQ(older.m_seen, "");
    m_connection->deregisterIqHandler(r2);
    m_connection->receive("<iq type='set' id='q2' from='p@x'><do xmlns='urn:t'/></iq>");
    EXPECT_EQ(older.m_seen, "request q2 <do> ");
    EXPECT_EQ(m_connection->wire(), "");
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(older.m_seen, "request q2 <do> disconnected 3 ");
    m_connection->deregisterIqHandler(r1);
}

TEST_F(XmppIq, PoolRefusesCleanlyWhenFull)
{
    // The client's pool size; one slot per outstanding get or set.
    RecordingHandler handler;
    unsigned sent = 0;
    while (
        m_connection->sendIq("svc", 3, "id", 2, Xmpp::IQ_TYPE_GET, nullptr, 0, &handler, nullptr))
        ++sent;
    EXPECT_EQ(sent, 3000u);
    m_connection->wire();
    EXPECT_FALSE(
        m_connection->sendIqHeader("svc", 3, "id", 2, Xmpp::IQ_TYPE_SET, &handler, nullptr));
    EXPECT_EQ(m_connection->wire(), "") << "a refused request puts nothing on the wire";
    // Answers and requests without a handler need no slot.
    EXPECT_TRUE(
        m_connection->sendIq("svc", 3, "r", 1, Xmpp::IQ_TYPE_RESULT, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(
        m_connection->sendIq("svc", 3, "g", 1, Xmpp::IQ_TYPE_GET, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(handler.m_gotResponse, 0);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(handler.m_gotResponse, 3000);
    Xmpp::IqRequestsStats stats;
    m_connection->getIqRequestsStats(&stats);
    EXPECT_EQ(stats.highestOutstanding, 3000u);
    EXPECT_EQ(stats.requestsTaken, stats.requestsReturned);
}

TEST_F(XmppIq, WireLoggerTakesSlotsAndLimitRefuses)
{
    NoteLogger logger;
    m_connection->setNetworkLogger(&logger);
    m_connection->setResponsePointerLimit(1);
    EXPECT_TRUE(
        m_connection->sendIq("svc", 3, "a", 1, Xmpp::IQ_TYPE_GET, nullptr, 0, nullptr, nullptr));
    EXPECT_FALSE(
        m_connection->sendIq("svc", 3, "b", 1, Xmpp::IQ_TYPE_GET, nullptr, 0, nullptr, nullptr));
    m_connection->clearResponsePointerLimit();
    EXPECT_TRUE(
        m_connection->sendIq("svc", 3, "b", 1, Xmpp::IQ_TYPE_GET, nullptr, 0, nullptr, nullptr));
    m_connection->wire();
    m_connection->receive("<iq type='result' id='a' from='svc'/>");
    m_connection->advance(20000);
    m_connection->cleanupTick();
    m_connection->setNetworkLogger(nullptr);
    std::vector<std::string> notes = logger.m_notes;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "Got response to a after 0ms");
    EXPECT_EQ(notes[1], "Request b to svc timed out");
}

TEST_F(XmppIq, FailedQueueingReturnsTheSlot)
{
    RecordingHandler handler;
    m_allocator.refuse("Pending message data");
    EXPECT_FALSE(
        m_connection->sendIq("svc", 3, "a", 1, Xmpp::IQ_TYPE_GET, "<x/>", 4, &handler, nullptr));
    m_allocator.refuse(nullptr);
    Xmpp::IqRequestsStats stats;
    m_connection->getIqRequestsStats(&stats);
    EXPECT_EQ(stats.requestsTaken, stats.requestsReturned);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(handler.m_gotResponse, 0) << "a refused request gets no callback";
}

TEST_F(XmppIq, StreamedRequestTimesOutFromItsFooter)
{
    RecordingHandler handler;
    unsigned handle =
        m_connection->sendIqHeader("svc", 3, "s1", 2, Xmpp::IQ_TYPE_SET, &handler, nullptr);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(m_connection->sendIqData(handle, "<a/>", 4));
    m_connection->advance(60000);
    m_connection->cleanupTick();
    EXPECT_EQ(handler.m_gotResponse, 0) << "no deadline before the footer";
    EXPECT_TRUE(m_connection->sendIqFooter(handle));
    EXPECT_EQ(m_connection->wire(), "<iq to=\"svc\" id=\"s1\" type=\"set\"><a/></iq>");
    m_connection->advance(15001);
    m_connection->cleanupTick();
    EXPECT_EQ(handler.m_gotResponse, 1);
}

} // namespace
