// Parameter sets: x264 streams read field by field against ffmpeg's trace of the same sets, the
// refusals on hand-made sets, the LRU store and the dumps.
#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_parameter_sets.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Annex B streams and ffmpeg's trace

// The unescaped payloads (behind the NAL header) of the first NAL unit of each type.
std::map<int, std::vector<uint8_t>> firstNalUnits(const std::string& stream)
{
    std::map<int, std::vector<uint8_t>> units;
    size_t i = 0;
    auto next_start = [&](size_t from) {
        for (size_t k = from; k + 2 < stream.size(); ++k) {
            if (stream[k] == 0 && stream[k + 1] == 0 && stream[k + 2] == 1) {
                return k;
            }
        }
        return stream.size();
    };
    i = next_start(0);
    while (i < stream.size()) {
        size_t begin = i + 3;
        size_t end = next_start(begin);
        size_t stop = end;
        while (stop > begin && stream[stop - 1] == 0) {
            --stop; // the zero byte of a four-byte start code
        }
        int type = static_cast<uint8_t>(stream[begin]) & 0x1F;
        std::vector<uint8_t> payload;
        int zeros = 0;
        for (size_t k = begin + 1; k < stop; ++k) {
            uint8_t b = static_cast<uint8_t>(stream[k]);
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            payload.push_back(b);
        }
        units.emplace(type, payload);
        i = end;
    }
    return units;
}

// Element name -> value for the first SPS and the first PPS that trace_headers prints.
struct Trace
{
    std::map<std::string, long long> sps;
    std::map<std::string, long long> pps;
};

Trace traceHeaders(const std::string& path)
{
    int status = 0;
    std::string out = zvtest::runPeer(
        "ffmpeg -hide_banner -i " + path + " -c copy -bsf:v trace_headers -f null -", &status);
    Trace trace;
    std::map<std::string, long long>* current = nullptr;
    bool sps_done = false, pps_done = false;
    std::istringstream lines(out);
    std::string line;
    const std::regex element(R"(\]\s+\d+\s+(\S+)\s+[01]+\s+=\s+(-?\d+))");
    while (std::getline(lines, line)) {
        if (line.find("Sequence Parameter Set") != std::string::npos) {
            current = sps_done ? nullptr : &trace.sps;
            sps_done = true;
        } else if (line.find("Picture Parameter Set") != std::string::npos) {
            current = pps_done ? nullptr : &trace.pps;
            pps_done = true;
        } else if (line.find("Slice Header") != std::string::npos ||
                   line.find("Supplemental") != std::string::npos ||
                   line.find("Access Unit") != std::string::npos) {
            current = nullptr;
        }
        std::smatch m;
        if (current && std::regex_search(line, m, element)) {
            current->emplace(m[1].str(), std::stoll(m[2].str()));
        }
    }
    return trace;
}

