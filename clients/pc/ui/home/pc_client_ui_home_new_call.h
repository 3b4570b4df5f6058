// The home screen's new-call page. Until its list and editor are built it shows only the blank
// pane.
#pragma once

#include "clients/pc/ui/home/pc_client_ui_home.h"

class QHBoxLayout;

namespace PcClient {
namespace Ui {

class NewCallScreen : public QWidget
{
    Q_OBJECT
public:
    NewCallScreen(MainWindow* window, QWidget* parent);

    // The pane on view.
    HomeScreenInfoPane* currentPane() const { return m_pane.pane; }

Q_SIGNALS:
    // The user discarded the call being put together.
    void newCallDiscarded();

private:
    MainWindow* m_window;
    HomeScreenPaneSlot m_pane;
    QHBoxLayout* m_layout;
};

} // namespace Ui
} // namespace PcClient
