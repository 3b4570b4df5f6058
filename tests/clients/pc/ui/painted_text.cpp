#include "painted_text.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

namespace uitest {

namespace {

// Draws nothing; keeps each text item with the painter's state at the time.
class TextRecordingEngine : public QPaintEngine
{
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        QPainter* p = painter();
        PaintedText text;
        text.text = item.text();
        text.font = item.font();
        const QFontMetricsF metrics(item.font());
        const QRectF box(at.x(), at.y() - metrics.ascent(), metrics.horizontalAdvance(item.text()),
                         metrics.ascent() + metrics.descent());
        text.box = p ? p->deviceTransform().mapRect(box) : box;
        text.colour = p ? p->pen().color() : QColor(Qt::black);
        if (p)
            text.colour.setAlphaF(text.colour.alphaF() * p->opacity());
        m_texts.push_back(text);
    }

    std::vector<PaintedText> m_texts;
};

// A device of the widget's size and resolution, so that fonts take the sizes they take on
// screen.
class TextRecordingDevice : public QPaintDevice
{
public:
    explicit TextRecordingDevice(const QWidget* widget) : m_widget(widget) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    std::vector<PaintedText>& texts() { return m_engine.m_texts; }

protected:
    int metric(PaintDeviceMetric which) const override
    {
        switch (which) {
        case PdmWidth:
            return m_widget->width();
        case PdmHeight:
            return m_widget->height();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmWidthMM:
            return m_widget->widthMM();
        case PdmHeightMM:
            return m_widget->heightMM();
        case PdmNumColors:
            return m_widget->colorCount();
        case PdmDepth:
            return m_widget->depth();
        case PdmDpiX:
            return m_widget->logicalDpiX();
        case PdmDpiY:
            return m_widget->logicalDpiY();
        case PdmPhysicalDpiX:
            return m_widget->physicalDpiX();
        case PdmPhysicalDpiY:
            return m_widget->physicalDpiY();
        }
        return 0;
    }

private:
    const QWidget* m_widget;
    mutable TextRecordingEngine m_engine;
};

} // namespace

std::vector<PaintedText> paintedTexts(QWidget* widget)
{
    TextRecordingDevice device(widget);
    widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return device.texts();
}

} // namespace uitest
