// The program's QApplication and its style: drawn over the Fusion style, a keyboard focus ring
// round the focused control (focus_ring.h) in place of the base's focus rectangles, small icons
// of 20 pixels, roomier menu items; links the system asks the program to open go to the main
// window.
#pragma once

#include <QApplication>
#include <QProxyStyle>

class QSessionManager;

namespace PcClient {
namespace Ui {

class PcClientStyle : public QProxyStyle
{
public:
    PcClientStyle();
    void polish(QApplication* application) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

class PcClientApplication : public QApplication
{
    Q_OBJECT

public:
    PcClientApplication(int& argc, char** argv);
    ~PcClientApplication() override;
    bool event(QEvent* event) override;

public Q_SLOTS:
    void commitData(QSessionManager& manager);
    void applicationStateChangeHandler(Qt::ApplicationState state);
};

} // namespace Ui
} // namespace PcClient
