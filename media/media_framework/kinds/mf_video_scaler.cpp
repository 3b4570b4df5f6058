#include "media/media_framework/kinds/mf_video_scaler.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/media_framework.h"
#include "media/video/video_scaler/video_scaler.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

#define VSC_F(field) offsetof(mf_video_scaler_message_t, field)

const char* const vsc_aspect_words[2] = {"pad", "crop"};

const mf_param_desc_t vsc_configure_params[] = {
    mf_param("width", MF_FORM_U32, VSC_F(width)),
    mf_param("height", MF_FORM_U32, VSC_F(height)),
    mf_param_words("preserve_aspect_ratio", vsc_aspect_words, 2, VSC_F(preserve_aspect_ratio)),
    mf_param("min_frame_period", MF_FORM_FLAG, VSC_F(min_frame_period)),
};

const mf_message_desc_t vsc_messages[] = {
    {"configure", MF_FIRST_LINE_NONE, 0, 0, vsc_configure_params,
     uint16_t(sizeof vsc_configure_params / sizeof vsc_configure_params[0])},
};

video_scaler* vscNode(mf_object_t* object)
{
    return static_cast<video_scaler*>(object->context);
}

void vscConfigure(mf_global_context_t* mf, mf_object_t* object, video_scaler* node,
                  const mf_video_scaler_message_t& m)
{
    if (m.width != 0 && m.height != 0) {
        video_scaler_set_size(node, int(m.width), int(m.height));
    } else {
        mf_errorf(mf, object->handle, "Width and height not set in scaler configure");
    }
    if (m.preserve_aspect_ratio == 0) {
        video_scaler_set_behaviour(node, false, false);
    } else if (m.preserve_aspect_ratio == 1) {
        video_scaler_set_behaviour(node, true, false);
    } else if (m.preserve_aspect_ratio == 2) {
        video_scaler_set_behaviour(node, true, true);
    }
    video_scaler_set_min_frame_period(node, m.min_frame_period ? 1 : 0);
}

void vscProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                       unsigned length, mf_data_block_t*)
{
    object->activity.store("video scaler process msg");
    // The parser writes terminators into the text: it works on a copy.
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_video_scaler_message_t m;
    unsigned number = mf_process_video_scaler_message(mf, object->handle, &m, copy.data(), length);
    if (number == MF_VIDEO_SCALER_CONFIGURE) {
        vscConfigure(mf, object, vscNode(object), m);
    } else {
        mf_errorf(mf, object->handle, "Unrecognised video I/O message\n");
    }
    object->activity.store("video scaler process msg ok");
}

void vscRun(mf_global_context_t*, mf_object_t* object)
{
    video_scaler_process(vscNode(object));
}

void vscCreate(mf_global_context_t* mf, mf_object_t* object)
{
    video_scaler* node = video_scaler_create(mf_get_media_block_allocator(mf));
    zv_media_assertf(node != nullptr, "video_scaler!=0");
    object->context = node;
}

void vscDestroy(mf_global_context_t*, mf_object_t* object)
{
    video_scaler_destroy(vscNode(object));
    object->context = nullptr;
}

void* vscGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return video_scaler_get_output(vscNode(object));
}

void* vscGetInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return video_scaler_get_input(vscNode(object));
}

} // namespace

const mf_receiver_desc_t mf_video_scaler_receiver = {
    "video_scaler", vsc_messages, uint16_t(sizeof vsc_messages / sizeof vsc_messages[0]),
    uint32_t(sizeof(mf_video_scaler_message_t))};

const mf_object_call_table_t mf_video_scaler_call_table = {
    "video_scaler", 2,           1,       1500,      vscProcessMessage, nullptr, nullptr,
    vscRun,         nullptr,     nullptr, vscCreate, vscDestroy,        nullptr, nullptr,
    vscGetOutput,   vscGetInput, 1};

unsigned mf_process_video_scaler_message(mf_global_context_t* mf, uint64_t object,
                                         mf_video_scaler_message_t* record, char* text,
                                         unsigned length)
{
    return mf_parse_message(&mf_video_scaler_receiver, mf, object, record, text, length, false);
}
