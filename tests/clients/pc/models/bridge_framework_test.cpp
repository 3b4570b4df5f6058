// The bridge framework on the desktop's own models: the shared reference count and the delete
// path on the UI thread (a model referenced again before its delete event survives; two delete
// events for one model; a null delete event; a model deleted with owners left ends the process),
// the reference lines, the hub's events turned into the handler's signals, connection events
// reaching the call and endpoint bridges, and the facade's bandwidth, look-up and crash-log rules.
#include "desktop_fixture.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"

#include "client_core/models/call.h"
#include "client_core/models/user_models_events.h"
#include "client_core/os/os.h"
#include "client_core/qt_ui/qt_ui.h"
#include "tests/client_core/models/support/roster_entry.h"
#include "tests/support/test_support.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace ClientCore::Models;
namespace Pc = PcClient::Models;

class BridgeFramework : public ::testing::Test
{
protected:
    void SetUp() override { desktoptest::initDesktop(); }
    ReferenceDetails details() const { return ReferenceDetails{this, __FILE__, 1}; }
};

Pc::Call* newCall(const ReferenceDetails& details, const char* name)
{
    CallCreateParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    std::snprintf(parameters.name, sizeof(parameters.name), "%s", name);
    return Pc::createCall(details, &parameters);
}

TEST(BridgeFrameworkDeath, DeletingAModelWithOwnersLeftEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            desktoptest::initDesktop();
            Pc::Contact* contact = Pc::createContact(ReferenceDetails{nullptr, __FILE__, 1});
            desktoptest::hub()->deletingObject();
            delete contact;
        },
        "m_referenceCount == 0");
}

TEST_F(BridgeFramework, ReleasedToZeroAndReferencedAgainSurvivesUntilItsNextRelease)
{
    desktoptest::ReferenceLines lines;
    Pc::Contact* contact = Pc::createContact(details());
    ASSERT_NE(nullptr, contact);
    QPointer<Pc::Contact> alive(contact);
    EXPECT_EQ(1u, contact->getReferenceCount());

    contact->release(this, "widget.cpp", 10); // 1 -> 0: a delete event is posted
    contact->reference(this, "widget.cpp", 11);
    desktoptest::deliverPosted();
    ASSERT_FALSE(alive.isNull()) << "a model referenced again was deleted";
    EXPECT_EQ(1u, contact->getReferenceCount());

    contact->release(this, "widget.cpp", 12);
    desktoptest::deliverPosted();
    EXPECT_TRUE(alive.isNull());

    char self[32];
    std::snprintf(self, sizeof(self), "%p", static_cast<void*>(this));
    const std::string text = lines.text();
    EXPECT_NE(std::string::npos,
              text.find(std::string("released by object ") + self + "@widget.cpp:10; deleting\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find(std::string("referenced by object ") + self +
                                           "@widget.cpp:11; reference count is 1\n"))
        << text;
}

TEST_F(BridgeFramework, TwoDeleteEventsForOneModelDeleteItOnce)
{
    Pc::Contact* contact = Pc::createContact(details());
    QPointer<Pc::Contact> alive(contact);
    contact->release(this, __FILE__, __LINE__); // first delete event
    contact->reference(this, __FILE__, __LINE__);
    contact->release(this, __FILE__, __LINE__); // second delete event, before the first is handled
    desktoptest::deliverPosted();
    EXPECT_TRUE(alive.isNull());
    // Under ASan a second event reading the deleted model would have ended the run.
}

TEST_F(BridgeFramework, NullDeleteEventOnlyTakesTheEventsMutex)
{
    ClientCore::QtUi::postEvent(new Pc::DeleteModelEvent(nullptr), Pc::getEventHandler());
    desktoptest::deliverPosted();
    // The mutex was given back: taking it again does not block.
    desktoptest::hub()->deletingObject();
    desktoptest::hub()->doneDeletingObject();
}

