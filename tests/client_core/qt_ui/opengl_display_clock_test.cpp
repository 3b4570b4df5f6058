// The display's frame clock, configuration, resizes and feedback, and its input: clicks held
// back on zoomable panes, double clicks that zoom, drags, the wheel, keys and focus.
#include "tests/client_core/qt_ui/display_test_support.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/misc/zv_display_debug.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "media/video/videosurface/videosurface.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

using displaytest::TestDisplay;
using namespace std::chrono_literals;

class OpenGlDisplayClockTest : public displaytest::DisplayTest
{
};

TEST_F(OpenGlDisplayClockTest, RunningTwiceStartsOneTimer)
{
    TestDisplay display;
    display.setRunning(true);
    const int timer = display.frameTimer();
    EXPECT_NE(0, timer);
    testing::internal::CaptureStdout();
    display.setRunning(true);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(timer, display.frameTimer());
    display.setRunning(false);
    EXPECT_EQ(0, display.frameTimer());
}

TEST_F(OpenGlDisplayClockTest, TheThrottleThinsTheRepaints)
{
    struct Case
    {
        int throttle;
        int every;
    };
    for (const Case& c : {Case{10, 4}, Case{24, 4}, Case{25, 2}, Case{30, 2}, Case{49, 2},
                          Case{50, 1}, Case{100, 1}}) {
        for (unsigned tick = 1; tick <= 8; tick++)
            EXPECT_EQ(tick % unsigned(c.every) == 0,
                      ClientCore::QtUi::VideoDisplayWindow::repaintOnTick(tick, c.throttle))
                << "throttle " << c.throttle << " tick " << tick;
    }
}

// Runs the frame clock until a quarter of a second passes without a paint (at most 10 s).
bool settle(TestDisplay& display)
{
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < limit) {
        const int before = display.paints;
        displaytest::runFor(250ms);
        if (display.paints == before)
            return true;
    }
    return false;
}

// The colour of a pixel of the frame last drawn, read without drawing another.
QRgb shownPixel(TestDisplay& display, int x, int y)
{
    display.makeCurrent();
    QOpenGLFunctions* f = display.context()->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, display.defaultFramebufferObject());
    unsigned char rgba[4] = {};
    const qreal ratio = display.devicePixelRatioF();
    f->glReadPixels(int(x * ratio), int((display.height() - 1 - y) * ratio), 1, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, rgba);
    display.doneCurrent();
    return qRgb(rgba[0], rgba[1], rgba[2]);
}

TEST_F(OpenGlDisplayClockTest, AStillOrAbsentPictureIsNotDrawnAgain)
{
    // Each frame costs the window's whole composition and swap, on the CPU where OpenGL is
    // software: a frame that would look like the one shown is not drawn. The sources are still
    // asked at every repaint tick, so that a sender that stopped is noticed.
    for (const bool still : {true, false}) {
        TestDisplay display;
        display.setSelfVideoEnabled(false);
        videosurface* picture = displaytest::solidPicture(176, 144, {81, 90, 240}, 900);
        if (still)
            display.setPicture(picture);
        ASSERT_TRUE(display.showRunning(176, 144));
        ASSERT_TRUE(settle(display)) << "still " << still;
        const int paints = display.paints;
        const unsigned asks = display.pictureAsks();
        displaytest::runFor(1000ms);
        EXPECT_EQ(paints, display.paints) << "still " << still;
        EXPECT_GE(display.pictureAsks() - asks, 3u) << "still " << still;
        if (still) {
            EXPECT_TRUE(displaytest::near(shownPixel(display, 88, 72),
                                          displaytest::expectedRgb({81, 90, 240}), 6));
        }
        display.setRunning(false);
        videosurface_destroy(picture);
    }
}

TEST_F(OpenGlDisplayClockTest, EveryNewPictureIsDrawn)
{
    TestDisplay display;
    display.setSelfVideoEnabled(false);
    ASSERT_TRUE(display.showRunning(176, 144));
    const displaytest::Yuv colours[2] = {{81, 90, 240}, {145, 54, 34}};
    int given = 0;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        videosurface* picture =
            displaytest::solidPicture(176, 144, colours[given % 2], 900 + 3000u * unsigned(given));
        display.setPicture(picture);
        videosurface_destroy(picture);
        given++;
    });
    sender.start(40);
    displaytest::runFor(1000ms);
    sender.stop();
    const int paints = display.paints;
    ASSERT_TRUE(settle(display));
    EXPECT_GE(paints, given / 2) << given << " pictures";
    EXPECT_TRUE(displaytest::near(shownPixel(display, 88, 72),
                                  displaytest::expectedRgb(colours[(given - 1) % 2]), 6));
    display.setRunning(false);
}

