// zv-svg-render <in.svg> <out.png> <scale>
// Renders one SVG file to a transparent, antialiased PNG of scale times the SVG's own size (its
// width and height, else its view box), rounded to whole pixels. Used by the build to make the
// normal and the high-resolution icons of the resource bundles from one source.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zv-svg-render <in.svg> <out.png> <scale>\n");
        return 2;
    }
    char* end = nullptr;
    double const scale = std::strtod(argv[3], &end);
    if (end == argv[3] || *end != '\0' || !(scale > 0.0) || scale > 16.0) {
        std::fprintf(stderr, "zv-svg-render: bad scale \"%s\"\n", argv[3]);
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

    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "zv-svg-render: cannot read %s\n", argv[1]);
        return 1;
    }
    QSizeF base = renderer.defaultSize();
    if (base.isEmpty())
        base = renderer.viewBoxF().size();
    QSize const pixels(int(std::lround(base.width() * scale)),
                       int(std::lround(base.height() * scale)));
    if (pixels.isEmpty() || pixels.width() > 4096 || pixels.height() > 4096) {
        std::fprintf(stderr, "zv-svg-render: %s has no usable size\n", argv[1]);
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
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "zv-svg-render: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
