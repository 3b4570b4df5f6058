// test-labels: network
// The conversations page of a main window signed in to prosody and the test conferencing server
// with the desktop's real models (recent calls on the user's recent-calls node, a running
// conference on the conference list): the list's sections, titles, order and automatic choice,
// signals that do not fit the list, the pane rules, the clicked row of a call that moved to an
// entry of its own keeping the choice; an entry's pane calling its people again or rejoining,
// with its call history as chat lines; a call's pane with its invitation rule, participants and
// join button; the activity badge.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/call_setup/invitation.h"
#include "clients/pc/ui/home/home_contact_info.h"
#include "clients/pc/ui/home/home_conversations.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "signed_in_suite.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
using namespace ZvTestServer;
namespace Pc = PcClient::Models;

// How long a change made on the server may take to reach the page: generous, for a loaded
// 2-core machine (ten seconds were once not enough for a conference's end).
const std::chrono::milliseconds kServerWait(60000);
using ClientCore::Models::ACTIVITY_LIST_POSITION_CURRENT;
using ClientCore::Models::ACTIVITY_LIST_POSITION_RECENT;
using ClientCore::Models::ACTIVITY_LIST_POSITION_UPCOMING;
using ZvManagementClientMessages::RecentInvitationListEntry;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";

ZvGuid guidOf(unsigned char a, unsigned char b)
{
    ZvGuid guid = ZvGuid();
    guid.bytes[0] = a;
    guid.bytes[15] = b;
    return guid;
}

void setTime(ZvManagementClientMessages::DateTime* out, long time)
{
    const time_t at = time;
    tm broken;
    gmtime_r(&at, &broken);
    out->set(&broken, time);
}

// A recent call of the user's from start to end (seconds since the epoch).
RecentInvitationListEntry recentRecord(const std::string& name, const ZvGuid& configured,
                                       const std::vector<std::string>& uris, long start, long end,
                                       bool incoming = false)
{
    RecentInvitationListEntry entry =
        ConferenceService::recentCall(name, configured, configured, uris);
    setTime(&entry.m_inviteTime, start);
    setTime(&entry.m_acceptTime, start);
    setTime(&entry.m_leaveTime, end);
    if (incoming)
        entry.m_direction = RecentInvitationListEntry::DIRECTION_INCOMING;
    return entry;
}

std::string titleOf(HomeScreenListButton* row)
{
    char name[256] = {};
    row->getActivityItem()->getDisplayName(name, sizeof(name));
    return name;
}

class ConversationsPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ServerBehaviour b = s_suite.create(PUBSUB);
        // Creations are refused at once: the tests read what reached the starting-call screen.
        b.m_handlers["conferenceCreate"] = [](RequestContext& request) {
            request.fail(::Xmpp::ERROR_CONDITION_NOT_ALLOWED);
        };
        s_suite.start(MANAGEMENT, b, true);
    }
    static void TearDownTestSuite() { s_suite.finish(); }
    void SetUp() override
    {
        if (!s_suite.error.empty())
            GTEST_SKIP() << s_suite.error;
        ASSERT_TRUE(s_suite.openWindow());
        s_suite.window->showScreen(MainWindow::SCREEN_STATE_HOME);
        s_suite.window->homeScreen()->screenChosen(HOME_SCREEN_TAB_ACTIVITY);
    }
    void TearDown() override
    {
        for (Pc::Call* call : m_calls) {
            // What the starting-call screen does with a call it gives up.
            if (call->getCallState() == ClientCore::Models::Call::CALL_STATE_CREATING)
                call->cancel();
            call->release(this, __FILE__, __LINE__);
        }
        m_calls.clear();
        if (s_suite.window)
            s_suite.window->showScreen(MainWindow::SCREEN_STATE_HOME);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static ConversationsScreen* page()
    {
        return s_suite.window->homeScreen()->conversationsScreen();
    }
    static ConversationsList* list() { return page()->list(); }
    static std::vector<std::string> titles(int section)
    {
        std::vector<std::string> out;
        for (HomeScreenListButton* row : list()->rows(section))
            out.push_back(titleOf(row));
        return out;
    }
    static HomeScreenListButton* rowNamed(const std::string& name)
    {
        for (int section = 1; section <= 3; ++section)
            for (HomeScreenListButton* row : list()->rows(section))
                if (titleOf(row) == name)
                    return row;
        return nullptr;
    }
    // Publishes the recent call and waits for a row of that name.
    HomeScreenListButton* publish(const std::string& id, const RecentInvitationListEntry& entry,
                                  const std::string& name)
    {
        EXPECT_TRUE(s_suite.server->publishToUser("user", ConferenceService::recentCallsNode(), id,
                                                  ConferenceService::recentCallXml(entry), 50));
        if (std::find(m_published.begin(), m_published.end(), id) == m_published.end())
            m_published.push_back(id);
        HomeScreenListButton* row = nullptr;
        EXPECT_TRUE(uitest::runUntil([&] { return (row = rowNamed(name)) != nullptr; }))
            << name << " among " << [] {
                   std::string all;
                   for (int section = 1; section <= 3; ++section)
                       for (HomeScreenListButton* r : list()->rows(section))
                           all += std::to_string(section) + ":" + titleOf(r) + " ";
                   return all;
               }();
        return row;
    }
    static void typeSearch(const QString& text)
    {
        list()->searchBox()->findChild<QLineEdit*>()->setText(text);
    }
    static std::vector<bool> titlesShown()
    {
        std::vector<bool> shown;
        for (int section = 1; section <= 3; ++section)
            shown.push_back(!list()->title(section)->isHidden());
        return shown;
    }
    // The call the button was given by the last start, kept by the test.
    Pc::Call* keepCall(HomeScreenCallButton* button)
    {
        Pc::Call* call = button->call();
        if (call) {
            call->reference(this, __FILE__, __LINE__);
            m_calls.push_back(call);
        }
        return call;
    }
    // The point-to-point attribute of the first conference create request the server received
    // since it had `before` requests.
    static std::string pointToPointSent(size_t before)
    {
        std::string value;
        s_suite.server->waitFor(
            [&] {
                const auto requests = s_suite.server->requests();
                for (size_t i = before; i < requests.size(); ++i) {
                    const std::string xml = requests[i].m_payload.toXml();
                    const size_t at = xml.find("point-to-point=");
                    if (at != std::string::npos) {
                        value = xml.substr(at + 16, xml.find_first_of("'\"", at + 16) - at - 16);
                        return true;
                    }
                }
                return false;
            },
            unsigned(kServerWait.count()));
        return value;
    }

    std::vector<std::string> m_published;
    std::vector<Pc::Call*> m_calls;

    static uitest::SignedInSuite s_suite;
};

