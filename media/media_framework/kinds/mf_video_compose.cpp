// The "video_compose" object kind: its messages, runs, usage limit and reports.
#include "media/media_framework/kinds/mf_video_compose.h"

#include "common/text_utils/zv_utf8.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_decisions/media_decisions.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_debug.h"
#include "media/video/include/snapshot_data.h"
#include "media/video/include/video_decoder.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/videoutils/videoutils.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const unsigned MF_COMPOSE_REPORT_SIZE = 16384;
const uint32_t MF_COMPOSE_UNLIMITED = 20000000;
const uint32_t MF_COMPOSE_FLOOR = 128000;
const uint32_t MF_COMPOSE_FLOOR_UNSEEN = 1000000;
const uint32_t MF_COMPOSE_PANE_SERVER_NAME = 35;
const uint32_t MF_COMPOSE_RUN_INTERVAL = 1500;

#define VC_F(field) offsetof(mf_video_compose_message_t, field)
#define VC_P(field) offsetof(mf_video_compose_message_t, field##_present)
#define VC_PARAMS(p) p, uint16_t(sizeof(p) / sizeof(p[0]))

const char* const vc_mismatch_words[] = {"pad", "clip", "compromise"};
const char* const vc_type_words[] = {"content", "normal", "unimportant", "transparency"};
const char* const vc_encoding_words[] = {"ascii", "utf8", "utf32"};
const char* const vc_background_words[] = {"cartouche", "strip", "light_strip"};
const char* const vc_aspect_words[] = {"pad", "crop"};
const char* const vc_mode_words[] = {"input", "pane", "compose"};
const char* const vc_colour_words[] = {"black", "white", "grey", "gray", "red"};
const char* const vc_dar_words[] = {"none", "16_9", "4_3"};
const char* const vc_limit_words[] = {"off", "aggressive", "normal", "conservative"};
const char* const vc_style_words[] = {"full_border", "bottom"};

