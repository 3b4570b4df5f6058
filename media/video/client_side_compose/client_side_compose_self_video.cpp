// The self view of the client-side compositor: layout, sliding, buttons, touches and drags, and
// the camera picture with its placeholder.
#include "media/video/client_side_compose/client_side_compose_self_video.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_textures.h"

#include <cmath>
#include <cstring>

namespace {

const int kDefaultArea = 20736;
// A camera picture older than this when the view was shown is a leftover of the last session.
const uint64_t kStalePictureTicks = 90000;
// Pictures this soon after enabling still come from the camera's start-up.
const uint64_t kStartupPictureTicks = 8999;
// How long the view waits for a camera picture before it shows the placeholder.
const uint64_t kPlaceholderWaitTicks = 270000;
const uint64_t kPlaceholderWaitFillTicks = 22500;
const int kDefaultCropWidth = 1280;
const int kDefaultCropHeight = 720;
const float kShown = 0.001f;

void svCheck(const client_side_compose_self_video* self)
{
    zv_media_assertf(self != nullptr, "self_video");
    zv_media_marker_check(&self->marker, "client_side_compose_self_video");
}

bool onLeftSide(int position)
{
    return position == CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TL ||
           position == CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BL;
}

bool svInside(const float* rect, float x, float y)
{
    return rect[0] <= x && x < rect[1] && rect[2] <= y && y < rect[3];
}

bool insideInclusive(float left, float right, float top, float bottom, float x, float y)
{
    return left <= x && x <= right && top <= y && y <= bottom;
}

bool insideButton(const client_side_compose_self_video* self, int b, float x, float y,
                  bool inclusive)
{
    if (!self->button_present[b]) {
        return false;
    }
    const float* bx = self->button_x[b];
    const float* by = self->button_y[b];
    if (inclusive) {
        return insideInclusive(bx[0], bx[1], by[0], by[1], x, y);
    }
    return bx[0] <= x && x < bx[1] && by[0] <= y && y < by[1];
}

void sendFeedback(client_side_compose_self_video* self, int type)
{
    if (self->feedback_callback) {
        self->feedback_callback(self->user_data, type, nullptr, 0);
    }
}

void sendActivity(client_side_compose_self_video* self)
{
    bool active = self->shown && self->running && self->enabled;
    sendFeedback(self, active ? CSC_SELF_VIDEO_FEEDBACK_ACTIVE : CSC_SELF_VIDEO_FEEDBACK_INACTIVE);
}

void layOutButtons(client_side_compose_self_video* self)
{
    int present[CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS];
    int n = 0;
    for (int b = 0; b < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS; ++b) {
        std::memset(self->button_x[b], 0, sizeof self->button_x[b]);
        std::memset(self->button_y[b], 0, sizeof self->button_y[b]);
        if (self->button_present[b]) {
            present[n++] = b;
        }
    }
    const float* r = self->rect;
    const float fw = static_cast<float>(self->frame_width);
    for (int i = 0; i < n; ++i) {
        float* bx = self->button_x[present[i]];
        if (self->buttons_right) {
            bx[0] = r[1];
            bx[1] = r[1] + self->button_width;
        } else {
            bx[0] = r[0] - self->button_width;
            bx[1] = r[0];
        }
    }
    float top = r[2];
    float bottom = r[3];
    float bounds[4] = {top, bottom, bottom, bottom};
    if (n == 2) {
        bounds[1] = std::trunc((top + bottom) / 2);
        bounds[2] = bottom;
    } else if (n == 3) {
        float a = (bottom - top - 4 * fw) / 3;
        bounds[1] = std::trunc(top + a + 1.5f * fw);
        bounds[2] = std::trunc(bottom - a - 1.5f * fw);
        bounds[3] = bottom;
    }
    for (int i = 0; i < n; ++i) {
        self->button_y[present[i]][0] = bounds[i];
        self->button_y[present[i]][1] = bounds[i + 1];
    }
}

// The container's place for the current state; slides there when animate.
void initState(client_side_compose_self_video* self, bool animate)
{
    float target[4];
    if (self->style == 1) {
        target[0] = static_cast<float>(self->margin);
        target[1] = static_cast<float>(self->canvas_width - self->margin - self->button_width);
        target[2] = static_cast<float>(self->margin);
        target[3] = static_cast<float>(self->canvas_height - self->margin);
        std::memcpy(self->rect, target, sizeof target);
        self->duration = 0;
        self->elapsed = 0;
        layOutButtons(self);
        return;
    }
    int width = self->source_width;
    int height = self->source_height;
    if (self->crop_width > 0 && self->crop_height > 0) {
        width = self->crop_width;
        height = self->crop_height;
    }
    if (width <= 0 || height <= 0) {
        width = kDefaultCropWidth;
        height = kDefaultCropHeight;
    }
    double wd = width;
    double hd = height;
    if (self->aspect_num > 0 && self->aspect_den > 0) {
        wd *= self->aspect_num;
        hd *= self->aspect_den;
    }
    double t = std::sqrt(static_cast<double>(self->area) / (wd * hd));
    int pw = static_cast<int>(wd * t + 0.5);
    int ph = static_cast<int>(hd * t + 0.5);
    int u = pw + 2 * self->frame_width;
    int v = ph + 2 * self->frame_width;
    int m = self->margin;
    bool left = onLeftSide(self->position);
    bool top = self->position == CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TL ||
               self->position == CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TR;
    int cx = left ? u / 2 + m : self->canvas_width - u / 2 - m - self->right_offset;
    int cy = top ? v / 2 + m + self->top_offset : self->canvas_height - v / 2 - m;
    if (self->shown) {
        target[0] = static_cast<float>(cx - u / 2);
        target[1] = target[0] + u;
    } else if (left) {
        // Slid out: only part of the frame stays on the canvas as a handle.
        target[1] = static_cast<float>(self->frame_width - 2);
        target[0] = target[1] - u;
    } else {
        target[0] =
            static_cast<float>(self->canvas_width + 3 - self->frame_width - self->right_offset);
        target[1] = target[0] + u;
    }
    target[2] = static_cast<float>(cy - v / 2);
    target[3] = target[2] + v;
    if (animate) {
        std::memcpy(self->target_rect, target, sizeof target);
        std::memcpy(self->from_rect, self->rect, sizeof target);
        self->elapsed = 0;
        self->duration = CLIENT_SIDE_COMPOSE_ANIMATION_TICKS;
    } else {
        std::memcpy(self->rect, target, sizeof target);
        self->duration = 0;
        self->elapsed = 0;
    }
    layOutButtons(self);
}

void makeContainerTextures(client_side_compose_self_video* self)
{
    const bool fill = self->style == 1;
    for (int s = 1; s <= 2; ++s) {
        const int n = 32 * s;
        for (int j = 0; j < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_CONTAINER_TEXTURES; ++j) {
            bool b[5] = {j == 1, j == 2, false, false, false};
            if (j >= 3) {
                int k = j - 3;
                b[0] = k >= 4;
                b[1] = k < 4;
                b[2] = k % 4 == 1 || k % 4 == 2;
                b[3] = k % 4 == 0 || k % 4 == 1;
                b[4] = !fill;
            }
            videosurface* surface =
                videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, n, n, VIDEOSURFACE_FLAG_ALPHA);
            if (!surface) {
                continue;
            }
            create_self_video_container_texture_raw(surface->rgb32, n, n, 4 * surface->stride_rgb,
                                                    static_cast<float>(self->frame_width * s),
                                                    static_cast<float>(self->container_param_2 * s),
                                                    static_cast<float>(self->container_param_3 * s),
                                                    1.0f, b[0], b[1], b[2], b[3], b[4], fill, s,
                                                    false);
            client_side_compose_texture** t = &self->container_textures[s - 1][j];
            if (*t) {
                client_side_compose_texture_replace_surface(*t, surface, 0);
            } else {
                *t = client_side_compose_texture_create(self->csc, surface, false, false, false, 0);
            }
            videosurface_destroy(surface);
        }
    }
}

