#include "media/audio/include/audio_assert.h"

#include <assert.h>
#include <cstdio>

void zv_audio_assert_failed(const char* text, const char* file, int line, const char* function)
{
    std::fflush(stdout);
    __assert_fail(text, file, static_cast<unsigned>(line), function);
}
