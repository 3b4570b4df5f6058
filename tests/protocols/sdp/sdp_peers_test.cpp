// The SDP writer and parser against real peers: ffprobe reads our text and ffmpeg's own SDP is
// parsed back; an ICE agent's SDP candidate lines are read and ours are accepted by it.
// test-labels: network
#include "protocols/sdp/sdp_parser.h"
#include "protocols/sdp/sdp_writer.h"
#include "tests/protocols/sdp/sdp_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <nice/agent.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using sdptest::SdPtr;
using sdptest::section;

// Lines "key=value" of ffprobe's stream blocks, in order.
std::vector<std::string> probeValues(const std::string& text, const std::string& key)
{
    std::vector<std::string> values;
    size_t at = 0;
    while ((at = text.find("\n" + key + "=", at)) != std::string::npos) {
        at += key.size() + 2;
        values.push_back(text.substr(at, text.find('\n', at) - at));
    }
    return values;
}

// Our description: Opus stereo on 111 and H.264 on 96, both to loopback, as ours.sdp.
bool writeOurDescription(zvtest::TempDir& dir, unsigned short audioPort, unsigned short videoPort)
{
    SdPtr sd(SessionDescription::allocate());
    sd->originAddress = sdtest::address("127.0.0.1");
    struct Section
    {
        MediaDescription::MEDIA_DESCRIPTION_TYPE type;
        unsigned short port;
        uint8_t payloadType;
        const char* codec;
    } sections[] = {{MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, audioPort, 111, "opus"},
                    {MediaDescription::MEDIA_DESCRIPTION_TYPE_VIDEO, videoPort, 96, "H264"}};
    for (const Section& s : sections) {
        MediaDescription* md = MediaDescription::allocate();
        md->type = s.type;
        md->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
        md->port = s.port;
        md->connectionAddress = sdtest::address("127.0.0.1");
        md->rtp.rtcpPort = uint16_t(s.port + 1);
        md->rtp.send = md->rtp.receive = 1;
        MediaCodec* codec = sdtest::codec(s.payloadType, s.codec);
        if (codec->codec == MediaCodec::MEDIA_CODEC_CODEC_OPUS) {
            codec->channels = 2;
        } else {
            codec->parameters.h264.packetizationMode = 1;
        }
        md->addMediaCodec(codec);
        sd->addMediaDescription(md);
    }
    char text[4096];
    unsigned length = Sdp::writeSdp(text, sizeof text, sd.get());
    if (length >= sizeof text)
        return false;
    dir.write("ours.sdp", text);
    return true;
}

