// Overlay images of the client-side compositor and their layout.
#include "media/video/client_side_compose/client_side_compose_overlay.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/client_side_compose/client_side_compose_internal.h"

namespace {

const int kOverlayGap = 20;

bool overlayShown(const client_side_compose* csc, int i)
{
    return csc->overlay_textures[i] && !csc->overlay_hidden[i];
}

void overlayLayOut(client_side_compose* csc)
{
    int shown = 0;
    int total = 0;
    for (int i = 0; i < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS; ++i) {
        if (overlayShown(csc, i)) {
            int w = 0;
            int h = 0;
            client_side_compose_texture_displayed_size(csc->overlay_textures[i], &w, &h);
            total += h;
            shown++;
        }
    }
    int y = (csc->canvas_height - total - kOverlayGap * shown - csc->top_inset + kOverlayGap) / 2;
    for (int i = 0; i < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS; ++i) {
        if (!overlayShown(csc, i)) {
            csc->overlay_x[i][0] = csc->overlay_x[i][1] = 0;
            csc->overlay_y[i][0] = csc->overlay_y[i][1] = 0;
            continue;
        }
        int w = 0;
        int h = 0;
        client_side_compose_texture_displayed_size(csc->overlay_textures[i], &w, &h);
        csc->overlay_x[i][0] = (csc->canvas_width - w) / 2;
        csc->overlay_x[i][1] = csc->overlay_x[i][0] + w;
        csc->overlay_y[i][0] = y;
        csc->overlay_y[i][1] = y + h;
        y += h + kOverlayGap;
    }
}

} // namespace

void client_side_compose_overlay_set(client_side_compose* csc, int index, videosurface* surface,
                                     float scale)
{
    csc_check(csc);
    zv_media_assertf(index >= 0 && index < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS,
                     "index>=0 && index<CLIENT_SIDE_COMPOSE_MAX_OVERLAYS");
    if (surface) {
        if (csc->overlay_textures[index]) {
            client_side_compose_texture_replace_surface(csc->overlay_textures[index], surface,
                                                        scale);
        } else {
            csc->overlay_textures[index] =
                client_side_compose_texture_create(csc, surface, false, false, false, scale);
        }
        csc->overlay_hidden[index] = 0;
    } else {
        // The texture stays until the next step: the owner may be drawing it this frame.
        csc->overlay_hidden[index] = 1;
    }
    overlayLayOut(csc);
}

void csc_overlay_step(client_side_compose* csc, int)
{
    for (int i = 0; i < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS; ++i) {
        if (csc->overlay_hidden[i]) {
            client_side_compose_texture_safe_destroy(&csc->overlay_textures[i]);
            csc->overlay_hidden[i] = 0;
        }
    }
}

void csc_overlay_clear(client_side_compose* csc)
{
    for (auto& texture : csc->overlay_textures) {
        client_side_compose_texture_safe_destroy(&texture);
    }
    overlayLayOut(csc);
}

void csc_overlay_purge(client_side_compose* csc)
{
    for (auto* texture : csc->overlay_textures) {
        client_side_compose_texture_purge(texture);
    }
}

void csc_overlay_canvas_changed(client_side_compose* csc)
{
    overlayLayOut(csc);
}

bool client_side_compose_overlay_lookup(client_side_compose* csc, float x, float y,
                                        client_side_compose_lookup_result* result)
{
    csc_check(csc);
    zv_media_assertf(result != nullptr, "result");
    for (int i = 0; i < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS; ++i) {
        if (overlayShown(csc, i) && csc->overlay_x[i][0] <= x && x <= csc->overlay_x[i][1] &&
            csc->overlay_y[i][0] <= y && y <= csc->overlay_y[i][1]) {
            result->kind = 2;
            result->overlay_index = i;
            return true;
        }
    }
    return false;
}
