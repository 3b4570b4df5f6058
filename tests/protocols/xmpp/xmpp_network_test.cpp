// The transmit queue (streamed stanzas stay contiguous, from any number of threads) and stream
// compression against an independent zlib peer (python3's zlib with sync flush).
// test-labels: threads
#include "protocols/xmpp/xmpp_network.h"
#include "tests/support/system_python.h"
#include "tests/support/test_support.h"
#include "xmpp_test_harness.h"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace xmpptest;

class XmppNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initialiseRuntime();
        m_connection = new TestConnection(&m_events, &m_allocator);
        ASSERT_TRUE(m_connection->isValid());
        m_network = m_connection->transport();
    }
    void TearDown() override { m_connection->destroy(); }

    bool send(const std::string& text)
    {
        return m_network->send(text.data(), text.size(), Xmpp::Network::MESSAGE_TYPE_ORDINARY,
                               false);
    }
    // Takes one message the way a sender that writes piece by piece does.
    std::string takeOne()
    {
        const unsigned char* data;
        unsigned long length;
        Xmpp::Network::PendingMessage* message = m_network->dequeueMessage(&data, &length, false);
        if (!message)
            return "(none)";
        std::string text(reinterpret_cast<const char*>(data), length);
        m_network->releaseMessage(message);
        return text;
    }

    TestAllocator m_allocator;
    EventRecorder m_events;
    TestConnection* m_connection = nullptr;
    MemoryTransport* m_network = nullptr;
};

TEST_F(XmppNetwork, PiecesOfAStanzaOnTheWireHoldBackOtherTraffic)
{
    unsigned handle = m_network->sendStart("<a>", 3, Xmpp::Network::MESSAGE_TYPE_ORDINARY, false);
    ASSERT_EQ(handle, 2u) << "the first handle given out";
    send("<b/>");
    // Whole-stanza senders wait for the last piece; the complete message behind it waits too.
    const unsigned char* data;
    unsigned long length;
    EXPECT_EQ(m_network->dequeueMessage(&data, &length, true), nullptr);

    EXPECT_EQ(takeOne(), "<a>");
    send("<c/>");
    EXPECT_EQ(takeOne(), "(none)") << "nothing else while the stanza is open on the wire";
    // A piece whose earlier pieces already left goes to the head of the queue.
    EXPECT_TRUE(m_network->sendPart(handle, "1", 1));
    EXPECT_TRUE(m_network->sendEnd(handle, "</a>", 4));
    EXPECT_EQ(takeOne(), "1");
    EXPECT_EQ(takeOne(), "</a>");
    EXPECT_EQ(takeOne(), "<b/>");
    EXPECT_EQ(takeOne(), "<c/>");

    Xmpp::NetworkMessageQueueStats stats;
    m_network->getMessageQueueStats(&stats);
    EXPECT_EQ(stats.streamedStanzasStarted, 1u);
    EXPECT_EQ(stats.streamedStanzasEnded, 1u);
    EXPECT_EQ(stats.messagesQueued, 5u);
    EXPECT_EQ(stats.messagesTaken, 5u);
    EXPECT_EQ(stats.lastCompletedHandle, 0u);
    EXPECT_EQ(stats.currentHandle, 0u);
    EXPECT_EQ(stats.headHandle, 0u);
}

TEST_F(XmppNetwork, RequeuedMessagesGoOutFirstAndFailedCopiesAreReported)
{
    send("<one/>");
    send("<two/>");
    const unsigned char* data;
    unsigned long length;
    Xmpp::Network::PendingMessage* first = m_network->dequeueMessage(&data, &length, true);
    ASSERT_NE(first, nullptr);
    m_network->requeueMessage(first);
    EXPECT_EQ(m_network->wire(), "<one/><two/>");

    m_allocator.refuse("Pending message");
    EXPECT_FALSE(send("<x/>"));
    EXPECT_EQ(m_network->sendStart("<x>", 3, Xmpp::Network::MESSAGE_TYPE_ORDINARY, false), 0u);
    m_allocator.refuse(nullptr);
    EXPECT_EQ(m_network->wire(), "");
}

