// The geometry and rendering half of a composition step: where each pane goes in the output,
// what size each producer is asked for, the crop extent, the layout information the receiver
// reads back, the drawing through the compose queue and the output picture's metadata.
// A(v) below is v aligned up to the output format's position alignment.
#include "media/video/video_compose/video_compose_geometry.h"
#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/compose_queue/compose_queue.h"
#include "media/video/layout/layout_info.h"
#include "media/video/scale/scale.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_internal.h"
#include "media/video/video_compose/video_compose_text_decider.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/picofont.h"
#include "media/video/videoutils/videoutils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Panes holding a picture that could not be drawn, counted for the whole process.
std::atomic<uint32_t> g_composeUnrenderedCount{0};

// Up to a multiple of a, negative values included (-119 gives -118 and -120 stays).
int align(int v, int a)
{
    if (a <= 1) {
        return v;
    }
    int r = (v + a - 1) % a;
    return v + a - 1 - (r < 0 ? r + a : r);
}

bool paneVisible(const video_compose_pane* pane)
{
    return pane && !pane->transparent;
}

// The rectangle a picture is drawn into inside its window, intersected with the window.
void paneVisibleRect(const video_compose_pane* pane, int* x, int* y, int* w, int* h)
{
    int x0 = std::max(pane->window_x, pane->placement_x);
    int y0 = std::max(pane->window_y, pane->placement_y);
    int x1 = std::min(pane->window_x + pane->window_width, pane->placement_x + pane->scaled_width);
    int y1 =
        std::min(pane->window_y + pane->window_height, pane->placement_y + pane->scaled_height);
    *x = x0;
    *y = y0;
    *w = x1 - x0;
    *h = y1 - y0;
}

uint32_t rotateRight7(uint32_t h)
{
    return (h >> 7) | (h << 25);
}

void paneUpdateLocationHash(video_compose_pane* pane)
{
    const video_compose_pane_location_data& d = pane->location_data;
    const int16_t words16[] = {d.composed_width, d.composed_height, d.window_x,
                               d.window_y,       d.window_width,    d.window_height,
                               d.picture_x,      d.picture_y,       d.picture_width,
                               d.picture_height, d.source_width,    d.source_height};
    uint32_t h = 0;
    for (size_t i = 0; i + 1 < sizeof words16 / sizeof words16[0]; i += 2) {
        uint32_t word = uint32_t(uint16_t(words16[i])) | uint32_t(uint16_t(words16[i + 1])) << 16;
        h = rotateRight7(h) ^ word;
    }
    // The logical rectangle is part of the record but not of where the pane was drawn.
    ++pane->location_run_count;
    pane->location_report_pending = h != pane->location_hash || pane->location_run_count > 120;
    pane->location_hash = h;
}

void paneWriteBackchannel(video_compose* comp, video_compose_pane* pane, int W, int H, int a,
                          aspect_ratio R, bool zoom_size, int zoom_w, int zoom_h)
{
    video_backchannel_data b;
    std::memset(static_cast<void*>(&b), 0, sizeof b);
    b.display_size_given = 1;
    b.consumer_count_given = comp->consumer_count_known;
    b.number_of_consumers = comp->number_of_consumers;
    b.passthrough = comp->frame_period_bypass;
    if (zoom_size) {
        b.display_width = uint16_t(zoom_w);
        b.display_height = uint16_t(zoom_h);
    } else if (pane->pane_usage_present && !pane->content) {
        b.display_width = pane->receiver_pane_width;
        b.display_height = pane->receiver_pane_height;
        b.consumer_count_given = 1;
        b.number_of_consumers = pane->receiver_consumer_count;
    } else if (comp->zero_delay && comp->display_size_known) {
        b.display_width = uint16_t(comp->display_width_in_use);
        b.display_height = uint16_t(comp->display_height_in_use);
    } else {
        int D;
        int B;
        if (comp->display_size_known) {
            D = comp->display_width_in_use;
            B = comp->display_height_in_use;
        } else if (pane->content) {
            D = 1920;
            B = 1200;
        } else {
            D = W;
            B = H;
            if (R.num > R.den && R.den != 0) {
                D = int(int64_t(W) * R.num / R.den);
            } else if (R.num < R.den && R.num != 0) {
                B = int(int64_t(H) * R.den / R.num);
            }
        }
        int xd = pane->x_denominator;
        int yd = pane->y_denominator;
        b.display_width =
            uint16_t(align(D * (pane->x + pane->width) / xd, a) - align(D * pane->x / xd, a));
        b.display_height =
            uint16_t(align(B * (pane->y + pane->height) / yd, a) - align(B * pane->y / yd, a));
    }
    uint32_t rate = comp->bit_rate_hint_set ? comp->bit_rate_hint : 20000000u;
    if (comp->optimized_bandwidth) {
        rate = std::min(rate, comp->optimized_bandwidth_bit_rate);
    }
    b.bit_rate = rate;
    b.bit_rate_given = comp->bit_rate_hint_set || comp->optimized_bandwidth;
    b.stable_bit_rate = comp->stable_bit_rate_hint;
    b.stable_bit_rate_given = comp->stable_bit_rate_hint_set;
    platform_spin_lock(&comp->lock);
    pane->backchannel = b;
    platform_spin_unlock(&comp->lock);
}

// The frame's modes and extent, shared by the steps below.
struct ComposeGeometry
{
    int W;
    int H;
    int a;
    aspect_ratio R;
    bool client_side;
    bool logical;
    bool freeform;
    bool source_info_all;
    int extent_x;
    int extent_y;
    int extent_w;
    int extent_h;
    int strip_top;
    int strip_shift;
    int extra_height;
    video_compose_pane* zoom_pane;
    video_compose_pane* main_pane;
    double rendered_area;
    uint64_t now;
    int origin_x; // the extent origin the drawing is moved by
    int origin_y;
};

// The size a pane's picture stands for: a producer that scaled its picture down to the size
// this composer asked for (a file, a scaler) records the size it came from, and that is the
// detail a receiver can zoom into.
void pictureDisplaySize(const videosurface* p, int* w, int* h)
{
    bool reduced = p->metadata.source_width > p->width && p->metadata.source_height > p->height;
    *w = reduced ? int(p->metadata.source_width) : p->width;
    *h = reduced ? int(p->metadata.source_height) : p->height;
}

bool paneMovesWithStrip(const video_compose_pane* pane)
{
    return !pane->important;
}

