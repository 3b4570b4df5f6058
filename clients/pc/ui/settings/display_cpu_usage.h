// Where the user's CPU usage choice goes besides the media side: the video displays' quality.
// The video display hands in VideoDisplayWindow::setCpuUsage when the first display is made
// (until then there is no display to change); the quality settings give every choice to the
// media side and then to it.
#pragma once

#include "client_core/media/client_core_media_video.h"

namespace PcClient {
namespace Ui {

void setDisplayCpuUsageHandler(void (*handler)(ClientCore::Media::CPU_USAGE usage));

} // namespace Ui
} // namespace PcClient
