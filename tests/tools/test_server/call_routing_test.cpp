// The test conferencing server's calls between its accounts and the accounts' room devices,
// against prosody: a probe component plays the two accounts' clients (user@probe.localhost and
// other@probe.localhost count as the accounts user and other) and sends their requests through
// the real server.
// test-labels: threads
#include "tools/test_server/call_routing.h"
#include "tools/test_server/component_connection.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/room_devices.h"
#include "tools/test_server/test_conferencing_server.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_management_client_messages/configured_resource_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <vector>

namespace {

using namespace ZvTestServer;

const char* const PROBE = "probe.localhost";
const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";

std::string written(const std::function<void(TextBuffer<char>*)>& write)
{
    char space[2048];
    TextBuffer<char> out(space, sizeof(space));
    write(&out);
    return std::string(out.getBuffer(), out.getLength());
}

// Plays the accounts' clients: sends requests from "<account>@probe.localhost" and reads the
// answers.
class Probe
{
public:
    Probe() : m_connection(PROBE, TestConferencingServer::componentSecret()) {}
    bool connect(unsigned short port, std::string* error)
    {
        return m_connection.connect(port, error);
    }
    // Sends a request and waits for its answer (other stanzas are dropped); false without one
    // within timeoutMs.
    bool ask(const std::string& account, const std::string& to, const std::string& payload,
             XmlElement* answer, unsigned timeoutMs = 10000)
    {
        const std::string id = "probe" + std::to_string(++m_id);
        m_connection.send("<iq from='" + account + "@" + PROBE + "/desk' to='" + to + "' id='" +
                          id + "' type='set'>" + payload + "</iq>");
        return next([&](const XmlElement& s) { return s.attribute("id") == id; }, answer,
                    timeoutMs);
    }
    // The account's client signs out: its presence goes unavailable.
    void signOut(const std::string& account)
    {
        m_connection.send("<presence from='" + account + "@" + PROBE + "/desk' to='" + MANAGEMENT +
                          "' type='unavailable'/>");
    }
    // The first stanza that matches, kept or arriving within timeoutMs.
    bool next(const std::function<bool(const XmlElement&)>& match, XmlElement* found,
              unsigned timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (auto it = m_stanzas.begin(); it != m_stanzas.end(); ++it)
                if (match(*it)) {
                    *found = *it;
                    m_stanzas.erase(it);
                    return true;
                }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p = {m_connection.fd(), POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
                return false;
            if (!m_connection.readAvailable(
                    [this](const XmlElement& s) { m_stanzas.push_back(s); }))
                return false;
        }
    }

private:
    ComponentConnection m_connection;
    std::deque<XmlElement> m_stanzas;
    unsigned m_id = 0;
};

ZvGuid guidAttribute(const XmlElement& answer, const char* child, const char* name)
{
    ZvGuid guid = ZvGuid();
    const XmlElement* element = answer.child(child);
    if (element)
        zv_guid_from_string(&guid, element->attribute(name).c_str());
    return guid;
}

class CallRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServerBehaviour management = ServerBehaviour::management();
        m_conferences.install(management);
        m_routing.reset(
            new CallRouting(m_server, m_conferences, MANAGEMENT, PUBSUB, {"user", "other"}));
        // Long enough for a decline's few round trips on a loaded machine.
        m_routing->setRingTimeout(8000);
        m_routing->install(management);
        m_devices.reset(new RoomDevices(m_server, *m_routing, MANAGEMENT, {"user", "other"}));
        m_devices->install(management);
        m_server.addServer(MANAGEMENT, management);
        m_server.prosody().addComponent(PROBE, TestConferencingServer::componentSecret());
        std::string error;
        ASSERT_TRUE(m_server.start({"user", "other"})) << m_server.error();
        ASSERT_TRUE(m_probe.connect(m_server.prosody().componentPort(), &error)) << error;
        ZvGuid instance;
        zv_guid_generate(&instance);
        m_configured = m_conferences.runConference("call", "user", instance);
    }

    // user joins the call (as its client does once it made the call); its instance.
    ZvGuid join(std::chrono::milliseconds* took)
    {
        ZvManagementClientMessages::CallConferenceRequest request = {};
        request.m_configuredGuid = m_configured;
        XmlElement answer;
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_TRUE(m_probe.ask("user", MANAGEMENT, written([&](TextBuffer<char>* out) {
                                    ZvManagementClientMessages::writeCallConferenceRequest(
                                        out, &request);
                                }),
                                &answer));
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begun);
        EXPECT_EQ("result", answer.attribute("type")) << answer.toXml();
        return m_conferences.instanceOf(m_configured);
    }

    // other's client is signed in: it has asked the management server something.
    void otherSignsIn()
    {
        XmlElement answer;
        ASSERT_TRUE(m_probe.ask("other", MANAGEMENT, "<clientKeepalive/>", &answer));
    }

    // user adds other (or the address given) to the call: the invitation's participation.
    ZvGuid invite(const ZvGuid& instance, XmlElement* answerOut = nullptr,
                  const char* address = "other@localhost",
                  ZvManagementClientMessages::INVITATION_TYPE type =
                      ZvManagementClientMessages::INVITATION_TYPE_XMPP)
    {
        ZvManagementClientMessages::AddConferenceParticipantRequest request = {};
        request.m_instanceGuid = instance;
        zv_sprintf(request.m_uri, sizeof(request.m_uri), "%s", address);
        request.m_type = type;
        XmlElement answer;
        EXPECT_TRUE(m_probe.ask(
            "user", MANAGEMENT, written([&](TextBuffer<char>* out) {
                ZvManagementClientMessages::writeAddConferenceParticipantRequest(out, &request);
            }),
            &answer));
        if (answerOut)
            *answerOut = answer;
        return guidAttribute(answer, "adding", "participantGuid");
    }

    // Why the participation went, as the inviter asks.
    std::string why(const ZvGuid& participation)
    {
        ZvManagementClientMessages::DisconnectedCallInfoRequest request = {participation};
        XmlElement answer;
        EXPECT_TRUE(m_probe.ask("user", MANAGEMENT, written([&](TextBuffer<char>* out) {
                                    ZvManagementClientMessages::writeDisconnectedCallInfoRequest(
                                        out, &request);
                                }),
                                &answer));
        const XmlElement* info = answer.child("disconnectedCallInfo");
        const XmlElement* reason = info ? info->child("reason") : nullptr;
        return reason ? reason->m_text : "no answer: " + answer.toXml();
    }

    ZvGuid m_configured;
    Probe m_probe;
    ConferenceService m_conferences;
    std::unique_ptr<CallRouting> m_routing;
    std::unique_ptr<RoomDevices> m_devices;
    // Goes first: its thread runs the handlers and the scheduled time-outs of the others.
    TestConferencingServer m_server;
};

