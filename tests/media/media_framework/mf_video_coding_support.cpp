#include "tests/media/media_framework/mf_video_coding_support.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/kinds/mf_video_encoder.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <cstdio>
#include <cstring>

namespace mftest {

namespace {

LinkData g_link;

void link_data(uint64_t instance, uint64_t object, const char* channel, uint8_t* data,
               unsigned length)
{
    std::string bytes(reinterpret_cast<const char*>(data), length);
    if (strncmp(channel, "RTP", 3) == 0) {
        g_link.rtp.push_back(bytes);
    } else {
        g_link.other.emplace_back(channel, bytes);
        record_data(instance, object, channel, data, length);
    }
}

int number_push(void* context, videosurface* s)
{
    auto* c = static_cast<NumberConsumer*>(context);
    c->numbers.push_back(videosurface_read_number(s));
    c->sizes.emplace_back(s->width, s->height);
    return 0;
}

void number_backchannel(void*, video_backchannel_data* d)
{
    memset(d, 0, sizeof *d);
}

// A bare instance with an RTP context and transmit pacing of its own, sending to link_data.
mf_global_context_t* link_instance()
{
    static mf_global_context_t* mf = [] {
        mf_global_context_t* m = bare_instance();
        m->rtp = rtp_init(m->allocator, m->clock, "coding link");
        m->environment.rtp = m->rtp;
        mf_tx_packet_pacing_init(&m->tx_pacing, link_data, m->handle, &m->environment);
        m->data_callback = link_data;
        return m;
    }();
    return mf;
}

} // namespace

NumberConsumer::NumberConsumer()
{
    video_input_init(&input);
    input.consumer_context = this;
    input.push = number_push;
    input.backchannel = number_backchannel;
}

NumberConsumer::~NumberConsumer()
{
    if (input.connected_to != nullptr) {
        video_disconnect(input.connected_to);
    }
    video_input_destroy(&input);
}

PictureProducer::PictureProducer()
{
    video_output_init(&output);
}

PictureProducer::~PictureProducer()
{
    if (output.connected_to != nullptr) {
        video_disconnect(&output);
    }
    video_output_destroy(&output);
}

void PictureProducer::push(int width, int height, int number)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            s->y[y * s->stride_y + x] = uint8_t((x * 3 + y * 2 + number * 5) & 0xff);
        }
    }
    for (int y = 0; y < height / 2; y++) {
        memset(s->u + y * s->stride_uv, 96 + (y & 31), size_t(width / 2));
        memset(s->v + y * s->stride_uv, 160 - (y & 31), size_t(width / 2));
    }
    videosurface_write_number(s, number);
    videosurface_set_source_creation_time(s, simulated_clock());
    s->metadata.sample_time = media_clock_90khz(simulated_clock());
    if (output.connected_to != nullptr) {
        // As a producer does, it asks what the consumer wants before each picture.
        video_backchannel_data wanted;
        if (output.backchannel != nullptr) // consumers without wishes offer none
            output.backchannel(output.consumer_context, &wanted);
        output.push(output.consumer_context, s);
    }
    videosurface_destroy(s);
}

mf_object_t* make_kind_object(mf_global_context_t* mf, const mf_object_call_table_t& table,
                              uint64_t handle, const char* name)
{
    auto* object = new mf_object_t();
    object->handle = handle;
    object->instance = mf;
    object->call_table = table;
    object->max_throttle_level = 6;
    snprintf(object->name, sizeof object->name, "%s", name);
    table.create(mf, object);
    return object;
}

void free_kind_object(mf_global_context_t* mf, mf_object_t* object)
{
    object->call_table.destroy(mf, object);
    delete object;
}

CodingLink::CodingLink()
{
    m_mf = link_instance();
    static uint64_t s_handle = 0x7000;
    m_encoder = make_kind_object(m_mf, mf_video_encoder_call_table, ++s_handle, "test enc");
    m_decoder = make_kind_object(m_mf, mf_video_decoder_call_table, ++s_handle, "test dec");
    video_connect(&m_producer.output,
                  static_cast<video_input*>(mf_video_encoder_get_input(m_mf, m_encoder, 0)));
    video_connect(static_cast<video_output*>(mf_video_decoder_get_output(m_mf, m_decoder, 0)),
                  &m_consumer.input);
    g_link = LinkData();
    m_pleas_seen = status_lines_starting(MF_STATUS_PLEA, "Fir\n").size();
}

CodingLink::~CodingLink()
{
    video_disconnect(&m_producer.output);
    video_disconnect(m_consumer.input.connected_to);
    // Packets still on the pacing wheel go out before their sender's stream is given back.
    for (int i = 0; i < 100; i++) {
        advance_ms(20);
        mf_tx_packet_pacing_run(&m_mf->tx_pacing);
    }
    free_kind_object(m_mf, m_encoder);
    free_kind_object(m_mf, m_decoder);
    g_link = LinkData();
}

LinkData& CodingLink::data()
{
    return g_link;
}

void CodingLink::send(mf_object_t* object, const std::string& text, const std::string& block)
{
    mf_data_block_t data{};
    data.data = reinterpret_cast<uint8_t*>(const_cast<char*>(block.data()));
    data.length = uint32_t(block.size());
    object->call_table.process_message(m_mf, object, text.c_str(), unsigned(text.size()),
                                       block.empty() ? nullptr : &data);
}

void CodingLink::frame(int number, int width, int height)
{
    if (number >= 0) {
        m_producer.push(width, height, number);
    }
    m_encoder->call_table.run(m_mf, m_encoder);
    for (int tick = 0; tick < 11; tick++) {
        advance_ms(3);
        mf_tx_packet_pacing_run(&m_mf->tx_pacing);
        std::vector<std::string> packets;
        packets.swap(g_link.rtp);
        for (const std::string& p : packets) {
            if ((m_drop != nullptr && m_drop(m_sent++)) || m_cut) {
                continue;
            }
            rtp_packet* packet =
                rtp_packet_create_copy(m_mf->rtp, p.data(), int(p.size()), "link rx", false);
            mf_video_decoder_process_rtp(m_mf, m_decoder, packet, m_decoder);
            rtp_packet_destroy(packet);
        }
        mf_video_decoder_periodic_run(m_mf, m_decoder, 0);
        mf_video_decoder_run(m_mf, m_decoder);
        // The decoder's messages for the far encoder travel back as the client carries them.
        for (; m_control_seen < g_link.other.size(); m_control_seen++) {
            const auto& entry = g_link.other[m_control_seen];
            if (entry.first.compare(0, 16, "ZV_MEDIA_CONTROL") == 0 && !m_cut) {
                send(m_encoder, "zv_media_control", entry.second);
            }
        }
        // Picture-refresh pleas ask the far encoder for an I-frame.
        auto pleas = status_lines_starting(MF_STATUS_PLEA, "Fir\n");
        for (; m_pleas_seen < pleas.size(); m_pleas_seen++) {
            if (pleas[m_pleas_seen].object == m_decoder->handle && !m_cut) {
                send(m_encoder, "control\niframe");
            }
        }
    }
}

void CodingLink::periodic_tasks()
{
    mf_video_encoder_periodic_tasks(m_mf, m_encoder, 0);
    mf_video_decoder_periodic_tasks(m_mf, m_decoder, 0);
}

} // namespace mftest
