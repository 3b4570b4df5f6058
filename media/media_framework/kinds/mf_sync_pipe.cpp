#include "media/media_framework/kinds/mf_sync_pipe.h"

#include "common/zv_environment/zv_thread.h"
#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/media_framework.h"
#include "media/video/scale/scale.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/native_runtime/counting_semaphore.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#define SP_F(field) offsetof(mf_sync_pipe_message_t, field)
#define SP_P(field) offsetof(mf_sync_pipe_message_t, field##_present)

const uint64_t SP_PERIODIC_TICKS = 900; // 10 ms

const mf_param_desc_t sp_pipe_fd_params[] = {
    mf_param("audio", MF_FORM_U32, SP_F(audio)),
    mf_param("video", MF_FORM_U32, SP_F(video)),
};
const mf_param_desc_t sp_control_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, SP_F(enabled), SP_P(enabled)),
    mf_param("width", MF_FORM_U32, SP_F(width), SP_P(width)),
    mf_param("height", MF_FORM_U32, SP_F(height), SP_P(height)),
    mf_param("frame_period", MF_FORM_U32, SP_F(frame_period)),
};

const mf_message_desc_t sp_messages[] = {
    {"pipe_fd", MF_FIRST_LINE_NONE, 0, 0, sp_pipe_fd_params, 2},
    {"control", MF_FIRST_LINE_NONE, 0, 0, sp_control_params, 4},
};

mf_sync_pipe_context* spContext(mf_object_t* object)
{
    return static_cast<mf_sync_pipe_context*>(object->context);
}

// Drops every queued item; the lock is held.
void spFlushQueues(mf_sync_pipe_context* c)
{
    for (uint32_t i = 0; i < c->audio_count; i++)
        audioframe_destroy(c->audio_queue[i]);
    for (uint32_t i = 0; i < c->video_count; i++)
        videosurface_destroy(c->video_queue[i]);
    c->audio_count = c->video_count = 0;
}

// The video input's push function, on the producer's thread.
int spAddSurface(void* context, videosurface* picture)
{
    auto* c = static_cast<mf_sync_pipe_context*>(context);
    if (picture == nullptr)
        return 0;
    platform_spin_lock(&c->lock);
    if (c->pictures == 0) {
        c->ssrc = picture->metadata.ssrc;
        c->first_sample_time = picture->metadata.sample_time;
    } else if (picture->metadata.ssrc != c->ssrc) {
        printf("sync_pipe reset\n");
        spFlushQueues(c);
        c->pictures = 0;
        platform_spin_unlock(&c->lock);
        return 0;
    }
    c->pictures++;
    c->latest_sample_time = picture->metadata.sample_time;
    while (c->video_count >= MF_SYNC_PIPE_QUEUE && !c->stop.load()) {
        platform_spin_unlock(&c->lock);
        usleep(10000);
        platform_spin_lock(&c->lock);
        if (++c->video_waits % 100 == 0)
            printf("sync fifo: long wait for video space %d\n", int(c->video_waits));
    }
    if (c->video_count >= MF_SYNC_PIPE_QUEUE) {
        platform_spin_unlock(&c->lock);
        return 0;
    }
    const uint32_t width = c->width.load(), height = c->height.load();
    videosurface* queued = width != 0 && height != 0
                               ? videosurface_scale(picture, int(width), int(height), true, false)
                               : videosurface_reference(picture);
    if (queued != nullptr)
        c->video_queue[c->video_count++] = queued;
    platform_spin_unlock(&c->lock);
    if (queued != nullptr)
        platform_semaphore_post(c->video_semaphore);
    return 0;
}

// Writes all of it; false on a short write (errno tells why).
bool spWriteAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

void spBlockSigpipe()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// One writer: waits for an item, takes the oldest under the lock and hands it to write, which
// writes it when it may and releases it. Ends when the object is destroyed.
template <typename Item, typename Write>
void spWriterLoop(mf_sync_pipe_context* c, PlatformSemaphore* semaphore, Item** queue,
                  uint32_t* count, Write write)
{
    spBlockSigpipe();
    for (;;) {
        platform_semaphore_wait(semaphore);
        if (c->stop.load())
            break;
        Item* item = nullptr;
        platform_spin_lock(&c->lock);
        if (*count > 0) {
            item = queue[0];
            memmove(queue, queue + 1, (*count - 1) * sizeof item);
            (*count)--;
        }
        platform_spin_unlock(&c->lock);
        if (item != nullptr)
            write(item);
    }
    c->threads_running.fetch_sub(1);
}

