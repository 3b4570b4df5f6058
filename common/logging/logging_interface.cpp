#include "common/logging/logging_interface.h"

#include "common/text_utils/text_writer.h"

namespace {

const unsigned HEX_DUMP_LINE_SIZE = 128;

inline bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

} // namespace

void LoggingInterface::messageLog(LOG_LEVEL level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vMessageLog(level, false, format, args);
    va_end(args);
}

void LoggingInterface::messageLogAudit(LOG_LEVEL level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vMessageLog(level, true, format, args);
    va_end(args);
}

void LoggingInterface::vMessageLog(LOG_LEVEL level, const char* format, va_list args)
{
    vMessageLog(level, false, format, args);
}

#define ZV_LOG_AT_LEVEL(name, level)                                                               \
    void LoggingInterface::name(const char* format, ...)                                           \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        vMessageLog(level, false, format, args);                                                   \
        va_end(args);                                                                              \
    }

ZV_LOG_AT_LEVEL(message, LOG_LEVEL_MESSAGE)
ZV_LOG_AT_LEVEL(messageError, LOG_LEVEL_ERROR)
ZV_LOG_AT_LEVEL(messageWarning, LOG_LEVEL_WARNING)
ZV_LOG_AT_LEVEL(messageInfo, LOG_LEVEL_INFO)
ZV_LOG_AT_LEVEL(messageTrace, LOG_LEVEL_TRACE)

#undef ZV_LOG_AT_LEVEL

void LoggingInterface::writeMultiLine(LOG_LEVEL level, const char* text, unsigned len,
                                      const char* prefix)
{
    unsigned start = 0;
    while (start < len) {
        unsigned end = start;
        while (end < len && !isLineBreak(text[end])) {
            ++end;
        }
        if (end > start) {
            const int n = static_cast<int>(end - start);
            messageLog(level, "%s%*.*s", prefix != nullptr ? prefix : "", n, n, text + start);
        }
        start = end + 1;
    }
}

void LoggingInterface::hexDump(LOG_LEVEL level, const unsigned char* data, unsigned long len,
                               unsigned perLine)
{
    hexDump(level, data, len, nullptr, perLine);
}

void LoggingInterface::hexDump(LOG_LEVEL level, const unsigned char* data, unsigned long len,
                               const char* prefix, unsigned perLine)
{
    if (perLine == 0) {
        return; // a caller's mistake; looping forever would be worse
    }
    for (unsigned long at = 0; at < len; at += perLine) {
        const unsigned long n = len - at < perLine ? len - at : perLine;
        char text[HEX_DUMP_LINE_SIZE];
        TextBuffer<char> line(text, sizeof text);
        if (prefix != nullptr) {
            line.stringCopyTerminated(prefix);
        }
        for (unsigned long i = 0; i < n; ++i) {
            line.printf("%02X ", data[at + i]);
        }
        for (unsigned long i = n; i < perLine; ++i) {
            line.stringCopy("   ", 3);
        }
        for (unsigned long i = 0; i < n; ++i) {
            const unsigned char c = data[at + i];
            line.write(c < 0x20 || c >= 0x7F ? '.' : static_cast<char>(c));
        }
        messageLog(level, "%s", text);
    }
}
