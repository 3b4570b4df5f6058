#include "media/media_common/zv_media_util/media_trace.h"

// The per-thread debug trace rings are not part of this build yet; events are dropped until
// they are.
void media_trace(const char*, uint32_t, uint32_t, uint32_t, uint32_t) {}
