// Pane geometry of the video composer: the rectangle a pane owns in an output of a given size
// and the size its picture is scaled to inside it. The composer's run uses both for every
// frame; they only read the composer and the pane (compose_pane_picture_size also moves the
// window).
#pragma once

#include "media/video/videosurface/aspect_ratio.h"

struct video_compose;
struct video_compose_pane;

struct compose_rect
{
    int x;
    int y;
    int w;
    int h;
};

// The pane's rectangle in a W x H output with position alignment a, each dimension limited to
// limit_w x limit_h when both are non-zero. With logical set the rectangle is one in display
// coordinates (the receiver lays the panes out) and keeps the proportional placement.
compose_rect compose_pane_rectangle(video_compose* comp, video_compose_pane* pane, int W, int H,
                                    int a, int limit_w, int limit_h, bool logical);

// The size (sw x sh, aligned; fw x fh unaligned) the pane's picture is drawn at in window, for
// an output of W x H with pixel aspect ratio R: the pad factor chooses between fitting the
// whole picture (1) and filling the window (0). Spacing crops narrow the window; freeform
// never enlarges the picture and shrinks the window with it. The pane must hold a picture.
void compose_pane_picture_size(video_compose* comp, video_compose_pane* pane, int W, int H, int a,
                               aspect_ratio R, compose_rect* window, int* sw, int* sh, float* fw,
                               float* fh, bool freeform);
