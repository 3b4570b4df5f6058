// The video encoder object's process-wide switch, until that object exists.
#include "media/media_framework/mf_debug.h"

bool packet_packing_auto_tune_enabled = true;
