// The UI shell's window icon for the bridges' tests: a square coloured by the window id.
#include "clients/pc/ui/icon_from_window.h"

#include <QColor>
#include <QPixmap>

namespace PcClient {
namespace Ui {

QIcon iconFromWindow(unsigned long long windowId)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(QColor::fromRgb(unsigned(windowId) & 0xffffff));
    return QIcon(pixmap);
}

} // namespace Ui
} // namespace PcClient
