// The endpoint, device, media, board, sidekit and schedule bridges: each core event, queued on
// the real core model as its network handlers queue it, becomes the bridge's signals (or none)
// on the UI thread and is taken off the queue; SIP endpoint codes, the resource list, the silent
// classes, local video source icons and titles, the source list's printed lines, message board
// messages with the handler's relays, the board's unsent text and permissions, file models that
// never take an event, whiteboard sidekits and recent and scheduled calls.
#include "desktop_fixture.h"

#include "clients/pc/models/board_bridges.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/resources/compiled_resources.h"

#include "client_core/models/file_sidekit.h"
#include "client_core/models/message_board.h"
#include "client_core/models/server_object_events.h"
#include "client_core/models/whiteboard.h"
#include "client_core/qt_ui/qt_ui.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ClientCore::Models;
namespace Pc = PcClient::Models;

// Models queue their events through a protected operation; the tests queue theirs the same way.
// The pointer to it is taken through an explicit instantiation, where access is not checked.
using PushOperation = void (Model::*)(ModelEventBase*, const char*, unsigned);
struct PushTag
{
    friend PushOperation pushOperation(PushTag);
};
template <PushOperation Operation> struct PushAccess
{
    friend PushOperation pushOperation(PushTag) { return Operation; }
};
template struct PushAccess<&Model::pushEventImpl>;
PushOperation pushOperation(PushTag);

// And take them off without the class's processEvent.
using PopOperation = ModelEventBase* (Model::*)(const char*, unsigned);
struct PopTag
{
    friend PopOperation popOperation(PopTag);
};
template <PopOperation Operation> struct PopAccess
{
    friend PopOperation popOperation(PopTag) { return Operation; }
};
template struct PopAccess<&Model::popEventBase>;
PopOperation popOperation(PopTag);

// No operation of the scheduled call queues its records yet: the tests queue them directly.
using ScheduledEvents = std::vector<ScheduledCallEvent*> ScheduledCall::*;
struct ScheduledTag
{
    friend ScheduledEvents scheduledEvents(ScheduledTag);
};
template <ScheduledEvents Member> struct ScheduledAccess
{
    friend ScheduledEvents scheduledEvents(ScheduledTag) { return Member; }
};
template struct ScheduledAccess<&ScheduledCall::m_events>;
ScheduledEvents scheduledEvents(ScheduledTag);

// Runs with the events mutex held, as the core's network handlers do.
void withEventsMutex(const std::function<void()>& body)
{
    desktoptest::hub()->deletingObject();
    body();
    desktoptest::hub()->doneDeletingObject();
}

// Drops the reference a core factory gave the test.
void releaseCore(Model* model, const void* referrer)
{
    withEventsMutex([&] { model->signalRelease(referrer, __FILE__, __LINE__); });
}

void push(Model* model, ModelEventBase* event)
{
    withEventsMutex([&] { (model->*pushOperation(PushTag()))(event, __FILE__, __LINE__); });
}

// What standard output received while a capture ran.
class StdoutCapture
{
public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture()
    {
        if (m_running)
            take();
    }
    std::string take()
    {
        std::fflush(stdout);
        m_running = false;
        return testing::internal::GetCapturedStdout();
    }
    void restart()
    {
        testing::internal::CaptureStdout();
        m_running = true;
    }

private:
    bool m_running = true;
};

class DeviceBoardBridges : public ::testing::Test
{
protected:
    void SetUp() override
    {
        desktoptest::initDesktop();
        PcClient::Resources::initCompiledResources();
        PcClient::Resources::initCompiledResourcesX2();
    }
    ReferenceDetails details() const { return ReferenceDetails{this, __FILE__, 1}; }
    template <typename T> T* made(T* model)
    {
        EXPECT_NE(nullptr, model);
        return model;
    }
    std::vector<std::string> m_seen;
};

