// The device and stream control texts of the media side, sent to a framework object through
// one door so that a test can watch what the real framework was told (the observer sees each
// text as sent, with the number of data bytes that went along).
#pragma once

#include <cstdint>

namespace ClientCore {
namespace Media {

// mf_remote_controlf with an observer: texts of 512 characters or more are not sent.
// zv_printf formats (%L64u and the like).
void sendMfCommand(uint64_t instance, uint64_t object, const char* format, ...);
void sendMfCommand(uint64_t instance, uint64_t object, const uint8_t* data, uint32_t length,
                   const char* format, ...);

// Null removes it. Called on the sender's thread, without the media side's locks held by
// the door itself.
typedef void (*MfCommandObserver)(void* user, uint64_t object, const char* text,
                                  const uint8_t* data, uint32_t length);
void setMfCommandObserver(MfCommandObserver observer, void* user);

} // namespace Media
} // namespace ClientCore