void zoomValidate(video_compose* comp, ComposeGeometry* g)
{
    g->zoom_pane = nullptr;
    if (!comp->pane_zoom) {
        return;
    }
    for (video_compose_pane* pane : comp->panes) {
        if (paneVisible(pane) && pane->content && pane->picture) {
            g->zoom_pane = pane;
            break;
        }
    }
    const video_compose_zoom_state& z = comp->zoom;
    video_compose_pane* p = g->zoom_pane;
    int display_w = 0;
    int display_h = 0;
    if (p) {
        pictureDisplaySize(p->picture, &display_w, &display_h);
    }
    bool keep = p && g->client_side && comp->client_compose_version > 3 &&
                comp->display_width_in_use == z.canvas_width &&
                comp->display_height_in_use == z.canvas_height && z.canvas_width >= 64 &&
                z.canvas_width <= 3840 && z.canvas_height >= 64 && z.canvas_height <= 3072 &&
                z.source_width == display_w && z.source_height == display_h && p->uid_valid &&
                z.uid == p->uid;
    if (!keep) {
        comp->pane_zoom = false;
        g->zoom_pane = nullptr;
    }
}

// The zoomed picture of the zoom pane and where it sits on the receiver's canvas.
void zoomGeometry(video_compose* comp, int a)
{
    video_compose_zoom_state& z = comp->zoom;
    // The region is signed on the wire: a zoomed pane starts left of and above the canvas.
    int x0 = int32_t(z.region_x0) / 256;
    int x1 = int32_t(z.region_x1) / 256;
    int y0 = int32_t(z.region_y0) / 256;
    int y1 = int32_t(z.region_y1) / 256;
    int rw = std::max(64, x1 - x0);
    int rh = std::max(64, y1 - y0);
    // The zoomed size is measured against the source the receiver zooms into: the producer
    // delivers that detail from the next picture on (it is asked for the zoomed size).
    int sw = z.source_width;
    int sh = z.source_height;
    int W1 = align(rw, a) < sw - 4 ? align(rw, a) : sw;
    int H1 = align(rh, a) < sh - 4 ? align(rh, a) : sh;
    int zw = std::min(4096, std::max(64, align(W1, a)));
    int zh = std::min(4096, std::max(64, align(H1, a)));
    int ox = std::min(0, align(int(double(zw) * x0 / rw), a));
    int oy = std::min(0, align(int(double(zh) * y0 / rh), a));
    if (ox + zw < z.zoom_canvas_width - 8) {
        ox = z.zoom_canvas_width - 8 - zw;
    }
    if (oy + zh < z.zoom_canvas_height - 8) {
        oy = z.zoom_canvas_height - 8 - zh;
    }
    z.zoomed_width = zw;
    z.zoomed_height = zh;
    z.offset_x = ox + 4;
    z.offset_y = oy + 4;
}

void paneNotRendered(video_compose* comp, const video_compose_pane* pane, const ComposeGeometry& g)
{
    if (pane->picture && g_composeUnrenderedCount.fetch_add(1) % 32 == 0) {
        zv_printf("video_compose sh %dx%d res %dx%d pane %d,%d/%d %d,%d/%d has surf but not "
                  "rendering\n",
                  int(comp->display_width_in_use), int(comp->display_height_in_use), g.W, g.H,
                  int(pane->x), int(pane->width), int(pane->x_denominator), int(pane->y),
                  int(pane->height), int(pane->y_denominator));
    }
}

// Step 3 for one opaque pane.
void placePane(video_compose* comp, video_compose_pane* pane, ComposeGeometry* g)
{
    pane->render = false;
    pane->window_x = 0;
    pane->window_y = 0;
    pane->window_width = g->W;
    pane->window_height = g->H;
    if (pane->x_denominator < 1 || pane->y_denominator < 1 || pane->width < 1 || pane->height < 1) {
        paneNotRendered(comp, pane, *g);
        return;
    }
    compose_rect logical = {0, 0, 0, 0};
    int limit_w = 0;
    int limit_h = 0;
    if (g->logical) {
        logical = compose_pane_rectangle(comp, pane, comp->display_width_in_use,
                                         comp->display_height_in_use, 1, 0, 0, true);
        limit_w = logical.w;
        limit_h = logical.h;
    }
    compose_rect r = compose_pane_rectangle(comp, pane, g->W, g->H, g->a, limit_w, limit_h, false);
    if (r.w <= 0 || r.h <= 0 || !pane->picture) {
        paneNotRendered(comp, pane, *g);
        return;
    }
    compose_rect window = r;
    float fw = 0;
    float fh = 0;
    compose_pane_picture_size(comp, pane, g->W, g->H, g->a, g->R, &window, &pane->scaled_width,
                              &pane->scaled_height, &fw, &fh, g->freeform);
    pane->picture_scale[0] = fw;
    pane->picture_scale[1] = fh;
    pane->window_x = window.x;
    pane->window_y = window.y;
    pane->window_width = window.w;
    pane->window_height = window.h;
    bool zoom_here = pane == g->zoom_pane;
    if (!zoom_here) {
        paneWriteBackchannel(comp, pane, g->W, g->H, g->a, g->R, false, 0, 0);
    }
    if (pane->scaled_width <= 16 || pane->scaled_height < 9) {
        paneNotRendered(comp, pane, *g);
        return;
    }
    pane->placement_x = align(window.x + (window.w - pane->scaled_width) / 2, g->a);
    pane->placement_y = align(window.y + (window.h - pane->scaled_height) / 2, g->a);
    video_compose_pane_location_data& d = pane->location_data;
    d.composed_width = int16_t(g->W);
    d.composed_height = int16_t(g->H);
    d.window_x = int16_t(window.x);
    d.window_y = int16_t(window.y);
    d.window_width = int16_t(window.w);
    d.window_height = int16_t(window.h);
    d.picture_x = int16_t(pane->placement_x);
    d.picture_y = int16_t(pane->placement_y);
    d.picture_width = int16_t(pane->scaled_width);
    d.picture_height = int16_t(pane->scaled_height);
    d.source_width = int16_t(pane->picture->width);
    d.source_height = int16_t(pane->picture->height);
    paneUpdateLocationHash(pane);

    if (zoom_here) {
        zoomGeometry(comp, g->a);
        paneWriteBackchannel(comp, pane, g->W, g->H, g->a, g->R, true, comp->zoom.zoomed_width,
                             comp->zoom.zoomed_height);
    }
    int vx;
    int vy;
    int vw;
    int vh;
    paneVisibleRect(pane, &vx, &vy, &vw, &vh);
    if (vw > 0 && vh > 0) {
        int right = std::max(g->extent_x + g->extent_w, vx + vw);
        int bottom = std::max(g->extent_y + g->extent_h, vy + vh);
        g->extent_x = std::min(g->extent_x, vx);
        g->extent_y = std::min(g->extent_y, vy);
        g->extent_w = right - g->extent_x;
        g->extent_h = bottom - g->extent_y;
    }
    if (g->logical) {
        compose_rect fit = logical;
        int lw = 0;
        int lh = 0;
        float lfw = 0;
        float lfh = 0;
        compose_pane_picture_size(comp, pane, logical.w, logical.h, 1, aspect_ratio_make(1, 1),
                                  &fit, &lw, &lh, &lfw, &lfh, false);
        int x = std::max(logical.x, logical.x + (logical.w - lw) / 2);
        int y = std::max(logical.y, logical.y + (logical.h - lh) / 2);
        pane->logical_x = x;
        pane->logical_y = y;
        pane->logical_width = std::min(logical.x + logical.w, x + lw) - x;
        pane->logical_height = std::min(logical.y + logical.h, y + lh) - y;
    } else {
        pane->logical_x = window.x;
        pane->logical_y = window.y;
        pane->logical_width = window.w;
        pane->logical_height = window.h;
    }
    pane->render = true;
}

