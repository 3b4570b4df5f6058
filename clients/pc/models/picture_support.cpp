#include "clients/pc/models/picture_support.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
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

void drawParticipantBadge(QPainter* painter, unsigned count, const QColor& ringColour)
{
    const QString text = count < 100 ? QString::number(count) : QStringLiteral("99+");
    int width =
        painter->boundingRect(QRect(0, 0, 100, 100), Qt::AlignLeft | Qt::AlignTop, text).width();
    if (width < 12)
        width = 12;
    const int left = 30 - width / 2;
    const int inner = count < 100 ? width + 4 : width;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ringColour);
    painter->drawRoundedRect(QRectF(left - 2, -2, inner + 4, 20), 10, 10);
    painter->setBrush(QColor(50, 189, 73));
    painter->drawRoundedRect(QRectF(left, 0, inner, 16), 8, 8);
    QFont font = painter->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    painter->setFont(font);
    painter->setPen(QColor(255, 255, 255));
    painter->drawText(QRect(left, 0, inner, 16), Qt::AlignCenter, text);
}

} // namespace Models
} // namespace PcClient
