// The processing side of audio_io: the transport callbacks that the device calls every 10 ms on
// its stream thread, and the speech processing they run under the processing lock.
#include "media/audio/audio_device/webrtc_io_wrapper.h"

#include "media/audio/audio_resync_fifo/audio_resync_fifo.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/audioframe/audioframe_convert.h"
#include "media/audio/delay_estimator/delay_estimator.h"
#include "media/audio/include/audio_assert.h"
#include "media/audio/include/audio_bands.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/audio/wav_file/zv_wav_file.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "platform/webrtc_apm/webrtc_apm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const int PROC_BAND = SPLIT_AUDIO_BAND_SAMPLES;
const int PROC_MAX_BLOCK = 480 * 2; // 10 ms at 48 kHz, two channels
const int PROC_METER_WINDOW = 1600;
const float PROC_LEVEL_FLOOR = -44.0f;
const float PROC_SPEAKER_GAIN_MAX = 6.0f;

// Appends the block to the diagnostic WAV file of the stage.
void procWriteStage(audio_io* io, const char* stage, const int16_t* samples, int n, int channels,
                    unsigned rate)
{
    if (!io->write_audio_output && !global_audio_playback_filename[0]) {
        return;
    }
    const char* prefix = io->write_audio_output ? io->write_prefix : global_audio_playback_filename;
    char path[2 * AUDIO_IO_NAME_SIZE];
    std::snprintf(path, sizeof path, "%s%s.wav", prefix, stage);
    audioframe* frame = audioframe_create_from_s16(io->env->afc, samples, n, channels);
    frame->metadata.sample_rate = rate;
    wav_writer_free_write(io, path, frame, true);
    audioframe_destroy(frame);
}

void procReinitIfFlagged(audio_io* io, bool capture)
{
    uint32_t flags = io->reinit_flags.load();
    if (flags == 0 && io->processing_ready) {
        return;
    }
    if (capture) {
        audio_io_log_mic("call init_audio_processing from speaker cb (%d)\n",
                         static_cast<int>(flags));
    } else {
        audio_io_log_spk("call init_audio_processing from speaker cb (%d)\n",
                         static_cast<int>(flags));
    }
    audio_io_init_audio_processing(io);
}

void procMeterLevel(audio_io* io, const int16_t* low)
{
    float current = audio_util_energy_s16(low, PROC_BAND);
    io->level_current = current;
    io->level_smoothed = 0.02f * current + 0.98f * io->level_smoothed;
    io->level_peak =
        current > io->level_peak ? current : 0.0005f * current + 0.9995f * io->level_peak;
    if (current != PROC_LEVEL_FLOOR) {
        io->level_floor =
            current < io->level_floor ? current : 0.005f * current + 0.995f * io->level_floor;
    }
}

// The delay estimator's microphone side works at 32 kHz: the 16 kHz low band is held twice.
void procEstimatorMic(audio_io* io, const int16_t* low)
{
    int16_t held[2 * PROC_BAND];
    for (int i = 0; i < PROC_BAND; ++i) {
        held[2 * i] = held[2 * i + 1] = low[i];
    }
    delay_estimator_add_mic(io->de, held, 2 * PROC_BAND);
}

// What the capture callback takes out of the processing lock to send: the processed block with
// the rate, gain and level it was made with (the playout callback or a device change may set
// them anew as soon as the lock is given back).
struct proc_captured
{
    audioframe* frame;
    unsigned rate;
    float gain;
    float energy;
};

