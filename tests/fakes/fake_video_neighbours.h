// Helpers that make real pane layouts and fill real media-control containers, and count their
// live records so tests can check that every reference was dropped.
#pragma once

// The debug graphs' window is stood in for by a pair of counting functions that the graph tests
// register.

#include "media/video/layout/layout_info.h"

#include <cstdint>
#include <vector>

struct videosurface;
struct zv_media_control_container;

namespace fakevideo {

// A layout with these panes (hashed), one reference.
layout_info* makeLayout(const std::vector<layout_pane>& panes, uint16_t width, uint16_t height);
// Layout records outstanding in the process.
int liveLayouts();

// A container holding one message per uid, one reference.
zv_media_control_container* makeContainer(const std::vector<uint32_t>& uids);
std::vector<uint32_t> containerUids(const zv_media_control_container* c);
int containerReferences(const zv_media_control_container* c);
int liveContainers();

// A debug display window for the debug graphs (graph_set_window) that counts what it is asked
// to do.
void* displayCreate(const char* title);
void displayDraw(void* window, videosurface* picture);
// Calls seen so far (any thread).
int displayCreates();
int displayDraws();
// Size of the last picture drawn, as width * 65536 + height.
int lastDisplayDrawSize();

} // namespace fakevideo
