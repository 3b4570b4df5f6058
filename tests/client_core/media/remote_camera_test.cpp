// Remote camera mode: the media side starts a hybrid framework and returns once its own
// instance and a camera process's instance (an mf_peer slave holding the link token) have
// registered.
// test-labels: threads
#include "client_core/media/client_core_media.h"
#include "client_core/media/media_factory.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "media/media_framework/mf_remote.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

using namespace ClientCore::Media;

TEST(RemoteCamera, InitReturnsOnceBothInstancesRegistered)
{
    zvtest::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    zv_environment_initialise_multithreading(nullptr);
    ZvRandom::initialise();
    mf_force_num_threads = 1;
    unsigned short port = zvtest::freeTcpPort();
    mf_remote_port = port;
    zvtest::ChildProcess slave;
    std::atomic<bool> done{false};
    std::thread starter([&] {
        init(nullptr, 0, 0, MemoryAllocatorProviderBasic::Create(16), nullptr, true);
        done = true;
    });
    // Generous: the framework and the camera process start slowly on a loaded machine.
    auto waitUntil = [](auto&& condition, std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    // After a failed assertion a camera process still running may yet register: the link
    // thread's handshake with it and the rest of init (audio, video, ICE) must not overlap the
    // process's exit, which frees what they use. So the camera process gets time to register and
    // init is joined, which also orders the link thread's work before the exit. Only an init
    // that waits for a registration that can no longer come (no camera process) is let go: it
    // waits on a semaphore and touches nothing.
    struct FinishInit
    {
        std::thread& m_thread;
        zvtest::ChildProcess& m_slave;
        const decltype(waitUntil)& m_waitUntil;
        ~FinishInit()
        {
            if (!m_thread.joinable())
                return;
            if (m_slave.running())
                m_waitUntil([] { return getRemoteHandle() != 0; }, std::chrono::seconds(60));
            m_slave.stop();
            if (getRemoteHandle() != 0)
                m_thread.join();
            else
                m_thread.detach();
        }
    } finishInit{starter, slave, waitUntil};
    waitUntil([] { return getLocalHandle() != 0; }, std::chrono::seconds(60));
    ASSERT_NE(getLocalHandle(), 0u);
    EXPECT_FALSE(done); // still waiting for the camera process

    std::string token = zvtest::readFile(mf_remote_token_file()).substr(0, 64);
    dir.write("slave.script", "sleep 60000\n");
    setenv("MF_HOST", "9", 1);
    setenv("MF_MASTER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("MF_TOKEN", token.c_str(), 1);
    ASSERT_TRUE(
        slave.start({MF_PEER_PROGRAM, "--slave", "--workers", "1", dir.file("slave.script")},
                    dir.file("slave.log")));
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, std::chrono::seconds(90))) << slave.log();
    starter.join();
    EXPECT_EQ((getRemoteHandle() >> 8) & 0xFF, 9u);
    EXPECT_EQ((getLocalHandle() >> 8) & 0xFF, 0u);
    slave.stop();
}
