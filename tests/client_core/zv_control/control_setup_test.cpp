// The control client's set-up over the in-memory connection: the handlers of the server's
// requests registered per connection and gone with it; the management-client requests answered
// by outcome (taken, unreadable, unmatched, unknown, from another server); the TURN server
// request; the streamed diagnostics request.
#include "client_core/zv_control/control_setup.h"
#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/turn_diagnostics.h"

#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/fakes/fake_media_services.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include "common/text_utils/text_writer.h"
#include "protocols/zv_control_messages/diagnostics_messages.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using ZvManagementClientMessages::ConferenceUriLookupRequest;

const std::string NS = "xmlns='http://orvik.net/protocol/management_client'";
const char* const SERVER = "mgmt.example.com";
const char* const OTHER_SERVER = "mix1.example.com";
const std::string SESSION = "11111111-2222-3333-4444-555555555555";
const std::string GUID = "aaaaaaaa-0000-0000-0000-000000000001";

class Recorder : public ClientCore::ZvControl::ConferenceUriLookupResponseHandler,
                 public CorporateDirectoryLookupResponseHandler,
                 public ClientCore::ZvControl::TurnServerResponseHandler,
                 public ZvControlMessages::DiagnosticsResponseHandler
{
public:
    void success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r) override
    {
        add(std::string("uri ") + r->m_name);
    }
    void failure() override { add("lookup failure"); }
    void record(unsigned, const ZvManagementClientMessages::DirectoryServiceRecord* r) override
    {
        add(std::string("record ") + r->m_name);
    }
    void flightComplete(unsigned) override { add("page"); }
    void sessionComplete(unsigned, bool) override { add("session"); }
    void success(const ZvManagementClientMessages::TurnServerResponse* r) override
    {
        std::string line = "turn";
        for (unsigned i = 0; i < r->m_count; ++i)
            line += std::string(" ") + r->m_servers[i].m_ip + ":" +
                    std::to_string(r->m_servers[i].m_port);
        add(line);
    }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        add("failure " + std::to_string(condition));
    }
    void dataReceived(const char* text, unsigned long length) override
    {
        m_diagnostics.append(text, length);
    }
    void gotResponse() override { add("diagnostics " + std::to_string(m_condition)); }

    void add(const std::string& e) { m_events += (m_events.empty() ? "" : "; ") + e; }
    std::string m_events;
    std::string m_diagnostics;
};

class ControlSetup : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        init(false, true, true);
        m_handlers = configureControlOnClient(m_connection);
        m_connection->wire();
    }
    void TearDown() override
    {
        deleteControlHandlers(m_handlers);
        ControlFixture::TearDown();
    }
    static std::string uriResult(const std::string& attributes)
    {
        return "<uriLookupResult " + NS + " " + attributes + "/>";
    }
    static std::string directoryPage(const std::string& session)
    {
        return "<directoryResults " + NS + " sessionId='" + session +
               "' sessionComplete='true'><record><name>Ann</name></record></directoryResults>";
    }

    ControlHandlers* m_handlers = nullptr;
    Recorder m_recorder;
};

