// Helpers of the client-side compositor's tests: a controlled media clock, a recording owner
// (uploads and purges counted, back-channel messages and feedback kept), pictures and layouts.
#pragma once

#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <vector>

namespace csctest {

// Drives every media clock (µs, ms, 90 kHz) while it lives.
class FakeClock
{
public:
    explicit FakeClock(uint64_t start_ms = 1000000);
    ~FakeClock();
    void setMs(uint64_t ms);
    void advanceMs(uint64_t ms);
    uint64_t ms() const;
};

// What the compositor asked of its owner.
struct Recorder
{
    int inits = 0;
    int destroys = 0;
    int renders = 0;
    int uploads = 0;
    int purges = 0;
    bool fail_uploads = false;
    int upload_type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420;
    std::vector<std::vector<uint8_t>> messages;
    std::vector<int> feedback;
    // Back-channel messages of one kind (payload byte 0: 1 hello, 2 pane zoom).
    std::vector<std::vector<uint8_t>> messagesOfKind(uint8_t kind) const;
};

// A compositor whose callbacks record into recorder (back channel only when asked), running.
client_side_compose* makeCompositor(Recorder* recorder, bool client_side_allowed,
                                    bool backchannel = true);
// A planar YUV 4:2:0 picture of one colour (one reference).
videosurface* solidPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v);
// A texture of a solid picture (one reference).
client_side_compose_texture* pictureTexture(client_side_compose* csc, int width, int height);
// Hands the compositor a new picture of this size with the layout, as an owner does.
client_side_compose_texture* feed(client_side_compose* csc, int width, int height,
                                  layout_info* layout);

layout_pane pane(uint32_t uid, int x, int y, int w, int h, uint32_t flags);
// A client-side layout (flag 0x01) with these panes, one reference.
layout_info* clientSideLayout(const std::vector<layout_pane>& panes, int width, int height,
                              uint8_t flags = CSC_LAYOUT_FLAG_CLIENT_SIDE);

// The in-use object carrying this uid, or null.
client_side_compose_object* objectWithUid(client_side_compose* csc, uint32_t uid);
int objectsInUse(const client_side_compose* csc);
// Steps in frames of 3000 ticks until no object animates (at most a second).
void settle(client_side_compose* csc);

} // namespace csctest
