#include "media/video/display/debug_display.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/graph/graph.h"
#include "media/video/surface_retiming_fifo/surface_retiming_fifo.h"
#include "media/video/videosurface/videosurface.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>

struct display
{
    surface_retiming_fifo* fifo;
    int32_t width;
    int32_t height;
    // No window: the X display could not be opened, pictures are dropped.
    int32_t windowless;
};

namespace {

// The window's thread reads the current display under this lock, so that destroying a display
// never frees a FIFO the thread is reading.
std::mutex g_display_lock;
display* g_display_current = nullptr;
std::atomic<bool> g_display_thread_started{false};

const unsigned DISPLAY_FRAME_MS = 10;
const unsigned DISPLAY_IDLE_MS = 33;

void displayTimer(int)
{
    glutPostRedisplay();
}

void displayReshape(int width, int height)
{
    {
        std::lock_guard<std::mutex> lock(g_display_lock);
        if (g_display_current != nullptr) {
            g_display_current->width = width;
            g_display_current->height = height;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glViewport(0, 0, width, height);
}

// Draws the RGB picture fitted into the window, centred, keeping its aspect.
void displayPicture(videosurface* rgb)
{
    const int ww = glutGet(GLUT_WINDOW_WIDTH);
    const int wh = glutGet(GLUT_WINDOW_HEIGHT);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, rgb->stride_rgb, rgb->height, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, rgb->rgb32);
    const long pw = rgb->width;
    const long ph = rgb->height;
    long dw;
    long dh;
    if (static_cast<long>(ww) * ph > static_cast<long>(wh) * pw) {
        dh = wh;
        dw = wh * pw / ph;
    } else {
        dw = ww;
        dh = ww * ph / pw;
    }
    const float x0 = static_cast<float>((ww - dw) / 2);
    const float y0 = static_cast<float>((wh - dh) / 2);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(static_cast<float>(pw), 0);
    glVertex2f(x0 + dw, y0);
    glTexCoord2f(static_cast<float>(pw), static_cast<float>(ph));
    glVertex2f(x0 + dw, y0 + dh);
    glTexCoord2f(0, static_cast<float>(ph));
    glVertex2f(x0, y0 + dh);
    glEnd();
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
    glutSwapBuffers();
    glDeleteTextures(1, &texture);
}

void displayRedraw()
{
    videosurface* s = nullptr;
    bool is_new = false;
    {
        std::lock_guard<std::mutex> lock(g_display_lock);
        if (g_display_current == nullptr || glutGetWindow() == 0) {
            glutTimerFunc(DISPLAY_IDLE_MS, displayTimer, 0);
            return;
        }
        s = surface_retiming_fifo_get_surface(g_display_current->fifo, zv_90khz_clock(), &is_new,
                                              true);
    }
    if (s != nullptr && is_new) {
        videosurface* rgb = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_RGB32);
        if (rgb != nullptr) {
            displayPicture(rgb);
            videosurface_destroy(rgb);
        }
    }
    if (s != nullptr) {
        videosurface_destroy(s);
    }
    glutTimerFunc(DISPLAY_FRAME_MS, displayTimer, 0);
}

struct DisplayWindowSize
{
    int width;
    int height;
};

void displayThread(void* arg)
{
    DisplayWindowSize size = *static_cast<DisplayWindowSize*>(arg);
    delete static_cast<DisplayWindowSize*>(arg);
    const DisplayWindowSize* d = &size;
    // The toolkit wants a program name to show; nothing else is passed.
    int argc = 1;
    char name[] = "zv";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(d->width, d->height);
    glutInitWindowPosition(32, 32);
    glutCreateWindow("OGL display");
    glutReshapeFunc(displayReshape);
    glutDisplayFunc(displayRedraw);
    glutTimerFunc(DISPLAY_FRAME_MS, displayTimer, 0);
    glClearColor(0, 0, 0, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, d->width, d->height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glutPostRedisplay();
    glutMainLoop();
}

bool displayXAvailable()
{
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr) {
        return false;
    }
    XCloseDisplay(x);
    return true;
}

} // namespace

display* display_create(const char*, int width, int height)
{
    display* d = static_cast<display*>(zv_calloc(sizeof(display), "zv_calloc"));
    d->fifo = surface_retiming_fifo_create(zv_media_get_default_media_environment(), "ogl display");
    if (width != 0 && height != 0) {
        d->width = width;
        d->height = height;
    } else {
        d->width = 1024;
        d->height = 576;
    }
    // The toolkit ends the process when it cannot reach the X server: look first.
    if (!displayXAvailable()) {
        printf("display: no X display; pictures are not shown\n");
        d->windowless = 1;
        return d;
    }
    {
        std::lock_guard<std::mutex> lock(g_display_lock);
        g_display_current = d;
    }
    // One window thread for the process: the toolkit cannot be started twice, so a later
    // display takes the window over.
    bool started = false;
    if (g_display_thread_started.compare_exchange_strong(started, true)) {
        zv_thread_start(displayThread, new DisplayWindowSize{d->width, d->height});
    }
    return d;
}

void display_draw(display* d, videosurface* s)
{
    if (d == nullptr || s == nullptr || d->windowless) {
        return;
    }
    surface_retiming_fifo_add_surface(d->fifo, s);
}

void display_destroy(display* d)
{
    if (d == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_display_lock);
        if (g_display_current == d) {
            g_display_current = nullptr;
        }
    }
    surface_retiming_fifo_destroy(d->fifo);
    zv_free(d);
}

void display_set_mouse_event_callback(display*, void*, void (*)(void*, kbm_event*)) {}

void display_set_resize_callback(display*, void*, void (*)(void*, int, int)) {}

int display_enumerate_devices(display_device_t*, int)
{
    return 0;
}

void display_show_graphs()
{
    graph_set_window([](const char* title) -> void* { return display_create(title, 0, 0); },
                     [](void* window, videosurface* picture) {
                         display_draw(static_cast<display*>(window), picture);
                     });
}
