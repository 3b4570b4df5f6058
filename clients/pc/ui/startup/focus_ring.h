// The keyboard focus frame: a ring round the control that took the focus from the keyboard (Tab,
// Back-tab, a shortcut), drawn over whatever the control paints itself, so that a person moving
// through a window with the keyboard sees where they are. A click's focus shows none.
//
// How to use (UI thread): installFocusRing(app) once; the style draws the ring
// (QStyle::CE_FocusFrame, PcClientStyle). A second call does nothing.
#pragma once

class QApplication;

namespace PcClient {
namespace Ui {

void installFocusRing(QApplication* application);

} // namespace Ui
} // namespace PcClient