TEST_F(BridgeFramework, CoreReleaseLinesAndTheLastCoreReleaseDeletes)
{
    desktoptest::ReferenceLines lines;
    Pc::Contact* contact = Pc::createContact(details());
    QPointer<Pc::Contact> alive(contact);
    desktoptest::hub()->deletingObject();
    contact->userModelsReference(ReferenceDetails{this, "core.cpp", 7});
    desktoptest::hub()->doneDeletingObject();
    contact->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
    ASSERT_FALSE(alive.isNull());
    desktoptest::hub()->deletingObject();
    contact->userModelsRelease(ReferenceDetails{this, "core.cpp", 8});
    desktoptest::hub()->doneDeletingObject();
    desktoptest::deliverPosted();
    EXPECT_TRUE(alive.isNull());
    const std::string text = lines.text();
    EXPECT_NE(std::string::npos, text.find("@core.cpp:7; reference count is 2\n")) << text;
    EXPECT_NE(std::string::npos, text.find("@core.cpp:8; reference count is 0\n")) << text;
}

// Records the handler's signals as text, in order.
class HandlerSignals
{
public:
    HandlerSignals()
    {
        Pc::ModelEventHandler* h = Pc::getEventHandler();
        auto name = [](QObject* object) { return object ? std::string("model") : "null"; };
        c(QObject::connect(h, &Pc::ModelEventHandler::signalActiveEndpointChanged,
                           [=](Pc::SipEndpoint* e, bool l) {
                               add("endpoint " + name(e) + " " + std::to_string(l));
                           }));
        c(QObject::connect(
            h, &Pc::ModelEventHandler::signalActiveCallChanged,
            [=](Pc::Call* call, bool l) { add("call " + name(call) + " " + std::to_string(l)); }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalLocalSourcePresented,
                           [=](Pc::LocalVideoSource* s) { add("presented " + name(s)); }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalAudioMuteChanged,
                           [=](MUTE_STATE m) { add("audioMute " + std::to_string(m)); }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalAudioEchoStatusChanged,
                           [=](bool e) { add("echo " + std::to_string(e)); }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalVideoMuteChanged,
                           [=](MUTE_STATE m) { add("videoMute " + std::to_string(m)); }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalNoManagementServer,
                           [=](ClientCore::ZvControl::HELLO_FAILURE_REASON r) {
                               add("noServer " + std::to_string(r));
                           }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalManagementServerTimedOut,
                           [=](ClientCore::ZvControl::HELLO_FAILURE_REASON r) {
                               add("timedOut " + std::to_string(r));
                           }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalManagementServerDiscovered,
                           [=](uint32_t last) { add("discovered " + std::to_string(last)); }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalUserProfileReceived,
                           [=]() { add("profile"); }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalServerStatus,
                           [=](bool up) { add("status " + std::to_string(up)); }));
        c(QObject::connect(h, &Pc::ModelEventHandler::signalAllModelsDestroyed,
                           [=]() { add("allDestroyed"); }));
    }
    ~HandlerSignals()
    {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> all;
        all.swap(m_seen);
        return all;
    }

private:
    void c(const QMetaObject::Connection& connection) { m_connections.push_back(connection); }
    void add(const std::string& line) { m_seen.push_back(line); }
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<std::string> m_seen;
};

