// Macroblock hint maps, regions of interest and aspect ratios.
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/aspect_ratio.h"
#include "media/video/videosurface/region_of_interest.h"
#include "tests/media/video/video_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using videotest::childOutput;

TEST(MhintMap, SizesAndReferences)
{
    struct Case
    {
        int w, h;
        int mb_w, mb_h, num;
    } cases[] = {{1920, 1080, 120, 68, 8160}, {16, 16, 1, 1, 1}, {17, 1, 2, 1, 2}, {0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        mhint* mh = mhint_create(c.w, c.h, true);
        ASSERT_NE(nullptr, mh);
        EXPECT_EQ(c.mb_w, mh->mb_width);
        EXPECT_EQ(c.mb_h, mh->mb_height);
        EXPECT_EQ(c.mb_w, mh->mb_stride);
        EXPECT_EQ(c.num, mh->num_mbs);
        EXPECT_EQ(1, mh->reference_count);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(mh->mbs) + 8 * c.num,
                  reinterpret_cast<uint8_t*>(mh->marker));
        EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mh->marker)) ^ 0xdeadbeefu,
                  *mh->marker);
        for (int n = 0; n < c.num; ++n) {
            ASSERT_EQ(0, mh->mbs[n].mode);
        }
        // The spare bytes after the marker are ours to read.
        volatile uint8_t past = reinterpret_cast<uint8_t*>(mh->marker)[4 + MHINT_SPARE_BYTES - 1];
        (void)past;
        mhint_check(mh);
        EXPECT_EQ(mh, mhint_reference(mh));
        EXPECT_EQ(2, mh->reference_count);
        mhint_destroy(mh);
        mhint_safe_destroy(&mh);
        EXPECT_EQ(nullptr, mh);
    }
    EXPECT_EQ(nullptr, mhint_reference(nullptr));
    mhint* none = nullptr;
    mhint_safe_destroy(&none);
    mhint_safe_destroy(nullptr);
    EXPECT_EQ(0u, mhint_get_reference_sample_time(nullptr));
    mhint_check(nullptr);
    mhint_clear(nullptr);
}

