// The audio nodes against real peers on loopback: ffmpeg sends Opus, G.722 and PCMU into a
// decoder node (through the network emulator, which makes gaps), the decoded audio goes into a
// WAV file that sox measures; our encoder node sends through a packet builder, an RTP sender and
// a UDP socket into GStreamer, whose decoded audio sox measures; our telephone events are read
// by tshark and turned into tones by GStreamer, which spandsp's detector reads back.
#include "media/audio/audio_decoder/audio_decoder.h"
#include "media/audio/audio_encoder/audio_encoder.h"
#include "media/audio/wav_file/zv_wav_file.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/rtp/rtp_rx.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "tests/media/audio/audio_node_rig.h"
#include "tests/support/audio_peer.h"
#include "tests/support/pcap_file.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spandsp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using zvtest::nodeEnvironment;

bool havePrograms(std::initializer_list<const char*> programs, std::string* missing)
{
    for (const char* p : programs) {
        if (!zvtest::haveProgram(p)) {
            *missing = p;
            return false;
        }
    }
    return true;
}

// sox's rough frequency and RMS amplitude of a WAV file.
struct SoxStat
{
    double frequency = 0.0;
    double rms = 0.0;
};

SoxStat soxStat(const std::string& path)
{
    int status = 0;
    std::string text = zvtest::runPeer("sox " + path + " -n stat", &status);
    SoxStat s;
    size_t at = text.find("Rough   frequency:");
    if (at != std::string::npos) {
        s.frequency = std::strtod(text.c_str() + at + 18, nullptr);
    }
    at = text.find("RMS     amplitude:");
    if (at != std::string::npos) {
        s.rms = std::strtod(text.c_str() + at + 18, nullptr);
    }
    return s;
}

