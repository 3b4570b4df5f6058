#include "media/media_framework/kinds/mf_video_screen_grab.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/media_framework.h"
#include "media/video/screen_grab/screen_grab.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

#define VSG_F(field) offsetof(mf_video_screen_grab_message_t, field)

const char* const vsg_tradeoff_words[3] = {"low_cpu", "balanced", "high_cpu"};

const mf_param_desc_t vsg_diagnostics_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VSG_F(enabled)),
};
const mf_param_desc_t vsg_grab_control_params[] = {
    mf_param_words("cpu_tradeoff", vsg_tradeoff_words, 3, VSG_F(cpu_tradeoff),
                   VSG_F(cpu_tradeoff_present)),
};

#define VSG_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))
const mf_message_desc_t vsg_messages[] = {
    {"input", MF_FIRST_LINE_TEXT, VSG_F(argument), 0, nullptr, 0},
    {"input_off", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"diagnostics", MF_FIRST_LINE_NONE, 0, 0, VSG_PARAMS(vsg_diagnostics_params)},
    {"grab_control", MF_FIRST_LINE_NONE, 0, 0, VSG_PARAMS(vsg_grab_control_params)},
};

mf_video_screen_grab_context* vsgContext(mf_object_t* object)
{
    return static_cast<mf_video_screen_grab_context*>(object->context);
}

void vsgOutputNotify(void* context, int, int phase)
{
    auto* c = static_cast<mf_video_screen_grab_context*>(context);
    if (phase == 0)
        platform_spin_lock(&c->output_lock);
    else
        platform_spin_unlock(&c->output_lock);
}

// The grabber's frame callback, on the grab thread.
void vsgFrame(void* context, videosurface* picture, int*, int*)
{
    auto* c = static_cast<mf_video_screen_grab_context*>(context);
    platform_spin_lock(&c->output_lock);
    if (c->output.connected_to != nullptr)
        c->output.push(c->output.consumer_context, picture);
    platform_spin_unlock(&c->output_lock);
    mf_object_notify(c->instance, c->object);
}

void vsgInput(mf_global_context_t* mf, mf_object_t* object, mf_video_screen_grab_context* c,
              mf_data_block_t* block)
{
    screen_grab_parameters p{};
    if (block != nullptr && block->length > 0) {
        // The attachment is the client's: a short one is refused rather than read past.
        if (block->length < sizeof p) {
            mf_errorf(mf, object->handle,
                      "Screen grab input attachment of %u bytes: %u are needed.",
                      unsigned(block->length), unsigned(sizeof p));
            return;
        }
        memcpy(&p, block->data, sizeof p);
    } else {
        p.flag2 = 1;
        p.cursor = 1;
    }
    if (c->grabber == nullptr)
        c->grabber = screen_grab_create(mf_get_media_environment(mf), c, &p, vsgFrame);
    else
        screen_grab_change_params(c->grabber, &p);
    screen_grab_set_cpu_tradeoff(c->grabber, c->tradeoff);
}

void vsgProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                       unsigned length, mf_data_block_t* block)
{
    mf_video_screen_grab_context* c = vsgContext(object);
    // The parser writes terminators into the text: it works on a copy.
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_video_screen_grab_message_t m;
    const unsigned number =
        mf_process_video_screen_grab_message(mf, object->handle, &m, copy.data(), length);
    switch (number) {
    case MF_VIDEO_SCREEN_GRAB_INPUT:
        vsgInput(mf, object, c, block);
        break;
    case MF_VIDEO_SCREEN_GRAB_INPUT_OFF:
        screen_grab_destroy(c->grabber);
        c->grabber = nullptr;
        break;
    case MF_VIDEO_SCREEN_GRAB_DIAGNOSTICS:
        if (c->grabber != nullptr) {
            c->diagnostics_enabled = m.enabled == 1;
            screen_grab_set_diagnostics_enabled(c->grabber, c->diagnostics_enabled, object->handle);
        }
        break;
    case MF_VIDEO_SCREEN_GRAB_GRAB_CONTROL:
        if (m.cpu_tradeoff_present) {
            c->tradeoff = m.cpu_tradeoff == 1 ? -1 : (m.cpu_tradeoff == 3 ? 1 : 0);
            screen_grab_set_cpu_tradeoff(c->grabber, c->tradeoff);
        }
        break;
    default:
        mf_errorf(mf, object->handle, "Unrecognised screen grab message\n");
        break;
    }
}

void vsgCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* c = static_cast<mf_video_screen_grab_context*>(
        mf_malloc(mf, sizeof(mf_video_screen_grab_context), "screen grab object"));
    zv_media_assertf(c != nullptr, "c!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    video_output_init(&c->output);
    c->output.notify_context = c;
    c->output.notify = vsgOutputNotify;
    platform_spin_lock_init(&c->output_lock);
    c->instance = mf;
    c->object = object;
    object->context = c;
    object->activity.store("screen grab created");
}

void vsgDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("screen grab destroying");
    mf_video_screen_grab_context* c = vsgContext(object);
    // The grabber goes first: its thread pushes into the output.
    screen_grab_destroy(c->grabber);
    video_output_destroy(&c->output);
    mf_free(mf, c);
    object->context = nullptr;
    object->activity.store("screen grab destroyed");
}

void* vsgGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &vsgContext(object)->output;
}

} // namespace

const mf_receiver_desc_t mf_video_screen_grab_receiver = {
    "video_screen_grab", vsg_messages, uint16_t(sizeof vsg_messages / sizeof vsg_messages[0]),
    uint32_t(sizeof(mf_video_screen_grab_message_t))};

const mf_object_call_table_t mf_video_screen_grab_call_table = {"video_screen_grab",
                                                                1,
                                                                1,
                                                                3000,
                                                                vsgProcessMessage,
                                                                nullptr,
                                                                nullptr,
                                                                nullptr,
                                                                nullptr,
                                                                nullptr,
                                                                vsgCreate,
                                                                vsgDestroy,
                                                                nullptr,
                                                                nullptr,
                                                                vsgGetOutput,
                                                                nullptr,
                                                                1};

unsigned mf_process_video_screen_grab_message(mf_global_context_t* mf, uint64_t object,
                                              mf_video_screen_grab_message_t* record, char* text,
                                              unsigned length)
{
    return mf_parse_message(&mf_video_screen_grab_receiver, mf, object, record, text, length,
                            false);
}
