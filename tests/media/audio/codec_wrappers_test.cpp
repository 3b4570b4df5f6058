// Speex, Opus and comfort noise through their codec tables: mode choice, library settings,
// concealment, channel changes, and comfort noise from a real RFC 3389 encoder (ffmpeg) against
// the level of its source (sox pink noise).
#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_framework/kinds/mf_audio_decoder.h"
#include "media/media_framework/media_framework.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <opus/opus.h>
#include <speex/speex.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

audio_codec_info describe(const char* name, uint32_t rate, uint32_t bit_rate = 0)
{
    audio_codec_info info = *mf_find_audio_codec(name);
    info.sample_rate = rate;
    if (bit_rate) {
        info.bit_rate = bit_rate;
    }
    return info;
}

// A speech-band test signal: two tones and some noise.
std::vector<short> testSignal(int count, unsigned rate)
{
    std::vector<short> s(static_cast<size_t>(count));
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        double t = static_cast<double>(i) / rate;
        double v = 6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1300 * t) +
                   static_cast<double>((seed >> 16) & 0x7FF) - 1024;
        s[static_cast<size_t>(i)] = static_cast<short>(v);
    }
    return s;
}

// The wrappers keep the library state as the first word of their context.
// Media assertions print their reason on standard output: death tests look for it there.
void withStdoutOnStderr()
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

template <typename T> T* libraryState(void* context)
{
    return *static_cast<T**>(context);
}

int encodeOne(audio_codec_fns* fns, void* enc, const std::vector<short>& pcm, int* used,
              std::vector<unsigned char>* out)
{
    out->assign(2000, 0);
    int written = 0;
    fns->process(enc, pcm.data(), static_cast<int>(pcm.size() * 2), used, out->data(),
                 static_cast<int>(out->size()), &written);
    out->resize(static_cast<size_t>(written));
    return written;
}

} // namespace

TEST(SpeexWrapper, ModeFollowsTheRateAndTheBitRateBoundsHold)
{
    struct Case
    {
        const char* name;
        uint32_t rate;
        int frame_samples;
    };
    const Case cases[] = {{"speex_nb", 8000, 160},
                          {"speex_wb", 8000, 160},
                          {"speex_wb", 16000, 320},
                          {"speex_nb", 32000, 640},
                          {"speex_uwb", 32000, 640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rate));
        audio_codec_info info = describe(c.name, c.rate);
        void* enc = speex_audio_encoder_fns.create(&info);
        void* dec = speex_audio_decoder_fns.create(&info);
        ASSERT_NE(nullptr, enc);
        std::vector<short> pcm = testSignal(c.frame_samples * 2, c.rate);
        std::vector<unsigned char> bits;
        int used = 0;
        ASSERT_GT(encodeOne(&speex_audio_encoder_fns, enc, pcm, &used, &bits), 0);
        EXPECT_EQ(c.frame_samples * 2, used);
        std::vector<short> decoded(4096);
        int out = 0;
        speex_audio_decoder_fns.process(dec, bits.data(), static_cast<int>(bits.size()), &used,
                                        decoded.data(), 8192, &out);
        EXPECT_EQ(c.frame_samples, used);
        EXPECT_EQ(c.frame_samples * 2, out);
        // Loss: one frame of concealment.
        speex_audio_decoder_fns.process(dec, nullptr, 0, &used, decoded.data(), 8192, &out);
        EXPECT_EQ(c.frame_samples * 2, out);
        speex_audio_encoder_fns.destroy(enc);
        speex_audio_decoder_fns.destroy(dec);
    }

    // Bit rates outside 8000 .. 80000 leave quality 8 in force.
    auto frameBytes = [](uint32_t bit_rate) {
        audio_codec_info info = describe("speex_nb", 8000, bit_rate);
        void* enc = speex_audio_encoder_fns.create(&info);
        spx_int32_t rate = 0;
        speex_encoder_ctl(libraryState<void>(enc), SPEEX_GET_BITRATE, &rate);
        speex_audio_encoder_fns.destroy(enc);
        return rate;
    };
    int quality8 = frameBytes(6000);
    EXPECT_EQ(quality8, frameBytes(100000));
    EXPECT_LT(frameBytes(8000), quality8);
    EXPECT_GT(frameBytes(80000), quality8);

    // Packet loss as a percentage for the library's loss tuning.
    audio_codec_info info = describe("speex_wb", 16000);
    void* enc = speex_audio_encoder_fns.create(&info);
    for (auto loss : {std::make_pair(128, 50), std::make_pair(300, 100), std::make_pair(0, 0)}) {
        audio_codec_control message = {};
        message.packet_loss_present = 1;
        message.packet_loss = static_cast<uint16_t>(loss.first);
        speex_audio_encoder_fns.control(enc, &message);
        int tuning = -1;
        speex_encoder_ctl(libraryState<void>(enc), SPEEX_GET_PLC_TUNING, &tuning);
        EXPECT_EQ(loss.second, tuning) << loss.first;
    }
    speex_audio_encoder_fns.destroy(enc);
}

