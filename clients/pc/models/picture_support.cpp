#include "clients/pc/models/picture_support.h"

#include <QGuiApplication>
#include <QString>

#include <cmath>

namespace PcClient {
namespace Models {

double pictureRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QPixmap newPicture(int width, int height, double ratio)
{
    QPixmap picture(int(width * ratio), int(height * ratio));
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

QPixmap resourceIcon(const char* name, double ratio)
{
    const QString suffix = ratio == 2.0 ? QStringLiteral("@2x.png") : QStringLiteral(".png");
    return QPixmap(QStringLiteral(":/") + QLatin1String(name) + suffix);
}

QPixmap fitPicture(const QPixmap& picture, const QSize& size, double ratio, PICTURE_FIT fit,
                   bool* scaled)
{
    if (scaled)
        *scaled = false;
    if (size.width() < 0 || size.height() < 0)
        return picture;
    const double width = size.width() * ratio;
    const double height = size.height() * ratio;
    if (picture.width() <= width && picture.height() <= height)
        return picture;
    QPixmap smaller =
        picture.scaled(int(std::lround(width)), int(std::lround(height)),
                       fit == PICTURE_FIT_KEEP_ASPECT ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
    smaller.setDevicePixelRatio(ratio);
    if (scaled)
        *scaled = true;
    return smaller;
}

} // namespace Models
} // namespace PcClient
