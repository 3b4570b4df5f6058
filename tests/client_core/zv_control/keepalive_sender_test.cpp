// The keepalive sender over the in-memory connection with a real timer system and one-second
// periods: the first keepalive at once, the next after the period, and what each kind of
// answer does to the keepalives and to the models.
// test-labels: threads
#include "client_core/zv_control/keepalive_sender.h"

#include "common/zv_timer/zv_timer.h"
#include "tests/client_core/zv_control/control_test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;

const char* const SERVER = "mgmt.example.com";

class FailureCounter : public KeepaliveEventHandler
{
public:
    void keepaliveFailure() override { ++m_failures; }
    std::atomic<int> m_failures{0};
};

class Keepalive : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        static TestAllocator allocator;
        static ZvTimerSystem* timers = ZvTimerSystem::Create(&allocator);
        m_timers = timers;
        m_sender = new KeepaliveSender(&m_handler, m_timers, m_connection);
        m_sender->setManagementServer(SERVER);
    }
    void TearDown() override
    {
        if (m_sender)
            m_sender->destroy();
        timeOut(); // whatever is still in flight ends, and a pending destroy completes
        ControlFixture::TearDown();
    }
    // A keepalive that must come is waited for as long as a loaded machine may take; one that
    // must not come is looked for over a bit more than its period.
    static const unsigned KEEPALIVE_DUE_MS = 60000;
    static const unsigned NO_KEEPALIVE_MS = 1300;
    // Keepalives sent within the time (polled).
    std::vector<SentIq> waitForKeepalives(size_t count, unsigned ms)
    {
        std::vector<SentIq> all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (all.size() < count && std::chrono::steady_clock::now() < end) {
            for (const SentIq& iq : sent())
                all.push_back(iq);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return all;
    }

    ZvTimerSystem* m_timers = nullptr;
    FailureCounter m_handler;
    KeepaliveSender* m_sender = nullptr;
};

TEST_F(Keepalive, AnswersDecideWhetherKeepalivesGoOnAndWhatIsReported)
{
    struct Case
    {
        const char* title;
        std::vector<std::string> answers; // per keepalive: "ok", "timeout" or a condition
        int failures;
        bool goOn; // a further keepalive follows after the period
    };
    const Case cases[] = {
        {"success, then no answer: reported, keepalives go on", {"ok", "timeout"}, 1, true},
        {"first answer not implemented: silently off", {"feature-not-implemented"}, 0, false},
        {"first answer none: silently off", {"timeout"}, 0, false},
        {"first answer another error: reported", {"forbidden"}, 1, true},
        {"success, then not implemented: reported", {"ok", "feature-not-implemented"}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_handler.m_failures = 0;
        m_sender->setManagementServer(SERVER);
        m_sender->setTimerInterval(1);
        for (size_t i = 0; i < c.answers.size(); ++i) {
            std::vector<SentIq> keepalive = waitForKeepalives(1, KEEPALIVE_DUE_MS);
            ASSERT_EQ(1u, keepalive.size());
            EXPECT_EQ(SERVER, keepalive[0].m_to);
            EXPECT_TRUE(keepalive[0].has("<clientKeepalive xmlns=\"http://orvik.net/protocol/"
                                         "management_client\" nextKeepalive=\"2\"/>"))
                << keepalive[0].m_payload;
            if (c.answers[i] == "ok")
                answer(keepalive[0]);
            else if (c.answers[i] == "timeout")
                timeOut();
            else
                answerError(keepalive[0], c.answers[i]);
        }
        EXPECT_EQ(c.failures, m_handler.m_failures.load());
        EXPECT_EQ(c.goOn ? 1u : 0u,
                  waitForKeepalives(1, c.goOn ? KEEPALIVE_DUE_MS : NO_KEEPALIVE_MS).size());
        m_sender->setTimerInterval(0);
        timeOut();
        sent();
    }
}

TEST_F(Keepalive, IntervalZeroStopsThem)
{
    m_sender->setTimerInterval(1);
    answer(waitForKeepalives(1, KEEPALIVE_DUE_MS).at(0));
    m_sender->setTimerInterval(0);
    EXPECT_EQ(0u, waitForKeepalives(1, NO_KEEPALIVE_MS).size());
    // Without a server nothing is sent.
    m_sender->setManagementServer("");
    EXPECT_FALSE(m_sender->sendNow(60));
    m_sender->setManagementServer(SERVER);
    EXPECT_TRUE(m_sender->sendNow(60));
    EXPECT_TRUE(sentOne().has("nextKeepalive=\"60\""));
    timeOut();
}

TEST_F(Keepalive, DestroyWaitsForTheAnswerInFlightAndReportsNothing)
{
    m_sender->setTimerInterval(1);
    answer(waitForKeepalives(1, KEEPALIVE_DUE_MS).at(0));
    EXPECT_TRUE(m_sender->sendNow(60));
    m_sender->destroy();
    m_sender = nullptr;
    answerError(sentOne(), "forbidden"); // deletes the sender (the leak check would say otherwise)
    EXPECT_EQ(0, m_handler.m_failures.load());
    EXPECT_EQ(0u, waitForKeepalives(1, NO_KEEPALIVE_MS).size());
}

} // namespace
