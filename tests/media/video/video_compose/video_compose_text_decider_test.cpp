// The text decider over the empty font service and over a working fake of it.
#include "media/media_common/include/zv_generic_cache.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/video_compose/video_compose_text_decider.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils.h"
#include "tests/media/video/video_compose/fake_font_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<uint32_t> tdText(const char* ascii)
{
    return std::vector<uint32_t>(ascii, ascii + std::strlen(ascii));
}

class TextDeciderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        allocator = zv_media_get_default_block_allocator();
        blocks_before = media_block_allocator_get_outstanding_allocations(allocator);
        decider = video_compose_text_decider_create(allocator);
    }

    void TearDown() override
    {
        for (video_compose_text_element_t* e : elements) {
            video_compose_text_decider_remove_text(decider, e);
        }
        video_compose_text_decider_destroy(decider);
        EXPECT_EQ(media_block_allocator_get_outstanding_allocations(allocator), blocks_before);
        EXPECT_EQ(fakefont::liveJobs(), 0);
        if (video_compose_text_font_cache) {
            generic_cache_destroy(video_compose_text_font_cache);
            video_compose_text_font_cache = nullptr;
        }
        fakefont::setWorking(false);
    }

    // A working service and a fresh font cache.
    void useWorkingService()
    {
        fakefont::setWorking(true);
        video_compose_text_font_cache = generic_cache_create("test fonts", 4, 2, 1 << 24, 60000);
    }

    video_compose_text_element_t* add(const char* text, uint32_t group, int horizontal = -1,
                                      int vertical = -1, unsigned background = 0)
    {
        std::vector<uint32_t> chars = tdText(text);
        video_compose_text_element_t* e =
            video_compose_text_decider_add_text(decider, chars.data(), unsigned(chars.size()), 0,
                                                255, vertical, horizontal, group, background);
        elements.push_back(e);
        return e;
    }

    void remove(video_compose_text_element_t* e)
    {
        video_compose_text_decider_remove_text(decider, e);
        elements.erase(std::find(elements.begin(), elements.end(), e));
    }

    // Decides until the element's group is done (at most 10 frames); false when it never is.
    bool decideUntilDone(video_compose_text_element_t* e, uint8_t num = 1, uint8_t den = 1)
    {
        for (int i = 0; i < 10 && e->group->state != TEXT_GROUP_DONE; ++i) {
            video_compose_text_decider_decide(decider, num, den);
        }
        return e->group->state == TEXT_GROUP_DONE;
    }

    media_block_allocator* allocator = nullptr;
    int blocks_before = 0;
    video_compose_text_decider_t* decider = nullptr;
    std::vector<video_compose_text_element_t*> elements;
};

TEST_F(TextDeciderTest, GroupTakesTheSmallestPaneAndThePixelAspect)
{
    video_compose_text_element_t* a = add("Ann", 7);
    video_compose_text_element_t* b = add("Bob", 7);
    ASSERT_EQ(a->group, b->group);
    EXPECT_EQ(a->group->elements, b); // newest first
    video_compose_text_decider_set_pane_size(a, 400, 100, 0, 0, 1000);
    video_compose_text_decider_set_pane_size(b, 400, 60, 0, 0, 1000);
    video_compose_text_decider_decide(decider, 12, 11);
    EXPECT_EQ(a->group->font_size, 60u);
    EXPECT_EQ(a->group->horizontal_font_size, 55u);
    // A maximum size below the pane heights limits the group.
    video_compose_text_decider_set_pane_size(b, 400, 60, 0, 0, 40);
    EXPECT_EQ(a->group->state, TEXT_GROUP_IDLE);
    video_compose_text_decider_decide(decider, 1, 1);
    EXPECT_EQ(a->group->font_size, 40u);
    EXPECT_EQ(a->group->horizontal_font_size, 40u);
}