const mf_param_desc_t vc_resolution_params[] = {
    mf_param("width", MF_FORM_U16, VC_F(width)),
    mf_param("height", MF_FORM_U16, VC_F(height)),
    mf_param("mpi", MF_FORM_U8, VC_F(mpi)),
    mf_param_list("pixel_aspect_ratio", VC_F(pixel_aspect_ratio), MF_VIDEO_COMPOSE_MAX_LIST,
                  VC_F(pixel_aspect_ratio_count)),
    mf_param_list("picture_clock_frequency", VC_F(picture_clock_frequency),
                  MF_VIDEO_COMPOSE_MAX_LIST, VC_F(picture_clock_frequency_count)),
    mf_param("max_framesize_in_macroblocks", MF_FORM_U32, VC_F(max_framesize_in_macroblocks)),
    mf_param("max_macroblocks_per_second", MF_FORM_U32, VC_F(max_macroblocks_per_second)),
    mf_param("max_static_macroblocks_per_second", MF_FORM_U32,
             VC_F(max_static_macroblocks_per_second)),
    mf_param("max_bitrate", MF_FORM_U32, VC_F(max_bitrate)),
    mf_param_words("standard", mf_words_yes_no, 2, VC_F(standard)),
    mf_param("magic_match_display_hint_size", MF_FORM_FLAG, VC_F(magic_match_display_hint_size)),
    mf_param("magic_match_source_size", MF_FORM_FLAG, VC_F(magic_match_source_size)),
};
const mf_param_desc_t vc_hint_params[] = {
    mf_param_list("display_aspect_ratio", VC_F(display_aspect_ratio), MF_VIDEO_COMPOSE_MAX_LIST,
                  VC_F(display_aspect_ratio_count)),
    mf_param("display_width", MF_FORM_U32, VC_F(display_width), VC_P(display_width)),
    mf_param("display_height", MF_FORM_U32, VC_F(display_height), VC_P(display_height)),
    mf_param("bit_rate", MF_FORM_U32, VC_F(bit_rate), VC_P(bit_rate)),
    mf_param("stable_bit_rate", MF_FORM_U32, VC_F(stable_bit_rate), VC_P(stable_bit_rate)),
    mf_param("flags", MF_FORM_U32, VC_F(flags), VC_P(flags)),
    mf_param("max_fps", MF_FORM_U32, VC_F(max_fps), VC_P(max_fps)),
    mf_param_words("dar_preference", vc_dar_words, 3, VC_F(dar_preference)),
    mf_param("bitrate_threshold_60fps", MF_FORM_FLAG, VC_F(bitrate_threshold_60fps)),
};
const mf_param_desc_t vc_pane_params[] = {
    mf_param("index", MF_FORM_S32, VC_F(index)),
    mf_param("x_denominator", MF_FORM_S16, VC_F(x_denominator)),
    mf_param("y_denominator", MF_FORM_S16, VC_F(y_denominator)),
    mf_param("width", MF_FORM_S16, VC_F(pane_width)),
    mf_param("height", MF_FORM_S16, VC_F(pane_height)),
    mf_param("x", MF_FORM_S16, VC_F(x)),
    mf_param("y", MF_FORM_S16, VC_F(y)),
    mf_param_words("input_mismatch_behaviour", vc_mismatch_words, 3,
                   VC_F(input_mismatch_behaviour)),
    mf_param_words("type", vc_type_words, 4, VC_F(type)),
    mf_param("layer", MF_FORM_S16, VC_F(layer), VC_P(layer)),
    mf_param("alpha", MF_FORM_U8, VC_F(alpha), -1, 255),
    mf_param("blanking_timeout", MF_FORM_U32, VC_F(blanking_timeout), VC_P(blanking_timeout)),
    mf_param("uid", MF_FORM_U32, VC_F(uid), VC_P(uid)),
    mf_param("clear_uid", MF_FORM_FLAG, VC_F(clear_uid)),
    mf_param_words("border", mf_words_on_off, 2, VC_F(border)),
    mf_param_words("highlight_border", mf_words_on_off, 2, VC_F(highlight_border)),
    mf_param_words("focus_flag", mf_words_yes_no, 2, VC_F(focus_flag)),
    mf_param_words("loudest_speaker_flag", mf_words_yes_no, 2, VC_F(loudest_speaker_flag)),
    mf_param("spacing_crop_x", MF_FORM_U32, VC_F(spacing_crop_x), VC_P(spacing_crop_x)),
    mf_param("spacing_crop_y", MF_FORM_U32, VC_F(spacing_crop_y), VC_P(spacing_crop_y)),
};
const mf_param_desc_t vc_insert_text_params[] = {
    mf_param("index", MF_FORM_S32, VC_F(index)),
    mf_param_words("text_encoding", vc_encoding_words, 3, VC_F(text_encoding)),
    mf_param("text_group", MF_FORM_U32, VC_F(text_group)),
    mf_param("font_index", MF_FORM_U8, VC_F(font_index)),
    mf_param("font_index2", MF_FORM_U8, VC_F(font_index2), VC_P(font_index2)),
    mf_param_words("background", vc_background_words, 3, VC_F(background)),
};
const mf_param_desc_t vc_index_params[] = {mf_param("index", MF_FORM_S32, VC_F(index))};
const mf_param_desc_t vc_buffering_params[] = {
    mf_param("index", MF_FORM_S32, VC_F(index)),
    mf_param("min_delay_ms", MF_FORM_U32, VC_F(min_delay_ms), VC_P(min_delay_ms)),
    mf_param("max_delay_ms", MF_FORM_U32, VC_F(max_delay_ms), VC_P(max_delay_ms)),
};
const mf_param_desc_t vc_location_params[] = {
    mf_param("index", MF_FORM_S32, VC_F(index)),
    mf_param_words("enabled", mf_words_yes_no, 2, VC_F(enabled)),
};
const mf_param_desc_t vc_enabled_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VC_F(enabled)),
};
const mf_param_desc_t vc_snapshot_params[] = {
    mf_param("width", MF_FORM_U32, VC_F(display_width)),
    mf_param("height", MF_FORM_U32, VC_F(display_height)),
    mf_param_words("preserve_aspect_ratio", vc_aspect_words, 2, VC_F(preserve_aspect_ratio)),
    mf_param("quality", MF_FORM_U32, VC_F(quality), -1, 75),
};
const mf_param_desc_t vc_blob_params[] = {
    mf_param("handle", MF_FORM_U64, VC_F(handle)),
    mf_param_words("mode", vc_mode_words, 3, VC_F(mode)),
    mf_param("pane_index", MF_FORM_S32, VC_F(pane_index)),
    mf_param("x", MF_FORM_S16, VC_F(x)),
    mf_param("y", MF_FORM_S16, VC_F(y)),
    mf_param("z", MF_FORM_S16, VC_F(z)),
    mf_param("width", MF_FORM_S16, VC_F(pane_width)),
    mf_param("height", MF_FORM_S16, VC_F(pane_height)),
};
const mf_param_desc_t vc_colour_params[] = {
    mf_param_words("border", vc_colour_words, 5, VC_F(border_colour)),
    mf_param_words("highlight_border", vc_colour_words, 5, VC_F(highlight_border_colour)),
    mf_param_words("background", vc_colour_words, 5, VC_F(background_colour)),
    mf_param_words("dock", vc_colour_words, 5, VC_F(dock_colour)),
    mf_param("border_argb", MF_FORM_X32, VC_F(border_argb), VC_P(border_argb)),
    mf_param("highlight_border_argb", MF_FORM_X32, VC_F(highlight_border_argb),
             VC_P(highlight_border_argb)),
    mf_param("background_argb", MF_FORM_X32, VC_F(background_argb), VC_P(background_argb)),
    mf_param("dock_argb", MF_FORM_X32, VC_F(dock_argb), VC_P(dock_argb)),
};
const mf_param_desc_t vc_render_params[] = {
    mf_param_words("suspended", mf_words_yes_no, 2, VC_F(suspended)),
    mf_param("resume_delay", MF_FORM_U32, VC_F(resume_delay), VC_P(resume_delay)),
};
const mf_param_desc_t vc_usage_hint_params[] = {
    mf_param("client_encoder", MF_FORM_FLAG, VC_F(client_encoder)),
    mf_param("server_encoder", MF_FORM_FLAG, VC_F(server_encoder)),
    mf_param("single_pane", MF_FORM_FLAG, VC_F(single_pane)),
    mf_param("no_overlay", MF_FORM_FLAG, VC_F(no_overlay)),
    mf_param("auto_crop", MF_FORM_FLAG, VC_F(auto_crop)),
    mf_param("fixed_framerate", MF_FORM_FLAG, VC_F(fixed_framerate)),
    mf_param("freeform_layout", MF_FORM_FLAG, VC_F(freeform_layout)),
    mf_param("resolution_switchup_delay", MF_FORM_U32, VC_F(resolution_switchup_delay),
             VC_P(resolution_switchup_delay)),
};
const mf_param_desc_t vc_dock_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VC_F(enabled)),
    mf_param("y_denominator", MF_FORM_S16, VC_F(dock_y_denominator), VC_P(dock_y_denominator)),
    mf_param("y", MF_FORM_S16, VC_F(dock_y), VC_P(dock_y)),
};
const mf_param_desc_t vc_bandwidth_params[] = {
    mf_param_words("automatic_limit", vc_limit_words, 4, VC_F(automatic_limit)),
    mf_param_words("manual_limit", mf_words_on_off, 2, VC_F(manual_limit)),
    mf_param("bit_rate", MF_FORM_U32, VC_F(bit_rate), VC_P(bit_rate)),
};
const mf_param_desc_t vc_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, VC_F(enabled)),
    mf_param("mask", MF_FORM_X32, VC_F(mask)),
};
const mf_param_desc_t vc_timestamp_params[] = {
    mf_param("time_90khz", MF_FORM_X32, VC_F(time_90khz)),
};
const mf_param_desc_t vc_highlight_params[] = {
    mf_param_words("style", vc_style_words, 2, VC_F(style)),
    mf_param("thickness", MF_FORM_U32, VC_F(thickness), -1, 6),
};
const mf_param_desc_t vc_throttle_params[] = {
    mf_param("min_throttle_level", MF_FORM_S32, VC_F(min_throttle_level), VC_P(min_throttle_level)),
    mf_param("max_throttle_level", MF_FORM_S32, VC_F(max_throttle_level), VC_P(max_throttle_level)),
};
const mf_param_desc_t vc_server_name_params[] = {mf_param("uid", MF_FORM_U32, VC_F(uid))};

