// A dump printer for tests: each call goes to an open file as "<console flag>|<text>", so a
// test sees both what was printed and whether it was meant for the console too. Dumps run
// once per process, so tests dump in a child (zvtest::runInChild) and read the file after.
#pragma once

#include "common/text_utils/zv_printf.h"

#include <cstdarg>
#include <cstdio>

namespace zvtest {

inline FILE* g_capture = nullptr;

inline void capture_printer(void*, bool alsoOnConsole, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    zv_vsprintf(line, sizeof(line), format, args);
    va_end(args);
    fprintf(g_capture, "%d|%s", alsoOnConsole ? 1 : 0, line);
    fflush(g_capture);
}

} // namespace zvtest
