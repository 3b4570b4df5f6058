// One composition step of the video composer: intake from the panes' retiming FIFOs, the
// output size and frame timing, the exchange with the output's consumer (its display size,
// pane usage and the receiver's hello and pane-zoom messages) and the delivery of the picture.
// Placing and drawing the panes is the other half (video_compose_geometry.cpp).
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_internal.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/videosurface/aspect_ratio.h"
#include "media/video/videosurface/videosurface.h"

#include <algorithm>
#include <cstring>

namespace {

const uint32_t COMPOSE_IDLE_INTERVAL = 12000;
const uint32_t COMPOSE_DEFAULT_PERIOD = 3000;
const uint32_t COMPOSE_START_MINIMUM_PERIOD = 14000;
const uint32_t COMPOSE_FAST_PERIOD = 2400;
const uint64_t COMPOSE_MAX_TIMESTAMP_STEP = 180000;
const int COMPOSE_PANE_DATA_CAPACITY = 2048;

// Client backchannel messages: a media-control header, then kind, length and check word.
const int CLIENT_MESSAGE_KIND = 8;
const int CLIENT_MESSAGE_LENGTH = 9;
const int CLIENT_MESSAGE_CHECK = 10;
const uint8_t CLIENT_MESSAGE_HELLO = 1;
const uint8_t CLIENT_MESSAGE_PANE_ZOOM = 2;
const int CLIENT_HELLO_LENGTH = 16;
const int CLIENT_PANE_ZOOM_LENGTH = 48;

uint32_t readLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void newLayoutId(video_compose* comp)
{
    comp->layout_id = zv_rand();
    if (comp->layout_id == 0) {
        comp->layout_id = 1;
    }
}

// The size the receiver shows the output at (step 1 of the run).
void composeDisplaySizeInUse(video_compose* comp, bool client_side)
{
    if (client_side && comp->display_size_hint_set) {
        comp->display_size_known = true;
        comp->display_width_in_use = comp->display_size_hint_width;
        comp->display_height_in_use = comp->display_size_hint_height;
        return;
    }
    if (comp->receiver_display_size_set) {
        comp->display_width_in_use = comp->receiver_display_width;
        comp->display_height_in_use = comp->receiver_display_height;
    } else {
        comp->display_width_in_use = comp->display_size_hint_width;
        comp->display_height_in_use = comp->display_size_hint_height;
    }
    comp->display_size_known =
        comp->receiver_display_size_set || (!client_side && comp->display_size_hint_set);
}

void composeBlankingCheck(video_compose* comp, uint64_t now)
{
    for (video_compose_pane* pane : comp->panes) {
        if (!pane || pane->blanking_timeout == 0 ||
            now - pane->last_picture_time <= pane->blanking_timeout) {
            continue;
        }
        if (!pane->blanked) {
            video_compose_tracef(&comp->trace, "%s blanking timeout input %d", comp->name,
                                 pane->index);
        }
        compose_flush_pane(comp, pane->index);
        pane->blanked = true;
    }
}

// The totals of the intake that the later steps use.
struct ComposeIntake
{
    uint64_t earliest_capture_time;
    uint32_t new_pictures;
    uint32_t minimum_period;
    uint32_t fast_panes;
    uint32_t other_panes;
    int32_t panes_with_picture;
    int32_t panes_counted;
    uint64_t receiver_pixels;
    uint64_t sum_of_pixels;
    bool contains_content;
    bool overlays_present;
};

void composeTakePicture(video_compose* comp, video_compose_pane* pane, ComposeIntake* in,
                        zv_media_control_container** pane_data, uint64_t now)
{
    bool is_new = false;
    videosurface* picture = surface_retiming_fifo_get_surface(
        pane->retiming_fifo, comp->current_time, &is_new, comp->zero_delay);
    if (picture && pane->invisible_run_count % 4 != 0 && pane->picture &&
        picture->metadata.ssrc == pane->picture->metadata.ssrc) {
        // The receiver does not show this pane: refresh it every fourth run only.
        videosurface_destroy(picture);
        picture = nullptr;
    }
    if (!picture) {
        pane->picture_changed = false;
        return;
    }
    pane->picture_changed =
        pane->picture && pane->picture->metadata.sample_time != picture->metadata.sample_time;
    if (pane->picture) {
        videosurface_destroy(pane->picture);
    }
    pane->picture = picture;
    if (picture->pane_data) {
        if (!*pane_data) {
            *pane_data = zv_media_control_container_create(comp->environment, comp->name,
                                                           COMPOSE_PANE_DATA_CAPACITY);
        }
        if (*pane_data) {
            zv_media_control_container_concatenate(*pane_data, picture->pane_data);
        }
    }
    if (is_new) {
        in->earliest_capture_time =
            std::min(in->earliest_capture_time, picture->metadata.source_creation_time);
        ++in->new_pictures;
        pane->last_picture_time = now;
        pane->blanked = false;
    }
}

void composeIntakePane(video_compose* comp, video_compose_pane* pane, ComposeIntake* in,
                       zv_media_control_container** pane_data, uint64_t now)
{
    in->contains_content |= pane->content;
    in->overlays_present |= pane->text_bitmap != nullptr || pane->text_element != nullptr ||
                            pane->input_overlay_chain != nullptr || pane->overlay_chain != nullptr;
    uint32_t receiver_width = 0;
    uint32_t receiver_height = 0;
    if (comp->pane_usage.num_entries > 0 && pane->uid_valid) {
        const layout_pane_usage_entry* entry = lpu_lookup(&comp->pane_usage, pane->uid);
        receiver_width = entry->width;
        receiver_height = entry->height;
        pane->receiver_pane_width = entry->width;
        pane->receiver_pane_height = entry->height;
        pane->receiver_consumer_count = entry->count;
        pane->pane_usage_present = true;
        pane->invisible_run_count =
            receiver_width != 0 ? 0 : uint8_t(pane->invisible_run_count + 1);
    } else {
        pane->pane_usage_present = false;
        pane->receiver_pane_width = 0;
        pane->receiver_pane_height = 0;
        pane->receiver_consumer_count = 0;
    }
    composeTakePicture(comp, pane, in, pane_data, now);

    uint64_t pixels = pane->picture ? uint64_t(pane->picture->width) * pane->picture->height : 0;
    if (pane->pane_usage_present) {
        uint64_t shown = uint64_t(receiver_width) * receiver_height;
        in->receiver_pixels += (pixels > 0 && pixels < shown) ? pixels : shown;
    }
    in->sum_of_pixels += pixels;
    ++in->panes_counted;
    if (!pane->picture) {
        return;
    }
    in->contains_content |= (pane->picture->metadata.flags & VIDEOSURFACE_LATENCY_TOLERANT) != 0;
    if (pane->width != 0 && pane->height != 0) {
        uint32_t period = surface_retiming_fifo_get_frame_period(pane->retiming_fifo);
        in->minimum_period = std::min(in->minimum_period, period);
        if (period < COMPOSE_FAST_PERIOD && pane->important) {
            ++in->fast_panes;
        } else {
            ++in->other_panes;
        }
    }
    ++in->panes_with_picture;
    if (comp->zero_delay) {
        comp->current_time = pane->picture->metadata.sample_time;
        if (comp->zero_delay_pane != pane->index) {
            newLayoutId(comp);
            comp->zero_delay_pane = pane->index;
        }
    }
}

// The smallest output that shows every pane at its picture's size (step 13).
void composeRequiredSize(video_compose* comp, uint32_t* required_width, uint32_t* required_height,
                         aspect_ratio* main_aspect, int* important_panes)
{
    int32_t rw = 0;
    int32_t rh = 0;
    int important = 0;
    int32_t main_w = 0;
    int32_t main_h = 0;
    for (video_compose_pane* pane : comp->panes) {
        if (!pane || pane->width == 0 || pane->height == 0 || !pane->picture ||
            pane->picture->width == 0 || pane->picture->height == 0) {
            continue;
        }
        int32_t s;
        int32_t q;
        if (pane->important) {
            s = pane->picture->width;
            q = pane->picture->height;
            *main_aspect = pane->picture->metadata.par;
            if (comp->usage_hint.freeform_layout && comp->receiver_can_compose && !pane->content &&
                pane->pane_usage_present && pane->receiver_pane_width != 0 &&
                pane->receiver_pane_height != 0) {
                s = std::min<int32_t>(s, pane->receiver_pane_width);
                q = std::min<int32_t>(q, pane->receiver_pane_height);
            }
            s = std::max(s, 128);
            q = std::max(q, 72);
            ++important;
            main_w = pane->picture->width;
            main_h = pane->picture->height;
        } else if (pane->text_element) {
            s = 160;
            q = 90;
        } else {
            s = 128;
            q = 72;
        }
        rw = std::max(rw, s * pane->x_denominator / pane->width);
        rh = std::max(rh, q * pane->y_denominator / pane->height);
    }
    if (important == 1 && main_w > 0 && main_h > 0) {
        if (rw > main_w) {
            rh = std::max(rh, rw * main_h / main_w);
        }
        if (rh > main_h) {
            rw = std::max(rw, rh * main_w / main_h);
        }
    }
    if (comp->number_of_panes >= 2 && comp->usage_hint.server_encoder &&
        comp->display_width_in_use > 0 && comp->display_height_in_use > 0) {
        int32_t w = comp->display_width_in_use;
        int32_t h = comp->display_height_in_use;
        if (h * rw > w * rh) {
            rh = h * rw / w;
        } else {
            rw = w * rh / h;
        }
    }
    *required_width = uint32_t(std::max(rw, 0));
    *required_height = uint32_t(std::max(rh, 0));
    *important_panes = important;
}

// Step 18: what the consumer of the output tells about the receiver.
void composeReadOutputBackchannel(video_compose* comp)
{
    if (!comp->output.backchannel) {
        return;
    }
    video_backchannel_data record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    comp->output.backchannel(comp->output.consumer_context, &record);
    comp->low_delay_permitted = record.low_delay_permitted != 0;
    comp->receiver_display_size_set = record.display_size_given != 0;
    if (comp->receiver_display_size_set) {
        comp->receiver_display_width = int16_t(record.display_width);
        comp->receiver_display_height = int16_t(record.display_height);
    }
    comp->receiver_can_compose = record.receiver_can_compose != 0;
    comp->frame_period_bypass = record.passthrough != 0;
    comp->consumer_count_known = record.consumer_count_given != 0;
    comp->number_of_consumers = record.number_of_consumers;
    comp->receiver_throttle_level = record.receiver_throttle_level;
    if ((record.pane_usage.flags & 1) != 0) {
        comp->pane_usage = record.pane_usage;
        comp->pane_usage.num_entries =
            std::min<uint8_t>(comp->pane_usage.num_entries, LAYOUT_PANE_USAGE_MAX_ENTRIES);
    } else {
        layout_pane_usage_init(&comp->pane_usage);
    }
    if (record.client_backchannel_present) {
        video_compose_take_client_message(comp, record.client_backchannel_data,
                                          int(sizeof record.client_backchannel_data));
    }
    if ((comp->remote_flags & 1) == 0) {
        video_compose_resolution_chooser_set_backchannel_data(comp->resolution_chooser, &record);
    }
}

videosurface_pixel_format_t composeOutputFormat(uint32_t format_flags)
{
    if ((format_flags & 2) != 0) {
        return VIDEOSURFACE_PIXEL_FORMAT_YUV420;
    }
    uint32_t usable = format_flags & ~uint32_t(0x20);
    zv_media_assertf(usable != 0, "video compose format flags %x", format_flags);
    int bit = 0;
    while ((usable & (1u << bit)) == 0) {
        ++bit;
    }
    return videosurface_pixel_format_t(bit);
}

void composeDeliver(video_compose* comp, videosurface* picture)
{
    if (comp->output.push) {
        comp->output.push(comp->output.consumer_context, picture);
    }
}

} // namespace

