// The "video_canvas" kind on a bare instance: slides made by "configure", drawn on by bitmaps and
// JPEG images (made by cjpeg), replaced by images decoded when shown, the window crop, the
// growth of the slide list, and what reaches the consumers when.
#include "media/media_framework/kinds/mf_video_canvas.h"

#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_framework/mf_kind_rig.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace mftest;

namespace {

// 32-bit pixels, all of one value.
std::string pixels(int count, uint32_t argb)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        out.append(reinterpret_cast<const char*>(&argb), 4);
    }
    return out;
}

// A 64 x 48 JPEG: the left half white, the right half black.
std::string halfWhiteJpeg()
{
    zvtest::TempDir dir;
    std::string ppm = "P6\n64 48\n255\n";
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            ppm.append(3, x < 32 ? char(255) : char(0));
        }
    }
    dir.write("in.ppm", ppm);
    std::string command =
        "cjpeg -quality 95 -outfile " + dir.file("out.jpg") + " " + dir.file("in.ppm");
    EXPECT_EQ(0, std::system(command.c_str()));
    return zvtest::readFile(dir.file("out.jpg"));
}

struct VideoCanvas : ::testing::Test
{
    KindRig canvas{mf_video_canvas_call_table};
    Consumer out;

    void SetUp() override
    {
        if (!zvtest::haveProgram("cjpeg")) {
            GTEST_SKIP() << "cjpeg missing";
        }
    }
    void connect() { video_connect(canvas.output(0), &out.input); }
    videosurface* last() { return out.held.empty() ? nullptr : out.held.back(); }
    int luma(int x, int y)
    {
        videosurface* s = last();
        return s == nullptr ? -1 : s->y[y * s->stride_y + x];
    }
    mf_video_canvas_context* context()
    {
        return static_cast<mf_video_canvas_context*>(canvas.context());
    }
};

TEST_F(VideoCanvas, SlidesFromBitmapsAndImages)
{
    connect();
    canvas.send("configure yuv420\nwidth 64\nheight 48\n");
    // Stride 0: rows of the width.
    std::string white = pixels(8 * 4, 0xffffffff);
    canvas.send("bitmap rgb32\nwidth 8\nheight 4\nx 10\ny 6\n", &white);
    // Rows of 6 pixels of which 4 are drawn.
    std::string rows = pixels(6 * 2, 0xffffffff);
    canvas.send("bitmap yuv420\nwidth 4\nheight 2\nstride 6\nx 40\ny 20\n", &rows);
    canvas.send("output\n");
    ASSERT_NE(nullptr, last());
    EXPECT_EQ(64, last()->width);
    EXPECT_GT(luma(12, 7), 200);
    EXPECT_GT(luma(43, 21), 200);
    EXPECT_LT(luma(45, 21), 50);
    EXPECT_LT(luma(30, 30), 50);
    EXPECT_TRUE(canvas.errors().empty());

    // Drawn onto the slide where the message says.
    const std::string jpeg = halfWhiteJpeg();
    canvas.send("image jpeg\nx 32\ny 0\n", &jpeg);
    canvas.send("output\n");
    EXPECT_GT(luma(40, 40), 200);
    EXPECT_GT(luma(62, 40), 200);
    EXPECT_LT(luma(20, 40), 50);

    // A replacing image on another slide is decoded when it is shown.
    canvas.send("image jpeg\nreplace\nindex 1\n", &jpeg);
    EXPECT_EQ(nullptr, context()->slides[1].picture);
    size_t before = out.count();
    canvas.send("change_slide\nindex 1\n");
    EXPECT_EQ(before + 1, out.count());
    EXPECT_EQ(1u, context()->current_slide);
    EXPECT_GT(luma(5, 5), 200);
    EXPECT_LT(luma(60, 5), 50);
    // Replacing the current slide decodes at once.
    std::string garbage = "not a picture";
    canvas.send("image jpeg\nreplace\nindex 2\n", &garbage);
    canvas.send("change_slide\nindex 2\n");
    EXPECT_EQ("Failed to decode slide 2", canvas.errors().back());
    EXPECT_EQ(1u, context()->current_slide);
    canvas.send("change_slide\nindex 5\n");
    std::vector<std::string> errors = canvas.errors();
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ("Missing slides from 3 to 4.", errors[errors.size() - 2]);
    EXPECT_EQ("Invalid slide 5", errors.back());
    canvas.send("image png\nreplace\nindex 1\n", &jpeg);
    EXPECT_EQ(nullptr, context()->slides[1].picture);
    EXPECT_EQ(2u, context()->slides[1].image_type);
}