TEST(SpeexWrapperDeathTest, ARateWithoutAModeStops)
{
    audio_codec_info info = describe("speex_wb", 24000);
    EXPECT_DEATH((withStdoutOnStderr(), speex_audio_decoder_fns.create(&info)), "modeID!=-1");
    EXPECT_DEATH((withStdoutOnStderr(), speex_audio_encoder_fns.create(&info)), "modeID!=-1");
}

TEST(OpusWrapper, ThrottleLossConcealmentAndChannels)
{
    audio_codec_info info = describe("opus", 48000);
    void* enc = opus_audio_encoder_fns.create(&info);
    ASSERT_NE(nullptr, enc);
    OpusEncoder* lib = libraryState<OpusEncoder>(enc);
    for (auto c :
         {std::make_pair(0, 6), std::make_pair(3, 3), std::make_pair(6, 0), std::make_pair(9, 0)}) {
        audio_codec_control message = {};
        message.throttle_present = 1;
        message.throttle = static_cast<uint16_t>(c.first);
        opus_audio_encoder_fns.control(enc, &message);
        opus_int32 complexity = -1;
        opus_encoder_ctl(lib, OPUS_GET_COMPLEXITY(&complexity));
        EXPECT_EQ(c.second, complexity) << "throttle " << c.first;
    }
    for (auto loss : {std::make_pair(128, 50), std::make_pair(300, 100)}) {
        audio_codec_control message = {};
        message.packet_loss_present = 1;
        message.packet_loss = static_cast<uint16_t>(loss.first);
        opus_audio_encoder_fns.control(enc, &message);
        opus_int32 percent = -1;
        opus_encoder_ctl(lib, OPUS_GET_PACKET_LOSS_PERC(&percent));
        EXPECT_EQ(loss.second, percent);
    }

    // A 20 ms mono packet through process, then decoded by the table.
    std::vector<short> pcm = testSignal(960, 48000);
    std::vector<unsigned char> packet;
    int used = 0;
    ASSERT_GT(encodeOne(&opus_audio_encoder_fns, enc, pcm, &used, &packet), 0);
    EXPECT_EQ(1920, used);

    void* dec = opus_audio_decoder_fns.create(&info);
    std::vector<short> out(1920);
    int written = 0;
    opus_audio_decoder_fns.process(dec, packet.data(), static_cast<int>(packet.size()), &used,
                                   out.data(), 3840, &written);
    EXPECT_EQ(static_cast<int>(packet.size()), used);
    EXPECT_EQ(1920, written);
    // Concealment asks for 10 ms into 480 samples, 20 ms into 960 or more.
    struct Conceal
    {
        int capacity_samples;
        int expected_samples;
    };
    for (Conceal c :
         {Conceal{480, 480}, Conceal{959, 480}, Conceal{960, 960}, Conceal{1920, 960}}) {
        opus_audio_decoder_fns.process(dec, nullptr, 0, &used, out.data(), c.capacity_samples * 2,
                                       &written);
        EXPECT_EQ(c.expected_samples * 2, written) << c.capacity_samples;
    }
    audio_codec_stats stats = {};
    audio_codec_control request = {};
    request.stats_request = 1;
    request.stats = &stats;
    opus_audio_decoder_fns.control(dec, &request);
    EXPECT_EQ(1u, stats.valid);
    EXPECT_EQ(5u, stats.frames_ok);
    EXPECT_EQ(0u, stats.frames_error);
    // Without the frame context decode_frame gives nothing.
    EXPECT_EQ(nullptr, opus_audio_decoder_fns.decode_frame(dec, packet.data(),
                                                           static_cast<int>(packet.size()), &used));
    opus_audio_decoder_fns.destroy(dec);

    // A stereo frame re-makes the encoder for two channels; its packet goes to a mono and to a
    // stereo decoder.
    std::vector<short> stereo(1920);
    for (size_t i = 0; i < 960; ++i) {
        stereo[2 * i] = pcm[i];
        stereo[2 * i + 1] = static_cast<short>(-pcm[i] / 2);
    }
    audioframe* frame = audioframe_create_from_s16(nullptr, stereo.data(), 960, 2);
    frame->metadata.sample_rate = 48000;
    std::vector<unsigned char> stereo_packet(1500);
    testing::internal::CaptureStdout();
    opus_audio_encoder_fns.encode_frame(enc, frame, stereo_packet.data(), 1500, &written);
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("re-initialize OPUS to 2 channels"));
    audioframe_destroy(frame);
    ASSERT_GT(written, 0);
    stereo_packet.resize(static_cast<size_t>(written));
    EXPECT_EQ(2, opus_packet_get_nb_channels(stereo_packet.data()));

    for (uint32_t max_channels : {1u, 2u}) {
        audio_codec_info described = info;
        described.max_channels = max_channels;
        dec = opus_audio_decoder_fns.create(&described);
        audio_codec_control message = {};
        message.context_present = 1;
        message.audioframe_context = zv_media_get_default_afc();
        opus_audio_decoder_fns.control(dec, &message);
        testing::internal::CaptureStdout();
        audioframe* decoded = opus_audio_decoder_fns.decode_frame(
            dec, stereo_packet.data(), static_cast<int>(stereo_packet.size()), &used);
        std::string said = testing::internal::GetCapturedStdout();
        ASSERT_NE(nullptr, decoded) << max_channels;
        EXPECT_EQ(static_cast<int>(max_channels), audio_sample_num_channels(decoded->sample_type));
        EXPECT_EQ(960, decoded->num_samples);
        EXPECT_EQ(48000u, decoded->metadata.sample_rate);
        EXPECT_EQ(max_channels == 2,
                  said.find("re-initialize OPUS decoder to 2 channels") != std::string::npos);
        audioframe_destroy(decoded);
        opus_audio_decoder_fns.destroy(dec);
    }
    opus_audio_encoder_fns.destroy(enc);
}