// Steps 4 and 6: the strip of small panes under the main one and the crop extent.
void decideExtent(video_compose* comp, ComposeGeometry* g)
{
    int important = 0;
    int important_bottom = 0;
    int others = 0;
    int others_top = INT32_MAX;
    int others_left = INT32_MAX;
    int others_right = INT32_MIN;
    int others_bottom = INT32_MIN;
    for (video_compose_pane* pane : comp->panes) {
        if (!paneVisible(pane) || !pane->render) {
            continue;
        }
        int vx;
        int vy;
        int vw;
        int vh;
        paneVisibleRect(pane, &vx, &vy, &vw, &vh);
        if (pane->important) {
            ++important;
            important_bottom = vy + vh;
        } else {
            ++others;
            others_top = std::min(others_top, vy);
            others_left = std::min(others_left, vx);
            others_right = std::max(others_right, vx + vw);
            others_bottom = std::max(others_bottom, vy + vh);
        }
    }
    g->strip_shift = 0;
    g->extra_height = 0;
    if (g->client_side && comp->client_compose_version > 3 && important == 1 && others > 0) {
        g->extra_height = important_bottom - others_top + 2;
        g->strip_shift = g->extent_x - others_left;
    }
    g->main_pane = nullptr;
    if (important == 1) {
        for (video_compose_pane* pane : comp->panes) {
            if (paneVisible(pane) && pane->render && pane->important) {
                g->main_pane = pane;
            }
        }
    }
    if (g->zoom_pane) {
        video_compose_zoom_state& z = comp->zoom;
        z.zoom_canvas_width = align(std::min(z.canvas_width, z.source_width), g->a) + 8;
        z.zoom_canvas_height = align(std::min(z.canvas_height, z.source_height), g->a) + 8;
        z.zoom_output_width = z.zoom_canvas_width;
        z.zoom_output_height = z.zoom_canvas_height;
        if (g->client_side && others > 0) {
            z.zoom_output_width = std::max(z.zoom_output_width, others_right - others_left);
            z.zoom_output_height = z.zoom_canvas_height + (others_bottom - others_top) + 2;
            g->extra_height = 2 - others_top + z.zoom_canvas_height + g->extent_y;
            g->strip_shift = g->extent_x - others_left;
        }
        return;
    }
    g->extent_h += g->extra_height;
    if (!comp->usage_hint.auto_crop || !video_compose_auto_crop_enabled) {
        g->extent_x = 0;
        g->extent_y = 0;
        g->extent_w = g->W;
        g->extent_h = g->H;
    }
    if (g->extent_w < 32 || g->extent_h < 32 || g->extent_x < 0 || g->extent_y < 0 ||
        g->extent_x + g->extent_w > g->W || g->extent_y + g->extent_h > g->H + g->extra_height) {
        g->extent_x = 0;
        g->extent_y = 0;
        g->extent_w = g->W;
        g->extent_h = g->H;
        g->strip_shift = 0;
        g->extra_height = 0;
    }
    g->extent_w = std::min(4096, std::max(2, g->extent_w));
    g->extent_h = std::min(4096, std::max(2, g->extent_h));
}

