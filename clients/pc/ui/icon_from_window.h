// The icon of the application that owns an on-screen window, for labelling a shared window.
#pragma once

#include <QIcon>

namespace PcClient {
namespace Ui {

// UI thread: the icon of the application owning the window with that id, rendered for a square
// of 24 logical pixels times the application's device pixel ratio; an empty icon when the
// window's owner or its application is not found.
QIcon iconFromWindow(unsigned long long windowId);

} // namespace Ui
} // namespace PcClient
