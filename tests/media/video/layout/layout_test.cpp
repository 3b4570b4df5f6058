// The layout record, its wire form in versions 3 to 5, the pane usage message, the classifier
// and the passthrough conversion.
#include "media/video/layout/layout_info.h"

#include "media/media_common/zv_media_util/zv_media_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

layout_pane paneAt(int x, int y, int w, int h, uint32_t flags = 0, uint32_t uid = 0)
{
    layout_pane p{};
    p.x = static_cast<uint16_t>(x);
    p.y = static_cast<uint16_t>(y);
    p.width = static_cast<uint16_t>(w);
    p.height = static_cast<uint16_t>(h);
    p.flags = flags;
    p.uid = uid;
    return p;
}

layout_info* makeLayout(int width, int height, const std::vector<layout_pane>& panes,
                        int version = 4, uint8_t flags = 0)
{
    layout_info* li = layout_info_create(static_cast<int>(panes.size()));
    li->width = static_cast<uint16_t>(width);
    li->height = static_cast<uint16_t>(height);
    li->flags = flags;
    li->preferred_tx_version = static_cast<uint8_t>(version);
    li->num_panes = static_cast<uint8_t>(panes.size());
    for (size_t i = 0; i < panes.size(); ++i) {
        li->panes[i] = panes[i];
    }
    layout_info_set_hash(li, true);
    return li;
}

std::vector<layout_pane> grid(int columns, int rows, int w, int h)
{
    std::vector<layout_pane> panes;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            panes.push_back(paneAt(c * w, r * h, w, h));
        }
    }
    return panes;
}

Bytes write(layout_info* li, int size = 400, const uint8_t* supplement = nullptr, int n = 0,
            bool sort = false)
{
    Bytes out(static_cast<size_t>(size));
    int length = layout_info_serialize(li, out.data(), size, supplement, n, sort, "test");
    out.resize(static_cast<size_t>(length));
    return out;
}

// Packs fields MSB first, for hand-made wire data.
struct BitPacker
{
    Bytes bytes;
    int bits = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i, ++bits) {
            if (bits % 8 == 0) {
                bytes.push_back(0);
            }
            if ((v >> i) & 1) {
                bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            }
        }
    }
};

// One version-4 pane at (0,0) 1x1 in a 1x1 picture with the given pane flags (F = 16).
Bytes onePaneWithFlags(uint32_t pane_flags, uint8_t layout_flags)
{
    BitPacker b;
    b.put(4, 4);
    b.put(layout_flags, 8);
    b.put(1, 8);
    b.put(0, 4);
    b.put(0, 4);
    b.put(15, 4);
    b.put(1, 1);
    b.put(1, 1);
    if (layout_flags & LAYOUT_FLAG_HAS_LOGICAL_INFO) {
        b.put(1, 1);
        b.put(1, 1);
    }
    b.put(1, 1); // x
    b.put(0, 1); // width in full
    b.put(1, 1);
    b.put(1, 1); // y
    b.put(0, 1); // height in full
    b.put(1, 1);
    b.put(0, 1);
    b.put(pane_flags, 16);
    b.put(0, 32 + 64 + 1 + 16);
    return b.bytes;
}

