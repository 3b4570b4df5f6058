#include "clients/pc/ui/home/pc_client_ui_home_groups.h"

#include "clients/pc/models/models_facade.h"

#include <QHBoxLayout>

namespace PcClient {
namespace Ui {

GroupsScreen::GroupsScreen(QWidget* parent)
    : QWidget(parent), m_layout(nullptr)
{
    m_layout = makeHomeScreenPageLayout(this, &m_pane);
}

bool GroupsScreen::isMessageBoardVisible(Models::MessageBoard* board) const
{
    Models::Meetroom* meetroom = m_pane.pane->getMeetroom();
    return board && meetroom &&
           static_cast<ClientCore::Models::MessageBoard*>(board) == meetroom->getMessageBoard();
}

} // namespace Ui
} // namespace PcClient