uitest::SignedInSuite ConversationsPage::s_suite;

TEST_F(ConversationsPage, SectionsTitlesOrderAndChoice)
{
    EXPECT_FALSE(page()->hasAnyItems());
    EXPECT_EQ(0, list()->getBadgeValue());
    EXPECT_EQ(nullptr, page()->currentPane()->getActivityItem());
    const std::vector<std::string> twoPeople = {"sip:ann@x", "sip:bob@x"};
    const long now = long(time(nullptr));
    // Equal timestamps: the later arrival goes below.
    HomeScreenListButton* first =
        publish("r1", recentRecord("First", guidOf(1, 1), twoPeople, now - 100, now - 50), "First");
    ASSERT_NE(nullptr, first);
    // The first entry is chosen: its pane shows.
    EXPECT_TRUE(first->isChecked());
    EXPECT_EQ(first->getActivityItem(), page()->currentPane()->getActivityItem());
    ASSERT_NE(nullptr,
              publish("r2", recentRecord("Second", guidOf(2, 1), twoPeople, now - 100, now - 50),
                      "Second"));
    ASSERT_NE(nullptr,
              publish("r3", recentRecord("Third", guidOf(3, 1), twoPeople, now - 300, now - 200),
                      "Third"));
    EXPECT_EQ((std::vector<std::string>{"First", "Second", "Third"}), titles(3));
    // Adding kept the choice.
    EXPECT_TRUE(first->isChecked());
    EXPECT_EQ(first->getActivityItem(), page()->currentPane()->getActivityItem());

    // Titles: one section none, two sections those two, three all three. (Sections other than
    // recent are reached through the list's own move slot; the entries are moved back after.)
    Pc::ActivityListItem* second = rowNamed("Second")->getActivityItem();
    Pc::ActivityListItem* third = rowNamed("Third")->getActivityItem();
    EXPECT_EQ((std::vector<bool>{false, false, false}), titlesShown());
    list()->itemMoved(second, ACTIVITY_LIST_POSITION_RECENT, ACTIVITY_LIST_POSITION_UPCOMING);
    EXPECT_EQ((std::vector<bool>{true, false, true}), titlesShown());
    list()->itemMoved(third, ACTIVITY_LIST_POSITION_RECENT, ACTIVITY_LIST_POSITION_CURRENT);
    EXPECT_EQ((std::vector<bool>{true, true, true}), titlesShown());
    EXPECT_EQ(first->getActivityItem(), page()->currentPane()->getActivityItem());
    // A search only one section matches shows no title; one that matches nothing hides every
    // row and title and keeps the pane.
    typeSearch("Third");
    EXPECT_EQ((std::vector<bool>{false, false, false}), titlesShown());
    EXPECT_FALSE(list()->rows(2).front()->isHidden());
    EXPECT_TRUE(first->isHidden());
    typeSearch("nothing matches this");
    EXPECT_EQ((std::vector<bool>{false, false, false}), titlesShown());
    for (int section = 1; section <= 3; ++section)
        for (HomeScreenListButton* row : list()->rows(section))
            EXPECT_TRUE(row->isHidden()) << titleOf(row);
    EXPECT_EQ(first->getActivityItem(), page()->currentPane()->getActivityItem());
    typeSearch(QString());
    EXPECT_EQ((std::vector<bool>{true, true, true}), titlesShown());

    // Signals that do not fit the list are ignored: a position outside 1 to 3, an entry that the
    // named section does not hold, a second addition of a listed entry.
    list()->itemAdded(second, ClientCore::Models::ACTIVITY_LIST_POSITION(7));
    list()->itemAdded(second, ACTIVITY_LIST_POSITION_RECENT);
    list()->itemRemoved(second, ACTIVITY_LIST_POSITION_RECENT);
    list()->itemRemoved(second, ClientCore::Models::ACTIVITY_LIST_POSITION(0));
    list()->itemMoved(second, ACTIVITY_LIST_POSITION_CURRENT, ACTIVITY_LIST_POSITION_RECENT);
    list()->itemMoved(second, ACTIVITY_LIST_POSITION_UPCOMING,
                      ClientCore::Models::ACTIVITY_LIST_POSITION(4));
    EXPECT_EQ((std::vector<std::string>{"Second"}), titles(1));
    EXPECT_EQ((std::vector<std::string>{"Third"}), titles(2));
    EXPECT_EQ((std::vector<std::string>{"First"}), titles(3));
    list()->itemMoved(second, ACTIVITY_LIST_POSITION_UPCOMING, ACTIVITY_LIST_POSITION_RECENT);
    list()->itemMoved(third, ACTIVITY_LIST_POSITION_CURRENT, ACTIVITY_LIST_POSITION_RECENT);
    EXPECT_EQ((std::vector<std::string>{"First", "Second", "Third"}), titles(3));
    EXPECT_EQ((std::vector<bool>{false, false, false}), titlesShown());

    // A newer call of the third entry moves it to the top without changing the choice.
    ASSERT_NE(
        nullptr,
        publish("r3b", recentRecord("Third", guidOf(3, 1), twoPeople, now - 10, now - 5), "Third"));
    EXPECT_TRUE(uitest::runUntil([&] { return titles(3).front() == "Third"; }))
        << titles(3).front();
    EXPECT_TRUE(first->isChecked());
    EXPECT_EQ(first->getActivityItem(), page()->currentPane()->getActivityItem());

    // Removing an unchecked entry keeps the pane and the choice. (The server never withdraws a
    // recent call: the list's own slot is driven here; the call pane's test sees a real one.)
    QWidget* pane = page()->currentPaneWidget();
    list()->itemRemoved(second, ACTIVITY_LIST_POSITION_RECENT);
    EXPECT_EQ(nullptr, rowNamed("Second"));
    EXPECT_EQ(pane, page()->currentPaneWidget());
    EXPECT_TRUE(first->isChecked());
    // Removing the checked one asks the page for the blank pane, then chooses again.
    std::vector<Pc::Call*> chosenCalls;
    QMetaObject::Connection watch =
        QObject::connect(list(), &ConversationsList::conversationChosen,
                         [&](Pc::Call* chosen) { chosenCalls.push_back(chosen); });
    list()->itemRemoved(first->getActivityItem(), ACTIVITY_LIST_POSITION_RECENT);
    QObject::disconnect(watch);
    EXPECT_EQ((std::vector<Pc::Call*>{nullptr}), chosenCalls);
    EXPECT_EQ(nullptr, rowNamed("First"));
    first = list()->rows(3).front();
    EXPECT_TRUE(first->isChecked());
    EXPECT_EQ(first->getActivityItem(), page()->currentPane()->getActivityItem());

    // From outside: the top-most current or recent entry.
    first->setChecked(false);
    page()->showTopMostActivity();
    EXPECT_TRUE(list()->rows(3).front()->isChecked());
    EXPECT_EQ(list()->rows(3).front()->getActivityItem(), page()->currentPane()->getActivityItem());
    EXPECT_TRUE(page()->hasAnyItems());
}

