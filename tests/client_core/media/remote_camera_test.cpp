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
    std::atomic<bool> done{false};
    std::thread starter([&] {
        init(nullptr, 0, 0, MemoryAllocatorProviderBasic::Create(16), nullptr, true);
        done = true;
    });
    // A failed assertion leaves init waiting: the thread is let go, not joined.
    struct Release
    {
        std::thread& m_thread;
        ~Release()
        {
            if (m_thread.joinable())
                m_thread.detach();
        }
    } release{starter};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (getLocalHandle() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(getLocalHandle(), 0u);
    EXPECT_FALSE(done); // still waiting for the camera process

    std::string token = zvtest::readFile(mf_remote_token_file()).substr(0, 64);
    dir.write("slave.script", "sleep 60000\n");
    setenv("MF_HOST", "9", 1);
    setenv("MF_MASTER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("MF_TOKEN", token.c_str(), 1);
    zvtest::ChildProcess slave;
    ASSERT_TRUE(slave.start({MF_PEER_PROGRAM, "--slave", "--workers", "1",
                             dir.file("slave.script")},
                            dir.file("slave.log")));
    while (!done && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done) << slave.log();
    starter.join();
    EXPECT_EQ((getRemoteHandle() >> 8) & 0xFF, 9u);
    EXPECT_EQ((getLocalHandle() >> 8) & 0xFF, 0u);
    slave.stop();
}
