// The shareable monitors and windows under a private X server: the monitors' names and order,
// titled windows of other processes after them, and a closed window dropped by the next
// repopulation without an event.
#include "client_core/models/local_video_source.h"
#include "client_core/models/local_video_source_list.h"
#include "tests/client_core/models/support/hub_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/xvfb_display.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ClientCore::Models;

struct Listed : LocalVideoSourceListEnumerator
{
    void source(LocalVideoSource* s) override
    {
        char title[256];
        s->getTitle(title, sizeof(title));
        titles.push_back(title);
        monitors.push_back(s->getMonitorId() != 0);
        positions.push_back(s->getMonitorPosition());
        sources.push_back(s);
    }
    std::vector<std::string> titles;
    std::vector<bool> monitors;
    std::vector<uint32_t> positions;
    std::vector<LocalVideoSource*> sources;
};

class LocalVideoSources : public modeltest::HubFixture
{
protected:
    void SetUp() override
    {
        if (!m_x.start())
            GTEST_SKIP() << m_x.why();
        // The hub fills its list once while it is built: the display must be there first.
        HubFixture::SetUp();
        m_list = m_user->getExtendedVideoSources();
        ASSERT_NE(nullptr, m_list);
    }
    void TearDown() override
    {
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
        if (m_user)
            HubFixture::TearDown();
    }
    Listed listed()
    {
        Listed now;
        const unsigned count = m_list->enumerate(&now);
        EXPECT_EQ(count, now.titles.size());
        return now;
    }
    // Another process with two titled windows; returns once they exist.
    void startOtherClient()
    {
        m_child = zvtest::startWindowOwner({{"Notes", nullptr}, {"Slides", nullptr}});
        ASSERT_GT(m_child, 0);
    }

    zvtest::XvfbDisplay m_x;
    LocalVideoSourceList* m_list = nullptr;
    pid_t m_child = -1;
};

TEST_F(LocalVideoSources, MonitorsLeftToRightThenWindowsUntilTheyClose)
{
    // One display: the desktop.
    Listed one = listed();
    ASSERT_EQ(1u, one.titles.size());
    EXPECT_EQ("Desktop", one.titles[0]);
    EXPECT_EQ(0u, one.positions[0]);
    EXPECT_EQ(nullptr, m_list->findSourceByWindowId(1));

    // Three monitors defined right, left, centre (X has no negative edges; the order is what
    // counts) and two windows of another process.
    ASSERT_TRUE(
        zvtest::setMonitors("ZVM", {{200, 0, 100, 50}, {0, 0, 100, 50}, {100, 0, 100, 50}}));
    startOtherClient();
    const int eventsBefore = modeltest::eventNotifications(m_list);
    m_list->repopulateList();
    EXPECT_EQ(eventsBefore, modeltest::eventNotifications(m_list)) << "no events";

    Listed all = listed();
    std::vector<std::string> monitorTitles;
    std::vector<std::string> windowTitles;
    bool windowSeen = false;
    for (size_t i = 0; i < all.titles.size(); ++i) {
        if (all.monitors[i]) {
            EXPECT_FALSE(windowSeen) << "monitors come before windows";
            monitorTitles.push_back(all.titles[i]);
        } else {
            windowSeen = true;
            windowTitles.push_back(all.titles[i]);
        }
    }
    ASSERT_GE(monitorTitles.size(), 3u);
    EXPECT_EQ("Left monitor", monitorTitles.front());
    EXPECT_EQ("Right monitor", monitorTitles.back());
    for (size_t i = 1; i + 1 < monitorTitles.size(); ++i)
        EXPECT_EQ("Centre monitor", monitorTitles[i]);
    EXPECT_EQ(1u, all.positions.front());
    std::sort(windowTitles.begin(), windowTitles.end());
    EXPECT_EQ((std::vector<std::string>{"Notes", "Slides"}), windowTitles);

    // The other process goes: its windows leave at the next repopulation, quietly.
    kill(m_child, SIGKILL);
    waitpid(m_child, nullptr, 0);
    m_child = -1;
    size_t left = windowTitles.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (left > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_list->repopulateList();
        Listed now = listed();
        left = std::count(now.monitors.begin(), now.monitors.end(), false);
    }
    EXPECT_EQ(0u, left);
    EXPECT_EQ(eventsBefore, modeltest::eventNotifications(m_list));
    EXPECT_EQ(0u, m_list->enumerate(nullptr) - monitorTitles.size());
    modeltest::deletePendingModels(m_user);
}

} // namespace
