// Lookups and joins over the in-memory connection: the first answer's session id, the pushed
// result matched by it (and by the server that was asked), cancellation, directory pages.
#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/session_requests.h"

#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/client_core/zv_control/lookup_router.h"

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using ZvManagementClientMessages::ConferenceUriLookupRequest;

const std::string NS = "xmlns='http://orvik.net/protocol/management_client'";
const char* const SERVER = "mgmt.example.com";
const std::string SESSION = "11111111-2222-3333-4444-555555555555";
const std::string GUID = "aaaaaaaa-0000-0000-0000-000000000001";

// Records every callback of every lookup kind.
class Recorder : public ClientCore::ZvControl::ConferenceUriLookupResponseHandler,
                 public CorporateDirectoryLookupResponseHandler,
                 public BrandingUriRequestResponseHandler,
                 public JoinConferenceResponseHandler,
                 public DisconnectInfoResponseHandler
{
public:
    void success(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* r) override
    {
        add(std::string("uri ") + r->m_name);
    }
    void failure() override { add("failure"); }
    void record(unsigned n, const ZvManagementClientMessages::DirectoryServiceRecord* r) override
    {
        add("record " + std::to_string(n) + " " + r->m_name);
    }
    void flightComplete(unsigned n) override { add("flight " + std::to_string(n)); }
    void sessionComplete(unsigned n, bool more) override
    {
        add("session " + std::to_string(n) + (more ? " more" : ""));
    }
    void success(const std::string& url) override { add("url " + url); }
    void success(const ZvManagementClientMessages::CallConferenceResponse* r) override
    {
        char text[64];
        zv_sprintf(text, sizeof(text), "joined %G", &r->m_participantGuid);
        add(text);
    }
    void success(const ZvManagementClientMessages::DisconnectedCallInfoResponse* r) override
    {
        add("reason " + std::to_string(r->m_reason));
    }
    void failure(Xmpp::ERROR_CONDITION condition) override
    {
        add("failure " + std::to_string(condition));
    }
    std::string m_events;

private:
    void add(const std::string& e) { m_events += (m_events.empty() ? "" : "; ") + e; }
};

class Lookups : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        conferenceLookupInit();
        brandingLookupInit();
        m_router = new LookupRouter(m_connection);
    }
    void TearDown() override
    {
        delete m_router;
        ControlFixture::TearDown();
    }
    // The client's answer to a pushed request: "result" or the error condition.
    std::string push(const std::string& payload, const std::string& from = SERVER)
    {
        const std::string wire = serverRequest(from, payload);
        if (wire.find("type=\"result\"") != std::string::npos)
            return "result";
        size_t at = wire.find("urn:ietf:params:xml:ns:xmpp-stanzas");
        size_t start = wire.rfind('<', at) + 1;
        return wire.substr(start, wire.find(' ', start) - start);
    }
    static std::string uriResult(const std::string& attributes)
    {
        return "<uriLookupResult " + NS + " sessionId='" + SESSION + "' " + attributes + "/>";
    }
    static std::string page(const std::string& flags, int records,
                            const std::string& session = SESSION)
    {
        std::string text =
            "<directoryResults " + NS + " sessionId='" + session + "' " + flags + ">";
        for (int i = 0; i < records; ++i)
            text += "<record><name>n" + std::to_string(i) + "</name></record>";
        return text + "</directoryResults>";
    }

    LookupRouter* m_router = nullptr;
    Recorder m_recorder;
};