// A meetroom's call goes on while anyone takes part: the first of two leaving keeps it running
// (its start was told once, for the meetroom's conference); the last one leaving ends it, which
// is told too. The next join starts a new call.
TEST_F(CallRoutingTest, AMeetroomCallRunsUntilItsLastParticipantLeaves)
{
    const ZvGuid room = m_conferences.runConference("room", "user", ZvGuid());
    ZvGuid meetroom;
    zv_guid_generate(&meetroom);
    std::mutex mutex;
    std::vector<ZvGuid> told;
    m_routing->setMeetrooms([&](const ZvGuid& configured) {
        return zv_guids_equal(&configured, &room) ? meetroom : ZvGuid();
    });
    m_routing->setMeetroomCallChanged([&](const ZvGuid& configured) {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back(configured);
    });
    const auto runningNow = [&] { return m_conferences.instanceOf(room); };
    const auto toldCount = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        for (const ZvGuid& each : told)
            EXPECT_TRUE(zv_guids_equal(&each, &room));
        return told.size();
    };
    const auto join = [&](const char* account) {
        ZvManagementClientMessages::CallConferenceRequest request = {};
        request.m_configuredGuid = room;
        XmlElement answer;
        EXPECT_TRUE(m_probe.ask(account, MANAGEMENT, written([&](TextBuffer<char>* out) {
                                    ZvManagementClientMessages::writeCallConferenceRequest(
                                        out, &request);
                                }),
                                &answer));
        // The handler's work after its answer is done once the next request is answered.
        why(ZvGuid());
        return guidAttribute(answer, "calling", "participantGuid");
    };
    const auto leave = [&](const char* account, const ZvGuid& participation) {
        ZvControlMessages::ResourceCancelRequest request = {participation};
        XmlElement answer;
        EXPECT_TRUE(m_probe.ask(account, MANAGEMENT, written([&](TextBuffer<char>* out) {
                                    ZvControlMessages::writeResourceCancelRequest(out, &request);
                                }),
                                &answer));
        EXPECT_EQ("result", answer.attribute("type")) << answer.toXml();
        why(ZvGuid());
    };

    const ZvGuid userIn = join("user");
    const ZvGuid instance = m_conferences.instanceOf(room);
    ASSERT_FALSE(zv_guid_null(&instance));
    const ZvGuid otherIn = join("other");
    ASSERT_FALSE(zv_guid_null(&userIn));
    ASSERT_FALSE(zv_guid_null(&otherIn));
    ZvGuid now = runningNow();
    EXPECT_TRUE(zv_guids_equal(&instance, &now));
    EXPECT_EQ(1u, toldCount());

    leave("other", otherIn);
    now = runningNow();
    EXPECT_TRUE(zv_guids_equal(&instance, &now));
    EXPECT_EQ(1u, toldCount());
    leave("user", userIn);
    now = runningNow();
    EXPECT_TRUE(zv_guid_null(&now));
    EXPECT_EQ(2u, toldCount());

    join("other");
    const ZvGuid next = runningNow();
    EXPECT_FALSE(zv_guid_null(&next));
    EXPECT_FALSE(zv_guids_equal(&instance, &next));
    EXPECT_EQ(3u, toldCount());
}

