// test-labels: network
// The call's participants page against prosody and the test conferencing server with the
// desktop's real models: conferences of the user's conference list, their participant nodes,
// directory pages, disconnect reasons and custom invitation templates drive the participant
// list and its dialling lines, the add-participants panel and the invitation panel.
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/participant_list.h"
#include "clients/pc/ui/call_setup/invitation.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/widgets/contact_search.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "login_test_support.h"
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "sign_in_support.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/conference_request_handlers.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/participation_handlers.h"
#include "tools/test_server/test_conferencing_server.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
using namespace ZvTestServer;
namespace Pc = PcClient::Models;
using ZvManagementClientMessages::ConferenceInfo;
using ZvManagementClientMessages::ConferenceParticipantListEntry;
using ZvManagementClientMessages::DirectoryServiceRecord;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";

// The custom invitation template the server answers with ("" answers an empty text).
std::mutex g_templateMutex;
std::string g_template;
bool g_inviteRefused = false; // answered with resource-constraint: asked again later

void setTemplate(const std::string& text, bool refused = false)
{
    std::lock_guard<std::mutex> lock(g_templateMutex);
    g_template = text;
    g_inviteRefused = refused;
}

std::string inviteAnswer()
{
    ZvManagementClientMessages::ConferenceInviteResponse response = {};
    zv_string_copy(response.m_language, sizeof(response.m_language), "en");
    {
        std::lock_guard<std::mutex> lock(g_templateMutex);
        response.m_text = g_template;
    }
    response.m_lifetime = 3600;
    std::vector<char> space(1 << 14);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    ZvManagementClientMessages::writeConferenceInviteResponse(&buffer, &response);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

ZvGuid guidOf(unsigned char first, unsigned char last)
{
    ZvGuid guid = {};
    guid.bytes[0] = first;
    guid.bytes[15] = last;
    return guid;
}

ConferenceParticipantListEntry person(unsigned char tag, const char* name, const char* jid,
                                      ZvManagementClientMessages::PARTICIPANT_STATE state)
{
    ConferenceParticipantListEntry entry;
    entry.m_activeGuid = guidOf(tag, 0x5B);
    zv_string_copy(entry.m_name, sizeof(entry.m_name), name);
    zv_string_copy(entry.m_jid, sizeof(entry.m_jid), jid);
    entry.m_state = state;
    return entry;
}

DirectoryServiceRecord record(const char* key, const char* display, const char* jid,
                              const char* phone = "")
{
    DirectoryServiceRecord r = {};
    zv_string_copy(r.m_key, sizeof(r.m_key), key);
    zv_string_copy(r.m_displayName, sizeof(r.m_displayName), display);
    zv_string_copy(r.m_jid, sizeof(r.m_jid), jid);
    zv_string_copy(r.m_phone, sizeof(r.m_phone), phone);
    return r;
}

ConferenceInfo info(const char* numericId, const char* uri, const char* dialIn,
                    const char* linkport, const char* hyperlink, const char* passcode)
{
    ConferenceInfo i;
    i.clear();
    zv_string_copy(i.m_numericId, sizeof(i.m_numericId), numericId);
    zv_string_copy(i.m_uri, sizeof(i.m_uri), uri);
    zv_string_copy(i.m_dialIn, sizeof(i.m_dialIn), dialIn);
    zv_string_copy(i.m_linkportUrl, sizeof(i.m_linkportUrl), linkport);
    zv_string_copy(i.m_hyperlink, sizeof(i.m_hyperlink), hyperlink);
    zv_string_copy(i.m_passcode, sizeof(i.m_passcode), passcode);
    return i;
}

// The default brand's English texts, as the program shows them.
class English
{
public:
    English()
    {
        m_loaded = m_translator.load(QString::fromStdString(
            uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm"));
        QCoreApplication::installTranslator(&m_translator);
    }
    ~English() { QCoreApplication::removeTranslator(&m_translator); }
    bool loaded() const { return m_loaded; }

private:
    QTranslator m_translator;
    bool m_loaded;
};

// Every case of the composed invitation: the link block, the call-in block and the passcode.
TEST(InvitationText, DefaultInvitationFromTheConferenceInformation)
{
    uitest::initApplication();
    English english;
    ASSERT_TRUE(english.loaded());
    const std::string intro = "You are invited to a video call.\n\n";
    const struct
    {
        ConferenceInfo info;
        std::string expected;
    } cases[] = {
        {info("", "", "", "", "", ""), intro},
        {info("42", "", "", "https://gate/x", "https://link/ä", ""),
         intro + "Join from your browser: https://link/ä\n\n"},
        {info("42", "", "", "https://gate/x", "", ""),
         intro + "Join from your browser: https://gate/x\nCall ID: 42\n\n"},
        {info("", "room@x", "", "https://gate/x", "", ""),
         intro + "From a video system: room@x\n\n"},
        {info("42", "room@x", "+1 555", "", "https://l", "9911"),
         intro + "Join from your browser: https://l\n\nOr call in:\nFrom a video system: room@x\n"
                 "By phone: +1 555, then enter 42\n\nPasscode: 9911\n"},
        {info("", "", "+1 555", "", "", ""), intro + "By phone: +1 555\n\n"},
        {info("", "", "", "", "", "%1 \xe9"), intro + "Passcode: %1 \xc3\xa9\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, InvitationPanel::defaultInvitationText(c.info).toStdString())
            << c.info.m_numericId << "|" << c.info.m_uri << "|" << c.info.m_hyperlink;
}

class ParticipantsPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        logintest::initProcess();
        LookupResponseHandler::init();
        s_service = new ConferenceService();
        s_server = new TestConferencingServer();
        s_store = new ContactMeetroomStore(s_server, PUBSUB);
        s_server->addServer(MANAGEMENT, behaviour());
        s_server->setTls(true);
        if (!s_server->start({"user", "other"})) {
            s_error = s_server->error();
            return;
        }
        s_publisher = new ConferencePublisher(*s_server, MANAGEMENT);
        s_participations = new ParticipationService(*s_server, *s_publisher, "user", MANAGEMENT);
    }
    static ServerBehaviour behaviour()
    {
        ServerBehaviour b = ServerBehaviour::management();
        b.m_preHello = Reply::answer();
        zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, PUBSUB);
        s_service->install(b);
        if (s_participations)
            s_participations->install(b);
        s_store->install(&b);
        b.m_handlers["conferenceInvite"] = [](RequestContext& context) {
            bool refused;
            {
                std::lock_guard<std::mutex> lock(g_templateMutex);
                refused = g_inviteRefused;
            }
            if (refused)
                context.fail(Xmpp::ERROR_CONDITION_RESOURCE_CONSTRAINT);
            else
                context.answer(inviteAnswer());
        };
        return b;
    }
    static void TearDownTestSuite()
    {
        if (s_signedIn) {
            PcClient::Xmpp::disconnect();
            uitest::runUntil([] { return !PcClient::Xmpp::isConnecting(); },
                             std::chrono::milliseconds(2000));
        }
        delete s_participations;
        s_participations = nullptr;
        delete s_publisher;
        s_publisher = nullptr;
        delete s_store;
        s_store = nullptr;
        delete s_server;
        s_server = nullptr;
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        ASSERT_TRUE(m_english.loaded());
        if (!s_signedIn) {
            ASSERT_TRUE(uitest::signIn(s_server->port()));
            s_signedIn = true;
        }
        setTemplate("");
        s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b = behaviour(); });
    }
    void TearDown() override
    {
        if (m_call) {
            s_publisher->publishConferenceList("user", {}, MANAGEMENT);
            m_call->release(this, __FILE__, __LINE__);
            m_call = nullptr;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A conference of the user's conference list with the information, and its call.
    Pc::Call* startConference(unsigned char tag, const ConferenceInfo& conference,
                              const ZvGuid& meetroom = ZvGuid())
    {
        m_instance = guidOf(tag, 0x11);
        const ZvGuid configured = guidOf(tag, 0x22);
        if (!s_publisher->createConferenceNodes(m_instance) ||
            !s_publisher->createConferenceNodes(configured, true) ||
            !s_publisher->publishInfo(configured, true, conference, MANAGEMENT))
            return nullptr;
        ZvManagementClientMessages::ConferenceListEntry entry = {};
        zv_string_copy(entry.m_name, sizeof(entry.m_name), "Weekly");
        entry.m_configuredGuid = configured;
        entry.m_instanceGuid = m_instance;
        entry.m_type = ZvManagementClientMessages::CONFERENCE_TYPE_MEETME;
        entry.m_meetroomGuid = meetroom;
        zv_string_copy(entry.m_pubsub, sizeof(entry.m_pubsub), PUBSUB);
        // The service runs the conference, so invitations into it are answered.
        s_service->runConference("Weekly", "user", m_instance);
        if (!s_publisher->publishConferenceList("user", {entry}, MANAGEMENT))
            return nullptr;
        uitest::runUntil([&] { return (m_call = uitest::findCall(m_instance)) != nullptr; },
                         std::chrono::milliseconds(10000));
        if (!m_call)
            return nullptr;
        m_call->reference(this, __FILE__, __LINE__);
        // The call follows the info node from its creation on: published again until it has it.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!s_publisher->publishInfo(configured, true, conference, MANAGEMENT))
                return nullptr;
            if (uitest::runUntil(
                    [&] {
                        ConferenceInfo now;
                        m_call->getConferenceInfo(&now);
                        return strcmp(now.m_uri, conference.m_uri) == 0 &&
                               strcmp(now.m_hyperlink, conference.m_hyperlink) == 0 &&
                               strcmp(now.m_numericId, conference.m_numericId) == 0;
                    },
                    std::chrono::milliseconds(1000)))
                break;
        }
        return m_call;
    }
    Pc::ParticipantList* participants() const
    {
        return static_cast<Pc::ParticipantList*>(m_call->getParticipantList());
    }
    bool publish(const ConferenceParticipantListEntry& entry)
    {
        return s_publisher->publishParticipant(m_instance, entry);
    }
    bool retract(unsigned char tag)
    {
        return s_publisher->retractParticipant(m_instance, guidOf(tag, 0x5B));
    }
    // The user's participation in the conference with its rights, on the device list.
    bool grant(bool modify, bool blockAudio, bool blockVideo)
    {
        ZvControlMessages::ResourceListEntry entry;
        std::memset(&entry, 0, sizeof(entry));
        entry.m_type = ZvControlMessages::RESOURCE_TYPE_CONFERENCE_PARTICIPATION;
        entry.m_guid = guidOf(0xE0, m_instance.bytes[0]);
        ZvControlMessages::ConferenceParticipationParameters& p =
            entry.m_parameters.m_conferenceParticipation;
        p.m_conferenceGuid = m_instance;
        zv_string_copy(p.m_pubSubServer, sizeof(p.m_pubSubServer), PUBSUB);
        p.m_canAddRemoveParticipants = modify;
        p.m_canAudioMuteOthers = blockAudio;
        p.m_canVideoMuteOthers = blockVideo;
        s_participations->putResource(entry);
        return s_participations->publish() && uitest::runUntil([&] {
                   return m_call->canModifyParticipants() == modify &&
                          m_call->canBlockOthersAudio() == blockAudio &&
                          m_call->canBlockOthersVideo() == blockVideo;
               });
    }
    static void type(AddParticipantList* panel, const QString& text)
    {
        panel->searchBox()->findChild<QLineEdit*>()->setText(text);
    }
    static std::vector<std::string> resultNames(const AddParticipantList& panel)
    {
        std::vector<std::string> all;
        for (ParticipantListSearchResult* row : panel.results())
            all.push_back(row->record().m_displayName);
        return all;
    }

    static ConferenceService* s_service;
    static TestConferencingServer* s_server;
    static ConferencePublisher* s_publisher;
    static ParticipationService* s_participations;
    static ContactMeetroomStore* s_store;
    static std::string s_error;
    static bool s_signedIn;
    English m_english;
    Pc::Call* m_call = nullptr;
    ZvGuid m_instance = {};
};

ConferenceService* ParticipantsPage::s_service = nullptr;
TestConferencingServer* ParticipantsPage::s_server = nullptr;
ConferencePublisher* ParticipantsPage::s_publisher = nullptr;
ParticipationService* ParticipantsPage::s_participations = nullptr;
ContactMeetroomStore* ParticipantsPage::s_store = nullptr;
std::string ParticipantsPage::s_error;
bool ParticipantsPage::s_signedIn = false;

std::vector<std::string> names(const ParticipantList& list)
{
    // Top to bottom, as the layout shows them.
    std::vector<std::string> all;
    for (int i = 0; i < list.inCallLayout()->count(); ++i)
        if (auto* item =
                qobject_cast<ParticipantListItem*>(list.inCallLayout()->itemAt(i)->widget()))
            all.push_back(item->nameLabel()->text().toStdString());
    return all;
}

TEST_F(ParticipantsPage, InvitationPanelFillsTheServersTemplateAndCopiesAndMails)
{
    setTemplate("Join %uri%\n#if passcode\nCode %passcode%\n#endif\n");
    const ConferenceInfo conference = info("77", "weekly@x", "", "", "https://x/weekly", "55");
    ASSERT_NE(nullptr, startConference(0x31, conference));
    InvitationPanel panel(m_call, nullptr);
    int enabled = 0;
    QObject::connect(&panel, &InvitationPanel::enableButton, [&] { ++enabled; });
    std::vector<std::pair<QString, QString>> notices;
    QObject::connect(&panel, &InvitationPanel::inviteCopiedNotification,
                     [&](QString title, QString text) { notices.emplace_back(title, text); });
    ASSERT_TRUE(uitest::runUntil([&] { return panel.inviteButtonCanBeEnabled(); }));
    EXPECT_EQ(1, enabled);
    ASSERT_TRUE(uitest::runUntil([&] { return panel.weblink() == "https://x/weekly"; }));
    EXPECT_EQ("Join weekly@x\nCode 55\n", panel.invitationText().toStdString());
    EXPECT_FALSE(panel.weblinkEntry()->isHidden());
    EXPECT_EQ("77", panel.conferenceName().toStdString());

    panel.copyEntry()->click();
    EXPECT_EQ(panel.invitationText(), QApplication::clipboard()->text());
    panel.weblinkEntry()->click();
    EXPECT_EQ("https://x/weekly", QApplication::clipboard()->text().toStdString());
    ASSERT_EQ(2u, notices.size());
    EXPECT_EQ("The invitation was copied to the clipboard.", notices[0].second.toStdString());
    EXPECT_EQ("The web link of 77 was copied to the clipboard.", notices[1].second.toStdString());

    // The system's mail handler: any object with a slot taking the URL.
    QTextBrowser mailer;
    std::vector<QUrl> mailed;
    QObject::connect(&mailer, &QTextBrowser::sourceChanged,
                     [&](const QUrl& url) { mailed.push_back(url); });
    QDesktopServices::setUrlHandler("mailto", &mailer, "setSource");
    panel.emailEntry()->click();
    QDesktopServices::unsetUrlHandler("mailto");
    ASSERT_EQ(1u, mailed.size());
    const QUrlQuery query(mailed[0]);
    EXPECT_EQ("mailto", mailed[0].scheme());
    EXPECT_EQ("Invitation to a video call", query.queryItemValue("subject", QUrl::FullyDecoded));
    EXPECT_EQ(panel.invitationText(), query.queryItemValue("body", QUrl::FullyDecoded));
}

TEST_F(ParticipantsPage, UnbalancedTemplateGivesTheDefaultInvitation)
{
    setTemplate("Join %uri%\n#endif\n");
    const ConferenceInfo conference = info("", "", "", "", "", "");
    ASSERT_NE(nullptr, startConference(0x32, conference));
    InvitationPanel panel(m_call, nullptr);
    ASSERT_TRUE(uitest::runUntil([&] { return panel.inviteButtonCanBeEnabled(); }));
    EXPECT_EQ("You are invited to a video call.\n\n", panel.invitationText().toStdString());
    EXPECT_TRUE(panel.weblinkEntry()->isHidden());
}

TEST_F(ParticipantsPage, InvitationPanelWaitsOnOneRetryTimerWhileTheServerIsBusy)
{
    setTemplate("Busy %uri%", true);
    ASSERT_NE(nullptr, startConference(0x33, info("", "busy@x", "", "", "", "")));
    InvitationPanel panel(m_call, nullptr);
    ASSERT_TRUE(uitest::runUntil([&] { return panel.retryTimer()->isActive(); }));
    EXPECT_LE(panel.retryTimer()->interval(), 1000);
    EXPECT_GT(panel.retryTimer()->interval(), 0);
    EXPECT_FALSE(panel.inviteButtonCanBeEnabled());
    // More changes while it waits restart the one timer.
    const QTimer* timer = panel.retryTimer();
    Q_EMIT m_call->signalInfoChanged();
    Q_EMIT m_call->signalInfoChanged();
    EXPECT_EQ(timer, panel.retryTimer());
    EXPECT_EQ(1, panel.findChildren<QTimer*>().size());
    setTemplate("Busy %uri%", false);
    ASSERT_TRUE(uitest::runUntil([&] { return panel.inviteButtonCanBeEnabled(); }));
    EXPECT_EQ("Busy busy@x", panel.invitationText().toStdString());
}

TEST(DisconnectReasons, EachReasonHasItsText)
{
    uitest::initApplication();
    English english;
    const struct
    {
        uint32_t reason;
        const char* text;
    } cases[] = {{3, "Busy"},      {4, "Rejected"},          {6, "No answer"},
                 {7, "Cancelled"}, {5, "Unable to connect"}, {0, "Unable to connect"}};
    for (const auto& c : cases) {
        ZvManagementClientMessages::DisconnectedCallInfoResponse r = {c.reason};
        EXPECT_EQ(c.text, disconnectReasonToString(&r).toStdString()) << c.reason;
    }
}

TEST_F(ParticipantsPage, ListFollowsParticipantsAndDiallingLines)
{
    ASSERT_NE(nullptr, startConference(0x41, info("", "", "", "", "", "")));
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        b.m_disconnectInfo = Reply::answer();
        b.m_disconnectInfoResponse.m_reason = 3;
    });
    ParticipantList list(participants(), m_call, nullptr);
    std::vector<int> counts;
    QObject::connect(&list, &ParticipantList::participantsNumberChanged,
                     [&](int n) { counts.push_back(n); });
    EXPECT_FALSE(list.inCallHeader()->isHidden());
    EXPECT_TRUE(list.invitedHeader()->isHidden());

    using ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED;
    using ZvManagementClientMessages::PARTICIPANT_STATE_INITIAL;
    using ZvManagementClientMessages::PARTICIPANT_STATE_RINGING;
    ASSERT_TRUE(publish(person(1, "Ann", "ann@localhost", PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(publish(person(2, "Bob <b>", "bob@localhost", PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(uitest::runUntil([&] { return list.getNumParticipants() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"Bob &lt;b&gt;", "Ann"}), names(list));
    EXPECT_EQ(2, counts.back());

    // Indicators: bad audio over muted over nothing.
    ParticipantListItem* ann = list.items().front();
    auto annWith = [](bool muted, bool bad) {
        ConferenceParticipantListEntry e =
            person(1, "Ann", "ann@localhost", PARTICIPANT_STATE_CONNECTED);
        e.m_audioMuted = muted;
        e.m_audioBad = bad;
        return e;
    };
    const struct
    {
        bool muted, bad;
        const char* icon;
    } indicators[] = {{true, true, ":/indicators-warning.png"},
                      {true, false, ":/indicators-mute.png"},
                      {false, false, ""}};
    for (const auto& c : indicators) {
        ASSERT_TRUE(publish(annWith(c.muted, c.bad)));
        EXPECT_TRUE(uitest::runUntil([&] { return ann->indicatorIcon() == c.icon; }))
            << c.icon << " shows " << ann->indicatorIcon().toStdString();
        EXPECT_EQ(std::string(c.icon).empty(), ann->indicatorLabel()->isHidden());
    }

    // A called participant: connecting or ringing, then rejected once ringing stops.
    ASSERT_TRUE(publish(person(3, "Cat", "cat@localhost", PARTICIPANT_STATE_RINGING)));
    ASSERT_TRUE(uitest::runUntil([&] { return list.diallingLines().size() == 1; }));
    DiallingLine* cat = list.diallingLines().front();
    EXPECT_FALSE(list.invitedHeader()->isHidden());
    EXPECT_EQ(2, counts.back()) << "dialling lines are not counted";
    EXPECT_TRUE(
        uitest::runUntil([&] { return cat->statusLabel()->text() == "Ringing\xe2\x80\xa6"; }));
    EXPECT_FALSE(cat->spinnerLabel()->isHidden());
    ASSERT_TRUE(publish(person(3, "Cat", "cat@localhost", PARTICIPANT_STATE_INITIAL)));
    EXPECT_TRUE(uitest::runUntil([&] { return cat->statusLabel()->text() == "Rejected"; }));

    // Withdrawn: failed, then the server's reason; a retry entry; gone when its timer fires.
    ASSERT_TRUE(retract(3));
    ASSERT_TRUE(uitest::runUntil([&] { return cat->statusLabel()->text() == "Busy"; }))
        << cat->statusLabel()->text().toStdString();
    EXPECT_TRUE(cat->spinnerLabel()->isHidden());
    EXPECT_EQ(60000, cat->failedLifeMs());
    ASSERT_EQ(1, cat->menu()->actions().size());
    QTimer* life = cat->findChild<QTimer*>();
    ASSERT_NE(nullptr, life);
    life->start(1);
    ASSERT_TRUE(uitest::runUntil([&] { return list.diallingLines().isEmpty(); }));
    EXPECT_TRUE(list.invitedHeader()->isHidden());

    // Leaving: back among the invited without status or spinner; gone once withdrawn.
    ASSERT_TRUE(publish(person(1, "Ann", "ann@localhost", PARTICIPANT_STATE_INITIAL)));
    ASSERT_TRUE(uitest::runUntil([&] { return list.diallingLines().size() == 1; }));
    EXPECT_EQ(1, list.getNumParticipants());
    EXPECT_EQ(1, counts.back());
    EXPECT_EQ("", list.diallingLines().front()->statusLabel()->text().toStdString());
    EXPECT_TRUE(list.diallingLines().front()->spinnerLabel()->isHidden());
    ASSERT_TRUE(retract(1));
    ASSERT_TRUE(uitest::runUntil([&] { return list.diallingLines().isEmpty(); }));

    // Joining without a dialling line still gives a row.
    ASSERT_TRUE(publish(person(4, "Dee", "dee@localhost", PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(uitest::runUntil([&] { return list.getNumParticipants() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"Dee", "Bob &lt;b&gt;"}), names(list));

    // A called participant cancelled from its menu goes at once and leaves the conference.
    const size_t removals = s_server->requests("removeConferenceParticipant").size();
    ASSERT_TRUE(publish(person(5, "Eve", "eve@localhost", PARTICIPANT_STATE_RINGING)));
    ASSERT_TRUE(uitest::runUntil([&] { return list.diallingLines().size() == 1; }));
    QMetaObject::invokeMethod(list.diallingLines().front(), "cancelPressed");
    EXPECT_TRUE(list.diallingLines().isEmpty());
    EXPECT_TRUE(list.invitedHeader()->isHidden());
    EXPECT_TRUE(uitest::runUntil(
        [&] { return s_server->requests("removeConferenceParticipant").size() > removals; }));

    // Retrying a failed line invites the participant again.
    const size_t invites = s_server->requests("addConferenceParticipant").size();
    ASSERT_TRUE(publish(person(6, "Fay", "fay@localhost", PARTICIPANT_STATE_RINGING)));
    ASSERT_TRUE(uitest::runUntil([&] { return list.diallingLines().size() == 1; }));
    DiallingLine* fay = list.diallingLines().front();
    ASSERT_TRUE(retract(6));
    ASSERT_TRUE(uitest::runUntil([&] { return fay->statusLabel()->text() == "Busy"; }));
    QMetaObject::invokeMethod(fay, "retryPressed");
    ASSERT_TRUE(uitest::runUntil(
        [&] { return s_server->requests("addConferenceParticipant").size() > invites; }));
    EXPECT_EQ("fay@localhost",
              s_server->requests("addConferenceParticipant").back().m_payload.attribute("uri"));
}

TEST_F(ParticipantsPage, ARowHighlightsWhileItsMenuIsOpen)
{
    ASSERT_NE(nullptr, startConference(0x42, info("", "", "", "", "", "")));
    ParticipantList list(participants(), m_call, nullptr);
    list.show();
    ASSERT_TRUE(publish(person(1, "Ann", "ann@localhost",
                               ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(uitest::runUntil([&] { return list.getNumParticipants() == 1; }));
    ParticipantListItem* ann = list.items().front();
    EXPECT_EQ("notHighlighted", ann->objectName().toStdString());
    list.highlightParticipant(ann->getParticipation());
    EXPECT_EQ("highlighted", ann->objectName().toStdString());
    list.highlightParticipant(nullptr);
    EXPECT_EQ("notHighlighted", ann->objectName().toStdString());

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(ann, &press);
    ASSERT_NE(nullptr, ann->openMenu());
    EXPECT_EQ("highlighted", ann->objectName().toStdString());
    EXPECT_EQ("menu", ann->openMenu()->objectName().toStdString());
    ann->openMenu()->close();
    EXPECT_EQ(nullptr, ann->openMenu());
    EXPECT_EQ("notHighlighted", ann->objectName().toStdString());
}

TEST_F(ParticipantsPage, DirectoryResultsAreSortedWithoutRepeatsOrTheUserAndFollowTheText)
{
    ASSERT_NE(nullptr, startConference(0x51, info("", "", "", "", "", "")));
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        DirectoryPage first;
        first.m_records = {record("k2", "Zed", "zed@localhost"), record("k1", "Amy", "amy@x"),
                           record("k1", "Amy again", "amy@x"),
                           record("k9", "Me", "user@localhost")};
        DirectoryPage last;
        last.m_records = {record("k3", "Bea", "", "555 1234")};
        last.m_sessionComplete = true;
        b.m_directoryPages = {first, last};
    });
    AddParticipantList panel(participants(), nullptr, m_call);
    EXPECT_TRUE(panel.typedContact()->isHidden());
    type(&panel, "e");
    EXPECT_FALSE(panel.spinnerLabel()->isHidden());
    ASSERT_TRUE(uitest::runUntil([&] { return panel.spinnerLabel()->isHidden(); }));
    EXPECT_EQ((std::vector<std::string>{"Amy", "Bea", "Zed"}), resultNames(panel));
    EXPECT_EQ(3, panel.resultsCount());
    EXPECT_FALSE(panel.remoteHeader()->isHidden());
    // The record's addresses, e-mail left out; a listed record's own method menu.
    ParticipantListSearchResult* bea = panel.results()[1];
    auto* chooser = qobject_cast<ParticipantListContactMethodChooser*>(bea->menu()->widget());
    ASSERT_NE(nullptr, chooser);
    ASSERT_EQ(1, chooser->entries().size());
    EXPECT_EQ(ClientCore::Models::CONTACT_METHOD_TYPE_PHONE, chooser->entries()[0]->type());

    // Clearing the text drops the results.
    type(&panel, "");
    EXPECT_TRUE(panel.results().isEmpty());
    EXPECT_TRUE(panel.remoteHeader()->isHidden());
    EXPECT_TRUE(panel.spinnerLabel()->isHidden());

    // Three changes while a lookup waits: its pages are ignored, one lookup for the last text
    // follows. The service answers each lookup late: its pages still come after the answer.
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        b.m_holdDirectoryPages = true;
        b.m_directorySearch.m_delayMs = 300;
    });
    const size_t searches = s_server->requests("directorySearch").size();
    type(&panel, "b");
    ASSERT_TRUE(s_server->waitForRequests("directorySearch", searches + 1, 10000));
    type(&panel, "be");
    type(&panel, "bea");
    type(&panel, "bear");
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    // The follow-up starts on the main thread once the first session's end arrives there.
    ASSERT_TRUE(uitest::runUntil(
        [&] { return s_server->requests("directorySearch").size() >= searches + 2; }));
    EXPECT_TRUE(panel.results().isEmpty());
    EXPECT_FALSE(panel.spinnerLabel()->isHidden());
    EXPECT_EQ("bear", s_server->requests("directorySearch").back().m_payload.m_text);
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([&] { return panel.spinnerLabel()->isHidden(); }));
    EXPECT_EQ((std::vector<std::string>{"Amy", "Bea", "Zed"}), resultNames(panel));
    EXPECT_EQ(searches + 2, s_server->requests("directorySearch").size());
}

TEST_F(ParticipantsPage, TypedAddressIsInvitedTrimmedAndTheUsersOwnIsNot)
{
    ASSERT_NE(nullptr, startConference(0x52, info("", "", "", "", "", "")));
    AddParticipantList panel(participants(), nullptr, m_call);
    QLineEdit* edit = panel.searchBox()->findChild<QLineEdit*>();
    std::vector<std::string> invited;
    QObject::connect(participants(), &Pc::ParticipantList::signalParticipantInvitedLocally,
                     [&](Pc::CallParticipation* p) {
                         invited.push_back(p->getContactMethod()
                                               ? p->getContactMethod()->getAddress()
                                               : std::string("?"));
                     });

    // The user's own address: nothing is invited and the text stays.
    type(&panel, "user@localhost");
    Q_EMIT edit->returnPressed();
    uitest::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(invited.empty());
    EXPECT_EQ("user@localhost", edit->text().toStdString());

    auto lastInvite = [] {
        const auto sent = s_server->requests("addConferenceParticipant");
        return sent.empty() ? std::string() : sent.back().m_payload.attribute("uri");
    };
    type(&panel, "  xmpp:carl@localhost ");
    EXPECT_FALSE(panel.typedContact()->isHidden());
    EXPECT_EQ("xmpp:carl@localhost", panel.typedContact()->getText().toStdString());
    Q_EMIT edit->returnPressed();
    ASSERT_TRUE(uitest::runUntil([&] { return panel.freshlyInvited().size() == 1; }));
    EXPECT_EQ(std::vector<std::string>{"carl@localhost"}, invited);
    EXPECT_EQ("", edit->text().toStdString());
    EXPECT_TRUE(panel.typedContact()->isHidden());
    ASSERT_TRUE(uitest::runUntil([&] { return lastInvite() == "carl@localhost"; }));
    FreshlyInvitedParticipant* carl = panel.freshlyInvited().front();
    EXPECT_EQ("Inviting\xe2\x80\xa6", carl->statusText().toStdString());
    ASSERT_NE(nullptr, carl->methodButton());
    EXPECT_TRUE(carl->methodButton()->isHidden());

    // Refused by the server: failed, with the arrow to try another method.
    s_service->script("addConferenceParticipant", Reply::error(Xmpp::ERROR_CONDITION_FORBIDDEN));
    type(&panel, "xmpp:dan@localhost");
    Q_EMIT edit->returnPressed();
    ASSERT_TRUE(uitest::runUntil([&] { return panel.freshlyInvited().size() == 2; }));
    FreshlyInvitedParticipant* dan = panel.freshlyInvited().back();
    ASSERT_TRUE(uitest::runUntil([&] { return dan->statusText() == "Failed"; }));
    s_service->script("addConferenceParticipant", Reply::answer());
    EXPECT_FALSE(dan->methodButton()->isHidden());
    EXPECT_TRUE(dan->cancelButton()->isHidden());
    auto* methods = qobject_cast<ParticipantListContactMethodChooser*>(dan->menu()->widget());
    ASSERT_NE(nullptr, methods);
    ASSERT_EQ(1, methods->entries().size());
    // Choosing a method invites again by it.
    const size_t before = s_server->requests("addConferenceParticipant").size();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(methods->entries()[0], &press);
    ASSERT_TRUE(uitest::runUntil([&] { return panel.freshlyInvited().size() == 3; }));
    ASSERT_TRUE(uitest::runUntil(
        [&] { return s_server->requests("addConferenceParticipant").size() > before; }));
    EXPECT_EQ("dan@localhost", lastInvite());

    // Hiding the panel drops the fresh rows and folds it.
    panel.show();
    panel.hide();
    EXPECT_TRUE(panel.freshlyInvited().isEmpty());
    EXPECT_EQ(QSize(254, 10), panel.size());
}

// A typed address without a scheme (of no known contact) goes out as type "unknown"; the server
// takes it by its form (a bare JID, a dialable number) and the participation gets its GUID;
// other text is refused.
TEST_F(ParticipantsPage, TypedAddressesWithoutASchemeAreInvitedByTheirForm)
{
    ASSERT_NE(nullptr, startConference(0x53, info("", "", "", "", "", "")));
    AddParticipantList panel(participants(), nullptr, m_call);
    QLineEdit* edit = panel.searchBox()->findChild<QLineEdit*>();
    std::vector<Pc::CallParticipation*> invited;
    QObject::connect(participants(), &Pc::ParticipantList::signalParticipantInvitedLocally,
                     [&](Pc::CallParticipation* p) { invited.push_back(p); });
    struct Case
    {
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {
        {"erin@localhost", true},
        {"+44 20 7946 0000", true},
        {"not an address", false},
    };
    unsigned char tag = 0x61;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t before = s_server->requests("addConferenceParticipant").size();
        const ZvGuid guid = guidOf(tag++, 0x01);
        s_service->nextParticipantGuids({guid});
        type(&panel, c.typed);
        Q_EMIT edit->returnPressed();
        ASSERT_TRUE(uitest::runUntil(
            [&] { return s_server->requests("addConferenceParticipant").size() > before; }));
        const XmlElement sent = s_server->requests("addConferenceParticipant").back().m_payload;
        EXPECT_EQ(c.typed, sent.attribute("uri"));
        EXPECT_EQ("unknown", sent.attribute("type"));
        ASSERT_FALSE(invited.empty());
        FreshlyInvitedParticipant* row = panel.freshlyInvited().back();
        if (c.accepted) {
            Pc::CallParticipation* participation = invited.back();
            EXPECT_TRUE(uitest::runUntil([&] {
                modeltest::HubLock lock(Pc::getUserModels());
                return zv_guids_equal(&participation->getGuid(), &guid);
            }));
            EXPECT_EQ("Inviting\xe2\x80\xa6", row->statusText().toStdString());
        } else {
            s_service->nextParticipantGuids({});
            EXPECT_TRUE(uitest::runUntil([&] { return row->statusText() == "Failed"; }));
        }
    }
}

TEST_F(ParticipantsPage, WidgetFollowsTheRightsAndBlocksEveryonesAudioAfterAsking)
{
    ASSERT_NE(nullptr, startConference(0x61, info("", "w@x", "", "", "", "")));
    ASSERT_TRUE(grant(true, true, false));
    ParticipantsWidget widget(m_call, nullptr);
    EXPECT_FALSE(widget.callButton()->isHidden());
    EXPECT_FALSE(widget.inviteButton()->isHidden());
    ASSERT_NE(nullptr, widget.invitationPanel());
    ASSERT_NE(nullptr, widget.blockAllArrow());
    QMenu* menu = widget.blockAllArrow()->menu();
    ASSERT_EQ(2, menu->actions().size());

    // Cancelled: nothing is sent and the menu closes; continued: mute, then unmute.
    const size_t blocks = s_server->requests("participantRxMediaBlockAllExceptSelf").size();
    auto entry = [&](int i) {
        return qobject_cast<QPushButton*>(
            static_cast<QWidgetAction*>(menu->actions()[i])->defaultWidget());
    };
    {
        uitest::DialogAnswerer cancel("PcClient::Ui::BlockAllMediaConfirmationDialog",
                                      QDialog::Rejected);
        menu->popup(QPoint(0, 0));
        entry(0)->click();
        EXPECT_EQ(1, cancel.answered());
        EXPECT_FALSE(menu->isVisible());
    }
    {
        uitest::DialogAnswerer proceed("PcClient::Ui::BlockAllMediaConfirmationDialog",
                                       QDialog::Accepted);
        entry(0)->click();
        entry(1)->click();
        EXPECT_EQ(2, proceed.answered());
    }
    ASSERT_TRUE(
        s_server->waitForRequests("participantRxMediaBlockAllExceptSelf", blocks + 2, 10000));
    const std::vector<ReceivedRequest> sent =
        s_server->requests("participantRxMediaBlockAllExceptSelf");
    EXPECT_EQ(blocks + 2, sent.size());
    EXPECT_EQ("mute", sent[blocks].m_payload.attribute("audio"));
    EXPECT_EQ("unmute", sent[blocks + 1].m_payload.attribute("audio"));

    // The right to modify participants goes and comes back.
    ASSERT_TRUE(grant(false, true, false));
    Q_EMIT m_call->signalInfoChanged();
    EXPECT_TRUE(widget.callButton()->isHidden());
    EXPECT_TRUE(widget.inviteButton()->isHidden());
    EXPECT_EQ(nullptr, widget.invitationPanel());
    ASSERT_TRUE(grant(true, true, false));
    Q_EMIT m_call->signalInfoChanged();
    EXPECT_FALSE(widget.inviteButton()->isHidden());
    EXPECT_NE(nullptr, widget.invitationPanel());
}

TEST_F(ParticipantsPage, OnlyVideoBlockingGivesAnEmptyArrowMenu)
{
    ASSERT_NE(nullptr, startConference(0x62, info("", "", "123", "", "", "")));
    ASSERT_TRUE(grant(true, false, true));
    ParticipantsWidget widget(m_call, nullptr);
    ASSERT_NE(nullptr, widget.blockAllArrow());
    EXPECT_TRUE(widget.blockAllArrow()->menu()->actions().isEmpty());
    // A dial-in number without its numeric id is nothing to invite to.
    EXPECT_TRUE(widget.inviteButton()->isHidden());
    EXPECT_EQ(nullptr, widget.invitationPanel());
    // The panel under an 800-pixel window.
    QWidget window;
    window.resize(400, 800);
    widget.setParent(&window);
    Q_EMIT widget.addParticipantsMenu()->aboutToShow();
    EXPECT_EQ(QSize(254, 600), widget.addParticipantList()->size());
    // A window too low for that still leaves the panel its own minimum.
    window.resize(400, 150);
    Q_EMIT widget.addParticipantsMenu()->aboutToShow();
    EXPECT_EQ(widget.addParticipantList()->minimumSizeHint().height(),
              widget.addParticipantList()->height());
    EXPECT_GT(widget.addParticipantList()->height(), 0);
    widget.setParent(nullptr);
}

ZvManagementClientMessages::Contact listed(const char* display, const char* jid,
                                           const char* email = nullptr)
{
    ZvManagementClientMessages::Contact c = {};
    zv_string_copy(c.m_display, sizeof(c.m_display), display);
    zv_string_copy(c.m_first, sizeof(c.m_first), display);
    auto add = [&](ZvManagementClientMessages::INVITATION_TYPE type, const char* value) {
        auto& m = c.m_methods[c.m_methodCount++];
        m.m_type = type;
        zv_string_copy(m.m_value, sizeof(m.m_value), value);
    };
    add(ZvManagementClientMessages::INVITATION_TYPE_XMPP, jid);
    if (email)
        add(ZvManagementClientMessages::INVITATION_TYPE_EMAIL, email);
    return c;
}

std::vector<std::string> shownNames(const QList<ParticipantListContact*>& rows)
{
    std::vector<std::string> all;
    for (ParticipantListContact* row : rows)
        if (!row->isHidden())
            all.push_back(row->getText().toStdString());
    return all;
}

TEST_F(ParticipantsPage, ContactsAreSortedFilteredAndHideTheirDirectoryRecords)
{
    ASSERT_NE(nullptr, startConference(0x53, info("", "", "", "", "", "")));
    for (const auto& c : {listed("Zoe", "zoe@localhost"), listed("Adam", "adam@localhost", "a@x"),
                          listed("Abe", "abe@localhost")})
        ASSERT_TRUE(s_store->seedContact("user", c));
    ASSERT_TRUE(
        uitest::runUntil([] { return Pc::getContactList()->enumerateContacts(nullptr) >= 3; }));
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        DirectoryPage page;
        page.m_records = {record("k1", "Adam Directory", "adam@localhost"),
                          record("k2", "Abby", "abby@localhost")};
        page.m_sessionComplete = true;
        b.m_directoryPages = {page};
    });
    auto panel = std::make_unique<AddParticipantList>(participants(), nullptr, m_call);
    panel->show();
    EXPECT_EQ((std::vector<std::string>{"Abe", "Adam", "Zoe"}), shownNames(panel->localContacts()));
    EXPECT_FALSE(panel->localHeader()->isHidden());
    EXPECT_TRUE(panel->recentHeader()->isHidden());

    type(panel.get(), "Ab");
    EXPECT_EQ(std::vector<std::string>{"Abe"}, shownNames(panel->localContacts()));
    type(panel.get(), "zz");
    EXPECT_TRUE(shownNames(panel->localContacts()).empty());
    EXPECT_TRUE(panel->localHeader()->isHidden());
    type(panel.get(), "A");
    ASSERT_TRUE(uitest::runUntil([&] { return panel->spinnerLabel()->isHidden(); }));
    EXPECT_EQ((std::vector<std::string>{"Abe", "Adam"}), shownNames(panel->localContacts()));
    // The record of a listed contact is left out.
    EXPECT_EQ(std::vector<std::string>{"Abby"}, resultNames(*panel));

    // A contact's methods: e-mail left out.
    ParticipantListContact* adam = panel->localContacts()[1];
    auto* chooser = qobject_cast<ParticipantListContactMethodChooser*>(adam->menu()->widget());
    ASSERT_NE(nullptr, chooser);
    ASSERT_EQ(1, chooser->entries().size());
    EXPECT_EQ(ClientCore::Models::CONTACT_METHOD_TYPE_XMPP, chooser->entries()[0]->type());

    // Clicking a contact invites it; the invitee joining takes its fresh row at once.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(adam, &press);
    ASSERT_TRUE(uitest::runUntil([&] { return panel->freshlyInvited().size() == 1; }));
    EXPECT_EQ("", panel->searchBox()->text().toStdString());
    panel->participantJoined(panel->freshlyInvited().front()->getParticipant());
    EXPECT_TRUE(panel->freshlyInvited().isEmpty());

    // A panel destroyed while its lookup runs hears nothing of it (the sanitizers watch).
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_holdDirectoryPages = true; });
    const size_t searches = s_server->requests("directorySearch").size();
    type(panel.get(), "Ab");
    ASSERT_TRUE(s_server->waitForRequests("directorySearch", searches + 1, 10000));
    panel.reset();
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    uitest::runUntil([] { return false; }, std::chrono::milliseconds(300));
}

namespace Models = PcClient::Models; // the spelling of the window's slot signature

TEST_F(ParticipantsPage, GuestsOfTheShownMeetroomCallAreMarked)
{
    ASSERT_TRUE(s_store->seedMeetroom(MANAGEMENT, "user@localhost", "Guest room", "guestroom"));
    ZvGuid room = {};
    for (const StoredMeetroom& m : s_store->meetrooms())
        if (m.m_name == "Guest room")
            room = m.m_guid;
    ASSERT_NE(nullptr, startConference(0x55, info("", "", "", "", "", ""), room));
    ASSERT_TRUE(uitest::runUntil([&] { return m_call->getMeetRoom() != nullptr; }));
    static char program[] = "tests";
    static char* argv[] = {program, nullptr};
    auto window = std::make_unique<MainWindow>(1, argv, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "activeCallChanged",
                                          Q_ARG(Models::Call*, m_call), Q_ARG(bool, true)));
    ASSERT_NE(nullptr, window->getCallView());
    ParticipantList list(participants(), m_call, nullptr);
    ASSERT_TRUE(publish(person(1, "Me", "user@localhost",
                               ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(publish(
        person(2, "Visitor <v>", "", ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED)));
    ASSERT_TRUE(uitest::runUntil([&] { return list.getNumParticipants() == 2; }));
    EXPECT_TRUE(uitest::runUntil([&] {
        return names(list) == std::vector<std::string>{"Visitor &lt;v&gt; (guest)", "Me"};
    })) << names(list)[0]
        << " | " << names(list)[1];
    QMetaObject::invokeMethod(window.get(), "activeCallChanged", Q_ARG(Models::Call*, nullptr),
                              Q_ARG(bool, true));
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Last: it takes the connection down.
TEST_F(ParticipantsPage, ALookupThatCannotBeSentStopsTheSpinner)
{
    ASSERT_NE(nullptr, startConference(0x54, info("", "", "", "", "", "")));
    AddParticipantList panel(participants(), nullptr, m_call);
    PcClient::Xmpp::disconnect();
    ASSERT_TRUE(uitest::runUntil([] { return !PcClient::Xmpp::isConnected(); }));
    type(&panel, "somebody");
    ASSERT_TRUE(uitest::runUntil([&] { return panel.spinnerLabel()->isHidden(); }));
    EXPECT_TRUE(panel.results().isEmpty());
    m_call->release(this, __FILE__, __LINE__);
    m_call = nullptr;
}

} // namespace