const mf_message_desc_t vc_messages[] = {
    {"resolution", MF_FIRST_LINE_TEXT, VC_F(argument), 0, VC_PARAMS(vc_resolution_params)},
    {"resolution_selection_hint", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_hint_params)},
    {"quality", MF_FIRST_LINE_TEXT, VC_F(argument), 0, nullptr, 0},
    {"pane", MF_FIRST_LINE_TEXT, VC_F(argument), 0, VC_PARAMS(vc_pane_params)},
    {"insert_text", MF_FIRST_LINE_TEXT, VC_F(argument), 0, VC_PARAMS(vc_insert_text_params)},
    {"remove_text", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_index_params)},
    {"input_buffering_control", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_buffering_params)},
    {"pane_location_report", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_location_params)},
    {"throttling", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_enabled_params)},
    {"snapshot", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_snapshot_params)},
    {"blob_render", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_blob_params)},
    {"default_colours", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_colour_params)},
    {"render_control", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_render_params)},
    {"usage_hint", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_usage_hint_params)},
    {"dock", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_dock_params)},
    {"bandwidth_optimization", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_bandwidth_params)},
    {"client_backchannel_message", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_trace_params)},
    {"set_timestamp", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_timestamp_params)},
    {"usage_reports", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_enabled_params)},
    {"highlight_border", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_highlight_params)},
    {"set_throttle_level", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_throttle_params)},
    {"pane_server_name", MF_FIRST_LINE_NONE, 0, 0, VC_PARAMS(vc_server_name_params)},
};

mf_video_compose_context* vcContext(mf_object_t* object)
{
    auto* c = static_cast<mf_video_compose_context*>(object->context);
    zv_media_assertf(c != nullptr, "context!=0");
    return c;
}

void vcActivity(mf_object_t* object, const char* text)
{
    object->activity.store(text);
}

// The words of a first line: the first and second one (empty when missing).
void vcWords(const char* argument, std::string* first, std::string* second)
{
    first->clear();
    second->clear();
    const char* p = argument ? argument : "";
    std::string* out[2] = {first, second};
    for (std::string* word : out) {
        while (*p == ' ') {
            ++p;
        }
        while (*p != 0 && *p != ' ') {
            word->push_back(*p++);
        }
    }
}

void vcTrace(void* user, const char* text)
{
    auto* c = static_cast<mf_video_compose_context*>(user);
    mf_trace(c->instance, c->handle, "%s", text);
}

videosurface* vcBlobSurface(void*, unsigned long long handle)
{
    return mf_blob_get_videosurface(handle);
}