// The bound counts what is queued and not yet released, records included: messages that went
// out never count again, a requeued one still counts, and the stream close always fits. The first
// refusal ends the stream once, with resource-constraint.
TEST_F(XmppNetwork, TheQueueHoldsNoMoreThanItsBound)
{
    m_connection->goReady();
    const std::string stanza(1000, 'x');
    const unsigned long long cost = sizeof(Xmpp::Network::PendingMessage) + stanza.size();
    m_connection->setMaxQueuedBytes(3 * cost);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(send(stanza)) << i;
        ASSERT_EQ(takeOne(), stanza);
    }
    EXPECT_TRUE(send(stanza));
    EXPECT_TRUE(send(stanza));
    const unsigned char* data;
    unsigned long length;
    Xmpp::Network::PendingMessage* taken = m_network->dequeueMessage(&data, &length, false);
    ASSERT_NE(taken, nullptr);
    m_network->requeueMessage(taken);
    EXPECT_TRUE(send(stanza)) << "at the bound";
    EXPECT_EQ(m_network->m_lost, 0);
    EXPECT_FALSE(send(stanza)) << "past the bound";
    EXPECT_EQ(m_network->sendStart("<x>", 3, Xmpp::Network::MESSAGE_TYPE_ORDINARY, false), 0u);
    EXPECT_EQ(m_network->m_lost, 1) << "told once";
    EXPECT_EQ(m_network->wire(), stanza + stanza + stanza +
                                     "<stream:error><resource-constraint "
                                     "xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/>"
                                     "</stream:error></stream:stream>");
    // The next connection starts with an empty queue and its whole bound.
    m_network->clearQueue();
    EXPECT_TRUE(send(stanza));
    m_connection->closeTcp();
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
}

// Several threads stream IQs in pieces while others send whole IQs and the sender drains the
// queue piece by piece: each streamed IQ must appear whole and uninterrupted.
TEST_F(XmppNetwork, StreamedIqsStayContiguousAcrossThreads)
{
    const int kStreamers = 3, kPlain = 2, kPerThread = 150;
    m_connection->goReady();
    std::atomic<bool> done{false};
    std::string wire;
    std::thread sender([&] {
        for (;;) {
            bool finished = done.load();
            std::string piece = takeOne();
            if (piece != "(none)")
                wire += piece;
            else if (finished)
                break;
            else
                std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kStreamers; ++t) {
        threads.emplace_back([&, t] {
            std::string id = "s" + std::to_string(t);
            for (int i = 0; i < kPerThread; ++i) {
                unsigned handle = m_connection->sendIqHeader("svc", 3, id.data(), id.size(),
                                                             Xmpp::IQ_TYPE_SET, nullptr, nullptr);
                ASSERT_NE(handle, 0u);
                for (int p = 0; p < 3; ++p)
                    m_connection->sendIqData(handle, "p", 1);
                m_connection->sendIqFooter(handle);
            }
        });
    }
    for (int t = 0; t < kPlain; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                m_connection->sendIq("m", 1, Xmpp::IQ_TYPE_RESULT, nullptr, 0, nullptr, nullptr);
        });
    }
    for (std::thread& t : threads)
        t.join();
    done = true;
    sender.join();

    const std::string plain = "<iq id=\"m\" type=\"result\"/>";
    int streamed = 0, whole = 0;
    for (size_t at = 0; at < wire.size();) {
        if (wire.compare(at, plain.size(), plain) == 0) {
            at += plain.size();
            ++whole;
            continue;
        }
        std::string t = wire.substr(at + 18, 1);
        std::string expected = "<iq to=\"svc\" id=\"s" + t + "\" type=\"set\">ppp</iq>";
        ASSERT_EQ(wire.compare(at, expected.size(), expected), 0) << wire.substr(at, 60);
        at += expected.size();
        ++streamed;
    }
    EXPECT_EQ(streamed, kStreamers * kPerThread);
    EXPECT_EQ(whole, kPlain * kPerThread);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
}

// ---- Compression against python3's zlib ------------------------------------------------------

// Runs a python3 program over an input file and returns what it wrote to the output file.
std::string runPython(const zvtest::TempDir& dir, const std::string& program,
                      const std::string& input)
{
    dir.write("in.bin", input);
    dir.write("peer.py", program);
    zvtest::ChildProcess python;
    if (!python.start(
            {zvtest::python(), dir.file("peer.py"), dir.file("in.bin"), dir.file("out.bin")},
            dir.file("python.log")))
        return "(python3 did not start)";
    // The output is read once the program has ended; a loaded machine may take a minute to run it.
    const int status = python.waitExit(std::chrono::seconds(180));
    if (status != 0)
        ADD_FAILURE() << "python3 ended with " << status
                      << " (-1: still running): " << python.log();
    return zvtest::readFile(dir.file("out.bin"));
}

