// Recent and scheduled calls against prosody and the test conferencing server, signed in as
// user@localhost: recent calls made from the items the server publishes on the user's
// recent-calls node (the user's own entry is recognised by the signed-in JID), and scheduled
// calls whose schedule, invitation and cancellation requests the conference service answers.
// The test thread plays the UI thread; IQ time-outs are short.
// test-labels: network
#include "client_core/models/activity_list.h"
#include "client_core/models/recent_call.h"
#include "client_core/models/scheduled_call.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/recent_entry.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tests/client_core/models/support/signed_in_models.h"
#include "tests/client_core/zv_control/event_lines.h"
#include "tests/client_core/zv_control/test_sign_in.h"
#include "tests/client_core/zv_control/xmpp_event_lines.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/test_conferencing_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace ClientCore::Models;
using namespace ZvTestServer;
using modeltest::HubLock;
using modeltest::RecentParticipant;

const char* const MANAGEMENT = "mgmt.localhost";
const unsigned IQ_TIMEOUT_MS = 1500;
const ZvManagementClientMessages::INVITATION_TYPE XMPP =
    ZvManagementClientMessages::INVITATION_TYPE_XMPP;

using XmppEvents = controltest::XmppEventLines;

ServerBehaviour management(ConferenceService* service)
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    service->install(b);
    return b;
}

class ProsodyHistory : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        xmpptest::initialiseRuntime();
        s_service = new ConferenceService();
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, management(s_service));
        if (!s_server->start({"user"})) {
            s_error = s_server->error();
            return;
        }
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << s_error;
        s_service->reset();
        m_client = controltest::signInTestUser(&m_xmpp, &m_xmpp.m_lines, &m_allocator,
                                               s_server->port(), IQ_TIMEOUT_MS, &m_signInError);
        ASSERT_NE(nullptr, m_client) << m_signInError;
        ModelCreateParameters parameters = modeltest::hubParameters(&m_owner, m_client);
        ASSERT_TRUE(modeltest::bringUpModels(
            &parameters, MANAGEMENT, 8000, [this] { playUi(); }, &m_user));
    }
    void TearDown() override
    {
        if (m_user) {
            for (Model* model : m_held) {
                HubLock lock(m_user);
                model->signalRelease(this, __FILE__, __LINE__);
            }
            for (Model* model : m_desktopHeld)
                modeltest::desktopRelease(model);
            playUi();
            m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
            EXPECT_TRUE(waitUntil([&] { return m_user->allModelsDestroyed(); }, 8000))
                << modeltest::describeLiveModels();
            modeltest::discardAllModelEvents(m_user);
            m_user->destroy();
            EXPECT_TRUE(modeltest::drainUntilHubGone(&m_user));
        }
        EXPECT_EQ(0, modeltest::liveModels()) << modeltest::describeLiveModels();
        controltest::signOutTestUser(m_client, &m_xmpp.m_lines);
    }

    void playUi()
    {
        modeltest::drainHubEvents(&m_user);
        modeltest::discardAllModelEvents(m_user);
        modeltest::deletePendingModels(m_user);
    }
    bool waitUntil(const std::function<bool()>& condition, unsigned timeoutMs)
    {
        return modeltest::pumpUntil([this] { playUi(); }, condition, timeoutMs);
    }
    // What the conference service did, as lines starting with prefix.
    static std::vector<std::string> served(const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (const std::string& line : s_service->events())
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        return lines;
    }

    RecentCall* recent(const std::string& name, const std::vector<RecentParticipant>& people,
                       int serverCount = -1)
    {
        const ZvManagementClientMessages::RecentInvitationListEntry entry =
            modeltest::recentRecord(name, ZvGuid(), people, 0, serverCount);
        const RecentCall::CreateAttributes attributes = {"item", &entry};
        RecentCall* made;
        {
            HubLock lock(m_user);
            made = createRecentCall(m_user, {this, __FILE__, __LINE__}, &attributes);
            made->addToContacts();
            m_held.push_back(made);
        }
        // A contact the hub makes for a participant is held by the recent call alone.
        return made;
    }
    std::string shownName(RecentCall* call)
    {
        char name[64];
        call->getDisplayName(name, sizeof(name));
        return name;
    }
    ScheduledCall* schedule(const char* name)
    {
        CallScheduleParameters parameters = {};
        parameters.startTime = 1000;
        parameters.endTime = 4600;
        zv_string_copy(parameters.name, sizeof(parameters.name), name);
        zv_string_copy(parameters.passcode, sizeof(parameters.passcode), "1234");
        ScheduledCall* made = static_cast<ScheduledCall*>(
            m_user->scheduleCall({this, __FILE__, __LINE__}, &parameters));
        m_desktopHeld.push_back(made);
        return made;
    }
    Contact* person(const char* jid)
    {
        HubLock lock(m_user);
        Contact* made = m_user->createContact({this, __FILE__, __LINE__}, CONTACT_METHOD_TYPE_XMPP,
                                              jid, 0, CONTACT_METHOD_SOURCE_CONTACT_LIST, nullptr);
        m_desktopHeld.push_back(made);
        return made;
    }
    static bool scheduled(ScheduledCall* call)
    {
        const ZvGuid guid = call->getScheduledGuid();
        return !zv_guid_null(&guid);
    }

    static TestConferencingServer* s_server;
    static ConferenceService* s_service;
    static bool s_ready;
    static std::string s_error;

    XmppEvents m_xmpp;
    xmpptest::TestAllocator m_allocator;
    std::string m_signInError;
    ::Xmpp::ClientInterface* m_client = nullptr;
    modeltest::TestOwner m_owner;
    UserModels* m_user = nullptr;
    std::vector<Model*> m_held;        // core references of the test
    std::vector<Model*> m_desktopHeld; // the UI's references
};

