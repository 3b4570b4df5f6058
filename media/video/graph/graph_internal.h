// The debug graphs' records, for diagnostics of the module itself.
#pragma once

#include "media/video/graph/graph.h"

#include <cstdint>

// The window functions given to graph_set_window; false until both are set.
bool graph_get_window(graph_window_create_fn* create, graph_window_draw_fn* draw);

struct graph_point
{
    // Microseconds, or the index for a static dataset.
    uint64_t time;
    float value;
};

struct graph_data
{
    graph_data* next;
    // Points ever stored; point n is at index n mod GRAPH_MAX_POINTS.
    int32_t num_points;
    uint64_t last_update;
    float accumulator;
    int32_t acc_count;
    uint32_t flags;
    // Seconds shown, or the point count of a static dataset.
    int32_t window;
    // The smoothed display range.
    float range_max;
    float range_min;
    float lo;
    float hi;
    char name[128];
    graph_point points[GRAPH_MAX_POINTS];
};

// The dataset of that full name ("name" or "name:%p"), or null. Read it only while no thread
// records into it.
const graph_data* graph_find_dataset(const char* name);