TEST_F(BridgeFramework, EveryHubEventTypeGivesItsSignalOrNone)
{
    ZvManagementClientMessages::UserProfile profile;
    std::memset(&profile, 0, sizeof(profile));
    struct Case
    {
        const char* title;
        std::function<ModelEvent*()> make;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"1 endpoint none",
         [] { return new ActiveEndpointChangedEvent(nullptr, false, true); },
         {"endpoint null 1"}},
        {"2 call none while none is active",
         [] { return new ActiveCallChangedEvent(nullptr, false); },
         {}},
        {"3 pairing", [] { return new ActivePairingSessionChangedEvent(nullptr, false); }, {}},
        {"4 presented none",
         [] { return new LocalSourcePresentedEvent(nullptr); },
         {"presented null"}},
        {"5 audio mute",
         [] { return new AudioMuteChangedEvent(MUTE_STATE_MUTED); },
         {"audioMute 2"}},
        {"6 volume", [] { return new AudioVolumeChangedEvent(40); }, {}},
        {"7 echo", [] { return new AudioEchoStatusChangedEvent(true); }, {"echo 1"}},
        {"8 video mute",
         [] { return new VideoMuteChangedEvent(MUTE_STATE_UNMUTED); },
         {"videoMute 1"}},
        {"11 no server", [] { return new NoManagementServerEvent(2); }, {"noServer 2"}},
        {"12 timed out", [] { return new PreHelloTimedOutEvent(1); }, {"timedOut 1"}},
        {"13 discovered",
         [] { return new ManagementServerDiscoveredEvent(false, 1700000000u, "u@x/y", 2); },
         {"discovered 1700000000"}},
        {"14 control server", [] { return new ControlServerDiscoveredEvent(); }, {}},
        {"15 profile", [&] { return new UserProfileReceivedEvent(profile); }, {"profile"}},
        {"16 keepalive", [] { return new KeepaliveFailureEvent(); }, {}},
        {"17 server down", [] { return new ServerStatusEvent(false); }, {"status 0"}},
        {"18 no more models", [] { return new NoMoreModelsEvent(); }, {"allDestroyed"}},
        {"20 meetroom server", [] { return new MeetroomServerChangedEvent(); }, {}},
        {"unknown type", [] { return new ModelEvent(77); }, {}},
    };
    HandlerSignals signals;
    for (const Case& c : cases) {
        desktoptest::queueHubEvent(c.make());
        EXPECT_EQ(1u, desktoptest::hub()->getEventCount()) << c.title;
        desktoptest::deliverPosted();
        EXPECT_EQ(0u, desktoptest::hub()->getEventCount()) << c.title;
        EXPECT_EQ(c.expected, signals.take()) << c.title;
    }
}

TEST_F(BridgeFramework, HubEventsCarryTheirModelsAsBridges)
{
    HandlerSignals signals;
    Pc::Call* call = newCall(details(), "carried");
    desktoptest::queueHubEvent(new ActiveCallChangedEvent(call, true));
    desktoptest::deliverPosted();
    EXPECT_EQ(std::vector<std::string>{"call model 1"}, signals.take());
    desktoptest::queueHubEvent(new ActiveCallChangedEvent(nullptr, false));
    desktoptest::deliverPosted();
    EXPECT_EQ(std::vector<std::string>{"call null 0"}, signals.take());

    // Everything queued before the connection came up is signalled at once, in order; the model
    // events already posted for them then find nothing.
    desktoptest::queueHubEvent(new ServerStatusEvent(true));
    desktoptest::queueHubEvent(new AudioEchoStatusChangedEvent(false));
    Pc::getEventHandler()->processAllModelEvents();
    EXPECT_EQ((std::vector<std::string>{"status 1", "echo 0"}), signals.take());
    desktoptest::deliverPosted();
    EXPECT_TRUE(signals.take().empty());
    call->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
}

