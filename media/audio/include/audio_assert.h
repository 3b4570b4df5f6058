// The audio pipeline's assertion of its own invariants (matching frames, valid types, joined
// connection ends): stays active in every build and names the broken condition with the text
// given, after flushing the report lines already printed. Never used on outside input.
#pragma once

[[noreturn]] void zv_audio_assert_failed(const char* text, const char* file, int line,
                                         const char* function);

#define ZV_AUDIO_ASSERT(condition, text)                                                           \
    ((condition) ? static_cast<void>(0)                                                            \
                 : zv_audio_assert_failed(text, __FILE__, __LINE__, __func__))
