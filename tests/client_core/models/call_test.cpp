// The call model over a hub that is not signed in: the state derivation fed by the conference
// and device lists (as the hub feeds them, under the events mutex), display-name fallbacks,
// the meetroom picture, the call list, the parameters the device list carries, and a contact's
// participation in each call.
#include "client_core/models/call.h"
#include "client_core/models/call_participation.h"
#include "client_core/models/contact.h"
#include "client_core/models/server_object_list.h"
#include "client_core/zv_control/conference_list.h"
#include "common/text_utils/text_writer.h"
#include "tests/client_core/models/support/fake_media_session.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/server_object_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ClientCore::Models;
using modeltest::guidOf;
using modeltest::HubLock;

class FakeConferenceEntry : public ClientCore::ZvControl::ConferenceListEntryInterface
{
public:
    void getName(char* out, unsigned long size) const override
    {
        std::strncpy(out, m_name.c_str(), size - 1);
        out[size - 1] = 0;
    }
    void getPubsubServerAddress(char* out, unsigned long size) const override
    {
        std::strncpy(out, m_pubsub.c_str(), size - 1);
        out[size - 1] = 0;
    }
    bool getConfiguredGuid(ZvGuid* out) const override { return copy(m_configured, out); }
    bool getInstanceGuid(ZvGuid* out) const override { return copy(m_instance, out); }
    bool getMeetRoomGuid(ZvGuid* out) const override { return copy(m_meetroom, out); }

    ZvGuid m_configured = {};
    ZvGuid m_instance = {};
    ZvGuid m_meetroom = {};
    std::string m_name = "Weekly";
    std::string m_pubsub;

private:
    static bool copy(const ZvGuid& guid, ZvGuid* out)
    {
        if (zv_guid_null(&guid))
            return false;
        *out = guid;
        return true;
    }
};

class Calls : public modeltest::HubFixture
{
protected:
    void TearDown() override
    {
        for (Call* call : m_calls) {
            modeltest::drainObject(call);
            HubLock lock(m_user);
            call->signalRelease(this, __FILE__, __LINE__);
        }
        modeltest::drainHubEvents(&m_user);
        while (ServerObjectListEvent* event = m_user->getCallList()->processEvent()) {
            HubLock lock(m_user);
            delete event;
        }
        modeltest::deletePendingModels(m_user);
        HubFixture::TearDown();
    }
    Call* make(const Call::CreateAttributes& attributes)
    {
        HubLock lock(m_user);
        Call* call = createCall(m_user, {this, __FILE__, __LINE__}, &attributes);
        m_calls.push_back(call);
        return call;
    }
    std::vector<Call*> m_calls;
};

