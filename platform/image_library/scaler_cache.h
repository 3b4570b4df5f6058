// The scaling contexts of one thread: each (source size and format, destination size and
// format, method) keeps its context for the thread's lifetime, so a thread that scales the same
// sizes again allocates nothing. Contexts are freed when the thread ends.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

struct image_scaler_key
{
    int src_w, src_h;
    AVPixelFormat src_fmt;
    int dst_w, dst_h;
    AVPixelFormat dst_fmt;
    int flags;
    // Studio-range BT.709 into full-range RGB, for the colour conversion.
    bool bt709;
};

// The calling thread's context for the key, made on first use; null when the scaling library
// refuses the combination.
SwsContext* image_scaler_context(const image_scaler_key& key);

// A buffer of at least size bytes (16-byte aligned) owned by the calling thread, reused by its
// next call; null when memory is short.
unsigned char* image_scaler_scratch(unsigned long size);
