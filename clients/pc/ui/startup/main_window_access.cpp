#include "clients/pc/ui/startup/main_window_access.h"

#include "client_core/qt_ui/qt_ui.h"
#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"

#include <QSize>
#include <QWidget>

namespace PcClient {
namespace Ui {

namespace {

MainWindow* g_mainWindow = nullptr;
QWidget* g_window = nullptr;
MainWindowScreens* g_screens = nullptr;

} // namespace

MainWindow* getMainWindow()
{
    return g_mainWindow;
}

void setMainWindow(MainWindow* window)
{
    g_mainWindow = window;
}

void setMainWindowParts(QWidget* window, CallViewHolder* views, CallStarter* calls,
                        MainWindowScreens* screens)
{
    g_window = window;
    g_screens = screens;
    setCallViewHolder(views);
    setCallStarter(calls);
}

void processRelaunched(int argc, char** argv)
{
    ClientCore::QtUi::postEvent(new EventProcessRestarted(argc, argv), g_window);
}

void interfacesChanged()
{
    ClientCore::QtUi::postEvent(new EventInterfacesChanged(), g_window);
}

void postToMainWindow(QEvent* event)
{
    ClientCore::QtUi::postEvent(event, g_window);
}

QWidget* getMainWindowWidget()
{
    return g_window;
}

void updateScreenSaveDisable()
{
    if (g_screens)
        g_screens->updateScreenSaveDisable();
}

void showHomeScreen()
{
    if (g_screens)
        g_screens->showHome();
}

QSize getVideoDisplaySize()
{
    return g_screens ? g_screens->getVideoDisplaySize() : QSize();
}

bool showingVideoDisplay()
{
    return g_screens && g_screens->showingVideoDisplay();
}

ClientCore::QtUi::VideoDisplayWindow* getPrimaryVideoDisplay()
{
    return g_screens ? g_screens->primaryVideoDisplay() : nullptr;
}

bool showingMessageBoard(PcClient::Models::MessageBoard* board)
{
    return g_screens && g_screens->showingMessageBoard(board);
}

void showHomeScreenActivity()
{
    if (g_screens)
        g_screens->showHomeScreenActivity();
}

void systemTraySignOutSelected()
{
    if (g_screens)
        g_screens->systemTraySignOutSelected();
}

bool guestSession()
{
    return g_screens && g_screens->guestSession();
}

CallAlertBox* callAlertBox()
{
    return g_screens ? g_screens->callAlertBox() : nullptr;
}

} // namespace Ui
} // namespace PcClient
