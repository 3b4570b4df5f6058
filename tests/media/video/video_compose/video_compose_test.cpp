// The video composer's panes, settings, pane data, overlay chains and reports.
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_internal.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/video_compose/video_compose_text_decider.h"
#include "media/video/videosurface/videosurface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ComposeMessage
{
    unsigned type;
    uint32_t uid;
    std::string payload;
};

void composeCollect(void* user, const zv_media_control_header* h)
{
    static_cast<std::vector<ComposeMessage>*>(user)->push_back(
        {h->type, zv_media_control_header_uid(h),
         std::string(reinterpret_cast<const char*>(zv_media_control_header_payload(h)),
                     zv_media_control_header_payload_length(h))});
}

// Counts the null and non-null pictures handed to a snapshot request.
struct SnapshotCalls
{
    int nulls = 0;
    int pictures = 0;
};
SnapshotCalls compose_snapshot_calls[2];

long composeSnapshotA(snapshot_data*, videosurface* picture)
{
    (picture ? compose_snapshot_calls[0].pictures : compose_snapshot_calls[0].nulls)++;
    return 0;
}

long composeSnapshotB(snapshot_data*, videosurface* picture)
{
    (picture ? compose_snapshot_calls[1].pictures : compose_snapshot_calls[1].nulls)++;
    return 0;
}

int composeConsumerPush(void*, videosurface*)
{
    return 0;
}

class VideoComposeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        allocator = zv_media_get_default_block_allocator();
        blocks_before = media_block_allocator_get_outstanding_allocations(allocator);
        comp = video_compose_create(nullptr, 2, "comp");
        ASSERT_NE(comp, nullptr);
    }

    void TearDown() override
    {
        if (comp) {
            video_compose_destroy(comp);
        }
        EXPECT_EQ(media_block_allocator_get_outstanding_allocations(allocator), blocks_before);
    }

    std::vector<ComposeMessage> paneData()
    {
        std::vector<ComposeMessage> out;
        if (comp->pane_data) {
            zv_media_control_container_iterate(comp->pane_data, &out, composeCollect);
        }
        return out;
    }

    int slotOf(int index)
    {
        for (int s = 0; s < VIDEO_COMPOSE_MAX_PANES; ++s) {
            if (comp->panes[s] && comp->panes[s]->index == index) {
                return s;
            }
        }
        return -1;
    }

    media_block_allocator* allocator = nullptr;
    int blocks_before = 0;
    video_compose* comp = nullptr;
};

TEST_F(VideoComposeTest, CreationGivesTheInitialValues)
{
    EXPECT_EQ(comp->marker, VIDEO_COMPOSE_MARKER);
    EXPECT_NE(comp->layout_id, 0u);
    EXPECT_EQ(comp->format_flags, 2u);
    EXPECT_EQ(comp->last_interval, 3000u);
    EXPECT_EQ(comp->border_colour, 2u);
    EXPECT_EQ(comp->highlight_border_colour, 3u);
    EXPECT_EQ(comp->sixty_fps_threshold, 1200000u);
    EXPECT_EQ(comp->minimum_frame_period, 3000);
    EXPECT_EQ(comp->background_colour, 1u);
    EXPECT_EQ(comp->resume_delay, 2700u);
    EXPECT_EQ(comp->usage_hint.resolution_switchup_delay, 9000u);
    EXPECT_EQ(comp->client_compose_version, 4u);
    EXPECT_EQ(comp->dock_colour, 2u);
    EXPECT_EQ(comp->highlight_border_thickness, 6);
    EXPECT_STREQ(comp->name, "comp");
    EXPECT_STREQ(comp->resolution_chooser->name, "comp");
    EXPECT_NE(comp->text_decider, nullptr);
    EXPECT_NE(comp->queue, nullptr);
    EXPECT_EQ(video_compose_get_output(comp, 5), &comp->output);
    EXPECT_EQ(video_compose_get_resolution_chooser(comp), comp->resolution_chooser);

    ASSERT_EQ(compose_allocate_pane(comp, 3), VIDEO_COMPOSE_STATUS_OK);
    video_compose_pane* pane = compose_find_pane(comp, 3, false);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->marker, VIDEO_COMPOSE_PANE_MARKER);
    EXPECT_FLOAT_EQ(pane->pad_factor, 0.5f);
    EXPECT_EQ(pane->location_data.index, 3);
    EXPECT_STREQ(pane->retiming_fifo->name, "comp_input_3");
    EXPECT_EQ(video_compose_get_input(comp, 3), &pane->input);
    EXPECT_EQ(pane->input.consumer_context, pane);
    EXPECT_EQ(comp->number_of_panes, 1);
}

