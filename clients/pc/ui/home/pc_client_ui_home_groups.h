// The home screen's meetrooms page. Until its list, panes and editor are built it shows only
// the blank pane.
#pragma once

#include "clients/pc/ui/home/pc_client_ui_home.h"

class QHBoxLayout;

namespace PcClient {
namespace Ui {

class GroupsScreen : public QWidget
{
    Q_OBJECT
public:
    explicit GroupsScreen(QWidget* parent);

    // The pane on view shows the meetroom whose board this is.
    bool isMessageBoardVisible(Models::MessageBoard* board) const;
    HomeScreenInfoPane* currentPane() const { return m_pane.pane; }

private:
    HomeScreenPaneSlot m_pane;
    QHBoxLayout* m_layout;
};

} // namespace Ui
} // namespace PcClient
