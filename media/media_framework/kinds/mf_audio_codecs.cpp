// The framework's audio codec table: built on its own (outside the unity batches) so that the
// codec tests of the audio nodes link the table without the rest of the framework.
#include "media/audio/audio_codec/audio_codec.h"
#include "media/media_framework/kinds/mf_audio_decoder.h"
#include "media/media_framework/media_framework.h"

#include <cstring>

// name, sample rate, RTP clock, bit rate, frame ms, frames per packet, reserved word (two bytes),
// stream type, VAD, max channels.
const audio_codec_info mf_audio_codec_table[MF_AUDIO_CODEC_COUNT] = {
    {"g711a", 8000, 8000, 64000, 10, 1, 4, 0, 0, 0, 1},
    {"g711u", 8000, 8000, 64000, 10, 1, 4, 0, 0, 0, 1},
    {"g722", 16000, 8000, 64000, 10, 2, 4, 0, 0, 0, 1},
    {"g7221", 16000, 16000, 24000, 20, 1, 1, 0, 0, 0, 1},
    {"g7221c", 32000, 32000, 32000, 20, 1, 1, 0, 0, 0, 1},
    {"g728", 8000, 8000, 16000, 10, 1, 4, 0, 0, 0, 1},
    {"g729a", 8000, 8000, 8000, 10, 1, 4, 0, 0, 0, 1},
    {"g7231", 8000, 8000, 6300, 30, 1, 1, 0, 0, 0, 1},
    {"speex_nb", 8000, 8000, 8000, 20, 1, 1, 0, 0, 0, 1},
    {"speex_wb", 16000, 16000, 16800, 20, 1, 1, 0, 0, 0, 1},
    {"speex_uwb", 32000, 32000, 18800, 20, 1, 1, 0, 0, 0, 1},
    {"isac_wb", 16000, 16000, 16000, 30, 1, 1, 0, 0, 0, 1},
    {"isac_swb", 32000, 32000, 32000, 30, 1, 1, 0, 0, 0, 1},
    {"aac_ld", 48000, 90000, 64000, 20, 1, 1, 0, 0, 0, 1},
    {"aac_eld", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1},
    {"aac_lc", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1},
    {"aac_tip", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1},
    {"opus", 48000, 48000, 64000, 20, 1, 1, 0, 0, 0, 1},
    {"amr", 8000, 8000, 12200, 20, 1, 1, 0, 0, 0, 1},
    {"amr_wb", 16000, 16000, 18250, 20, 1, 1, 0, 0, 0, 1},
    {"cn", 8000, 8000, 1000, 20, 1, 1, 0, 1, 0, 1},
    {"rfc2833", 8000, 8000, 1000, 20, 1, 1, 0, 2, 0, 1},
};

const audio_codec_info* mf_find_audio_codec(const char* name)
{
    for (const audio_codec_info& row : mf_audio_codec_table) {
        if (strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}
