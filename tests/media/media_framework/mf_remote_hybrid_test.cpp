// The remote link in a hybrid process (this test program: a local instance that also accepts
// slaves on loopback): mf_peer slaves, well-behaved and hostile Python peers, and the slave
// start-up rules of MF_HOST and MF_MASTER.
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_remote.h"
#include "tests/media/media_framework/mf_test_support.h"
#include "tests/support/system_python.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

std::mutex g_deathLock;
std::vector<uint64_t> g_deaths;

void recordDeath(uint64_t instance)
{
    std::lock_guard<std::mutex> hold(g_deathLock);
    g_deaths.push_back(instance);
}

bool died(uint64_t instance)
{
    std::lock_guard<std::mutex> hold(g_deathLock);
    for (uint64_t d : g_deaths) {
        if (d == instance) {
            return true;
        }
    }
    return false;
}

std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    pclose(pipe);
    return out;
}

class RemoteHybrid : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new zvtest::TempDir;
        setenv("XDG_RUNTIME_DIR", s_dir->path().c_str(), 1);
        zv_environment_initialise_multithreading(nullptr);
        mf_load();
        mf_force_num_threads = 2;
        s_port = zvtest::freeTcpPort();
        mf_remote_port = s_port;
        mf_remote_set_death_callback(recordDeath);
        mf_remote_init(MF_REMOTE_HYBRID, MemoryAllocatorProviderBasic::Create(16),
                       mftest::record_status, mftest::record_data, "hybrid");
        ASSERT_TRUE(mftest::wait_until(
            [] { return !mftest::status_lines_starting(MF_STATUS_REGISTER, "Register").empty(); }));
        s_local = mftest::status_lines_starting(MF_STATUS_REGISTER, "Register")[0].instance;
        std::string token = zvtest::readFile(mf_remote_token_file());
        s_token = token.substr(0, 64);
        mf_remote_controlf(s_local, 0, "create pipe_sink\nhandle 5");
    }

    // The local instance answers a control message to its pipe sink.
    static bool localAnswers()
    {
        static int asked = 0;
        std::string word = "ping" + std::to_string(++asked);
        mf_remote_controlf(s_local, 5, "%s", word.c_str());
        return mftest::wait_until([&] {
            for (const auto& line : mftest::status_lines(MF_STATUS_ERROR)) {
                if (line.instance == s_local &&
                    line.text.find("Unrecognised message " + word) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

    // Runs the Python peer over the comma-separated cases; each case's verdict by name.
    static std::map<std::string, std::string> peers(const std::string& token,
                                                    const std::string& which, int host = 9)
    {
        std::map<std::string, std::string> verdicts;
        std::istringstream lines(peer(token, which, host));
        std::string line;
        while (std::getline(lines, line)) {
            size_t space = line.find(' ');
            if (space != std::string::npos) {
                verdicts[line.substr(0, space)] = line.substr(space + 1);
            }
        }
        return verdicts;
    }
    static std::string peer(const std::string& token, const std::string& which, int host = 9)
    {
        std::string script = zvtest::sourceDir() + "/tests/media/media_framework/mf_remote_peer.py";
        std::string command = zvtest::python() + " " + script + " " + std::to_string(s_port) + " " +
                              token + " " + which + " " + std::to_string(host) + " 2>&1";
        std::string out = runCommand(command);
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    // An mf_peer slave of this process with the given MF_HOST (and master port).
    static std::unique_ptr<zvtest::ChildProcess> slave(const std::string& host, unsigned port,
                                                       const std::string& log)
    {
        s_dir->write("slave.script", "sleep 60000\n");
        setenv("MF_HOST", host.c_str(), 1);
        setenv("MF_MASTER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
        setenv("MF_TOKEN", s_token.c_str(), 1);
        auto child = std::make_unique<zvtest::ChildProcess>();
        EXPECT_TRUE(child->start(
            {MF_PEER_PROGRAM, "--slave", "--workers", "1", s_dir->file("slave.script")},
            s_dir->file(log)));
        return child;
    }

    static bool statusFrom(uint64_t instance, mf_status_t kind, const std::string& text)
    {
        return mftest::wait_until(
            [&] {
                for (const auto& line : mftest::status_lines(kind)) {
                    if (line.instance == instance && line.text.find(text) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            15000);
    }

    static zvtest::TempDir* s_dir;
    static unsigned short s_port;
    static uint64_t s_local;
    static std::string s_token;
};

zvtest::TempDir* RemoteHybrid::s_dir = nullptr;
unsigned short RemoteHybrid::s_port = 0;
uint64_t RemoteHybrid::s_local = 0;
std::string RemoteHybrid::s_token;

TEST_F(RemoteHybrid, ListensOnLoopbackOnlyWithAPrivateToken)
{
    EXPECT_EQ(MF_REMOTE_DEFAULT_PORT, 2829);
    std::string listeners = runCommand("ss -ltnH");
    std::string mine = ":" + std::to_string(s_port) + " ";
    EXPECT_NE(listeners.find("127.0.0.1" + mine), std::string::npos) << listeners;
    EXPECT_EQ(listeners.find("0.0.0.0" + mine), std::string::npos) << listeners;
    EXPECT_EQ(listeners.find("*" + mine), std::string::npos) << listeners;
    struct stat st;
    ASSERT_EQ(stat(mf_remote_token_file(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(s_token.size(), 64u);
    EXPECT_TRUE(localAnswers());
}

TEST_F(RemoteHybrid, HostilePeersLoseTheirConnectionAndTheInstanceStillAnswers)
{
    // Verdicts first, expectations after the capture (failures print on standard output).
    testing::internal::CaptureStdout();
    std::map<std::string, std::string> verdicts = peers("-", "no_token,wrong_token");
    const char* const cases[] = {"len0",    "len5",     "t_overrun", "b_overrun",  "type9",
                                 "host255", "bad_mark", "bad_slot",  "other_host", "change_host"};
    std::string list;
    for (const char* which : cases) {
        list += std::string(list.empty() ? "" : ",") + which;
    }
    for (const auto& v : peers(s_token, list, 12)) {
        verdicts.insert(v);
    }
    bool answered = localAnswers();
    std::string many = peers(s_token, "many")["many"];
    bool answered_after = localAnswers();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(verdicts.size(), 12u);
    for (const auto& v : verdicts) {
        EXPECT_EQ(v.second, "closed") << v.first;
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(many, "closed 1 of 65");
    EXPECT_TRUE(answered_after);
    EXPECT_NE(out.find("failed the token check"), std::string::npos) << out;
    EXPECT_NE(out.find("bad frame length 0"), std::string::npos) << out;
    EXPECT_NE(out.find("invalid packet of type 9"), std::string::npos) << out;
    EXPECT_NE(out.find("slaves connected"), std::string::npos) << out;
}

TEST_F(RemoteHybrid, PeerSlavesAreKnownByTheirHostAndTheirLossIsReported)
{
    testing::internal::CaptureStdout();
    // One leaves before its first frame; one sends a status as host 9 and leaves.
    std::map<std::string, std::string> verdicts = peers(s_token, "close_early,good", 9);
    bool arrived = statusFrom(0xBEEF0900ull, MF_STATUS_INFO, "hello from the peer");
    bool reported = mftest::wait_until([] { return died(0xBEEF0900ull); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(verdicts["close_early"], "closed");
    EXPECT_EQ(verdicts["good"], "sent");
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(reported);
    EXPECT_NE(out.find("mf_remote: unknown host 255 died"), std::string::npos) << out;
    EXPECT_NE(out.find("mf_remote: slave 127.0.0.1 is now host 9"), std::string::npos) << out;
}

TEST_F(RemoteHybrid, AnMfPeerSlaveIsDrivenOverTheLink)
{
    const uint64_t slave_instance = 0xBEEF0700ull;
    testing::internal::CaptureStdout();
    auto child = slave("7", s_port, "slave7.log");
    ASSERT_TRUE(statusFrom(slave_instance, MF_STATUS_REGISTER, "Register")) << child->log();
    // Control, data and debug reach the slave; its answers come back.
    mf_remote_controlf(slave_instance, 0, "create pipe_sink\nhandle 5");
    mf_remote_controlf(slave_instance, 5, "hello");
    EXPECT_TRUE(statusFrom(slave_instance, MF_STATUS_ERROR, "Unrecognised message hello"));
    const uint8_t bytes[3] = {1, 2, 3};
    mf_remote_data(slave_instance, 99, bytes, 3, false);
    EXPECT_TRUE(statusFrom(slave_instance, MF_STATUS_ERROR, "Unknown Object handle 63"));
    mf_remote_debug(slave_instance, "help");
    // A packet one frame cannot carry is refused, not split.
    std::vector<uint8_t> big(70000, 1);
    mf_remote_payload_controlf(slave_instance, 5, big.data(), uint32_t(big.size()), "hello");
    // The slave answers in order on one connection: once this answer is back, so is the help.
    mf_remote_controlf(slave_instance, 5, "after-help");
    EXPECT_TRUE(statusFrom(slave_instance, MF_STATUS_ERROR, "Unrecognised message after-help"));
    child->stop();
    EXPECT_TRUE(mftest::wait_until([&] { return died(slave_instance); }));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mf_remote: slave 127.0.0.1 is now host 7"), std::string::npos) << out;
    EXPECT_NE(out.find("help"), std::string::npos) << out;
    EXPECT_NE(out.find("packet of 70034 bytes for host 7 too long: not sent"), std::string::npos)
        << out;
    EXPECT_TRUE(localAnswers());
}

TEST_F(RemoteHybrid, SlaveStartUpRules)
{
    // A slave started before its master retries once a second: three tries span two seconds.
    unsigned short nobody = zvtest::freeTcpPort();
    auto early = slave("3", nobody, "early.log");
    auto retries = [&] {
        std::string log = early->log();
        size_t n = 0;
        for (size_t at = log.find("connection refused! retrying"); at != std::string::npos;
             at = log.find("connection refused! retrying", at + 1)) {
            n++;
        }
        return n;
    };
    ASSERT_TRUE(mftest::wait_until([&] { return retries() >= 1; }, 20000)) << early->log();
    auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(mftest::wait_until([&] { return retries() >= 3; }, 20000)) << early->log();
    auto spread = std::chrono::steady_clock::now() - first;
    EXPECT_GE(spread, std::chrono::milliseconds(1500));
    early->stop();
    // MF_HOST must name 1 to 255 in its low 8 bits.
    for (const char* bad : {"0", "abc", "256"}) {
        auto child = slave(bad, s_port, std::string("bad") + bad + ".log");
        EXPECT_EQ(child->waitExit(std::chrono::seconds(20)), 1) << bad;
        EXPECT_NE(child->log().find("invalid MF_HOST identifier"), std::string::npos)
            << child->log();
    }
    auto wrapped = slave("257", s_port, "257.log");
    EXPECT_TRUE(statusFrom(0xBEEF0100ull, MF_STATUS_REGISTER, "Register")) << wrapped->log();
    wrapped->stop();
    // A slave whose master goes ends too: its token no longer matches a fresh master, and a
    // wrong token ends it at once.
    setenv("MF_TOKEN", std::string(64, 'a').c_str(), 1);
    auto impostor = std::make_unique<zvtest::ChildProcess>();
    ASSERT_TRUE(impostor->start({MF_PEER_PROGRAM, "--slave", s_dir->file("slave.script")},
                                s_dir->file("impostor.log")));
    EXPECT_EQ(impostor->waitExit(std::chrono::seconds(20)), 1);
    EXPECT_NE(impostor->log().find("failed the token check"), std::string::npos) << impostor->log();
}

} // namespace
