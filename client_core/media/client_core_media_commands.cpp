#include "client_core/media/client_core_media_commands.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_framework/mf_remote.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace ClientCore {
namespace Media {

namespace {

std::mutex& observerLock()
{
    static std::mutex* lock = new std::mutex; // outlives every thread
    return *lock;
}
MfCommandObserver g_observer = nullptr; // under observerLock
void* g_observerUser = nullptr;

void sendFormatted(uint64_t instance, uint64_t object, const uint8_t* data, uint32_t length,
                   const char* format, va_list args)
{
    char text[512];
    unsigned textLength = zv_vsprintf(text, sizeof text, format, args);
    if (textLength >= sizeof text) {
        zv_printf("mf_remote_controlf: message too long, not sent.");
        return;
    }
    {
        std::lock_guard<std::mutex> hold(observerLock());
        if (g_observer)
            g_observer(g_observerUser, object, text, data, length);
    }
    mf_remote_control(instance, instance, object, text, textLength, data, length);
}

} // namespace

void sendMfCommand(uint64_t instance, uint64_t object, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sendFormatted(instance, object, nullptr, 0, format, args);
    va_end(args);
}

void sendMfCommand(uint64_t instance, uint64_t object, const uint8_t* data, uint32_t length,
                   const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sendFormatted(instance, object, data, length, format, args);
    va_end(args);
}

void setMfCommandObserver(MfCommandObserver observer, void* user)
{
    std::lock_guard<std::mutex> hold(observerLock());
    g_observer = observer;
    g_observerUser = user;
}

} // namespace Media
} // namespace ClientCore