TEST_F(DeviceBoardBridges, SipEndpointCodesGiveTheirSignalsOrPrintedLines)
{
    // The default bandwidth is applied as the endpoint is made.
    const uint32_t tx = Pc::txBandwidth, rx = Pc::rxBandwidth;
    Pc::txBandwidth = 768000;
    Pc::rxBandwidth = 1536000;
    Pc::SipEndpoint* room = made(Pc::createEndpoint(details(), "Room", "sip:codes@example.com", 1));
    Pc::txBandwidth = tx;
    Pc::rxBandwidth = rx;
    ASSERT_NE(nullptr, room);
    EXPECT_EQ(768000u, room->getMediaSessionParameters()->m_transmitBandwidth);
    EXPECT_EQ(1536000u, room->getMediaSessionParameters()->m_receiveBandwidth);

    QObject::connect(room, &Pc::SipEndpoint::signalMediaStreamsChanged,
                     [&] { m_seen.push_back("streams"); });
    QObject::connect(room, &Pc::SipEndpoint::signalInfoChanged, [&] { m_seen.push_back("info"); });
    QObject::connect(room, &Pc::SipEndpoint::signalStateChanged,
                     [&](SipEndpoint::RESOURCE_STATE now, SipEndpoint::RESOURCE_STATE was) {
                         m_seen.push_back("state " + std::to_string(now) + " " +
                                          std::to_string(was));
                     });
    QObject::connect(room, &Pc::SipEndpoint::signalCreationFailed,
                     [&] { m_seen.push_back("creationFailed"); });
    QObject::connect(room, &Pc::SipEndpoint::signalConnectionStatusChanged,
                     [&](bool up) { m_seen.push_back("connected " + std::to_string(up)); });

    ZvGuid some;
    std::memset(&some, 9, sizeof(some));
    struct Case
    {
        const char* title;
        std::function<ServerObjectEvent*()> make;
        std::vector<std::string> signals;
        std::string printed = std::string();
    };
    const std::vector<Case> cases = {
        {"0 streams",
         [] { return new ServerObjectEventMediaStreamsChanged(nullptr); },
         {"streams"}},
        {"1 info", [] { return new ServerObjectEventInfoChanged(); }, {"info"}},
        {"9 session connected",
         [] { return new ServerObjectEventSimple(SERVER_OBJECT_EVENT_SESSION_CONNECTED); },
         {}},
        // The core consumes session and media failures of an endpoint: no line.
        {"10 session failed",
         [] {
             return new ServerObjectEventCondition(SERVER_OBJECT_EVENT_SESSION_FAILED,
                                                   ::Xmpp::ERROR_CONDITION(0));
         },
         {}},
        {"11 media failed", [] { return new ServerObjectEventMediaFailed(true); }, {}},
        {"12 created with a GUID",
         [&] { return new ServerObjectEventResourceCreationStatus(&some); },
         {}},
        {"12 creation failed: null GUID",
         [] { return new ServerObjectEventResourceCreationStatus(nullptr); },
         {"creationFailed"}},
        {"5 state: created, nothing configured",
         // The core fills in both states: no longer creating, nothing configured.
         [] { return new ServerObjectEventStateChanged(); },
         {"state 0 1"}},
        {"13 connected",
         [] { return new ServerObjectEventResourceConnectionStatus(true); },
         {"connected 1"}},
        {"13 not connected",
         [] { return new ServerObjectEventResourceConnectionStatus(false); },
         {"connected 0"}},
        {"14 activate failed",
         [] {
             return new ServerObjectEventCondition(SERVER_OBJECT_EVENT_ACTIVATE_FAILED,
                                                   ::Xmpp::ERROR_CONDITION(0));
         },
         {},
         "Todo: SipEndpoint activate failed event\n"},
        {"22 unknown", [] { return new ServerObjectEventSimple(22); }, {}},
    };
    for (const Case& c : cases) {
        StdoutCapture out;
        withEventsMutex([&] { room->pushEvent(c.make(), __FILE__, __LINE__); });
        EXPECT_EQ(1u, room->getEventCount()) << c.title;
        desktoptest::deliverPosted();
        EXPECT_EQ(0u, room->getEventCount()) << c.title;
        EXPECT_EQ(c.signals, m_seen) << c.title;
        EXPECT_EQ(c.printed, out.take()) << c.title;
        m_seen.clear();
    }
    room->disconnect();
    room->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
}

