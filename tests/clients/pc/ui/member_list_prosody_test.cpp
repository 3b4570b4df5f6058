// test-labels: network
// The member list's entry field and search pop-up against prosody and the test conferencing
// server with the desktop's real models: Return on a URI the server knows adds a conference
// entry, on one it does not know adds the contact the text names (nothing for the user's own
// address or an invalid JID in a users-only list); typing shows directory rows merged by key,
// leaving out members and the user's own record (shown only to a users-only list that lacks
// the user); a page of a superseded text is ignored and one new search follows; a
// list destroyed with a look-up pending cancels it.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "sign_in_support.h"
#include "tests/support/test_support.h"
#include "tools/test_server/test_conferencing_server.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ZvTestServer;
using namespace PcClient::Ui;
namespace Pc = PcClient::Models;
using ZvManagementClientMessages::DirectoryServiceRecord;

const char* const MANAGEMENT = "mgmt.localhost";

DirectoryServiceRecord person(const char* key, const char* jid, const char* name)
{
    DirectoryServiceRecord r = {};
    zv_string_copy(r.m_key, sizeof(r.m_key), key);
    zv_string_copy(r.m_jid, sizeof(r.m_jid), jid);
    zv_string_copy(r.m_displayName, sizeof(r.m_displayName), name);
    return r;
}

ServerBehaviour management()
{
    ServerBehaviour b = ServerBehaviour::management();
    b.m_preHello = Reply::answer();
    DirectoryPage first;
    first.m_records = {person("k1", "dee@localhost", "Dee"), person("k2", "dan@localhost", "Dan"),
                       person("k1", "dee@localhost", "Dee again"),
                       person("k3", "", "Nobody to reach")};
    DirectoryPage last;
    last.m_records = {person("k4", "don@localhost", "Don"), person("k5", "user@localhost", "Me")};
    last.m_sessionComplete = true;
    b.m_directoryPages = {first, last};
    b.m_holdDirectoryPages = true;
    return b;
}

class MemberListProsodyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_caches = new zvtest::TempDir();
        setenv("XDG_CACHE_HOME", s_caches->path().c_str(), 1);
        s_server = new TestConferencingServer();
        s_server->addServer(MANAGEMENT, management());
        s_server->setTls(true);
        if (!s_server->start({"user"}))
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        unsetenv("XDG_CACHE_HOME");
        delete s_caches;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        uitest::initDesktop();
        LookupResponseHandler::init();
        MemberListEdit::init();
        if (!s_signedIn) {
            ASSERT_TRUE(uitest::signIn(s_server->port()));
            s_signedIn = true;
        }
        m_searches = s_server->requests("directorySearch").size();
    }
    void TearDown() override
    {
        delete m_list;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The server's answer to the next URI look-ups: a conference, or nothing found.
    static void answerLookups(bool found, bool push = true)
    {
        s_server->update(MANAGEMENT, [found, push](ServerBehaviour& b) {
            b.m_pushUriLookupResult = push;
            b.m_uriLookupResult = {};
            b.m_uriLookupResult.m_failed = !found;
            if (found) {
                b.m_uriLookupResult.m_configuredGuid.bytes[0] = 7;
                zv_string_copy(b.m_uriLookupResult.m_name, sizeof(b.m_uriLookupResult.m_name),
                               "Weekly room");
            }
        });
    }
    MemberListEdit* makeList(bool usersOnly)
    {
        m_list = new HomeScreenMemberListWidget(usersOnly, true, nullptr, nullptr);
        m_list->resize(500, 100);
        QObject::connect(m_list, &HomeScreenMemberListWidget::lookupFinished,
                         [this] { ++m_finished; });
        return m_list->entryField();
    }
    // Types the text and presses Return, then waits for the look-up's answer.
    bool enter(MemberListEdit* edit, const char* text)
    {
        const int before = m_finished;
        edit->setText(text);
        m_list->pressReturn();
        return uitest::runUntil([&] { return m_finished > before; });
    }
    std::vector<std::string> memberNames() const
    {
        std::vector<std::string> names;
        for (MemberListEntry* e : m_list->entries())
            names.push_back(e->nameText().toStdString());
        return names;
    }
    size_t searches() const { return s_server->requests("directorySearch").size() - m_searches; }

    static zvtest::TempDir* s_caches;
    static TestConferencingServer* s_server;
    static std::string s_error;
    static bool s_signedIn;
    HomeScreenMemberListWidget* m_list = nullptr;
    int m_finished = 0;
    size_t m_searches = 0;
};

zvtest::TempDir* MemberListProsodyTest::s_caches = nullptr;
TestConferencingServer* MemberListProsodyTest::s_server = nullptr;
std::string MemberListProsodyTest::s_error;
bool MemberListProsodyTest::s_signedIn = false;

