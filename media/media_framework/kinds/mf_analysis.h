// The "analysis" object kind: measures a media path in a test set-up. Video input 0 takes the
// reference pictures (before the path), input 1 the pictures that came through it; a video
// analysis pairs them by their embedded frame numbers (PSNR, latency, frame counts). Audio
// input 0 takes the reference audio, input 1 the audio that came through the path; both are
// recorded into WAV files that an outside comparison program reads when the measurement stops,
// answering with an opinion score and a latency in samples.
//
// 1. Created with the global "create" message (kind "analysis"); producers connect to its
//    inputs 0 and 1 (audio and video).
// 2. "audio_analysis_exe" names the comparison program (an absolute path to an executable
//    file), "start" (delay in ms) arms the measurement, "stop" ends it and sends the
//    "AnalysisReport".
// The recordings and the program's answer live in a private folder (mode 0700) of the object.
// The program runs without a shell: program, reference WAV, compared WAV as its arguments, its
// standard output into the answer file.
#pragma once

#include "media/audio/include/audio_connection.h"
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstdint>

struct audio_resync_fifo;
struct audioframe_context;
struct audioframe_resampler;
struct video_analysis;
struct wav_writer;

static const unsigned MF_ANALYSIS_SAMPLE_RATE = 16000;
static const unsigned MF_ANALYSIS_PATH_SIZE = 512;

struct mf_analysis_context;

struct mf_analysis_video_consumer
{
    mf_analysis_context* context;
    int index;
};

struct mf_analysis_context
{
    mf_global_context_t* instance;
    mf_object_t* object;
    uint64_t handle;
    video_analysis* analysis; // made at each start
    bool running;
    audioframe_context* afc;
    unsigned sample_rate;
    audio_input reference_input;
    video_input video_inputs[2];
    mf_analysis_video_consumer video_consumers[2];
    audio_resync_fifo* fifo; // the compared audio; its input is audio input 1
    audioframe_resampler* resampler;
    PlatformSpinLock lock; // running, analysis, start time, writers
    uint64_t start_time;   // ms; 0: no start pending
    wav_writer* reference_writer;
    wav_writer* compared_writer;
    char program[MF_ANALYSIS_PATH_SIZE];
    char folder[MF_ANALYSIS_PATH_SIZE];
    char reference_path[MF_ANALYSIS_PATH_SIZE];
    char compared_path[MF_ANALYSIS_PATH_SIZE];
    char output_path[MF_ANALYSIS_PATH_SIZE];
};

struct mf_analysis_message_t
{
    const char* argument; // audio_analysis_exe: the program's path
    uint32_t delay;       // start: ms
    uint8_t delay_present;
};

enum mf_analysis_message_number_t : unsigned {
    MF_ANALYSIS_AUDIO_ANALYSIS_EXE = 1,
    MF_ANALYSIS_START,
    MF_ANALYSIS_STOP
};

extern const mf_receiver_desc_t mf_analysis_receiver;
extern const mf_object_call_table_t mf_analysis_call_table;

unsigned mf_process_analysis_message(mf_global_context_t* mf, uint64_t object,
                                     mf_analysis_message_t* record, char* text, unsigned length);
// Whether path may name the comparison program: absolute, and an executable regular file.
bool mf_analysis_program_acceptable(const char* path);
// Runs program reference compared with its standard output into output and waits for it.
// Returns its exit status, or -1 when it could not be started or did not exit normally.
int mf_analysis_run_program(const char* program, const char* reference, const char* compared,
                            const char* output);
