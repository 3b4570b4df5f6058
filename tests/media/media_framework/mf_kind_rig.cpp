#include "tests/media/media_framework/mf_kind_rig.h"

#include "common/whiteboard/message.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/whiteboard/whiteboard_codec.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <sstream>

namespace mftest {

KindRig::KindRig(const mf_object_call_table_t& table) : m_mf(bare_instance())
{
    static uint64_t handle = 0x7700;
    m_object.handle = ++handle;
    m_object.instance = m_mf;
    m_object.call_table = table;
    clear_recording();
    table.create(m_mf, &m_object);
}

KindRig::~KindRig()
{
    for (video_output* o : m_outputs) {
        if (o->connected_to != nullptr) {
            video_disconnect(o);
        }
    }
    for (video_input* i : m_inputs) {
        if (i->connected_to != nullptr) {
            video_disconnect(i->connected_to);
        }
    }
    m_object.call_table.destroy(m_mf, &m_object);
}

void KindRig::send(const std::string& text, const std::string* data)
{
    mf_data_block_t* block = nullptr;
    if (data != nullptr) {
        block = mf_data_block_create(m_mf, reinterpret_cast<const uint8_t*>(data->data()),
                                     unsigned(data->size()), "test block");
    }
    m_object.call_table.process_message(m_mf, &m_object, text.c_str(), unsigned(text.size()),
                                        block);
    if (block != nullptr) {
        mf_data_block_destroy(m_mf, block);
    }
}

video_input* KindRig::input(uint16_t index)
{
    auto* i =
        static_cast<video_input*>(m_object.call_table.video_get_input(m_mf, &m_object, index));
    if (i != nullptr) {
        m_inputs.push_back(i);
    }
    return i;
}

video_output* KindRig::output(uint16_t index)
{
    auto* o =
        static_cast<video_output*>(m_object.call_table.video_get_output(m_mf, &m_object, index));
    if (o != nullptr) {
        m_outputs.push_back(o);
    }
    return o;
}

std::vector<std::string> KindRig::texts(mf_status_t kind) const
{
    std::vector<std::string> out;
    for (const StatusLine& l : status_lines(kind)) {
        if (l.object == m_object.handle) {
            out.push_back(l.text);
        }
    }
    return out;
}

std::vector<std::string> KindRig::errors() const
{
    return texts(MF_STATUS_ERROR);
}

std::vector<std::string> KindRig::reports() const
{
    return texts(MF_STATUS_REPORT);
}

Consumer::Consumer()
{
    video_input_init(&input);
    input.consumer_context = this;
    input.push = push;
}

Consumer::~Consumer()
{
    if (input.connected_to != nullptr) {
        video_disconnect(input.connected_to);
    }
    drain();
    video_input_destroy(&input);
}

int Consumer::push(void* context, videosurface* surface)
{
    auto* c = static_cast<Consumer*>(context);
    std::lock_guard<std::mutex> hold(c->lock);
    if (surface != nullptr) {
        c->received++;
        c->held.push_back(videosurface_reference(surface));
        if (const whiteboard::MessageBundle* b = whiteboard_surface_bundle(surface)) {
            std::ostringstream os;
            b->write(os);
            c->texts.push_back(os.str());
        }
    }
    return c->keeps_up ? 0 : int(c->held.size());
}

size_t Consumer::count()
{
    std::lock_guard<std::mutex> hold(lock);
    return received;
}

void Consumer::drain()
{
    std::lock_guard<std::mutex> hold(lock);
    for (videosurface* s : held) {
        videosurface_destroy(s);
    }
    held.clear();
}

std::vector<std::string> Consumer::bundleTexts()
{
    std::lock_guard<std::mutex> hold(lock);
    return texts;
}

} // namespace mftest
