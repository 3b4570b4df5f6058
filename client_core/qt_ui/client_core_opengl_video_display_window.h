// The OpenGL widget on which a call's video is shown. The media side hands it decoded pictures;
// the widget gives them to a client-side compose instance, which lays out the received panes,
// the self view, overlays, highlights, zoom and scroll animations, and the widget draws that
// composition with its shader programs, uploading textures when the compose layer asks.
//
// The class is abstract: a subclass says where pictures come from, where back-channel messages
// go, which pixel format the media side must produce and what input and self-view feedback do.
//
// Parts of the class live in files of their own beside this one: textures
// (_textures.cpp), the compose renderer (_compose_renderer.cpp) and input and zoom (_input.cpp).
//
// Everything runs on the Qt UI thread. The layout lock guards the compose instance and the
// render state; it is not recursive, and it is taken before the media lock.
#pragma once

#include "platform/spin_lock/spin_lock.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>

class QMouseEvent;
class QOpenGLShaderProgram;
class TextWriter;
struct client_side_compose;
struct client_side_compose_lookup_result;
struct client_side_compose_object;
struct client_side_compose_self_video;
struct client_side_compose_snapshot;
struct client_side_compose_texture;
struct videosurface;

// One self-view object to draw: the picture in its container, or one of its buttons.
struct self_video_object_render_params
{
    int outer[4]; // x0, x1, y0, y1
    int inner[4];
    int container_texture_index[1]; // 0..10
    float alpha;
    bool is_button;
    int button_index; // 0..2
    int button_state; // 0..6
    bool mirror;
};

namespace ClientCore {
namespace QtUi {

class VideoDisplayWindow : public QOpenGLWidget
{
    Q_OBJECT

public:
    static const int NUM_PROGRAMS = 7;
    static const int NUM_ATTRIBUTES = 4;
    static const int NUM_UNIFORMS = 10;

    // Error bits collected while rendering (reportErrors passes them on).
    static const uint32_t ERROR_WRONG_FORMAT = 0x10;
    static const uint32_t ERROR_RX_TEXTURE_NOT_MADE = 0x40;
    static const uint32_t ERROR_RX_TEXTURE_INVALID = 0x80;
    static const uint32_t ERROR_SELF_TEXTURE_NOT_MADE = 0x100;
    static const uint32_t ERROR_SELF_TEXTURE_INVALID = 0x200;
    static const uint32_t ERROR_UI_TEXTURE_INVALID = 0x800;

    // colour: 0xRRGGBB. name is kept, not copied.
    VideoDisplayWindow(QWidget* parent, const char* name, bool clientSideCompose,
                       unsigned int backgroundColour);
    ~VideoDisplayWindow() override;

    virtual void writeDebug(TextWriter* writer);
    virtual void setRunning(bool on);
    virtual void keyEvent(unsigned int flags, unsigned int key, unsigned char third);
    virtual void mouseEvent(QMouseEvent* event, unsigned int code, unsigned short x,
                            unsigned short y);
    virtual void synchronizeEvent(unsigned int value);
    virtual void resizeEvent(unsigned int width, unsigned int height);
    // true: the media side must produce YUV420 pictures, false: RGB32.
    virtual void setVideoFormat(bool yuv) = 0;
    // A referenced picture for a canvas of that size, or null.
    virtual videosurface* getRxVideoSurface(unsigned long long timestamp, int width,
                                            int height) = 0;
    virtual videosurface* getSelfVideoSurface(unsigned long long timestamp, int width,
                                              int height) = 0;
    virtual void sendBackchannelMessage(unsigned char const* data, int length) = 0;
    virtual void feedbackSelfVideoTxButtonClicked() = 0;
    virtual void feedbackSelfVideoSwitchCameraButtonClicked() = 0;
    virtual void feedbackSelfVideoIsActive(bool active) = 0;
    virtual void feedbackUselessDisplay(bool useless) = 0;

