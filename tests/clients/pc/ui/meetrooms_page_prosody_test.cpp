// test-labels: network
// The meetrooms page of a main window signed in to prosody and the test conferencing server
// (its meetroom store, scripted address answers, a meetroom in a running call) with the
// desktop's real models: the list's rows, order and add button; the pane of a meetroom in a call
// with its members and participants merged and the join button; the new-meetroom editor's
// address questions, its create and its life on the page; editing, leaving and deleting an
// existing meetroom as the server sees it.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/starting_call.h"
#include "clients/pc/ui/chat/call_message_board.h"
#include "clients/pc/ui/home/home_group_editor.h"
#include "clients/pc/ui/home/home_groups.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_management_client_messages/hello_messages.h"
#include "protocols/zv_namespace.h"
#include "signed_in_suite.h"
#include "tests/support/xvfb_display.h"
#include "tools/test_server/conference_list_publisher.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
using namespace ZvTestServer;
namespace Pc = PcClient::Models;
using ZvMeetroomMessages::UriQueryResponse;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";

std::mutex g_scriptMutex;
bool g_scripted = false;
UriQueryResponse g_script;

std::string xmlOf(const UriQueryResponse& response)
{
    std::vector<char> space(1 << 14);
    TextBuffer<char> buffer(space.data(), unsigned(space.size()));
    ZvMeetroomMessages::writeUriQueryResponse(&buffer, &response);
    return std::string(buffer.getBuffer(), buffer.getLength());
}

// Address answers as the test scripts them; the store's own answers when none is scripted.
void scriptAnswer(bool on, const UriQueryResponse& response = UriQueryResponse())
{
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    g_scripted = on;
    g_script = response;
}

UriQueryResponse oneResult(ZvMeetroomMessages::URI_STATUS status, const char* snippet,
                           const char* base)
{
    UriQueryResponse r = UriQueryResponse();
    r.m_count = 1;
    r.m_slots[0].m_status = status;
    zv_string_copy(r.m_slots[0].m_snippet, 256, snippet);
    zv_string_copy(r.m_slots[0].m_snippetBase, 256, base);
    zv_string_copy(r.m_slots[0].m_hyperlink, 256, (std::string("https://x/") + snippet).c_str());
    zv_string_copy(r.m_slots[0].m_sipAddress, 256, (std::string(snippet) + "@x").c_str());
    return r;
}

class MeetroomsPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ServerBehaviour b = s_suite.create(PUBSUB);
        s_store = new ContactMeetroomStore(s_suite.server, PUBSUB);
        s_store->install(&b);
        RequestHandler storeAnswer = b.m_handlers["uriQuery"];
        b.m_handlers["uriQuery"] = [storeAnswer](RequestContext& context) {
            std::unique_lock<std::mutex> lock(g_scriptMutex);
            if (!g_scripted) {
                lock.unlock();
                storeAnswer(context);
                return;
            }
            const std::string payload = xmlOf(g_script);
            lock.unlock();
            context.answer(payload);
        };
        s_suite.start(MANAGEMENT, b, true);
    }
    static void TearDownTestSuite()
    {
        s_suite.finish();
        delete s_store;
    }
    void SetUp() override
    {
        if (!s_suite.error.empty())
            GTEST_SKIP() << s_suite.error;
        scriptAnswer(false);
        GroupEditor::init();
        ASSERT_TRUE(s_suite.openWindow());
        s_suite.window->homeScreen()->screenChosen(HOME_SCREEN_TAB_GROUPS);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    GroupsScreen* page() const { return s_suite.window->homeScreen()->groupsScreen(); }
    GroupsList* list() const { return page()->list(); }
    static std::vector<std::string> rowTitles()
    {
        std::vector<std::string> titles;
        for (HomeScreenListButton* row :
             s_suite.window->homeScreen()->groupsScreen()->list()->rows())
            titles.push_back(textOf(row->getMeetroom()));
        return titles;
    }
    static std::string textOf(Pc::Meetroom* meetroom)
    {
        char name[256] = {};
        meetroom->getDisplayName(name, sizeof(name));
        return name;
    }
    Pc::Meetroom* meetroomNamed(const std::string& name) const
    {
        for (HomeScreenListButton* row : list()->rows())
            if (textOf(row->getMeetroom()) == name)
                return row->getMeetroom();
        return nullptr;
    }
    // Seeds a meetroom of the user's and waits for its row.
    Pc::Meetroom* seed(const std::string& name, const std::string& uri)
    {
        EXPECT_TRUE(s_store->seedMeetroom(MANAGEMENT, "user@localhost", name, uri));
        Pc::Meetroom* found = nullptr;
        uitest::runUntil([&] { return (found = meetroomNamed(name)) != nullptr; });
        return found;
    }
    static ZvGuid storedGuid(const std::string& name)
    {
        for (const StoredMeetroom& m : s_store->meetrooms())
            if (m.m_name == name)
                return m.m_guid;
        return ZvGuid();
    }
    static size_t requestCount(const char* kind) { return s_suite.server->requests(kind).size(); }
    static std::string lastRequest(const char* kind)
    {
        const std::vector<ReceivedRequest> r = s_suite.server->requests(kind);
        return r.empty() ? std::string() : r.back().m_payload.toXml();
    }

    static uitest::SignedInSuite s_suite;
    static ContactMeetroomStore* s_store;
};

