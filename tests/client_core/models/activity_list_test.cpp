// The activity list and its items over a hub that is not signed in: the test thread plays the
// UI thread, draining the list and every item as the desktop bridge would; reports are made as
// the other models make them, under the events mutex. Recent calls come from records read off
// the test server's recent-call items.
#include "client_core/models/activity_list.h"
#include "client_core/models/activity_list_item.h"
#include "client_core/models/call.h"
#include "client_core/models/contact_conversation.h"
#include "client_core/models/meetroom.h"
#include "client_core/models/recent_call.h"
#include "client_core/models/scheduled_call.h"
#include "tests/client_core/models/support/contact_fixture.h"
#include "tests/client_core/models/support/recent_entry.h"
#include "tests/client_core/models/support/server_object_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using namespace ClientCore::Models;
using modeltest::guidOf;
using modeltest::HubLock;
using modeltest::RecentParticipant;

const uint32_t SAVED = CONTACT_METHOD_SOURCE_CONTACT_LIST;
const ZvManagementClientMessages::INVITATION_TYPE XMPP =
    ZvManagementClientMessages::INVITATION_TYPE_XMPP;
const ZvGuid NO_GUID = {};

class ActivityFixture : public modeltest::ContactFixture
{
protected:
    void TearDown() override
    {
        if (m_user) {
            clearList();
            // The contacts take the recent calls' events and then forget their histories, as
            // at sign-out (messages hold their contact).
            for (Contact* contact : m_made)
                modeltest::applyQueuedEvents(contact);
            {
                HubLock lock(m_user);
                for (Contact* contact : m_made)
                    contact->clearStoredMessages();
            }
            settle();
            for (Call* call : m_calls) {
                modeltest::drainObject(call);
                HubLock lock(m_user);
                call->signalRelease(this, __FILE__, __LINE__);
            }
            for (Model* model : m_held) {
                HubLock lock(m_user);
                model->signalRelease(this, __FILE__, __LINE__);
            }
            modeltest::deletePendingModels(m_user);
            // Recent calls gone take their contacts off the recent contacts.
            modeltest::applyQueuedEvents(m_user->getRecentContactsList());
        }
        ContactFixture::TearDown();
    }

    ActivityList* list() { return m_user->getActivityList(); }

    Contact* contact(const std::string& jid)
    {
        return make({{CONTACT_METHOD_TYPE_XMPP, jid, SAVED, ""}});
    }
    void message(Contact* contact, int64_t time)
    {
        contact->addMessage(new ContactMessage(time, "hello", true));
    }
    Call* call(MeetRoom* meetroom = nullptr, const ZvGuid* configured = nullptr)
    {
        CallCreateParameters parameters = {};
        parameters.meetroom = meetroom;
        const Call::CreateAttributes attributes = {&parameters, nullptr, nullptr};
        HubLock lock(m_user);
        Call* made = createCall(m_user, {this, __FILE__, __LINE__}, &attributes);
        if (configured)
            made->setConfiguredGuid(configured);
        m_calls.push_back(made);
        return made;
    }
    MeetRoom* meetroom(unsigned char id)
    {
        const MeetRoom::CreateAttributes attributes = {nullptr, guidOf(id)};
        HubLock lock(m_user);
        MeetRoom* made = createMeetRoom(m_user, {this, __FILE__, __LINE__}, &attributes);
        m_held.push_back(made);
        return made;
    }
    RecentCall* recent(const std::string& name, const ZvGuid& configured,
                       const std::vector<Contact*>& contacts, long endTime = 0)
    {
        std::vector<RecentParticipant> participants;
        for (Contact* contact : contacts) {
            const std::string jid = modeltest::methodsOf(contact).at(0).address;
            participants.push_back({jid, jid.substr(0, jid.find('@')), XMPP});
        }
        const ZvManagementClientMessages::RecentInvitationListEntry entry =
            modeltest::recentRecord(name, configured, participants, endTime);
        const RecentCall::CreateAttributes attributes = {"item", &entry};
        HubLock lock(m_user);
        RecentCall* made = createRecentCall(m_user, {this, __FILE__, __LINE__}, &attributes);
        made->addToContacts();
        m_held.push_back(made);
        m_recents.push_back(made);
        return made;
    }
    // The one-to-one state of a call, as its participant list sets it.
    void participants(Call* call, Contact* a, Contact* b = nullptr, Contact* c = nullptr)
    {
        HubLock lock(m_user);
        call->updatePictureParameters(a, b, c);
    }
    template <typename Report> void report(Report report)
    {
        HubLock lock(m_user);
        report(list());
    }

