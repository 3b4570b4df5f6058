// Process-wide switches of media modules not built yet, which the framework's debug commands
// set: the video encoder object.
#include "media/media_framework/mf_debug.h"

bool packet_packing_auto_tune_enabled = true;
