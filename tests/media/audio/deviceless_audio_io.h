// The audio device input and output with no sound server to reach, for the tests that call its
// device callbacks themselves, as the sound server's threads would.
#pragma once

#include "media/audio/audio_device/webrtc_io_wrapper.h"

namespace zvtest {

// Readies the process's media environment on the first call; null when the block cannot be had.
audio_io* createDevicelessAudioIo();

} // namespace zvtest
