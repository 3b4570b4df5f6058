#include "platform/crash_dump/exception_handler.h"

#include "platform/crash_dump/dump_file_writer.h"
#include "platform/native_runtime/alternate_signal_stack.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

const int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP, SIGSYS};
const int kNumCrashSignals = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);

const int kMaxFrames = 64;

// Guarded by g_installMutex; read by the signal handler only through g_current.
std::mutex g_installMutex;
std::vector<ExceptionHandler*>* g_installed = nullptr;
struct sigaction g_previousActions[kNumCrashSignals];
bool g_actionsInstalled = false;

std::atomic<ExceptionHandler*> g_current{nullptr};
std::atomic<unsigned> g_timeLimitSeconds{10};

// Thread id of the thread writing a crash dump, 0 when none.
std::atomic<pid_t> g_crashingThread{0};

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGBUS:
        return "SIGBUS";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "unknown";
    }
}

// Restores what was installed before us; runs inside the signal handler.
void restore_previous_actions()
{
    for (int i = 0; i < kNumCrashSignals; ++i) {
        sigaction(kCrashSignals[i], &g_previousActions[i], nullptr);
    }
}

void install_default_action(int signal)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
}

// A signal sent by a process or by raise()/abort() does not come back by itself when the
// handler returns, unlike a fault, which the faulting instruction raises again.
void reraise_if_sent(int signal, const siginfo_t* info)
{
    if (info == nullptr || info->si_code <= 0) {
        syscall(SYS_tgkill, getpid(), gettid(), signal);
    }
}

void crash_signal_handler(int signal, siginfo_t* info, void* userContext)
{
    pid_t self = gettid();
    pid_t expected = 0;
    if (!g_crashingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // A second crash while writing our own dump: give up on the dump.
            install_default_action(signal);
            reraise_if_sent(signal, info);
            return;
        }
        // Another thread is writing its dump; once it is done the previous actions are back.
        while (g_crashingThread.load() != 0) {
            struct timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        reraise_if_sent(signal, info);
        return;
    }
    // The callbacks may need locks that the crashing code held (the heap's, stdio's). Rather
    // than hang for ever, the process ends by SIGALRM when writing the crash files takes too
    // long.
    struct sigaction alarmAction;
    memset(&alarmAction, 0, sizeof(alarmAction));
    sigemptyset(&alarmAction.sa_mask);
    alarmAction.sa_handler = SIG_DFL;
    struct sigaction previousAlarmAction;
    sigaction(SIGALRM, &alarmAction, &previousAlarmAction);
    unsigned previousAlarm = alarm(g_timeLimitSeconds.load());

    ExceptionHandler* handler = g_current.load();
    bool handled = handler != nullptr && handler->handleSignal(signal, info, userContext);
    alarm(previousAlarm);
    sigaction(SIGALRM, &previousAlarmAction, nullptr);
    restore_previous_actions();
    if (handled) {
        install_default_action(signal);
    }
    reraise_if_sent(signal, info);
    g_crashingThread.store(0);
}

void install_alternate_stack()
{
    static thread_local bool done = false;
    if (done) {
        return;
    }
    done = true;
    // Never removed: a signal may arrive on it at any time for the rest of the thread's life.
    PlatformAlternateSignalStack stack;
    platform_alternate_signal_stack_install(&stack);
}

void install_actions()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    // Other crash signals wait while a dump is written; a fault inside the handler then takes
    // the default action at once instead of recursing.
    for (int signal : kCrashSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    action.sa_sigaction = crash_signal_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int i = 0; i < kNumCrashSignals; ++i) {
        sigaction(kCrashSignals[i], &action, &g_previousActions[i]);
    }
}

// 36 characters in the 8-4-4-4-12 form of a UUID, from the kernel's random source.
void make_dump_id(char* out)
{
    unsigned char bytes[16];
    ssize_t got = getrandom(bytes, sizeof(bytes), GRND_NONBLOCK);
    if (got != static_cast<ssize_t>(sizeof(bytes))) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t seed =
            static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32);
        for (unsigned i = 0; i < sizeof(bytes); ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            bytes[i] = static_cast<unsigned char>(seed >> 56);
        }
    }
    unsigned pos = 0;
    for (unsigned i = 0; i < sizeof(bytes); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out[pos++] = '-';
        }
        out[pos++] = "0123456789ABCDEF"[bytes[i] >> 4];
        out[pos++] = "0123456789ABCDEF"[bytes[i] & 0xF];
    }
    out[pos] = 0;
}

bool append_text(char* out, size_t size, size_t* used, const char* text)
{
    while (*text != 0) {
        if (*used + 1 >= size) {
            return false;
        }
        out[(*used)++] = *text++;
    }
    out[*used] = 0;
    return true;
}