// Applies fn to every texture the self view holds.
template <typename Fn> void forEachTexture(client_side_compose_self_video* self, Fn fn)
{
    fn(&self->texture);
    fn(&self->overlay_texture);
    for (auto& row : self->container_textures) {
        for (auto& t : row) {
            fn(&t);
        }
    }
    for (auto& row : self->button_textures) {
        for (auto& t : row) {
            fn(&t);
        }
    }
}

videosurface* makePlaceholder(int pixel_format)
{
    const int n = 16;
    if (pixel_format == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, n, n, 0);
        if (!s) {
            return nullptr;
        }
        // 0xFF808033: a dark grey (Y 0x33, neutral chroma).
        for (int y = 0; y < n; ++y) {
            std::memset(s->y + y * s->stride_y, 0x33, n);
        }
        for (int y = 0; y < n / 2; ++y) {
            std::memset(s->u + y * s->stride_uv, 0x80, n / 2);
            std::memset(s->v + y * s->stride_uv, 0x80, n / 2);
        }
        return s;
    }
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, n, n, 0);
    if (!s) {
        return nullptr;
    }
    for (int y = 0; y < n; ++y) {
        uint32_t* row = s->rgb32 + y * s->stride_rgb;
        for (int x = 0; x < n; ++x) {
            row[x] = 0xFF333333u;
        }
    }
    return s;
}

} // namespace

