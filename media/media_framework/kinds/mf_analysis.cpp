#include "media/media_framework/kinds/mf_analysis.h"

#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/audio/wav_file/zv_wav_file.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/media_framework.h"
#include "media/video/video_analysis/video_analysis.h"
#include "media/video/videosurface/videosurface.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

#define AN_F(field) offsetof(mf_analysis_message_t, field)
#define AN_P(field) offsetof(mf_analysis_message_t, field##_present)

const uint64_t AN_PERIODIC_TICKS = 900; // 10 ms
const unsigned AN_REPORT_SIZE = 16384;
const int AN_VIDEO_CAPACITY = 6000;
// A machine-specific default; test set-ups name their program with "audio_analysis_exe".
const char* const AN_DEFAULT_PROGRAM = "/usr/local/bin/zv_audio_compare";

std::atomic<unsigned> g_analysisCount{0};

const mf_param_desc_t an_start_params[] = {
    mf_param("delay", MF_FORM_U32, AN_F(delay), AN_P(delay)),
};

const mf_message_desc_t an_messages[] = {
    {"audio_analysis_exe", MF_FIRST_LINE_TEXT, AN_F(argument), 0, nullptr, 0},
    {"start", MF_FIRST_LINE_NONE, 0, 0, an_start_params, 1},
    {"stop", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
};

mf_analysis_context* anContext(mf_object_t* object)
{
    return static_cast<mf_analysis_context*>(object->context);
}

float anSpaceLeft(void*)
{
    return 100.0f;
}

void anWrite(wav_writer* writer, audioframe* frame)
{
    if (writer == nullptr || frame == nullptr)
        return;
    audio_input* input = wav_writer_get_input(writer);
    input->add_frame(input->owner, frame);
}

// The reference input's frame function, on the producer's thread: it also paces the reading of
// the compared audio.
bool anAddReferenceFrame(void* owner, audioframe* frame)
{
    auto* c = static_cast<mf_analysis_context*>(owner);
    if (frame == nullptr || c->fifo == nullptr)
        return false;
    platform_spin_lock(&c->lock);
    audioframe* compared = frame->metadata.duration_ms < 15.0f
                               ? audio_resync_fifo_get_10ms_frame(c->fifo, AS_S16, false)
                               : audio_resync_fifo_get_20ms_frame(c->fifo, AS_S16, false);
    audioframe* resampled =
        compared ? audioframe_resample(c->resampler, compared, c->sample_rate) : nullptr;
    if (c->running) {
        anWrite(c->reference_writer, frame);
        anWrite(c->compared_writer, resampled);
    }
    platform_spin_unlock(&c->lock);
    if (resampled)
        audioframe_destroy(resampled);
    if (compared)
        audioframe_destroy(compared);
    return true;
}

int anAddSurface(void* context, videosurface* picture)
{
    auto* consumer = static_cast<mf_analysis_video_consumer*>(context);
    zv_media_assertf(consumer->index >= 0 && consumer->index < 2, "(index>=0)&&(index<2)");
    mf_analysis_context* c = consumer->context;
    platform_spin_lock(&c->lock);
    if (c->running && c->analysis != nullptr)
        video_analysis_add_surface(c->analysis, consumer->index, picture);
    platform_spin_unlock(&c->lock);
    return 0;
}

void anAppend(std::string& report, const char* format, ...) __attribute__((format(printf, 2, 3)));
void anAppend(std::string& report, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    report += line;
}

void anSend(mf_global_context_t* mf, uint64_t handle, std::string report, const char* name)
{
    if (report.size() >= AN_REPORT_SIZE - 1) {
        mf_errorf(mf, 0, "mf report overflow %s", name);
        report.resize(AN_REPORT_SIZE - 2);
    }
    mf_send_report(mf, handle, report.c_str());
}

// The comparison program's answer: AudioMOS and AudioLatency, or AudioFail 1 or 2.
void anAudioResult(const mf_analysis_context* c, std::string& report)
{
    const int status =
        mf_analysis_run_program(c->program, c->reference_path, c->compared_path, c->output_path);
    if (status != 0) {
        report += "AudioFail 2\n";
        return;
    }
    FILE* answer = fopen(c->output_path, "rb");
    float score = 0, samples = 0;
    if (answer != nullptr && fscanf(answer, "%f %f", &score, &samples) == 2) {
        anAppend(report, "AudioMOS %f\n", double(score));
        anAppend(report, "AudioLatency %f\n",
                 double(samples) / double(MF_ANALYSIS_SAMPLE_RATE) * 1000.0);
    } else {
        report += "AudioFail 1\n";
    }
    if (answer != nullptr)
        fclose(answer);
}

void anStop(mf_global_context_t* mf, mf_object_t* object, mf_analysis_context* c)
{
    platform_spin_lock(&c->lock);
    if (c->analysis == nullptr) {
        // Nothing was measured: no report to make.
        platform_spin_unlock(&c->lock);
        mf_errorf(mf, object->handle, "Analysis stop without a measurement.");
        return;
    }
    video_analysis_results r;
    video_analysis_end_analysis(c->analysis, &r);
    c->running = false;
    wav_writer* reference = c->reference_writer;
    wav_writer* compared = c->compared_writer;
    c->reference_writer = c->compared_writer = nullptr;
    platform_spin_unlock(&c->lock);

    std::string report = "AnalysisReport\n";
    const video_analysis_statistic& latency = r.statistics[VIDEO_ANALYSIS_LATENCY];
    anAppend(report, "VideoLatency %f\n", double(latency.mean));
    anAppend(report, "VideoLatencyDev %f\n", double(latency.standard_deviation));
    anAppend(report, "VideoEncodedFrameRate %f\n",
             r.time > 0 ? double(r.compared) * 1000.0 / double(r.time) : 0.0);
    anAppend(report, "VideoTimeMs %f\n", double(r.time));
    anAppend(report, "VideoFrames %u\n", r.compared);
    anAppend(report, "VideoNonSkippedFrames %u\n", r.matched);
    anAppend(report, "VideoDiscardableFrames %u\n", r.discardable);
    anAppend(report, "VideoIntraFrames %u\n", r.intra);
    anAppend(report, "VideoSkippedFrames %u\n", r.skipped);
    anAppend(report, "VideoLtrFrames %u\n", r.long_term_reference);
    anAppend(report, "VideoSuperPFrames %u\n", r.sp);
    anAppend(report, "VideoReadErrors %u\n", r.frame_number_errors);
    anAppend(report, "VideoPsnrY %f\n", double(r.statistics[VIDEO_ANALYSIS_PSNR_Y].mean));
    anAppend(report, "VideoPsnrU %f\n", double(r.statistics[VIDEO_ANALYSIS_PSNR_U].mean));
    anAppend(report, "VideoPsnrV %f\n", double(r.statistics[VIDEO_ANALYSIS_PSNR_V].mean));
    char stats[4096] = "";
    audio_resync_fifo_get_stats_string(c->fifo, stats, int(sizeof stats));
    report += stats;
    report += "\n";
    // Completes and closes both files before the program reads them.
    wav_writer_destroy(reference);
    wav_writer_destroy(compared);
    anAudioResult(c, report);
    anSend(mf, object->handle, report, "AnalysisReport");
}

void anProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                      unsigned length, mf_data_block_t*)
{
    object->activity.store("analysis process message");
    mf_analysis_context* c = anContext(object);
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_analysis_message_t m;
    const unsigned number =
        mf_process_analysis_message(mf, object->handle, &m, copy.data(), length);
    switch (number) {
    case MF_ANALYSIS_AUDIO_ANALYSIS_EXE: {
        const char* path = m.argument != nullptr ? m.argument : "";
        // The path comes from a control message: only an executable file is taken, and it is
        // run without a shell.
        if (strlen(path) >= MF_ANALYSIS_PATH_SIZE || !mf_analysis_program_acceptable(path)) {
            mf_errorf(mf, object->handle,
                      "Audio analysis program refused: an absolute path to an executable file "
                      "is needed.");
            break;
        }
        snprintf(c->program, sizeof c->program, "%s", path);
        break;
    }
    case MF_ANALYSIS_START:
        platform_spin_lock(&c->lock);
        c->start_time = mf_millisecond_clock(mf) + (m.delay_present ? m.delay : 0);
        if (c->start_time == 0)
            c->start_time = 1;
        platform_spin_unlock(&c->lock);
        break;
    case MF_ANALYSIS_STOP:
        anStop(mf, object, c);
        break;
    default:
        mf_errorf(mf, object->handle, "Unrecognised analysis message.");
        break;
    }
    object->activity.store("analysis process message done");
}

