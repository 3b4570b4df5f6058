#include "common/logging/logging_hub.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_environment/zv_native_mutex.h"
#include "common/zv_timer/zv_timer.h"

#include <new>

namespace {

struct SinkRecord
{
    LinkedListLink m_link;
    LoggingSinkFunction m_fn;
    void* m_user;
};

} // namespace

LoggingHub::LoggingHub(MemoryAllocator* allocator, ZvNativeMutexImplementation* mutex)
    : m_allocator(allocator), m_mutex(mutex)
{
}

LoggingHub* LoggingHub::Create(MemoryAllocator* allocator, const char* tag)
{
    void* block = allocator->allocateDynamic(sizeof(LoggingHub), tag);
    if (block == nullptr) {
        return nullptr;
    }
    ZvNativeMutexImplementation* mutex = zv_native_mutex_create(false);
    if (mutex == nullptr) {
        allocator->releaseDynamic(block);
        return nullptr;
    }
    return new (block) LoggingHub(allocator, mutex);
}

void LoggingHub::registerSink(void* user, LoggingSinkFunction fn)
{
    void* block = m_allocator->allocateDynamic(sizeof(SinkRecord), "sink_fn");
    if (block == nullptr) {
        return;
    }
    SinkRecord* sink = new (block) SinkRecord;
    sink->m_fn = fn;
    sink->m_user = user;
    zv_native_mutex_lock(m_mutex);
    m_sinks.append(&sink->m_link);
    zv_native_mutex_unlock(m_mutex);
}

LoggingHub::ZvLogger* LoggingHub::createLogger(const char* name)
{
    void* block = m_allocator->allocateDynamic(sizeof(ZvLogger), name);
    if (block == nullptr) {
        return nullptr;
    }
    ZvLogger* logger = new (block) ZvLogger(this, name);
    zv_native_mutex_lock(m_mutex);
    m_loggers.append(&logger->m_link.m_link);
    zv_native_mutex_unlock(m_mutex);
    return logger;
}

void LoggingHub::logExecute(LOG_LEVEL level, bool audit, const char* text, ZvLogger* logger)
{
    LoggingSinkParametersImplementation line;
    line.m_timestamp = zv_timer_now();
    line.m_level = level;
    line.m_audit = audit ? 1 : 0;
    line.m_text = text;
    zv_native_mutex_lock(m_mutex);
    for (LinkedListLink* link = m_sinks.first(); link != nullptr; link = link->next()) {
        SinkRecord* sink = ZV_LIST_ENTRY(link, SinkRecord, m_link);
        sink->m_fn(sink->m_user, &line);
    }
    zv_native_mutex_unlock(m_mutex);
}

void LoggingHub::destroy()
{
    MemoryAllocator* allocator = m_allocator;
    while (LinkedListLink* link = m_sinks.first()) {
        SinkRecord* sink = ZV_LIST_ENTRY(link, SinkRecord, m_link);
        link->unlink();
        sink->~SinkRecord();
        allocator->releaseDynamic(sink);
    }
    while (LinkedListLink* link = m_loggers.first()) {
        ZvLogger* logger = ZV_LIST_ENTRY(link, ZvLogger::ListLink, m_link)->m_logger;
        link->unlink();
        logger->~ZvLogger();
        allocator->releaseDynamic(logger);
    }
    zv_native_mutex_destroy(m_mutex);
    this->~LoggingHub();
    allocator->releaseDynamic(this);
}

LoggingHub::ZvLogger::ZvLogger(LoggingHub* hub, const char* name) : m_hub(hub)
{
    m_link.m_logger = this;
    zv_string_copy(m_name, sizeof m_name, name);
}

void LoggingHub::ZvLogger::vMessageLog(LOG_LEVEL level, bool audit, const char* format,
                                       va_list args)
{
    char text[MAX_LINE_LENGTH + 1];
    zv_vsprintf(text, sizeof text, format, args);
    m_hub->logExecute(level, audit, text, this);
}

void logging_console_sink(void* user, LoggingSinkParametersImplementation* line)
{
    if (user != nullptr && *static_cast<const bool*>(user)) {
        zv_printf("%L64u: %s\n", line->m_timestamp, line->m_text);
    }
}
