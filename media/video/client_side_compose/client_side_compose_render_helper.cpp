// Render parameters of the client-side compositor.
#include "media/video/client_side_compose/client_side_compose_render_helper.h"

#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose_internal.h"

#include <cmath>
#include <cstring>

namespace {

// A picture within this many pixels of a whole multiple of its source size is snapped to it.
const float kSnapSlack = 2.5f;

const uint8_t kBorderStrip[CSC_BORDER_STRIP_LENGTH][2] = {
    {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 1},
    {2, 1}, {3, 2}, {2, 2}, {3, 3}, {2, 3}, {2, 3}, {2, 2}, {1, 3}, {1, 2},
    {0, 3}, {0, 2}, {0, 2}, {0, 1}, {1, 2}, {1, 1}, {2, 2}, {2, 1}};

struct PaneBox
{
    float left;
    float right;
    float top;
    float bottom;
};

// Snaps the content rectangle to 1:1 or 2:1 of the source when it is that close.
PaneBox snap(const csc_placement& c, float sw, float sh, uint8_t* one_to_one, uint8_t* two_to_one,
             bool truncate_otherwise)
{
    float cw = c.right - c.left;
    float ch = c.bottom - c.top;
    for (int k = 1; k <= 2; ++k) {
        float w = sw * k;
        float h = sh * k;
        if (std::fabs(cw - w) <= kSnapSlack && std::fabs(ch - h) <= kSnapSlack) {
            *(k == 1 ? one_to_one : two_to_one) = 1;
            float left = std::trunc(c.left + (cw - w) / 2);
            float top = std::trunc(c.top + (ch - h) / 2);
            return {left, left + w, top, top + h};
        }
    }
    if (truncate_otherwise) {
        return {std::trunc(c.left), std::trunc(c.right), std::trunc(c.top), std::trunc(c.bottom)};
    }
    return {c.left, c.right, c.top, c.bottom};
}

float scrollOverhang(float beyond)
{
    float v = (beyond - 4) / 32;
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

} // namespace

float client_side_compose_get_scrollbar_alpha(client_side_compose* csc,
                                              const client_side_compose_object* object)
{
    csc_check(csc);
    if (!(object->pane.flags & LAYOUT_PANE_FLAG_CONTENT)) {
        return 0;
    }
    uint64_t now = zv_millisecond_clock();
    float since =
        now > object->last_interaction ? static_cast<float>(now - object->last_interaction) : 0.0f;
    float k = 8 - 6 * since / 1000;
    if (k <= 0) {
        return 0;
    }
    k = k > 1 ? 1 : k;
    const csc_placement& c = object->current;
    float a = scrollOverhang(c.right - csc->canvas_width);
    float b = scrollOverhang(-c.left);
    float d = scrollOverhang(c.bottom - csc->canvas_height);
    float e = scrollOverhang(-c.top);
    float m = a;
    m = b > m ? b : m;
    m = d > m ? d : m;
    m = e > m ? e : m;
    return m * k;
}

void client_side_compose_get_pane_parameters(client_side_compose* csc,
                                             const client_side_compose_object* object,
                                             csc_pane_texture_parameters* params, int tex_w,
                                             int tex_h, int tex2_w, int tex2_h)
{
    csc_check(csc);
    std::memset(params, 0, sizeof *params);
    const float x = object->x;
    const float y = object->y;
    const float w = object->w;
    const float h = object->h;
    params->tex_left = x / tex_w;
    params->tex_right = (x + w) / tex_w;
    params->tex_top = y / tex_h;
    params->tex_bottom = (y + h) / tex_h;
    params->tex2_left = x / tex2_w;
    params->tex2_right = (x + w) / tex2_w;
    params->tex2_top = y / tex2_h;
    params->tex2_bottom = (y + h) / tex2_h;
    const bool source = csc_pane_has_source(object);
    float sw = source ? object->pane.scale_w : w;
    float sh = source ? object->pane.scale_h : h;
    PaneBox c = snap(object->current, sw, sh, &params->one_to_one, &params->two_to_one, false);
    params->wider = c.right - c.left > sw;
    params->taller = c.bottom - c.top > sh;
    if (source && object->pane.scale_w > 0 && object->pane.scale_h > 0) {
        // The rectangle stands for the whole scaled source: draw only the transmitted crop.
        float cw = c.right - c.left;
        float ch = c.bottom - c.top;
        params->dest_left = c.left + cw * object->pane.crop_l / sw;
        params->dest_right = c.left + cw * (object->pane.crop_l + w) / sw;
        params->dest_top = c.top + ch * object->pane.crop_t / sh;
        params->dest_bottom = c.top + ch * (object->pane.crop_t + h) / sh;
        return;
    }
    params->dest_left = c.left;
    params->dest_right = c.right;
    params->dest_top = c.top;
    params->dest_bottom = c.bottom;
}

void client_side_compose_get_pane_with_border_parameters(
    client_side_compose* csc, const client_side_compose_object* object,
    csc_pane_with_border_texture_parameters* params, int tex_w, int tex_h, int tex2_w, int tex2_h,
    float border_size, float inner, float outer_x, float outer_top, float outer_bottom,
    float border_inset)
{
    csc_check(csc);
    std::memset(params, 0, sizeof *params);
    const float x = object->x;
    const float y = object->y;
    const float w = object->w;
    const float h = object->h;
    PaneBox c = snap(object->current, w, h, &params->one_to_one, &params->two_to_one, true);
    params->wider = c.right - c.left > w;
    params->taller = c.bottom - c.top > h;
    const float gx[4] = {c.left - outer_x, c.left + inner, c.right - inner, c.right + outer_x};
    const float gy[4] = {c.top - outer_top, c.top + inner, c.bottom - inner,
                         c.bottom + outer_bottom};
    float cw = c.right - c.left;
    float ch = c.bottom - c.top;
    float fx = cw != 0 ? w / cw : 0;
    float fy = ch != 0 ? h / ch : 0;
    const float u[4] = {x - outer_x * fx, x + inner * fx, x + w - inner * fx, x + w + outer_x * fx};
    const float v[4] = {y - outer_top * fy, y + inner * fy, y + h - inner * fy,
                        y + h + outer_bottom * fy};
    const float k = border_inset - inner;
    const float bu[4] = {k - outer_x, border_inset, border_size - border_inset,
                         border_size + outer_x - k};
    const float bv[4] = {k - outer_top, border_inset, border_size - border_inset,
                         border_size + outer_bottom - k};
    for (int i = 0; i < 4; ++i) {
        params->grid_x[i] = gx[i];
        params->grid_y[i] = gy[i];
        params->grid_u[i] = u[i] / tex_w;
        params->grid_v[i] = v[i] / tex_h;
        params->grid_u2[i] = u[i] / tex2_w;
        params->grid_v2[i] = v[i] / tex2_h;
        params->border_u[i] = bu[i] / border_size;
        params->border_v[i] = bv[i] / border_size;
    }
    std::memcpy(params->strip, kBorderStrip, sizeof kBorderStrip);
}
