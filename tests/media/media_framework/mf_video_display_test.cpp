// The "video_display" kind on bare instances with the owner's entry points: the registry's 64
// places, pictures handed to the compositor once, the colour message, and a display that outlives
// the framework's destroy while its owner holds a reference.
#include "media/media_framework/kinds/mf_video_display.h"

#include "media/media_framework/media_framework.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_framework/mf_kind_rig.h"
#include "tests/media/media_framework/mf_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace mftest;

namespace {

// What the owner was asked to do (the owner's callbacks carry no context of their own).
struct OwnerLog
{
    int uploads = 0;
    int purges = 0;
    std::vector<client_side_compose_frame_description> frames;
};
OwnerLog g_owner;

void ownerUpload(client_side_compose_texture* t)
{
    g_owner.uploads++;
    t->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420;
    t->native_texture_0 = 1;
}

void ownerPurge(client_side_compose_texture* t)
{
    g_owner.purges++;
    t->native_texture_0 = 0;
    t->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY;
}

void ownerRender(const client_side_compose_frame_description* frame)
{
    g_owner.frames.push_back(*frame);
}

// One display object with a producer's view of its input.
struct Display
{
    KindRig rig{mf_video_display_call_table};
    uint64_t mf_handle = mf_get_handle(rig.instance());
    uint64_t handle() const { return rig.handle(); }
    bool setCallbacks()
    {
        return mf_video_display_set_callbacks(mf_handle, handle(), ownerUpload, ownerPurge,
                                              ownerRender);
    }
    // Pushes a 64 x 36 picture with this sample time as a producer does.
    void push(uint64_t sample_time)
    {
        video_input* in = rig.input(0);
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 36, 0);
        s->metadata.sample_time = sample_time;
        in->push(in->consumer_context, s);
        videosurface_destroy(s);
    }
    bool update(uint64_t time)
    {
        return mf_video_display_update(mf_handle, handle(), 320, 180, time);
    }
};

// Displays that only take places in the registry: objects of one shared instance, made and
// destroyed through the kind's entries as the framework does.
struct Fillers
{
    mf_global_context_t* mf = bare_instance();
    std::vector<std::unique_ptr<mf_object_t>> objects;
    explicit Fillers(int n)
    {
        for (int i = 0; i < n; ++i) {
            objects.push_back(std::make_unique<mf_object_t>());
            mf_object_t* o = objects.back().get();
            o->handle = 0x5100 + uint64_t(i);
            o->instance = mf;
            o->call_table = mf_video_display_call_table;
            mf_video_display_call_table.create(mf, o);
        }
    }
    ~Fillers()
    {
        for (auto& o : objects) {
            mf_video_display_call_table.destroy(mf, o.get());
        }
    }
};

struct Case
{
    const char* title;
    std::function<void()> run;
};

