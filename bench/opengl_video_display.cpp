// One paint of a new YUV420 picture through the OpenGL video display (texture upload with
// padding, compose layout, the pane program), against a minimal Qt OpenGL widget that uploads
// the same three planes into textures it keeps with glTexSubImage2D and draws one quad with a
// YUV shader; both on Mesa's software renderer under a private X server, timed to glFinish, at
// 1280x720 and 1920x1080 in the same run.
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"
#include "media/video/videosurface/videosurface.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// Xlib last: its macros break the Qt headers.
#include "tests/support/xvfb_display.h"

namespace {

bool startApplication()
{
    static bool ok = [] {
        static zvtest::XvfbDisplay x("1920x1200x24");
        if (!x.start())
            return false;
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        static int argc = 1;
        static char name[] = "bench_opengl_video_display";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        return true;
    }();
    return ok;
}

// Two pictures of the size, alternated with rising timestamps: every frame is a new picture.
struct Pictures
{
    Pictures(int width, int height)
    {
        for (int i = 0; i < 2; i++) {
            p[i] = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++)
                    p[i]->y[y * p[i]->stride_y + x] = uint8_t(x + y * 3 + i * 50);
            for (int y = 0; y < height / 2; y++) {
                memset(p[i]->u + y * p[i]->stride_uv, 90 + i * 40, size_t(width / 2));
                memset(p[i]->v + y * p[i]->stride_uv, 160 - i * 40, size_t(width / 2));
            }
            p[i]->metadata.par.num = p[i]->metadata.par.den = 1;
        }
    }
    ~Pictures()
    {
        videosurface_destroy(p[0]);
        videosurface_destroy(p[1]);
    }
    videosurface* next()
    {
        videosurface* s = p[count & 1];
        s->metadata.sample_time = 3000 * ++count;
        return s;
    }
    videosurface* p[2];
    unsigned long long count = 0;
};

class BenchDisplay : public ClientCore::QtUi::VideoDisplayWindow
{
public:
    BenchDisplay(int width, int height)
        : VideoDisplayWindow(nullptr, "bench", false, 0), m_pictures(width, height)
    {
    }
    void setVideoFormat(bool) override {}
    videosurface* getRxVideoSurface(unsigned long long, int, int) override
    {
        return videosurface_reference(m_pictures.next());
    }
    videosurface* getSelfVideoSurface(unsigned long long, int, int) override { return nullptr; }
    void sendBackchannelMessage(unsigned char const*, int) override {}
    void feedbackSelfVideoTxButtonClicked() override {}
    void feedbackSelfVideoSwitchCameraButtonClicked() override {}
    void feedbackSelfVideoIsActive(bool) override {}
    void feedbackUselessDisplay(bool) override {}
    void frame()
    {
        makeCurrent();
        paintGL();
        context()->functions()->glFinish();
    }

private:
    Pictures m_pictures;
};

const char* kVertex = R"(
attribute vec4 vertex;
attribute vec2 texcoord_in;
varying vec2 texcoord;
void main()
{
    gl_Position = vertex;
    texcoord = texcoord_in;
}
)";

const char* kFragment = R"(
uniform sampler2D ty;
uniform sampler2D tu;
uniform sampler2D tv;
varying vec2 texcoord;
void main()
{
    float y = texture2D(ty, texcoord).r - 0.0625;
    float u = texture2D(tu, texcoord).r - 0.5;
    float v = texture2D(tv, texcoord).r - 0.5;
    gl_FragColor = vec4(1.164 * y + 1.793 * v, 1.164 * y - 0.213 * u - 0.533 * v,
                        1.164 * y + 2.112 * u, 1.0);
}
)";

// The rival: three plane textures made once, refilled per frame, one quad.
class MinimalYuvWidget : public QOpenGLWidget
{
public:
    MinimalYuvWidget(int width, int height) : m_pictures(width, height), m_w(width), m_h(height)
    {
        QSurfaceFormat f = format();
        f.setProfile(QSurfaceFormat::CompatibilityProfile);
        setFormat(f);
    }
    ~MinimalYuvWidget() override
    {
        makeCurrent();
        context()->functions()->glDeleteTextures(3, m_textures);
        m_program.reset();
        doneCurrent();
    }
    void frame()
    {
        makeCurrent();
        QOpenGLFunctions* f = context()->functions();
        videosurface* s = m_pictures.next();
        uint8_t* planes[3] = {s->y, s->u, s->v};
        const int strides[3] = {s->stride_y, s->stride_uv, s->stride_uv};
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int i = 0; i < 3; i++) {
            f->glActiveTexture(GL_TEXTURE0 + unsigned(i));
            f->glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            f->glPixelStorei(GL_UNPACK_ROW_LENGTH, strides[i]);
            f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, i ? m_w / 2 : m_w, i ? m_h / 2 : m_h, GL_RED,
                               GL_UNSIGNED_BYTE, planes[i]);
        }
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        static const float vertices[8] = {-1, 1, -1, -1, 1, 1, 1, -1};
        static const float coords[8] = {0, 0, 0, 1, 1, 0, 1, 1};
        m_program->bind();
        m_program->setUniformValue("ty", 0);
        m_program->setUniformValue("tu", 1);
        m_program->setUniformValue("tv", 2);
        m_program->setAttributeArray("vertex", GL_FLOAT, vertices, 2);
        m_program->setAttributeArray("texcoord_in", GL_FLOAT, coords, 2);
        m_program->enableAttributeArray("vertex");
        m_program->enableAttributeArray("texcoord_in");
        f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        m_program->release();
        f->glFinish();
    }

protected:
    void initializeGL() override
    {
        QOpenGLFunctions* f = context()->functions();
        f->glGenTextures(3, m_textures);
        for (int i = 0; i < 3; i++) {
            f->glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            f->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, i ? m_w / 2 : m_w, i ? m_h / 2 : m_h, 0,
                            GL_RED, GL_UNSIGNED_BYTE, nullptr);
        }
        m_program.reset(new QOpenGLShaderProgram());
        m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex);
        m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment);
        m_program->link();
    }
    void paintGL() override {}

private:
    Pictures m_pictures;
    int m_w, m_h;
    GLuint m_textures[3] = {};
    std::unique_ptr<QOpenGLShaderProgram> m_program;
};

template <typename Widget> void showAndWait(Widget& widget, int width, int height)
{
    widget.resize(width, height);
    widget.show();
    for (int i = 0; i < 200 && !(widget.isValid() && widget.context()); i++)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_DisplayPaint(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    if (!startApplication()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    BenchDisplay display(width, height);
    showAndWait(display, width, height);
    display.setRunning(true);
    if (display.glMode() != 1) {
        state.SkipWithError("no GL shaders");
        return;
    }
    for (int i = 0; i < 3; i++)
        display.frame();
    for (auto _ : state)
        display.frame();
    display.setRunning(false);
}

void BM_MinimalWidget(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    if (!startApplication()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    MinimalYuvWidget widget(width, height);
    showAndWait(widget, width, height);
    for (int i = 0; i < 3; i++)
        widget.frame();
    for (auto _ : state)
        widget.frame();
}

BENCHMARK(BM_DisplayPaint)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalWidget)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
