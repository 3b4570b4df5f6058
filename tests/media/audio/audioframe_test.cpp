#include "media/audio/audioframe/audioframe.h"

#include "media/audio/audio_util/audio_util.h"
#include "media/audio/audioframe/audioframe_convert.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

uint32_t liveFrames(audioframe_context* afc)
{
    return __atomic_load_n(&afc->num_live, __ATOMIC_RELAXED);
}

// A mono 16-bit frame of the given values at rate.
audioframe* s16Frame(const std::vector<short>& values, unsigned rate)
{
    audioframe* frame = audioframe_create_from_s16(zv_media_get_default_afc(), values.data(),
                                                   static_cast<int>(values.size()), 1);
    frame->metadata.sample_rate = rate;
    return frame;
}

std::vector<short> samplesOf(const audioframe* frame)
{
    const short* s = static_cast<const short*>(frame->samples);
    return std::vector<short>(s, s + frame->num_samples *
                                         audio_sample_num_channels(frame->sample_type));
}

void stdoutToStderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

TEST(Audioframe, TablesAgreeWithEachOther)
{
    for (int type = 1; type < AUDIO_SAMPLE_TYPE_COUNT; ++type) {
        int channels = audio_sample_num_channels(type);
        bool isFloat = audio_sample_is_float_type(type);
        if (type == AS_ENCODED) {
            EXPECT_EQ(1, audio_sample_size_bytes_array[type]);
            continue;
        }
        EXPECT_EQ(channels * (isFloat ? 4 : 2), audio_sample_size_bytes_array[type]) << type;
        EXPECT_NE(isFloat, audio_sample_is_s16_type(type)) << type;
        EXPECT_EQ(num_channels_to_s16_type_array[channels], s16_version_of_sample_type[type]);
        EXPECT_EQ(num_channels_to_float_type_array[channels], float_version_of_sample_type[type]);
    }
    EXPECT_FALSE(audio_sample_type_valid(0));
    EXPECT_FALSE(audio_sample_type_valid(10));
    EXPECT_EQ(0, audio_sample_num_channels(12));
    EXPECT_FALSE(audio_sample_is_float_type(-1));
}

TEST(Audioframe, TheEnvironmentHoldsTheEngineContext)
{
    audioframe_context* afc = zv_media_get_default_afc();
    ASSERT_NE(nullptr, afc);
    EXPECT_EQ(zv_media_get_default_allocator(), afc->allocator);
    EXPECT_STREQ("audio frames", media_block_allocator_name(afc->block_allocator));

    uint32_t before = liveFrames(afc);
    audioframe* a = audioframe_create_zero_frame(afc, AS_S16_STEREO, 480, 48000);
    audioframe* b = audioframe_create(afc, AS_FLOAT, 7);
    EXPECT_EQ(before + 2, liveFrames(afc));
    EXPECT_GE(__atomic_load_n(&afc->max_live, __ATOMIC_RELAXED), before + 2);
    EXPECT_EQ(480, a->num_samples);
    EXPECT_EQ(480, a->max_samples);
    EXPECT_EQ(48000u, a->metadata.sample_rate);
    EXPECT_EQ(0u, b->metadata.sample_rate);
    EXPECT_EQ(1, a->ref_cnt);
    EXPECT_EQ(std::vector<short>(960, 0), samplesOf(a));
    // The samples follow the header on a vector boundary; the guard word follows them.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a->samples) % 16);
    EXPECT_EQ(static_cast<unsigned char*>(a->samples) + 480 * 4,
              reinterpret_cast<unsigned char*>(a->trailer));
    EXPECT_EQ(audioframe_reference(a), a);
    EXPECT_EQ(2, a->ref_cnt);
    audioframe_destroy(a);
    audioframe_destroy(a);
    audioframe_safe_destroy(&b);
    EXPECT_EQ(nullptr, b);
    audioframe_safe_destroy(&b);
    audioframe_safe_destroy(nullptr);
    audioframe_destroy(nullptr);
    EXPECT_EQ(nullptr, audioframe_reference(nullptr));
    EXPECT_EQ(before, liveFrames(afc));

    // A null context is the process-wide default, a context of its own.
    audioframe* d = audioframe_create(nullptr, AS_S16, 4);
    EXPECT_NE(afc, d->context);
    audioframe* e = audioframe_create(nullptr, AS_S16, 1);
    EXPECT_EQ(d->context, e->context);
    audioframe_destroy(d);
    audioframe_destroy(e);
}

