// The icon of the application that owns an on-screen window, for labelling a shared window.
#pragma once

#include <QIcon>

namespace PcClient {
namespace Ui {

// UI thread: the icon the window carries (the X server's _NET_WM_ICON), rendered for a square
// of 24 logical pixels times the application's device pixel ratio; an empty icon without an
// X server, without an icon on the window, or with a malformed one.
QIcon iconFromWindow(unsigned long long windowId);

} // namespace Ui
} // namespace PcClient
