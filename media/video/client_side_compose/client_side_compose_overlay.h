// Up to four overlay images of the client-side compositor, stacked top to bottom in index order
// with 20-pixel gaps and centred on the canvas. The owner draws each shown overlay centred on
// its rectangle (overlay_x, overlay_y of the compositor).
#pragma once

#include "media/video/client_side_compose/client_side_compose.h"

// index 0..3; a surface shows the overlay (scale: its pixel ratio), null hides it.
void client_side_compose_overlay_set(client_side_compose* csc, int index, videosurface* surface,
                                     float scale);
// Kind 2 for the first shown overlay whose rectangle holds the point (bounds included).
bool client_side_compose_overlay_lookup(client_side_compose* csc, float x, float y,
                                        client_side_compose_lookup_result* result);
