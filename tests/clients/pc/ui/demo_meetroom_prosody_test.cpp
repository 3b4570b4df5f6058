// test-labels: network
// The manual test server's starting data, as a new user's main window shows it: the demo
// meetroom owns a conference named as the room, on the member's conference list, so that the
// room's pane shows its call and the room's call button joins that very conference (the one a
// meeting link with the room's address finds too).
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/home/home_groups.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/shell/main_window.h"
#include "signed_in_suite.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/demo_data.h"
#include "tools/test_server/meetroom_conferences.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace PcClient::Ui;
using namespace ZvTestServer;
namespace Pc = PcClient::Models;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";

std::string nameOf(const ClientCore::Models::ServerObject* object)
{
    char name[256] = {};
    object->getDisplayName(name, sizeof(name));
    return name;
}

class DemoMeetroom : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ServerBehaviour b = s_suite.create(PUBSUB);
        s_conferences = new ConferenceService();
        s_store = new ContactMeetroomStore(s_suite.server, PUBSUB);
        s_lists = new MeetroomConferences(*s_suite.server, *s_conferences, MANAGEMENT, PUBSUB);
        s_store->setObserver([](const std::vector<StoredMeetroom>& all) { s_lists->follow(all); });
        s_conferences->install(b);
        s_store->install(&b);
        if (!s_suite.start(MANAGEMENT, b, false))
            return;
        if (!seedDemoData(*s_suite.server, *s_store, *s_conferences, *s_lists, MANAGEMENT,
                          {"user", "other"}, &s_suite.error))
            s_suite.error = "no demo data: " + s_suite.error;
    }
    static void TearDownTestSuite()
    {
        s_suite.finish();
        delete s_lists;
        delete s_store;
        delete s_conferences;
    }
    void SetUp() override
    {
        if (!s_suite.error.empty())
            GTEST_SKIP() << s_suite.error;
        ASSERT_TRUE(s_suite.openWindow());
        s_suite.window->homeScreen()->screenChosen(HOME_SCREEN_TAB_GROUPS);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static GroupsList* list() { return s_suite.window->homeScreen()->groupsScreen()->list(); }
    // The demo meetroom's row (the store's meetroom with the address "demo"), or null.
    static Pc::Meetroom* demoRoom()
    {
        ZvGuid guid = ZvGuid();
        for (const StoredMeetroom& stored : s_store->meetrooms())
            if (stored.m_uri == "demo")
                guid = stored.m_guid;
        for (HomeScreenListButton* row : list()->rows())
            if (zv_guids_equal(row->getMeetroom()->getGuid(), &guid))
                return row->getMeetroom();
        return nullptr;
    }

    static uitest::SignedInSuite s_suite;
    static ConferenceService* s_conferences;
    static ContactMeetroomStore* s_store;
    static MeetroomConferences* s_lists;
};

uitest::SignedInSuite DemoMeetroom::s_suite;
ConferenceService* DemoMeetroom::s_conferences = nullptr;
ContactMeetroomStore* DemoMeetroom::s_store = nullptr;
MeetroomConferences* DemoMeetroom::s_lists = nullptr;

TEST_F(DemoMeetroom, TheRoomsCallButtonJoinsTheRoomsOwnConference)
{
    Pc::Meetroom* room = nullptr;
    ASSERT_TRUE(uitest::runUntil([&] {
        room = demoRoom();
        return room && room->getCall();
    })) << (room ? "the room has no call" : "no demo meetroom");
    EXPECT_EQ("Demo meetroom", nameOf(room->getCall()));
    const ZvGuid conference = s_lists->conferenceOf(*room->getGuid());
    ASSERT_FALSE(zv_guid_null(&conference));

    // The room's pane has its call; its call button joins that conference.
    list()->rowOf(room)->click();
    GroupInfo* info = nullptr;
    ASSERT_TRUE(uitest::runUntil([&] {
        info = qobject_cast<GroupInfo*>(
            s_suite.window->homeScreen()->groupsScreen()->currentPaneWidget());
        return info && info->header()->uriLabel();
    }));
    const size_t joins = s_suite.server->requests("callConference").size();
    info->header()->callButton()->callButton()->click();
    Pc::Call* call = s_suite.window->startingCallWindow()->heldCall();
    ASSERT_NE(nullptr, call);
    EXPECT_EQ(room->getCall(), call);
    EXPECT_EQ("Demo meetroom", nameOf(call));
    ASSERT_TRUE(uitest::runUntil(
        [&] { return s_suite.server->requests("callConference").size() > joins; }));
    ZvGuid joined = ZvGuid();
    const std::string sent =
        s_suite.server->requests("callConference").back().m_payload.attribute("configuredGuid");
    EXPECT_TRUE(zv_guid_from_string(&joined, sent.c_str()) && zv_guids_equal(&joined, &conference))
        << sent;
    s_suite.window->showScreen(MainWindow::SCREEN_STATE_HOME);
}

} // namespace
