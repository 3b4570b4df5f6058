// What the start-up tests share: one offscreen Qt application for the whole program (with its
// settings kept in a temporary folder), the recording stand-ins of the screens and the media
// side the start-up calls, and a runner of the client executable.
#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace startuptest {

// Creates the application on first use; settings go to a folder of the test program's own.
void ensureApplication();

// Registers the compiled-in sounds (":/sounds/...").
void initSoundResources();

// Once: the runtime, XMPP glue, UI event types and the desktop's models that the main window
// needs, and a recorder of the notices posted to the main window.
void initModels();

// What the main window was posted, in order: "url <link>", "restarted <arguments>",
// "interfaces".
std::vector<std::string>& mainWindowEvents();
// How many times the media side was told of changed interfaces (the recording stand-in counts).
int& mediaReconfigurations();

struct ClientRun
{
    bool exited = false; // false: stopped by the test once `until` was printed (or timed out)
    int exitCode = 0;    // when exited normally
    int signal = 0;      // when ended by a signal
    std::string output;  // standard output and error
};

// Runs the client executable found in folder with the arguments and extra environment, in
// temporary HOME, XDG and settings folders under home. Stops it once its output holds `until`
// (when given), or after four minutes (a loaded machine starts sanitizer builds slowly, and
// the tests start several at once).
ClientRun runClient(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::string& home, const std::string& until,
                    const std::map<std::string, std::string>& environment = {});

// The folder of the built client executable and its files.
std::string clientBuildFolder();
// The build tree.
std::string buildFolder();

} // namespace startuptest