TEST_F(TextDeciderTest, EmptyServiceKeepsTheGroupDecidingAndDrawsNothing)
{
    video_compose_text_element_t* e = add("Carol", 0);
    // Without a pane size nothing moves.
    video_compose_text_decider_decide(decider, 1, 1);
    EXPECT_EQ(e->group->state, TEXT_GROUP_IDLE);
    video_compose_text_decider_set_pane_size(e, 320, 40, 4, 4, 64);
    for (int frame = 0; frame < 20; ++frame) {
        video_compose_text_decider_decide(decider, 1, 1);
        EXPECT_EQ(e->group->state, TEXT_GROUP_DECIDING) << frame;
        int x = -1;
        int y = -1;
        EXPECT_EQ(video_compose_text_decider_get_bitmap(e, &x, &y), nullptr) << frame;
    }
    EXPECT_EQ(e->current_job, ZV_FONT_JOB_DATA_EXTENT);
    EXPECT_EQ(e->font_job, nullptr);
}

TEST_F(TextDeciderTest, PaneSizeRestartsOnlyWhenItChanges)
{
    video_compose_text_element_t* e = add("Dave", 0);
    struct Row
    {
        const char* title;
        int width, height, x_offset, y_offset, max_size;
        video_compose_text_group_state expected;
    } rows[] = {
        {"the same size during a job", 320, 40, 2, 2, 64, TEXT_GROUP_DECIDING},
        {"another width", 300, 40, 2, 2, 64, TEXT_GROUP_IDLE},
        {"another height", 320, 30, 2, 2, 64, TEXT_GROUP_IDLE},
        {"another x offset", 320, 40, 3, 2, 64, TEXT_GROUP_IDLE},
        {"another y offset", 320, 40, 2, 3, 64, TEXT_GROUP_IDLE},
        {"another maximum size", 320, 40, 2, 2, 50, TEXT_GROUP_IDLE},
    };
    for (const Row& row : rows) {
        video_compose_text_decider_set_pane_size(e, 320, 40, 2, 2, 64);
        video_compose_text_decider_decide(decider, 1, 1);
        ASSERT_EQ(e->group->state, TEXT_GROUP_DECIDING) << row.title;
        video_compose_text_decider_set_pane_size(e, row.width, row.height, row.x_offset,
                                                 row.y_offset, row.max_size);
        EXPECT_EQ(e->group->state, row.expected) << row.title;
    }
    // Before any job was issued the same size restarts the group.
    video_compose_text_element_t* f = add("Eve", 0);
    video_compose_text_decider_set_pane_size(f, 320, 40, 2, 2, 64);
    f->group->state = TEXT_GROUP_DECIDING;
    video_compose_text_decider_set_pane_size(f, 320, 40, 2, 2, 64);
    EXPECT_EQ(f->group->state, TEXT_GROUP_IDLE);
}

TEST_F(TextDeciderTest, RemovingTheLastTextFreesItsGroup)
{
    int before = media_block_allocator_get_outstanding_allocations(allocator);
    video_compose_text_element_t* a = add("Ann", 9);
    video_compose_text_element_t* b = add("Bob", 9);
    video_compose_text_element_t* c = add("Cy", 0);
    EXPECT_EQ(decider->grouped, a->group);
    EXPECT_EQ(decider->ungrouped, c->group);
    remove(a);
    EXPECT_EQ(decider->grouped, b->group);
    EXPECT_EQ(b->group->elements, b);
    remove(b);
    EXPECT_EQ(decider->grouped, nullptr);
    remove(c);
    EXPECT_EQ(decider->ungrouped, nullptr);
    EXPECT_EQ(media_block_allocator_get_outstanding_allocations(allocator), before);
}

TEST_F(TextDeciderTest, WideTextShrinksItsGroup)
{
    useWorkingService();
    // Ten characters are 10 x the size wide: 300 pixels at 30 in a 200-pixel pane.
    video_compose_text_element_t* wide = add("0123456789", 3);
    video_compose_text_element_t* other = add("ab", 3);
    video_compose_text_decider_set_pane_size(wide, 200, 30, 0, 0, 100);
    video_compose_text_decider_set_pane_size(other, 600, 90, 0, 0, 100);
    video_compose_text_decider_decide(decider, 1, 1);
    EXPECT_EQ(wide->group->font_size, 30u);
    video_compose_text_decider_decide(decider, 1, 1);
    EXPECT_EQ(wide->group->font_size, 20u);
    EXPECT_EQ(wide->group->state, TEXT_GROUP_DECIDING);
    ASSERT_TRUE(decideUntilDone(wide));
    EXPECT_EQ(wide->group->font_size, 20u);
    videosurface* bitmap = video_compose_text_decider_get_bitmap(other, nullptr, nullptr);
    ASSERT_NE(bitmap, nullptr);
    videosurface_destroy(bitmap);
}

