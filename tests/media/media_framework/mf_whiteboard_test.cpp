// The whiteboard object kinds on a bare instance, driven entry by entry: the relay's ports with
// their limits and their consumers' pace, the client's model registry and transport, and the
// rasterizer's settings and size request.
#include "media/media_framework/kinds/mf_whiteboard.h"

#include "common/whiteboard/client_model.h"
#include "media/media_framework/kinds/mf_whiteboard_client.h"
#include "media/media_framework/kinds/mf_whiteboard_rasterizer.h"
#include "media/media_framework/media_framework.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/whiteboard/whiteboard_codec.h"
#include "tests/media/media_framework/mf_kind_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace mftest;

namespace {

whiteboard::MessageBundle pointBundle(unsigned n)
{
    whiteboard::MessageBundle b;
    whiteboard::Message& m = b.add(whiteboard::Message::POINT);
    whiteboard::PathID id;
    id.number = n;
    m.set_id(id);
    m.set_point(whiteboard::Point(float(n), 1));
    return b;
}

std::string textOf(const whiteboard::MessageBundle& b)
{
    std::ostringstream os;
    b.write(os);
    return os.str();
}

int pushBundle(video_input* input, const whiteboard::MessageBundle& b)
{
    videosurface* s = whiteboard_surface_create(whiteboard::MessageBundle(b));
    int answer = input->push(input->consumer_context, s);
    videosurface_destroy(s);
    return answer;
}

std::vector<std::string> pointTexts(unsigned from, unsigned to)
{
    std::vector<std::string> out;
    for (unsigned n = from; n < to; ++n) {
        out.push_back(textOf(pointBundle(n)));
    }
    return out;
}

TEST(WhiteboardRelay, PortLimitsAndConsumerPace)
{
    struct Case
    {
        const char* title;
        void (*run)(KindRig& relay);
    };
    const Case cases[] = {
        {"the 129th bundle on a port reports the overflow once, later ones are refused",
         [](KindRig& relay) {
             video_input* in = relay.input(3);
             for (unsigned n = 0; n < 128; ++n) {
                 ASSERT_EQ(0, pushBundle(in, pointBundle(n)));
             }
             EXPECT_EQ(1, pushBundle(in, pointBundle(128)));
             EXPECT_EQ(1, pushBundle(in, pointBundle(129)));
             EXPECT_EQ(std::vector<std::string>{"Whiteboard server model index 3 overflowed "
                                                "incoming buffer\n"},
                       relay.errors());
             // Refused for good, also once the port has been emptied.
             relay.run();
             EXPECT_EQ(1, pushBundle(in, pointBundle(130)));
             EXPECT_EQ(1u, relay.errors().size());
             // Pictures and questions without a surface.
             videosurface* picture =
                 videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0);
             video_input* other = relay.input(4);
             EXPECT_EQ(1, other->push(other->consumer_context, picture));
             EXPECT_EQ(0, other->push(other->consumer_context, nullptr));
             videosurface_destroy(picture);
         }},
        {"a consumer holding 2 surfaces gets nothing until it drains, in order",
         [](KindRig& relay) {
             Consumer a, b;
             video_connect(relay.output(0), &a.input);
             video_connect(relay.output(1), &b.input);
             video_input* from = relay.input(0);
             for (unsigned n = 0; n < 5; ++n) {
                 pushBundle(from, pointBundle(n));
             }
             relay.run();
             // The sender's own consumer gets nothing back; the other takes two, then waits.
             EXPECT_EQ(0u, a.count());
             EXPECT_EQ(pointTexts(0, 2), b.bundleTexts());
             relay.run();
             EXPECT_EQ(2u, b.count());
             b.drain();
             relay.run();
             EXPECT_EQ(pointTexts(0, 4), b.bundleTexts());
             b.drain();
             relay.periodic();
             EXPECT_EQ(pointTexts(0, 5), b.bundleTexts());
             EXPECT_TRUE(relay.errors().empty());
         }},
        {"disconnecting an output drops its pending bundles and its outgoing overflow",
         [](KindRig& relay) {
             Consumer a, b;
             video_connect(relay.output(0), &a.input);
             video_connect(relay.output(1), &b.input);
             video_input* from = relay.input(0);
             for (unsigned n = 0; n < 131; ++n) {
                 pushBundle(from, pointBundle(n));
                 if (n % 100 == 99) {
                     relay.run();
                 }
             }
             relay.run();
             // Two went out, 128 wait, the 131st is dropped with one report.
             EXPECT_EQ(std::vector<std::string>{"Whiteboard server model index 1 overflowed "
                                                "outgoing buffer\n"},
                       relay.errors());
             video_disconnect(relay.output(1));
             b.drain();
             Consumer c;
             video_connect(relay.output(1), &c.input);
             relay.run();
             EXPECT_EQ(0u, c.count());
             pushBundle(from, pointBundle(500));
             relay.run();
             EXPECT_EQ(pointTexts(500, 501), c.bundleTexts());
             EXPECT_EQ(1u, relay.errors().size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        KindRig relay(mf_whiteboard_call_table);
        c.run(relay);
    }
}

TEST(WhiteboardRelay, ReportsItsPortsAndRefusesMessages)
{
    KindRig relay(mf_whiteboard_call_table);
    relay.input(0);
    relay.output(1);
    relay.output(0);
    EXPECT_EQ(135000u, relay.periodicTasks());
    EXPECT_EQ(std::vector<std::string>{"WhiteboardReport\nClients 2\n"}, relay.reports());
    relay.send("configure\nwidth 3\n");
    EXPECT_EQ((std::vector<std::string>{"Unrecognised message configure to whiteboard.",
                                        "mf_whiteboard: unrecognised message\n"}),
              relay.errors());
    EXPECT_EQ(90000u, relay.periodic());
}

TEST(WhiteboardRelay, ALateJoinerGetsTheDrawingSoFar)
{
    KindRig relay(mf_whiteboard_call_table);
    whiteboard::ClientModel author;
    whiteboard::PenAttrs attrs;
    int pen = author.pen_down(attrs);
    author.add_point(1, 2, pen);
    author.add_point(3, 4, pen);
    author.pen_up(pen);
    // What the author's transport carried, as one bundle.
    whiteboard::MessageBundle all;
    for (auto& entry : author.paths()) {
        all.add(whiteboard::Message::ADD_PATH).set_path(entry.second);
    }
    Consumer a, late;
    video_connect(relay.output(0), &a.input);
    pushBundle(relay.input(0), all);
    relay.run();
    video_connect(relay.output(1), &late.input);
    relay.run();
    ASSERT_EQ(1u, late.count());
    whiteboard::ClientModel joined;
    whiteboard::MessageBundle got;
    ASSERT_TRUE(got.read(late.bundleTexts()[0].c_str()));
    joined.process(got);
    ASSERT_EQ(1u, joined.paths().size());
    EXPECT_EQ(author.paths().begin()->first, joined.paths().begin()->first);
}

struct WhiteboardClient : ::testing::Test
{
    KindRig client{mf_whiteboard_client_call_table};

    void setModel(uint64_t id)
    {
        std::string data(8, '\0');
        std::memcpy(&data[0], &id, 8);
        client.send("set_model\n", &data);
    }
};

TEST_F(WhiteboardClient, SetModelTakesARegisteredModelById)
{
    auto model = std::make_shared<whiteboard::ClientModel>();
    const uint64_t id = mf_whiteboard_model_register(model);
    EXPECT_NE(0u, id);
    Consumer out;
    video_connect(client.output(0), &out.input);
    // Bundles that arrive before the model are kept.
    EXPECT_EQ(0, pushBundle(client.input(0), pointBundle(1)));
    client.run();

    struct Refusal
    {
        const char* title;
        std::string data;
        bool with_data;
        const char* error;
    };
    uint64_t unknown = id + 1000;
    const Refusal refusals[] = {
        {"no data", "", false,
         "set_model to whiteboard_client needs an 8-byte model id as its data."},
        {"four bytes", "abcd", true,
         "set_model to whiteboard_client needs an 8-byte model id as its data."},
        {"an address-sized unknown id", std::string(reinterpret_cast<const char*>(&unknown), 8),
         true, nullptr},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.title);
        size_t before = client.errors().size();
        client.send("set_model\n", r.with_data ? &r.data : nullptr);
        ASSERT_EQ(before + 1, client.errors().size());
        if (r.error != nullptr) {
            EXPECT_EQ(r.error, client.errors().back());
        } else {
            EXPECT_EQ("Unknown whiteboard model id " + std::to_string(unknown) + " in set_model.",
                      client.errors().back());
        }
        EXPECT_EQ(0u, out.count());
    }

    setModel(id);
    // The registry's reference can go: the object holds its own.
    mf_whiteboard_model_unregister(id);
    EXPECT_EQ(model.use_count(), 2);
    // set_transport sent the (empty) drawing through the output.
    EXPECT_EQ(1u, out.count());
    client.run();
    // The kept highlight reached the model (it is drawn for half a second).
    struct Highlights : whiteboard::Renderer
    {
        void draw_path(std::shared_ptr<whiteboard::Path>) override {}
        void draw_who(std::string, whiteboard::Point) override {}
        void draw_highlight(whiteboard::Point) override { ++count; }
        int draw_mode() override { return DRAW_HIGHLIGHTS; }
        int count = 0;
    } seen;
    model->draw(seen, nullptr);
    EXPECT_EQ(1, seen.count);

    // The user's strokes leave through the output once the object runs.
    whiteboard::PenAttrs attrs;
    int pen = model->pen_down(attrs);
    model->add_point(5, 5, pen);
    model->pen_up(pen);
    size_t before = out.count();
    out.drain();
    client.run();
    EXPECT_GT(out.count(), before);
    EXPECT_NE(std::string::npos, out.bundleTexts().back().find("end-path"));
    EXPECT_EQ(1u + 2u, client.errors().size());
    client.send("bogus\n");
    EXPECT_EQ("mf_whiteboard_client: unrecognised message\n", client.errors().back());
    EXPECT_EQ(nullptr, client.input(1));
    EXPECT_EQ(nullptr, client.output(1));
}

TEST(WhiteboardClientLife, TheObjectHoldsTheModelUntilItIsDestroyed)
{
    std::weak_ptr<whiteboard::ClientModel> watch;
    {
        KindRig client(mf_whiteboard_client_call_table);
        auto model = std::make_shared<whiteboard::ClientModel>();
        watch = model;
        uint64_t id = mf_whiteboard_model_register(model);
        std::string data(8, '\0');
        std::memcpy(&data[0], &id, 8);
        client.send("set_model\n", &data);
        mf_whiteboard_model_unregister(id);
        model.reset();
        EXPECT_FALSE(watch.expired());
        // The model keeps its transport; a send after the object is gone goes nowhere.
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(0u, mf_whiteboard_model_register(nullptr));
}

TEST(WhiteboardRasterizer, ConfigureAndSizeRequest)
{
    struct Case
    {
        const char* message;
        std::vector<uint32_t> formats;
        uint32_t width, height, background;
        bool size_request;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"configure\nformats yuv420 rgb32\nwidth 640\nheight 360\n",
         {1},
         640,
         360,
         0xFFFFFFFF,
         true,
         {}},
        {"configure\nheight 720\n", {}, 0, 720, 0xFFFFFFFF, false, {}},
        {"configure\nformats nv12\nbackground_argb ff102030\nwidth 2\nheight 2\n",
         {4},
         2,
         2,
         0xff102030,
         true,
         {}},
        {"configure\nformats bgra\nwidth x\ncolour 1\n",
         {},
         0,
         0,
         0xFFFFFFFF,
         false,
         {"Unable to parse x for parameter configure.width",
          "Unrecognised parameter colour in configure to whiteboard_rasterizer."}},
        {"draw\n",
         {},
         1000,
         1000,
         0xFFFFFFFF,
         true,
         {"Unrecognised message draw to whiteboard_rasterizer.",
          "Unrecognised video rasterizer message\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        KindRig r(mf_whiteboard_rasterizer_call_table);
        r.send(c.message);
        auto* context = static_cast<mf_whiteboard_rasterizer_context*>(r.context());
        EXPECT_EQ(c.formats, context->formats);
        EXPECT_EQ(c.width, context->width);
        EXPECT_EQ(c.height, context->height);
        EXPECT_EQ(c.background, context->background_argb);
        EXPECT_EQ(c.errors, r.errors());
        video_input* in = r.input(0);
        video_backchannel_data b;
        std::memset(&b, 0xee, sizeof b);
        in->backchannel(in->consumer_context, &b);
        EXPECT_EQ(1, b.consumer_count_given);
        EXPECT_EQ(1, b.number_of_consumers);
        EXPECT_EQ(c.size_request ? 1 : 0, b.display_size_given);
        if (c.size_request) {
            EXPECT_EQ(c.width, b.display_width);
            EXPECT_EQ(c.height, b.display_height);
        }
    }
}

TEST(WhiteboardRasterizer, KeepsItsModelAndOffersNoPictureYet)
{
    KindRig r(mf_whiteboard_rasterizer_call_table);
    r.send("diagnostics\nenabled yes\n");
    auto* context = static_cast<mf_whiteboard_rasterizer_context*>(r.context());
    EXPECT_TRUE(context->diagnostics);
    whiteboard::ClientModel author;
    whiteboard::PenAttrs attrs;
    int pen = author.pen_down(attrs);
    author.add_point(1, 2, pen);
    author.pen_up(pen);
    whiteboard::MessageBundle all;
    for (auto& entry : author.paths()) {
        all.add(whiteboard::Message::ADD_PATH).set_path(entry.second);
    }
    video_input* in = r.input(0);
    EXPECT_EQ(nullptr, r.input(1));
    EXPECT_EQ(0, pushBundle(in, all));
    EXPECT_EQ(0, in->push(in->consumer_context, nullptr));
    r.run();
    EXPECT_EQ(1u, context->model->paths().size());
    EXPECT_TRUE(context->dirty);
    Consumer out;
    video_connect(r.output(7), &out.input);
    EXPECT_EQ(18000u, r.periodic());
    EXPECT_FALSE(context->dirty);
    EXPECT_EQ(18000u, r.periodic());
    EXPECT_EQ(0u, out.count());
    r.send("reset\n");
    EXPECT_TRUE(r.errors().empty());
    EXPECT_EQ(135000u, r.periodicTasks());
}

} // namespace
