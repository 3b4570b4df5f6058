// test-labels: threads
// The ICE runtime: timer callbacks queue agents, the default helper's thread runs their work
// under ice_mutex in queuing order, and an agent is queued once however often it fires.
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_timer/zv_timer.h"
#include "tests/protocols/ice/ice_test_runtime.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex runtime_order_mutex;
std::vector<std::string> runtime_order;

class RecordingAgent : public Ice::TimeoutAgent
{
public:
    explicit RecordingAgent(const char* name) : m_name(name) {}

    void handleTimeout() override
    {
        // The time-out work runs with ice_mutex held, one agent at a time.
        std::lock_guard<std::mutex> lock(runtime_order_mutex);
        runtime_order.push_back(m_name + ":" + std::to_string(m_firstFired.exchange(false)) +
                                std::to_string(m_secondFired.exchange(false)));
    }

    // The ICE timer callback pattern: queue, set the fired flag, wake the helper.
    static void firstTimerFn(void* arg) { fired(static_cast<RecordingAgent*>(arg), true); }
    static void secondTimerFn(void* arg) { fired(static_cast<RecordingAgent*>(arg), false); }

    static void fired(RecordingAgent* agent, bool first)
    {
        zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
        agent->m_queuings += Ice::queueAgentTimeout(agent) ? 1 : 0;
        (first ? agent->m_firstFired : agent->m_secondFired) = true;
        Ice::getThreadHelper()->notifyTimeout();
        zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    }

    std::string m_name;
    std::atomic<bool> m_firstFired{false};
    std::atomic<bool> m_secondFired{false};
    std::atomic<int> m_queuings{0};
};

bool queued(RecordingAgent* agent)
{
    zv_mutex_lock(ice_list_mutex, __FILE__, __LINE__);
    bool linked = agent->m_timeoutLink.isLinked();
    zv_mutex_unlock(ice_list_mutex, __FILE__, __LINE__);
    return linked;
}

TEST(IceRuntimeTest, TimersQueueAgentsOnceAndTheHelperRunsThemInFiringOrder)
{
    zvtest::iceRuntime();
    ASSERT_NE(nullptr, Ice::getTimerSystem());
    RecordingAgent b("b");
    RecordingAgent a("a");
    Ice::addAgent(&a);
    Ice::addAgent(&b);
    ZvTimer* timerB = Ice::getTimerSystem()->createTimer();
    ZvTimer* timerA = Ice::getTimerSystem()->createTimer();
    ZvTimer* timerA2 = Ice::getTimerSystem()->createTimer();
    ASSERT_TRUE(timerA && timerB && timerA2);

    // Holding ice_mutex keeps the helper's thread from running the work while both fire.
    zv_mutex_lock(ice_mutex, __FILE__, __LINE__);
    uint64_t now = zv_timer_now();
    timerB->set(now, RecordingAgent::firstTimerFn, &b);
    ASSERT_TRUE(zvtest::eventually([&] { return queued(&b); }));
    timerA->set(zv_timer_now(), RecordingAgent::firstTimerFn, &a);
    ASSERT_TRUE(zvtest::eventually([&] { return queued(&a); }));
    // A second timer of an agent already queued sets its own flag and does not queue again.
    timerA2->set(zv_timer_now(), RecordingAgent::secondTimerFn, &a);
    ASSERT_TRUE(zvtest::eventually([&] { return a.m_secondFired.load(); }));
    EXPECT_EQ(1, a.m_queuings.load());
    zv_mutex_unlock(ice_mutex, __FILE__, __LINE__);

    ASSERT_TRUE(zvtest::eventually([&] {
        std::lock_guard<std::mutex> lock(runtime_order_mutex);
        return runtime_order.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> lock(runtime_order_mutex);
        EXPECT_EQ((std::vector<std::string>{"b:10", "a:11"}), runtime_order);
        runtime_order.clear();
    }
    EXPECT_FALSE(queued(&a));

    // Fired again after its work: queued anew and run again.
    RecordingAgent::fired(&a, true);
    ASSERT_TRUE(zvtest::eventually([&] {
        std::lock_guard<std::mutex> lock(runtime_order_mutex);
        return runtime_order.size() == 1;
    }));
    EXPECT_EQ(2, a.m_queuings.load());

    timerA->Destroy();
    timerA2->Destroy();
    timerB->Destroy();
    zv_mutex_lock(ice_mutex, __FILE__, __LINE__);
    Ice::removeAgent(&a);
    Ice::removeAgent(&b);
    zv_mutex_unlock(ice_mutex, __FILE__, __LINE__);
}

TEST(IceRuntimeTest, FailureReasonsAndSettings)
{
    zvtest::iceRuntime();
    EXPECT_STREQ("timeout", Ice::failureReasonToString(Ice::FAILURE_REASON_TIMEOUT));
    EXPECT_STREQ("unauthorized - check credentials",
                 Ice::failureReasonToString(Ice::FAILURE_REASON_AUTHENTICATION_FAILURE));
    EXPECT_STREQ("unknown", Ice::failureReasonToString(Ice::FAILURE_REASON_UNKNOWN));
    EXPECT_STREQ("", Ice::failureReasonToString(Ice::FAILURE_REASON(7)));
    EXPECT_FALSE(Ice::debugConfigurationSet());
    Ice::DebugConfiguration configuration = {1, 120};
    Ice::setIceDebugConfiguration(&configuration);
    EXPECT_TRUE(Ice::debugConfigurationSet());
    EXPECT_EQ(120u, Ice::getDebugConfiguration()->turnLifetime);

    // DNS traces reach the ICE logger only while switched on.
    zvtest::IceLogLines* log = zvtest::iceRuntime();
    dnsTrace("lookup of %s", "quiet.example");
    Ice::enableDnsLogging(true);
    dnsTrace("lookup of %s", "turn.example");
    Ice::enableDnsLogging(false);
    EXPECT_FALSE(log->contains("quiet.example"));
    EXPECT_TRUE(log->contains("3 DNS trace: lookup of turn.example"));
}

} // namespace