uitest::SignedInSuite MeetroomsPage::s_suite;
ContactMeetroomStore* MeetroomsPage::s_store = nullptr;

TEST_F(MeetroomsPage, RowsStayInTitleOrderAndRemovingTheCheckedOneChoosesTheFirst)
{
    Pc::Meetroom* zulu = seed("zulu room", "zulu");
    Pc::Meetroom* alpha = seed("Alpha room", "alpharoom");
    ASSERT_TRUE(zulu && alpha);
    std::vector<std::string> titles = rowTitles();
    EXPECT_TRUE(std::is_sorted(
        titles.begin(), titles.end(), [](const std::string& a, const std::string& b) {
            return QString::fromStdString(a).toLower() < QString::fromStdString(b).toLower();
        }));
    // The page opens on the first row.
    s_suite.window->homeScreen()->screenChosen(HOME_SCREEN_TAB_NEW_CALL);
    s_suite.window->homeScreen()->screenChosen(HOME_SCREEN_TAB_GROUPS);
    ASSERT_NE(nullptr, page()->currentPane());
    EXPECT_EQ(list()->rows().front()->getMeetroom(), page()->currentPane()->getMeetroom());

    // Choosing the pane on view again keeps it.
    list()->rowOf(zulu)->click();
    QWidget* zuluPane = page()->currentPaneWidget();
    EXPECT_EQ(zulu, page()->currentPane()->getMeetroom());
    list()->rowOf(zulu)->click();
    EXPECT_EQ(zuluPane, page()->currentPaneWidget());

    // Renamed through its editor: the server publishes the new name, the row moves.
    GroupInfo* info = qobject_cast<GroupInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, info);
    info->header()->editButton()->click();
    GroupEditor* editor = qobject_cast<GroupEditor*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, editor);
    editor->nameField()->setText("Aardvark room");
    editor->doneButton()->click();
    EXPECT_TRUE(uitest::runUntil([&] { return textOf(zulu) == "Aardvark room"; }));
    EXPECT_TRUE(uitest::runUntil([&] { return list()->rows().front()->getMeetroom() == zulu; }));
    EXPECT_EQ(zulu, page()->currentPane()->getMeetroom());
    EXPECT_FALSE(page()->currentPane()->isEditor());

    // Deleted while checked: the first visible meetroom is chosen.
    qobject_cast<GroupInfo*>(page()->currentPaneWidget())->header()->editButton()->click();
    editor = qobject_cast<GroupEditor*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, editor->deleteButton());
    {
        uitest::DialogAnswerer yes("PcClient::Ui::OrvikDialogBox", 1);
        editor->deleteButton()->click();
        EXPECT_EQ(1, yes.answered());
    }
    EXPECT_TRUE(uitest::runUntil([&] { return list()->rowOf(zulu) == nullptr; }));
    EXPECT_TRUE(uitest::runUntil([&] {
        return page()->currentPane()->getMeetroom() == list()->rows().front()->getMeetroom();
    }));
    EXPECT_TRUE(list()->rows().front()->isChecked());
}

