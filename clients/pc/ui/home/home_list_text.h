// The text block of a home-list row: rich text laid out once and drawn into a pixmap at the
// screen's pixel ratio, fading out over its last 10 pixels when it is wider than the room given.
#pragma once

#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStyleOptionButton>

class QPainter;
class QStylePainter;

namespace PcClient {
namespace Ui {

struct HomeListTextBlock
{
    QPixmap pixmap; // device pixels; its device pixel ratio is set
    int width = 0;  // logical: the limit, or the document's width without one
    int height = 0; // logical: the document's height
    bool faded = false;
};

// limit < 0: the document's full width, never faded.
HomeListTextBlock renderHomeListText(const QString& html, int limit, const QPalette& palette);
// Draws the block at its place in the row: the text straight through the row's painter (so
// that what reads the painter's texts sees it), and only a faded block's last 10 pixels from
// its pixmap.
void drawHomeListText(QPainter* painter, const QPoint& at, const QString& html,
                      const HomeListTextBlock& block, const QPalette& palette);

// The style's push button without its text and icon: background, border and checked look come
// from the style sheet, the rest the button draws itself.
void drawBareButton(QStylePainter* painter, QStyleOptionButton option);

} // namespace Ui
} // namespace PcClient
