// An audio call between two mf_peer processes: each plays a sox tone from an audio_file through
// an opus audio_encoder with SRTP over loopback UDP (losing about 4 % of its packets) into the
// other's audio_decoder, which writes what it decodes to a WAV file through another audio_file.
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"
#include "tools/mf_peer/mf_peer_output.h"

#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Objects: 1 tone file, 2 encoder, 3 decoder, 4 recording file.
const char* const AUDIO_CALL_SCRIPT = R"(listen rtp $RX 3
send rtp $TX 2
message 0
create audio_file
handle 1
end
message 0
create audio_encoder
handle 2
end
message 0
create audio_decoder
handle 3
end
message 0
create audio_file
handle 4
end
message 1
input tone.wav
loop yes
end
message 2
configure opus
payload_type 111
rfc2833_payload_type 101
end
message 2
rtp_configure
ssrc $SSRC
end
message 2 $KEY
srtp_configure
ssrc $SSRC
profile SRTP_AES_128_CM_SHA1_80
end
message 3
configure opus
payload_type 111
end
message 3
configure rfc2833
payload_type 101
end
message 3 $KEY
srtp_configure
profile SRTP_AES_128_CM_SHA1_80
end
message 3
report_rtp_loss_mask
enabled yes
end
message 4
output received.wav
end
message 0
connect
producer_handle 3
producer_index 0
consumer_handle 4
consumer_index 0
end
debug txne enable
debug txne packetloss 40
message 0
connect
producer_handle 1
producer_index 0
consumer_handle 2
consumer_index 0
end
wait_for 20000 report 2 DecoderReport
message 2 3123
dtmf_string
method rfc2833
end
sleep 2500
message 0
disconnect
producer_handle 3
producer_index 0
consumer_handle 4
consumer_index 0
end
message 4
output
end
sleep 300
exit 0
)";

struct Side
{
    zvtest::TempDir dir;
    zvtest::ChildProcess process;
    double frequency;
    double volume;
    uint16_t rx;
};

double soxStat(const std::string& path, const std::string& name)
{
    int status = 1;
    std::string out = zvtest::runPeer("sox " + path + " -n stat", &status);
    size_t at = out.find(name);
    if (status != 0 || at == std::string::npos) {
        return -1;
    }
    return strtod(out.c_str() + out.find(':', at) + 1, nullptr);
}

TEST(MfPeerAudioCall, EachSideHearsTheOtherAndItsTouchTones)
{
    if (!zvtest::haveProgram("sox")) {
        GTEST_SKIP() << "sox is not installed";
    }
    const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d";
    Side sides[2];
    sides[0].frequency = 500;
    sides[0].volume = 0.3;
    sides[1].frequency = 800;
    sides[1].volume = 0.15;
    for (Side& s : sides) {
        s.rx = zvtest::freeUdpPort();
    }
    for (int i = 0; i < 2; i++) {
        Side& s = sides[i];
        int status = 1;
        std::string out = zvtest::runPeer("sox -n -r 48000 -c 1 -b 16 " + s.dir.file("tone.wav") +
                                              " synth 2 sine " + std::to_string(s.frequency) +
                                              " vol " + std::to_string(s.volume),
                                          &status);
        ASSERT_EQ(0, status) << out;
        s.dir.write("call.txt", AUDIO_CALL_SCRIPT);
        // Files named in control messages live in the peer's working folder.
        std::string command =
            "cd " + s.dir.path() + " && exec " MF_PEER_PROGRAM + std::string(" --workers 2") +
            " --set RX=" + std::to_string(s.rx) + " --set TX=" + std::to_string(sides[1 - i].rx) +
            " --set SSRC=" + std::to_string(1000 + i) + " --set KEY=" + key + " call.txt";
        ASSERT_TRUE(s.process.start({"sh", "-c", command}, s.dir.file("peer.log")));
    }
    for (Side& s : sides) {
        EXPECT_EQ(0, s.process.waitExit(std::chrono::seconds(90))) << s.process.log();
    }
    for (int i = 0; i < 2; i++) {
        const Side& me = sides[i];
        const Side& other = sides[1 - i];
        std::string log = me.process.log();
        std::vector<long long> events;
        bool loss_mask = false;
        for (const mf_peer_event& e : mf_peer_read_output(log)) {
            if (e.kind != MF_PEER_EVENT_STATUS || e.object != 3) {
                continue;
            }
            if (e.text.compare(0, 15, "DecoderRFC2833\n") == 0) {
                long long event = atoll(mf_peer_report_value(e.text, "Event").c_str());
                if (events.empty() || events.back() != event) {
                    events.push_back(event);
                }
            }
            loss_mask = loss_mask || e.text.compare(0, 16, "DecoderLossMask\n") == 0;
        }
        EXPECT_EQ((std::vector<long long>{1, 11}), events) << i;
        EXPECT_TRUE(loss_mask) << i;
        // The other side's tone, at its level (a sine's RMS is its peak over root 2).
        std::string wav = me.dir.file("received.wav");
        EXPECT_NEAR(other.frequency, soxStat(wav, "Rough   frequency"), other.frequency / 20) << i;
        EXPECT_NEAR(other.volume / std::sqrt(2.0), soxStat(wav, "RMS     amplitude"),
                    other.volume / 5)
            << i;
    }
}

} // namespace

