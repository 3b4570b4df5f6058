// Helpers shared by the video tests.
#pragma once

#include <functional>
#include <string>

namespace videotest {

// Runs body in a forked child whose standard output and error go to a file; returns that output
// and sets killed when the child was stopped by a signal (the media assertion).
std::string childOutput(const std::function<void()>& body, bool* killed);

// The media configuration file of the test program. The process's first configuration query
// fixes its path, so the program fixes it before any test runs, in a debug folder that lasts as
// long as the program; a suite writes its switches there and removes them when it ends.
void writeMediaConfig(const std::string& text);
void removeMediaConfig();
// The program's debug folder (with its trailing separator), for a test that moved it to put it
// back.
std::string programDebugFolder();

} // namespace videotest
