#include "media/video/client_side_compose/client_side_compose_snapshot.h"

#include "media/video/client_side_compose/client_side_compose_internal.h"
#include "media/video/client_side_compose/client_side_compose_render_helper.h"

#include <cstring>

void client_side_compose_snapshot_take(const client_side_compose* csc,
                                       client_side_compose_snapshot* snapshot)
{
    csc_check(csc);
    std::memcpy(static_cast<void*>(&snapshot->csc), csc, sizeof *csc);
    std::memset(static_cast<void*>(&snapshot->self), 0, sizeof snapshot->self);
    if (csc->self_video)
        std::memcpy(static_cast<void*>(&snapshot->self), csc->self_video, sizeof snapshot->self);
    client_side_compose& c = snapshot->csc;
    c.last_hello_time = 0;
    c.hello_acknowledged = false;
    c.last_pane_zoom_hash = 0;
    c.last_pane_zoom_time = 0;
    c.last_debug_time = 0;
    c.last_client_side_layout_time = 0;
    c.error_mask = 0;
}

bool client_side_compose_snapshot_matches(const client_side_compose* csc,
                                          const client_side_compose_snapshot* snapshot)
{
    client_side_compose_snapshot now;
    client_side_compose_snapshot_take(csc, &now);
    return std::memcmp(&now, snapshot, sizeof now) == 0;
}

bool client_side_compose_drawn_from_clock(client_side_compose* csc)
{
    csc_check(csc);
    const client_side_compose_self_video* self = csc->self_video;
    if (self && self->enabled && self->running && (!self->texture || !self->live_frame_seen))
        return true;
    if (!csc->main_video_enabled)
        return false;
    for (client_side_compose_object& object : csc->objects) {
        if (csc_object_in_use(&object) &&
            (object.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE) &&
            client_side_compose_get_scrollbar_alpha(csc, &object) > 0)
            return true;
    }
    return false;
}
