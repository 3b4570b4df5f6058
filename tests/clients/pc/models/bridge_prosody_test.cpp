// test-labels: network
// The bridges against prosody and the test conferencing server, signed in through the desktop's
// XMPP glue: a call made and started here reaches the server and its state change arrives as
// signalStateChanged with the new and the old state; a chat message sent with blanks around it
// goes to the core (and into the history) trimmed and is signalled as typed.
#include "desktop_fixture.h"

#include "client_core/models/contact_conversation.h"
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ZvTestServer;
namespace Pc = PcClient::Models;
namespace Core = ClientCore::Models;

const char* const kManagement = "mgmt.localhost";

class SentTexts : public Core::ContactMessageEnumerator
{
public:
    void message(const Core::ContactMessage* message) override
    {
        if (!message->getIncoming())
            m_texts.push_back(message->getText());
    }
    std::vector<std::string> m_texts;
};

class BridgeProsody : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_service = new ConferenceService();
        ServerBehaviour b = ServerBehaviour::management();
        b.m_preHello = Reply::answer();
        zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, "pubsub.localhost");
        s_service->install(b);
        s_server = new TestConferencingServer();
        s_server->addServer(kManagement, b);
        s_server->setTls(true);
        if (!s_server->start({"user", "dee"}))
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        desktoptest::initDesktop();
        PcClient::Ui::UiEventCannon* cannon = PcClient::Ui::eventCannon;
        m_connections.push_back(QObject::connect(
            cannon, &PcClient::Ui::UiEventCannon::xmppConnected, [this] { m_connected = true; }));
        m_connections.push_back(
            QObject::connect(cannon, &PcClient::Ui::UiEventCannon::xmppCertificateFailure,
                             [](Ssl::hostnameValidationResult, Ssl::certificateStatus) {
                                 PcClient::Xmpp::acceptBadCertificate(true);
                             }));
        m_connections.push_back(
            QObject::connect(cannon, &PcClient::Ui::UiEventCannon::xmppDisconnected,
                             [this](::Xmpp::DISCONNECT_REASON) { m_disconnected = true; }));
    }
    void TearDown() override
    {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
    }

    static ConferenceService* s_service;
    static TestConferencingServer* s_server;
    static std::string s_error;
    std::vector<QMetaObject::Connection> m_connections;
    bool m_connected = false;
    bool m_disconnected = false;
};

ConferenceService* BridgeProsody::s_service = nullptr;
TestConferencingServer* BridgeProsody::s_server = nullptr;
std::string BridgeProsody::s_error;

TEST_F(BridgeProsody, CallStateFromTheServerAndATrimmedSend)
{
    ASSERT_TRUE(desktoptest::runUntil([] { return !PcClient::Xmpp::isConnecting(); }));
    PcClient::Xmpp::setJid("user@localhost");
    PcClient::Xmpp::setPassword("pw");
    PcClient::Xmpp::setServerAddress("127.0.0.1", s_server->port());
    PcClient::Xmpp::tryConnect(true);
    ASSERT_TRUE(desktoptest::runUntil([&] { return m_connected; }));
    ASSERT_TRUE(desktoptest::runUntil([] {
        char address[256] = {};
        desktoptest::hub()->getManagementServerAddress(address, sizeof(address));
        return std::string(address) == kManagement &&
               desktoptest::hub()->getAwaitingHelloResponse() == 0;
    }));

    // A call made here: the server creates it, and the state change is signalled.
    Core::CallCreateParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    zv_string_copy(parameters.name, sizeof(parameters.name), "Bridged");
    Pc::Call* call = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
    ASSERT_NE(nullptr, call);
    std::vector<std::pair<int, int>> states;
    m_connections.push_back(
        QObject::connect(call, &Pc::Call::signalStateChanged,
                         [&](Core::Call::CALL_STATE now, Core::Call::CALL_STATE before) {
                             states.emplace_back(int(now), int(before));
                         }));
    // The core's own reference while the call runs, as the UI's call window takes it.
    desktoptest::hub()->deletingObject();
    call->signalReference(this, __FILE__, __LINE__);
    desktoptest::hub()->doneDeletingObject();
    call->start();
    ASSERT_TRUE(desktoptest::runUntil([&] { return !states.empty(); }));
    EXPECT_EQ(
        std::make_pair(int(Core::Call::CALL_STATE_INACTIVE), int(Core::Call::CALL_STATE_CREATING)),
        states.front());

    // A message with blanks: the core gets it trimmed, the signal carries it as typed.
    Pc::Contact* dee = Pc::findOrCreateContact({this, __FILE__, __LINE__}, "dee@localhost", nullptr,
                                               Core::CONTACT_METHOD_TYPE_XMPP);
    ASSERT_NE(nullptr, dee);
    std::vector<std::string> sent;
    m_connections.push_back(QObject::connect(dee, &Pc::Contact::signalMessageSent,
                                             [&](time_t, ::Xmpp::CHAT_TYPE type, QString body,
                                                 QString subject, const Core::ConversationHandle*) {
                                                 sent.push_back(std::to_string(int(type)) + " [" +
                                                                body.toStdString() + "] [" +
                                                                subject.toStdString() + "]");
                                             }));
    EXPECT_TRUE(dee->sendMessage(nullptr, QStringLiteral("  see you at ten \n")));
    EXPECT_EQ(std::vector<std::string>{"0 [  see you at ten \n] []"}, sent);
    SentTexts history;
    dee->enumerateMessagesOldestToNewest(&history);
    EXPECT_EQ(std::vector<std::string>{"see you at ten"}, history.m_texts);

    // The call leaves the call list and both references go.
    desktoptest::hub()->deletingObject();
    if (call->inList())
        desktoptest::hub()->getCallList()->removeObject(call);
    call->signalRelease(this, __FILE__, __LINE__);
    desktoptest::hub()->doneDeletingObject();
    call->release(this, __FILE__, __LINE__);
    dee->release(this, __FILE__, __LINE__);
    PcClient::Xmpp::disconnect();
    EXPECT_TRUE(desktoptest::runUntil([&] { return m_disconnected; }));
}

} // namespace