// First: the later tests' typed texts start directory searches whose pages stay held.
TEST_F(MemberListProsodyTest, DirectoryRowsMergeByKeyAndLeaveOutMembers)
{
    MemberListEdit* edit = makeList(false);
    MemberListContactSearchBody* body = edit->searchPopup()->body();
    // Dan is a member already: his record is not shown.
    m_list->addContact(Pc::findOrCreateContact({this, __FILE__, __LINE__}, "dan@localhost", nullptr,
                                               ClientCore::Models::CONTACT_METHOD_TYPE_XMPP));
    m_list->entries()[0]->getContact()->release(this, __FILE__, __LINE__);

    edit->setText("d");
    ASSERT_TRUE(uitest::runUntil([&] { return searches() == 1; }));
    // Typed while the search runs: its pages are ignored, one new search follows.
    edit->setText("do");
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([&] { return searches() == 2; }));
    EXPECT_TRUE(body->directoryRows().isEmpty());

    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([&] { return body->directoryRows().size() == 1; }));
    // Dee once (the second record with her key is merged); Dan and the record without any
    // address are left out.
    EXPECT_STREQ("k1", body->directoryRows()[0]->record().m_key);
    EXPECT_EQ(2u, body->getNumContactsShown()); // the typed row and Dee
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([&] { return body->directoryRows().size() == 2; }));
    uitest::runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(2u, searches());
    EXPECT_EQ("do", s_server->requests("directorySearch").back().m_payload.m_text);

    // The highlight walks the rows: Down at the last row changes nothing, Up returns to the
    // typed row.
    EXPECT_EQ(body->typedRow(), body->highlighted());
    body->downPressed();
    EXPECT_EQ(body->directoryRows()[0], body->highlighted());
    body->downPressed();
    body->downPressed();
    EXPECT_EQ(body->directoryRows()[1], body->highlighted());
    body->upPressed();
    body->upPressed();
    EXPECT_EQ(body->typedRow(), body->highlighted());

    // The pop-up is 300 wide and at most 300 high.
    EXPECT_EQ(300, edit->searchPopup()->sizeHint().width());
    EXPECT_LE(edit->searchPopup()->sizeHint().height(), 300);

    // Clearing the text drops the directory rows and the spinner.
    edit->setText("");
    EXPECT_TRUE(body->directoryRows().isEmpty());
    EXPECT_FALSE(body->spinnerShown());

    // A users-only list: no typed row, records without a JID left out, and the user's own
    // record shown while the user is not a member.
    HomeScreenMemberListWidget users(true, true, nullptr, nullptr);
    MemberListContactSearchBody* usersBody = users.entryField()->searchPopup()->body();
    EXPECT_EQ(nullptr, usersBody->typedRow());
    users.entryField()->setText("d");
    ASSERT_TRUE(uitest::runUntil([&] { return searches() == 3; }));
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([] { return s_server->releaseDirectoryPage(); }));
    ASSERT_TRUE(uitest::runUntil([&] { return usersBody->directoryRows().size() == 4; }));
    std::vector<std::string> keys;
    for (MemberListContactSearchDirectoryResult* row : usersBody->directoryRows())
        keys.push_back(row->record().m_key);
    EXPECT_EQ((std::vector<std::string>{"k1", "k2", "k4", "k5"}), keys);
    EXPECT_EQ(4u, usersBody->getNumContactsShown());
    users.entryField()->setText("");
}

TEST_F(MemberListProsodyTest, ReturnAddsAConferenceTheServerKnows)
{
    MemberListEdit* edit = makeList(false);
    answerLookups(true);
    const size_t lookups = s_server->requests("uriLookup").size();
    ASSERT_TRUE(enter(edit, "  weekly@meet.localhost "));
    ASSERT_EQ(lookups + 1, s_server->requests("uriLookup").size());
    EXPECT_EQ("weekly@meet.localhost",
              s_server->requests("uriLookup").back().m_payload.attribute("term"));
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(edit->doingLookup());
    ZvManagementClientMessages::ConferenceUriLookupResultRequest room = {};
    QString uri;
    ASSERT_TRUE(m_list->getConference(&room, &uri));
    EXPECT_EQ("weekly@meet.localhost", uri.toStdString());
    EXPECT_STREQ("Weekly room", room.m_name);
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(MemberListProsodyTest, ReturnOnAnUnknownUriAddsTheContactItNames)
{
    MemberListEdit* edit = makeList(false);
    answerLookups(false);
    ASSERT_TRUE(enter(edit, "sip:bob@example.com"));
    ASSERT_EQ(1, m_list->entries().size());
    const ClientCore::Models::ContactMethod* method = m_list->entries()[0]->getMethod();
    ASSERT_NE(nullptr, method);
    EXPECT_EQ(ClientCore::Models::CONTACT_METHOD_TYPE_SIP, method->getType());
    EXPECT_EQ("bob@example.com", method->getAddress());

    // The user's own address adds nobody.
    ASSERT_TRUE(enter(edit, "xmpp:user@localhost"));
    EXPECT_EQ(1, m_list->entries().size());
}

TEST_F(MemberListProsodyTest, UsersOnlyListsTakeValidJidsWithoutALookup)
{
    MemberListEdit* edit = makeList(true);
    const size_t lookups = s_server->requests("uriLookup").size();
    edit->setText("not a jid@@");
    EXPECT_TRUE(m_list->pressReturn());
    EXPECT_TRUE(m_list->entries().isEmpty());
    edit->setText("ann@localhost");
    EXPECT_TRUE(m_list->pressReturn());
    EXPECT_EQ(1, m_list->entries().size());
    EXPECT_EQ(lookups, s_server->requests("uriLookup").size());
}

TEST_F(MemberListProsodyTest, AListDestroyedWithALookupPendingCancelsIt)
{
    MemberListEdit* edit = makeList(false);
    answerLookups(true, false);
    edit->setText("silent@meet.localhost");
    EXPECT_FALSE(m_list->pressReturn());
    EXPECT_TRUE(edit->doingLookup());
    EXPECT_FALSE(edit->isEnabled());
    delete m_list;
    m_list = nullptr;
    answerLookups(true);
}

} // namespace
