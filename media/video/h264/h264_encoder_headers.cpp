// The encoder's non-slice NAL units: sequence and picture parameter sets (ITU-T H.264 clauses
// 7.3.2.1 and 7.3.2.2, VUI after Annex E), SEI messages (clause 7.3.2.3: recovery point, and
// user data unregistered carrying our media-control messages), the PACSI unit of the layered
// stream (RFC 6190 section 4.9) with its three SEI messages, and the usage and layout messages
// queued for the media-control SEI. Everything leaves through h264_encoder_output_slice.
#include "media/video/h264/h264_encoder.h"

#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/layout/layout_info.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>
#include <vector>

const uint8_t H264_PACSI_PICTURE_UUID[16] = {0x05, 0xfb, 0xc6, 0xb9, 0x5a, 0x80, 0x40, 0xe5,
                                             0xa2, 0x2a, 0xab, 0x40, 0x20, 0x26, 0x7e, 0x26};

namespace {

struct LevelRow
{
    int level_idc;
    int max_fs;
    int max_br_kbps;
};

// MaxFS and MaxBR of Table A-1; the first row that holds the picture and the bitrate wins.
const LevelRow kLevels[] = {
    {10, 99, 64},      {11, 396, 192},      {12, 396, 384},      {13, 396, 768},
    {20, 396, 2000},   {21, 792, 4000},     {22, 1620, 4000},    {30, 1620, 10000},
    {31, 3600, 14000}, {32, 5120, 20000},   {40, 8192, 20000},   {41, 8192, 50000},
    {42, 8704, 50000}, {50, 22080, 135000}, {51, 99999, 999999},
};

const uint8_t kPacsiScalabilityUuid[16] = {0x13, 0x9f, 0xb1, 0xa9, 0x44, 0x6a, 0x4d, 0xec,
                                           0x8c, 0xbf, 0x65, 0xb1, 0xe1, 0x2d, 0x2c, 0xfd};
const uint8_t kPacsiSecondUuid[16] = {0xbb, 0x7f, 0xc1, 0xa0, 0x69, 0x86, 0x40, 0x52,
                                      0x90, 0xf0, 0x09, 0x29, 0x21, 0x75, 0x39, 0xcf};

// Percent of the bitrate per layer, by number of layers.
const int kLayerShares[3][3] = {{100, 0, 0}, {70, 30, 0}, {50, 35, 15}};
const int kLayerCodes[3][3] = {{2, 0, 0}, {0, 2, 0}, {30, 0, 2}};

const uint8_t kSeiNalHeader = 0x66;
const uint8_t kSpsNalHeader = 0x67;
const uint8_t kPpsNalHeader = 0x68;

void headersTrailingBits(bs_wr* w)
{
    bs_wr_write(w, 1, 1);
    bs_wr_byte_align(w, 0);
}

void headersWriteBytes(bs_wr* w, const uint8_t* bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        bs_wr_write(w, bytes[i], 8);
    }
}

void headersEnqueue(h264_encoder* enc, const uint8_t* bytes, int length, const char* label)
{
    if (!h264_encoder_enqueue_media_control(enc, bytes, length, label)) {
        h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_ENQUEUE_MEDIA_CONTROL);
    }
}

void headersMessageHeader(uint8_t* out, unsigned type, unsigned length)
{
    out[0] = ZV_MEDIA_CONTROL_VERSION;
    out[1] = static_cast<uint8_t>(type);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    std::memset(out + 4, 0, 4);
}

} // namespace

int h264_encoder_level_idc(int width, int height, float bitrate)
{
    int mbs = (width * height + 255) / 256;
    for (const LevelRow& row : kLevels) {
        if (row.max_fs >= mbs && static_cast<float>(row.max_br_kbps) * 1000 >= bitrate) {
            return row.level_idc;
        }
    }
    return 51;
}

