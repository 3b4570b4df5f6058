// The C entry points of the system's speech-processing library (Debian's
// libwebrtc-audio-processing, release 0.3) that the audio device layer calls directly: echo
// canceller, automatic gain control, noise suppression and the two-band QMF filters. The
// package's headers only describe its C++ front end, so the prototypes and configuration records
// of that release are declared here; link through pkg-config "webrtc-audio-processing".
//
// Each processing object is made by its *_Create (null on failure), set up by *_Init, used from
// one thread at a time and released by *_Free. Sample blocks are 10 ms of one 16 kHz band (160
// samples; 80 at 8 kHz); multi-band calls take one pointer per band, low band first.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// ---------------------------------------------------------------------------------------------
// Echo canceller (float samples on the 16-bit scale)

enum { kAecNlpConservative = 0, kAecNlpModerate, kAecNlpAggressive };
enum { kAecFalse = 0, kAecTrue };

struct AecConfig
{
    int16_t nlpMode;     // kAecNlp*
    int16_t skewMode;    // kAecFalse / kAecTrue
    int16_t metricsMode; // kAecFalse / kAecTrue
    int delay_logging;   // kAecFalse / kAecTrue
};

struct AecLevel
{
    int instant;
    int average;
    int max;
    int min;
};

struct AecMetrics
{
    AecLevel rerl;
    AecLevel erl;
    AecLevel erle;
    AecLevel aNlp;
};

struct AecCore;

void* WebRtcAec_Create();
void WebRtcAec_Free(void* aec);
// rate: 8000, 16000, 32000 or 48000; device_rate: the sound card's (1..96000).
int32_t WebRtcAec_Init(void* aec, int32_t rate, int32_t device_rate);
// One band-0 block of the far end (80 or 160 samples).
int32_t WebRtcAec_BufferFarend(void* aec, const float* farend, size_t samples);
// delay_ms: the sound card's buffering of both directions; skew: played minus recorded samples.
int32_t WebRtcAec_Process(void* aec, const float* const* nearend, size_t num_bands,
                          float* const* out, size_t samples, int16_t delay_ms, int32_t skew);
int WebRtcAec_set_config(void* aec, AecConfig config);
// status 1: the near end may carry echo.
int WebRtcAec_get_echo_status(void* aec, int* status);
int WebRtcAec_GetMetrics(void* aec, AecMetrics* metrics);
int WebRtcAec_GetDelayMetrics(void* aec, int* median, int* std, float* fraction_poor_delays);
int32_t WebRtcAec_get_error_code(void* aec);
AecCore* WebRtcAec_aec_core(void* aec);
void WebRtcAec_enable_extended_filter(AecCore* core, int enable);

// ---------------------------------------------------------------------------------------------
// Automatic gain control (16-bit samples)

enum {
    kAgcModeUnchanged = 0,
    kAgcModeAdaptiveAnalog,
    kAgcModeAdaptiveDigital,
    kAgcModeFixedDigital
};
enum { kAgcFalse = 0, kAgcTrue };

struct WebRtcAgcConfig
{
    int16_t targetLevelDbfs;   // 0..31: dB below full scale
    int16_t compressionGaindB; // 0..90
    uint8_t limiterEnable;     // kAgcFalse / kAgcTrue
};

void* WebRtcAgc_Create();
void WebRtcAgc_Free(void* agc);
int WebRtcAgc_Init(void* agc, int32_t min_level, int32_t max_level, int16_t mode, uint32_t rate);
int WebRtcAgc_set_config(void* agc, WebRtcAgcConfig config);
int WebRtcAgc_get_config(void* agc, WebRtcAgcConfig* config);
int WebRtcAgc_AddFarend(void* agc, const int16_t* farend, size_t samples);
int WebRtcAgc_AddMic(void* agc, int16_t* const* mic, size_t num_bands, size_t samples);
// mic_level_in/out: the analog microphone level between the Init limits.
int WebRtcAgc_Process(void* agc, const int16_t* const* in, size_t num_bands, size_t samples,
                      int16_t* const* out, int32_t mic_level_in, int32_t* mic_level_out,
                      int16_t echo, uint8_t* saturation_warning);

// ---------------------------------------------------------------------------------------------
// Noise suppression (float samples on the 16-bit scale)

struct NsHandleT;
typedef NsHandleT NsHandle;

NsHandle* WebRtcNs_Create();
void WebRtcNs_Free(NsHandle* ns);
int WebRtcNs_Init(NsHandle* ns, uint32_t rate);
// policy 0 mild, 1 medium, 2 aggressive.
int WebRtcNs_set_policy(NsHandle* ns, int policy);
void WebRtcNs_Analyze(NsHandle* ns, const float* band0);
void WebRtcNs_Process(NsHandle* ns, const float* const* in, size_t num_bands, float* const* out);
float WebRtcNs_prior_speech_probability(NsHandle* ns);

// ---------------------------------------------------------------------------------------------
// Two-band QMF filters; each filter state is 6 words and starts zeroed.

static const int WEBRTC_QMF_STATE_WORDS = 6;

// in_length samples into in_length / 2 low and high samples.
void WebRtcSpl_AnalysisQMF(const int16_t* in, size_t in_length, int16_t* low, int16_t* high,
                           int32_t* state1, int32_t* state2);
// band_length low and high samples into 2 × band_length samples.
void WebRtcSpl_SynthesisQMF(const int16_t* low, const int16_t* high, size_t band_length,
                            int16_t* out, int32_t* state1, int32_t* state2);
}
