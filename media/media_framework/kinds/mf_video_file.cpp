#include "media/media_framework/kinds/mf_video_file.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_framework/media_framework.h"
#include "media/video/scale/scale.h"
#include "media/video/videofile/videofile.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const uint64_t VFILE_IDLE_PERIOD = 3003; // 29.97 Hz while there is no file
const uint64_t VFILE_MAX_CATCH_UP = 3;
const uint32_t VFILE_RESYNC_TICKS = 10000;

#define VFILE_F(field) offsetof(mf_video_file_message_t, field)
#define VFILE_P(field) offsetof(mf_video_file_message_t, field##_present)

const mf_param_desc_t vfile_input_params[] = {
    mf_param("framerate_override", MF_FORM_S32, VFILE_F(framerate_override),
             VFILE_P(framerate_override)),
};
const mf_param_desc_t vfile_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VFILE_F(enabled)),
};
const mf_param_desc_t vfile_configure_params[] = {
    mf_param("prefetch_frames", MF_FORM_U32, VFILE_F(prefetch_frames), VFILE_P(prefetch_frames)),
    mf_param("limit_frames", MF_FORM_U32, VFILE_F(limit_frames), VFILE_P(limit_frames)),
    mf_param_words("reflection", mf_words_on_off, 2, VFILE_F(reflection), VFILE_P(reflection)),
};

#define VFILE_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))
const mf_message_desc_t vfile_messages[] = {
    {"input", MF_FIRST_LINE_TEXT, VFILE_F(argument), 0, VFILE_PARAMS(vfile_input_params)},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, VFILE_PARAMS(vfile_trace_params)},
    {"configure", MF_FIRST_LINE_NONE, 0, 0, VFILE_PARAMS(vfile_configure_params)},
};

mf_video_file_context* vfileContext(mf_object_t* object)
{
    return static_cast<mf_video_file_context*>(object->context);
}

void vfileInput(mf_global_context_t* mf, mf_object_t* object, mf_video_file_context* c,
                const mf_video_file_message_t& m)
{
    if (c->file != nullptr) {
        videofile_close(c->file);
        c->file = nullptr;
    }
    const char* name = m.argument != nullptr ? m.argument : "";
    char path[1024];
    unsigned width = 0, height = 0, rate = 0;
    // The name is the client's, but a path outside the debug folder or a name without a size
    // is refused here rather than by the file reader's assertion.
    if (!media_debug_file_name(name, path, int(sizeof path))) {
        mf_errorf(mf, object->handle,
                  "Video file name refused: a plain name in the debug folder is needed.");
        return;
    }
    if (!videofile_parse_name(path, &width, &height, &rate)) {
        mf_errorf(mf, object->handle, "Video file name %s carries no _<width>x<height>_<rate>.",
                  name);
        return;
    }
    float override_rate =
        m.framerate_override_present ? float(m.framerate_override) / 100.0f : 0.0f;
    if (override_rate <= 0.0f && rate == 0) {
        mf_errorf(mf, object->handle, "Video file %s has no frame rate.", name);
        return;
    }
    c->file = videofile_open(mf_get_media_environment(mf), path, 0, override_rate);
    if (c->file == nullptr) {
        mf_errorf(mf, object->handle, "Video file %s does not open.", name);
        return;
    }
    uint32_t count = uint32_t(videofile_num_frames(c->file));
    if (c->frame_limit == 0 || c->frame_limit > count) {
        c->frame_limit = count;
    }
}

void vfileApply(mf_global_context_t* mf, mf_object_t* object, mf_video_file_context* c,
                unsigned number, const mf_video_file_message_t& m)
{
    switch (number) {
    case MF_VIDEO_FILE_INPUT:
        vfileInput(mf, object, c, m);
        break;
    case MF_VIDEO_FILE_TRACE:
        if (m.enabled == 1) {
            c->trace_user = mf;
            c->trace_object = object->handle;
            c->trace_mask = 0;
            c->trace = mf_trace;
        } else {
            c->trace_user = nullptr;
            c->trace = nullptr;
        }
        break;
    case MF_VIDEO_FILE_CONFIGURE:
        if (c->file != nullptr && m.prefetch_frames_present && m.prefetch_frames != 0) {
            videofile_prefetch_frames(
                c->file, int(m.prefetch_frames > INT32_MAX ? INT32_MAX : m.prefetch_frames));
        }
        if (m.limit_frames_present) {
            c->frame_limit = m.limit_frames;
        }
        if (m.reflection_present) {
            c->reflection = m.reflection == 1;
        }
        break;
    default:
        mf_errorf(mf, object->handle, "Unrecognised video file message\n");
        break;
    }
}

