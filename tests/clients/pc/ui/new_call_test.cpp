// The new-call page offscreen over the desktop's models (not signed in): the paddings as the
// member list grows and the not-found label shows, the label signalled only on changes, the
// title and hints for each user profile, a start with nothing entered, and the editor disabled
// while there is no connection.
#include "client_core/models/user_models_events.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/ui/home/home_new_call.h"
#include "tests/client_core/models/support/hub_event_queue.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

void deliver()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

// The profile as the server would send it; the rest of the permissions allowed.
void receiveProfile(bool canCreateCall, bool canCallPhones)
{
    ZvManagementClientMessages::UserProfile profile = {};
    profile.m_canCreateCallPresent = true;
    profile.m_canCreateCall = canCreateCall;
    profile.m_canCallPhonesPresent = true;
    profile.m_canCallPhones = canCallPhones;
    profile.fillDefaultsForUnknown();
    ClientCore::Models::UserModels* hub = Pc::getUserModels();
    hub->deletingObject();
    hubqueue::queueLocked(hub, new ClientCore::Models::UserProfileReceivedEvent(profile));
    hub->doneDeletingObject();
    deliver();
}

class NewCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        m_screen = std::make_unique<NewCallScreen>(nullptr, nullptr);
    }
    void TearDown() override
    {
        m_screen.reset();
        receiveProfile(true, true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ConversationEditor* editor() const { return m_screen->editor(); }

    std::unique_ptr<NewCallScreen> m_screen;
};

TEST_F(NewCallTest, PaddingsFollowRowsAndNotFoundLabel)
{
    HomeScreenMemberListWidget* list = editor()->memberList();
    struct Row
    {
        int rows, upper, lower;
    };
    for (const Row& r : {Row{0, 48, 80}, Row{1, 29, 61}, Row{2, 10, 42}, Row{3, 0, 23}}) {
        Q_EMIT list->numberRowsChanged(r.rows);
        EXPECT_EQ(r.upper, editor()->upperPadding()->maximumHeight()) << r.rows;
        EXPECT_EQ(r.lower, editor()->lowerPadding()->maximumHeight()) << r.rows;
    }
    // The label shows: the upper padding answers that last.
    QSignalSpy notFound(editor(), &ConversationEditor::conferenceNotFound);
    Q_EMIT list->conferenceFound(false);
    EXPECT_FALSE(editor()->notFoundLabel()->isHidden());
    EXPECT_EQ(29, editor()->upperPadding()->maximumHeight());
    EXPECT_EQ(23, editor()->lowerPadding()->maximumHeight());

    // Only changes are signalled.
    Q_EMIT list->conferenceFound(false);
    Q_EMIT list->conferenceFound(true);
    Q_EMIT list->conferenceFound(true);
    ASSERT_EQ(2, notFound.count());
    EXPECT_EQ(1, notFound.at(0).at(0).toInt());
    EXPECT_EQ(0, notFound.at(1).at(0).toInt());
    EXPECT_TRUE(editor()->notFoundLabel()->isHidden());
    EXPECT_EQ(48, editor()->upperPadding()->maximumHeight());
}

TEST_F(NewCallTest, TitleAndHintsFollowTheUserProfile)
{
    const auto shown = [this] {
        std::vector<bool> hints;
        for (int i = 0; i < 4; ++i)
            hints.push_back(!editor()->hintWindow()->hint(i)->isHidden());
        return hints;
    };
    // None received: everything allowed.
    EXPECT_EQ(ConversationEditor::tr("lan_toolbar_new_call_tooltip"),
              editor()->titleLabel()->text());
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), shown());

    receiveProfile(false, true);
    EXPECT_EQ(ConversationEditor::tr("lan_new_call_title_text_join"),
              editor()->titleLabel()->text());
    EXPECT_EQ((std::vector<bool>{true, false, false, false}), shown());

    receiveProfile(true, false);
    EXPECT_EQ(ConversationEditor::tr("lan_toolbar_new_call_tooltip"),
              editor()->titleLabel()->text());
    EXPECT_EQ((std::vector<bool>{true, true, true, false}), shown());

    // A fresh editor reads the profile at once.
    receiveProfile(false, false);
    m_screen->restoreConversationEditor();
    EXPECT_EQ(ConversationEditor::tr("lan_new_call_title_text_join"),
              editor()->titleLabel()->text());
    EXPECT_EQ((std::vector<bool>{true, false, false, false}), shown());
}

TEST_F(NewCallTest, NothingEnteredStartsNothingAndOfflineDisables)
{
    ConversationEditor* first = editor();
    EXPECT_TRUE(first->isEditor());
    EXPECT_EQ(nullptr, first->getCall());
    EXPECT_FALSE(first->memberList()->isEnabled()) << "no connection";
    EXPECT_FALSE(first->callButton()->isEnabled());
    // The page says why nothing can be called.
    EXPECT_FALSE(first->offlineLabel()->isHidden());
    EXPECT_EQ("lan_new_call_offline", first->offlineLabel()->text().toStdString());
    QSignalSpy discarded(m_screen.get(), &NewCallScreen::newCallDiscarded);
    first->makeCall();
    EXPECT_EQ(first, editor()) << "no member and no conference: the editor stays";
    EXPECT_EQ(0, discarded.count());
    EXPECT_EQ(nullptr, first->getCall());

    // Losing the connection for a reason other than sign-out keeps the editor.
    Q_EMIT eventCannon->xmppDisconnected(::Xmpp::DISCONNECT_REASON_NO_NETWORK);
    EXPECT_EQ(first, editor());
    Q_EMIT eventCannon->xmppDisconnected(::Xmpp::DISCONNECT_REASON_NONE);
    EXPECT_NE(first, editor()) << "sign-out puts an empty editor in place";
    EXPECT_EQ(1, discarded.count());
}

} // namespace
