// The call quality messages and bar, offscreen with a clock and call situation of the test's
// own: the order of the messages, which warnings a call allows, remote messages holding back new
// local warnings, what the bar shows and tells the main window, and its size.
#include "clients/pc/ui/call/call_quality_bar.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace PcClient::Ui;
using Lists = QualityMessagesLists;
using ClientCore::Media::MediaDiagnostics;

const Lists::CallSituation IN_CALL = {true, false, true, true, true};

class QualityMessages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initApplication();
        Lists::setClock([this] { return m_now; });
        m_lists.setSituationReader([this] { return m_situation; });
    }
    void TearDown() override { Lists::setClock(nullptr); }

    // A report with these severities, every other type 0.
    void report(std::initializer_list<std::pair<int, uint32_t>> levels)
    {
        MediaDiagnostics diagnostics = {};
        for (const auto& level : levels)
            diagnostics.m_levels[level.first] = level.second;
        m_lists.diagnostics(&diagnostics);
    }
    // The listed messages in order, local codes as they are and remote codes as 100 + code.
    std::vector<int> listed()
    {
        std::vector<int> codes;
        for (const QualityMessage& message : m_lists.getMessageList())
            codes.push_back(message.m_kind == QualityMessage::KIND_REMOTE ? 100 + message.m_code
                                                                          : message.m_code);
        return codes;
    }
    uint32_t severityOf(int code) const
    {
        const Lists::CallQualityWarning* w = m_lists.warningOf(QualityMessage::local(code));
        return w ? w->m_severity : 0;
    }

    uint64_t m_now = 1000000;
    Lists::CallSituation m_situation = IN_CALL;
    QualityMessagesLists m_lists{nullptr};
};

TEST_F(QualityMessages, OrderIsCurrentThenPriorityThenSeverity)
{
    // Priority 2: audio device failed (7), no packets (22); priority 1: display stopped (6),
    // speakers stopped (19); the rest 0. Severities above 3 count as 3.
    report({{0, 2}, {6, 2}, {7, 2}, {11, 9}, {19, 3}, {22, 1}});
    EXPECT_EQ((std::vector<int>{7, 22, 19, 6, 11, 0}), listed());
    EXPECT_EQ(3u, severityOf(11));
    EXPECT_TRUE(m_lists.hasMessage());

    // Camera muted (0) and microphone muted (11) show for 10 s; expired, they go last, still
    // listed until a report drops their type.
    m_now += 10001;
    EXPECT_EQ((std::vector<int>{7, 22, 19, 6, 11, 0}), listed());
    report({{0, 2}, {6, 2}, {7, 2}, {11, 3}, {19, 3}, {22, 1}});
    EXPECT_EQ((std::vector<int>{7, 22, 19, 6, 11, 0}), listed());
    report({{0, 2}, {22, 3}});
    EXPECT_EQ((std::vector<int>{22, 0}), listed());

    // Only expired warnings, or a severity-1 one on top: nothing worth the bar.
    report({{0, 2}});
    EXPECT_EQ((std::vector<int>{0}), listed());
    EXPECT_FALSE(m_lists.hasMessage());
    report({{0, 2}, {24, 1}});
    EXPECT_EQ((std::vector<int>{24, 0}), listed());
    EXPECT_FALSE(m_lists.hasMessage());

    // The comparison itself, on its own.
    Lists::CallQualityWarning current = {true, QualityMessage::local(0), m_now + 5, 1};
    Lists::CallQualityWarning expired = {true, QualityMessage::local(7), m_now, 3};
    EXPECT_TRUE(Lists::callQualityWarningLessThan(current, expired));
    EXPECT_FALSE(Lists::callQualityWarningLessThan(expired, current));
}