void vcResolution(mf_video_compose_context* c, const mf_video_compose_message_t& m)
{
    std::string word;
    std::string unused;
    vcWords(m.argument, &word, &unused);
    video_compose_resolution_chooser* chooser = video_compose_get_resolution_chooser(c->node);
    if (word == "reset") {
        video_compose_resolution_chooser_reset(chooser);
        return;
    }
    if (!word.empty() && word != "add_choice") {
        mf_errorf(c->instance, c->handle,
                  "Unrecognised video compose resolution command message.\n");
        return;
    }
    video_resolution_choice choice;
    std::memset(static_cast<void*>(&choice), 0, sizeof choice);
    choice.width = m.width;
    choice.height = m.height;
    choice.mpi = m.mpi == 0 ? 1 : m.mpi;
    choice.standard = m.standard != 2;
    choice.match_source = m.magic_match_source_size != 0;
    choice.match_display = m.magic_match_display_hint_size != 0;
    choice.pixel_aspect_ratio_numerator = uint16_t(m.pixel_aspect_ratio[0]);
    choice.pixel_aspect_ratio_denominator = uint16_t(m.pixel_aspect_ratio[1]);
    uint32_t clock = uint16_t(m.picture_clock_frequency[0]);
    uint32_t divisor = uint16_t(m.picture_clock_frequency[1]);
    choice.frame_period = (divisor == 0 ? 1001 : divisor) * 90000 / (clock == 0 ? 30000 : clock);
    choice.max_frame_size = m.max_framesize_in_macroblocks;
    choice.max_macroblocks_per_second = m.max_macroblocks_per_second;
    choice.max_static_macroblocks_per_second = m.max_static_macroblocks_per_second;
    choice.max_bit_rate = m.max_bitrate;
    video_compose_resolution_chooser_add(chooser, &choice);
}

void vcSelectionHint(mf_video_compose_context* c, const mf_video_compose_message_t& m)
{
    video_compose_resolution_chooser* chooser = video_compose_get_resolution_chooser(c->node);
    if (m.display_width_present && m.display_height_present) {
        video_compose_resolution_chooser_display_size_hint(chooser, m.display_width,
                                                           m.display_height);
        video_compose_display_size_hint(c->node, int(m.display_width), int(m.display_height));
    }
    if (m.display_aspect_ratio_count == 2) {
        video_compose_resolution_chooser_display_aspect_ratio_hint(
            chooser, unsigned(m.display_aspect_ratio[0]), unsigned(m.display_aspect_ratio[1]));
    }
    if (m.bit_rate_present) {
        video_compose_resolution_chooser_bit_rate_hint(chooser, m.bit_rate);
        video_compose_bit_rate_hint(c->node, m.bit_rate);
    }
    if (m.stable_bit_rate_present) {
        video_compose_stable_bit_rate_hint(c->node, m.stable_bit_rate);
    }
    if (m.flags_present) {
        video_compose_set_remote_flags(c->node, m.flags);
    }
    if (m.dar_preference != 0) {
        video_compose_resolution_chooser_dar_preference(chooser, m.dar_preference != 1,
                                                        m.dar_preference == 2);
    }
    if (m.max_fps_present) {
        video_compose_set_max_fps(c->node, int(m.max_fps));
    }
    if (m.bitrate_threshold_60fps) {
        video_compose_set_60fps_threshold(c->node, 1);
    }
}

void vcPaneConfigure(mf_video_compose_context* c, const mf_video_compose_message_t& m)
{
    video_compose* node = c->node;
    int i = m.index;
    if (m.x_denominator > 0 && m.y_denominator > 0 && m.pane_width > 0 && m.pane_height > 0) {
        compose_set_pane_position(node, i, m.x_denominator, m.y_denominator, m.x, m.y, m.pane_width,
                                  m.pane_height);
    }
    switch (m.input_mismatch_behaviour) {
    case 0:
        break;
    case 1:
        compose_set_pane_pad_factor(node, i, 100);
        break;
    case 2:
        compose_set_pane_pad_factor(node, i, 0);
        break;
    case 3:
        compose_set_pane_pad_factor(node, i, 50);
        break;
    default:
        mf_errorf(c->instance, c->handle, "Unrecognised video compose pane mismatch behaviour.\n");
        compose_set_pane_pad_factor(node, i, 50);
        break;
    }
    compose_set_pane_transparent(node, i, m.type == 4);
    if (m.type != 0 && m.type != 4) {
        compose_set_pane_set_significance(node, i, m.type == 1 || m.type == 2, m.type == 1);
    }
    if (m.blanking_timeout_present) {
        video_compose_set_pane_blanking_timeout_ms(node, i, m.blanking_timeout);
    }
    // Only "on" and "off" are sent; any other word counts as off.
    if (m.border != 0) {
        video_compose_set_pane_border(node, i, m.border == 1);
    }
    if (m.highlight_border != 0) {
        video_compose_set_pane_highlight_border(node, i, m.highlight_border == 1);
    }
    if (m.uid_present) {
        compose_set_pane_uid(node, i, true, m.uid);
    }
    if (m.clear_uid) {
        compose_set_pane_uid(node, i, false, 0);
    }
    if (m.layer_present) {
        compose_set_layer(node, i, m.layer);
    }
    if (m.focus_flag != 0) {
        compose_set_focus_flag(node, i, m.focus_flag == 1);
    }
    if (m.loudest_speaker_flag != 0) {
        compose_set_loudest_speaker_flag(node, i, m.loudest_speaker_flag == 1);
    }
    if (m.spacing_crop_x_present) {
        compose_set_spacing_crop_x(node, i, m.spacing_crop_x);
    }
    if (m.spacing_crop_y_present) {
        compose_set_spacing_crop_y(node, i, m.spacing_crop_y);
    }
}