TEST_F(ControlSetup, ManagementRequestsAreAnsweredByOutcome)
{
    struct Case
    {
        const char* title;
        std::string payload;
        const char* from;
        const char* expectedAnswer;
    };
    const std::string result =
        uriResult("sessionId='" + SESSION + "' name='Room' configuredGuid='" + GUID + "'");
    const Case cases[] = {
        {"a URI result nobody waits for", result, SERVER, "item-not-found"},
        {"a URI result without a session", uriResult("name='Room'"), SERVER, "bad-request"},
        {"a branding result nobody waits for",
         "<brandingResourceLookupResult " + NS + " sessionId='" + SESSION +
             "'><resource>https://x/</resource></brandingResourceLookupResult>",
         SERVER, "item-not-found"},
        {"a directory page of an unknown session", directoryPage(SESSION), SERVER, "result"},
        {"an element no reader knows", "<somethingNew " + NS + "/>", SERVER,
         "feature-not-implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.expectedAnswer, push(c.from, c.payload));
    }
    EXPECT_EQ("", m_recorder.m_events);
}

// A pushed result is taken only from the server the lookup was sent to; one from another server
// is refused and leaves the lookup waiting.
TEST_F(ControlSetup, PushedResultsAreTakenOnlyFromTheServerAsked)
{
    ASSERT_NE(nullptr, lookupConferenceUri("room", ConferenceUriLookupRequest::LOOKUP_TYPE_ALL,
                                           &m_recorder, m_connection, SERVER));
    answer(sentOne(), "<lookingUp " + NS + " sessionId='" + SESSION + "'/>");
    const std::string result =
        uriResult("sessionId='" + SESSION + "' name='Room' configuredGuid='" + GUID + "'");
    EXPECT_EQ("item-not-found", push(OTHER_SERVER, result));
    EXPECT_EQ("", m_recorder.m_events);
    EXPECT_EQ("result", push(SERVER, result));
    EXPECT_EQ("uri Room", m_recorder.m_events);

    m_recorder.m_events.clear();
    ASSERT_NE(nullptr, lookupCorporateDirectory("ann", 1, &m_recorder, m_connection, SERVER));
    answer(sentOne(), "<searching " + NS + " sessionId='" + SESSION + "'/>");
    EXPECT_EQ("item-not-found", push(OTHER_SERVER, directoryPage(SESSION)));
    EXPECT_EQ("", m_recorder.m_events);
    EXPECT_EQ("result", push(SERVER, directoryPage(SESSION)));
    EXPECT_EQ("record Ann; session", m_recorder.m_events);
}

// Every handler is registered on the connection and removed with deleteControlHandlers, before
// it is deleted: a request afterwards finds no handler.
TEST_F(ControlSetup, HandlersLiveAsLongAsTheirSet)
{
    const std::string requests[] = {
        "<offer xmlns='http://orvik.net/protocol/media'/>",
        "<offer xmlns='http://orvik.net/protocol/mediav2'/>",
        "<somethingNew " + NS + "/>",
        "<messages xmlns='http://orvik.net/protocol/meetroom' sessionId='" + SESSION + "'/>",
    };
    // The media handlers know no <offer>: their answer shows they are registered.
    const char* const whileConfigured[] = {"feature-not-implemented", "feature-not-implemented",
                                           "feature-not-implemented", "result"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(whileConfigured[i], push(SERVER, requests[i])) << requests[i];

    deleteControlHandlers(m_handlers);
    m_handlers = nullptr;
    for (const std::string& request : requests)
        EXPECT_EQ("service-unavailable", push(SERVER, request)) << request;
    deleteControlHandlers(nullptr);
}

TEST_F(ControlSetup, TurnServers)
{
    ZvManagementClientMessages::TurnServerResponse servers =
        ZvManagementClientMessages::TurnServerResponse();
    servers.m_count = 2;
    for (unsigned i = 0; i < 2; ++i) {
        ZvManagementClientMessages::TurnServerResponse::Server& s = servers.m_servers[i];
        zvmsgtest::set(s.m_ip, ("192.0.2." + std::to_string(i + 1)).c_str());
        zvmsgtest::set(s.m_serverAddress, "turn.example.com");
        s.m_port = static_cast<uint16_t>(3478 + i);
        zvmsgtest::set(s.m_userName, "u");
        zvmsgtest::set(s.m_password, "p");
    }
    const std::string answerText = zvmsgtest::writeWith([&](TextBuffer<char>* out) {
        ZvManagementClientMessages::writeTurnServerResponseHeader(out, &servers);
        ZvManagementClientMessages::writeTurnServerResponseItem(out, &servers.m_servers[0]);
        ZvManagementClientMessages::writeTurnServerResponseItem(out, &servers.m_servers[1]);
        ZvManagementClientMessages::writeTurnServerResponseFooter(out);
    });
    struct Case
    {
        const char* title;
        std::function<void(const SentIq&)> reply;
        const char* expectedEvents;
    };
    const Case cases[] = {
        {"servers", [&](const SentIq& iq) { answer(iq, answerText); },
         "turn 192.0.2.1:3478 192.0.2.2:3479"},
        {"refused", [&](const SentIq& iq) { answerError(iq, "not-authorized"); }, "failure 13"},
        {"no answer", [&](const SentIq&) { timeOut(); }, "failure 1"},
        {"an answer that cannot be read",
         [&](const SentIq& iq) {
             answer(iq, "<turnServerResponse " + NS + " ip='192.0.2.1' port='x'/>");
         },
         "failure 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_recorder.m_events.clear();
        ASSERT_TRUE(getTurnServer(&m_recorder, m_connection, SERVER));
        const SentIq iq = sentOne();
        EXPECT_EQ("get", iq.m_type);
        EXPECT_TRUE(iq.has("<turnServerRequest " + std::string("xmlns=\"") +
                           "http://orvik.net/protocol/management_client\"/>"))
            << iq.m_payload;
        c.reply(iq);
        EXPECT_EQ(c.expectedEvents, m_recorder.m_events);
    }
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(getTurnServer(&m_recorder, m_connection, SERVER));
}

TEST_F(ControlSetup, DiagnosticsAreStreamed)
{
    // Text that would end the character data or the element if it were not escaped, and more
    // than one buffer of it.
    std::string text = "line 1 ]]> <b>&amp;</b>\n";
    while (text.size() < 3000)
        text += "]]]>x<y/>\xC3\xA9";
    const unsigned handle = requestServerDiagnostics(&m_recorder, m_connection, SERVER);
    ASSERT_NE(0u, handle);
    ASSERT_TRUE(sendServerDiagnosticsText(m_connection, handle, text.data(), 1000));
    ASSERT_TRUE(
        sendServerDiagnosticsText(m_connection, handle, text.data() + 1000, text.size() - 1000));
    endServerDiagnosticsRequest(m_connection, static_cast<int>(handle));
    const SentIq iq = sentOne();
    EXPECT_EQ("get", iq.m_type);
    EXPECT_EQ(SERVER, iq.m_to);

    // The server reads the text back whole.
    struct Reader : ZvControlMessages::DiagnosticsRequestReader
    {
        void diagnosticsStarted(const ZvControlMessages::DiagnosticsRequest*) override {}
        void diagnosticsData(const char* t, unsigned long length) override
        {
            m_text.append(t, length);
        }
        void diagnosticsComplete() override { m_complete = true; }
        void diagnosticsAborted() override {}
        std::string m_text;
        bool m_complete = false;
    } reader;
    const size_t start = iq.m_payload.find("<diagnostics");
    ASSERT_NE(std::string::npos, start);
    ASSERT_TRUE(
        zvmsgtest::parse(&reader, iq.m_payload.substr(start, iq.m_payload.rfind("</iq>") - start)));
    EXPECT_TRUE(reader.m_complete);
    EXPECT_EQ(text, reader.m_text);

    // The answer's text reaches the handler, then the end of the exchange.
    const std::string answerText = zvmsgtest::writeWith([](TextBuffer<char>* out) {
        ZvControlMessages::writeDiagnosticsResponseHeader(out);
        ZvControlMessages::writeDiagnosticsData(out, "server ok", 9);
        ZvControlMessages::writeDiagnosticsResponseFooter(out);
    });
    answer(iq, answerText);
    EXPECT_EQ("server ok", m_recorder.m_diagnostics);
    EXPECT_EQ("diagnostics 0", m_recorder.m_events);

    // Refused: the handler hears why, then the end with the condition.
    m_recorder.m_events.clear();
    m_recorder.m_diagnostics.clear();
    const unsigned second = requestServerDiagnostics(&m_recorder, m_connection, SERVER);
    ASSERT_NE(0u, second);
    endServerDiagnosticsRequest(m_connection, static_cast<int>(second));
    answerError(sentOne(), "service-unavailable");
    EXPECT_EQ("  Error response!\n", m_recorder.m_diagnostics);
    EXPECT_EQ("diagnostics 21", m_recorder.m_events);

    // Nothing can be sent: no handle, nothing queued.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(0u, requestServerDiagnostics(&m_recorder, m_connection, SERVER));
    EXPECT_TRUE(sent().empty());
}

} // namespace
