// Opus codec wrapper.
#include "media/audio/opus/opus_interface.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <opus/opus.h>

#include <cstring>

namespace {

const char* const OPUS_NAME = "opus";
const int OPUS_RATE = 48000;
// 40 ms at 48 kHz: the room a decoded frame gets per channel.
const int OPUS_FRAME_MAX_SAMPLES = 1920;
const int OPUS_MAX_COMPLEXITY = 6;

struct zv_opus_decoder
{
    uint32_t marker;
    audioframe_context* afc;
    int sample_rate;
    uint32_t frames_ok;
    uint32_t frames_error;
    int channels;
    int max_channels;
    OpusDecoder* dec;
    // The packet after a loss, for the next concealment (null: none).
    const unsigned char* recovery;
    int recovery_length;
};

struct zv_opus_encoder
{
    OpusEncoder* enc;
    audioframe_context* afc;
    int max_channels;
    int channels;
    int sample_rate;
    int bit_rate;
};

bool opus_accepts(const audio_codec_info* info)
{
    return info && info->name && std::strcmp(info->name, OPUS_NAME) == 0;
}

void opus_make_decoder(zv_opus_decoder* wrapper, int channels)
{
    if (wrapper->dec) {
        opus_decoder_destroy(wrapper->dec);
    }
    int error = 0;
    wrapper->dec = opus_decoder_create(wrapper->sample_rate, channels, &error);
    zv_media_assertf(wrapper->dec != nullptr, "wrapper->dec!=0");
    zv_media_assertf(error == 0, "error==0");
    wrapper->channels = channels;
}

int opus_decode_internal(zv_opus_decoder* wrapper, const void* input, int input_length,
                         int channels, void* output, int output_capacity, int* input_used,
                         int* output_used)
{
    zv_media_marker_check(&wrapper->marker, "opus decoder");
    if (channels != wrapper->channels) {
        zv_printf("re-initialize OPUS decoder to %d channels\n", channels);
        opus_make_decoder(wrapper, channels);
    }
    int capacity_samples = output_capacity / (2 * channels);
    opus_int16* pcm = static_cast<opus_int16*>(output);
    int result;
    if (!input || input_length <= 0) {
        int samples_10ms = wrapper->sample_rate / 100;
        int output_size_samples = capacity_samples;
        zv_media_assertf(output_size_samples >= samples_10ms, "output_size_samples>=samples_10ms");
        int request = output_size_samples >= 2 * samples_10ms ? 2 * samples_10ms : samples_10ms;
        // The packet after the loss may carry the lost audio again (in-band FEC): decoded
        // from it, the loss is all but inaudible. Without that data the library conceals.
        const unsigned char* recovery = wrapper->recovery;
        int recovery_length = wrapper->recovery_length;
        wrapper->recovery = nullptr;
        wrapper->recovery_length = 0;
        result =
            opus_decode(wrapper->dec, recovery, recovery ? recovery_length : 0, pcm, request, 1);
    } else {
        wrapper->recovery = nullptr;
        wrapper->recovery_length = 0;
        result = opus_decode(wrapper->dec, static_cast<const unsigned char*>(input), input_length,
                             pcm, capacity_samples, 0);
    }
    *input_used = input_length > 0 ? input_length : 0;
    if (result <= 0) {
        zv_printf("opus_decode: opus_decode returned error %d\n", result);
        *output_used = 0;
        wrapper->frames_error++;
        return 0;
    }
    *output_used = channels * result * 2;
    wrapper->frames_ok++;
    return *output_used;
}

void zv_opus_dec_destroy(void* context)
{
    zv_opus_decoder* wrapper = static_cast<zv_opus_decoder*>(context);
    zv_media_marker_destroy(&wrapper->marker, "opus decoder");
    opus_decoder_destroy(wrapper->dec);
    zv_free(wrapper);
}

int zv_opus_dec_process(void* context, const void* input, int input_length, int* input_used,
                        void* output, int output_capacity, int* output_used)
{
    return opus_decode_internal(static_cast<zv_opus_decoder*>(context), input, input_length, 1,
                                output, output_capacity, input_used, output_used);
}

void zv_opus_dec_control(void* context, audio_codec_control* message)
{
    zv_opus_decoder* wrapper = static_cast<zv_opus_decoder*>(context);
    if (message->stats_request && message->stats) {
        message->stats->valid = 1;
        message->stats->frames_ok = wrapper->frames_ok;
        message->stats->frames_error = wrapper->frames_error;
    }
    if (message->context_present) {
        wrapper->afc = message->audioframe_context;
    }
    if (message->recovery_input && message->recovery_input_length > 0) {
        wrapper->recovery = static_cast<const unsigned char*>(message->recovery_input);
        wrapper->recovery_length = message->recovery_input_length;
    }
}

void opus_make_encoder(zv_opus_encoder* wrapper)
{
    if (wrapper->enc) {
        opus_encoder_destroy(wrapper->enc);
    }
    int error = 0;
    wrapper->enc = opus_encoder_create(OPUS_RATE, wrapper->channels, OPUS_APPLICATION_VOIP, &error);
    zv_media_assertf(wrapper->enc != nullptr && error == 0, "opus_encoder_create");
    zv_media_assertf(opus_encoder_ctl(wrapper->enc, OPUS_SET_BITRATE(wrapper->bit_rate)) == OPUS_OK,
                     "OPUS_SET_BITRATE");
    zv_media_assertf(opus_encoder_ctl(wrapper->enc, OPUS_SET_INBAND_FEC(1)) == OPUS_OK,
                     "OPUS_SET_INBAND_FEC");
    zv_media_assertf(opus_encoder_ctl(wrapper->enc, OPUS_SET_BANDWIDTH(OPUS_AUTO)) == OPUS_OK,
                     "OPUS_SET_BANDWIDTH");
    zv_media_assertf(opus_encoder_ctl(wrapper->enc, OPUS_SET_VBR(0)) == OPUS_OK, "OPUS_SET_VBR");
    zv_opus_encoder_set_thottle(wrapper, 0);
}

int opus_encode_internal(zv_opus_encoder* wrapper, const opus_int16* samples, int input_length,
                         int channels, void* output, int output_capacity, int* input_used,
                         int* output_used)
{
    if (channels != wrapper->channels) {
        zv_printf("re-initialize OPUS to %d channels\n", channels);
        wrapper->channels = channels;
        opus_make_encoder(wrapper);
    }
    int samples_per_channel = input_length / 2 / channels;
    int result = opus_encode(wrapper->enc, samples, samples_per_channel,
                             static_cast<unsigned char*>(output), output_capacity);
    zv_media_assertf(result >= 0, "zv_opus_encode: opus_encode returned error %d\n", result);
    *input_used = input_length;
    *output_used = result;
    return result;
}

void zv_opus_enc_destroy(void* context)
{
    zv_opus_encoder* wrapper = static_cast<zv_opus_encoder*>(context);
    opus_encoder_destroy(wrapper->enc);
    zv_free(wrapper);
}

int zv_opus_enc_process(void* context, const void* input, int input_length, int* input_used,
                        void* output, int output_capacity, int* output_used)
{
    return opus_encode_internal(static_cast<zv_opus_encoder*>(context),
                                static_cast<const opus_int16*>(input), input_length, 1, output,
                                output_capacity, input_used, output_used);
}

int zv_opus_enc_frame(void* context, audioframe* frame, void* output, int output_capacity,
                      int* output_used)
{
    int channels = audio_sample_num_channels(frame->sample_type);
    zv_media_assertf(audio_sample_is_s16_type(frame->sample_type), "opus encodes 16-bit frames");
    int input_used = 0;
    return opus_encode_internal(static_cast<zv_opus_encoder*>(context),
                                static_cast<const opus_int16*>(frame->samples),
                                frame->num_samples * channels * 2, channels, output,
                                output_capacity, &input_used, output_used);
}

void zv_opus_enc_control(void* context, audio_codec_control* message)
{
    zv_opus_encoder* wrapper = static_cast<zv_opus_encoder*>(context);
    if (message->packet_loss_present) {
        int percent = audio_codec_loss_percent(message->packet_loss);
        zv_media_assertf(opus_encoder_ctl(wrapper->enc, OPUS_SET_PACKET_LOSS_PERC(percent)) ==
                             OPUS_OK,
                         "OPUS_SET_PACKET_LOSS_PERC");
    }
    if (message->context_present) {
        wrapper->afc = message->audioframe_context;
    }
    if (message->throttle_present) {
        zv_opus_encoder_set_thottle(wrapper, message->throttle);
    }
}

} // namespace