void vcPane(mf_video_compose_context* c, const mf_video_compose_message_t& m)
{
    std::string word;
    std::string unused;
    vcWords(m.argument, &word, &unused);
    if (word == "destroy") {
        compose_destroy_pane(c->node, m.index);
    } else if (word == "flush") {
        compose_flush_pane(c->node, m.index);
    } else if (word == "create") {
        compose_allocate_pane(c->node, m.index);
        vcPaneConfigure(c, m);
    } else if (word.empty() || word == "configure") {
        vcPaneConfigure(c, m);
    } else {
        mf_errorf(c->instance, c->handle, "Unrecognised video compose pane command message.\n");
    }
}

void vcInsertText(mf_video_compose_context* c, const mf_video_compose_message_t& m,
                  mf_data_block_t* block)
{
    if (!block || !block->data) {
        compose_remove_pane_text(c->node, m.index);
        return;
    }
    std::string vertical_word;
    std::string horizontal_word;
    vcWords(m.argument, &vertical_word, &horizontal_word);
    int vertical = 0;
    if (vertical_word == "top") {
        vertical = -1;
    } else if (vertical_word == "bottom") {
        vertical = 1;
    } else if (!vertical_word.empty() && vertical_word != "centre") {
        mf_errorf(c->instance, c->handle, "Unrecognised video compose vertical text position.\n");
    }
    int horizontal = 0;
    if (horizontal_word == "right") {
        horizontal = 1;
    } else if (horizontal_word == "left") {
        horizontal = -1;
    } else if (!horizontal_word.empty()) {
        mf_errorf(c->instance, c->handle, "Unrecognised video compose horizontal text position.\n");
    }
    unsigned length = block->length;
    std::vector<uint32_t> characters(length + 1);
    unsigned count = 0;
    unsigned status = 0;
    switch (m.text_encoding) {
    case 0:
    case 1:
        count = zv_ascii_to_utf32(reinterpret_cast<unsigned*>(characters.data()), length,
                                  reinterpret_cast<const char*>(block->data), length, &status);
        break;
    case 2:
        count = zv_utf8_to_utf32(reinterpret_cast<unsigned*>(characters.data()), length,
                                 block->data, length, &status);
        break;
    case 3:
        count = length / 4;
        std::memcpy(characters.data(), block->data, size_t(count) * 4);
        break;
    default:
        mf_errorf(c->instance, c->handle, "Unrecognised video compose text encoding.\n");
        break;
    }
    uint8_t background = 0;
    if (m.background >= 1 && m.background <= 3) {
        background = m.background;
    } else if (m.background != 0) {
        mf_errorf(c->instance, c->handle, "Unrecognised video compose text background type.\n");
    }
    compose_add_pane_text(c->node, m.index, characters.data(), count, int8_t(vertical),
                          int8_t(horizontal), m.text_group, m.font_index,
                          m.font_index2_present ? m.font_index2 : 255, background);
}

unsigned vcColourCode(uint8_t word)
{
    static const unsigned codes[] = {1, 1, 2, 4, 4, 3};
    return word < 6 ? codes[word] : 1;
}

void vcDefaultColours(mf_video_compose_context* c, const mf_video_compose_message_t& m)
{
    struct Colour
    {
        uint8_t present;
        uint32_t argb;
        uint8_t word;
        void (*set)(video_compose*, uint32_t);
    };
    const Colour colours[] = {
        {m.border_argb_present, m.border_argb, m.border_colour, video_compose_set_border_colour},
        {m.highlight_border_argb_present, m.highlight_border_argb, m.highlight_border_colour,
         video_compose_set_highlight_border_colour},
        {m.background_argb_present, m.background_argb, m.background_colour,
         video_compose_set_background_colour},
        {m.dock_argb_present, m.dock_argb, m.dock_colour, video_compose_set_dock_colour},
    };
    for (const Colour& colour : colours) {
        if (colour.present) {
            colour.set(c->node, uint32_t(videoutil_colour_argb(colour.argb)));
        }
        if (colour.word != 0) {
            colour.set(c->node, vcColourCode(colour.word));
        }
    }
}

void vcBandwidth(mf_video_compose_context* c, const mf_video_compose_message_t& m)
{
    static const uint32_t factors[] = {0, 0, 80, 128, 256};
    if (m.automatic_limit >= 1 && m.automatic_limit <= 4) {
        c->automatic_limit = m.automatic_limit != 1;
        c->automatic_limit_factor = factors[m.automatic_limit];
    }
    if (m.manual_limit == 1) {
        c->manual_limit_on = 1;
    } else if (m.manual_limit == 2) {
        c->manual_limit_on = 0;
        c->manual_limit = 0;
    }
    if (m.bit_rate_present) {
        c->manual_limit = m.bit_rate;
    }
}

void vcSendUsageReport(mf_video_compose_context* c)
{
    if (!c->usage_reports) {
        return;
    }
    char text[MF_COMPOSE_REPORT_SIZE];
    unsigned n = 0;
    n += zv_text_append(text + n, sizeof text - n, "ComposeUsageReport\n");
    n += zv_text_append(text + n, sizeof text - n, "DesiredBandwidth %u\n", c->desired_bandwidth);
    n += zv_text_append(text + n, sizeof text - n, "PixelsPerSecond %u\n",
                        unsigned(c->pixels_per_second));
    if (c->number_of_consumers != 0) {
        n += zv_text_append(text + n, sizeof text - n, "NumberOfConsumers %u\n",
                            c->number_of_consumers);
    }
    mf_send_report(c->instance, c->handle, text);
}