// Runs the capture-side processing on one block; the processed frame at the processing rate, or
// null.
audioframe* procCapture(audio_io* io, const int16_t* samples, int n, int channels, unsigned rate,
                        unsigned total_delay_ms)
{
    int16_t first[PROC_MAX_BLOCK];
    const int16_t* input = samples;
    if (io->aec_on && channels == 2) {
        n = std::min(n, PROC_MAX_BLOCK);
        for (int i = 0; i < n; ++i) {
            first[i] = samples[2 * i];
        }
        input = first;
        channels = 1;
    }
    audioframe* frame = audioframe_create_from_s16(io->env->afc, input, n, channels);
    frame->metadata.sample_rate = rate;
    split_audio_s16_t split;
    audio_band_split(io->mic_splitter, frame, &split);
    audioframe_destroy(frame);
    if (split.num_bands == 0) {
        return nullptr;
    }
    const int nb = split.num_bands;
    int16_t* bands[SPLIT_AUDIO_MAX_BANDS];
    for (int b = 0; b < nb; ++b) {
        bands[b] = split_audio_s16_get_band(&split, 0, b);
    }
    int16_t* low = bands[0];
    audio_volume_update(&io->meter_raw, low, PROC_BAND, PROC_METER_WINDOW);
    procEstimatorMic(io, low);
    if (io->hpf_on) {
        webrtc_high_pass_filter(&io->hpf, low, PROC_BAND);
    }
    audio_volume_update(&io->meter_pre_agc, low, PROC_BAND, PROC_METER_WINDOW);
    if (io->agc_on && WebRtcAgc_AddMic(io->agc, bands, static_cast<size_t>(nb), PROC_BAND) != 0) {
        audio_io_log_mic("WebRtcAgc_AddMic failed\n");
    }
    if (io->ns_on || io->aec_on) {
        float fbands[SPLIT_AUDIO_MAX_BANDS][PROC_BAND];
        float* fp[SPLIT_AUDIO_MAX_BANDS];
        for (int b = 0; b < nb; ++b) {
            audio_copy_samples_s16_to_float(bands[b], fbands[b], PROC_BAND);
            fp[b] = fbands[b];
        }
        if (io->ns_on) {
            WebRtcNs_Analyze(io->ns, fp[0]);
        }
        if (io->aec_on) {
            int delay =
                static_cast<int>(total_delay_ms) + io->extra_echo_delay_ms + io->aec_delay_ms;
            io->total_delay_smoothed =
                0.05f * static_cast<float>(delay) + 0.95f * io->total_delay_smoothed;
            delay = std::max(0, std::min(500, delay));
            if (WebRtcAec_Process(io->aec, fp, static_cast<size_t>(nb), fp, PROC_BAND,
                                  static_cast<int16_t>(delay), 0) != 0) {
                audio_io_log_mic("WebRtcAec_Process failed err %d\n",
                                 static_cast<int>(WebRtcAec_get_error_code(io->aec)));
            }
            WebRtcAec_get_echo_status(io->aec, &io->echo_status);
        }
        if (io->ns_on) {
            WebRtcNs_Process(io->ns, fp, static_cast<size_t>(nb), fp);
        }
        for (int b = 0; b < nb; ++b) {
            audio_copy_samples_float_to_s16(fbands[b], bands[b], PROC_BAND);
        }
    }
    if (io->agc_on) {
        int32_t level = io->mic_level;
        uint8_t saturated = 0;
        int rc = WebRtcAgc_Process(io->agc, bands, static_cast<size_t>(nb), PROC_BAND, bands,
                                   io->mic_level, &level, static_cast<int16_t>(io->echo_status),
                                   &saturated);
        if (rc != 0) {
            audio_io_log_mic("WebRtcAgc_Process failed (%d)\n", rc);
        } else {
            io->mic_level = level;
        }
    }
    audio_volume_update(&io->meter_post_agc, low, PROC_BAND, PROC_METER_WINDOW);
    procMeterLevel(io, low);
    return audio_band_synthesise(io->mic_synthesiser, &split);
}