TEST_F(TextDeciderTest, RefusedJobsAreIssuedAgainLater)
{
    useWorkingService();
    video_compose_text_element_t* older = add("Ann", 5);
    video_compose_text_element_t* newer = add("Bob", 5);
    video_compose_text_decider_set_pane_size(older, 320, 40, 0, 0, 64);
    video_compose_text_decider_set_pane_size(newer, 320, 40, 0, 0, 64);
    // The first refusal stops the pass: the newest text is issued first.
    fakefont::setIssueBudget(1);
    video_compose_text_decider_decide(decider, 1, 1);
    EXPECT_EQ(newer->current_job, ZV_FONT_JOB_DATA_EXTENT);
    EXPECT_EQ(older->current_job, ZV_FONT_JOB_DATA_NONE);
    EXPECT_EQ(older->group->state, TEXT_GROUP_DECIDING);
    video_compose_text_decider_decide(decider, 1, 1);
    EXPECT_EQ(older->current_job, ZV_FONT_JOB_DATA_NONE);
    EXPECT_EQ(older->group->state, TEXT_GROUP_DECIDING);
    // Once the service takes jobs again the missing extent is issued, and with every extent
    // ready the same step issues the bitmaps.
    fakefont::setIssueBudget(-1);
    video_compose_text_decider_decide(decider, 1, 1);
    EXPECT_EQ(older->group->state, TEXT_GROUP_DECIDED);
    EXPECT_EQ(older->current_job, ZV_FONT_JOB_DATA_BITMAP);
    ASSERT_TRUE(decideUntilDone(older));
    EXPECT_NE(older->bitmap, nullptr);
    EXPECT_NE(newer->bitmap, nullptr);
}

TEST_F(TextDeciderTest, BackgroundsGiveTheirPlaques)
{
    useWorkingService();
    const unsigned black = videosurface_get_colour(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 1);
    const unsigned blue = videosurface_get_colour(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 7);
    // Font size 40 (the pane height): line height 40, margin (40 / 2 + 1) rounded down to even.
    // The text is 3 x 40 = 120 wide (3 x 36 at 12:11) and 40 high.
    struct Row
    {
        const char* title;
        unsigned background;
        uint8_t par_num, par_den;
        int x_margin, y_margin;
        int width, height;
        unsigned colour;
        int alpha;
    } rows[] = {
        {"none", 0, 1, 1, 20, 20, 160, 80, 0, 0},
        {"cartouche", 1, 1, 1, 40, 20, 200, 80, black, 0x80},
        {"cartouche at 12:11", 1, 12, 11, 36, 20, 180, 80, black, 0x80},
        {"strip", 2, 1, 1, 20, 20, 304, 80, black, 0x80},
        {"light strip", 3, 1, 1, 20, 20, 304, 80, blue, 0x34},
    };
    for (const Row& row : rows) {
        // The output's pixel aspect ratio is not part of the cache key.
        generic_cache_flush(video_compose_text_font_cache);
        video_compose_text_element_t* e = add("Ann", 0, -1, -1, row.background);
        video_compose_text_decider_set_pane_size(e, 320, 40, 8, 6, 64);
        ASSERT_TRUE(decideUntilDone(e, row.par_num, row.par_den)) << row.title;
        EXPECT_EQ(e->bitmap_x_margin, row.x_margin) << row.title;
        EXPECT_EQ(e->bitmap_y_margin, row.y_margin) << row.title;
        int x = 0;
        int y = 0;
        videosurface* plaque = video_compose_text_decider_get_bitmap(e, &x, &y);
        ASSERT_NE(plaque, nullptr) << row.title;
        EXPECT_EQ(plaque->width, row.width) << row.title;
        EXPECT_EQ(plaque->height, row.height) << row.title;
        // Left and top: offset plus margin.
        EXPECT_EQ(x, 8 + row.x_margin) << row.title;
        EXPECT_EQ(y, 6 + row.y_margin) << row.title;
        // The middle of the left edge is background, outside the glyphs and the corners.
        int mid = plaque->height / 2;
        EXPECT_EQ(plaque->alpha[mid * plaque->stride_alpha + 1], row.alpha) << row.title;
        if (row.alpha != 0) {
            EXPECT_EQ(plaque->y[mid * plaque->stride_y + 1], row.colour & 0xff) << row.title;
        }
        videosurface_destroy(plaque);
        remove(e);
    }
}