// The picture for one output: scaled to what its consumer asks for. Returns a new reference;
// *picture may be replaced by the scaled picture for the outputs that follow.
void vfileFitToConsumer(mf_video_file_context* c, video_output* out, videosurface** picture)
{
    if (out->backchannel == nullptr) {
        return;
    }
    video_backchannel_data b;
    memset(&b, 0, sizeof b);
    out->backchannel(out->consumer_context, &b);
    if (b.bit_rate_given && b.bit_rate != c->last_bit_rate_hint) {
        c->last_bit_rate_hint = b.bit_rate;
        if (c->trace != nullptr) {
            c->trace(c->trace_user, c->trace_object, "[%s] bitrate hint %d", c->name,
                     int(b.bit_rate));
        }
    }
    if (!b.display_size_given) {
        return;
    }
    if (b.display_width != c->last_hint_width || b.display_height != c->last_hint_height) {
        c->last_hint_width = b.display_width;
        c->last_hint_height = b.display_height;
        if (c->trace != nullptr) {
            c->trace(c->trace_user, c->trace_object, "[%s] size hint %dx%d", c->name,
                     int(b.display_width), int(b.display_height));
        }
    }
    if (b.display_width == 0 || b.display_height == 0) {
        return;
    }
    videosurface* source = *picture;
    videosurface* scaled = nullptr;
    if (b.consumer_count_given && b.number_of_consumers <= 1) {
        scaled = videosurface_scale_approx_preserve_aspect_ratio(source, b.display_width,
                                                                 b.display_height, true);
    } else {
        int w = 0, h = 0;
        mf_video_file_halved_size(source->width, source->height,
                                  videosurface_get_position_alignment_factor(source),
                                  b.display_width, b.display_height, &w, &h);
        if (w == source->width && h == source->height) {
            return;
        }
        scaled = videosurface_scale(source, w, h);
    }
    if (scaled == nullptr || scaled == source) {
        if (scaled != nullptr) {
            videosurface_destroy(scaled);
        }
        return;
    }
    scaled->metadata.source_width = uint16_t(source->width);
    scaled->metadata.source_height = uint16_t(source->height);
    videosurface_destroy(source);
    *picture = scaled;
}

void vfileSend(mf_video_file_context* c, videosurface* picture)
{
    for (mf_video_file_output* o = c->outputs.next; o != nullptr; o = o->next) {
        video_output* out = &o->output;
        if (out->connected_to == nullptr) {
            continue;
        }
        vfileFitToConsumer(c, out, &picture);
        out->push(out->consumer_context, picture);
    }
    videosurface_destroy(picture);
}

void vfileProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                         unsigned length, mf_data_block_t*)
{
    object->activity.store("video file process msg");
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_video_file_message_t m;
    unsigned number = mf_process_video_file_message(mf, object->handle, &m, copy.data(), length);
    vfileApply(mf, object, vfileContext(object), number, m);
    object->activity.store("video file process msg ok");
}

uint64_t vfilePeriodicRun(mf_global_context_t*, mf_object_t* object, uint64_t due)
{
    mf_video_file_context* c = vfileContext(object);
    if (c->file == nullptr) {
        return VFILE_IDLE_PERIOD;
    }
    object->activity.store("video file periodic run");
    c->skip_count = c->skip_count + 1 >= c->skip_divisor ? 0 : c->skip_count + 1;
    uint64_t period = uint64_t(90000.0f / videofile_framerate(c->file));
    period = period == 0 ? 1 : period; // a rate above 90000 fps would make the worker spin
    // A frame limit of 0 leaves no frame to choose: the file sends nothing.
    if ((c->skip_divisor == 0 || c->skip_count == 0) && c->frame_limit != 0) {
        if (uint32_t(due - c->next_frame_time) > VFILE_RESYNC_TICKS) {
            c->next_frame_time = due - period;
        }
        for (uint64_t sent = 0; sent < VFILE_MAX_CATCH_UP && c->next_frame_time < due; sent++) {
            c->next_frame_time += period;
            uint32_t number = c->frame_number++;
            uint32_t index = mf_video_file_frame_index(number, c->frame_limit, c->reflection);
            videosurface* picture = videofile_get_frame(c->file, int(index & 0x7fffffff));
            if (picture != nullptr) {
                videosurface_write_number(picture, int(number));
                vfileSend(c, picture);
            }
        }
    }
    object->activity.store("video file periodic run ok");
    if (period <= 90000) {
        c->skip_count = 0;
        c->skip_divisor = 0;
        return period;
    }
    c->skip_divisor = int32_t((period + 90000) / 90000);
    return period / uint64_t(c->skip_divisor);
}

void vfileCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("video file created1");
    auto* c = static_cast<mf_video_file_context*>(
        mf_malloc(mf, sizeof(mf_video_file_context), "mf_video_file"));
    zv_media_assertf(c != nullptr, "context!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->allocator = mf_get_media_block_allocator(mf);
    c->frame_limit = MF_VIDEO_FILE_DEFAULT_FRAME_LIMIT;
    c->outputs.key = uint32_t(-1);
    snprintf(c->name, sizeof c->name, "%s", object->name);
    object->context = c;
    object->activity.store("video file created2");
}

void vfileDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_video_file_context* c = vfileContext(object);
    for (mf_video_file_output* o = c->outputs.next; o != nullptr;) {
        mf_video_file_output* next = o->next;
        zv_media_assertf(o->output.connected_to == nullptr, "o->connected_to==0");
        video_output_destroy(&o->output);
        media_block_free(c->allocator, o);
        o = next;
    }
    if (c->file != nullptr) {
        videofile_close(c->file);
    }
    object->context = nullptr;
    mf_free(mf, c);
}

void* vfileGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    mf_video_file_context* c = vfileContext(object);
    for (mf_video_file_output* o = c->outputs.next; o != nullptr; o = o->next) {
        if (o->key == index) {
            return &o->output;
        }
    }
    auto* o = static_cast<mf_video_file_output*>(
        media_block_alloc(c->allocator, sizeof(mf_video_file_output)));
    zv_media_assertf(o != nullptr, "c!=0");
    memset(static_cast<void*>(o), 0, sizeof *o);
    o->key = index;
    video_output_init(&o->output);
    o->output.notify_context = c;
    o->next = c->outputs.next;
    c->outputs.next = o;
    return &o->output;
}

} // namespace

const mf_receiver_desc_t mf_video_file_receiver = {
    "video_file", vfile_messages, uint16_t(sizeof vfile_messages / sizeof vfile_messages[0]),
    uint32_t(sizeof(mf_video_file_message_t))};

const mf_object_call_table_t mf_video_file_call_table = {"video_file",
                                                         2,
                                                         1,
                                                         1000,
                                                         vfileProcessMessage,
                                                         nullptr,
                                                         nullptr,
                                                         nullptr,
                                                         vfilePeriodicRun,
                                                         nullptr,
                                                         vfileCreate,
                                                         vfileDestroy,
                                                         nullptr,
                                                         nullptr,
                                                         vfileGetOutput,
                                                         nullptr,
                                                         1};

unsigned mf_process_video_file_message(mf_global_context_t* mf, uint64_t object,
                                       mf_video_file_message_t* record, char* text, unsigned length)
{
    return mf_parse_message(&mf_video_file_receiver, mf, object, record, text, length, false);
}

uint32_t mf_video_file_frame_index(uint32_t n, uint32_t limit, bool reflection)
{
    if (!reflection) {
        return n % limit;
    }
    // Back and forth over 2 (limit - 1) frames: the turning frames 0 and limit - 1 are shown
    // once per pass, so the picture never stands still for a frame.
    if (limit <= 1) {
        return 0;
    }
    const uint64_t l = limit;
    const uint64_t m = uint64_t(n) % (2 * l - 2);
    return uint32_t(m >= l ? 2 * l - 2 - m : m);
}

void mf_video_file_halved_size(int width, int height, int alignment, int max_width, int max_height,
                               int* out_width, int* out_height)
{
    const int a = alignment > 0 ? alignment : 1;
    int w = width;
    int h = height;
    for (;;) {
        int hw = w / 2 / a * a;
        int hh = h / 2 / a * a;
        if (hw < max_width || hh < max_height || hw == 0 || hh == 0) {
            break;
        }
        w = hw;
        h = hh;
    }
    *out_width = w;
    *out_height = h;
}
