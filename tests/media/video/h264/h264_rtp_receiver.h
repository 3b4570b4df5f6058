// ffmpeg as the far end of an H.264 RTP stream: it reads the packets a test sends to a loopback
// port (described by an SDP file in the test's folder) and writes the pictures as raw I420.
#pragma once

#include "tests/support/test_support.h"

#include <string>

struct rtp_packet;

namespace zvtest {

class FfmpegRtpReceiver
{
public:
    // Starts ffmpeg on a free port; its files are named after name. It stops after frames
    // pictures.
    FfmpegRtpReceiver(const TempDir& dir, const std::string& name, int frames);
    ~FfmpegRtpReceiver();
    FfmpegRtpReceiver(const FfmpegRtpReceiver&) = delete;
    FfmpegRtpReceiver& operator=(const FfmpegRtpReceiver&) = delete;

    // True once ffmpeg listens.
    bool ready();
    std::string log() const { return m_ffmpeg.log(); }
    void send(const rtp_packet* packet);
    // Waits (at most 3 minutes, for a loaded machine) for ffmpeg to stop; the pictures it wrote.
    std::string finish();
    size_t packets = 0;

private:
    const TempDir& m_dir;
    std::string m_name;
    ChildProcess m_ffmpeg;
    unsigned short m_port = 0;
    bool m_started = false;
    int m_socket = -1;
};

} // namespace zvtest