    std::string label(ActivityListItem* item)
    {
        auto found = std::find(m_items.begin(), m_items.end(), item);
        if (found == m_items.end()) {
            m_items.push_back(item);
            return "i" + std::to_string(m_items.size());
        }
        return "i" + std::to_string(found - m_items.begin() + 1);
    }
    ActivityListItem* item(int n) { return n <= int(m_items.size()) ? m_items[n - 1] : nullptr; }

    // The list's outward events: "i1 +3" added, "i1 -2" removed, "i1 3>2" moved, "i1 promote".
    std::vector<std::string> drainList()
    {
        std::vector<std::string> shown;
        while (ActivityListEvent* event = list()->processEvent()) {
            const std::string who = label(event->getItem());
            switch (event->getType()) {
            case ActivityListEvent::EVENT_TYPE_ITEM_ADDED:
                shown.push_back(who + " +" + std::to_string(event->getPosition()));
                break;
            case ActivityListEvent::EVENT_TYPE_ITEM_REMOVED:
                shown.push_back(who + " -" + std::to_string(event->getOldPosition()));
                break;
            case ActivityListEvent::EVENT_TYPE_ITEM_MOVED:
                shown.push_back(who + " " + std::to_string(event->getOldPosition()) + ">" +
                                std::to_string(event->getPosition()));
                break;
            default:
                shown.push_back(who + " promote");
            }
            HubLock lock(m_user);
            delete event;
        }
        return shown;
    }
    // Every known item applies its queued changes; the events it hands out by type.
    int drainItems(std::vector<int>* types = nullptr)
    {
        int count = 0;
        for (ActivityListItem* item : m_items)
            while (ActivityListItemEvent* event = item->processEvent()) {
                if (types)
                    types->push_back(event->getType());
                ++count;
                HubLock lock(m_user);
                delete event;
            }
        return count;
    }
    // The list and the items until both are quiet, as the UI thread would run them.
    std::vector<std::string> settle()
    {
        std::vector<std::string> shown;
        for (;;) {
            std::vector<std::string> more = drainList();
            const int applied = drainItems();
            shown.insert(shown.end(), more.begin(), more.end());
            if (more.empty() && applied == 0)
                return shown;
        }
    }
    unsigned listed()
    {
        return list()->enumerateCurrentItems(nullptr) + list()->enumerateRecentItems(nullptr) +
               list()->enumerateUpcomingItems(nullptr);
    }
    // Reports every contact, call and recent call gone; the list must end empty.
    void clearList()
    {
        {
            HubLock lock(m_user);
            for (Contact* contact : m_made)
                list()->contactDestroyed(contact);
            for (Call* call : m_calls)
                list()->callEnded(call);
            for (RecentCall* recent : m_recents)
                list()->recentCallRemoved(recent);
        }
        settle();
        EXPECT_EQ(0u, listed());
        m_items.clear();
    }

    std::vector<Call*> m_calls;
    std::vector<Model*> m_held;
    std::vector<RecentCall*> m_recents;
    std::vector<ActivityListItem*> m_items; // in order of first appearance
};

