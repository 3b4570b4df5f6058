// The display window itself: state, construction and destruction, the running state and frame
// clock, resizing, the locked setters and the feedback path from the compose layer.
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"

#include "common/text_utils/text_writer.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/misc/zv_display_debug.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_main_video.h"
#include "media/video/client_side_compose/client_side_compose_overlay.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "media/video/client_side_compose/client_side_compose_snapshot.h"
#include "media/video/videosurface/videosurface.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QTimerEvent>

#include <cstdio>
#include <cstring>

namespace ClientCore {
namespace QtUi {

namespace {

int g_defaultDebugLevel = 1;

const int kFrameIntervalMs = 33;
const int kResizeSettleMs = 200;
const unsigned long long kTicksPerFrame = 2970;
const int kStepTicks = 3000;

void cscNothing(client_side_compose*, void*) {}

void cscRender(client_side_compose* csc, void* user)
{
    zv_media_assertf(user != nullptr, "disp");
    static_cast<VideoDisplayWindow*>(user)->csc_render_callback(csc);
}

void cscBackchannel(void* user, const uint8_t* bytes, int length)
{
    static_cast<VideoDisplayWindow*>(user)->sendBackchannelMessage(bytes, length);
}

// May run inside any call into the compose layer: the work is queued to the UI thread.
void cscFeedback(void* user, int type, const uint8_t* bytes, int length)
{
    QByteArray copy(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
    QMetaObject::invokeMethod(static_cast<VideoDisplayWindow*>(user), "processFeedback",
                              Qt::QueuedConnection, Q_ARG(bool, true), Q_ARG(int, type),
                              Q_ARG(QByteArray, copy));
}

const char* qualityName(int quality)
{
    switch (quality) {
    case 0:
        return "low";
    case 1:
        return "med";
    case 2:
        return "high";
    default:
        return "?";
    }
}

} // namespace

VideoDisplayWindow::VideoDisplayWindow(QWidget* parent, const char* name, bool clientSideCompose,
                                       unsigned int backgroundColour)
    : QOpenGLWidget(parent), m_name(name), m_composeWanted(clientSideCompose),
      m_drawn(new client_side_compose_snapshot())
{
    printf("creating opengl display '%s'\n", m_name);
    zv_media_marker_init(&m_marker);
    m_debugLevel = g_defaultDebugLevel;
    // Version-less GLSL beside fixed-function drawing needs a compatibility context.
    QSurfaceFormat glFormat = format();
    glFormat.setProfile(QSurfaceFormat::CompatibilityProfile);
    setFormat(glFormat);

    m_resizeTimer.setSingleShot(true);
    m_clickTimer.setSingleShot(true);
    // A coarse timer may fire up to 5% early, inside the double-click interval it waits out.
    m_clickTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_resizeTimer, &QTimer::timeout, this, &VideoDisplayWindow::resizeTimerFired);
    connect(&m_clickTimer, &QTimer::timeout, this, &VideoDisplayWindow::clickTimerFired);
    // The widget draws into a buffer of its own; the window then composes it with the other
    // widgets and swaps, outside paintGL. Where that is the slow part (software rendering), the
    // frame's cost shows only here: as the present time it lowers the display's throttle, which
    // thins the repaints.
    connect(this, &QOpenGLWidget::frameSwapped, this, &VideoDisplayWindow::framePresented);

    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_appPixelRatio = qApp->devicePixelRatio();
    m_windowPixelRatio = devicePixelRatioF();

    for (int p = 0; p < NUM_PROGRAMS; p++) {
        for (int& a : m_attributes[p])
            a = -1;
        for (int& u : m_uniforms[p])
            u = -1;
    }
    m_displayDebugId = zv_display_debug_register_display("opengl display");

    bool recording = false;
    zv_configfile_get_bool_parameter("recording", &recording);
    char csc[65];
    if (zv_configfile_get_string_parameter("csc", csc, sizeof csc)) {
        m_composeForcedOn = strcmp(csc, "on") == 0;
        m_composeForcedOff = strcmp(csc, "off") == 0;
    }
    if (recording)
        m_composeUsed = false;
    else if (m_composeForcedOn)
        m_composeUsed = true;
    else if (m_composeForcedOff)
        m_composeUsed = false;
    else
        m_composeUsed = m_composeWanted;

