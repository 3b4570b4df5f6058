// WAV files: what sox and ffmpeg write parses and plays, crafted and broken headers give the
// right answers, our writer's files are valid after every frame and read back equal, a looping
// file plays whole blocks only, and free writes name one file per stream.
#include "media/audio/wav_file/zv_wav_file.h"

#include "tests/media/audio/audio_sim_env.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string shell(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    EXPECT_EQ(0, pclose(pipe)) << command << "\n" << output;
    return output;
}

wav_file_info parse(const std::string& bytes)
{
    wav_file_info info;
    wav_file_parse(reinterpret_cast<const unsigned char*>(bytes.data()),
                   static_cast<int>(bytes.size()), &info);
    return info;
}

void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        s.push_back(static_cast<char>(v >> (8 * i)));
    }
}

void put16(std::string& s, uint32_t v)
{
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
}

std::string chunk(const char* id, const std::string& body, bool pad = true)
{
    std::string s(id, 4);
    put32(s, static_cast<uint32_t>(body.size()));
    s += body;
    if (pad && body.size() % 2) {
        s.push_back('\0');
    }
    return s;
}

std::string fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::string s;
    put16(s, format);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bits / 8);
    put16(s, static_cast<uint32_t>(channels * bits / 8));
    put16(s, bits);
    return s;
}

std::string riff(const std::string& chunks)
{
    std::string s("RIFF");
    put32(s, static_cast<uint32_t>(chunks.size() + 4));
    return s + "WAVE" + chunks;
}

std::string samples(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        put16(s, static_cast<uint32_t>(i * 7));
    }
    return s;
}

