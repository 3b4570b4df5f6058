// What a frame of the client-side compositor is drawn from, kept so that its owner can tell
// whether a frame drawn now would look like the one it drew last: a display that repaints only
// when that differs draws nothing for a still picture or for no picture at all.
//
// 1. After drawing a frame: client_side_compose_snapshot_take(csc, &drawn).
// 2. Before drawing the next one: client_side_compose_snapshot_matches(csc, &drawn) and
//    client_side_compose_drawn_from_clock(csc); a frame is due when the state moved or when
//    parts of it follow the clock rather than the state.
// Same thread rules as the compositor.
#pragma once

#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"

struct client_side_compose_snapshot
{
    client_side_compose csc;
    client_side_compose_self_video self;
};

// Copies the state; the bookkeeping that draws nothing (hello and zoom messages to the sender,
// the debug text's time, collected errors) is left out.
void client_side_compose_snapshot_take(const client_side_compose* csc,
                                       client_side_compose_snapshot* snapshot);
bool client_side_compose_snapshot_matches(const client_side_compose* csc,
                                          const client_side_compose_snapshot* snapshot);
// Whether the next frame may differ from the last with no change of state: scroll bars fading
// out after an interaction (their alpha is read from the clock as they are drawn), or a self
// view still waiting for its first live picture or its placeholder (made while drawing, once
// the wait has passed).
bool client_side_compose_drawn_from_clock(client_side_compose* csc);