TEST_F(DeviceBoardBridges, ResourceListSignalsAddAndRemoveWithTheEndpoint)
{
    Pc::SipEndpointList* list = Pc::getResourceList();
    ASSERT_NE(nullptr, list);
    Pc::SipEndpoint* room = made(Pc::createEndpoint(details(), "Room", "sip:list@example.com", 1));
    ASSERT_NE(nullptr, room);
    desktoptest::deliverPosted();
    QObject::connect(list, &Pc::SipEndpointList::signalResourceAdded,
                     [&](Pc::SipEndpoint* e) { m_seen.push_back(e == room ? "added" : "?"); });
    QObject::connect(list, &Pc::SipEndpointList::signalResourceRemoved,
                     [&](Pc::SipEndpoint* e) { m_seen.push_back(e == room ? "removed" : "?"); });
    const bool listed = list->contains(room);
    withEventsMutex([&] {
        if (listed)
            list->removeObject(room);
        list->addObject(room);
        list->removeObject(room);
    });
    desktoptest::deliverPosted();
    const std::vector<std::string> expected =
        listed ? std::vector<std::string>{"removed", "added", "removed"}
               : std::vector<std::string>{"added", "removed"};
    EXPECT_EQ(expected, m_seen);
    EXPECT_FALSE(list->contains(room));
    list->disconnect();
    room->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
}

TEST_F(DeviceBoardBridges, SilentBridgesTakeTheirEventsAndEmitNothing)
{
    Pc::SipEndpoint* owner =
        made(Pc::createEndpoint(details(), "Room", "sip:owner@example.com", 1));
    ASSERT_NE(nullptr, owner);
    Model* tavrin = nullptr;
    Model* tavrins = nullptr;
    Model* session = nullptr;
    Model* stream = nullptr;
    withEventsMutex([&] {
        Tavrin::CreateAttributes t = {nullptr};
        tavrin = createTavrin(desktoptest::hub(), details(), &t);
        tavrins = createTavrinList(desktoptest::hub(), details());
        PairingSession::CreateAttributes p = {nullptr};
        session = createPairingSession(desktoptest::hub(), details(), &p);
        ZvMediaMessagesV2::MediaStreamDetails descriptor;
        std::memset(&descriptor, 0, sizeof(descriptor));
        MediaStream::CreateAttributes m = {owner, nullptr, &descriptor};
        stream = createMediaStream(desktoptest::hub(), details(), &m);
    });
    ASSERT_TRUE(tavrin && tavrins && session && stream);
    struct Case
    {
        const char* title;
        Model* model;
        ModelEventBase* event;
    };
    const Case cases[] = {
        {"tavrin", tavrin, new TavrinEventLookupFailed(::Xmpp::ERROR_CONDITION(0))},
        {"tavrin list", tavrins, new TavrinListEvent(7, nullptr)},
        {"pairing session", session, new PairingSessionEventRemove("room@example.com")},
        {"media stream", stream, new MediaStreamEvent(0)},
    };
    for (const Case& c : cases) {
        // None of these classes declares a signal of its own.
        auto* object = dynamic_cast<QObject*>(c.model);
        ASSERT_NE(nullptr, object) << c.title;
        EXPECT_EQ(object->metaObject()->methodOffset(), object->metaObject()->methodCount())
            << c.title;
        push(c.model, c.event);
        EXPECT_EQ(1u, c.model->getEventCount()) << c.title;
        desktoptest::deliverPosted();
        EXPECT_EQ(0u, c.model->getEventCount()) << c.title;
    }
    for (Model* model : {stream, session, tavrins, tavrin})
        releaseCore(model, this);
    owner->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
}

