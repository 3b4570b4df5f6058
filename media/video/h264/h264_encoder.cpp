// The encoder's life: creation with its defaults and tuning, destruction, the function tables
// and the process-wide default tune string.
#include "media/video/h264/h264_encoder.h"

#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/h264/h264_acknowledged_references.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstring>
#include <mutex>

bool debug_tx_fec_enabled = true;
bool show_passthrough_enable = false;
bool magic_flying_white_cross = false;
int h264_intra_min_qp_offset = 0;
int h264_inter_min_qp_offset = 0;

namespace {

std::mutex s_tune_mutex;
char s_default_tune[H264_TUNE_STRING_MAX + 1];

void encoderCheck(const h264_encoder* enc)
{
    zv_media_assertf(enc != nullptr, "enc!=0");
    zv_media_assertf(enc->marker == H264_ENCODER_MARKER_ALIVE,
                     "H264_ENCODER_MARKER_ALIVE==enc->marker");
}

uint64_t encoderNow90k(const h264_encoder* enc)
{
    return enc->env && enc->env->clock ? media_clock_90khz(enc->env->clock) : 0;
}

uint64_t encoderNowUs(const h264_encoder* enc)
{
    return enc->env && enc->env->clock ? media_clock_microsecond(enc->env->clock) : 0;
}

void* tableCreate(video_encoder_parameters* params)
{
    return h264_encoder_create(params);
}
void tableDestroy(void* codec)
{
    h264_encoder_destroy(static_cast<h264_encoder*>(codec));
}
void tableEncode(void* codec, video_encoder_input* input)
{
    h264_encode(static_cast<h264_encoder*>(codec), input);
}
void tableRatecontrol(void* codec, video_encoder_ratecontrol_parameters* params)
{
    h264_encoder_ratecontrol(static_cast<h264_encoder*>(codec), params);
}
void tableControl(void* codec, video_encoder_control_parameters* params)
{
    h264_encoder_control(static_cast<h264_encoder*>(codec), params);
}
void tableMediaControl(void* codec, const uint8_t* messages, int length)
{
    h264_encoder_zv_media_control(static_cast<h264_encoder*>(codec), messages, length);
}
void tableApplicationData(void* codec, const char* data, int length)
{
    h264_encoder_application_data(static_cast<h264_encoder*>(codec), data, length);
}
bool tableBackchannel(void* codec, uint8_t* out, int size)
{
    return h264_encoder_get_client_backchannel_data(static_cast<h264_encoder*>(codec), out, size);
}

} // namespace

const video_encoder_fns software_h264_encoder_fns = {
    tableCreate,  tableDestroy,      tableEncode,          tableRatecontrol,
    tableControl, tableMediaControl, tableApplicationData, tableBackchannel};
// No hardware path is selected on this platform; the table keeps the same entries.
const video_encoder_fns gpu_h264_encoder_fns = software_h264_encoder_fns;

bool h264_encoder_set_default_tune_string(const char* text)
{
    {
        std::lock_guard<std::mutex> hold(s_tune_mutex);
        std::memset(s_default_tune, 0, sizeof(s_default_tune));
        if (text) {
            std::strncpy(s_default_tune, text, H264_TUNE_STRING_MAX);
        }
        std::printf("h264 encoder tune string set to \"%s\"\n", s_default_tune);
    }
    return true;
}

void h264_encoder_default_tune(h264_encoder_tune* tune, bool tip, bool tip_restricted)
{
    std::memset(tune, 0, sizeof(*tune));
    tune->lambda_scale = 256;
    tune->lambda_scale_discardable = 377;
    tune->intra_try_ratio = 128;
    tune->i4_try_ratio = 64;
    tune->superblock_size = tip_restricted ? 8 : 24;
    tune->high_motion_mv = 256;
    tune->high_motion_discardable = 95;
    tune->high_motion_non_discardable = 53;
    tune->search_tune_a = 50;
    tune->search_tune_b = 12;
    tune->search_tune_c = 10;
    tune->search_tune_d = 8;
    tune->motion_lambda_discardable = 153;
    tune->motion_lambda = 84;
    tune->skip_bias = 69;
    tune->quality = 0;
    tune->deblock_offset_discardable = 0;
    tune->deblock_offset = 1;
    tune->candidate_cost_slope = 64;
    tune->candidate_cost_base = 30;
    tune->search_stop_cost = 120;
    tune->temporal_mv_limit = 8;
    tune->mv_cost_slope = 16;
    tune->max_slice_size_bytes = tip ? 3200 : 61440;
    tune->partition_search = true;
    tune->i4 = true;
    tune->dbf = true;
    tune->chroma_i_pred_search = true;
}

void h264_encoder_parse_tune_string(h264_encoder_tune* tune, const char* text)
{
    if (!text) {
        return;
    }
    // Order matters only for the log; each key is looked up on its own.
    parse_packed_parameter_string_bool(text, "dbf", &tune->dbf);
    parse_packed_parameter_string_bool(text, "chroma_i_pred_search", &tune->chroma_i_pred_search);
    parse_packed_parameter_string_bool(text, "partition_search", &tune->partition_search);
    parse_packed_parameter_string_bool(text, "i4", &tune->i4);
    parse_packed_parameter_string_s16(text, "superblock_size", &tune->superblock_size);
    parse_packed_parameter_string_s16(text, "high_motion_non_discardable",
                                      &tune->high_motion_non_discardable);
    parse_packed_parameter_string_s16(text, "high_motion_discardable",
                                      &tune->high_motion_discardable);
    parse_packed_parameter_string_s16(text, "skip_bias", &tune->skip_bias);
    parse_packed_parameter_string_int(text, "max_slice_size_bytes", &tune->max_slice_size_bytes);
    short quality = 0;
    if (parse_packed_parameter_string_s16(text, "quality", &quality)) {
        tune->quality = quality;
        if (quality == 100) {
            tune->intra_try_ratio = 80;
        }
    }
}