TEST_F(BridgeFramework, ConnectionEventsReachTheCallAndEndpointBridges)
{
    Pc::Call* call = newCall(details(), "connected");
    Pc::SipEndpoint* room = Pc::createEndpoint(details(), "Room", "sip:room@example.com", 1);
    Pc::SipEndpoint* phone = Pc::createEndpoint(details(), "Phone", "sip:phone@example.com", 0);
    ASSERT_NE(nullptr, room);
    ASSERT_NE(nullptr, phone);
    std::vector<std::string> seen;
    auto who = [&](QObject* object) {
        return object == static_cast<QObject*>(call)    ? std::string("call")
               : object == static_cast<QObject*>(room)  ? std::string("room")
               : object == static_cast<QObject*>(phone) ? std::string("phone")
                                                        : std::string("?");
    };
    QObject::connect(
        call, &Pc::Call::signalConnectionCreated,
        [&](Pc::SipEndpoint* e, const ZvManagementClientMessages::ResourceConnectionParameters* p) {
            seen.push_back("call created " + who(e) + (p ? " parameters" : ""));
        });
    QObject::connect(call, &Pc::Call::signalConnectionDestroyed,
                     [&](Pc::SipEndpoint* e) { seen.push_back("call destroyed " + who(e)); });
    QObject::connect(call, &Pc::Call::signalIncomingConnectionCreated,
                     [&] { seen.push_back("call incoming created"); });
    QObject::connect(call, &Pc::Call::signalIncomingConnectionDestroyed,
                     [&] { seen.push_back("call incoming destroyed"); });
    using CallSignal = void (Pc::SipEndpoint::*)(Pc::Call*);
    using EndpointSignal = void (Pc::SipEndpoint::*)(Pc::SipEndpoint*);
    QObject::connect(room, static_cast<CallSignal>(&Pc::SipEndpoint::signalConnectionCreated),
                     [&](Pc::Call* c) { seen.push_back("room created " + who(c)); });
    QObject::connect(room, static_cast<CallSignal>(&Pc::SipEndpoint::signalConnectionDestroyed),
                     [&](Pc::Call* c) { seen.push_back("room destroyed " + who(c)); });
    QObject::connect(room, static_cast<EndpointSignal>(&Pc::SipEndpoint::signalConnectionCreated),
                     [&](Pc::SipEndpoint* e) { seen.push_back("room created " + who(e)); });
    QObject::connect(room, static_cast<EndpointSignal>(&Pc::SipEndpoint::signalConnectionDestroyed),
                     [&](Pc::SipEndpoint* e) { seen.push_back("room destroyed " + who(e)); });

    ZvGuid connection;
    std::memset(&connection, 7, sizeof(connection));
    ZvManagementClientMessages::ResourceConnectionParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    struct Case
    {
        const char* title;
        ModelEvent* event;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"call to endpoint",
         new ConnectionCreatedEvent(connection, call, room, &parameters),
         {"call created room parameters"}},
        {"call to endpoint ends",
         new ConnectionDestroyedEvent(connection, call, room),
         {"call destroyed room"}},
        {"endpoint to endpoint",
         new ConnectionCreatedEvent(connection, room, phone, &parameters),
         {"room created phone"}},
        {"endpoint to endpoint ends",
         new ConnectionDestroyedEvent(connection, room, phone),
         {"room destroyed phone"}},
        {"endpoint to call",
         new ConnectionCreatedEvent(connection, room, call, &parameters),
         {"room created call", "call incoming created"}},
        {"endpoint to call ends",
         new ConnectionDestroyedEvent(connection, room, call),
         {"room destroyed call", "call incoming destroyed"}},
    };
    for (const Case& c : cases) {
        desktoptest::queueHubEvent(c.event);
        desktoptest::deliverPosted();
        EXPECT_EQ(c.expected, seen) << c.title;
        seen.clear();
    }
    call->disconnect();
    room->disconnect();
    call->release(this, __FILE__, __LINE__);
    room->release(this, __FILE__, __LINE__);
    phone->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
}

TEST_F(BridgeFramework, DefaultBandwidthAppliesToEveryCallOnlyWhenThePairChanges)
{
    Pc::Call* call = newCall(details(), "bandwidth");
    // The call list holds calls once they are known to the server; the facade walks it.
    const unsigned calls = Pc::getCallList()->enumerate(nullptr);
    struct Case
    {
        unsigned tx, rx;
        uint32_t expectTx, expectRx;
    };
    const Case cases[] = {
        {2000000, 2000000, 2000000, 2000000}, // the start values: nothing to do
        {1000000, 2000000, 1000000, 2000000}, // one value changed: both applied
        {1000000, 2000000, 1000000, 2000000}, // unchanged again
        {1000000, 512000, 1000000, 512000},
    };
    for (const Case& c : cases) {
        Pc::setDefaultBandwidth(c.tx, c.rx);
        EXPECT_EQ(c.expectTx, Pc::txBandwidth);
        EXPECT_EQ(c.expectRx, Pc::rxBandwidth);
    }
    EXPECT_EQ(calls, Pc::getCallList()->enumerate(nullptr));
    Pc::setDefaultBandwidth(2000000, 2000000);
    call->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
}