void h264_encoder_write_sps(h264_encoder* enc, aspect_ratio par, bool unused)
{
    (void)unused;
    uint8_t buffer[128];
    bs_wr w;
    bs_wr_init(&w, buffer, sizeof(buffer));
    bs_wr_write(&w, enc->high_profile ? 100 : 66, 8);
    bs_wr_write(&w, enc->uc ? 0x40 : enc->tip ? 0x80 : 0, 8);
    bs_wr_write(&w, enc->uc ? 40 : h264_encoder_level_idc(enc->width, enc->height, enc->rc.bitrate),
                8);
    bs_wr_write_ue(&w, enc->param_set_id);
    if (enc->high_profile) {
        bs_wr_write_ue(&w, 1); // chroma_format_idc
        bs_wr_write_ue(&w, 0); // bit_depth_luma_minus8
        bs_wr_write_ue(&w, 0); // bit_depth_chroma_minus8
        bs_wr_write(&w, 0, 1); // qpprime_y_zero_transform_bypass_flag
        bs_wr_write(&w, 0, 1); // seq_scaling_matrix_present_flag
    }
    bs_wr_write_ue(&w, enc->log2_max_frame_num - 4);
    bs_wr_write_ue(&w, enc->poc_type);
    if (enc->poc_type == 0) {
        bs_wr_write_ue(&w, enc->log2_max_poc_lsb_minus4);
    }
    bs_wr_write_ue(&w, 1); // max_num_ref_frames
    bs_wr_write(&w, enc->uc ? 1 : 0, 1);
    bs_wr_write_ue(&w, enc->aligned_width / 16 - 1);
    bs_wr_write_ue(&w, enc->aligned_height / 16 - 1);
    bs_wr_write(&w, 1, 1); // frame_mbs_only_flag
    bs_wr_write(&w, 1, 1); // direct_8x8_inference_flag
    int wrem = enc->width % 16;
    int hrem = enc->height % 16;
    if (wrem || hrem) {
        bs_wr_write(&w, 1, 1);
        bs_wr_write_ue(&w, 0);
        bs_wr_write_ue(&w, wrem ? (16 - wrem) / 2 : 0);
        bs_wr_write_ue(&w, 0);
        bs_wr_write_ue(&w, hrem ? (16 - hrem) / 2 : 0);
    } else {
        bs_wr_write(&w, 0, 1);
    }
    if (enc->tip) {
        bs_wr_write(&w, 0, 1);
    } else {
        bs_wr_write(&w, 1, 1);
        int code = aspect_ratio_to_h264_code(par);
        if (code != 0) {
            bs_wr_write(&w, 1, 1);
            bs_wr_write(&w, static_cast<unsigned>(code), 8);
            if (code == ASPECT_RATIO_H264_EXTENDED_SAR) {
                bs_wr_write(&w, par.num & 0xffff, 16);
                bs_wr_write(&w, par.den & 0xffff, 16);
            }
        } else {
            bs_wr_write(&w, 0, 1);
        }
        // overscan, video signal type, chroma location, timing, NAL HRD, VCL HRD, pic_struct,
        // bitstream restriction: none.
        bs_wr_write(&w, 0, 8);
    }
    headersTrailingBits(&w);
    h264_encoder_output_slice(enc, kSpsNalHeader, &w, false, true, nullptr);
}

void h264_encoder_write_pps(h264_encoder* enc)
{
    uint8_t buffer[128];
    bs_wr w;
    bs_wr_init(&w, buffer, sizeof(buffer));
    bs_wr_write_ue(&w, enc->param_set_id);
    bs_wr_write_ue(&w, enc->param_set_id);
    bs_wr_write(&w, enc->cabac ? 1 : 0, 1);
    bs_wr_write(&w, 0, 1); // bottom_field_pic_order_in_frame_present_flag
    bs_wr_write_ue(&w, 0); // num_slice_groups_minus1
    bs_wr_write_ue(&w, 0); // num_ref_idx_l0_default_active_minus1
    bs_wr_write_ue(&w, 0); // num_ref_idx_l1_default_active_minus1
    bs_wr_write(&w, 0, 1); // weighted_pred_flag
    bs_wr_write(&w, 0, 2); // weighted_bipred_idc
    bs_wr_write_se(&w, 0); // pic_init_qp_minus26
    bs_wr_write_se(&w, 0); // pic_init_qs_minus26
    bs_wr_write_se(&w, 0); // chroma_qp_index_offset
    bs_wr_write(&w, 1, 1); // deblocking_filter_control_present_flag
    bs_wr_write(&w, 0, 1); // constrained_intra_pred_flag
    bs_wr_write(&w, 0, 1); // redundant_pic_cnt_present_flag
    headersTrailingBits(&w);
    h264_encoder_output_slice(enc, kPpsNalHeader, &w, false, true, nullptr);
}

