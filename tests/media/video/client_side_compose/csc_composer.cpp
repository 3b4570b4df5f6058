#include "tests/media/video/client_side_compose/csc_composer.h"

#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_internal.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/video_connection/video_connection.h"

#include <cstring>

namespace csctest {

struct TestComposer::Consumer
{
    video_input input;
    video_backchannel_data record;
    std::vector<videosurface*> pictures;

    Consumer()
    {
        video_input_init(&input);
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        record.receiver_can_compose = 1;
        input.consumer_context = this;
        input.push = push;
        input.backchannel = backchannel;
    }
    ~Consumer()
    {
        for (videosurface* s : pictures) {
            videosurface_destroy(s);
        }
        video_input_destroy(&input);
    }
    static int push(void* context, videosurface* s)
    {
        static_cast<Consumer*>(context)->pictures.push_back(videosurface_reference(s));
        return 0;
    }
    static void backchannel(void* context, video_backchannel_data* out)
    {
        auto* self = static_cast<Consumer*>(context);
        *out = self->record;
        // A message is handed over once.
        self->record.client_backchannel_present = 0;
    }
};

TestComposer::TestComposer(int width, int height)
{
    work_queue_init(nullptr);
    ipp_init(nullptr);
    media_environment* defaults = zv_media_get_default_media_environment();
    m_env = new media_environment{};
    m_env->allocator = defaults->allocator;
    m_env->default_block_allocator = defaults->default_block_allocator;
    // Clocks are never destroyed: media records may still name them.
    m_env->clock = media_clock_create(m_env->default_block_allocator, 2000, -1);
    m_consumer = new Consumer;
    m_comp = video_compose_create(m_env, 3, "csc test");
    video_resolution_choice c;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.width = uint16_t(width);
    c.height = uint16_t(height);
    c.mpi = 1;
    c.standard = true;
    c.pixel_aspect_ratio_numerator = 1;
    c.pixel_aspect_ratio_denominator = 1;
    c.frame_period = 3000;
    video_compose_resolution_chooser_add(video_compose_get_resolution_chooser(m_comp), &c);
    video_compose_set_remote_flags(m_comp, 1);
    video_connect(video_compose_get_output(m_comp, 0), &m_consumer->input);
    media_clock_asynchronous_mode_advance(m_env->clock, 1000000);
}

TestComposer::~TestComposer()
{
    video_disconnect(video_compose_get_output(m_comp, 0));
    video_compose_destroy(m_comp);
    delete m_consumer;
    work_queue_execute_all();
    delete m_env;
}

void TestComposer::place(const std::vector<PaneSource>& panes)
{
    for (size_t i = 0; i < m_panes.size(); ++i) {
        compose_destroy_pane(m_comp, int(i));
    }
    m_panes = panes;
    for (size_t i = 0; i < panes.size(); ++i) {
        const PaneSource& p = panes[i];
        int index = int(i);
        compose_allocate_pane(m_comp, index);
        compose_set_pane_position(m_comp, index, p.grid_x, p.grid_y, p.x, p.y, 1, 1);
        compose_set_pane_set_significance(m_comp, index, true, false);
        compose_set_pane_uid(m_comp, index, true, p.uid);
    }
}

void TestComposer::receive(const uint8_t* bytes, int length)
{
    int n = length < int(sizeof m_consumer->record.client_backchannel_data)
                ? length
                : int(sizeof m_consumer->record.client_backchannel_data);
    std::memset(m_consumer->record.client_backchannel_data, 0,
                sizeof m_consumer->record.client_backchannel_data);
    std::memcpy(m_consumer->record.client_backchannel_data, bytes, size_t(n));
    m_consumer->record.client_backchannel_present = 1;
}

videosurface* TestComposer::compose()
{
    size_t before = m_consumer->pictures.size();
    for (int frame = 0; frame < 8 && m_consumer->pictures.size() == before; ++frame) {
        for (size_t i = 0; i < m_panes.size(); ++i) {
            const PaneSource& p = m_panes[i];
            // Each source picture fills its cell of a 640 x 360 grid: no padding to lose.
            videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 320, 180, 0);
            for (int row = 0; row < 180; ++row) {
                std::memset(s->y + row * s->stride_y, p.y_value, 320);
            }
            for (int row = 0; row < 90; ++row) {
                std::memset(s->u + row * s->stride_uv, p.u_value, 160);
                std::memset(s->v + row * s->stride_uv, p.v_value, 160);
            }
            s->metadata.sample_time = 3000 * m_frame;
            s->metadata.ssrc = 100 + uint32_t(i);
            s->metadata.par = aspect_ratio_make(1, 1);
            video_input* in = video_compose_get_input(m_comp, int(i));
            in->push(in->consumer_context, s);
            videosurface_destroy(s);
        }
        ++m_frame;
        media_clock_asynchronous_mode_advance(m_env->clock, 33334);
        video_compose_run(m_comp, 0, true, nullptr, media_clock_90khz(m_env->clock));
    }
    if (m_consumer->pictures.size() == before) {
        return nullptr;
    }
    return videosurface_reference(m_consumer->pictures.back());
}

bool TestComposer::accepts(const uint8_t* bytes, int length)
{
    // The composer's check reads whole words.
    uint32_t words[16] = {};
    std::memcpy(words, bytes, size_t(length));
    return video_compose_take_client_message(m_comp, reinterpret_cast<uint8_t*>(words), length);
}

} // namespace csctest
