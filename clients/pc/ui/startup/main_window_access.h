// The main window as the screens reach it, without its header. The window registers itself while
// it is built (setMainWindow, then setMainWindowParts with the interfaces it implements) and
// unregisters when destroyed; before that, and after, every answer here is null, empty or false and
// nothing is done. Each function forwards to the window.
#pragma once

class QEvent;
class QSize;
class QWidget;

namespace ClientCore {
namespace QtUi {
class VideoDisplayWindow;
}
} // namespace ClientCore

namespace PcClient {
namespace Models {
class MessageBoard;
}

namespace Ui {

class CallAlertBox;
class CallStarter;
class CallViewHolder;
class MainWindow;

// What the screens ask of the main window's screens and state; the main window implements it.
class MainWindowScreens
{
public:
    virtual ~MainWindowScreens() = default;

    // Shows the home screen (screen state 1).
    virtual void showHome() = 0;
    virtual void updateScreenSaveDisable() = 0;
    virtual QSize getVideoDisplaySize() const = 0;
    virtual bool showingVideoDisplay() const = 0;
    // The window's video display, as the display whose zoom a presentation's menu toggles.
    virtual ClientCore::QtUi::VideoDisplayWindow* primaryVideoDisplay() const = 0;
    virtual bool showingMessageBoard(Models::MessageBoard* board) const = 0;
    virtual void showHomeScreenActivity() = 0;
    virtual void systemTraySignOutSelected() = 0;
    virtual bool guestSession() const = 0;
    virtual CallAlertBox* callAlertBox() const = 0;
};

MainWindow* getMainWindow();
void setMainWindow(MainWindow* window);
// The window itself (as a widget) and the interfaces it implements; all null to unregister.
void setMainWindowParts(QWidget* window, CallViewHolder* views, CallStarter* calls,
                        MainWindowScreens* screens);

// Posts EventProcessRestarted to the main window; argv is borrowed.
void processRelaunched(int argc, char** argv);
// Any thread: posts EventInterfacesChanged to the main window (dropped before it exists).
void interfacesChanged();
// Any thread: posts the event to the main window (dropped before it exists); takes the event.
void postToMainWindow(QEvent* event);

// The main window as a parent or reference for placing other windows.
QWidget* getMainWindowWidget();
void updateScreenSaveDisable();
void showHomeScreen();
QSize getVideoDisplaySize();
bool showingVideoDisplay();
ClientCore::QtUi::VideoDisplayWindow* getPrimaryVideoDisplay();
bool showingMessageBoard(PcClient::Models::MessageBoard* board);
void showHomeScreenActivity();
void systemTraySignOutSelected();
bool guestSession();
CallAlertBox* callAlertBox();

} // namespace Ui
} // namespace PcClient