void spAudioThread(void* argument)
{
    auto* c = static_cast<mf_sync_pipe_context*>(argument);
    spWriterLoop(c, c->audio_semaphore, c->audio_queue, &c->audio_count, [c](audioframe* frame) {
        const int fd = c->audio_fd.load();
        if (fd >= 0 && c->enabled.load() &&
            !spWriteAll(fd, static_cast<const uint8_t*>(frame->samples),
                        size_t(frame->num_samples) * 2))
            printf("sync_pipe_audio_empty_thread: write fail %d\n", errno);
        audioframe_destroy(frame);
    });
}

bool spWritePicture(int fd, const videosurface* s)
{
    for (int y = 0; y < s->height; y++)
        if (!spWriteAll(fd, s->y + y * s->stride_y, size_t(s->width)))
            return false;
    if (s->height <= 1)
        return true;
    for (const uint8_t* plane : {s->u, s->v})
        for (int y = 0; y < s->height / 2; y++)
            if (!spWriteAll(fd, plane + y * s->stride_uv, size_t(s->width / 2)))
                return false;
    return true;
}

void spVideoThread(void* argument)
{
    auto* c = static_cast<mf_sync_pipe_context*>(argument);
    spWriterLoop(
        c, c->video_semaphore, c->video_queue, &c->video_count, [c](videosurface* picture) {
            const int fd = c->video_fd.load();
            if (fd >= 0 && c->enabled.load() && picture->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
                videosurface_sync(picture, VIDEOSURFACE_SYNC_ALL);
                if (!spWritePicture(fd, picture))
                    printf("sync_pipe_video_empty_thread: write fail %d\n", errno);
            }
            videosurface_destroy(picture);
        });
}

void spTakeDescriptor(mf_global_context_t* mf, mf_object_t* object, std::atomic<int32_t>* slot,
                      uint32_t fd, const char* which)
{
    if (fd <= uint32_t(INT32_MAX) && mf_sync_pipe_descriptor_acceptable(int(fd))) {
        slot->store(int32_t(fd));
        return;
    }
    slot->store(-1);
    mf_errorf(mf, object->handle,
              "Sync pipe %s descriptor %u refused: a FIFO or socket open for writing is needed.",
              which, fd);
}

void spProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                      unsigned length, mf_data_block_t*)
{
    object->activity.store("sync_pipe process message");
    mf_sync_pipe_context* c = spContext(object);
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_sync_pipe_message_t m;
    const unsigned number =
        mf_process_sync_pipe_message(mf, object->handle, &m, copy.data(), length);
    if (number == MF_SYNC_PIPE_PIPE_FD) {
        spTakeDescriptor(mf, object, &c->audio_fd, m.audio, "audio");
        spTakeDescriptor(mf, object, &c->video_fd, m.video, "video");
    } else if (number == MF_SYNC_PIPE_CONTROL) {
        if (m.enabled_present)
            c->enabled.store(m.enabled == 1);
        if (m.width_present)
            c->width.store(m.width);
        if (m.height_present)
            c->height.store(m.height);
    } else {
        mf_errorf(mf, object->handle, "Unrecognised sync_pipe message.");
    }
    object->activity.store("sync_pipe process message done");
}