// A join answers at once (its handler sends the conference's node creations without waiting for
// them on the server's own thread, where their answers are read), and every participant may
// post to the call's message board.
TEST_F(CallRoutingTest, AJoinAnswersAtOnceAndMakesTheBoardOpenToPosts)
{
    std::chrono::milliseconds took(0);
    const ZvGuid instance = join(&took);
    ASSERT_FALSE(zv_guid_null(&instance));
    // Before, each node creation waited 5 s for an answer it could not read.
    EXPECT_LT(took.count(), 4000);
    const std::string node = ConferencePublisher::nodeOf(
        instance, ZvManagementClientMessages::CONFERENCE_NODE_MESSAGE_BOARD);
    XmlElement answer;
    ASSERT_TRUE(m_probe.ask("other", PUBSUB,
                            "<pubsub xmlns='http://jabber.org/protocol/pubsub'><publish node='" +
                                node + "'><item><message>hi</message></item></publish></pubsub>",
                            &answer));
    EXPECT_EQ("result", answer.attribute("type")) << answer.toXml();
}

// A call's first join describes it for its information panel, where its caller (by the
// configured conference) and its callees (by the instance) look: its name, owner and start.
TEST_F(CallRoutingTest, AJoinedCallIsDescribedWhereItsParticipantsLook)
{
    const time_t before = time(nullptr);
    std::chrono::milliseconds took(0);
    const ZvGuid instance = join(&took);
    ASSERT_FALSE(zv_guid_null(&instance));
    // A client only subscribes, after the call started: the node sends it its last item.
    for (const std::string& node : {ConferencePublisher::nodeOf(m_configured, "info", true),
                                    ConferencePublisher::nodeOf(instance, "info")}) {
        SCOPED_TRACE(node);
        XmlElement answer;
        ASSERT_TRUE(m_probe.ask("other", PUBSUB,
                                "<pubsub xmlns='http://jabber.org/protocol/pubsub'><subscribe "
                                "node='" +
                                    node + "' jid='other@" + PROBE + "/desk'/></pubsub>",
                                &answer));
        EXPECT_EQ("result", answer.attribute("type")) << answer.toXml();
        XmlElement event;
        ASSERT_TRUE(m_probe.next(
            [&](const XmlElement& s) {
                const XmlElement* e = s.child("event");
                const XmlElement* items = e ? e->child("items") : nullptr;
                return s.m_name == "message" && items && items->attribute("node") == node;
            },
            &event, 10000));
        const XmlElement* item = event.child("event")->child("items")->child("item");
        const XmlElement* outer = item ? item->child("conferenceInfo") : nullptr;
        const XmlElement* info = outer ? outer->child("conferenceInfo") : nullptr;
        ASSERT_NE(nullptr, info) << event.toXml();
        EXPECT_EQ("call", info->attribute("name"));
        EXPECT_EQ("user@localhost", info->attribute("ownerJid"));
        ZvManagementClientMessages::DateTime start = {};
        const std::string startText = info->attribute("startTime");
        ASSERT_TRUE(ZvManagementClientMessages::parseDateTime(&start, startText.c_str(),
                                                              unsigned(startText.size())));
        EXPECT_GE(start.m_time, before);
        EXPECT_LE(start.m_time, time(nullptr));
    }
}

