// The "audio_io" object kind: the computer's sound devices as a media object. It owns one audio
// I/O node (device thread, echo cancellation, noise suppression, gain control), offers its
// capture output to encoders and mixers and its playback inputs to decoders and mixers, selects
// devices by name or GUID, follows devices that come and go, and reports the device list, the
// microphone's volume and mute state and, on request, its level.
//
// mf_load_io registers the kind beside "video_io". Messages and the periodic run (every 50 ms)
// run on the object's worker; the node wakes the consumers from its device thread.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <cstdint>

struct mf_audio_io_message_t
{
    const char* argument; // device name, GUID or file name
    uint32_t volume;
    int32_t ecan_delay_adjust;
    int32_t set_pan;
    uint32_t output_index;
    uint32_t updown_interval;
    uint8_t enabled; // yes/no words: 1 yes
    uint8_t muted;
    uint8_t report_level;
    uint8_t echo_cancellation;
    uint8_t noise_suppression;
    uint8_t agc;
    uint8_t mic_gain_bounder;
    uint8_t test[4];
    uint8_t cpu_tradeoff; // 1 low_cpu, 2 balanced, 3 high_cpu, 4 another word
    uint8_t speaker_test;
    uint8_t microphone_test;
    uint8_t echo_delay_test;
    uint8_t muted_present;
    uint8_t report_level_present;
    uint8_t ecan_delay_adjust_present;
    uint8_t set_pan_present;
    uint8_t cpu_tradeoff_present;
    uint8_t updown_interval_present;
};

enum mf_audio_io_message_number_t : unsigned {
    MF_AUDIO_IO_PLAYBACK_DEVICE = 1,
    MF_AUDIO_IO_PLAYBACK_GUID,
    MF_AUDIO_IO_PLAYBACK_DEVICE_OFF,
    MF_AUDIO_IO_CAPTURE_DEVICE,
    MF_AUDIO_IO_CAPTURE_GUID,
    MF_AUDIO_IO_CAPTURE_DEVICE_OFF,
    MF_AUDIO_IO_ENUMERATE_DEVICES,
    MF_AUDIO_IO_WRITE_PLAYBACK,
    MF_AUDIO_IO_CAPTURE_DEVICE_CONTROL,
    MF_AUDIO_IO_EFFECTS,
    MF_AUDIO_IO_ADJUST_PARAMETERS,
    MF_AUDIO_IO_DIAGNOSTICS,
    MF_AUDIO_IO_AUDIO_GRAB,
    MF_AUDIO_IO_TEST,
    MF_AUDIO_IO_TEST_PARAMETERS
};

extern const mf_receiver_desc_t mf_audio_io_receiver;
extern const mf_object_call_table_t mf_audio_io_call_table;

unsigned mf_process_audio_io_message(mf_global_context_t* mf, uint64_t object,
                                     mf_audio_io_message_t* record, char* text, unsigned length);
