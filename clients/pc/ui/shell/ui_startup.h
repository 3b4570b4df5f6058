// The Qt side of the program's start: resource files, the application object with its style,
// the translation, the style sheet, the UI-only options, sounds and event types; then the main
// window and the event loop. The free functions through which the rest of the program reaches the
// main window (main_window_access.h, call_starter.h, call_view_holder.h), what the start-up chose
// for the screens (ui_state.h) and the program's folder (executable_folder.h) come with this
// header.
//
// How to use (main thread, in this order):
// 1. loadResources(argv[0]): the compiled-in and the brand resource files.
// 2. init(argc, argv, brand, application, hub): everything up to the event loop.
// 3. run(argc, argv): the main window and the event loop; returns the exit code.
#pragma once

#include "clients/pc/ui/startup/call_starter.h"
#include "clients/pc/ui/startup/call_view_holder.h"
#include "clients/pc/ui/startup/executable_folder.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_state.h"

#include <QString>

class LoggingHub;
class QTranslator;
class QWidget;

namespace PcClient {
namespace Ui {

extern LoggingHub* loggingHub;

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

// Nothing to do on this platform.
void setStartOnBoot(bool start);
// Moves the widget up when it reaches below the bottom of its screen.
void ensureWidgetOnScreen(QWidget* widget);

} // namespace Ui
} // namespace PcClient