// Hands the processed frame (owned here) to the output's consumer.
void procSendCapture(audio_io* io, const proc_captured& captured)
{
    audioframe* processed = captured.frame;
    if (!audio_output_connected_to(&io->ao)) {
        audioframe_destroy(processed);
        return;
    }
    audioframe* out;
    const unsigned rate = captured.rate;
    if (io->muted.load(std::memory_order_relaxed)) {
        out =
            audioframe_create_zero_frame(io->env->afc, AS_S16, static_cast<int>(rate / 100), rate);
        out->metadata.energy = PROC_LEVEL_FLOOR;
        out->metadata.flags |= AUDIOFRAME_METADATA_SILENT;
    } else {
        out = audioframe_scale(processed, captured.gain);
        out->metadata.energy = captured.energy;
    }
    audioframe_destroy(processed);
    out->metadata.sample_rate = rate;
    out->metadata.duration_ms = 10.0f;
    out->metadata.sender_ntp_time = media_clock_ntp(io->clock);
    out->metadata.flags |= AUDIOFRAME_METADATA_ENERGY_SET | AUDIOFRAME_METADATA_DURATION_SET |
                           AUDIOFRAME_METADATA_SENDER_TIME_SET;
    bool taken = false;
    platform_spin_lock(&io->ao.lock);
    if (audio_output_connected_to(&io->ao) && io->ao.add_frame) {
        taken = io->ao.add_frame(io->ao.consumer_owner, out);
    }
    platform_spin_unlock(&io->ao.lock);
    if (taken) {
        if (io->callback) {
            io->callback(io->user, io);
        }
    } else {
        io->output_samples_dropped.fetch_add(static_cast<uint32_t>(out->num_samples),
                                             std::memory_order_relaxed);
    }
    audioframe_destroy(out);
}

// Compares the callbacks with the time since the first: a device that asked for less than the
// time that passed tells the FIFOs how much they missed.
void procPlayoutPacing(audio_io* io)
{
    uint64_t now = media_clock_microsecond(io->clock);
    if (io->play_callbacks == 0) {
        io->play_first_us = now;
    }
    io->play_callbacks++;
    if (io->play_callbacks <= 10) {
        return;
    }
    int64_t elapsed_ms = static_cast<int64_t>((now - io->play_first_us) / 1000);
    int64_t shortfall = elapsed_ms - 10 * static_cast<int64_t>(io->play_callbacks);
    if (shortfall >= 400) {
        io->play_callbacks = 0;
        io->play_short_runs = 0;
        return;
    }
    if (shortfall <= 20) {
        io->play_short_runs = 0;
        return;
    }
    if (++io->play_short_runs <= 2) {
        return;
    }
    int missed = static_cast<int>(shortfall / 10 * 10);
    for (int i = 0; i < MAX_AUDIO_INPUTS; ++i) {
        if (audio_resync_fifo_input_connected(io->fifos[i])) {
            audio_resync_fifo_missed_gets(io->fifos[i], missed);
        }
    }
    // The missed time is accounted for: it is not reported again.
    io->play_callbacks += static_cast<uint32_t>(missed / 10);
    io->play_short_runs = 0;
}

