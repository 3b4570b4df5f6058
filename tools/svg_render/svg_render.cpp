// zv-svg-render <scale> <in.svg> <out.png> [<in.svg> <out.png> ...]
// Renders each SVG file to a transparent, antialiased PNG of scale times the SVG's own size (its
// width and height, else its view box), rounded to whole pixels. Used by the build to make the
// normal and the high-resolution icons of the resource bundles from one source: one run renders
// a whole bundle, as starting the program costs more than drawing an icon.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

int renderOne(char const* input, char const* output, double scale)
{
    QSvgRenderer renderer(QString::fromLocal8Bit(input));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "zv-svg-render: cannot read %s\n", input);
        return 1;
    }
    QSizeF base = renderer.defaultSize();
    if (base.isEmpty())
        base = renderer.viewBoxF().size();
    QSize const pixels(int(std::lround(base.width() * scale)),
                       int(std::lround(base.height() * scale)));
    if (pixels.isEmpty() || pixels.width() > 4096 || pixels.height() > 4096) {
        std::fprintf(stderr, "zv-svg-render: %s has no usable size\n", input);
        return 1;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    if (!image.save(QString::fromLocal8Bit(output), "PNG")) {
        std::fprintf(stderr, "zv-svg-render: cannot write %s\n", output);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr,
                     "usage: zv-svg-render <scale> <in.svg> <out.png> [<in.svg> <out.png> ...]\n");
        return 2;
    }
    char* end = nullptr;
    double const scale = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || !(scale > 0.0) || scale > 16.0) {
        std::fprintf(stderr, "zv-svg-render: bad scale \"%s\"\n", argv[1]);
        return 2;
    }
    // The build has no session: the runtime-folder notice is noise in its output.
    qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const& text) {
        if (!text.startsWith(QLatin1String("QStandardPaths:")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // No display at build time: the offscreen platform is enough to paint into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int i = 2; i + 1 < argc; i += 2) {
        if (int const failure = renderOne(argv[i], argv[i + 1], scale))
            return failure;
    }
    return 0;
}
