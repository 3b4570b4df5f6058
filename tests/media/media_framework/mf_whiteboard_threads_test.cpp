// test-labels: threads
// The whiteboard relay and client take bundles from a producer's thread while they run on
// another: every bundle arrives once, in order. A client's model is annotated and drawn on one
// thread while its object applies received bundles on another.
#include "media/media_framework/kinds/mf_whiteboard.h"

#include "common/whiteboard/client_model.h"
#include "media/media_framework/kinds/mf_whiteboard_client.h"
#include "media/media_framework/media_framework.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/whiteboard/whiteboard_codec.h"
#include "tests/media/media_framework/mf_kind_rig.h"
#include "tests/support/whiteboard_path_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

using namespace mftest;

namespace {

const unsigned kBundles = 300;

whiteboard::MessageBundle pathBundle(unsigned n)
{
    whiteboard::PathID id;
    id.number = n;
    auto path = std::make_shared<whiteboard::Path>(id, whiteboard::PenAttrs(), false, n + 1);
    whiteboard::MessageBundle b;
    b.add(whiteboard::Message::ADD_PATH).set_path(path);
    return b;
}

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

// Pushes kBundles bundles, each once ready() allows.
template <class Make, class Ready> void produce(video_input* input, Make make, Ready ready)
{
    for (unsigned n = 0; n < kBundles; ++n) {
        while (!ready()) {
            std::this_thread::yield();
        }
        videosurface* s = whiteboard_surface_create(make(n));
        EXPECT_EQ(0, input->push(input->consumer_context, s));
        videosurface_destroy(s);
    }
}

TEST(WhiteboardThreads, ARelayPortTakesBundlesWhileTheRelayRuns)
{
    KindRig relay(mf_whiteboard_call_table);
    Consumer out;
    out.keeps_up = true;
    video_connect(relay.output(1), &out.input);
    video_input* in = relay.input(0);
    std::atomic<bool> done{false};
    auto* port = static_cast<MfWhiteboardIOContext*>(in->consumer_context);
    std::thread producer([&] {
        // Fewer than a port's limit at a time: the producer waits while 100 are queued.
        produce(in, pointBundle, [&] { return port->incoming.size() < 100; });
        done = true;
    });
    for (bool last = false; !last;) {
        last = done;
        relay.run();
    }
    producer.join();
    ASSERT_EQ(kBundles, out.count());
    std::vector<std::string> texts = out.bundleTexts();
    for (unsigned n = 0; n < kBundles; ++n) {
        std::ostringstream os;
        pointBundle(n).write(os);
        ASSERT_EQ(os.str(), texts[n]);
    }
    EXPECT_TRUE(relay.errors().empty());
}

// A fresh model handed to a client object by its registered id (the object keeps it).
std::shared_ptr<whiteboard::ClientModel> attachNewModel(KindRig& client)
{
    auto model = std::make_shared<whiteboard::ClientModel>();
    uint64_t id = mf_whiteboard_model_register(model);
    std::string data(8, '\0');
    std::memcpy(&data[0], &id, 8);
    client.send("set_model", &data);
    mf_whiteboard_model_unregister(id);
    return model;
}

TEST(WhiteboardThreads, AClientTakesBundlesWhileItRuns)
{
    KindRig client(mf_whiteboard_client_call_table);
    auto model = attachNewModel(client);
    video_input* in = client.input(0);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        produce(in, pathBundle, [] { return true; });
        done = true;
    });
    while (!done) {
        client.run();
    }
    producer.join();
    client.run();
    EXPECT_EQ(kBundles, model->paths().size());
}

TEST(WhiteboardThreads, AClientModelIsAnnotatedAndDrawnWhileItsObjectAppliesBundles)
{
    KindRig client(mf_whiteboard_client_call_table);
    Consumer out;
    out.keeps_up = true;
    video_connect(client.output(0), &out.input);
    auto model = attachNewModel(client);
    video_input* in = client.input(0);
    std::atomic<bool> go{false};
    // The framework's side: strokes of others arrive and the object applies them, and offers
    // the local strokes onwards.
    std::thread worker([&] {
        while (!go) {
            std::this_thread::yield();
        }
        for (unsigned n = 0; n < kBundles; ++n) {
            videosurface* s = whiteboard_surface_create(pathBundle(n));
            EXPECT_EQ(0, in->push(in->consumer_context, s));
            videosurface_destroy(s);
            client.run();
        }
    });
    // The display's side: local strokes, and the model drawn between them.
    const unsigned strokes = 60;
    testsupport::WhiteboardPathRecorder renderer;
    go = true;
    for (unsigned n = 0; n < strokes; ++n) {
        int pen = model->pen_down(whiteboard::PenAttrs());
        model->add_point(1, float(n), pen);
        model->add_point(2, float(n), pen);
        model->pen_up(pen);
        model->draw(renderer, nullptr);
    }
    worker.join();
    client.run();
    renderer.clear();
    model->draw(renderer, nullptr);
    EXPECT_EQ(kBundles + strokes, renderer.paths());
    EXPECT_EQ(kBundles + strokes, model->paths().size());
    std::vector<std::string> texts = out.bundleTexts();
    unsigned ended = 0;
    for (const std::string& text : texts) {
        for (size_t at = text.find("end-path"); at != std::string::npos;
             at = text.find("end-path", at + 1)) {
            ++ended;
        }
    }
    EXPECT_EQ(strokes, ended);
    video_disconnect(client.output(0));
}

} // namespace