// Step 8: the layout the receiver reads back.
layout_info* buildLayout(video_compose* comp, const ComposeGeometry& g, int panes_with_picture)
{
    layout_info* l = layout_info_create(panes_with_picture);
    zv_media_assertf(l != nullptr, "video compose layout");
    l->num_panes = uint8_t(panes_with_picture);
    l->width = uint16_t(comp->display_width_in_use);
    l->height = uint16_t(comp->display_height_in_use);
    l->preferred_tx_version = uint8_t(std::min<uint32_t>(comp->client_compose_version, 255));
    uint8_t flags = 0;
    if (g.client_side) {
        flags |= 0x01;
    }
    if (comp->usage_hint.server_encoder) {
        flags |= 0x02;
    }
    if (comp->usage_hint.client_encoder) {
        flags |= 0x40;
    }
    if (comp->hello_received && comp->client_compose_version > 3) {
        flags |= 0x10;
    }
    if (g.logical || g.zoom_pane || g.strip_shift != 0 || g.extra_height != 0) {
        flags |= LAYOUT_FLAG_HAS_LOGICAL_INFO;
        if (g.logical) {
            l->lgl_w = uint16_t(comp->display_width_in_use);
            l->lgl_h = uint16_t(comp->display_height_in_use);
        } else if (g.zoom_pane) {
            l->lgl_w = uint16_t(g.extent_w);
            l->lgl_h = uint16_t(g.extent_h);
        } else {
            l->lgl_w = uint16_t(g.extent_w);
            l->lgl_h = uint16_t(g.extent_h - g.extra_height);
        }
        if (comp->dock_enabled && comp->dock_y_denominator != 0) {
            flags |= LAYOUT_FLAG_HAS_DOCK;
            int64_t y = int64_t(l->lgl_h) * comp->dock_y / comp->dock_y_denominator;
            l->dock_min_y = uint16_t(std::min<int64_t>(l->lgl_h, std::max<int64_t>(0, y)));
            l->dock_max_y = l->lgl_h;
        }
    }
    l->flags = flags;

    int n = 0;
    for (video_compose_pane* pane : comp->panes) {
        if (!paneVisible(pane) || !pane->picture) {
            continue;
        }
        zv_media_assertf(n < panes_with_picture, "video compose layout pane count");
        layout_pane& e = l->panes[n++];
        std::memset(static_cast<void*>(&e), 0, sizeof e);
        video_compose_pane_location_data& d = pane->location_data;
        d.composed_width = int16_t(g.extent_w);
        d.composed_height = int16_t(g.extent_h);
        d.window_x = int16_t(pane->window_x - g.extent_x);
        d.window_y = int16_t(pane->window_y - g.extent_y);
        d.picture_x = int16_t(pane->placement_x - g.extent_x);
        d.picture_y = int16_t(pane->placement_y - g.extent_y);
        int wx = pane->window_x - g.extent_x;
        int wy = pane->window_y - g.extent_y;
        int px = pane->placement_x - g.extent_x;
        int py = pane->placement_y - g.extent_y;
        int x = std::max(0, std::max(wx, px));
        int y = std::max(0, std::max(wy, py));
        int w = std::max(0, std::min(wx + pane->window_width, px + pane->scaled_width) - x);
        int h = std::max(0, std::min(wy + pane->window_height, py + pane->scaled_height) - y);
        if (paneMovesWithStrip(pane)) {
            x += g.strip_shift;
            y += g.extra_height;
        }
        uint32_t pf = 0;
        pf |= pane->important ? 0x001 : 0;
        pf |= pane->border ? 0x004 : 0;
        pf |= pane->highlight_border ? 0x400 : 0;
        pf |= pane->focus ? 0x020 : 0;
        pf |= pane->content ? LAYOUT_PANE_FLAG_CONTENT : 0;
        pf |= pane->loudest_speaker ? 0x008 : 0;
        if (g.logical || g.zoom_pane) {
            pf |= LAYOUT_PANE_FLAG_LOGICAL;
            e.lgl_x = uint16_t(pane->logical_x);
            e.lgl_y = uint16_t(pane->logical_y);
            e.lgl_w = uint16_t(pane->logical_width);
            e.lgl_h = uint16_t(pane->logical_height);
        }
        if (pane->content || g.source_info_all) {
            pf |= LAYOUT_PANE_FLAG_SOURCE_INFO;
            int display_w = 0;
            int display_h = 0;
            pictureDisplaySize(pane->picture, &display_w, &display_h);
            e.orig_w = uint16_t(display_w);
            e.orig_h = uint16_t(display_h);
            e.scale_w = uint16_t(pane->scaled_width);
            e.scale_h = uint16_t(pane->scaled_height);
            e.crop_l = uint16_t(
                pane->placement_x < pane->window_x ? pane->window_x - pane->placement_x : 0);
            e.crop_t = uint16_t(
                pane->placement_y < pane->window_y ? pane->window_y - pane->placement_y : 0);
            if (pane == g.zoom_pane) {
                const video_compose_zoom_state& z = comp->zoom;
                e.scale_w = uint16_t(z.zoomed_width);
                e.scale_h = uint16_t(z.zoomed_height);
                e.crop_l = uint16_t(std::max(0, -z.offset_x));
                e.crop_t = uint16_t(std::max(0, -z.offset_y));
                x = std::max(0, z.offset_x);
                y = std::max(0, z.offset_y);
                w = std::min(z.zoom_canvas_width, z.offset_x + z.zoomed_width) - x;
                h = std::min(z.zoom_canvas_height, z.offset_y + z.zoomed_height) - y;
            }
        }
        if (pane->uid_valid) {
            pf |= LAYOUT_PANE_FLAG_UID;
            e.uid = pane->uid;
        }
        e.x = uint16_t(x);
        e.y = uint16_t(y);
        e.width = uint16_t(std::max(0, w));
        e.height = uint16_t(std::max(0, h));
        e.flags = pf;
    }
    zv_media_assertf(n == panes_with_picture, "video compose layout entries %d %d", n,
                     panes_with_picture);
    return l;
}

// Step 9. Uids come from control messages, so a clash is the sender's mistake, not ours: the
// panes' geometry is logged once and the later pane loses its uid in the layout.
void checkUids(video_compose* comp, layout_info* l)
{
    if (comp->uid_check_frames++ % 32 != 0) {
        return;
    }
    for (int i = 0; i < l->num_panes; ++i) {
        if ((l->panes[i].flags & LAYOUT_PANE_FLAG_UID) == 0) {
            continue;
        }
        for (int j = i + 1; j < l->num_panes; ++j) {
            layout_pane& later = l->panes[j];
            if ((later.flags & LAYOUT_PANE_FLAG_UID) == 0 || later.uid != l->panes[i].uid) {
                continue;
            }
            if (!comp->uid_clash_logged) {
                comp->uid_clash_logged = true;
                const layout_pane& first = l->panes[i];
                zv_printf("comp %s uid %u on two panes\npane 1 %d,%d %dx%d\npane 2 %d,%d %dx%d\n",
                          comp->name, later.uid, first.x, first.y, first.width, first.height,
                          later.x, later.y, later.width, later.height);
            }
            later.flags &= ~LAYOUT_PANE_FLAG_UID;
            later.uid = 0;
        }
    }
}

