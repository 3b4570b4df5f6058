// The Qt side of the program's start: resource files, the application object with its style,
// the translation, the style sheet, the UI-only options, sounds and event types; then the main
// window and the event loop. Also the few free functions through which the rest of the program
// reaches the main window.
//
// How to use (main thread, in this order):
// 1. loadResources(argv[0]): the compiled-in and the brand resource files.
// 2. init(argc, argv, brand, application, hub): everything up to the event loop.
// 3. run(argc, argv): the main window and the event loop; returns the exit code.
#pragma once

#include <QHash>
#include <QLocale>
#include <QString>

class LoggingHub;
class QEvent;
class QSize;
class QTranslator;
class QWidget;

namespace ClientCore {
namespace Models {
struct ContactMethod;
}
namespace QtUi {
class VideoDisplayWindow;
}
} // namespace ClientCore

namespace ZvManagementClientMessages {
struct ConferenceUriLookupResultRequest;
}

namespace PcClient {
namespace Models {
class Call;
class Contact;
class MessageBoard;
struct CallParameters;
} // namespace Models

namespace Ui {

class CallAlertBox;
class CallView;
class MainWindow;

extern LoggingHub* loggingHub;
extern bool debugControlsEnabled;
// The open video display windows, kept by the windows themselves.
extern QHash<void*, QWidget*> videoDisplays;

// The folder holding the running executable, with a trailing "/" (from /proc/self/exe; the
// working directory's "" when that cannot be read).
QString executableFolder();

// Registers the resource files; the brand file beside the executable is mandatory (the program
// stops with "gotBrandResource" without it). The folder is the executable's own, whatever
// programPath says.
void loadResources(const char* programPath);
void init(int& argc, char** argv, const char* brand, const char* application, LoggingHub* hub);
int run(int argc, char** argv);

// Chooses the translation: the setting "general/language", then the system locale, then
// "en_US", each looked for as "pc_client_language_<L>.qm" in folder and then among the
// resources. Returns true with the translator loaded when one was found; *language is the last
// code tried either way.
bool loadTranslation(QTranslator* translator, const QString& folder, QString* language);

// Posts EventProcessRestarted to the main window; argv is borrowed.
void processRelaunched(int argc, char** argv);
// Any thread: posts EventInterfacesChanged to the main window (dropped before it exists).
void interfacesChanged();
// Any thread: posts the event to the main window (dropped before it exists); takes the event.
void postToMainWindow(QEvent* event);
MainWindow* getMainWindow();
// The main window registers itself while it is built (and unregisters when destroyed).
void setMainWindow(MainWindow* window);
QLocale getCurrentLanguage();
const QString& getDeviceString();
// Nothing to do on this platform.
void setStartOnBoot(bool start);
void updateScreenSaveDisable();
void showHomeScreen();
void joinCallLocally(PcClient::Models::Call* call, bool withMedia);
void joinCall(PcClient::Models::Call* call, const PcClient::Models::CallParameters& parameters);
void joinCall(const ZvManagementClientMessages::ConferenceUriLookupResultRequest* result,
              const QString& uri, const QString& passcode,
              const PcClient::Models::CallParameters& parameters);
// A new point-to-point call inviting the contact (by method; null for the contact's best one),
// shown by the main window while it starts.
void startCall(PcClient::Models::Contact* contact, const ClientCore::Models::ContactMethod* method,
               const PcClient::Models::CallParameters& parameters);
// What the screens ask of the main window, without its header: null, empty or false (and nothing
// done) before the window exists.
CallView* getCallView();
// The main window as a parent or reference for placing other windows.
QWidget* getMainWindowWidget();
QSize getVideoDisplaySize();
bool showingVideoDisplay();
// The main window's video display, as the display whose zoom a presentation's menu toggles.
ClientCore::QtUi::VideoDisplayWindow* getPrimaryVideoDisplay();
bool showingMessageBoard(PcClient::Models::MessageBoard* board);
void showHomeScreenActivity();
void systemTraySignOutSelected();
bool guestSession();
CallAlertBox* callAlertBox();
// Moves the widget up when it reaches below the bottom of its screen.
void ensureWidgetOnScreen(QWidget* widget);

} // namespace Ui
} // namespace PcClient