TEST(MfVideoDisplayTest, OwnerEntriesAndMessages)
{
    const Case cases[] = {
        {"a 65th display works in the framework but the owner cannot reach it",
         [] {
             auto fillers = std::make_unique<Fillers>(63);
             Display sixty_fourth;
             EXPECT_TRUE(sixty_fourth.setCallbacks());
             testing::internal::CaptureStdout();
             Display last;
             std::string out = testing::internal::GetCapturedStdout();
             EXPECT_NE(std::string::npos, out.find("register_display: too many displays"));
             EXPECT_FALSE(last.setCallbacks());
             EXPECT_FALSE(last.update(90000));
             EXPECT_FALSE(mf_video_display_render(last.mf_handle, last.handle()));
             EXPECT_FALSE(mf_video_display_purge(last.mf_handle, last.handle()));
             EXPECT_EQ(nullptr,
                       mf_video_display_lookup_and_reference(last.mf_handle, last.handle()));
             last.rig.send("start_running");
             last.push(3000);
             EXPECT_EQ(1500u, last.rig.periodic());
             EXPECT_EQ(90000u, last.rig.periodicTasks());
             EXPECT_TRUE(last.rig.errors().empty());
             // Once the others go, their places are free for the next display.
             fillers.reset();
             Display another;
             EXPECT_TRUE(another.setCallbacks());
         }},
        {"two updates for one due picture hand it over once",
         [] {
             Display d;
             ASSERT_TRUE(d.setCallbacks());
             d.rig.send("start_running");
             g_owner = {};
             d.push(90000);
             ASSERT_TRUE(d.update(1000000));
             EXPECT_TRUE(d.update(1000000));
             EXPECT_EQ(1, g_owner.uploads);
             d.push(93000);
             d.push(96000);
             for (uint64_t t = 1000000; t < 1100000 && g_owner.uploads < 2; t += 3000) {
                 d.update(t);
             }
             EXPECT_EQ(2, g_owner.uploads) << "the next due picture";
             ASSERT_TRUE(mf_video_display_render(d.mf_handle, d.handle()));
             ASSERT_EQ(1u, g_owner.frames.size());
             EXPECT_NE(nullptr, g_owner.frames[0].texture);
             ASSERT_TRUE(mf_video_display_purge(d.mf_handle, d.handle()));
             EXPECT_LE(1, g_owner.purges);
         }},
        {"default_colours sets the background; without a value nothing changes",
         [] {
             Display d;
             ASSERT_TRUE(d.setCallbacks());
             d.rig.send("default_colours\nbackground_argb ff102030");
             d.rig.send("default_colours");
             g_owner = {};
             ASSERT_TRUE(mf_video_display_render(d.mf_handle, d.handle()));
             ASSERT_EQ(1u, g_owner.frames.size());
             EXPECT_FLOAT_EQ(0x10 / 255.0f, g_owner.frames[0].background_r);
             EXPECT_FLOAT_EQ(0x20 / 255.0f, g_owner.frames[0].background_g);
             EXPECT_FLOAT_EQ(0x30 / 255.0f, g_owner.frames[0].background_b);
             EXPECT_EQ(nullptr, g_owner.frames[0].texture) << "no picture yet";
             EXPECT_TRUE(d.rig.errors().empty());
         }},
        {"bad messages are reported with the kind's texts",
         [] {
             Display d;
             d.rig.send("paint_it");
             d.rig.send("default_colours\nforeground 1");
             d.rig.send("default_colours\nbackground_argb xyz");
             std::string all;
             for (const std::string& e : d.rig.errors()) {
                 all += e + "|";
             }
             EXPECT_NE(std::string::npos,
                       all.find("Unrecognised message paint_it to video_display."))
                 << all;
             EXPECT_NE(std::string::npos, all.find("Unrecognised video display message.")) << all;
             EXPECT_NE(std::string::npos,
                       all.find("Unrecognised parameter foreground in default_colours to "
                                "video_display."))
                 << all;
             EXPECT_NE(
                 std::string::npos,
                 all.find("Unable to parse xyz for parameter default_colours.background_argb"))
                 << all;
         }},
        {"after destroy an owner holding a reference keeps using the display",
         [] {
             auto d = std::make_unique<Display>();
             uint64_t mf_handle = d->mf_handle;
             uint64_t handle = d->handle();
             ASSERT_TRUE(d->setCallbacks());
             d->rig.send("start_running");
             d->push(90000);
             mf_video_display* held = mf_video_display_lookup_and_reference(mf_handle, handle);
             ASSERT_NE(nullptr, held);
             d.reset(); // the framework's destroy
             g_owner = {};
             EXPECT_TRUE(mf_video_display_update(mf_handle, handle, 320, 180, 1000000));
             EXPECT_TRUE(mf_video_display_render(mf_handle, handle));
             EXPECT_EQ(1, g_owner.uploads);
             mf_video_display_destroy(held);
             EXPECT_FALSE(mf_video_display_render(mf_handle, handle)) << "freed with the last";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.run();
    }
}

} // namespace