TEST_F(OpenGlDisplayClockTest, AMovingCompositionIsDrawnToItsEnd)
{
    // The self view waits for its first picture and then dims: both are drawn while they move,
    // and the dimmed picture stays on the screen once the window has stopped drawing.
    TestDisplay display;
    const displaytest::Yuv colour = {170, 166, 16};
    videosurface* self = displaytest::solidPicture(176, 144, colour, 900);
    display.setSelfPicture(self);
    videosurface_destroy(self);
    ASSERT_TRUE(display.showRunning(320, 240));
    ASSERT_TRUE(settle(display));
    const client_side_compose_self_video* view = display.compose()->self_video;
    const int x = int(view->rect[0] + (view->rect[1] - view->rect[0]) * 0.3f);
    const int y = int(view->rect[2] + (view->rect[3] - view->rect[2]) * 0.3f);
    const QRgb bright = displaytest::expectedRgb(colour);
    EXPECT_TRUE(displaytest::near(shownPixel(display, x, y), bright, 6));

    const int paints = display.paints;
    display.setSelfVideoDimState(true);
    ASSERT_TRUE(settle(display));
    EXPECT_GT(display.paints, paints);
    const QRgb dimmed = qRgb(qRed(bright) / 2, qGreen(bright) / 2, qBlue(bright) / 2);
    EXPECT_TRUE(displaytest::near(shownPixel(display, x, y), dimmed, 8))
        << std::hex << shownPixel(display, x, y) << " for " << dimmed;
    display.setRunning(false);
}

TEST_F(OpenGlDisplayClockTest, AReplacedOverlayIsDrawn)
{
    // An image replaced by another of its size can take the freed texture's address, so that
    // the composition's state reads as before: the setter's change is drawn all the same.
    TestDisplay display;
    display.setSelfVideoEnabled(false);
    ASSERT_TRUE(display.showRunning(176, 144));
    for (const QRgb colour : {qRgb(230, 40, 40), qRgb(40, 200, 60), qRgb(230, 40, 40)}) {
        QImage image(64, 32, QImage::Format_ARGB32);
        image.fill(colour);
        display.setOverlay(0, image);
        ASSERT_TRUE(settle(display));
        EXPECT_TRUE(displaytest::near(shownPixel(display, 88, 72), colour, 4))
            << std::hex << shownPixel(display, 88, 72) << " for " << colour;
    }
    display.setRunning(false);
}

// The display's "present" line of the display statistics ("DPY n: present ...").
std::string presentLine(int id)
{
    static char text[64 * 1024];
    zv_display_debug_periodic_tasks();
    const std::string all(text, size_t(zv_media_get_debug(text, sizeof text)));
    const std::string head = "DPY " + std::to_string(id) + ": present \t";
    const size_t at = all.find(head);
    return at == std::string::npos ? std::string() : all.substr(at, all.find('\n', at) - at);
}

TEST_F(OpenGlDisplayClockTest, AFrameTheWindowPutOnTheScreenIsCountedAsAPresent)
{
    // The window composes and swaps after paintGL: only then is the frame's cost known, and
    // the throttle sees it as the present time.
    TestDisplay display;
    ASSERT_TRUE(display.showRunning(176, 144));
    videosurface* picture = displaytest::solidPicture(176, 144, {81, 90, 240}, 900);
    display.setPicture(picture);
    std::string line;
    EXPECT_TRUE(displaytest::runUntil(
        [&] {
            line = presentLine(display.displayDebugId());
            return !line.empty() && line.find(" 0.00fps") == std::string::npos;
        },
        10s))
        << "the frame clock's frames were never counted as presented: " << line;
    EXPECT_NE(std::string::npos, line.find(" 176x 144")) << line;
    display.setRunning(false);
    videosurface_destroy(picture);
}

TEST_F(OpenGlDisplayClockTest, TheConfigurationDecidesClientSideComposition)
{
    struct Case
    {
        const char* configuration;
        bool wanted;
        bool used;
    };
    const Case cases[] = {
        {"", true, true},
        {"", false, false},
        {"csc = off\n", true, false},
        {"csc = on\n", false, true},
        {"recording = true\ncsc = on\n", true, false},
        {"# csc = off\n", true, true},
    };
    for (const Case& c : cases) {
        displaytest::writeConfiguration(c.configuration);
        TestDisplay display(c.wanted);
        EXPECT_EQ(c.used, display.composeUsed()) << c.configuration;
        EXPECT_EQ(c.used, display.compose()->client_side_allowed) << c.configuration;
    }
}