client_side_compose_self_video* client_side_compose_self_video_create(client_side_compose* csc,
                                                                      csc_feedback_fn feedback,
                                                                      void* user_data)
{
    zv_media_assertf(csc != nullptr, "csc");
    auto* self = static_cast<client_side_compose_self_video*>(
        zv_calloc(sizeof(client_side_compose_self_video), "csc self video"));
    zv_media_marker_init(&self->marker);
    self->csc = csc;
    client_side_compose_self_video_set_style(self, 0, 20, 50, kDefaultArea, false);
    self->dimmed = false;
    self->brightness = 1;
    self->autohide_time = 3000;
    self->visibility = 0;
    self->enabled = true;
    self->position = CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TL;
    self->buttons_alpha = 0;
    self->buttons_right = true;
    client_side_compose_self_video_poke(self);
    self->feedback_callback = feedback;
    self->user_data = user_data;
    self->enable_time = self->shown_time = zv_90khz_clock();
    return self;
}

void client_side_compose_self_video_destroy(client_side_compose_self_video* self)
{
    svCheck(self);
    client_side_compose_self_video_set_shown_state(self, false);
    forEachTexture(
        self, [](client_side_compose_texture** t) { client_side_compose_texture_safe_destroy(t); });
    zv_media_marker_destroy(&self->marker, "client_side_compose_self_video");
    zv_free(self);
}

void client_side_compose_self_video_purge(client_side_compose_self_video* self)
{
    svCheck(self);
    forEachTexture(self,
                   [](client_side_compose_texture** t) { client_side_compose_texture_purge(*t); });
}

void client_side_compose_self_video_set_style(client_side_compose_self_video* self, int style,
                                              int margin, int button_width, int area,
                                              bool show_camera_button)
{
    svCheck(self);
    zv_media_assertf(style == 0 || style == 1, "0");
    self->style = style;
    self->margin = margin;
    self->button_width = button_width;
    self->area = area;
    self->button_present[0] = style == 0;
    self->button_present[1] = show_camera_button;
    self->button_present[2] = 1;
    if (style == 0) {
        self->frame_width = 8;
        self->container_param_2 = 8;
        self->container_param_3 = 16;
    } else {
        self->frame_width = 1;
        self->container_param_2 = 8;
        self->container_param_3 = 8;
    }
    self->container_texture_width = 32;
    self->container_texture_height = 32;
    makeContainerTextures(self);
}

void client_side_compose_self_video_set_position(client_side_compose_self_video* self, int position)
{
    svCheck(self);
    zv_media_assertf(position >= CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TL &&
                         position <= CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BR,
                     "position>=CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TL && "
                     "position<=CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BR");
    self->position = position;
    client_side_compose_self_video_reset(self, false, false);
}

void client_side_compose_self_video_set_shown_state(client_side_compose_self_video* self,
                                                    bool shown)
{
    svCheck(self);
    if (shown != self->shown) {
        client_side_compose_self_video_poke(self);
        if (shown) {
            self->shown_time = zv_90khz_clock();
            self->live_frame_seen = false;
        }
    }
    self->shown = shown;
    initState(self, true);
    sendActivity(self);
}

namespace {

void setEnabledRunning(client_side_compose_self_video* self, bool enabled, bool running)
{
    bool changed = enabled != self->enabled || running != self->running;
    if (changed) {
        client_side_compose_self_video_poke(self);
        if (enabled && running) {
            self->enable_time = self->shown_time = zv_90khz_clock();
            self->live_frame_seen = false;
        }
        self->visibility = 0;
    }
    self->enabled = enabled;
    self->running = running;
    sendActivity(self);
}

} // namespace

void client_side_compose_self_video_set_enabled(client_side_compose_self_video* self, bool enabled)
{
    svCheck(self);
    setEnabledRunning(self, enabled, self->running);
}

