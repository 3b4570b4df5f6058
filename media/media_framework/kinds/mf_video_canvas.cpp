#include "media/media_framework/kinds/mf_video_canvas.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_framework/media_framework.h"
#include "media/video/docv/docv.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

#define CANVAS_F(field) offsetof(mf_video_canvas_message_t, field)

const uint32_t CANVAS_SENTINEL_KEY = 0xffffffffu;
const uint32_t CANVAS_INITIAL_SLIDES = 16;

const mf_param_desc_t canvas_configure_params[] = {
    mf_param("width", MF_FORM_S32, CANVAS_F(width)),
    mf_param("height", MF_FORM_S32, CANVAS_F(height)),
    mf_param("index", MF_FORM_S32, CANVAS_F(index)),
};
const mf_param_desc_t canvas_bitmap_params[] = {
    mf_param("width", MF_FORM_S32, CANVAS_F(width)),
    mf_param("height", MF_FORM_S32, CANVAS_F(height)),
    mf_param("stride", MF_FORM_S32, CANVAS_F(stride)),
    mf_param("x", MF_FORM_S32, CANVAS_F(x)),
    mf_param("y", MF_FORM_S32, CANVAS_F(y)),
    mf_param("index", MF_FORM_S32, CANVAS_F(index)),
};
const mf_param_desc_t canvas_window_params[] = {
    mf_param("x", MF_FORM_S32, CANVAS_F(x)),
    mf_param("y", MF_FORM_S32, CANVAS_F(y)),
    mf_param("width", MF_FORM_S32, CANVAS_F(width)),
    mf_param("height", MF_FORM_S32, CANVAS_F(height)),
};
const mf_param_desc_t canvas_image_params[] = {
    mf_param("replace", MF_FORM_FLAG, CANVAS_F(replace)),
    mf_param("x", MF_FORM_S32, CANVAS_F(x), CANVAS_F(x_present)),
    mf_param("y", MF_FORM_S32, CANVAS_F(y), CANVAS_F(y_present)),
    mf_param("index", MF_FORM_S32, CANVAS_F(index)),
};
const mf_param_desc_t canvas_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, CANVAS_F(enabled)),
};
const mf_param_desc_t canvas_change_slide_params[] = {
    mf_param("index", MF_FORM_S32, CANVAS_F(index)),
};

#define CANVAS_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))
const mf_message_desc_t canvas_messages[] = {
    {"configure", MF_FIRST_LINE_TEXT, CANVAS_F(argument), 0,
     CANVAS_PARAMS(canvas_configure_params)},
    {"bitmap", MF_FIRST_LINE_TEXT, CANVAS_F(argument), 0, CANVAS_PARAMS(canvas_bitmap_params)},
    {"window", MF_FIRST_LINE_NONE, 0, 0, CANVAS_PARAMS(canvas_window_params)},
    {"image", MF_FIRST_LINE_TEXT, CANVAS_F(argument), 0, CANVAS_PARAMS(canvas_image_params)},
    {"output", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, CANVAS_PARAMS(canvas_trace_params)},
    {"change_slide", MF_FIRST_LINE_NONE, 0, 0, CANVAS_PARAMS(canvas_change_slide_params)},
};

const mf_receiver_desc_t canvas_receiver = {
    "video_canvas", canvas_messages, uint16_t(sizeof(canvas_messages) / sizeof(canvas_messages[0])),
    uint32_t(sizeof(mf_video_canvas_message_t))};

mf_video_canvas_context* canvasContext(mf_object_t* object)
{
    return static_cast<mf_video_canvas_context*>(object->context);
}

uint32_t canvasImageType(const char* word)
{
    if (word != nullptr && std::strcmp(word, "jpeg") == 0) {
        return 1;
    }
    if (word != nullptr && std::strcmp(word, "png") == 0) {
        return 2;
    }
    return 0;
}

videosurface* canvasDecode(mf_global_context_t* mf, uint32_t type, const mf_data_block_t* block)
{
    media_environment* env = mf_get_media_environment(mf);
    const int length = int(std::min<uint32_t>(block->length, INT32_MAX));
    switch (type) {
    case 1:
        return jpeg_decode(env, block->data, length);
    case 2:
        return png_decode(env, block->data, length);
    default:
        return nullptr;
    }
}