void h264_encoder_write_sei(h264_encoder* enc, bs_wr* payload, int payload_type)
{
    headersTrailingBits(payload);
    bs_wr_flush(payload);
    int size = bs_wr_num_bits(payload) / 8;
    std::vector<uint8_t> buffer((size + size / 255 + 16 + 3) & ~3);
    bs_wr w;
    bs_wr_init(&w, buffer.data(), static_cast<int>(buffer.size()));
    bs_wr_write(&w, static_cast<unsigned>(payload_type), 8);
    int rest = size;
    while (rest >= 255) {
        bs_wr_write(&w, 0xff, 8);
        rest -= 255;
    }
    bs_wr_write(&w, static_cast<unsigned>(rest), 8);
    headersWriteBytes(&w, payload->buf, size);
    headersTrailingBits(&w);
    h264_encoder_output_slice(enc, kSeiNalHeader, &w, false, true, nullptr);
}

void h264_encoder_write_recovery_point_sei(h264_encoder* enc)
{
    uint8_t buffer[16];
    bs_wr w;
    bs_wr_init(&w, buffer, sizeof(buffer));
    int columns = enc->aligned_width / 16;
    int step = enc->refresh_step ? enc->refresh_step : 1;
    bs_wr_write_ue(&w, static_cast<unsigned>((columns + step - 1) / step));
    bs_wr_write(&w, 0, 1); // exact_match_flag
    bs_wr_write(&w, 0, 1); // broken_link_flag
    bs_wr_write(&w, 0, 2); // changing_slice_group_idc
    h264_encoder_write_sei(enc, &w, 6);
}

void h264_encoder_write_zv_media_control_sei(h264_encoder* enc)
{
    if (!enc->mc_out || zv_media_control_container_empty(enc->mc_out)) {
        return;
    }
    if (enc->uc) {
        // The layered stream's peers do not read them.
        zv_media_control_container_destroy(enc->mc_out);
        enc->mc_out = nullptr;
        return;
    }
    int budget = enc->rtp_builder ? rtp_packet_target_payload_length(enc->rtp_builder) - 64 : 768;
    if (budget <= ZV_MEDIA_CONTROL_UUID_LENGTH) {
        return;
    }
    std::vector<uint8_t> buffer((budget + 32 + 3) & ~3);
    bs_wr w;
    bs_wr_init(&w, buffer.data(), static_cast<int>(buffer.size()));
    if (!zv_media_control_container_serialise_head(enc->mc_out, &w, budget * 8)) {
        return;
    }
    h264_encoder_write_sei(enc, &w, 5);
}

void h264_encoder_write_usage_data(h264_encoder* enc, videosurface* surface)
{
    uint8_t message[24];
    headersMessageHeader(message, ZV_MEDIA_CONTROL_USAGE_INFO, 16);
    uint8_t* p = message + 8;
    bool has_source = surface && surface->metadata.source_width != 0;
    bool has_usage = surface && surface->metadata.usage_info != 0;
    p[0] = has_source ? 1 : 0;
    p[1] = has_usage ? 1 : 0;
    p[2] = 1;
    p[3] = 0;
    uint16_t sw = has_source ? surface->metadata.source_width : 0;
    uint16_t sh = has_source ? surface->metadata.source_height : 0;
    uint32_t usage = has_usage ? surface->metadata.usage_info : 0;
    uint32_t bitrate = static_cast<uint32_t>(static_cast<int>(enc->rc.bitrate));
    std::memcpy(p + 4, &sw, 2);
    std::memcpy(p + 6, &sh, 2);
    std::memcpy(p + 8, &usage, 4);
    std::memcpy(p + 12, &bitrate, 4);
    headersEnqueue(enc, message, sizeof(message), "usage info");
}

void h264_encoder_write_layout_information(h264_encoder* enc, layout_info* layout)
{
    if (!layout) {
        return;
    }
    uint8_t message[8 + 376];
    int length = layout_info_serialize(layout, message + 8, 376, nullptr, 0, true, enc->name);
    if (length <= 0) {
        h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_LAYOUT_SERIALIZATION);
        return;
    }
    zv_media_assertf(length < ZV_MEDIA_CONTROL_MAX_MESSAGE_PAYLOAD_LENGTH && length <= 376,
                     "length<ZV_MEDIA_CONTROL_MAX_MESSAGE_PAYLOAD_LENGTH");
    headersMessageHeader(message, ZV_MEDIA_CONTROL_LAYOUT_INFO, static_cast<unsigned>(length));
    headersEnqueue(enc, message, 8 + length, "layout info");
    enc->layout_hash = layout->hash;
}

