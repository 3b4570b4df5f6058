// The basic display bound to a received stream through the media factory: the pictures the
// stream hands out are drawn, its handle going stale leaves the display empty and silent, the
// display keeps running once shown, the media lock is free between uses, and input with control
// on reaches the stream as remote-input events.
#include "tests/client_core/qt_ui/display_test_support.h"

#include "client_core/qt_ui/basic_video_display_window.h"
#include "media/video/videosurface/videosurface.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ClientCore::QtUi::BasicVideoDisplayWindow;
using displaytest::rxVideo;

// The self-view feedback a subclass supplies.
class Basic : public BasicVideoDisplayWindow
{
public:
    using BasicVideoDisplayWindow::BasicVideoDisplayWindow;
    void feedbackSelfVideoTxButtonClicked() override {}
    void feedbackSelfVideoSwitchCameraButtonClicked() override {}
    void feedbackSelfVideoIsActive(bool) override {}
    void feedbackUselessDisplay(bool) override {}
    bool running() const { return m_running; }
};

class Resizes : public ClientCore::QtUi::ResizeCallback
{
public:
    void displayResized(ZvGuid const* first, ZvGuid const* second, unsigned width,
                        unsigned height) override
    {
        seen.push_back({first->bytes[0], second->bytes[0], width, height});
    }
    std::vector<std::vector<unsigned>> seen;
};

class BasicVideoDisplayTest : public displaytest::DisplayTest
{
protected:
    void SetUp() override
    {
        displaytest::DisplayTest::SetUp();
        if (IsSkipped())
            return;
        rxVideo().reset();
    }
    void TearDown() override { rxVideo().reset(); }
};

TEST_F(BasicVideoDisplayTest, ShowsTheStreamsPicturesAndKeepsRunning)
{
    const displaytest::Yuv green = {145, 54, 34};
    videosurface* picture = displaytest::contentPicture(176, 144, green, 900);
    rxVideo().setPicture(picture);
    videosurface_destroy(picture);
    {
        Basic display(displaytest::LIVE_HANDLE, false);
        EXPECT_EQ(static_cast<ClientCore::Media::RxVideoDisplay*>(&display), rxVideo().display);
        EXPECT_EQ(static_cast<ClientCore::Media::RxVideoDisplay*>(&display),
                  display.qt_metacast("ClientCore::Media::RxVideoDisplay"));
        EXPECT_EQ(&display, display.qt_metacast("ClientCore::QtUi::BasicVideoDisplayWindow"));
        // Without a self-view picture the self view shows its grey placeholder over the middle
        // of the picture once 3 s have passed since the display was made, which a loaded
        // machine reaches before the frames below: this test looks at the received picture.
        display.setSelfVideoEnabled(false);
        display.resize(176, 144);
        display.show();
        displaytest::runUntil([&] { return display.isValid() && display.context() != nullptr; });
        // YUV420 asked for at construction and again once the shaders worked.
        EXPECT_EQ(std::vector<int>({1, 1}), rxVideo().formats);
        display.setRunning(true);
        display.setRunning(false);
        EXPECT_TRUE(display.running());
        QImage image;
        for (int i = 0; i < 12; i++)
            image = display.grabFramebuffer();
        EXPECT_PRED3(displaytest::near, image.pixel(88, 72), displaytest::expectedRgb(green), 2);
        EXPECT_GT(rxVideo().pictureAsks, 0);
        EXPECT_TRUE(displaytest::mediaLockFree());
    }
    EXPECT_EQ(nullptr, rxVideo().display);
}

TEST_F(BasicVideoDisplayTest, AStaleHandleShowsNothingAndSendsNothing)
{
    videosurface* picture = displaytest::solidPicture(176, 144, {145, 54, 34}, 900);
    rxVideo().setPicture(picture);
    videosurface_destroy(picture);
    Basic display(2, false);
    display.resize(176, 144);
    display.show();
    displaytest::runUntil([&] { return display.isValid() && display.context() != nullptr; });
    display.setRunning(true);
    display.enableControl(true);
    const QImage image = display.grabFramebuffer();
    EXPECT_PRED3(displaytest::near, image.pixel(88, 72), qRgb(0, 0, 0), 2);
    QTest::keyClick(&display, Qt::Key_A);
    display.mouseEvent2(0x1000, 5, 5);
    EXPECT_EQ(0, rxVideo().pictureAsks);
    EXPECT_TRUE(rxVideo().events.empty());
    EXPECT_TRUE(rxVideo().formats.empty());
    EXPECT_TRUE(displaytest::mediaLockFree());
}

TEST_F(BasicVideoDisplayTest, InputWithControlOnBecomesRemoteInputEvents)
{
    ZvGuid first = {{1}}, second = {{2}};
    Basic display(displaytest::LIVE_HANDLE, &first, &second, false);
    Resizes resizes;
    display.enableResizeReporting(&resizes);
    display.resize(160, 120);
    display.show();
    displaytest::runUntil([&] { return !resizes.seen.empty(); });
    ASSERT_EQ(1u, resizes.seen.size());
    EXPECT_EQ(std::vector<unsigned>({1, 2, 160, 120}), resizes.seen[0]);

    display.enableControl(true);
    QTest::keyClick(&display, Qt::Key_B);
    display.mouseEvent2(0x2000, 12, 34);
    const std::vector<ZvEvent>& events = rxVideo().events;
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ(ZV_EVENT_TYPE_KEYBOARD, events[0].type);
    EXPECT_EQ(0x4000u, events[0].keyboard.value1);
    EXPECT_EQ(66u, events[0].keyboard.value2);
    EXPECT_EQ(0x8000u, events[1].keyboard.value1);
    EXPECT_EQ(ZV_EVENT_TYPE_SYNCHRONIZE, events[2].type);
    EXPECT_EQ(ZV_EVENT_TYPE_MOUSE, events[3].type);
    EXPECT_EQ(0x2000u, events[3].mouse.flags);
    EXPECT_EQ(12, events[3].mouse.x);
    EXPECT_EQ(34, events[3].mouse.y);
    EXPECT_TRUE(displaytest::mediaLockFree());
}

} // namespace
