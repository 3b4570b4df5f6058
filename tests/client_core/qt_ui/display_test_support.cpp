#include "tests/client_core/qt_ui/display_test_support.h"

#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/layout/layout_info.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

// Xlib last: its macros break the Qt headers.
#include "tests/support/xvfb_display.h"

namespace displaytest {

namespace {

QApplication* g_application = nullptr;
bool g_started = false;
std::string g_why;

// The program's media factory: one live stream, and the media lock of the factory contract.
class TestFactory : public ClientCore::Media::MediaFactoryInterface
{
public:
    void configureTurnServer(const ZvManagementClientMessages::TurnServerResponse*) override {}
    void deconfigureTurnServer() override {}
    bool audioMuted() override { return false; }
    bool videoMuted() override { return false; }
    ClientCore::Media::RxVideoInterface* getRxVideo(unsigned long handle) override
    {
        m_lock.lock();
        if (handle != LIVE_HANDLE) {
            m_lock.unlock();
            return nullptr;
        }
        return &rxVideo();
    }
    ClientCore::Media::RxWhiteboardInterface* getRxWhiteboard(unsigned long) override
    {
        return nullptr;
    }
    ClientCore::Media::TxWhiteboardInterface* getTxWhiteboard(unsigned long) override
    {
        return nullptr;
    }
    void releaseMediaObject(ClientCore::Media::MediaInterface*) override { m_lock.unlock(); }
    bool lockFree()
    {
        if (!m_lock.try_lock())
            return false;
        m_lock.unlock();
        return true;
    }

private:
    std::mutex m_lock;
};

TestFactory g_factory;

zvtest::TempDir& configDir()
{
    static zvtest::TempDir dir;
    return dir;
}

void fill(videosurface* s, int x0, int x1, Yuv c)
{
    for (int y = 0; y < s->height; y++)
        memset(s->y + y * s->stride_y + x0, c.y, size_t(x1 - x0));
    for (int y = 0; y < s->height / 2; y++) {
        memset(s->u + y * s->stride_uv + x0 / 2, c.u, size_t((x1 - x0) / 2));
        memset(s->v + y * s->stride_uv + x0 / 2, c.v, size_t((x1 - x0) / 2));
    }
}

} // namespace

bool startApplication(std::string* why)
{
    if (!g_started) {
        g_started = true;
        static zvtest::XvfbDisplay x("1280x1024x24");
        if (!x.start()) {
            g_why = x.why();
            return false;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        media_set_debug_file_path((configDir().path() + "/").c_str());
        media_set_company_name("");
        static int argc = 1;
        static char name[] = "tests_client_core_qt_ui";
        static char* argv[] = {name, nullptr};
        g_application = new QApplication(argc, argv);
        // The renderer line in the log.
        if (FILE* p = popen("glxinfo -B 2>&1 | grep -i 'renderer string'", "r")) {
            char line[256];
            while (fgets(line, sizeof line, p))
                printf("%s", line);
            pclose(p);
        }
    }
    if (why)
        *why = g_why;
    return g_application != nullptr;
}

void writeConfiguration(const std::string& text)
{
    std::ofstream(configDir().path() + "/config.txt") << text;
}

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void runFor(std::chrono::milliseconds time)
{
    runUntil([] { return false; }, time);
}

videosurface* barsPicture(int width, int height, const std::vector<Yuv>& bars,
                          unsigned long long pts)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    const int n = int(bars.size());
    for (int i = 0; i < n; i++)
        fill(s, width * i / n & ~1, width * (i + 1) / n & ~1, bars[size_t(i)]);
    if (width * n / n & 1)
        fill(s, width - 1, width, bars.back());
    s->metadata.sample_time = pts;
    // Square pixels: shown at its own size.
    s->metadata.par.num = s->metadata.par.den = 1;
    return s;
}

videosurface* solidPicture(int width, int height, Yuv colour, unsigned long long pts)
{
    return barsPicture(width, height, {colour}, pts);
}

videosurface* contentPicture(int width, int height, Yuv colour, unsigned long long pts,
                             uint32_t extraFlags)
{
    videosurface* s = solidPicture(width, height, colour, pts);
    layout_info* layout = layout_info_create(1);
    layout->num_panes = 1;
    layout->width = uint16_t(width);
    layout->height = uint16_t(height);
    layout->flags = CSC_LAYOUT_FLAG_CLIENT_SIDE;
    layout_pane& pane = layout->panes[0];
    pane = layout_pane{};
    pane.uid = 7;
    pane.width = uint16_t(width);
    pane.height = uint16_t(height);
    pane.flags = LAYOUT_PANE_FLAG_CONTENT | LAYOUT_PANE_FLAG_UID | extraFlags;
    layout_info_set_hash(layout, true);
    s->layout = layout;
    return s;
}

QRgb expectedRgb(Yuv c)
{
    unsigned char r, g, b;
    convert_yuv_to_rgb_one(c.y, c.u, c.v, &r, &g, &b);
    return qRgb(r, g, b);
}

bool near(QRgb got, QRgb want, int tolerance)
{
    return std::abs(qRed(got) - qRed(want)) <= tolerance &&
           std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
           std::abs(qBlue(got) - qBlue(want)) <= tolerance;
}

TestDisplay::TestDisplay(bool clientSideCompose, unsigned int background)
    : VideoDisplayWindow(nullptr, "test", clientSideCompose, background)
{
}

TestDisplay::~TestDisplay()
{
    videosurface_safe_destroy(&m_picture, false);
    videosurface_safe_destroy(&m_selfPicture, false);
}

void TestDisplay::setPicture(videosurface* picture)
{
    videosurface_safe_destroy(&m_picture, false);
    m_picture = picture ? videosurface_reference(picture) : nullptr;
}

void TestDisplay::setSelfPicture(videosurface* picture)
{
    videosurface_safe_destroy(&m_selfPicture, false);
    m_selfPicture = picture ? videosurface_reference(picture) : nullptr;
}

bool TestDisplay::showRunning(int width, int height)
{
    resize(width, height);
    show();
    runUntil([this] { return isValid() && context() != nullptr; });
    setRunning(true);
    return glMode() == 1;
}

QImage TestDisplay::paint(int frames)
{
    QImage image;
    for (int i = 0; i < frames; i++)
        image = grabFramebuffer();
    return image;
}

videosurface* TestDisplay::getRxVideoSurface(unsigned long long, int, int)
{
    m_asks++;
    return m_picture ? videosurface_reference(m_picture) : nullptr;
}

videosurface* TestDisplay::getSelfVideoSurface(unsigned long long, int, int)
{
    return m_selfPicture ? videosurface_reference(m_selfPicture) : nullptr;
}

void TestDisplay::mouseEvent(QMouseEvent* event, unsigned int code, unsigned short x,
                             unsigned short y)
{
    clicks.push_back({code, x, y, event != nullptr, std::chrono::steady_clock::now()});
}

void TestDisplay::paintGL()
{
    paints++;
    VideoDisplayWindow::paintGL();
}

void TestRxVideo::setDisplay(ClientCore::Media::RxVideoDisplay* d,
                             ClientCore::Media::BITMAPIFIER_FORMAT format)
{
    display = d;
    formats.push_back(int(format));
}

videosurface* TestRxVideo::getRxVideoSurface(unsigned long long, int, int)
{
    pictureAsks++;
    return m_picture ? videosurface_reference(m_picture) : nullptr;
}

void TestRxVideo::sendZvEvent(const ZvEvent* event)
{
    events.push_back(*event);
}

void TestRxVideo::setPicture(videosurface* picture)
{
    videosurface_safe_destroy(&m_picture, false);
    m_picture = picture ? videosurface_reference(picture) : nullptr;
}

void TestRxVideo::reset()
{
    setPicture(nullptr);
    display = nullptr;
    formats.clear();
    events.clear();
    pictureAsks = 0;
}

TestRxVideo& rxVideo()
{
    static TestRxVideo video;
    return video;
}

bool mediaLockFree()
{
    return g_factory.lockFree();
}

} // namespace displaytest

namespace ClientCore {
namespace Media {
MediaFactoryInterface* defaultMediaFactory()
{
    return &displaytest::g_factory;
}
} // namespace Media
} // namespace ClientCore