namespace {

// Runs a peer with the script in its own folder; started, not waited for.
bool startPeer(Side& s, const std::string& script, const std::string& variables)
{
    s.dir.write("peer.txt", script);
    std::string command = "cd " + s.dir.path() + " && exec " MF_PEER_PROGRAM +
                          std::string(" --workers 2 ") + variables + " peer.txt";
    return s.process.start({"sh", "-c", command}, s.dir.file("peer.log"));
}

TEST(MfPeerAudioPeers, AnAudioDecoderObjectPlaysFfmpegsOpus)
{
    if (!zvtest::haveProgram("ffmpeg") || !zvtest::haveProgram("sox")) {
        GTEST_SKIP() << "ffmpeg or sox is not installed";
    }
    Side me;
    me.rx = zvtest::freeUdpPort();
    ASSERT_TRUE(startPeer(me, R"(listen rtp $RX 3
message 0
create audio_decoder
handle 3
end
message 0
create audio_file
handle 4
end
message 3
configure opus
payload_type 111
end
message 4
output received.wav
end
message 0
connect
producer_handle 3
producer_index 0
consumer_handle 4
consumer_index 0
end
wait_for 20000 report 2 DecoderReport
sleep 1000
message 0
disconnect
producer_handle 3
producer_index 0
consumer_handle 4
consumer_index 0
end
message 4
output
end
sleep 300
exit 0
)",
                          "--set RX=" + std::to_string(me.rx)));
    for (int i = 0; i < 200 && !zvtest::udpPortBound(me.rx); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int status = 1;
    std::string out =
        zvtest::runPeer("ffmpeg -hide_banner -loglevel error -re -f lavfi -i "
                        "sine=frequency=600:sample_rate=48000:duration=4 -c:a libopus -b:a 64k "
                        "-payload_type 111 -f rtp rtp://127.0.0.1:" +
                            std::to_string(me.rx),
                        &status);
    EXPECT_EQ(0, status) << out;
    ASSERT_EQ(0, me.process.waitExit(std::chrono::seconds(60))) << me.process.log();
    std::string wav = me.dir.file("received.wav");
    EXPECT_NEAR(600, soxStat(wav, "Rough   frequency"), 30);
    // lavfi's sine has amplitude 1/8.
    EXPECT_NEAR(0.125 / std::sqrt(2.0), soxStat(wav, "RMS     amplitude"), 0.03);
}

TEST(MfPeerAudioPeers, GstreamerPlaysAnAudioEncoderObjectsOpus)
{
    if (!zvtest::haveProgram("gst-launch-1.0") || !zvtest::haveProgram("sox")) {
        GTEST_SKIP() << "GStreamer or sox is not installed";
    }
    Side me;
    zvtest::TempDir gst_dir;
    uint16_t port = zvtest::freeUdpPort();
    int status = 1;
    std::string out = zvtest::runPeer("sox -n -r 48000 -c 1 -b 16 " + me.dir.file("tone.wav") +
                                          " synth 2 sine 900 vol 0.2",
                                      &status);
    ASSERT_EQ(0, status) << out;
    zvtest::ChildProcess gst;
    // Interrupted (-e) it ends the stream, so the WAV header is whole.
    ASSERT_TRUE(gst.start(
        {"gst-launch-1.0",
         "-e",
         "udpsrc",
         "port=" + std::to_string(port),
         "caps=application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111",
         "!",
         "rtpjitterbuffer",
         "!",
         "rtpopusdepay",
         "!",
         "opusdec",
         "!",
         "audioconvert",
         "!",
         "audio/x-raw,format=S16LE,channels=1",
         "!",
         "wavenc",
         "!",
         "filesink",
         "location=" + gst_dir.file("gst.wav")},
        gst_dir.file("gst.log")));
    for (int i = 0; i < 200 && !zvtest::udpPortBound(port); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(startPeer(me, R"(send rtp $TX 2
message 0
create audio_file
handle 1
end
message 0
create audio_encoder
handle 2
end
message 1
input tone.wav
loop yes
end
message 2
configure opus
payload_type 111
end
message 0
connect
producer_handle 1
producer_index 0
consumer_handle 2
consumer_index 0
end
wait_for 20000 report 3 EncoderReport
exit 0
)",
                          "--set TX=" + std::to_string(port)));
    ASSERT_EQ(0, me.process.waitExit(std::chrono::seconds(60))) << me.process.log();
    kill(gst.pid(), SIGINT);
    EXPECT_EQ(0, gst.waitExit(std::chrono::seconds(30))) << gst.log();
    std::string wav = gst_dir.file("gst.wav");
    EXPECT_NEAR(900, soxStat(wav, "Rough   frequency"), 45)
        << zvtest::runPeer("sox " + wav + " -n stat", &status);
    EXPECT_NEAR(0.2 / std::sqrt(2.0), soxStat(wav, "RMS     amplitude"), 0.04) << gst.log();
}

} // namespace