void placeTransparentPane(video_compose* comp, video_compose_pane* pane, const ComposeGeometry& g)
{
    int E = g.extent_w;
    int F = g.extent_h;
    pane->window_x = 0;
    pane->window_y = 0;
    pane->window_width = E;
    pane->window_height = F;
    pane->render = false;
    if (pane->x_denominator < 1 || pane->y_denominator < 1 || pane->width < 1 || pane->height < 1) {
        return;
    }
    int x0 = std::max(0, align(E * pane->x / pane->x_denominator, g.a));
    int x1 = std::min(E, align(E * (pane->x + pane->width) / pane->x_denominator, g.a));
    int y0 = std::max(0, align(F * pane->y / pane->y_denominator, g.a));
    int y1 = std::min(F, align(F * (pane->y + pane->height) / pane->y_denominator, g.a));
    if (x0 >= x1 || y1 - y0 <= 0) {
        return;
    }
    pane->window_x = x0;
    pane->window_y = y0;
    pane->window_width = x1 - x0;
    pane->window_height = y1 - y0;
    pane->placement_x = 0;
    pane->placement_y = 0;
    pane->scaled_width = 0;
    pane->scaled_height = 0;
    video_compose_pane_location_data& d = pane->location_data;
    d.composed_width = int16_t(E);
    d.composed_height = int16_t(F);
    d.window_x = int16_t(x0);
    d.window_y = int16_t(y0);
    d.window_width = int16_t(x1 - x0);
    d.window_height = int16_t(y1 - y0);
    d.picture_x = d.picture_y = d.picture_width = d.picture_height = 0;
    d.source_width = d.source_height = 0;
    paneUpdateLocationHash(pane);
    pane->render = true;
}

void renderBlobs(video_compose* comp, compose_queue* q, blob_overlay_data** chain, int rw, int rh,
                 int rx, int ry, int a, int pass)
{
    blob_overlay_data* stale = nullptr;
    for (blob_overlay_data* b = *chain; b && comp->blob_lookup; b = b->next) {
        if (b->z != pass) {
            continue;
        }
        videosurface* picture = comp->blob_lookup(comp->blob_lookup_context, b->blob_handle);
        if (!picture) {
            if (++b->miss_count > 2) {
                stale = b;
            }
            continue;
        }
        int rfw = std::max<int>(1, b->reference_width);
        int rfh = std::max<int>(1, b->reference_height);
        int w = std::max(a, align(rw * picture->width / rfw, a));
        int h = std::max(a, align(rh * picture->height / rfh, a));
        videosurface* scaled = videosurface_scale(picture, w, h);
        videosurface_destroy(picture);
        if (scaled) {
            compose_queue_post_op_surface_copy(q, 0, 0, align(rx + rw * b->x / rfw, a),
                                               align(ry + rh * b->y / rfh, a), w, h, scaled, 255,
                                               0);
            videosurface_destroy(scaled);
        }
        b->miss_count = 0;
    }
    if (stale) {
        for (blob_overlay_data** p = chain; *p; p = &(*p)->next) {
            if (*p == stale) {
                *p = stale->next;
                zv_media_marker_destroy(&stale->marker, "blob overlay");
                media_block_free(comp->block_allocator, stale);
                break;
            }
        }
    }
}

// A text plate stamped with the picture size and where it was drawn.
void renderHudText(compose_queue* q, const char* text, int x, int y, bool right_aligned)
{
    int w = 0;
    int h = 0;
    picofont_get_extent(text, &w, &h);
    if (w <= 0 || h <= 0) {
        return;
    }
    w = std::min(1024, (w + 7) & ~1);
    h = std::min(1024, (h + 7) & ~1);
    videosurface* plate = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
    if (!plate) {
        return;
    }
    videosurface_clear(plate, 0xff808000u);
    picofont_write_string(plate, text, 3, 3, 0);
    compose_queue_post_op_surface_copy(q, 0, 0, right_aligned ? x - w : x, y, w, h, plate, 255, 1);
    videosurface_destroy(plate);
}

void renderPaneText(video_compose* comp, compose_queue* q, video_compose_pane* pane, int wx, int wy,
                    int a, unsigned copy_flags, video_compose_frame* frame)
{
    if (!pane->text_element) {
        return;
    }
    if (pane->text_bitmap) {
        videosurface_destroy(pane->text_bitmap);
        pane->text_bitmap = nullptr;
    }
    int tx = 0;
    int ty = 0;
    pane->text_bitmap = video_compose_text_decider_get_bitmap(pane->text_element, &tx, &ty);
    pane->text_waiting = pane->text_bitmap == nullptr;
    if (!pane->text_bitmap) {
        frame->repeat_wanted = true;
        return;
    }
    compose_queue_post_op_surface_copy(q, 0, 0, align(wx + tx, a), align(wy + ty, a),
                                       pane->text_bitmap->width, pane->text_bitmap->height,
                                       pane->text_bitmap, 255, copy_flags);
}

void drawFrame(compose_queue* q, int x0, int y0, int x1, int y1, int t, unsigned colour)
{
    if (x1 <= x0 || y1 <= y0 || t <= 0) {
        return;
    }
    compose_queue_post_op_solid_colour(q, x0, y0, x1 - x0, t, colour, 0);
    compose_queue_post_op_solid_colour(q, x0, y1 - t, x1 - x0, t, colour, 0);
    if (y1 - y0 - 2 * t > 0) {
        compose_queue_post_op_solid_colour(q, x0, y0 + t, t, y1 - y0 - 2 * t, colour, 0);
        compose_queue_post_op_solid_colour(q, x1 - t, y0 + t, t, y1 - y0 - 2 * t, colour, 0);
    }
}

videosurface* scaledFor(compose_queue* q, videosurface* picture, int w, int h)
{
    videosurface* source = picture;
    videosurface* converted = nullptr;
    if (q->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU && picture->fmt != q->fmt &&
        (picture->width != w || picture->height != h)) {
        converted = videosurface_convert(picture, VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU);
        if (converted) {
            source = converted;
        }
    }
    videosurface* scaled = videosurface_scale(source, w, h);
    if (converted) {
        videosurface_destroy(converted);
    }
    zv_media_assertf(scaled != nullptr, "video compose scale %dx%d", w, h);
    return scaled;
}