TEST_F(VideoCanvas, RefusedMessagesLeaveTheSlides)
{
    std::string white = pixels(8 * 4, 0xffffffff);
    std::string odd = pixels(7 * 3, 0xffffffff);
    struct Case
    {
        std::string message;
        const std::string* data;
        std::string error; // a prefix of the last error
    };
    const Case cases[] = {
        {"bitmap\nwidth 8\nheight 4\n", &white, "Bitmap message to video canvas with no surface."},
        {"configure rgb32\nwidth 64\nheight 48\n", nullptr,
         "Bad surface format 2 in configure message to video canvas."},
        {"configure\nwidth 63\nheight 48\n", nullptr,
         "Bad surface dimensions 63 x 48 in configure message to video canvas."},
        {"configure\nwidth 65536\nheight 65536\n", nullptr,
         "Bad surface dimensions 65536 x 65536 in configure message to video canvas."},
        {"configure\nwidth 64\nheight 0\n", nullptr,
         "Bad surface dimensions 64 x 0 in configure message to video canvas."},
        {"configure\nwidth 64\nheight 48\n", nullptr, ""},
        {"bitmap\nwidth 8\nheight 4\n", nullptr, "Bitmap message to video canvas with no data."},
        // Odd places and sizes are drawn on the even grid of the picture.
        {"bitmap\nwidth 7\nheight 3\nx 3\ny 5\n", &odd, ""},
        {"bitmap\nwidth 7\nheight 3\nx -3\ny 47\n", &odd, ""},
        {"bitmap\nwidth 0\nheight 4\n", &white, "Bitmap 0 x 4 in bitmap message to video canvas."},
        {"bitmap\nwidth 8\nheight 5\n", &white, "Bad bitmap data "},
        {"bitmap\nwidth 8\nheight 4\nstride 4\n", &white, "Bad bitmap data "},
        {"bitmap\nwidth 2\nheight 1073741824\nstride 4\n", &white, "Bad bitmap data "},
        {"bitmap\nwidth 8\nheight 4\nindex 3\n", &white, "Missing slides from 1 to 2."},
        {"image jpeg\n", nullptr, "Image message to video canvas with no data."},
        {"paint\n", nullptr, "Unrecognised video canvas message."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        size_t before = canvas.errors().size();
        canvas.send(c.message, c.data);
        std::vector<std::string> errors = canvas.errors();
        if (c.error.empty()) {
            EXPECT_EQ(before, errors.size());
        } else {
            ASSERT_GT(errors.size(), before);
            EXPECT_EQ(0u, errors.back().find(c.error)) << errors.back();
        }
    }
    size_t shortRows = 0;
    for (const std::string& e : canvas.errors()) {
        shortRows +=
            e.find(" for 4(8) x 4 bitmap in bitmap message to video canvas.") != std::string::npos;
    }
    EXPECT_EQ(1u, shortRows);
    EXPECT_EQ(1u, context()->slide_count);
}

TEST_F(VideoCanvas, WindowCropAndItsReset)
{
    connect();
    canvas.send("configure\nwidth 64\nheight 48\n");
    std::string white = pixels(8 * 8, 0xffffffff);
    canvas.send("bitmap\nwidth 8\nheight 8\nx 16\ny 16\n", &white);
    canvas.send("window\nx 16\ny 16\nwidth 8\nheight 8\n");
    canvas.send("output\n");
    ASSERT_NE(nullptr, last());
    EXPECT_EQ(8, last()->width);
    EXPECT_EQ(8, last()->height);
    EXPECT_GT(luma(0, 0), 200);
    EXPECT_GT(luma(7, 7), 200);
    // A window reaching past the slide keeps what lies outside it black.
    canvas.send("window\nx 60\ny 44\nwidth 8\nheight 8\n");
    canvas.send("output\n");
    EXPECT_EQ(8, last()->width);
    EXPECT_LT(luma(7, 7), 50);
    canvas.send("window\nx 16\ny 16\nwidth 0\nheight 8\n");
    EXPECT_FALSE(context()->crop);
    canvas.send("output\n");
    EXPECT_EQ(64, last()->width);
}

TEST_F(VideoCanvas, SlideSixteenGrowsTheList)
{
    for (int i = 0; i <= 16; ++i) {
        canvas.send("configure\nwidth " + std::to_string(16 + 2 * i) + "\nheight 16\nindex " +
                    std::to_string(i) + "\n");
    }
    EXPECT_TRUE(canvas.errors().empty());
    EXPECT_EQ(17u, context()->slide_count);
    EXPECT_EQ(32u, context()->slides_allocated);
    for (int i = 0; i <= 16; ++i) {
        ASSERT_NE(nullptr, context()->slides[i].picture);
        EXPECT_EQ(16 + 2 * i, context()->slides[i].picture->width);
    }
    canvas.send("configure\nwidth 16\nheight 16\nindex 18\n");
    EXPECT_EQ("Missing slides from 17 to 17.", canvas.errors().back());
}

TEST_F(VideoCanvas, NothingIsSentWithoutOutputsAndALateConsumerIsServed)
{
    canvas.send("configure\nwidth 64\nheight 48\n");
    EXPECT_EQ(18000u, canvas.periodic());
    canvas.send("trace\nenabled yes\n");
    // An output that is not connected gets nothing either.
    canvas.output(0);
    canvas.periodic();
    EXPECT_EQ(0u, out.count());
    video_connect(canvas.output(0), &out.input);
    // The next periodic run, 0.2 s later at most, serves it.
    EXPECT_EQ(18000u, canvas.periodic());
    EXPECT_EQ(1u, out.count());
    EXPECT_TRUE(canvas.errors().empty());
}

} // namespace
