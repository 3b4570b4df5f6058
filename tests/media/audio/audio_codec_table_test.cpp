// The codec lists, the supported-codec texts, the codec choice over the framework's defaults
// and the codec scores.
#include "media/audio/audio_codec/audio_codec.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_framework/kinds/mf_audio_decoder.h"
#include "media/media_framework/media_framework.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* const DECODER_TEXT = "g711a g711u g722 g729a g7231 amr amr_wb speex_nb speex_wb "
                                 "speex_uwb opus cn rfc2833 ";
const char* const ENCODER_TEXT = "g711a g711u g722 g729a g7231 amr amr_wb speex_nb speex_wb "
                                 "speex_uwb opus ";

} // namespace

TEST(AudioCodecTables, SupportedCodecTextsNameTheFilledTablesInListOrder)
{
    char buffer[256];
    unsigned n = audio_decoder_get_supported_codecs(buffer, sizeof buffer);
    EXPECT_EQ(DECODER_TEXT, std::string(buffer, n));
    n = audio_encoder_get_supported_codecs(buffer, sizeof buffer);
    EXPECT_EQ(ENCODER_TEXT, std::string(buffer, n));
    // A short buffer stops cleanly at its end.
    char small[12];
    n = audio_decoder_get_supported_codecs(small, sizeof small);
    EXPECT_LE(n, sizeof small);
    EXPECT_EQ(std::string(DECODER_TEXT).substr(0, std::strlen(small)), std::string(small));

    int decoders = 0;
    for (audio_codec_fns* const* p = audio_decoder_codecs; *p; ++p) {
        ++decoders;
    }
    int encoders = 0;
    for (audio_codec_fns* const* p = audio_encoder_codecs; *p; ++p) {
        ++encoders;
    }
    EXPECT_EQ(7, decoders);
    EXPECT_EQ(5, encoders);
    for (audio_codec_fns* empty :
         {&isac_audio_decoder_fns, &isac_audio_encoder_fns, &aac_audio_decoder_fns,
          &aac_audio_encoder_fns, &cn_audio_encoder_fns, &rfc2833_audio_encoder_fns}) {
        EXPECT_EQ(nullptr, empty->create);
        EXPECT_EQ(nullptr, empty->names);
    }
}

