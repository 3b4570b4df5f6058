// What the display tests share: one private X server (Mesa's software renderer) and one Qt
// application on it per test program, YUV420 pictures to show, a concrete display that records
// what the window asks of its subclass, and the media factory of the program: handle 1 is a
// received video stream whose picture the test sets.
#pragma once

#include "client_core/media/media_factory.h"
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"
#include "common/session_description/zv_event_translator.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct videosurface;

namespace displaytest {

// Starts Xvfb and the application once; false (with the reason) when there is no X server.
bool startApplication(std::string* why);
// Rewrites the media configuration file the displays read.
void writeConfiguration(const std::string& text);

// A test of the display: the application started on the test desktop (skipped where none can
// start) and the display's settings file empty.
class DisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!startApplication(&why))
            GTEST_SKIP() << why;
        writeConfiguration("");
    }
};
// Runs the event loop until condition holds or limit passes.
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Runs the event loop for this long.
void runFor(std::chrono::milliseconds time);

struct Yuv
{
    uint8_t y, u, v;
};
// Vertical bars of equal width, left to right; the caller destroys the picture.
videosurface* barsPicture(int width, int height, const std::vector<Yuv>& bars,
                          unsigned long long pts);
videosurface* solidPicture(int width, int height, Yuv colour, unsigned long long pts);
// A solid picture whose client-side layout holds one content pane (uid 7) over all of it.
videosurface* contentPicture(int width, int height, Yuv colour, unsigned long long pts,
                             uint32_t extraFlags = 0);
// The RGB the shaders make of a YUV colour.
QRgb expectedRgb(Yuv colour);
// Whether two colours are within tolerance in each channel.
bool near(QRgb got, QRgb want, int tolerance);

// A display whose pictures the test sets, recording the calls it receives.
class TestDisplay : public ClientCore::QtUi::VideoDisplayWindow
{
public:
    explicit TestDisplay(bool clientSideCompose = false, unsigned int background = 0x000000);
    ~TestDisplay() override;

    // Replaces the picture handed out (a reference is taken; null hands out nothing).
    void setPicture(videosurface* picture);
    void setSelfPicture(videosurface* picture);
    // Shows the window at this size and starts rendering; false when GL did not start.
    bool showRunning(int width, int height);
    // Paints n frames and returns the last.
    QImage paint(int frames = 1);

    int frameTimer() const { return m_frameTimer; }
    int displayDebugId() const { return m_displayDebugId; }
    bool running() const { return m_running; }
    bool composeUsed() const { return m_composeUsed; }
    client_side_compose* compose() const { return m_csc; }
    unsigned int pictureAsks() const { return m_asks; }
    uint32_t collectedErrors() const { return m_errors; }
    void setResizeReporting(bool on) { m_resizeReporting = on; }
    using ClientCore::QtUi::VideoDisplayWindow::keyCode;
    using ClientCore::QtUi::VideoDisplayWindow::processMouseEvent;

    void setVideoFormat(bool yuv) override { formats.push_back(yuv); }
    videosurface* getRxVideoSurface(unsigned long long, int, int) override;
    videosurface* getSelfVideoSurface(unsigned long long, int, int) override;
    void sendBackchannelMessage(unsigned char const*, int length) override
    {
        backchannel.push_back(length);
    }
    void feedbackSelfVideoTxButtonClicked() override { feedback.push_back("tx"); }
    void feedbackSelfVideoSwitchCameraButtonClicked() override { feedback.push_back("camera"); }
    void feedbackSelfVideoIsActive(bool on) override
    {
        feedback.push_back(on ? "active" : "inactive");
    }
    void feedbackUselessDisplay(bool on) override { feedback.push_back(on ? "useless" : "useful"); }
    void mouseEvent(QMouseEvent* event, unsigned int code, unsigned short x,
                    unsigned short y) override;
    void keyEvent(unsigned int flags, unsigned int key, unsigned char) override
    {
        keys.push_back({flags, key});
    }
    void synchronizeEvent(unsigned int value) override { synchronizes.push_back(value); }
    void resizeEvent(unsigned int width, unsigned int height) override
    {
        resizes.push_back({width, height});
    }
    using ClientCore::QtUi::VideoDisplayWindow::resizeEvent;

    struct Click
    {
        unsigned int code;
        int x, y;
        bool hadEvent;
        std::chrono::steady_clock::time_point when;
    };
    std::vector<bool> formats;
    std::vector<int> backchannel;
    std::vector<std::string> feedback;
    std::vector<Click> clicks;
    std::vector<std::pair<unsigned, unsigned>> keys;
    std::vector<unsigned> synchronizes;
    std::vector<std::pair<unsigned, unsigned>> resizes;
    int paints = 0;

protected:
    void paintGL() override;

private:
    videosurface* m_picture = nullptr;
    videosurface* m_selfPicture = nullptr;
    unsigned int m_asks = 0;
};

// The received stream behind handle 1 of the program's media factory.
class TestRxVideo : public ClientCore::Media::RxVideoInterface
{
public:
    void setDisplay(ClientCore::Media::RxVideoDisplay* display,
                    ClientCore::Media::BITMAPIFIER_FORMAT format) override;
    videosurface* getRxVideoSurface(unsigned long long time, int width, int height) override;
    void sendZvEvent(const ZvEvent* event) override;
    void sendBackchannelMessage(const unsigned char*, int) override {}

    // Replaces the picture handed out (a reference is taken).
    void setPicture(videosurface* picture);
    void reset();

    ClientCore::Media::RxVideoDisplay* display = nullptr;
    std::vector<int> formats;
    std::vector<ZvEvent> events;
    int pictureAsks = 0;

private:
    videosurface* m_picture = nullptr;
};

TestRxVideo& rxVideo();
// Whether the factory's media lock is free now.
bool mediaLockFree();
// The handle that finds rxVideo(); every other handle is stale.
const unsigned long LIVE_HANDLE = 1;

} // namespace displaytest