// Draws the window (sx, sy, w, h) of src at (dx, dy) of dst, clipped to both pictures. Windows
// are kept on the even grid that YUV 4:2:0 pictures need: an odd edge loses its last row or
// column.
void canvasDraw(videosurface* dst, int64_t dx, int64_t dy, videosurface* src, int64_t sx,
                int64_t sy, int64_t w, int64_t h)
{
    if (sx < 0) {
        dx -= sx, w += sx, sx = 0;
    }
    if (sy < 0) {
        dy -= sy, h += sy, sy = 0;
    }
    if (dx < 0) {
        sx -= dx, w += dx, dx = 0;
    }
    if (dy < 0) {
        sy -= dy, h += dy, dy = 0;
    }
    w = std::min({w, int64_t(src->width) - sx, int64_t(dst->width) - dx});
    h = std::min({h, int64_t(src->height) - sy, int64_t(dst->height) - dy});
    const int64_t even = ~int64_t(1);
    dx &= even, dy &= even, sx &= even, sy &= even, w &= even, h &= even;
    if (w <= 0 || h <= 0) {
        return;
    }
    videosurface_clipped_copy(dst, int(dx), int(dy), src, int(sx), int(sy), int(w), int(h));
}

void canvasDecodeSlide(mf_global_context_t* mf, mf_video_canvas_context* canvas,
                       mf_video_canvas_slide* slide)
{
    if (slide->picture != nullptr || slide->image == nullptr) {
        return;
    }
    videosurface* picture = canvasDecode(mf, slide->image_type, slide->image);
    if (picture == nullptr) {
        return;
    }
    picture->metadata.sample_time = media_clock_90khz(canvas->clock);
    videosurface_set_source_creation_time(picture, canvas->clock);
    videosurface_disallow_derived_surfaces(picture);
    slide->picture = picture;
}

void canvasConfigure(mf_global_context_t* mf, mf_video_canvas_context* canvas,
                     const mf_video_canvas_message_t& m)
{
    if (m.argument != nullptr && std::strcmp(m.argument, "yuv420") != 0) {
        mf_errorf(mf, canvas->handle, "Bad surface format %u in configure message to video canvas.",
                  2u);
        return;
    }
    if (m.width <= 0 || m.height <= 0 ||
        !videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_YUV420, m.width, m.height)) {
        mf_errorf(mf, canvas->handle,
                  "Bad surface dimensions %d x %d in configure message to video canvas.", m.width,
                  m.height);
        return;
    }
    mf_video_canvas_slide* slide = mf_video_canvas_get_slide(mf, canvas, unsigned(m.index));
    if (slide == nullptr) {
        return;
    }
    videosurface_safe_destroy(&slide->picture, false);
    slide->picture = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, m.width, m.height, 0);
    if (slide->picture != nullptr) {
        videosurface_disallow_derived_surfaces(slide->picture);
        videosurface_clear(slide->picture);
    }
}

void canvasBitmap(mf_global_context_t* mf, mf_video_canvas_context* canvas,
                  const mf_video_canvas_message_t& m, mf_data_block_t* block)
{
    mf_video_canvas_slide* slide = mf_video_canvas_get_slide(mf, canvas, unsigned(m.index));
    if (slide == nullptr) {
        return;
    }
    if (slide->picture == nullptr) {
        mf_errorf(mf, canvas->handle, "Bitmap message to video canvas with no surface.");
        return;
    }
    if (block == nullptr || block->data == nullptr) {
        mf_errorf(mf, canvas->handle, "Bitmap message to video canvas with no data.");
        return;
    }
    const int32_t width = m.width;
    const int32_t height = m.height;
    const int32_t stride = m.stride > 0 ? m.stride : width;
    if (width <= 0 || height <= 0) {
        mf_errorf(mf, canvas->handle, "Bitmap %d x %d in bitmap message to video canvas.", width,
                  height);
        return;
    }
    // Rows shorter than the bitmap would be read past the data's end.
    if (stride < width || uint64_t(height) * uint64_t(stride) * 4 != block->length) {
        mf_errorf(mf, canvas->handle,
                  "Bad bitmap data %p/%u for %d(%d) x %d bitmap in bitmap message to video canvas.",
                  static_cast<void*>(block->data), block->length, stride, width, height);
        return;
    }
    videosurface* bitmap =
        videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_RGB32, stride, height)
            ? videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, stride, height, 0)
            : nullptr;
    if (bitmap == nullptr) {
        mf_errorf(mf, canvas->handle, "Bitmap %d x %d in bitmap message to video canvas.", width,
                  height);
        return;
    }
    for (int32_t row = 0; row < height; ++row) {
        std::memcpy(bitmap->rgb32 + size_t(row) * size_t(bitmap->stride_rgb),
                    block->data + size_t(row) * size_t(stride) * 4, size_t(width) * 4);
    }
    canvasDraw(slide->picture, m.x, m.y, bitmap, 0, 0, width, height);
    videosurface_destroy(bitmap);
}

