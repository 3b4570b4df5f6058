// Every text a widget paints itself, as its painter draws it: the words, the font, the colour
// and where they stand. Labels, buttons, rich text, item delegates and custom paint events all
// end in the painter's text calls, so this sees the texts that a widget's properties do not
// tell (a list row's preview, a delegate's second line).
//
// How to use (UI thread):
// 1. paintedTexts(widget) renders the widget alone (not its children) into a recording device.
// 2. Each PaintedText gives the text's box in the widget's own coordinates, its colour with the
//    painter's opacity folded into the alpha, and its font.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QWidget;

namespace uitest {

struct PaintedText
{
    QString text;
    QRectF box;
    QColor colour;
    QFont font;
};

std::vector<PaintedText> paintedTexts(QWidget* widget);

} // namespace uitest