void renderPane(video_compose* comp, compose_queue* q, video_compose_pane* pane, ComposeGeometry& g,
                video_compose_frame* frame, int frame_w, int frame_h)
{
    int a = g.a;
    int shift_x = (paneMovesWithStrip(pane) ? g.strip_shift : 0) - g.origin_x;
    int shift_y = (paneMovesWithStrip(pane) ? g.extra_height : 0) - g.origin_y;
    int ox = 0;
    int oy = 0;
    if (pane == g.zoom_pane) {
        const video_compose_zoom_state& z = comp->zoom;
        videosurface* scaled = scaledFor(q, pane->picture, z.zoomed_width, z.zoomed_height);
        compose_queue_set_clip_window(
            q, {0, 0, int16_t(z.zoom_canvas_width), int16_t(z.zoom_canvas_height)});
        compose_queue_post_op_surface_copy(q, 0, 0, z.offset_x, z.offset_y, z.zoomed_width,
                                           z.zoomed_height, scaled, 255, 0);
        videosurface_destroy(scaled);
    } else {
        ox = align((pane->window_width - pane->scaled_width) / 2, a);
        oy = align((pane->window_height - pane->scaled_height) / 2, a);
        videosurface* picture = pane->picture;
        if (pane->large &&
            uint64_t(picture->width) * picture->height <
                uint64_t(pane->backchannel.display_width) * pane->backchannel.display_height) {
            if (picture->metadata.ssrc != comp->switch_up_source) {
                comp->switch_up_time = g.now;
                comp->switch_up_source = picture->metadata.ssrc;
            }
            if (g.now - comp->switch_up_time < comp->usage_hint.resolution_switchup_delay) {
                comp->hold_output = true;
            }
        }
        videosurface* scaled = scaledFor(q, picture, pane->scaled_width, pane->scaled_height);
        compose_queue_set_clip_window(
            q, {int16_t(pane->window_x + shift_x), int16_t(pane->window_y + shift_y),
                int16_t(pane->window_width), int16_t(pane->window_height)});
        int sx = align(std::max(0, -ox), a);
        int sy = align(std::max(0, -oy), a);
        int dx = align(pane->window_x + std::max(0, ox), a) + shift_x;
        int dy = align(pane->window_y + std::max(0, oy), a) + shift_y;
        int w = align(pane->scaled_width - 2 * std::max(0, -ox), a);
        int h = align(pane->scaled_height - 2 * std::max(0, -oy), a);
        compose_queue_post_op_surface_copy(q, sx, sy, dx, dy, w, h, scaled, 255, 0);
        videosurface_destroy(scaled);
    }
    for (int z = 0; z < 2; ++z) {
        renderBlobs(comp, q, &pane->input_overlay_chain, int(pane->picture_scale[0]),
                    int(pane->picture_scale[1]), pane->window_x + ox + shift_x,
                    pane->window_y + oy + shift_y, a, z);
    }
    renderPaneText(comp, q, pane, pane->window_x + shift_x, pane->window_y + shift_y, a, 0, frame);
    compose_queue_reset_clip_window(q);

    bool borders =
        !g.client_side && !(comp->receiver_can_compose && comp->usage_hint.freeform_layout);
    if (borders && (pane->highlight_border || pane->border)) {
        bool highlight = pane->highlight_border;
        int t = highlight ? comp->scaled_highlight_thickness : 2;
        unsigned colour = videosurface_get_colour(
            q->fmt, int(highlight ? comp->highlight_border_colour : comp->border_colour));
        int e = t / 2;
        int wx = pane->window_x - g.origin_x;
        int wy = pane->window_y - g.origin_y;
        int x0 = std::max(0, align(wx - e, a));
        int y0 = std::max(0, align(wy - e, a));
        int x1 = std::min(frame_w, align(wx + pane->window_width + e, a));
        int y1 = std::min(frame_h, align(wy + pane->window_height + e, a));
        if (highlight && comp->highlight_border_style == VIDEO_COMPOSE_HIGHLIGHT_BORDER_BOTTOM) {
            if (x1 > x0) {
                compose_queue_post_op_solid_colour(q, x0, y1 - t, x1 - x0, t, colour, 0);
            }
        } else {
            drawFrame(q, x0, y0, x1, y1, t, colour);
        }
    }
    if (video_compose_hud_enabled) {
        char text[512];
        zv_sprintf(text, sizeof text,
                   "pane %d\nfmt %s res %dx%d par %d:%d\nscale->%dx%d\ncopy dst %d,%d\n",
                   pane->index, videosurface_pixel_format_name(pane->picture->fmt),
                   pane->picture->width, pane->picture->height,
                   int(pane->picture->metadata.par.num), int(pane->picture->metadata.par.den),
                   pane->scaled_width, pane->scaled_height, pane->window_x, pane->window_y);
        renderHudText(q, text, pane->window_x + shift_x + pane->window_width - 8,
                      pane->window_y + shift_y + 8, true);
    }
    g.rendered_area += double(pane->window_width) * pane->window_height;
}

} // namespace

compose_rect compose_pane_rectangle(video_compose* comp, video_compose_pane* pane, int W, int H,
                                    int a, int limit_w, int limit_h, bool logical)
{
    int xd = pane->x_denominator;
    int yd = pane->y_denominator;
    int x = align(W * pane->x / xd, a);
    int y = align(H * pane->y / yd, a);
    int right;
    int bottom;
    if (!comp->placement_by_size || logical) {
        right = align(W * (pane->x + pane->width) / xd, a);
        bottom = align(H * (pane->y + pane->height) / yd, a);
    } else {
        right = x + align(W * pane->width / xd, a);
        bottom = y + align(H * pane->height / yd, a);
    }
    x = std::max(0, x);
    y = std::max(0, y);
    int w = std::min(W, right) - x;
    int h = std::min(H, bottom) - y;
    if (limit_w != 0 && limit_h != 0) {
        w = std::min(w, align(limit_w, a));
        h = std::min(h, align(limit_h, a));
    }
    if (pane->border && video_compose_client_side_mode(comp)) {
        // Room for the border the receiver draws itself.
        int c = logical ? 4 : 0;
        int d = logical ? 6 : 2;
        int e = d / 2;
        int nx = c + std::max(0, align(x - e, a)) + 2;
        int ny = c + std::max(0, align(y - e, a)) + 2;
        int nw = std::min(W, align(x + e + w, a)) - nx - d;
        int nh = std::min(H, align(y + e + h, a)) - ny - d;
        x = nx;
        y = ny;
        w = nw;
        h = nh;
    }
    return {x, y, w, h};
}