TEST(LayoutWire, EdgeCases)
{
    struct Case
    {
        const char* title;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"2x2 grid: only the first size and the second row's start are written in full",
         [] {
             layout_info* li = makeLayout(1280, 720, grid(2, 2, 640, 360));
             // 32 header + 11 + 10 size; pane 1: 1+12+1+11 and flags 2; panes 2 and 4: 5 bits;
             // pane 3: 12+1+11+1+1; supplement bit and check value: 133 bits.
             Bytes b = write(li);
             EXPECT_EQ(17u, b.size());
             layout_info* back =
                 layout_info_deserialize(b.data(), static_cast<int>(b.size()), false);
             ASSERT_NE(nullptr, back);
             EXPECT_EQ(li->hash, back->hash);
             layout_info_destroy(back);
             layout_info_destroy(li);
         }},
        {"3x3 grid: the third row's start is predicted too",
         [] {
             layout_info* li = makeLayout(1920, 1080, grid(3, 3, 640, 360));
             // 54 + 28 + 5 + 5 + 27 + 5 * 4 + 17 = 161 bits; without the row memory 183.
             EXPECT_EQ(21u, write(li).size());
             layout_info_destroy(li);
         }},
        {"version 3 reads back without source or logical information, flags bits 0 to 2",
         [] {
             layout_pane p = paneAt(10, 20, 300, 200, 0x1a7, 0xabcd1234);
             p.orig_w = 600;
             p.orig_h = 400;
             p.scale_w = 300;
             p.scale_h = 200;
             p.lgl_w = 30;
             p.lgl_h = 20;
             p.lgl_x = 1;
             p.lgl_y = 2;
             layout_info* li = makeLayout(640, 360, {p, paneAt(320, 0, 320, 360, 0x4)}, 3,
                                          LAYOUT_FLAG_HAS_LOGICAL_INFO);
             li->lgl_w = 64;
             li->lgl_h = 36;
             layout_info_set_hash(li, true);
             Bytes b = write(li);
             ASSERT_FALSE(b.empty());
             EXPECT_EQ(3, b[0] >> 4);
             layout_info* back =
                 layout_info_deserialize(b.data(), static_cast<int>(b.size()), false);
             ASSERT_NE(nullptr, back);
             ASSERT_EQ(2, back->num_panes);
             EXPECT_EQ(0, back->lgl_w);
             EXPECT_EQ(4, back->preferred_tx_version);
             const layout_pane& q = back->panes[0];
             EXPECT_EQ(7u, q.flags);
             EXPECT_EQ(0xabcd1234u, q.uid);
             EXPECT_EQ(10, q.x);
             EXPECT_EQ(20, q.y);
             EXPECT_EQ(300, q.width);
             EXPECT_EQ(200, q.height);
             EXPECT_EQ(0, q.orig_w + q.scale_w + q.lgl_w + q.lgl_x + q.lgl_y);
             EXPECT_EQ(4u, back->panes[1].flags);
             layout_info_destroy(back);
             layout_info_destroy(li);
         }},
        {"version 6 gives an empty incompatible layout with a hash",
         [] {
             const uint8_t b[] = {0x61, 0x23};
             layout_info* li = layout_info_deserialize(b, 2, false);
             ASSERT_NE(nullptr, li);
             EXPECT_EQ(1, li->incompatible_version);
             EXPECT_EQ(0, li->num_panes);
             EXPECT_NE(0u, li->hash);
             layout_info_destroy(li);
             li = layout_info_deserialize(b, 0, false);
             ASSERT_NE(nullptr, li);
             EXPECT_EQ(1, li->incompatible_version);
             layout_info_destroy(li);
         }},
        {"a flipped bit in the pane area is caught unless the check is skipped",
         [] {
             std::vector<layout_pane> panes = grid(2, 2, 640, 360);
             for (size_t i = 0; i < panes.size(); ++i) {
                 panes[i].flags = 3;
                 panes[i].uid = 0x1000 + static_cast<uint32_t>(i);
             }
             layout_info* li = makeLayout(1280, 720, panes);
             Bytes b = write(li);
             ASSERT_GT(b.size(), 12u);
             b[10] ^= 0x04; // inside the second pane's uid
             testing::internal::CaptureStdout();
             EXPECT_EQ(nullptr,
                       layout_info_deserialize(b.data(), static_cast<int>(b.size()), false));
             EXPECT_NE(std::string::npos,
                       testing::internal::GetCapturedStdout().find("layout deserialize error"));
             layout_info* skipped =
                 layout_info_deserialize(b.data(), static_cast<int>(b.size()), true);
             ASSERT_NE(nullptr, skipped);
             EXPECT_NE(li->hash, skipped->hash);
             layout_info_destroy(skipped);
             layout_info_destroy(li);
         }},
        {"a 256-byte supplement is carried; 257 bytes are refused",
         [] {
             layout_info* li = makeLayout(1280, 720, grid(2, 1, 640, 720));
             uint8_t supplement[257];
             for (int i = 0; i < 257; ++i) {
                 supplement[i] = static_cast<uint8_t>(i * 7);
             }
             Bytes b = write(li, 400, supplement, 256);
             ASSERT_FALSE(b.empty());
             layout_info* back =
                 layout_info_deserialize(b.data(), static_cast<int>(b.size()), false);
             ASSERT_NE(nullptr, back);
             EXPECT_EQ(li->hash, back->hash);
             layout_info_destroy(back);
             EXPECT_TRUE(write(li, 400, supplement, 257).empty());
             // Another supplement changes the check value.
             supplement[3] ^= 1;
             Bytes other = write(li, 400, supplement, 256);
             EXPECT_NE(b, other);
             layout_info_destroy(li);
         }},
        {"sorted serialization drops the last panes until it fits and logs it",
         [] {
             std::vector<layout_pane> panes;
             for (int i = 4; i >= 0; --i) {
                 panes.push_back(paneAt(i * 100 + 7, i * 50 + 3, 90 + i, 40 + i, 2, 0x5000 + i));
             }
             layout_info* li = makeLayout(1000, 600, panes);
             layout_info* three = makeLayout(1000, 600, {panes[4], panes[3], panes[2]});
             int size = static_cast<int>(write(three).size());
             testing::internal::CaptureStdout();
             Bytes b = write(li, size, nullptr, 0, true);
             std::string out = testing::internal::GetCapturedStdout();
             ASSERT_EQ(static_cast<size_t>(size), b.size());
             EXPECT_NE(std::string::npos,
                       out.find("test layout serialize dropping 2 panes (5->3) version 4 "
                                "buffer size " +
                                std::to_string(size)))
                 << out;
             layout_info* back = layout_info_deserialize(b.data(), size, false);
             ASSERT_NE(nullptr, back);
             EXPECT_EQ(three->hash, back->hash);
             layout_info_destroy(back);
             // Nothing fits: 0.
             EXPECT_TRUE(write(li, 4, nullptr, 0, true).empty());
             layout_info_destroy(three);
             layout_info_destroy(li);
         }},
        {"the writer refuses what it cannot carry",
         [] {
             layout_info* bad_flags = makeLayout(64, 64, {paneAt(0, 0, 64, 64, 0x200)});
             EXPECT_TRUE(write(bad_flags).empty());
             layout_pane logical = paneAt(0, 0, 64, 64, 0x100);
             logical.lgl_w = 5;
             layout_info* no_logical = makeLayout(64, 64, {logical});
             EXPECT_TRUE(write(no_logical).empty());
             layout_info* wide = makeLayout(32767, 64, {paneAt(0, 0, 64, 64)}, 3);
             EXPECT_TRUE(write(wide).empty());
             wide->width = 32766;
             layout_info_set_hash(wide, true);
             EXPECT_FALSE(write(wide).empty());
             layout_info_destroy(wide);
             layout_info_destroy(no_logical);
             layout_info_destroy(bad_flags);
         }},
        {"the reader refuses pane flags outside the known set and stray logical panes",
         [] {
             Bytes ok = onePaneWithFlags(0x1, 0);
             layout_info* li =
                 layout_info_deserialize(ok.data(), static_cast<int>(ok.size()), true);
             ASSERT_NE(nullptr, li);
             EXPECT_EQ(1u, li->panes[0].flags);
             layout_info_destroy(li);
             Bytes bit9 = onePaneWithFlags(0x201, 0);
             EXPECT_EQ(nullptr,
                       layout_info_deserialize(bit9.data(), static_cast<int>(bit9.size()), true));
             Bytes stray = onePaneWithFlags(0x101, 0);
             EXPECT_EQ(nullptr,
                       layout_info_deserialize(stray.data(), static_cast<int>(stray.size()), true));
             Bytes allowed = onePaneWithFlags(0x101, LAYOUT_FLAG_HAS_LOGICAL_INFO);
             li = layout_info_deserialize(allowed.data(), static_cast<int>(allowed.size()), true);
             ASSERT_NE(nullptr, li);
             layout_info_destroy(li);
         }},
        {"pane usage: 3 entries take 32 bytes; flags 1 gives nothing; 40 entries keep 32",
         [] {
             layout_pane_usage u;
             layout_pane_usage_init(&u);
             u.flags = 5;
             u.num_entries = 3;
             for (int i = 0; i < 3; ++i) {
                 u.entries[i] = {0x01020304u + i, static_cast<uint16_t>(640 + i), 360, 255};
             }
             uint8_t b[400] = {};
             EXPECT_EQ(0, layout_pane_usage_serialize(&u, b, 28));
             ASSERT_EQ(32, layout_pane_usage_serialize(&u, b, sizeof b));
             layout_pane_usage r;
             layout_pane_usage_deserialize(b, 29, &r);
             ASSERT_EQ(3, r.num_entries);
             EXPECT_EQ(0x01020305u, r.entries[1].uid);
             EXPECT_EQ(641, r.entries[1].width);
             EXPECT_EQ(255, r.entries[1].count);
             EXPECT_EQ(641, lpu_lookup(&r, 0x01020305u)->width);
             EXPECT_EQ(0, lpu_lookup(&r, 99)->width);
             layout_pane_usage_deserialize(b, 28, &r);
             EXPECT_EQ(0, r.flags);
             EXPECT_EQ(0, r.num_entries);
             b[0] = 1;
             layout_pane_usage_deserialize(b, 29, &r);
             EXPECT_EQ(0, r.flags);
             EXPECT_EQ(0, r.num_entries);
             b[0] = 5;
             b[1] = 40;
             layout_pane_usage_deserialize(b, 2 + 9 * 40, &r);
             EXPECT_EQ(32, r.num_entries);
             layout_pane_usage_deserialize(b, 2 + 9 * 40 - 1, &r);
             EXPECT_EQ(0, r.num_entries);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.check();
    }
    EXPECT_EQ(0, layout_info_periodic_stuff());
}

// A random layout the writer accepts, with values below 32767 so that version 3 takes it.
layout_info* randomLayout(std::mt19937& rng, int version)
{
    auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int n = below(12);
    layout_info* li = layout_info_create(n);
    li->preferred_tx_version = static_cast<uint8_t>(version);
    li->flags = static_cast<uint8_t>(below(256));
    li->width = static_cast<uint16_t>(below(4) ? 1280 : below(32767));
    li->height = static_cast<uint16_t>(below(4) ? 720 : below(32767));
    if (li->flags & LAYOUT_FLAG_HAS_LOGICAL_INFO) {
        li->lgl_w = static_cast<uint16_t>(below(2) ? li->width : below(65536));
        li->lgl_h = static_cast<uint16_t>(below(65536));
    }
    if (li->flags & LAYOUT_FLAG_HAS_DOCK) {
        li->dock_min_y = static_cast<uint16_t>(below(2) ? li->width / 2 : below(65536));
        li->dock_max_y = static_cast<uint16_t>(below(65536));
    }
    li->num_panes = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        layout_pane& p = li->panes[i];
        p.x = static_cast<uint16_t>(below(3) ? (i % 3) * 320 : below(32767));
        p.y = static_cast<uint16_t>(below(3) ? (i / 3) * 180 : below(32767));
        p.width = static_cast<uint16_t>(below(3) ? 320 : below(32767));
        p.height = static_cast<uint16_t>(below(3) ? 180 : below(32767));
        p.flags = static_cast<uint32_t>(below(0x10000)) & LAYOUT_ALL_PANE_FLAGS;
        if (!(li->flags & LAYOUT_FLAG_HAS_LOGICAL_INFO)) {
            p.flags &= ~LAYOUT_PANE_FLAG_LOGICAL;
        }
        if (p.flags & LAYOUT_PANE_FLAG_UID) {
            p.uid = static_cast<uint32_t>(rng());
        }
        if (p.flags & LAYOUT_PANE_FLAG_SOURCE_INFO) {
            p.orig_w = static_cast<uint16_t>(below(2) ? p.width : below(65536));
            p.orig_h = static_cast<uint16_t>(below(65536));
            p.scale_w = static_cast<uint16_t>(below(2) ? p.width : below(65536));
            p.scale_h = p.height;
            p.crop_l = static_cast<uint16_t>(below(2) ? 0 : below(65536));
            p.crop_t = static_cast<uint16_t>(below(100));
        }
        if (p.flags & LAYOUT_PANE_FLAG_LOGICAL) {
            p.lgl_x = static_cast<uint16_t>(p.x + below(3));
            p.lgl_y = static_cast<uint16_t>(below(65536));
            p.lgl_w = p.width;
            p.lgl_h = static_cast<uint16_t>(below(65536));
        }
    }
    layout_info_set_hash(li, true);
    return li;
}