TEST_F(OpenGlDisplayClockTest, ResizesSettleIntoOneReport)
{
    TestDisplay display;
    display.resize(160, 120);
    display.show();
    displaytest::runFor(50ms);
    display.resize(170, 120);
    displaytest::runFor(250ms);
    EXPECT_TRUE(display.resizes.empty()) << "reporting is off";

    display.setResizeReporting(true);
    display.resizeWithCropAndInset(180, 130, 10, 0);
    display.resize(190, 130);
    display.resize(200, 140);
    ASSERT_TRUE(displaytest::runUntil([&] { return !display.resizes.empty(); }));
    displaytest::runFor(250ms);
    ASSERT_EQ(1u, display.resizes.size());
    EXPECT_EQ(200u, display.resizes[0].first);
    EXPECT_EQ(150u, display.resizes[0].second);
}

TEST_F(OpenGlDisplayClockTest, FeedbackReachesTheSubclassLater)
{
    TestDisplay display;
    displaytest::runFor(20ms);
    display.feedback.clear();
    for (int type = 1; type <= 6; type++)
        QMetaObject::invokeMethod(&display, "processFeedback", Qt::QueuedConnection,
                                  Q_ARG(bool, true), Q_ARG(int, type), Q_ARG(QByteArray, {}));
    EXPECT_TRUE(display.feedback.empty());
    displaytest::runUntil([&] { return display.feedback.size() == 6; });
    const std::vector<std::string> want = {"tx",       "camera",  "active",
                                           "inactive", "useless", "useful"};
    EXPECT_EQ(want, display.feedback);
    testing::internal::CaptureStdout();
    display.processFeedback(true, 7, {});
    EXPECT_EQ("unknown display feedback type 7\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(6u, display.feedback.size());
}

// A running client-side display showing one zoomable content pane.
class OpenGlDisplayInputTest : public OpenGlDisplayClockTest
{
protected:
    void SetUp() override
    {
        OpenGlDisplayClockTest::SetUp();
        if (IsSkipped())
            return;
        m_display.reset(new TestDisplay(true));
        ASSERT_TRUE(m_display->showRunning(176, 144));
        videosurface* picture = displaytest::contentPicture(176, 144, {81, 90, 240}, 900);
        m_display->setPicture(picture);
        videosurface_destroy(picture);
        m_display->setSelfVideoEnabled(false);
        m_display->paint(10);
        m_display->clicks.clear();
    }
    std::unique_ptr<TestDisplay> m_display;
};

TEST_F(OpenGlDisplayInputTest, ARightClickIsDeliveredAtItsRelease)
{
    QTest::mousePress(m_display.get(), Qt::RightButton, {}, QPoint(40, 40));
    EXPECT_TRUE(m_display->clicks.empty());
    QTest::mouseRelease(m_display.get(), Qt::RightButton, {}, QPoint(40, 40));
    ASSERT_EQ(1u, m_display->clicks.size());
    EXPECT_EQ(0x2000u, m_display->clicks[0].code);
    EXPECT_EQ(40, m_display->clicks[0].x);
}

TEST_F(OpenGlDisplayInputTest, ALeftClickOnAZoomablePaneWaitsForTheDoubleClickInterval)
{
    // A click well after any earlier one.
    QTest::mouseClick(m_display.get(), Qt::LeftButton, {}, QPoint(50, 60), 1000);
    const auto released = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_display->clicks.empty());
    ASSERT_TRUE(displaytest::runUntil([&] { return !m_display->clicks.empty(); }));
    const auto waited = m_display->clicks[0].when - released;
    EXPECT_GE(waited, std::chrono::milliseconds(QApplication::doubleClickInterval()));
    EXPECT_EQ(0x1000u, m_display->clicks[0].code);
    EXPECT_TRUE(m_display->clicks[0].hadEvent);
    EXPECT_EQ(50, m_display->clicks[0].x);
    EXPECT_EQ(60, m_display->clicks[0].y);
}