TEST_F(Calls, StateDerivationFollowsTheListsRowByRow)
{
    const ZvGuid configured = guidOf(0xC0);
    const ZvGuid instance = guidOf(0x11);
    modeltest::FakeDeviceEntry device;
    device.m_active = guidOf(0xD1);
    device.m_instance = instance;

    // Made here: creating until a configured GUID arrives (the create answer's effect).
    CallCreateParameters create = {false, "Team", nullptr};
    Call* made = make({&create, nullptr, nullptr});
    EXPECT_EQ(Call::CALL_STATE_CREATING, made->getCallState());
    EXPECT_TRUE(made->createdHere());
    {
        HubLock lock(m_user);
        made->setState();
    }
    EXPECT_TRUE(modeltest::drainStates(made).empty()) << "nothing known: still creating";
    {
        HubLock lock(m_user);
        made->setConfiguredGuid(&configured);
        made->setState();
    }
    EXPECT_EQ(std::vector<std::string>{"2<-0"}, modeltest::drainStates(made));

    // From the conference list: inactive and active as the instance comes and goes.
    FakeConferenceEntry listed;
    listed.m_configured = guidOf(0xC1);
    Call* conference = make({nullptr, nullptr, &listed});
    EXPECT_EQ(Call::CALL_STATE_INACTIVE, conference->getCallState());
    struct Step
    {
        const char* title;
        std::function<void()> change;
        std::vector<std::string> states;
    };
    const Step steps[] = {
        {"instance set", [&] { conference->setConferenceInstanceGuid(&instance); }, {"3<-2"}},
        {"instance cleared", [&] { conference->setConferenceInstanceGuid(nullptr); }, {"2<-3"}},
        {"device list reports it", [&] { conference->updateDeviceList(&device, true); }, {"4<-2"}},
        {"device list drops it, instance still known",
         [&] { conference->removeDeviceList(&device); },
         {"3<-4"}},
        {"the conference list names the instance again",
         [&] {
             listed.m_instance = instance;
             conference->update(&listed);
         },
         {}},
        {"configured GUID and instance gone",
         [&] {
             conference->setConfiguredGuid(nullptr);
             conference->setConferenceInstanceGuid(nullptr);
         },
         {"7<-3"}},
    };
    for (const Step& step : steps) {
        {
            HubLock lock(m_user);
            step.change();
        }
        EXPECT_EQ(step.states, modeltest::drainStates(conference)) << step.title;
    }

    // From the device list: invited on first sight; the alert and the parameters come along.
    device.m_parameters.m_ringing = true;
    device.m_parameters.m_callType = ZvControlMessages::CALL_TYPE_INVITATION_TRANSIENT;
    device.m_parameters.m_canEndConference = true;
    std::strcpy(device.m_parameters.m_inviterName, "Carl");
    device.m_name = "";
    Call* rung = make({nullptr, &device, nullptr});
    EXPECT_EQ(Call::CALL_STATE_INVITED, rung->getCallState());
    EXPECT_TRUE(rung->shouldAlertUser());
    EXPECT_FALSE(rung->canEndConference()) << "only from in call on";
    char name[256];
    EXPECT_FALSE(rung->getDisplayName(name, sizeof(name)));
    EXPECT_STREQ("Invitation from Carl", name);
    EXPECT_EQ(nullptr, rung->getInviter()) << "no inviter JID";
}

TEST_F(Calls, EndedCallLeavesTheCallList)
{
    const ZvGuid configured = guidOf(0xC2);
    FakeConferenceEntry listed;
    listed.m_configured = configured;
    Call* call = make({nullptr, nullptr, &listed});
    CallCreateParameters create = {false, "Team", nullptr};
    {
        HubLock lock(m_user);
        call->addToCallList();
    }
    ServerObjectList* list = m_user->getCallList();
    auto drainList = [&] {
        std::vector<int> types;
        while (ServerObjectListEvent* event = list->processEvent()) {
            types.push_back(event->getType());
            HubLock lock(m_user);
            delete event;
        }
        return types;
    };
    EXPECT_EQ(std::vector<int>{ServerObjectListEvent::EVENT_TYPE_ADD}, drainList());
    // The hub's debug dump counts the calls the list shows, beside every call it knows.
    auto dump = [&] {
        StringTextWriter writer;
        m_user->writeDebug(&writer);
        return writer.text();
    };
    Call* unlisted = make({&create, nullptr, nullptr});
    ASSERT_NE(nullptr, unlisted);
    EXPECT_NE(std::string::npos, dump().find("Num calls: 2; in call list 1\n")) << dump();
    {
        HubLock lock(m_user);
        call->setConfiguredGuid(nullptr);
        call->setState();
    }
    EXPECT_EQ(std::vector<std::string>{"7<-2"}, modeltest::drainStates(call));
    EXPECT_EQ(std::vector<int>{ServerObjectListEvent::EVENT_TYPE_REMOVE}, drainList());
    EXPECT_FALSE(call->inList());
    EXPECT_NE(std::string::npos, dump().find("Num calls: 2; in call list 0\n")) << dump();
}