TEST(OpusWrapperDeathTest, TheEncoderRunsAt48000Only)
{
    audio_codec_info info = describe("opus", 16000);
    EXPECT_DEATH((withStdoutOnStderr(), opus_audio_encoder_fns.create(&info)),
                 "codec_type->sample_rate==48000");
}

TEST(ComfortNoise, GeneratedNoiseMatchesTheSourceLevelOfARealEncoder)
{
    if (!zvtest::haveProgram("sox") || !zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "sox and ffmpeg are needed";
    }
    zvtest::TempDir dir;
    for (int peak : {-20, -35}) {
        SCOPED_TRACE(peak);
        std::string source = dir.file("pink" + std::to_string(-peak) + ".raw");
        std::string sid = dir.file("sid" + std::to_string(-peak) + ".bin");
        int status = 0;
        std::string said =
            zvtest::runPeer("sox -D -R -n -r 8000 -t raw -e signed-integer -b 16 -c 1 " + source +
                                " synth 2 pinknoise gain -n " + std::to_string(peak),
                            &status);
        ASSERT_EQ(0, status) << said;
        said =
            zvtest::runPeer("ffmpeg -hide_banner -loglevel error -y -f s16le -ar 8000 -ac 1 -i " +
                                source + " -c:a comfortnoise -f s16le " + sid,
                            &status);
        ASSERT_EQ(0, status) << said;
        double source_level = zvtest::soxRmsLevelDb(source, 8000);
        // A raw muxer writes the packets back to back: 640-sample frames of one level byte and
        // ten coefficients each.
        std::string payloads = zvtest::readFile(sid);
        ASSERT_GE(payloads.size(), 22u);
        ASSERT_EQ(0u, payloads.size() % 11);

        audio_codec_info info = *mf_find_audio_codec("cn");
        audio_codec_fns* fns = &cn_audio_decoder_fns;
        void* dec = fns->create(&info);
        std::vector<short> noise;
        std::vector<short> block(640);
        for (size_t at = 0; at < payloads.size(); at += 11) {
            int used = 0;
            int written = 0;
            fns->process(dec, payloads.data() + at, 11, &used, block.data(), 1280, &written);
            ASSERT_EQ(1280, written);
            noise.insert(noise.end(), block.begin(), block.end());
        }
        double ours = zvtest::rmsLevelDb(noise.data(), noise.size());
        EXPECT_NEAR(source_level, ours, 2.0) << "source " << source_level << " ours " << ours;

        // A payload led by 0x80 is no SID: the level stays, a new period starts.
        const unsigned char not_sid[3] = {0x80, 0x00, 0x00};
        int used = 0;
        int written = 0;
        std::vector<short> after(8000);
        fns->process(dec, not_sid, 3, &used, after.data(), 16000, &written);
        ASSERT_EQ(16000, written);
        double last_sid_level = -static_cast<double>(payloads[payloads.size() - 11]);
        EXPECT_NEAR(last_sid_level, zvtest::rmsLevelDb(after.data(), after.size()), 1.0);
        // Without input the noise goes on; a zero capacity writes nothing.
        fns->process(dec, nullptr, 0, &used, after.data(), 0, &written);
        EXPECT_EQ(0, written);
        fns->destroy(dec);
    }
}

TEST(ComfortNoise, HostilePayloadsStayBoundedAndQuiet)
{
    audio_codec_info info = *mf_find_audio_codec("cn");
    void* dec = cn_audio_decoder_fns.create(&info);
    // 0 dBov with coefficients at the ends of their range, and more than twelve of them.
    std::vector<unsigned char> payload(40, 0xFF);
    payload[0] = 0;
    std::vector<short> out(1600);
    int used = 0;
    int written = 0;
    cn_audio_decoder_fns.process(dec, payload.data(), static_cast<int>(payload.size()), &used,
                                 out.data(), 3200, &written);
    EXPECT_EQ(3200, written);
    // A silent level gives (nearly) silence.
    const unsigned char quiet[1] = {127};
    cn_audio_decoder_fns.process(dec, quiet, 1, &used, out.data(), 3200, &written);
    for (short s : out) {
        EXPECT_LE(std::abs(s), 1);
    }
    cn_audio_decoder_fns.destroy(dec);
}