    // Setters of the composition: each takes the layout lock around the compose call.
    void setMainVideoEnabled(bool enabled);
    void setSelfVideoEnabled(bool enabled);
    void setSelfVideoStyle(int style, int margin, int buttonWidth, int area,
                           bool switchCameraButton);
    void setSelfVideoTxState(bool on);
    void setSelfVideoTxButtonEnabled(bool enabled);
    void setSelfVideoPosition(int corner);
    void setSelfVideoDimState(bool dim);
    void setSelfVideoButtonAutohideTime(int ms);
    void setSelfVideoOverlay(QImage const& image);
    void clearSelfVideoOverlay();
    void setSelfVideoButton(int button, int state, QPixmap const& pixmap, unsigned int colourTop,
                            unsigned int colourBottom);
    void setOverlay(int index, QImage const& image);
    void clearOverlay(int index);
    void setBackgroundColour(unsigned char r, unsigned char g, unsigned char b);
    void setVideoQuality(int quality);
    void setDebugLevel(int level);
    void lookup(int x, int y, client_side_compose_lookup_result* result);
    // Where a self-view button (0 show/hide, 1 switch camera, 2 camera mute) lies in the widget
    // as the composition lays it out now; empty while the self view or that button is not
    // shown. Drawn faded out, a button still takes clicks there.
    QRect selfVideoButtonRect(int button);
    // Whether a click on that button would act now (see client_side_compose_self_video.h).
    bool selfVideoButtonPressable(int button);

    static void setDefaultDebugLevel(int level);
    // Resizes under the layout lock; a paint inside the resize does not take it again.
    void resizeWithCropAndInset(int width, int height, int inset, int crop);
    void enableControl(bool on);
    // None of the locking operations may be called between these two.
    void lockLayout();
    void unlockLayout();

    // A new RGB32 surface with alpha from the image (edges extended to multiples of 16), or
    // null when the surface layer refuses its size.
    static videosurface* create_surface(QImage const& image);
    // One padded one-channel texture from a plane; returns its GL name. round: 8 or 16.
    static unsigned int create_texture(int width, int height, int round, bool pad,
                                       unsigned char fill, unsigned char* src, int stride);
    void update_texture(client_side_compose_texture* texture, unsigned int name0,
                        unsigned int name1, unsigned int name2, int type, unsigned int bytes,
                        int width, int height, int allocatedWidth, int allocatedHeight,
                        int allocatedWidth2, int allocatedHeight2);
    void upload_texture(client_side_compose_texture* texture);
    void purge_texture(client_side_compose_texture* texture);
    static void cscTextureUploadCallback(client_side_compose_texture* texture);
    static void cscTexturePurgeCallback(client_side_compose_texture* texture);

    void render_icon(client_side_compose_texture* texture, int centreX, int centreY, float alpha,
                     bool mirror);
    void csc_render_background(client_side_compose* csc);
    void renderContentScrollbars(client_side_compose_object* object);
    void csc_render_pane(client_side_compose_object* object);
    void csc_render_self_video_object(client_side_compose_self_video* self,
                                      self_video_object_render_params* params);
    void csc_render_self_video();
    void csc_render_callback(client_side_compose* csc);

    void update_display_stats(int kind, int a, int b, unsigned long long microseconds);
    // The window put the last drawn frame on the screen: its present time.
    void framePresented();
    void reportErrors();
    void set_active_texture(unsigned int unit);
    void delete_texture(unsigned int* name);

    // Whether a running window repaints on a tick of this frame count at this throttle
    // (10..100); on the other ticks it only steps the animations.
    static bool repaintOnTick(unsigned int frameCount, int throttle);
    // Tests: the program (0..6) whose fragment shader is made not to compile at the next
    // initializeGL of any window; -1 for none.
    static void breakShaderForTests(int program);
    // The thumb of a scroll bar along one axis: the picture spans lo..hi on a canvas of extent
    // pixels; from and to are the thumb's ends.
    static void scrollbarThumb(float lo, float hi, int extent, float* from, float* to);
    // The container texture of the self-view button at position (0..count-1) of count present
    // buttons, beside the self view on the right or the left.
    static int buttonContainerIndex(int position, int count, bool right);
    // The program and luma filter of the last picture drawn.
    int lastProgram() const { return m_lastProgram; }
    int lastLumaFilter() const { return m_lastLumaFilter; }
    int glMode() const { return m_glMode; }
    // How many draws each program made since the window was made.
    int programDraws(int program) const { return m_programDraws[program]; }
    // The debug description last built.
    const char* description() const { return m_description; }

public Q_SLOTS:
    void setHighlightedUID(uint32_t uid);
    void clearHighlightedUID();
    void toggleZoom(QPoint point);
    void resizeTimerFired();
    void clickTimerFired();
    void processFeedback(bool queued, int type, QByteArray const& bytes);

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

    // Drops positions beyond the widget; otherwise the virtual mouseEvent. event may be null.
    void processMouseEvent(QMouseEvent* event, unsigned int code, unsigned short x,
                           unsigned short y);
    void mouseEvent(QMouseEvent* event, bool pressOrRelease, bool press, bool doubleClick);
    // The key code passed to keyEvent for a Qt key (0 for keys without one).
    static unsigned int keyCode(int qtKey);