bool sameIcon(const QIcon& icon, const char* resource)
{
    const QPixmap expected(QString::fromLatin1(resource));
    return !expected.isNull() && !icon.isNull() &&
           icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32) ==
               expected.toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(DeviceBoardBridges, LocalVideoSourceIconsFollowKindAndMonitorPlace)
{
    Pc::LocalVideoSource* window = nullptr;
    withEventsMutex([&] {
        LocalVideoSource::CreateAttributes a = {
            LocalVideoSource::KIND_WINDOW, "Editor", 0x3366cc, 0, {0, 0, 0, 0}};
        window = static_cast<Pc::LocalVideoSource*>(
            createLocalVideoSource(desktoptest::hub(), details(), &a));
    });
    ASSERT_NE(nullptr, window);
    // A window shows the icon it carries in the menu (this id names no window of an X server:
    // none) and nothing in the sidebar.
    EXPECT_TRUE(window->getDefaultIcon().isNull());
    EXPECT_TRUE(window->getSidebarIcon().pixmap(8, 8).isNull());

    // Monitors are placed by the list after they are made; each place has its icons.
    struct Case
    {
        const char* title;
        uint32_t position;
        const char* menu;
        const char* sidebar;
    };
    const Case cases[] = {
        {"only", 0, ":/devices-list-desktop.png", ":/devices-desktop-normal.png"},
        {"left", 1, ":/monitor-white-left.png", ":/monitor-left.png"},
        {"centre", 2, ":/monitor-white-center.png", ":/monitor-center.png"},
        {"right", 3, ":/monitor-white-right.png", ":/monitor-right.png"},
    };
    Pc::LocalVideoSourceList* list = Pc::getExtendedVideoSources();
    ASSERT_NE(nullptr, list);
    std::vector<Pc::LocalVideoSource*> monitors;
    for (unsigned i = 0; i < 3; ++i) {
        withEventsMutex([&] {
            LocalVideoSource::CreateAttributes a = {
                LocalVideoSource::KIND_MONITOR,
                nullptr,
                0,
                9100 + i,
                {int32_t(i) * 1000, int32_t(i) * 1000 + 999, 0, 767}};
            monitors.push_back(static_cast<Pc::LocalVideoSource*>(
                createLocalVideoSource(desktoptest::hub(), details(), &a)));
        });
        if (i == 0) {
            EXPECT_TRUE(sameIcon(monitors[0]->getDefaultIcon(), cases[0].menu));
            EXPECT_TRUE(sameIcon(monitors[0]->getSidebarIcon(), cases[0].sidebar));
        }
    }
    std::vector<std::string> titles;
    for (Pc::LocalVideoSource* monitor : monitors)
        QObject::connect(monitor, &Pc::LocalVideoSource::signalTitleChanged, [&titles, monitor] {
            char title[64];
            monitor->getTitle(title, sizeof(title));
            titles.push_back(title);
        });
    // The list may hold monitors of this machine already: only ours are checked.
    withEventsMutex([&] {
        for (Pc::LocalVideoSource* monitor : monitors)
            list->addSource(monitor, false);
    });
    desktoptest::deliverPosted();
    for (Pc::LocalVideoSource* monitor : monitors) {
        const Case& c = cases[monitor->getMonitorPosition()];
        EXPECT_TRUE(sameIcon(monitor->getDefaultIcon(), c.menu)) << c.title;
        EXPECT_TRUE(sameIcon(monitor->getSidebarIcon(), c.sidebar)) << c.title;
    }
    EXPECT_FALSE(titles.empty());
    // The list took over the creation references: removing lets the monitors go.
    for (Pc::LocalVideoSource* monitor : monitors)
        monitor->disconnect();
    withEventsMutex([&] {
        for (Pc::LocalVideoSource* monitor : monitors)
            list->removeSource(monitor);
    });
    desktoptest::deliverPosted();
    releaseCore(window, this);
    desktoptest::deliverPosted();
}