bool video_compose_client_side_mode(const video_compose* comp)
{
    return (comp->remote_flags & 1) != 0 && comp->receiver_can_compose &&
           !(comp->hello_received && comp->hello_opt_out);
}

bool video_compose_take_client_message(video_compose* comp, const uint8_t* bytes, int length)
{
    if (!bytes || length <= CLIENT_MESSAGE_CHECK + 1) {
        return false;
    }
    uint8_t kind = bytes[CLIENT_MESSAGE_KIND];
    int declared = bytes[CLIENT_MESSAGE_LENGTH];
    int wanted = kind == CLIENT_MESSAGE_HELLO       ? CLIENT_HELLO_LENGTH
                 : kind == CLIENT_MESSAGE_PANE_ZOOM ? CLIENT_PANE_ZOOM_LENGTH
                                                    : 0;
    if (wanted == 0 || declared != wanted || declared > length) {
        return false;
    }
    alignas(4) uint8_t copy[CLIENT_PANE_ZOOM_LENGTH]; // the hash reads whole words
    std::memcpy(copy, bytes, size_t(declared));
    copy[CLIENT_MESSAGE_CHECK] = 0;
    copy[CLIENT_MESSAGE_CHECK + 1] = 0;
    unsigned h = zv_media_util_block_hash(copy, declared);
    unsigned check = (h ^ (h >> 16)) & 0xffff;
    unsigned given =
        unsigned(bytes[CLIENT_MESSAGE_CHECK]) | unsigned(bytes[CLIENT_MESSAGE_CHECK + 1]) << 8;
    if (check != given) {
        return false;
    }
    if (kind == CLIENT_MESSAGE_HELLO) {
        comp->client_compose_version = bytes[12];
        comp->hello_received = true;
        comp->hello_opt_out = bytes[13] != 0;
        return true;
    }
    video_compose_zoom_state& z = comp->zoom;
    z.uid = readLe32(bytes + 12);
    z.source_width = int32_t(readLe32(bytes + 16));
    z.source_height = int32_t(readLe32(bytes + 20));
    z.canvas_width = int32_t(readLe32(bytes + 24));
    z.canvas_height = int32_t(readLe32(bytes + 28));
    z.region_x0 = readLe32(bytes + 32);
    z.region_x1 = readLe32(bytes + 36);
    z.region_y0 = readLe32(bytes + 40);
    z.region_y1 = readLe32(bytes + 44);
    comp->pane_zoom = true;
    return true;
}

