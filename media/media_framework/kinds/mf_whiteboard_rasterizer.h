// The "whiteboard_rasterizer" object kind: keeps a whiteboard::ClientModel of its own up to date
// from the whiteboard surfaces on its video input 0 and offers a cached picture of it on any
// number of numbered video outputs. Upstream it asks for the configured size.
//
// Messages: "configure" (width, height, background_argb in hexadecimal, formats: the first of
// rgb32, yuv420, yuv422, nv12 is kept), "reset" (drops the cached picture) and "diagnostics"
// (enabled yes/no). Nothing draws the model into the picture yet, so the outputs receive none.
#pragma once

#include "common/whiteboard/client_model.h"
#include "media/media_framework/kinds/mf_whiteboard_link.h"
#include "media/media_framework/mf_object.h"
#include "media/video/video_connection/video_connection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct videosurface;

struct mf_whiteboard_rasterizer_context
{
    video_input input;
    MfWhiteboardInbox incoming;
    std::shared_ptr<whiteboard::ClientModel> model;
    std::vector<uint32_t> formats;
    std::map<uint16_t, video_output> outputs;
    videosurface* picture = nullptr;
    bool diagnostics = false;
    uint64_t last_offer = 0;
    uint32_t marker = 0;
    uint32_t width = 1000;
    uint32_t height = 1000;
    uint32_t background_argb = 0xFFFFFFFF;
    bool dirty = false;
};

struct mf_whiteboard_rasterizer_message_t
{
    uint32_t width;
    uint32_t height;
    uint32_t background_argb;
    uint8_t background_argb_present;
    uint8_t format;  // 1 rgb32, 2 yuv420, 3 yuv422, 4 nv12, 5 another word
    uint8_t enabled; // 1 yes
};

enum mf_whiteboard_rasterizer_message_number_t : unsigned {
    MF_WHITEBOARD_RASTERIZER_CONFIGURE = 1,
    MF_WHITEBOARD_RASTERIZER_RESET,
    MF_WHITEBOARD_RASTERIZER_DIAGNOSTICS
};

extern const mf_object_call_table_t mf_whiteboard_rasterizer_call_table;

unsigned mf_process_whiteboard_rasterizer_message(mf_global_context_t* mf, uint64_t object,
                                                  mf_whiteboard_rasterizer_message_t* record,
                                                  char* text, unsigned length);
