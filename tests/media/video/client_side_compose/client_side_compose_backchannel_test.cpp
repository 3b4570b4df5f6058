// The back-channel bytes of the client-side compositor: the 16-byte hello and the 48-byte
// pane-zoom message, their check word, and how often each goes out.
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "tests/media/video/client_side_compose/csc_composer.h"
#include "tests/media/video/client_side_compose/csc_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace csctest;

uint32_t le32(const std::vector<uint8_t>& m, int at)
{
    return m[at] | (m[at + 1] << 8) | (m[at + 2] << 16) | (uint32_t(m[at + 3]) << 24);
}

// The receiving compositor's rule: the 16-bit field at 10 equals (h ^ (h >> 16)) & 0xffff of
// the block hash over the message with that field zeroed, and the length byte matches the kind.
bool checkWordValid(const std::vector<uint8_t>& m)
{
    if (m.size() < 12 || m[9] != m.size()) {
        return false;
    }
    uint32_t words[16] = {};
    std::memcpy(words, m.data(), m.size());
    auto* b = reinterpret_cast<uint8_t*>(words);
    b[10] = b[11] = 0;
    uint32_t h = zv_media_util_block_hash(b, static_cast<int>(m.size()));
    uint32_t word = (h ^ (h >> 16)) & 0xffff;
    return m[10] == (word & 0xff) && m[11] == (word >> 8);
}

const uint32_t kContentPane = LAYOUT_PANE_FLAG_UID | LAYOUT_PANE_FLAG_IMPORTANT |
                              LAYOUT_PANE_FLAG_CONTENT | LAYOUT_PANE_FLAG_SOURCE_INFO;

layout_info* contentLayout()
{
    layout_pane p = pane(77, 0, 0, 640, 360, kContentPane);
    p.orig_w = 1280;
    p.orig_h = 720;
    p.scale_w = 640;
    p.scale_h = 360;
    layout_info* l = clientSideLayout({p}, 1280, 720);
    return l;
}

TEST(CscBackchannelTest, HelloBytesAndInterval)
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = makeCompositor(&rec, true);
    layout_info* l = clientSideLayout({pane(1, 0, 0, 640, 360, LAYOUT_PANE_FLAG_UID)}, 640, 360);
    feed(csc, 640, 360, l);
    auto hellos = rec.messagesOfKind(1);
    ASSERT_EQ(1u, hellos.size());
    const std::vector<uint8_t>& h = hellos[0];
    const std::vector<uint8_t> fixed = {0x12, 6, 0, 8, 0, 0, 0, 0, 1, 16};
    EXPECT_EQ(fixed, std::vector<uint8_t>(h.begin(), h.begin() + 10));
    EXPECT_EQ(5, h[12]);
    EXPECT_EQ(0, h[13]) << "client-side compose allowed";
    EXPECT_EQ(0, h[14] | h[15]);
    EXPECT_TRUE(checkWordValid(h));
    for (size_t i = 0; i < h.size(); ++i) {
        std::vector<uint8_t> changed = h;
        changed[i] ^= 0x01;
        EXPECT_FALSE(checkWordValid(changed)) << "byte " << i;
    }
    // Every second until acknowledged, then every 15 seconds.
    clock.advanceMs(1000);
    feed(csc, 640, 360, l);
    EXPECT_EQ(1u, rec.messagesOfKind(1).size());
    clock.advanceMs(1);
    feed(csc, 640, 360, l);
    EXPECT_EQ(2u, rec.messagesOfKind(1).size());
    layout_info* acked = clientSideLayout({pane(1, 0, 0, 640, 360, LAYOUT_PANE_FLAG_UID)}, 640, 360,
                                          CSC_LAYOUT_FLAG_CLIENT_SIDE | 0x10);
    clock.advanceMs(2000);
    feed(csc, 640, 360, acked);
    EXPECT_EQ(2u, rec.messagesOfKind(1).size());
    clock.advanceMs(13001);
    feed(csc, 640, 360, acked);
    EXPECT_EQ(3u, rec.messagesOfKind(1).size());
    layout_info_destroy(acked);
    layout_info_destroy(l);
    client_side_compose_destroy(csc);

    Recorder plain_rec;
    client_side_compose* plain = makeCompositor(&plain_rec, false);
    feed(plain, 64, 64, nullptr);
    ASSERT_EQ(1u, plain_rec.messagesOfKind(1).size());
    EXPECT_EQ(1, plain_rec.messagesOfKind(1)[0][13]) << "opted out of client-side compose";
    EXPECT_TRUE(checkWordValid(plain_rec.messagesOfKind(1)[0]));
    client_side_compose_destroy(plain);

    Recorder silent_rec;
    client_side_compose* silent = makeCompositor(&silent_rec, true, false);
    feed(silent, 64, 64, nullptr);
    EXPECT_TRUE(silent_rec.messages.empty());
    client_side_compose_destroy(silent);
}

