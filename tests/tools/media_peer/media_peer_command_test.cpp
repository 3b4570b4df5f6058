// zv-media-peer as a child process: its record on stdout, the far end's on stdin (a bad line
// answered with an error), the state and pair lines, the counters command and a clean exit; and
// its command line.
#include "tests/support/test_support.h"
#include "tests/tools/media_peer/media_peer_test_support.h"
#include "tools/media_peer/media_peer_command.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace MediaPeer;

// Polls the program's log until it holds `text`; false after the time-out.
bool waitForLog(const zvtest::ChildProcess& child, const std::string& text, unsigned ms = 10000)
{
    for (unsigned waited = 0; waited < ms; waited += 10) {
        if (child.log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(MediaPeerCommand, ProgramConnectsOverItsPipesAndReportsCounters)
{
    zvtest::TempDir dir;
    zvtest::ChildProcess child;
    ASSERT_TRUE(child.start({MEDIA_PEER_PROGRAM, "--mode", "reflect", "--setup", "passive"},
                            dir.file("peer.log")));
    ASSERT_TRUE(waitForLog(child, "\nend\n")) << child.log();
    Record childRecord;
    std::string log = child.log();
    std::string error;
    ASSERT_TRUE(parseRecord(log.data(), log.size(), &childRecord, &error)) << error << log;
    EXPECT_EQ(SETUP_PASSIVE, childRecord.setup);
    EXPECT_EQ(32u, childRecord.fingerprint.size());

    mptest::Seen seen;
    Options options;
    options.mode = MODE_SOURCE;
    options.controlling = true;
    std::unique_ptr<Peer> peer = mptest::makePeer(options);
    ASSERT_TRUE(peer);
    peer->setPacketHandler(mptest::collectInto(&seen));
    ASSERT_TRUE(peer->setRemote(childRecord, &error)) << error;
    ASSERT_TRUE(child.writeInput("candidate bogus\n" + std::string(5000, 'x') + "\n"));
    EXPECT_TRUE(waitForLog(child, "error candidate\nerror line too long\n")) << child.log();
    ASSERT_TRUE(child.writeInput(formatRecord(peer->localRecord())));
    ASSERT_TRUE(peer->waitConnected(10000)) << stateName(peer->state());
    EXPECT_TRUE(waitForLog(child, "state connected\n")) << child.log();
    EXPECT_TRUE(waitForLog(child, "\npair 127.0.0.1:")) << child.log();

    for (uint16_t i = 0; i < 5; ++i) {
        const std::vector<uint8_t> packet = mptest::rtpPacket(i, 0x77, 30);
        ASSERT_TRUE(peer->send(packet.data(), packet.size()));
    }
    EXPECT_TRUE(peer->waitCounters([](const Counters& n) { return n.rtpReceived == 5; }, 10000));
    ASSERT_TRUE(child.writeInput("counters\n"));
    EXPECT_TRUE(waitForLog(child, "counters rtp=5 rtcp=0 unprotect-failures=0 reflected=5"))
        << child.log();
    // The set-up time: from taking our record to the first RTP packet it received.
    ASSERT_TRUE(child.writeInput("first-media\n"));
    ASSERT_TRUE(waitForLog(child, "first-media-ms ")) << child.log();
    const std::string after = child.log().substr(child.log().find("first-media-ms ") + 15);
    EXPECT_NE(after.compare(0, 4, "none"), 0) << after;
    EXPECT_GE(atof(after.c_str()), 0.0) << after;
    EXPECT_GT(peer->firstMediaMs(), 0.0); // the reflected packets
    ASSERT_TRUE(child.writeInput("quit\n"));
    EXPECT_EQ(0, child.waitExit(std::chrono::seconds(10))) << child.log();
}

TEST(MediaPeerCommand, CommandLineTakesItsOptionsAndRefusesBadOnes)
{
    struct Case
    {
        std::vector<const char*> args;
        bool ok;
    };
    const Case cases[] = {
        {{"--mode", "sink", "--sink-address", "::1", "--sink-port", "5004", "--sink-rtcp-port",
          "5005"},
         true},
        {{"--mode", "source", "--source-port", "6000", "--keying", "sdes", "--sdes-tag", "3"},
         true},
        {{"--turn", "127.0.0.1:3478", "--turn-user", "u", "--turn-password", "p", "--relay-only"},
         true},
        {{"--setup", "holdconn", "--controlling", "--no-rtcp-mux", "--address", "::1"}, true},
        {{"--mode", "sink"}, false}, // no sink port
        {{"--mode", "mirror"}, false},
        {{"--setup", "-"}, false},
        {{"--sink-port", "65536"}, false},
        {{"--sdes-tag", "0"}, false},
        {{"--turn", "127.0.0.1"}, false},
        {{"--relay-only"}, false}, // no TURN server
        {{"--keying"}, false},
        {{"--verbose"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"zv-media-peer"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Options options;
        std::string error;
        EXPECT_EQ(c.ok, parseCommandLine(int(argv.size()), argv.data(), &options, &error))
            << c.args[0] << " " << error;
        EXPECT_EQ(c.ok, error.empty()) << c.args[0];
    }
    Options options;
    std::string error;
    const char* argv[] = {"zv-media-peer", "--mode", "sink",    "--sink-port",
                          "5004",          "--turn", "::1:3478"};
    ASSERT_TRUE(parseCommandLine(7, argv, &options, &error)) << error;
    EXPECT_EQ(MODE_SINK, options.mode);
    EXPECT_EQ(5004, options.sinkRtpPort);
    EXPECT_EQ("::1", options.turnAddress);
    EXPECT_EQ(3478, options.turnPort);
}

} // namespace
