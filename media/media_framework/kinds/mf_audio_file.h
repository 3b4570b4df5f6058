// The "audio_file" object kind: plays a WAV file into its outputs through a WAV reader node and
// writes the audio reaching its input into a WAV file through a WAV writer node; reports when
// the file it plays has ended ("AudioFileFinishedReport", after every pass when looping).
//
// "input <name>" and "output <name>" name plain files in the media debug folder. Messages and
// the periodic run run on the object's worker; the reader's progress arrives on the media
// clock's thread.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <cstdint>

struct mf_audio_file_message_t
{
    const char* argument; // the file name
    int32_t volume_db;
    uint8_t mute; // flag
    uint8_t loop; // words: 1 yes
    uint8_t volume_db_present;
    uint8_t loop_present;
};

enum mf_audio_file_message_number_t : unsigned {
    MF_AUDIO_FILE_OUTPUT = 1,
    MF_AUDIO_FILE_OUTPUT_ADJUST,
    MF_AUDIO_FILE_INPUT
};

extern const mf_receiver_desc_t mf_audio_file_receiver;
extern const mf_object_call_table_t mf_audio_file_call_table;

unsigned mf_process_audio_file_message(mf_global_context_t* mf, uint64_t object,
                                       mf_audio_file_message_t* record, char* text,
                                       unsigned length);
