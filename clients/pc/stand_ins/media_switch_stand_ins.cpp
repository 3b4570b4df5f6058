// Process-wide switches of media modules not built yet, which the framework's debug commands
// set: the compositor and the video encoder object.
#include "media/media_framework/mf_debug.h"
#include "media/video/include/video_compose_debug.h"

void video_compose_enable_hud(bool) {}
void video_compose_enable_auto_cropping(bool) {}
bool packet_packing_auto_tune_enabled = true;