// Moves audio out of the FIFO as far as the video timeline has moved: 20 ms per frame.
uint64_t spPeriodicRun(mf_global_context_t*, mf_object_t* object, uint64_t)
{
    mf_sync_pipe_context* c = spContext(object);
    platform_spin_lock(&c->lock);
    for (;;) {
        const uint64_t d = c->latest_sample_time - c->first_sample_time;
        if (c->pictures == 0 || d < c->audio_position)
            break;
        audioframe* frame = audio_resync_fifo_get_20ms_frame(c->fifo, AS_S16, false);
        c->audio_frames_taken++;
        if (c->audio_count >= MF_SYNC_PIPE_QUEUE) {
            printf("sync_pipe: audio full\n");
            platform_spin_unlock(&c->lock);
            usleep(10000);
            platform_spin_lock(&c->lock);
            if (++c->audio_waits % 100 == 0)
                printf("sync_fifo: long wait for audio space %d\n", int(c->audio_waits));
        } else if (frame != nullptr) {
            c->audio_queue[c->audio_count++] = audioframe_reference(frame);
        }
        if (frame != nullptr)
            audioframe_destroy(frame);
        c->audio_position += MF_SYNC_PIPE_FRAME_TICKS;
        platform_semaphore_post(c->audio_semaphore);
    }
    platform_spin_unlock(&c->lock);
    return SP_PERIODIC_TICKS;
}

void spCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("sync_pipecreated 1");
    auto* c = static_cast<mf_sync_pipe_context*>(
        mf_malloc(mf, sizeof(mf_sync_pipe_context), "sync pipe"));
    zv_media_assertf(c != nullptr, "c!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->instance = mf;
    c->object = object;
    c->handle = object->handle;
    c->sample_rate = MF_SYNC_PIPE_SAMPLE_RATE;
    c->audio_fd.store(-1);
    c->video_fd.store(-1);
    platform_spin_lock_init(&c->lock);
    video_input_init(&c->input);
    c->input.consumer_context = c;
    c->input.push = spAddSurface;
    c->fifo = audio_resync_fifo_create(mf_get_media_environment(mf), MF_SYNC_PIPE_SAMPLE_RATE,
                                       "mf sync pipe");
    zv_media_assertf(c->fifo != nullptr, "fifo!=0");
    c->audio_semaphore = platform_semaphore_create(0);
    c->video_semaphore = platform_semaphore_create(0);
    zv_media_assertf(c->audio_semaphore != nullptr && c->video_semaphore != nullptr, "semaphores");
    object->context = c;
    c->threads_running.store(2);
    if (!zv_thread_start(spAudioThread, c))
        c->threads_running.fetch_sub(1);
    if (!zv_thread_start(spVideoThread, c))
        c->threads_running.fetch_sub(1);
    object->activity.store("sync_pipe created ");
}

void spDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("sync_pipe destroy1");
    mf_sync_pipe_context* c = spContext(object);
    c->stop.store(true);
    platform_semaphore_post(c->audio_semaphore);
    platform_semaphore_post(c->video_semaphore);
    while (c->threads_running.load() > 0)
        usleep(1000);
    video_input_destroy(&c->input);
    platform_spin_lock(&c->lock);
    spFlushQueues(c);
    platform_spin_unlock(&c->lock);
    audio_resync_fifo_destroy(c->fifo);
    platform_semaphore_destroy(c->audio_semaphore);
    platform_semaphore_destroy(c->video_semaphore);
    mf_free(mf, c);
    object->context = nullptr;
    object->activity.store("sync_pipe destroy2");
}

void* spGetAudioInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return audio_resync_fifo_get_input(spContext(object)->fifo);
}

void* spGetVideoInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &spContext(object)->input;
}

} // namespace

bool mf_sync_pipe_descriptor_acceptable(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;
    struct stat st;
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

const mf_receiver_desc_t mf_sync_pipe_receiver = {
    "sync_pipe", sp_messages, uint16_t(sizeof sp_messages / sizeof sp_messages[0]),
    uint32_t(sizeof(mf_sync_pipe_message_t))};

const mf_object_call_table_t mf_sync_pipe_call_table = {"sync_pipe",
                                                        5,
                                                        0,
                                                        900,
                                                        spProcessMessage,
                                                        nullptr,
                                                        nullptr,
                                                        nullptr,
                                                        spPeriodicRun,
                                                        nullptr,
                                                        spCreate,
                                                        spDestroy,
                                                        nullptr,
                                                        spGetAudioInput,
                                                        nullptr,
                                                        spGetVideoInput,
                                                        2};

unsigned mf_process_sync_pipe_message(mf_global_context_t* mf, uint64_t object,
                                      mf_sync_pipe_message_t* record, char* text, unsigned length)
{
    return mf_parse_message(&mf_sync_pipe_receiver, mf, object, record, text, length, false);
}
