#include "clients/pc/ui/startup/pc_client_application.h"

#include "client_core/qt_ui/qt_ui.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/startup/accessible_menus.h"
#include "clients/pc/ui/startup/accessible_names.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/ui/startup/ui_startup.h"

#include <QCommonStyle>
#include <QFileOpenEvent>
#include <QFont>

#include <cstdio>

namespace PcClient {
namespace Ui {

PcClientStyle::PcClientStyle() : QProxyStyle(new QCommonStyle()) {}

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
    return QProxyStyle::pixelMetric(metric, option, widget);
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
