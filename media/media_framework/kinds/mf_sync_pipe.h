// The "sync_pipe" object kind: takes one audio and one video stream of a call, keeps the audio
// in step with the pictures' sample times, and writes both as raw data to two descriptors
// (pipes or sockets to another program): 16-bit mono samples at 48000 Hz in 20 ms frames on
// one, YUV 4:2:0 pictures (planes row by row) on the other. Two writer threads of its own do the
// writing, so a slow reader never holds up a framework worker.
//
// 1. Created with the global "create" message (kind "sync_pipe"); producers connect to its
//    audio and video inputs.
// 2. "pipe_fd" (audio, video) gives the descriptors, which stay the sender's (never closed
//    here); "control" (enabled, width, height, frame_period) switches writing and scaling.
// 3. Pictures queue on the producer's thread; audio leaves the resync FIFO on periodic runs as
//    far as the video timeline has moved.
// A descriptor is taken only when it is open for writing and is a FIFO or a socket. Writer
// threads block SIGPIPE, so a reader that goes away gives "write fail" lines, not the end of
// the process. Destroy stops both threads before freeing.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdint>

struct audio_resync_fifo;
struct audioframe;
struct PlatformSemaphore;
struct videosurface;

static const unsigned MF_SYNC_PIPE_QUEUE = 64;
static const unsigned MF_SYNC_PIPE_SAMPLE_RATE = 48000;
static const uint64_t MF_SYNC_PIPE_FRAME_TICKS = 1800; // 20 ms

struct mf_sync_pipe_context
{
    mf_global_context_t* instance;
    mf_object_t* object;
    uint64_t handle;
    unsigned sample_rate;
    audio_resync_fifo* fifo;
    video_input input;
    std::atomic<int32_t> audio_fd;
    std::atomic<int32_t> video_fd;
    std::atomic<bool> enabled;
    std::atomic<uint32_t> width; // 0: not scaled
    std::atomic<uint32_t> height;
    // The video timeline of the current source.
    uint32_t ssrc;
    uint64_t first_sample_time;
    uint64_t latest_sample_time;
    uint32_t pictures;
    uint64_t audio_position; // ticks of audio taken
    audioframe* audio_queue[MF_SYNC_PIPE_QUEUE];
    uint32_t audio_count;
    videosurface* video_queue[MF_SYNC_PIPE_QUEUE];
    uint32_t video_count;
    PlatformSemaphore* audio_semaphore;
    PlatformSemaphore* video_semaphore;
    PlatformSpinLock lock; // queues, timeline, position
    uint32_t video_waits;
    uint32_t audio_waits;
    uint32_t audio_frames_taken; // for the tests: frames that left the FIFO
    std::atomic<bool> stop;
    std::atomic<int> threads_running;
};

struct mf_sync_pipe_message_t
{
    uint32_t audio;
    uint32_t video;
    uint8_t enabled; // 1 yes
    uint8_t enabled_present;
    uint32_t width;
    uint32_t height;
    uint32_t frame_period;
    uint8_t width_present;
    uint8_t height_present;
};

enum mf_sync_pipe_message_number_t : unsigned { MF_SYNC_PIPE_PIPE_FD = 1, MF_SYNC_PIPE_CONTROL };

extern const mf_receiver_desc_t mf_sync_pipe_receiver;
extern const mf_object_call_table_t mf_sync_pipe_call_table;

unsigned mf_process_sync_pipe_message(mf_global_context_t* mf, uint64_t object,
                                      mf_sync_pipe_message_t* record, char* text, unsigned length);
// Whether fd may be written by a sync pipe: open for writing, and a FIFO or a socket.
bool mf_sync_pipe_descriptor_acceptable(int fd);
