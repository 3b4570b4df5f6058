// The video composer's records, their life, every setting, the pane-data messages, the overlay
// chains, the text reports and the two process-wide switches. The run lives apart.
#include "media/video/video_compose/video_compose.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/compose_queue/compose_queue.h"
#include "media/video/video_compose/video_compose_internal.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/video_compose/video_compose_text_decider.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstring>

bool video_compose_hud_enabled = false;
bool video_compose_auto_crop_enabled = true;

namespace {

const uint64_t COMPOSE_SUSPEND_TICKS = 180000; // 2 s
const int COMPOSE_PANE_DATA_CAPACITY = 2048;

void composeCheck(video_compose* comp)
{
    zv_media_assertf(comp != nullptr, "video compose");
    zv_media_assertf(comp->marker == VIDEO_COMPOSE_MARKER, "video compose marker %x",
                     comp ? comp->marker : 0);
}

void composeCheckPane(video_compose_pane* pane)
{
    zv_media_assertf(pane->marker == VIDEO_COMPOSE_PANE_MARKER, "video compose pane marker %x",
                     pane->marker);
}

uint64_t composeNow(video_compose* comp)
{
    return media_clock_90khz(comp->clock);
}

void composeFifoLog(void* context, uint64_t, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    video_compose_vtracef(static_cast<const zv_trace_stuff*>(context), format, args);
    va_end(args);
}

void composeDestroyOverlayChain(video_compose* comp, blob_overlay_data** chain)
{
    while (*chain) {
        blob_overlay_data* b = *chain;
        zv_media_marker_destroy(&b->marker, "blob overlay");
        *chain = b->next;
        media_block_free(comp->block_allocator, b);
    }
}

void composeDestroyPaneSub(video_compose* comp, video_compose_pane* pane)
{
    composeCheckPane(pane);
    pane->marker = VIDEO_COMPOSE_PANE_MARKER_DEAD;
    zv_media_assertf(pane->input.connected_to == nullptr, "video compose pane input connected");
    video_input_destroy(&pane->input);
    if (pane->picture) {
        videosurface_destroy(pane->picture);
        pane->picture = nullptr;
    }
    surface_retiming_fifo_destroy(pane->retiming_fifo);
    pane->retiming_fifo = nullptr;
    if (pane->uid_valid && comp->pane_data) {
        zv_media_control_container* kept =
            zv_media_control_container_filter_remove(comp->pane_data, 0, pane->uid);
        zv_media_control_container_destroy(comp->pane_data);
        comp->pane_data = kept;
    }
    composeDestroyOverlayChain(comp, &pane->input_overlay_chain);
    composeDestroyOverlayChain(comp, &pane->overlay_chain);
    media_block_free(comp->block_allocator, pane);
}

// The pane every pane setter works on; null (NO_PANE) when none has the index.
video_compose_pane* composePane(video_compose* comp, int index)
{
    composeCheck(comp);
    return compose_find_pane(comp, index, false);
}

// At least half of the output: a pane of half the width and the full height counts.
void composeSetLarge(video_compose_pane* pane)
{
    pane->large = pane->width > 0 && pane->height > 0 &&
                  2 * int32_t(pane->width) * pane->height >=
                      int32_t(pane->x_denominator) * pane->y_denominator;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Process-wide switches

void video_compose_enable_hud(bool on)
{
    zv_printf("%s video compose hud\n", on ? "enabling" : "disabling");
    video_compose_hud_enabled = on;
}

void video_compose_enable_auto_cropping(bool on)
{
    zv_printf("%s video compose auto-cropping\n", on ? "enabling" : "disabling");
    video_compose_auto_crop_enabled = on;
}

// ---------------------------------------------------------------------------------------------
// Life and connections

video_compose* video_compose_create(media_environment* environment, unsigned format_flags,
                                    const char* name)
{
    ensure_media_environment(&environment);
    media_block_allocator* allocator = environment->default_block_allocator;
    zv_media_assertf(allocator != nullptr, "video compose allocator");
    auto* comp = static_cast<video_compose*>(media_block_alloc(allocator, sizeof(video_compose)));
    if (!comp) {
        return nullptr;
    }
    std::memset(static_cast<void*>(comp), 0, sizeof *comp);
    comp->environment = environment;
    comp->block_allocator = allocator;
    comp->clock = environment->clock;
    platform_spin_lock_init(&comp->lock);
    comp->marker = VIDEO_COMPOSE_MARKER;
    zv_string_copy(comp->name, sizeof comp->name, name ? name : "");
    comp->resolution_chooser = video_compose_resolution_chooser_create(allocator, comp->name);
    video_output_init(&comp->output);
    comp->format_flags = format_flags;
    comp->sample_time = zv_rand();
    comp->layout_id = zv_rand();
    if (comp->layout_id == 0) {
        comp->layout_id = 1;
    }
    comp->text_decider = video_compose_text_decider_create(allocator);
    comp->last_interval = 3000;
    comp->border_colour = 2;
    comp->highlight_border_colour = 3;
    comp->sixty_fps_threshold = 1200000;
    comp->minimum_frame_period = 3000;
    comp->background_colour = 1;
    comp->resume_delay = 2700;
    comp->usage_hint.resolution_switchup_delay = 9000;
    comp->last_main_report_time = media_clock_millisecond(comp->clock);
    comp->queue = compose_queue_create();
    comp->client_compose_version = 4;
    comp->dock_colour = 2;
    comp->highlight_border_style = VIDEO_COMPOSE_HIGHLIGHT_BORDER_FULL;
    comp->highlight_border_thickness = 6;
    layout_pane_usage_init(&comp->pane_usage);
    comp->fifo_trace.context = &comp->trace;
    comp->fifo_trace.log = composeFifoLog;
    return comp;
}

void video_compose_destroy(video_compose* comp)
{
    composeCheck(comp);
    if (comp->snapshot_request.pending && comp->snapshot_request.do_snapshot) {
        comp->snapshot_request.do_snapshot(&comp->snapshot_request, nullptr);
    }
    comp->snapshot_request.pending = 0;
    zv_media_control_container_destroy(comp->pane_data);
    comp->pane_data = nullptr;
    for (video_compose_pane*& pane : comp->panes) {
        if (pane) {
            compose_drop_pane_text(comp, pane);
            composeDestroyPaneSub(comp, pane);
            pane = nullptr;
        }
    }
    comp->number_of_panes = 0;
    comp->marker = VIDEO_COMPOSE_MARKER_DEAD;
    composeDestroyOverlayChain(comp, &comp->overlay_chain);
    video_output_destroy(&comp->output);
    if (comp->previous_output) {
        videosurface_destroy(comp->previous_output);
        comp->previous_output = nullptr;
    }
    video_compose_resolution_chooser_destroy(comp->resolution_chooser);
    video_compose_text_decider_destroy(comp->text_decider);
    compose_queue_destroy(comp->queue);
    media_block_free(comp->block_allocator, comp);
}

video_output* video_compose_get_output(video_compose* comp, int)
{
    composeCheck(comp);
    return &comp->output;
}

video_input* video_compose_get_input(video_compose* comp, int pane_index)
{
    video_compose_pane* pane = composePane(comp, pane_index);
    return pane ? &pane->input : nullptr;
}

video_compose_pane* compose_find_pane(video_compose* comp, int pane_index, bool unlink)
{
    composeCheck(comp);
    unsigned start = unsigned(pane_index) % VIDEO_COMPOSE_MAX_PANES;
    for (unsigned i = 0; i < unsigned(VIDEO_COMPOSE_MAX_PANES); ++i) {
        video_compose_pane*& slot = comp->panes[(start + i) % VIDEO_COMPOSE_MAX_PANES];
        if (!slot) {
            continue;
        }
        composeCheckPane(slot);
        if (slot->index == pane_index) {
            video_compose_pane* pane = slot;
            if (unlink) {
                slot = nullptr;
            }
            return pane;
        }
    }
    return nullptr;
}

video_compose_status_t compose_allocate_pane(video_compose* comp, int pane_index)
{
    composeCheck(comp);
    if (compose_find_pane(comp, pane_index, false)) {
        return VIDEO_COMPOSE_STATUS_PANE_EXISTS;
    }
    unsigned start = unsigned(pane_index) % VIDEO_COMPOSE_MAX_PANES;
    video_compose_pane** slot = nullptr;
    for (unsigned i = 0; i < unsigned(VIDEO_COMPOSE_MAX_PANES) && !slot; ++i) {
        video_compose_pane** candidate = &comp->panes[(start + i) % VIDEO_COMPOSE_MAX_PANES];
        if (!*candidate) {
            slot = candidate;
        }
    }
    if (!slot) {
        return VIDEO_COMPOSE_STATUS_FULL;
    }
    auto* pane = static_cast<video_compose_pane*>(
        media_block_alloc(comp->block_allocator, sizeof(video_compose_pane)));
    zv_media_assertf(pane != nullptr, "video compose pane block");
    std::memset(static_cast<void*>(pane), 0, sizeof *pane);
    pane->index = pane_index;
    pane->pad_factor = 0.5f;
    video_input_init(&pane->input);
    pane->input.consumer_context = pane;
    pane->input.push = compose_add_surface;
    pane->input.backchannel = compose_get_backchannel_data;
    pane->composer = comp;
    char fifo_name[96];
    zv_sprintf(fifo_name, sizeof fifo_name, "%s_input_%d", comp->name, pane_index);
    pane->retiming_fifo = surface_retiming_fifo_create(comp->environment, fifo_name);
    zv_media_assertf(pane->retiming_fifo != nullptr, "video compose pane FIFO");
    surface_retiming_fifo_set_trace(pane->retiming_fifo, &comp->fifo_trace);
    pane->last_picture_time = composeNow(comp);
    pane->location_data.index = pane_index;
    pane->marker = VIDEO_COMPOSE_PANE_MARKER;
    *slot = pane;
    ++comp->number_of_panes;
    return VIDEO_COMPOSE_STATUS_OK;
}

void compose_drop_pane_text(video_compose* comp, video_compose_pane* pane)
{
    if (pane->text_element) {
        video_compose_text_decider_remove_text(comp->text_decider, pane->text_element);
        pane->text_element = nullptr;
    }
    if (pane->text_bitmap) {
        videosurface_destroy(pane->text_bitmap);
        pane->text_bitmap = nullptr;
    }
}

video_compose_status_t compose_destroy_pane(video_compose* comp, int pane_index)
{
    video_compose_pane* pane = composePane(comp, pane_index);
    if (!pane) {
        return VIDEO_COMPOSE_STATUS_NO_PANE;
    }
    compose_find_pane(comp, pane_index, true);
    compose_drop_pane_text(comp, pane);
    composeDestroyPaneSub(comp, pane);
    --comp->number_of_panes;
    return VIDEO_COMPOSE_STATUS_OK;
}

void compose_flush_pane(video_compose* comp, int pane_index)
{
    video_compose_pane* pane = composePane(comp, pane_index);
    if (!pane) {
        return;
    }
    surface_retiming_fifo_flush(pane->retiming_fifo);
    if (pane->text_bitmap) {
        videosurface_destroy(pane->text_bitmap);
        pane->text_bitmap = nullptr;
    }
    if (pane->picture) {
        videosurface_destroy(pane->picture);
        pane->picture = nullptr;
    }
}

video_compose_resolution_chooser* video_compose_get_resolution_chooser(video_compose* comp)
{
    composeCheck(comp);
    return comp->resolution_chooser;
}

int compose_add_surface(void* context, videosurface* picture)
{
    auto* pane = static_cast<video_compose_pane*>(context);
    composeCheckPane(pane);
    if (pane->composer->output.connected_to) {
        surface_retiming_fifo_add_surface(pane->retiming_fifo, picture);
    }
    return 0;
}

void compose_get_backchannel_data(void* context, video_backchannel_data* out)
{
    auto* pane = static_cast<video_compose_pane*>(context);
    if (!out) {
        return;
    }
    platform_spin_lock(&pane->composer->lock);
    *out = pane->backchannel;
    platform_spin_unlock(&pane->composer->lock);
}

// ---------------------------------------------------------------------------------------------
// Pane settings

#define COMPOSE_PANE_OR_RETURN(comp, index)                                                        \
    video_compose_pane* pane = composePane(comp, index);                                           \
    if (!pane) {                                                                                   \
        return VIDEO_COMPOSE_STATUS_NO_PANE;                                                       \
    }

video_compose_status_t compose_set_pane_position(video_compose* comp, int index, int x_denominator,
                                                 int y_denominator, int x, int y, int width,
                                                 int height)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->x_denominator = int16_t(x_denominator);
    pane->y_denominator = int16_t(y_denominator);
    pane->x = int16_t(x);
    pane->y = int16_t(y);
    pane->width = int16_t(width);
    pane->height = int16_t(height);
    composeSetLarge(pane);
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_pane_pad_factor(video_compose* comp, int index, int percent)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->pad_factor = float(percent) * 0.01f;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_pane_set_significance(video_compose* comp, int index,
                                                         bool important, bool content)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->important = important;
    pane->content = content;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_pane_transparent(video_compose* comp, int index, bool on)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    if (on && pane->input.connected_to) {
        return VIDEO_COMPOSE_STATUS_CONNECTED;
    }
    pane->transparent = on;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_focus_flag(video_compose* comp, int index, bool on)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->focus = on;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_loudest_speaker_flag(video_compose* comp, int index, bool on)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->loudest_speaker = on;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t video_compose_set_pane_border(video_compose* comp, int index, bool on)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->border = on;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t video_compose_set_pane_highlight_border(video_compose* comp, int index,
                                                               bool on)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->highlight_border = on;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_pane_uid(video_compose* comp, int index, bool valid,
                                            uint32_t uid)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->uid_valid = valid;
    pane->uid = uid;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_layer(video_compose* comp, int index, int16_t layer)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    if (layer != 0 && layer != 1) {
        return VIDEO_COMPOSE_STATUS_BAD_LAYER;
    }
    pane->layer = layer;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_spacing_crop_x(video_compose* comp, int index, uint32_t value)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->spacing_crop_x = int16_t(value);
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_spacing_crop_y(video_compose* comp, int index, uint32_t value)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->spacing_crop_y = int16_t(value);
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t video_compose_set_min_delay(video_compose* comp, int index,
                                                   unsigned milliseconds)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    surface_retiming_fifo_set_min_delay(pane->retiming_fifo, milliseconds * 90);
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t video_compose_set_max_delay(video_compose* comp, int index,
                                                   unsigned milliseconds)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    surface_retiming_fifo_set_max_delay(pane->retiming_fifo, milliseconds * 90);
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t video_compose_set_pane_blanking_timeout_ms(video_compose* comp, int index,
                                                                  unsigned milliseconds)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->blanking_timeout = milliseconds * 90;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t video_compose_set_pane_location_report(video_compose* comp, int index,
                                                              bool on)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    pane->location_report_enabled = on;
    pane->location_report_pending = true;
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_add_pane_text(video_compose* comp, int index,
                                             const uint32_t* characters, unsigned count,
                                             int8_t vertical, int8_t horizontal,
                                             uint32_t text_group, uint8_t font_index,
                                             uint8_t second_font_index, uint8_t background)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    compose_drop_pane_text(comp, pane);
    pane->text_element = video_compose_text_decider_add_text(
        comp->text_decider, characters, count, font_index, second_font_index, vertical, horizontal,
        text_group, background);
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_remove_pane_text(video_compose* comp, int index)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    compose_drop_pane_text(comp, pane);
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_pane_input_overlay_blob(video_compose* comp, int index, int x,
                                                           int y, int z, int reference_width,
                                                           int reference_height,
                                                           unsigned long long handle)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    blob_overlay_data_add(comp, &pane->input_overlay_chain, x, y, z, reference_width,
                          reference_height, handle);
    return VIDEO_COMPOSE_STATUS_OK;
}

video_compose_status_t compose_set_pane_overlay_blob(video_compose* comp, int index, int x, int y,
                                                     int z, int reference_width,
                                                     int reference_height,
                                                     unsigned long long handle)
{
    COMPOSE_PANE_OR_RETURN(comp, index);
    blob_overlay_data_add(comp, &pane->overlay_chain, x, y, z, reference_width, reference_height,
                          handle);
    return VIDEO_COMPOSE_STATUS_OK;
}

#undef COMPOSE_PANE_OR_RETURN

void blob_overlay_data_add(video_compose* comp, blob_overlay_data** chain, int x, int y, int z,
                           int reference_width, int reference_height, uint64_t handle)
{
    blob_overlay_data* found = nullptr;
    while (*chain) {
        zv_media_marker_check(&(*chain)->marker, "blob overlay");
        if ((*chain)->blob_handle == handle) {
            found = *chain;
            break;
        }
        chain = &(*chain)->next;
    }
    if (!found) {
        found = static_cast<blob_overlay_data*>(
            media_block_alloc(comp->block_allocator, sizeof(blob_overlay_data)));
        zv_media_assertf(found != nullptr, "blob overlay block");
        std::memset(static_cast<void*>(found), 0, sizeof *found);
        found->blob_handle = handle;
        zv_media_marker_init(&found->marker);
        *chain = found;
    }
    found->miss_count = 0;
    found->x = int16_t(x);
    found->y = int16_t(y);
    found->z = int16_t(z);
    found->reference_width = int16_t(reference_width);
    found->reference_height = int16_t(reference_height);
}

// ---------------------------------------------------------------------------------------------
// Composer settings

void compose_set_overlay_blob(video_compose* comp, int, int x, int y, int z, int reference_width,
                              int reference_height, unsigned long long handle)
{
    composeCheck(comp);
    blob_overlay_data_add(comp, &comp->overlay_chain, x, y, z, reference_width, reference_height,
                          handle);
}

void compose_set_get_blob_videosurface_function(video_compose* comp, void* context,
                                                video_compose_blob_lookup_fn fn)
{
    composeCheck(comp);
    comp->blob_lookup_context = context;
    comp->blob_lookup = fn;
}

void video_compose_set_font_job_queue(video_compose* comp, zv_font_job_queue_t* queue)
{
    composeCheck(comp);
    video_compose_text_decider_set_font_job_queue(comp->text_decider, queue);
}

void video_compose_set_usage_hint(video_compose* comp, const video_compose_usage_hint* hint)
{
    if (!comp || !hint) {
        return;
    }
    composeCheck(comp);
    comp->usage_hint = *hint;
    video_compose_resolution_chooser_usage_hint(comp->resolution_chooser, hint->client_encoder);
}

void video_compose_get_usage_hint(video_compose* comp, video_compose_usage_hint* hint)
{
    if (!comp || !hint) {
        return;
    }
    composeCheck(comp);
    *hint = comp->usage_hint;
}

void video_compose_display_size_hint(video_compose* comp, int width, int height)
{
    composeCheck(comp);
    comp->display_size_hint_set = width != 0 && height != 0;
    if (comp->display_size_hint_set) {
        comp->display_size_hint_width = int16_t(width);
        comp->display_size_hint_height = int16_t(height);
    }
}

void video_compose_bit_rate_hint(video_compose* comp, unsigned bits_per_second)
{
    composeCheck(comp);
    comp->bit_rate_hint = bits_per_second;
    comp->bit_rate_hint_set = true;
}

void video_compose_stable_bit_rate_hint(video_compose* comp, unsigned bits_per_second)
{
    composeCheck(comp);
    comp->stable_bit_rate_hint = bits_per_second;
    comp->stable_bit_rate_hint_set = true;
}

void video_compose_set_remote_flags(video_compose* comp, uint32_t flags)
{
    composeCheck(comp);
    comp->remote_flags = flags;
}

void video_compose_set_border_colour(video_compose* comp, uint32_t colour)
{
    composeCheck(comp);
    comp->border_colour = colour;
}

void video_compose_set_highlight_border_colour(video_compose* comp, uint32_t colour)
{
    composeCheck(comp);
    comp->highlight_border_colour = colour;
}

void video_compose_set_background_colour(video_compose* comp, uint32_t colour)
{
    composeCheck(comp);
    comp->background_colour = colour;
}

void video_compose_set_dock_colour(video_compose* comp, uint32_t colour)
{
    composeCheck(comp);
    comp->dock_colour = colour;
}

void video_compose_set_max_fps(video_compose* comp, int fps)
{
    composeCheck(comp);
    if (fps > 0) {
        comp->minimum_frame_period = 90000 / fps;
    }
}

void video_compose_set_60fps_threshold(video_compose* comp, uint32_t value)
{
    composeCheck(comp);
    comp->sixty_fps_threshold = value;
}

void video_compose_set_dock(video_compose* comp, bool set_enabled, bool enabled,
                            bool set_y_denominator, uint32_t y_denominator, bool set_y, uint32_t y)
{
    composeCheck(comp);
    if (set_enabled) {
        comp->dock_enabled = enabled;
    }
    if (set_y_denominator) {
        comp->dock_y_denominator = y_denominator;
    }
    if (set_y) {
        comp->dock_y = y;
    }
}

void video_compose_set_highlight_border_style(video_compose* comp,
                                              video_compose_highlight_border_style style,
                                              uint16_t thickness)
{
    composeCheck(comp);
    comp->highlight_border_style = style;
    comp->highlight_border_thickness = thickness;
}

void video_compose_set_optimized_bandwidth(video_compose* comp, bool on, uint32_t bit_rate)
{
    composeCheck(comp);
    if (on != comp->optimized_bandwidth || bit_rate != comp->optimized_bandwidth_bit_rate) {
        video_compose_tracef(&comp->trace, "%s set optimized bw %d : %d", comp->name, int(on),
                             int(bit_rate));
    }
    comp->optimized_bandwidth = on;
    comp->optimized_bandwidth_bit_rate = bit_rate;
}

void compose_set_resume_delay(video_compose* comp, unsigned milliseconds)
{
    composeCheck(comp);
    comp->resume_delay = milliseconds * 90;
}

void compose_set_suspended(video_compose* comp, bool on)
{
    composeCheck(comp);
    uint64_t now = composeNow(comp);
    if (on) {
        comp->suspended = true;
        comp->suspended_until = now + COMPOSE_SUSPEND_TICKS;
    } else {
        comp->suspended_until = now + comp->resume_delay;
    }
}

void video_compose_throttle_enable(video_compose* comp, bool on)
{
    composeCheck(comp);
    comp->throttling_disabled = !on;
}

void video_compose_set_sample_time(video_compose* comp, uint32_t value)
{
    composeCheck(comp);
    comp->sample_time = value;
}

void video_compose_set_trace(video_compose* comp, const zv_trace_stuff* trace)
{
    composeCheck(comp);
    if (trace) {
        comp->trace = *trace;
    } else {
        std::memset(static_cast<void*>(&comp->trace), 0, sizeof comp->trace);
    }
    video_compose_resolution_chooser_set_trace(comp->resolution_chooser, &comp->trace);
    for (video_compose_pane* pane : comp->panes) {
        if (pane) {
            surface_retiming_fifo_set_trace(pane->retiming_fifo, &comp->fifo_trace);
        }
    }
}

void video_compose_snapshot(video_compose* comp, const snapshot_data* request)
{
    composeCheck(comp);
    if (comp->snapshot_request.pending && comp->snapshot_request.do_snapshot) {
        comp->snapshot_request.do_snapshot(&comp->snapshot_request, nullptr);
    }
    if (request) {
        comp->snapshot_request = *request;
    } else {
        std::memset(static_cast<void*>(&comp->snapshot_request), 0, sizeof comp->snapshot_request);
    }
}

void video_compose_set_pane_data(video_compose* comp, uint32_t type, uint32_t uid,
                                 const void* bytes, unsigned length)
{
    if (!comp) {
        return;
    }
    composeCheck(comp);
    if (!comp->pane_data) {
        comp->pane_data = zv_media_control_container_create(comp->environment, comp->name,
                                                            COMPOSE_PANE_DATA_CAPACITY);
        if (!comp->pane_data) {
            return;
        }
    }
    zv_media_control_container* kept =
        zv_media_control_container_filter_remove(comp->pane_data, type, uid);
    if (!kept) {
        return;
    }
    zv_media_control_container_destroy(comp->pane_data);
    comp->pane_data = kept;
    zv_media_control_container_append(comp->pane_data, type, length, uid, bytes);
}

void video_compose_client_backchannel_message_rx(video_compose* comp, const void* bytes, int length)
{
    zv_printf("comp %p backchannel message %p %d\n", static_cast<void*>(comp), bytes, length);
}

void video_compose_set_size(video_compose*, int, int, int, int)
{
    zv_printf("video_compose: ERROR video_compose_set_size should no longer be called!");
}

// ---------------------------------------------------------------------------------------------
// Reports

int video_compose_get_main_report_string(video_compose* comp, char* buffer, unsigned size)
{
    composeCheck(comp);
    uint64_t now = media_clock_millisecond(comp->clock);
    unsigned n = 0;
    n += zv_text_append(buffer + n, size - n, "ReportPeriod %d\n",
                        int(now - comp->last_main_report_time));
    n += zv_text_append(buffer + n, size - n, "ComposeWidth %d\n", int(comp->compose_width));
    n += zv_text_append(buffer + n, size - n, "ComposeHeight %d\n", int(comp->compose_height));
    n += zv_text_append(buffer + n, size - n, "ComposePar %d %d %s\n",
                        int(comp->output_par_numerator), int(comp->output_par_denominator),
                        comp->aspect_ratio_guessed ? "*" : "");
    if (comp->resolution_changes != 0) {
        n += zv_text_append(buffer + n, size - n, "ComposeResolutionChanges %d\n",
                            int(comp->resolution_changes));
    }
    n += zv_text_append(buffer + n, size - n, "ComposeFramePeriod %d\n", int(comp->frame_period));
    n += zv_text_append(buffer + n, size - n, "ComposeFramesOutput %d\n", int(comp->frames_output));
    uint32_t samples = comp->latency_count > 1 ? comp->latency_count : 1;
    n += zv_text_append(buffer + n, size - n, "ComposeAvgLatency %d\n",
                        int(comp->latency_sum / samples / 90));
    n += zv_text_append(buffer + n, size - n, "ComposeMaxLatency %d\n",
                        int(comp->maximum_latency / 90));
    n += zv_text_append(buffer + n, size - n, "ComposeThrottle %d\n", int(comp->throttle_level));
    n += zv_text_append(buffer + n, size - n, "ComposeLateness %d\n", int(comp->lateness / 90));
    n += zv_text_append(buffer + n, size - n, "ComposeZeroDelay %d\n", int(comp->zero_delay));
    if (comp->optimized_bandwidth) {
        n += zv_text_append(buffer + n, size - n, "ComposeOptimizedBandwidth %u\n",
                            comp->optimized_bandwidth_bit_rate);
    }
    comp->last_main_report_time = now;
    comp->latency_sum = 0;
    comp->maximum_latency = 0;
    comp->latency_count = 0;
    comp->frames_output = 0;
    comp->resolution_changes = 0;
    return int(n);
}

int video_compose_get_pane_report_string(video_compose* comp, int slot, char* buffer, unsigned size,
                                         int* out_index)
{
    composeCheck(comp);
    if (slot < 0 || slot >= VIDEO_COMPOSE_MAX_PANES) {
        return -1;
    }
    video_compose_pane* pane = comp->panes[slot];
    if (!pane) {
        return 0;
    }
    composeCheckPane(pane);
    if (!pane->input.connected_to) {
        return 0;
    }
    unsigned n = surface_retiming_fifo_get_report_string(pane->retiming_fifo, buffer, size);
    if (pane->blanked && n < size) {
        n += zv_text_append(buffer + n, size - n, "Blanked\n");
    }
    if (out_index) {
        *out_index = pane->index;
    }
    return int(n);
}

int video_compose_get_pane_location_data(video_compose* comp, int slot,
                                         video_compose_pane_location_data* out)
{
    composeCheck(comp);
    if (slot < 0 || slot >= VIDEO_COMPOSE_MAX_PANES || !out) {
        return -1;
    }
    video_compose_pane* pane = comp->panes[slot];
    if (!pane) {
        return 0;
    }
    composeCheckPane(pane);
    if (!pane->location_report_enabled || !pane->location_report_pending) {
        return 0;
    }
    *out = pane->location_data;
    pane->location_run_count = 0;
    pane->location_report_pending = false;
    return 1;
}

void video_compose_get_usage_info(video_compose* comp, video_compose_usage_info* info)
{
    zv_media_assertf(info != nullptr, "usage info");
    std::memset(static_cast<void*>(info), 0, sizeof *info);
    if (!comp) {
        return;
    }
    composeCheck(comp);
    float fps = comp->frame_period != 0 ? 90000.0f / float(comp->frame_period) : 30.0f;
    info->pixels_known = comp->usage_pixels_known;
    info->pixels_per_second = float(comp->usage_pixels) * fps;
    info->consumer_count_known = comp->consumer_count_known;
    info->number_of_consumers = comp->number_of_consumers;
}
