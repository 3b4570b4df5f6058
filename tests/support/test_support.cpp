#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zvtest {

std::string sourceDir()
{
    const char* dir = std::getenv("ZV_SOURCE_DIR");
    return dir ? std::string(dir) : std::filesystem::current_path().string();
}

static unsigned short freePort(int type)
{
    int fd = socket(AF_INET, type, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    unsigned short port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        socklen_t len = sizeof(addr);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port = ntohs(addr.sin_port);
        }
    }
    close(fd);
    return port;
}

unsigned short freeTcpPort()
{
    return freePort(SOCK_STREAM);
}

unsigned short freeUdpPort()
{
    for (int attempt = 0; attempt < 200; attempt++) {
        unsigned short port = freePort(SOCK_DGRAM);
        if (port == 0 || port % 2 != 0 || port == 65534)
            continue;
        int fds[2] = {socket(AF_INET, SOCK_DGRAM, 0), socket(AF_INET, SOCK_DGRAM, 0)};
        bool both = fds[0] >= 0 && fds[1] >= 0;
        for (int i = 0; i < 2 && both; i++) {
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<unsigned short>(port + i));
            both = bind(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        }
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
        if (both)
            return port;
    }
    return 0;
}

bool udpPortBound(unsigned short port)
{
    // Rows read "sl local_address rem_address ...", the addresses as hex "ADDR:PORT".
    const std::string table = readFile("/proc/net/udp");
    char needle[16];
    std::snprintf(needle, sizeof needle, ":%04X ", port);
    return table.find(needle) != std::string::npos;
}

long udpReceiveQueue(unsigned short port)
{
    // Rows read "sl local_address rem_address st tx_queue:rx_queue ...", in hex.
    std::istringstream table(readFile("/proc/net/udp"));
    std::string row;
    std::getline(table, row);
    while (std::getline(table, row)) {
        unsigned address = 0, bound = 0, remote = 0, remotePort = 0, state = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(row.c_str(), " %*u: %8X:%4X %8X:%4X %2X %8lX:%8lX", &address, &bound,
                        &remote, &remotePort, &state, &tx, &rx) == 7 &&
            bound == port) {
            return long(rx);
        }
    }
    return -1;
}

bool waitUdpBound(unsigned short port, ChildProcess& peer, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!udpPortBound(port)) {
        if (!peer.running() || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool waitUdpDrained(unsigned short port, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const long queued = udpReceiveQueue(port);
        if (queued <= 0) {
            return queued == 0;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool waitForTcpPort(unsigned short port, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        close(fd);
        if (ok) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool haveProgram(const std::string& name)
{
    std::string cmd = "command -v '" + name + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/zvtest.XXXXXX";
    const char* made = mkdtemp(pattern);
    m_path = made ? made : "/tmp";
}

TempDir::~TempDir()
{
    if (m_path != "/tmp") {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
}

void TempDir::write(const std::string& name, const std::string& content) const
{
    std::ofstream out(file(name), std::ios::binary);
    out << content;
}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& logPath,
                         const std::string& stdinText)
{
    if (argv.empty()) {
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    m_logPath = logPath;
    // Everything the child needs is built before the fork: the child of a threaded program may
    // not allocate (another thread may have held the allocator's lock when it forked).
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        dup2(pipeFds[0], 0);
        setpgid(0, 0);
        // A server outlives nothing: when the test program ends (even by a crash or a static
        // instance that is never stopped), the kernel kills it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[0]);
    m_stdin = pipeFds[1];
    m_pid = pid;
    signal(SIGPIPE, SIG_IGN);
    if (!stdinText.empty()) {
        writeInput(stdinText);
    }
    return true;
}

bool ChildProcess::running()
{
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

bool ChildProcess::writeInput(const std::string& text)
{
    if (m_stdin < 0) {
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(m_stdin, text.data() + done, text.size() - done);
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void ChildProcess::stop()
{
    if (m_stdin >= 0) {
        close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0) {
        return;
    }
    kill(-m_pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

int ChildProcess::waitExit(std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string ChildProcess::log() const
{
    return readFile(m_logPath);
}

bool startMessageBus(ChildProcess* bus, const std::vector<std::string>& options,
                     const std::string& logPath, std::chrono::milliseconds timeout)
{
    std::vector<std::string> argv = {"dbus-daemon"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--print-address");
    if (!bus->start(argv, logPath))
        return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (bus->log().find("unix:") == std::string::npos) {
        if (std::chrono::steady_clock::now() > end || !bus->running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int runInChild(const std::function<void()>& body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

int runTestInNewProcess(const std::string& filter, const std::vector<std::string>& environment)
{
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return -1;
    // Everything the child needs is built before the fork: between fork and exec it may not
    // allocate (another thread may have held the allocator's lock).
    std::vector<std::string> arguments = {self, "--gtest_also_run_disabled_tests",
                                          "--gtest_filter=" + filter};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::vector<std::string> settings(environment);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
        envp.push_back(*entry);
    for (std::string& setting : settings)
        envp.push_back(&setting[0]);
    envp.push_back(nullptr);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        execve(self, argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace zvtest