TEST(CscBackchannelTest, PaneZoomBytesAtDevicePixelRatio2)
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = makeCompositor(&rec, true);
    client_side_compose_set_device_pixel_ratio(csc, 2.0f);
    client_side_compose_set_canvas_dimensions(csc, 640, 360, nullptr, false, 0, 0);
    layout_info* l = contentLayout();
    feed(csc, 640, 360, l);
    settle(csc);
    auto zooms = rec.messagesOfKind(2);
    ASSERT_FALSE(zooms.empty());
    const std::vector<uint8_t>& z = zooms.back();
    ASSERT_EQ(48u, z.size());
    const std::vector<uint8_t> fixed = {0x12, 6, 0, 40, 0, 0, 0, 0, 2, 48};
    EXPECT_EQ(fixed, std::vector<uint8_t>(z.begin(), z.begin() + 10));
    EXPECT_EQ(77u, le32(z, 12));
    EXPECT_EQ(1280u, le32(z, 16));
    EXPECT_EQ(720u, le32(z, 20));
    EXPECT_EQ(1280u, le32(z, 24));
    EXPECT_EQ(720u, le32(z, 28));
    // The pane fills the 640 x 360 canvas: halved by the ratio, in 1/256 pixel.
    EXPECT_EQ(0u, le32(z, 32));
    EXPECT_EQ(320u * 256, le32(z, 36));
    EXPECT_EQ(0u, le32(z, 40));
    EXPECT_EQ(180u * 256, le32(z, 44));
    EXPECT_TRUE(checkWordValid(z));
    for (size_t i = 0; i < z.size(); ++i) {
        std::vector<uint8_t> changed = z;
        changed[i] ^= 0x80;
        EXPECT_FALSE(checkWordValid(changed)) << "byte " << i;
    }
    layout_info_destroy(l);
    client_side_compose_destroy(csc);
}

TEST(CscBackchannelTest, PaneZoomRateLimits)
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = makeCompositor(&rec, true);
    client_side_compose_set_canvas_dimensions(csc, 640, 360, nullptr, false, 0, 0);
    layout_info* l = contentLayout();
    feed(csc, 640, 360, l);
    settle(csc);
    clock.advanceMs(2000);
    client_side_compose_step(csc, 0);
    size_t sent = rec.messagesOfKind(2).size();
    // Unchanged: once a second.
    clock.advanceMs(999);
    client_side_compose_step(csc, 0);
    EXPECT_EQ(sent, rec.messagesOfKind(2).size());
    clock.advanceMs(1);
    client_side_compose_step(csc, 0);
    EXPECT_EQ(sent + 1, rec.messagesOfKind(2).size());
    // Changed: at most every 100 ms.
    client_side_compose_set_device_pixel_ratio(csc, 2.0f);
    clock.advanceMs(99);
    client_side_compose_step(csc, 0);
    EXPECT_EQ(sent + 1, rec.messagesOfKind(2).size());
    clock.advanceMs(1);
    client_side_compose_step(csc, 0);
    EXPECT_EQ(sent + 2, rec.messagesOfKind(2).size());
    EXPECT_EQ(320u * 256, le32(rec.messagesOfKind(2).back(), 36));
    layout_info_destroy(l);
    client_side_compose_destroy(csc);
}

TEST(CscBackchannelTest, ScrolledContentIsReportedInsideItsViewport)
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = makeCompositor(&rec, true);
    client_side_compose_set_canvas_dimensions(csc, 640, 360, nullptr, false, 0, 0);
    layout_info* l = contentLayout();
    feed(csc, 640, 360, l);
    settle(csc);
    client_side_compose_object* o = objectWithUid(csc, 77);
    ASSERT_NE(nullptr, o);
    struct
    {
        const char* title;
        float left, right, top, bottom;
        int32_t want[4];
    } cases[] = {
        {"a gap at the right edge is closed", -200, 440, 0, 360, {0, 640, 0, 360}},
        {"content zoomed twice, panned past the left edge",
         100,
         1380,
         -100,
         620,
         {0, 1280, -100, 620}},
        {"a gap at the bottom is closed", 0, 640, -100, 260, {0, 640, 0, 360}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        o->current.left = c.left;
        o->current.right = c.right;
        o->current.top = c.top;
        o->current.bottom = c.bottom;
        clock.advanceMs(1000);
        client_side_compose_step(csc, 0);
        const std::vector<uint8_t> z = rec.messagesOfKind(2).back();
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c.want[k] * 256, int32_t(le32(z, 32 + 4 * k))) << k;
        }
    }
    layout_info_destroy(l);
    client_side_compose_destroy(csc);
}

TEST(CscBackchannelTest, TheSendersComposerAcceptsBothMessagesAndRefusesChangedBytes)
{
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = makeCompositor(&rec, true);
    client_side_compose_set_device_pixel_ratio(csc, 2.0f);
    client_side_compose_set_canvas_dimensions(csc, 640, 360, nullptr, false, 0, 0);
    layout_info* l = contentLayout();
    feed(csc, 640, 360, l);
    settle(csc);
    std::vector<std::vector<uint8_t>> messages = {rec.messagesOfKind(1).at(0),
                                                  rec.messagesOfKind(2).at(0)};
    TestComposer sender(640, 360);
    for (const auto& m : messages) {
        SCOPED_TRACE(m[8] == 1 ? "hello" : "pane zoom");
        EXPECT_TRUE(sender.accepts(m.data(), int(m.size())));
        for (size_t i = 0; i < m.size(); ++i) {
            std::vector<uint8_t> changed = m;
            changed[i] ^= 0x10;
            EXPECT_FALSE(sender.accepts(changed.data(), int(changed.size()))) << "byte " << i;
        }
    }
    layout_info_destroy(l);
    client_side_compose_destroy(csc);
}

} // namespace
