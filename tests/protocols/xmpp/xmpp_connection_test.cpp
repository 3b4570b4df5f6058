// Connection state of the stanza core: how a connection ends and which reason the application
// is told, stream errors, parse failures, and the certificate check.
#include "xmpp_test_harness.h"

#include "common/logging/logging_interface.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using namespace xmpptest;

class XmppConnection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = new TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
    }
    void TearDown() override
    {
        if (m_connection->networkConnected())
            m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_connection->destroy();
    }
    std::string events()
    {
        std::string all;
        for (const std::string& e : m_events.m_events)
            all += (all.empty() ? "" : "; ") + e;
        m_events.m_events.clear();
        return all;
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    TestConnection* m_connection = nullptr;
};

TEST_F(XmppConnection, EndingsReportTheirReason)
{
    const std::string shutdown = "<stream:error><system-shutdown "
                                 "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>";
    const std::string shutdownWithText =
        "<stream:error><system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
        "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>going down</text>"
        "<down xmlns='urn:example:app'/></stream:error>";
    const std::string conflict = "<stream:error><conflict "
                                 "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>";
    const std::string bare = "<stream:error></stream:error>";
    struct Case
    {
        const char* title;
        std::string serverSends;
        bool serverEndsStream;
        bool localClose;
        std::string expected;
    } cases[] = {
        {"local close", "", false, true, "disconnected 0"},
        {"local close after system-shutdown", shutdown, false, true, "disconnected 8"},
        {"local close after another stream error", conflict, false, true, "disconnected 9"},
        {"drop", "", false, false, "disconnected 3"},
        {"server ends its stream after an error", conflict, true, false, "disconnected 9"},
        {"server ends its stream after system-shutdown", shutdown, true, false, "disconnected 8"},
        {"system-shutdown with a text and an application condition", shutdownWithText, true, false,
         "disconnected 8"},
        {"stream error without a condition", bare, true, false, "disconnected 9"},
        {"server drops the connection after an error", shutdown, false, false, "disconnected 8"},
        {"server ends its stream after we closed", shutdown, true, true, "disconnected 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_connection->goReady();
        EXPECT_EQ(events(), "connected");
        if (!c.serverSends.empty()) {
            EXPECT_TRUE(m_connection->receive(c.serverSends));
            // After a stream error this side closes its stream at once.
            EXPECT_EQ(m_connection->wire(), "</stream:stream>");
        }
        EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_READY);
        if (c.localClose) {
            m_connection->closeStream();
            // The stream is closed once.
            EXPECT_EQ(m_connection->wire(), c.serverSends.empty() ? "</stream:stream>" : "");
        }
        if (c.serverEndsStream) {
            EXPECT_FALSE(m_connection->receive("</stream:stream>"))
                << "the transport ends the connection";
            EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_STREAM_ENDED);
        }
        m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        EXPECT_EQ(events(), c.expected);
        EXPECT_EQ(m_connection->m_tcpDisconnected > 0, true);
    }
}

TEST_F(XmppConnection, DisconnectWithNothingConnectedReportsAtOnce)
{
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
    EXPECT_EQ(events(), "disconnected 0");
    EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_FAILURE);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
    EXPECT_EQ(events(), "disconnected 0");
    EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_IDLE);
}

TEST_F(XmppConnection, HandshakeFailureIsReportedOnce)
{
    m_connection->notifyConnecting();
    m_connection->notifyConnect();
    m_connection->handshakeFailed(Xmpp::DISCONNECT_REASON_AUTHENTICATION_FAILED);
    EXPECT_EQ(events(), "disconnected 7");
    EXPECT_FALSE(m_connection->receive("<stream:stream xmlns:stream='http://etherx.jabber.org/"
                                       "streams'>"));
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(events(), "");
    EXPECT_EQ(m_connection->lastDisconnectReason(), Xmpp::DISCONNECT_REASON_AUTHENTICATION_FAILED);
}

TEST_F(XmppConnection, ParseErrorInAnAnswerAbortsItsHandler)
{
    m_connection->goReady();
    events();
    RecordingHandler handler;
    ASSERT_TRUE(
        m_connection->sendIq("svc", 3, "q", 1, Xmpp::IQ_TYPE_GET, nullptr, 0, &handler, nullptr));
    m_connection->wire();
    EXPECT_FALSE(m_connection->receive("<iq type='result' id='q' from='svc'><a></b>"));
    EXPECT_EQ(m_connection->lastDisconnectReason(), Xmpp::DISCONNECT_REASON_PARSE_FAILED);
    EXPECT_EQ(handler.m_gotResponse, 0);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(events(), "disconnected 3");
    EXPECT_EQ(handler.m_gotResponse, 1);
    EXPECT_EQ(handler.condition(), Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED);
    EXPECT_EQ(handler.errorText(), "Receive stream aborted");
}