TEST_F(DeviceBoardBridges, RenamingASourceGivesOneTitleSignalAfterDelivery)
{
    Pc::LocalVideoSource* window = nullptr;
    withEventsMutex([&] {
        LocalVideoSource::CreateAttributes a = {
            LocalVideoSource::KIND_WINDOW, "Draft", 77, 0, {0, 0, 0, 0}};
        window = static_cast<Pc::LocalVideoSource*>(
            createLocalVideoSource(desktoptest::hub(), details(), &a));
    });
    ASSERT_NE(nullptr, window);
    int titleSignals = 0;
    QObject::connect(window, &Pc::LocalVideoSource::signalTitleChanged, [&] { ++titleSignals; });
    window->rename("Final");
    EXPECT_EQ(0, titleSignals);
    EXPECT_EQ(0u, window->getEventCount()); // not through the model queue
    desktoptest::deliverPosted();
    EXPECT_EQ(1, titleSignals);

    // The list prints its line before the signal: a slot sees it already written.
    Pc::LocalVideoSourceList* list = Pc::getExtendedVideoSources();
    StdoutCapture out;
    std::string printedBeforeSignal;
    QObject::connect(list, &Pc::LocalVideoSourceList::signalSourceAdded,
                     [&](Pc::LocalVideoSource* s) {
                         printedBeforeSignal = out.take();
                         out.restart();
                         m_seen.push_back(s == window ? "added" : "?");
                     });
    QObject::connect(
        list, &Pc::LocalVideoSourceList::signalSourceRemoved,
        [&](Pc::LocalVideoSource* s) { m_seen.push_back(s == window ? "removed" : "?"); });
    withEventsMutex([&] { list->addSource(window, false); });
    desktoptest::deliverPosted();
    EXPECT_EQ("Local video source list add event\n", printedBeforeSignal);
    window->disconnect();
    // The list took over the creation reference: removing lets the source go.
    withEventsMutex([&] { list->removeSource(window); });
    desktoptest::deliverPosted();
    EXPECT_EQ("Local video source list remove event\n", out.take());
    EXPECT_EQ((std::vector<std::string>{"added", "removed"}), m_seen);
    list->disconnect();
}