TEST_F(ConversationsPage, ActivityPaneCallsItsPeopleAgainOrRejoins)
{
    const long now = long(time(nullptr));
    HomeScreenListButton* row = publish(
        "t1", recentRecord("Team", guidOf(5, 1), {"sip:ann@x", "sip:bob@x"}, now - 60, now - 30),
        "Team");
    ASSERT_NE(nullptr, row);
    row->setChecked(false);
    row->click();
    auto* pane = qobject_cast<ActivityListItemInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, pane);
    EXPECT_EQ("Team", pane->header()->titleLabel()->text().toStdString());
    ASSERT_NE(nullptr, pane->header()->memberList());
    EXPECT_EQ(2, pane->header()->memberList()->enumerateMembers(nullptr));
    // Chosen again: the pane stays.
    row->click();
    EXPECT_EQ(pane, qobject_cast<ActivityListItemInfo*>(page()->currentPaneWidget()));

    // Two people: a call that is not point-to-point with both invited; each press a new call.
    StartingCallWindow* starting = s_suite.window->startingCallWindow();
    const size_t before = s_suite.server->requests().size();
    pane->header()->callButton()->callButton()->click();
    Pc::Call* firstCall = keepCall(pane->header()->callButton());
    EXPECT_EQ(firstCall, starting->heldCall());
    EXPECT_EQ(2u, starting->participationCount());
    s_suite.window->showScreen(MainWindow::SCREEN_STATE_HOME);
    pane->header()->callButton()->callButton()->click();
    Pc::Call* secondCall = keepCall(pane->header()->callButton());
    EXPECT_EQ(secondCall, starting->heldCall());
    EXPECT_EQ(2u, starting->participationCount());
    s_suite.window->showScreen(MainWindow::SCREEN_STATE_HOME);
    ASSERT_NE(nullptr, firstCall);
    EXPECT_NE(firstCall, secondCall);
    // The press's own create request (the first since the press: starting the call again
    // while that request waits for its answer sends nothing).
    EXPECT_EQ("false", pointToPointSent(before));
}

