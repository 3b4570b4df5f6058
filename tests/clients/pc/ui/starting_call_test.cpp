// The starting-call window over the desktop's real models (made locally, not signed in): the
// names of an outgoing call's invitees, the connecting and ringing animations read frame by frame,
// the hand-over to the call view or the failure at the end of the invitation phase, the passcode
// page, joins by lookup, numeric id and GUID, and a held call cancelled by the next start.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/widgets/widgets.h"
#include "common/text_utils/zv_string.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimerEvent>

#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;
namespace Core = ClientCore::Models;

class StartingCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        QSettings().clear();
        m_window = uitest::newMainWindow();
        m_starting = m_window->startingCallWindow();
    }
    void TearDown() override
    {
        m_starting->clear();
        Pc::setActiveCall(nullptr);
        for (Core::CallParticipation* p : m_participations)
            static_cast<Pc::CallParticipation*>(p)->release(this, __FILE__, __LINE__);
        for (Pc::ModelBase* m : m_kept)
            m->release(this, __FILE__, __LINE__);
        delete m_window;
    }
    Pc::Call* call(const char* name)
    {
        Core::CallCreateParameters parameters = {};
        zv_string_copy(parameters.name, sizeof(parameters.name), name);
        Pc::Call* c = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
        m_kept.push_back(c);
        return c;
    }
    // A call with one invitation per name; the participations are kept for the test.
    Pc::Call* invite(const std::vector<std::string>& names)
    {
        Pc::Call* c = call("outgoing");
        std::vector<Core::ParticipantInvitation> invitations;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string jid = "p" + std::to_string(i) + "@localhost";
            Pc::Contact* contact = uitest::makeContact(this, jid.c_str(), names[i].c_str());
            m_kept.push_back(contact);
            invitations.push_back({contact, contact->getContactMethod()});
        }
        const size_t first = m_participations.size();
        m_participations.resize(first + names.size(), nullptr);
        c->invite({this, __FILE__, __LINE__}, invitations.data(), &m_participations[first],
                  int(names.size()));
        return c;
    }
    void start(Pc::Call* c, size_t count)
    {
        m_window->startCall(c, Pc::CallParameters(),
                            &m_participations[m_participations.size() - count], unsigned(count));
    }
    // One tick of the window's frame timer.
    int tick()
    {
        QTimerEvent event(m_starting->frameTimerId());
        QCoreApplication::sendEvent(m_starting, &event);
        return m_starting->frameIndex();
    }

    MainWindow* m_window = nullptr;
    StartingCallWindow* m_starting = nullptr;
    std::vector<Pc::ModelBase*> m_kept;
    std::vector<Core::CallParticipation*> m_participations;
};

std::vector<std::string> lettered(unsigned count)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i)
        names.push_back(i < 26 ? std::string(1, char('A' + i)) : "N" + std::to_string(i));
    return names;
}

TEST_F(StartingCallTest, InviteesNamedByTheFirstThreeAndACount)
{
    const struct
    {
        unsigned count;
        const char* name;
        const char* state;
    } rows[] = {
        {1, "A", "lan_starting_call_connecting_participants"},
        {2, "A, B", "lan_starting_call_ringing"},
        {3, "A, B, C", "lan_starting_call_ringing"},
        {4, "A, B, C + 1", "lan_starting_call_ringing"},
        {5, "A, B, C + 2", "lan_starting_call_ringing"},
        {150, "A, B, C + 97", "lan_starting_call_ringing"},
    };
    for (const auto& row : rows) {
        start(invite(lettered(row.count)), row.count);
        EXPECT_EQ(row.name, m_starting->nameText().toStdString()) << row.count;
        EXPECT_EQ(row.state, m_starting->stateText().toStdString()) << row.count;
        EXPECT_EQ(row.count > 100 ? 100u : row.count, m_starting->participationCount());
        EXPECT_EQ(StartingCallWindow::FRAMES_CONNECTING, m_starting->currentFrames());
    }
    // Names are escaped for the label.
    start(invite({"<b>x", "y"}), 2);
    EXPECT_EQ("&lt;b&gt;x, y", m_starting->nameText().toStdString());
}

