// Media-control messages: small typed messages, each addressed to a pane or stream by a 32-bit
// UID, collected in a reference-counted container that travels with pictures and packets.
#pragma once

#include <cstdint>

struct zv_media_control_container;

// Null in, null out.
zv_media_control_container* zv_media_control_container_reference(zv_media_control_container* c);
// Drops one reference; null is ignored.
void zv_media_control_container_destroy(zv_media_control_container* c);
// A new container with copies of the messages addressed to uid; null for null.
zv_media_control_container* zv_media_control_container_filter(zv_media_control_container* c,
                                                              uint32_t uid);