// Our fields under the names of the syntax elements they keep.
const std::map<std::string, std::function<long long(const h264_sps&)>>& spsFields()
{
    static const std::map<std::string, std::function<long long(const h264_sps&)>> fields = {
        {"profile_idc", [](const h264_sps& s) { return s.profile; }},
        {"constraint_set0_flag", [](const h264_sps& s) { return (s.constraint_flags >> 3) & 1; }},
        {"constraint_set1_flag", [](const h264_sps& s) { return (s.constraint_flags >> 2) & 1; }},
        {"constraint_set2_flag", [](const h264_sps& s) { return (s.constraint_flags >> 1) & 1; }},
        {"constraint_set3_flag", [](const h264_sps& s) { return s.constraint_flags & 1; }},
        {"level_idc", [](const h264_sps& s) { return s.level; }},
        {"seq_parameter_set_id", [](const h264_sps& s) { return s.sps_id; }},
        {"seq_scaling_matrix_present_flag",
         [](const h264_sps& s) { return s.scaling_matrix_present_flag; }},
        {"log2_max_frame_num_minus4",
         [](const h264_sps& s) { return s.log2_max_frame_num_minus_4; }},
        {"pic_order_cnt_type", [](const h264_sps& s) { return s.picture_order_cnt_type; }},
        {"log2_max_pic_order_cnt_lsb_minus4",
         [](const h264_sps& s) { return s.log2_max_pic_order_cnt_lsb_minus4; }},
        {"delta_pic_order_always_zero_flag",
         [](const h264_sps& s) { return s.delta_pic_order_always_zero_flag; }},
        {"offset_for_non_ref_pic", [](const h264_sps& s) { return s.offset_for_non_ref_pic; }},
        {"num_ref_frames_in_pic_order_cnt_cycle",
         [](const h264_sps& s) { return s.num_ref_frames_in_pic_order_cnt_cycle; }},
        {"max_num_ref_frames", [](const h264_sps& s) { return s.num_ref_frames; }},
        {"gaps_in_frame_num_allowed_flag",
         [](const h264_sps& s) { return s.gaps_in_frame_num_value_allowed_flag; }},
        {"pic_width_in_mbs_minus1", [](const h264_sps& s) { return s.pic_width_in_mbs_minus1; }},
        {"pic_height_in_map_units_minus1",
         [](const h264_sps& s) { return s.pic_height_in_map_units_minus1; }},
        {"frame_mbs_only_flag", [](const h264_sps& s) { return s.frame_mbs_only_flag; }},
        {"direct_8x8_inference_flag",
         [](const h264_sps& s) { return s.direct_8x8_inference_flag; }},
        {"frame_cropping_flag", [](const h264_sps& s) { return s.frame_cropping_flag; }},
        {"frame_crop_left_offset", [](const h264_sps& s) { return s.crop[0] / 2; }},
        {"frame_crop_right_offset", [](const h264_sps& s) { return s.crop[1] / 2; }},
        {"frame_crop_top_offset", [](const h264_sps& s) { return s.crop[2] / 2; }},
        {"frame_crop_bottom_offset", [](const h264_sps& s) { return s.crop[3] / 2; }},
        {"vui_parameters_present_flag", [](const h264_sps& s) { return s.vui_present_flag; }},
        {"aspect_ratio_info_present_flag", [](const h264_sps& s) { return s.sar_present; }},
        {"sar_width", [](const h264_sps& s) { return s.sar.num; }},
        {"sar_height", [](const h264_sps& s) { return s.sar.den; }},
        {"overscan_info_present_flag", [](const h264_sps& s) { return s.overscan_info_present; }},
        {"overscan_appropriate_flag",
         [](const h264_sps& s) { return s.overscan_appropriate_flag; }},
        {"video_signal_type_present_flag",
         [](const h264_sps& s) { return s.video_signal_type_present; }},
        {"video_format", [](const h264_sps& s) { return s.video_format; }},
        {"video_full_range_flag", [](const h264_sps& s) { return s.video_full_range_flag; }},
        {"colour_description_present_flag",
         [](const h264_sps& s) { return s.colour_description_present; }},
        {"colour_primaries", [](const h264_sps& s) { return s.colour_primaries; }},
        {"transfer_characteristics", [](const h264_sps& s) { return s.transfer_characteristics; }},
        {"matrix_coefficients", [](const h264_sps& s) { return s.matrix_coefficients; }},
        {"chroma_loc_info_present_flag",
         [](const h264_sps& s) { return s.chroma_loc_info_present_flag; }},
        {"chroma_sample_loc_type_top_field",
         [](const h264_sps& s) { return s.chroma_loc_sample_loc_type_top_field; }},
        {"chroma_sample_loc_type_bottom_field",
         [](const h264_sps& s) { return s.chroma_loc_sample_loc_type_bottom_field; }},
        {"timing_info_present_flag", [](const h264_sps& s) { return s.timing_info_present_flag; }},
        {"num_units_in_tick", [](const h264_sps& s) { return s.num_units_in_tick; }},
        {"time_scale", [](const h264_sps& s) { return s.time_scale; }},
        {"fixed_frame_rate_flag", [](const h264_sps& s) { return s.fixed_frame_rate_flag; }},
        {"nal_hrd_parameters_present_flag", [](const h264_sps& s) { return s.nal_hrd_present; }},
        {"vcl_hrd_parameters_present_flag", [](const h264_sps& s) { return s.vcl_hrd_present; }},
        {"pic_struct_present_flag", [](const h264_sps& s) { return s.pic_struct_present_flag; }},
        {"bitstream_restriction_flag",
         [](const h264_sps& s) { return s.bitstream_restriction_flag; }},
        {"motion_vectors_over_pic_boundaries_flag",
         [](const h264_sps& s) { return s.motion_vectors_over_pic_boundaries_flag; }},
        {"max_bytes_per_pic_denom", [](const h264_sps& s) { return s.max_bytes_per_pix_denom; }},
        {"max_bits_per_mb_denom", [](const h264_sps& s) { return s.max_bits_per_mb_denom; }},
        {"log2_max_mv_length_horizontal",
         [](const h264_sps& s) { return s.log2_max_mv_length_horizontal; }},
        {"log2_max_mv_length_vertical",
         [](const h264_sps& s) { return s.log2_max_mv_length_vertical; }},
        {"max_num_reorder_frames", [](const h264_sps& s) { return s.num_reorder_frames; }},
        {"max_dec_frame_buffering", [](const h264_sps& s) { return s.max_dec_frame_buffering; }},
    };
    return fields;
}