TEST_F(Lookups, ConferenceUriResultsAreMatchedBySessionAndServer)
{
    struct Case
    {
        const char* title;
        std::string firstAnswer; // "" for an error answer
        std::string result;      // pushed result; "" for none
        const char* resultFrom;
        const char* expectedPushAnswer;
        const char* expectedEvents;
    };
    const std::string found = uriResult("name='Room' configuredGuid='" + GUID + "'");
    const Case cases[] = {
        {"found", SESSION, found, SERVER, "result", "uri Room"},
        {"failed result", SESSION, uriResult("failed='true'"), SERVER, "result", "failure"},
        {"no configured conference", SESSION, uriResult("name='Room'"), SERVER, "result",
         "failure"},
        {"error answer", "", "", SERVER, "", "failure"},
        {"another server's result is not taken", SESSION, found, "mix1.example.com",
         "item-not-found", ""},
        {"an unknown session", "99999999-2222-3333-4444-555555555555", found, SERVER,
         "item-not-found", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_recorder.m_events.clear();
        ConferenceUriLookup* lookup =
            lookupConferenceUri("sip:room@example.com", ConferenceUriLookupRequest::LOOKUP_TYPE_URI,
                                &m_recorder, m_connection, SERVER);
        ASSERT_NE(nullptr, lookup);
        SentIq iq = sentOne();
        EXPECT_EQ(SERVER, iq.m_to);
        EXPECT_EQ("get", iq.m_type);
        EXPECT_TRUE(iq.has("<uriLookup ")) << iq.m_payload;
        if (c.firstAnswer.empty())
            answerError(iq, "internal-server-error");
        else
            answer(iq, "<lookingUp " + NS + " sessionId='" + c.firstAnswer + "'/>");
        if (!c.result.empty()) {
            EXPECT_EQ(c.expectedPushAnswer, push(c.result, c.resultFrom));
        }
        EXPECT_EQ(c.expectedEvents, m_recorder.m_events);
        if (std::string(c.expectedEvents).empty()) {
            // Still waiting: the asked server's result is taken; cancelling ends it otherwise.
            cancelConferenceUriLookup(lookup);
            EXPECT_EQ("item-not-found", push(found));
        }
        EXPECT_EQ(m_recorder.m_events, c.expectedEvents);
    }
}

TEST_F(Lookups, CancelledLookupsReportNothing)
{
    // Cancelled before the first answer: the answer is consumed, the result not taken.
    ConferenceUriLookup* lookup =
        lookupConferenceUri("123", ConferenceUriLookupRequest::LOOKUP_TYPE_MEETING_ID, &m_recorder,
                            m_connection, SERVER);
    SentIq iq = sentOne();
    cancelConferenceUriLookup(lookup);
    answer(iq, "<lookingUp " + NS + " sessionId='" + SESSION + "'/>");
    EXPECT_EQ("item-not-found", push(uriResult("name='Room' configuredGuid='" + GUID + "'")));
    // Cancelled before the error answer, or after a time-out: nothing either.
    CorporateDirectoryLookup* directory =
        lookupCorporateDirectory("smith", 7, &m_recorder, m_connection, SERVER);
    cancelCorporateDirectoryLookup(directory);
    timeOut();
    EXPECT_EQ("", m_recorder.m_events);
    // A send that fails leaves nothing behind.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(nullptr, lookupConferenceUri("x", ConferenceUriLookupRequest::LOOKUP_TYPE_ALL,
                                           &m_recorder, m_connection, SERVER));
    EXPECT_EQ(nullptr, lookupCorporateDirectory("x", 1, &m_recorder, m_connection, SERVER));
    ZvGuid room = {};
    EXPECT_EQ(nullptr, lookupBrandingUri(&room, &m_recorder, m_connection, SERVER));
    EXPECT_FALSE(joinConference(&room, nullptr, nullptr, &m_recorder, m_connection, SERVER));
    EXPECT_FALSE(sendDisconnectInfoRequest(&room, &m_recorder, m_connection, SERVER));
    EXPECT_EQ("", m_recorder.m_events);
}

