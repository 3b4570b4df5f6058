// The Ssl module's bridge to the runtime: output, case-insensitive compare and loggers.
#include "common/zv_ssl/ssl_internal.h"

#include "common/logging/logging_interface.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

#include <cstdio>

namespace Ssl {
namespace detail {

void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zv_vaprintf(format, args);
    va_end(args);
}

void printError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zv_vfprintf(stderr, format, args);
    va_end(args);
}

bool equalIgnoringCase(const char* a, const char* b)
{
    return zv_string_compare_case_insensitive(a, b) == 0;
}

void logError(LoggingInterface* logger, const char* text)
{
    logger->messageError("%s", text);
}

void logInfo(LoggingInterface* logger, const char* text)
{
    logger->messageInfo("%s", text);
}

} // namespace detail
} // namespace Ssl