void compose_pane_picture_size(video_compose* comp, video_compose_pane* pane, int W, int H, int a,
                               aspect_ratio R, compose_rect* window, int* sw, int* sh, float* fw,
                               float* fh, bool freeform)
{
    videosurface* picture = pane->picture;
    int P = picture->width;
    int Q = picture->height;
    aspect_ratio Rp = picture->metadata.par;
    if (Rp.num == 0 || Rp.den == 0) {
        Rp = aspect_ratio_make(1, 1);
    }
    aspect_ratio k = aspect_ratio_divide(Rp, R);
    double o = (k.num != 0 && k.den != 0) ? double(P) * k.num / k.den : double(P);
    double u = window->w / o;
    double t = window->h / double(Q);
    double f = pane->pad_factor;
    double v = (1 - f) * std::max(u, t) + f * std::min(u, t);
    double w = std::max(16.0, o * v);
    double h = std::max(16.0, Q * v);
    while (w > 4096 || h > 4096) {
        w *= 0.75;
        h *= 0.75;
    }
    *fw = float(w);
    *fh = float(h);
    int iw = align(int(w), a);
    int ih = align(int(h), a);
    if (std::abs(iw - window->w) <= 2) {
        iw = window->w;
    }
    if (std::abs(ih - window->h) <= 2) {
        ih = window->h;
    }
    if (!freeform) {
        int F = align(W * pane->spacing_crop_x / 1920, a);
        if (2 * F < window->w) {
            window->x += F;
            window->w -= 2 * F;
        }
        int G = align(H * pane->spacing_crop_y / 1080, a);
        if (window->h >= 2 * G) {
            window->y += G;
            window->h -= 2 * G;
        }
    } else {
        int limit_w = P;
        int limit_h = Q;
        if (!pane->content && pane->pane_usage_present && pane->pad_factor > 0.99f) {
            if (pane->receiver_pane_width != 0) {
                limit_w = std::min<int>(limit_w, pane->receiver_pane_width);
            }
            if (pane->receiver_pane_height != 0) {
                limit_h = std::min<int>(limit_h, pane->receiver_pane_height);
            }
        }
        double ww = window->w;
        double wh = window->h;
        double dw = iw;
        double dh = ih;
        if (dw > limit_w && dw > 0) {
            double s = limit_w / dw;
            dw = limit_w;
            dh *= s;
            ww *= s;
            wh *= s;
        }
        if (dh > limit_h && dh > 0) {
            double s = limit_h / dh;
            dh = limit_h;
            dw *= s;
            ww *= s;
            wh *= s;
        }
        iw = align(int(dw), a);
        ih = align(int(dh), a);
        int nww = align(int(ww), a);
        int nwh = align(int(wh), a);
        if (window->x < W / 2) {
            window->x += window->w - nww;
        }
        if (window->y < H / 2) {
            window->y += window->h - nwh;
        }
        window->w = nww;
        window->h = nwh;
    }
    *sw = iw;
    *sh = ih;
}