const std::map<std::string, std::function<long long(const h264_pps&)>>& ppsFields()
{
    static const std::map<std::string, std::function<long long(const h264_pps&)>> fields = {
        {"pic_parameter_set_id", [](const h264_pps& p) { return p.pps_id; }},
        {"seq_parameter_set_id", [](const h264_pps& p) { return p.sps_id; }},
        {"entropy_coding_mode_flag", [](const h264_pps& p) { return p.entropy_coding_mode_flag; }},
        {"bottom_field_pic_order_in_frame_present_flag",
         [](const h264_pps& p) { return p.pic_order_present_flag; }},
        {"num_slice_groups_minus1", [](const h264_pps& p) { return p.num_slice_groups_minus_1; }},
        {"num_ref_idx_l0_default_active_minus1",
         [](const h264_pps& p) { return p.num_ref_idx_l0_active_minus1; }},
        {"num_ref_idx_l1_default_active_minus1",
         [](const h264_pps& p) { return p.num_ref_idx_l1_active_minus1; }},
        {"weighted_pred_flag", [](const h264_pps& p) { return p.weighted_pred_flag; }},
        {"weighted_bipred_idc", [](const h264_pps& p) { return p.weighted_bipred_idc; }},
        {"pic_init_qp_minus26", [](const h264_pps& p) { return p.pic_init_qp_minus26; }},
        {"pic_init_qs_minus26", [](const h264_pps& p) { return p.pic_init_qs_minus26; }},
        {"chroma_qp_index_offset", [](const h264_pps& p) { return p.chroma_qp_index_offset; }},
        {"deblocking_filter_control_present_flag",
         [](const h264_pps& p) { return p.deblocking_filter_control_present_flag; }},
        {"constrained_intra_pred_flag",
         [](const h264_pps& p) { return p.constrained_intra_pred_flag; }},
        {"transform_8x8_mode_flag", [](const h264_pps& p) { return p.transform_8x8_mode_flag; }},
        {"pic_scaling_matrix_present_flag",
         [](const h264_pps& p) { return p.scaling_matrix_present_flag; }},
        {"second_chroma_qp_index_offset",
         [](const h264_pps& p) { return p.second_chroma_qp_index_offset; }},
    };
    return fields;
}

// Every kept field equals the traced value; fields the set does not code are 0 (the second
// chroma offset copies the first).
template <typename Record, typename Fields>
void expectFieldsMatch(const Record& record, const std::map<std::string, long long>& traced,
                       const Fields& fields, const std::string& title)
{
    for (const auto& field : fields) {
        auto it = traced.find(field.first);
        if (field.first.compare(0, 4, "sar_") == 0 && traced.count("aspect_ratio_idc") &&
            traced.at("aspect_ratio_idc") != 255) {
            continue; // a coded ratio: compared with the table by the caller
        }
        long long expected = it != traced.end() ? it->second : 0;
        if (it == traced.end() && field.first == "second_chroma_qp_index_offset") {
            expected = traced.at("chroma_qp_index_offset");
        }
        EXPECT_EQ(expected, field.second(record)) << title << ": " << field.first;
    }
}

bs_rd readerOf(const std::vector<uint8_t>& payload)
{
    bs_rd r;
    bs_rd_init(&r, payload.data(), static_cast<int>(payload.size() * 8));
    return r;
}

// ---------------------------------------------------------------------------------------------
// Hand-made sets

