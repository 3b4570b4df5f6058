#include "clients/pc/ui/home/pc_client_ui_home_conversations.h"

#include "clients/pc/models/models_facade.h"

#include <QHBoxLayout>

namespace PcClient {
namespace Ui {

ConversationsScreen::ConversationsScreen(QWidget* parent)
    : QWidget(parent), m_layout(nullptr)
{
    m_layout = makeHomeScreenPageLayout(this, &m_pane);
}

bool ConversationsScreen::isContactVisible(Models::Contact* contact) const
{
    return contact && m_pane.pane->getContact() == contact;
}

bool ConversationsScreen::isMessageBoardVisible(Models::MessageBoard* board) const
{
    if (!board)
        return false;
    const ClientCore::Models::MessageBoard* core = board;
    Models::Call* call = m_pane.pane->getCall();
    Models::Meetroom* meetroom = m_pane.pane->getMeetroom();
    return (call && call->getMessageBoard() == core) ||
           (meetroom && meetroom->getMessageBoard() == core);
}

void ConversationsScreen::showContact(Models::Contact*) {}

void ConversationsScreen::showMessageBoard(Models::MessageBoard*) {}

void ConversationsScreen::showTopMostActivity() {}

bool ConversationsScreen::hasAnyItems() const
{
    return false;
}

} // namespace Ui
} // namespace PcClient