void* zv_opus_decoder_create(const audio_codec_info* info)
{
    if (!opus_accepts(info)) {
        return nullptr;
    }
    zv_opus_decoder* wrapper =
        static_cast<zv_opus_decoder*>(zv_calloc(sizeof(zv_opus_decoder), "opus decoder"));
    wrapper->sample_rate = static_cast<int>(info->sample_rate);
    wrapper->max_channels = static_cast<int>(info->max_channels);
    opus_make_decoder(wrapper, 1);
    zv_media_marker_init(&wrapper->marker);
    return wrapper;
}

audioframe* zv_opus_decode_frame(void* context, const void* input, int input_length,
                                 int* input_used)
{
    zv_opus_decoder* wrapper = static_cast<zv_opus_decoder*>(context);
    *input_used = 0;
    if (!wrapper->afc) {
        wrapper->recovery = nullptr; // offered for a decode that does not run
        return nullptr;
    }
    int channels = wrapper->channels;
    if (input && input_length > 0) {
        int n = opus_packet_get_nb_channels(static_cast<const unsigned char*>(input));
        if (n > 0) {
            channels = n < wrapper->max_channels ? n : wrapper->max_channels;
        }
    }
    if (channels < 1) {
        channels = 1;
    }
    audioframe* frame = audioframe_create(wrapper->afc, num_channels_to_s16_type_array[channels],
                                          OPUS_FRAME_MAX_SAMPLES);
    int output_used = 0;
    opus_decode_internal(wrapper, input, input_length, channels, frame->samples,
                         OPUS_FRAME_MAX_SAMPLES * channels * 2, input_used, &output_used);
    frame->num_samples = output_used / (2 * channels);
    frame->metadata.sample_rate = OPUS_RATE;
    return frame;
}

