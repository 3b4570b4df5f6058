#include "tests/media/video/client_side_compose/csc_codec_path.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/include/video_codecs.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/video_decoder/video_decoder_node.h"
#include "media/video/video_encoder/video_encoder_node.h"
#include "tests/media/video/video_nodes/video_node_test_support.h"

#include <cstring>

namespace csctest {

struct CodecPath::Impl
{
    rtp_tx* tx = nullptr;
    video_encoder* enc = nullptr;
    video_decoder* dec = nullptr;
    video_input input;
    std::vector<std::string> media;
    std::vector<std::string> control;
    videosurface* latest = nullptr;
};

CodecPath::CodecPath() : m(new Impl)
{
    media_environment* env = videonodetest::env();
    m->tx = rtp_tx_create(env, "csc tx");
    rtp_tx_set_is_video(m->tx, true);
    rtp_tx_set_ssrc(m->tx, 0x1357);
    rtp_tx_set_output_callback(m->tx, m, [](void* self, rtp_packet* p) {
        static_cast<Impl*>(self)->media.emplace_back(reinterpret_cast<const char*>(p->data),
                                                     size_t(p->length));
        return RTP_OUTPUT_OK;
    });
    rtp_packet_builder* builder = rtp_tx_get_packet_builder(m->tx);
    rtp_packet_builder_set_max_size(builder, 1200);
    m->enc = video_encoder_create(env, builder, "csc enc");
    video_codec_info info = videonodetest::h264Info();
    video_encoder_configure(m->enc, 96, &info);
    m->dec = video_decoder_create(
        env,
        [](void* self, unsigned, uint32_t, uint32_t, bool) {
            video_encoder_control_parameters key{};
            key.key_frame_request = 1;
            video_encoder_control(static_cast<Impl*>(self)->enc, &key);
        },
        m,
        [](void* self, const uint8_t* bytes, int length, uint32_t) {
            static_cast<Impl*>(self)->control.emplace_back(reinterpret_cast<const char*>(bytes),
                                                           size_t(length));
        },
        m, nullptr, nullptr, "csc dec");
    video_decoder_configure(m->dec, 96, 255, &info);
    video_input_init(&m->input);
    m->input.consumer_context = m;
    m->input.push = [](void* self, videosurface* s) {
        Impl* me = static_cast<Impl*>(self);
        if (me->latest) {
            videosurface_destroy(me->latest);
        }
        me->latest = videosurface_reference(s);
        return 0;
    };
    m->input.backchannel = [](void*, video_backchannel_data* out) {
        std::memset(static_cast<void*>(out), 0, sizeof *out);
    };
    video_connect(video_decoder_get_output(m->dec, 0), &m->input);
}

CodecPath::~CodecPath()
{
    video_disconnect(video_decoder_get_output(m->dec, 0));
    video_input_destroy(&m->input);
    if (m->latest) {
        videosurface_destroy(m->latest);
    }
    video_decoder_destroy(m->dec);
    video_encoder_destroy(m->enc);
    rtp_tx_destroy(m->tx);
    work_queue_execute_all();
    delete m;
}

videosurface* CodecPath::pass(videosurface* picture)
{
    media_environment* env = videonodetest::env();
    videosurface_set_source_creation_time(picture, env->clock);
    picture->metadata.sample_time = media_clock_90khz(env->clock);
    video_input* in = video_encoder_get_input(m->enc);
    in->push(in->consumer_context, picture);
    video_encoder_process(m->enc, 0);
    for (int tick = 0; tick < 4; ++tick) {
        std::vector<std::string> packets;
        packets.swap(m->media);
        for (std::string& d : packets) {
            rtp_packet* p = rtp_packet_create_copy(env->rtp, reinterpret_cast<uint8_t*>(&d[0]),
                                                   int(d.size()), "csc", false);
            video_decoder_packet_rx(m->dec, p);
            rtp_packet_destroy(p);
        }
        media_clock_asynchronous_mode_advance(env->clock, 3000);
        video_decoder_periodic_run(m->dec);
        video_decoder_process(m->dec);
        std::vector<std::string> control;
        control.swap(m->control);
        for (const std::string& c : control) {
            video_encoder_zv_media_control(m->enc, reinterpret_cast<const uint8_t*>(c.data()),
                                           int(c.size()));
        }
    }
    work_queue_execute_all();
    if (!m->latest) {
        return nullptr;
    }
    videosurface_sync(m->latest, VIDEOSURFACE_SYNC_ALL);
    return videosurface_reference(m->latest);
}

} // namespace csctest
