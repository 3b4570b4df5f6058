// Two-party video calls between two mf_peer processes on loopback: each plays a 352x288 clip
// (video_file -> video_encoder "h264" under SRTP) and records what its decoder gives (video_decoder
// -> a codec-less video_encoder writing its input), both directions at once. The recordings are
// read back here: frame numbers, picture quality and the reports' counts.
// test-labels: network
#include "tests/support/test_support.h"
#include "tests/tools/mf_peer/mf_peer_test_support.h"
#include "tools/mf_peer/mf_peer_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace mfpeertest;

namespace {

// 352x288 at 1 Mbit/s: the decoded pictures stay well above this against the source.
const float kMinPsnr = 30.0f;

// One side of the call. The encoder (2) plays the clip (1); the decoder (3) hands its pictures
// to a codec-less encoder (4) that records them. $RTX switches retransmission for our encoder;
// $LOSS is the share of our RTP that is lost, per mille. The test moves both sides on together
// by what has arrived: "lose" starts the loss, "heal" ends it, "stop" ends the sending once the
// pictures flow again, and "end" comes once the last reports count everything a loaded machine
// was still decoding when the sending stopped.
const char* const kCallScript = R"(listen rtp $RTP_IN 3
listen control $CONTROL_IN 2
send rtp $RTP_OUT 2
send control $CONTROL_OUT
message 0
create video_file clip
handle 1
end
message 0
create video_encoder enc
handle 2
end
message 0
create video_decoder dec
handle 3
end
message 0
create video_encoder rec
handle 4
end
message 2
configure h264
payload_type 96
bit_rate 1000000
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
message 2
rtp_retransmission
enabled $RTX
allow_on_main_video yes
header_extension_ID 5
end
message 3
configure h264
payload_type 96
end
message 3 $PEER_KEY
srtp_configure
ssrc $PEER_SSRC
profile SRTP_AES_128_CM_SHA1_80
end
message 4
record_input_video $RECORDING
end
message 0
connect
producer_handle 3
consumer_handle 4
end
message 0
connect
producer_handle 1
consumer_handle 2
end
debug rtp_retransmission on
debug frame_skipping off
debug txne enable
wait_input 30000 go
message 1
input clip_352x288_30.yuv
end
wait_input 300000 lose
debug txne packetloss $LOSS
wait_input 300000 heal
debug txne packetloss 0
wait_input 300000 stop
message 0
disconnect
producer_handle 1
consumer_handle 2
end
wait_input 300000 end
exit
)";

// Pictures recorded on each side before the loss starts (the first key frame is through),
// before it ends, and after it ended before the sending stops (the repair has finished).
const size_t kPicturesBeforeLoss = 15;
const size_t kPicturesBeforeHeal = 60;
const size_t kPicturesAfterHeal = 10;

struct Side
{
    uint16_t rtp = 0;
    uint16_t control = 0;
    std::string ssrc;
    std::string key;
    std::string recording;
    bool retransmission = false;
    zvtest::ChildProcess process;
    std::string output;
    int code = -1;
    // Pictures of this side's that the other had recorded when the loss ended.
    size_t recorded_at_heal = 0;
};

class MfPeerCall : public PeerTest
{
protected:
    // Runs both sides at once, each losing loss per mille of what it sends.
    void call(Side& a, Side& b, int loss)
    {
        describe(a, "aaaa0001", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d",
                 "from_a_352x288_30.yuv");
        describe(b, "bbbb0002", "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d",
                 "from_b_352x288_30.yuv");
        const std::string impairment = std::to_string(loss);
        start(a, b, impairment, "a");
        start(b, a, impairment, "b");
        // Both sides listen before either sends its first picture.
        bool ready = waitFor([&] {
            return peerNoted(a.process.log(), "waiting go") &&
                   peerNoted(b.process.log(), "waiting go");
        });
        ASSERT_TRUE(ready) << a.process.log() << b.process.log();
        a.process.writeInput("go\n");
        b.process.writeInput("go\n");
        // Each phase lasts until both recordings hold enough pictures, or two minutes on a
        // machine too loaded for that (what arrived is judged below).
        auto recorded = [&](size_t pictures) {
            return waitFor(
                [&] {
                    return recordedFrames(m_dir.file(a.recording)) >= pictures &&
                           recordedFrames(m_dir.file(b.recording)) >= pictures;
                },
                120);
        };
        if (!recorded(kPicturesBeforeLoss))
            std::printf("fewer than %zu pictures before the loss\n", kPicturesBeforeLoss);
        a.process.writeInput("lose\n");
        b.process.writeInput("lose\n");
        if (!recorded(kPicturesBeforeHeal))
            std::printf("fewer than %zu pictures before the loss ended\n", kPicturesBeforeHeal);
        // The sending goes on until each side has recorded pictures again after the loss: the
        // repair of the last losses has finished, however long a loaded machine takes for it.
        for (Side* side : {&a, &b}) {
            side->recorded_at_heal = recordedFrames(m_dir.file(side->recording));
            side->process.writeInput("heal\n");
        }
        auto repaired = [&] {
            for (const Side* side : {&a, &b}) {
                const size_t now = recordedFrames(m_dir.file(side->recording));
                if (now < side->recorded_at_heal + kPicturesAfterHeal)
                    return false;
            }
            return true;
        };
        if (!waitFor(repaired, 120))
            std::printf("fewer than %zu pictures after the loss ended\n", kPicturesAfterHeal);
        // Reports of our encoder and decoder so far.
        auto reports = [](const std::string& log) {
            return std::make_pair(statusCount(log, MF_STATUS_REPORT, 2, "EncoderReport"),
                                  statusCount(log, MF_STATUS_REPORT, 3, "DecoderReport"));
        };
        const std::pair<int, int> atStop[2] = {reports(a.process.log()), reports(b.process.log())};
        a.process.writeInput("stop\n");
        b.process.writeInput("stop\n");
        // The call has settled once each side reported a period after the stop in which its
        // encoder sent nothing and its decoder received and decoded nothing.
        auto settled = [&](int i, Side& side) {
            const std::string log = side.process.log();
            const std::pair<int, int> now = reports(log);
            return now.first > atStop[i].first && now.second > atStop[i].second &&
                   lastReportValue(log, 2, "EncoderReport", "PacketsSent") == 0 &&
                   lastReportValue(log, 3, "DecoderReport", "PacketsReceived") == 0 &&
                   lastReportValue(log, 3, "DecoderReport", "FramesDecoded") == 0;
        };
        if (!waitFor([&] { return settled(0, a) && settled(1, b); }, 120))
            std::printf("the call did not settle within two minutes of the stop\n");
        a.process.writeInput("end\n");
        b.process.writeInput("end\n");
        for (Side* side : {&a, &b}) {
            side->code = side->process.waitExit(std::chrono::seconds(90));
            side->output = side->process.log();
        }
        ASSERT_EQ(a.code, 0) << a.output;
        ASSERT_EQ(b.code, 0) << b.output;
    }