void procPlayout(audio_io* io, int16_t* out, size_t frames, size_t channels, unsigned rate)
{
    procPlayoutPacing(io);
    const int n = static_cast<int>(io->processing_rate / 100);
    const int ch = io->aec_on ? 1 : 2;
    const audio_sample_type type = ch == 1 ? AS_S16 : AS_S16_STEREO;
    int16_t mix[PROC_MAX_BLOCK] = {};
    for (int i = 0; i < MAX_AUDIO_INPUTS; ++i) {
        if (!audio_resync_fifo_input_connected(io->fifos[i])) {
            continue;
        }
        audioframe* f = audio_resync_fifo_get_10ms_frame(io->fifos[i], type, false);
        if (f && f->num_samples == n && f->sample_type == type) {
            audio_util_add_samples_s16(mix, static_cast<const short*>(f->samples),
                                       static_cast<unsigned>(n * ch));
        }
        audioframe_safe_destroy(&f);
    }
    procWriteStage(io, "1_pre_de", mix, n, ch, io->processing_rate);
    delay_estimator_add_spk(io->de, mix, n, ch);
    if (io->speaker_gain_on) {
        float gain = std::max(1.0f, io->speaker_gain);
        if (audio_util_clipped_scale_samples(mix, type, n, &gain, 32767.0f)) {
            io->speaker_gain = gain;
        } else {
            io->speaker_gain = std::min(PROC_SPEAKER_GAIN_MAX, gain + 0.0005f);
        }
    }
    procWriteStage(io, "2_pre_split", mix, n, ch, io->processing_rate);

    audioframe* frame = audioframe_create_from_s16(io->env->afc, mix, n, ch);
    frame->metadata.sample_rate = io->processing_rate;
    split_audio_s16_t split;
    audio_band_split(io->spk_splitter, frame, &split);
    if (split.num_bands > 0) {
        int16_t* low = split_audio_s16_get_band(&split, 0, 0);
        if (io->aec_on) {
            float far[PROC_BAND];
            audio_copy_samples_s16_to_float(low, far, PROC_BAND);
            int rc = WebRtcAec_BufferFarend(io->aec, far, PROC_BAND);
            if (rc != 0) {
                audio_io_log_spk("WebRtcAec_BufferFarend failed (%d)\n", rc);
            }
        }
        if (io->agc_on) {
            int rc = WebRtcAgc_AddFarend(io->agc, low, PROC_BAND);
            if (rc != 0) {
                audio_io_log_spk("WebRtcAgc_AddFarend failed (%d)\n", rc);
            }
        }
    }
    audioframe* shaped = audioframe_convert(frame, channels == 2 ? AS_S16_STEREO : AS_S16);
    audioframe_destroy(frame);
    audioframe* device = audioframe_resample(io->spk_resampler, shaped, rate);
    audioframe_destroy(shaped);
    size_t got = device ? std::min(frames, static_cast<size_t>(device->num_samples)) : 0;
    if (got) {
        std::memcpy(out, device->samples, got * channels * sizeof(int16_t));
    }
    if (got < frames) {
        std::memset(out + got * channels, 0, (frames - got) * channels * sizeof(int16_t));
    }
    audioframe_safe_destroy(&device);
    if (rate != io->playback_rate || channels != io->playback_channels) {
        io->playback_rate = rate;
        io->playback_channels = static_cast<uint32_t>(channels);
    }
    procWriteStage(io, "4_final", out, static_cast<int>(frames), static_cast<int>(channels), rate);
}

} // namespace

void audio_io_free_audio_processing(audio_io* io)
{
    if (io->aec) {
        WebRtcAec_Free(io->aec);
        io->aec = nullptr;
    }
    if (io->agc) {
        WebRtcAgc_Free(io->agc);
        io->agc = nullptr;
    }
    if (io->ns) {
        WebRtcNs_Free(io->ns);
        io->ns = nullptr;
    }
    audio_band_splitter_destroy(io->mic_splitter);
    audio_band_synthesiser_destroy(io->mic_synthesiser);
    audio_band_splitter_destroy(io->spk_splitter);
    io->mic_splitter = nullptr;
    io->mic_synthesiser = nullptr;
    io->spk_splitter = nullptr;
    io->processing_ready = false;
}