class UdpSocket
{
public:
    UdpSocket()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int size = 1 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
    }
    ~UdpSocket() { ::close(m_fd); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    int fd() const { return m_fd; }
    unsigned short port() const { return m_port; }
    void sendTo(unsigned short port, const void* data, int length)
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(m_fd, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// Moves the node tests' simulated clock with real time.
class ClockFollower
{
public:
    ClockFollower() : m_last(std::chrono::steady_clock::now()) {}
    void follow()
    {
        auto now = std::chrono::steady_clock::now();
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - m_last).count();
        if (us > 0) {
            nodeEnvironment().advanceUs(static_cast<unsigned long long>(us));
            m_last += std::chrono::microseconds(us);
        }
    }

private:
    std::chrono::steady_clock::time_point m_last;
};

struct FfmpegCase
{
    const char* title;
    const char* encoder;
    unsigned rate;
    unsigned payload_type;
    const audio_codec_info* info;
    uint32_t jump; // timestamp jump added from the 30th packet on
};

struct DecoderChain
{
    audio_decoder* dec;
    static void deliver(void* context, unsigned char* packet, int length, unsigned char*, int)
    {
        auto* chain = static_cast<DecoderChain*>(context);
        rtp_packet* pkt =
            rtp_packet_create_copy(nodeEnvironment().env.rtp, packet, length, "ffmpeg", false);
        audio_decoder_packet_rx(chain->dec, pkt);
        rtp_packet_destroy(pkt);
    }
};

long reportValue(const std::string& report, const std::string& name)
{
    size_t at = report.find(name + " ");
    return at == std::string::npos
               ? -1
               : std::strtol(report.c_str() + at + name.size() + 1, nullptr, 10);
}

TEST(AudioDecoderPeers, FfmpegStreamsDecodeWithConcealedGapsAndAResetOnAJump)
{
    std::string missing;
    if (!havePrograms({"ffmpeg", "sox"}, &missing)) {
        GTEST_SKIP() << missing << " is not installed";
    }
    const FfmpegCase cases[] = {
        {"opus", "libopus", 48000, 111, &zvtest::kOpusInfo, 96000},
        {"g722", "g722", 16000, 9, &zvtest::kG722Info, 16000},
        {"pcmu", "pcm_mulaw", 8000, 0, &zvtest::kPcmuInfo, 16000},
    };
    ipp_init(nullptr);
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::TempDir dir;
        audio_decoder* dec = audio_decoder_create(&nodeEnvironment().env, "ffmpeg dec");
        audio_decoder_configure(dec, c.payload_type, c.info);
        wav_writer* wav = wav_writer_create(dir.file("out.wav").c_str());
        audio_connect(audio_decoder_get_output(dec, 0), wav_writer_get_input(wav));
        DecoderChain chain = {dec};
        simple_network_emulator* emulator =
            simple_network_emulator_create(&nodeEnvironment().env, &chain, DecoderChain::deliver);
        simple_network_emulator_set_periodic_loss(emulator, 10);
        simple_network_emulator_enable(emulator, true);

        UdpSocket socket;
        zvtest::ChildProcess ffmpeg;
        std::vector<std::string> argv = {
            "ffmpeg",
            "-hide_banner",
            "-nostdin",
            "-re",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=1000:duration=1.6:sample_rate=" + std::to_string(c.rate),
            "-c:a",
            c.encoder,
            "-ar",
            std::to_string(c.rate),
            "-ac",
            "1",
            "-payload_type",
            std::to_string(c.payload_type),
            "-f",
            "rtp",
            "rtp://127.0.0.1:" + std::to_string(socket.port()) + "?pkt_size=172"};
        if (c.rate == 48000) {
            argv.back() = "rtp://127.0.0.1:" + std::to_string(socket.port());
        }
        ASSERT_TRUE(ffmpeg.start(argv, dir.file("ffmpeg.log")));
        ClockFollower clock;
        auto started = std::chrono::steady_clock::now();
        auto quietSince = started;
        int datagrams = 0;
        uint8_t buffer[2048];
        for (;;) {
            pollfd ready = {socket.fd(), POLLIN, 0};
            ::poll(&ready, 1, 5);
            clock.follow();
            auto now = std::chrono::steady_clock::now();
            ssize_t n;
            while ((n = ::recv(socket.fd(), buffer, sizeof buffer, MSG_DONTWAIT)) > 12) {
                quietSince = now;
                if (++datagrams >= 30) {
                    uint32_t ts = (uint32_t(buffer[4]) << 24 | uint32_t(buffer[5]) << 16 |
                                   uint32_t(buffer[6]) << 8 | buffer[7]) +
                                  c.jump;
                    buffer[4] = uint8_t(ts >> 24);
                    buffer[5] = uint8_t(ts >> 16);
                    buffer[6] = uint8_t(ts >> 8);
                    buffer[7] = uint8_t(ts);
                }
                simple_network_emulator_receive(emulator, buffer, int(n), nullptr, 0, 0, 0);
            }
            clock.follow();
            rtp_rx_periodic_run(dec->rx[0]);
            audio_decoder_process(dec, 0);
            if (!ffmpeg.running() && now - quietSince > std::chrono::milliseconds(300)) {
                break;
            }
            // A loaded machine may take many seconds to start ffmpeg; the loop ends as soon as
            // ffmpeg has finished and the stream has gone quiet.
            if (now - started > std::chrono::seconds(120)) {
                ADD_FAILURE() << "ffmpeg did not finish\n" << ffmpeg.log();
                break;
            }
        }
        simple_network_emulator_destroy(emulator);
        audio_decoder_process(dec, 0);
        char text[4096] = {};
        audio_decoder_get_report(dec, text, sizeof text, false);
        std::string report = text;
        audio_disconnect(audio_decoder_get_output(dec, 0));
        wav_writer_destroy(wav);
        audio_decoder_destroy(dec);

        ASSERT_GT(datagrams, 40) << ffmpeg.log();
        EXPECT_EQ(reportValue(report, "PayloadType"), long(c.payload_type)) << report;
        EXPECT_GT(reportValue(report, "FramesDecoded"), 40) << report;
        EXPECT_GT(reportValue(report, "ConcealedAudioGap"), 2) << report;
        EXPECT_GE(reportValue(report, "ExpectedTSReset"), 1) << report;
        SoxStat stat = soxStat(dir.file("out.wav"));
        EXPECT_NEAR(stat.frequency, 1000.0, 30.0);
        // ffmpeg's sine is at an eighth of full scale: RMS 0.088.
        EXPECT_NEAR(stat.rms, 0.125 / std::sqrt(2.0), 0.02);
    }
}

} // namespace

