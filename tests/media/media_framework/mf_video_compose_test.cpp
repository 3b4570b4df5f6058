// The "video_compose" kind on a bare instance: its text messages as a table of cases, the
// bandwidth limit it derives from the composer's usage, and its split pane location reports.
#include "media/media_framework/kinds/mf_video_compose.h"

#include "media/media_framework/mf_internal.h"
#include "media/video/video_compose/video_compose.h"
#include "media/video/video_compose/video_compose_internal.h"
#include "media/video/video_compose/video_compose_resolution_chooser.h"
#include "media/video/video_compose/video_compose_text_decider.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace mftest;

namespace {

class VideoComposeObject : public ::testing::Test
{
public:
    void SetUp() override
    {
        if (!mf_find_object_kind("video_compose")) {
            ASSERT_TRUE(mf_register_object(&mf_video_compose_call_table));
        }
        clear_recording();
        mf = bare_instance();
        object = create_object(mf, 70, "video_compose");
        ASSERT_NE(object, nullptr);
        run_all_entries(mf);
        ASSERT_NE(object->context, nullptr);
        context = static_cast<mf_video_compose_context*>(object->context);
        node = context->node;
    }

    void TearDown() override { object->call_table.destroy(mf, object); }

    void send(const std::string& text, const std::string& block = std::string(),
              bool with_block = false)
    {
        mf_data_block_t* b = nullptr;
        if (with_block) {
            b = mf_data_block_create(mf, reinterpret_cast<const uint8_t*>(block.data()),
                                     unsigned(block.size()), "test");
        }
        object->call_table.process_message(mf, object, text.data(), unsigned(text.size()), b);
        if (b) {
            mf_data_block_destroy(mf, b);
        }
    }

    std::vector<std::string> errors()
    {
        std::vector<std::string> out;
        for (const StatusLine& line : status_lines(MF_STATUS_ERROR)) {
            out.push_back(line.text);
        }
        return out;
    }

    const video_resolution_choice* lastChoice()
    {
        video_compose_resolution_chooser_list_entry* e =
            video_compose_get_resolution_chooser(node)->choices;
        while (e && e->next) {
            e = e->next;
        }
        return e ? &e->choice : nullptr;
    }

