// A sender's video composer for the client-side compositor's tests: three coloured pictures
// composed into one picture with its layout, and the composer's own check of the receiver's
// back-channel messages (hello and pane zoom).
#pragma once

#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <vector>

struct video_compose;
struct media_environment;

namespace csctest {

struct PaneSource
{
    uint32_t uid;
    int grid_x, grid_y, x, y; // the pane's cell in a grid of grid_x by grid_y cells
    uint8_t y_value, u_value, v_value;
};

class TestComposer
{
public:
    // Output width x height, composed for a receiver that composes client-side.
    TestComposer(int width, int height);
    ~TestComposer();
    TestComposer(const TestComposer&) = delete;
    TestComposer& operator=(const TestComposer&) = delete;

    // Places the panes (replacing earlier ones).
    void place(const std::vector<PaneSource>& panes);
    // A back-channel message from the receiver, as its display's consumer hands it over.
    void receive(const uint8_t* bytes, int length);
    // Composes until a picture comes out; one reference (null when none did).
    videosurface* compose();
    // Whether the composer's own check accepts a receiver message.
    bool accepts(const uint8_t* bytes, int length);
    video_compose* composer() const { return m_comp; }

private:
    struct Consumer;
    Consumer* m_consumer = nullptr;
    media_environment* m_env = nullptr;
    video_compose* m_comp = nullptr;
    std::vector<PaneSource> m_panes;
    uint64_t m_frame = 1;
};

} // namespace csctest
