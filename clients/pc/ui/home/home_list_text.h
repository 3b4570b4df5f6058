// The text block of a home-list row: rich text laid out once and drawn into a pixmap at the
// screen's pixel ratio, fading out over its last 10 pixels when it is wider than the room given.
#pragma once

#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QStyleOptionButton>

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

// The style's push button without its text and icon: background, border and checked look come
// from the style sheet, the rest the button draws itself.
void drawBareButton(QStylePainter* painter, QStyleOptionButton option);

} // namespace Ui
} // namespace PcClient
