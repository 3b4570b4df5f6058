// The debug graphs' window functions. Apart from the graphs themselves, so that the debug
// display's registration at start-up does not pull the graphs into programs that stand in for
// them (the media start-up test links over a stand-in for check_graph_config).
#include "media/video/graph/graph.h"

#include "media/video/graph/graph_internal.h"

#include <atomic>

namespace {

std::atomic<graph_window_create_fn> s_window_create{nullptr};
std::atomic<graph_window_draw_fn> s_window_draw{nullptr};

} // namespace

void graph_set_window(graph_window_create_fn create, graph_window_draw_fn draw)
{
    // draw first: a reader that sees create sees draw too.
    s_window_draw.store(draw, std::memory_order_release);
    s_window_create.store(create, std::memory_order_release);
}

bool graph_get_window(graph_window_create_fn* create, graph_window_draw_fn* draw)
{
    *create = s_window_create.load(std::memory_order_acquire);
    *draw = s_window_draw.load(std::memory_order_acquire);
    return *create != nullptr && *draw != nullptr;
}
