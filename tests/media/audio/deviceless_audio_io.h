// The audio device input and output with no sound server to reach, for the tests that call its
// device callbacks themselves, as the sound server's threads would.
#pragma once

#include "media/audio/audio_device/webrtc_io_wrapper.h"

namespace zvtest {

// Readies the process's media environment on the first call; null when the block cannot be had.
// With manualClock, the audio I/O runs on a media clock of its own in asynchronous mode, which
// moves only when the test advances it (media_clock_asynchronous_mode_advance): its buffers then
// see the same timing however busy the machine is.
audio_io* createDevicelessAudioIo(media_clock** manualClock = nullptr);

} // namespace zvtest
