// Helpers that make real pane layouts and fill real media-control containers, and count their
// live records so tests can check that every reference was dropped.
#pragma once

// The media runtime's jitter buffer and the video pipeline's debug display are stood in for the
// same way: the jitter buffer plays a script of decisions, one per poll, and records the polls;
// the display counts what it is asked to do.

#include "media/video/include/layout_info.h"

#include <cstdint>
#include <vector>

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

// Debug display calls seen so far (any thread).
int displayCreates();
int displayDraws();
// Size of the last picture drawn, as width * 65536 + height.
int lastDisplayDrawSize();

} // namespace fakevideo
