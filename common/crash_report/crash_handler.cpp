#include "common/crash_report/crash_handler.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "platform/crash_dump/exception_handler.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

Platform::ExceptionHandler* g_handler = nullptr;
// The crash log is named when the handler is first armed (the run's start time) and created
// only by its first line: a run without a dump leaves no file. Opened with open(2) and written
// with write(2), both safe on a crashing thread.
char g_crashLogName[1024];
std::atomic<bool> g_crashLogNamed{false};
std::atomic<bool> g_crashLogOpening{false};
std::atomic<int> g_crashLog{-1};

int crash_log_descriptor()
{
    int fd = g_crashLog.load();
    if (fd >= 0 || !g_crashLogNamed.load() || g_crashLogOpening.exchange(true)) {
        return fd;
    }
    fd = open(g_crashLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    g_crashLog.store(fd);
    return fd;
}

void write_all(int fd, const char* text, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text += n;
        length -= size_t(n);
    }
}

void (*g_debugCallback)(void*) = nullptr;
void* g_debugArgument = nullptr;

// Every line of a dump: into the crash log, and on the console when asked.
void crash_log_printer(void*, bool alsoOnConsole, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    zv_vsprintf(line, sizeof(line), format, args);
    va_end(args);
    if (alsoOnConsole) {
        fputs(line, stdout);
    }
    int fd = crash_log_descriptor();
    if (fd >= 0) {
        write_all(fd, line, strlen(line));
    }
}

void dump_state(const char* label)
{
    zv_debugout_dump(label, crash_log_printer, nullptr);
    zv_media_log_dump(crash_log_printer, nullptr);
    if (g_debugCallback != nullptr) {
        g_debugCallback(g_debugArgument);
    }
}

// Before the dump file is written, while the crashing thread's state is still fresh.
bool snapshot_callback(void*)
{
    dump_state("BREAKPAD");
    return true;
}

// After the dump file is written: give it the crash files' name. False lets the crash go on
// to the action that was in place before the handler (normally the end of the process).
bool crash_callback(const char* folder, const char* id, void*, bool succeeded)
{
    char dump[PATH_MAX];
    snprintf(dump, sizeof(dump), "%s%s.dmp", folder, id);
    char name[PATH_MAX];
    if (get_file_name(name, sizeof(name), CRASH_FILE_SUFFIX_DUMP) &&
        renameat2(AT_FDCWD, dump, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
        zv_printf("Successfully renamed the dump file!\n");
        fflush(stdout);
        return false;
    }
    zv_printf("Couldn't rename the dump file! Reason:\n%s\n", strerror(errno));
    zv_printf("The name of the dump file stays:%s\n", dump);
    fflush(stdout);
    return succeeded;
}

} // namespace

void enable_crash_handler(bool)
{
    char folder[1024];
    if (!get_dump_path(folder, sizeof(folder))) {
        zv_printf("No private crash folder: crashes leave no files\n");
        return;
    }
    if (!g_crashLogNamed.load() &&
        get_file_name(g_crashLogName, sizeof(g_crashLogName), CRASH_FILE_SUFFIX_LOG)) {
        zv_printf("Log filename:%s\n", g_crashLogName);
        g_crashLogNamed.store(true);
    }
    signal(SIGPIPE, SIG_IGN);
    // The newer handler takes over before the older one goes, so no crash falls between them.
    Platform::ExceptionHandler* previous = g_handler;
    g_handler =
        new Platform::ExceptionHandler(folder, snapshot_callback, crash_callback, nullptr, true);
    delete previous;
}

void crash_handler_set_debug_callback(void (*callback)(void*), void* argument)
{
    g_debugArgument = argument;
    g_debugCallback = callback;
}

void crash_handler_set_path(const char*, const char*) {}

bool crash_handler_create_dump()
{
    return g_handler != nullptr && g_handler->WriteMinidump(true);
}

void crash_handler_dump(const char* label)
{
    dump_state(label);
}
