// mf_peer: its script reader, its output lines, its loopback link, and the program itself
// answering datagrams that the test sends it.
#include "tests/support/test_support.h"
#include "tools/mf_peer/mf_peer.h"
#include "tools/mf_peer/mf_peer_link.h"
#include "tools/mf_peer/mf_peer_output.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct ScriptCase
{
    const char* title;
    const char* text;
    const char* error; // null: parses
};

TEST(MfPeerScript, RefusesMalformedScriptsNamingTheLine)
{
    const ScriptCase cases[] = {
        {"empty", "", nullptr},
        {"comments and steps",
         "# a\n\nlisten rtp $P 3\nsend rtp 5000\nsend rtp 5001 3\n"
         "send control 5002\nlisten control 5003 4\nsleep 10\nexit 4\n",
         nullptr},
        {"unknown variable", "listen rtp $NOPE 3\n", "line 1: unknown variable $NOPE"},
        {"unclosed brace", "sleep ${P\n", "line 1: unknown variable ${P"},
        {"unknown step", "\n\nfly away\n", "line 3: unknown step fly"},
        {"port zero", "send control 0\n", "line 1: bad port 0"},
        {"port too big", "send control 65536\n", "line 1: bad port 65536"},
        {"listen without object", "listen rtp 5000\n", "line 1: wrong number of words for listen"},
        {"send control with object", "send control 5000 3\n",
         "line 1: wrong number of words for send"},
        {"neither rtp nor control", "send video 5000\n",
         "line 1: send needs rtp or control and a port"},
        {"negative handle", "listen rtp 5000 -3\n", "line 1: bad object handle -3"},
        {"message without end", "message 3\nconfigure h264\n",
         "line 1: message without its end line"},
        {"message without text", "message 3\nend\n", "line 1: message without text"},
        {"odd hex", "message 3 abc\nx\nend\n", "line 1: bad data block abc"},
        {"not hex", "message 3 zz\nx\nend\n", "line 1: bad data block zz"},
        {"wait_for short", "wait_for 100 report 1\n", "line 1: wait_for needs MS KIND COUNT TEXT"},
        {"wait_for kind", "wait_for 100 news 1 x\n", "line 1: wait_for needs MS KIND COUNT TEXT"},
        {"wait_for count 0", "wait_for 100 report 0 x\n",
         "line 1: wait_for needs MS KIND COUNT TEXT"},
        {"exit code", "exit 256\n", "line 1: exit takes one code from 0 to 255"},
        {"debug alone", "debug\n", "line 1: debug needs a command"},
        {"wait_input", "wait_input 100 go now\n", nullptr},
        {"wait_input without text", "wait_input 100\n", "line 1: wait_input needs MS TEXT"},
        {"unknown variable in a message", "message 3\ninput $CLIP\nend\n",
         "line 2: unknown variable $CLIP"},
    };
    for (const ScriptCase& c : cases) {
        mf_peer_script script;
        script.steps.resize(1); // a refusal leaves what was there
        std::string error;
        bool ok = mf_peer_parse_script(c.text, {{"P", "4000"}}, &script, &error);
        if (c.error == nullptr) {
            EXPECT_TRUE(ok) << c.title << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.title;
            EXPECT_EQ(error, c.error) << c.title;
            EXPECT_EQ(script.steps.size(), 1u) << c.title;
        }
    }
}