void client_side_compose_self_video_set_running(client_side_compose_self_video* self, bool running)
{
    svCheck(self);
    setEnabledRunning(self, self->enabled, running);
}

void client_side_compose_self_video_set_tx_enabled(client_side_compose_self_video* self, bool on)
{
    svCheck(self);
    if (on == self->tx_enabled) {
        return;
    }
    client_side_compose_self_video_poke(self);
    self->tx_enabled = on;
    if (self->style == 0) {
        client_side_compose_self_video_set_shown_state(self, on);
    }
}

void client_side_compose_self_video_set_tx_button_enabled(client_side_compose_self_video* self,
                                                          bool on)
{
    svCheck(self);
    if (on != self->tx_button_enabled) {
        client_side_compose_self_video_poke(self);
    }
    self->tx_button_enabled = on;
}

void client_side_compose_self_video_set_dimmed(client_side_compose_self_video* self, bool on)
{
    svCheck(self);
    self->dimmed = on;
}

void client_side_compose_self_video_set_button(client_side_compose_self_video* self, int button,
                                               int state, videosurface* surface, uint32_t colour_1,
                                               uint32_t colour_2, float scale)
{
    svCheck(self);
    zv_media_assertf(button >= 0 && button < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS,
                     "button>=0 && button<CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS");
    zv_media_assertf(state >= 0 && state < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTON_STATES,
                     "state>=0 && state<CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTON_STATES");
    zv_media_assertf(surface != nullptr, "surf");
    client_side_compose_texture** t = &self->button_textures[button][state];
    if (*t) {
        client_side_compose_texture_replace_surface(*t, surface, scale);
    } else {
        *t = client_side_compose_texture_create(self->csc, surface, false, false, false, scale);
    }
    self->button_colours[button][state][0] = colour_1;
    self->button_colours[button][state][1] = colour_2;
}

void client_side_compose_self_video_set_button_autohide_time(client_side_compose_self_video* self,
                                                             int ms)
{
    svCheck(self);
    self->autohide_time = ms;
}

void client_side_compose_self_video_set_overlay(client_side_compose_self_video* self,
                                                videosurface* surface, float scale)
{
    svCheck(self);
    zv_media_assertf(surface != nullptr, "surf");
    if (self->overlay_texture) {
        client_side_compose_texture_replace_surface(self->overlay_texture, surface, scale);
    } else {
        self->overlay_texture =
            client_side_compose_texture_create(self->csc, surface, false, false, false, scale);
    }
    self->overlay_clear_pending = false;
}

void client_side_compose_self_video_clear_overlay(client_side_compose_self_video* self)
{
    svCheck(self);
    // The overlay goes once the picture is back at full brightness.
    self->overlay_clear_pending = true;
}

void client_side_compose_self_video_poke(client_side_compose_self_video* self)
{
    self->last_poke = zv_millisecond_clock();
}

void client_side_compose_self_video_reset(client_side_compose_self_video* self, bool animate,
                                          bool drop_picture)
{
    svCheck(self);
    if (drop_picture) {
        client_side_compose_texture_safe_destroy(&self->texture);
    }
    if (self->csc->gesture_active && self->csc->gesture_on_self_view) {
        client_side_compose_end_gesture(self->csc, false);
    }
    initState(self, animate);
}

void client_side_compose_self_video_update_canvas_size(client_side_compose_self_video* self,
                                                       int width, int height, int top_offset,
                                                       int right_offset)
{
    svCheck(self);
    bool size_same = width == self->canvas_width && height == self->canvas_height;
    if (size_same && top_offset == self->top_offset && right_offset == self->right_offset) {
        return;
    }
    self->canvas_width = width;
    self->canvas_height = height;
    self->top_offset = top_offset;
    self->right_offset = right_offset;
    initState(self, size_same);
}

void client_side_compose_self_video_get_surface_canvas_extent(client_side_compose_self_video* self,
                                                              int* width, int* height)
{
    svCheck(self);
    zv_media_assertf(width != nullptr, "display_w");
    zv_media_assertf(height != nullptr, "display_h");
    int w = static_cast<int>(self->rect[1] - self->rect[0]) - 2 * self->frame_width;
    int h = static_cast<int>(self->rect[3] - self->rect[2]) - 2 * self->frame_width;
    *width = w > 0 ? w : 0;
    *height = h > 0 ? h : 0;
}

