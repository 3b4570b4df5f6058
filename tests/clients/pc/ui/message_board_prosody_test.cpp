// test-labels: network
// The chat views signed in to prosody and the test conferencing server (its meetroom store and
// scripted wall) with the desktop's real models: a meetroom's board in its pane (a live message
// delivered twice shown once, a post reaching the wall, an older page asked for from the oldest
// message shown) and a contact's chat both ways with a second account.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/chat/call_message_board.h"
#include "clients/pc/ui/home/home.h"
#include "clients/pc/ui/home/home_groups.h"
#include "clients/pc/ui/home/home_list.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_namespace.h"
#include "signed_in_suite.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/wall_handlers.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
using namespace ZvTestServer;
namespace Pc = PcClient::Models;

const char* const MANAGEMENT = "mgmt.localhost";
const char* const PUBSUB = "pubsub.localhost";

std::string newId()
{
    ZvGuid guid;
    zv_guid_generate(&guid);
    char text[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(text, &guid);
    return text;
}

class MessageBoardProsody : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ServerBehaviour b = s_suite.create(PUBSUB);
        s_store = new ContactMeetroomStore(s_suite.server, PUBSUB);
        s_wall = new WallScript();
        s_store->install(&b);
        s_wall->install(b);
        s_suite.start(MANAGEMENT, b, false);
    }
    static void TearDownTestSuite()
    {
        s_suite.finish();
        delete s_wall;
        delete s_store;
    }
    void SetUp() override
    {
        if (!s_suite.error.empty())
            GTEST_SKIP() << s_suite.error;
        ASSERT_TRUE(s_suite.openWindow());
        s_suite.window->homeScreen()->screenChosen(HOME_SCREEN_TAB_GROUPS);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static GroupsScreen* page() { return s_suite.window->homeScreen()->groupsScreen(); }
    static Pc::Meetroom* meetroomNamed(const std::string& name)
    {
        for (HomeScreenListButton* row : page()->list()->rows()) {
            char text[256] = {};
            row->getMeetroom()->getDisplayName(text, sizeof(text));
            if (name == text)
                return row->getMeetroom();
        }
        return nullptr;
    }

    static uitest::SignedInSuite s_suite;
    static ContactMeetroomStore* s_store;
    static WallScript* s_wall;
};

uitest::SignedInSuite MessageBoardProsody::s_suite;
ContactMeetroomStore* MessageBoardProsody::s_store = nullptr;
WallScript* MessageBoardProsody::s_wall = nullptr;

TEST_F(MessageBoardProsody, MeetroomBoardShowsLiveMessagesOncePostsAndPagesBack)
{
    ASSERT_TRUE(s_store->seedMeetroom(MANAGEMENT, "user@localhost", "Board room", "boardroom"));
    Pc::Meetroom* room = nullptr;
    ASSERT_TRUE(uitest::runUntil([&] { return (room = meetroomNamed("Board room")) != nullptr; }));
    ClientCore::Models::MessageBoard* coreBoard = room->getMessageBoard();
    ASSERT_NE(nullptr, coreBoard);
    ASSERT_TRUE(uitest::runUntil([&] { return coreBoard->isActive(); }));
    page()->list()->rowOf(room)->click();
    GroupInfo* info = nullptr;
    ASSERT_TRUE(uitest::runUntil([&] {
        info = qobject_cast<GroupInfo*>(page()->currentPaneWidget());
        return info && info->messageBoard();
    }));
    CallMessageBoard* board = info->messageBoard();
    EXPECT_FALSE(board->isSidebar());
    // Nothing shown yet: no older messages can be asked for.
    EXPECT_FALSE(board->requestOlderMessage(10));

    // Live messages, one of them delivered twice: each is shown once.
    char guid[ZV_GUID_STRING_SIZE];
    zv_guid_to_string(guid, room->getGuid());
    const std::string node = WallScript::boardNode(guid);
    const std::vector<BoardMessage> live = {{newId(), "live one"}, {newId(), "live two"}};
    for (const BoardMessage& m : {live[0], live[0], live[1]})
        ASSERT_TRUE(
            s_suite.server->publish(MANAGEMENT, node, m.m_id, WallScript::boardItem(m, false)));
    ASSERT_TRUE(uitest::runUntil([&] { return board->messages().size() == 2; }));
    uitest::runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(2, board->messages().size());

    // Typed and sent with Return: the wall receives it, and it shows at once on the poster's
    // board (the server sends it back to every member).
    ASSERT_TRUE(uitest::runUntil([&] { return coreBoard->canSend(); }));
    EXPECT_FALSE(board->messageEdit()->isHidden());
    board->messageEdit()->setEnabled(true);
    QTest::keyClicks(board->messageEdit(), "hello board");
    QTest::keyClick(board->messageEdit(), Qt::Key_Return);
    EXPECT_TRUE(board->messageEdit()->toPlainText().isEmpty());
    EXPECT_TRUE(uitest::runUntil([&] {
        const std::vector<std::string> posts = s_wall->posts();
        return std::find(posts.begin(), posts.end(), "hello board") != posts.end();
    }));
    ASSERT_TRUE(uitest::runUntil([&] { return board->messages().size() == 3; }));
    EXPECT_EQ(Pc::getSelfContact(), board->messages().last()->sender());

    // Older messages are asked for from the oldest shown.
    ASSERT_FALSE(zv_guid_null(&board->oldestGuid()));
    const int before = board->messages().size();
    s_wall->setBoard({{newId(), "old a"}, {newId(), "old b"}, live[0], live[1]});
    EXPECT_TRUE(board->requestOlderMessage(10));
    EXPECT_TRUE(uitest::runUntil([&] { return board->messages().size() >= before + 2; }));
}

TEST_F(MessageBoardProsody, ContactChatShowsHistoryAndMessagesBothWays)
{
    ASSERT_TRUE(s_suite.server->sendChatAs("other", "user@localhost", "first <b>"));
    Pc::Contact* other = nullptr;
    ASSERT_TRUE(uitest::runUntil([&] {
        other = Pc::findContactByJid("other@localhost");
        return other && other->enumerateMessagesOldestToNewest(nullptr) == 1;
    }));
    ContactChatWindow chat(other, nullptr);
    chat.show();
    ASSERT_EQ(1, chat.messages().size());
    EXPECT_EQ(other, chat.messages().first()->sender());
    MessageLabel* first = chat.messages().first()->content()->findChild<MessageLabel*>();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("others", first->objectName().toStdString());
    EXPECT_TRUE(first->textLabel()->text().endsWith("first &lt;b&gt;"));

    ASSERT_TRUE(s_suite.server->sendChatAs("other", "user@localhost", "second"));
    ASSERT_TRUE(uitest::runUntil([&] { return chat.messages().size() == 2; }));

    chat.messageEdit()->setEnabled(true);
    QTest::keyClicks(chat.messageEdit(), "an answer");
    QTest::keyClick(chat.messageEdit(), Qt::Key_Return);
    ASSERT_TRUE(uitest::runUntil([&] { return chat.messages().size() == 3; }));
    const DisplayedMessage* mine = chat.messages().last();
    EXPECT_EQ(Pc::getSelfContact(), mine->sender());
    EXPECT_EQ("local", mine->content()->findChild<MessageLabel*>()->objectName().toStdString());
    // The answer is the user's own: it gets the user's name header after the other's messages.
    EXPECT_NE(nullptr, mine->nameHeader());
}

} // namespace