uint64_t anPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    object->activity.store("analysis periodic run1");
    mf_analysis_context* c = anContext(object);
    bool started = false;
    platform_spin_lock(&c->lock);
    if (c->start_time != 0 && !c->running && mf_millisecond_clock(mf) > c->start_time) {
        if (c->reference_writer == nullptr)
            c->reference_writer = wav_writer_create(c->reference_path);
        if (c->compared_writer == nullptr)
            c->compared_writer = wav_writer_create(c->compared_path);
        // The previous measurement's analysis is released here.
        video_analysis_destroy(c->analysis);
        c->analysis = video_analysis_create(mf_get_media_clock(mf), AN_VIDEO_CAPACITY);
        c->running = true;
        c->start_time = 0;
        audio_resync_fifo_stats_reset(c->fifo, true);
        started = true;
    }
    platform_spin_unlock(&c->lock);
    if (started)
        mf_send_report(mf, object->handle, "AnalysisStartReport\n");
    object->activity.store("analysis periodic run ok");
    return AN_PERIODIC_TICKS;
}

void anCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("analysiscreated 1");
    auto* c = static_cast<mf_analysis_context*>(
        mf_malloc(mf, sizeof(mf_analysis_context), "mf_analysis"));
    zv_media_assertf(c != nullptr, "c!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->instance = mf;
    c->object = object;
    c->handle = object->handle;
    c->afc = mf_get_audioframe_context(mf);
    c->sample_rate = MF_ANALYSIS_SAMPLE_RATE;
    platform_spin_lock_init(&c->lock);
    audio_input_init(&c->reference_input, c);
    c->reference_input.get_space_left_ms = anSpaceLeft;
    c->reference_input.add_frame = anAddReferenceFrame;
    for (int i = 0; i < 2; i++) {
        c->video_consumers[i] = {c, i};
        video_input_init(&c->video_inputs[i]);
        c->video_inputs[i].consumer_context = &c->video_consumers[i];
        c->video_inputs[i].push = anAddSurface;
    }
    object->activity.store("analysis created 1b");
    snprintf(c->program, sizeof c->program, "%s", AN_DEFAULT_PROGRAM);
    // The recordings live in a folder only this user can reach, under a name nobody can guess.
    snprintf(c->folder, sizeof c->folder, "%s/zv_analysis_XXXXXX",
             getenv("TMPDIR") && getenv("TMPDIR")[0] == '/' ? getenv("TMPDIR") : "/tmp");
    if (mkdtemp(c->folder) == nullptr) {
        mf_errorf(mf, object->handle, "Analysis could not make its folder.");
        c->folder[0] = 0;
    }
    const unsigned n = g_analysisCount.fetch_add(1);
    const int lengths[] = {
        snprintf(c->reference_path, sizeof c->reference_path, "%s/temp%u_ref.wav", c->folder, n),
        snprintf(c->compared_path, sizeof c->compared_path, "%s/temp%u_comp.wav", c->folder, n),
        snprintf(c->output_path, sizeof c->output_path, "%s/temp%u.txt", c->folder, n),
    };
    for (int length : lengths) {
        // A cut name would be another file: no recordings rather than those.
        if (c->folder[0] != 0 && (length < 0 || unsigned(length) >= MF_ANALYSIS_PATH_SIZE)) {
            mf_errorf(mf, object->handle, "Analysis folder name too long: %s", c->folder);
            rmdir(c->folder);
            c->folder[0] = 0;
        }
    }
    media_environment* env = mf_get_media_environment(mf);
    c->fifo = audio_resync_fifo_create(env, MF_ANALYSIS_SAMPLE_RATE, "mf_analysis");
    zv_media_assertf(c->fifo != nullptr, "fifo!=0");
    audio_resync_fifo_set_sample_rate(c->fifo, MF_ANALYSIS_SAMPLE_RATE);
    c->resampler = audioframe_resampler_create(env, "mf_analysis");
    if (c->folder[0] != 0) {
        c->reference_writer = wav_writer_create(c->reference_path);
        c->compared_writer = wav_writer_create(c->compared_path);
    }
    object->context = c;
    object->activity.store("analysis created 2");
}

void anDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("analysis destroy1");
    mf_analysis_context* c = anContext(object);
    audio_input_destroy(&c->reference_input);
    for (auto& input : c->video_inputs)
        video_input_destroy(&input);
    audio_resync_fifo_destroy(c->fifo);
    wav_writer_destroy(c->reference_writer);
    wav_writer_destroy(c->compared_writer);
    video_analysis_destroy(c->analysis);
    audioframe_resampler_destroy(c->resampler);
    if (c->folder[0] != 0) {
        unlink(c->reference_path);
        unlink(c->compared_path);
        unlink(c->output_path);
        rmdir(c->folder);
    }
    mf_free(mf, c);
    object->context = nullptr;
    object->activity.store("analysis destroy2");
}

// Index 2 and above give no input: the framework reports it instead of stopping.
void* anGetAudioInput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    mf_analysis_context* c = anContext(object);
    if (index == 0)
        return &c->reference_input;
    return index == 1 ? audio_resync_fifo_get_input(c->fifo) : nullptr;
}

void* anGetVideoInput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return index < 2 ? &anContext(object)->video_inputs[index] : nullptr;
}

} // namespace

bool mf_analysis_program_acceptable(const char* path)
{
    struct stat st;
    return path != nullptr && path[0] == '/' && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
           access(path, X_OK) == 0;
}

int mf_analysis_run_program(const char* program, const char* reference, const char* compared,
                            const char* output)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(reference),
                    const_cast<char*>(compared), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const mf_receiver_desc_t mf_analysis_receiver = {
    "analysis", an_messages, uint16_t(sizeof an_messages / sizeof an_messages[0]),
    uint32_t(sizeof(mf_analysis_message_t))};

const mf_object_call_table_t mf_analysis_call_table = {"analysis",
                                                       8,
                                                       1,
                                                       900,
                                                       anProcessMessage,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       anPeriodicRun,
                                                       nullptr,
                                                       anCreate,
                                                       anDestroy,
                                                       nullptr,
                                                       anGetAudioInput,
                                                       nullptr,
                                                       anGetVideoInput,
                                                       2};

unsigned mf_process_analysis_message(mf_global_context_t* mf, uint64_t object,
                                     mf_analysis_message_t* record, char* text, unsigned length)
{
    return mf_parse_message(&mf_analysis_receiver, mf, object, record, text, length, false);
}