TEST(MhintMap, EntriesClearAndCompare)
{
    mhint* a = mhint_create(48, 32, true);
    mhint* b = mhint_create(48, 32, false);
    mhint_clear(b);
    mh_mb_ptr_xy(a, 2, 1)->mode = MHINT_MODE_INTER_16X16;
    mh_mb_ptr_xy(a, 2, 1)->mv[0] = -4;
    EXPECT_EQ(5, mh_mb_ptr_xy(a, 2, 1) - a->mbs);
    mhint_set_reference_sample_time(a, 3000);
    EXPECT_EQ(3000u, mhint_get_reference_sample_time(a));
    a->intra_frame = 1;
    mh_mb_ptr(b, 0)->flags = 3;

    bool killed = false;
    std::string out = childOutput([&] { mhint_compare(a, b); }, &killed);
    EXPECT_FALSE(killed);
    EXPECT_NE(std::string::npos, out.find("mhint compare: reference_surface_sample_time error"));
    EXPECT_NE(std::string::npos, out.find("mhint compare: intra_frame error"));
    EXPECT_EQ(std::string::npos, out.find("is_reference error"));
    EXPECT_NE(std::string::npos, out.find("mhint compare: (0,0) flags error"));
    EXPECT_NE(std::string::npos, out.find("mhint compare: (2,1) mode error"));
    EXPECT_NE(std::string::npos, out.find("mhint compare: ok"));

    mhint_clear(a);
    EXPECT_EQ(0, mh_mb_ptr_xy(a, 2, 1)->mode);

    mhint* wide = mhint_create(64, 32, true);
    out = childOutput([&] { mhint_compare(a, wide); }, &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(std::string::npos, out.find("mhint compare: width error")) << out;
    out = childOutput([&] { mh_mb_ptr(a, a->num_mbs); }, &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(std::string::npos, out.find("(n>=0)&&(n<mh->num_mbs)")) << out;
    out = childOutput(
        [&] {
            mhint* gone = mhint_create(16, 16, true);
            mhint_destroy(gone);
            mhint_reference(gone);
        },
        &killed);
    EXPECT_TRUE(killed);
    EXPECT_NE(std::string::npos, out.find("mhint reference")) << out;
    mhint_destroy(wide);
    mhint_destroy(a);
    mhint_destroy(b);
}

// ---------------------------------------------------------------------------------------------

region_of_interest roi(bool outside, int l, int r, int t, int b)
{
    region_of_interest x;
    x.valid = 1;
    x.outside = outside ? 1 : 0;
    x.left = static_cast<int16_t>(l);
    x.right = static_cast<int16_t>(r);
    x.top = static_cast<int16_t>(t);
    x.bottom = static_cast<int16_t>(b);
    return x;
}

TEST(RegionOfInterest, MacroblocksInRegions)
{
    region_of_interest none;
    roi_init(&none);
    EXPECT_EQ(0, none.valid);
    struct Case
    {
        const char* title;
        region_of_interest r;
        int x, y;
        bool in;
    } cases[] = {
        {"invalid accepts all", none, 1000, 1000, true},
        {"inside, whole block", roi(false, 16, 64, 16, 64), 16, 48, true},
        {"inside, straddles right", roi(false, 16, 64, 16, 64), 56, 16, false},
        {"inside, left of it", roi(false, 16, 64, 16, 64), 0, 16, false},
        {"outside, far away", roi(true, 16, 64, 16, 64), 64, 0, true},
        {"outside, touching left edge", roi(true, 16, 64, 16, 64), 0, 16, true},
        {"outside, overlapping", roi(true, 16, 64, 16, 64), 8, 8, false},
        {"outside, inside it", roi(true, 16, 64, 16, 64), 32, 32, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.in, roi_macroblock_in_region(&c.r, c.x, c.y)) << c.title;
    }
}

TEST(RegionOfInterest, Unions)
{
    region_of_interest none;
    roi_init(&none);
    struct Case
    {
        const char* title;
        region_of_interest a, b;
        region_of_interest want;
    } cases[] = {
        {"inside and outside: every block", roi(false, 0, 64, 0, 64), roi(true, 0, 16, 0, 16),
         none},
        {"two insides: intersection", roi(false, 0, 64, 16, 64), roi(false, 32, 128, 0, 48),
         roi(false, 32, 64, 16, 48)},
        {"two outsides: bounding box", roi(true, 0, 64, 16, 64), roi(true, 32, 128, 0, 48),
         roi(true, 0, 128, 0, 64)},
        {"disjoint insides", roi(false, 0, 32, 0, 32), roi(false, 64, 96, 0, 32),
         roi(false, 64, 32, 0, 32)},
        {"only a valid", roi(false, 1, 2, 3, 4), none, roi(false, 1, 2, 3, 4)},
        {"a invalid", none, roi(true, 5, 6, 7, 8), roi(true, 5, 6, 7, 8)},
    };
    for (const Case& c : cases) {
        region_of_interest out;
        std::memset(&out, 0xee, sizeof(out));
        roi_union(&c.a, &c.b, &out);
        EXPECT_EQ(0, std::memcmp(&c.want, &out, sizeof(out))) << c.title;
    }
    // Disjoint insides accept no block; a block in the union is in both regions.
    region_of_interest a = roi(false, 0, 32, 0, 32);
    region_of_interest b = roi(false, 64, 96, 0, 32);
    region_of_interest u;
    roi_union(&a, &b, &u);
    for (int x = 0; x < 128; x += 16) {
        EXPECT_FALSE(roi_macroblock_in_region(&u, x, 0));
    }
    a = roi(false, 0, 64, 0, 64);
    b = roi(false, 16, 96, 16, 96);
    roi_union(&a, &b, &u);
    for (int y = 0; y < 128; y += 16) {
        for (int x = 0; x < 128; x += 16) {
            EXPECT_EQ(roi_macroblock_in_region(&a, x, y) && roi_macroblock_in_region(&b, x, y),
                      roi_macroblock_in_region(&u, x, y));
        }
    }
    roi_union(&a, nullptr, &u);
    EXPECT_EQ(0, std::memcmp(&a, &u, sizeof(u)));
}

// ---------------------------------------------------------------------------------------------

TEST(AspectRatio, GuessFromSize)
{
    struct Case
    {
        int w, h;
        uint32_t num, den;
    } cases[] = {
        {1280, 720, 1, 1},  {640, 360, 1, 1},        {1920, 1080, 1, 1}, {1280, 768, 1, 1},
        {720, 576, 16, 15}, {720, 480, 8, 9},        {352, 288, 12, 11}, {1024, 540, 1, 1},
        {176, 144, 12, 11}, {640, 480, 1, 1},        {100, 100, 1, 1},   {16, 0, 0, 0},
        {16, -4, 0, 0},     {1366, 768, 2048, 2049}, {0, 10, 1, 1},
    };
    for (const Case& c : cases) {
        aspect_ratio r = guess_par_from_size(c.w, c.h);
        EXPECT_EQ(c.num, r.num) << c.w << "x" << c.h;
        EXPECT_EQ(c.den, r.den) << c.w << "x" << c.h;
    }
}

TEST(AspectRatio, H264CodesAndArithmetic)
{
    struct Code
    {
        uint32_t num, den;
        int code;
    } codes[] = {{24, 22, 2}, {12, 11, 2}, {0, 0, 0},      {5, 7, 255}, {1, 1, 1},
                 {2, 1, 16},  {4, 3, 14},  {320, 198, 13}, {3, 0, 0}};
    for (const Code& c : codes) {
        EXPECT_EQ(c.code, aspect_ratio_to_h264_code(aspect_ratio_make(c.num, c.den)))
            << c.num << ":" << c.den;
    }
    for (int code = 1; code <= 16; ++code) {
        EXPECT_EQ(code, aspect_ratio_to_h264_code(h264_code_to_aspect_ratio(code)));
    }
    aspect_ratio r = h264_code_to_aspect_ratio(14);
    EXPECT_EQ(4u, r.num);
    EXPECT_EQ(3u, r.den);
    for (int code : {0, 17, 255, -1}) {
        r = h264_code_to_aspect_ratio(code);
        EXPECT_EQ(0u, r.num | r.den) << code;
    }

    struct Op
    {
        const char* title;
        aspect_ratio got;
        uint32_t num, den;
    } ops[] = {
        {"16:9 / 4:3", aspect_ratio_divide(aspect_ratio_make(16, 9), aspect_ratio_make(4, 3)), 4,
         3},
        {"4:3 x 3:2", aspect_ratio_multiply(aspect_ratio_make(4, 3), aspect_ratio_make(3, 2)), 2,
         1},
        {"x 0:0", aspect_ratio_multiply(aspect_ratio_make(4, 3), aspect_ratio_make(0, 0)), 0, 0},
        {"/ 0:5", aspect_ratio_divide(aspect_ratio_make(4, 3), aspect_ratio_make(0, 5)), 0, 0},
        {"reduce 1920:1080", aspect_ratio_reduce(aspect_ratio_make(1920, 1080)), 16, 9},
        {"reduce 7:0", aspect_ratio_reduce(aspect_ratio_make(7, 0)), 0, 0},
    };
    for (const Op& op : ops) {
        EXPECT_EQ(op.num, op.got.num) << op.title;
        EXPECT_EQ(op.den, op.got.den) << op.title;
    }
    // One 64-bit word, numerator in the low half.
    static_assert(sizeof(aspect_ratio) == 8, "one word");
    aspect_ratio w = aspect_ratio_make(3, 5);
    uint64_t word;
    std::memcpy(&word, &w, 8);
    EXPECT_EQ(0x0000000500000003ull, word);
}

} // namespace
