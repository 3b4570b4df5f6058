// Catches the signals of a crash and writes a dump file describing it: the signal, the
// registers and a backtrace of the crashing thread, and the process's memory map, as text.
//
// 1. Make one ExceptionHandler at start-up with a dump folder, an optional filter (asked
//    before a dump is written; false skips the dump) and an optional callback (told the
//    folder, the dump's id and whether writing succeeded). The dump file is <folder>/<id>.dmp,
//    created anew with mode 0600; the id is 36 characters of hexadecimal digits and hyphens.
// 2. On a crash the handler runs on an alternate signal stack (the installing thread's, and
//    that of every thread started through zv_thread_start), so the overflow of such a thread's
//    stack is caught too. The filter and the callback run inside the signal handler. When the
//    callback answers false the signal then takes the course it would have taken without this
//    handler (the previous handler or the default action); when it answers true the default
//    action ends the process.
//    Should the filter, the dump or the callback hang (a crash inside the heap, then a callback
//    that allocates), SIGALRM ends the process after a time limit (10 s unless changed).
// 3. WriteMinidump() writes the same kind of dump of the calling thread without a crash.
// 4. The newest installed handler receives crashes; destroying the last one restores the
//    actions that were in place before the first.
#pragma once

#include <climits>
#include <csignal>

namespace Platform {

class ExceptionHandler
{
public:
    typedef bool (*FilterCallback)(void* context);
    typedef bool (*MinidumpCallback)(const char* dumpFolder, const char* dumpId, void* context,
                                     bool succeeded);

    ExceptionHandler(const char* dumpFolder, FilterCallback filter, MinidumpCallback callback,
                     void* context, bool installHandler);
    ~ExceptionHandler();
    ExceptionHandler(const ExceptionHandler&) = delete;
    ExceptionHandler& operator=(const ExceptionHandler&) = delete;

    // Writes a dump now and tells the callback (whose answer is not used here). With
    // writeThreadState the calling thread's registers and backtrace are included.
    // Returns whether the dump file was written.
    bool WriteMinidump(bool writeThreadState);

    const char* dumpFolder() const { return m_folder; }

    // How long a crash may take to be written before the process is ended; 0 is no limit.
    static void setTimeLimit(unsigned seconds);

    // Called by the process-wide signal handler; true when the crash counts as handled.
    bool handleSignal(int signal, siginfo_t* info, void* userContext);

private:
    bool writeDump(char* idOut, int signal, const siginfo_t* info, const void* userContext,
                   bool writeThreadState);

    char m_folder[PATH_MAX];
    FilterCallback m_filter;
    MinidumpCallback m_callback;
    void* m_context;
    bool m_installed;
};

} // namespace Platform
