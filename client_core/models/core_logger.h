// The core logger: the one function through which model code writes diagnostic lines. Lines go
// to standard output unless a logger is set.
//
// How to use:
// 1. Optionally setLogger(logger) once at start-up (the desktop sets none).
// 2. messageLog(level, format, ...) from any thread; the line is cut to 255 bytes.
#pragma once

#include "common/logging/logging_interface.h"

namespace ClientCore {

// The longest line messageLog passes on, without its terminator.
const unsigned MESSAGE_LOG_LINE_LENGTH = 255;

// Null switches back to standard output. The logger must be thread-safe and outlive its use.
void setLogger(LoggingInterface* logger);

// Formats with the house formatter (zv_printf.h); with a logger set, hands it the line as
// messageLog(level, "%s", line); otherwise prints the line and a newline, ignoring the level.
void messageLog(LOG_LEVEL level, const char* format, ...);

} // namespace ClientCore