TEST_F(Calls, DisplayNameFallsBackToParticipantsInviterAndEmpty)
{
    struct Case
    {
        const char* title;
        std::vector<std::string> names;
        const char* inviter;
        unsigned long size;
        const char* expected;
    };
    const Case cases[] = {
        {"two remote participants", {"Ann", "Bob"}, "Carl", 256, "Ann, Bob"},
        {"empty names skipped", {"", "Bob"}, "", 256, "Bob"},
        {"inviter", {}, "Carl", 256, "Invitation from Carl"},
        {"nobody", {}, "", 256, "Empty call"},
        {"cut to the buffer", {}, "Carl", 8, "Invitat"},
        {"a name longer than the room left gives dots",
         {"Ann", std::string(300, 'x')},
         "",
         256,
         "Ann..."},
    };
    for (const Case& c : cases) {
        char out[256];
        Call::writeDisplayNameFromNames(c.names, c.inviter, out, c.size);
        EXPECT_STREQ(c.expected, out) << c.title;
    }
}

TEST_F(Calls, MeetroomPictureComesFromTheNameBytes)
{
    struct Case
    {
        const char* name;
        uint32_t colour;
        const char* initials;
    };
    const Case cases[] = {
        {"ab", 0xFFFF7133, "A"}, // byte sum 195, folded index 3
        {"", 0xFF02BBCC, ""},
        {"\xc3\xa9t\xc3\xa9", 0, "\xc3\xa9"}, // a multi-byte first letter is kept whole
    };
    for (const Case& c : cases) {
        const MeetRoomPictureParameters p = meetRoomPictureParameters(c.name);
        if (c.colour) {
            EXPECT_EQ(c.colour, p.backgroundColour) << c.name;
        }
        EXPECT_STREQ(c.initials, p.initials) << c.name;
        EXPECT_EQ(0xFFFFFFFFu, p.textColour);
    }

    // A meetroom conference reported by the device list draws the same picture.
    modeltest::FakeDeviceEntry device;
    device.m_active = guidOf(0xD2);
    device.m_meetroom = guidOf(0x3E);
    device.m_name = "ab";
    Call* call = make({nullptr, &device, nullptr});
    ASSERT_TRUE(call->isMeetRoomCall());
    const CallPictureParameters* picture = call->getPictureParameters();
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(0xFFFF7133u, picture->meetroom.backgroundColour);
    EXPECT_STREQ("A", picture->meetroom.initials);
}

TEST_F(Calls, DeviceListParametersApplyWhenTheUiTakesThem)
{
    modeltest::FakeDeviceEntry device;
    device.m_active = guidOf(0xD3);
    device.m_name = "Board";
    Call* call = make({nullptr, &device, nullptr});
    {
        HubLock lock(m_user);
        call->updateDeviceList(&device, false);
    }
    EXPECT_FALSE(call->isAudioRemotelyBlocked(nullptr));
    device.m_parameters.m_mutedAudioRx = true;
    device.m_parameters.m_canRecordConference = true;
    device.m_name = "Board 2";
    {
        HubLock lock(m_user);
        call->updateDeviceList(&device, true);
    }
    EXPECT_FALSE(call->canControlRecording()) << "not before the UI takes the event";
    std::vector<int> types = modeltest::drainObject(call);
    EXPECT_NE(types.end(), std::find(types.begin(), types.end(),
                                     SERVER_OBJECT_EVENT_CONFERENCE_PARAMETERS_CHANGED));
    unsigned long long since = 0;
    EXPECT_TRUE(call->isAudioRemotelyBlocked(&since));
    EXPECT_NE(0u, since);
    EXPECT_TRUE(call->canControlRecording());
    char name[256];
    EXPECT_TRUE(call->getDisplayName(name, sizeof(name)));
    EXPECT_STREQ("Board 2", name);

    // A repeated state event for an unchanged state stays away from the UI.
    {
        HubLock lock(m_user);
        call->setState();
    }
    EXPECT_TRUE(modeltest::drainStates(call).empty());
}

