// What the UI shell's tests share: one Qt application on the main thread (offscreen) with the
// program's compiled-in resources, the brand resource file and the common style sheet, as the
// start-up sets them; the desktop's models brought up once for the tests that sign in; and the
// Qt event loop run until a condition holds.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <string>

namespace uitest {

// Once per process, on the main thread.
void initApplication();
// initApplication(), then the runtime, XMPP glue, posted events and the models.
void initDesktop();

// Delivers posted events until the condition holds (true) or the time is up (false).
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// The source tree and the build tree of this test program.
std::string sourceDir();
std::string binaryDir();

} // namespace uitest
