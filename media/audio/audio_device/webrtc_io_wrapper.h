// audio_io: the client's connection to the computer's microphone and speakers. A device thread
// brings the audio device up, keeps the selected devices open, restarts them when they stall and
// writes status lines. Captured audio is processed (band split, high-pass filter, gain control,
// noise suppression, echo cancellation, band synthesis) and leaves as 10 ms frames at the
// processing rate on the output connection; playout audio arrives on two inputs, each the input of
// a resynchronising FIFO, and is mixed, fed to the echo canceller as the far end and played.
//
// 1. audio_io_create(env, callback, user): the device is brought up (waiting up to 5 s).
// 2. Connect the output (audio_io_get_output) and the inputs (audio_io_get_input 0 and 1); select
//    devices with audio_io_set_capture_device / audio_io_set_playback_device (names or GUIDs, as
//    audio_io_enumerate_devices lists them; "default" follows the system default, an empty name
//    turns the side off, "[unset]" changes nothing).
// 3. The setters from any thread; audio_io_periodic_run from the owner's periodic task.
// 4. Disconnect the output and the inputs, then audio_io_destroy.
// The callback runs on the capture thread after each frame the output's consumer took.
#pragma once

#include "media/audio/audio_device/webrtc_high_pass_filter.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/include/audio_connection.h"
#include "platform/audio_device/audio_device_buffer.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdint>

struct audio_io;
struct audio_band_splitter;
struct audio_band_synthesiser;
struct audio_resync_fifo;
struct audioframe_resampler;
struct delay_estimator;
struct media_clock;
struct media_environment;
struct PlatformSemaphore;
class AudioDevicePulse;
struct NsHandleT;

static const int MAX_AUDIO_INPUTS = 2;
static const int AUDIO_IO_NAME_SIZE = 128;
static const int AUDIO_IO_FIFO_TEXT_SIZE = 640;
static const uint32_t AUDIO_IO_DEVICE_RATE = 44000;
static const uint32_t AUDIO_IO_MARKER = 0x41554449u;

// Re-initialisation reasons (audio_io::reinit_flags).
static const uint32_t AUDIO_IO_REINIT_DEVICE_RATE = 0x01;
static const uint32_t AUDIO_IO_REINIT_RECORDING_STARTED = 0x02;
static const uint32_t AUDIO_IO_REINIT_PLAYOUT_STARTED = 0x04;
static const uint32_t AUDIO_IO_REINIT_DEVICE_CREATED = 0x08;
static const uint32_t AUDIO_IO_REINIT_UNMUTE_ECHO = 0x10;
static const uint32_t AUDIO_IO_REINIT_AEC_ON = 0x20;
static const uint32_t AUDIO_IO_REINIT_MIC_RANGE = 0x40;
static const uint32_t AUDIO_IO_REINIT_CPU_TRADEOFF = 0x80;

typedef void (*audio_io_callback_fn)(void* user, audio_io* io);

// One entry of audio_io_enumerate_devices.
struct audio_device_t
{
    char name[AUDIO_IO_NAME_SIZE];
    char guid[AUDIO_IO_NAME_SIZE];
    uint32_t rate;
    bool playback;
    bool capture;
    bool is_default;
};

// The device's transport: its only field is the audio_io it serves.
class my_audiotransport : public AudioTransport
{
public:
    explicit my_audiotransport(audio_io* io) : m_io(io) {}
    int32_t RecordedDataIsAvailable(const void* audioSamples, size_t nSamples,
                                    size_t nBytesPerSample, size_t nChannels,
                                    uint32_t samplesPerSec, uint32_t totalDelayMS,
                                    int32_t clockDrift, uint32_t currentMicLevel, bool keyPressed,
                                    uint32_t& newMicLevel) override;
    int32_t NeedMorePlayData(size_t nSamples, size_t nBytesPerSample, size_t nChannels,
                             uint32_t samplesPerSec, void* audioSamples, size_t& nSamplesOut,
                             int64_t* elapsed_time_ms, int64_t* ntp_time_ms) override;

private:
    audio_io* m_io;
};

// The selection state of one side (capture or playback).
struct audio_io_side
{
    char requested[AUDIO_IO_NAME_SIZE]; // name or GUID asked for, under the selection lock
    bool pending;
    bool by_guid;
    bool follow_default;
    bool default_changed;
    bool running;
    bool tried; // a selection other than "[null]" was made: a stopped side is retried
    char current[AUDIO_IO_NAME_SIZE]; // the name or GUID last selected ("default", "[null]")
    bool current_by_guid;
    char device_name[AUDIO_IO_NAME_SIZE]; // the opened device's name
    char default_name[AUDIO_IO_NAME_SIZE];
    char state[AUDIO_IO_NAME_SIZE]; // shown after "sel"
    std::atomic<uint64_t> last_samples_us;
    uint64_t restart_us;
    std::atomic<uint32_t> frames;
    std::atomic<uint32_t> blocks_since_restart;
    uint32_t restarts;
    std::atomic<uint32_t> dropped_lock; // blocks the callback skipped: the lock was taken
    bool diagnostic_raised;
};

struct audio_io
{
    uint32_t marker;
    media_environment* env;
    media_clock* clock;
    audio_io_callback_fn callback;
    void* user;

    PlatformSpinLock selection_lock;  // device selection and microphone state
    PlatformSpinLock processing_lock; // the processing objects

    // Null until brought up; the device thread owns it and publishes it here for the workers'
    // calls (enumeration, mute, volume), which read it without a lock.
    std::atomic<AudioDevicePulse*> device;
    AudioDeviceBuffer* buffer;
    my_audiotransport* transport;
    void* aec;
    void* agc;
    NsHandleT* ns;
    audio_band_splitter* mic_splitter;
    audio_band_synthesiser* mic_synthesiser;
    audio_band_splitter* spk_splitter;
    delay_estimator* de;
    webrtc_high_pass_filter_state hpf;