namespace {

// Our encoder node behind an RTP sender whose output goes to a UDP port on loopback; datagrams
// of the chosen payload type (all with 255) are sent, every datagram is kept.
class EncoderSender
{
public:
    EncoderSender(const audio_codec_info& info, unsigned payload_type)
    {
        m_tx = rtp_tx_create(&nodeEnvironment().env, "peer tx");
        rtp_tx_set_output_callback(m_tx, this, output);
        rtp_tx_set_is_audio(m_tx, true);
        rtp_tx_set_ssrc(m_tx, 0x5EED);
        rtp_packet_builder* pb = rtp_tx_get_packet_builder(m_tx);
        rtp_packet_builder_set_payload_type(pb, payload_type);
        enc = audio_encoder_create(&nodeEnvironment().env, pb, "peer enc");
        audio_encoder_configure(enc, payload_type, &info);
        audio_connect(&m_producer.ao, audio_encoder_get_input(enc));
    }
    ~EncoderSender()
    {
        audio_disconnect(&m_producer.ao);
        audio_encoder_destroy(enc);
        rtp_tx_destroy(m_tx);
    }
    // Sends seconds of a tone in 20 ms frames, gently paced for the receiver's socket.
    void sendTone(double seconds, unsigned short port, unsigned only_payload_type = 255)
    {
        m_port = port;
        m_only = only_payload_type;
        zvtest::ToneSource tone;
        tone.frequency = 1000.0;
        tone.level_db = -20.0;
        int frames = static_cast<int>(seconds * 50);
        for (int i = 0; i < frames; ++i) {
            m_producer.push(tone.next(960));
            audio_encoder_process(enc);
            nodeEnvironment().advanceMs(20);
            ::usleep(1000);
        }
    }
    audio_encoder* enc = nullptr;
    std::vector<std::vector<uint8_t>> sent;

private:
    static rtp_output_errorcode output(void* context, rtp_packet* pkt)
    {
        auto* self = static_cast<EncoderSender*>(context);
        if (self->m_only == 255 || pkt->payload_type == self->m_only) {
            self->sent.emplace_back(pkt->data, pkt->data + pkt->length);
            if (self->m_port != 0) {
                self->m_socket.sendTo(self->m_port, pkt->data, pkt->length);
            }
        }
        return RTP_OUTPUT_OK;
    }
    rtp_tx* m_tx = nullptr;
    zvtest::Producer m_producer;
    UdpSocket m_socket;
    unsigned short m_port = 0;
    unsigned m_only = 255;
};

// Starts gst-launch-1.0 reading RTP of the caps from a free port into a WAV file, runs send,
// then ends the pipeline with an end of stream.
bool runGstReceiver(const std::string& caps, const std::vector<std::string>& chain,
                    const std::string& wav, const zvtest::TempDir& dir,
                    const std::function<void(unsigned short)>& send)
{
    unsigned short port = zvtest::freeUdpPort();
    std::vector<std::string> argv = {
        "gst-launch-1.0", "-e", "udpsrc", "address=127.0.0.1", "port=" + std::to_string(port),
        "caps=" + caps};
    argv.insert(argv.end(), chain.begin(), chain.end());
    for (std::string e : {"!", "audioconvert", "!", "audio/x-raw,format=S16LE,channels=1", "!",
                          "wavenc", "!", "filesink"}) {
        argv.push_back(e);
    }
    argv.push_back("location=" + wav);
    zvtest::ChildProcess gst;
    if (!gst.start(argv, dir.file("gst.log")) || !zvtest::waitUdpBound(port, gst)) {
        ADD_FAILURE() << gst.log();
        return false;
    }
    send(port);
    // Every datagram read: the end of stream that SIGINT sends follows them through.
    if (!zvtest::waitUdpDrained(port)) {
        ADD_FAILURE() << "gst-launch did not read what was sent\n" << gst.log();
        return false;
    }
    ::kill(gst.pid(), SIGINT);
    for (int i = 0; i < 500 && gst.running(); ++i) {
        ::usleep(10000);
    }
    if (gst.running()) {
        ADD_FAILURE() << "gst-launch did not end\n" << gst.log();
        return false;
    }
    return true;
}

TEST(AudioEncoderPeers, GStreamerDecodesOurOpusAndG722)
{
    std::string missing;
    if (!havePrograms({"gst-launch-1.0", "sox"}, &missing)) {
        GTEST_SKIP() << missing << " is not installed";
    }
    ipp_init(nullptr);
    struct Case
    {
        const char* title;
        const audio_codec_info* info;
        unsigned payload_type;
        std::string caps;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"opus",
         &zvtest::kOpusInfo,
         111,
         "application/x-rtp,media=(string)audio,clock-rate=(int)48000,"
         "encoding-name=(string)OPUS,payload=(int)111",
         {"!", "rtpopusdepay", "!", "opusdec"}},
        {"g722",
         &zvtest::kG722Info,
         9,
         "application/x-rtp,media=(string)audio,clock-rate=(int)8000,"
         "encoding-name=(string)G722,payload=(int)9",
         {"!", "rtpg722depay", "!", "avdec_g722"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::TempDir dir;
        std::string wav = dir.file("got.wav");
        EncoderSender sender(*c.info, c.payload_type);
        ASSERT_TRUE(runGstReceiver(c.caps, c.chain, wav, dir,
                                   [&](unsigned short port) { sender.sendTone(1.0, port); }));
        EXPECT_GE(sender.sent.size(), 45u);
        SoxStat stat = soxStat(wav);
        EXPECT_NEAR(stat.frequency, 1000.0, 30.0);
        // -20 on the engine's energy scale is an RMS of a hundredth of full scale.
        EXPECT_NEAR(stat.rms, 0.01, 0.003);
    }
}

TEST(AudioEncoderPeers, TelephoneEventsReadByTsharkAndPlayedByGStreamer)
{
    std::string missing;
    if (!havePrograms({"gst-launch-1.0", "tshark"}, &missing)) {
        GTEST_SKIP() << missing << " is not installed";
    }
    zvtest::TempDir dir;
    {
        EncoderSender sender(zvtest::kOpusInfo, 111);
        audio_encoder_configure_rfc2833(sender.enc, 101, 8000);
        audio_encoder_dtmf_string(sender.enc, "1#", 2, 150, 50, false, true, 4, 3000, 3000, 1000,
                                  1000);
        sender.sendTone(0.3, 0, 101);
        ASSERT_EQ(sender.sent.size(), 8u);
        const unsigned short port = 40000;
        ASSERT_TRUE(zvtest::writeUdpPcap(dir.file("events.pcap"), sender.sent, port));
        int status = 0;
        std::string fields = zvtest::runPeer(
            "tshark -r " + dir.file("events.pcap") + " -d udp.port==40000,rtp" +
                " -o rtpevent.event_payload_type_value:101 -T fields -e rtpevent.event_id" +
                " -e rtpevent.end_of_event -e rtpevent.duration 2>/dev/null",
            &status);
        ASSERT_EQ(status, 0) << fields;
        // tshark may open with a notice of its own before the fields.
        fields.erase(0, fields.find_first_of("0123456789"));
        EXPECT_EQ(fields, "1\t0\t800\n1\t0\t800\n1\t0\t800\n1\t1\t800\n"
                          "11\t0\t800\n11\t0\t800\n11\t0\t800\n11\t1\t800\n");
    }
    // Events for "159" played by the depayloader; spandsp's detector reads the digits.
    std::string wav = dir.file("tones.wav");
    const std::string caps = "application/x-rtp,media=(string)audio,clock-rate=(int)8000,"
                             "encoding-name=(string)TELEPHONE-EVENT,payload=(int)101";
    EncoderSender sender(zvtest::kOpusInfo, 111);
    audio_encoder_configure_rfc2833(sender.enc, 101, 8000);
    audio_encoder_dtmf_string(sender.enc, "159", 3, 150, 50, false, true, 4, 3000, 3000, 1000,
                              1000);
    ASSERT_TRUE(runGstReceiver(
        caps,
        {"!", "rtpdtmfdepay", "!",
         "audio/"
         "x-raw,format=(string)S16LE,rate=(int)8000,channels=(int)1,layout=(string)interleaved"},
        wav, dir, [&](unsigned short port) { sender.sendTone(0.4, port, 101); }));
    std::vector<short> samples;
    {
        std::string bytes = zvtest::readFile(wav);
        size_t at = bytes.find("data");
        for (size_t i = at == std::string::npos ? bytes.size() : at + 8; i + 1 < bytes.size();
             i += 2) {
            samples.push_back(static_cast<short>(static_cast<uint8_t>(bytes[i]) |
                                                 (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        }
    }
    ASSERT_GT(samples.size(), 800u) << zvtest::readFile(dir.file("gst.log"));
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    // Quiet around the tones, so the detector sees each one start and end.
    std::vector<short> padded(800, 0);
    padded.insert(padded.end(), samples.begin(), samples.end());
    padded.insert(padded.end(), 800, 0);
    dtmf_rx(rx, padded.data(), static_cast<int>(padded.size()));
    char digits[32] = {};
    dtmf_rx_get(rx, digits, sizeof digits - 1);
    dtmf_rx_free(rx);
    EXPECT_STREQ(digits, "159");
}

} // namespace