TEST_F(ConversationsPage, ActivityPaneForNobodyRejoinsOrDoesNothing)
{
    const long now = long(time(nullptr));
    // Nobody listed: the header is the top row alone and the button rejoins the conference.
    RecentInvitationListEntry alone = recentRecord("Hall", guidOf(7, 1), {}, now - 60, now - 30);
    zv_string_copy(alone.m_conferenceUri, sizeof(alone.m_conferenceUri), "hall@localhost");
    HomeScreenListButton* row = publish("h1", alone, "Hall");
    ASSERT_NE(nullptr, row);
    row->click();
    auto* pane = qobject_cast<ActivityListItemInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, pane);
    EXPECT_EQ(nullptr, pane->header()->memberList());
    ZvGuid configured;
    char uri[200] = {};
    ASSERT_TRUE(pane->getActivityItem()->getConfiguredGuid(&configured, uri, sizeof(uri)));
    EXPECT_EQ(0, memcmp(&configured, &alone.m_configuredGuid, sizeof(configured)));
    StartingCallWindow* starting = s_suite.window->startingCallWindow();
    starting->clear();
    pane->header()->callButton()->callButton()->click();
    EXPECT_EQ("hall@localhost", starting->address().toStdString());
    EXPECT_NE(nullptr, starting->heldCall());
    starting->cancel();
    s_suite.window->showScreen(MainWindow::SCREEN_STATE_HOME);

    // Nobody and no configured conference: the button does nothing.
    HomeScreenListButton* lost =
        publish("n1", recentRecord("Lost", ZvGuid(), {}, now - 60, now - 30), "Lost");
    ASSERT_NE(nullptr, lost);
    lost->click();
    pane = qobject_cast<ActivityListItemInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, pane);
    starting->clear();
    pane->header()->callButton()->callButton()->click();
    EXPECT_EQ(nullptr, starting->heldCall());
}

