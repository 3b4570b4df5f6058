// A stand-in for the user interface's XMPP notices (clients/pc/xmpp/ui_events.h) in the
// glue's tests: every notice is recorded as text in arrival order ("connected",
// "disconnected 4", "certificateFailure 0 5"), from whichever thread, and a test can wait for
// one.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace uitest {

// True once a notice starting with prefix has arrived (within limit).
bool waitForNotice(const std::string& prefix,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(8000));
// The first notice starting with prefix, or "".
std::string findNotice(const std::string& prefix);
std::vector<std::string> notices();
void clearNotices();

} // namespace uitest