TEST(MfPeerScript, ReadsMessagesVariablesAndWaits)
{
    const char* text = "set KEY 00ff10\n"
                       "message 12 $KEY\n"
                       "srtp_configure\n"
                       "# a comment inside\n"
                       "profile ${PROFILE}\n"
                       "end\n"
                       "debug txne loss 5 $$x\n"
                       "wait_for 2500 report 3 EncoderReport\\nReportPeriod\n"
                       "send rtp 6000\n"
                       "exit\n";
    mf_peer_script script;
    std::string error;
    ASSERT_TRUE(
        mf_peer_parse_script(text, {{"PROFILE", "SRTP_AES_128_CM_SHA1_80"}}, &script, &error))
        << error;
    ASSERT_EQ(script.steps.size(), 5u);
    const mf_peer_step& m = script.steps[0];
    EXPECT_EQ(m.kind, MF_PEER_STEP_MESSAGE);
    EXPECT_EQ(m.line, 2u);
    EXPECT_EQ(m.object, 12u);
    EXPECT_EQ(m.text, "srtp_configure\nprofile SRTP_AES_128_CM_SHA1_80");
    EXPECT_TRUE(m.has_data);
    EXPECT_EQ(m.data, (std::vector<uint8_t>{0x00, 0xff, 0x10}));
    EXPECT_EQ(script.steps[1].object, 0u);
    EXPECT_EQ(script.steps[1].text, "debug txne loss 5 $x");
    const mf_peer_step& w = script.steps[2];
    EXPECT_EQ(w.kind, MF_PEER_STEP_WAIT_FOR);
    EXPECT_EQ(w.milliseconds, 2500u);
    EXPECT_EQ(w.status_kind, MF_STATUS_REPORT);
    EXPECT_EQ(w.count, 3u);
    EXPECT_EQ(w.text, "EncoderReport\nReportPeriod");
    EXPECT_TRUE(script.steps[3].any_object);
    EXPECT_EQ(script.steps[3].port, 6000u);
    EXPECT_EQ(script.steps[4].exit_code, 0);
}

TEST(MfPeerOutput, LinesReadBackAsPrinted)
{
    const char* status_text = "EncoderReport\nPath C:\\x\r\nFramesSent 30\n";
    mf_peer_event e;
    ASSERT_TRUE(
        mf_peer_parse_output_line(mf_peer_format_status(MF_STATUS_REPORT, 7, status_text), &e));
    EXPECT_EQ(e.kind, MF_PEER_EVENT_STATUS);
    EXPECT_EQ(e.status_kind, MF_STATUS_REPORT);
    EXPECT_EQ(e.object, 7u);
    EXPECT_EQ(e.text, status_text);
    EXPECT_EQ(mf_peer_report_value(e.text, "FramesSent"), "30");
    EXPECT_EQ(mf_peer_report_value(e.text, "Frames"), "");

    const uint8_t bytes[] = {1, 2, 0xfe};
    ASSERT_TRUE(mf_peer_parse_output_line(
        mf_peer_format_data(9, "ZV_X\nSsrc 12 ab", bytes, sizeof bytes), &e));
    EXPECT_EQ(e.kind, MF_PEER_EVENT_DATA);
    EXPECT_EQ(e.object, 9u);
    EXPECT_EQ(e.length, 3u);
    EXPECT_EQ(e.bytes, std::vector<uint8_t>(bytes, bytes + 3));
    EXPECT_EQ(e.text, "ZV_X\nSsrc 12 ab");

    // Long data shows its length and its first bytes only.
    std::vector<uint8_t> big(MF_PEER_DATA_HEX_BYTES + 10, 0x5a);
    ASSERT_TRUE(mf_peer_parse_output_line(
        mf_peer_format_data(1, "Snapshot", big.data(), unsigned(big.size())), &e));
    EXPECT_EQ(e.length, big.size());
    EXPECT_EQ(e.bytes.size(), MF_PEER_DATA_HEX_BYTES);
    ASSERT_TRUE(mf_peer_parse_output_line(mf_peer_format_data(1, "Empty", nullptr, 0), &e));
    EXPECT_TRUE(e.bytes.empty());

    for (const char* bad : {"", "status", "status news 1 x", "status info x y", "data 1 2 zz c",
                            "data 1 x - c", "hello"}) {
        EXPECT_FALSE(mf_peer_parse_output_line(bad, &e)) << bad;
    }
    EXPECT_EQ(mf_peer_read_output("peer ready\nnoise\nstatus info 0 hi\n").size(), 2u);
}

