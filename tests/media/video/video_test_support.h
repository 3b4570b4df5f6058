// Helpers shared by the video tests.
#pragma once

#include <functional>
#include <string>

namespace videotest {

// Runs body in a forked child whose standard output and error go to a file; returns that output
// and sets killed when the child was stopped by a signal (the media assertion).
std::string childOutput(const std::function<void()>& body, bool* killed);

} // namespace videotest