    uint32_t recording_rate;
    uint32_t playback_rate;
    uint32_t recording_channels;
    uint32_t playback_channels;
    uint32_t aec_device_rate;
    uint32_t processing_rate;
    int32_t cpu_tradeoff;
    bool stereo_devices;
    bool stereo_changed;

    bool aec_on;
    bool ns_on;
    bool agc_on;
    bool hpf_on;
    int32_t ns_policy;
    int32_t agc_target_level;
    bool aec_strong;
    bool aec_skewmode;
    bool aec_metricsmode;
    bool aec_delay_correction;
    int32_t aec_delay_ms;
    int32_t pan;

    float mic_fixed_gain_db;
    float mic_fixed_gain;
    float speaker_gain;
    bool speaker_gain_on;
    bool test_effect_b;
    int32_t extra_echo_delay_ms;
    float total_delay_smoothed;
    float level_current;
    float level_smoothed;
    float level_peak;
    float level_floor;
    int32_t mic_level; // the gain control's analog level
    uint32_t mic_volume_max;
    bool mic_volume_range_known;
    uint32_t mic_volume_attempts;
    float mic_volume; // fraction of the maximum, as last read
    bool mic_volume_known;
    bool mic_muted_read;
    int echo_status;

    bool spk_muted; // as the device thread last read them
    uint32_t spk_volume;
    uint32_t spk_volume_max;

    audio_io_side mic;
    audio_io_side spk;
    std::atomic<bool> muted; // read by the capture callback without a lock

    std::atomic<uint32_t> reinit_flags;
    bool processing_ready;

    audio_volume_state meter_raw;
    audio_volume_state meter_pre_agc;
    audio_volume_state meter_post_agc;

    audio_resync_fifo* fifos[MAX_AUDIO_INPUTS];
    audio_output ao;
    audioframe_resampler* spk_resampler;
    std::atomic<uint32_t> output_samples_dropped; // counted by the capture callback

    // Playout pacing: callbacks counted against the time since the first.
    uint64_t play_first_us;
    uint32_t play_callbacks;
    uint32_t play_short_runs;

    bool diagnostics_enabled;
    uint64_t diagnostics_object_id;
    bool write_audio_output;
    char write_prefix[AUDIO_IO_NAME_SIZE];

    // Device thread.
    PlatformSemaphore* wake;
    PlatformSemaphore* bringup_done;
    std::atomic<bool> stop;
    std::atomic<bool> thread_running;
    std::atomic<bool> device_released;
    uint32_t attempts;
    uint32_t rounds;
    uint32_t concealed_high_rounds;
    bool refresh_defaults;
    // The playback FIFO's statistics of the last status text, which the status round also
    // writes to the log: what the receive path holds before the speaker.
    char playout_fifo_text[AUDIO_IO_FIFO_TEXT_SIZE];
};

// The WAV prefix used when writing is asked for without one (set by the owner, may be empty).
extern char global_audio_playback_filename[AUDIO_IO_NAME_SIZE];

// Null when the block cannot be had. env null: the default environment.
audio_io* audio_io_create(media_environment* env, audio_io_callback_fn callback, void* user);
// Stops the device thread and frees everything; the output must be disconnected.
void audio_io_destroy(audio_io* io);
audio_input* audio_io_get_input(audio_io* io, int index);
audio_output* audio_io_get_output(audio_io* io);
// Playback devices first, then capture devices; max 0 gives the total count.
int audio_io_enumerate_devices(audio_io* io, audio_device_t* devices, int max);
void audio_io_set_muted(audio_io* io, bool muted);
void audio_io_set_effects(audio_io* io, bool aec, bool ns, bool agc, bool unused);
void audio_io_set_test_effects(audio_io* io, bool speaker_gain, bool b);
void audio_io_set_diagnostics_enabled(audio_io* io, bool enabled, uint64_t object_id);
void audio_io_set_ecan_delay_adjust(audio_io* io, int ms);
void audio_io_set_pan(audio_io* io, int pan);
void audio_io_set_write_audio_output(audio_io* io, bool enabled, const char* path_prefix);
void audio_io_set_microphone_volume(audio_io* io, float value);
bool audio_io_get_microphone_volume_and_mute(audio_io* io, float* volume, bool* muted);
void audio_io_get_mic_level(audio_io* io, float* level, float* peak, float* floor);
void audio_io_set_capture_device(audio_io* io, const char* name);
void audio_io_set_capture_device_by_guid(audio_io* io, const char* guid);
void audio_io_set_playback_device(audio_io* io, const char* name);
void audio_io_set_playback_device_by_guid(audio_io* io, const char* guid);
void audio_io_set_test_parameters(audio_io* io, unsigned period);
void audio_io_set_cpu_tradeoff(audio_io* io, int tradeoff);
void audio_io_test(audio_io* io);
void audio_io_periodic_run(audio_io* io);
// The status text (the lines of the debug slots), for diagnostics; returns its length.
int audio_io_get_status_text(audio_io* io, char* buffer, int size);

// Empty in this system.
void* audio_grab_create(media_environment* env);
void audio_grab_destroy(void* grab);
audio_output* audio_grab_get_output(void* grab);

// Shared by the two halves of the module (device side and processing side).
void audio_io_init_audio_processing(audio_io* io);
void audio_io_free_audio_processing(audio_io* io);
void audio_io_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void audio_io_log_mic(const char* format, ...) __attribute__((format(printf, 1, 2)));
void audio_io_log_spk(const char* format, ...) __attribute__((format(printf, 1, 2)));