void client_side_compose_self_video_new_surface(client_side_compose_self_video* self,
                                                client_side_compose_texture* texture, int width,
                                                int height, int crop_width, int crop_height,
                                                int aspect_num, int aspect_den)
{
    svCheck(self);
    if (!texture) {
        zv_printf("client_side_compose_self_video_new_surface: null texture\n");
        return;
    }
    client_side_compose_texture* old = self->texture;
    self->texture = client_side_compose_texture_reference(texture);
    client_side_compose_texture_safe_destroy(&old);
    bool changed;
    if (crop_width && crop_height && self->crop_width && self->crop_height) {
        changed = crop_width != self->crop_width || crop_height != self->crop_height ||
                  aspect_num != self->aspect_num || aspect_den != self->aspect_den;
    } else {
        changed = width != self->source_width || height != self->source_height;
    }
    if (!changed) {
        return;
    }
    self->source_width = width;
    self->source_height = height;
    self->crop_width = crop_width;
    self->crop_height = crop_height;
    self->aspect_num = aspect_num;
    self->aspect_den = aspect_den;
    initState(self, false);
}

void client_side_compose_self_video_check(client_side_compose_self_video* self, int pixel_format)
{
    svCheck(self);
    if (!self->live_frame_seen && self->texture) {
        const videosurface* s = self->texture->surface;
        if (!(s->metadata.flags & VIDEOSURFACE_SOURCE_CREATION_TIME_SET)) {
            zv_printf("client_side_compose_self_video_check: source_creation_time not set\n");
        } else {
            uint64_t t = s->metadata.source_creation_time;
            if (t + kStalePictureTicks < self->shown_time ||
                t <= self->enable_time + kStartupPictureTicks) {
                client_side_compose_texture_safe_destroy(&self->texture);
            }
        }
    }
    if (self->texture) {
        if (self->running) {
            self->live_frame_seen = true;
        }
        return;
    }
    uint64_t wait = self->style == 1 ? kPlaceholderWaitFillTicks : kPlaceholderWaitTicks;
    if (self->shown && zv_90khz_clock() - self->enable_time <= wait) {
        return;
    }
    videosurface* placeholder = makePlaceholder(pixel_format);
    if (!placeholder) {
        return;
    }
    // The placeholder counts as current: it is not dropped as a stale camera picture.
    videosurface_set_source_creation_time(placeholder, zv_90khz_clock());
    client_side_compose_texture* t =
        client_side_compose_texture_create(self->csc, placeholder, true, false, true, 0);
    videosurface_destroy(placeholder);
    int cw = self->crop_width > 0 ? self->crop_width : kDefaultCropWidth;
    int ch = self->crop_height > 0 ? self->crop_height : kDefaultCropHeight;
    int an = self->aspect_num > 0 ? self->aspect_num : 1;
    int ad = self->aspect_den > 0 ? self->aspect_den : 1;
    client_side_compose_self_video_new_surface(self, t, 16, 16, cw, ch, an, ad);
    client_side_compose_texture_safe_destroy(&t);
}

