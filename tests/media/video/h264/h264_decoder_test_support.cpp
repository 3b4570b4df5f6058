// Stream making and the recording decoder front end of the H.264 decoder tests.
#include "tests/media/video/h264/h264_decoder_test_support.h"

#include "media/video/h264/h264_decoder.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <cstring>
#include <map>

namespace zvtest {

namespace {

// testsrc2 pictures as y4m, made once per size (and grown on demand) for the whole program.
std::string testPattern(const std::string& size, int frames, std::string* log)
{
    static TempDir* dir = new TempDir();
    static std::map<std::string, int> made;
    std::string path = dir->file(size + ".y4m");
    auto it = made.find(size);
    if (it != made.end() && it->second >= frames) {
        return path;
    }
    int status = 0;
    *log = runPeer("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                       ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p " + path,
                   &status);
    if (status != 0) {
        return std::string();
    }
    made[size] = frames;
    return path;
}

} // namespace

std::string x264Stream(const std::string& dir, const std::string& size, int frames,
                       const std::string& options, std::string* log)
{
    // Small pictures are made in one go for every test; large ones only as far as asked.
    std::string pattern = testPattern(size, size == "176x144" ? 24 : frames, log);
    if (pattern.empty()) {
        return std::string();
    }
    std::string path = dir + "/x264.264";
    int status = 0;
    *log = runPeer("x264 --quiet --frames " + std::to_string(frames) + " " + options + " -o " +
                       path + " " + pattern,
                   &status);
    if (status != 0) {
        return std::string();
    }
    return readFile(path);
}

std::vector<std::string> testPatternPictures(const std::string& dir, int width, int height,
                                             int frames, std::string* log)
{
    std::string path = dir + "/pattern.yuv";
    int status = 0;
    *log =
        runPeer("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
                    std::to_string(width) + "x" + std::to_string(height) + ":rate=25 -frames:v " +
                    std::to_string(frames) + " -f rawvideo -pix_fmt yuv420p " + path,
                &status);
    std::vector<std::string> pictures;
    std::string all = status == 0 ? readFile(path) : std::string();
    size_t size = static_cast<size_t>(width) * height * 3 / 2;
    for (size_t at = 0; at + size <= all.size(); at += size) {
        pictures.push_back(all.substr(at, size));
    }
    return pictures;
}

std::vector<std::vector<std::string>> ffmpegPictures(const std::string& dir,
                                                     const std::vector<ReferenceRequest>& streams,
                                                     std::string* log)
{
    std::string inputs;
    std::string outputs;
    for (size_t i = 0; i < streams.size(); ++i) {
        std::string in = dir + "/ref" + std::to_string(i) + ".264";
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) {
            return {};
        }
        std::fwrite(streams[i].stream.data(), 1, streams[i].stream.size(), f);
        std::fclose(f);
        inputs += " -threads 1 -i " + in;
        outputs += " -map " + std::to_string(i) + ":v -f rawvideo -pix_fmt yuv420p " + dir +
                   "/ref" + std::to_string(i) + ".yuv";
    }
    int status = 0;
    *log = runPeer("ffmpeg -hide_banner -loglevel error -y" + inputs + outputs, &status);
    std::vector<std::vector<std::string>> result(streams.size());
    if (status != 0) {
        return result;
    }
    for (size_t i = 0; i < streams.size(); ++i) {
        std::string all = readFile(dir + "/ref" + std::to_string(i) + ".yuv");
        size_t size = static_cast<size_t>(streams[i].width) * streams[i].height * 3 / 2;
        for (size_t at = 0; at + size <= all.size(); at += size) {
            result[i].push_back(all.substr(at, size));
        }
    }
    return result;
}

std::vector<std::string> ffmpegPictures(const std::string& dir, const std::string& stream,
                                        int width, int height, std::string* log)
{
    return ffmpegPictures(dir, {{stream, width, height}}, log)[0];
}