TEST(LayoutWire, RandomLayoutsRoundTrip)
{
    std::mt19937 rng(79);
    for (int version = 3; version <= 5; ++version) {
        for (int round = 0; round < 300; ++round) {
            layout_info* li = randomLayout(rng, version);
            Bytes b = write(li, 2000);
            ASSERT_FALSE(b.empty());
            layout_info* back =
                layout_info_deserialize(b.data(), static_cast<int>(b.size()), false);
            ASSERT_NE(nullptr, back) << "version " << version << " round " << round;
            layout_info* expected = layout_info_copy(li);
            if (version == 3) {
                // Version 3 carries the rectangles, pane flags bits 0 to 2 and the uids.
                expected->lgl_w = expected->lgl_h = expected->dock_min_y = expected->dock_max_y = 0;
                for (int i = 0; i < expected->num_panes; ++i) {
                    layout_pane& p = expected->panes[i];
                    p.flags &= 7;
                    uint32_t uid = p.uid;
                    layout_pane keep = paneAt(p.x, p.y, p.width, p.height, p.flags, uid);
                    p = keep;
                }
            }
            layout_info_set_hash(expected, true);
            EXPECT_EQ(expected->hash, back->hash) << "version " << version << " round " << round;
            EXPECT_TRUE(
                layout_info_serialize_verify(expected, b.data(), static_cast<int>(b.size())));
            layout_info_destroy(expected);
            layout_info_destroy(back);
            layout_info_destroy(li);
        }
    }
}