// The hall asks which conference a call's media session belongs to by the participation its offer
// names: the caller's and the invitee's both name the call's instance; a participation nobody
// has, or text that is no GUID, names none.
TEST_F(CallRoutingTest, EachParticipationNamesTheInstanceOfItsCall)
{
    otherSignsIn();
    std::chrono::milliseconds took(0);
    const ZvGuid instance = join(&took);
    ASSERT_FALSE(zv_guid_null(&instance));
    char instanceText[40];
    zv_guid_to_string(instanceText, &instance);
    const ZvGuid invited = invite(instance);
    ASSERT_FALSE(zv_guid_null(&invited));
    char text[40];
    zv_guid_to_string(text, &invited);
    // The invitee's participation is made just after the inviter's answer has gone out.
    EXPECT_TRUE(m_server.waitFor([&] { return !m_routing->conferenceOf(text).empty(); }, 60000));
    EXPECT_EQ(instanceText, m_routing->conferenceOf(text));
    const auto mine = m_routing->serviceOf("user@localhost")->entries();
    ASSERT_EQ(1u, mine.size());
    zv_guid_to_string(text, &mine[0].m_guid);
    EXPECT_EQ(instanceText, m_routing->conferenceOf(text));
    ZvGuid stranger;
    zv_guid_generate(&stranger);
    zv_guid_to_string(text, &stranger);
    EXPECT_EQ("", m_routing->conferenceOf(text));
    EXPECT_EQ("", m_routing->conferenceOf("not a guid"));
}

// The invitee's decline takes the invitation back and tells the inviter why; an invitation
// nobody answers runs out; a decline of someone else's invitation changes nothing.
TEST_F(CallRoutingTest, DeclineAndNoAnswerEndTheInvitationWithTheirReasons)
{
    std::chrono::milliseconds took(0);
    const ZvGuid instance = join(&took);
    otherSignsIn();
    const ZvGuid declined = invite(instance);
    ASSERT_FALSE(zv_guid_null(&declined));
    const std::string ignore = written([&](TextBuffer<char>* out) {
        ZvControlMessages::ResourceIgnore request = {declined};
        ZvControlMessages::writeResourceIgnore(out, &request);
    });
    XmlElement answer;
    // Not the invitee's: nothing happens.
    ASSERT_TRUE(m_probe.ask("user", MANAGEMENT, ignore, &answer));
    EXPECT_EQ("none", why(declined));
    ASSERT_TRUE(m_probe.ask("other", MANAGEMENT, ignore, &answer));
    EXPECT_EQ("result", answer.attribute("type"));
    EXPECT_EQ("rejected", why(declined));

    const ZvGuid unanswered = invite(instance);
    EXPECT_TRUE(m_server.waitFor([&] { return why(unanswered) == "timeout"; }, 30000))
        << why(unanswered);

    // Timed out on request, long before its ring time, as the time-out ends it; once only.
    m_routing->setRingTimeout(600000);
    const ZvGuid cut = invite(instance);
    ASSERT_FALSE(zv_guid_null(&cut));
    EXPECT_EQ("none", why(cut));
    std::vector<size_t> ended;
    std::mutex endedMutex;
    for (int round = 0; round < 2; round++) {
        m_routing->timeOutRinging([&](size_t count) {
            std::lock_guard<std::mutex> lock(endedMutex);
            ended.push_back(count);
        });
        ASSERT_TRUE(m_server.waitFor(
            [&] {
                std::lock_guard<std::mutex> lock(endedMutex);
                return ended.size() == size_t(round + 1);
            },
            10000));
    }
    EXPECT_EQ((std::vector<size_t>{1, 0}), ended);
    EXPECT_EQ("timeout", why(cut));
}

// An account with no client signed in has nothing to ring: the invitation is refused at once
// (not left ringing into its time-out, which the inviter would never hear of), before other has
// signed in and again after it signed out.
TEST_F(CallRoutingTest, AnInvitationOfAnAccountSignedInNowhereIsRefusedAtOnce)
{
    std::chrono::milliseconds took(0);
    const ZvGuid instance = join(&took);
    const auto refused = [&] {
        XmlElement answer;
        const ZvGuid participation = invite(instance, &answer);
        const XmlElement* error = answer.child("error");
        return zv_guid_null(&participation) && answer.attribute("type") == "error" && error &&
               error->child("recipient-unavailable");
    };
    EXPECT_TRUE(refused());
    otherSignsIn();
    const ZvGuid rung = invite(instance);
    EXPECT_FALSE(zv_guid_null(&rung));
    m_probe.signOut("other");
    EXPECT_TRUE(m_server.waitFor(refused, 10000));
}