void audio_io_init_audio_processing(audio_io* io)
{
    const uint32_t flags = io->reinit_flags.load();
    audio_io_log("Re-init audio processing (flags %x)\n", flags);
    audio_io_free_audio_processing(io);
    if (io->cpu_tradeoff < 0) {
        io->processing_rate = 16000;
    } else if (io->cpu_tradeoff > 0) {
        io->processing_rate = 48000;
    } else {
        io->processing_rate = 32000;
    }
    const int rate = static_cast<int>(io->processing_rate);
    for (int i = 0; i < MAX_AUDIO_INPUTS; ++i) {
        audio_resync_fifo_set_sample_rate(io->fifos[i], io->processing_rate);
    }
    delay_estimator_reset(io->de);
    io->mic_splitter =
        audio_band_splitter_create(io->env, "audio_io mic band splitter", io->processing_rate);
    io->mic_synthesiser = audio_band_synthesiser_create(io->env, "audio_io mic band synthesiser");
    io->spk_splitter =
        audio_band_splitter_create(io->env, "audio_io spk band splitter", io->processing_rate);
    io->aec = WebRtcAec_Create();
    io->ns = WebRtcNs_Create();
    io->agc = WebRtcAgc_Create();
    if (!io->aec || !io->ns || !io->agc || !io->mic_splitter || !io->mic_synthesiser ||
        !io->spk_splitter) {
        audio_io_log(!io->aec   ? "WebRtcAec_Create failed\n"
                     : !io->ns  ? "WebRtcNs_Create failed\n"
                     : !io->agc ? "WebRtcAgc_Create failed\n"
                                : "audio_io band splitters failed\n");
        audio_io_free_audio_processing(io);
        return;
    }
    zv_configfile_get_int_parameter("ns_policy", &io->ns_policy);
    io->ns_policy = std::max(0, std::min(2, io->ns_policy));
    zv_configfile_get_int_parameter("agc_targetlevel", &io->agc_target_level);
    io->agc_target_level = std::max(0, std::min(100, io->agc_target_level));
    zv_configfile_get_bool_parameter("aec_strong", &io->aec_strong);
    zv_configfile_get_bool_parameter("aec_skewmode", &io->aec_skewmode);
    zv_configfile_get_bool_parameter("aec_metricsmode", &io->aec_metricsmode);
    zv_configfile_get_bool_parameter("aec_delay_correction", &io->aec_delay_correction);
    zv_configfile_get_int_parameter("aec_delay", &io->aec_delay_ms);

    int err = WebRtcNs_Init(io->ns, static_cast<uint32_t>(rate));
    if (err != 0) {
        audio_io_log("WebRtcNs_Init failed (SR=%d err=%d)\n", rate, err);
        audio_io_free_audio_processing(io);
        return;
    }
    WebRtcNs_set_policy(io->ns, io->ns_policy);
    err = WebRtcAgc_Init(io->agc, 0, 100, kAgcModeAdaptiveAnalog, static_cast<uint32_t>(rate));
    if (err != 0) {
        audio_io_log("WebRtcAgc_Init (SR=%d err=%d)\n", rate, err);
        audio_io_free_audio_processing(io);
        return;
    }
    WebRtcAgcConfig agc_config;
    agc_config.targetLevelDbfs = static_cast<int16_t>(std::min(31, io->agc_target_level));
    agc_config.compressionGaindB = 9;
    agc_config.limiterEnable = kAgcTrue;
    err = WebRtcAgc_set_config(io->agc, agc_config);
    if (err != 0) {
        audio_io_log("WebRtcAgc_set_config failed (err=%d)\n", err);
        audio_io_free_audio_processing(io);
        return;
    }
    err = WebRtcAec_Init(io->aec, rate, static_cast<int32_t>(io->aec_device_rate));
    if (err != 0) {
        audio_io_log("WebRtcAec_Init (SR=%d,%d err=%d)\n", rate,
                     static_cast<int>(io->aec_device_rate), err);
        audio_io_free_audio_processing(io);
        return;
    }
    WebRtcAec_enable_extended_filter(WebRtcAec_aec_core(io->aec), io->aec_delay_correction ? 1 : 0);
    AecConfig aec_config;
    aec_config.nlpMode = static_cast<int16_t>(1 + (io->aec_strong ? 1 : 0));
    aec_config.skewMode = io->aec_skewmode ? kAecTrue : kAecFalse;
    aec_config.metricsMode = io->aec_metricsmode ? kAecTrue : kAecFalse;
    aec_config.delay_logging = kAecTrue;
    err = WebRtcAec_set_config(io->aec, aec_config);
    if (err != 0) {
        audio_io_log("WebRtcAec_set_config failed (err=%d)\n", err);
        audio_io_free_audio_processing(io);
        return;
    }
    webrtc_high_pass_filter_init(&io->hpf, SPLIT_AUDIO_BAND_RATE);
    audio_io_log("webrtc_io_wrapper_init_audio_processing succeeded [fls=0x%x]\n", flags);
    io->reinit_flags.fetch_and(~flags);
    io->processing_ready = true;
}