TEST_F(TextDeciderTest, PlacementFollowsThePositions)
{
    useWorkingService();
    struct Row
    {
        int horizontal, vertical;
        int x, y;
    } rows[] = {
        // Plaque 160 x 80 (no background) in a 320 x 40 pane, offsets 8 and 6, margins 20.
        {-1, -1, 28, 26},
        {0, 0, 80, -20},
        {1, 1, 320 - 160 - 20 - 8, 40 - 80 - 20 - 6},
    };
    for (const Row& row : rows) {
        video_compose_text_element_t* e = add("Ann", 0, row.horizontal, row.vertical);
        video_compose_text_decider_set_pane_size(e, 320, 40, 8, 6, 64);
        ASSERT_TRUE(decideUntilDone(e));
        int x = 0;
        int y = 0;
        videosurface* plaque = video_compose_text_decider_get_bitmap(e, &x, &y);
        ASSERT_NE(plaque, nullptr);
        EXPECT_EQ(x, row.x) << row.horizontal;
        EXPECT_EQ(y, row.y) << row.vertical;
        videosurface_destroy(plaque);
        remove(e);
    }
}

TEST_F(TextDeciderTest, EqualLabelsAreRenderedOnce)
{
    useWorkingService();
    video_compose_text_element_t* a = add("Same", 0);
    video_compose_text_element_t* b = add("Same", 0);
    video_compose_text_element_t* c = add("Other", 0);
    for (video_compose_text_element_t* e : {a, b, c}) {
        video_compose_text_decider_set_pane_size(e, 320, 40, 0, 0, 64);
    }
    ASSERT_TRUE(decideUntilDone(a));
    ASSERT_TRUE(decideUntilDone(b));
    ASSERT_TRUE(decideUntilDone(c));
    EXPECT_EQ(a->bitmap, b->bitmap);
    EXPECT_NE(a->bitmap, c->bitmap);
    EXPECT_EQ(video_compose_text_font_cache->hits.load(), 1u);
}

TEST_F(TextDeciderTest, CacheKeyHoldsEverythingThatShapesAPlaque)
{
    video_compose_text_element_t* e = add("Hi", 0, 1, -1, 3);
    e->font_index = 4;
    e->second_font_index = 5;
    video_compose_text_decider_set_pane_size(e, 0x0102, 0x0304, 0x0506, 0x0708, 0x090a);
    uint8_t key[VIDEO_COMPOSE_TEXT_CACHE_KEY_SIZE];
    video_compose_text_decider_cache_key(e, key);
    const uint8_t head[] = {1,    2,    4,    5,    3,   0, 0x02, 0x01, 0x04, 0x03, 0x0a, 0x09,
                            0x06, 0x05, 0x08, 0x07, 'H', 0, 0,    0,    'i',  0,    0,    0};
    EXPECT_EQ(std::memcmp(key, head, sizeof head), 0);
    for (size_t i = sizeof head; i < sizeof key; ++i) {
        ASSERT_EQ(key[i], 0) << i;
    }
    const uint8_t three[] = {1, 2, 3};
    EXPECT_EQ(video_compose_text_decider_cache_hash(three, 3), (1u * 33 + 2) * 33 + 3);
}

} // namespace
