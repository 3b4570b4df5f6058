// Our encoder node and our decoder node joined over UDP on loopback, the media-control messages
// of the decoder travelling back the way the client core carries them. The network emulator
// drops 5 % of the media packets once retransmission is up; every picture must still decode.
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/video/video_decoder/video_decoder_node.h"
#include "media/video/video_encoder/video_encoder_node.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/picture_helpers.h"
#include "tests/media/video/video_nodes/video_node_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using videonodetest::env;
using videonodetest::TestConsumer;
using videonodetest::UdpPipe;

class NodesOverUdp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tx = rtp_tx_create(env(), "pair tx");
        rtp_tx_set_is_video(m_tx, true);
        rtp_tx_set_ssrc(m_tx, 0x2468);
        rtp_tx_set_output_callback(m_tx, this, [](void* self, rtp_packet* p) {
            static_cast<NodesOverUdp*>(self)->m_media.send(p->data, p->length);
            return RTP_OUTPUT_OK;
        });
        rtp_packet_builder* builder = rtp_tx_get_packet_builder(m_tx);
        rtp_packet_builder_set_max_size(builder, 1200);
        m_enc = video_encoder_create(env(), builder, "pair enc");
        video_codec_info info = videonodetest::h264Info();
        video_encoder_configure(m_enc, 96, &info);
        video_encoder_set_rtx(m_enc, true, true, true, 5, true, true);
        allow_rtp_retransmission = true;

        m_dec = video_decoder_create(
            env(),
            [](void* self, unsigned, uint32_t, uint32_t, bool) {
                video_encoder_control_parameters key{};
                key.key_frame_request = 1;
                video_encoder_control(static_cast<NodesOverUdp*>(self)->m_enc, &key);
            },
            this,
            [](void* self, const uint8_t* bytes, int length, uint32_t) {
                auto* me = static_cast<NodesOverUdp*>(self);
                if (length > 1) {
                    me->m_control_types.push_back(bytes[1]);
                    if (bytes[1] == ZV_MEDIA_CONTROL_HELLO) {
                        me->m_hellos.push_back(media_clock_microsecond(env()->clock));
                    }
                }
                me->m_control.send(bytes, length);
            },
            this, nullptr, nullptr, "pair dec");
        video_decoder_configure(m_dec, 96, 255, &info);
        m_emulator = simple_network_emulator_create(
            env(), this, [](void* self, unsigned char* p, int length, unsigned char*, int) {
                auto* me = static_cast<NodesOverUdp*>(self);
                rtp_packet* pkt = rtp_packet_create_copy(env()->rtp, p, length, "pair", false);
                video_decoder_packet_rx(me->m_dec, pkt);
                rtp_packet_destroy(pkt);
            });
        simple_network_emulator_enable(m_emulator, true);
        m_consumer.keep = false;
        video_connect(video_decoder_get_output(m_dec, 0), &m_consumer.input);
        m_pattern = videotest::ffmpegFrame("testsrc2", 176, 144, "yuv420p");
    }
    void TearDown() override
    {
        allow_rtp_retransmission = false;
        video_disconnect(m_consumer.input.connected_to);
        simple_network_emulator_destroy(m_emulator);
        video_decoder_destroy(m_dec);
        video_encoder_destroy(m_enc);
        rtp_tx_destroy(m_tx);
    }
    // One picture time: a picture into the encoder, the datagrams across, both sides run.
    void frame()
    {
        videosurface* s = videotest::yuv420FromFrame(m_pattern, 176, 144);
        videosurface_set_source_creation_time(s, env()->clock);
        s->metadata.sample_time = media_clock_90khz(env()->clock);
        video_input* in = video_encoder_get_input(m_enc);
        in->push(in->consumer_context, s);
        videosurface_destroy(s);
        video_encoder_process(m_enc, 0);
        m_pushed++;
        for (int tick = 0; tick < 11; tick++) {
            for (std::string& d : m_media.drain()) {
                simple_network_emulator_receive(m_emulator, reinterpret_cast<uint8_t*>(&d[0]),
                                                static_cast<int>(d.size()), nullptr, 0, 0, 0);
            }
            media_clock_asynchronous_mode_advance(env()->clock, 3000);
            video_decoder_periodic_run(m_dec);
            video_decoder_process(m_dec);
            for (const std::string& m : m_control.drain()) {
                video_encoder_zv_media_control(m_enc, reinterpret_cast<const uint8_t*>(m.data()),
                                               static_cast<int>(m.size()));
            }
        }
    }
    bool retransmissionOnBothEnds()
    {
        uint32_t local = 0;
        uint32_t remote = 0;
        video_encoder_get_media_control_feature_flags(m_enc, &local, &remote);
        int id = 0;
        return (local & 0x2002) == 0x2002 && (remote & 0x2002) == 0x2002 &&
               rtp_packet_builder_get_reliable_transmission(rtp_tx_get_packet_builder(m_tx), &id);
    }

    rtp_tx* m_tx = nullptr;
    video_encoder* m_enc = nullptr;
    video_decoder* m_dec = nullptr;
    simple_network_emulator* m_emulator = nullptr;
    UdpPipe m_media;
    UdpPipe m_control;
    TestConsumer m_consumer;
    std::vector<uint8_t> m_pattern;
    std::vector<int> m_control_types;
    std::vector<uint64_t> m_hellos;
    int m_pushed = 0;
};

TEST_F(NodesOverUdp, RetransmissionSwitchesOnAndEveryPictureDecodesDespiteLoss)
{
    ASSERT_FALSE(m_pattern.empty());
    int warm_up = 0;
    while (!retransmissionOnBothEnds() && warm_up < 150) {
        frame();
        warm_up++;
    }
    ASSERT_TRUE(retransmissionOnBothEnds()) << "after " << warm_up << " pictures";
    // The far end learns of it with its next hello answer, about a second later.
    for (int i = 0; i < 45; i++) {
        frame();
    }
    size_t decoded_before = m_consumer.sizes.size();
    const char* words[] = {"packetloss", "5"};
    ASSERT_TRUE(simple_network_emulator_configure(m_emulator, 2, words));
    const int lossy = 90;
    for (int i = 0; i < lossy; i++) {
        frame();
    }
    const char* none[] = {"packetloss", "0"};
    simple_network_emulator_configure(m_emulator, 2, none);
    for (int i = 0; i < 10; i++) {
        frame();
    }
    EXPECT_EQ(decoded_before + lossy + 10, m_consumer.sizes.size());
    int acks = 0;
    for (int type : m_control_types) {
        acks += type == ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK;
    }
    EXPECT_GT(acks, 0);

    // Hellos: every 100 ms until the encoder confirms the flags, then every second.
    ASSERT_GE(m_hellos.size(), 4u);
    uint64_t last_gap = m_hellos.back() - m_hellos[m_hellos.size() - 2];
    EXPECT_GT(last_gap, 1000000u);
    EXPECT_LT(last_gap, 1100000u);
    EXPECT_LT(m_hellos[1] - m_hellos[0], 150000u);
}

} // namespace