// A board's signals and the handler's relays, as text, in order.
void watchBoard(Pc::MessageBoard* board, Pc::Contact* known, std::vector<std::string>* seen)
{
    auto who = [known](Pc::Contact* c) { return c == known ? std::string("contact") : "null"; };
    auto text = [](const QString& s) { return "[" + s.toStdString() + "]"; };
    using CallFromContact = void (Pc::MessageBoard::*)(int64_t, bool, Pc::Contact*, QString);
    using CallFromName = void (Pc::MessageBoard::*)(int64_t, bool, QString, QString);
    using RoomFromContact =
        void (Pc::MessageBoard::*)(const ZvGuid*, uint64_t, int64_t, bool, Pc::Contact*, QString);
    using RoomFromName =
        void (Pc::MessageBoard::*)(const ZvGuid*, uint64_t, int64_t, bool, QString, QString);
    QObject::connect(board, static_cast<CallFromContact>(&Pc::MessageBoard::signalMessage),
                     [=](int64_t t, bool s, Pc::Contact* c, QString m) {
                         seen->push_back("call " + std::to_string(t) + " " + std::to_string(s) +
                                         " " + who(c) + " " + text(m));
                     });
    QObject::connect(board, static_cast<CallFromName>(&Pc::MessageBoard::signalMessage),
                     [=](int64_t t, bool s, QString n, QString m) {
                         seen->push_back("call " + std::to_string(t) + " " + std::to_string(s) +
                                         " " + text(n) + " " + text(m));
                     });
    QObject::connect(
        board, static_cast<RoomFromContact>(&Pc::MessageBoard::signalMessage),
        [=](const ZvGuid* g, uint64_t i, int64_t t, bool s, Pc::Contact* c, QString m) {
            seen->push_back("room " + std::to_string(g->bytes[0]) + " " + std::to_string(i) + " " +
                            std::to_string(t) + " " + who(c) + " " + text(m));
        });
    QObject::connect(board, static_cast<RoomFromName>(&Pc::MessageBoard::signalMessage),
                     [=](const ZvGuid* g, uint64_t i, int64_t t, bool s, QString n, QString m) {
                         seen->push_back("room " + std::to_string(g->bytes[0]) + " " +
                                         std::to_string(i) + " " + std::to_string(t) + " " +
                                         text(n) + " " + text(m));
                     });
    QObject::connect(board, &Pc::MessageBoard::signalMessageDeleted, [=](const ZvGuid* g) {
        seen->push_back("deleted " + std::to_string(g->bytes[0]));
    });
    QObject::connect(board, &Pc::MessageBoard::signalMessageRangeDeleted,
                     [=](uint64_t a, uint64_t b, int64_t t, Pc::Contact* c) {
                         seen->push_back("range " + std::to_string(a) + "-" + std::to_string(b) +
                                         " " + std::to_string(t) + " " + who(c));
                     });
    QObject::connect(board, &Pc::MessageBoard::signalLastReadChanged,
                     [=](int64_t t) { seen->push_back("lastRead " + std::to_string(t)); });
    QObject::connect(board, &Pc::MessageBoard::signalOldMessageRequestComplete,
                     [=] { seen->push_back("oldComplete"); });
    QObject::connect(board, &Pc::MessageBoard::signalPermissionsChanged,
                     [=] { seen->push_back("permissions"); });
    Pc::ModelEventHandler* h = Pc::getEventHandler();
    using HandlerFromContact =
        void (Pc::ModelEventHandler::*)(Pc::MessageBoard*, int64_t, bool, Pc::Contact*, QString);
    using HandlerFromName =
        void (Pc::ModelEventHandler::*)(Pc::MessageBoard*, int64_t, bool, QString, QString);
    auto relay = [=](const char* kind) {
        return [=](Pc::MessageBoard* b, int64_t t, bool s, auto from, QString m) {
            std::string sender;
            if constexpr (std::is_same<decltype(from), QString>::value)
                sender = text(from);
            else
                sender = who(from);
            seen->push_back(std::string("handler ") + kind + " " + (b == board ? "board" : "?") +
                            " " + std::to_string(t) + " " + std::to_string(s) + " " + sender + " " +
                            text(m));
        };
    };
    QObject::connect(h, static_cast<HandlerFromContact>(&Pc::ModelEventHandler::signalCallMessage),
                     board, relay("call"));
    QObject::connect(h, static_cast<HandlerFromName>(&Pc::ModelEventHandler::signalCallMessage),
                     board, relay("call"));
    QObject::connect(h,
                     static_cast<HandlerFromContact>(&Pc::ModelEventHandler::signalMeetroomMessage),
                     board, relay("room"));
    QObject::connect(h, static_cast<HandlerFromName>(&Pc::ModelEventHandler::signalMeetroomMessage),
                     board, relay("room"));
}