TEST_F(StartingCallTest, AnimationsAdvanceByTheirTimers)
{
    Pc::Call* c = invite(lettered(2));
    start(c, 2);
    // Connecting: nine frames, one per tick.
    std::vector<int> frames = {m_starting->frameIndex()};
    for (int i = 0; i < 10; ++i)
        frames.push_back(tick());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1}), frames);

    // Ringing once the invitees ring: each frame twice, the first frame once per cycle.
    Q_EMIT c->signalOutgoingStateChanged(Core::OUTGOING_CALL_STATE_RINGING,
                                         Core::OUTGOING_CALL_STATE_CALLING);
    EXPECT_EQ(StartingCallWindow::FRAMES_RINGING, m_starting->currentFrames());
    EXPECT_EQ("lan_starting_call_ringing", m_starting->stateText().toStdString());
    frames = {m_starting->frameIndex()};
    for (int i = 0; i < 14; ++i)
        frames.push_back(tick());
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 0, 1, 1, 2, 2, 3, 3}), frames);
    // Another timer's events change nothing.
    QTimerEvent other(m_starting->frameTimerId() + 1000);
    QCoreApplication::sendEvent(m_starting, &other);
    EXPECT_EQ(3, m_starting->frameIndex());
}

TEST_F(StartingCallTest, InvitationPhaseEndsInTheCallViewOrAFailure)
{
    // Two invitees: the call view, and the window lets go of the call.
    Pc::Call* two = invite(lettered(2));
    start(two, 2);
    Q_EMIT two->signalOutgoingStateChanged(Core::OUTGOING_CALL_STATE_CONNECTED,
                                           Core::OUTGOING_CALL_STATE_RINGING);
    EXPECT_EQ(MainWindow::SCREEN_STATE_CALL_VIEW, m_window->currentScreen());
    EXPECT_EQ(nullptr, m_starting->heldCall());

    // One invitee who never joined: the failure text; the call stays held.
    m_window->showScreen(MainWindow::SCREEN_STATE_HOME);
    Pc::Call* one = invite({"Solo"});
    start(one, 1);
    EXPECT_EQ("Solo", m_starting->nameText().toStdString());
    Q_EMIT one->signalOutgoingStateChanged(Core::OUTGOING_CALL_STATE_CONNECTED,
                                           Core::OUTGOING_CALL_STATE_RINGING);
    EXPECT_EQ(MainWindow::SCREEN_STATE_STARTING_CALL, m_window->currentScreen());
    EXPECT_EQ("lan_starting_call_unable_to_connect", m_starting->stateText().toStdString());
    EXPECT_EQ(one, m_starting->heldCall());

    // A start that finds the failed call still held cancels it and proceeds.
    Pc::Call* next = invite(lettered(3));
    start(next, 3);
    EXPECT_EQ(next, m_starting->heldCall());
    EXPECT_EQ(3u, m_starting->participationCount());
    EXPECT_EQ("A, B, C", m_starting->nameText().toStdString());

    // The back button abandons the call and returns home.
    Q_EMIT m_window->backButtonPressed();
    EXPECT_EQ(nullptr, m_starting->heldCall());
    EXPECT_EQ(MainWindow::SCREEN_STATE_HOME, m_window->currentScreen());
}

TEST_F(StartingCallTest, TheInviteesReasonStaysWhenTheCallStopsBeingActive)
{
    // The invitee declines: the reason arrives before or after the call stops being the
    // active one (the end that follows the invitation phase), and stays either way; without a
    // reason the text goes, or says no reply for an ended call.
    const struct
    {
        const char* what;
        bool reasonFirst;
        int reason; // 0: none arrives
        const char* text;
    } rows[] = {
        {"declined, reason first", true, 4, "lan_participant_list_status_rejected"},
        {"declined, reason last", false, 4, "lan_participant_list_status_rejected"},
        {"no answer, reason first", true, 6, "lan_participant_list_status_no_answer"},
        {"no reason", false, 0, ""},
    };
    for (const auto& row : rows) {
        Pc::Call* one = invite({"Solo"});
        start(one, 1);
        Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(one, true);
        auto* participation = static_cast<Pc::CallParticipation*>(m_participations.back());
        ZvManagementClientMessages::DisconnectedCallInfoResponse info = {};
        info.m_reason = row.reason;
        const auto reasonArrives = [&] {
            participation->success(&info);
            ASSERT_TRUE(uitest::runUntil([&] { return participation->getDisconnectInfo(nullptr); }))
                << row.what;
        };
        if (row.reason && row.reasonFirst)
            reasonArrives();
        Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(nullptr, true);
        EXPECT_EQ(StartingCallWindow::FRAMES_NONE, m_starting->currentFrames()) << row.what;
        if (row.reason && !row.reasonFirst)
            reasonArrives();
        EXPECT_EQ(row.text, m_starting->stateText().toStdString()) << row.what;
    }
}

