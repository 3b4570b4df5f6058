// The audio streamer object on a bare instance (blobs, output rate, comfort noise, finished
// reports) and the audio file object on the started instance (its end-of-file reports).
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/include/audio_connection.h"
#include "media/media_framework/kinds/mf_audio_streamer.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_objects.h"
#include "tests/media/media_framework/mf_audio_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace mftest;

namespace {

// The streamer's consumer: the rate it was told and the frames it got.
struct FrameSink
{
    audio_input ai;
    std::vector<int> sizes;
    std::vector<float> peaks;
    uint32_t told_rate = 0;
    FrameSink()
    {
        audio_input_init(&ai, this);
        ai.add_frame = [](void* owner, audioframe* f) {
            auto* self = static_cast<FrameSink*>(owner);
            self->sizes.push_back(f->num_samples);
            float peak = 0;
            const float* s = static_cast<const float*>(f->samples);
            for (int i = 0; i < f->num_samples; i++) {
                peak = std::max(peak, std::fabs(s[i]));
            }
            self->peaks.push_back(peak);
            return true;
        };
        ai.event = [](void* owner, audio_connection_event e) {
            if (e.kind == AUDIO_CONNECTION_EVENT_SAMPLE_RATE) {
                static_cast<FrameSink*>(owner)->told_rate = e.value0;
            }
        };
    }
};

class AudioStreamer : public testing::Test
{
protected:
    void SetUp() override
    {
        mf_load();
        m_mf = control_instance();
        m_object = create_object(m_mf, ++s_handle, "audio_streamer");
        run_all_entries(m_mf);
        ASSERT_NE(nullptr, m_object->context);
        clear_recording();
    }
    void TearDown() override
    {
        if (audio_input_connected_to(&m_sink.ai) != nullptr) {
            audio_disconnect(audio_input_connected_to(&m_sink.ai));
        }
        m_object->call_table.destroy(m_mf, m_object);
        for (uint64_t h : m_blobs) {
            mf_blob_destroy(h);
        }
    }
    mf_audio_streamer_context* context()
    {
        return static_cast<mf_audio_streamer_context*>(m_object->context);
    }
    void plugIn()
    {
        audio_connect(
            static_cast<audio_output*>(m_object->call_table.audio_get_output(m_mf, m_object, 7)),
            &m_sink.ai);
    }
    void send(const std::string& text)
    {
        m_object->call_table.process_message(m_mf, m_object, text.c_str(), unsigned(text.size()),
                                             nullptr);
    }
    void periodic(int times = 1)
    {
        for (int i = 0; i < times; i++) {
            EXPECT_EQ(900u, m_object->call_table.periodic_run(m_mf, m_object, 0));
        }
    }
    uint64_t pcmBlob(unsigned rate, unsigned samples, int channels = 1)
    {
        uint64_t h = 9200 + m_blobs.size() + 100 * s_handle;
        std::vector<short> s(samples);
        for (unsigned i = 0; i < samples; i++) {
            s[i] = short(6000 * std::sin(2 * M_PI * 500 * i / rate));
        }
        mf_blob_create(h, reinterpret_cast<const uint8_t*>(s.data()), samples * 2,
                       BLOB_FORMAT_AUDIO_PCM16);
        mf_blob_set_pcm16_data(h, int(rate), channels);
        m_blobs.push_back(h);
        return h;
    }
    std::vector<std::string> finished()
    {
        std::vector<std::string> out;
        for (const auto& l : status_lines_starting(MF_STATUS_REPORT, "AudioStreamerFinished")) {
            out.push_back(l.text);
        }
        return out;
    }

    static uint64_t s_handle;
    mf_global_context_t* m_mf = nullptr;
    mf_object_t* m_object = nullptr;
    FrameSink m_sink;
    std::vector<uint64_t> m_blobs;
};

uint64_t AudioStreamer::s_handle = 0x9250;

} // namespace

