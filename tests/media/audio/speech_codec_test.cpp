// The speech codecs through their codec tables: the framing of packets into frames, and each
// codec against an independent peer: our encodings decoded by ffmpeg, ffmpeg's (or sox's)
// encodings decoded by ours, levels compared with sox's measurement of the source.
#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/speech_codecs/ipp_interface_audio.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_framework/kinds/mf_audio_decoder.h"
#include "media/media_framework/media_framework.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class SpeechCodec : public testing::Test
{
protected:
    static void SetUpTestSuite() { ipp_init(nullptr); }

    void* decoder(const char* name, uint32_t bit_rate = 0)
    {
        audio_codec_info info = *mf_find_audio_codec(name);
        if (bit_rate) {
            info.bit_rate = bit_rate;
        }
        return ipp_audio_decoder_fns.create(&info);
    }

    void* encoder(const char* name)
    {
        return ipp_audio_encoder_fns.create(mf_find_audio_codec(name));
    }

    static audio_codec_stats stats(void* dec)
    {
        audio_codec_stats s = {};
        audio_codec_control message = {};
        message.stats_request = 1;
        message.stats = &s;
        ipp_audio_decoder_fns.control(dec, &message);
        return s;
    }

    // Whole stream through process; returns the output.
    static std::vector<unsigned char> run(audio_codec_fns* fns, void* context, const void* in,
                                          size_t bytes)
    {
        std::vector<unsigned char> out(bytes * 40 + 4096);
        int used = 0;
        int written = 0;
        fns->process(context, in, static_cast<int>(bytes), &used, out.data(),
                     static_cast<int>(out.size()), &written);
        out.resize(static_cast<size_t>(written));
        return out;
    }
};

struct Peer
{
    const char* name;
    unsigned rate;
    int frame_bytes;         // one encoded frame as the table frames it
    const char* file_header; // written before our frames (AMR storage files)
    uint8_t frame_header;    // written before each of our frames (AMR storage files)
    const char* decode_in;   // ffmpeg input options for our encoding
    const char* peer_encode; // command that encodes src.raw into peer.bin; "" for none
    int peer_header;         // bytes of file header to skip in peer.bin
    int peer_frame_header;   // bytes of frame header to skip per frame
    double tolerance_db;     // level against the source
};

const std::string RAW = "-t raw -e signed-integer -b 16 -c 1";

const Peer PEERS[] = {
    {"g711a", 8000, 80, "", 0, "-f alaw -ar 8000 -ac 1",
     "ffmpeg -hide_banner -loglevel error -y -f s16le -ar 8000 -ac 1 -i src.raw -c:a pcm_alaw "
     "-f alaw peer.bin",
     0, 0, 0.5},
    {"g711u", 8000, 80, "", 0, "-f mulaw -ar 8000 -ac 1",
     "ffmpeg -hide_banner -loglevel error -y -f s16le -ar 8000 -ac 1 -i src.raw -c:a pcm_mulaw "
     "-f mulaw peer.bin",
     0, 0, 0.5},
    {"g722", 16000, 80, "", 0, "-f g722",
     "ffmpeg -hide_banner -loglevel error -y -f s16le -ar 16000 -ac 1 -i src.raw -c:a g722 "
     "-f g722 peer.bin",
     0, 0, 0.5},
    // G.729A itself loses 0.8 dB of this signal; both decoders agree on the loss.
    {"g729a", 8000, 10, "", 0, "-f g729", "", 0, 0, 1.0},
    {"g7231", 8000, 24, "", 0, "-f g723_1",
     "ffmpeg -hide_banner -loglevel error -y -f s16le -ar 8000 -ac 1 -i src.raw -c:a g723_1 "
     "-b:a 6300 -f g723_1 peer.bin",
     0, 0, 0.5},
    {"amr", 8000, 31, "#!AMR\n", 0x3C, "-f amr",
     "sox "
     "-t raw -e signed-integer -b 16 -c 1 -r 8000 src.raw -C 7 peer.amr-nb && mv "
     "peer.amr-nb peer.bin",
     6, 1, 0.5},
    {"amr_wb", 16000, 46, "#!AMR-WB\n", 0x2C, "-f amr", "", 0, 0, 0.5},
};

} // namespace