TEST(MfPeerCommandLine, TakesVariablesWorkersAndOneScript)
{
    mf_peer_options o;
    std::string error;
    const char* good[] = {"mf_peer", "--set", "A=1=2", "--workers",      "3",
                          "s.txt",   "--set", "B=",    "--debug-folder", "/tmp/x"};
    ASSERT_TRUE(mf_peer_parse_command_line(10, good, &o, &error)) << error;
    EXPECT_EQ(o.debug_folder, "/tmp/x");
    EXPECT_EQ(o.script_path, "s.txt");
    EXPECT_EQ(o.workers, 3);
    EXPECT_EQ(o.variables["A"], "1=2");
    EXPECT_EQ(o.variables["B"], "");
    const std::vector<std::vector<const char*>> bad = {
        {"mf_peer"},
        {"mf_peer", "a", "b"},
        {"mf_peer", "--set", "=1", "a"},
        {"mf_peer", "--set"},
        {"mf_peer", "--workers", "0", "a"},
        {"mf_peer", "--fast", "a"},
    };
    for (const auto& argv : bad) {
        mf_peer_options other;
        EXPECT_FALSE(mf_peer_parse_command_line(int(argv.size()), argv.data(), &other, &error))
            << argv.size();
    }
}

// ---------------------------------------------------------------------------------------------
// The link and the program

struct Received
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<uint64_t, std::string>> datagrams;
};
Received g_received;

void recordDatagram(uint64_t object, bool rtp, const uint8_t* data, unsigned length)
{
    std::lock_guard<std::mutex> guard(g_received.lock);
    g_received.datagrams.push_back(
        {object, std::string(rtp ? "rtp:" : "control:") +
                     std::string(reinterpret_cast<const char*>(data), length)});
    g_received.changed.notify_all();
}

bool waitForDatagrams(size_t count)
{
    std::unique_lock<std::mutex> guard(g_received.lock);
    return g_received.changed.wait_for(guard, std::chrono::seconds(10),
                                       [&] { return g_received.datagrams.size() >= count; });
}

TEST(MfPeerLink, CarriesRtpByObjectAndControlDatagrams)
{
    uint16_t rtp_port = zvtest::freeUdpPort();
    uint16_t control_port = zvtest::freeUdpPort();
    mf_peer_link* link = mf_peer_link_create(recordDatagram);
    std::string error;
    ASSERT_TRUE(mf_peer_link_listen(link, true, rtp_port, 21, &error)) << error;
    ASSERT_TRUE(mf_peer_link_listen(link, false, control_port, 22, &error)) << error;
    EXPECT_FALSE(mf_peer_link_listen(link, true, rtp_port, 21, &error));
    EXPECT_NE(error.find("cannot bind"), std::string::npos);

    const uint8_t packet[] = {'a', 'b'};
    EXPECT_FALSE(mf_peer_link_send_rtp(link, 5, packet, 2)); // no route yet
    EXPECT_FALSE(mf_peer_link_send_control(link, MF_PEER_CONTROL_FIR, nullptr, 0));
    mf_peer_link_route_rtp(link, {false, 5, rtp_port});
    mf_peer_link_route_control(link, control_port);
    EXPECT_FALSE(mf_peer_link_send_rtp(link, 6, packet, 2)); // another object's packets
    EXPECT_TRUE(mf_peer_link_send_rtp(link, 5, packet, 2));
    ASSERT_TRUE(waitForDatagrams(1));
    EXPECT_TRUE(mf_peer_link_send_control(link, MF_PEER_CONTROL_MEDIA_CONTROL, packet, 2));
    ASSERT_TRUE(waitForDatagrams(2));
    std::lock_guard<std::mutex> guard(g_received.lock);
    EXPECT_EQ(g_received.datagrams[0], std::make_pair(uint64_t(21), std::string("rtp:ab")));
    EXPECT_EQ(g_received.datagrams[1], std::make_pair(uint64_t(22), std::string("control:Mab")));
    EXPECT_EQ(link->rtp_sent.load(), 1u);
    EXPECT_EQ(link->rtp_unrouted.load(), 2u);
    EXPECT_EQ(link->control_sent.load(), 1u);
}

