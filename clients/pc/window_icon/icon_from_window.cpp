// A library of its own (zv_pc_window_icon, CMakeLists.txt): the models library calls it, and the
// programs linking that library need none of the screens.
#include "clients/pc/window_icon/icon_from_window.h"

#include "platform/x11/zv_x11_window_icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cmath>
#include <vector>

namespace PcClient {
namespace Ui {

QIcon iconFromWindow(unsigned long long windowId)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const int side = int(std::lround(24 * ratio));
    std::vector<uint32_t> pixels(ZV_X11_ICON_MAX_SIDE * ZV_X11_ICON_MAX_SIDE);
    uint32_t width = 0, height = 0;
    if (side <= 0 || !zv_x11_window_icon(windowId, uint32_t(side), &width, &height, pixels.data(),
                                         pixels.size()))
        return QIcon();
    const QImage image(reinterpret_cast<const uchar*>(pixels.data()), int(width), int(height),
                       int(width * sizeof(uint32_t)), QImage::Format_ARGB32);
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return QIcon(pixmap);
}

} // namespace Ui
} // namespace PcClient