TEST_F(ConversationsPage, ChatLinesOfRecentCallsInTimeOrder)
{
    const long now = long(time(nullptr));
    const std::vector<std::string> people = {"sip:dan@x", "sip:eve@x"};
    HomeScreenListButton* row = publish(
        "c1", recentRecord("Chat", guidOf(8, 1), people, now - 500, now - 440, true), "Chat");
    ASSERT_NE(nullptr, row);
    row->setChecked(false);
    row->click();
    auto* pane = qobject_cast<ActivityListItemInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, pane);
    ActivityListItemChatWindow* chat = pane->chatWindow();
    EXPECT_FALSE(chat->sendMessage("hello"));
    EXPECT_EQ(2, chat->messages().size());
    // A second call of the entry while the pane shows: two more lines, in time order.
    ASSERT_NE(
        nullptr,
        publish("c2", recentRecord("Chat", guidOf(8, 1), people, now - 100, now - 100), "Chat"));
    ASSERT_TRUE(uitest::runUntil([&] { return chat->messages().size() == 4; }));
    const auto text = [](const char* key) {
        return QCoreApplication::translate("PcClient::Ui::ChatWindow", key).toUpper();
    };
    const struct
    {
        long time;
        QString text;
    } expected[] = {
        {now - 500, text("lan_chat_incoming_call")},
        {now - 440,
         text("lan_chat_call_ended") + " " +
             QCoreApplication::translate("PcClient::Ui::ChatWindow", "lan_chat_mins_secs")
                 .arg(1)
                 .arg(0)},
        {now - 100, text("lan_chat_outgoing_call")},
        {now - 100, text("lan_chat_call_ended")},
    };
    for (int i = 0; i < 4; ++i) {
        const DisplayedMessage* line = chat->messages()[i];
        EXPECT_EQ(expected[i].time, line->time()) << i;
        EXPECT_EQ(nullptr, line->sender()) << i;
        QLabel* label = qobject_cast<QLabel*>(line->content());
        if (!label)
            label = line->content()->findChild<QLabel*>();
        ASSERT_NE(nullptr, label) << i;
        EXPECT_EQ(expected[i].text, label->text()) << i;
    }
}

TEST_F(ConversationsPage, BadgeIsTheSumOfTheRowsBadges)
{
    const long now = long(time(nullptr));
    const std::vector<std::string> people = {"sip:fay@x", "sip:gus@x"};
    HomeScreenListButton* one =
        publish("b1", recentRecord("One", guidOf(9, 1), people, now - 60, now - 30), "One");
    HomeScreenListButton* two =
        publish("b2", recentRecord("Two", guidOf(9, 2), people, now - 60, now - 30), "Two");
    ASSERT_TRUE(one && two);
    std::vector<int> relayed;
    QMetaObject::Connection watch =
        QObject::connect(s_suite.window->homeScreen(), &HomeScreen::activityBadgeChanged,
                         [&](int value) { relayed.push_back(value); });
    one->showBadge(2);
    two->showBadge(3);
    EXPECT_EQ(5, list()->getBadgeValue());
    one->zeroBadge();
    QObject::disconnect(watch);
    EXPECT_EQ((std::vector<int>{2, 5, 3}), relayed);
    two->zeroBadge();
    EXPECT_EQ(0, list()->getBadgeValue());
}

// A conference of the user's running on the conference list, with the user and Otto in it.
void runConference(ConferencePublisher* publisher, const ZvGuid& instance, const ZvGuid& configured,
                   const ZvManagementClientMessages::ConferenceInfo& info)
{
    ASSERT_TRUE(publisher->createConferenceNodes(instance));
    ASSERT_TRUE(publisher->createConferenceNodes(configured, true));
    ASSERT_TRUE(publisher->publishInfo(configured, true, info, MANAGEMENT));
    ZvManagementClientMessages::ConferenceListEntry entry = {};
    zv_string_copy(entry.m_name, sizeof(entry.m_name), info.m_name);
    entry.m_configuredGuid = configured;
    entry.m_instanceGuid = instance;
    entry.m_type = ZvManagementClientMessages::CONFERENCE_TYPE_MEETME;
    zv_string_copy(entry.m_pubsub, sizeof(entry.m_pubsub), PUBSUB);
    ASSERT_TRUE(publisher->publishConferenceList("user", {entry}, MANAGEMENT));
}

ZvManagementClientMessages::ConferenceParticipantListEntry person(unsigned char guid,
                                                                  const char* name, const char* jid)
{
    ZvManagementClientMessages::ConferenceParticipantListEntry entry;
    entry.m_activeGuid = guidOf(guid, 0x5A);
    zv_string_copy(entry.m_name, sizeof(entry.m_name), name);
    zv_string_copy(entry.m_jid, sizeof(entry.m_jid), jid);
    entry.m_state = ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED;
    return entry;
}

ConversationMemberListEntry* entryNamed(ConversationMemberList* list, const QString& name)
{
    for (MemberListEntry* entry : list->entries())
        if (entry->nameText() == name)
            return static_cast<ConversationMemberListEntry*>(entry);
    return nullptr;
}