TestConferencingServer* ProsodyHistory::s_server = nullptr;
ConferenceService* ProsodyHistory::s_service = nullptr;
bool ProsodyHistory::s_ready = false;
std::string ProsodyHistory::s_error;

TEST_F(ProsodyHistory, RecentCallsFromTheUsersNode)
{
    const RecentParticipant self = {"user@localhost", "Me", XMPP};
    const RecentParticipant ann = {"ann@localhost", "Ann", XMPP};
    const RecentParticipant bob = {"bob@localhost", "Bob", XMPP};
    const RecentParticipant cat = {"cat@localhost", "Cat", XMPP};
    const RecentParticipant broken = {"not a jid@@", "Broken", XMPP};

    // The user and two others, no name: the user is dropped and counted out.
    RecentCall* three = recent("", {self, ann, bob}, 3);
    EXPECT_EQ(2u, three->enumerateParticipants(nullptr));
    EXPECT_EQ(2u, three->getParticipantCount());
    EXPECT_EQ("Ann + 1", shownName(three));
    EXPECT_EQ(nullptr, three->getContact());
    ASSERT_NE(nullptr, three->getPictureParameters());
    const Contact* const* slots = three->getPictureParameters()->contacts;
    EXPECT_EQ(nullptr, slots[1]); // the second other takes the third slot
    ASSERT_NE(nullptr, slots[2]);
    EXPECT_FALSE(slots[0]->isLocal());

    // Three others fill the slots first, third, second.
    RecentCall* four = recent("", {ann, bob, cat}, 4);
    struct Slots : RecentCallEnumerator
    {
        void participant(const RecentCallParticipant* p) override
        {
            m_contacts.push_back(p->contact);
        }
        std::vector<Contact*> m_contacts;
    } order;
    four->enumerateParticipants(&order);
    ASSERT_EQ(3u, order.m_contacts.size());
    const CallPictureParameters* picture = four->getPictureParameters();
    EXPECT_EQ(order.m_contacts[0], picture->contacts[0]);
    EXPECT_EQ(order.m_contacts[1], picture->contacts[2]);
    EXPECT_EQ(order.m_contacts[2], picture->contacts[1]);

    struct Case
    {
        const char* title;
        std::string name;
        std::vector<RecentParticipant> people;
        int serverCount;
        std::string shown;
        unsigned participants;
        bool oneToOne;
    };
    const Case cases[] = {
        {"its own name first", "Board", {ann, bob}, 3, "Board", 2, false},
        {"no name and nobody", "", {}, 1, "Empty conference", 0, false},
        {"only the user", "", {self}, 1, "Empty conference", 0, false},
        {"one other: a one-to-one call", "", {self, ann}, 2, "Ann", 1, true},
        {"a participant whose address gives no contact is left out",
         "",
         {broken, bob},
         3,
         "Bob + 2",
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        RecentCall* call = recent(c.name, c.people, c.serverCount);
        EXPECT_EQ(c.shown, shownName(call));
        EXPECT_EQ(c.participants, call->enumerateParticipants(nullptr));
        EXPECT_EQ(c.oneToOne, call->getContact() != nullptr);
        EXPECT_EQ(c.participants == 0, call->getPictureParameters() == nullptr);
        // A one-to-one call never reaches the activity list: its contact's item stands for it.
        {
            HubLock lock(m_user);
            ActivityList* list = m_user->getActivityList();
            const size_t before = list->getEventCount();
            list->recentCallAdded(call);
            EXPECT_EQ(c.oneToOne ? before : before + 1, list->getEventCount());
        }
    }
}

TEST_F(ProsodyHistory, SchedulingWaitsForTheAnswerBeforeInviting)
{
    Contact* ann = person("ann@localhost");
    Contact* silent = nullptr;
    {
        HubLock lock(m_user);
        silent = m_user->createContactInternal({this, __FILE__, __LINE__});
        m_held.push_back(silent);
    }
    s_service->script("conferenceSchedule", Reply::answer(400));
    ScheduledCall* call = schedule("Planning");
    Contact* both[] = {ann, silent};
    EXPECT_TRUE(call->invite(both, 2));
    EXPECT_TRUE(call->cancel()); // nothing to cancel yet
    EXPECT_EQ(2u, call->pendingInvitees());
    ASSERT_TRUE(waitUntil([&] { return scheduled(call); }, 4000));
    EXPECT_EQ(std::vector<std::string>{"scheduled Planning"}, served("scheduled"));
    EXPECT_TRUE(served("cancel").empty());
    EXPECT_TRUE(served("scheduled invite").empty());

    // The answer sends nothing by itself; the kept invitations go when asked for, and the
    // contact without a default method is not invited.
    call->invitePendingParticipants();
    ASSERT_TRUE(waitUntil([&] { return served("scheduled invite").size() == 1; }, 4000));
    EXPECT_EQ("scheduled invite ann@localhost", served("scheduled invite")[0]);
    EXPECT_FALSE(call->performInvite(silent));
    Contact* one[] = {ann};
    EXPECT_TRUE(call->invite(one, 1));
    EXPECT_FALSE(call->invite(one, 0));
    ASSERT_TRUE(waitUntil([&] { return served("scheduled invite").size() == 2; }, 4000));

    EXPECT_TRUE(call->cancel());
    ASSERT_TRUE(waitUntil([&] { return served("cancelled").size() == 1; }, 4000));
}

TEST_F(ProsodyHistory, AFailedScheduleReleasesTheModelAndKeepsItUsable)
{
    Contact* ann = person("ann@localhost");
    s_service->script("conferenceSchedule", Reply::error(::Xmpp::ERROR_CONDITION_FORBIDDEN));
    ScheduledCall* call = schedule("Refused");
    ASSERT_TRUE(waitUntil([&] { return call->getCoreReferenceCount() == 0; }, 4000));
    EXPECT_FALSE(scheduled(call));
    EXPECT_EQ(std::vector<std::string>{"conferenceSchedule scripted"},
              served("conferenceSchedule"));
    Contact* one[] = {ann};
    EXPECT_TRUE(call->invite(one, 1));
    EXPECT_EQ(1u, call->pendingInvitees());
    EXPECT_TRUE(call->cancel());
    call->invitePendingParticipants();
    EXPECT_TRUE(served("scheduled invite").empty());
    EXPECT_TRUE(served("cancel").empty());
}

} // namespace