TEST(WavFile, FilesFromSoxAndFfmpegParseAndPlay)
{
    zvtest::TempDir dir;
    struct Case
    {
        const char* title;
        std::string command; // writes OUT
        unsigned rate;
        unsigned channels;
        unsigned output_rate;
    } cases[] = {
        {"sox mono 8 kHz", "sox -D -n -r 8000 -b 16 -c 1 OUT synth 0.5 sine 440", 8000, 1, 0},
        {"sox stereo 16 kHz", "sox -D -n -r 16000 -b 16 -c 2 OUT synth 0.5 sine 440", 16000, 2, 0},
        {"sox mono 32 kHz", "sox -D -n -r 32000 -b 16 -c 1 OUT synth 0.5 sine 440", 32000, 1, 0},
        {"sox stereo 44.1 kHz", "sox -D -n -r 44100 -b 16 -c 2 OUT synth 0.5 sine 440", 44100, 2,
         0},
        {"sox mono 48 kHz", "sox -D -n -r 48000 -b 16 -c 1 OUT synth 0.5 sine 440", 48000, 1, 0},
        {"sox mono 22.05 kHz, resampled", "sox -D -n -r 22050 -b 16 -c 1 OUT synth 0.5 sine 440",
         22050, 1, 16000},
        {"ffmpeg with a LIST chunk",
         "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:sample_rate=16000:duration=0.5 "
         "-metadata title=test -c:a pcm_s16le OUT",
         16000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string path = dir.file("in.wav");
        std::remove(path.c_str());
        std::string command = c.command;
        command.replace(command.find("OUT"), 3, path);
        shell(command);
        std::string bytes = zvtest::readFile(path);
        if (command.find("ffmpeg") == 0) {
            EXPECT_NE(std::string::npos, bytes.find("LIST")) << "a chunk before the data";
        }
        wav_file_info info = parse(bytes);
        ASSERT_TRUE(info.valid) << info.error;
        EXPECT_EQ(c.rate, info.sample_rate);
        EXPECT_EQ(c.channels, info.channels);
        EXPECT_EQ(c.output_rate, info.output_rate);
        EXPECT_EQ(c.rate / 2 * c.channels * 2, info.data_length);
        EXPECT_EQ(0, std::memcmp(bytes.data() + bytes.size() - info.data_length, info.data,
                                 info.data_length));

        zvtest::SimulatedAudioEnvironment sim;
        wav_reader* r =
            wav_reader_create(&sim.env, path.c_str(), nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, r);
        zvtest::Recorder rec;
        audio_connect(wav_reader_get_output(r, 1), &rec.ai);
        sim.advanceMs(99);
        ASSERT_EQ(10u, rec.frames.size());
        unsigned played = c.output_rate ? c.output_rate : c.rate;
        EXPECT_EQ(played, rec.frames[0]->metadata.sample_rate);
        EXPECT_FLOAT_EQ(10.0f, rec.frames[0]->metadata.duration_ms);
        ASSERT_FALSE(rec.events.empty());
        EXPECT_EQ(c.rate, rec.events[0].value0) << "the file's rate is announced";
        if (!c.output_rate) {
            EXPECT_EQ(static_cast<int>(c.rate / 100), rec.frames[1]->num_samples);
            EXPECT_EQ(0, std::memcmp(info.data + c.rate / 100 * c.channels * 2,
                                     rec.frames[1]->samples, c.rate / 100 * c.channels * 2));
        } else {
            EXPECT_NEAR(160, rec.frames[5]->num_samples, 2);
        }
        audio_disconnect(wav_reader_get_output(r, 1));
        wav_reader_destroy(r);
    }
}

TEST(WavFile, HeadersThatParseAndHeadersThatDoNot)
{
    std::string pcm = fmt(1, 1, 16000, 16);
    std::string data = chunk("data", samples(160));
    std::string oddBefore = riff(chunk("fmt ", pcm) + chunk("junk", "abc") + data);
    wav_file_info odd = parse(oddBefore);
    EXPECT_TRUE(odd.valid) << "the pad byte after an odd chunk is skipped";
    EXPECT_EQ(320u, odd.data_length);

    std::string long43(43, '\0');
    struct Case
    {
        const char* title;
        std::string bytes;
        uint32_t error;
    } cases[] = {
        {"43 bytes", long43, WAV_FILE_ERROR_SHORT},
        {"not RIFF", "RIFX" + oddBefore.substr(4), WAV_FILE_ERROR_NOT_RIFF},
        {"not WAVE", oddBefore.substr(0, 8) + "AVI " + oddBefore.substr(12),
         WAV_FILE_ERROR_NOT_WAVE},
        {"compressed", riff(chunk("fmt ", fmt(3, 1, 16000, 16)) + data),
         WAV_FILE_ERROR_COMPRESSION},
        {"100000 Hz", riff(chunk("fmt ", fmt(1, 1, 100000, 16)) + data),
         WAV_FILE_ERROR_SAMPLE_RATE},
        {"1000 Hz", riff(chunk("fmt ", fmt(1, 1, 1000, 16)) + data), WAV_FILE_ERROR_SAMPLE_RATE},
        {"three channels", riff(chunk("fmt ", fmt(1, 3, 16000, 16)) + data),
         WAV_FILE_ERROR_CHANNELS},
        {"8-bit", riff(chunk("fmt ", fmt(1, 1, 16000, 8)) + data), WAV_FILE_ERROR_BITS},
        {"no data chunk", riff(chunk("fmt ", pcm) + chunk("LIST", "INFOxxxx")),
         WAV_FILE_ERROR_NO_DATA},
        {"data runs past the end", riff(chunk("fmt ", pcm) + data).substr(0, 100),
         WAV_FILE_ERROR_NO_DATA},
        {"a chunk length near 4 GB", riff(chunk("fmt ", pcm) + "junk\xf8\xff\xff\xff" + data),
         WAV_FILE_ERROR_NO_DATA},
        {"fmt too short", riff(chunk("fmt ", pcm.substr(0, 14)) + data),
         WAV_FILE_ERROR_COMPRESSION},
    };
    for (const Case& c : cases) {
        wav_file_info info = parse(c.bytes);
        EXPECT_FALSE(info.valid) << c.title;
        EXPECT_EQ(c.error, info.error) << c.title;
    }

    zvtest::TempDir dir;
    dir.write("bad.wav", riff(chunk("fmt ", fmt(1, 1, 16000, 8)) + data));
    EXPECT_EQ(nullptr, wav_reader_create(nullptr, dir.file("bad.wav").c_str(), nullptr, nullptr,
                                         nullptr, nullptr));
    EXPECT_EQ(nullptr, wav_reader_create(nullptr, dir.file("missing.wav").c_str(), nullptr, nullptr,
                                         nullptr, nullptr));
}

struct Progress
{
    std::vector<unsigned> ms;
    std::vector<bool> at_end;
};

void onProgress(void* arg, unsigned ms, bool at_end)
{
    static_cast<Progress*>(arg)->ms.push_back(ms);
    static_cast<Progress*>(arg)->at_end.push_back(at_end);
}

TEST(WavFile, ALoopingFilePlaysWholeBlocksAndStartsOver)
{
    zvtest::TempDir dir;
    dir.write("loop.wav",
              riff(chunk("fmt ", fmt(1, 1, 16000, 16)) + chunk("data", samples(16080))));
    zvtest::SimulatedAudioEnvironment sim;
    Progress progress;
    wav_reader* r = wav_reader_create(&sim.env, dir.file("loop.wav").c_str(), onProgress, &progress,
                                      nullptr, nullptr);
    ASSERT_NE(nullptr, r);
    zvtest::Recorder rec;
    audio_connect(wav_reader_get_output(r, 0), &rec.ai);
    sim.advanceMs(1009);
    ASSERT_EQ(101u, rec.frames.size());
    ASSERT_EQ(101u, progress.at_end.size());
    for (size_t i = 0; i < 101; ++i) {
        EXPECT_EQ(i == 99, progress.at_end[i]) << i;
    }
    EXPECT_EQ(1000u, progress.ms[99]);
    EXPECT_EQ(0, std::memcmp(rec.frames[0]->samples, rec.frames[100]->samples, 320))
        << "the last 5 ms are never played";

    wav_reader_set_loop(r, false);
    wav_reader_adjust_volume(r, 0.0f);
    sim.advanceMs(2000);
    EXPECT_EQ(200u, rec.frames.size()) << "stops at the end";
    EXPECT_NE(0u, rec.frames[150]->metadata.flags & AUDIOFRAME_METADATA_SILENT);
    audio_disconnect(wav_reader_get_output(r, 0));
    wav_reader_destroy(r);
}

uint32_t le32(const std::string& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST(WavFile, OurFilesAreValidAfterEveryFrameAndReadBackEqual)
{
    zvtest::TempDir dir;
    std::string path = dir.file("out.wav");
    wav_writer* w = wav_writer_create(path.c_str());
    zvtest::Producer producer;
    audio_connect(&producer.ao, wav_writer_get_input(w));
    zvtest::ToneSource tone;
    tone.rate = 16000;
    std::string written;
    for (int i = 1; i <= 3; ++i) {
        audioframe* frame = tone.next(320);
        written.append(static_cast<const char*>(frame->samples), 640);
        EXPECT_TRUE(producer.push(frame));
        std::string bytes = zvtest::readFile(path);
        ASSERT_EQ(44u + 640u * i, bytes.size());
        wav_file_info info = parse(bytes);
        EXPECT_TRUE(info.valid);
        EXPECT_EQ(640u * i, info.data_length);
    }
    std::string bytes = zvtest::readFile(path);
    EXPECT_EQ(1956u, le32(bytes, 4));
    EXPECT_EQ(1920u, le32(bytes, 40));
    EXPECT_EQ(written, bytes.substr(44));
    EXPECT_NE(std::string::npos, shell("soxi " + path).find("Sample Rate    : 16000"));

    // Float frames: IEEE float on the 16-bit scale, which sox reads as 32-bit float.
    std::string floatPath = dir.file("float.wav");
    wav_writer* fw = wav_writer_create(floatPath.c_str());
    zvtest::Producer floatProducer;
    audio_connect(&floatProducer.ao, wav_writer_get_input(fw));
    std::vector<float> values(960, 16384.0f);
    audioframe* frame = audioframe_create_from_float(nullptr, values.data(), 480, 2);
    frame->metadata.sample_rate = 48000;
    EXPECT_TRUE(floatProducer.push(frame));
    std::string info = shell("soxi " + floatPath);
    EXPECT_NE(std::string::npos, info.find("Channels       : 2")) << info;
    EXPECT_NE(std::string::npos, info.find("32-bit Floating Point PCM")) << info;

    audio_disconnect(&producer.ao);
    audio_disconnect(&floatProducer.ao);
    wav_writer_destroy(w);
    wav_writer_destroy(fw);
}

TEST(WavFile, AFullDiskStopsTheRecordingQuietly)
{
    wav_writer* w = wav_writer_create("/dev/full");
    zvtest::Producer producer;
    audio_connect(&producer.ao, wav_writer_get_input(w));
    zvtest::ToneSource tone;
    EXPECT_FALSE(producer.push(tone.next(480)));
    EXPECT_FALSE(producer.push(tone.next(480)));
    audio_disconnect(&producer.ao);
    wav_writer_destroy(w);

    wav_writer* none = wav_writer_create(nullptr);
    zvtest::Producer idle;
    audio_connect(&idle.ao, wav_writer_get_input(none));
    EXPECT_FALSE(idle.push(tone.next(480)));
    audio_disconnect(&idle.ao);
    wav_writer_destroy(none);
}

TEST(WavFile, FreeWritesMakeOneFilePerStream)
{
    zvtest::TempDir dir;
    std::string name = dir.file("capture");
    int key = 0;
    zvtest::ToneSource at16;
    at16.rate = 16000;
    zvtest::ToneSource at48;
    for (int i = 0; i < 2; ++i) {
        for (zvtest::ToneSource* tone : {&at16, &at48}) {
            audioframe* frame = tone->next(static_cast<int>(tone->rate / 100));
            // Callers build the name in a buffer of their own that is gone after the call.
            auto passed = std::make_unique<std::string>(name);
            wav_writer_free_write(&key, passed->c_str(), frame, false);
            passed.reset();
            audioframe_destroy(frame);
        }
    }
    std::vector<std::string> files;
    DIR* d = opendir(dir.path().c_str());
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') {
            files.push_back(e->d_name);
        }
    }
    closedir(d);
    ASSERT_EQ(2u, files.size());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(0u, files[0].find("capture_1_16000_"));
    EXPECT_EQ(0u, files[1].find("capture_1_48000_"));
    EXPECT_NE(files[0].substr(16, 2), files[1].substr(16, 2)) << "counters differ";
    EXPECT_EQ(44u + 2 * 320, zvtest::readFile(dir.file(files[0])).size());
    EXPECT_EQ(44u + 2 * 960, zvtest::readFile(dir.file(files[1])).size());
}

} // namespace