TEST_F(QualityMessages, CallSituationDecidesWhichWarningsApply)
{
    // Network (21, 22, 23, 25), speakers (14, 16, 17) and display (5, 6) warnings need another
    // participant; the rest always apply.
    const std::set<int> network = {21, 22, 23, 25}, speakers = {14, 16, 17}, display = {5, 6};
    struct Case
    {
        const char* name;
        Lists::CallSituation situation;
        std::vector<const std::set<int>*> applying;
    };
    const Case cases[] = {
        {"no call view", {false, true, false, false, false}, {}},
        {"alone in the call", {true, true, true, true, true}, {}},
        {"with others", IN_CALL, {&network, &speakers, &display}},
        {"with others, video only", {true, false, true, false, true}, {&network, &display}},
        {"with others, neither media", {true, false, false, false, true}, {&display}},
        {"with others, other screen", {true, false, true, true, false}, {&network, &speakers}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        m_situation = test.situation;
        MediaDiagnostics all = {};
        for (uint32_t& level : all.m_levels)
            level = 2;
        m_lists.diagnostics(&all);
        std::set<int> expected;
        for (int type = 0; type < ClientCore::Media::WARNING_MAX; ++type) {
            const bool conditional =
                network.count(type) || speakers.count(type) || display.count(type);
            bool applies = !conditional;
            for (const std::set<int>* group : test.applying)
                applies = applies || group->count(type);
            if (applies)
                expected.insert(type);
        }
        const std::vector<int> order = listed();
        EXPECT_EQ(expected, std::set<int>(order.begin(), order.end()));
    }
    // A warning whose type stops applying goes with the next report.
    m_situation = IN_CALL;
    report({{21, 3}, {11, 2}});
    EXPECT_EQ((std::vector<int>{21, 11}), listed());
    m_situation.m_alone = true;
    report({{21, 3}, {11, 2}});
    EXPECT_EQ((std::vector<int>{11}), listed());
    // A broken display counts as a failed display at the next report.
    m_situation = IN_CALL;
    m_lists.displayBroken(true);
    report({});
    EXPECT_EQ((std::vector<int>{5}), listed());
    EXPECT_EQ(3u, severityOf(5));
}

TEST_F(QualityMessages, RemoteMessagesHoldBackNewLocalWarnings)
{
    report({{7, 2}, {9, 2}});
    for (const char* holder : {"connection lost", "camera blocked"}) {
        SCOPED_TRACE(holder);
        const bool lost = std::string(holder) == "connection lost";
        if (lost)
            m_lists.setConnectionLost(true);
        else
            m_lists.setVideoBlocked(true);
        const int remote = lost ? 100 : 103;
        // No new warning (11); the listed ones are updated (7) and removed (9).
        report({{7, 3}, {11, 3}});
        EXPECT_EQ((std::vector<int>{7, remote}), listed());
        EXPECT_EQ(3u, severityOf(7));
        EXPECT_TRUE(m_lists.hasMessage());
        // Gone (cleared, or expired and dropped by the next report): local warnings start again.
        if (lost)
            m_lists.setConnectionLost(false);
        else
            m_now += 10001;
        report({{7, 2}, {11, 3}});
        EXPECT_EQ((std::vector<int>{7, 11}), listed());
        report({{7, 2}, {9, 2}});
    }
    // Connection lost stays after its 100 s, behind current warnings, until it is cleared.
    m_lists.setConnectionLost(true);
    m_now += 100001;
    report({{7, 2}});
    EXPECT_EQ((std::vector<int>{7, 100}), listed());
    m_lists.setConnectionLost(false);
    EXPECT_EQ((std::vector<int>{7}), listed());
}

TEST_F(QualityMessages, SecondBlockReportKeepsTheFirstExpiry)
{
    m_lists.setVideoBlocked(true);
    const uint64_t first = m_lists.warningOf(QualityMessage::remote(3))->m_expiry;
    EXPECT_EQ(m_now + 10000, first);
    m_now += 4000;
    m_lists.setVideoBlocked(true);
    EXPECT_EQ((std::vector<int>{103}), listed());
    EXPECT_EQ(first, m_lists.warningOf(QualityMessage::remote(3))->m_expiry);
    // Unblocking adds its own message; the blocked one stays until it runs out.
    m_lists.setVideoBlocked(false);
    m_lists.setAudioBlocked(true);
    EXPECT_EQ((std::vector<int>{103, 104, 101}), listed());
    m_now += 6001;
    report({});
    EXPECT_EQ((std::vector<int>{104, 101}), listed());
}

TEST_F(QualityMessages, BarShowsTheTopMessage)
{
    QualityBar bar(true, &m_lists, nullptr);
    EXPECT_EQ("qualityBarInCall", bar.objectName().toStdString());
    EXPECT_EQ("qualityBarManagementView",
              QualityBar(false, &m_lists, nullptr).objectName().toStdString());
    QSignalSpy status(&bar, &QualityBar::messageStatusChanged);

    struct Step
    {
        const char* name;
        std::function<void()> act;
        const char* label;
        bool button;
        bool hasMessage;
    };
    const Step steps[] = {
        {"a severity-1 warning on top",
         [&] {
             report({{25, 1}});
         },
         "lan_notifications_warning_network_jitter (25)", true, false},
        {"a severity-2 warning on top",
         [&] {
             report({{7, 2}});
         },
         "lan_notifications_warning_audio_device_failed (7)", true, true},
        {"a remote message on top",
         [&] {
             report({});
             m_lists.setAudioBlocked(true);
         },
         "lan_notifications_warning_microphone_remotely_blocked", false, true},
        {"nothing",
         [&] {
             m_now += 10001;
             report({});
         },
         "Everything is great!", false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        status.clear();
        step.act();
        EXPECT_EQ(step.label, bar.messageLabel()->text().toStdString());
        EXPECT_EQ(step.button, bar.sendButton()->isVisibleTo(&bar));
        ASSERT_FALSE(status.isEmpty());
        EXPECT_EQ(step.hasMessage, status.last().at(0).toBool());
        EXPECT_EQ(step.hasMessage, bar.hasMessage());
    }
    // The bar passes the display's state and the connection state to the lists.
    Q_EMIT bar.signalDisplayBroken(true);
    report({});
    EXPECT_EQ("lan_notifications_warning_display_failed (5)",
              bar.messageLabel()->text().toStdString());
    bar.setConnectionLost(true);
    EXPECT_EQ(1, m_lists.qualityWarningIndex(QualityMessage::remote(0)));
}

// While a message is worth showing the lists refresh every second, so the bar hears of an expiry
// without a new report.
TEST_F(QualityMessages, ExpiryReachesTheBarWithoutANewReport)
{
    QualityBar bar(true, &m_lists, nullptr);
    QSignalSpy status(&bar, &QualityBar::messageStatusChanged);
    report({{11, 2}});
    ASSERT_FALSE(status.isEmpty());
    EXPECT_TRUE(status.last().at(0).toBool());
    m_now += 10001;
    EXPECT_TRUE(uitest::runUntil([&] { return !status.last().at(0).toBool(); }));
    EXPECT_EQ("lan_notifications_warning_microphone_muted (11)",
              bar.messageLabel()->text().toStdString());
}

TEST_F(QualityMessages, BarSizeHintStaysWithinItsBounds)
{
    QualityBar bar(false, &m_lists, nullptr);
    for (const QString& text :
         {QString("x"), QString(400, 'W'), QString("one\ntwo\nthree\nfour")}) {
        SCOPED_TRACE(text.toStdString());
        for (bool button : {true, false}) {
            bar.sendButton()->setVisible(button);
            bar.messageLabel()->setText(text);
            const QSize hint = bar.sizeHint();
            EXPECT_GE(hint.width(), 150);
            EXPECT_LE(hint.width(), 350);
            EXPECT_GE(hint.height(), 32);
            EXPECT_LE(hint.height(), 64);
        }
    }
    bar.messageLabel()->setText("x");
    bar.sendButton()->setVisible(false);
    EXPECT_EQ(150, bar.sizeHint().width());
    bar.messageLabel()->setText(QString(400, 'W'));
    EXPECT_EQ(350, bar.sizeHint().width());
}

} // namespace