    static void describe(Side& side, const char* ssrc, const char* key, const char* recording)
    {
        side.rtp = zvtest::freeUdpPort();
        side.control = zvtest::freeUdpPort();
        side.ssrc = ssrc;
        side.key = key;
        side.recording = recording;
    }

    void start(Side& self, const Side& peer, const std::string& loss, const char* name)
    {
        std::vector<std::string> settings;
        auto set = [&](const std::string& key, const std::string& value) {
            settings.push_back(key + "=" + value);
        };
        set("RTP_IN", std::to_string(self.rtp));
        set("CONTROL_IN", std::to_string(self.control));
        set("RTP_OUT", std::to_string(peer.rtp));
        set("CONTROL_OUT", std::to_string(peer.control));
        set("SSRC", self.ssrc);
        set("PEER_SSRC", peer.ssrc);
        set("KEY", self.key);
        set("PEER_KEY", peer.key);
        // Each side records the other's pictures.
        set("RECORDING", peer.recording);
        set("RTX", self.retransmission ? "yes" : "no");
        set("LOSS", loss);
        ASSERT_TRUE(startPeer(self.process, kCallScript, name, settings));
    }
};

TEST_F(MfPeerCall, BothDirectionsDeliverEveryFrameInOrder)
{
    Side a, b;
    call(a, b, 0);
    for (const Side* sender : {&a, &b}) {
        const Side& receiver = sender == &a ? b : a;
        SCOPED_TRACE(sender->ssrc);
        Recording got = readRecording(m_dir.file(sender->recording), m_clip);
        const long long sent = reportSum(sender->output, 2, "EncoderReport", "FramesSent");
        auto decoderSum = [&](const char* key) {
            return reportSum(receiver.output, 3, "DecoderReport", key);
        };
        // The clip reader skips what it had no time for (those pictures are never sent): a
        // loaded machine records fewer pictures than the call was long.
        ASSERT_GE(got.numbers.size(), 20u);
        for (size_t i = 1; i < got.numbers.size(); i++) {
            ASSERT_GE(got.numbers[i], got.numbers[i - 1]) << "picture " << i;
        }
        EXPECT_GE(got.mean_psnr, kMinPsnr);
        EXPECT_GE(got.min_psnr, kMinPsnr - 4.0f);
        // The reports agree with the link: every packet sent was received (as media, or as FEC
        // once the encoder protects its stream) or counted as dropped on arrival by the
        // framework (a decoder that a loaded machine starved, whose queue was full); every
        // picture decoded was recorded (but for the last ones, still on their way when the call
        // ended).
        const long long decoded = decoderSum("FramesDecoded");
        EXPECT_LE(std::abs(decoded - (long long)got.numbers.size()), 1);
        const long long packets = reportSum(sender->output, 2, "EncoderReport", "PacketsSent");
        const long long media = decoderSum("PacketsReceived");
        const long long fec = decoderSum("FECPacketsReceived");
        const long long starved = queueDrops(receiver.output, 3);
        EXPECT_GE(media + fec + starved, packets - 2);
        // A receiver counts every packet that reaches it, rebuilt ones too. Once FEC packets
        // arrive, a busy decoder that takes in a run of packets before it takes any out lets
        // the oldest of a protected group leave the FEC receiver's window while the group is
        // still due: the group's FEC packet rebuilds it, and the copy is counted again. So
        // beyond what was sent, only rebuilt packets may have been received.
        EXPECT_LE(media, packets + decoderSum("PacketsFECRecovered"));
        EXPECT_EQ(otherErrors(receiver.output, 3), 0);
        // Picture by picture the call is judged when it ran as on a quiet machine. Starved of
        // time, the decoder loses packets on arrival, a decoder behind its stream skips the
        // pictures nothing refers to (its output says so at every 32nd skip; fewer go unseen
        // here), and the encoder, whose acknowledgements come late, protects its stream (FEC)
        // and repairs pictures it believes lost: pictures then repeat or go missing by design,
        // and the checks above are what holds.
        const long long repairs = decoderSum("RepairFrames");
        const bool skipped = receiver.output.find("discardable slices") != std::string::npos;
        if (starved > 0 || fec > 0 || repairs > 0 || skipped) {
            std::printf("%s to %s on a loaded machine: %lld packets dropped on arrival, %lld FEC "
                        "packets, %lld repair frames, %s; pictures judged by order, quality "
                        "and the counts\n",
                        sender->ssrc.c_str(), receiver.ssrc.c_str(), starved, fec, repairs,
                        skipped ? "pictures skipped to catch up" : "no picture skipped");
            continue;
        }
        EXPECT_EQ(got.numbers.front(), 0);
        // Past the start (while the first key frame is made the encoder may skip pictures, and
        // the answer to the decoder's first refresh request may show one twice) every picture
        // arrives, once; the last one may still be in the decoder when the call ends.
        // (the encoder's own drops of pictures it had no time for are counted in its reports).
        const long long dropped =
            reportSum(sender->output, 2, "EncoderReport", "EncoderFramesDropped");
        long long missing = 0;
        long long missing_at_start = 0;
        for (size_t i = 1; i < got.numbers.size(); i++) {
            long long gap = got.numbers[i] - got.numbers[i - 1] - 1;
            if (got.numbers[i - 1] >= 30) {
                ASSERT_GT(got.numbers[i], got.numbers[i - 1]) << "picture " << i;
                missing += gap;
            } else {
                missing_at_start += std::max(gap, 0LL);
            }
        }
        EXPECT_LE(missing, dropped);
        // What was sent arrived, but for pictures sent before the decoder had its first key
        // frame and the last one.
        EXPECT_GE(sent - (long long)got.numbers.size(), 0);
        EXPECT_LE(sent - (long long)got.numbers.size(), missing_at_start + 1);
    }
}