TEST(Audioframe, CreatingFromSamplesPicksTheType)
{
    const short s16[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const audio_sample_type s16Types[] = {AS_S16,     AS_S16,      AS_S16_STEREO,
                                          AS_S16_LCR, AS_S16_LCRA, AS_S16};
    const audio_sample_type floatTypes[] = {AS_FLOAT,     AS_FLOAT,      AS_FLOAT_STEREO,
                                            AS_FLOAT_LCR, AS_FLOAT_LCRA, AS_FLOAT};
    for (int channels = 0; channels <= 5; ++channels) {
        audioframe* a = audioframe_create_from_s16(nullptr, s16, 1, channels);
        audioframe* b = audioframe_create_from_float(nullptr, f, 1, channels);
        EXPECT_EQ(s16Types[channels], a->sample_type) << channels;
        EXPECT_EQ(floatTypes[channels], b->sample_type) << channels;
        int values = audio_sample_num_channels(a->sample_type);
        EXPECT_EQ(values, static_cast<int>(samplesOf(a).size()));
        EXPECT_EQ(values, static_cast<const short*>(a->samples)[values - 1]);
        EXPECT_EQ(values, static_cast<const float*>(b->samples)[values - 1]);
        audioframe_destroy(a);
        audioframe_destroy(b);
    }
}

TEST(Audioframe, CopiesAndViews)
{
    audioframe* frame = s16Frame({10, 20, 30, 40, 50, 60}, 8000);
    audioframe_ensure_metadata_set(frame, 3);
    frame->metadata.flags |= AUDIOFRAME_METADATA_STREAM_ID_SET;
    frame->metadata.stream_id = 9;

    audioframe* copy = audioframe_copy(frame);
    EXPECT_EQ(samplesOf(frame), samplesOf(copy));
    EXPECT_EQ(0, std::memcmp(&frame->metadata, &copy->metadata, sizeof frame->metadata));
    EXPECT_NE(frame->samples, copy->samples);

    audioframe* view = audioframe_subframe(frame, 2, 3);
    EXPECT_EQ(static_cast<short*>(frame->samples) + 2, view->samples);
    EXPECT_EQ((std::vector<short>{30, 40, 50}), samplesOf(view));
    EXPECT_EQ(0, view->max_samples);
    EXPECT_EQ(frame, view->parent);
    EXPECT_EQ(2, frame->ref_cnt);
    EXPECT_FLOAT_EQ(0.375f, view->metadata.duration_ms);
    audioframe* empty = audioframe_subframe(frame, 6, 0);
    EXPECT_EQ(0, empty->num_samples);
    EXPECT_FLOAT_EQ(0.0f, empty->metadata.duration_ms);
    audioframe_validate(empty, "empty view");
    // A view of a view keeps the chain alive; dropping the original leaves the views valid.
    audioframe* inner = audioframe_subframe(view, 1, 1);
    audioframe_destroy(frame);
    audioframe_destroy(view);
    EXPECT_EQ((std::vector<short>{40}), samplesOf(inner));
    audioframe_destroy(inner);
    audioframe_destroy(empty);

    audioframe* wide = audioframe_create_zero_frame(nullptr, AS_FLOAT_STEREO, 4, 8000);
    audioframe_copy_samples(copy, 4, wide, 1, 2);
    const float* w = static_cast<const float*>(wide->samples);
    EXPECT_EQ((std::vector<float>{0, 0, 50, 50, 60, 60, 0, 0}), std::vector<float>(w, w + 8));

    audioframe_propogate_metadata(copy, wide);
    EXPECT_EQ(copy->metadata.duration_ms, wide->metadata.duration_ms);
    EXPECT_EQ(AUDIOFRAME_METADATA_ENERGY_SET | AUDIOFRAME_METADATA_DURATION_SET,
              wide->metadata.flags);
    audioframe_propogate_metadata(nullptr, wide);
    audioframe_destroy(wide);
    audioframe_destroy(copy);
    EXPECT_EQ(nullptr, audioframe_copy(nullptr));
    EXPECT_EQ(nullptr, audioframe_subframe(nullptr, 0, 0));
}

TEST(Audioframe, AddSubtractAccumulate)
{
    audioframe* a = s16Frame({30000, -30000, 5, 0}, 16000);
    audioframe* b = s16Frame({10000, -10000, 7, 1}, 16000);
    a->metadata.flags = AUDIOFRAME_METADATA_ENERGY_SET | AUDIOFRAME_METADATA_STREAM_ID_SET;

    audioframe* sum = audioframe_add(a, b);
    EXPECT_EQ((std::vector<short>{32767, -32768, 12, 1}), samplesOf(sum));
    EXPECT_EQ(AUDIOFRAME_METADATA_STREAM_ID_SET, sum->metadata.flags);
    EXPECT_EQ((std::vector<short>{30000, -30000, 5, 0}), samplesOf(a));
    audioframe* onlyB = audioframe_add(nullptr, b);
    EXPECT_EQ(b, onlyB);
    audioframe_destroy(onlyB);
    EXPECT_EQ(nullptr, audioframe_add(nullptr, nullptr));

    audioframe* difference = audioframe_subtract(b, a);
    EXPECT_EQ((std::vector<short>{-20000, 20000, 2, 1}), samplesOf(difference));
    EXPECT_EQ(0u, difference->metadata.flags & AUDIOFRAME_METADATA_STREAM_ID_SET);
    // Different lengths: a unchanged, one more reference.
    audioframe* shorter = s16Frame({1, 2}, 16000);
    audioframe* same = audioframe_subtract(a, shorter);
    EXPECT_EQ(a, same);
    EXPECT_EQ(2, a->ref_cnt);
    audioframe_destroy(same);
    // A null a is a zero frame shaped like b; a null b gives a.
    audioframe* negated = audioframe_subtract(nullptr, b);
    EXPECT_EQ((std::vector<short>{-10000, 10000, -7, -1}), samplesOf(negated));
    EXPECT_EQ(16000u, negated->metadata.sample_rate);
    audioframe* justA = audioframe_subtract(a, nullptr);
    EXPECT_EQ(a, justA);
    audioframe_destroy(justA);
    // Another type is converted to a's first.
    const float f[4] = {1000.0f, 0.0f, 0.0f, 0.0f};
    audioframe* fb = audioframe_create_from_float(nullptr, f, 4, 1);
    fb->metadata.sample_rate = 16000;
    audioframe* mixed = audioframe_subtract(a, fb);
    EXPECT_EQ(AS_S16, mixed->sample_type);
    EXPECT_EQ((std::vector<short>{29000, -30000, 5, 0}), samplesOf(mixed));

    audioframe* mix = audioframe_copy(b);
    mix->metadata.flags = AUDIOFRAME_METADATA_ENERGY_SET;
    audioframe_accumulate(mix, fb);
    audioframe_accumulate(mix, nullptr);
    audioframe_accumulate(nullptr, fb);
    EXPECT_EQ((std::vector<short>{11000, -10000, 7, 1}), samplesOf(mix));
    EXPECT_EQ(0u, mix->metadata.flags);

    for (audioframe* frame : {a, b, sum, difference, shorter, negated, fb, mixed, mix}) {
        audioframe_destroy(frame);
    }
}

// The join's metadata rules, each row a pair of frames and what the joined frame must carry.
TEST(Audioframe, JoinMetadataRules)
{
    const uint32_t LEVEL = AUDIOFRAME_METADATA_AUDIO_LEVEL;
    const uint32_t SILENT = AUDIOFRAME_METADATA_SILENT;
    const uint32_t FROM_B = AUDIOFRAME_METADATA_RTP_RATE_SET |
                            AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET |
                            AUDIOFRAME_METADATA_SENDER_TIME_SET | AUDIOFRAME_METADATA_FADED;
    const uint32_t MEASURED = AUDIOFRAME_METADATA_ENERGY_SET | AUDIOFRAME_METADATA_DURATION_SET;
    struct Row
    {
        const char* title;
        uint32_t flagsA;
        uint32_t flagsB;
        int32_t typeA;
        int32_t typeB;
        uint32_t expectedFlags;
        int32_t expectedType;
    };
    const Row rows[] = {
        {"level and silent on both stay", LEVEL | SILENT, LEVEL | SILENT, 0, 3, LEVEL | SILENT, 0},
        {"level on both, silent on a only: not silent", LEVEL | SILENT, LEVEL, 5, 1, LEVEL, 1},
        {"level on a only: cleared, a's silent stays", LEVEL | SILENT, 0, 6, 2, SILENT, 2},
        {"level on b only: not taken", 0, LEVEL | SILENT, 4, 4, 0, 4},
        {"b's timing bits replace a's", FROM_B | AUDIOFRAME_METADATA_LIPSYNC_SET,
         AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET | AUDIOFRAME_METADATA_STREAM_ID_SET, 0, 0,
         AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET | AUDIOFRAME_METADATA_LIPSYNC_SET, 0},
        {"a's stream id stays", AUDIOFRAME_METADATA_STREAM_ID_SET, FROM_B, 0, 0,
         AUDIOFRAME_METADATA_STREAM_ID_SET | FROM_B, 0},
    };
    for (const Row& row : rows) {
        // a: 8 loud samples (10 ms at 800 Hz); b: 24 quiet ones (30 ms).
        audioframe* a = s16Frame(std::vector<short>(8, 16384), 800);
        audioframe* b = s16Frame(std::vector<short>(24, 0), 800);
        a->metadata.flags = row.flagsA;
        b->metadata.flags = row.flagsB;
        a->metadata.frame_type = row.typeA;
        b->metadata.frame_type = row.typeB;
        a->metadata.rtp_timestamp = 100;
        b->metadata.rtp_timestamp = 200;
        b->metadata.rtp_timestamp_frequency = 8000;
        b->metadata.sender_ntp_time = 0x123456789ull;
        b->metadata.sender_rtp_timestamp = 77;
        a->metadata.lipsync_offset = 55;
        a->metadata.stream_id = 3;

        audioframe* joined = audioframe_join(a, b);
        const audioframe_metadata& m = joined->metadata;
        EXPECT_EQ(row.expectedFlags | MEASURED, m.flags) << row.title;
        EXPECT_EQ(row.expectedType, m.frame_type) << row.title;
        EXPECT_EQ(200u, m.rtp_timestamp) << row.title;
        EXPECT_EQ(8000u, m.rtp_timestamp_frequency) << row.title;
        EXPECT_EQ(0x123456789ull, m.sender_ntp_time) << row.title;
        EXPECT_EQ(77u, m.sender_rtp_timestamp) << row.title;
        EXPECT_EQ(55u, m.lipsync_offset) << row.title;
        EXPECT_EQ(3u, m.stream_id) << row.title;
        EXPECT_EQ(800u, m.sample_rate) << row.title;
        EXPECT_FLOAT_EQ(40.0f, m.duration_ms) << row.title;
        // a measures about -3 (half scale), b -44: weighted 10 : 30.
        EXPECT_NEAR((-3.0103f * 10 + -44.0f * 30) / 40, m.energy, 0.01f) << row.title;
        EXPECT_EQ(32, joined->num_samples);
        std::vector<short> expected(8, 16384);
        expected.resize(32, 0);
        EXPECT_EQ(expected, samplesOf(joined)) << row.title;
        // Both inputs were measured on the way.
        EXPECT_EQ(MEASURED, a->metadata.flags & MEASURED);
        EXPECT_EQ(MEASURED, b->metadata.flags & MEASURED);
        audioframe_destroy(a);
        audioframe_destroy(b);
        audioframe_destroy(joined);
    }

    audioframe* a = s16Frame({1, 2}, 8000);
    audioframe* b = s16Frame({3}, 16000);
    audioframe* joined = audioframe_join(a, b);
    EXPECT_EQ(b, joined);
    EXPECT_EQ(2, b->ref_cnt);
    EXPECT_EQ(1, a->ref_cnt);
    EXPECT_EQ(0u, a->metadata.flags);
    audioframe_destroy(joined);
    audioframe* c = audioframe_create_zero_frame(nullptr, AS_FLOAT, 1, 8000);
    joined = audioframe_join(a, c);
    EXPECT_EQ(c, joined);
    audioframe_destroy(joined);
    joined = audioframe_join(nullptr, a);
    EXPECT_EQ(a, joined);
    audioframe_destroy(joined);
    EXPECT_EQ(nullptr, audioframe_join(nullptr, nullptr));
    for (audioframe* frame : {a, b, c}) {
        audioframe_destroy(frame);
    }
}

TEST(Audioframe, MetadataIsComputedWhereItsBitDiffers)
{
    audioframe* frame = s16Frame(std::vector<short>(480, 16384), 48000);
    audioframe_ensure_metadata_set(frame, 2);
    EXPECT_EQ(AUDIOFRAME_METADATA_DURATION_SET, frame->metadata.flags);
    EXPECT_FLOAT_EQ(10.0f, frame->metadata.duration_ms);
    EXPECT_FLOAT_EQ(0.0f, frame->metadata.energy);
    audioframe_ensure_metadata_set(frame, 1);
    EXPECT_NEAR(-3.01f, frame->metadata.energy, 0.01f);
    // A request of 2 on a frame whose energy is set recomputes the energy as well.
    frame->metadata.energy = 5.0f;
    audioframe_ensure_metadata_set(frame, 2);
    EXPECT_NEAR(-3.01f, frame->metadata.energy, 0.01f);
    audioframe_ensure_metadata_set(nullptr, 3);
    audioframe_validate_metadata("anywhere", frame);

    testing::internal::CaptureStdout();
    audioframe_verify_energy(frame, "close");
    frame->metadata.energy = -10.0f;
    audioframe_verify_energy(frame, "off");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, printed.find("close"));
    EXPECT_NE(std::string::npos, printed.find("audioframe_verify_energy FAIL off -3.0"));
    audioframe_destroy(frame);
}

