// Private to the media runtime: notes an event in the calling thread's debug trace ring (a
// thread without a ring records nothing).
#pragma once

#include <cstdint>

void media_trace(const char* tag, uint32_t v0 = 0, uint32_t v1 = 0, uint32_t v2 = 0,
                 uint32_t v3 = 0);