void canvasImage(mf_global_context_t* mf, mf_object_t* object, const mf_video_canvas_message_t& m,
                 mf_data_block_t* block)
{
    mf_video_canvas_context* canvas = canvasContext(object);
    const unsigned index = unsigned(m.index);
    mf_video_canvas_slide* slide = mf_video_canvas_get_slide(mf, canvas, index);
    if (slide == nullptr) {
        return;
    }
    if (block == nullptr || block->data == nullptr) {
        mf_errorf(mf, canvas->handle, "Image message to video canvas with no data.");
        return;
    }
    if (m.replace) {
        videosurface_safe_destroy(&slide->picture, false);
        if (slide->image != nullptr) {
            mf_data_block_destroy(mf, slide->image);
        }
        mf_data_block_reference(mf, block);
        slide->image = block;
        slide->image_type = canvasImageType(m.argument);
        if (index == canvas->current_slide) {
            canvasDecodeSlide(mf, canvas, slide);
        }
        return;
    }
    videosurface* picture = canvasDecode(mf, canvasImageType(m.argument), block);
    if (picture == nullptr) {
        return;
    }
    if (slide->picture != nullptr) {
        canvasDraw(slide->picture, m.x_present ? m.x : 0, m.y_present ? m.y : 0, picture, 0, 0,
                   picture->width, picture->height);
    }
    videosurface_destroy(picture);
}

void canvasChangeSlide(mf_global_context_t* mf, mf_object_t* object, int32_t index)
{
    mf_video_canvas_context* canvas = canvasContext(object);
    mf_video_canvas_slide* slide = mf_video_canvas_get_slide(mf, canvas, unsigned(index));
    if (slide == nullptr) {
        mf_errorf(mf, canvas->handle, "Invalid slide %d", index);
        return;
    }
    canvasDecodeSlide(mf, canvas, slide);
    if (slide->picture == nullptr) {
        mf_errorf(mf, canvas->handle, "Failed to decode slide %d", index);
        return;
    }
    canvas->current_slide = unsigned(index);
    mf_video_canvas_send(mf, object);
}

void canvasCreate(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("video canvas create");
    auto* canvas = static_cast<mf_video_canvas_context*>(
        mf_malloc(mf, sizeof(mf_video_canvas_context), "video canvas"));
    zv_media_assertf(canvas != nullptr, "video_canvas!=0");
    std::memset(static_cast<void*>(canvas), 0, sizeof *canvas);
    canvas->clock = mf_get_media_clock(mf);
    canvas->handle = object->handle;
    canvas->outputs.key = CANVAS_SENTINEL_KEY;
    canvas->slides_allocated = CANVAS_INITIAL_SLIDES;
    canvas->slides = static_cast<mf_video_canvas_slide*>(mf_malloc(
        mf, sizeof(mf_video_canvas_slide) * CANVAS_INITIAL_SLIDES, "video canvas slides"));
    zv_media_assertf(canvas->slides != nullptr, "video_canvas->slides != 0");
    std::memset(static_cast<void*>(canvas->slides), 0,
                sizeof(mf_video_canvas_slide) * CANVAS_INITIAL_SLIDES);
    object->context = canvas;
    object->activity.store("video canvas create ok");
}

void canvasDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    object->activity.store("video canvas destroy");
    mf_video_canvas_context* canvas = canvasContext(object);
    for (mf_video_canvas_output* o = canvas->outputs.next; o != nullptr;) {
        mf_video_canvas_output* next = o->next;
        zv_media_assertf(o->connection.connected_to == nullptr, "o->connected_to==0");
        video_output_destroy(&o->connection);
        o->connection.marker = 0xdeadbeef;
        mf_free(mf, o);
        o = next;
    }
    for (uint32_t i = 0; i < canvas->slide_count; ++i) {
        videosurface_safe_destroy(&canvas->slides[i].picture, false);
        if (canvas->slides[i].image != nullptr) {
            mf_data_block_destroy(mf, canvas->slides[i].image);
        }
    }
    mf_free(mf, canvas->slides);
    object->context = nullptr;
    mf_free(mf, canvas);
}

void* canvasGetOutput(mf_global_context_t* mf, mf_object_t* object, uint16_t index)
{
    mf_video_canvas_context* canvas = canvasContext(object);
    for (mf_video_canvas_output* o = canvas->outputs.next; o != nullptr; o = o->next) {
        if (o->key == index) {
            return &o->connection;
        }
    }
    auto* c = static_cast<mf_video_canvas_output*>(
        mf_malloc(mf, sizeof(mf_video_canvas_output), "video canvas output"));
    zv_media_assertf(c != nullptr, "c!=0");
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->key = index;
    video_output_init(&c->connection);
    c->next = canvas->outputs.next;
    canvas->outputs.next = c;
    return &c->connection;
}

void canvasProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                          unsigned length, mf_data_block_t* block)
{
    object->activity.store("video canvas message");
    mf_video_canvas_context* canvas = canvasContext(object);
    std::string copy(text, length);
    mf_video_canvas_message_t m;
    switch (mf_process_video_canvas_message(mf, object->handle, &m, &copy[0], length)) {
    case MF_VIDEO_CANVAS_CONFIGURE:
        canvasConfigure(mf, canvas, m);
        break;
    case MF_VIDEO_CANVAS_BITMAP:
        canvasBitmap(mf, canvas, m, block);
        break;
    case MF_VIDEO_CANVAS_WINDOW:
        canvas->window_x = m.x;
        canvas->window_y = m.y;
        canvas->window_width = m.width;
        canvas->window_height = m.height;
        canvas->crop = m.width != 0 && m.height != 0;
        break;
    case MF_VIDEO_CANVAS_IMAGE:
        canvasImage(mf, object, m, block);
        break;
    case MF_VIDEO_CANVAS_OUTPUT:
        mf_video_canvas_send(mf, object);
        break;
    case MF_VIDEO_CANVAS_TRACE:
        break;
    case MF_VIDEO_CANVAS_CHANGE_SLIDE:
        canvasChangeSlide(mf, object, m.index);
        break;
    default:
        mf_errorf(mf, object->handle, "Unrecognised video canvas message.");
        break;
    }
    object->activity.store("video canvas message ok");
}

uint64_t canvasPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    object->activity.store("video canvas periodic run");
    mf_video_canvas_send(mf, object);
    object->activity.store("video canvas periodic run ok");
    return 18000;
}

} // namespace

const mf_object_call_table_t mf_video_canvas_call_table = {"video_canvas",
                                                           2,
                                                           1,
                                                           3000,
                                                           canvasProcessMessage,
                                                           nullptr,
                                                           nullptr,
                                                           nullptr,
                                                           canvasPeriodicRun,
                                                           nullptr,
                                                           canvasCreate,
                                                           canvasDestroy,
                                                           nullptr,
                                                           nullptr,
                                                           canvasGetOutput,
                                                           nullptr,
                                                           1};

unsigned mf_process_video_canvas_message(mf_global_context_t* mf, uint64_t object,
                                         mf_video_canvas_message_t* record, char* text,
                                         unsigned length)
{
    return mf_parse_message(&canvas_receiver, mf, object, record, text, length, false);
}

mf_video_canvas_slide* mf_video_canvas_get_slide(mf_global_context_t* mf,
                                                 mf_video_canvas_context* canvas, unsigned index)
{
    if (index > canvas->slide_count) {
        mf_errorf(mf, canvas->handle, "Missing slides from %d to %d.", int(canvas->slide_count),
                  int(index) - 1);
        return nullptr;
    }
    if (index == canvas->slides_allocated) {
        const uint32_t grown = canvas->slides_allocated * 2;
        auto* slides = static_cast<mf_video_canvas_slide*>(
            mf_malloc(mf, sizeof(mf_video_canvas_slide) * grown, "video canvas slides"));
        zv_media_assertf(slides != nullptr, "video_canvas->slides != 0");
        std::memset(static_cast<void*>(slides), 0, sizeof(mf_video_canvas_slide) * grown);
        std::memcpy(static_cast<void*>(slides), canvas->slides,
                    sizeof(mf_video_canvas_slide) * canvas->slides_allocated);
        mf_free(mf, canvas->slides);
        canvas->slides = slides;
        canvas->slides_allocated = grown;
    }
    if (index == canvas->slide_count) {
        canvas->slides[index] = mf_video_canvas_slide{};
        canvas->slide_count++;
    }
    return &canvas->slides[index];
}

void mf_video_canvas_send(mf_global_context_t* mf, mf_object_t* object)
{
    mf_video_canvas_context* canvas = canvasContext(object);
    if (canvas->current_slide >= canvas->slide_count || canvas->outputs.next == nullptr) {
        return;
    }
    videosurface* slide = canvas->slides[canvas->current_slide].picture;
    if (slide == nullptr) {
        return;
    }
    videosurface* picture;
    if (canvas->crop) {
        picture = videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_YUV420,
                                                   canvas->window_width, canvas->window_height)
                      ? videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, canvas->window_width,
                                            canvas->window_height, 0)
                      : nullptr;
        if (picture != nullptr) {
            videosurface_clear(picture);
            canvasDraw(picture, 0, 0, slide, canvas->window_x, canvas->window_y,
                       canvas->window_width, canvas->window_height);
        }
    } else {
        picture = videosurface_copy(slide);
    }
    if (picture == nullptr) {
        return;
    }
    picture->metadata.sample_time = mf_90khz_clock(mf);
    for (mf_video_canvas_output* o = canvas->outputs.next; o != nullptr; o = o->next) {
        video_output& out = o->connection;
        if (out.connected_to != nullptr && out.push != nullptr) {
            out.push(out.consumer_context, picture);
        }
    }
    videosurface_destroy(picture);
    mf_object_notify(mf, object);
}