TEST_F(BridgeFramework, EndpointsWithOverlongNamesAreNotCreated)
{
    const std::string longText(300, 'a');
    const std::string limit(255, 'b');
    EXPECT_EQ(nullptr, Pc::createEndpoint(details(), "Room", ("sip:" + longText).c_str(), 1));
    EXPECT_EQ(nullptr, Pc::createEndpoint(details(), longText.c_str(), "sip:x@example.com", 1));
    Pc::SipEndpoint* first = Pc::createEndpoint(details(), "Room", limit.c_str(), 1);
    ASSERT_NE(nullptr, first);
    // The same identifier in other letters finds the same endpoint.
    std::string upper(255, 'B');
    Pc::SipEndpoint* again = Pc::createEndpoint(details(), "Room", upper.c_str(), 1);
    EXPECT_EQ(first, again);
    first->release(this, __FILE__, __LINE__);
    again->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
}

TEST(BridgeFrameworkDeath, ConnectionUpWithModelsOfAnUnlostConnectionWritesTheCrashLog)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process of the death test runs this body again: it finds the folder in the
    // environment instead of making its own.
    std::unique_ptr<zvtest::TempDir> caches;
    if (!getenv("ZV_TEST_CRASH_CACHES")) {
        caches.reset(new zvtest::TempDir());
        setenv("ZV_TEST_CRASH_CACHES", caches->path().c_str(), 1);
    }
    setenv("XDG_CACHE_HOME", getenv("ZV_TEST_CRASH_CACHES"), 1);
    ClientCore::Os::setAppIdentifier("zvtest", "models");
    char folder[1024];
    ClientCore::Os::writePath(folder, sizeof(folder), "",
                              ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE);
    EXPECT_DEATH(
        {
            desktoptest::initDesktop();
            // The first sign-in goes through; a second one without a loss is inconsistent.
            Pc::xmppConnectionUp();
            Pc::xmppConnectionUp();
        },
        "models_facade.cpp.*Assertion .0. failed");
    std::vector<std::string> logs;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, "modelCrashLog_", 14) == 0)
                logs.push_back(entry->d_name);
        closedir(dir);
    }
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(std::string("modelCrashLog_YYYYmmdd_HHMMSS.txt").size(), logs[0].size()) << logs[0];
    struct stat info;
    ASSERT_EQ(0, stat((std::string(folder) + "/" + logs[0]).c_str(), &info));
    EXPECT_EQ(0600u, unsigned(info.st_mode & 0777));
    EXPECT_GT(info.st_size, 0);
    unsetenv("XDG_CACHE_HOME");
    unsetenv("ZV_TEST_CRASH_CACHES");
}

} // namespace

namespace {

TEST_F(BridgeFramework, ARosterPresenceChangeReachesTheContactsSignal)
{
    auto* roster = (ClientCore::Xmpp::RosterListEventHandler*)desktoptest::hub();
    modeltest::RosterEntry online("pat@example.com", ::Xmpp::PRESENCE_STATE_AVAILABLE,
                                  ::Xmpp::CLIENT_TYPE_PC);
    roster->contactAdded(&online);
    desktoptest::deliverPosted();
    auto* contact =
        static_cast<Pc::Contact*>(desktoptest::hub()->findContactByJid("pat@example.com"));
    ASSERT_NE(nullptr, contact);
    std::vector<std::string> seen;
    QObject::connect(contact, &Pc::Contact::signalPresenceChanged,
                     [&](PRESENCE_STATUS presence, ::Xmpp::CLIENT_TYPE type) {
                         seen.push_back(std::to_string(presence) + " " + std::to_string(type));
                     });
    modeltest::RosterEntry busy("pat@example.com", ::Xmpp::PRESENCE_STATE_DND,
                                ::Xmpp::CLIENT_TYPE_PC);
    roster->contactOnline(&busy);
    roster->contactOnline(&busy); // unchanged: no signal
    desktoptest::deliverPosted();
    EXPECT_EQ((std::vector<std::string>{std::to_string(PRESENCE_STATUS_BUSY) + " " +
                                        std::to_string(::Xmpp::CLIENT_TYPE_PC)}),
              seen);
    contact->disconnect();
    roster->contactRemoved(&busy);
    desktoptest::deliverPosted();
}

} // namespace