TEST_F(DeviceBoardBridges, MessageBoardEventsGiveTrimmedMessagesAndTheHandlersRelays)
{
    Pc::Contact* known = Pc::createContact(details());
    ASSERT_NE(nullptr, known);
    Pc::MessageBoard* board = nullptr;
    withEventsMutex([&] {
        MessageBoard::CreateAttributes a = {nullptr, nullptr};
        board =
            static_cast<Pc::MessageBoard*>(createMessageBoard(desktoptest::hub(), details(), &a));
    });
    ASSERT_NE(nullptr, board);
    std::vector<std::string> seen;
    watchBoard(board, known, &seen);
    UserModels* hub = desktoptest::hub();
    ZvGuid guid;
    std::memset(&guid, 0x2a, sizeof(guid));
    ZvGuid other;
    std::memset(&other, 0x2b, sizeof(other));
    struct Case
    {
        const char* title;
        std::function<MessageBoardEvent*()> make; // events mutex held
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"call message from a contact, blanks around",
         [&] {
             return MessageBoardEvent::createNewCallMessageEvent(
                 hub, new MessageBoardMessage(known, "m1", 1, 1700000001, true, "  hello \t\n"));
         },
         {"call 1700000001 1 contact [hello]", "handler call board 1700000001 1 contact [hello]"}},
        {"call message from a name",
         [&] {
             return MessageBoardEvent::createNewCallMessageEvent(
                 hub, new MessageBoardMessage("Dee Guest", "m2", 2, 1700000002, false, "hi"));
         },
         {"call 1700000002 0 [Dee Guest] [hi]",
          "handler call board 1700000002 0 [Dee Guest] [hi]"}},
        {"meetroom message from a non-contact",
         [&] {
             return MessageBoardEvent::createNewMeetroomMessageEvent(
                 hub, new MessageBoardMessage(std::string("Émile"), guid, 7, 1700000003, false,
                                              " salut "));
         },
         {"room 42 7 1700000003 [Émile] [salut]",
          "handler room board 1700000003 0 [Émile] [salut]"}},
        {"meetroom message from a contact",
         [&] {
             return MessageBoardEvent::createNewMeetroomMessageEvent(
                 hub, new MessageBoardMessage(known, other, 8, 1700000004, true, "ok"));
         },
         {"room 43 8 1700000004 contact [ok]", "handler room board 1700000004 1 contact [ok]"}},
        {"message removed",
         [&] { return MessageBoardEvent::createMessageRemovedEvent(&guid); },
         {"deleted 42"}},
        {"range deleted",
         [&] {
             return MessageBoardEvent::createMessageRangeDeletedEvent(
                 hub, new MessageBoardMessage(known, 9, 1700000005), 3, 6);
         },
         {"range 3-6 1700000005 contact"}},
        {"last read",
         [] { return MessageBoardEvent::createLastReadChangedEvent(1700000006); },
         {"lastRead 1700000006"}},
        {"old messages complete",
         [] { return MessageBoardEvent::createOldMessageRequestComplete(); },
         {"oldComplete"}},
    };
    for (const Case& c : cases) {
        MessageBoardEvent* event = nullptr;
        withEventsMutex([&] { event = c.make(); });
        push(board, event);
        desktoptest::deliverPosted();
        EXPECT_EQ(0u, board->getEventCount()) << c.title;
        EXPECT_EQ(c.expected, seen) << c.title;
        seen.clear();
    }

    // Permissions are signalled at once, without a posted event.
    board->sendPermissionsChangedEvent();
    EXPECT_EQ(std::vector<std::string>{"permissions"}, seen);
    seen.clear();
    // The unsent text stays until replaced.
    EXPECT_TRUE(board->recoverTextEntered().isNull());
    board->saveTextEntered(QStringLiteral("half a thought"));
    EXPECT_EQ(QStringLiteral("half a thought"), board->recoverTextEntered());
    board->saveTextEntered(QString());
    EXPECT_TRUE(board->recoverTextEntered().isNull());

    board->disconnect();
    Pc::getEventHandler()->disconnect(board);
    releaseCore(board, this);
    known->release(this, __FILE__, __LINE__);
    desktoptest::deliverPosted();
}