std::string incompressible(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (size_t i = 0; i < size; ++i)
        text += alphabet[random() % (sizeof(alphabet) - 1)];
    return text;
}

std::vector<std::string> compressionStanzas()
{
    return {"<iq type='get' id='1'><ping xmlns='urn:xmpp:ping'/></iq>",
            "<message><body>" + incompressible(200 * 1024, 7) + "</body></message>",
            "<iq type='result' id='2'/>"};
}

TEST_F(XmppNetwork, CompressedOutputIsReadByAnIndependentInflater)
{
    if (!zvtest::haveProgram(zvtest::python()))
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(m_network->startZlib());
    std::string expected;
    for (const std::string& stanza : compressionStanzas()) {
        ASSERT_TRUE(send(stanza));
        expected += stanza;
    }
    // A streamed stanza is compressed as one run of pieces.
    unsigned handle =
        m_network->sendStart("<iq id='3'>", 11, Xmpp::Network::MESSAGE_TYPE_ORDINARY, false);
    m_network->sendPart(handle, "<x/>", 4);
    m_network->sendEnd(handle, "</iq>", 5);
    expected += "<iq id='3'><x/></iq>";

    std::string compressed = m_network->wire();
    EXPECT_LT(compressed.size(), expected.size() + 1024);
    zvtest::TempDir dir;
    std::string inflated = runPython(dir,
                                     "import sys, zlib\n"
                                     "data = open(sys.argv[1], 'rb').read()\n"
                                     "d = zlib.decompressobj()\n"
                                     "out = d.decompress(data)\n"
                                     "open(sys.argv[2], 'wb').write(out)\n",
                                     compressed);
    EXPECT_EQ(inflated.size(), expected.size());
    EXPECT_TRUE(inflated == expected);
}

// Collects what reaches the stanza core through a request handler for urn:t.
class PayloadCollector : public Xmpp::IqRequestHandler
{
public:
    void requestReceived() override { ++m_requests; }
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void bodyData(const char* text, unsigned long length) override { m_text.append(text, length); }
    int m_requests = 0;
    std::string m_text;
};

TEST_F(XmppNetwork, CompressedInputFromAnIndependentDeflaterIsReadWhole)
{
    if (!zvtest::haveProgram(zvtest::python()))
        GTEST_SKIP() << "python3 is not installed";
    m_connection->goReady();
    PayloadCollector collector;
    Xmpp::IqHandlerRegistration* registration =
        XMPP_REGISTER_IQ_HANDLER(m_connection, &collector, "urn:t");
    const std::string big = incompressible(200 * 1024, 11);
    std::string stanzas = "<iq type='set' id='1'><a xmlns='urn:t'>small</a></iq>"
                          "\n<iq type='set' id='2'><a xmlns='urn:t'>" +
                          big + "</a></iq>";
    // One sync flush per stanza, as a server does (XEP-0138).
    zvtest::TempDir dir;
    std::string compressed =
        runPython(dir,
                  "import sys, zlib\n"
                  "stanzas = open(sys.argv[1], 'rb').read().split(b'\\n')\n"
                  "c = zlib.compressobj()\n"
                  "out = b''.join(c.compress(s) + c.flush(zlib.Z_SYNC_FLUSH) for s in stanzas)\n"
                  "open(sys.argv[2], 'wb').write(out)\n",
                  stanzas);
    ASSERT_FALSE(compressed.empty());
    ASSERT_TRUE(m_network->startZlib());
    // In socket-sized pieces.
    for (size_t at = 0; at < compressed.size(); at += 4096) {
        std::string piece = compressed.substr(at, 4096);
        ASSERT_TRUE(m_network->dataReceived(piece.data(), piece.size()));
    }
    EXPECT_EQ(collector.m_requests, 2);
    EXPECT_EQ(collector.m_text.size(), 5 + big.size());
    EXPECT_TRUE(collector.m_text == "small" + big);
    m_connection->deregisterIqHandler(registration);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
}

TEST_F(XmppNetwork, CorruptCompressedInputEndsTheConnection)
{
    m_connection->goReady();
    ASSERT_TRUE(m_network->startZlib());
    const char garbage[] = "\x01\x02\x03\x04 this is not a deflate stream";
    EXPECT_FALSE(m_network->dataReceived(garbage, sizeof(garbage) - 1));
    EXPECT_EQ(m_connection->lastDisconnectReason(), Xmpp::DISCONNECT_REASON_DECOMPRESSION_FAILED);
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(m_network->compressionActive()) << "compression ends with the connection";
}

} // namespace
