// The home screen's contacts page. Until its list and panes are built it shows only the blank
// pane.
#pragma once

#include "clients/pc/ui/home/pc_client_ui_home.h"

class QHBoxLayout;

namespace PcClient {
namespace Ui {

class ContactsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ContactsScreen(QWidget* parent);

    // The pane on view shows the contact.
    bool isContactVisible(Models::Contact* contact) const;
    HomeScreenInfoPane* currentPane() const { return m_pane.pane; }

private:
    HomeScreenPaneSlot m_pane;
    QHBoxLayout* m_layout;
};

} // namespace Ui
} // namespace PcClient