TEST_F(VideoComposeTest, PanesAndSettingsEdgeCases)
{
    // Indices 5 and 69 both probe slot 5 first.
    ASSERT_EQ(compose_allocate_pane(comp, 5), VIDEO_COMPOSE_STATUS_OK);
    ASSERT_EQ(compose_allocate_pane(comp, 69), VIDEO_COMPOSE_STATUS_OK);
    EXPECT_EQ(slotOf(5), 5);
    EXPECT_EQ(slotOf(69), 6);
    EXPECT_EQ(compose_find_pane(comp, 5, false)->index, 5);
    EXPECT_EQ(compose_find_pane(comp, 69, false)->index, 69);
    // After 5 goes, 69 is still found beyond the empty slot.
    ASSERT_EQ(compose_destroy_pane(comp, 5), VIDEO_COMPOSE_STATUS_OK);
    EXPECT_EQ(compose_find_pane(comp, 69, false)->index, 69);
    EXPECT_EQ(compose_find_pane(comp, 5, false), nullptr);

    // Flushing a missing pane does nothing.
    compose_flush_pane(comp, 12);
    EXPECT_EQ(comp->number_of_panes, 1);

    // The maximum frame rate.
    struct FpsRow
    {
        int fps;
        int32_t period;
    } fps_rows[] = {{0, 3000}, {-1, 3000}, {7, 12857}, {0, 12857}, {60, 1500}};
    for (const FpsRow& row : fps_rows) {
        video_compose_set_max_fps(comp, row.fps);
        EXPECT_EQ(comp->minimum_frame_period, row.period) << row.fps;
    }

    // The large flag: at least half of the area.
    struct LargeRow
    {
        int xd, yd, w, h;
        bool large;
    } large_rows[] = {{2, 2, 1, 1, false},
                      {2, 2, 2, 1, true},
                      {4, 4, 4, 2, true},
                      {4, 4, 3, 2, false},
                      {0, 0, 0, 0, false}};
    for (const LargeRow& row : large_rows) {
        ASSERT_EQ(compose_set_pane_position(comp, 69, row.xd, row.yd, 0, 0, row.w, row.h),
                  VIDEO_COMPOSE_STATUS_OK);
        EXPECT_EQ(compose_find_pane(comp, 69, false)->large, row.large)
            << row.xd << " " << row.yd << " " << row.w << " " << row.h;
    }
}

