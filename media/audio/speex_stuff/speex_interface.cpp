// Speex codec wrapper.
#include "media/audio/speex_stuff/speex_interface.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <speex/speex.h>

#include <cstring>
#include <new>

namespace {

struct zv_speex_state
{
    void* state;
    SpeexBits bits;
    int frame_size; // samples
};

const char* const SPEEX_NAMES = "speex_nb speex_wb speex_uwb";
const int SPEEX_ENCODER_COMPLEXITY = 3;
const int SPEEX_ENCODER_QUALITY = 8;
const int SPEEX_MIN_BIT_RATE = 8000;
const int SPEEX_MAX_BIT_RATE = 80000;

bool speex_accepts(const audio_codec_info* info)
{
    return info && info->name &&
           (std::strcmp(info->name, "speex_nb") == 0 || std::strcmp(info->name, "speex_wb") == 0 ||
            std::strcmp(info->name, "speex_uwb") == 0);
}

const SpeexMode* speex_mode_for_rate(uint32_t rate)
{
    int modeID = -1;
    switch (rate) {
    case 8000:
        modeID = SPEEX_MODEID_NB;
        break;
    case 16000:
        modeID = SPEEX_MODEID_WB;
        break;
    case 32000:
        modeID = SPEEX_MODEID_UWB;
        break;
    default:
        break;
    }
    zv_media_assertf(modeID != -1, "modeID!=-1");
    return speex_lib_get_mode(modeID);
}

zv_speex_state* speex_state_new(const char* tag)
{
    static_assert(sizeof(zv_speex_state) <= 64, "speex context block is 64 bytes");
    void* block = zv_malloc(64, tag);
    return block ? new (block) zv_speex_state() : nullptr;
}

void zv_speex_dec_destroy(void* context)
{
    zv_speex_state* dec = static_cast<zv_speex_state*>(context);
    speex_bits_destroy(&dec->bits);
    speex_decoder_destroy(dec->state);
    zv_free(dec);
}

int speex_decode_process(void* context, const void* input, int input_length, int* input_used,
                         void* output, int output_capacity, int* output_used)
{
    zv_speex_state* dec = static_cast<zv_speex_state*>(context);
    *input_used = 0;
    *output_used = 0;
    if (output_capacity < dec->frame_size * 2) {
        return 0;
    }
    SpeexBits* bits = nullptr;
    if (input && input_length > 0) {
        speex_bits_read_from(&dec->bits, static_cast<const char*>(input), input_length);
        bits = &dec->bits;
    }
    if (speex_decode_int(dec->state, bits, static_cast<spx_int16_t*>(output)) != 0) {
        return 0;
    }
    *input_used = dec->frame_size;
    *output_used = dec->frame_size * 2;
    return *output_used;
}

void zv_speex_enc_destroy(void* context)
{
    zv_speex_state* enc = static_cast<zv_speex_state*>(context);
    speex_bits_destroy(&enc->bits);
    speex_encoder_destroy(enc->state);
    zv_free(enc);
}

int speex_encode_process(void* context, const void* input, int input_length, int* input_used,
                         void* output, int output_capacity, int* output_used)
{
    zv_speex_state* enc = static_cast<zv_speex_state*>(context);
    *input_used = 0;
    *output_used = 0;
    if (input_length < enc->frame_size * 2) {
        return 0;
    }
    // The library takes a writable buffer but does not change it.
    spx_int16_t* samples = static_cast<spx_int16_t*>(const_cast<void*>(input));
    if (speex_encode_int(enc->state, samples, &enc->bits) == 0) {
        speex_bits_reset(&enc->bits);
        return 0;
    }
    speex_bits_insert_terminator(&enc->bits);
    int written = speex_bits_write(&enc->bits, static_cast<char*>(output), output_capacity);
    speex_bits_reset(&enc->bits);
    *input_used = enc->frame_size * 2;
    *output_used = written;
    return written;
}

void speex_encode_control(void* context, audio_codec_control* message)
{
    zv_speex_state* enc = static_cast<zv_speex_state*>(context);
    if (message->packet_loss_present) {
        int percent = audio_codec_loss_percent(message->packet_loss);
        speex_encoder_ctl(enc->state, SPEEX_SET_PLC_TUNING, &percent);
    }
}

} // namespace

void* zv_speex_decoder_create(const audio_codec_info* info)
{
    if (!speex_accepts(info)) {
        return nullptr;
    }
    const SpeexMode* mode = speex_mode_for_rate(info->sample_rate);
    zv_speex_state* dec = speex_state_new("speex decoder");
    zv_media_assertf(dec != nullptr, "dec!=0");
    dec->state = speex_decoder_init(mode);
    zv_media_assertf(dec->state != nullptr, "dec!=0");
    speex_bits_init(&dec->bits);
    speex_decoder_ctl(dec->state, SPEEX_GET_FRAME_SIZE, &dec->frame_size);
    spx_int32_t rate = static_cast<spx_int32_t>(info->sample_rate);
    speex_decoder_ctl(dec->state, SPEEX_SET_SAMPLING_RATE, &rate);
    int enhance = 1;
    speex_decoder_ctl(dec->state, SPEEX_SET_ENH, &enhance);
    return dec;
}

void* zv_speex_encoder_create(const audio_codec_info* info)
{
    if (!speex_accepts(info)) {
        return nullptr;
    }
    const SpeexMode* mode = speex_mode_for_rate(info->sample_rate);
    zv_speex_state* enc = speex_state_new("speex encoder");
    zv_media_assertf(enc != nullptr, "enc!=0");
    enc->state = speex_encoder_init(mode);
    zv_media_assertf(enc->state != nullptr, "enc!=0");
    speex_bits_init(&enc->bits);
    int complexity = SPEEX_ENCODER_COMPLEXITY;
    speex_encoder_ctl(enc->state, SPEEX_SET_COMPLEXITY, &complexity);
    spx_int32_t rate = static_cast<spx_int32_t>(info->sample_rate);
    speex_encoder_ctl(enc->state, SPEEX_SET_SAMPLING_RATE, &rate);
    int quality = SPEEX_ENCODER_QUALITY;
    speex_encoder_ctl(enc->state, SPEEX_SET_QUALITY, &quality);
    if (info->bit_rate >= static_cast<uint32_t>(SPEEX_MIN_BIT_RATE) &&
        info->bit_rate <= static_cast<uint32_t>(SPEEX_MAX_BIT_RATE)) {
        spx_int32_t bit_rate = static_cast<spx_int32_t>(info->bit_rate);
        speex_encoder_ctl(enc->state, SPEEX_SET_BITRATE, &bit_rate);
    }
    int off = 0;
    speex_encoder_ctl(enc->state, SPEEX_SET_VAD, &off);
    speex_encoder_ctl(enc->state, SPEEX_SET_DTX, &off);
    speex_encoder_ctl(enc->state, SPEEX_GET_FRAME_SIZE, &enc->frame_size);
    return enc;
}

audio_codec_fns speex_audio_decoder_fns = {zv_speex_decoder_create,
                                           zv_speex_dec_destroy,
                                           speex_decode_process,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           SPEEX_NAMES};
audio_codec_fns speex_audio_encoder_fns = {zv_speex_encoder_create,
                                           zv_speex_enc_destroy,
                                           speex_encode_process,
                                           speex_encode_control,
                                           nullptr,
                                           nullptr,
                                           SPEEX_NAMES};
