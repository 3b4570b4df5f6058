#include "clients/pc/ui/widgets/slightly_droopy_menu.h"

#include <QPoint>
#include <QShowEvent>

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