void h264_encoder_write_PACSI(h264_encoder* enc, int width, int height, float bitrate, bool idr,
                              unsigned donc, bool with_sei, int temporal_layer,
                              int num_temporal_layers, bool top_layer)
{
    zv_media_assertf((num_temporal_layers >= 1) && (num_temporal_layers <= 3),
                     "(num_temporal_layers>=1)&&(num_temporal_layers<=3)");
    zv_media_assertf(temporal_layer < num_temporal_layers, "temporal_layer<num_temporal_layers");
    // Three layers with the scalability SEI take 140 bytes: more than a 128-byte buffer.
    uint8_t buffer[192];
    bs_wr w;
    bs_wr_init(&w, buffer, sizeof(buffer));
    // SVC NAL unit header extension.
    bs_wr_write(&w, 1, 1);                                          // R
    bs_wr_write(&w, 1, 1);                                          // I
    bs_wr_write(&w, static_cast<unsigned>(16 + temporal_layer), 6); // PRID
    bs_wr_write(&w, 1, 1);                                          // N
    bs_wr_write(&w, 0, 3);                                          // DID
    bs_wr_write(&w, 0, 4);                                          // QID
    bs_wr_write(&w, static_cast<unsigned>(temporal_layer), 3);      // TID
    bs_wr_write(&w, 0, 1);                                          // U
    bs_wr_write(&w, 1, 1);                                          // D
    bs_wr_write(&w, 1, 1);                                          // O
    bs_wr_write(&w, 3, 2);                                          // RR
    bs_wr_write(&w, 0x22, 8);                                       // X Y T A P C S E: T and S
    bs_wr_write(&w, donc & 0xffff, 16);
    int layers = num_temporal_layers;
    if (with_sei) {
        bs_wr_write(&w, static_cast<unsigned>(16 * layers + 29), 16);
        bs_wr_write(&w, 0x06, 8);
        bs_wr_write(&w, 5, 8);
        bs_wr_write(&w, static_cast<unsigned>(16 * layers + 26), 8);
        headersWriteBytes(&w, kPacsiScalabilityUuid, 16);
        uint8_t bitmap[8] = {0};
        for (int i = 0; i < layers; ++i) {
            int prid = 16 + i;
            bitmap[prid / 8] |= static_cast<uint8_t>(1 << (prid % 8));
        }
        headersWriteBytes(&w, bitmap, 8);
        bs_wr_write(&w, 0x01, 8);
        bs_wr_write(&w, 0x10, 8);
        int rate = static_cast<int>(bitrate);
        for (int i = 0; i < layers; ++i) {
            bs_wr_write(&w, static_cast<unsigned>(width) & 0xffff, 16);
            bs_wr_write(&w, static_cast<unsigned>(height) & 0xffff, 16);
            bs_wr_write(&w, static_cast<unsigned>(width) & 0xffff, 16);
            bs_wr_write(&w, static_cast<unsigned>(height) & 0xffff, 16);
            bs_wr_write(&w,
                        static_cast<unsigned>(static_cast<int64_t>(rate) *
                                              kLayerShares[layers - 1][i] / 100),
                        32);
            bs_wr_write(&w, static_cast<unsigned>(kLayerCodes[layers - 1][i]), 5);
            bs_wr_write(&w, i > 0 ? 1 : 0, 3);
            bs_wr_write(&w, static_cast<unsigned>(16 + i), 6);
            bs_wr_write(&w, 1, 1);
            bs_wr_write(&w, 0, 1);
            bs_wr_write(&w, 0, 8);
            bs_wr_write(&w, 0, 8);
        }
        bs_wr_write(&w, 30, 16);
        bs_wr_write(&w, 0x06, 8);
        bs_wr_write(&w, 5, 8);
        bs_wr_write(&w, 27, 8);
        headersWriteBytes(&w, kPacsiSecondUuid, 16);
        bs_wr_write(&w, 1, 8);
        bs_wr_write(&w, 0, 8);
        bs_wr_write(&w, 255, 8);
        for (int i = 0; i < 4; ++i) {
            bs_wr_write(&w, 0, 16);
        }
    }
    bs_wr_write(&w, 21, 16);
    bs_wr_write(&w, 0x06, 8);
    bs_wr_write(&w, 5, 8);
    bs_wr_write(&w, 18, 8);
    headersWriteBytes(&w, H264_PACSI_PICTURE_UUID, 16);
    if (!top_layer) {
        enc->tl0_pic_idx++;
    }
    bs_wr_write(&w, static_cast<unsigned>(enc->tl0_pic_idx) & 0xff, 8);
    bs_wr_write(&w, idr ? 3 : 2, 8);
    uint8_t header = static_cast<uint8_t>(((idr ? 3 : 2) << 5) | 30);
    h264_encoder_output_slice(enc, header, &w, false, false, nullptr);
    enc->nal_count--;
}