void client_side_compose_self_video_step(client_side_compose_self_video* self, int ticks)
{
    svCheck(self);
    if (!self->enabled) {
        return;
    }
    if (!self->running) {
        zv_printf("csc self-video %p: step while not running\n", static_cast<void*>(self));
        return;
    }
    if (ticks < 0) {
        zv_printf("csc self-video %p: step negative time delta %d\n", static_cast<void*>(self),
                  ticks);
        return;
    }
    if (self->style == 1) {
        self->buttons_alpha = 1;
        self->buttons_right = true;
    }
    if (self->duration > 0) {
        self->elapsed += ticks;
        if (self->elapsed < self->duration) {
            float t = static_cast<float>(self->elapsed) / static_cast<float>(self->duration);
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            float u = 1 - t;
            float e = 1 - u * u * u;
            for (int k = 0; k < 4; ++k) {
                self->rect[k] =
                    self->from_rect[k] + (self->target_rect[k] - self->from_rect[k]) * e;
            }
        } else {
            std::memcpy(self->rect, self->target_rect, sizeof self->rect);
            self->elapsed = 0;
            self->duration = 0;
        }
    }
    const float g = static_cast<float>(ticks) / 15000.0f;
    float m = g / 2;
    if (self->shown && !self->was_shown) {
        m = 5;
    } else if (!self->shown && self->was_shown) {
        m = 0;
    }
    if (self->dimmed) {
        self->brightness = self->brightness - m < 0.5f ? 0.5f : self->brightness - m;
    } else {
        self->brightness = self->brightness + m > 1 ? 1 : self->brightness + m;
        if (self->brightness >= 1 && self->overlay_clear_pending) {
            client_side_compose_texture_safe_destroy(&self->overlay_texture);
            self->overlay_clear_pending = false;
        }
    }
    if (!self->shown && self->buttons_alpha < kShown) {
        self->visibility = self->visibility - g < 0 ? 0 : self->visibility - g;
    } else if (self->texture) {
        self->visibility = self->visibility + g > 1 ? 1 : self->visibility + g;
    }
    if (self->style == 0) {
        bool edge_side = self->buttons_right != onLeftSide(self->position);
        if (edge_side) {
            // Buttons between the picture and the canvas edge: fade out, then change sides.
            self->buttons_alpha -= g;
            if (self->buttons_alpha < kShown) {
                self->buttons_right = !self->buttons_right;
            }
        } else if (self->top_offset > 0 || self->right_offset > 0 || self->autohide_time == 0) {
            self->buttons_alpha += g;
        } else if (self->autohide_time == 1) {
            self->buttons_alpha -= g;
        } else if (zv_millisecond_clock() - self->last_poke <
                   static_cast<uint64_t>(self->autohide_time)) {
            self->buttons_alpha += g;
        } else {
            self->buttons_alpha -= g;
        }
        self->buttons_alpha =
            self->buttons_alpha < 0 ? 0 : (self->buttons_alpha > 1 ? 1 : self->buttons_alpha);
    }
    layOutButtons(self);
    self->was_shown = self->shown;
}

bool client_side_compose_self_video_touch_in_button_range(client_side_compose_self_video* self,
                                                          int button)
{
    svCheck(self);
    return self->touch_active && self->touch_button == button &&
           insideButton(self, button, static_cast<float>(self->touch_x),
                        static_cast<float>(self->touch_y), true);
}

bool client_side_compose_self_video_handle_touch_start(client_side_compose_self_video* self, int x,
                                                       int y)
{
    svCheck(self);
    zv_media_assertf(!self->touch_active, "!self_video->touch_active");
    float fx = static_cast<float>(x);
    float fy = static_cast<float>(y);
    if (svInside(self->rect, fx, fy)) {
        client_side_compose_self_video_poke(self);
    }
    for (int b = CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS - 1; b >= 0; --b) {
        if (insideButton(self, b, fx, fy, false)) {
            client_side_compose_self_video_poke(self);
            self->touch_active = true;
            self->touch_x = x;
            self->touch_y = y;
            self->touch_button = b;
            return true;
        }
    }
    return false;
}

bool client_side_compose_self_video_handle_touch_move(client_side_compose_self_video* self, int x,
                                                      int y)
{
    svCheck(self);
    if (!self->touch_active) {
        return false;
    }
    self->touch_x = x;
    self->touch_y = y;
    return true;
}

bool client_side_compose_self_video_handle_touch_end(client_side_compose_self_video* self, int x,
                                                     int y)
{
    svCheck(self);
    if (!self->touch_active) {
        return false;
    }
    self->touch_x = x;
    self->touch_y = y;
    int b = self->touch_button;
    if (client_side_compose_self_video_touch_in_button_range(self, b)) {
        if (b == 2) {
            if (self->tx_button_enabled && self->feedback_callback) {
                zv_printf("tx button toggled\n");
                sendFeedback(self, CSC_SELF_VIDEO_FEEDBACK_TX_BUTTON);
            }
        } else if (b == 1) {
            sendFeedback(self, CSC_SELF_VIDEO_FEEDBACK_SWITCH_CAMERA);
            client_side_compose_self_video_set_shown_state(self, true);
        } else {
            client_side_compose_self_video_set_shown_state(self, !self->shown);
        }
    }
    self->touch_active = false;
    self->touch_button = 0;
    return true;
}

namespace {

bool svLive(const client_side_compose_self_video* self)
{
    return self->enabled && self->running && self->visibility >= 0.1f;
}

} // namespace

bool client_side_compose_self_video_button_pressable(const client_side_compose_self_video* self,
                                                     int button)
{
    if (button < 0 || button >= CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS ||
        !self->button_present[button] || !svLive(self)) {
        return false;
    }
    return button != 2 || self->tx_button_enabled;
}