TEST_F(SpeechCodec, PacketsAreFramedByTheTable)
{
    struct Case
    {
        const char* name;
        uint32_t bit_rate;
        int packet_bytes;
        int frames_ok;
        int bad;
        int output_samples;
    };
    const Case cases[] = {
        {"g729a", 0, 10, 1, 0, 80},   {"g729a", 0, 2, 1, 0, 80},      {"g729a", 0, 20, 2, 0, 160},
        {"g729a", 0, 12, 2, 0, 160},  {"g729a", 0, 5, 0, 1, 0},       {"g729a", 0, 15, 1, 1, 80},
        {"g711a", 0, 160, 2, 0, 160}, {"g711u", 0, 80, 1, 0, 80},     {"g711u", 0, 81, 1, 1, 80},
        {"g722", 0, 160, 2, 0, 320},  {"g722", 56000, 70, 1, 0, 160}, {"g7231", 0, 24, 1, 0, 240},
        {"amr", 0, 31, 1, 0, 160},    {"amr", 0, 32, 1, 1, 160},      {"amr_wb", 0, 46, 1, 0, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.packet_bytes));
        void* dec = decoder(c.name, c.bit_rate);
        ASSERT_NE(nullptr, dec);
        std::vector<unsigned char> packet(static_cast<size_t>(c.packet_bytes), 0x55);
        std::vector<unsigned char> out =
            run(&ipp_audio_decoder_fns, dec, packet.data(), packet.size());
        EXPECT_EQ(static_cast<size_t>(c.output_samples * 2), out.size());
        audio_codec_stats s = stats(dec);
        EXPECT_EQ(1u, s.valid);
        EXPECT_EQ(static_cast<uint32_t>(c.frames_ok), s.frames_ok);
        EXPECT_EQ(static_cast<uint32_t>(c.bad), s.frames_bad_length);
        EXPECT_EQ(0u, s.byte_swap_corrections);
        ipp_audio_decoder_fns.destroy(dec);
    }
    // No input: one frame of concealment.
    void* dec = decoder("g729a");
    EXPECT_EQ(160u, run(&ipp_audio_decoder_fns, dec, nullptr, 0).size());
    ipp_audio_decoder_fns.destroy(dec);
    // Codecs without an implementation here are not created, so the next table is tried.
    for (const char* name : {"g7221", "g7221c", "g728", "opus"}) {
        EXPECT_EQ(nullptr, ipp_audio_decoder_fns.create(mf_find_audio_codec(name))) << name;
        EXPECT_EQ(nullptr, ipp_audio_encoder_fns.create(mf_find_audio_codec(name))) << name;
    }
}