TEST(AudioCodecTables, EverySupportedNameIsChosenFromTheFrameworkDefaults)
{
    ipp_init(nullptr);
    struct Case
    {
        const char* name;
        audio_codec_fns* decoder;
        audio_codec_fns* encoder; // null: decode only
    };
    const Case cases[] = {
        {"g711a", &ipp_audio_decoder_fns, &ipp_audio_encoder_fns},
        {"g711u", &ipp_audio_decoder_fns, &ipp_audio_encoder_fns},
        {"g722", &ipp_audio_decoder_fns, &ipp_audio_encoder_fns},
        {"g729a", &ipp_audio_decoder_fns, &ipp_audio_encoder_fns},
        {"g7231", &ipp_audio_decoder_fns, &ipp_audio_encoder_fns},
        {"amr", &ipp_audio_decoder_fns, &ipp_audio_encoder_fns},
        {"amr_wb", &ipp_audio_decoder_fns, &ipp_audio_encoder_fns},
        {"speex_nb", &speex_audio_decoder_fns, &speex_audio_encoder_fns},
        {"speex_wb", &speex_audio_decoder_fns, &speex_audio_encoder_fns},
        {"speex_uwb", &speex_audio_decoder_fns, &speex_audio_encoder_fns},
        {"opus", &opus_audio_decoder_fns, &opus_audio_encoder_fns},
        {"cn", &cn_audio_decoder_fns, nullptr},
        {"rfc2833", &rfc2833_audio_decoder_fns, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const audio_codec_info* info = mf_find_audio_codec(c.name);
        ASSERT_NE(nullptr, info);
        audio_codec_fns* chosen = nullptr;
        void* context = audio_codec_choose(audio_decoder_codecs, info, "test", nullptr, &chosen);
        EXPECT_EQ(c.decoder, chosen);
        chosen->destroy(context);
        if (c.encoder) {
            context = audio_codec_choose(audio_encoder_codecs, info, "test", nullptr, &chosen);
            EXPECT_EQ(c.encoder, chosen);
            chosen->destroy(context);
        }
    }
    // The framework knows 22 names; the ones without a codec here are not chosen.
    const char* known[] = {"g711a",    "g711u",  "g722",     "g7221",    "g7221c",    "g728",
                           "g729a",    "g7231",  "speex_nb", "speex_wb", "speex_uwb", "isac_wb",
                           "isac_swb", "aac_ld", "aac_eld",  "aac_lc",   "aac_tip",   "opus",
                           "amr",      "amr_wb", "cn",       "rfc2833"};
    for (const char* name : known) {
        const audio_codec_info* info = mf_find_audio_codec(name);
        ASSERT_NE(nullptr, info) << name;
        EXPECT_EQ(1u, info->max_channels);
        EXPECT_EQ(std::strcmp(name, "cn") == 0        ? 1
                  : std::strcmp(name, "rfc2833") == 0 ? 2
                                                      : 0,
                  info->stream_type_index);
    }
    EXPECT_EQ(nullptr, mf_find_audio_codec("g729"));
}

TEST(AudioCodecTablesDeathTest, ANameNoTableAcceptsStopsTheChoice)
{
    const audio_codec_info* info = mf_find_audio_codec("isac_wb");
    audio_codec_fns* chosen = nullptr;
    // Media assertions print their reason on standard output.
    auto choose = [&] {
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        audio_codec_choose(audio_decoder_codecs, info, "test", nullptr, &chosen);
    };
    EXPECT_DEATH(choose(), "codec_context!=0");
}

TEST(AudioCodecScores, RowsBonusesAndSwitching)
{
    struct Case
    {
        const char* name;
        unsigned bit_rate;
        unsigned channels;
        float score;
    };
    const Case cases[] = {
        {"g7221c", 48000, 1, 11.91f}, {"g7221c", 32000, 1, 11.69f}, {"g7221c", 24000, 1, 11.31f},
        {"g7221c", 48000, 2, 6.91f},  {"g7221c", 32000, 2, 6.69f},  {"g7221c", 24000, 2, 6.31f},
        {"g722", 64000, 1, 11.55f},   {"g722", 56000, 1, 11.50f},   {"g722", 48000, 1, 0.0f},
        {"g722", 0, 1, 0.0f},         {"g722", 64000, 2, 6.55f},    {"opus", 0, 2, 13.0f},
        {"opus", 64000, 1, 13.0f},    {"g729a", 0, 1, 8.99f},       {"g729a", 0, 2, 3.99f},
        {"speex_wb", 0, 2, 10.43f},   {"g7221", 32000, 1, 11.45f},  {"g7221", 16000, 1, 10.92f},
        {"aac_eld", 0, 1, 0.0f},      {"aac_lc", 0, 2, 0.0f},       {"amr", 0, 1, 0.0f},
        {"amr_wb", 0, 2, 0.0f},       {"cn", 0, 1, 0.0f},           {"OPUS", 0, 1, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.score, get_audio_codec_score(c.name, c.bit_rate, c.channels), 1e-4)
            << c.name << " " << c.bit_rate << " " << c.channels;
    }
    EXPECT_FALSE(is_worth_switching_audio_codec(6.0f, 7.5f));
    EXPECT_TRUE(is_worth_switching_audio_codec(6.0f, 7.51f));
    EXPECT_FALSE(is_worth_switching_audio_codec(8.0f, 6.0f));
    // Scored codecs without a table are in neither supported-codec text.
    char buffer[256];
    std::string decoders(buffer, audio_decoder_get_supported_codecs(buffer, sizeof buffer));
    for (const char* name : {"isac_wb", "isac_swb", "aac_ld", "g7221", "g728"}) {
        EXPECT_EQ(std::string::npos, (" " + decoders).find(std::string(" ") + name + " "));
    }
}