TEST_F(VideoComposeTest, FullSlotsAndSafeFormsReportAndChangeNothing)
{
    ASSERT_EQ(compose_allocate_pane(comp, 1), VIDEO_COMPOSE_STATUS_OK);
    video_compose_pane* pane = compose_find_pane(comp, 1, false);
    video_output producer;
    video_output_init(&producer);
    video_connect(&producer, &pane->input);

    struct Row
    {
        const char* title;
        std::function<video_compose_status_t()> call;
        video_compose_status_t expected;
    } rows[] = {
        {"a second pane with an index in use", [&] { return compose_allocate_pane(comp, 1); },
         VIDEO_COMPOSE_STATUS_PANE_EXISTS},
        {"layer 2", [&] { return compose_set_layer(comp, 1, 2); }, VIDEO_COMPOSE_STATUS_BAD_LAYER},
        {"layer -1", [&] { return compose_set_layer(comp, 1, -1); },
         VIDEO_COMPOSE_STATUS_BAD_LAYER},
        {"a connected pane made transparent",
         [&] { return compose_set_pane_transparent(comp, 1, true); },
         VIDEO_COMPOSE_STATUS_CONNECTED},
        {"position of a missing pane",
         [&] { return compose_set_pane_position(comp, 9, 2, 2, 0, 0, 1, 1); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"pad factor of a missing pane", [&] { return compose_set_pane_pad_factor(comp, 9, 90); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"significance", [&] { return compose_set_pane_set_significance(comp, 9, true, true); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"transparent", [&] { return compose_set_pane_transparent(comp, 9, true); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"focus", [&] { return compose_set_focus_flag(comp, 9, true); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"loudest speaker", [&] { return compose_set_loudest_speaker_flag(comp, 9, true); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"border", [&] { return video_compose_set_pane_border(comp, 9, true); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"highlight border", [&] { return video_compose_set_pane_highlight_border(comp, 9, true); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"uid", [&] { return compose_set_pane_uid(comp, 9, true, 7); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"layer", [&] { return compose_set_layer(comp, 9, 1); }, VIDEO_COMPOSE_STATUS_NO_PANE},
        {"spacing crop x", [&] { return compose_set_spacing_crop_x(comp, 9, 4); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"spacing crop y", [&] { return compose_set_spacing_crop_y(comp, 9, 4); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"min delay", [&] { return video_compose_set_min_delay(comp, 9, 40); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"max delay", [&] { return video_compose_set_max_delay(comp, 9, 400); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"blanking timeout",
         [&] { return video_compose_set_pane_blanking_timeout_ms(comp, 9, 100); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"location report", [&] { return video_compose_set_pane_location_report(comp, 9, true); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"add text",
         [&] {
             const uint32_t text[] = {'x'};
             return compose_add_pane_text(comp, 9, text, 1, 0, 0, 0, 0, 255, 0);
         },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"remove text", [&] { return compose_remove_pane_text(comp, 9); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"input overlay",
         [&] { return compose_set_pane_input_overlay_blob(comp, 9, 0, 0, 0, 1, 1, 5); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"overlay", [&] { return compose_set_pane_overlay_blob(comp, 9, 0, 0, 0, 1, 1, 5); },
         VIDEO_COMPOSE_STATUS_NO_PANE},
        {"destroy", [&] { return compose_destroy_pane(comp, 9); }, VIDEO_COMPOSE_STATUS_NO_PANE},
    };
    // A connected pane reports its FIFO, and says when it is blanked.
    char report[512];
    int reported_index = -1;
    EXPECT_EQ(video_compose_get_pane_report_string(comp, 64, report, sizeof report, nullptr), -1);
    EXPECT_EQ(video_compose_get_pane_report_string(comp, 0, report, sizeof report, nullptr), 0);
    pane->blanked = true;
    int length = video_compose_get_pane_report_string(comp, slotOf(1), report, sizeof report,
                                                      &reported_index);
    EXPECT_EQ(length, int(std::strlen(report)));
    EXPECT_EQ(reported_index, 1);
    EXPECT_NE(std::string(report).find("Blanked\n"), std::string::npos);
    pane->blanked = false;

    video_compose_pane before = *pane;
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.title;
    }
    EXPECT_EQ(std::memcmp(&before, pane, sizeof before), 0);
    EXPECT_EQ(comp->number_of_panes, 1);
    EXPECT_EQ(video_compose_get_input(comp, 9), nullptr);
    // The same transparency on a disconnected pane is taken.
    video_disconnect(&producer);
    video_output_destroy(&producer);
    EXPECT_EQ(compose_set_pane_transparent(comp, 1, true), VIDEO_COMPOSE_STATUS_OK);
    EXPECT_TRUE(pane->transparent);
    EXPECT_EQ(compose_set_layer(comp, 1, 1), VIDEO_COMPOSE_STATUS_OK);
    EXPECT_EQ(pane->layer, 1);

    // 64 slots: the 65th pane is refused and later operations find no pane.
    for (int index = 100; index < 163; ++index) {
        ASSERT_EQ(compose_allocate_pane(comp, index), VIDEO_COMPOSE_STATUS_OK) << index;
    }
    EXPECT_EQ(compose_allocate_pane(comp, 163), VIDEO_COMPOSE_STATUS_FULL);
    EXPECT_EQ(comp->number_of_panes, 64);
    EXPECT_EQ(compose_set_focus_flag(comp, 163, true), VIDEO_COMPOSE_STATUS_NO_PANE);
}

TEST_F(VideoComposeTest, PaneSettersChangeTheirField)
{
    ASSERT_EQ(compose_allocate_pane(comp, 2), VIDEO_COMPOSE_STATUS_OK);
    video_compose_pane* p = compose_find_pane(comp, 2, false);
    compose_set_pane_position(comp, 2, 4, 3, 1, 2, 3, 1);
    compose_set_pane_pad_factor(comp, 2, 25);
    compose_set_pane_set_significance(comp, 2, true, false);
    compose_set_focus_flag(comp, 2, true);
    compose_set_loudest_speaker_flag(comp, 2, true);
    video_compose_set_pane_border(comp, 2, true);
    video_compose_set_pane_highlight_border(comp, 2, true);
    compose_set_pane_uid(comp, 2, true, 77);
    compose_set_spacing_crop_x(comp, 2, 12);
    compose_set_spacing_crop_y(comp, 2, 70000);
    video_compose_set_pane_blanking_timeout_ms(comp, 2, 250);
    video_compose_set_pane_location_report(comp, 2, true);
    EXPECT_EQ(p->x_denominator, 4);
    EXPECT_EQ(p->y_denominator, 3);
    EXPECT_EQ(p->x, 1);
    EXPECT_EQ(p->y, 2);
    EXPECT_EQ(p->width, 3);
    EXPECT_EQ(p->height, 1);
    EXPECT_FLOAT_EQ(p->pad_factor, 0.25f);
    EXPECT_TRUE(p->important);
    EXPECT_FALSE(p->content);
    EXPECT_TRUE(p->focus && p->loudest_speaker && p->border && p->highlight_border);
    EXPECT_TRUE(p->uid_valid);
    EXPECT_EQ(p->uid, 77u);
    EXPECT_EQ(p->spacing_crop_x, 12);
    EXPECT_EQ(p->spacing_crop_y, int16_t(70000));
    EXPECT_EQ(p->blanking_timeout, 250u * 90);

    // The location report: pending once, then nothing until the next frame marks it.
    video_compose_pane_location_data out;
    int slot = slotOf(2);
    EXPECT_EQ(video_compose_get_pane_location_data(comp, 64, &out), -1);
    EXPECT_EQ(video_compose_get_pane_location_data(comp, slot, nullptr), -1);
    p->location_run_count = 9;
    EXPECT_EQ(video_compose_get_pane_location_data(comp, slot, &out), 1);
    EXPECT_EQ(out.index, 2);
    EXPECT_EQ(p->location_run_count, 0);
    EXPECT_EQ(video_compose_get_pane_location_data(comp, slot, &out), 0);
    EXPECT_EQ(video_compose_get_pane_location_data(comp, slot + 1, &out), 0);

    // A pane text goes to the text decider; a new one replaces it.
    const uint32_t name[] = {'A', 'n', 'n'};
    compose_add_pane_text(comp, 2, name, 3, -1, 1, 7, 2, 255, 1);
    video_compose_text_element_t* first = p->text_element;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->count, 3);
    EXPECT_EQ(first->group->group_id, 7u);
    EXPECT_EQ(first->background_type, 1);
    compose_add_pane_text(comp, 2, name, 2, -1, 1, 7, 2, 255, 1);
    EXPECT_EQ(p->text_element->count, 2);
    EXPECT_EQ(comp->text_decider->grouped->elements, p->text_element);
    EXPECT_EQ(p->text_element->next, nullptr);
    compose_remove_pane_text(comp, 2);
    EXPECT_EQ(p->text_element, nullptr);
    EXPECT_EQ(comp->text_decider->grouped, nullptr);
    // Destroying the composer removes a text still held.
    compose_add_pane_text(comp, 2, name, 3, 0, 0, 0, 0, 255, 0);
}

TEST_F(VideoComposeTest, PaneDataKeepsOneMessagePerTypeAndUid)
{
    video_compose_set_pane_data(nullptr, 35, 1, "x", 1);
    video_compose_set_pane_data(comp, 35, 10, "first", 5);
    video_compose_set_pane_data(comp, 35, 11, "other", 5);
    video_compose_set_pane_data(comp, 36, 10, "type36", 6);
    video_compose_set_pane_data(comp, 35, 10, "second", 6);
    std::vector<ComposeMessage> got = paneData();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].uid, 11u);
    EXPECT_EQ(got[1].type, 36u);
    EXPECT_EQ(got[2].uid, 10u);
    EXPECT_EQ(got[2].type, 35u);
    EXPECT_EQ(got[2].payload, "second");

    // Destroying a pane with that uid removes all its messages, of any type.
    ASSERT_EQ(compose_allocate_pane(comp, 4), VIDEO_COMPOSE_STATUS_OK);
    compose_set_pane_uid(comp, 4, true, 10);
    ASSERT_EQ(compose_destroy_pane(comp, 4), VIDEO_COMPOSE_STATUS_OK);
    got = paneData();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].uid, 11u);
    // A pane without a valid uid leaves them alone.
    ASSERT_EQ(compose_allocate_pane(comp, 4), VIDEO_COMPOSE_STATUS_OK);
    compose_set_pane_uid(comp, 4, false, 11);
    ASSERT_EQ(compose_destroy_pane(comp, 4), VIDEO_COMPOSE_STATUS_OK);
    EXPECT_EQ(paneData().size(), 1u);
}

TEST_F(VideoComposeTest, OverlayChainsUpdateKnownHandlesInPlace)
{
    compose_set_overlay_blob(comp, 99, 1, 2, 0, 10, 10, 0xabc);
    blob_overlay_data* first = comp->overlay_chain;
    ASSERT_NE(first, nullptr);
    first->miss_count = 2;
    compose_set_overlay_blob(comp, 0, 5, 6, 1, 20, 30, 0xabc);
    EXPECT_EQ(comp->overlay_chain, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->x, 5);
    EXPECT_EQ(first->y, 6);
    EXPECT_EQ(first->z, 1);
    EXPECT_EQ(first->reference_width, 20);
    EXPECT_EQ(first->reference_height, 30);
    EXPECT_EQ(first->miss_count, 0);
    compose_set_overlay_blob(comp, 0, 0, 0, 0, 1, 1, 0xdef);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->blob_handle, 0xdefu);

    ASSERT_EQ(compose_allocate_pane(comp, 8), VIDEO_COMPOSE_STATUS_OK);
    video_compose_pane* p = compose_find_pane(comp, 8, false);
    compose_set_pane_overlay_blob(comp, 8, 1, 1, 0, 2, 2, 7);
    compose_set_pane_input_overlay_blob(comp, 8, 1, 1, 0, 2, 2, 7);
    compose_set_pane_input_overlay_blob(comp, 8, 3, 3, 0, 2, 2, 7);
    ASSERT_NE(p->overlay_chain, nullptr);
    ASSERT_NE(p->input_overlay_chain, nullptr);
    EXPECT_EQ(p->input_overlay_chain->x, 3);
    EXPECT_EQ(p->input_overlay_chain->next, nullptr);
    EXPECT_EQ(p->overlay_chain->x, 1);
    // The chains go with the pane and the composer (the block count checks it).
}

TEST_F(VideoComposeTest, MainReportAndUsageInfo)
{
    char text[1024];
    comp->compose_width = 1280;
    comp->compose_height = 720;
    comp->output_par_numerator = 1;
    comp->output_par_denominator = 1;
    comp->frame_period = 3000;
    comp->frames_output = 30;
    int n = video_compose_get_main_report_string(comp, text, sizeof text);
    EXPECT_EQ(n, int(std::strlen(text)));
    std::string report(text);
    EXPECT_EQ(report.find("ComposeResolutionChanges"), std::string::npos);
    EXPECT_NE(report.find("ComposeWidth 1280\nComposeHeight 720\nComposePar 1 1 \n"),
              std::string::npos);
    EXPECT_NE(report.find("ComposeFramePeriod 3000\nComposeFramesOutput 30\n"
                          "ComposeAvgLatency 0\nComposeMaxLatency 0\n"),
              std::string::npos);
    EXPECT_NE(report.find("ComposeZeroDelay 0\n"), std::string::npos);
    EXPECT_EQ(report.find("ComposeOptimizedBandwidth"), std::string::npos);
    EXPECT_EQ(report.rfind("ReportPeriod ", 0), 0u);

    comp->resolution_changes = 2;
    comp->aspect_ratio_guessed = true;
    comp->latency_sum = 90 * 30;
    comp->latency_count = 3;
    comp->maximum_latency = 90 * 25;
    video_compose_set_optimized_bandwidth(comp, true, 500000);
    video_compose_get_main_report_string(comp, text, sizeof text);
    report = text;
    EXPECT_NE(report.find("ComposePar 1 1 *\nComposeResolutionChanges 2\n"), std::string::npos);
    EXPECT_NE(report.find("ComposeAvgLatency 10\nComposeMaxLatency 25\n"), std::string::npos);
    EXPECT_NE(report.find("ComposeOptimizedBandwidth 500000\n"), std::string::npos);
    // The period counters restart.
    EXPECT_EQ(comp->resolution_changes, 0);
    EXPECT_EQ(comp->frames_output, 0u);
    EXPECT_EQ(comp->latency_sum, 0u);
    EXPECT_EQ(comp->latency_count, 0u);
    EXPECT_EQ(comp->maximum_latency, 0u);
    // A short buffer stops cleanly.
    char small[16];
    EXPECT_LE(video_compose_get_main_report_string(comp, small, sizeof small), 16);

    video_compose_usage_info info;
    video_compose_get_usage_info(nullptr, &info);
    EXPECT_FALSE(info.pixels_known);
    EXPECT_EQ(info.pixels_per_second, 0.0f);
    comp->usage_pixels = 1000;
    comp->usage_pixels_known = true;
    comp->number_of_consumers = 3;
    comp->consumer_count_known = true;
    comp->frame_period = 0;
    video_compose_get_usage_info(comp, &info);
    EXPECT_TRUE(info.pixels_known);
    EXPECT_FLOAT_EQ(info.pixels_per_second, 30000.0f);
    EXPECT_TRUE(info.consumer_count_known);
    EXPECT_EQ(info.number_of_consumers, 3u);
    comp->frame_period = 6000;
    video_compose_get_usage_info(comp, &info);
    EXPECT_FLOAT_EQ(info.pixels_per_second, 15000.0f);
}

TEST_F(VideoComposeTest, ComposerSettings)
{
    video_compose_usage_hint hint{};
    hint.client_encoder = true;
    hint.auto_crop = true;
    hint.resolution_switchup_delay = 4500;
    video_compose_set_usage_hint(nullptr, &hint);
    video_compose_set_usage_hint(comp, &hint);
    EXPECT_TRUE(comp->resolution_chooser->usage_hint);
    video_compose_usage_hint back{};
    video_compose_get_usage_hint(comp, &back);
    EXPECT_TRUE(back.client_encoder && back.auto_crop);
    EXPECT_EQ(back.resolution_switchup_delay, 4500u);

    video_compose_display_size_hint(comp, 1280, 720);
    EXPECT_TRUE(comp->display_size_hint_set);
    EXPECT_EQ(comp->display_size_hint_width, 1280);
    video_compose_display_size_hint(comp, 0, 720);
    EXPECT_FALSE(comp->display_size_hint_set);

    video_compose_set_dock(comp, true, true, false, 9, true, 3);
    EXPECT_TRUE(comp->dock_enabled);
    EXPECT_EQ(comp->dock_y_denominator, 0u);
    EXPECT_EQ(comp->dock_y, 3u);

    video_compose_set_max_fps(comp, 30);
    compose_set_resume_delay(comp, 50);
    EXPECT_EQ(comp->resume_delay, 4500u);
    compose_set_suspended(comp, true);
    EXPECT_TRUE(comp->suspended);
    uint64_t until = comp->suspended_until;
    compose_set_suspended(comp, false);
    EXPECT_TRUE(comp->suspended); // the run clears it
    EXPECT_LT(comp->suspended_until, until);

    video_compose_throttle_enable(comp, false);
    EXPECT_TRUE(comp->throttling_disabled);
    video_compose_bit_rate_hint(comp, 700000);
    EXPECT_TRUE(comp->bit_rate_hint_set);
    EXPECT_EQ(comp->bit_rate_hint, 700000u);

    // Traces reach the chooser and the FIFOs through the composer's copy.
    std::vector<std::string> lines;
    zv_trace_stuff trace{};
    trace.user = &lines;
    trace.trace = [](void* user, const char* text) {
        static_cast<std::vector<std::string>*>(user)->push_back(text);
    };
    ASSERT_EQ(compose_allocate_pane(comp, 1), VIDEO_COMPOSE_STATUS_OK);
    video_compose_set_trace(comp, &trace);
    EXPECT_EQ(comp->resolution_chooser->trace, &comp->trace);
    EXPECT_EQ(compose_find_pane(comp, 1, false)->retiming_fifo->trace, &comp->fifo_trace);
    video_compose_set_optimized_bandwidth(comp, true, 100);
    video_compose_set_optimized_bandwidth(comp, true, 100);
    video_compose_resolution_chooser_reset(comp->resolution_chooser);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "comp set optimized bw 1 : 100");
    EXPECT_EQ(lines[1], "comp res chooser reset");
    video_compose_set_trace(comp, nullptr);
}

TEST_F(VideoComposeTest, SnapshotRequestsAndTheOutput)
{
    compose_snapshot_calls[0] = {};
    compose_snapshot_calls[1] = {};
    snapshot_data a{};
    a.do_snapshot = composeSnapshotA;
    a.pending = 1;
    snapshot_data b{};
    b.do_snapshot = composeSnapshotB;
    b.pending = 1;
    video_compose_snapshot(comp, &a);
    EXPECT_EQ(compose_snapshot_calls[0].nulls, 0);
    video_compose_snapshot(comp, &b);
    EXPECT_EQ(compose_snapshot_calls[0].nulls, 1);
    EXPECT_EQ(compose_snapshot_calls[0].pictures, 0);
    EXPECT_EQ(compose_snapshot_calls[1].nulls, 0);

    // Pictures are taken only while the output is connected.
    ASSERT_EQ(compose_allocate_pane(comp, 0), VIDEO_COMPOSE_STATUS_OK);
    video_compose_pane* pane = compose_find_pane(comp, 0, false);
    videosurface* picture = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
    EXPECT_EQ(compose_add_surface(pane, picture), 0);
    EXPECT_EQ(pane->retiming_fifo->num_surf, 0);
    video_input consumer;
    video_input_init(&consumer);
    consumer.push = composeConsumerPush;
    video_connect(video_compose_get_output(comp, 0), &consumer);
    EXPECT_EQ(compose_add_surface(pane, picture), 0);
    EXPECT_EQ(pane->retiming_fifo->num_surf, 1);
    video_disconnect(video_compose_get_output(comp, 0));
    video_input_destroy(&consumer);
    videosurface_destroy(picture);

    // The pane's backchannel record is copied whole.
    pane->backchannel.bit_rate = 123456;
    pane->backchannel.display_width = 640;
    video_backchannel_data out;
    std::memset(&out, 0xff, sizeof out);
    compose_get_backchannel_data(pane, &out);
    compose_get_backchannel_data(pane, nullptr);
    EXPECT_EQ(std::memcmp(&out, &pane->backchannel, sizeof out), 0);

    // Destruction completes the pending request with no picture.
    video_compose_destroy(comp);
    comp = nullptr;
    EXPECT_EQ(compose_snapshot_calls[1].nulls, 1);
}

TEST_F(VideoComposeTest, SwitchesAndSizeCallsAreHarmless)
{
    EXPECT_TRUE(video_compose_auto_crop_enabled);
    EXPECT_FALSE(video_compose_hud_enabled);
    video_compose_enable_hud(true);
    video_compose_enable_auto_cropping(false);
    EXPECT_TRUE(video_compose_hud_enabled);
    EXPECT_FALSE(video_compose_auto_crop_enabled);
    video_compose_enable_hud(false);
    video_compose_enable_auto_cropping(true);
    video_compose_set_size(comp, 1, 2, 3, 4);
    video_compose_client_backchannel_message_rx(comp, "x", 1);
}

using VideoComposeDeathTest = VideoComposeTest;

TEST_F(VideoComposeDeathTest, UseAfterDestroyStops)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ASSERT_EQ(compose_allocate_pane(comp, 3), VIDEO_COMPOSE_STATUS_OK);
    video_compose_pane* pane = compose_find_pane(comp, 3, false);
    ASSERT_EQ(compose_destroy_pane(comp, 3), VIDEO_COMPOSE_STATUS_OK);
    EXPECT_EQ(pane->marker, VIDEO_COMPOSE_PANE_MARKER_DEAD);
    // The reason goes to standard output; the process stops through the media assertion.
    EXPECT_DEATH(compose_add_surface(pane, nullptr), "zv_media_die");
    video_compose* dead = comp;
    video_compose_destroy(comp);
    comp = nullptr;
    EXPECT_EQ(dead->marker, VIDEO_COMPOSE_MARKER_DEAD);
    EXPECT_DEATH(video_compose_set_max_fps(dead, 5), "zv_media_die");
}

} // namespace
