// Kept apart from the window's code: the UI start-up calls it without needing the displays.
#include "client_core/qt_ui/basic_video_display_window.h"

namespace ClientCore {
namespace QtUi {

void BasicVideoDisplayWindow::init() {}

} // namespace QtUi
} // namespace ClientCore
