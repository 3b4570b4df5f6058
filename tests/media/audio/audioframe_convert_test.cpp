#include "media/audio/audioframe/audioframe_convert.h"

#include "media/audio/audio_util/audio_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <typename Sample> std::vector<Sample> valuesOf(const audioframe* frame)
{
    const Sample* s = static_cast<const Sample*>(frame->samples);
    return std::vector<Sample>(s, s + frame->num_samples *
                                          audio_sample_num_channels(frame->sample_type));
}

TEST(AudioframeConvert, TypesAndChannelLimits)
{
    const short lcr[6] = {300, -120, 51, 3, 3, 3};
    audioframe* frame = audioframe_create_from_s16(nullptr, lcr, 2, 3);
    frame->metadata.sample_rate = 32000;
    frame->metadata.rtp_timestamp = 99;

    audioframe* same = audioframe_convert(frame, AS_S16_LCR);
    EXPECT_EQ(frame, same);
    EXPECT_EQ(2, frame->ref_cnt);
    audioframe_destroy(same);

    audioframe* stereo = audioframe_convert_to_s16(frame, 2);
    EXPECT_EQ(AS_S16_STEREO, stereo->sample_type);
    EXPECT_EQ((std::vector<short>{160, -5, 3, 3}), valuesOf<short>(stereo));
    EXPECT_EQ(32000u, stereo->metadata.sample_rate);
    EXPECT_EQ(99u, stereo->metadata.rtp_timestamp);
    audioframe* wide = audioframe_convert_to_float(frame, 8);
    EXPECT_EQ(AS_FLOAT_LCR, wide->sample_type);
    EXPECT_EQ((std::vector<float>{300, -120, 51, 3, 3, 3}), valuesOf<float>(wide));
    audioframe* mono = audioframe_convert_to_float(frame, 1);
    EXPECT_EQ(AS_FLOAT, mono->sample_type);
    EXPECT_NEAR(77.0f, valuesOf<float>(mono)[0], 1e-3);

    audioframe* louder = audioframe_scale(frame, 2.0f);
    EXPECT_EQ((std::vector<short>{600, -240, 102, 6, 6, 6}), valuesOf<short>(louder));
    EXPECT_EQ((std::vector<short>{300, -120, 51, 3, 3, 3}), valuesOf<short>(frame));
    audioframe* unscaled = audio_util_scale_frame(frame, 1.0f);
    EXPECT_EQ(frame, unscaled);
    audioframe* quieter = audio_util_scale_frame(wide, 0.5f);
    EXPECT_EQ(150.0f, valuesOf<float>(quieter)[0]);
    EXPECT_EQ(300.0f, valuesOf<float>(wide)[0]);

    EXPECT_EQ(nullptr, audioframe_convert(nullptr, AS_S16));
    EXPECT_EQ(nullptr, audioframe_convert_to_s16(nullptr, 2));
    EXPECT_EQ(nullptr, audioframe_scale(nullptr, 2.0f));
    for (audioframe* f : {frame, stereo, wide, mono, louder, unscaled, quieter}) {
        audioframe_destroy(f);
    }
}

TEST(AudioframeConvert, ConvertAndScaleRampsTheGain)
{
    std::vector<float> mono(8, 1000.0f);
    audioframe* frame = audioframe_create_from_float(nullptr, mono.data(), 8, 1);
    frame->metadata.sample_rate = 8000;
    // Mono float to stereo 16-bit: 16 interleaved values under one ramp from 0 to 2.
    audioframe* out = audioframe_convert_and_scale(frame, AS_S16_STEREO, 0.0f, 2.0f);
    EXPECT_EQ(AS_S16_STEREO, out->sample_type);
    EXPECT_EQ(8000u, out->metadata.sample_rate);
    std::vector<short> values = valuesOf<short>(out);
    ASSERT_EQ(16u, values.size());
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(static_cast<short>(1000.0f * (0.125f * static_cast<float>(i))), values[i]) << i;
    }
    audioframe_destroy(out);
    audioframe_destroy(frame);
}