TEST_F(DeviceBoardBridges, SidekitFileRecentAndScheduledBridges)
{
    UserModels* hub = desktoptest::hub();
    Pc::WhiteboardSidekit* sidekit = nullptr;
    Model* file = nullptr;
    Model* files = nullptr;
    Pc::RecentCall* recent = nullptr;
    withEventsMutex([&] {
        Sidekit::CreateAttributes s = {nullptr};
        sidekit = static_cast<Pc::WhiteboardSidekit*>(createWhiteboardSidekit(hub, details(), &s));
        File::CreateAttributes f = {"notes.txt", "text/plain", 12};
        file = createFile(hub, details(), &f);
        files = createFileSidekit(hub, details(), &s);
        ZvManagementClientMessages::RecentInvitationListEntry entry;
        std::memset(&entry, 0, sizeof(entry));
        RecentCall::CreateAttributes r = {"recent-1", &entry};
        recent = static_cast<Pc::RecentCall*>(createRecentCall(hub, details(), &r));
    });
    ASSERT_TRUE(sidekit && file && files && recent);

    // File models never take an event off their queue: a posted model event leaves it there.
    for (Model* model : {file, files}) {
        push(model, new TypedModelEvent(0));
        desktoptest::deliverPosted();
        EXPECT_EQ(1u, model->getEventCount());
        withEventsMutex([&] { delete (model->*popOperation(PopTag()))(__FILE__, __LINE__); });
    }

    Pc::Whiteboard* board = static_cast<Pc::Whiteboard*>(sidekit->createWhiteboard(details()));
    ASSERT_NE(nullptr, board);
    QObject::connect(sidekit, &Pc::WhiteboardSidekit::signalWhiteboardAdded,
                     [&](Pc::Whiteboard* w) { m_seen.push_back(w == board ? "added" : "?"); });
    QObject::connect(sidekit, &Pc::WhiteboardSidekit::signalWhiteboardRemoved,
                     [&](Pc::Whiteboard* w) { m_seen.push_back(w == board ? "removed" : "?"); });
    QObject::connect(recent, &Pc::RecentCall::signalInfoChanged,
                     [&] { m_seen.push_back("recent info"); });
    withEventsMutex([&] {
        sidekit->pushSidekitEvent(WhiteboardSidekitEvent::createAddEvent(board));
        sidekit->pushSidekitEvent(WhiteboardSidekitEvent::createRemoveEvent(board));
        recent->infoChanged();
    });
    push(recent, new RecentCallEvent(1)); // no other kind is signalled
    desktoptest::deliverPosted();
    EXPECT_EQ((std::vector<std::string>{"added", "removed", "recent info"}), m_seen);
    EXPECT_EQ(0u, sidekit->getEventCount());
    EXPECT_EQ(0u, recent->getEventCount());

    // A scheduled call signals its information changes only.
    Pc::ScheduledCall* scheduled = nullptr;
    withEventsMutex([&] {
        ScheduledCall::CreateAttributes attributes = {nullptr};
        scheduled =
            static_cast<Pc::ScheduledCall*>(createScheduledCall(hub, details(), &attributes));
    });
    ASSERT_NE(nullptr, scheduled);
    QObject::connect(scheduled, &Pc::ScheduledCall::signalInfoChanged,
                     [&] { m_seen.push_back("scheduled info"); });
    QObject::connect(scheduled, &Pc::ScheduledCall::signalParticipantAdded,
                     [&](Pc::Contact*) { m_seen.push_back("scheduled participant"); });
    m_seen.clear();
    withEventsMutex([&] {
        auto& queue = scheduled->*scheduledEvents(ScheduledTag());
        queue.push_back(ScheduledCallEvent::createParticipantAddedEvent(nullptr));
        queue.push_back(ScheduledCallEvent::createInfoChangedEvent());
        scheduled->event();
        scheduled->event();
    });
    desktoptest::deliverPosted();
    EXPECT_EQ(std::vector<std::string>{"scheduled info"}, m_seen);
    EXPECT_TRUE((scheduled->*scheduledEvents(ScheduledTag())).empty());
    scheduled->disconnect();
    releaseCore(scheduled, this);

    sidekit->disconnect();
    recent->disconnect();
    for (Model* model : {static_cast<Model*>(board), static_cast<Model*>(sidekit),
                         static_cast<Model*>(recent), file, files})
        releaseCore(model, this);
    desktoptest::deliverPosted();
}

} // namespace