TEST_F(ConversationsPage, CallPaneInvitationParticipantsAndJoin)
{
    const ZvGuid instance = guidOf(0x91, 0x22);
    const ZvGuid configured = guidOf(0x92, 0x22);
    ZvManagementClientMessages::ConferenceInfo info;
    info.clear();
    zv_string_copy(info.m_name, sizeof(info.m_name), "Weekly <sync>");
    zv_string_copy(info.m_numericId, sizeof(info.m_numericId), "4711");
    runConference(s_suite.publisher, instance, configured, info);
    if (HasFatalFailure())
        return;
    // The call is current once someone has joined.
    ASSERT_TRUE(
        uitest::runUntil([&] { return Pc::getCallList()->enumerate(nullptr) > 0; }, kServerWait));
    ASSERT_TRUE(s_suite.publisher->publishParticipant(instance, person(1, "Me", "user@localhost")));
    ASSERT_TRUE(
        s_suite.publisher->publishParticipant(instance, person(2, "Otto", "other@localhost")));
    // Three people: the entry is the call's own, not Otto's.
    ASSERT_TRUE(s_suite.publisher->publishParticipant(instance, person(3, "Pia", "pia@localhost")));
    // Until two others are known the call's entry may be the one other's (a one-to-one call),
    // whose choice would replace the call's pane: the row is taken once both are.
    auto othersKnown = [](Pc::Call* call) {
        const ClientCore::Models::CallPictureParameters* picture = call->getPictureParameters();
        return std::count(picture->contacts, picture->contacts + 3, nullptr) <= 1;
    };
    HomeScreenListButton* row = nullptr;
    ASSERT_TRUE(uitest::runUntil(
        [&] {
            row = nullptr;
            for (HomeScreenListButton* r : list()->rows(2))
                if (r->getCall() && !r->getContact() && othersKnown(r->getCall()))
                    row = r;
            return row != nullptr;
        },
        kServerWait));
    Pc::Call* call = row->getCall();
    row->click();
    // Held as a guarded pointer: were the pane replaced after all, the test fails, not crashes.
    QPointer<ConversationInfo> pane = qobject_cast<ConversationInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, pane);
    EXPECT_EQ(call, pane->getCall());
    // Chosen again: the pane stays.
    row->click();
    EXPECT_EQ(pane, page()->currentPaneWidget());
    EXPECT_EQ("Weekly &lt;sync&gt;", pane->header()->titleLabel()->text().toStdString());
    EXPECT_TRUE(
        page()->isMessageBoardVisible(static_cast<Pc::MessageBoard*>(call->getMessageBoard())) ||
        call->getMessageBoard() == nullptr);
    // A numeric id alone offers no invitation.
    EXPECT_TRUE(pane->header()->inviteButton()->isHidden());
    EXPECT_EQ(nullptr, pane->header()->invitationPanel());

    // Participants: added as published, a new name shows at once, leaving drops the entry. The
    // member list is looked up each time, through the guarded pane.
    auto named = [&](const char* name) -> ConversationMemberListEntry* {
        return pane ? entryNamed(pane->header()->memberList(), name) : nullptr;
    };
    ASSERT_TRUE(uitest::runUntil([&] { return named("Otto") != nullptr; }));
    ASSERT_TRUE(s_suite.publisher->publishParticipant(
        instance, person(2, "Otto Renamed", "other@localhost")));
    EXPECT_TRUE(uitest::runUntil([&] { return named("Otto Renamed") != nullptr; }));
    EXPECT_TRUE(uitest::runUntil([&] { return named("Pia") != nullptr; }));
    ASSERT_TRUE(
        s_suite.publisher->publishParticipant(instance, person(4, "Quinn", "quinn@localhost")));
    EXPECT_TRUE(uitest::runUntil([&] { return named("Quinn") != nullptr; }));
    ASSERT_TRUE(s_suite.publisher->retractParticipant(instance, guidOf(4, 0x5A)));
    EXPECT_TRUE(uitest::runUntil([&] { return named("Quinn") == nullptr; }));
    EXPECT_NE(nullptr, named("Pia"));
    ASSERT_EQ(pane, page()->currentPaneWidget());

    // Information with an address: offered; the panel comes with the change.
    zv_string_copy(info.m_uri, sizeof(info.m_uri), "weekly@localhost");
    bool offered = false;
    for (int attempt = 0; attempt < 10 && !offered; ++attempt) {
        ASSERT_TRUE(s_suite.publisher->publishInfo(configured, true, info, MANAGEMENT));
        offered =
            uitest::runUntil([&] { return pane && pane->header()->invitationPanel() != nullptr; },
                             std::chrono::milliseconds(1000));
    }
    ASSERT_TRUE(offered);
    ASSERT_EQ(pane, page()->currentPaneWidget());
    EXPECT_FALSE(pane->header()->inviteButton()->isHidden());
    // Built now: the offered button shows only when the user may change the participants.
    {
        ConversationHeader fresh(call, nullptr);
        EXPECT_NE(nullptr, fresh.invitationPanel());
        EXPECT_EQ(call->canModifyParticipants(), !fresh.inviteButton()->isHidden());
    }
    // Withdrawn again: hidden, the panel gone.
    info.m_uri[0] = 0;
    bool withdrawn = false;
    for (int attempt = 0; attempt < 10 && !withdrawn; ++attempt) {
        ASSERT_TRUE(s_suite.publisher->publishInfo(configured, true, info, MANAGEMENT));
        withdrawn =
            uitest::runUntil([&] { return pane && pane->header()->invitationPanel() == nullptr; },
                             std::chrono::milliseconds(1000));
    }
    EXPECT_TRUE(withdrawn);
    ASSERT_EQ(pane, page()->currentPaneWidget());
    EXPECT_TRUE(pane->header()->inviteButton()->isHidden());

    // The join button hands the call to the main window.
    s_suite.window->startingCallWindow()->clear();
    pane->header()->callButton()->callButton()->click();
    EXPECT_NE(nullptr, s_suite.window->startingCallWindow()->heldCall());
    s_suite.window->startingCallWindow()->cancel();
    s_suite.window->showScreen(MainWindow::SCREEN_STATE_HOME);

    // Everybody leaves and the conference ends: the entry leaves the current section.
    for (unsigned char guid = 1; guid <= 3; ++guid)
        ASSERT_TRUE(s_suite.publisher->retractParticipant(instance, guidOf(guid, 0x5A)));
    ASSERT_TRUE(s_suite.publisher->publishConferenceList("user", {}, MANAGEMENT));
    EXPECT_TRUE(uitest::runUntil(
        [&] {
            for (HomeScreenListButton* r : list()->rows(2))
                if (r->getCall() == call)
                    return false;
            return true;
        },
        kServerWait));
}