TEST(LayoutRecord, ClassifyAndPassthroughConvert)
{
    // Rows at other heights, same weights row by row: same class.
    layout_info* a = makeLayout(
        1280, 720,
        {paneAt(0, 0, 640, 360, 3, 7), paneAt(640, 0, 640, 360), paneAt(0, 360, 640, 360, 0x10)});
    layout_info* b = makeLayout(
        1280, 720,
        {paneAt(0, 10, 640, 300, 3, 9), paneAt(640, 10, 640, 300), paneAt(0, 500, 640, 200, 0x10)});
    layout_info* c = makeLayout(
        1280, 720,
        {paneAt(0, 0, 640, 360, 3, 7), paneAt(640, 0, 640, 360), paneAt(0, 360, 640, 360)});
    uint32_t uid = 0;
    bool valid = false;
    uint32_t ca = classify_layout(a, &uid, &valid);
    EXPECT_EQ(7u, uid);
    EXPECT_TRUE(valid);
    EXPECT_EQ(ca, classify_layout(b, &uid, &valid));
    EXPECT_EQ(9u, uid);
    EXPECT_NE(ca, classify_layout(c, &uid, &valid));
    EXPECT_EQ(0u, classify_layout(nullptr, &uid, &valid));

    struct Case
    {
        uint32_t first_flags;
        uint8_t layout_flags;
        bool main;
        uint8_t expected_layout_flags;
        uint32_t expected_pane_flags;
    };
    const Case cases[] = {{0x10, 0x10, true, 0x50, 0x91},
                          {0x12 | 0x28, 0x0c, false, 0x23, 0x91 | 0x2 | 0x28},
                          {0x2, 0x0, true, 0x40, 0x3},
                          {0x4, 0x0, false, 0x23, 0x1}};
    for (const Case& t : cases) {
        layout_pane first = paneAt(100, 50, 320, 180, t.first_flags, 0x77);
        layout_info* li = makeLayout(1280, 720, {first, paneAt(0, 0, 64, 64)}, 4, t.layout_flags);
        if (t.layout_flags & LAYOUT_FLAG_HAS_LOGICAL_INFO) {
            li->lgl_w = 2000;
        }
        if (t.layout_flags & LAYOUT_FLAG_HAS_DOCK) {
            li->dock_max_y = 30;
        }
        layout_info* cv = layout_info_passthrough_convert(li, 640, 360, t.main);
        ASSERT_EQ(1, cv->num_panes);
        EXPECT_EQ(t.expected_layout_flags, cv->flags);
        const layout_pane& p = cv->panes[0];
        EXPECT_EQ(t.expected_pane_flags, p.flags);
        EXPECT_EQ(0, p.x + p.y);
        EXPECT_EQ(640, p.width);
        EXPECT_EQ(360, p.height);
        EXPECT_EQ((t.first_flags & 2) ? 0x77u : 0u, p.uid);
        EXPECT_EQ((t.first_flags & 0x10) ? 640 : 0, p.orig_w);
        EXPECT_EQ((t.first_flags & 0x10) ? 360 : 0, p.scale_h);
        EXPECT_EQ(1280, cv->width);
        EXPECT_EQ(0, cv->lgl_w + cv->dock_max_y);
        // The converted record is writable whatever the original carried.
        EXPECT_FALSE(write(cv).empty());
        layout_info_destroy(cv);
        layout_info_destroy(li);
    }
    layout_info_destroy(a);
    layout_info_destroy(b);
    layout_info_destroy(c);
}

} // namespace