TEST_F(Lookups, DirectoryPages)
{
    struct Case
    {
        const char* title;
        std::vector<std::string> pages;
        bool cancelAfterFirst;
        const char* expected;
    };
    const Case cases[] = {
        {"three pages",
         {page("", 2), page("", 1), page("sessionComplete='true' moreRecords='true'", 1)},
         false,
         "record 7 n0; record 7 n1; flight 7; record 7 n0; flight 7; record 7 n0; session 7 more"},
        {"a failed page ends the lookup at once",
         {page("failure='true'", 2), page("sessionComplete='true'", 1)},
         false,
         "session 7"},
        {"cancelled between pages",
         {page("", 1), page("sessionComplete='true'", 1)},
         true,
         "record 7 n0; flight 7"},
        {"another session's page is not delivered",
         {page("sessionComplete='true'", 1, "99999999-2222-3333-4444-555555555555"),
          page("sessionComplete='true'", 0)},
         false,
         "session 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_recorder.m_events.clear();
        CorporateDirectoryLookup* lookup =
            lookupCorporateDirectory("smith", 7, &m_recorder, m_connection, SERVER);
        ASSERT_NE(nullptr, lookup);
        SentIq iq = sentOne();
        EXPECT_TRUE(iq.has(">smith</directorySearch>")) << iq.m_payload;
        answer(iq, "<searching " + NS + " sessionId='" + SESSION + "'/>");
        for (size_t i = 0; i < c.pages.size(); ++i) {
            // The management handler answers every page with an empty result.
            EXPECT_EQ("result", push(c.pages[i]));
            if (i == 0 && c.cancelAfterFirst)
                cancelCorporateDirectoryLookup(lookup);
        }
        EXPECT_EQ(c.expected, m_recorder.m_events);
    }
    // Cancelled while a page is being read: nothing more of that page is delivered.
    m_recorder.m_events.clear();
    CorporateDirectoryLookup* reading =
        lookupCorporateDirectory("y", 9, &m_recorder, m_connection, SERVER);
    answer(sentOne(), "<searching " + NS + " sessionId='" + SESSION + "'/>");
    const std::string twoRecords = page("", 2);
    const size_t cut = twoRecords.find("<record>", twoRecords.find("</record>"));
    m_connection->receive("<iq type='set' id='p0' from='mgmt.example.com'>" +
                          twoRecords.substr(0, cut));
    cancelCorporateDirectoryLookup(reading);
    m_connection->receive(twoRecords.substr(cut) + "</iq>");
    EXPECT_EQ("record 9 n0", m_recorder.m_events);
    EXPECT_NE(std::string::npos, m_connection->wire().find("type=\"result\""));

    // A page cut off by a lost connection ends the lookup.
    m_recorder.m_events.clear();
    lookupCorporateDirectory("x", 8, &m_recorder, m_connection, SERVER);
    answer(sentOne(), "<searching " + NS + " sessionId='" + SESSION + "'/>");
    m_connection->receive("<iq type='set' id='p1' from='mgmt.example.com'>" +
                          page("", 1).substr(0, page("", 1).size() - 19));
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ("record 8 n0; session 8", m_recorder.m_events);
}

TEST_F(Lookups, BrandingJoinAndDisconnectInformation)
{
    ZvGuid room = {{1, 2, 3}};
    struct Case
    {
        const char* title;
        std::string result;
        const char* expected;
    };
    const Case cases[] = {
        {"resource", "<resource id='" + GUID + "'>https://cdn.example.com/logo.png</resource>",
         "url https://cdn.example.com/logo.png"},
        {"failure", "<failure/>", "failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_recorder.m_events.clear();
        ASSERT_NE(nullptr, lookupBrandingUri(&room, &m_recorder, m_connection, SERVER));
        SentIq iq = sentOne();
        EXPECT_TRUE(iq.has("type=\"meetroom\" id=\"01020300-0000-0000-0000-000000000000\""))
            << iq.m_payload;
        answer(iq, "<brandingResourceLookupResponse " + NS + " session='" + SESSION + "'/>");
        EXPECT_EQ("result", push("<brandingResourceLookupResult " + NS + " session='" + SESSION +
                                 "'>" + c.result + "</brandingResourceLookupResult>"));
        EXPECT_EQ(c.expected, m_recorder.m_events);
    }

    // Joins: by URI and passcode, by GUID alone (empty fields left out), by numeric id.
    struct Join
    {
        const char* title;
        std::function<bool()> start;
        const char* written;
        const char* notWritten;
    };
    ZvGuid configured = {{0xaa}};
    const Join joins[] = {
        {"uri",
         [&] {
             return joinConference(&configured, "room@example.com", "1234", &m_recorder,
                                   m_connection, SERVER);
         },
         "uri=\"room@example.com\"", "numericId"},
        {"guid alone",
         [&] {
             return joinConference(&configured, nullptr, nullptr, &m_recorder, m_connection,
                                   SERVER);
         },
         "configuredGuid=\"aa000000-0000-0000-0000-000000000000\"", "uri="},
        {"numeric id",
         [&] {
             return joinConferenceByNumericId(&configured, "5551234", nullptr, &m_recorder,
                                              m_connection, SERVER);
         },
         "numericId=\"5551234\"", "uri="},
    };
    for (const Join& j : joins) {
        SCOPED_TRACE(j.title);
        m_recorder.m_events.clear();
        ASSERT_TRUE(j.start());
        SentIq iq = sentOne();
        EXPECT_TRUE(iq.has(j.written)) << iq.m_payload;
        EXPECT_FALSE(iq.has(j.notWritten)) << iq.m_payload;
        answer(iq, "<calling " + NS + " participantGuid='" + GUID + "'/>");
        EXPECT_EQ("joined " + GUID, m_recorder.m_events);
    }
    m_recorder.m_events.clear();
    ASSERT_TRUE(joinConference(&configured, "x", nullptr, &m_recorder, m_connection, SERVER));
    answerError(sentOne(), "forbidden");
    ASSERT_TRUE(joinConference(&configured, "x", nullptr, nullptr, m_connection, SERVER));
    answer(sentOne(), "<calling " + NS + " participantGuid='" + GUID + "'/>");
    EXPECT_EQ("failure 6", m_recorder.m_events);

    // Disconnect information: an IQ set; the reason, or the failure condition.
    m_recorder.m_events.clear();
    ASSERT_TRUE(sendDisconnectInfoRequest(&configured, &m_recorder, m_connection, SERVER));
    SentIq iq = sentOne();
    EXPECT_EQ("set", iq.m_type);
    EXPECT_TRUE(iq.has("callGuid=\"aa000000-0000-0000-0000-000000000000\"")) << iq.m_payload;
    answer(iq, "<disconnectedCallInfo " + NS + "><reason>" +
                   ZvManagementClientMessages::disconnectReasonText[2] +
                   "</reason></disconnectedCallInfo>");
    ASSERT_TRUE(sendDisconnectInfoRequest(&configured, &m_recorder, m_connection, SERVER));
    timeOut();
    EXPECT_EQ("reason 2; failure 1", m_recorder.m_events);
}

} // namespace
