#include "clients/pc/ui/home/pc_client_ui_home_contacts.h"

#include <QHBoxLayout>

namespace PcClient {
namespace Ui {

ContactsScreen::ContactsScreen(QWidget* parent)
    : QWidget(parent), m_layout(nullptr)
{
    m_layout = makeHomeScreenPageLayout(this, &m_pane);
}

bool ContactsScreen::isContactVisible(Models::Contact* contact) const
{
    return contact && m_pane.pane->getContact() == contact;
}

} // namespace Ui
} // namespace PcClient