TEST_F(ActivityFixture, ReportSequencesGiveTheseOutwardEvents)
{
    // What each case works with: fresh contacts, calls and meetrooms.
    struct Scene
    {
        Contact* ann;
        Contact* bob;
        Call* c;
        MeetRoom* m;
        Call* meetroomCall; // of m, configured GUID g
        ZvGuid g;
    };
    struct Step
    {
        std::function<void(Scene&)> report;
        std::vector<std::string> shown;
    };
    struct Case
    {
        const char* title;
        std::vector<Step> steps;
        std::function<void(Scene&)> check;
    };
    auto add = [this](RecentCall* r) { report([&](ActivityList* l) { l->recentCallAdded(r); }); };
    const Case cases[] = {
        {"a one-to-one recent call is never listed",
         {{[&](Scene& s) { add(recent("", NO_GUID, {s.ann}, 100)); }, {}}}},
        {"a contact message twice gives one item",
         {{[&](Scene& s) { message(s.ann, 100); }, {"i1 +3"}},
          {[&](Scene& s) { message(s.ann, 200); }, {}}},
         [&](Scene& s) {
             EXPECT_EQ(1u, listed());
             EXPECT_EQ(200, item(1)->getTimestamp());
         }},
        {"a group recent call and an equal one share an item",
         {{[&](Scene& s) {
               add(recent("", NO_GUID, {s.ann, s.bob}, 100));
           },
           {"i1 +3"}},
          {[&](Scene& s) {
               add(recent("", NO_GUID, {s.bob, s.ann}, 300));
           },
           {}}},
         [&](Scene& s) {
             EXPECT_EQ(2u, item(1)->enumerateRecentCalls(nullptr));
             EXPECT_EQ(300, item(1)->getTimestamp());
         }},
        {"a meetroom call joins the meetroom's item",
         {{[&](Scene& s) {
               add(recent("Room", s.g, {s.ann, s.bob}, 100));
           },
           {"i1 +3"}},
          {[&](Scene& s) {
               Call* other = call(s.m);
               report([&](ActivityList* l) { l->callStarted(other); });
           },
           {"i1 3>2"}}},
         [&](Scene& s) { EXPECT_EQ(s.m, item(1)->getMeetRoom()); }},
        {"a call taken by its contact's item: the former holder gives it up",
         {{[&](Scene& s) { message(s.ann, 100); }, {"i1 +3"}},
          {[&](Scene& s) { report([&](ActivityList* l) { l->callStarted(s.c); }); }, {"i2 +2"}},
          {[&](Scene& s) {
               participants(s.c, s.ann);
               report([&](ActivityList* l) { l->callStarted(s.c); });
           },
           {"i1 3>2", "i2 -2"}}},
         [&](Scene& s) { EXPECT_EQ(s.c, item(1)->getCall()); }},
        {"a call losing its single contact moves to an item of its own",
         {{[&](Scene& s) { message(s.ann, 100); }, {"i1 +3"}},
          {[&](Scene& s) {
               participants(s.c, s.ann);
               report([&](ActivityList* l) { l->callStarted(s.c); });
           },
           {"i1 3>2"}},
          {[&](Scene& s) {
               participants(s.c, s.ann, nullptr, s.bob);
               report([&](ActivityList* l) { l->callSingleContactStatusChanged(s.c); });
           },
           {"i2 +2", "i1 2>3"}}},
         [&](Scene& s) {
             EXPECT_EQ(s.c, item(2)->getCall());
             EXPECT_EQ(nullptr, item(2)->getContact());
             EXPECT_EQ(nullptr, item(1)->getCall());
         }},
        {"a call becoming one-to-one with a contact without an item takes the contact",
         {{[&](Scene& s) { report([&](ActivityList* l) { l->callStarted(s.c); }); }, {"i1 +2"}},
          {[&](Scene& s) {
               participants(s.c, s.bob);
               report([&](ActivityList* l) { l->callSingleContactStatusChanged(s.c); });
           },
           {}}},
         [&](Scene& s) { EXPECT_EQ(s.bob, item(1)->getContact()); }},
        {"ending a call moves its item to recent when the contact has messages",
         {{[&](Scene& s) { message(s.ann, 100); }, {"i1 +3"}},
          {[&](Scene& s) {
               participants(s.c, s.ann);
               report([&](ActivityList* l) { l->callStarted(s.c); });
           },
           {"i1 3>2"}},
          {[&](Scene& s) { report([&](ActivityList* l) { l->callEnded(s.c); }); }, {"i1 2>3"}}}},
        {"ending a call without anything else removes its item",
         {{[&](Scene& s) { report([&](ActivityList* l) { l->callStarted(s.c); }); }, {"i1 +2"}},
          {[&](Scene& s) { report([&](ActivityList* l) { l->callEnded(s.c); }); }, {"i1 -2"}}}},
        {"promote only for a contact that has an item",
         {{[&](Scene& s) { s.ann->getOnActivityList(); }, {"i1 +3"}},
          {[&](Scene& s) { s.ann->getOnActivityList(); }, {"i1 promote"}}}},
        {"a repeated report gives no event",
         {{[&](Scene& s) { report([&](ActivityList* l) { l->callStarted(s.c); }); }, {"i1 +2"}},
          {[&](Scene& s) { report([&](ActivityList* l) { l->callStarted(s.c); }); }, {}}}},
        {"reports about models without an item are dropped",
         {{[&](Scene& s) {
               report([&](ActivityList* l) {
                   l->contactDestroyed(s.bob);
                   l->callEnded(s.c);
                   l->meetroomDestroyed(s.m);
                   l->callSingleContactStatusChanged(s.c);
                   l->meetRoomCallAdded(s.m, s.c);
                   l->promote(s.bob);
               });
           },
           {}}}},
        {"a history cleared and a recent call gone take their items away",
         {{[&](Scene& s) { message(s.ann, 100); }, {"i1 +3"}},
          {[&](Scene& s) {
               add(recent("", NO_GUID, {s.ann, s.bob}, 100));
           },
           {"i2 +3"}},
          {[&](Scene& s) { report([&](ActivityList* l) { l->contactDestroyed(s.ann); }); },
           {"i1 -3"}},
          {[&](Scene& s) {
               report([&](ActivityList* l) { l->recentCallRemoved(m_recents.back()); });
           },
           {"i2 -3"}}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ++n;
        Scene s;
        const std::string suffix = std::to_string(n);
        s.ann = contact("ann" + suffix + "@x");
        s.bob = contact("bob" + suffix + "@x");
        s.c = call();
        s.m = meetroom(static_cast<unsigned char>(0x40 + n));
        s.g = guidOf(static_cast<unsigned char>(0x80 + n));
        s.meetroomCall = call(s.m, &s.g);
        for (const Step& step : c.steps) {
            step.report(s);
            EXPECT_EQ(step.shown, settle());
        }
        if (c.check)
            c.check(s);
        clearList();
    }
}

// Items made directly, as the drain makes them, before they are published.
class ActivityItems : public ActivityFixture
{
protected:
    void TearDown() override
    {
        clearList(); // before any deletion: it walks the items the list showed
        for (ActivityListItem* made : m_made_items) {
            drainOne(made);
            HubLock lock(m_user);
            made->signalRelease(this, __FILE__, __LINE__);
        }
        modeltest::deletePendingModels(m_user);
        ActivityFixture::TearDown();
    }
    ActivityListItem* newItem()
    {
        const ActivityListItem::CreateAttributes attributes;
        HubLock lock(m_user);
        ActivityListItem* made =
            createActivityListItem(m_user, {this, __FILE__, __LINE__}, &attributes);
        m_made_items.push_back(made);
        return made;
    }
    std::vector<int> drainOne(ActivityListItem* item)
    {
        std::vector<int> types;
        while (ActivityListItemEvent* event = item->processEvent()) {
            types.push_back(event->getType());
            HubLock lock(m_user);
            delete event;
        }
        return types;
    }
    std::string shownName(ActivityListItem* item)
    {
        char name[64];
        item->getDisplayName(name, sizeof(name));
        return name;
    }
    std::vector<ActivityListItem*> m_made_items;
};

TEST_F(ActivityItems, DesiredPositionTakesTheFirstRuleThatApplies)
{
    Contact* quiet = contact("quiet@x");
    Contact* chatty = contact("chatty@x");
    message(chatty, 100);
    Contact* active = contact("active@x");
    active->getOnActivityList();
    RecentCall* group = recent("", NO_GUID, {quiet, chatty}, 100);
    Call* live = call();
    MeetRoom* room = meetroom(0x31);
    struct Case
    {
        const char* title;
        Call* call;
        Contact* contact;
        MeetRoom* meetroom;
        RecentCall* recent;
        ACTIVITY_LIST_POSITION expected;
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr, nullptr, nullptr, ACTIVITY_LIST_POSITION_NONE},
        {"a contact without messages or activity", nullptr, quiet, nullptr, nullptr,
         ACTIVITY_LIST_POSITION_NONE},
        {"a contact with a message", nullptr, chatty, nullptr, nullptr,
         ACTIVITY_LIST_POSITION_RECENT},
        {"a contact with an activity time", nullptr, active, nullptr, nullptr,
         ACTIVITY_LIST_POSITION_RECENT},
        {"a recent call", nullptr, quiet, nullptr, group, ACTIVITY_LIST_POSITION_RECENT},
        {"a call, whatever else", live, quiet, room, group, ACTIVITY_LIST_POSITION_CURRENT},
        {"a meetroom without messages", nullptr, nullptr, room, nullptr,
         ACTIVITY_LIST_POSITION_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ActivityListItem* item = newItem();
        HubLock lock(m_user);
        item->setCall(c.call, true);
        item->setContact(c.contact, true);
        item->setMeetRoom(c.meetroom, true);
        if (c.recent)
            item->addRecent(c.recent, true);
        EXPECT_EQ(c.expected, item->getDesiredPosition());
        // Scheduled calls never reach an item.
        EXPECT_EQ(0u, item->enumerateScheduledCalls(nullptr));
    }
}

TEST_F(ActivityItems, TimestampIsTheLatestActivity)
{
    Contact* ann = contact("ann@x");
    Contact* bob = contact("bob@x");
    RecentCall* early = recent("", NO_GUID, {ann, bob}, 100);
    RecentCall* late = recent("", NO_GUID, {bob, ann}, 300);
    Contact* active = contact("active@x");
    active->getOnActivityList();
    const int64_t activity = active->getActivityTime();
    Contact* chatty = contact("chatty@x");
    message(chatty, activity + 50);
    Call* started = call();
    ZvManagementClientMessages::ConferenceInfo info = {};
    info.m_startTimePresent = true;
    const time_t start = activity + 500;
    tm broken;
    gmtime_r(&start, &broken);
    info.m_startTime.set(&broken, long(start));
    started->infoReceived(&info);
    modeltest::drainObject(started);
    struct Case
    {
        const char* title;
        std::vector<RecentCall*> recents;
        Contact* contact;
        Call* call;
        int64_t expected;
    };
    const Case cases[] = {
        {"the latest end time of the recent calls", {early, late}, nullptr, nullptr, 300},
        {"the contact's activity time", {early}, active, nullptr, activity},
        {"the contact's newest message", {early}, chatty, nullptr, activity + 50},
        {"the conference's start time", {late}, chatty, started, activity + 500},
        {"nothing", {}, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ActivityListItem* item = newItem();
        HubLock lock(m_user);
        item->setContact(c.contact, true);
        item->setCall(c.call, true);
        for (RecentCall* r : c.recents)
            item->addRecent(r, true);
        item->recalculateTimestamp();
        // Not on the list: the timestamp changes at once, without an event.
        EXPECT_EQ(c.expected, item->getTimestamp());
        EXPECT_EQ(0u, item->getEventCount());
    }
}

TEST_F(ActivityItems, ListedItemsChangeThroughTheirEvents)
{
    Contact* ann = contact("ann@x");
    message(ann, 100);
    EXPECT_EQ(std::vector<std::string>{"i1 +3"}, settle());
    ActivityListItem* listed = item(1);
    ASSERT_NE(nullptr, listed);
    EXPECT_EQ(100, listed->getTimestamp());

    // A newer message: the drain queues the same contact again and a new timestamp; the
    // timestamp stays until the event is processed, and the repeated contact changes nothing.
    message(ann, 200);
    EXPECT_EQ(std::vector<std::string>{}, drainList());
    EXPECT_EQ(100, listed->getTimestamp());
    EXPECT_EQ(2u, listed->getEventCount());
    EXPECT_EQ(std::vector<int>{ActivityListItemEvent::EVENT_TYPE_TIMESTAMP_CHANGED},
              drainOne(listed));
    EXPECT_EQ(200, listed->getTimestamp());

    // Two recalculations before the UI runs: the second event carries the same time and goes.
    message(ann, 300);
    {
        HubLock lock(m_user);
        listed->recalculateTimestamp();
    }
    drainList();
    {
        HubLock lock(m_user);
        listed->setContact(ann, false); // the same contact again
    }
    EXPECT_EQ(std::vector<int>{ActivityListItemEvent::EVENT_TYPE_TIMESTAMP_CHANGED},
              drainOne(listed));
    EXPECT_EQ(300, listed->getTimestamp());
    EXPECT_EQ(0u, listed->getEventCount());
}

TEST_F(ActivityItems, ViewsShowTheFirstRecentCall)
{
    Contact* ann = contact("ann@x");
    Contact* bob = contact("bob@x");
    Contact* cat = contact("cat@x");
    ActivityListItem* empty = newItem();
    EXPECT_EQ("", shownName(empty));
    EXPECT_EQ(nullptr, empty->getPictureParameters());
    EXPECT_EQ(0u, empty->enumerateParticipants(nullptr));
    ZvGuid guid;
    EXPECT_FALSE(empty->getConfiguredGuid(&guid, nullptr, 0));

    RecentCall* named = recent("Planning", guidOf(0x21), {ann, bob, cat});
    ActivityListItem* item = newItem();
    {
        HubLock lock(m_user);
        item->addRecent(named, true);
    }
    EXPECT_EQ("Planning", shownName(item));
    EXPECT_EQ(3u, item->enumerateParticipants(nullptr));
    ASSERT_NE(nullptr, item->getPictureParameters());
    EXPECT_EQ(ann, item->getPictureParameters()->contacts[0]);
    EXPECT_TRUE(item->getConfiguredGuid(&guid, nullptr, 0));
    const ZvGuid expected = guidOf(0x21);
    EXPECT_TRUE(zv_guids_equal(&expected, &guid));
    // Matching by search text: without call, meetroom or contact the recent calls decide.
    EXPECT_TRUE(item->matchesSearchString("planning"));
    EXPECT_FALSE(item->matchesSearchString("plan"));
    EXPECT_TRUE(item->matchesSearchString("bo"));
}

TEST_F(ActivityItems, RecentCallEqualityIsOneSided)
{
    Contact* ann = contact("ann@x");
    Contact* bob = contact("bob@x");
    Contact* cat = contact("cat@x");
    RecentCall* guidA = recent("", guidOf(0xA1), {ann, bob});
    RecentCall* guidAOthers = recent("", guidOf(0xA1), {cat});
    RecentCall* guidB = recent("", guidOf(0xB1), {ann, bob});
    RecentCall* plain = recent("", NO_GUID, {ann, bob});
    RecentCall* reordered = recent("", NO_GUID, {bob, ann});
    RecentCall* fewer = recent("", NO_GUID, {ann, cat});
    RecentCall* none = recent("", NO_GUID, {});
    RecentCall* noneEither = recent("", NO_GUID, {});
    struct Case
    {
        const char* title;
        RecentCall* a;
        RecentCall* b;
        bool equal;
    };
    const Case cases[] = {
        {"the configured GUID decides, whoever took part", guidA, guidAOthers, true},
        {"different GUIDs, same people", guidA, guidB, false},
        {"participants in another order", plain, reordered, true},
        {"other participants", plain, fewer, false},
        {"no GUID and no participants on both sides", none, noneEither, true},
        {"with a GUID never equals one without", guidA, plain, false},
        {"without a GUID may equal one with, by participants", plain, guidA, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, c.a->isEqual(c.b)) << c.title;
}

TEST_F(ActivityItems, RecentCallFindsItsConferenceOnceKnown)
{
    Contact* ann = contact("ann@x");
    Contact* bob = contact("bob@x");
    const ZvGuid configured = guidOf(0x77);
    RecentCall* r = recent("", configured, {ann, bob}, 100);
    {
        HubLock lock(m_user);
        EXPECT_EQ(nullptr, r->getCall());
        EXPECT_EQ(nullptr, r->getMeetRoom());
    }
    report([&](ActivityList* l) { l->recentCallAdded(r); });
    EXPECT_EQ(std::vector<std::string>{"i1 +3"}, settle());
    EXPECT_EQ(nullptr, item(1)->getMeetRoom());

    // The conference appears: the call and its meetroom are found through the GUID, and the
    // information change gives the item holding the recent call its meetroom.
    MeetRoom* room = meetroom(0x78);
    Call* conference = call(room, &configured);
    {
        HubLock lock(m_user);
        EXPECT_EQ(conference, r->getCall());
        EXPECT_EQ(room, r->getMeetRoom());
        r->infoChanged();
    }
    RecentCallEvent* event = r->processEvent();
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(RecentCallEvent::RecentCallEventInfoChanged, event->getType());
    {
        HubLock lock(m_user);
        delete event;
    }
    EXPECT_EQ(std::vector<std::string>{}, settle());
    EXPECT_EQ(room, item(1)->getMeetRoom());
}

TEST_F(ActivityItems, ProgrammingErrorsStopTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ActivityListItem* item = newItem();
    ScheduledCall* scheduled = nullptr;
    auto locked = [&](const std::function<void()>& body) {
        HubLock lock(m_user);
        body();
    };
    EXPECT_DEATH(locked([&] { item->addScheduled(scheduled, true); }), "0");
    EXPECT_DEATH(locked([&] { list()->scheduledCallAdded(scheduled); }), "0");
    // A reserved code in the drain's queue (nothing queues one).
    EXPECT_DEATH(
        {
            locked([&] {
                static_cast<modeltest::TestModel<ActivityList>*>(list())->pushEventForTest(
                    ActivityListEvent::createEvent(14));
            });
            list()->processEvent();
        },
        "0");
}

TEST_F(ActivityItems, AScheduleThatCannotBeSentHoldsNothing)
{
    // Not signed in: the request is never sent, so no answer will release the model.
    CallScheduleParameters parameters = {};
    parameters.startTime = 10;
    parameters.endTime = 20;
    Model* made = m_user->scheduleCall({this, __FILE__, __LINE__}, &parameters);
    ScheduledCall* scheduled = static_cast<ScheduledCall*>(made);
    EXPECT_EQ(0, scheduled->getCoreReferenceCount());
    EXPECT_EQ(1, modeltest::desktopReferences(scheduled));
    EXPECT_TRUE(scheduled->cancel());
    EXPECT_FALSE(scheduled->matchesSearchString(""));
    EXPECT_EQ(nullptr, scheduled->processEvent());
    modeltest::desktopRelease(scheduled);
    EXPECT_EQ(1, modeltest::deletePendingModels(m_user));
}

TEST_F(ActivityItems, AMeetroomCallGathersTheMeetroomsRecentCallsOnce)
{
    Contact* ann = contact("ann@x");
    Contact* bob = contact("bob@x");
    Contact* cat = contact("cat@x");
    MeetRoom* room = meetroom(0x61);
    const ZvGuid first = guidOf(0x62);
    const ZvGuid second = guidOf(0x63);
    call(room, &first);
    RecentCall* known = recent("", first, {ann, bob}, 100);
    RecentCall* unknown = recent("", second, {ann, cat}, 200); // its conference comes later
    report([&](ActivityList* l) {
        l->recentCallAdded(known);
        l->recentCallAdded(unknown);
    });
    EXPECT_EQ((std::vector<std::string>{"i1 +3", "i2 +3"}), settle());

    // Both items now belong to the meetroom; two reports before the items run hand each
    // recent call over once, and the emptied item leaves.
    Call* later = call(room, &second);
    report([&](ActivityList* l) {
        l->meetRoomCallAdded(room, later);
        l->meetRoomCallAdded(room, later);
    });
    const std::vector<std::string> shown = settle();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(shown[0].substr(2), " -3");
    ASSERT_EQ(1u, listed());
    ActivityListItem* gathered = shown[0] == "i1 -3" ? item(2) : item(1);
    EXPECT_EQ(2u, gathered->enumerateRecentCalls(nullptr));
    EXPECT_EQ(200, gathered->getTimestamp());
}

} // namespace