TEST(SdpPeers, FfprobeReadsOurTextAndWeReadFfmpegs)
{
    if (!zvtest::haveProgram("ffmpeg") || !zvtest::haveProgram("ffprobe")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    zvtest::TempDir dir;
    unsigned short audioPort = 0;
    unsigned short videoPort = 0;
    zvtest::ChildProcess probe;
    // The probe binds each port and the one above it (RTCP). Ports are free when chosen, but
    // other programs of a busy machine may take one before the probe binds it: then new ports
    // and a new probe, said in the output.
    for (int attempt = 1;; attempt++) {
        audioPort = zvtest::freeUdpPort();
        videoPort = zvtest::freeUdpPort();
        ASSERT_NE(0, audioPort);
        if (videoPort == audioPort)
            continue;
        ASSERT_TRUE(writeOurDescription(dir, audioPort, videoPort));
        ASSERT_TRUE(probe.start({"ffprobe", "-v", "error", "-protocol_whitelist", "file,udp,rtp",
                                 "-show_streams", dir.file("ours.sdp")},
                                dir.file("probe.log")));
        // The sender starts once the probe listens on both ports, so that it sees the first
        // packets.
        const auto bindDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(zvtest::udpPortBound(audioPort) && zvtest::udpPortBound(videoPort)) &&
               probe.running() && std::chrono::steady_clock::now() < bindDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (zvtest::udpPortBound(audioPort) && zvtest::udpPortBound(videoPort) && probe.running())
            break;
        probe.stop();
        const std::string log = probe.log();
        ASSERT_TRUE(attempt < 5 && log.find("Address already in use") != std::string::npos) << log;
        std::printf("ports %u and %u were taken before the probe bound them; new ports\n",
                    audioPort, videoPort);
    }
    zvtest::ChildProcess sender;
    std::string audioUrl = "rtp://127.0.0.1:" + std::to_string(audioPort);
    std::string videoUrl = "rtp://127.0.0.1:" + std::to_string(videoPort);
    ASSERT_TRUE(sender.start({"ffmpeg",
                              "-hide_banner",
                              "-loglevel",
                              "error",
                              "-re",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=frequency=440:sample_rate=48000",
                              "-f",
                              "lavfi",
                              "-i",
                              "testsrc=size=160x120:rate=10",
                              "-map",
                              "0:a",
                              "-c:a",
                              "libopus",
                              "-f",
                              "rtp",
                              "-payload_type",
                              "111",
                              audioUrl,
                              "-map",
                              "1:v",
                              "-c:v",
                              "libx264",
                              "-preset",
                              "ultrafast",
                              "-g",
                              "5",
                              "-f",
                              "rtp",
                              "-payload_type",
                              "96",
                              videoUrl,
                              "-sdp_file",
                              dir.file("ffmpeg.sdp"),
                              "-t",
                              "180"},
                             dir.file("ffmpeg.log")));

    // The streams last until the probe has read them: on a loaded machine that can take minutes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (probe.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(probe.running()) << "ffprobe did not finish";
    std::string probed = "\n" + probe.log();
    EXPECT_EQ((std::vector<std::string>{"opus", "h264"}), probeValues(probed, "codec_name"))
        << probed;
    EXPECT_EQ((std::vector<std::string>{"48000"}), probeValues(probed, "sample_rate"));
    EXPECT_EQ((std::vector<std::string>{"2"}), probeValues(probed, "channels"));
    // A probe that joins between key frames sees slices before the parameter sets: the decoder
    // complains about those, which says nothing about the session description.
    std::string notDecoder;
    std::istringstream lines(probed);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[h264 @", 0) != 0)
            notDecoder += line + "\n";
    EXPECT_EQ(std::string::npos, notDecoder.find("rror")) << probed;

    // ffmpeg's own text for the same streams.
    std::string theirs = zvtest::readFile(dir.file("ffmpeg.sdp"));
    sender.stop();
    ASSERT_FALSE(theirs.empty()) << sender.log();
    testing::internal::CaptureStdout();
    SdPtr parsed(sdptest::parse(theirs));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", printed) << theirs;
    const MediaDescription* audio = section(parsed.get(), 0);
    const MediaDescription* video = section(parsed.get(), 1);
    ASSERT_TRUE(audio && video) << theirs;
    EXPECT_EQ(audioPort, audio->port);
    EXPECT_EQ(videoPort, video->port);
    EXPECT_EQ("127.0.0.1", sdtest::addressText(audio->connectionAddress));
    EXPECT_EQ("127.0.0.1", sdtest::addressText(video->connectionAddress));
    EXPECT_EQ("127.0.0.1", sdtest::addressText(parsed->originAddress));
    const MediaCodec* opus = audio->getFirstMediaCodec();
    const MediaCodec* h264 = video->getFirstMediaCodec();
    ASSERT_TRUE(opus && h264);
    EXPECT_EQ(111, opus->payloadType);
    EXPECT_EQ(MediaCodec::MEDIA_CODEC_CODEC_OPUS, opus->codec);
    EXPECT_EQ(48000u, opus->clockRate);
    EXPECT_EQ(2u, opus->channels);
    EXPECT_EQ(96, h264->payloadType);
    EXPECT_EQ(MediaCodec::MEDIA_CODEC_CODEC_H264, h264->codec);
    EXPECT_EQ(90000u, h264->clockRate);
    EXPECT_EQ(1u, h264->parameters.h264.packetizationMode);
}

// An ICE agent with one stream named "audio" of one component on loopback.
struct NiceStream
{
    NiceStream()
    {
        agent = nice_agent_new(nullptr, NICE_COMPATIBILITY_RFC5245);
        g_object_set(agent, "ice-tcp", FALSE, nullptr);
        NiceAddress local;
        nice_address_init(&local);
        nice_address_set_from_string(&local, "127.0.0.1");
        nice_agent_add_local_address(agent, &local);
        stream = nice_agent_add_stream(agent, 1);
        nice_agent_set_stream_name(agent, stream, "audio");
    }
    ~NiceStream() { g_object_unref(agent); }

    NiceAgent* agent;
    guint stream;
};

std::string niceAddress(const NiceAddress* address)
{
    char text[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(address, text);
    return text;
}

// One comparable line per candidate: foundation, priority, address, port, type.
std::string niceCandidates(GSList* list)
{
    static const char* const types[] = {"host", "srflx", "prflx", "relay"};
    std::string out;
    for (GSList* item = list; item; item = item->next) {
        const NiceCandidate* c = static_cast<const NiceCandidate*>(item->data);
        out += std::string(c->foundation) + " " + std::to_string(c->priority) + " " +
               niceAddress(&c->addr) + " " + std::to_string(nice_address_get_port(&c->addr)) + " " +
               types[c->type] + "\n";
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    return out;
}

std::string ourCandidates(const MediaDescription* md)
{
    static const char* const types[] = {"host", "srflx", "prflx", "relay"};
    std::string out;
    for (uint32_t i = 0; i < md->numRtpCandidates; ++i) {
        const IceCandidate& c = md->rtpCandidates[i];
        out += std::string(c.foundation) + " " + std::to_string(c.priority) + " " +
               sdtest::addressText(c.address) + " " + std::to_string(c.port) + " " + types[c.type] +
               "\n";
    }
    return out;
}

TEST(SdpPeers, IceAgentCandidateLinesBothWays)
{
    NiceStream local;
    ASSERT_TRUE(nice_agent_gather_candidates(local.agent, local.stream));
    gchar* generated = nice_agent_generate_local_sdp(local.agent);
    ASSERT_TRUE(generated);
    std::string text = generated;
    g_free(generated);
    std::string expected =
        niceCandidates(nice_agent_get_local_candidates(local.agent, local.stream, 1));
    ASSERT_FALSE(expected.empty()) << text;

    testing::internal::CaptureStdout();
    SdPtr parsed(sdptest::parse(text));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", printed) << text;
    const MediaDescription* md = section(parsed.get(), 0);
    ASSERT_TRUE(md) << text;
    EXPECT_EQ(MediaDescription::MEDIA_DESCRIPTION_TYPE_AUDIO, md->type);
    EXPECT_EQ(expected, ourCandidates(md)) << text;
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    ASSERT_TRUE(nice_agent_get_local_credentials(local.agent, local.stream, &ufrag, &pwd));
    EXPECT_STREQ(ufrag, md->iceUfrag);
    EXPECT_STREQ(pwd, md->icePwd);
    g_free(ufrag);
    g_free(pwd);

    // Our text for the same section: the agent takes our candidates and credentials.
    SdPtr ours(SessionDescription::allocate());
    MediaDescription* copy = md->clone(false);
    copy->setProtocol(MediaDescription::MEDIA_DESCRIPTION_PROTOCOL_RTP);
    copy->port = md->rtpCandidates[0].port;
    copy->connectionAddress = md->rtpCandidates[0].address;
    copy->rtp.rtcpPort = uint16_t(copy->port + 1);
    copy->addMediaCodec(MediaCodec::allocate(0));
    ours->originAddress = copy->connectionAddress;
    ours->addMediaDescription(copy);
    // The agent looks for ICE credentials inside the media section only.
    Sdp::SessionDescriptionWriterParams params = {};
    std::string written = sdptest::write(ours.get(), params);
    NiceStream remote;
    ASSERT_TRUE(nice_agent_gather_candidates(remote.agent, remote.stream));
    // The agent's reader splits lines at LF only and takes the words after "typ" in pairs, so
    // it is handed the text with LF line ends and without the blank that ends our candidate
    // lines; everything else is our text as written.
    std::string forAgent;
    for (const std::string& line : sdptest::lines(written)) {
        forAgent += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    EXPECT_EQ(int(md->numRtpCandidates),
              nice_agent_parse_remote_sdp(remote.agent, forAgent.c_str()))
        << forAgent;
    EXPECT_EQ(expected,
              niceCandidates(nice_agent_get_remote_candidates(remote.agent, remote.stream, 1)))
        << written;
}

} // namespace
