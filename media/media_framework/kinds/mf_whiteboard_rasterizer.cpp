#include "media/media_framework/kinds/mf_whiteboard_rasterizer.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_control.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/whiteboard/whiteboard_codec.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

#define WBR_F(field) offsetof(mf_whiteboard_rasterizer_message_t, field)

const char* const rasterizer_format_words[4] = {"rgb32", "yuv420", "yuv422", "nv12"};
const uint32_t rasterizer_format_numbers[4] = {2, 1, 3, 4};

const mf_param_desc_t rasterizer_configure_params[] = {
    mf_param("width", MF_FORM_U32, WBR_F(width)),
    mf_param("height", MF_FORM_U32, WBR_F(height)),
    mf_param("background_argb", MF_FORM_X32, WBR_F(background_argb),
             WBR_F(background_argb_present)),
    mf_param_words("formats", rasterizer_format_words, 4, WBR_F(format)),
};
const mf_param_desc_t rasterizer_diagnostics_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, WBR_F(enabled)),
};

const mf_message_desc_t rasterizer_messages[] = {
    {"configure", MF_FIRST_LINE_NONE, 0, 0, rasterizer_configure_params, 4},
    {"reset", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"diagnostics", MF_FIRST_LINE_NONE, 0, 0, rasterizer_diagnostics_params, 1},
};

const mf_receiver_desc_t rasterizer_receiver = {
    "whiteboard_rasterizer", rasterizer_messages, 3,
    uint32_t(sizeof(mf_whiteboard_rasterizer_message_t))};

mf_whiteboard_rasterizer_context* rasterizerContext(mf_object_t* object)
{
    auto* context = static_cast<mf_whiteboard_rasterizer_context*>(object->context);
    zv_media_marker_check(&context->marker, "whiteboard rasterizer");
    return context;
}

int rasterizerAddSurface(void* consumer, videosurface* surface)
{
    // A producer asking how many surfaces are waiting: bundles are taken at once.
    if (surface == nullptr) {
        return 0;
    }
    const whiteboard::MessageBundle* bundle = whiteboard_surface_bundle(surface);
    if (bundle == nullptr) {
        return 0;
    }
    auto* context = static_cast<mf_whiteboard_rasterizer_context*>(consumer);
    zv_media_marker_check(&context->marker, "whiteboard rasterizer add surface");
    context->incoming.append(*bundle, 0);
    return 0;
}

void rasterizerBackchannel(void* consumer, video_backchannel_data* data)
{
    auto* context = static_cast<mf_whiteboard_rasterizer_context*>(consumer);
    std::memset(data, 0, sizeof *data);
    data->consumer_count_given = 1;
    data->number_of_consumers = 1;
    if (context->width != 0 && context->height != 0) {
        data->display_size_given = 1;
        data->display_width = uint16_t(context->width);
        data->display_height = uint16_t(context->height);
    }
}

void rasterizerCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("rasterizer created 1");
    void* memory = mf_malloc(mf, sizeof(mf_whiteboard_rasterizer_context), "whiteboard rasterizer");
    zv_media_assertf(memory != nullptr, "context!=0");
    auto* context = new (memory) mf_whiteboard_rasterizer_context();
    context->model = std::make_shared<whiteboard::ClientModel>();
    zv_media_marker_init(&context->marker);
    video_input_init(&context->input);
    context->input.consumer_context = context;
    context->input.push = rasterizerAddSurface;
    context->input.backchannel = rasterizerBackchannel;
    object->context = context;
    object->activity.store("rasterizer created 2");
}

void rasterizerDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_whiteboard_rasterizer_context* context = rasterizerContext(object);
    video_input_destroy(&context->input);
    for (auto& entry : context->outputs) {
        video_output_destroy(&entry.second);
    }
    videosurface_safe_destroy(&context->picture, false);
    zv_media_marker_destroy(&context->marker, "whiteboard rasterizer");
    context->~mf_whiteboard_rasterizer_context();
    object->context = nullptr;
    mf_free(mf, context);
}