int32_t my_audiotransport::RecordedDataIsAvailable(const void* audioSamples, size_t nSamples,
                                                   size_t nBytesPerSample, size_t nChannels,
                                                   uint32_t samplesPerSec, uint32_t totalDelayMS,
                                                   int32_t, uint32_t, bool, uint32_t& newMicLevel)
{
    audio_io* io = m_io;
    newMicLevel = 0;
    if (samplesPerSec == 0 || nBytesPerSample == 0 || (nChannels != 1 && nChannels != 2) ||
        !audioSamples || nSamples == 0 || nSamples > static_cast<size_t>(PROC_MAX_BLOCK)) {
        audio_io_log_mic("RecordedDataIsAvailable error %u %u %u\n", samplesPerSec,
                         static_cast<unsigned>(nBytesPerSample), static_cast<unsigned>(nChannels));
        return -1;
    }
    io->mic.last_samples_us = media_clock_microsecond(io->clock);
    io->mic.frames++;
    io->mic.blocks_since_restart++;
    if (!platform_spin_try_lock(&io->processing_lock)) {
        io->mic.dropped_lock++;
        return 0;
    }
    if (samplesPerSec != io->aec_device_rate) {
        io->aec_device_rate = samplesPerSec;
        io->reinit_flags |= AUDIO_IO_REINIT_DEVICE_RATE;
    }
    procReinitIfFlagged(io, true);
    proc_captured captured{nullptr, 0, 0.0f, 0.0f};
    if (io->processing_ready) {
        captured.frame =
            procCapture(io, static_cast<const int16_t*>(audioSamples), static_cast<int>(nSamples),
                        static_cast<int>(nChannels), samplesPerSec, totalDelayMS);
        captured.rate = io->processing_rate;
        captured.gain = io->mic_fixed_gain;
        captured.energy = io->level_current;
    }
    if (samplesPerSec != io->recording_rate || nChannels != io->recording_channels) {
        io->recording_rate = samplesPerSec;
        io->recording_channels = static_cast<uint32_t>(nChannels);
        ZV_AUDIO_ASSERT(io->buffer->SetRecordingSampleRate(samplesPerSec) == 0,
                        "SetRecordingSampleRate");
        ZV_AUDIO_ASSERT(io->buffer->SetRecordingChannels(nChannels) == 0, "SetRecordingChannels");
    }
    platform_spin_unlock(&io->processing_lock);
    if (captured.frame) {
        procSendCapture(io, captured);
    }
    return 0;
}

int32_t my_audiotransport::NeedMorePlayData(size_t nSamples, size_t nBytesPerSample,
                                            size_t nChannels, uint32_t samplesPerSec,
                                            void* audioSamples, size_t& nSamplesOut, int64_t*,
                                            int64_t*)
{
    audio_io* io = m_io;
    nSamplesOut = 0;
    if (nSamples == 0 || nBytesPerSample == 0 || (nChannels != 1 && nChannels != 2) ||
        samplesPerSec == 0 || !audioSamples) {
        audio_io_log_spk("NeedMorePlayData bad parameters %u %u %u\n",
                         static_cast<unsigned>(nSamples), static_cast<unsigned>(nChannels),
                         samplesPerSec);
        return -1;
    }
    io->spk.last_samples_us = media_clock_microsecond(io->clock);
    io->spk.frames++;
    io->spk.blocks_since_restart++;
    auto* out = static_cast<int16_t*>(audioSamples);
    platform_spin_lock(&io->processing_lock);
    procReinitIfFlagged(io, false);
    if (io->processing_ready) {
        procPlayout(io, out, nSamples, nChannels, samplesPerSec);
    } else {
        std::memset(out, 0, nSamples * nChannels * sizeof(int16_t));
    }
    platform_spin_unlock(&io->processing_lock);
    nSamplesOut = nSamples;
    return 0;
}
