// LoggingInterface: what a component that reports through a logger is handed when it is
// created. It never learns where its lines go (see LoggingHub in logging_hub.h).
//
// How to use: logger->messageError("connect to %s failed: %d", host, err); formats follow the
// house formatter (zv_printf.h), so 64-bit values take "%L64u".
#pragma once

#include <cstdarg>

enum LOG_LEVEL {
    LOG_LEVEL_MESSAGE = 0,
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARNING = 2,
    LOG_LEVEL_INFO = 3,
    LOG_LEVEL_TRACE = 4,
};

class LoggingInterface
{
public:
    // Every line ends here. audit marks lines meant for an audit trail.
    virtual void vMessageLog(LOG_LEVEL level, bool audit, const char* format, va_list args) = 0;

    void messageLog(LOG_LEVEL level, const char* format, ...);
    void messageLogAudit(LOG_LEVEL level, const char* format, ...);
    void vMessageLog(LOG_LEVEL level, const char* format, va_list args);
    void message(const char* format, ...);
    void messageError(const char* format, ...);
    void messageWarning(const char* format, ...);
    void messageInfo(const char* format, ...);
    void messageTrace(const char* format, ...);

    // Logs each non-empty line of text (split at carriage returns and line feeds), after the
    // prefix when one is given.
    void writeMultiLine(LOG_LEVEL level, const char* text, unsigned len, const char* prefix);

    // Logs perLine bytes a line, as hexadecimal and then as characters ('.' for the
    // unprintable ones); lines are cut at 127 characters. Nothing is logged for len 0 or
    // perLine 0.
    void hexDump(LOG_LEVEL level, const unsigned char* data, unsigned long len, unsigned perLine);
    void hexDump(LOG_LEVEL level, const unsigned char* data, unsigned long len, const char* prefix,
                 unsigned perLine);

protected:
    // Loggers are not destroyed through this interface.
    ~LoggingInterface() = default;
};