    mf_global_context_t* mf = nullptr;
    mf_object_t* object = nullptr;
    mf_video_compose_context* context = nullptr;
    video_compose* node = nullptr;
};

TEST_F(VideoComposeObject, MessageTable)
{
    struct Case
    {
        const char* title;
        std::vector<std::string> messages;
        std::function<bool(VideoComposeObject*)> holds;
        const char* error; // an error text that must have been sent, or null
        const char* block = nullptr;
    } cases[] = {
        {"resolution without a word adds the defaults",
         {"resolution\n"},
         [](VideoComposeObject* t) {
             const video_resolution_choice* c = t->lastChoice();
             return c && c->width == 0 && c->height == 0 && c->mpi == 1 && c->standard &&
                    c->frame_period == 3003;
         },
         nullptr},
        {"clock 25/1",
         {"resolution add_choice\nwidth 640\nheight 360\npicture_clock_frequency 25 1\n"},
         [](VideoComposeObject* t) {
             const video_resolution_choice* c = t->lastChoice();
             return c && c->width == 640 && c->frame_period == 3600;
         },
         nullptr},
        {"another resolution word",
         {"resolution drop\n"},
         [](VideoComposeObject*) { return true; },
         "Unrecognised video compose resolution command message.\n"},
        {"pane width 0 keeps the position, applies the rest",
         {"pane create\nindex 3\nx_denominator 2\ny_denominator 2\nx 1\nwidth 1\nheight 1\n"
          "type content\n",
          "pane\nindex 3\nwidth 0\nlayer 1\n"},
         [](VideoComposeObject* t) {
             video_compose_pane* p = compose_find_pane(t->node, 3, false);
             return p && p->x_denominator == 2 && p->x == 1 && p->width == 1 && p->layer == 1 &&
                    !p->transparent && p->important && p->content;
         },
         nullptr},
        {"type unimportant clears both flags",
         {"pane create\nindex 4\ntype content\n", "pane configure\nindex 4\ntype unimportant\n"},
         [](VideoComposeObject* t) {
             video_compose_pane* p = compose_find_pane(t->node, 4, false);
             return p && !p->important && !p->content;
         },
         nullptr},
        {"another pane word",
         {"pane shuffle\nindex 4\n"},
         [](VideoComposeObject*) { return true; },
         "Unrecognised video compose pane command message.\n"},
        {"insert_text centred horizontally reports and centres",
         {"pane create\nindex 5\n", "insert_text bottom centre\nindex 5\n"},
         [](VideoComposeObject* t) {
             video_compose_pane* p = compose_find_pane(t->node, 5, false);
             return p && p->text_element && p->text_element->horizontal_position == 0 &&
                    p->text_element->vertical_position == 1;
         },
         "Unrecognised video compose horizontal text position.\n",
         "Ann"},
        {"insert_text without a data block removes the text",
         {"pane create\nindex 6\n", "insert_text top left\nindex 6\n"},
         [](VideoComposeObject* t) {
             video_compose_pane* p = compose_find_pane(t->node, 6, false);
             return p && p->text_element == nullptr;
         },
         nullptr},
        {"a colour name wins over an ARGB value",
         {"default_colours\nborder_argb ff00ff00\nborder red\n"},
         [](VideoComposeObject* t) { return t->node->border_colour == 3; },
         nullptr},
        {"grey highlight whatever the border says",
         {"default_colours\nborder white\nhighlight_border grey\n"},
         [](VideoComposeObject* t) {
             return t->node->highlight_border_colour == 4 && t->node->border_colour == 2;
         },
         nullptr},
        {"usage_hint never clears a flag",
         {"usage_hint\nclient_encoder\n",
          "usage_hint\nsingle_pane\nresolution_switchup_delay 10\n"},
         [](VideoComposeObject* t) {
             return t->node->usage_hint.client_encoder && t->node->usage_hint.single_pane &&
                    t->node->usage_hint.resolution_switchup_delay == 900;
         },
         nullptr},
        {"client_backchannel_message without a data block",
         {"client_backchannel_message\n"},
         [](VideoComposeObject*) { return true; },
         "video compose client_backchannel_message without a data block.\n"},
        {"an unknown message",
         {"rearrange\n"},
         [](VideoComposeObject*) { return true; },
         "Unrecognised video compose message.\n"},
    };
    for (const Case& c : cases) {
        clear_recording();
        for (size_t i = 0; i < c.messages.size(); ++i) {
            bool last = i + 1 == c.messages.size();
            send(c.messages[i], c.block ? c.block : "", last && c.block != nullptr);
        }
        EXPECT_TRUE(c.holds(this)) << c.title;
        std::vector<std::string> sent = errors();
        if (c.error) {
            EXPECT_NE(std::find(sent.begin(), sent.end(), c.error), sent.end()) << c.title;
        }
    }
}

TEST_F(VideoComposeObject, BandwidthLimitTable)
{
    struct Case
    {
        const char* title;
        const char* message;
        uint32_t desired;
        bool pixels_seen;
        uint32_t limit;
    } cases[] = {
        {"normal", "bandwidth_optimization\nautomatic_limit normal\n", 1000000, false, 1000000},
        {"aggressive", "bandwidth_optimization\nautomatic_limit aggressive\n", 1000000, false,
         625000},
        {"floor once pixels were seen", "bandwidth_optimization\nautomatic_limit normal\n", 100000,
         true, 128000},
        {"floor before any pixels", "bandwidth_optimization\nautomatic_limit normal\n", 100000,
         false, 1000000},
        {"manual limit below the automatic one",
         "bandwidth_optimization\nmanual_limit on\nbit_rate 300000\n", 1000000, false, 300000},
    };
    for (const Case& c : cases) {
        send(c.message);
        // The composer reports a known rate of 0 pixels: the stored rate stays, and with it
        // the desired bandwidth the case sets.
        node->usage_pixels_known = true;
        node->usage_pixels = 0;
        context->pixels_per_second = 0;
        context->desired_bandwidth = c.desired;
        context->pixels_seen = c.pixels_seen;
        mf_video_compose_update_usage(context);
        EXPECT_TRUE(node->optimized_bandwidth) << c.title;
        EXPECT_EQ(node->optimized_bandwidth_bit_rate, c.limit) << c.title;
    }
}

// 64 panes with the longest values fill most of one report: all arrive, every report under its
// own header and within the report buffer.
TEST_F(VideoComposeObject, LongPaneLocationReportKeepsEveryPaneUnderHeaders)
{
    for (int i = 0; i < 64; ++i) {
        int index = -2000000000 + i;
        send("pane create\nindex " + std::to_string(index) + "\n");
        send("pane_location_report\nindex " + std::to_string(index) + "\nenabled yes\n");
        video_compose_pane* p = compose_find_pane(node, index, false);
        ASSERT_NE(p, nullptr);
        video_compose_pane_location_data& d = p->location_data;
        d.composed_width = d.composed_height = -32768;
        d.window_x = d.window_y = d.window_width = d.window_height = -32768;
        d.picture_x = d.picture_y = d.picture_width = d.picture_height = -32768;
        d.source_width = d.source_height = -32768;
        p->location_report_pending = true;
    }
    clear_recording();
    object->call_table.periodic_run(mf, object, 0);
    auto reports = status_lines_starting(MF_STATUS_REPORT, "ComposePaneLocationReport\n");
    ASSERT_GE(reports.size(), 1u);
    int panes = 0;
    for (const StatusLine& r : reports) {
        EXPECT_NE(r.text.find("ComposeSurfaceWidth -32768\n"), std::string::npos);
        EXPECT_LT(r.text.size(), 16384u);
        for (size_t at = r.text.find("\nIndex "); at != std::string::npos;
             at = r.text.find("\nIndex ", at + 1)) {
            ++panes;
        }
    }
    EXPECT_EQ(panes, 64);
}

} // namespace