void vcApply(mf_video_compose_context* c, mf_object_t* object, unsigned number,
             const mf_video_compose_message_t& m, mf_data_block_t* block)
{
    video_compose* node = c->node;
    switch (number) {
    case MF_VIDEO_COMPOSE_RESOLUTION:
        vcResolution(c, m);
        break;
    case MF_VIDEO_COMPOSE_RESOLUTION_SELECTION_HINT:
        vcSelectionHint(c, m);
        break;
    case MF_VIDEO_COMPOSE_QUALITY: {
        std::string word;
        std::string unused;
        vcWords(m.argument, &word, &unused);
        video_compose_resolution_chooser_set_quality(video_compose_get_resolution_chooser(node),
                                                     word == "sharpness");
        break;
    }
    case MF_VIDEO_COMPOSE_PANE:
        vcPane(c, m);
        break;
    case MF_VIDEO_COMPOSE_INSERT_TEXT:
        vcInsertText(c, m, block);
        break;
    case MF_VIDEO_COMPOSE_REMOVE_TEXT:
        compose_remove_pane_text(node, m.index);
        break;
    case MF_VIDEO_COMPOSE_INPUT_BUFFERING_CONTROL:
        if (m.min_delay_ms_present) {
            video_compose_set_min_delay(node, m.index, m.min_delay_ms);
        }
        if (m.max_delay_ms_present) {
            video_compose_set_max_delay(node, m.index, m.max_delay_ms);
        }
        break;
    case MF_VIDEO_COMPOSE_PANE_LOCATION_REPORT:
        video_compose_set_pane_location_report(node, m.index, m.enabled == 1);
        break;
    case MF_VIDEO_COMPOSE_THROTTLING:
        video_compose_throttle_enable(node, m.enabled == 1);
        break;
    case MF_VIDEO_COMPOSE_SNAPSHOT: {
        snapshot_data data =
            mf_coding_snapshot(c->instance, c->handle, m.display_width, m.display_height,
                               m.preserve_aspect_ratio != 0, m.preserve_aspect_ratio, m.quality);
        video_compose_snapshot(node, &data);
        break;
    }
    case MF_VIDEO_COMPOSE_BLOB_RENDER:
        if (m.mode == 1) {
            compose_set_pane_input_overlay_blob(node, m.pane_index, m.x, m.y, m.z, m.pane_width,
                                                m.pane_height, m.handle);
        } else if (m.mode == 2) {
            compose_set_pane_overlay_blob(node, m.pane_index, m.x, m.y, m.z, m.pane_width,
                                          m.pane_height, m.handle);
        } else if (m.mode == 3) {
            compose_set_overlay_blob(node, m.pane_index, m.x, m.y, m.z, m.pane_width, m.pane_height,
                                     m.handle);
        }
        break;
    case MF_VIDEO_COMPOSE_DEFAULT_COLOURS:
        vcDefaultColours(c, m);
        break;
    case MF_VIDEO_COMPOSE_RENDER_CONTROL:
        if (m.resume_delay_present) {
            compose_set_resume_delay(node, m.resume_delay);
        }
        if (m.suspended != 0) {
            compose_set_suspended(node, m.suspended == 1);
        }
        break;
    case MF_VIDEO_COMPOSE_USAGE_HINT: {
        video_compose_usage_hint hint;
        video_compose_get_usage_hint(node, &hint);
        hint.client_encoder |= m.client_encoder != 0;
        hint.server_encoder |= m.server_encoder != 0;
        hint.single_pane |= m.single_pane != 0;
        hint.no_overlay |= m.no_overlay != 0;
        hint.auto_crop |= m.auto_crop != 0;
        hint.fixed_framerate |= m.fixed_framerate != 0;
        hint.freeform_layout |= m.freeform_layout != 0;
        if (m.resolution_switchup_delay_present) {
            hint.resolution_switchup_delay = m.resolution_switchup_delay * 90;
        }
        video_compose_set_usage_hint(node, &hint);
        break;
    }
    case MF_VIDEO_COMPOSE_DOCK:
        video_compose_set_dock(node, m.enabled != 0, m.enabled == 1, m.dock_y_denominator_present,
                               uint32_t(m.dock_y_denominator), m.dock_y_present,
                               uint32_t(m.dock_y));
        break;
    case MF_VIDEO_COMPOSE_BANDWIDTH_OPTIMIZATION:
        vcBandwidth(c, m);
        break;
    case MF_VIDEO_COMPOSE_CLIENT_BACKCHANNEL_MESSAGE:
        // The sender always attaches the message; without one there is nothing to hand on.
        if (!block || !block->data) {
            mf_errorf(c->instance, c->handle,
                      "video compose client_backchannel_message without a data block.\n");
            break;
        }
        video_compose_client_backchannel_message_rx(node, block->data, int(block->length));
        break;
    case MF_VIDEO_COMPOSE_TRACE: {
        zv_trace_stuff trace;
        std::memset(static_cast<void*>(&trace), 0, sizeof trace);
        if (m.enabled == 1) {
            trace.user = c;
            trace.id = m.mask;
            trace.trace = vcTrace;
        }
        video_compose_set_trace(node, &trace);
        break;
    }
    case MF_VIDEO_COMPOSE_SET_TIMESTAMP:
        video_compose_set_sample_time(node, m.time_90khz);
        break;
    case MF_VIDEO_COMPOSE_USAGE_REPORTS:
        c->usage_reports = m.enabled == 1;
        break;
    case MF_VIDEO_COMPOSE_HIGHLIGHT_BORDER:
        if (m.style == 1 || m.style == 2) {
            video_compose_set_highlight_border_style(node,
                                                     m.style == 1
                                                         ? VIDEO_COMPOSE_HIGHLIGHT_BORDER_FULL
                                                         : VIDEO_COMPOSE_HIGHLIGHT_BORDER_BOTTOM,
                                                     uint16_t(m.thickness));
        }
        break;
    case MF_VIDEO_COMPOSE_SET_THROTTLE_LEVEL:
        mf_coding_set_throttle_levels(object, m.min_throttle_level_present, m.min_throttle_level,
                                      m.max_throttle_level_present, m.max_throttle_level);
        break;
    case MF_VIDEO_COMPOSE_PANE_SERVER_NAME:
        if (block && block->data) {
            video_compose_set_pane_data(node, MF_COMPOSE_PANE_SERVER_NAME, m.uid, block->data,
                                        block->length);
        }
        break;
    default:
        break;
    }
}

void vcProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                      unsigned length, mf_data_block_t* block)
{
    vcActivity(object, "compose message");
    mf_video_compose_context* c = vcContext(object);
    // The parser writes terminators into the text: work on a copy.
    std::vector<char> copy(text, text + length);
    copy.push_back(0);
    mf_video_compose_message_t m;
    unsigned number = mf_process_video_compose_message(mf, object->handle, &m, copy.data(), length);
    if (number == 0) {
        mf_errorf(mf, object->handle, "Unrecognised video compose message.\n");
    } else {
        vcApply(c, object, number, m, block);
    }
    vcActivity(object, "compose message done");
}

void vcSendLocationReports(mf_video_compose_context* c)
{
    char text[MF_COMPOSE_REPORT_SIZE];
    unsigned n = 0;
    video_compose_pane_location_data d;
    for (int slot = 0;; ++slot) {
        int got = video_compose_get_pane_location_data(c->node, slot, &d);
        if (got < 0) {
            break;
        }
        if (got == 0) {
            continue;
        }
        if (n == 0) {
            n += zv_text_append(text + n, sizeof text - n, "ComposePaneLocationReport\n");
            n += zv_text_append(text + n, sizeof text - n,
                                "ComposeSurfaceWidth %d\nComposeSurfaceHeight %d\n",
                                int(d.composed_width), int(d.composed_height));
        }
        n += zv_text_append(text + n, sizeof text - n,
                            "Index %d\nPaneWindowX %d\nPaneWindowY %d\nPaneWindowWidth %d\n"
                            "PaneWindowHeight %d\nPaneSurfaceX %d\nPaneSurfaceY %d\n"
                            "PaneSurfaceWidth %d\nPaneSurfaceHeight %d\nPaneSourceWidth %d\n"
                            "PaneSourceHeight %d\n",
                            int(d.index), int(d.window_x), int(d.window_y), int(d.window_width),
                            int(d.window_height), int(d.picture_x), int(d.picture_y),
                            int(d.picture_width), int(d.picture_height), int(d.source_width),
                            int(d.source_height));
        if (n + 500 >= MF_COMPOSE_REPORT_SIZE + 1) {
            mf_send_report(c->instance, c->handle, text);
            n = 0;
        }
    }
    if (n != 0) {
        mf_send_report(c->instance, c->handle, text);
    }
}

void vcSendComposeReport(mf_video_compose_context* c)
{
    char text[MF_COMPOSE_REPORT_SIZE];
    char pane[MF_COMPOSE_REPORT_SIZE];
    unsigned n = 0;
    int panes_in_report = 0;
    for (int slot = 0;;) {
        if (n == 0) {
            panes_in_report = 0;
            n += zv_text_append(text, sizeof text, "ComposeReport\n");
            n += unsigned(video_compose_get_main_report_string(c->node, text + n, sizeof text - n));
        }
        int index = 0;
        int got = video_compose_get_pane_report_string(c->node, slot, pane, sizeof pane, &index);
        if (got < 0) {
            break;
        }
        if (got == 0) {
            ++slot;
            continue;
        }
        // A full report goes out and the pane starts the next one (a pane text that does not
        // fit even then is cut rather than asked for again).
        if (unsigned(got) + n + 16 >= MF_COMPOSE_REPORT_SIZE && panes_in_report > 0) {
            mf_send_report(c->instance, c->handle, text);
            n = 0;
            continue;
        }
        n += zv_text_append(text + n, sizeof text - n, "Index %d\n%s", index, pane);
        ++panes_in_report;
        ++slot;
    }
    mf_send_report(c->instance, c->handle, text);
    vcSendUsageReport(c);
}

