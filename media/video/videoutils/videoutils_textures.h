// Interface textures of the client-side compositor: pane borders, scrollbars and the frame
// around the self view. Each pixel's channels hold coverage values of rounded shapes, averaged
// over a grid of sub-samples; how the renderer uses each channel is the compositor's business.
//
// The generators fill a caller's buffer of w x h 32-bit pixels (stride in bytes, at least 4 w;
// usually the rgb32 plane of an RGB32 surface with alpha, whose stride is 4 x stride_rgb). They
// are pure functions, asked for once per compositor, scale and style; each distinct request is
// drawn once per process and copied to later callers (any thread). Bad sizes, a stride narrower
// than a row or a null buffer stop the process.
#pragma once

// w, h in 8..96. Alpha = shadow, green = ring over fill, blue = fill, red = 0; the top-left
// quarter is computed and mirrored.
void create_pane_border_texture_raw(unsigned int* dst, int w, int h, int stride, float corner,
                                    float shadow_outer, float shadow_inner, float shadow_offset,
                                    float fill_radius, float ring_outer, float ring_inner,
                                    float ring_strength, float ring_offset);

// w, h in 8..96 and even, 4 total_radius <= h. Two caps of 2 total_radius rows (at row 0 and at
// h / 2), 0xAARRGGBB with the glow in alpha and the fill in the colour channels; all other rows
// stay 0.
void create_scrollbar_texture_raw(unsigned int* dst, int w, int h, int stride, int total_radius,
                                  float fill_radius, float glow_outer, float glow_inner,
                                  float glow_strength, float glow_offset, unsigned int colour);

// device_pixel_ratio 1, 2 or 3; spare has no effect. Byte 0 = inside the inner rounded
// rectangle, byte 1 = 0.75 x inside the outer one, byte 2 = the band between them; open edges
// run the shapes off the texture.
void create_self_video_container_texture_raw(unsigned int* dst, int w, int h, int stride,
                                             float inset, float spare, float radius, float margin,
                                             bool open_left, bool open_right, bool open_top,
                                             bool open_bottom, bool follow_open_edges,
                                             bool extend_open_edges, int device_pixel_ratio,
                                             bool strong_band);
