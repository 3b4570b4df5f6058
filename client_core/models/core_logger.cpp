#include "client_core/models/core_logger.h"

#include "common/text_utils/zv_printf.h"

#include <atomic>
#include <cstdarg>

namespace ClientCore {

namespace {
std::atomic<LoggingInterface*> coreLogger{nullptr};
} // namespace

void setLogger(LoggingInterface* logger)
{
    coreLogger.store(logger);
}

void messageLog(LOG_LEVEL level, const char* format, ...)
{
    char text[MESSAGE_LOG_LINE_LENGTH + 1];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof(text), format, args);
    va_end(args);
    LoggingInterface* logger = coreLogger.load();
    if (logger)
        logger->messageLog(level, "%s", text);
    else
        zv_printf("%s\n", text);
}

} // namespace ClientCore