TEST_F(MeetroomsPage, AddButtonFollowsBrandAndProfileAndOneEditorKeepsWhatWasTyped)
{
    ASSERT_NE(nullptr, list()->addButton());
    {
        ClientCore::Branding::BrandingData options;
        Pc::ModelBase::getBrandingOptions(&options);
        const ClientCore::Branding::BrandingData kept = options;
        options.disallowCreateMeetroom = true;
        Pc::ModelBase::setBrandingOptions(options);
        GroupsList noAdd(true, nullptr);
        EXPECT_EQ(nullptr, noAdd.addButton());
        Pc::ModelBase::setBrandingOptions(kept);
    }

    // The profile: a refusal hides the add button, a profile that does not say shows it.
    auto publishProfile = [](const ZvManagementClientMessages::UserProfile& profile) {
        std::vector<char> space(4096);
        TextBuffer<char> buffer(space.data(), unsigned(space.size()));
        ZvManagementClientMessages::writeUserProfile(&buffer, &profile);
        return s_suite.server->publishToUser(
            "user", ZV_SERVER_NAMESPACE_BASE "/management/user_profile", "current",
            std::string(buffer.getBuffer(), buffer.getLength()));
    };
    ZvManagementClientMessages::UserProfile profile = {};
    profile.m_canCreateMeetroomPresent = true;
    profile.m_canCreateMeetroom = false;
    ASSERT_TRUE(publishProfile(profile));
    EXPECT_TRUE(uitest::runUntil([&] { return list()->addButton()->isHidden(); }));
    profile = {};
    profile.m_canCreateCallPresent = true;
    profile.m_canCreateCall = true;
    ASSERT_TRUE(publishProfile(profile));
    EXPECT_TRUE(uitest::runUntil([&] { return !list()->addButton()->isHidden(); }));

    seed("Kilo room", "kilo");
    page()->newGroupPressed();
    GroupEditor* editor = page()->newGroupEditor();
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ(static_cast<QWidget*>(editor), page()->currentPaneWidget());
    EXPECT_TRUE(list()->newGroupRow()->isChecked());
    EXPECT_FALSE(editor->doneButton()->isEnabled());
    editor->nameField()->setText("Typed");

    // Another meetroom, then the new-meetroom row: the same editor with the same text.
    list()->rows().front()->click();
    EXPECT_FALSE(page()->currentPane()->isEditor());
    EXPECT_EQ(editor, page()->newGroupEditor());
    list()->newGroupRow()->click();
    EXPECT_EQ(static_cast<QWidget*>(editor), page()->currentPaneWidget());
    page()->newGroupPressed();
    EXPECT_EQ(editor, page()->newGroupEditor());
    EXPECT_EQ("Typed", editor->nameField()->text().toStdString());

    // Discarded at once, without a dialog.
    editor->cancelButton()->click();
    EXPECT_EQ(nullptr, page()->newGroupEditor());
    EXPECT_FALSE(list()->newGroupRow()->isVisible());
    EXPECT_FALSE(page()->currentPane()->isEditor());
}

