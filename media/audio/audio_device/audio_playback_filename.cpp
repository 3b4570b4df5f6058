// The playback WAV prefix lives apart from the device layer, so that the media framework's
// audio debug command can set it without pulling in the speech-processing library.
#include "media/audio/audio_device/webrtc_io_wrapper.h"

char global_audio_playback_filename[AUDIO_IO_NAME_SIZE];