TEST_F(StartingCallTest, FailuresOfAJoinStopTheAnimation)
{
    Pc::Call* joined = call("Weekly");
    m_window->joinCall(joined, Pc::CallParameters());
    EXPECT_EQ(joined, m_starting->heldCall());
    char name[256] = {};
    joined->getDisplayName(name, sizeof(name));
    EXPECT_EQ(labelTextFromCore(name).toStdString(), m_starting->nameText().toStdString());
    EXPECT_EQ("lan_starting_call_connecting_participants", m_starting->stateText().toStdString());
    // The same call and device again: nothing happens.
    m_window->joinCall(joined, Pc::CallParameters());
    EXPECT_EQ(joined, m_starting->heldCall());

    const struct
    {
        const char* what;
        std::function<void()> fail;
        const char* text;
    } rows[] = {
        {"session failed", [&] { Q_EMIT joined->signalSessionFailed(); },
         "lan_starting_call_unable_to_connect"},
        {"activation failed", [&] { Q_EMIT joined->signalActivateFailed(); },
         "lan_starting_call_unable_to_start"},
        {"failed to create",
         [&] {
             Q_EMIT joined->signalStateChanged(Core::Call::CALL_STATE_FAILED_TO_CREATE,
                                               Core::Call::CALL_STATE_CREATING);
         },
         "lan_starting_call_no_longer_exists"},
        {"released by the server", [&] { Q_EMIT Pc::getCallList()->signalCallRemoved(joined); },
         "lan_starting_call_unable_to_connect"},
    };
    for (const auto& row : rows) {
        m_starting->clear();
        m_window->joinCall(joined, Pc::CallParameters());
        ASSERT_EQ(StartingCallWindow::FRAMES_CONNECTING, m_starting->currentFrames()) << row.what;
        row.fail();
        EXPECT_EQ(row.text, m_starting->stateText().toStdString()) << row.what;
        if (std::string(row.what) != "released by the server") {
            EXPECT_EQ(StartingCallWindow::FRAMES_NONE, m_starting->currentFrames()) << row.what;
        }
        EXPECT_EQ(joined, m_starting->heldCall()) << row.what;
    }
    // A connected session hands over to the call view.
    m_starting->clear();
    m_window->joinCall(joined, Pc::CallParameters());
    Q_EMIT joined->signalSessionConnected();
    EXPECT_EQ(MainWindow::SCREEN_STATE_CALL_VIEW, m_window->currentScreen());
    EXPECT_EQ(nullptr, m_starting->heldCall());
}

TEST_F(StartingCallTest, PasscodePageAndJoinsByLookupNumericIdAndGuid)
{
    ZvManagementClientMessages::ConferenceUriLookupResultRequest lookup = {};
    lookup.m_configuredGuid.bytes[0] = 7;
    zv_string_copy(lookup.m_name, sizeof(lookup.m_name), "Board <room>");
    m_window->joinCallByNumericId(&lookup, "1234", "", Pc::CallParameters());
    EXPECT_TRUE(m_starting->joinsByNumericId());
    EXPECT_EQ("1234", m_starting->address().toStdString());
    Pc::Call* held = m_starting->heldCall();
    ASSERT_NE(nullptr, held);
    EXPECT_EQ("Board &lt;room&gt;", m_starting->nameText().toStdString());

    // The server wants a passcode: the page, without the wrong-passcode text.
    Q_EMIT held->signalAuthenticationFailure();
    EXPECT_EQ(1, m_starting->currentPage());
    EXPECT_FALSE(m_starting->failureShown());
    EXPECT_FALSE(m_starting->continueButton()->isEnabled());
    // Typing enables Continue only while the field holds something.
    QTest::keyClicks(m_starting->passcodeEdit(), "12");
    EXPECT_TRUE(m_starting->continueButton()->isEnabled());
    QTest::keyClick(m_starting->passcodeEdit(), Qt::Key_Backspace);
    QTest::keyClick(m_starting->passcodeEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(m_starting->continueButton()->isEnabled());
    QTest::keyClicks(m_starting->passcodeEdit(), "9x9");
    EXPECT_EQ("99", m_starting->passcodeEdit()->text().toStdString()) << "digits only";
    m_starting->continueButton()->click();
    EXPECT_EQ(0, m_starting->currentPage());
    EXPECT_EQ(held, m_starting->heldCall()) << "the passcode goes to the joining call";
    // A typed passcode the server rejects brings the text.
    Q_EMIT held->signalAuthenticationFailure();
    EXPECT_EQ(1, m_starting->currentPage());
    EXPECT_TRUE(m_starting->failureShown());
    QTest::keyClicks(m_starting->passcodeEdit(), "1");
    EXPECT_FALSE(m_starting->failureShown());

    // A GUID join after it: the held call is cancelled, the address is empty.
    ZvGuid guid = {};
    guid.bytes[0] = 9;
    m_window->joinCall(&guid, Pc::CallParameters());
    EXPECT_FALSE(m_starting->joinsByNumericId());
    EXPECT_TRUE(m_starting->address().isEmpty());
    EXPECT_NE(nullptr, m_starting->heldCall());
    EXPECT_NE(held, m_starting->heldCall());
}

} // namespace
