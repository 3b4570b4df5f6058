// One running client per user. The first start listens on a local socket in
// $XDG_RUNTIME_DIR (user-only); a later start hands its arguments to it and ends. The first then
// posts EventUrlProvided to the main window for each argument that is a link (a meeting link the
// desktop opened), or else EventProcessRestarted with a copy of the arguments.
//
// How to use:
// 1. Before anything starts: if (passToRunningInstance(brand, application, argc, argv)) exit 0.
// 2. Once the application object exists: startSingleInstanceServer(brand, application).
// Without XDG_RUNTIME_DIR every start runs on its own.
#pragma once

#include <QString>
#include <QStringList>

namespace PcClient {
namespace Ui {

// The socket's path, empty without XDG_RUNTIME_DIR.
QString singleInstanceSocketPath(const char* brand, const char* application);
// True when a running instance took the arguments (argv[1] onwards).
bool passToRunningInstance(const char* brand, const char* application, int argc, char** argv);
// UI thread, after the application object is made.
void startSingleInstanceServer(const char* brand, const char* application);
// UI thread: what the first instance does with the arguments of a later start.
void handleRelaunchArguments(const QStringList& arguments);

} // namespace Ui
} // namespace PcClient