bool video_compose_run(video_compose* comp, uint32_t throttle_level, bool timed,
                       uint32_t* next_interval, uint64_t scheduled_time)
{
    zv_media_assertf(comp != nullptr && comp->marker == VIDEO_COMPOSE_MARKER,
                     "video compose marker");
    uint64_t now = media_clock_90khz(comp->clock);
    bool client_side = video_compose_client_side_mode(comp);
    composeDisplaySizeInUse(comp, client_side);

    if (comp->suspended) {
        if (comp->suspended_until >= now) {
            if (next_interval) {
                *next_interval = COMPOSE_IDLE_INTERVAL;
            }
            return false;
        }
        comp->suspended = false;
    }
    if (!comp->output.connected_to) {
        if (next_interval) {
            *next_interval = COMPOSE_IDLE_INTERVAL;
        }
        return false;
    }

    ++comp->run_count;
    bool wish = comp->number_of_panes <= 1 &&
                (comp->usage_hint.client_encoder || comp->low_delay_permitted) &&
                !comp->usage_hint.fixed_framerate;
    if (wish != comp->zero_delay) {
        video_compose_tracef(&comp->trace, "%s switching to zero-delay %d", comp->name, int(wish));
        newLayoutId(comp);
        comp->zero_delay = wish;
        comp->zero_delay_pane = -1;
        return false;
    }

    if (timed) {
        uint64_t late = now > scheduled_time ? now - scheduled_time : 0;
        comp->lateness = uint32_t((uint64_t(comp->lateness) * 63 + late + 32) >> 6);
    } else if (!comp->zero_delay) {
        return false;
    }

    uint32_t throttle = std::max<uint32_t>(throttle_level, comp->receiver_throttle_level);
    if (comp->usage_hint.client_encoder || comp->throttling_disabled) {
        throttle = 0;
    }
    comp->throttle_level = throttle;

    if (comp->run_count % 8 == 0) {
        composeBlankingCheck(comp, now);
    }
    if (scheduled_time != 0 && !comp->zero_delay) {
        comp->current_time = scheduled_time;
    }

    zv_media_control_container* pane_data = nullptr;
    if (comp->pane_data) {
        pane_data = zv_media_control_container_create(comp->environment, comp->name,
                                                      COMPOSE_PANE_DATA_CAPACITY);
        if (pane_data) {
            zv_media_control_container_concatenate(pane_data, comp->pane_data);
        }
    }

    ComposeIntake in;
    std::memset(static_cast<void*>(&in), 0, sizeof in);
    in.earliest_capture_time = now;
    in.minimum_period = COMPOSE_START_MINIMUM_PERIOD;
    for (video_compose_pane* pane : comp->panes) {
        if (!pane) {
            continue;
        }
        zv_media_assertf(pane->marker == VIDEO_COMPOSE_PANE_MARKER, "video compose pane marker");
        composeIntakePane(comp, pane, &in, &pane_data, now);
    }

    uint8_t usage_flags = comp->pane_usage.flags;
    if ((usage_flags & 1) != 0 && (usage_flags & 2) == 0) {
        comp->usage_pixels = uint32_t(std::min<uint64_t>(in.receiver_pixels, UINT32_MAX));
        comp->usage_pixels_known = true;
    } else if (comp->display_size_known) {
        comp->usage_pixels = uint32_t(comp->display_width_in_use) * comp->display_height_in_use;
        comp->usage_pixels_known = true;
    } else {
        comp->usage_pixels = uint32_t(std::min<uint64_t>(in.sum_of_pixels, UINT32_MAX));
        comp->usage_pixels_known = false;
    }
    comp->placement_by_size = (client_side && comp->client_compose_version > 3) ||
                              (comp->receiver_can_compose && comp->usage_hint.freeform_layout);

    uint32_t required_width = 0;
    uint32_t required_height = 0;
    aspect_ratio main_aspect = aspect_ratio_make(1, 1);
    int important_panes = 0;
    composeRequiredSize(comp, &required_width, &required_height, &main_aspect, &important_panes);

    if (in.new_pictures == 0 && !comp->usage_hint.fixed_framerate) {
        if (next_interval) {
            *next_interval = comp->last_interval != 0 ? comp->last_interval : COMPOSE_IDLE_INTERVAL;
        }
        zv_media_control_container_destroy(pane_data);
        return false;
    }
    if (comp->zero_delay) {
        if (comp->current_time - comp->last_zero_delay_frame_time + 600 < comp->last_interval &&
            !comp->frame_period_bypass) {
            zv_media_control_container_destroy(pane_data);
            return false;
        }
        comp->last_zero_delay_frame_time = comp->current_time;
    }

    uint32_t period =
        (in.minimum_period >= COMPOSE_DEFAULT_PERIOD || in.other_panes < in.fast_panes)
            ? in.minimum_period
            : COMPOSE_DEFAULT_PERIOD;
    period = std::max<uint32_t>(period, uint32_t(std::max(comp->minimum_frame_period, 0)));
    if (comp->usage_hint.client_encoder || comp->zero_delay) {
        period = std::min(period, COMPOSE_DEFAULT_PERIOD);
    }
    comp->wanted_frame_period = period;
    bool multi_pane = important_panes != 1 || in.panes_with_picture != 1;

    composeReadOutputBackchannel(comp);

    const video_compose_resolution_chooser_result* choice = video_compose_resolution_chooser_choose(
        comp->resolution_chooser, required_width, required_height, period, throttle,
        in.panes_counted < 2, comp->usage_hint.client_encoder, in.contains_content,
        multi_pane ? aspect_ratio_make(1, 1) : main_aspect, comp->usage_hint.fixed_framerate);
    zv_media_assertf(choice != nullptr && choice->width != 0 && choice->height != 0,
                     "video compose chooser result");
    if (choice->width != comp->compose_width || choice->height != comp->compose_height) {
        ++comp->resolution_changes;
    }
    comp->compose_width = uint16_t(choice->width);
    comp->compose_height = uint16_t(choice->height);

    video_compose_frame frame;
    std::memset(static_cast<void*>(&frame), 0, sizeof frame);
    frame.now = now;
    frame.earliest_capture_time = in.earliest_capture_time;
    frame.width = int32_t(choice->width);
    frame.height = int32_t(choice->height);
    frame.format = composeOutputFormat(comp->format_flags);
    if (choice->pixel_aspect_ratio_denominator != 0) {
        frame.par = aspect_ratio_make(choice->pixel_aspect_ratio_numerator,
                                      choice->pixel_aspect_ratio_denominator);
    } else {
        frame.par = guess_par_from_size(frame.width, frame.height);
        frame.par_guessed = true;
    }
    frame.alignment = videosurface_get_position_alignment_factor(frame.format);
    frame.client_side_compose = video_compose_client_side_mode(comp);
    frame.contains_content = in.contains_content;
    frame.overlays_present = in.overlays_present;
    frame.panes_with_picture = in.panes_with_picture;
    frame.choice = choice;
    frame.pane_data = pane_data;
    videosurface* picture = video_compose_render_frame(comp, &frame);
    zv_media_control_container_destroy(pane_data);

    if (in.new_pictures > 0) {
        uint64_t later = media_clock_90khz(comp->clock);
        uint32_t d = uint32_t(later - in.earliest_capture_time);
        comp->maximum_latency = std::max(comp->maximum_latency, d);
        comp->latency_sum += d;
        ++comp->latency_count;
    }
    comp->output_par_numerator = uint16_t(picture->metadata.par.num);
    comp->output_par_denominator = uint16_t(picture->metadata.par.den);
    comp->aspect_ratio_guessed = (picture->metadata.flags & VIDEOSURFACE_PAR_MADE_UP) != 0;

    uint64_t delta;
    if (comp->layout_id == comp->last_layout_id) {
        delta = std::min<uint64_t>(uint64_t(comp->current_time - comp->last_output_time),
                                   COMPOSE_MAX_TIMESTAMP_STEP);
    } else {
        delta = comp->last_interval;
    }
    comp->last_output_time = comp->current_time;
    comp->last_layout_id = comp->layout_id;
    comp->sample_time += delta;
    picture->metadata.sample_time = comp->sample_time;
    picture->metadata.ssrc = comp->layout_id;

    bool repeat = false;
    if (frame.repeat_wanted && comp->repeat_count <= 2) {
        ++comp->repeat_count;
        repeat = true;
    }
    if ((comp->hold_output || repeat) && comp->previous_output) {
        videosurface* again = videosurface_derived_copy(comp->previous_output);
        again->metadata.sample_time = comp->sample_time;
        composeDeliver(comp, again);
        videosurface_destroy(again);
        ++comp->frames_output;
    } else {
        composeDeliver(comp, picture);
        if (comp->previous_output) {
            videosurface_destroy(comp->previous_output);
        }
        comp->previous_output = videosurface_reference(picture);
        ++comp->frames_output;
        comp->repeat_count = 0;
    }

    uint32_t interval = uint32_t(choice->picture_interval_multiplier) * choice->frame_period;
    comp->current_time += interval;
    comp->frame_period = interval;
    if (comp->snapshot_request.pending && comp->snapshot_request.do_snapshot) {
        comp->snapshot_request.do_snapshot(&comp->snapshot_request, picture);
        comp->snapshot_request.pending = 0;
    }
    videosurface_destroy(picture);

    if (interval == 0) {
        interval = COMPOSE_DEFAULT_PERIOD;
    }
    comp->last_interval = interval;
    if (next_interval) {
        *next_interval = interval;
    }
    return true;
}