TEST_F(MeetroomsPage, NewMeetroomAsksForItsAddressAndIsCreatedAsTyped)
{
    page()->newGroupPressed();
    GroupEditor* editor = page()->newGroupEditor();
    ASSERT_NE(nullptr, editor);
    const size_t before = requestCount("uriQuery");

    // One name question; typing on while it is in flight asks once more, for the latest name.
    scriptAnswer(true,
                 oneResult(ZvMeetroomMessages::URI_STATUS_AVAILABLE, "teamroom2", "teamroom"));
    QTest::keyClicks(editor->nameField(), "Te");
    EXPECT_TRUE(editor->queryInFlight());
    EXPECT_TRUE(uitest::runUntil([&] { return requestCount("uriQuery") == before + 2; }));
    EXPECT_TRUE(uitest::runUntil([&] { return !editor->queryInFlight(); }));
    EXPECT_EQ(before + 2, requestCount("uriQuery"));
    EXPECT_NE(std::string::npos, lastRequest("uriQuery").find("Te"));
    // The proposal differs from the name's address: it fills the field and names the taken one.
    EXPECT_EQ("teamroom2", editor->uriField()->text().toStdString());
    EXPECT_EQ("UriAvailable", editor->uriField()->objectName().toStdString());
    EXPECT_EQ(QObject::tr("lan_meetrooms_address_in_use").arg("teamroom"),
              editor->uriHint()->text());
    EXPECT_EQ("teamroom2@x", editor->extraInfo()->videoText().toStdString());
    EXPECT_TRUE(editor->addressSeparator()->isVisibleTo(editor));
    EXPECT_TRUE(editor->doneButton()->isEnabled());

    // A typed address is never overwritten by later name answers.
    QTest::keyClicks(editor->uriField(), "x");
    EXPECT_TRUE(uitest::runUntil([&] { return !editor->queryInFlight(); }));
    QTest::keyClicks(editor->nameField(), "am");
    EXPECT_FALSE(editor->queryInFlight());
    EXPECT_EQ("teamroom2x", editor->uriField()->text().toStdString());

    // Emptied while an answer is in flight: the answer is dropped.
    scriptAnswer(true, oneResult(ZvMeetroomMessages::URI_STATUS_CLASH_OTHER_MEETROOM, "y", "y"));
    QTest::keyClicks(editor->uriField(), "y");
    EXPECT_TRUE(editor->queryInFlight());
    editor->uriField()->selectAll();
    QTest::keyClick(editor->uriField(), Qt::Key_Backspace);
    EXPECT_TRUE(uitest::runUntil([&] { return !editor->queryInFlight(); }));
    EXPECT_EQ("blank", editor->uriField()->objectName().toStdString());
    EXPECT_TRUE(editor->extraInfo()->videoText().isEmpty());
    EXPECT_FALSE(editor->addressSeparator()->isVisibleTo(editor));

    // Emptied and left: asked again from the name.
    scriptAnswer(true,
                 oneResult(ZvMeetroomMessages::URI_STATUS_AVAILABLE, "teamroom2", "teamroom"));
    editor->uriField()->selectAll();
    QTest::keyClick(editor->uriField(), Qt::Key_Backspace);
    EXPECT_EQ("blank", editor->uriField()->objectName().toStdString());
    const size_t beforeEmpty = requestCount("uriQuery");
    QTest::keyClick(editor->uriField(), Qt::Key_Return);
    EXPECT_TRUE(uitest::runUntil([&] { return requestCount("uriQuery") == beforeEmpty + 1; }));
    EXPECT_TRUE(uitest::runUntil([&] { return !editor->queryInFlight(); }));
    EXPECT_EQ("teamroom2", editor->uriField()->text().toStdString());

    // Done creates it as typed; the server's confirmation shows its pane and ends the editor.
    scriptAnswer(false);
    QTest::keyClicks(editor->passcodeField(), "12a3");
    EXPECT_EQ("123", editor->passcodeField()->text().toStdString());
    const size_t creates = requestCount("meetroomCreate");
    editor->doneButton()->click();
    EXPECT_TRUE(uitest::runUntil([&] { return requestCount("meetroomCreate") == creates + 1; }));
    const std::string create = lastRequest("meetroomCreate");
    EXPECT_NE(std::string::npos, create.find("Team")) << create;
    EXPECT_NE(std::string::npos, create.find("teamroom2")) << create;
    EXPECT_NE(std::string::npos, create.find("123")) << create;
    EXPECT_NE(std::string::npos, create.find("uriExact")) << create;
    EXPECT_TRUE(uitest::runUntil([&] { return page()->newGroupEditor() == nullptr; }));
    ASSERT_NE(nullptr, page()->currentPane());
    EXPECT_FALSE(page()->currentPane()->isEditor());
    ASSERT_NE(nullptr, page()->currentPane()->getMeetroom());
    EXPECT_EQ("Team", textOf(page()->currentPane()->getMeetroom()));
    EXPECT_FALSE(list()->newGroupRow()->isVisible());
}

TEST_F(MeetroomsPage, RefusedCreateDiscardsTheEditor)
{
    s_store->setReply("meetroomCreate", Reply::error(::Xmpp::ERROR_CONDITION_NOT_ALLOWED));
    page()->newGroupPressed();
    GroupEditor* editor = page()->newGroupEditor();
    ASSERT_NE(nullptr, editor);
    scriptAnswer(true, oneResult(ZvMeetroomMessages::URI_STATUS_AVAILABLE, "refused", "refused"));
    QTest::keyClicks(editor->nameField(), "refused");
    EXPECT_TRUE(uitest::runUntil([&] { return editor->doneButton()->isEnabled(); }));
    editor->doneButton()->click();
    EXPECT_TRUE(uitest::runUntil([&] { return page()->newGroupEditor() == nullptr; }));
    EXPECT_FALSE(list()->newGroupRow()->isVisible());
    s_store->setReply("meetroomCreate", Reply::answer());
}

struct StatusCase
{
    const char* what;
    UriQueryResponse answer;
    bool success;
    const char* objectName;
    QString hint;
    bool done;
    const char* video;
};