void* zv_opus_encoder_create(const audio_codec_info* info)
{
    if (!opus_accepts(info)) {
        return nullptr;
    }
    zv_media_assertf(info->sample_rate == static_cast<uint32_t>(OPUS_RATE),
                     "codec_type->sample_rate==48000");
    zv_opus_encoder* wrapper =
        static_cast<zv_opus_encoder*>(zv_calloc(sizeof(zv_opus_encoder), "opus encoder"));
    wrapper->channels = 1;
    wrapper->max_channels = static_cast<int>(info->max_channels);
    wrapper->sample_rate = OPUS_RATE;
    wrapper->bit_rate = static_cast<int>(info->bit_rate);
    opus_make_encoder(wrapper);
    return wrapper;
}

void zv_opus_encoder_set_thottle(void* context, int throttle)
{
    zv_opus_encoder* wrapper = static_cast<zv_opus_encoder*>(context);
    int complexity = throttle < 7 ? OPUS_MAX_COMPLEXITY - throttle : 0;
    if (complexity < 0) {
        complexity = 0;
    }
    zv_media_assertf(opus_encoder_ctl(wrapper->enc, OPUS_SET_COMPLEXITY(complexity)) == OPUS_OK,
                     "OPUS_SET_COMPLEXITY");
}

audio_codec_fns opus_audio_decoder_fns = {zv_opus_decoder_create,
                                          zv_opus_dec_destroy,
                                          zv_opus_dec_process,
                                          zv_opus_dec_control,
                                          zv_opus_decode_frame,
                                          nullptr,
                                          OPUS_NAME};
audio_codec_fns opus_audio_encoder_fns = {zv_opus_encoder_create,
                                          zv_opus_enc_destroy,
                                          zv_opus_enc_process,
                                          zv_opus_enc_control,
                                          nullptr,
                                          zv_opus_enc_frame,
                                          OPUS_NAME};