struct SpsSyntax
{
    unsigned profile = 66;
    unsigned constraint = 0; // constraint_set0..5 and the reserved bits: 8 bits
    unsigned sps_id = 0;
    bool scaling_matrix = false;
    unsigned scaling_lists = 0; // 8 flags, first in bit 7
    unsigned log2_frame_num = 0;
    unsigned poc_type = 0;
    unsigned log2_poc = 2;
    unsigned poc_cycle = 0;
    unsigned width = 10;
    unsigned height = 8;
    unsigned frame_mbs_only = 1;
    bool crop = false;
    unsigned crop_offsets[4] = {0, 0, 0, 0};
    bool vui = false;
    bool timing = true;
    bool nal_hrd = false;
};

std::vector<uint8_t> writeSps(const SpsSyntax& s)
{
    std::vector<uint8_t> buf(256);
    bs_wr w;
    bs_wr_init(&w, buf.data(), static_cast<int>(buf.size()));
    bs_wr_write(&w, s.profile, 8);
    bs_wr_write(&w, s.constraint, 8);
    bs_wr_write(&w, 30, 8);
    bs_wr_write_ue(&w, s.sps_id);
    if (s.profile == 100) {
        bs_wr_write_ue(&w, 1);
        bs_wr_write_ue(&w, 0);
        bs_wr_write_ue(&w, 0);
        bs_wr_write(&w, 0, 1);
        bs_wr_write(&w, s.scaling_matrix ? 1 : 0, 1);
        if (s.scaling_matrix) {
            bs_wr_write(&w, s.scaling_lists, 8);
        }
    }
    bs_wr_write_ue(&w, s.log2_frame_num);
    bs_wr_write_ue(&w, s.poc_type);
    if (s.poc_type == 0) {
        bs_wr_write_ue(&w, s.log2_poc);
    } else if (s.poc_type == 1) {
        bs_wr_write(&w, 0, 1);
        bs_wr_write_se(&w, -3);
        bs_wr_write_se(&w, 1);
        bs_wr_write_ue(&w, s.poc_cycle);
        for (unsigned i = 0; i < s.poc_cycle; ++i) {
            bs_wr_write_se(&w, 2);
        }
    }
    bs_wr_write_ue(&w, 1);
    bs_wr_write(&w, 0, 1);
    bs_wr_write_ue(&w, s.width);
    bs_wr_write_ue(&w, s.height);
    bs_wr_write(&w, s.frame_mbs_only, 1);
    if (!s.frame_mbs_only) {
        bs_wr_write(&w, 0, 1);
    }
    bs_wr_write(&w, 1, 1);
    bs_wr_write(&w, s.crop ? 1 : 0, 1);
    if (s.crop) {
        for (unsigned c : s.crop_offsets) {
            bs_wr_write_ue(&w, c);
        }
    }
    bs_wr_write(&w, s.vui ? 1 : 0, 1);
    if (s.vui) {
        bs_wr_write(&w, 1, 1); // aspect ratio: extended
        bs_wr_write(&w, 255, 8);
        bs_wr_write(&w, 4, 16);
        bs_wr_write(&w, 3, 16);
        bs_wr_write(&w, 0, 1); // overscan
        bs_wr_write(&w, 0, 1); // signal type
        bs_wr_write(&w, 0, 1); // chroma location
        bs_wr_write(&w, s.timing ? 1 : 0, 1);
        if (s.timing) {
            bs_wr_write(&w, 1001, 32);
            bs_wr_write(&w, 60000, 32);
            bs_wr_write(&w, 1, 1);
        }
        bs_wr_write(&w, s.nal_hrd ? 1 : 0, 1);
        if (s.nal_hrd) {
            bs_wr_write_ue(&w, 1); // two schedules
            bs_wr_write(&w, 0x34, 8);
            for (int i = 0; i < 2; ++i) {
                bs_wr_write_ue(&w, 1000);
                bs_wr_write_ue(&w, 2000);
                bs_wr_write(&w, 1, 1);
            }
            bs_wr_write(&w, 0xFFFFF, 20);
        }
        bs_wr_write(&w, 0, 1); // vcl hrd
        if (s.nal_hrd) {
            bs_wr_write(&w, 1, 1); // low delay
        }
        bs_wr_write(&w, 1, 1); // pic_struct_present_flag
        bs_wr_write(&w, 1, 1); // bitstream restriction
        bs_wr_write(&w, 1, 1);
        for (unsigned v : {2u, 1u, 11u, 10u, 0u, 3u}) {
            bs_wr_write_ue(&w, v);
        }
    }
    bs_wr_write(&w, 1, 1);
    bs_wr_byte_align(&w, 0);
    bs_wr_flush(&w);
    buf.resize(bs_wr_num_bits(&w) / 8);
    return buf;
}