TEST_F(MeetroomsPage, AddressAnswersColourTheFieldAndGateDone)
{
    using namespace ZvMeetroomMessages;
    UriQueryResponse two = oneResult(URI_STATUS_AVAILABLE, "a", "a");
    two.m_count = 2;
    const StatusCase cases[] = {
        {"available", oneResult(URI_STATUS_AVAILABLE, "free", "free"), true, "UriAvailable",
         QObject::tr("lan_meetrooms_customise_address"), true, "free@x"},
        {"invalid", oneResult(URI_STATUS_INVALID, "", ""), true, "UriInvalid",
         QObject::tr("lan_meetrooms_address_invalid"), false, ""},
        {"same", oneResult(URI_STATUS_CLASH_SAME_MEETROOM, "", ""), true, "ClashSameMeetRoom",
         QObject::tr("lan_meetrooms_address_already_used_in_meetroom"), false, ""},
        {"other", oneResult(URI_STATUS_CLASH_OTHER_MEETROOM, "x", "<b>base"), true,
         "ClashOtherMeetRoom", QObject::tr("lan_meetrooms_address_in_use").arg("<b>base"), false,
         ""},
        {"failed", oneResult(URI_STATUS_AVAILABLE, "f", "f"), false, "blank",
         QObject::tr("lan_meetrooms_customise_address"), true, ""},
        {"two results", two, true, "blank", QObject::tr("lan_meetrooms_customise_address"), true,
         ""},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        GroupEditor editor(nullptr, nullptr);
        editor.nameField()->setText("Name");
        // Straight into the editor as the handler posts it.
        EventHintResponse* event = new EventHintResponse(c.answer, c.success, nullptr);
        editor.uriField()->setObjectName("blank");
        QCoreApplication::postEvent(&editor, event);
        QCoreApplication::sendPostedEvents(&editor, EventHintResponse::eventType());
        EXPECT_EQ(c.objectName, editor.uriField()->objectName().toStdString());
        EXPECT_EQ(c.hint, editor.uriHint()->text());
        EXPECT_EQ(c.done, editor.doneButton()->isEnabled());
        EXPECT_EQ(c.video, editor.extraInfo()->videoText().toStdString());
        EXPECT_EQ(c.answer.m_count == 1 && c.success, editor.uriExact());
    }
}

TEST_F(MeetroomsPage, PasscodesTakeDigitsOfAnyScriptAndSaveThemAsAscii)
{
    PassCodeValidator validator(nullptr);
    const struct
    {
        QString text;
        QValidator::State state;
        const char* saved;
    } cases[] = {
        {"0123456789", QValidator::Acceptable, "0123456789"},
        {"12a", QValidator::Invalid, nullptr},
        {"1 2", QValidator::Invalid, nullptr},
        {"", QValidator::Acceptable, ""},
        {QString::fromUtf8("\u0661\u0662\u0663"), QValidator::Acceptable, "123"},
    };
    for (const auto& c : cases) {
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(c.state, validator.validate(text, pos)) << c.text.toStdString();
        if (c.saved) {
            char out[64];
            copyPasscodeField(out, sizeof(out), c.text);
            EXPECT_STREQ(c.saved, out);
        }
    }
    // Names and addresses are cut at a character boundary.
    char name[8];
    copyUtf8Field(name, sizeof(name), QString::fromUtf8("abcdef\u00e9"));
    EXPECT_STREQ("abcdef", name);
    copyUtf8Field(name, sizeof(name), QString::fromUtf8("ab\u20acx"));
    EXPECT_STREQ("ab\xe2\x82\xac"
                 "x",
                 name);
}

ZvManagementClientMessages::ConferenceParticipantListEntry person(unsigned char guid,
                                                                  const char* name, const char* jid)
{
    ZvManagementClientMessages::ConferenceParticipantListEntry entry;
    entry.m_activeGuid.bytes[0] = guid;
    entry.m_activeGuid.bytes[15] = 0x5A;
    zv_string_copy(entry.m_name, sizeof(entry.m_name), name);
    zv_string_copy(entry.m_jid, sizeof(entry.m_jid), jid);
    entry.m_state = ZvManagementClientMessages::PARTICIPANT_STATE_CONNECTED;
    return entry;
}

GroupMemberListEntry* entryNamed(GroupMemberList* list, const QString& name)
{
    for (MemberListEntry* entry : list->entries())
        if (entry->nameText() == name)
            return qobject_cast<GroupMemberListEntry*>(entry);
    return nullptr;
}

