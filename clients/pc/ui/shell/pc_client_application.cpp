#include "clients/pc/ui/shell/pc_client_application.h"

#include "client_core/qt_ui/qt_ui.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/startup/accessible_menus.h"
#include "clients/pc/ui/startup/accessible_names.h"
#include "clients/pc/ui/startup/focus_ring.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"

#include <QCommonStyle>
#include <QFileOpenEvent>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>

#include <cstdio>

namespace PcClient {
namespace Ui {

namespace {

// The base under the style sheets draws every control the sheets leave to it: check marks, combo
// boxes, sliders and scroll bars (the common style draws a checked box as a sunken edge and
// leaves combo boxes undrawn).
QStyle* makeBaseStyle()
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        return fusion;
    return new QCommonStyle();
}

// The keyboard focus ring's width, outside the control.
const int kFocusRingWidth = 3;

} // namespace

PcClientStyle::PcClientStyle() : QProxyStyle(makeBaseStyle()) {}

void PcClientStyle::polish(QApplication* application)
{
    QProxyStyle::polish(application);
    // Placeholders and disabled texts the style sheets leave to the palette stay readable on
    // the light backgrounds they sit on (the base greys them to under 3:1).
    QPalette palette = application->palette();
    const QColor placeholder(0x64, 0x64, 0x64);
    const QColor disabled(0x5f, 0x5f, 0x5f);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    if (palette != application->palette())
        application->setPalette(palette);
    installFocusRing(application);
}

void PcClientStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const
{
    if (element != QStyle::CE_FocusFrame) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Dark outside, light inside: one of the two stands out from any background.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QRect outer = option->rect;
    painter->fillRect(outer, QColor(0x1a, 0x1a, 0x1a));
    painter->fillRect(outer.adjusted(kFocusRingWidth - 1, kFocusRingWidth - 1, 1 - kFocusRingWidth,
                                     1 - kFocusRingWidth),
                      Qt::white);
    painter->restore();
}

void PcClientStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const
{
    if (element == QStyle::PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int PcClientStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                               const QWidget* widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return 20;
    if (metric == QStyle::PM_FocusFrameHMargin || metric == QStyle::PM_FocusFrameVMargin)
        return kFocusRingWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int PcClientStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const
{
    if (hint == QStyle::SH_FocusFrame_Mask && option) {
        // The focus frame paints the ring alone, never over the control inside it.
        if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData)) {
            mask->region = QRegion(option->rect) -
                           QRegion(option->rect.adjusted(kFocusRingWidth, kFocusRingWidth,
                                                         -kFocusRingWidth, -kFocusRingWidth));
        }
        return 1;
    }
    // Over the control's neighbours and parents, never clipped by them.
    if (hint == QStyle::SH_FocusFrame_AboveWidget)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QSize PcClientStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                      const QSize& size, const QWidget* widget) const
{
    if (type == QStyle::CT_MenuItem)
        return QSize(size.width() * 2, int(size.height() * 1.5));
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

PcClientApplication::PcClientApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    setStyle(new PcClientStyle());
    setFont(QFont("helvetica,arial,\"lucida console\",sans-serif"));
    installAccessibleNames(this);
    installAccessibleMenus();
    connect(this, &QGuiApplication::applicationStateChanged, this,
            &PcClientApplication::applicationStateChangeHandler);
}

PcClientApplication::~PcClientApplication() = default;

bool PcClientApplication::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        ClientCore::QtUi::postEvent(
            new EventUrlProvided(static_cast<QFileOpenEvent*>(event)->url()), getMainWindow());
        return true;
    }
    return QApplication::event(event);
}

void PcClientApplication::commitData(QSessionManager&)
{
    printf("User wants to shut down\n");
    if (getMainWindow())
        getMainWindow()->shutdownRequested();
}

void PcClientApplication::applicationStateChangeHandler(Qt::ApplicationState state)
{
    MainWindow* window = getMainWindow();
    if (state != Qt::ApplicationActive || !window)
        return;
    if (!window->isVisible() || window->isMinimized())
        window->systemTrayRestoreSelected();
}

} // namespace Ui
} // namespace PcClient

// Compiled here, not with the library's other meta-object code, so that only programs using
// the application object need the main window.
#include "moc_pc_client_application.cpp"
