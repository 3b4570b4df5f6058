// The video compositor's process-wide switches, until the compositor exists.
#include "media/video/include/video_compose_debug.h"

void video_compose_enable_hud(bool) {}
void video_compose_enable_auto_cropping(bool) {}
