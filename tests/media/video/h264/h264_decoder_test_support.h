// Streams and reference pictures for the H.264 decoder tests: x264 (and, through the harness,
// the second encoder) make Annex B streams at run time from ffmpeg's testsrc2 pattern, ffmpeg
// decodes them single-threaded into the reference pictures, and a recording decoder front end
// collects our output pictures and errors.
#pragma once

#include "media/video/include/video_decoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

// One output record of the decoder: the picture as packed I420 (empty for status records).
struct DecodedOutput
{
    std::string picture;
    int width = 0;
    int height = 0;
    video_decoder_error_t error = 0;
    bool no_picture = false;
    bool synchronised = false;
    uint32_t flags = 0;
    uint64_t creation_time = 0; // the picture's source creation time
};

// Makes a stream of `frames` (at most 24) pictures of testsrc2 at `size` ("176x144") through
// x264 with the given options; returns its bytes, empty (with the log in *log) on failure.
std::string x264Stream(const std::string& dir, const std::string& size, int frames,
                       const std::string& options, std::string* log);
// testsrc2 pictures as packed I420.
std::vector<std::string> testPatternPictures(const std::string& dir, int width, int height,
                                             int frames, std::string* log);
// ffmpeg's pictures of a stream, one packed I420 string per picture in output order.
struct ReferenceRequest
{
    std::string stream;
    int width;
    int height;
};
// Several streams in one ffmpeg run.
std::vector<std::vector<std::string>> ffmpegPictures(const std::string& dir,
                                                     const std::vector<ReferenceRequest>& streams,
                                                     std::string* log);
std::vector<std::string> ffmpegPictures(const std::string& dir, const std::string& stream,
                                        int width, int height, std::string* log);

// The first picture that differs, with the first differing byte; empty when all match.
std::string firstDifference(const std::vector<DecodedOutput>& ours,
                            const std::vector<std::string>& reference);

// The NAL units of an Annex B stream, each with its start code.
std::vector<std::string> annexBUnits(const std::string& stream);

// Feeds the decoder and records every output record.
class RecordingDecoder
{
public:
    explicit RecordingDecoder(const char* codec = "h264");
    ~RecordingDecoder();
    RecordingDecoder(const RecordingDecoder&) = delete;
    RecordingDecoder& operator=(const RecordingDecoder&) = delete;

    void decodeAnnexB(const std::string& bytes);
    void decodePacket(struct rtp_packet* packet);
    void control(const struct video_decoder_control& control);
    // Destroys the decoder (the end of the stream); its last records stay in outputs.
    void end();
    void* decoder() const { return m_decoder; }
    std::vector<DecodedOutput> pictures() const;
    std::vector<DecodedOutput> outputs;

private:
    static void onOutput(void* user, const video_decoder_output* output);
    void* m_decoder = nullptr;
};

} // namespace zvtest