TEST_F(AudioStreamer, BlobsPlayOverComfortNoiseAndRaiseTheRateForGood)
{
    uint64_t blob = pcmBlob(44100, 44100 / 10);
    send("blob_play\nhandle " + std::to_string(blob));
    periodic(3);
    EXPECT_TRUE(m_sink.sizes.empty()); // nothing while unconnected
    plugIn();
    periodic();
    EXPECT_EQ(44100u, m_sink.told_rate);
    EXPECT_EQ(441, m_sink.sizes.back());
    EXPECT_GT(m_sink.peaks.back(), 4000);
    periodic(12);
    ASSERT_EQ(1u, finished().size());
    EXPECT_EQ("AudioStreamerFinishedReport\nBlobHandle " + std::to_string(blob), finished()[0]);
    // Comfort noise alone at the default volume: at most 1.8 x 128 / 64000 of full scale.
    periodic();
    EXPECT_GT(m_sink.peaks.back(), 5);
    EXPECT_LT(m_sink.peaks.back(), 1.8 * 128 / 64000 * 32768);
    // A later 8000 Hz blob plays at the raised rate.
    send("blob_play\nhandle " + std::to_string(pcmBlob(8000, 800)));
    periodic();
    EXPECT_EQ(441, m_sink.sizes.back());
    EXPECT_GT(m_sink.peaks.back(), 4000);
}

TEST_F(AudioStreamer, ABlobEndsOnTimeAndNoiseWithoutVolumeIsSilence)
{
    plugIn();
    send("comfort_noise\nenabled yes");
    uint64_t blob = pcmBlob(16000, 1600);
    send("blob_play\nhandle " + std::to_string(blob));
    // 160 values a run: the position first exceeds 1600 + 320 in the 13th run.
    periodic(12);
    EXPECT_TRUE(finished().empty());
    periodic();
    EXPECT_EQ(1u, finished().size());
    periodic(2);
    EXPECT_EQ(160, m_sink.sizes.back());
    EXPECT_EQ(0.0f, m_sink.peaks.back());
    EXPECT_EQ(16000, context()->output_rate);
}

TEST_F(AudioStreamer, UnknownAndImageBlobsPlayNothing)
{
    plugIn();
    testing::internal::CaptureStdout();
    send("blob_play\nhandle 4242");
    periodic();
    EXPECT_EQ("audio_streamer: blob 4242 does not exist\n", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(finished().empty());
    uint64_t image = 9299;
    std::vector<uint8_t> pixels(16 * 4);
    mf_blob_create(image, pixels.data(), unsigned(pixels.size()), BLOB_FORMAT_IMAGE_ARGB);
    mf_blob_set_argb_data(image, 4, 4, 4);
    m_blobs.push_back(image);
    send("blob_play\nhandle 9299");
    periodic(2);
    EXPECT_EQ(0u, context()->playing);
    EXPECT_TRUE(finished().empty());
    EXPECT_EQ(1u, status_lines(MF_STATUS_ERROR).size());
    EXPECT_EQ(16000, context()->output_rate);
}

namespace {

class AudioFile : public AudioObjectTest
{
};

} // namespace

TEST_F(AudioFile, TheEndIsReportedOnceOrAfterEveryPass)
{
    makeTone("short.wav", 16000, 440, 0.2);
    for (bool loop : {false, true}) {
        clear_recording();
        uint64_t player = create("audio_file");
        uint64_t writer = create("audio_file");
        control(player, std::string("input short.wav") + (loop ? "\nloop yes" : ""));
        control(writer, "output copy.wav");
        connect(player, 0, writer, 0);
        run(1000);
        auto done = reports(player, "AudioFileFinishedReport");
        if (!loop) {
            ASSERT_EQ(1u, done.size());
            EXPECT_NEAR(200, report_value(done[0], "Duration"), 20);
            continue;
        }
        // The duration counts every pass since the reader was made.
        ASSERT_GE(done.size(), 4u);
        // (The time is read by the 20 ms periodic run.)
        EXPECT_NEAR(200, report_value(done[0], "Duration"), 25);
        for (size_t i = 1; i < done.size(); i++) {
            EXPECT_NEAR(
                200, report_value(done[i], "Duration") - report_value(done[i - 1], "Duration"), 30)
                << i;
        }
    }
    // What the writer got is the tone.
    int status = 1;
    std::string out = zvtest::runPeer("soxi -D " + debugFile("copy.wav"), &status);
    EXPECT_EQ(0, status) << out;
    EXPECT_GT(atof(out.c_str()), 0.5);
}

TEST_F(AudioFile, FileNamesStayInTheDebugFolder)
{
    uint64_t file = create("audio_file");
    control(file, "output ../escape.wav");
    control(file, "input /etc/passwd");
    run(20);
    EXPECT_EQ(2u, errors(file).size());
}