void sendDatagram(uint16_t port, const std::string& bytes)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

// Runs the program to its end; returns its exit code and output.
int runPeer(const zvtest::TempDir& dir, const std::string& script,
            const std::vector<std::string>& extra, std::string* output,
            const std::function<void()>& meanwhile = nullptr)
{
    dir.write("script.txt", script);
    std::vector<std::string> argv = {MF_PEER_PROGRAM, "--workers", "2"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(dir.file("script.txt"));
    zvtest::ChildProcess peer;
    if (!peer.start(argv, dir.file("peer.log"))) {
        return -1;
    }
    if (meanwhile) {
        meanwhile();
    }
    int code = peer.waitExit(std::chrono::seconds(60));
    *output = peer.log();
    return code;
}

bool outputHas(const std::string& output, mf_peer_event_kind_t kind, const std::string& text)
{
    for (const mf_peer_event& e : mf_peer_read_output(output)) {
        if (e.kind == kind && e.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(MfPeerProgram, TurnsControlDatagramsIntoMessagesAndWaitsForTheirTexts)
{
    zvtest::TempDir dir;
    uint16_t control_port = zvtest::freeUdpPort();
    // Object 77 does not exist: the framework names every message it was sent in an error.
    const std::string script = "listen control $CONTROL 77\n"
                               "debug mf_errorf\n"
                               "wait_for 20000 error 1 test\n"
                               "wait_for 20000 error 1 sent a control message:\\ncontrol\\niframe\n"
                               "wait_for 20000 error 1 sent a control message:\\nzv_media_control\n"
                               "exit 7\n";
    std::string output;
    int code =
        runPeer(dir, script, {"--set", "CONTROL=" + std::to_string(control_port)}, &output, [&] {
            // Until the program listens the datagrams are lost: repeat them.
            for (int i = 0; i < 200 && !zvtest::udpPortBound(control_port); i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            sendDatagram(control_port, "F");
            sendDatagram(control_port, std::string("M\x01\x02", 3));
        });
    EXPECT_EQ(code, 7) << output;
    EXPECT_TRUE(outputHas(output, MF_PEER_EVENT_PEER, "ready instance")) << output;
    EXPECT_TRUE(outputHas(output, MF_PEER_EVENT_STATUS, "Register\n")) << output;
    EXPECT_TRUE(outputHas(output, MF_PEER_EVENT_PEER, "summary rtp_sent 0 rtp_received 0"))
        << output;
    EXPECT_TRUE(outputHas(output, MF_PEER_EVENT_PEER, "control_received 2 exit 7")) << output;
}

TEST(MfPeerProgram, EndsWithErrorCodes)
{
    zvtest::TempDir dir;
    std::string output;
    EXPECT_EQ(runPeer(dir, "wait_for 50 report 1 NeverSent\n", {}, &output), 2) << output;
    EXPECT_TRUE(outputHas(output, MF_PEER_EVENT_PEER, "timeout line 1: report NeverSent"));
    EXPECT_EQ(runPeer(dir, "sleep 1\n", {}, &output), 0) << output;
    EXPECT_EQ(runPeer(dir, "wait_input 50 go\n", {}, &output), 2) << output;
    EXPECT_TRUE(outputHas(output, MF_PEER_EVENT_PEER, "waiting go"));
    EXPECT_TRUE(outputHas(output, MF_PEER_EVENT_PEER, "timeout line 1: input go"));
    EXPECT_EQ(runPeer(dir, "sleep $T\n", {}, &output), 1);
    EXPECT_EQ(runPeer(dir, "exit 0\n", {"--bogus"}, &output), 1);
}

} // namespace
