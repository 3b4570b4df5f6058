// What the bridges' pictures share. Pictures are drawn at the application's device pixel ratio:
// a picture of N logical pixels is int(N x ratio) device pixels, carries the ratio, starts
// transparent and is painted with antialiasing. Icons come from the compiled-in resources in a
// plain and an "@2x" file; the "@2x" one is used only at a ratio of exactly 2.
// Everything here runs on the UI thread.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

class QPainter;

namespace PcClient {
namespace Models {

// The application's device pixel ratio now.
double pictureRatio();
// An empty (transparent) picture of width by height logical pixels at the ratio.
QPixmap newPicture(int width, int height, double ratio);
// The resource icon ":/<name>.png", or ":/<name>@2x.png" at a ratio of exactly 2.
QPixmap resourceIcon(const char* name, double ratio);

// Fitting a picture to a requested size: it is only ever made smaller.
enum PICTURE_FIT {
    PICTURE_FIT_KEEP_ASPECT = 0,
    PICTURE_FIT_IGNORE_ASPECT = 1,
};
// A negative width or height returns the picture unchanged; a picture larger than size x ratio
// in either direction is scaled smoothly to it (rounded to whole device pixels) and given the
// ratio, and *scaled (optional) is set; a picture that fits is returned as it is.
QPixmap fitPicture(const QPixmap& picture, const QSize& size, double ratio, PICTURE_FIT fit,
                   bool* scaled = nullptr);

// The badge counting count people (> 0; "99+" from 100), centred near x = 32 at the top of a
// 45 x 40 picture: a bar of the ring colour with the green count bar over it. Its width
// follows the count's text measured in the painter's font as it is on entry.
void drawParticipantBadge(QPainter* painter, unsigned count, const QColor& ringColour);

} // namespace Models
} // namespace PcClient