// A one-to-one call gains a second person: the list moves the call from the contact's entry to
// an entry of its own, and the page hears of the new entry before the old one's change. A click
// on the new row in that moment chooses that row; the old row, still showing the call until its
// change arrives, stays unchecked, so its refresh clicks nothing and the call's pane stays.
TEST_F(ConversationsPage, NewRowOfAMovedCallKeepsTheChoiceWhileTheOldRowCatchesUp)
{
    ClientCore::Models::UserModels* hub = Pc::getUserModels();
    Pc::ActivityList* activities = Pc::getActivityList();
    ASSERT_TRUE(hub && activities);
    Pc::Contact* ann = uitest::makeContact(this, "ann.mover@localhost", "Ann Mover");
    Pc::Contact* bob = uitest::makeContact(this, "bob.mover@localhost", "Bob Mover");
    ClientCore::Models::CallCreateParameters parameters = {};
    zv_string_copy(parameters.name, sizeof(parameters.name), "Moving call");
    Pc::Call* call = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
    auto rowsOfCall = [&] {
        std::vector<HomeScreenListButton*> found;
        for (int section = 1; section <= 3; ++section)
            for (HomeScreenListButton* row : list()->rows(section))
                if (row->getCall() == call)
                    found.push_back(row);
        return found;
    };
    // Even after a failed assertion: the call ends and its rows go before the models are let go.
    struct AtExit
    {
        std::function<void()> run;
        ~AtExit() { run(); }
    } atExit{[&] {
        {
            modeltest::HubLock lock(hub);
            activities->callEnded(call);
        }
        EXPECT_TRUE(uitest::runUntil([&] { return rowsOfCall().empty(); }));
        call->release(this, __FILE__, __LINE__);
        ann->release(this, __FILE__, __LINE__);
        bob->release(this, __FILE__, __LINE__);
    }};

    // The call with Ann alone is on her entry; the user looks at it.
    {
        modeltest::HubLock lock(hub);
        call->updatePictureParameters(ann, nullptr, nullptr);
        activities->callStarted(call);
    }
    QPointer<HomeScreenListButton> annRow;
    ASSERT_TRUE(uitest::runUntil([&] {
        const std::vector<HomeScreenListButton*> found = rowsOfCall();
        annRow = found.size() == 1 && found[0]->getContact() == ann ? found[0] : nullptr;
        return annRow != nullptr;
    }));
    annRow->setChecked(false);
    annRow->click();
    ASSERT_TRUE(page()->isContactVisible(ann));

    // Bob is known too: only the list's news is delivered, Ann's entry has not heard yet.
    {
        modeltest::HubLock lock(hub);
        call->updatePictureParameters(ann, nullptr, bob);
        activities->callSingleContactStatusChanged(call);
    }
    QCoreApplication::sendPostedEvents(activities, Pc::EVENT_TYPE_MODEL_EVENT);
    const std::vector<HomeScreenListButton*> both = rowsOfCall();
    ASSERT_EQ(2u, both.size());
    ASSERT_EQ(annRow.data(), both[0]) << "the stale row comes first";
    HomeScreenListButton* callRow = both[1];
    ASSERT_EQ(nullptr, callRow->getContact());

    callRow->click();
    EXPECT_TRUE(callRow->isChecked());
    EXPECT_FALSE(annRow->isChecked());
    QPointer<ConversationInfo> pane = qobject_cast<ConversationInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, pane);
    EXPECT_EQ(call, pane->getCall());

    // Ann's entry catches up (it loses the call and, with nothing else, leaves the list): nothing
    // else is chosen and the call's pane stays.
    std::vector<std::string> chosen;
    QMetaObject::Connection contacts =
        QObject::connect(list(), &ConversationsList::contactChosen,
                         [&](Pc::Contact*) { chosen.push_back("contact"); });
    QMetaObject::Connection calls =
        QObject::connect(list(), &ConversationsList::conversationChosen,
                         [&](Pc::Call* c) { chosen.push_back(c ? "call" : "blank"); });
    EXPECT_TRUE(uitest::runUntil([&] { return !annRow; }));
    QObject::disconnect(contacts);
    QObject::disconnect(calls);
    EXPECT_EQ(std::vector<std::string>{}, chosen);
    EXPECT_EQ(pane.data(), page()->currentPaneWidget());
    EXPECT_EQ((std::vector<HomeScreenListButton*>{callRow}), rowsOfCall());
    EXPECT_TRUE(callRow->isChecked());
}