    m_csc = client_side_compose_create(cscNothing, cscNothing, cscRender, cscTextureUploadCallback,
                                       cscTexturePurgeCallback, cscBackchannel, cscFeedback, this,
                                       m_composeUsed);
    zv_media_assertf(m_csc != nullptr, "m_csc");
    zv_media_assertf(m_csc->self_video != nullptr, "m_csc->self_video");

    client_side_compose_set_background_colour(m_csc, (backgroundColour >> 16) & 0xff,
                                              (backgroundColour >> 8) & 0xff,
                                              backgroundColour & 0xff);
    client_side_compose_self_video* self = m_csc->self_video;
    client_side_compose_self_video_set_enabled(self, true);
    client_side_compose_self_video_set_shown_state(self, true);
    client_side_compose_self_video_set_tx_enabled(self, true);
    client_side_compose_self_video_set_tx_button_enabled(self, false);
    client_side_compose_self_video_set_position(self, 0);
    client_side_compose_self_video_set_style(self, 0, 20, 50, 20736, false);

    setDescription(false);
    update_display_stats(ZV_DISPLAY_DEBUG_EVENT_STOPPED, 0, 0, 0);
    printf("create opengl display ok\n");
}

VideoDisplayWindow::~VideoDisplayWindow()
{
    checkMarker();
    printf("destroying opengl display '%s'\n", m_name);
    VideoDisplayWindow::setRunning(false);
    dropHeldPictures();
    makeCurrent();
    destroy_gl();
    client_side_compose_destroy(m_csc);
    m_csc = nullptr;
    delete m_pendingEvent;
    m_pendingEvent = nullptr;
    zv_display_debug_deregister_display(&m_displayDebugId);
    zv_media_marker_destroy(&m_marker, "none");
    printf("destroy opengl display ok\n");
    doneCurrent();
}

void VideoDisplayWindow::checkMarker() const
{
    zv_media_marker_check(&m_marker, "none");
}

void VideoDisplayWindow::writeDebug(TextWriter* writer)
{
    writer->printf("  Ever had frame: %u\n", m_everHadFrame ? 1u : 0u);
}

void VideoDisplayWindow::keyEvent(unsigned int, unsigned int, unsigned char) {}
void VideoDisplayWindow::mouseEvent(QMouseEvent*, unsigned int, unsigned short, unsigned short) {}
void VideoDisplayWindow::synchronizeEvent(unsigned int) {}
void VideoDisplayWindow::resizeEvent(unsigned int, unsigned int) {}

void VideoDisplayWindow::setDefaultDebugLevel(int level)
{
    g_defaultDebugLevel = level;
}

void VideoDisplayWindow::setRunning(bool on)
{
    checkMarker();
    if (on == m_running)
        return;
    printf("opengl display '%s'/%p set running %d\n", m_name, static_cast<void*>(this), on ? 1 : 0);
    m_running = on;
    makeCurrent();
    update_display_stats(on ? ZV_DISPLAY_DEBUG_EVENT_RUNNING : ZV_DISPLAY_DEBUG_EVENT_STOPPED, 0, 0,
                         0);
    lockLayout();
    if (on) {
        client_side_compose_reset(m_csc, true, true);
        client_side_compose_set_running(m_csc, true);
        m_frameTimer = startTimer(kFrameIntervalMs, Qt::CoarseTimer);
        m_frameStale = true;
    } else {
        dropHeldPictures();
        if (m_frameTimer)
            killTimer(m_frameTimer);
        m_frameTimer = 0;
        client_side_compose_set_running(m_csc, false);
        client_side_compose_reset(m_csc, true, true);
        client_side_compose_purge(m_csc);
        clearBuffers();
    }
    reportErrors();
    unlockLayout();
}

void VideoDisplayWindow::clearBuffers()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (m_glMode == 0 || !current || current != context())
        return;
    QOpenGLFunctions* f = current->functions();
    if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return;
    // Qt swaps the widget's buffer itself: one clear leaves it in the background colour.
    f->glClearColor(m_csc->background_r / 255.0f, m_csc->background_g / 255.0f,
                    m_csc->background_b / 255.0f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glClearColor(0, 0, 0, 0);
    checkGlErrors("clear buffers");
}

bool VideoDisplayWindow::repaintOnTick(unsigned int frameCount, int throttle)
{
    if (throttle <= 24)
        return frameCount % 4 == 0;
    if (throttle <= 49)
        return frameCount % 2 == 0;
    return true;
}

void VideoDisplayWindow::timerEvent(QTimerEvent*)
{
    checkMarker();
    m_frameCount++;
    m_pictureTimestamp += kTicksPerFrame;
    const int throttle = zv_display_debug_get_throttle(m_displayDebugId);
    lockLayout();
    // On software OpenGL each frame costs the window's whole composition and swap: a tick
    // whose frame would look like the one on the screen draws none.
    bool stepped = false;
    const bool draw = m_running && repaintOnTick(m_frameCount, throttle) && frameDue(&stepped);
    if (!draw && !stepped)
        client_side_compose_step(m_csc, kStepTicks);
    unlockLayout();
    if (draw)
        update();
}

bool VideoDisplayWindow::frameDue(bool* stepped)
{
    m_tickStepped = false;
    if (m_glMode == 0)
        return m_frameStale;
    bool due = holdNewPictures();
    due = due || m_frameStale || m_clockDrawn || client_side_compose_drawn_from_clock(m_csc);
    if (due)
        return true;
    // The step of this tick shows whether the composition moves (an animation, a setter's
    // change, input): the paint it asks for then does not step again.
    client_side_compose_step(m_csc, kStepTicks);
    *stepped = true;
    m_tickStepped = !client_side_compose_snapshot_matches(m_csc, m_drawn.get());
    return m_tickStepped;
}

bool VideoDisplayWindow::holdNewPictures()
{
    // A picture of the wrong format goes to the paint too, which reports it.
    auto hold = [](videosurface* picture, unsigned long long last, videosurface** held) {
        if (!picture)
            return;
        if (picture->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 && last != 0 &&
            picture->metadata.sample_time == last) {
            videosurface_destroy(picture);
            return;
        }
        if (*held)
            videosurface_destroy(*held);
        *held = picture;
    };
    hold(getRxVideoSurface(m_pictureTimestamp, width(), height()), m_lastRxTimestamp, &m_heldRx);
    int extentWidth = 0, extentHeight = 0;
    client_side_compose_self_video_get_surface_canvas_extent(m_csc->self_video, &extentWidth,
                                                             &extentHeight);
    hold(getSelfVideoSurface(m_pictureTimestamp, extentWidth, extentHeight), m_lastSelfTimestamp,
         &m_heldSelf);
    return m_heldRx || m_heldSelf;
}

void VideoDisplayWindow::dropHeldPictures()
{
    for (videosurface** held : {&m_heldRx, &m_heldSelf}) {
        if (*held)
            videosurface_destroy(*held);
        *held = nullptr;
    }
}

void VideoDisplayWindow::resizeEvent(QResizeEvent* event)
{
    m_frameStale = true;
    if (m_everHadFrame)
        update();
    if (m_resizeReporting)
        m_resizeTimer.start(kResizeSettleMs);
    QOpenGLWidget::resizeEvent(event);
}

void VideoDisplayWindow::resizeTimerFired()
{
    resizeEvent(static_cast<unsigned>(width()), static_cast<unsigned>(height() + m_inset));
}

void VideoDisplayWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}

void VideoDisplayWindow::updateDevicePixelRatios()
{
    const double app = qApp->devicePixelRatio();
    QWidget* top = window();
    const double ratio = top ? top->devicePixelRatioF() : devicePixelRatioF();
    if (app == m_appPixelRatio && ratio == m_windowPixelRatio)
        return;
    printf("display '%s': device pixel ratio change app %.2f->%.2f window %p %.2f->%.2f\n", m_name,
           m_appPixelRatio, app, static_cast<void*>(top), m_windowPixelRatio, ratio);
    m_appPixelRatio = app;
    m_windowPixelRatio = ratio;
    setDescription(false);
}

void VideoDisplayWindow::setDescription(bool log)
{
    QOpenGLContext* glContext = context();
    if (m_glMode == 0 || !glContext) {
        snprintf(m_description, sizeof m_description, "opengl useless display");
    } else {
        if (QOpenGLContext::currentContext() != glContext)
            makeCurrent();
        QOpenGLFunctions* f = glContext->functions();
        auto text = [f](GLenum which) {
            const GLubyte* s = f->glGetString(which);
            return s ? reinterpret_cast<const char*>(s) : "";
        };
        GLint units = 0;
        f->glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
        const QSurfaceFormat actual = glContext->format();
        const unsigned versionFlags =
            (unsigned(actual.majorVersion()) << 8) | unsigned(actual.minorVersion());
        snprintf(m_description, sizeof m_description,
                 "'%s' %s/%s/%s/%s %d 0x%08x\n  %d(%d %d %d) %d\n  dpr app=%.2f "
                 "window=%.2f\n  valid=%d qual=%s\n  debug level=%d",
                 m_name, text(GL_VERSION), text(GL_VENDOR), text(GL_RENDERER),
                 text(GL_SHADING_LANGUAGE_VERSION), units, versionFlags, m_composeUsed,
                 m_composeWanted, m_composeForcedOn, m_composeForcedOff, m_glMode, m_appPixelRatio,
                 m_windowPixelRatio, isValid() ? 1 : 0, qualityName(m_csc->video_quality),
                 m_debugLevel);
    }
    zv_display_debug_update_description(m_displayDebugId, m_description);
    if (log)
        printf("init gl: display '%s'\n", m_name);
    if (QOpenGLContext::currentContext())
        checkGlErrors(nullptr);
}

bool VideoDisplayWindow::checkGlErrors(const char* where)
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!current)
        return true;
    QOpenGLFunctions* f = current->functions();
    int count = 0;
    for (GLenum error; count < 16384 && (error = f->glGetError()) != GL_NO_ERROR; count++) {
        if (count < 16)
            printf("gl: error %d%s%s\n", int(error), where ? " at " : "", where ? where : "");
    }
    return count == 0;
}

