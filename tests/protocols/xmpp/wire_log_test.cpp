// The wire log: the log file is private to its owner, entries have the documented form, and no
// credential reaches the file, whichever way the stream is cut into pieces.
#include "protocols/xmpp/file_network_logger.h"
#include "protocols/xmpp/wire_log_scrubber.h"
#include "tests/support/test_support.h"
#include "xmpp_test_harness.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace xmpptest;

std::string scrubWhole(const std::string& text)
{
    Xmpp::WireLogScrubber scrubber;
    std::string out;
    scrubber.scrub(text.data(), text.size(), &out);
    return out;
}

TEST(WireLogScrubber, HidesCredentialsAndNothingElse)
{
    struct Case
    {
        const char* title;
        std::string in;
        std::string out;
    } cases[] = {
        {"SASL auth",
         "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>"
         "AGFsaWNlAHNlY3JldA==</auth>",
         "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>[hidden]</auth>"},
        {"SASL success with a token",
         "<success xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">eyJhbGciOi.e30.c2ln</success><x/>",
         "<success xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">[hidden]</success><x/>"},
        {"SASL challenge and response",
         "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>abc</challenge>"
         "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>{\"claims\":1}</response>",
         "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>[hidden]</challenge>"
         "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>[hidden]</response>"},
        {"empty SASL success", "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/><iq/>",
         "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/><iq/>"},
        {"a response in another namespace stays", "<response xmlns='urn:other'>visible</response>",
         "<response xmlns='urn:other'>visible</response>"},
        {"TURN server password, both quotes",
         "<turnServer ip='1.2.3.4' username='u' password='p&amp;ss' port='3478'/>"
         "<turnServer password=\"s3cr\'t\" port=\"1\"/>",
         "<turnServer ip='1.2.3.4' username='u' password='[hidden]' port='3478'/>"
         "<turnServer password=\"[hidden]\" port=\"1\"/>"},
        {"RDP password, prefixed", "<r:rdp hostname='h' r:password = 'pw'/>",
         "<r:rdp hostname='h' r:password = '[hidden]'/>"},
        {"ICE password and SRTP key",
         "<transport pwd='icepw' ufrag='uf'/><crypto key-params='inline:KEY' tag='1'/>",
         "<transport pwd='[hidden]' ufrag='uf'/><crypto key-params='[hidden]' tag='1'/>"},
        {"password element with a child",
         "<query><password>hunter2<b>x</b>more</password><user>u</user></query>",
         "<query><password>[hidden]<b>[hidden]</b>[hidden]</password><user>u</user></query>"},
        {"a prefix declaration is not the namespace",
         "<auth xmlns:s='urn:ietf:params:xml:ns:xmpp-sasl'>text</auth>",
         "<auth xmlns:s='urn:ietf:params:xml:ns:xmpp-sasl'>text</auth>"},
        {"CDATA and ordinary traffic",
         "<?xml version='1.0'?><stream:stream to='x'><message><body><![CDATA[a<b]]></body>"
         "</message>",
         "<?xml version='1.0'?><stream:stream to='x'><message><body><![CDATA[a<b]]></body>"
         "</message>"},
        {"the transport's note for a hidden message", "Hidden 58 bytes", "Hidden 58 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.out, scrubWhole(c.in));
        // Cut at every position: the same result.
        for (size_t cut = 1; cut < c.in.size(); ++cut) {
            Xmpp::WireLogScrubber scrubber;
            std::string out;
            scrubber.scrub(c.in.data(), cut, &out);
            scrubber.scrub(c.in.data() + cut, c.in.size() - cut, &out);
            ASSERT_EQ(c.out, out) << "cut at " << cut;
        }
    }
}

class WireLogFile : public ::testing::Test
{
protected:
    void SetUp() override { initialiseRuntime(); }
    std::string path() const { return m_dir.file("xmppLog.txt"); }
    zvtest::TempDir m_dir;
};

TEST_F(WireLogFile, IsPrivateToItsOwner)
{
    FILE* file = Xmpp::FileNetworkLogger::openLogFile(path().c_str());
    ASSERT_NE(nullptr, file);
    struct stat status;
    ASSERT_EQ(0, stat(path().c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777);
    fclose(file);

    // A log left readable by others is closed down on reopening, and appended to.
    chmod(path().c_str(), 0644);
    file = Xmpp::FileNetworkLogger::openLogFile(path().c_str());
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(0, stat(path().c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777);
    fclose(file);

    // A link planted in its place is not followed.
    const std::string target = m_dir.file("elsewhere");
    m_dir.write("elsewhere", "");
    ASSERT_EQ(0, symlink(target.c_str(), m_dir.file("link").c_str()));
    EXPECT_EQ(nullptr, Xmpp::FileNetworkLogger::openLogFile(m_dir.file("link").c_str()));
}

TEST_F(WireLogFile, EntriesAndCredentialsOnARealConnection)
{
    FILE* file = Xmpp::FileNetworkLogger::openLogFile(path().c_str());
    ASSERT_NE(nullptr, file);
    Xmpp::FileNetworkLogger logger(&file);

    logger.logMessage("Request %s to %s timed out", "abc", "x.com");
    logger.dataRx("<a/>", 4, 4);
    logger.dataRx("<b/>", 4, 2);
    logger.dataTx("<c/>", 4, 3);
    std::string log = zvtest::readFile(path());
    EXPECT_NE(std::string::npos, log.find(" Request abc to x.com timed out\n")) << log;
    EXPECT_NE(std::string::npos, log.find(" XMPP socket read 4 bytes:\n<a/>\n")) << log;
    // Compressed reads show the wire length first, compressed sends the plain length first.
    EXPECT_NE(std::string::npos, log.find(" XMPP socket read 2 bytes decompressed to 4 bytes:\n"
                                          "<b/>\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find(" XMPP socket send 4 bytes compressed to 3 bytes:\n"
                                          "<c/>\n"))
        << log;
    size_t space = log.find(' ');
    ASSERT_NE(std::string::npos, space);
    EXPECT_EQ(std::string::npos, log.substr(0, space).find_first_not_of("0123456789")) << log;

    // Through a connection: a TURN answer with a password arrives in two reads, a message
    // with a password attribute goes out; neither password reaches the file.
    EventRecorder events;
    TestAllocator allocator;
    TestConnection* connection = new TestConnection(&events, &allocator);
    connection->goReady();
    connection->setNetworkLogger(&logger);
    std::string turn = "<iq type='get' id='t1' from='user@example.com'><turnServerResponse "
                       "xmlns='urn:t'><turnServer ip='1.2.3.4' port='3478' username='u' "
                       "password='TurnSecret'/></turnServerResponse></iq>";
    size_t half = turn.find("TurnSec") + 4;
    connection->receive(turn.substr(0, half));
    connection->receive(turn.substr(half));
    const char* rdp = "<rdp xmlns='urn:c' hostname='h' password='RdpSecret'/>";
    connection->sendIq("x.com", 5, "r1", 2, Xmpp::IQ_TYPE_SET, rdp, std::strlen(rdp), nullptr,
                       nullptr);
    connection->wire();
    // A hidden message is not called compressed on a connection without compression; with
    // compression on, the log shows how many bytes went out for it.
    const std::string plain(104, 'p');
    connection->sendHandshakeMessage(plain.data(), plain.size(), true, false);
    connection->wire();
    ASSERT_TRUE(connection->startZlib());
    connection->sendHandshakeMessage(plain.data(), plain.size(), true, false);
    connection->wire();
    connection->setNetworkLogger(nullptr);
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    connection->destroy();

    log = zvtest::readFile(path());
    EXPECT_EQ(std::string::npos, log.find("Turn")) << log;
    EXPECT_EQ(std::string::npos, log.find("Secret")) << log;
    EXPECT_NE(std::string::npos, log.find("username='u' password='[hidden]")) << log;
    EXPECT_NE(std::string::npos, log.find("hostname='h' password='[hidden]'/>")) << log;
    size_t uncompressed = log.find(" XMPP socket send 16 bytes:\nHidden 104 bytes\n");
    EXPECT_NE(std::string::npos, uncompressed) << log;
    size_t compressed = log.find(" XMPP socket send 16 bytes compressed to ");
    EXPECT_NE(std::string::npos, compressed) << log;
    EXPECT_LT(uncompressed, compressed);

    // Nothing is written while the owner's FILE* is null.
    fclose(file);
    file = nullptr;
    logger.logMessage("not written");
    logger.dataRx("<d/>", 4, 4);
    EXPECT_EQ(std::string::npos, zvtest::readFile(path()).find("not written"));
}

} // namespace
