// Render parameters of the client-side compositor: where the owner draws a pane's picture and
// which texture coordinates it samples, with or without the pane border, and the alpha of a
// pane's scrollbars. Pure functions of the records.
#pragma once

#include "media/video/client_side_compose/client_side_compose.h"

static const int CSC_BORDER_STRIP_LENGTH = 26;

struct csc_pane_texture_parameters
{
    float dest_left;
    float dest_right;
    float dest_top;
    float dest_bottom;
    float tex_left; // over the first texture size
    float tex_right;
    float tex_top;
    float tex_bottom;
    float tex2_left; // over the second texture size
    float tex2_right;
    float tex2_top;
    float tex2_bottom;
    uint8_t one_to_one; // drawn at 1:1, position snapped to whole pixels
    uint8_t two_to_one;
    uint8_t wider;  // wider than its source
    uint8_t taller; // taller than its source
};

struct csc_pane_with_border_texture_parameters
{
    // (column, row) into the 4 x 4 vertex grid; one triangle strip over the eight border cells
    // and the centre cell.
    uint8_t strip[CSC_BORDER_STRIP_LENGTH][2];
    float grid_x[4];
    float grid_y[4];
    float grid_u[4];
    float grid_v[4];
    float grid_u2[4];
    float grid_v2[4];
    float border_u[4];
    float border_v[4];
    uint8_t one_to_one;
    uint8_t two_to_one;
    uint8_t wider;
    uint8_t taller;
};

// 0..1; 0 unless the pane is a content pane that overhangs the canvas and was touched lately.
float client_side_compose_get_scrollbar_alpha(client_side_compose* csc,
                                              const client_side_compose_object* object);
void client_side_compose_get_pane_parameters(client_side_compose* csc,
                                             const client_side_compose_object* object,
                                             csc_pane_texture_parameters* params, int tex_w,
                                             int tex_h, int tex2_w, int tex2_h);
void client_side_compose_get_pane_with_border_parameters(
    client_side_compose* csc, const client_side_compose_object* object,
    csc_pane_with_border_texture_parameters* params, int tex_w, int tex_h, int tex2_w, int tex2_h,
    float border_size, float inner, float outer_x, float outer_top, float outer_bottom,
    float border_inset);