    void checkMarker() const;
    // The size in device pixels of the buffer the widget draws into.
    QSize framebufferSize() const;
    // Makes the widget's context current; false while it has none.
    bool makeContextCurrent();
    // Which of the compose layer's interface textures to draw: 0 those drawn at scale 1, 1
    // those drawn at scale 2 (for windows of a pixel ratio above 1.5).
    int interfaceVariant() const;
    int paneProgram(float alpha, bool oneToOne, bool enlarged) const;
    void drawYuv(int program, const client_side_compose_texture* texture, const float* canvasXY,
                 const float* luma, const float* chroma, int count, unsigned int mode, bool nearest,
                 float alpha, int sourceW, int sourceH);
    void renderBorderedPane(client_side_compose_object* object,
                            client_side_compose_texture* texture,
                            client_side_compose_texture* border, float alpha, int sw, int sh);
    void toDeviceCoordinates(const float* canvasXY, float* ndc, int count) const;
    void drawFixed(unsigned int mode, const float* canvasXY, const float* st, int count);
    void beginFixed(unsigned int texture, int filter, float alpha);
    void endFixed();
    static int buttonGap(const client_side_compose_self_video* self);
    void selfViewTextureStops(const client_side_compose_self_video* self,
                              const client_side_compose_texture* texture, const int* inner,
                              float* s, float* t, int* wrapS, int* wrapT);
    void clearBuffers();
    // A repaint tick of the frame clock: whether it draws a frame (a new picture came, the
    // composition moved or follows the clock, or something outside it changed); to tell, it
    // may have stepped the composition (stepped tells). Under the layout lock.
    bool frameDue(bool* stepped);
    // The tick's look at the sources: a picture not taken yet is held for the paint; true when
    // one is held.
    bool holdNewPictures();
    void dropHeldPictures();
    void destroy_gl();
    void setDescription(bool log);
    void updateDevicePixelRatios();
    // Logs and clears pending GL errors; true when there were none.
    bool checkGlErrors(const char* where);

    const char* m_name;
    bool m_running = false;
    bool m_resizeReporting = false;
    bool m_control = false;
    bool m_everHadFrame = false;
    int m_frameTimer = 0;
    double m_appPixelRatio = 1.0;
    double m_windowPixelRatio = 1.0;
    int m_glMode = 0;
    int m_inset = 0;
    int m_crop = 0;
    QTimer m_resizeTimer;
    QTimer m_clickTimer;
    unsigned long long m_pictureTimestamp = 0;
    uint32_t m_frameCount = 0;
    uint32_t m_pendingCode = 0;
    int m_pendingX = 0;
    int m_pendingY = 0;
    QMouseEvent* m_pendingEvent = nullptr;
    int m_clickCounter = 2;
    bool m_composeWanted = false;
    bool m_composeForcedOn = false;
    bool m_composeForcedOff = false;
    bool m_composeUsed = false;
    unsigned long long m_lastRxTimestamp = 0;
    unsigned long long m_lastSelfTimestamp = 0;
    int m_displayDebugId = -1;
    int m_debugLevel = 1;
    uint32_t m_errors = 0;
    bool m_resizeInProgress = false;
    // When the last frame's drawing ended, until the window has put it on the screen.
    bool m_presentPending = false;
    // Pictures the frame clock fetched for the next paint (one reference each), or null.
    videosurface* m_heldRx = nullptr;
    videosurface* m_heldSelf = nullptr;
    // What the last frame was drawn from; a tick whose frame would look the same draws none.
    std::unique_ptr<client_side_compose_snapshot> m_drawn;
    // Something changed that a comparison of the composition's state may miss: start, inset,
    // size, and every setter (a replaced image's texture can take the freed one's address).
    bool m_frameStale = true;
    // The last frame had parts that follow the clock: the one after them is drawn too.
    bool m_clockDrawn = false;
    // The frame clock stepped the composition for the paint it asked for.
    bool m_tickStepped = false;
    std::chrono::steady_clock::time_point m_drawnAt;
    PlatformSpinLock m_layoutLock = PLATFORM_SPIN_LOCK_INIT;
    client_side_compose* m_csc = nullptr;
    QOpenGLShaderProgram* m_programs[NUM_PROGRAMS] = {};
    int m_attributes[NUM_PROGRAMS][NUM_ATTRIBUTES];
    int m_uniforms[NUM_PROGRAMS][NUM_UNIFORMS];
    char m_description[2048] = "";
    int m_lastProgram = -1;
    int m_lastLumaFilter = 0;
    int m_programDraws[NUM_PROGRAMS] = {};
    uint32_t m_marker = 0;
};

} // namespace QtUi
} // namespace ClientCore