// Kept last: Otto's entry stays on the list (its chat holds messages).
TEST_F(ConversationsPage, ContactMessagesBadgeNoticeClickAndShowContact)
{
    const long now = long(time(nullptr));
    HomeScreenListButton* elsewhere = publish(
        "m1",
        recentRecord("Elsewhere", guidOf(10, 1), {"sip:hal@x", "sip:ida@x"}, now - 60, now - 30),
        "Elsewhere");
    ASSERT_NE(nullptr, elsewhere);
    elsewhere->setChecked(false);
    elsewhere->click();
    std::vector<int> relayed;
    QMetaObject::Connection watch =
        QObject::connect(s_suite.window->homeScreen(), &HomeScreen::activityBadgeChanged,
                         [&](int value) { relayed.push_back(value); });

    // Otto writes twice while another entry is on view: his entry comes with a badge of 2.
    char self[256] = {};
    PcClient::Xmpp::getFullJid(self, sizeof(self));
    ASSERT_TRUE(s_suite.server->sendChatAs("other", self, "first"));
    HomeScreenListButton* otto = nullptr;
    ASSERT_TRUE(uitest::runUntil(
        [&] {
            Pc::Contact* known = Pc::findContactByJid("other@localhost");
            for (HomeScreenListButton* row : list()->rows(3))
                if (known && row->getContact() == known)
                    otto = row;
            return otto != nullptr;
        },
        kServerWait));
    ASSERT_TRUE(s_suite.server->sendChatAs("other", self, "second"));
    EXPECT_TRUE(uitest::runUntil([&] { return list()->getBadgeValue() == 2; }))
        << list()->getBadgeValue();
    ASSERT_FALSE(relayed.empty());
    EXPECT_EQ(2, relayed.back());
    EXPECT_TRUE(elsewhere->isChecked());
    Pc::Contact* contact = otto->getContact();
    EXPECT_FALSE(page()->isContactVisible(contact));

    // The click on the notice of his message shows his conversation.
    QMetaObject::invokeMethod(s_suite.window->trayIcon(), "messageClicked");
    EXPECT_TRUE(uitest::runUntil([&] { return page()->isContactVisible(contact); }));
    EXPECT_NE(nullptr, qobject_cast<ContactInfo*>(page()->currentPaneWidget()));
    EXPECT_TRUE(otto->isChecked());

    // Read: the badge drops.
    contact->setSeenAllMessages();
    EXPECT_TRUE(uitest::runUntil([&] { return list()->getBadgeValue() == 0; }));
    EXPECT_EQ(0, relayed.back());
    QObject::disconnect(watch);

    // showContact looks in the current and recent sections only; the search text stays then.
    elsewhere->click();
    list()->itemMoved(otto->getActivityItem(), ACTIVITY_LIST_POSITION_RECENT,
                      ACTIVITY_LIST_POSITION_UPCOMING);
    typeSearch("zzz");
    EXPECT_FALSE(page()->showContact(contact));
    EXPECT_EQ(QString("zzz"), list()->searchBox()->text());
    EXPECT_FALSE(page()->isContactVisible(contact));
    list()->itemMoved(otto->getActivityItem(), ACTIVITY_LIST_POSITION_UPCOMING,
                      ACTIVITY_LIST_POSITION_RECENT);
    EXPECT_TRUE(page()->showContact(contact));
    EXPECT_TRUE(list()->searchBox()->text().isEmpty());
    EXPECT_TRUE(page()->isContactVisible(contact));
}

} // namespace
