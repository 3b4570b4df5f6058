// The bridges' event-to-signal rows, each from a core event the models make themselves (a
// session connecting, conference information, a roster presence, a chat message, a meetroom
// list entry) or queue on the model as the core does, and the signals a recorder sees, in order
// and with their arguments: the call's join mode cleared before its connected signal, the
// activate-failed line printed before its signal, the board's permission signal around the
// call's and the meetroom's info signals, a received message trimmed and then relayed by the
// handler, a send that fails signalling nothing.
#include "desktop_fixture.h"

#include "client_core/models/server_object_events.h"
#include "client_core/zv_control/meetroom_list.h"
#include "clients/pc/models/board_bridges.h"
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/contact_bridges.h"
#include "clients/pc/models/meetroom_bridges.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/roster_entry.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace Pc = PcClient::Models;
namespace Core = ClientCore::Models;

// One meetroom-list entry as the server's list reports it.
class ListEntry : public ClientCore::ZvControl::MeetroomListEntryInterface
{
public:
    bool getName(char* out, unsigned long size) const override
    {
        return size > 0 && (zv_string_copy(out, size, "Planning room"), true);
    }
    bool getPubsubServerAddress(char* out, unsigned long size) const override
    {
        return size > 0 && (zv_string_copy(out, size, "pubsub.localhost"), true);
    }
    bool getGuid(ZvGuid* guid) const override
    {
        std::memset(guid, 0, sizeof(*guid));
        guid->bytes[0] = 0x51;
        return true;
    }
    bool getBrandingId(ZvGuid*) const override { return false; }
    void getPermissions(ZvMeetroomMessages::MeetroomMemberPermissions* out) const override
    {
        std::memset(out, 0, sizeof(*out));
    }
    bool getMessageBoardEnabled() const override { return true; }
};

class BridgeSignals : public ::testing::Test
{
protected:
    void SetUp() override { desktoptest::initDesktop(); }
    void TearDown() override
    {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
        for (Pc::ModelBase* model : m_kept)
            model->release(this, __FILE__, __LINE__);
        desktoptest::deliverPosted();
    }
    template <typename Sender, typename Signal, typename Slot>
    void on(Sender* sender, Signal signal, Slot slot)
    {
        m_connections.push_back(QObject::connect(sender, signal, slot));
    }
    void add(const std::string& line) { m_lines.push_back(line); }
    std::vector<std::string> take()
    {
        std::vector<std::string> lines;
        lines.swap(m_lines);
        return lines;
    }
    // Runs under the events mutex, as the core's network handlers do, then lets the posted
    // model events through.
    void underLock(const std::function<void()>& work)
    {
        desktoptest::hub()->deletingObject();
        work();
        desktoptest::hub()->doneDeletingObject();
        desktoptest::deliverPosted();
    }
    Pc::Call* newCall()
    {
        Core::CallCreateParameters parameters;
        std::memset(&parameters, 0, sizeof(parameters));
        zv_string_copy(parameters.name, sizeof(parameters.name), "Signals");
        Pc::Call* call = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
        m_kept.push_back(call);
        return call;
    }
    Pc::Contact* person(const char* jid, const char* first)
    {
        ZvManagementClientMessages::DirectoryServiceRecord record = {};
        zv_string_copy(record.m_jid, sizeof(record.m_jid), jid);
        zv_string_copy(record.m_firstName, sizeof(record.m_firstName), first);
        Pc::Contact* contact = Pc::createContact({this, __FILE__, __LINE__}, &record);
        m_kept.push_back(contact);
        return contact;
    }

    std::vector<Pc::ModelBase*> m_kept;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<std::string> m_lines;
};

