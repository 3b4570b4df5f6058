// Speech codec wrapper.
#include "media/audio/speech_codecs/ipp_interface_audio.h"

#include "common/text_utils/zv_printf.h"
#include "media/ipp/ipp_speech.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_media_debug.h"

#include <cstring>

// Frame class 4 marks the sample-based codecs of the media framework's defaults.
const ipp_audio_codec ipp_audio_codecs[] = {
    {{"g711a", 8000, 8000, 64000, 10, 1, 4, 0, 0, 0, 1}, 29344, "IPP_G711A", 3, 0, 0, 0, 0, 0},
    {{"g711u", 8000, 8000, 64000, 10, 1, 4, 0, 0, 0, 1}, 29346, "IPP_G711U", 3, 0, 0, 0, 0, 0},
    {{"g722", 16000, 8000, 64000, 10, 2, 4, 0, 0, 0, 1}, 29342, "IPP_G722", 0, 0, 0, 0, 0, 0},
    {{"g729a", 8000, 8000, 8000, 10, 1, 4, 0, 0, 0, 1}, 29341, "IPP_G729A_FP", 3, 1, 2, 0, 0, 0},
    {{"g7231", 8000, 8000, 6300, 30, 1, 1, 0, 0, 0, 1}, 29233, "IPP_G723.1", 0, 0, 0, 0, 0, 0},
    {{"amr", 8000, 8000, 12200, 20, 1, 1, 0, 0, 0, 1}, 29333, "IPP_GSMAMR", 0, 0, 0, 0, 0, 0},
    {{"amr_wb", 16000, 16000, 18250, 20, 1, 1, 0, 0, 0, 1}, 29335, "IPP_AMRWB", 0, 0, 0, 0, 0, 0},
};
const int ipp_audio_codec_count = sizeof ipp_audio_codecs / sizeof ipp_audio_codecs[0];