// Runs a conference of the meetroom's with the user, Otto and a guest in it, and waits for the
// meetroom's call.
void putInCall(ConferencePublisher* publisher, Pc::Meetroom* room, ZvGuid* instanceOut,
               ZvManagementClientMessages::ConferenceListEntry* entryOut,
               ZvManagementClientMessages::ConferenceInfo* conferenceOut)
{
    ZvManagementClientMessages::ConferenceListEntry& entry = *entryOut;
    ZvManagementClientMessages::ConferenceInfo& conference = *conferenceOut;
    ZvGuid& instance = *instanceOut;
    instance = ZvGuid();
    instance.bytes[0] = 0x77;
    instance.bytes[15] = 0x11;
    ASSERT_TRUE(publisher->createConferenceNodes(instance));
    conference.clear();
    zv_string_copy(conference.m_name, sizeof(conference.m_name), "Call room");
    zv_string_copy(conference.m_uri, sizeof(conference.m_uri), "callroom@localhost");
    zv_string_copy(conference.m_hyperlink, sizeof(conference.m_hyperlink), "https://x/callroom");
    zv_string_copy(entry.m_name, sizeof(entry.m_name), "Call room");
    entry.m_configuredGuid.bytes[0] = 0x78;
    entry.m_configuredGuid.bytes[15] = 0x11;
    // A configured conference's call follows the configured info node.
    ASSERT_TRUE(publisher->createConferenceNodes(entry.m_configuredGuid, true));
    ASSERT_TRUE(publisher->publishInfo(entry.m_configuredGuid, true, conference, MANAGEMENT));
    entry.m_instanceGuid = instance;
    entry.m_meetroomGuid = *room->getGuid();
    entry.m_type = ZvManagementClientMessages::CONFERENCE_TYPE_MEETME;
    zv_string_copy(entry.m_pubsub, sizeof(entry.m_pubsub), PUBSUB);
    ASSERT_TRUE(publisher->publishConferenceList("user", {entry}, MANAGEMENT));
    ASSERT_TRUE(uitest::runUntil([&] { return room->getCall() != nullptr; },
                                 std::chrono::milliseconds(10000)))
        << Pc::getCallList()->enumerate(nullptr);
    ASSERT_TRUE(
        publisher->publishParticipant(instance, person(1, "Me at my desk", "user@localhost")));
    ASSERT_TRUE(publisher->publishParticipant(instance, person(2, "Otto", "other@localhost")));
    ASSERT_TRUE(publisher->publishParticipant(instance, person(3, "Visitor", "")));
}

TEST_F(MeetroomsPage, PaneMergesMembersWithTheCallAndJoinsItsCall)
{
    // Without a call: no address, and the join button does nothing.
    Pc::Meetroom* quiet = seed("Quiet room", "quietroom");
    ASSERT_NE(nullptr, quiet);
    list()->rowOf(quiet)->click();
    GroupInfo* info = qobject_cast<GroupInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(nullptr, info->header()->uriLabel());
    info->header()->callButton()->callButton()->click();
    EXPECT_EQ(nullptr, s_suite.window->startingCallWindow()->heldCall());
    EXPECT_TRUE(s_suite.window->startingCallWindow()->address().isEmpty());
    const ClientCore::Models::MessageBoard* quietBoard = quiet->getMessageBoard();
    EXPECT_EQ(quietBoard && quietBoard->isActive(), info->messageBoard() != nullptr);

    Pc::Meetroom* room = seed("Call room", "callroom");
    ASSERT_NE(nullptr, room);
    ZvGuid instance = ZvGuid();
    ZvManagementClientMessages::ConferenceListEntry entry = {};
    ZvManagementClientMessages::ConferenceInfo conference;
    putInCall(s_suite.publisher, room, &instance, &entry, &conference);
    if (HasFatalFailure())
        return;

    list()->rowOf(room)->click();
    info = qobject_cast<GroupInfo*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, info);
    GroupMemberList* people = info->header()->memberList();
    // The user is member and participant: one entry for both.
    ASSERT_TRUE(uitest::runUntil([&] {
        return people->entries().size() == 3 && entryNamed(people, "Visitor") &&
               entryNamed(people, "Me at my desk");
    })) <<
        [&] {
            std::string all;
            for (MemberListEntry* e : people->entries())
                all += e->nameText().toStdString() + (e->getContact() ? " contact" : " none") +
                       (e->getContact() && e->getContact()->isLocal() ? " local" : "") + "; ";
            return all;
        }();
    GroupMemberListEntry* me = entryNamed(people, "Me at my desk");
    EXPECT_NE(nullptr, me->getMember());
    EXPECT_NE(nullptr, me->getParticipation());
    EXPECT_EQ(QObject::tr("lan_participant_list_detail_member"), me->popupTitle());
    EXPECT_EQ(QObject::tr("lan_participant_list_detail_guest"),
              entryNamed(people, "Otto")->popupTitle());
    EXPECT_EQ(QObject::tr("lan_participant_list_detail_guest"),
              entryNamed(people, "Visitor")->popupTitle());
    ASSERT_NE(nullptr, info->header()->uriLabel());
    // Published again until the call, which follows the node from its creation, has it.
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
        ASSERT_TRUE(
            s_suite.publisher->publishInfo(entry.m_configuredGuid, true, conference, MANAGEMENT));
        shown = uitest::runUntil(
            [&] { return info->header()->uriLabel()->text() == "callroom@localhost"; },
            std::chrono::milliseconds(1000));
    }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(info->header()->inviteButton()->isHidden());
    EXPECT_NE(nullptr, info->header()->invitationPanel());

    // Leaving the call keeps a member's entry and drops a guest's.
    ASSERT_TRUE(s_suite.publisher->retractParticipant(instance, person(1, "", "").m_activeGuid));
    ASSERT_TRUE(s_suite.publisher->retractParticipant(instance, person(3, "", "").m_activeGuid));
    EXPECT_TRUE(uitest::runUntil([&] { return people->entries().size() == 2; }));
    EXPECT_EQ(nullptr, entryNamed(people, "Visitor"));
    ASSERT_EQ(1, people->entries().count(me));
    EXPECT_EQ(nullptr, me->getParticipation());

    // The join button hands the meetroom's call to the main window.
    info->header()->callButton()->callButton()->click();
    EXPECT_NE(nullptr, s_suite.window->startingCallWindow()->heldCall());
    s_suite.window->showScreen(MainWindow::SCREEN_STATE_HOME);
}