TEST_F(BridgeSignals, CallRowsJoinModeActivateFailureAndConferenceInfo)
{
    Pc::Call* call = newCall();
    EXPECT_EQ(Pc::PARTICIPATION_MODE_NONE, call->joinMode()) << "a call starts with no join mode";
    EXPECT_FALSE(call->joinWhenActive());

    // A connected session clears the join mode before its signal.
    call->setJoinWhenActive(Pc::PARTICIPATION_MODE_JOIN_ALTERNATE);
    EXPECT_TRUE(call->joinWhenActive());
    on(call, &Pc::Call::signalSessionConnected,
       [&] { add(std::string("connected, join ") + (call->joinWhenActive() ? "set" : "clear")); });
    call->sessionConnected();
    desktoptest::deliverPosted();
    EXPECT_EQ(std::vector<std::string>{"connected, join clear"}, take());
    EXPECT_EQ(Pc::PARTICIPATION_MODE_NONE, call->joinMode());

    // An activation that failed: its line is out before the signal.
    on(call, &Pc::Call::signalActivateFailed, [&] {
        fflush(stdout);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        add(printed.find("PC Client call model activate failed\n") != std::string::npos
                ? "activate failed after its line"
                : "activate failed before its line: " + printed);
    });
    ::testing::internal::CaptureStdout();
    underLock([&] {
        call->pushEvent(
            new Core::ServerObjectEventSimple(Core::SERVER_OBJECT_EVENT_ACTIVATE_FAILED), __FILE__,
            __LINE__);
    });
    EXPECT_EQ(std::vector<std::string>{"activate failed after its line"}, take());

    // Conference information: the board's permissions first, then the call's info.
    auto* board = static_cast<Pc::MessageBoard*>(call->getMessageBoard());
    ASSERT_NE(nullptr, board);
    on(board, &Pc::MessageBoard::signalPermissionsChanged, [&] { add("board permissions"); });
    on(call, &Pc::Call::signalInfoChanged, [&] { add("call info"); });
    ZvManagementClientMessages::ConferenceInfo info;
    std::memset(&info, 0, sizeof(info));
    call->infoReceived(&info);
    desktoptest::deliverPosted();
    EXPECT_EQ((std::vector<std::string>{"board permissions", "call info"}), take());

    // A participation row carries the JID and the four flags.
    QSignalSpy added(call, &Pc::Call::signalCallParticipationAdded);
    underLock([&] {
        ClientCore::Xmpp::ParticipationState p = {};
        p.jid = "dee@localhost/desk";
        p.mainAudio = true;
        p.presenting = true;
        call->pushEvent(new Core::ServerObjectEventCallParticipation(
                            Core::SERVER_OBJECT_EVENT_CALL_PARTICIPATION_ADDED, p),
                        __FILE__, __LINE__);
    });
    ASSERT_EQ(1, added.count());
    EXPECT_EQ(QString("dee@localhost/desk"), added.at(0).at(0).toString());
    EXPECT_EQ((QList<bool>{false, true, false, true}),
              (QList<bool>{added.at(0).at(1).toBool(), added.at(0).at(2).toBool(),
                           added.at(0).at(3).toBool(), added.at(0).at(4).toBool()}));
}

TEST_F(BridgeSignals, ContactRowsPresenceTrimmedMessageAndFailedSend)
{
    Pc::Contact* dee = person("dee@signals.example", "Dee");
    on(dee, &Pc::Contact::signalPresenceChanged,
       [&](Core::PRESENCE_STATUS status, ::Xmpp::CLIENT_TYPE type) {
           add("presence " + std::to_string(int(status)) + " " + std::to_string(int(type)));
       });
    const modeltest::RosterEntry busy("dee@signals.example", ::Xmpp::PRESENCE_STATE_DND,
                                      ::Xmpp::CLIENT_TYPE_PC);
    underLock([&] { dee->update(&busy); });
    EXPECT_EQ(std::vector<std::string>{"presence " +
                                       std::to_string(int(Core::PRESENCE_STATUS_BUSY)) + " " +
                                       std::to_string(int(::Xmpp::CLIENT_TYPE_PC))},
              take());

    // A message with blanks around it: signalled trimmed, then relayed by the handler.
    on(dee, &Pc::Contact::signalMessageReceived,
       [&](time_t time, ::Xmpp::CHAT_TYPE, QString body, QString subject,
           const Core::ConversationHandle*) {
           add("received " + std::to_string(time) + " [" + body.toStdString() + "] [" +
               subject.toStdString() + "]");
       });
    on(Pc::getEventHandler(), &Pc::ModelEventHandler::signalContactMessage,
       [&](Pc::Contact* from, time_t time, QString body) {
           add(std::string("handler ") + (from == dee ? "dee " : "other ") + std::to_string(time) +
               " [" + body.toStdString() + "]");
       });
    const char text[] = " \t hello  there \n ";
    underLock([&] {
        dee->messageReceived(::Xmpp::CHAT_TYPE_CHAT, strdup(text), std::strlen(text),
                             strdup(" subject "), 9, 1700000000);
    });
    EXPECT_EQ((std::vector<std::string>{"received 1700000000 [hello  there] [ subject ]",
                                        "handler dee 1700000000 [hello  there]"}),
              take());

    // A send the core refuses (no connection): false, and nothing is signalled.
    on(dee, &Pc::Contact::signalMessageSent,
       [&](time_t, ::Xmpp::CHAT_TYPE, QString body, QString, const Core::ConversationHandle*) {
           add("sent [" + body.toStdString() + "]");
       });
    EXPECT_FALSE(dee->sendMessage(nullptr, QStringLiteral("  hi  ")));
    EXPECT_TRUE(take().empty());

    // The unsent text is kept as typed.
    dee->saveTextEntered(QStringLiteral(" draft "));
    EXPECT_EQ(QStringLiteral(" draft "), dee->recoverTextEntered());
}

TEST_F(BridgeSignals, MeetroomInfoThenItsBoardsPermissions)
{
    Core::MeetRoom* core = desktoptest::hub()->createMeetRoom({this, __FILE__, __LINE__});
    auto* room = static_cast<Pc::Meetroom*>(core);
    m_kept.push_back(room);
    auto* board = static_cast<Pc::MessageBoard*>(room->getMessageBoard());
    ASSERT_NE(nullptr, board);
    on(room, &Pc::Meetroom::signalInfoChanged, [&] { add("meetroom info"); });
    on(board, &Pc::MessageBoard::signalPermissionsChanged, [&] { add("board permissions"); });
    const ListEntry entry;
    underLock([&] { room->update(&entry); });
    EXPECT_EQ((std::vector<std::string>{"meetroom info", "board permissions"}), take());
}

} // namespace
