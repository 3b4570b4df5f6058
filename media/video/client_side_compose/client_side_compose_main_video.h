// The main-video controls of the client-side compositor: highlight one participant's pane, switch
// the received video off and on, and look up the pane under a canvas point. The pane-zoom
// message that tells the sender which region of a zoomed pane is visible is built here too and
// sent by the compositor (client_side_compose_internal.h).
#pragma once

#include "media/video/client_side_compose/client_side_compose.h"

// The other panes fade to 0.15 while the pane with this uid exists.
void client_side_compose_set_highlighted_uid(client_side_compose* csc, uint32_t uid);
void client_side_compose_clear_highlighted_uid(client_side_compose* csc);
// A change resets the compositor; the owner draws the pane layers only while enabled.
void client_side_compose_main_video_set_enabled(client_side_compose* csc, bool enabled);
// 0 nothing, 1 a pane with uid, 2 a pane without; every out pointer may be null.
int client_side_compose_lookup_pane(client_side_compose* csc, float x, float y, uint32_t* uid_out,
                                    uint32_t* flags_out, float* x_out, float* y_out, int* width_out,
                                    int* height_out, bool* zoomable_out);
// True when a pane lies under the point (kind 1).
bool client_side_compose_main_video_lookup(client_side_compose* csc, float x, float y,
                                           client_side_compose_lookup_result* result);
// Self view, then overlays, then the main video; true when something was found.
bool client_side_compose_lookup(client_side_compose* csc, float x, float y,
                                client_side_compose_lookup_result* result);