std::vector<std::string> annexBUnits(const std::string& stream)
{
    std::vector<std::string> units;
    auto next = [&](size_t from) {
        for (size_t k = from; k + 2 < stream.size(); ++k) {
            if (stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 1) {
                return k;
            }
        }
        return stream.size();
    };
    size_t at = next(0);
    while (at < stream.size()) {
        size_t end = next(at + 3);
        size_t cut = end;
        while (cut > at + 3 && stream[cut - 1] == 0) {
            --cut;
        }
        units.push_back(stream.substr(at, cut - at));
        at = end;
    }
    return units;
}

RecordingDecoder::RecordingDecoder(const char* codec)
{
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = &RecordingDecoder::onOutput;
    params.output_user = this;
    params.codec_name = codec;
    params.stream_name = "test";
    m_decoder = h264_decoder_fns.create(&params);
}

RecordingDecoder::~RecordingDecoder()
{
    end();
}

void RecordingDecoder::end()
{
    if (m_decoder) {
        h264_decoder_fns.destroy(m_decoder);
        m_decoder = nullptr;
    }
}

void RecordingDecoder::decodeAnnexB(const std::string& bytes)
{
    video_decoder_input input;
    std::memset(&input, 0, sizeof(input));
    input.bytes = reinterpret_cast<const uint8_t*>(bytes.data());
    input.length = static_cast<int32_t>(bytes.size());
    h264_decoder_fns.decode(m_decoder, &input);
}

void RecordingDecoder::decodePacket(rtp_packet* packet)
{
    video_decoder_input input;
    std::memset(&input, 0, sizeof(input));
    input.packet = packet;
    h264_decoder_fns.decode(m_decoder, &input);
}

void RecordingDecoder::control(const video_decoder_control& control)
{
    h264_decoder_fns.control(m_decoder, &control);
}

std::vector<DecodedOutput> RecordingDecoder::pictures() const
{
    std::vector<DecodedOutput> result;
    for (const DecodedOutput& o : outputs) {
        if (!o.no_picture) {
            result.push_back(o);
        }
    }
    return result;
}

void RecordingDecoder::onOutput(void* user, const video_decoder_output* output)
{
    RecordingDecoder* self = static_cast<RecordingDecoder*>(user);
    DecodedOutput o;
    o.error = output->error;
    o.no_picture = output->no_picture != 0;
    o.synchronised = output->synchronised != 0;
    videosurface* s = output->picture;
    if (s) {
        o.width = s->width;
        o.height = s->height;
        o.flags = s->metadata.flags;
        o.creation_time = s->metadata.source_creation_time;
        for (int y = 0; y < s->height; ++y) {
            o.picture.append(reinterpret_cast<const char*>(s->y + y * s->stride_y), s->width);
        }
        for (int p = 0; p < 2; ++p) {
            const uint8_t* plane = p == 0 ? s->u : s->v;
            for (int y = 0; y < s->height / 2; ++y) {
                o.picture.append(reinterpret_cast<const char*>(plane + y * s->stride_uv),
                                 s->width / 2);
            }
        }
    }
    self->outputs.push_back(o);
}

std::string firstDifference(const std::vector<DecodedOutput>& ours,
                            const std::vector<std::string>& reference)
{
    if (ours.size() != reference.size()) {
        return "picture count " + std::to_string(ours.size()) + " vs " +
               std::to_string(reference.size());
    }
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::string& a = ours[i].picture;
        const std::string& b = reference[i];
        if (a.size() != b.size()) {
            return "picture " + std::to_string(i) + " size " + std::to_string(a.size()) + " vs " +
                   std::to_string(b.size());
        }
        for (size_t k = 0; k < a.size(); ++k) {
            if (a[k] != b[k]) {
                return "picture " + std::to_string(i) + " byte " + std::to_string(k) + ": " +
                       std::to_string(static_cast<uint8_t>(a[k])) + " vs " +
                       std::to_string(static_cast<uint8_t>(b[k]));
            }
        }
    }
    return std::string();
}

} // namespace zvtest