TEST_F(Calls, RequestsThatCannotBeSentHoldNothing)
{
    // Not signed in: no request can go out, so no answer will ever come.
    CallCreateParameters create = {true, "Quick", nullptr};
    Call* call = make({&create, nullptr, nullptr});
    const int references = call->getCoreReferenceCount();
    call->start();
    EXPECT_FALSE(call->creating());
    EXPECT_EQ(references, call->getCoreReferenceCount());

    const ZvGuid configured = guidOf(0xC9);
    {
        HubLock lock(m_user);
        call->setConfiguredGuid(&configured);
        call->setState();
    }
    EXPECT_EQ(std::vector<std::string>{"2<-0"}, modeltest::drainStates(call));
    call->start();
    EXPECT_FALSE(call->joiningConference());
    EXPECT_EQ(references, call->getCoreReferenceCount());

    // A join by URI made for nothing: its call goes again.
    const int live = modeltest::liveModels();
    const ZvGuid target = guidOf(0xCA);
    Call* joined = m_user->joinConference(&target, "nobody@example.com", nullptr);
    ASSERT_NE(nullptr, joined);
    EXPECT_EQ(3, modeltest::deletePendingModels(m_user))
        << "the call, its participant list and its message board";
    EXPECT_EQ(live, modeltest::liveModels());
}

TEST_F(Calls, WithoutManagementServerTheInvitationTextWaits)
{
    CallCreateParameters create = {false, "Text", nullptr};
    Call* call = make({&create, nullptr, nullptr});
    unsigned long long retry = 0;
    bool valid = true;
    EXPECT_EQ("", call->getCustomInviteText("en", &retry, &valid));
    EXPECT_EQ(1000u, retry);
    EXPECT_TRUE(valid) << "left as it was";
    EXPECT_EQ(Call::CUSTOM_INVITE_STATE_NOT_ATTEMPTED, call->customInviteState());
    EXPECT_EQ(1, call->getCoreReferenceCount()) << "no request holds the call";
}

TEST_F(Calls, ContactFindsItsParticipationInEachCall)
{
    CallCreateParameters create = {false, "Team", nullptr};
    Call* first = make({&create, nullptr, nullptr});
    Call* second = make({&create, nullptr, nullptr});
    Call* without = make({&create, nullptr, nullptr});
    ContactMethod* method = nullptr;
    Contact* other = m_user->findOrCreateContact({this, __FILE__, __LINE__}, "other@localhost",
                                                 &method, CONTACT_METHOD_TYPE_UNKNOWN);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(nullptr, other->getCallParticipation(first)) << "not invited yet";
    const ParticipantInvitation invitation = {other, method};
    CallParticipation* inFirst = nullptr;
    CallParticipation* inSecond = nullptr;
    first->invite({this, __FILE__, __LINE__}, &invitation, &inFirst, 1);
    second->invite({this, __FILE__, __LINE__}, &invitation, &inSecond, 1);
    ASSERT_NE(nullptr, inFirst);
    ASSERT_NE(nullptr, inSecond);
    EXPECT_EQ(inFirst, other->getCallParticipation(first));
    EXPECT_EQ(inSecond, other->getCallParticipation(second));
    EXPECT_EQ(nullptr, other->getCallParticipation(without));
    EXPECT_EQ(nullptr, other->getCallParticipation(nullptr));

    // The calls end before they ran (the session ended) and let go of their participations.
    for (Call* call : {first, second}) {
        {
            HubLock lock(m_user);
            call->sessionEnded();
        }
        modeltest::drainObject(call);
        EXPECT_EQ(Call::CALL_STATE_ENDED, call->getCallState());
    }
    for (Model* model : std::initializer_list<Model*>{inFirst, inSecond, other})
        modeltest::desktopRelease(model);
}

} // namespace
