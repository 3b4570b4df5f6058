// Received layouts through the client-side compositor: arbitrary bytes are read as layout
// information and handed with a picture to a compositor in client-side mode, which then steps
// its animations and renders through a callback that takes the render parameters of every
// visible pane, as a drawing owner would (no GPU). The first byte chooses the canvas, the
// picture size, the pixel ratio and whether the check value is skipped.
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_main_video.h"
#include "media/video/client_side_compose/client_side_compose_render_helper.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <cstdio>

namespace {

void fuzzCscUpload(client_side_compose_texture* t)
{
    t->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420;
}

void fuzzCscPurge(client_side_compose_texture* t)
{
    t->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY;
}

void fuzzCscBackchannel(void*, const uint8_t*, int) {}

void fuzzCscRender(client_side_compose* csc, void*)
{
    for (int layer = 0; layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS; ++layer) {
        for (client_side_compose_object* o = csc->layers[layer]; o; o = o->next) {
            if (!(o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE) ||
                o->surface_index >= CLIENT_SIDE_COMPOSE_MAX_SURFACES) {
                continue;
            }
            const client_side_compose_surface& s = csc->surfaces[o->surface_index];
            csc_pane_texture_parameters p;
            client_side_compose_get_pane_parameters(csc, o, &p, s.padded_width, s.padded_height,
                                                    s.padded_width, s.padded_height);
            csc_pane_with_border_texture_parameters b;
            client_side_compose_get_pane_with_border_parameters(csc, o, &b, s.padded_width,
                                                                s.padded_height, s.padded_width,
                                                                s.padded_height, 32, 4, 2, 1, 3, 8);
            client_side_compose_get_scrollbar_alpha(csc, o);
        }
    }
}

client_side_compose* fuzzCompositor()
{
    static client_side_compose* csc =
        client_side_compose_create(nullptr, nullptr, fuzzCscRender, fuzzCscUpload, fuzzCscPurge,
                                   fuzzCscBackchannel, nullptr, nullptr, true);
    return csc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 1 || size > 4096) {
        return 0;
    }
    layout_info* layout =
        layout_info_deserialize(data + 1, static_cast<int>(size - 1), (data[0] & 1) != 0);
    client_side_compose* csc = fuzzCompositor();
    client_side_compose_reset(csc, true, true);
    client_side_compose_set_running(csc, true);
    client_side_compose_set_device_pixel_ratio(csc, (data[0] & 2) ? 2.0f : 1.0f);
    const int canvas[4][2] = {{640, 360}, {1271, 600}, {16, 16}, {4096, 4096}};
    const int* c = canvas[(data[0] >> 2) & 3];
    client_side_compose_set_canvas_dimensions(csc, c[0], c[1], nullptr, false, (data[0] >> 6) * 8,
                                              0);
    const int width = (data[0] & 0x10) ? 1280 : 64;
    const int height = (data[0] & 0x20) ? 720 : 48;
    videosurface* picture = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    client_side_compose_texture* t =
        client_side_compose_texture_create(csc, picture, true, false, false, 0);
    videosurface_destroy(picture);
    for (int round = 0; round < 2; ++round) {
        client_side_compose_texture_check_valid_for_use(t, 0);
        client_side_compose_new_surface(csc, t, width, height, (width + 15) & ~15,
                                        (height + 15) & ~15, 1, 1, layout);
        client_side_compose_step(csc, 11250);
        client_side_compose_render_frame(csc);
        client_side_compose_lookup_result r;
        client_side_compose_lookup(csc, c[0] / 2.0f, c[1] / 2.0f, &r);
        client_side_compose_set_canvas_dimensions(csc, c[0] + 1, c[1], nullptr, false, 0, 0);
    }
    client_side_compose_step(csc, 22500);
    client_side_compose_render_frame(csc);
    client_side_compose_texture_safe_destroy(&t);
    client_side_compose_get_error_mask(csc);
    layout_info_destroy(layout);
    return 0;
}