TEST_F(SpeechCodec, EncodingsInterworkWithIndependentPeers)
{
    if (!zvtest::haveProgram("sox") || !zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "sox and ffmpeg are needed";
    }
    for (const Peer& p : PEERS) {
        SCOPED_TRACE(p.name);
        zvtest::TempDir dir;
        std::string cd = "cd " + dir.path() + " && ";
        int status = 0;
        // Two seconds of a voiced-speech stand-in: a buzz sweeping 200 to 800 Hz under a slow
        // tremolo, band-limited to 3 kHz.
        std::string said = zvtest::runPeer(
            cd + "sox -D -R -n -r " + std::to_string(p.rate) + " " + RAW +
                " src.raw synth 2 square 200-800 tremolo 3 40 lowpass 3000 gain -n -3",
            &status);
        ASSERT_EQ(0, status) << said;
        std::vector<short> source = zvtest::readRawSamples(dir.file("src.raw"));
        double source_level = zvtest::soxRmsLevelDb(dir.file("src.raw"), p.rate);

        // Ours encoded, framed for the peer, decoded by ffmpeg.
        void* enc = encoder(p.name);
        ASSERT_NE(nullptr, enc);
        std::vector<unsigned char> ours =
            run(&ipp_audio_encoder_fns, enc, source.data(), source.size() * 2);
        ipp_audio_encoder_fns.destroy(enc);
        ASSERT_EQ(0u, ours.size() % static_cast<size_t>(p.frame_bytes)) << ours.size();
        std::string framed = p.file_header;
        for (size_t at = 0; at < ours.size(); at += static_cast<size_t>(p.frame_bytes)) {
            if (p.frame_header) {
                framed += static_cast<char>(p.frame_header);
            }
            framed.append(reinterpret_cast<const char*>(ours.data()) + at,
                          static_cast<size_t>(p.frame_bytes));
        }
        dir.write("ours.bin", framed);
        said = zvtest::runPeer(cd + "ffmpeg -hide_banner -loglevel error -y " + p.decode_in +
                                   " -i ours.bin -f s16le -ac 1 -ar " + std::to_string(p.rate) +
                                   " ours_dec.raw",
                               &status);
        ASSERT_EQ(0, status) << said;
        double via_peer = zvtest::soxRmsLevelDb(dir.file("ours_dec.raw"), p.rate);
        EXPECT_NEAR(source_level, via_peer, p.tolerance_db) << "ours decoded by ffmpeg";
        // Our decoder hears our stream as the peer's decoder does.
        void* own = decoder(p.name);
        std::vector<unsigned char> back =
            run(&ipp_audio_decoder_fns, own, ours.data(), ours.size());
        ipp_audio_decoder_fns.destroy(own);
        EXPECT_NEAR(
            via_peer,
            zvtest::rmsLevelDb(reinterpret_cast<const short*>(back.data()), back.size() / 2), 0.25)
            << "ours decoded by ours";

        if (std::strlen(p.peer_encode) == 0) {
            continue;
        }
        // The peer's encoding decoded by ours.
        said = zvtest::runPeer(cd + p.peer_encode, &status);
        ASSERT_EQ(0, status) << said;
        std::string peer =
            zvtest::readFile(dir.file("peer.bin")).substr(static_cast<size_t>(p.peer_header));
        std::string frames;
        size_t step = static_cast<size_t>(p.peer_frame_header + p.frame_bytes);
        for (size_t at = 0; at + step <= peer.size(); at += step) {
            frames.append(peer, at + static_cast<size_t>(p.peer_frame_header),
                          static_cast<size_t>(p.frame_bytes));
        }
        ASSERT_FALSE(frames.empty());
        void* dec = decoder(p.name);
        std::vector<unsigned char> decoded =
            run(&ipp_audio_decoder_fns, dec, frames.data(), frames.size());
        EXPECT_EQ(0u, stats(dec).frames_bad_length);
        ipp_audio_decoder_fns.destroy(dec);
        double ours_level =
            zvtest::rmsLevelDb(reinterpret_cast<const short*>(decoded.data()), decoded.size() / 2);
        EXPECT_NEAR(source_level, ours_level, 0.5) << "peer decoded by ours";

        if (std::strncmp(p.name, "g711", 4) == 0) {
            // G.711 decoding is exact: the same samples as the peer's decoder, for the peer's
            // bytes and for ours (the encoders may round boundary samples differently).
            said = zvtest::runPeer(cd + "ffmpeg -hide_banner -loglevel error -y " + p.decode_in +
                                       " -i peer.bin -f s16le peer_dec.raw",
                                   &status);
            ASSERT_EQ(0, status) << said;
            EXPECT_TRUE(zvtest::readFile(dir.file("peer_dec.raw")) ==
                        std::string(reinterpret_cast<const char*>(decoded.data()), decoded.size()));
            dec = decoder(p.name);
            std::vector<unsigned char> ours_decoded =
                run(&ipp_audio_decoder_fns, dec, ours.data(), ours.size());
            ipp_audio_decoder_fns.destroy(dec);
            EXPECT_TRUE(zvtest::readFile(dir.file("ours_dec.raw")) ==
                        std::string(reinterpret_cast<const char*>(ours_decoded.data()),
                                    ours_decoded.size()));
        }
    }
}