void VideoDisplayWindow::update_display_stats(int kind, int a, int b,
                                              unsigned long long microseconds)
{
    zv_display_debug_update_display_stats(m_displayDebugId, kind, a, b, microseconds);
}

void VideoDisplayWindow::reportErrors()
{
    const uint32_t bits = m_errors | client_side_compose_get_error_mask(m_csc);
    m_errors = 0;
    if (bits)
        zv_display_debug_report_errors(m_displayDebugId, bits);
}

void VideoDisplayWindow::lockLayout()
{
    platform_spin_lock(&m_layoutLock);
}

void VideoDisplayWindow::unlockLayout()
{
    platform_spin_unlock(&m_layoutLock);
}

void VideoDisplayWindow::resizeWithCropAndInset(int width, int height, int inset, int crop)
{
    checkMarker();
    lockLayout();
    m_crop = crop;
    m_inset = inset;
    m_frameStale = true;
    m_resizeInProgress = true;
    resize(width, height);
    m_resizeInProgress = false;
    unlockLayout();
}

void VideoDisplayWindow::enableControl(bool on)
{
    m_control = on;
}

void VideoDisplayWindow::setHighlightedUID(uint32_t uid)
{
    checkMarker();
    lockLayout();
    client_side_compose_set_highlighted_uid(m_csc, uid);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::clearHighlightedUID()
{
    checkMarker();
    lockLayout();
    client_side_compose_clear_highlighted_uid(m_csc);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setMainVideoEnabled(bool enabled)
{
    checkMarker();
    makeCurrent();
    lockLayout();
    client_side_compose_main_video_set_enabled(m_csc, enabled);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoEnabled(bool enabled)
{
    checkMarker();
    lockLayout();
    client_side_compose_self_video_set_enabled(m_csc->self_video, enabled);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoStyle(int style, int margin, int buttonWidth, int area,
                                           bool switchCameraButton)
{
    checkMarker();
    lockLayout();
    client_side_compose_self_video_set_style(m_csc->self_video, style, margin, buttonWidth, area,
                                             switchCameraButton);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoTxState(bool on)
{
    checkMarker();
    lockLayout();
    client_side_compose_self_video_set_tx_enabled(m_csc->self_video, on);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoTxButtonEnabled(bool enabled)
{
    checkMarker();
    lockLayout();
    client_side_compose_self_video_set_tx_button_enabled(m_csc->self_video, enabled);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoPosition(int corner)
{
    checkMarker();
    lockLayout();
    client_side_compose_self_video_set_position(m_csc->self_video, corner);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoDimState(bool dim)
{
    checkMarker();
    lockLayout();
    client_side_compose_self_video_set_dimmed(m_csc->self_video, dim);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoButtonAutohideTime(int ms)
{
    checkMarker();
    lockLayout();
    client_side_compose_self_video_set_button_autohide_time(m_csc->self_video, ms);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoOverlay(QImage const& image)
{
    checkMarker();
    videosurface* surface = create_surface(image);
    if (!surface)
        return;
    lockLayout();
    client_side_compose_self_video_set_overlay(m_csc->self_video, surface,
                                               float(image.devicePixelRatio()));
    m_frameStale = true;
    unlockLayout();
    videosurface_destroy(surface);
}

void VideoDisplayWindow::clearSelfVideoOverlay()
{
    checkMarker();
    lockLayout();
    client_side_compose_self_video_clear_overlay(m_csc->self_video);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setSelfVideoButton(int button, int state, QPixmap const& pixmap,
                                            unsigned int colourTop, unsigned int colourBottom)
{
    checkMarker();
    videosurface* surface = create_surface(pixmap.toImage());
    if (!surface)
        return;
    lockLayout();
    client_side_compose_self_video_set_button(m_csc->self_video, button, state, surface, colourTop,
                                              colourBottom, float(pixmap.devicePixelRatio()));
    m_frameStale = true;
    unlockLayout();
    videosurface_destroy(surface);
}

void VideoDisplayWindow::setOverlay(int index, QImage const& image)
{
    checkMarker();
    zv_media_assertf(index >= 0 && index < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS,
                     "index>=0 && index<CLIENT_SIDE_COMPOSE_MAX_OVERLAYS");
    // A picture that cannot be made hides the overlay.
    videosurface* surface = create_surface(image);
    lockLayout();
    client_side_compose_overlay_set(m_csc, index, surface,
                                    surface ? float(image.devicePixelRatio()) : 0.0f);
    m_frameStale = true;
    unlockLayout();
    if (surface)
        videosurface_destroy(surface);
}

void VideoDisplayWindow::clearOverlay(int index)
{
    checkMarker();
    zv_media_assertf(index >= 0 && index < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS,
                     "index>=0 && index<CLIENT_SIDE_COMPOSE_MAX_OVERLAYS");
    lockLayout();
    client_side_compose_overlay_set(m_csc, index, nullptr, 0.0f);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setBackgroundColour(unsigned char r, unsigned char g, unsigned char b)
{
    checkMarker();
    lockLayout();
    client_side_compose_set_background_colour(m_csc, r, g, b);
    m_frameStale = true;
    unlockLayout();
}

void VideoDisplayWindow::setVideoQuality(int quality)
{
    checkMarker();
    lockLayout();
    client_side_compose_set_video_quality(m_csc, quality);
    m_frameStale = true;
    unlockLayout();
    setDescription(false);
}

void VideoDisplayWindow::setDebugLevel(int level)
{
    checkMarker();
    m_debugLevel = level;
    setDescription(false);
}

void VideoDisplayWindow::lookup(int x, int y, client_side_compose_lookup_result* result)
{
    checkMarker();
    lockLayout();
    client_side_compose_lookup(m_csc, float(x), float(y), result);
    unlockLayout();
}

QRect VideoDisplayWindow::selfVideoButtonRect(int button)
{
    checkMarker();
    if (!m_csc || button < 0 || button >= CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS)
        return QRect();
    lockLayout();
    const client_side_compose_self_video* self = m_csc->self_video;
    QRectF area;
    if (self && self->visibility > 0.001f && self->button_present[button])
        area = QRectF(QPointF(self->button_x[button][0], self->button_y[button][0]),
                      QPointF(self->button_x[button][1], self->button_y[button][1]));
    unlockLayout();
    // The canvas is the widget in its own (logical) pixels, whatever the device pixel ratio.
    return area.toAlignedRect();
}

bool VideoDisplayWindow::selfVideoButtonPressable(int button)
{
    checkMarker();
    if (!m_csc || !m_csc->self_video)
        return false;
    lockLayout();
    const bool pressable =
        client_side_compose_self_video_button_pressable(m_csc->self_video, button);
    unlockLayout();
    return pressable;
}

void VideoDisplayWindow::processFeedback(bool, int type, QByteArray const&)
{
    checkMarker();
    lockLayout();
    switch (type) {
    case 1:
        feedbackSelfVideoTxButtonClicked();
        break;
    case 2:
        feedbackSelfVideoSwitchCameraButtonClicked();
        break;
    case 3:
        feedbackSelfVideoIsActive(true);
        break;
    case 4:
        feedbackSelfVideoIsActive(false);
        break;
    case 5:
        feedbackUselessDisplay(true);
        break;
    case 6:
        feedbackUselessDisplay(false);
        break;
    default:
        printf("unknown display feedback type %d\n", type);
        break;
    }
    unlockLayout();
}

void VideoDisplayWindow::set_active_texture(unsigned int unit)
{
    QOpenGLContext::currentContext()->functions()->glActiveTexture(unit);
}

void VideoDisplayWindow::delete_texture(unsigned int* name)
{
    QOpenGLContext::currentContext()->functions()->glDeleteTextures(1, name);
}

} // namespace QtUi
} // namespace ClientCore