void write_registers(DumpFileWriter* w, const void* userContext)
{
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(userContext);
    static const struct
    {
        const char* name;
        int index;
    } kRegisters[] = {
        {"rax", REG_RAX}, {"rbx", REG_RBX},    {"rcx", REG_RCX},       {"rdx", REG_RDX},
        {"rsi", REG_RSI}, {"rdi", REG_RDI},    {"rbp", REG_RBP},       {"rsp", REG_RSP},
        {"r8", REG_R8},   {"r9", REG_R9},      {"r10", REG_R10},       {"r11", REG_R11},
        {"r12", REG_R12}, {"r13", REG_R13},    {"r14", REG_R14},       {"r15", REG_R15},
        {"rip", REG_RIP}, {"eflags", REG_EFL}, {"trapno", REG_TRAPNO}, {"err", REG_ERR},
        {"cr2", REG_CR2},
    };
    int column = 0;
    for (const auto& reg : kRegisters) {
        dump_file_writer_text(w, "  ");
        dump_file_writer_text(w, reg.name);
        dump_file_writer_text(w, " ");
        dump_file_writer_hex(w, static_cast<uint64_t>(uc->uc_mcontext.gregs[reg.index]), 16);
        if (++column == 4) {
            dump_file_writer_text(w, "\n");
            column = 0;
        }
    }
    if (column != 0) {
        dump_file_writer_text(w, "\n");
    }
#else
    (void)userContext;
    dump_file_writer_text(w, "  not recorded on this architecture\n");
#endif
}

} // namespace

ExceptionHandler::ExceptionHandler(const char* dumpFolder, FilterCallback filter,
                                   MinidumpCallback callback, void* context, bool installHandler)
    : m_filter(filter), m_callback(callback), m_context(context), m_installed(installHandler)
{
    size_t used = 0;
    m_folder[0] = 0;
    append_text(m_folder, sizeof(m_folder), &used, dumpFolder ? dumpFolder : "");
    if (!m_installed) {
        return;
    }
    // The first backtrace() loads the unwinder; doing it now keeps the loader out of the
    // signal handler.
    void* frames[2];
    backtrace(frames, 2);
    install_alternate_stack();
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (g_installed == nullptr) {
        g_installed = new std::vector<ExceptionHandler*>();
    }
    g_installed->push_back(this);
    g_current.store(this);
    if (!g_actionsInstalled) {
        install_actions();
        g_actionsInstalled = true;
    }
}

ExceptionHandler::~ExceptionHandler()
{
    if (!m_installed) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_installMutex);
    auto found = std::find(g_installed->begin(), g_installed->end(), this);
    if (found != g_installed->end()) {
        g_installed->erase(found);
    }
    g_current.store(g_installed->empty() ? nullptr : g_installed->back());
    if (g_installed->empty() && g_actionsInstalled) {
        restore_previous_actions();
        g_actionsInstalled = false;
    }
}

void ExceptionHandler::setTimeLimit(unsigned seconds)
{
    g_timeLimitSeconds.store(seconds);
}

bool ExceptionHandler::WriteMinidump(bool writeThreadState)
{
    ucontext_t context;
    getcontext(&context);
    char id[40];
    bool written = writeDump(id, 0, nullptr, &context, writeThreadState);
    if (m_callback != nullptr) {
        m_callback(m_folder, id, m_context, written);
    }
    return written;
}

bool ExceptionHandler::handleSignal(int signal, siginfo_t* info, void* userContext)
{
    if (m_filter != nullptr && !m_filter(m_context)) {
        return false;
    }
    char id[40];
    bool written = writeDump(id, signal, info, userContext, true);
    if (m_callback != nullptr) {
        return m_callback(m_folder, id, m_context, written);
    }
    return false;
}

bool ExceptionHandler::writeDump(char* id, int signal, const siginfo_t* info,
                                 const void* userContext, bool writeThreadState)
{
    make_dump_id(id);
    char path[PATH_MAX + 64];
    size_t used = 0;
    append_text(path, sizeof(path), &used, m_folder);
    if (used > 0 && path[used - 1] != '/') {
        append_text(path, sizeof(path), &used, "/");
    }
    append_text(path, sizeof(path), &used, id);
    if (!append_text(path, sizeof(path), &used, ".dmp")) {
        return false;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    DumpFileWriter w;
    dump_file_writer_open(&w, fd);
    dump_file_writer_text(&w, "Crash dump\nReason: ");
    if (signal == 0) {
        dump_file_writer_text(&w, "written on request\n");
    } else {
        dump_file_writer_text(&w, "signal ");
        dump_file_writer_decimal(&w, signal);
        dump_file_writer_text(&w, " ");
        dump_file_writer_text(&w, signal_name(signal));
        if (info != nullptr) {
            dump_file_writer_text(&w, " code ");
            dump_file_writer_decimal(&w, info->si_code);
            dump_file_writer_text(&w, " address ");
            dump_file_writer_hex(&w, reinterpret_cast<uintptr_t>(info->si_addr), 16);
        }
        dump_file_writer_text(&w, "\n");
    }
    dump_file_writer_text(&w, "Process: ");
    dump_file_writer_decimal(&w, getpid());
    dump_file_writer_text(&w, "\nThread: ");
    dump_file_writer_decimal(&w, gettid());
    dump_file_writer_text(&w, "\n");
    if (writeThreadState) {
        dump_file_writer_text(&w, "Registers:\n");
        write_registers(&w, userContext);
        dump_file_writer_text(&w, "Backtrace:\n");
        dump_file_writer_flush(&w);
        void* frames[kMaxFrames];
        int count = backtrace(frames, kMaxFrames);
        // Writes straight to the file, one line per frame, without using the heap.
        backtrace_symbols_fd(frames, count, fd);
    }
    dump_file_writer_text(&w, "Memory map:\n");
    if (!dump_file_writer_copy_file(&w, "/proc/self/maps")) {
        dump_file_writer_text(&w, "  not readable\n");
    }
    bool ok = dump_file_writer_flush(&w);
    if (fsync(fd) != 0 && errno != EINVAL) {
        ok = false;
    }
    close(fd);
    return ok;
}

} // namespace Platform
