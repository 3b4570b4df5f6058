// The program's QApplication and its style: no focus frames, small icons of 20 pixels, roomier
// menu items; links the system asks the program to open go to the main window.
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
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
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
