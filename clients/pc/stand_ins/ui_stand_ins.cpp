// The user interface's parts that are not built yet.
#include "client_core/qt_ui/basic_video_display_window.h"

#include <cstdio>

namespace ClientCore {
namespace QtUi {

void BasicVideoDisplayWindow::init()
{
    printf("The video display windows: not built yet\n");
    fflush(stdout);
}

} // namespace QtUi
} // namespace ClientCore