TEST(AudioframeConvert, TipSubchannelsInsertAndExtract)
{
    const short mono[3] = {3000, -300, 30};
    audioframe* frame = audioframe_create_from_s16(nullptr, mono, 3, 1);
    frame->metadata.sample_rate = 48000;
    for (int sub = AUDIO_SUBCHANNEL_LEFT; sub <= AUDIO_SUBCHANNEL_SINGLE_SCREEN_MAIN; ++sub) {
        auto subchannel = static_cast<audio_subchannel>(sub);
        audioframe* packed = audioframe_insert_tip_subchannel(frame, subchannel);
        ASSERT_EQ(AS_FLOAT_LCRA, packed->sample_type);
        EXPECT_EQ(48000u, packed->metadata.sample_rate);
        std::vector<float> lcra = valuesOf<float>(packed);
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 4; ++c) {
                float expected = 0.0f;
                if (sub == AUDIO_SUBCHANNEL_SINGLE_SCREEN_MAIN) {
                    expected = c < 3 ? mono[i] * 0.3333f : 0.0f;
                } else if (c == sub - 1) {
                    expected = mono[i];
                }
                EXPECT_FLOAT_EQ(expected, lcra[static_cast<size_t>(4 * i + c)])
                    << "subchannel " << sub << " sample " << i << " channel " << c;
            }
        }
        audioframe* back = audioframe_extract_tip_subchannel(packed, subchannel);
        ASSERT_EQ(AS_FLOAT, back->sample_type);
        std::vector<float> values = valuesOf<float>(back);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(mono[i], values[static_cast<size_t>(i)], std::abs(mono[i]) * 1e-3)
                << "subchannel " << sub;
        }
        audioframe_destroy(back);
        audioframe_destroy(packed);
    }
    audioframe* unchanged = audioframe_insert_tip_subchannel(frame, AUDIO_SUBCHANNEL_NONE);
    EXPECT_EQ(frame, unchanged);
    audioframe_destroy(unchanged);
    EXPECT_EQ(nullptr, audioframe_extract_tip_subchannel(nullptr, AUDIO_SUBCHANNEL_LEFT));
    audioframe_destroy(frame);
}

TEST(AudioframeConvert, CentreAndDifferenceRoundTrip)
{
    std::vector<short> stereo;
    for (int i = 0; i < 64; ++i) {
        stereo.push_back(static_cast<short>(i * 1021 - 32768));
        stereo.push_back(static_cast<short>(32767 - i * 977));
    }
    stereo.push_back(32767);
    stereo.push_back(-32768);
    audioframe* frame = audioframe_create_from_s16(nullptr, stereo.data(), 65, 2);
    frame->metadata.sample_rate = 16000;
    audioframe* parts[2] = {};
    ASSERT_TRUE(audioframe_stereo_center_diff_split(frame, parts));
    ASSERT_EQ(AS_S16, parts[0]->sample_type);
    ASSERT_EQ(AS_S16, parts[1]->sample_type);
    EXPECT_EQ(16000u, parts[1]->metadata.sample_rate);
    EXPECT_EQ(-1, valuesOf<short>(parts[0])[64]);
    EXPECT_EQ(32767, valuesOf<short>(parts[1])[64]);
    audioframe* joined = audioframe_stereo_center_diff_combine(parts[0], parts[1]);
    ASSERT_EQ(AS_S16_STEREO, joined->sample_type);
    EXPECT_EQ(16000u, joined->metadata.sample_rate);
    std::vector<short> back = valuesOf<short>(joined);
    ASSERT_EQ(stereo.size(), back.size());
    // Each half loses at most its lowest bit.
    for (size_t i = 0; i < stereo.size(); ++i) {
        EXPECT_NEAR(stereo[i], back[i], 1) << i;
    }

    const float monoValues[2] = {1.5f, -2.5f};
    audioframe* mono = audioframe_create_from_float(nullptr, monoValues, 2, 1);
    audioframe* monoParts[2] = {};
    ASSERT_TRUE(audioframe_stereo_center_diff_split(mono, monoParts));
    EXPECT_EQ(AS_S16, monoParts[0]->sample_type);
    EXPECT_EQ(nullptr, monoParts[1]);
    EXPECT_FALSE(audioframe_stereo_center_diff_split(nullptr, monoParts));
    for (audioframe* f : {frame, parts[0], parts[1], joined, mono, monoParts[0]}) {
        audioframe_destroy(f);
    }
}

typedef testing::Test AudioframeConvertDeathTest;

TEST_F(AudioframeConvertDeathTest, WrongInputTypesEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        audioframe_insert_tip_subchannel(audioframe_create_zero_frame(nullptr, AS_FLOAT, 1, 8000),
                                         AUDIO_SUBCHANNEL_LEFT),
        "frame->sample_type==AS_S16");
    EXPECT_DEATH(
        audioframe_extract_tip_subchannel(audioframe_create_zero_frame(nullptr, AS_FLOAT, 1, 8000),
                                          AUDIO_SUBCHANNEL_LEFT),
        "frame->sample_type==AS_FLOAT_LCRA");
    EXPECT_DEATH(audioframe_convert_and_scale(
                     audioframe_create_zero_frame(nullptr, AS_S16, 1, 8000), AS_S16, 1, 1),
                 "audio_sample_is_float_type\\(frame->sample_type\\)");
    EXPECT_DEATH(audioframe_stereo_center_diff_combine(
                     audioframe_create_zero_frame(nullptr, AS_S16, 1, 8000),
                     audioframe_create_zero_frame(nullptr, AS_S16, 2, 8000)),
                 "center->num_samples==diff->num_samples");
    EXPECT_DEATH(
        audioframe_convert(audioframe_create_zero_frame(nullptr, AS_ENCODED, 3, 0), AS_S16_STEREO),
        "encoded samples keep their size");
}

} // namespace
