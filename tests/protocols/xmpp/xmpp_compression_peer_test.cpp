// test-labels: network threads
// Stream compression (XEP-0138) over the real socket transport against a loopback peer built
// on python3's zlib (tools/xmpp_compression_peer.py): compression is negotiated before
// authentication, PLAIN and binding run compressed, and a 200 KB request comes back whole in
// the answer, so large stanzas cross the compressed stream in both directions.
#include "compression_peer.h"
#include "fake_desktop_core.h"
#include "xmpp_test_harness.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace xmpptest;

class TxLog : public Xmpp::NetworkLogger
{
public:
    void logMessage(const char*, ...) override {}
    void dataRx(const char*, unsigned long, unsigned long) override {}
    void dataTx(const char* data, unsigned long length, unsigned long wireLength) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tx.append(data, length);
        m_text += length;
        m_wire += wireLength;
    }
    std::mutex m_mutex;
    std::string m_tx;
    unsigned long m_text = 0;
    unsigned long m_wire = 0;
};

// Counts the echoed payload.
class EchoAnswer : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char*, unsigned long, const char* name, unsigned long length,
                      const ElementAttribute*, unsigned int) override
    {
        if (std::string(name, length) == "item")
            ++m_items;
    }
    void bodyData(const char*, unsigned long length) override { m_textBytes += length; }
    void gotResponse() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_done; });
    }
    unsigned m_items = 0;
    unsigned long m_textBytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};

TEST(XmppCompressionPeer, SignsInAndCarriesLargeStanzasCompressed)
{
    initialiseRuntime();
    CompressionPeer peer;
    if (!peer.start()) {
        if (peer.error() == "python3 not installed")
            GTEST_SKIP() << peer.error();
        FAIL() << peer.error();
    }
    const unsigned short port = peer.port();

    TestAllocator allocator;
    FakeDesktopCore core;
    TxLog wire;
    Xmpp::ClientInterface* client = Xmpp::createClient(&core, &allocator, 3000);
    ASSERT_NE(nullptr, client);
    core.setClient(client);
    client->setNetworkLogger(&wire);
    client->setJid("user@localhost");
    client->setPassword("pw");
    client->setServerAddressAndPort("127.0.0.1", port);
    client->logon(false, false);
    bool connected = core.waitFor("connected");
    EXPECT_TRUE(connected) << peer.log();
    if (connected) {
        {
            std::lock_guard<std::mutex> lock(wire.m_mutex);
            size_t compress = wire.m_tx.find("<compress ");
            EXPECT_NE(std::string::npos, compress);
            EXPECT_LT(compress, wire.m_tx.find("Hidden ")) << "compression before the PLAIN";
        }
        char resource[64];
        client->getResource(resource, sizeof(resource));
        EXPECT_STREQ("zv", resource);

        std::string payload = "<query xmlns='urn:zvtest:echo'>";
        for (int i = 0; i < 5000; ++i)
            payload += "<item>participant entry " + std::to_string(i) + "</item>";
        payload += "</query>";
        unsigned long wireBefore, textBefore;
        {
            std::lock_guard<std::mutex> lock(wire.m_mutex);
            wireBefore = wire.m_wire;
            textBefore = wire.m_text;
        }
        EchoAnswer answer;
        char id[Xmpp::CommonInterface::IQ_ID_LENGTH];
        Xmpp::CommonInterface::generateId(id, sizeof(id));
        EXPECT_TRUE(client->sendIq("localhost", 9, id, sizeof(id), Xmpp::IQ_TYPE_SET,
                                   payload.data(), payload.size(), &answer, nullptr));
        EXPECT_TRUE(answer.wait());
        EXPECT_EQ(Xmpp::ERROR_CONDITION_NONE, answer.condition());
        EXPECT_EQ(5000u, answer.m_items);
        {
            std::lock_guard<std::mutex> lock(wire.m_mutex);
            EXPECT_LT((wire.m_wire - wireBefore) * 4, wire.m_text - textBefore);
        }
        core.clear();
        client->disconnect();
        EXPECT_TRUE(core.waitFor("disconnected"));
        EXPECT_EQ("disconnected 0", core.find("disconnected"));
    } else {
        client->disconnect();
        core.waitFor("disconnected");
    }
    client->setNetworkLogger(nullptr);
    client->destroy();
}

} // namespace