struct PpsSyntax
{
    unsigned pps_id = 0;
    unsigned slice_groups = 0;
    unsigned weighted_pred = 0;
    int qp = 0;
    int chroma_offset = 0;
    bool tail = true;
    unsigned transform_8x8 = 1;
    bool scaling_matrix = false;
    int second_offset = -2;
    bool trailing = false; // a stray element after the set
};

std::vector<uint8_t> writePps(const PpsSyntax& p)
{
    std::vector<uint8_t> buf(64);
    bs_wr w;
    bs_wr_init(&w, buf.data(), static_cast<int>(buf.size()));
    bs_wr_write_ue(&w, p.pps_id);
    bs_wr_write_ue(&w, 0);
    bs_wr_write(&w, 1, 1);
    bs_wr_write(&w, 0, 1);
    bs_wr_write_ue(&w, p.slice_groups);
    bs_wr_write_ue(&w, 2);
    bs_wr_write_ue(&w, 0);
    bs_wr_write(&w, p.weighted_pred, 1);
    bs_wr_write(&w, 0, 2);
    bs_wr_write_se(&w, p.qp);
    bs_wr_write_se(&w, 0);
    bs_wr_write_se(&w, p.chroma_offset);
    bs_wr_write(&w, 1, 1);
    bs_wr_write(&w, 0, 1);
    bs_wr_write(&w, 0, 1);
    if (p.tail) {
        bs_wr_write(&w, p.transform_8x8, 1);
        bs_wr_write(&w, p.scaling_matrix ? 1 : 0, 1);
        if (p.scaling_matrix) {
            bs_wr_write(&w, 0x80, 6 + 2 * p.transform_8x8);
        }
        bs_wr_write_se(&w, p.second_offset);
        if (p.trailing) {
            bs_wr_write_ue(&w, 77);
        }
    }
    bs_wr_write(&w, 1, 1);
    bs_wr_byte_align(&w, 0);
    bs_wr_flush(&w);
    buf.resize(bs_wr_num_bits(&w) / 8);
    return buf;
}

h264_sps* decodeSps(const std::vector<uint8_t>& payload)
{
    bs_rd r = readerOf(payload);
    return h264_decode_sps(&r, false);
}

h264_pps* decodePps(const std::vector<uint8_t>& payload)
{
    bs_rd r = readerOf(payload);
    return h264_decode_pps(&r, false);
}

} // namespace