TEST_F(OpenGlDisplayInputTest, ADoubleClickZoomsAndDeliversNoClick)
{
    client_side_compose_object* pane = nullptr;
    for (auto& o : m_display->compose()->objects)
        if ((o.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID) && o.uid == 7)
            pane = &o;
    ASSERT_NE(nullptr, pane);
    const float width = pane->to.right - pane->to.left;
    QTest::mouseClick(m_display.get(), Qt::LeftButton, {}, QPoint(88, 72), 1000);
    QTest::mouseDClick(m_display.get(), Qt::LeftButton, {}, QPoint(88, 72));
    displaytest::runFor(std::chrono::milliseconds(QApplication::doubleClickInterval() + 100));
    EXPECT_TRUE(m_display->clicks.empty());
    EXPECT_GT(pane->to.right - pane->to.left, width * 1.5f);
}

TEST_F(OpenGlDisplayInputTest, TheWheelScalesWithoutSendingAndADragIsConsumed)
{
    client_side_compose* csc = m_display->compose();
    client_side_compose_object* pane = nullptr;
    for (auto& o : csc->objects)
        if ((o.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID) && o.uid == 7)
            pane = &o;
    ASSERT_NE(nullptr, pane);
    const float before = pane->current.right - pane->current.left;
    QWheelEvent wheel(QPointF(88, 72), QPointF(88, 72), QPoint(), QPoint(0, 120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_display.get(), &wheel);
    EXPECT_NEAR(before * 1.2f, pane->current.right - pane->current.left, 1.0f);
    EXPECT_TRUE(m_display->clicks.empty()) << "control is off";

    m_display->enableControl(true);
    QWheelEvent down(QPointF(88, 72), QPointF(88, 72), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_display.get(), &down);
    ASSERT_EQ(1u, m_display->clicks.size());
    EXPECT_EQ(256u, m_display->clicks[0].code);
    EXPECT_FALSE(m_display->clicks[0].hadEvent);
    m_display->enableControl(false);
    m_display->clicks.clear();

    // A drag of the zoomed pane by more than 6 pixels is not a click.
    m_display->toggleZoom(QPoint(88, 72));
    m_display->paint(10);
    QTest::mousePress(m_display.get(), Qt::LeftButton, {}, QPoint(88, 72), 1000);
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 80), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(m_display.get(), &move);
    QTest::mouseRelease(m_display.get(), Qt::LeftButton, {}, QPoint(100, 80));
    displaytest::runFor(std::chrono::milliseconds(QApplication::doubleClickInterval() + 100));
    EXPECT_TRUE(m_display->clicks.empty());
}

TEST_F(OpenGlDisplayInputTest, KeysAndFocusReachTheFarEndOnlyWithControl)
{
    QTest::keyClick(m_display.get(), Qt::Key_A);
    EXPECT_TRUE(m_display->keys.empty());
    m_display->enableControl(true);
    struct Case
    {
        Qt::Key key;
        unsigned code;
    };
    for (const Case& c :
         {Case{Qt::Key_A, 65}, Case{Qt::Key_7, 55}, Case{Qt::Key_Space, 32},
          Case{Qt::Key_Escape, 27}, Case{Qt::Key_Return, 13}, Case{Qt::Key_Enter, 13},
          Case{Qt::Key_Left, 37}, Case{Qt::Key_PageDown, 34}, Case{Qt::Key_Clear, 254},
          Case{Qt::Key_Control, 17}, Case{Qt::Key_F1, 0}}) {
        m_display->keys.clear();
        m_display->synchronizes.clear();
        QTest::keyClick(m_display.get(), c.key);
        ASSERT_EQ(2u, m_display->keys.size()) << c.key;
        EXPECT_EQ(0x4000u, m_display->keys[0].first);
        EXPECT_EQ(c.code, m_display->keys[0].second) << c.key;
        EXPECT_EQ(0x8000u, m_display->keys[1].first);
        EXPECT_EQ(std::vector<unsigned>{0}, m_display->synchronizes);
    }
    m_display->keys.clear();
    m_display->synchronizes.clear();
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(m_display.get(), &focus);
    ASSERT_EQ(1u, m_display->keys.size());
    EXPECT_EQ(std::make_pair(0x8000u, 9u), m_display->keys[0]);
    EXPECT_EQ(std::vector<unsigned>{0}, m_display->synchronizes);
}

TEST_F(OpenGlDisplayInputTest, PositionsBeyondTheWidgetAreDropped)
{
    m_display->processMouseEvent(nullptr, 0x1000, 176, 10);
    m_display->processMouseEvent(nullptr, 0x1000, 177, 10);
    m_display->processMouseEvent(nullptr, 0x1000, 10, 145);
    ASSERT_EQ(1u, m_display->clicks.size());
    EXPECT_EQ(176, m_display->clicks[0].x);
}

} // namespace
