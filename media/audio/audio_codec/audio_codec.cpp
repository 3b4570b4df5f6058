// The codec lists, the tables of codecs this program does not carry, and the codec scores.
#include "media/audio/audio_codec/audio_codec.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>

audio_codec_fns isac_audio_decoder_fns = {};
audio_codec_fns isac_audio_encoder_fns = {};
audio_codec_fns aac_audio_decoder_fns = {};
audio_codec_fns aac_audio_encoder_fns = {};
audio_codec_fns cn_audio_encoder_fns = {};
audio_codec_fns rfc2833_audio_encoder_fns = {};

audio_codec_fns* const audio_decoder_codecs[] = {
    &ipp_audio_decoder_fns,     &speex_audio_decoder_fns,
    &isac_audio_decoder_fns,    &aac_audio_decoder_fns,
    &opus_audio_decoder_fns,    &cn_audio_decoder_fns,
    &rfc2833_audio_decoder_fns, nullptr};

audio_codec_fns* const audio_encoder_codecs[] = {&ipp_audio_encoder_fns,  &speex_audio_encoder_fns,
                                                 &isac_audio_encoder_fns, &aac_audio_encoder_fns,
                                                 &opus_audio_encoder_fns, nullptr};

namespace {

struct audio_codec_score_row
{
    const char* name;
    unsigned bit_rate; // 0 matches any
    float score;
    unsigned channel_class;
};

// First match wins: a row for one bit rate stands before the "any" row of its codec.
const audio_codec_score_row audio_codec_scores[] = {
    {"opus", 0, 8.00f, 2},       {"aac_ld", 0, 7.00f, 1},    {"g7221c", 48000, 6.91f, 1},
    {"g7221c", 32000, 6.69f, 1}, {"g722", 64000, 6.55f, 1},  {"g722", 56000, 6.50f, 1},
    {"isac_swb", 0, 6.48f, 1},   {"g7221", 32000, 6.45f, 1}, {"g7221c", 0, 6.31f, 1},
    {"g7221", 24000, 6.26f, 1},  {"isac_wb", 0, 6.00f, 1},   {"speex_uwb", 0, 5.96f, 2},
    {"g7221", 0, 5.92f, 1},      {"speex_wb", 0, 5.43f, 2},  {"g711a", 0, 4.86f, 1},
    {"g711u", 0, 4.86f, 1},      {"g728", 0, 4.61f, 1},      {"speex_nb", 0, 4.12f, 2},
    {"g729a", 0, 3.99f, 0},      {"g7231", 0, 3.68f, 0},
};

const float AUDIO_CODEC_SCORE_BONUS = 5.0f;
const double AUDIO_CODEC_SWITCH_MARGIN = 1.5;

unsigned audio_codec_list_names(audio_codec_fns* const* list, char* buffer, unsigned size)
{
    unsigned used = 0;
    for (; *list; ++list) {
        if ((*list)->names) {
            used += zv_text_append(buffer + used, size - used, "%s ", (*list)->names);
        }
    }
    return used;
}

} // namespace

unsigned audio_decoder_get_supported_codecs(char* buffer, unsigned size)
{
    return audio_codec_list_names(audio_decoder_codecs, buffer, size);
}

unsigned audio_encoder_get_supported_codecs(char* buffer, unsigned size)
{
    return audio_codec_list_names(audio_encoder_codecs, buffer, size);
}

void* audio_codec_try_choose(audio_codec_fns* const* list, const audio_codec_info* info,
                             const char* owner_name, audioframe_context* afc,
                             audio_codec_fns** chosen)
{
    void* codec_context = nullptr;
    audio_codec_fns* fns = nullptr;
    for (; *list && !codec_context; ++list) {
        if ((*list)->create) {
            codec_context = (*list)->create(info);
            fns = *list;
        }
    }
    if (!codec_context) {
        *chosen = nullptr;
        return nullptr;
    }
    if (fns->control) {
        audio_codec_control message;
        std::memset(&message, 0, sizeof message);
        message.name_present = 1;
        message.name = owner_name;
        message.context_present = 1;
        message.audioframe_context = afc;
        fns->control(codec_context, &message);
    }
    *chosen = fns;
    return codec_context;
}

void* audio_codec_choose(audio_codec_fns* const* list, const audio_codec_info* info,
                         const char* owner_name, audioframe_context* afc, audio_codec_fns** chosen)
{
    void* codec_context = audio_codec_try_choose(list, info, owner_name, afc, chosen);
    zv_media_assertf(codec_context != nullptr, "codec_context!=0");
    return codec_context;
}

float get_audio_codec_score(const char* name, unsigned bit_rate, unsigned channels)
{
    if (!name) {
        return 0.0f;
    }
    for (const audio_codec_score_row& row : audio_codec_scores) {
        if (std::strcmp(row.name, name) != 0 || (row.bit_rate != 0 && row.bit_rate != bit_rate)) {
            continue;
        }
        bool bonus = channels < 2 || row.channel_class >= 2;
        return row.score + (bonus ? AUDIO_CODEC_SCORE_BONUS : 0.0f);
    }
    return 0.0f;
}

bool is_worth_switching_audio_codec(float current_score, float new_score)
{
    return static_cast<double>(new_score) >
           static_cast<double>(current_score) + AUDIO_CODEC_SWITCH_MARGIN;
}