TEST_F(MeetroomsPage, InvitationIsOfferedForShareableConferencesUnlessTheBrandForbids)
{
    const struct
    {
        const char* uri;
        const char* dialIn;
        const char* numericId;
        const char* hyperlink;
        bool disallow;
        bool offered;
    } cases[] = {
        {"a@b", "", "", "", false, true},  {"", "123", "", "", false, false},
        {"", "123", "9", "", false, true}, {"", "", "", "https://x", false, true},
        {"", "", "", "", false, false},    {"a@b", "", "", "", true, false},
    };
    ClientCore::Branding::BrandingData options;
    Pc::ModelBase::getBrandingOptions(&options);
    const ClientCore::Branding::BrandingData kept = options;
    for (const auto& c : cases) {
        ZvManagementClientMessages::ConferenceInfo info;
        info.clear();
        zv_string_copy(info.m_uri, sizeof(info.m_uri), c.uri);
        zv_string_copy(info.m_dialIn, sizeof(info.m_dialIn), c.dialIn);
        zv_string_copy(info.m_numericId, sizeof(info.m_numericId), c.numericId);
        zv_string_copy(info.m_hyperlink, sizeof(info.m_hyperlink), c.hyperlink);
        options.disallowEmailInvite = c.disallow;
        Pc::ModelBase::setBrandingOptions(options);
        EXPECT_EQ(c.offered, conferenceInvitationOffered(info))
            << c.uri << "|" << c.dialIn << "|" << c.numericId << "|" << c.hyperlink;
    }
    Pc::ModelBase::setBrandingOptions(kept);
}

TEST_F(MeetroomsPage, EditingAddsAndRemovesMembersAndLeaves)
{
    Pc::Meetroom* room = seed("Edit room", "editroom");
    ASSERT_NE(nullptr, room);
    list()->rowOf(room)->click();
    qobject_cast<GroupInfo*>(page()->currentPaneWidget())->header()->editButton()->click();
    GroupEditor* editor = qobject_cast<GroupEditor*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, editor);
    EXPECT_TRUE(editor->doneButton()->isEnabled());
    EXPECT_EQ(nullptr, editor->deleteMessagesButton()); // the board holds no message
    Pc::Contact* other = uitest::makeContact(this, "other@localhost", "Otto");
    editor->memberList()->addContact(other);
    const size_t adds = requestCount("addMember");
    const size_t edits = requestCount("meetroomEdit");
    editor->doneButton()->click();
    EXPECT_TRUE(uitest::runUntil([&] { return requestCount("addMember") == adds + 1; }));
    EXPECT_TRUE(uitest::runUntil([&] { return requestCount("meetroomEdit") == edits + 1; }));
    // The address field was left empty: the edit names no address.
    EXPECT_EQ(std::string::npos, lastRequest("meetroomEdit").find("uri="))
        << lastRequest("meetroomEdit");
    EXPECT_FALSE(page()->currentPane()->isEditor());
    EXPECT_TRUE(uitest::runUntil([&] {
        for (const StoredMeetroom& m : s_store->meetrooms())
            if (m.m_name == "Edit room")
                return m.m_members.size() == 2;
        return false;
    }));

    // Removed again in the editor: the server is asked to remove the member.
    qobject_cast<GroupInfo*>(page()->currentPaneWidget())->header()->editButton()->click();
    editor = qobject_cast<GroupEditor*>(page()->currentPaneWidget());
    ASSERT_TRUE(uitest::runUntil([&] { return editor->memberList()->hasContact(other); }));
    const size_t removes = requestCount("removeMember");
    for (MemberListEntry* entry : editor->memberList()->entries())
        if (entry->getContact() == other)
            Q_EMIT entry->removeChosen(entry);
    editor->doneButton()->click();
    EXPECT_TRUE(uitest::runUntil([&] { return requestCount("removeMember") == removes + 1; }));
    other->release(this, __FILE__, __LINE__);

    // Leaving, after the confirmation: the server removes the user and the row goes.
    qobject_cast<GroupInfo*>(page()->currentPaneWidget())->header()->editButton()->click();
    editor = qobject_cast<GroupEditor*>(page()->currentPaneWidget());
    ASSERT_NE(nullptr, editor->leaveButton());
    if (editor->leaveButton()->isHidden())
        GTEST_SKIP() << "the server does not let the creator leave";
    {
        uitest::DialogAnswerer yes("PcClient::Ui::OrvikDialogBox", 1);
        editor->leaveButton()->click();
        EXPECT_EQ(1, yes.answered());
    }
    EXPECT_TRUE(uitest::runUntil([&] { return requestCount("removeMember") == removes + 2; }));
    EXPECT_TRUE(uitest::runUntil([&] { return list()->rowOf(room) == nullptr; }));
}