h264_encoder* h264_encoder_create(video_encoder_parameters* params)
{
    zv_cpu_info(nullptr);
    h264_encoder* enc = static_cast<h264_encoder*>(h264_mem_calloc(sizeof(h264_encoder)));
    zv_media_assertf(enc != nullptr, "h!=0");
    enc->marker = H264_ENCODER_MARKER_ALIVE;
    enc->output_callback = params->output;
    enc->output_user_data = params->output_user;
    enc->cabac_requested = params->cabac_requested;
    enc->discardable_requested = params->discardable_requested;
    enc->frame_skip_allowed = params->frame_skip_allowed;
    enc->tip_restricted_option = params->tip_restricted_option;
    enc->trailing_byte_option = params->trailing_byte;
    enc->packetization_forced = params->packetization_forced;
    enc->rtp_builder = params->builder;
    enc->env = params->environment;
    ensure_media_environment(&enc->env);
    enc->codec_name = params->codec_name ? params->codec_name : "h264";
    enc->name = params->name ? params->name : "";
    const char* codec = enc->codec_name;
    enc->tip = std::strcmp(codec, "h264_tip") == 0;
    enc->uc = std::strcmp(codec, "h264uc") == 0;
    enc->high_profile = std::strcmp(codec, "h264hp") == 0;
    if (enc->tip) {
        enc->discardable_requested = 0;
        enc->frame_skip_allowed = 0;
        enc->packetization_forced = 0;
    }
    enc->trailing_byte = enc->trailing_byte_option;
    h264_encoder_ratecontrol_init(&enc->rc);
    enc->rc.name = enc->name;
    enc->min_frame_interval = enc->uc ? 3000 : 1000;
    enc->log2_max_frame_num = (enc->tip || enc->uc) ? 8 : 6;
    enc->poc_type = enc->tip ? 0 : 2;
    enc->log2_max_poc_lsb_minus4 = 4;
    enc->tip_restricted = enc->tip ? enc->tip_restricted_option : 0;
    enc->num_temporal_layers = 1;
    enc->local_flags = H264_ENCODER_LOCAL_FLAGS;
    enc->max_mb_bits = 100.0f;
    enc->last_key_frame_request = -1;
    enc->loss_history = 0xffff;
    enc->last_refresh_start = encoderNowUs(enc);
    enc->last_hello_ack = encoderNow90k(enc);
    enc->last_coded_ts = encoderNow90k(enc);
    enc->last_pane_move = encoderNowUs(enc);
    platform_spin_lock_init(&enc->backchannel_lock);
    if (enc->trailing_byte && enc->rtp_builder) {
        rtp_packet_builder_reserve_trailing_bytes(enc->rtp_builder, 1);
    }
    h264_encoder_default_tune(&enc->tune, enc->tip, enc->tip_restricted);
    char tune[H264_TUNE_STRING_MAX + 1];
    {
        std::lock_guard<std::mutex> hold(s_tune_mutex);
        std::memcpy(tune, s_default_tune, sizeof(tune));
    }
    h264_encoder_parse_tune_string(&enc->tune, tune);
    return enc;
}

void h264_encoder_destroy(h264_encoder* enc)
{
    zv_media_assertf(enc != nullptr, "enc");
    encoderCheck(enc);
    h264_encoder_leave_passthrough(enc);
    mhint_safe_destroy(&enc->hint);
    zv_media_control_container_destroy(enc->mc_out);
    zv_media_control_container_destroy(enc->pane_data);
    zv_media_control_container_destroy(enc->passthrough_pane_data);
    enc->mc_out = enc->pane_data = enc->passthrough_pane_data = nullptr;
    h264_zv_rpb_destroy(enc->zv_rpb, "encoder destroy");
    enc->zv_rpb = nullptr;
    for (videosurface*& ref : enc->refs) {
        videosurface_safe_destroy(&ref, false);
    }
    videosurface_safe_destroy(&enc->repair_ref, false);
    h264_encoder_ratecontrol_destroy(&enc->rc);
    h264_mem_free(enc->mb_mvs_mem);
    h264_encoder_free_frame_storage(enc);
    h264_mem_free(enc->p_buf);
    enc->marker = H264_ENCODER_MARKER_DEAD;
    h264_mem_free(enc);
}

void h264_encode(h264_encoder* enc, video_encoder_input* input)
{
    encoderCheck(enc);
    h264_encode_frame(enc, input);
}

void h264_encoder_ratecontrol(h264_encoder* enc, video_encoder_ratecontrol_parameters* params)
{
    encoderCheck(enc);
    enc->rc.fixed_qp = static_cast<float>(params->fixed_qp);
    if (params->bitrate != 0) {
        enc->rc.target_bitrate = static_cast<float>(params->bitrate);
        enc->rc.target_bitrate_tenth = enc->rc.target_bitrate / 10;
    }
}