TEST(H264ParameterSets, X264StreamsReadAsFfmpegTracesThem)
{
    if (!zvtest::haveProgram("x264") || !zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    struct Config
    {
        const char* title;
        const char* size;
        const char* options;
        int width, height;
        uint16_t crop_right;
        aspect_ratio sar;
    };
    // No weighted prediction: the decoder refuses sets that ask for it.
    const Config configs[] = {
        {"baseline", "176x144", "--profile baseline", 176, 144, 0, {0, 0}},
        {"main with cropping",
         "1366x768",
         "--profile main --weightp 0 --no-weightb",
         1376,
         768,
         10,
         {0, 0}},
        {"high with VUI and HRD",
         "176x144",
         "--profile high --weightp 0 --no-weightb --sar 16:11 --fps 30000/1001 --nal-hrd vbr "
         "--bitrate 500 --vbv-maxrate 600 --vbv-bufsize 1200",
         176,
         144,
         0,
         {16, 11}},
        {"4096 wide", "4096x64", "--profile high --weightp 0 --no-weightb", 4096, 64, 0, {0, 0}},
    };
    zvtest::TempDir dir;
    for (const Config& c : configs) {
        std::string raw = dir.file("in.y4m");
        std::string stream = dir.file("out.264");
        int status = 0;
        std::string log =
            zvtest::runPeer(std::string("ffmpeg -hide_banner -loglevel error -y -f "
                                        "lavfi -i testsrc=size=") +
                                c.size + ":rate=25 -frames:v 1 -pix_fmt yuv420p " + raw,
                            &status);
        ASSERT_EQ(0, status) << log;
        log = zvtest::runPeer(std::string("x264 --quiet --preset faster ") + c.options + " -o " +
                                  stream + " " + raw,
                              &status);
        ASSERT_EQ(0, status) << log;
        auto units = firstNalUnits(zvtest::readFile(stream));
        ASSERT_TRUE(units.count(7) && units.count(8)) << c.title;
        Trace trace = traceHeaders(stream);
        ASSERT_GT(trace.sps.size(), 20u) << c.title;
        ASSERT_GT(trace.pps.size(), 10u) << c.title;

        h264_sps* sps = decodeSps(units[7]);
        ASSERT_NE(nullptr, sps) << c.title;
        expectFieldsMatch(*sps, trace.sps, spsFields(), c.title);
        EXPECT_EQ(c.width, h264_sps_width(sps)) << c.title;
        EXPECT_EQ(c.height, h264_sps_height(sps)) << c.title;
        EXPECT_EQ(c.crop_right, sps->crop[1]) << c.title;
        if (trace.sps.count("aspect_ratio_idc") && trace.sps.at("aspect_ratio_idc") != 255) {
            aspect_ratio coded =
                h264_code_to_aspect_ratio(static_cast<int>(trace.sps.at("aspect_ratio_idc")));
            EXPECT_EQ(coded.num, sps->sar.num) << c.title;
            EXPECT_EQ(coded.den, sps->sar.den) << c.title;
        }
        if (c.sar.num) {
            EXPECT_EQ(c.sar.num, sps->sar.num) << c.title;
            EXPECT_EQ(c.sar.den, sps->sar.den) << c.title;
            EXPECT_EQ(1, trace.sps.at("nal_hrd_parameters_present_flag"));
        }
        h264_pps* pps = decodePps(units[8]);
        ASSERT_NE(nullptr, pps) << c.title;
        expectFieldsMatch(*pps, trace.pps, ppsFields(), c.title);
        // A second read of the same set is the same record, byte for byte.
        h264_sps* again = decodeSps(units[7]);
        EXPECT_EQ(0, std::memcmp(sps, again, sizeof(h264_sps)));
        h264_destroy_sps(again);
        h264_destroy_sps(sps);
        h264_destroy_pps(pps);
    }
}

TEST(H264ParameterSets, RefusedAndAcceptedSets)
{
    struct SpsCase
    {
        const char* title;
        std::function<void(SpsSyntax*)> change;
        bool accepted;
    };
    const SpsCase sps_cases[] = {
        {"plain baseline", [](SpsSyntax*) {}, true},
        {"constraint_set4 on profile 77",
         [](SpsSyntax* s) {
             s->profile = 77;
             s->constraint = 0x08;
         },
         false},
        {"constraint_set1 on profile 77",
         [](SpsSyntax* s) {
             s->profile = 77;
             s->constraint = 0x40;
         },
         true},
        {"profile 110", [](SpsSyntax* s) { s->profile = 110; }, false},
        {"width minus1 2", [](SpsSyntax* s) { s->width = 2; }, false},
        {"width minus1 3", [](SpsSyntax* s) { s->width = 3; }, true},
        {"width minus1 255", [](SpsSyntax* s) { s->width = 255; }, true},
        {"width minus1 256", [](SpsSyntax* s) { s->width = 256; }, false},
        {"height minus1 256", [](SpsSyntax* s) { s->height = 256; }, false},
        {"interlaced", [](SpsSyntax* s) { s->frame_mbs_only = 0; }, false},
        {"high without lists",
         [](SpsSyntax* s) {
             s->profile = 100;
             s->scaling_matrix = true;
         },
         true},
        {"high with a scaling list",
         [](SpsSyntax* s) {
             s->profile = 100;
             s->scaling_matrix = true;
             s->scaling_lists = 0x10;
         },
         false},
        {"log2 frame num 12", [](SpsSyntax* s) { s->log2_frame_num = 12; }, true},
        {"log2 frame num 13", [](SpsSyntax* s) { s->log2_frame_num = 13; }, false},
        {"log2 poc lsb 13", [](SpsSyntax* s) { s->log2_poc = 13; }, false},
        {"poc cycle 16",
         [](SpsSyntax* s) {
             s->poc_type = 1;
             s->poc_cycle = 16;
         },
         true},
        {"poc cycle 17",
         [](SpsSyntax* s) {
             s->poc_type = 1;
             s->poc_cycle = 17;
         },
         false},
        {"crop within the picture",
         [](SpsSyntax* s) {
             s->crop = true;
             s->crop_offsets[1] = 79; // 158 < 16 x 10
         },
         true},
        {"crop of the whole width",
         [](SpsSyntax* s) {
             s->crop = true;
             s->crop_offsets[0] = 40;
             s->crop_offsets[1] = 40;
         },
         false},
        {"crop wrapping 16 bits",
         [](SpsSyntax* s) {
             s->crop = true;
             s->crop_offsets[0] = 32768;
         },
         false},
        {"VUI with HRD", [](SpsSyntax* s) { s->vui = s->nal_hrd = true; }, true},
    };
    for (const SpsCase& c : sps_cases) {
        SpsSyntax syntax;
        c.change(&syntax);
        h264_sps* sps = decodeSps(writeSps(syntax));
        EXPECT_EQ(c.accepted, sps != nullptr) << c.title;
        if (sps) {
            h264_destroy_sps(sps);
        }
    }
    // The fields behind the HRD parameters are the coded ones.
    SpsSyntax hrd;
    hrd.vui = hrd.nal_hrd = true;
    h264_sps* sps = decodeSps(writeSps(hrd));
    ASSERT_NE(nullptr, sps);
    EXPECT_EQ(1, sps->pic_struct_present_flag);
    EXPECT_EQ(1, sps->bitstream_restriction_flag);
    EXPECT_EQ(11, sps->log2_max_mv_length_horizontal);
    EXPECT_EQ(3u, sps->max_dec_frame_buffering);
    EXPECT_EQ(4u, sps->sar.num);
    EXPECT_EQ(60000u, sps->time_scale);
    h264_destroy_sps(sps);

    struct PpsCase
    {
        const char* title;
        std::function<void(PpsSyntax*)> change;
        bool accepted;
    };
    const PpsCase pps_cases[] = {
        {"plain", [](PpsSyntax*) {}, true},
        {"QP 26", [](PpsSyntax* p) { p->qp = 26; }, false},
        {"QP 25", [](PpsSyntax* p) { p->qp = 25; }, true},
        {"QP -26", [](PpsSyntax* p) { p->qp = -26; }, true},
        {"QP -27", [](PpsSyntax* p) { p->qp = -27; }, false},
        {"chroma offset 12", [](PpsSyntax* p) { p->chroma_offset = 12; }, true},
        {"chroma offset -12", [](PpsSyntax* p) { p->chroma_offset = -12; }, true},
        {"chroma offset 13", [](PpsSyntax* p) { p->chroma_offset = 13; }, false},
        {"weighted prediction", [](PpsSyntax* p) { p->weighted_pred = 1; }, false},
        {"scaling matrix", [](PpsSyntax* p) { p->scaling_matrix = true; }, false},
        {"slice groups", [](PpsSyntax* p) { p->slice_groups = 1; }, false},
        {"data after the set", [](PpsSyntax* p) { p->trailing = true; }, false},
        {"no optional tail", [](PpsSyntax* p) { p->tail = false; }, true},
    };
    for (const PpsCase& c : pps_cases) {
        PpsSyntax syntax;
        c.change(&syntax);
        h264_pps* pps = decodePps(writePps(syntax));
        EXPECT_EQ(c.accepted, pps != nullptr) << c.title;
        if (pps) {
            h264_destroy_pps(pps);
        }
    }
    // Without the tail: no 8x8 transform and the second offset copies the first.
    PpsSyntax short_set;
    short_set.tail = false;
    short_set.chroma_offset = -5;
    h264_pps* pps = decodePps(writePps(short_set));
    ASSERT_NE(nullptr, pps);
    EXPECT_EQ(0, pps->transform_8x8_mode_flag);
    EXPECT_EQ(-5, pps->second_chroma_qp_index_offset);
    h264_destroy_pps(pps);
    // Zero bytes beyond 16 bits after the set count as data.
    std::vector<uint8_t> padded = writePps(PpsSyntax());
    padded.insert(padded.end(), 3, 0);
    EXPECT_EQ(nullptr, decodePps(padded));
}

TEST(H264ParameterSets, StoreReplacesByIdThenLeastRecentlyUsed)
{
    zv_media_environment_init(0);
    media_clock* clock = media_clock_create(zv_media_get_default_block_allocator(), 1000, -1);
    h264_parameter_sets store;
    h264_init_parameter_sets(&store, clock);
    auto pps = [](unsigned id) {
        PpsSyntax syntax;
        syntax.pps_id = id;
        return decodePps(writePps(syntax));
    };
    for (unsigned id = 0; id < 32; ++id) {
        h264_store_pps(&store, pps(id));
        media_clock_asynchronous_mode_advance(clock, 1000);
    }
    // Looking up id 0 makes id 1 the least recently used; the 33rd id replaces it.
    ASSERT_NE(nullptr, h264_lookup_pps(&store, 0));
    h264_store_pps(&store, pps(100));
    EXPECT_NE(nullptr, h264_lookup_pps(&store, 0));
    EXPECT_EQ(nullptr, h264_lookup_pps(&store, 1));
    EXPECT_NE(nullptr, h264_lookup_pps(&store, 100));
    // An id already stored replaces only that record.
    h264_pps* before = h264_lookup_pps(&store, 5);
    h264_pps* replacement = pps(5);
    replacement->chroma_qp_index_offset = 3;
    h264_store_pps(&store, replacement);
    EXPECT_EQ(3, h264_lookup_pps(&store, 5)->chroma_qp_index_offset);
    int stored = 0;
    for (h264_pps* p : store.pps) {
        stored += p != nullptr;
    }
    EXPECT_EQ(32, stored);
    (void)before;

    SpsSyntax syntax;
    syntax.sps_id = 7;
    h264_store_sps(&store, decodeSps(writeSps(syntax)));
    EXPECT_EQ(7u, h264_lookup_sps(&store, 7)->sps_id);
    EXPECT_EQ(nullptr, h264_lookup_sps(&store, 8));
    h264_reset_parameter_sets(&store);
    EXPECT_EQ(nullptr, h264_lookup_pps(&store, 0));
    EXPECT_EQ(nullptr, h264_lookup_sps(&store, 7));
    h264_destroy_parameter_sets(&store);
}

TEST(H264ParameterSets, Dumps)
{
    SpsSyntax syntax;
    syntax.vui = true;
    syntax.timing = false;
    syntax.crop = true;
    syntax.crop_offsets[3] = 4;
    h264_sps* sps = decodeSps(writeSps(syntax));
    ASSERT_NE(nullptr, sps);
    testing::internal::CaptureStdout();
    h264_dump_sps(sps);
    h264_dump_sps(nullptr);
    h264_dump_pps(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("sps: size 176 x 144\n"));
    EXPECT_NE(std::string::npos, out.find("sps: crop 0 0 0 8\n"));
    EXPECT_NE(std::string::npos, out.find("sps->sar.num 4 sps->sar.denom 3\n"));
    EXPECT_NE(std::string::npos, out.find("sps->timing_info_present_flag 0\n"));
    EXPECT_NE(std::string::npos, out.find("sps->num_units_in_tick 0\n"));
    EXPECT_NE(std::string::npos, out.find("sps->max_dec_frame_buffering 3\nnull SPS\nnull PPS\n"));
    h264_destroy_sps(sps);

    PpsSyntax p;
    p.qp = -4;
    h264_pps* pps = decodePps(writePps(p));
    ASSERT_NE(nullptr, pps);
    testing::internal::CaptureStdout();
    h264_dump_pps(pps);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, out.find("pps->pps_id=0\npps->sps_id=0\npps->entropy_coding_mode_flag=1\n"));
    EXPECT_NE(std::string::npos, out.find("pps->num_ref_idx_l1_active_minus=0\n"));
    EXPECT_NE(std::string::npos, out.find("pps->pic_init_qp_minus26=-4\n"));
    EXPECT_NE(std::string::npos, out.find("pps->second_chroma_qp_index_offset=-2\n"));
    h264_destroy_pps(pps);
}
