// The icon another program set on its X window (EWMH _NET_WM_ICON), for labelling a shared
// window.
//
// The property is a list of pictures, each its width, its height and then width x height
// ARGB values, row by row. It comes from another program: every declared size is checked
// against what is left of the property, and pictures larger than ZV_X11_ICON_MAX_SIDE on a side
// are passed over.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Constants

#define ZV_X11_ICON_MAX_SIDE 512u

// Types

struct ZvX11Icon
{
    uint32_t width;
    uint32_t height;
    const uint32_t* pixels; // width x height ARGB values, row by row; points into the input
};

// Functions

// Chooses from count values of a _NET_WM_ICON property the picture whose larger side is nearest
// to wanted (on a tie the larger picture). Stops at the first picture whose declared size does
// not fit in what is left. False when no acceptable picture comes before that.
bool zv_x11_icon_choose(const uint32_t* values, size_t count, uint32_t wanted, ZvX11Icon* out);

// Any thread (opens its own connection to $DISPLAY): the window's icon chosen as above, copied
// into pixels (capacity values; ZV_X11_ICON_MAX_SIDE squared always suffices). False without an
// X server, without the property, or with a malformed one.
bool zv_x11_window_icon(uint64_t window, uint32_t wanted, uint32_t* width, uint32_t* height,
                        uint32_t* pixels, size_t capacity);
