#include "clients/pc/ui/pc_client_ui_control_centre.h"

namespace PcClient {
namespace Ui {

SlightlyDroopyMenu::SlightlyDroopyMenu(QWidget* parent) : QMenu(parent) {}

void SlightlyDroopyMenu::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    move(pos() + QPoint(0, 8));
}

} // namespace Ui
} // namespace PcClient