void vcRun(mf_global_context_t* mf, mf_object_t* object)
{
    vcActivity(object, "compose run");
    mf_video_compose_context* c = vcContext(object);
    mf_video_compose_update_usage(c);
    if (video_compose_run(c->node, object->current_throttle_level, false, nullptr, 0)) {
        mf_object_notify(mf, object);
    }
    vcActivity(object, "compose run done");
}

uint64_t vcPeriodicRun(mf_global_context_t* mf, mf_object_t* object, uint64_t now)
{
    vcActivity(object, "compose periodic run 1");
    mf_video_compose_context* c = vcContext(object);
    uint32_t next = 0;
    if (video_compose_run(c->node, object->current_throttle_level, true, &next, now)) {
        mf_object_notify(mf, object);
    }
    mf_video_compose_update_usage(c);
    vcActivity(object, "compose periodic run 2");
    vcSendLocationReports(c);
    vcActivity(object, "compose periodic run send report");
    vcActivity(object, "compose periodic run done");
    // Paths that do not decide an interval leave it at 0, which would run the object again at
    // once, over and over: the kind's own interval stands in.
    return next != 0 ? next : MF_COMPOSE_RUN_INTERVAL;
}

uint64_t vcPeriodicTasks(mf_global_context_t*, mf_object_t* object, uint64_t)
{
    vcActivity(object, "compose periodic tasks");
    vcSendComposeReport(vcContext(object));
    vcActivity(object, "compose periodic tasks done");
    return 450000;
}

void vcCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* c = static_cast<mf_video_compose_context*>(
        mf_malloc(mf, sizeof(mf_video_compose_context), "mf_video_compose"));
    zv_media_assertf(c != nullptr, "context!=0");
    std::memset(static_cast<void*>(c), 0, sizeof *c);
    c->instance = mf;
    c->handle = object->handle;
    c->object = object;
    c->node = video_compose_create(mf_get_media_environment(mf), 2, object->name);
    zv_media_assertf(c->node != nullptr, "video compose node");
    video_compose_set_font_job_queue(c->node, mf_get_font_job_queue(mf));
    compose_set_get_blob_videosurface_function(c->node, nullptr, vcBlobSurface);
    object->context = c;
}

void vcDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_video_compose_context* c = vcContext(object);
    video_compose_destroy(c->node);
    object->context = nullptr;
    mf_free(mf, c);
}

void* vcGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return video_compose_get_output(vcContext(object)->node, index);
}

void* vcGetInput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return video_compose_get_input(vcContext(object)->node, index);
}

} // namespace

const mf_receiver_desc_t mf_video_compose_receiver = {
    "video_compose", vc_messages, uint16_t(sizeof(vc_messages) / sizeof(vc_messages[0])),
    uint32_t(sizeof(mf_video_compose_message_t))};

const mf_object_call_table_t mf_video_compose_call_table = {"video_compose",
                                                            2,
                                                            0,
                                                            MF_COMPOSE_RUN_INTERVAL,
                                                            vcProcessMessage,
                                                            nullptr,
                                                            nullptr,
                                                            vcRun,
                                                            vcPeriodicRun,
                                                            vcPeriodicTasks,
                                                            vcCreate,
                                                            vcDestroy,
                                                            nullptr,
                                                            nullptr,
                                                            vcGetOutput,
                                                            vcGetInput,
                                                            1};

unsigned mf_process_video_compose_message(mf_global_context_t* mf, uint64_t object,
                                          mf_video_compose_message_t* record, char* text,
                                          unsigned length)
{
    return mf_parse_message(&mf_video_compose_receiver, mf, object, record, text, length, false);
}

void mf_video_compose_update_usage(mf_video_compose_context* c)
{
    video_compose_usage_info info;
    video_compose_get_usage_info(c->node, &info);
    if (info.pixels_known) {
        bool same = info.pixels_per_second == c->pixels_per_second ||
                    (std::isnan(info.pixels_per_second) && std::isnan(c->pixels_per_second));
        if (!same) {
            c->pixels_per_second = info.pixels_per_second;
            c->desired_bandwidth = uint32_t(
                media_decisions_pixels_per_second_to_desired_bandwidth(info.pixels_per_second));
            if (info.pixels_per_second != 0) {
                c->pixels_seen = 1;
            }
        }
    } else {
        c->pixels_per_second = 0;
        c->desired_bandwidth = 0;
    }
    if (info.number_of_consumers != c->number_of_consumers) {
        c->number_of_consumers = info.number_of_consumers;
        vcSendUsageReport(c);
    }
    uint32_t limit = c->manual_limit_on ? c->manual_limit : MF_COMPOSE_UNLIMITED;
    if (c->automatic_limit && info.pixels_known) {
        uint32_t scaled = uint32_t(c->desired_bandwidth * c->automatic_limit_factor) / 128;
        limit = std::min(limit, scaled);
        if (limit < MF_COMPOSE_FLOOR) {
            limit = c->pixels_seen ? MF_COMPOSE_FLOOR : MF_COMPOSE_FLOOR_UNSEEN;
        }
    }
    video_compose_set_optimized_bandwidth(c->node, c->automatic_limit || c->manual_limit_on, limit);
}