typedef testing::Test AudioframeDeathTest;

TEST_F(AudioframeDeathTest, BrokenInvariantsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            audioframe* frame = audioframe_create(nullptr, AS_S16, 4);
            frame->ref_cnt = 0;
            audioframe_destroy(frame);
        },
        "audioframe validate failed audioframe destroy; 4 4 1 0 0 0 t=1234 ref=0 diff=4");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            audioframe* frame = audioframe_create(nullptr, AS_S16, 4);
            frame->ref_cnt = -1;
            audioframe_destroy(frame);
        },
        "zv_media_assert .*bad audioframe packet reference count -1");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            audioframe* frame = audioframe_create(nullptr, AS_S16, 4);
            frame->ref_cnt = -3;
            audioframe_reference(frame);
        },
        "zv_media_assert .*bad audioframe reference count -3");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            audioframe* frame = audioframe_create(nullptr, AS_S16, 4);
            audioframe_destroy(frame);
            audioframe_destroy(frame);
        },
        "audioframe validate failed audioframe destroy");
    // A write one sample past the end lands on the guard word.
    const char* const uses[] = {"audioframe reference",
                                "audioframe destroy",
                                "audioframe copy",
                                "audioframe subframe start",
                                "convert",
                                "add1"};
    for (int use = 0; use < 6; ++use) {
        EXPECT_DEATH(
            {
                stdoutToStderr();
                audioframe* frame = audioframe_create_zero_frame(nullptr, AS_S16_STEREO, 3, 8000);
                static_cast<short*>(frame->samples)[6] = 7;
                audioframe* other = audioframe_create_zero_frame(nullptr, AS_S16_STEREO, 3, 8000);
                switch (use) {
                case 0:
                    audioframe_reference(frame);
                    break;
                case 1:
                    audioframe_destroy(frame);
                    break;
                case 2:
                    audioframe_copy(frame);
                    break;
                case 3:
                    audioframe_subframe(frame, 0, 1);
                    break;
                case 4:
                    audioframe_convert(frame, AS_S16);
                    break;
                default:
                    audioframe_add(frame, other);
                    break;
                }
            },
            std::string("audioframe validate failed ") + uses[use] + "; .* t=7 ")
            << uses[use];
    }
    EXPECT_DEATH(
        {
            stdoutToStderr();
            audioframe* frame = audioframe_create(nullptr, AS_S16, 4);
            audioframe_ensure_metadata_set(frame, 3);
        },
        "frame->metadata.sample_rate!=0");
    EXPECT_DEATH(audioframe_create(nullptr, static_cast<audio_sample_type>(10), 1),
                 "true==audio_sample_type_valid\\(type\\)");
    EXPECT_DEATH(
        {
            audioframe* a = audioframe_create_zero_frame(nullptr, AS_S16, 4, 8000);
            audioframe* b = audioframe_create_zero_frame(nullptr, AS_S16, 4, 16000);
            audioframe_add(a, b);
        },
        "frame->metadata.sample_rate==frame1->metadata.sample_rate");
    EXPECT_DEATH(
        {
            audioframe* a = audioframe_create_zero_frame(nullptr, AS_S16, 4, 8000);
            audioframe* b = audioframe_create_zero_frame(nullptr, AS_S16, 5, 8000);
            audioframe_accumulate(a, b);
        },
        "frame->num_samples==mix_frame->num_samples");
}

} // namespace
