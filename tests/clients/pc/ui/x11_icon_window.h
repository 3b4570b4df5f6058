// Windows with an icon property on the X server named by $DISPLAY, for the window icon tests
// (kept apart from the tests: Xlib's macros clash with Qt's names in a batched test file).
#pragma once

#include <cstdint>
#include <vector>

#include <string>

namespace icontest {

// A private X server (Xvfb) as $DISPLAY until stopServer(); false with the reason when it did
// not start.
bool startServer(std::string* why);
void stopServer();

// A new window carrying the values as its _NET_WM_ICON (none when empty); 0 without an X
// server. The connection stays open until closeDisplay(), so the window stays.
unsigned long makeIconWindow(const std::vector<uint32_t>& values);
void closeDisplay();

} // namespace icontest