namespace {

const char* const IPP_AUDIO_NAMES = "g711a g711u g722 g729a g7231 amr amr_wb";
const size_t IPP_ENCODER_BLOCK = 128;
const size_t IPP_DECODER_BLOCK = 176;

struct ipp_audio_encoder
{
    const char* codec_name;
    const ipp_speech_codec* codec;
    ipp_speech_state* state;
    int byte_swap;
};

struct ipp_audio_decoder
{
    const char* codec_name;
    const ipp_speech_codec* codec;
    ipp_speech_state* state;
    int decoder_format;
    uint32_t bit_rate;
    int expected_length;
    int full_index;
    int alt_index;
    int alt_length;
    int empty_index;
    int byte_swap;
    int byte_order_check;
    uint32_t frames_decoded;
    uint32_t frames_failed;
    uint32_t frames_bad_length;
    uint32_t failure_streak;
    uint32_t byte_order_changes;
    uint32_t good_since_change;
};

const ipp_audio_codec* ipp_find_row(const audio_codec_info* info)
{
    if (!info || !info->name) {
        return nullptr;
    }
    for (const ipp_audio_codec& row : ipp_audio_codecs) {
        if (std::strcmp(row.info.name, info->name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

void ipp_swap_pairs(uint8_t* p, int length)
{
    for (int i = 0; i + 1 < length; i += 2) {
        uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

void ipp_enc_destroy(void* context)
{
    ipp_audio_encoder* enc = static_cast<ipp_audio_encoder*>(context);
    ipp_speech_encoder_destroy(enc->state);
    zv_ipp_free(enc);
}

int ipp_encode(void* context, const void* input, int input_length, int* input_used, void* output,
               int output_capacity, int* output_used)
{
    ipp_audio_encoder* enc = static_cast<ipp_audio_encoder*>(context);
    const int16_t* samples = static_cast<const int16_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    int frame_bytes = enc->codec->frame_samples * 2;
    int consumed = 0;
    int written = 0;
    int result = 0;
    // Whole frames only: a partial frame at the end stays unused.
    while (input_length - consumed >= frame_bytes &&
           output_capacity - written >= enc->codec->max_frame_bytes) {
        int bytes = ipp_speech_encode(enc->state, samples + consumed / 2, out + written);
        if (bytes < 0) {
            result = bytes;
            break;
        }
        if (enc->byte_swap) {
            ipp_swap_pairs(out + written, bytes);
        }
        consumed += frame_bytes;
        written += bytes;
    }
    *input_used = consumed;
    *output_used = written;
    return result < 0 ? result : written;
}

void ipp_dec_destroy(void* context)
{
    ipp_audio_decoder* dec = static_cast<ipp_audio_decoder*>(context);
    ipp_speech_decoder_destroy(dec->state);
    zv_ipp_free(dec);
}

void ipp_dec_control(void* context, audio_codec_control* message)
{
    ipp_audio_decoder* dec = static_cast<ipp_audio_decoder*>(context);
    if (message->stats_request && message->stats) {
        message->stats->valid = 1;
        message->stats->frames_ok = dec->frames_decoded;
        message->stats->frames_error = dec->frames_failed;
        message->stats->frames_bad_length = dec->frames_bad_length;
        message->stats->byte_swap_corrections = dec->byte_order_changes;
    }
}

// One frame of length bytes (0: concealment) into out; false when the codec refused it.
bool ipp_decode_one(ipp_audio_decoder* dec, const uint8_t* in, int length, int index, int16_t* out)
{
    int result = ipp_speech_decode(dec->state, in, length, index, out);
    if (result > 0) {
        dec->frames_decoded++;
        return true;
    }
    dec->frames_failed++;
    return false;
}

} // namespace

void* ipp_encoder_create(const audio_codec_info* info)
{
    const ipp_audio_codec* row = ipp_find_row(info);
    if (!row) {
        return nullptr;
    }
    static_assert(sizeof(ipp_audio_encoder) <= IPP_ENCODER_BLOCK, "encoder block size");
    ipp_audio_encoder* enc =
        static_cast<ipp_audio_encoder*>(zv_ipp_calloc(IPP_ENCODER_BLOCK, "ipp audio encoder"));
    zv_media_assertf(enc != nullptr, "enc!=0");
    enc->byte_swap = row->byte_swap;
    enc->codec_name = row->codec_name;
    enc->codec = ipp_speech_find(row->codec_name);
    enc->state = ipp_speech_encoder_create(enc->codec, info->bit_rate, info->vad_enabled != 0);
    if (!enc->state) {
        zv_ipp_free(enc);
        return nullptr;
    }
    return enc;
}

void* ipp_decoder_create(const audio_codec_info* info)
{
    const ipp_audio_codec* row = ipp_find_row(info);
    if (!row) {
        return nullptr;
    }
    static_assert(sizeof(ipp_audio_decoder) <= IPP_DECODER_BLOCK, "decoder block size");
    ipp_audio_decoder* dec =
        static_cast<ipp_audio_decoder*>(zv_ipp_calloc(IPP_DECODER_BLOCK, "ipp audio decoder"));
    zv_media_assertf(dec != nullptr, "dec");
    dec->codec_name = row->codec_name;
    dec->decoder_format = row->decoder_format;
    dec->bit_rate = info->bit_rate;
    dec->expected_length = static_cast<int>(
        (static_cast<uint32_t>(row->info.frame_size_ms) * info->bit_rate + 4000) / 8000);
    dec->full_index = row->full_index;
    dec->alt_index = row->alt_index;
    dec->alt_length = row->alt_length;
    dec->empty_index = row->empty_index;
    dec->byte_swap = row->byte_swap;
    dec->byte_order_check = row->byte_order_check;
    dec->codec = ipp_speech_find(row->codec_name);
    dec->state = ipp_speech_decoder_create(dec->codec, row->info.bit_rate);
    if (!dec->state) {
        zv_ipp_free(dec);
        return nullptr;
    }
    return dec;
}

int ipp_decode(void* context, const void* input, int input_length, int* input_used, void* output,
               int output_capacity, int* output_used)
{
    ipp_audio_decoder* dec = static_cast<ipp_audio_decoder*>(context);
    uint8_t* in = static_cast<uint8_t*>(const_cast<void*>(input));
    int16_t* out = static_cast<int16_t*>(output);
    int frame_out_bytes = dec->codec->frame_samples * 2;
    int used = 0;
    int produced = 0;
    if (!in || input_length <= 0) {
        if (output_capacity >= frame_out_bytes &&
            ipp_decode_one(dec, nullptr, 0, dec->empty_index, out)) {
            produced = frame_out_bytes;
        }
        *input_used = 0;
        *output_used = produced;
        return produced;
    }
    // The payload is the caller's scratch copy: the byte order is mended in place.
    if (dec->byte_swap) {
        ipp_swap_pairs(in, input_length);
    }
    while (used < input_length && output_capacity - produced >= frame_out_bytes) {
        int left = input_length - used;
        int length = left < dec->expected_length ? left : dec->expected_length;
        int index;
        if (length == dec->expected_length) {
            index = dec->full_index;
        } else if (dec->alt_length != 0 && length == dec->alt_length) {
            index = dec->alt_index;
        } else {
            zv_printf("ipp_audio_decode: bad frame length (%d %d)\n", length, dec->expected_length);
            dec->frames_bad_length++;
            break;
        }
        if (ipp_decode_one(dec, in + used, length, index, out + produced / 2)) {
            produced += frame_out_bytes;
        }
        used += length;
    }
    zv_media_assertf(used <= input_length, "SrcUsed<=input_size");
    zv_media_assertf(produced <= output_capacity, "DstUsed<=output_size");
    *input_used = used;
    *output_used = produced;
    return produced;
}

void ipp_printf(const char* format, ...) {}

audio_codec_fns ipp_audio_decoder_fns = {ipp_decoder_create, ipp_dec_destroy, ipp_decode,
                                         ipp_dec_control,    nullptr,         nullptr,
                                         IPP_AUDIO_NAMES};
audio_codec_fns ipp_audio_encoder_fns = {
    ipp_encoder_create, ipp_enc_destroy, ipp_encode, nullptr, nullptr, nullptr, IPP_AUDIO_NAMES};
