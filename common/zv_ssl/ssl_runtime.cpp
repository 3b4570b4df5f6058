// The Ssl module's bridge to the runtime: output, case-insensitive compare, mutexes, threads
// and loggers.
#include "common/zv_ssl/ssl_internal.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

#include <cstdio>
#include <mutex>
#include <thread>

namespace Ssl {
namespace detail {

struct Mutex
{
    std::mutex native;
};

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

Mutex* mutexCreate(const char*, const char*, unsigned)
{
    return new Mutex;
}

void mutexLock(Mutex* mutex, const char*, unsigned)
{
    mutex->native.lock();
}

void mutexUnlock(Mutex* mutex, const char*, unsigned)
{
    mutex->native.unlock();
}

void mutexDestroy(Mutex* mutex, const char*, unsigned)
{
    delete mutex;
}

bool threadStart(void (*fn)(void*), void* arg)
{
    std::thread(fn, arg).detach();
    return true;
}

void logError(LoggingInterface*, const char* text)
{
    printError("%s\n", text);
}

void logInfo(LoggingInterface*, const char* text)
{
    print("%s\n", text);
}

} // namespace detail
} // namespace Ssl
