// LoggingHub: makes named loggers (LoggingInterface) and fans every line they log out to the
// sinks registered with it.
//
// How to use:
// 1. LoggingHub* hub = LoggingHub::Create(allocator, "logging hub");
// 2. hub->registerSink(user, sinkFunction) for each destination (logging_console_sink for
//    standard output).
// 3. Hand hub->createLogger("ClientCoreMediaLogger") to a component as its LoggingInterface*.
// 4. Sinks and loggers live as long as the hub; hub->destroy() releases all of them.
//
// Threads: loggers are used from every thread. Lines are formatted on the caller's stack
// without a lock; delivery is serialised by the hub's native mutex, so sinks are never called
// concurrently and all see the lines in the same order. A sink must not log through the same
// hub (the mutex is not recursive) and must not keep the text pointer.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/logging/logging_interface.h"

#include <cstdint>

class MemoryAllocator;
struct ZvNativeMutexImplementation;

// What a sink receives for one line.
struct LoggingSinkParametersImplementation
{
    uint64_t m_timestamp; // zv_timer_now() when the line was logged
    LOG_LEVEL m_level;
    uint32_t m_audit;   // 0 or 1
    const char* m_text; // valid only during the sink call
};

typedef void (*LoggingSinkFunction)(void* user, LoggingSinkParametersImplementation* line);

class LoggingHub
{
public:
    // Longest line a logger delivers; longer lines are cut.
    static const unsigned MAX_LINE_LENGTH = 511;
    static const unsigned MAX_NAME_LENGTH = 63;

    class ZvLogger : public LoggingInterface
    {
    public:
        ZvLogger(LoggingHub* hub, const char* name);
        using LoggingInterface::vMessageLog;
        void vMessageLog(LOG_LEVEL level, bool audit, const char* format, va_list args) override;
        const char* getName() const { return m_name; }

    private:
        friend class LoggingHub;
        // The link and a way back to its logger (ZvLogger has a virtual table, so offsetof
        // cannot lead from the link to it).
        struct ListLink
        {
            LinkedListLink m_link;
            ZvLogger* m_logger;
        };
        ListLink m_link;
        char m_name[MAX_NAME_LENGTH + 1];
        LoggingHub* m_hub;
    };

    // Null when memory is short.
    static LoggingHub* Create(MemoryAllocator* allocator, const char* tag);

    // Appends a sink; nothing is registered when memory is short. Sinks are never removed.
    void registerSink(void* user, LoggingSinkFunction fn);
    // A logger named name (at most 63 characters kept); null when memory is short. Loggers
    // are never destroyed.
    ZvLogger* createLogger(const char* name);

    // Time-stamps the line and calls every sink in registration order, under the hub's mutex.
    void logExecute(LOG_LEVEL level, bool audit, const char* text, ZvLogger* logger);

    // Releases the hub with its sinks and loggers. The program's hub lives as long as the
    // process; this is for hubs of a shorter life, once no logger of theirs is used any more.
    void destroy();

private:
    LoggingHub(MemoryAllocator* allocator, ZvNativeMutexImplementation* mutex);

    IntrusiveList m_sinks;
    IntrusiveList m_loggers;
    MemoryAllocator* m_allocator;
    ZvNativeMutexImplementation* m_mutex;
};

// A sink that prints "<milliseconds>: <text>\n" on standard output while *(const bool*)user is
// true (the program's --logToConsole switch).
void logging_console_sink(void* user, LoggingSinkParametersImplementation* line);
