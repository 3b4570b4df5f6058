#include "clients/pc/ui/home/pc_client_ui_home_new_call.h"

#include <QHBoxLayout>

namespace PcClient {
namespace Ui {

NewCallScreen::NewCallScreen(MainWindow* window, QWidget* parent)
    : QWidget(parent), m_window(window), m_layout(nullptr)
{
    m_layout = makeHomeScreenPageLayout(this, &m_pane);
}

} // namespace Ui
} // namespace PcClient