videosurface* video_compose_render_frame(video_compose* comp, video_compose_frame* frame)
{
    ComposeGeometry g;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    g.W = frame->width;
    g.H = frame->height;
    g.a = frame->alignment;
    g.R = frame->par;
    g.now = frame->now;
    g.client_side = frame->client_side_compose;
    g.logical = g.client_side && frame->panes_with_picture >= 2 &&
                comp->client_compose_version >= 4 && comp->display_width_in_use > 0 &&
                comp->display_height_in_use > 0;
    g.freeform = g.client_side ? g.logical
                               : (comp->receiver_can_compose && comp->usage_hint.freeform_layout);
    g.source_info_all =
        !g.client_side && comp->receiver_can_compose && comp->usage_hint.freeform_layout;

    zoomValidate(comp, &g);
    g.extent_x = g.W;
    g.extent_y = g.H;
    g.extent_w = -g.W;
    g.extent_h = -g.H;
    g.strip_top = g.H;
    for (video_compose_pane* pane : comp->panes) {
        if (!paneVisible(pane)) {
            continue;
        }
        placePane(comp, pane, &g);
        if (!pane->important) {
            g.strip_top = std::min(g.strip_top, pane->window_y);
        }
    }
    decideExtent(comp, &g);

    for (video_compose_pane* pane : comp->panes) {
        if (paneVisible(pane) && pane->text_element) {
            video_compose_text_decider_set_pane_size(
                pane->text_element, pane->window_width, pane->window_height,
                std::max(0, pane->placement_x - pane->window_x),
                std::max(0, pane->placement_y - pane->window_y),
                std::min(pane->window_height / 12, g.H / 24));
        }
    }

    layout_info* layout = buildLayout(comp, g, frame->panes_with_picture);
    checkUids(comp, layout);
    layout_info_set_hash(layout, true);
    int extent_x_before = g.extent_x;
    int extent_y_before = g.extent_y;
    g.origin_x = g.extent_x;
    g.origin_y = g.extent_y;
    g.extent_x = 0;
    g.extent_y = 0;

    for (video_compose_pane* pane : comp->panes) {
        if (pane && pane->transparent) {
            zv_media_assertf(pane->picture == nullptr, "video compose transparent pane picture");
            if (pane->text_element) {
                video_compose_text_decider_set_pane_size(
                    pane->text_element, pane->window_width, pane->window_height,
                    std::max(0, pane->placement_x - pane->window_x),
                    std::max(0, pane->placement_y - pane->window_y), g.extent_h / 12);
            }
            placeTransparentPane(comp, pane, g);
        }
    }
    int thickness = comp->highlight_border_thickness * g.H / 1080;
    comp->scaled_highlight_thickness = uint16_t(thickness <= 1 ? 2 : thickness);
    video_compose_text_decider_decide(comp->text_decider, uint8_t(frame->par.num),
                                      uint8_t(frame->par.den));

    int out_w = g.zoom_pane ? comp->zoom.zoom_output_width : g.extent_w;
    int out_h = g.zoom_pane ? comp->zoom.zoom_output_height : g.extent_h;
    compose_queue* q = comp->queue;
    zv_media_assertf(q != nullptr, "video compose queue");
    compose_queue_start_frame(q, frame->format, out_w, out_h, COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH);
    unsigned background = videosurface_get_colour(
        frame->format, g.freeform ? VIDEOSURFACE_COLOUR_MID_GREY : int(comp->background_colour));
    if (comp->dock_enabled && comp->dock_y_denominator != 0) {
        int top = int(int64_t(out_h) * comp->dock_y / comp->dock_y_denominator);
        top = std::min(out_h, std::max(0, align(top, g.a)));
        if (top > 0) {
            compose_queue_post_op_solid_colour(q, 0, 0, out_w, top, background, 1);
        }
        if (out_h - top > 0) {
            compose_queue_post_op_solid_colour(
                q, 0, top, out_w, out_h - top,
                videosurface_get_colour(frame->format, int(comp->dock_colour)), 1);
        }
    } else {
        compose_queue_post_op_solid_colour(q, 0, 0, out_w, out_h, background, 1);
    }

    comp->hold_output = false;
    for (int layer = 0; layer < 2; ++layer) {
        for (video_compose_pane* pane : comp->panes) {
            if (paneVisible(pane) && pane->render && pane->picture && pane->layer == layer) {
                renderPane(comp, q, pane, g, frame, out_w, out_h);
            }
        }
    }
    for (video_compose_pane* pane : comp->panes) {
        if (pane && pane->transparent && pane->render) {
            compose_queue_set_clip_window(q, {int16_t(pane->window_x), int16_t(pane->window_y),
                                              int16_t(pane->window_width),
                                              int16_t(pane->window_height)});
            renderPaneText(comp, q, pane, pane->window_x, pane->window_y, g.a, 1, frame);
            compose_queue_reset_clip_window(q);
        }
    }
    for (int z = 0; z < 2; ++z) {
        renderBlobs(comp, q, &comp->overlay_chain, g.W, g.H, 0, 0, g.a, z);
    }
    if (video_compose_hud_enabled) {
        char text[512];
        zv_sprintf(text, sizeof text,
                   "video_compose\nfmt %s res %dx%d par %d:%d%s\nextent x=%d y=%d w=%d h=%d\n"
                   "hint %dx%d\nactpix %f",
                   videosurface_pixel_format_name(frame->format), g.W, g.H, int(frame->par.num),
                   int(frame->par.den), frame->par_guessed ? " made up" : "", extent_x_before,
                   extent_y_before, g.extent_w, g.extent_h, int(comp->display_width_in_use),
                   int(comp->display_height_in_use), g.rendered_area / 921600.0);
        renderHudText(q, text, 8, 8, false);
        ++comp->overlay_text_frame_count;
        unsigned colour = videosurface_get_colour(
            frame->format, int(((comp->overlay_text_frame_count >> 5) & 1) ^ 3));
        const int corners[4][2] = {{0, 0}, {out_w - 4, 0}, {0, out_h - 4}, {out_w - 4, out_h - 4}};
        for (const auto& c : corners) {
            compose_queue_post_op_solid_colour(q, c[0], c[1], 4, 4, colour, 0);
        }
    }
    uint32_t queue_flags = q->passthrough_reasons;
    videosurface* out = compose_queue_end_frame(q, nullptr, nullptr);
    zv_media_assertf(out != nullptr, "video compose frame");

    videosurface_metadata& m = out->metadata;
    m.par = frame->par;
    if (frame->par_guessed) {
        m.flags |= VIDEOSURFACE_PAR_MADE_UP;
    } else {
        m.flags &= ~VIDEOSURFACE_PAR_MADE_UP;
    }
    zv_media_assertf(out->layout == nullptr, "video compose picture already has a layout");
    out->layout = layout;
    if (!out->pane_data && frame->pane_data) {
        out->pane_data = zv_media_control_container_reference(frame->pane_data);
    }
    m.source_creation_time = frame->earliest_capture_time;
    m.flags |= VIDEOSURFACE_SOURCE_CREATION_TIME_SET;
    m.ntp_time = media_clock_ntp(comp->clock);
    const video_compose_resolution_chooser_result* choice = frame->choice;
    m.choice_values[0] = choice->frame_period;
    m.choice_values[1] = choice->max_macroblocks_per_second;
    m.choice_values[2] = choice->max_static_macroblocks_per_second;
    m.choice_values[3] = choice->max_frame_size;
    m.choice_value_extra = choice->picture_interval_multiplier;
    if (frame->contains_content) {
        m.flags |= VIDEOSURFACE_LATENCY_TOLERANT;
    }
    if (g.zoom_pane) {
        const video_compose_zoom_state& z = comp->zoom;
        m.flags |= 0x1000 | 0x2000;
        m.compose_offsets[0] = int16_t(z.zoomed_width);
        m.compose_offsets[1] = int16_t(z.zoomed_height);
        m.compose_offsets[2] = int16_t(z.offset_x);
        m.compose_offsets[3] = int16_t(z.offset_y);
        m.compose_offsets[4] = int16_t(-z.offset_x);
        m.compose_offsets[5] = int16_t(-z.offset_y);
    }
    m.compose_hint = comp->optimized_bandwidth ? 1 : 0;
    m.compose_hint_value = comp->optimized_bandwidth ? comp->optimized_bandwidth_bit_rate : 0;
    if (comp->display_size_known) {
        m.compose_extra[0] = comp->display_width_in_use;
        m.compose_extra[1] = comp->display_height_in_use;
    }
    bool derived = out->derived_from != nullptr;
    uint32_t composition = 0;
    video_compose_pane* large = nullptr;
    for (video_compose_pane* pane : comp->panes) {
        if (pane && pane->large && pane->picture) {
            large = pane;
            break;
        }
    }
    if (large) {
        videosurface_propagate_passthrough_id(
            large->picture, out, comp->number_of_panes == 1 && derived && !frame->overlays_present);
    } else {
        composition = uint32_t(comp->number_of_panes != 1) << 17 | (derived ? 0x8000 : 0x18000) |
                      uint32_t(frame->overlays_present) << 18;
    }
    out->passthrough_reasons |= composition | queue_flags;
    if (g.main_pane) {
        video_compose_pane* p = g.main_pane;
        m.compose_main_pane_flags[0] = 1;
        m.compose_main_pane_flags[1] = g.zoom_pane ? 1 : uint8_t(p->picture_changed);
        int16_t* r = m.compose_main_pane;
        r[0] = int16_t(g.client_side ? g.extra_height + g.strip_top : 0);
        r[1] = int16_t(g.strip_top);
        if (g.zoom_pane) {
            const video_compose_zoom_state& z = comp->zoom;
            const int values[8] = {
                z.offset_x, z.offset_y, z.zoomed_width,      z.zoomed_height,
                0,          0,          z.zoom_canvas_width, z.zoom_canvas_height};
            for (int i = 0; i < 8; ++i) {
                r[2 + i] = int16_t(values[i]);
            }
        } else {
            const int values[8] = {p->placement_x - g.origin_x,
                                   p->placement_y - g.origin_y,
                                   p->scaled_width,
                                   p->scaled_height,
                                   p->window_x - g.origin_x,
                                   p->window_y - g.origin_y,
                                   p->window_width,
                                   p->window_height};
            for (int i = 0; i < 8; ++i) {
                r[2 + i] = int16_t(values[i]);
            }
        }
    }
    return out;
}