bool client_side_compose_self_video_begin_gesture(client_side_compose_self_video* self, int x,
                                                  int y)
{
    svCheck(self);
    if (!svLive(self)) {
        // Only a button that is drawn (the accessibility layer lists those) is worth a line.
        for (int b = 0; self->visibility > 0.001f && b < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS;
             ++b) {
            if (insideButton(self, b, static_cast<float>(x), static_cast<float>(y), false)) {
                zv_printf("self view button %d pressed while the self view is not live "
                          "(enabled %d, running %d, visibility %.3f)\n",
                          b, self->enabled ? 1 : 0, self->running ? 1 : 0,
                          static_cast<double>(self->visibility));
            }
        }
        return false;
    }
    if (client_side_compose_self_video_handle_touch_start(self, x, y)) {
        self->gesture_active = true;
        return true;
    }
    const float* r = self->rect;
    float fx = static_cast<float>(x);
    float fy = static_cast<float>(y);
    if (self->style != 0 || !insideInclusive(r[0], r[1], r[2], r[3], fx, fy)) {
        return false;
    }
    self->gesture_active = true;
    self->drag_start_x = fx;
    self->drag_start_y = fy;
    self->drag_dx = 0;
    self->drag_dy = 0;
    std::memcpy(self->drag_start_rect, self->rect, sizeof self->rect);
    client_side_compose_self_video_poke(self);
    return true;
}

void client_side_compose_self_video_update_gesture_location(client_side_compose_self_video* self,
                                                            int x, int y)
{
    svCheck(self);
    if (!self->gesture_active) {
        return;
    }
    if (self->touch_active) {
        client_side_compose_self_video_handle_touch_move(self, x, y);
        return;
    }
    self->drag_dx = static_cast<float>(x) - self->drag_start_x;
    self->drag_dy = static_cast<float>(y) - self->drag_start_y;
    self->rect[0] = self->drag_start_rect[0] + self->drag_dx;
    self->rect[1] = self->drag_start_rect[1] + self->drag_dx;
    self->rect[2] = self->drag_start_rect[2] + self->drag_dy;
    self->rect[3] = self->drag_start_rect[3] + self->drag_dy;
}

void client_side_compose_self_video_update_gesture_translation(client_side_compose_self_video* self,
                                                               int, int)
{
    svCheck(self);
}

bool client_side_compose_self_video_end_gesture(client_side_compose_self_video* self, int x, int y)
{
    svCheck(self);
    if (!self->gesture_active) {
        return false;
    }
    self->gesture_active = false;
    if (self->touch_active) {
        return client_side_compose_self_video_handle_touch_end(self, x, y);
    }
    float cx = (self->rect[0] + self->rect[1]) / 2;
    float cy = (self->rect[2] + self->rect[3]) / 2;
    bool right = cx > (self->canvas_width - self->right_offset) / 2.0f;
    bool below = cy > (self->canvas_height + self->top_offset) / 2.0f;
    if (right && below) {
        self->position = CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BR;
    } else if (below) {
        self->position = CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BL;
    } else if (right) {
        self->position = CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TR;
    } else {
        self->position = CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TL;
    }
    initState(self, true);
    return true;
}

bool client_side_compose_self_video_contains_point(client_side_compose_self_video* self, float x,
                                                   float y)
{
    svCheck(self);
    if (!svLive(self)) {
        return false;
    }
    const float* r = self->rect;
    if (insideInclusive(r[0], r[1], r[2], r[3], x, y)) {
        return true;
    }
    for (int b = 0; b < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS && self->buttons_alpha > 0.1f;
         ++b) {
        if (insideButton(self, b, x, y, true)) {
            return true;
        }
    }
    return false;
}

bool client_side_compose_self_video_lookup(client_side_compose_self_video* self, float x, float y,
                                           client_side_compose_lookup_result* result)
{
    svCheck(self);
    zv_media_assertf(result != nullptr, "result");
    if (!svLive(self)) {
        return false;
    }
    for (int b = 0; b < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS && self->buttons_alpha > 0.1f;
         ++b) {
        if (insideButton(self, b, x, y, true)) {
            result->kind = 4;
            result->button_index = b;
            return true;
        }
    }
    const float* r = self->rect;
    if (insideInclusive(r[0], r[1], r[2], r[3], x, y)) {
        result->kind = 3;
        return true;
    }
    return false;
}