// Whether a picture holds more than a few colours (a drawn page, not an empty window).
bool notBlank(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 16; y += 4)
        for (int x = 0; x < image.width() && colours.size() < 16; x += 4)
            colours.insert(image.pixel(x, y));
    return colours.size() >= 16;
}

// The page with a meetroom in a call and its pane, drawn by a real X server: this program runs
// itself on a private Xvfb, where the child takes the picture from the screen.
TEST_F(MeetroomsPage, ScreenshotOfThePageWithAMeetroomInACall)
{
    const char* childOut = getenv("ZV_MEETROOMS_SCREENSHOT");
    if (childOut) {
        Pc::Meetroom* room = seed("Call room", "callroom");
        ASSERT_NE(nullptr, room);
        ZvGuid instance;
        ZvManagementClientMessages::ConferenceListEntry entry = {};
        ZvManagementClientMessages::ConferenceInfo conference;
        putInCall(s_suite.publisher, room, &instance, &entry, &conference);
        if (HasFatalFailure())
            return;
        list()->rowOf(room)->click();
        GroupInfo* info = qobject_cast<GroupInfo*>(page()->currentPaneWidget());
        ASSERT_NE(nullptr, info);
        ASSERT_TRUE(
            uitest::runUntil([&] { return info->header()->memberList()->entries().size() == 3; }));
        s_suite.window->resize(1000, 640);
        s_suite.window->raise();
        // The meetrooms tab as the user chooses it.
        QWidget* bar = s_suite.window->homeScreenMenuBar();
        for (QAbstractButton* tab : bar->findChildren<QAbstractButton*>())
            if (tab->text() == QObject::tr("lan_toolbar_tab_meetrooms"))
                tab->click();
        ASSERT_EQ(HOME_SCREEN_TAB_GROUPS, s_suite.window->homeScreen()->currentTab());
        ASSERT_EQ(static_cast<QWidget*>(info), page()->currentPaneWidget());
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(500));
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(s_suite.window->winId()).toImage();
        ASSERT_TRUE(shot.save(childOut));
        EXPECT_TRUE(notBlank(shot));
        return;
    }
    zvtest::XvfbDisplay display("1280x800x24");
    if (!display.start())
        GTEST_SKIP() << display.why();
    char self[1024];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const std::string shotPath = uitest::binaryDir() + "/meetrooms_page.png";
    remove(shotPath.c_str());
    zvtest::TempDir dir;
    const std::string logPath = dir.file("child.log");
    const std::string command =
        "env ZV_MEETROOMS_SCREENSHOT=" + shotPath + " ZV_TEST_QT_PLATFORM=xcb" +
        " DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.file("no-bus") +
        " ASAN_OPTIONS=detect_leaks=0 " + self +
        " --gtest_filter=MeetroomsPage.ScreenshotOfThePageWithAMeetroomInACall > " + logPath +
        " 2>&1";
    const int status = system(command.c_str());
    const std::string log = zvtest::readFile(logPath);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                log.find("[  PASSED  ] 1 test") != std::string::npos)
        << log;
    QImage saved(QString::fromStdString(shotPath));
    ASSERT_FALSE(saved.isNull()) << shotPath;
    EXPECT_GE(saved.width(), 800);
    EXPECT_TRUE(notBlank(saved));
}

} // namespace