TEST_F(XmppConnection, DiagnosticLinesGoToTheProgramLogger)
{
    struct LineLogger : LoggingInterface
    {
        void vMessageLog(LOG_LEVEL level, bool audit, const char* format, va_list args) override
        {
            char text[256];
            vsnprintf(text, sizeof(text), format, args);
            lines.push_back(std::to_string(level) + " " + text);
        }
        std::vector<std::string> lines;
    } logger;
    m_connection->setLogger(&logger);
    m_connection->notifyConnecting();
    m_connection->notifyConnect();
    m_connection->handshakeFailed(Xmpp::DISCONNECT_REASON_AUTHENTICATION_FAILED);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0], "3 XMPP handshake failed for reason 7");
    m_connection->setLogger(nullptr);
}

TEST_F(XmppConnection, BadCertificateWaitsForTheUser)
{
    EXPECT_FALSE(m_connection->acceptBadCertificate(true)) << "not awaited";
    m_connection->notifyConnecting();
    m_connection->startTls();
    EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_TLS);
    m_connection->notifyTlsNegotiationComplete(
        Ssl::HOSTNAME_VALIDATION_NOT_FOUND,
        Ssl::CERTIFICATE_STATUS_UNABLE_TO_GET_ISSUER_CERTIFICATE);
    EXPECT_EQ(events(), "badCertificate 1 5");
    EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_CERTIFICATE_CHECK);
    EXPECT_TRUE(m_connection->acceptBadCertificate(true));
    EXPECT_EQ(m_connection->transport()->m_acceptedCertificate, 1);
    m_connection->notifyConnect();
    EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_HANDSHAKE);
    EXPECT_EQ(m_connection->m_tcpConnected, 1);
    // Out of order reports change nothing.
    m_connection->notifyConnecting();
    m_connection->notifyConnect();
    EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_HANDSHAKE);
    EXPECT_EQ(m_connection->m_tcpConnected, 1);
}

// Once this side has closed its stream, what the server still sends is only looked through for
// its closing tag: no stanza is handled (a disco#info query gets no answer), broken XML is no
// fault, and nothing new goes out after the closing tag.
TEST_F(XmppConnection, AfterItsClosingTagTheClientOnlyWaitsForTheServers)
{
    const std::string probe = "<iq type='get' id='probe1' from='example.com'><query "
                              "xmlns='http://jabber.org/protocol/disco#info'/></iq>";
    m_connection->goReady();
    events();
    ASSERT_TRUE(m_connection->receive(probe));
    EXPECT_NE(m_connection->wire().find("probe1"), std::string::npos) << "answered while open";
    m_connection->closeStream();
    EXPECT_EQ(m_connection->wire(), "</stream:stream>");
    EXPECT_TRUE(m_connection->receive(probe + "<message><body>x</bod></message><</stream:str"));
    RecordingHandler handler;
    EXPECT_FALSE(
        m_connection->sendIq("svc", 3, "q", 1, Xmpp::IQ_TYPE_GET, nullptr, 0, &handler, nullptr));
    EXPECT_EQ(m_connection->wire(), "");
    EXPECT_FALSE(m_connection->receive("eam>")) << "the server's closing tag ends the connection";
    EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_STREAM_ENDED);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ(events(), "disconnected 0");
    // The next connection is handled in full again.
    m_connection->goReady();
    ASSERT_TRUE(m_connection->receive(probe));
    EXPECT_NE(m_connection->wire().find("probe1"), std::string::npos);
}

TEST_F(XmppConnection, StanzasOtherThanIqAreSkipped)
{
    m_connection->goReady();
    EXPECT_TRUE(m_connection->receive("<presence from='a@b'><show>away</show></presence>"
                                      "<message from='a@b'><body>hi</body></message>"
                                      "<unknown><iq type='get' id='x'/></unknown>"));
    EXPECT_EQ(m_connection->threadState(), Xmpp::THREAD_STATE_READY);
    EXPECT_EQ(m_connection->wire(), "");
}

} // namespace
