// The home screen's conversations page. Until its activity list and panes are built it shows
// only the blank pane and has no items.
#pragma once

#include "clients/pc/ui/home/pc_client_ui_home.h"

class QHBoxLayout;

namespace PcClient {
namespace Ui {

class ConversationsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit ConversationsScreen(QWidget* parent);

    // The pane on view shows the contact, or the call or meetroom whose board this is.
    bool isContactVisible(Models::Contact* contact) const;
    bool isMessageBoardVisible(Models::MessageBoard* board) const;
    void showContact(Models::Contact* contact);
    void showMessageBoard(Models::MessageBoard* board);
    void showTopMostActivity();
    bool hasAnyItems() const;
    HomeScreenInfoPane* currentPane() const { return m_pane.pane; }

Q_SIGNALS:
    // The number for the menu bar's activity badge.
    void badgeChanged(int value);

private:
    HomeScreenPaneSlot m_pane;
    QHBoxLayout* m_layout;
};

} // namespace Ui
} // namespace PcClient
