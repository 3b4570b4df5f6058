// How a home-list row draws itself: the style's button, the picture, the two-line text block
// (faded at the right when it does not fit), the presence dot or participant bubble and the
// unread badge.
#include "clients/pc/ui/home/home_list.h"
#include "clients/pc/ui/home/home_list_text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace PcClient {
namespace Ui {

namespace {

const int TEXT_LIMIT = 205;
const int TEXT_LIMIT_WITH_BADGE = 175;
const int FADE_WIDTH = 10;

void fadeRightEdge(QImage* image, qreal ratio)
{
    const int columns = int(std::ceil(FADE_WIDTH * ratio));
    const qreal span = FADE_WIDTH * ratio;
    for (int k = 0; k < columns && k < image->width(); ++k) {
        const int x = image->width() - 1 - k;
        const qreal factor = k / span;
        for (int y = 0; y < image->height(); ++y) {
            const QRgb pixel = image->pixel(x, y);
            image->setPixel(
                x, y, qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), int(qAlpha(pixel) * factor)));
        }
    }
}

void drawCentredText(QPainter* painter, const QRect& rect, const QString& text)
{
    QFont font = painter->font();
    font.setPixelSize(11);
    font.setWeight(75);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(rect, Qt::AlignCenter, text);
}

} // namespace

HomeListTextBlock renderHomeListText(const QString& html, int limit, const QPalette& palette)
{
    QTextDocument document;
    document.setDefaultFont(QFont());
    document.setHtml(html);
    const QSizeF size = document.size();
    HomeListTextBlock block;
    block.height = int(size.height());
    block.width = limit < 0 ? int(std::ceil(size.width())) : limit;
    block.faded = limit >= 0 && size.width() > limit;

    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(int(block.width * ratio), int(block.height * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette;
        context.clip = QRectF(0, 0, block.width, block.height);
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
    }
    if (block.faded) {
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        fadeRightEdge(&image, ratio);
        pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(ratio);
    }
    block.pixmap = pixmap;
    return block;
}

void drawHomeListText(QPainter* painter, const QPoint& at, const QString& html,
                      const HomeListTextBlock& block, const QPalette& palette)
{
    const int direct = block.faded ? std::max(0, block.width - FADE_WIDTH) : block.width;
    QTextDocument document;
    document.setDefaultFont(QFont());
    document.setHtml(html);
    painter->save();
    painter->translate(at);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette;
    context.clip = QRectF(0, 0, direct, block.height);
    painter->setClipRect(context.clip, Qt::IntersectClip);
    document.documentLayout()->draw(painter, context);
    painter->restore();
    if (!block.faded)
        return;
    const qreal ratio = block.pixmap.devicePixelRatio();
    painter->drawPixmap(
        QRectF(at.x() + direct, at.y(), block.width - direct, block.height), block.pixmap,
        QRectF(direct * ratio, 0, (block.width - direct) * ratio, block.height * ratio));
}

void drawBareButton(QStylePainter* painter, QStyleOptionButton option)
{
    option.text.clear();
    option.icon = QIcon();
    painter->drawControl(QStyle::CE_PushButton, option);
}

void HomeScreenListButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    drawBareButton(&painter, option);

    painter.drawPixmap(QRect(10, 12, 32, 32),
                       icon().pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off));

    const QString html =
        QStringLiteral("<span style=\"font-size: 16px; font-weight: normal; color: #444444; \">") +
        text() + QStringLiteral("</span><br><span style=\"font-size: 11px; color: #5A5C60;\">") +
        m_subText + QStringLiteral("</span>");
    const HomeListTextBlock block =
        renderHomeListText(html, m_badgeShown ? TEXT_LIMIT_WITH_BADGE : TEXT_LIMIT, option.palette);
    const int x = iconSize().width() + 20;
    const int y = block.faded ? (height() - block.height) / 2 : 8;
    drawHomeListText(&painter, QPoint(x, y), html, block, option.palette);

    if (m_presenceShown)
        paintPresence(&painter);
    if (m_badgeShown)
        paintBadge(&painter);
}

void HomeScreenListButton::paintPresence(QPainter* painter)
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter->setPen(Qt::NoPen);
    const int iconWidth = iconSize().width();
    QRect rect(QPoint(iconWidth + 4, 4), QPoint(iconWidth + 19, 19));
    QString bubble;
    if (m_presence == ClientCore::Models::PRESENCE_STATUS_UNKNOWN) {
        bubble =
            m_participantCount >= 100 ? QStringLiteral("99+") : QString::number(m_participantCount);
        const int w = std::max(
            12, fontMetrics()
                    .boundingRect(QRect(0, 0, 100, 100), Qt::AlignLeft | Qt::AlignTop, bubble)
                    .width());
        const int width = w + (m_participantCount < 100 ? 4 : 0);
        rect = QRect(iconWidth + 8 - w / 2, 4, width, 16);
    }
    painter->setBrush(isChecked() ? QColor(249, 250, 251) : QColor(232, 236, 241));
    painter->drawRoundedRect(rect.adjusted(-2, -2, 2, 2), 10, 10);

    switch (m_presence) {
    case ClientCore::Models::PRESENCE_STATUS_OFFLINE:
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QColor(0, 0, 0, 128));
        painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), 8, 8);
        break;
    case ClientCore::Models::PRESENCE_STATUS_BUSY:
        painter->setBrush(QColor(0xD7, 0x00, 0x15));
        painter->drawRoundedRect(rect, 8, 8);
        painter->fillRect(QRect(QPoint(rect.left() + 3, rect.top() + 7),
                                QPoint(rect.left() + 12, rect.top() + 8)),
                          Qt::white);
        break;
    default:
        painter->setBrush(QColor(61, 189, 73));
        painter->drawRoundedRect(rect, 8, 8);
        if (!bubble.isEmpty())
            drawCentredText(painter, rect, bubble);
        break;
    }
    painter->restore();
}

void HomeScreenListButton::paintBadge(QPainter* painter)
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xD7, 0x00, 0x15));
    const int h = height();
    const QRect rect(QPoint(235, h / 2 - 10), QPoint(252, h / 2 + 7));
    painter->drawEllipse(rect);
    drawCentredText(painter, rect,
                    m_badgeValue >= 10 ? QStringLiteral("9+") : QString::number(m_badgeValue));
    painter->restore();
}

} // namespace Ui
} // namespace PcClient