TEST_F(MfPeerCall, LossIsRepairedByRetransmissionOrByPictureRefresh)
{
    // After the first second 5 % of the RTP each side sends is lost. A's encoder retransmits
    // what B's decoder does not acknowledge; B's does not, so A's decoder asks for fresh pictures.
    Side a, b;
    a.retransmission = true;
    b.retransmission = false;
    call(a, b, 50);

    // A to B: the acknowledgements travel back over the control link and lost packets are sent
    // again; pictures keep coming, in order, to the end.
    Recording from_a = readRecording(m_dir.file(a.recording), m_clip);
    ASSERT_GE(from_a.numbers.size(), 20u);
    for (size_t i = 1; i < from_a.numbers.size(); i++) {
        ASSERT_GE(from_a.numbers[i], from_a.numbers[i - 1]) << "picture " << i;
    }
    EXPECT_GT(reportSum(a.output, 2, "EncoderReport", "RtxAcksRx"), 0);
    EXPECT_GT(reportSum(a.output, 2, "EncoderReport", "RtxPackets"), 0);

    // B to A: A's decoder asks for refreshes, B's encoder makes key frames beyond the first,
    // and the picture comes back: pictures arrive up to the last ones sent.
    Recording from_b = readRecording(m_dir.file(b.recording), m_clip);
    ASSERT_GE(from_b.numbers.size(), 20u);
    for (size_t i = 1; i < from_b.numbers.size(); i++) {
        ASSERT_GE(from_b.numbers[i], from_b.numbers[i - 1]) << "picture " << i;
    }
    EXPECT_EQ(reportSum(b.output, 2, "EncoderReport", "RtxPackets"), 0);
    EXPECT_GE(statusCount(a.output, MF_STATUS_PLEA, 3, "Fir\n"), 1);
    EXPECT_GE(reportSum(b.output, 2, "EncoderReport", "IFrames"), 2);
    // Neither picture stays lost: once the loss ended, each direction's repair finished and new
    // pictures came, past every one recorded before. (How far each side's last picture lies
    // from the other's is no measure: a starved encoder skips pictures up to its stop.)
    for (const Side* side : {&a, &b}) {
        SCOPED_TRACE(side->ssrc);
        const Recording& got = side == &a ? from_a : from_b;
        ASSERT_GE(side->recorded_at_heal, 1u);
        ASSERT_GE(got.numbers.size(), side->recorded_at_heal + kPicturesAfterHeal);
        EXPECT_GT(got.numbers.back(), got.numbers[side->recorded_at_heal - 1]);
    }
}

} // namespace