void rasterizerConfigure(mf_whiteboard_rasterizer_context* context,
                         const mf_whiteboard_rasterizer_message_t& m)
{
    context->formats.clear();
    if (m.format >= 1 && m.format <= 4) {
        context->formats.push_back(rasterizer_format_numbers[m.format - 1]);
    } else if (m.format != 0) {
        std::printf("Unspecified surface format in whiteboard rasterizer configure message\n");
    }
    context->width = m.width;
    context->height = m.height;
    if (m.background_argb_present) {
        context->background_argb = m.background_argb;
    }
}

void rasterizerProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                              unsigned length, mf_data_block_t*)
{
    object->activity.store("rasterizer message");
    mf_whiteboard_rasterizer_context* context = rasterizerContext(object);
    std::string copy(text, length);
    mf_whiteboard_rasterizer_message_t m;
    switch (mf_process_whiteboard_rasterizer_message(mf, object->handle, &m, &copy[0], length)) {
    case MF_WHITEBOARD_RASTERIZER_CONFIGURE:
        rasterizerConfigure(context, m);
        break;
    case MF_WHITEBOARD_RASTERIZER_RESET:
        videosurface_safe_destroy(&context->picture, false);
        break;
    case MF_WHITEBOARD_RASTERIZER_DIAGNOSTICS:
        context->diagnostics = m.enabled == 1;
        break;
    default:
        mf_errorf(mf, object->handle, "Unrecognised video rasterizer message\n");
        break;
    }
    object->activity.store("rasterizer message ok");
}

void rasterizerRun(mf_global_context_t*, mf_object_t* object)
{
    object->activity.store("rasterizer run");
    mf_whiteboard_rasterizer_context* context = rasterizerContext(object);
    std::vector<whiteboard::MessageBundle> bundles = context->incoming.take();
    for (const whiteboard::MessageBundle& bundle : bundles) {
        context->model->process(bundle);
        context->dirty = true;
    }
    object->activity.store("rasterizer run ok");
}

uint64_t rasterizerPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    object->activity.store("rasterizer periodic run");
    mf_whiteboard_rasterizer_context* context = rasterizerContext(object);
    uint64_t now = mf_90khz_clock(mf);
    bool connected = false;
    for (auto& entry : context->outputs) {
        connected = connected || entry.second.connected_to != nullptr;
    }
    if (connected && (context->last_offer == 0 || now - context->last_offer >= 3000)) {
        context->last_offer = now;
        if (context->dirty || context->picture == nullptr) {
            context->dirty = false;
            videosurface_safe_destroy(&context->picture, false);
        } else {
            for (auto& entry : context->outputs) {
                video_output& out = entry.second;
                if (out.connected_to == nullptr) {
                    continue;
                }
                videosurface* copy = videosurface_derived_copy(context->picture);
                if (copy != nullptr) {
                    out.push(out.consumer_context, copy);
                    videosurface_destroy(copy);
                }
            }
        }
    }
    object->activity.store("rasterizer periodic run ok");
    return 18000;
}

uint64_t rasterizerPeriodicTasks(mf_global_context_t*, mf_object_t*, uint64_t)
{
    return 135000;
}

void* rasterizerGetInput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return index == 0 ? &rasterizerContext(object)->input : nullptr;
}

void* rasterizerGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    mf_whiteboard_rasterizer_context* context = rasterizerContext(object);
    auto found = context->outputs.find(index);
    if (found == context->outputs.end()) {
        found = context->outputs.emplace(index, video_output{}).first;
        video_output_init(&found->second);
    }
    return &found->second;
}

} // namespace

const mf_object_call_table_t mf_whiteboard_rasterizer_call_table = {"whiteboard_rasterizer",
                                                                    2,
                                                                    1,
                                                                    3000,
                                                                    rasterizerProcessMessage,
                                                                    nullptr,
                                                                    nullptr,
                                                                    rasterizerRun,
                                                                    rasterizerPeriodicRun,
                                                                    rasterizerPeriodicTasks,
                                                                    rasterizerCreate,
                                                                    rasterizerDestroy,
                                                                    nullptr,
                                                                    nullptr,
                                                                    rasterizerGetOutput,
                                                                    rasterizerGetInput,
                                                                    1};

unsigned mf_process_whiteboard_rasterizer_message(mf_global_context_t* mf, uint64_t object,
                                                  mf_whiteboard_rasterizer_message_t* record,
                                                  char* text, unsigned length)
{
    return mf_parse_message(&rasterizer_receiver, mf, object, record, text, length, false);
}