// A user's address that names no account is refused at once with item-not-found, however it
// is written; a phone number or a SIP address is no account's and is added as before.
TEST_F(CallRoutingTest, AnInvitationOfAnAddressThatNamesNoAccountIsRefusedAtOnce)
{
    using namespace ZvManagementClientMessages;
    struct Case
    {
        const char* address;
        INVITATION_TYPE type;
        bool refused;
    };
    const Case cases[] = {
        {"nobody@localhost", INVITATION_TYPE_XMPP, true},
        {"nobody@localhost", INVITATION_TYPE_UNKNOWN, true},
        {"xmpp:nobody@localhost", INVITATION_TYPE_XMPP, true},
        {"nobody@nowhere.invalid", INVITATION_TYPE_UNKNOWN, true},
        {"+44 20 7946 0000", INVITATION_TYPE_UNKNOWN, false},
        {"sip:room@example.com", INVITATION_TYPE_SIP, false},
    };
    std::chrono::milliseconds took(0);
    const ZvGuid instance = join(&took);
    for (const Case& c : cases) {
        XmlElement answer;
        const ZvGuid participation = invite(instance, &answer, c.address, c.type);
        const XmlElement* error = answer.child("error");
        const bool refused = zv_guid_null(&participation) && answer.attribute("type") == "error" &&
                             error && error->child("item-not-found");
        EXPECT_EQ(c.refused, refused) << c.address << ": " << answer.toXml();
        if (!c.refused) {
            EXPECT_FALSE(zv_guid_null(&participation)) << c.address << ": " << answer.toXml();
        }
    }
}

// A device an account connects answers at once: it shows as connected on that account's device
// list only, until it is disconnected, or deleted while connected. Another account can neither
// connect nor delete it.
TEST_F(CallRoutingTest, AConnectedRoomDeviceIsListedForItsAccountUntilDisconnectedOrDeleted)
{
    using namespace ZvManagementClientMessages;
    const auto ask = [&](const std::string& account, const std::string& payload) {
        XmlElement answer;
        EXPECT_TRUE(m_probe.ask(account, MANAGEMENT, payload, &answer));
        return answer;
    };
    ResourceCreateRequest create = {};
    create.m_type = RESOURCE_TYPE_SIP;
    zv_sprintf(create.m_parameters.m_sip.m_uri, sizeof(create.m_parameters.m_sip.m_uri),
               "sip:room@example.com");
    const ZvGuid configured = guidAttribute(ask("user", written([&](TextBuffer<char>* out) {
                                                    writeResourceCreateRequest(out, &create);
                                                })),
                                            "creating", "configuredGuid");
    ASSERT_FALSE(zv_guid_null(&configured));
    const ActivateResourceRequest activate = {configured};
    const std::string activation =
        written([&](TextBuffer<char>* out) { writeActivateResourceRequest(out, &activate); });
    const auto listed = [&](const char* account) {
        std::vector<ZvControlMessages::ResourceListEntry> sip;
        for (const auto& entry : m_routing->serviceOf(account)->entries())
            if (entry.m_type == ZvControlMessages::RESOURCE_TYPE_SIP)
                sip.push_back(entry);
        return sip;
    };
    const auto connect = [&] {
        const ZvGuid active = guidAttribute(ask("user", activation), "activating", "activeGuid");
        EXPECT_FALSE(zv_guid_null(&active));
        EXPECT_TRUE(m_server.waitFor([&] { return listed("user").size() == 1; }, 10000));
        const auto entries = listed("user");
        if (entries.size() == 1) {
            EXPECT_TRUE(zv_guids_equal(&entries[0].m_guid, &active));
            EXPECT_TRUE(entries[0].m_parameters.m_sip.m_connected);
            EXPECT_STREQ("sip:room@example.com", entries[0].m_parameters.m_sip.m_uri);
        }
        return active;
    };

    EXPECT_EQ("error", ask("other", activation).attribute("type"));
    const ZvGuid first = connect();
    EXPECT_TRUE(listed("other").empty());
    const DeactivateResourceRequest deactivate = {first};
    EXPECT_EQ("result", ask("user", written([&](TextBuffer<char>* out) {
                                writeDeactivateResourceRequest(out, &deactivate);
                            }))
                            .attribute("type"));
    EXPECT_TRUE(m_server.waitFor([&] { return listed("user").empty(); }, 10000));

    connect();
    const ResourceDestroyRequest destroy = {configured};
    const std::string deletion =
        written([&](TextBuffer<char>* out) { writeResourceDestroyRequest(out, &destroy); });
    EXPECT_EQ("error", ask("other", deletion).attribute("type"));
    EXPECT_EQ(1u, listed("user").size());
    EXPECT_EQ("result", ask("user", deletion).attribute("type"));
    EXPECT_TRUE(m_server.waitFor([&] { return listed("user").empty(); }, 10000));
}

} // namespace
